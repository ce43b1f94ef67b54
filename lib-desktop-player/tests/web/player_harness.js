// The player page in jsdom on the host's page harness: recording stand-ins for the player plug-in's page
// objects and bridges, a fake clock for the page's timers, the media the documents name, and a record of
// every document the page hands out (written to files when KZ_PLAYER_DOCUMENTS names a folder, so that the
// engine's own readers can check them).
'use strict';
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');
const documents = require('./documents');

const PLAYER_WEB = path.join(__dirname, '..', '..', 'web');
const CATALOG_WEB = path.join(__dirname, '..', '..', '..', 'lib-desktop-catalog', 'web');
const fromHostWeb = (root, f) => path.relative(host.WEB, path.join(root, f));
const PLAYER_SCRIPTS = ['kavex/js/kxPlayerConstants.js', 'kavex/js/kxPlayerPlaylist.js', 'kavex/js/kxLibG2.js',
  'kavex/js/kxPlayerModel.js', 'kavex/js/kxUIPlayerControls.js', 'kavex/js/kxUIPlayerClip.js',
  'kavex/js/kxUIPlayerModals.js', 'kavex/js/kxPlayerController.js'];
const CATALOG_SCRIPTS = ['kavex/js/kxUuid.js', 'dialogs/kxDialogSupport.js', 'dialogs/kxMediaDialogs.js', 'share/kxMediaShare.js'];

// Media files the documents name: real ones when the engine test made them, else stand-in paths.
const MEDIA = Object.assign({
  video: '/media/DCIM/KX010001.MP4', recording: '/media/DCIM/KAVX0001.MP4', sequence: '/media/DCIM/G0010001.JPG', photo: '/media/DCIM/KX010002.JPG',
  audio: '/media/music/song.m4a', exports: '/exports',
}, process.env.KZ_PLAYER_MEDIA ? JSON.parse(fs.readFileSync(process.env.KZ_PLAYER_MEDIA, 'utf8')) : {});

// Timers of the page run only when the test moves the clock.
function installClock(w) {
  let now = 0;
  let serial = 0;
  const timers = new Map();
  const add = (fn, ms, every, args) => {
    const id = ++serial;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), every, fn, args });
    return id;
  };
  w.setTimeout = (fn, ms, ...args) => add(fn, ms, 0, args);
  w.setInterval = (fn, ms, ...args) => add(fn, ms, Math.max(1, Number(ms) || 0), args);
  w.clearTimeout = w.clearInterval = (id) => { timers.delete(id); };
  w.requestAnimationFrame = (fn) => add(() => fn(now), 16, 0, []);
  w.cancelAnimationFrame = w.clearTimeout;
  const clock = {
    get now() { return now; },
    pending: () => timers.size,
    // Runs every timer due within ms, in time order, including the ones they start.
    tick(ms = 0) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) {
          if (t.at <= end && (!next || t.at < next[1].at || (t.at === next[1].at && id < next[0]))) next = [id, t];
        }
        if (!next) break;
        const [id, t] = next;
        now = t.at;
        if (t.every) t.at += t.every; else timers.delete(id);
        t.fn(...t.args);
      }
      now = end;
    },
  };
  return clock;
}

// A page object: slots record their calls and answer from `answers`; signals can be emitted.
function bridge(slots, signals, answers = {}, props = {}) {
  const b = Object.assign({ calls: [] }, props);
  slots.forEach((name) => {
    b[name] = (...args) => {
      b.calls.push([name, ...args]);
      const a = answers[name];
      return typeof a === 'function' ? a(...args) : a;
    };
  });
  signals.forEach((name) => { b[name] = host.signal(); });
  b.called = (name) => b.calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  b.last = (name) => { const c = b.called(name); return c[c.length - 1]; };
  b.clear = () => { b.calls.length = 0; };
  return b;
}

const GAUGES = [['Kavex Speedometer', 'Speedometer'], ['Kavex Map', 'Map'], ['Kavex GPlot', 'G-Force']];

function makeBridges(page) {
  const player = bridge(['VerboseErrors', 'AddVisualizer', 'SetExportPropertyMaxFrameRate',
    'SetExportPropertyMaxFrameDimensions', 'SetExportPropertyMinFrameRate', 'SetExportPropertyMinFrameDimensions',
    'SetExportPropertyFrameAspectRatio', 'SetPlayList', 'SetResolution', 'SetPlaySpeed', 'SetNormalizedPlayheadLocation',
    'SetFrameIndexPlayheadLocation', 'GetFrameIndexPlayheadLocation', 'GetTotalNumberOfPlayablePlayListFrames',
    'RefreshVideo', 'RefreshAudio', 'SetAudiblizer', 'RemoveAudiblizer', 'FreePlayListCache', 'CloseAllFiles',
    'SetMetaData', 'EmitTelemetryEntryUpdated', 'GetGaugeNamesFromTemplate', 'SetGaugeSelected', 'SetGaugeHighlighted',
    'SetGaugeAlpha', 'MoveGauge', 'CalculateNewGaugeScale', 'GetSelectedGaugeIndex', 'GetSelectedResizeHandleIndex',
    'GetGaugeAlpha', 'AnalyticsReportViewStart', 'AnalyticsReportViewStop', 'AnalyticsReportClipStart',
    'AnalyticsReportClipStop', 'AnalyticsReportAddLumitag'],
  ['NormalizedPlayheadLocation', 'FrameIndexPlayheadLocation', 'PlaybackStoppedInternally', 'TelemetryEntryUpdated',
    'PlayablePlayListFrameCount', 'OnGetGaugeNamesFromTemplateResponse'], {
    SetPlayList: (doc) => { if (typeof doc === 'string' && doc) documents.keep('preview', doc); return 0; },
    // As the bridge: a visualizer has its video output only once initialized; without one the engine
    // refuses it (2) and has nothing to draw on.
    AddVisualizer: (v) => (page.engine.visualizerAdded = v && v.called('initialize').length ? 0 : 2),
    SetNormalizedPlayheadLocation: (p) => {
      page.engine.location = p;
      page.engine.frame = Math.min(page.engine.playable - 1, Math.floor(p * page.engine.playable));
      return 0;
    },
    SetFrameIndexPlayheadLocation: (i) => { page.engine.frame = i; page.engine.location = i / page.engine.playable; return 0; },
    GetFrameIndexPlayheadLocation: () => page.engine.frame,
    GetTotalNumberOfPlayablePlayListFrames: () => page.engine.playable,
    GetGaugeNamesFromTemplate: () => {
      player.OnGetGaugeNamesFromTemplateResponse.emit(JSON.stringify(page.gaugeNames.map(([n, l]) => ({ gauge_name: n, gauge_localized_name: l }))));
    },
    GetSelectedGaugeIndex: () => page.engine.gaugeUnder,
    GetSelectedResizeHandleIndex: () => page.engine.handleUnder,
    GetGaugeAlpha: () => 0.8,
  }, {
    exportPropertyFrameHeight: 1080, exportPropertyFrameWidth: 1920, exportPropertyFrameRate: 1001,
    exportPropertyFrameScale: 30000, highestResVisualPropertyFrameRate: 1001, highestResVisualPropertyFrameScale: 30000,
    highestResVisualPropertyFrameWidth: 1920, highestResVisualPropertyFrameHeight: 1080,
    frameExtractionPropertyFrameRate: 1001, frameExtractionPropertyFrameScale: 30000,
  });
  const metadata = bridge(['Metadata', 'SetOrientation'], ['MediaMetadataReady'], {
    // The bridge answers during the call.
    // A path set to null in page.physical names no file. The answer is the bridge itself with the file's values.
    Metadata: (p) => {
      const missing = page.physical[p] === null;
      const info = Object.assign({ path: p, num_frames: 1200, frame_scale: 30, frame_rate: 1, audio_sample_rate: 48000 },
        missing ? { num_frames: 0, frame_scale: 0, frame_rate: 0, audio_sample_rate: 0 } : page.physical[p] || {});
      Object.assign(metadata, { num_frames: info.num_frames, frame_rate: info.frame_rate, frame_scale: info.frame_scale,
        frame_width: info.frame_width || 1920, frame_height: info.frame_height || 1080, video_properties_valid: !missing });
      metadata.MediaMetadataReady.emit(JSON.stringify(info));
      return metadata;
    },
  });
  const clip = bridge(['ClipnShare', 'GetUnusedFileName', 'GetExportFilePathFromURL', 'CancelExport'],
    ['TranscodeProgress', 'TranscodeFailed', 'UnusedFileNameReady', 'ExportPathReady'], {
      ClipnShare: (json) => {
        const request = JSON.parse(json);
        documents.keep('export', request.exportInfo);
        if (page.clipnShareThrows) throw new Error(page.clipnShareThrows);
      },
      GetUnusedFileName: (p) => {
        const name = p.substring(p.lastIndexOf('/') + 1);
        const dot = name.lastIndexOf('.');
        clip.UnusedFileNameReady.emit(`{ "unusedFileName": "${name.substring(0, dot)}-1${name.substring(dot)}" }`);
      },
      GetExportFilePathFromURL: (url, name, ext, id) => {
        const out = MEDIA.exports + '/' + (name || 'KXExport') + (ext || '.mp4');
        clip.ExportPathReady.emit(out, id);
        return out;
      },
    });
  const thumbs = bridge(['clear', 'addPlaylist', 'queueThumbnailPixmapRequest'], [], {
    addPlaylist: (doc) => { documents.keep('thumbnails', doc); },
    queueThumbnailPixmapRequest: () => 0,
  });
  return {
    KavexEditPlayer: player,
    KavexEditVisualizer: bridge(['initialize', 'setPosition', 'setVisible'], []),
    KavexEditAudibilizer: bridge(['InitWithOpenAL', 'SetNormalizedVolume', 'NullifyObject'], []),
    KavexEditMediaMetadata: metadata,
    KavexClipnShare: clip,
    KavexOpenGL: bridge(['changeCursorResizeTopLeft', 'changeCursorResizeTopRight', 'restoreCursor'],
      ['mousePress', 'mouseMove', 'mouseRelease']),
    KavexThumbnailGenerator: thumbs,
    KavexMediaService: bridge(['PauseSync', 'ResumeSync', 'addMediaLumitag', 'deleteMediaLumitag', 'updateMedia',
      'deleteMedia', 'downloadCloudMedia', 'changeMediaDateTime', 'AskMediaDownloadURL', 'fileAvailable'],
    ['AddMedia', 'UpdateMedia', 'MediaSyncStatus', 'MediaDownloadURL'], { fileAvailable: (p) => page.physical[p] !== null }),
    KavexShareService: bridge(['PauseUploads', 'ResumeUploads', 'EmitAccessTokenSignal', 'SignInSettings'],
      ['AccessTokenUpdate', 'AccessTokenReady', 'CreateChannelRequired', 'CollectionCreated'], { SignInSettings: '{}' }),
    KavexIdentityService: bridge(['Logout'], ['LoginCallback', 'LogoutCallback']),
    KavexAlertService: bridge(['AskForAlertList', 'AlertResponse'], ['DisplayAlert', 'UpdatedAlertList',
      'DeleteAllAlertsInUI', 'AlertDeleted']),
  };
}

// Reads of the page's own files (absolute paths) come from disk.
const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

function pageBody() {
  const html = fs.readFileSync(path.join(PLAYER_WEB, 'kavex/html/player-win.html'), 'utf8');
  return /<body>([\s\S]*)<\/body>/.exec(html)[1];
}

// opts.settings: settings object members; opts.body: page markup (the player page's when "page" is true).
async function playerPage(opts = {}) {
  const state = { engine: { location: 0, frame: 0, playable: 1200, gaugeUnder: -1, handleUnder: -1 }, physical: {},
    gaugeNames: opts.gaugeNames || GAUGES };
  const bridges = makeBridges(state);
  const settings = Object.assign({ loop_playback: false, auto_play: false, telemetry_units: 'imperial',
    SetLoopMediaPlayback(v) { this.loop_playback = v; } }, opts.settings || {});
  // "unstarted": loaded but not connected, as the page is before its start script runs.
  const page = await (opts.unstarted ? host.makePage : host.connectedPage)({
    plugin: 'KavexPlayerPlugin', holdReads: opts.holdReads,
    roots: { 'qrc-player': PLAYER_WEB, 'qrc-media': CATALOG_WEB },
    files: diskFiles,
    settings,
    body: opts.page ? pageBody() : (opts.body || ''),
    globals: bridges,
    scripts: CATALOG_SCRIPTS.map((f) => fromHostWeb(CATALOG_WEB, f)).concat(PLAYER_SCRIPTS.map((f) => fromHostWeb(PLAYER_WEB, f))),
  });
  // The menu bar connects to the host once the framework's strings are there.
  if (!opts.unstarted) await host.until(page.w, () => page.ZMR.Menu() && page.ZMR.Menu().strings);
  Object.assign(page, state);
  Object.defineProperty(page, 'engine', { get: () => state.engine });
  Object.defineProperty(page, 'clipnShareThrows', { set: (v) => { state.clipnShareThrows = v; } });
  page.bridges = bridges;
  page.state = state;
  const { plugin, host: app } = page;
  for (const name of ['UpdateMediaURL', 'enterFullScreenPlayer', 'exitFullScreenPlayer', 'toggleFullScreenPlayer']) {
    plugin[name] = (...a) => { plugin.calls.push([name, ...a]); };
  }
  plugin.calls = [];
  plugin.called = (n) => plugin.calls.filter((c) => c[0] === n).map((c) => c.slice(1));
  for (const s of ['thumbnailGenerationReady', 'enterFullScreenMode', 'exitFullScreenMode']) plugin[s] = host.signal();
  // Activating a menu item comes back as its click, as the host's menu bar does it.
  app.triggerMenuItem = (id) => { app.sent.push(['triggerMenuItem', id]); app.MenuSelected.emit(JSON.stringify({ objectName: id })); };
  app.getSourceFile = () => page.sourceFile || '';
  page.clock = installClock(page.w);
  page.settle = (ms = 0) => page.clock.tick(ms);
  page.seen = [];
  page.watch = (topics) => topics.forEach((t) => page.ZMR.subscribe(t, (d) =>
    page.seen.push([t, JSON.parse(JSON.stringify(d === undefined ? null : d))])));
  page.of = (t) => page.seen.filter((s) => s[0] === t).map((s) => s[1]);
  page.publish = (topic, data) => { page.ZMR.publish(topic, data, true); page.settle(); };
  page.documents = () => bridges.KavexEditPlayer.called('SetPlayList').filter((c) => typeof c[0] === 'string')
    .map((c) => JSON.parse(c[0]));
  page.lastDocument = () => { const d = page.documents(); return d[d.length - 1]; };
  page.exports = () => bridges.KavexClipnShare.called('ClipnShare').map((c) => JSON.parse(c[0]));
  page.q = (sel) => page.w.document.querySelector(sel);
  // What the export worker leaves behind, so that documents naming the new file can be read.
  page.exported = (file) => {
    if (fs.existsSync(MEDIA.exports)) fs.copyFileSync(/\.jpg$/i.test(file) ? MEDIA.photo : MEDIA.video, file);
    return file;
  };
  return page;
}

// A media record as the media library hands it over.
let serial = 0;
function media(fields = {}) {
  serial++;
  return Object.assign({ zemi: 'z' + serial, type: 'video', subtype: 'video', file_path: MEDIA.video,
    date: '2024-05-01T10:00:00', duration: 40, width: 1920, height: 1080, item_count: 1, lumitags: [], rotation: '',
    is_proxy: false, download_status: 2, bitrate: 20000000, latMin: '0', thumb_url: 'file:///thumbs/z.jpg' }, fields);
}

// Shows the media as the media library opens them: the first of `records` unless `zemi` is given.
function show(page, records, extra = {}) {
  const list = Array.isArray(records) ? records : [records];
  page.plugin.onPluginShow.emit(JSON.stringify(Object.assign({ zemi: list[0].zemi,
    current_context_zemis: list.map((r) => r.zemi), current_context_metadata: list,
    autoplay: false, autorotate: false, clipmode: false, analyticsInfo: { action_origin_id: 'KavexUIMediaGrid2' } }, extra)));
  page.settle();
}

module.exports = { playerPage, media, show, MEDIA, PLAYER_WEB, CATALOG_WEB, documents, installClock, bridge, GAUGES };
