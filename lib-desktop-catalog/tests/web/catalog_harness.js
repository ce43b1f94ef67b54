// The media library page in jsdom on the host's page harness, with recording
// bridges in place of the plug-in's page objects. Shared by every page test.
'use strict';
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');

const CATALOG_WEB = path.join(__dirname, '..', '..', 'web');
// Script paths as the host harness takes them (relative to its web folder).
const fromHostWeb = (p) => path.relative(host.WEB, path.join(CATALOG_WEB, p));
// The devices page's camera constants and model, which the library's sidebar follows.
const DEVICES_WEB = path.join(__dirname, '..', '..', '..', 'lib-desktop-device', 'web');
const CAMERA_SCRIPTS = ['kavex/js/kxCameraConstants.js', 'kavex/js/kxCameraModel.js']
  .filter((f) => fs.existsSync(path.join(DEVICES_WEB, f)))
  .map((f) => path.relative(host.WEB, path.join(DEVICES_WEB, f)));
const PAGE_SCRIPTS = ['kavex/js/kxMediaConstants.js', 'kavex/js/kxMediaModel2.js', 'kavex/js/kxUIMediaGrid2.js',
  'kavex/js/kxUICatalogComponents.js', 'kavex/js/kxUIWatchFolderModal.js', 'kavex/js/kxCatalogController.js']
  .filter((f) => fs.existsSync(path.join(CATALOG_WEB, f)));

// A page object: its slots record their calls (answers from `answers`), its signals can be emitted.
function bridge(slots, signals, answers = {}) {
  const b = { calls: [] };
  slots.forEach((name) => {
    b[name] = (...args) => {
      b.calls.push([name, ...args]);
      const a = answers[name];
      return typeof a === 'function' ? a(...args) : a;
    };
  });
  signals.forEach((name) => { b[name] = host.signal(); });
  b.called = (name) => b.calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  return b;
}

function makeBridges(answers = {}) {
  return {
    KavexMediaService: bridge(['getAllMedia', 'getRecentlyAdded', 'getVestraExports', 'deleteMedia',
      'downloadCloudMedia', 'changeMediaDateTime', 'CheckForNewCloudMedia', 'ResumeSync', 'fileAvailable', 'Log'],
    ['ServiceReady', 'MediaInfo', 'RecentMedia', 'ExportMedia', 'UpdateMedia', 'AddMedia', 'RemoveMedia',
      'MediaSyncStatus', 'DeleteMediaFailed'], Object.assign({ fileAvailable: true }, answers.media)),
    KavexShareService: bridge(['ResumeUploads'], []),
    KavexMediaFolderService: bridge(['GetWatchFolderListRequest', 'IndexWatchFolder', 'DeleteWatchFolder'],
      ['GetWatchFoldersListResponse', 'IndexWatchFolderFinish', 'IndexWatchFolderProgress']),
    KavexDeviceService: bridge([], ['ImportFinish', 'DeleteFinish', 'ConnectedDevices']),
    KavexIdentityService: bridge(['Logout'], ['LoginCallback', 'LogoutCallback']),
    KavexAlertService: bridge(['AskForAlertList', 'AlertResponse', 'NewAlert', 'UpdateAlert', 'DeleteAlert',
      'DeleteAllAlerts'], ['DisplayAlert', 'UpdatedAlertList', 'DeleteAllAlertsInUI', 'AlertDeleted']),
  };
}

// Reads of the page's own files (any absolute path) come from disk.
const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

// opts.settings: settings object members (show_cloud, show_unavailable ...); opts.body: page markup.
async function catalogPage(opts = {}) {
  const bridges = makeBridges(opts.answers);
  const settings = Object.assign({ show_cloud: true, show_unavailable: true, vestra_installed: false,
    SetShowUnavailableMedia(v) { this.show_unavailable = v; }, SetShowCloudMedia(v) { this.show_cloud = v; } },
  opts.settings || {});
  const page = await host.connectedPage({
    plugin: 'KavexCatalogPlugin',
    roots: { 'qrc-media': CATALOG_WEB, 'qrc-devices': DEVICES_WEB },
    files: diskFiles,
    settings,
    body: opts.body || '',
    globals: bridges,
    scripts: CAMERA_SCRIPTS.concat(PAGE_SCRIPTS.map(fromHostWeb), opts.scripts || []),
  });
  page.plugin.onStartShutdown = host.signal();
  page.bridges = bridges;
  page.published = [];
  return page;
}

// Records every publication of the given topics.
function recordTopics(page, topics) {
  const seen = [];
  topics.forEach((t) => page.ZMR.subscribe(t, (d) => seen.push([t, d])));
  seen.of = (t) => seen.filter((s) => s[0] === t).map((s) => s[1]);
  return seen;
}

// A media record as the media service sends it.
let serial = 0;
function media(fields = {}) {
  serial++;
  return Object.assign({ zemi: 'z' + serial, type: 'video', subtype: 'video', date: '2024-05-01T10:00:00',
    import_date: '2024-05-02T09:00:00', file_path: '/m/clip' + serial + '.mp4', state: 'available', is_proxy: false,
    download_status: 2, lumitags: [], lumitag_count: 0, file_size: 1000, file_size_bytes: 1000, duration: 10,
    width: 1920, height: 1080, latMin: 0 }, fields);
}

module.exports = Object.assign({}, host, { catalogPage, recordTopics, media, bridge, makeBridges, CATALOG_WEB,
  PAGE_SCRIPTS, fromHostWeb });
