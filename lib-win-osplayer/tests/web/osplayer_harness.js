// The OS player page in jsdom on the host's page harness, with the player pages' recording page objects and
// fake clock: stand-ins for "KavexOSPlayer", "KavexHandleVideo", "KavexMediaService" and "KavexAlertService",
// the page's own markup, model and views.
'use strict';
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');
const { installClock, bridge } = require('../../../lib-desktop-player/tests/web/player_harness');

const OSPLAYER_WEB = path.join(__dirname, '..', '..', 'web');
const SCRIPTS = ['kxMFConstants.js', 'kxMFAnalytics.js', 'kxMFModel.js', 'kxUIOSPlayerControls.js', 'kxMFController.js']
  .map((f) => path.relative(host.WEB, path.join(OSPLAYER_WEB, 'kavex/js', f)));

// Reads of the page's own files (absolute paths) come from disk.
const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

function pageBody() {
  const html = fs.readFileSync(path.join(OSPLAYER_WEB, 'kavex/html/osplayer.html'), 'utf8');
  return /<body>([\s\S]*)<\/body>/.exec(html)[1];
}

// The OS player bridge: a session that answers 0, plays from a settable position and can be shut down.
function osPlayer(state) {
  const p = bridge(['OpenUrl', 'Play', 'Pause', 'Stop', 'Shutdown', 'GetNormCachePos'],
    ['onOSPlayerSourceLoaded', 'onOSPlayerBufferingStatus', 'onOSPlayerVideoEnded', 'volumeChanged'], {
      OpenUrl: () => state.openResult, Play: () => 0, Pause: () => 0, Stop: () => 0,
      Shutdown: () => { state.session = false; return 0; }, GetNormCachePos: () => state.cached,
    });
  p._seeks = [];
  Object.defineProperty(p, 'playerExist', { get: () => state.session });
  Object.defineProperty(p, 'currentTime', { get: () => state.seconds, set: (s) => { p._seeks.push(s); state.seconds = s; } });
  Object.defineProperty(p, 'volume', { get: () => state.volume, set: (v) => { state.volume = v; } });
  return p;
}

// opts.settings: members of the settings object (loop_playback, auto_play).
async function osplayerPage(opts = {}) {
  const state = { session: true, openResult: 0, seconds: 0, volume: 1, cached: 0.25 };
  const bridges = {
    KavexOSPlayer: osPlayer(state),
    KavexHandleVideo: bridge(['setVisible', 'setWindowPos'], []),
    KavexMediaService: bridge(['AskMediaDownloadURL'], ['MediaDownloadURL']),
    KavexAlertService: bridge(['AskForAlertList', 'AlertResponse'], ['DisplayAlert', 'UpdatedAlertList',
      'DeleteAllAlertsInUI', 'AlertDeleted']),
  };
  const settings = Object.assign({ loop_playback: false, auto_play: false,
    SetLoopMediaPlayback(v) { this.loop_playback = v; } }, opts.settings || {});
  const page = await host.connectedPage({
    plugin: 'KavexOSPlayerPlugin', roots: { 'qrc-osplayer': OSPLAYER_WEB }, files: diskFiles, settings,
    body: pageBody(), globals: bridges, scripts: SCRIPTS,
  });
  await host.until(page.w, () => page.ZMR.Menu() && page.ZMR.Menu().strings);
  const plugin = page.plugin;
  plugin.calls = [];
  for (const name of ['toggleFullScreenPlayer', 'enterFullScreenPlayer', 'exitFullScreenPlayer']) {
    plugin[name] = (...a) => { plugin.calls.push([name, ...a]); };
  }
  for (const s of ['enterFullScreenMode', 'exitFullScreenMode']) plugin[s] = host.signal();
  // jQuery times its animations by the real clock: they end at once here.
  page.w.jQuery.fx.off = true;
  page.clock = installClock(page.w);
  page.settle = (ms = 0) => page.clock.tick(ms);
  Object.assign(page, bridges, { state });
  page.seen = [];
  page.watch = (topics) => topics.forEach((t) => page.ZMR.subscribe(t, (d) =>
    page.seen.push([t, JSON.parse(JSON.stringify(d === undefined ? null : d))])));
  page.of = (t) => page.seen.filter((s) => s[0] === t).map((s) => s[1]);
  page.publish = (topic, data) => { page.ZMR.publish(topic, data, true); page.settle(); };
  page.q = (sel) => page.w.document.querySelector(sel);
  page.alerts = () => page.calls.filter((c) => c[0] === 'alert').map((c) => c[1]);
  page.analytics = () => page.host.sent.filter((s) => s[0] === 'sendAnalytic2').map((s) => s[1].event);
  page.switches = () => page.calls.filter((c) => c[0] === 'showPluginWidget').map((c) => [c[1], JSON.parse(c[2])]);
  page.visible = () => { const v = bridges.KavexHandleVideo.last('setVisible'); return v ? v[0] : null; };
  page.ZMR.controller = new page.ZMR.classes.KavexMFController();
  page.ZMR.controller.start();
  page.settle();
  return page;
}

// A media record as the player hands it over: a cloud video unless fields say otherwise.
let serial = 0;
function media(fields = {}) {
  serial++;
  return Object.assign({ zemi: 'c' + serial, type: 'video', subtype: 'video',
    file_path: 'https://cloud.example/media/c' + serial + '.mp4', duration: 40, width: 1920, height: 1080,
    rotation: 'none', is_proxy: true, download_status: 0 }, fields);
}

// The plug-in shown for the first of the records unless `zemi` is given, as the player hands a cloud video over.
function show(page, records, extra = {}) {
  const list = Array.isArray(records) ? records : [records];
  page.plugin.onPluginShow.emit(JSON.stringify(Object.assign({ zemi: list[0].zemi,
    current_context_zemis: list.map((r) => r.zemi), current_context_metadata: list, autoplay: false }, extra)));
  page.settle();
}

// The media service's answer, then the session opening the address as GStreamer reports it: the download
// buffer fills, then the source is loaded.
function open(page, zemi, url) {
  page.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi, path: url }));
  page.settle();
  page.KavexOSPlayer.onOSPlayerBufferingStatus.emit(true);
  page.KavexOSPlayer.onOSPlayerBufferingStatus.emit(false);
  page.KavexOSPlayer.onOSPlayerSourceLoaded.emit();
  page.settle();
}

module.exports = { osplayerPage, media, show, open, OSPLAYER_WEB };
