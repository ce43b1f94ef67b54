// The settings page in jsdom on the host's page harness: the page's own body,
// its scripts and controller, with recording bridges and settings object.
'use strict';
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');
const { bridge } = require('../../../lib-desktop-catalog/tests/web/catalog_harness');

const SETTINGS_WEB = path.join(__dirname, '..', '..', 'web');
const fromHostWeb = (p) => path.relative(host.WEB, path.join(SETTINGS_WEB, p));
const SCRIPTS = ['kxSettingsConstants.js', 'kxSettingsModel.js', 'kxUISettingsComponents.js', 'kxSettingsController.js']
  .map((f) => fromHostWeb('kavex/js/' + f));
const PAGE = fs.readFileSync(path.join(SETTINGS_WEB, 'kavex/html/settings.html'), 'utf8');
const BODY = /<body>([\s\S]*)<\/body>/.exec(PAGE)[1];

const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

function settingsObject(values) {
  const s = { calls: [] };
  ['SetAutoPlayVideos', 'SetAutoLaunch', 'SetAutoDownUpdates', 'SetAutoSyncCameraDateTime', 'SetAutoUploadToCloud',
    'SetUploadToCloudOnBattery', 'SetTelemetryUnits', 'SetAllowSendAnalyticsFromSettings', 'CheckForUpdatesNow',
    'GetOffloadDirectory'].forEach((name) => { s[name] = (...a) => { s.calls.push([name, ...a]); return 0; }; });
  s.called = (name) => s.calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  return Object.assign(s, { app_version: '2.1.0', auto_launch: true, auto_download: false, auto_play: true,
    auto_sync_time: false, auto_upload: true, battery_upload: false, telemetry_units: 'metric',
    allow_analytics: false, locale_bcp47: 'en-US', locale_country: 'United States', offload_uri: '/home/u/Zuno' }, values || {});
}

// Starts the page the way its start script does and waits for uiReady.
async function settingsPage(opts = {}) {
  const bridges = {
    KavexMediaService: bridge(['ResumeSync'], []),
    KavexMediaFolderService: bridge(['GetWatchFolderListRequest', 'IndexWatchFolder', 'DeleteWatchFolder'],
      ['GetWatchFoldersListResponse', 'IndexWatchFolderFinish', 'IndexWatchFolderProgress']),
    KavexShareService: bridge(['EmitAccessTokenSignal', 'ResumeUploads', 'ClearCredentials'], ['AccessTokenUpdate']),
    KavexIdentityService: bridge(['SetCloudAnalyticsOpt', 'Logout'], ['LoginCallback', 'LogoutCallback']),
    KavexAlertService: bridge(['AskForAlertList', 'AlertResponse', 'NewAlert', 'UpdateAlert', 'DeleteAlert',
      'DeleteAllAlerts'], ['DisplayAlert', 'UpdatedAlertList', 'DeleteAllAlertsInUI', 'AlertDeleted']),
  };
  const page = await host.connectedPage({
    plugin: 'KavexSettingsPlugin',
    roots: { 'qrc-settings': SETTINGS_WEB },
    files: diskFiles,
    settings: settingsObject(opts.settings),
    body: BODY,
    globals: bridges,
    language: opts.language,
    scripts: SCRIPTS,
  });
  const { ZMR, w, host: h } = page;
  page.bridges = bridges;
  h.SetWatchFolder = host.signal();
  h.OffloadFolderRefused = host.signal();
  for (const name of ['getOffloadFolder', 'getWatchFolder']) h[name] = (...a) => h.sent.push([name, ...a]);
  page.plugin.PageAddresses = () => JSON.stringify(opts.addresses || {});
  page.seen = [];
  page.seen.of = (t) => page.seen.filter((s) => s[0] === t).map((s) => s[1]);
  ['userChangeSettings', 'userChangeView', 'modelPublishSettings', 'userClickRemoveWatchFolder', 'userShareLogout',
    'userClickRefreshWatchFolder'].forEach((t) => ZMR.subscribe(t, (d) => page.seen.push([t, d])));
  ZMR.controller = new ZMR.classes.KavexSettingsController();
  ZMR.controller.start();
  await host.until(w, () => page.calls.some((c) => c[0] === 'uiReady'));
  page.$ = (s) => w.document.querySelector(s);
  page.$$ = (s) => Array.from(w.document.querySelectorAll(s));
  page.click = (s) => page.$(s).dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  page.folders = (list) => bridges.KavexMediaFolderService.GetWatchFoldersListResponse.emit(
    JSON.stringify({ watch_folder_list: list }));
  page.rows = () => page.$$('#general .settings--folders tr').map((r) => r.textContent.replace(/\s+/g, ' ').trim());
  return page;
}

module.exports = Object.assign({}, host, { settingsPage, SETTINGS_WEB });
