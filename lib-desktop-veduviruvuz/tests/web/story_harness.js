// The storyteller page in jsdom on the host's page harness: the player pages' recording page objects and
// fake clock, stand-ins for the media, music and share services and the thumbnail generator, songs and
// outros made to order, and every edit-list document the page hands out kept for the engine's readers.
'use strict';
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');
const player = require('../../../lib-desktop-player/tests/web/player_harness');

const { MEDIA, documents, installClock, bridge, PLAYER_WEB, CATALOG_WEB } = player;
const STORY_WEB = path.join(__dirname, '..', '..', 'web');
const fromHostWeb = (root, f) => path.relative(host.WEB, path.join(root, f));
const LIBS = ['node_modules/sortablejs/Sortable.js', 'node_modules/uuid/dist/umd/uuid.min.js',
  'node_modules/jquery.alphanum/jquery.alphanum.js'];
const CATALOG_SCRIPTS = ['dialogs/kxDialogSupport.js', 'share/kxMediaShare.js'];
const PLAYER_SCRIPTS = ['kxPlayerConstants.js', 'kxPlayerPlaylist.js', 'kxLibG2.js', 'kxUIPlayerControls.js',
  'kxUIPlayerModals.js'].map((f) => 'kavex/js/' + f);
// In the page's order (veduviruvuz.html).
const STORY_SCRIPTS = ['kxStoryConstants.js', 'kxStoryState.js', 'kxStoryUndo.js', 'kxStoryAnalytics.js', 'kxStoryModel.js',
  'kxStoryboardModel.js', 'kxStoryMusicModel.js', 'kxBumpersModel.js', 'kxManualEditModel.js', 'kxStoryPreviewModel.js',
  'kxStoryView.js', 'kxUIStoryEdit.js', 'kxUIStoryMusic.js', 'kxUIManualEdit.js', 'kxUIBumpersEdit.js', 'kxUIStoryDialogs.js',
  'kxStoryController.js'].map((f) => 'kavex/js/' + f);
const SONG_FOLDER = path.dirname(MEDIA.audio);
const SONG_FILE = path.basename(MEDIA.audio);

const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

function pageBody() {
  const html = fs.readFileSync(path.join(STORY_WEB, 'kavex/html/veduviruvuz.html'), 'utf8');
  return /<body>([\s\S]*)<\/body>/.exec(html)[1];
}

// Frames a document plays at 30 per second: what the engine would count.
function framesOf(text) {
  try {
    const doc = JSON.parse(text);
    const entries = doc.playlist.video_tracks['0'].entries;
    return Math.round(entries.reduce((s, e) => s + (Number(e.playback_duration_seconds) || 0), 0) * 30);
  } catch (e) {
    return 0;
  }
}

function makeBridges(page) {
  const later = (fn) => page.w.setTimeout(fn, 0);
  const engine = bridge(['VerboseErrors', 'AddVisualizer', 'SetExportPropertyMaxFrameRate', 'SetExportPropertyMaxFrameDimensions',
    'SetExportPropertyMinFrameRate', 'SetExportPropertyMinFrameDimensions', 'SetExportPropertyFrameAspectRatio', 'SetPlayList',
    'SetResolution', 'SetPlaySpeed', 'SetNormalizedPlayheadLocation', 'SetFrameIndexPlayheadLocation',
    'GetFrameIndexPlayheadLocation', 'GetTotalNumberOfPlayablePlayListFrames', 'RefreshVideo', 'RefreshAudio', 'SetAudiblizer',
    'RemoveAudiblizer', 'FreePlayListCache', 'SetMetaData', 'EmitTelemetryEntryUpdated', 'GetGaugeNamesFromTemplate',
    'SetGaugeSelected', 'SetGaugeHighlighted', 'SetGaugeAlpha', 'MoveGauge', 'CalculateNewGaugeScale', 'GetSelectedGaugeIndex',
    'GetSelectedResizeHandleIndex', 'GetGaugeAlpha'],
  ['NormalizedPlayheadLocation', 'FrameIndexPlayheadLocation', 'PlaybackStoppedInternally', 'TelemetryEntryUpdated',
    'PlayablePlayListFrameCount', 'OnGetGaugeNamesFromTemplateResponse'], {
    // The one-document form and the keyed form (key, document, ...); null unloads.
    SetPlayList: (...a) => {
      const text = typeof a[1] === 'string' ? a[1] : a[0];
      engine.m_playlistSrc = typeof text === 'string' ? text : '';
      if (engine.m_playlistSrc) documents.keep('preview', engine.m_playlistSrc);
      return 0;
    },
    SetNormalizedPlayheadLocation: (p) => { page.engine.location = p; return 0; },
    SetFrameIndexPlayheadLocation: (i) => { page.engine.location = i / Math.max(1, framesOf(engine.m_playlistSrc)); return 0; },
    GetFrameIndexPlayheadLocation: () => Math.floor(page.engine.location * framesOf(engine.m_playlistSrc)),
    GetTotalNumberOfPlayablePlayListFrames: () => framesOf(engine.m_playlistSrc),
    GetGaugeNamesFromTemplate: () => {
      engine.OnGetGaugeNamesFromTemplateResponse.emit(JSON.stringify(player.GAUGES.map(([n, l]) => ({ gauge_name: n, gauge_localized_name: l }))));
    },
    GetSelectedGaugeIndex: () => page.engine.gaugeUnder,
    GetSelectedResizeHandleIndex: () => -1,
    GetGaugeAlpha: () => 1,
  }, { m_playlistSrc: '', exportPropertyAudioSampleRate: 48000, exportPropertyFrameHeight: 1080, exportPropertyFrameWidth: 1920,
    exportPropertyFrameRate: 1001, exportPropertyFrameScale: 30000, highestResVisualPropertyFrameRate: 1001,
    highestResVisualPropertyFrameScale: 30000, highestResVisualPropertyFrameWidth: 1920, highestResVisualPropertyFrameHeight: 1080 });
  const metadata = bridge(['Metadata'], ['MediaMetadataReady'], {
    // A path set to null in page.physical names no file.
    Metadata: (p) => Object.assign(metadata, { num_frames: 1200, frame_rate: 1001, frame_scale: 30000, frame_width: 1920,
      frame_height: 1080, video_properties_valid: true }, page.physical[p] === null
      ? { num_frames: 0, frame_rate: 0, frame_scale: 0, video_properties_valid: false } : page.physical[p] || {}),
  });
  const clip = bridge(['ClipnShare', 'GetExportFilePathFromURL', 'GetUnusedFileName', 'CancelExport'],
    ['TranscodeProgress', 'TranscodeFailed', 'UnusedFileNameReady', 'ExportPathReady'], {
      ClipnShare: (json) => { documents.keep('export', JSON.parse(json).exportInfo); },
      GetExportFilePathFromURL: (url, name, ext, id) => {
        const out = url + name + ext;
        if (page.answerExportPaths) clip.ExportPathReady.emit(out, id);
        return out;
      },
    });
  const thumbs = bridge(['clear', 'addPlaylist', 'addPlaylistSource', 'remove', 'queueThumbnailPixmapRequest'], [], {
    addPlaylist: (doc) => { documents.keep('thumbnails', doc); },
    queueThumbnailPixmapRequest: () => 0,
  });
  const mediaService = bridge(['getMediaSet', 'getMediaForBatchId', 'updateMedia', 'downloadCloudMedia', 'addMediaLumitag',
    'PauseSync', 'ResumeSync', 'fileAvailable', 'AskMediaDownloadURL'],
  ['MediaInfo', 'MediaSet', 'UpdateMedia', 'RemoveMedia', 'MediaSyncStatus', 'AddMedia', 'MediaDownloadURL'], {
    fileAvailable: (p) => page.physical[p] !== null,
    getMediaSet: (id, json) => {
      const media = JSON.parse(json).map((z) => page.library[z]).filter(Boolean);
      later(() => mediaService.MediaSet.emit(JSON.stringify({ request_id: id, total_items: media.length, item_index: 0, media })));
    },
    getMediaForBatchId: (id) => {
      const media = Object.values(page.library);
      later(() => mediaService.MediaInfo.emit(JSON.stringify({ request_id: id, media })));
    },
  });
  const music = bridge(['MusicCatalogRequest', 'SongTemplateRequest', 'WaveformDataRequest', 'VideoCatalogRequest', 'DefaultSongRequest'],
    ['MusicCatalogResponse', 'SongTemplateResponse', 'WaveformDataResponse', 'UpdateSongInfo', 'DownloadingSong',
      'VideoCatalogResponse', 'ServiceReady'], {
      MusicCatalogRequest: () => later(() => music.MusicCatalogResponse.emit(JSON.stringify({ templates: page.catalog }))),
      SongTemplateRequest: (id) => {
        const t = page.templates[id];
        if (t === undefined) return;
        later(() => music.SongTemplateResponse.emit(JSON.stringify({ song_id: String(id), song_file_path: SONG_FOLDER,
          song_data: typeof t === 'string' ? t : JSON.stringify(t) })));
      },
      VideoCatalogRequest: () => later(() => music.VideoCatalogResponse.emit(JSON.stringify({ videos: page.outros }))),
    });
  return {
    KavexEditPlayer: engine,
    KavexEditVisualizer: bridge(['initialize', 'setPosition', 'setVisible'], []),
    KavexEditAudibilizer: bridge(['InitWithOpenAL', 'SetNormalizedVolume', 'NullifyObject'], []),
    KavexEditMediaMetadata: metadata,
    KavexClipnShare: clip,
    KavexOpenGL: bridge(['changeCursorResizeTopLeft', 'changeCursorResizeTopRight', 'restoreCursor', 'changeCursorOpenHandCursor',
      'changeCursorClosedHandCursor'], ['mousePress', 'mouseMove', 'mouseRelease', 'mouseEnter', 'mouseLeave']),
    KavexThumbnailGenerator: thumbs,
    KavexMediaService: mediaService,
    KavexMusicService: music,
    KavexShareService: bridge(['PauseUploads', 'ResumeUploads', 'EmitAccessTokenSignal', 'SignInSettings'],
      ['AccessTokenUpdate', 'AccessTokenReady', 'CreateChannelRequired', 'CollectionCreated'], { SignInSettings: '{}' }),
    KavexIdentityService: bridge(['Logout'], ['LoginCallback', 'LogoutCallback']),
    KavexAlertService: bridge(['AskForAlertList', 'AlertResponse'], ['DisplayAlert', 'UpdatedAlertList', 'DeleteAllAlertsInUI',
      'AlertDeleted']),
  };
}

// A media record as the media service sends it.
let serial = 0;
function media(fields = {}) {
  serial++;
  return Object.assign({ guid: 'z' + serial, type: 'video', subtype: 'video', file_path: MEDIA.video, duration: 40,
    width: 1920, height: 1080, rotation: 'none', item_count: 1, frame_rate: 1001, frame_scale: 30000, file_size: 1000000,
    thumbs: ['/thumbs/a.jpg', '/thumbs/b.jpg', '/thumbs/c.jpg', '/thumbs/d.jpg'], lumitags: [], state: 'available',
    download_status: 2, latMin: '0' }, fields);
}

// A song: its catalogue item and its template, with one track per length given as {duration: marks sets}.
// packaged: the form of the music service's song packages (marks as {music_seconds}, the precise beat
// description as a list).
function song(id, opts = {}) {
  const sets = opts.tracks || { 15: [[7], [4, 10], [3, 7, 11]] };
  const packagedMarks = (marks) => marks.map((set) => set.map((t, i) => (i === 0 ? { version: 1, music_seconds: t } : { music_seconds: t })));
  const precise = opts.packaged ? [opts.precise] : { beats_per_minute: opts.precise };
  const tracks = Object.keys(sets).map((d) => Object.assign({
    duration_seconds: Number(d), music_source_file_short_name: SONG_FILE, marks: opts.packaged ? packagedMarks(sets[d]) : sets[d],
  }, opts.precise ? { beat_description_precise: precise } : {}));
  const item = Object.assign({ id: String(id), song_guid: 'guid-' + id, active: true, default: false, title: 'Song ' + id,
    genre: 'Rock', vibes: ['Happy'], song_file_path: SONG_FOLDER, download_state: 2 }, opts.item || {});
  const template = { beats_per_minute: opts.bpm === undefined ? 120 : opts.bpm, music_title: { en: item.title }, tracks };
  if (opts.bpm === null) delete template.beats_per_minute;
  return { item, template };
}

// opts: settings, storage (page local storage), body (true: the page's own markup), songs, outros, library,
// physical (the media-metadata bridge's answers by path).
async function storyPage(opts = {}) {
  const state = { engine: { location: 0, gaugeUnder: -1 }, physical: Object.assign({}, opts.physical), library: {}, catalog: [], templates: {}, outros: [],
    answerExportPaths: true };
  const bridges = makeBridges(state);
  const settings = Object.assign({ loop_playback: false, telemetry_units: 'imperial', features_json: '{}',
    SetLoopMediaPlayback(v) { this.loop_playback = v; }, GetOffloadDirectory() { return MEDIA.exports; } }, opts.settings || {});
  // "unstarted": loaded but not connected, as the page is before its start script runs.
  const page = await (opts.unstarted ? host.makePage : host.connectedPage)({
    plugin: 'KavexStoryPlugin', holdReads: opts.holdReads,
    roots: { 'qrc-player': PLAYER_WEB, 'qrc-media': CATALOG_WEB, 'qrc-storyteller': STORY_WEB },
    files: diskFiles, settings,
    body: opts.body ? pageBody() : '',
    globals: bridges,
    scripts: LIBS.concat(CATALOG_SCRIPTS.map((f) => fromHostWeb(CATALOG_WEB, f)), PLAYER_SCRIPTS.map((f) => fromHostWeb(PLAYER_WEB, f)),
      STORY_SCRIPTS.map((f) => fromHostWeb(STORY_WEB, f))),
  });
  Object.assign(page.settings._storage, opts.storage || {});
  if (!opts.unstarted) {
    page.ZMR.loadLocalizedStrings(['KavexPlayerPlugin']);
    await host.until(page.w, () => page.ZMR.localizedStringsReady('KavexPlayerPlugin') && page.ZMR.Menu() && page.ZMR.Menu().strings);
  }
  state.w = page.w;
  Object.assign(page, { bridges, state });
  Object.defineProperty(page, 'engine', { get: () => state.engine });
  for (const s of ['thumbnailGenerationReady']) page.plugin[s] = host.signal();
  page.clock = installClock(page.w);
  page.settle = (ms = 0) => page.clock.tick(ms);
  page.frames = (n) => { for (let i = 0; i < n; i++) page.clock.tick(16); };
  page.seen = [];
  page.watch = (topics) => topics.forEach((t) => page.ZMR.subscribe(t, (d) =>
    page.seen.push([t, JSON.parse(JSON.stringify(d === undefined ? null : d))])));
  page.of = (t) => page.seen.filter((s) => s[0] === t).map((s) => s[1]);
  page.publish = (topic, data) => { page.ZMR.publish(topic, data, true); page.settle(); };
  page.documents = () => bridges.KavexEditPlayer.called('SetPlayList').map((c) => (typeof c[1] === 'string' ? c[1] : c[0]))
    .filter((t) => typeof t === 'string').map((t) => JSON.parse(t));
  page.lastDocument = () => { const d = page.documents(); return d[d.length - 1]; };
  page.exports = () => bridges.KavexClipnShare.called('ClipnShare').map((c) => JSON.parse(c[0]));
  page.analytics = () => page.host.sent.filter((s) => s[0] === 'sendAnalytic2').map((s) => s[1].event);
  page.q = (sel) => page.w.document.querySelector(sel);
  page.qa = (sel) => Array.from(page.w.document.querySelectorAll(sel));
  page.addSongs = (...songs) => songs.forEach((s) => { state.catalog.push(s.item); state.templates[s.item.id] = s.template; });
  page.addMedia = (...records) => records.forEach((r) => { state.library[r.guid] = r; });
  // Starts the controller as the page's start script does, then shows the plug-in with the media given.
  page.start = () => {
    page.ZMR.controller = new page.ZMR.classes.KavexStoryController();
    page.ZMR.controller.start();
    page.settle(50);
    page.models = page.ZMR.controller.models;
  };
  page.open = (config) => {
    page.plugin.onPluginShow.emit(JSON.stringify(config || {}));
    page.settle(10);
  };
  return page;
}

// A started page with a song and media opened, the story restored.
async function openedStory(opts = {}) {
  const page = await storyPage(opts);
  page.watch(opts.watch || []);
  page.addSongs(...(opts.songs || [song(1, { item: { default: true } })]));
  const records = opts.media || [media({ guid: 'a' }), media({ guid: 'b' })];
  page.addMedia(...records);
  page.state.outros = opts.outros || [];
  page.start();
  page.open({ media: records.map((r) => r.guid) });
  return page;
}

// Comparisons on plain data (page objects come out of jsdom with their own prototypes), and moments.
const plain = (v) => JSON.parse(JSON.stringify(v === undefined ? null : v));
const eq = (actual, expected, message) => assert.deepStrictEqual(plain(actual), plain(expected), message);
const near = (a, b, message) => assert.ok(Math.abs(a - b) < 1e-9, `${message || ''}: ${a} != ${b}`);
const moment = (zemi, position, extra) => Object.assign({ position, frame: Math.floor(position * 1200), total_frames: 1200, zemi,
  duration: 40 }, extra || {});
const [VIDEO_DIR, VIDEO_FILE] = [path.dirname(MEDIA.video), path.basename(MEDIA.video)];
const [PHOTO_DIR, PHOTO_FILE] = [path.dirname(MEDIA.photo), path.basename(MEDIA.photo)];

module.exports = { storyPage, openedStory, media, song, MEDIA, STORY_WEB, documents, SONG_FOLDER, SONG_FILE, plain, eq, near,
  moment, VIDEO_DIR, VIDEO_FILE, PHOTO_DIR, PHOTO_FILE };
