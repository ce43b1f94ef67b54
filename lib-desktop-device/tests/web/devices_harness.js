// The devices page in jsdom on the host's page harness, with a recording
// device bridge and device records in the form the bridge sends them.
'use strict';
const fs = require('fs');
const path = require('path');
const catalog = require('../../../lib-desktop-catalog/tests/web/catalog_harness');

const DEVICES_WEB = path.join(__dirname, '..', '..', 'web');
const fromHostWeb = (p) => path.relative(catalog.WEB, path.join(DEVICES_WEB, p));
const PAGE_SCRIPTS = ['kavex/js/kxCameraConstants.js', 'kavex/js/kxCameraModel.js', 'kavex/js/kxCameraView.js',
  'kavex/js/kxDevicesController.js'];
const SLOTS = ['ImportAll', 'CancelImport', 'DeleteAll', 'CancelDelete', 'UpdateFirmware',
  'UpgradeFirmwareToDeleteResponse', 'CameraSettingsUpdate'];
const SIGNALS = ['ConnectedDevices', 'DevicePowerLevelChange', 'CameraSyncMessage', 'EnumerationProgress',
  'ImportProgress', 'ImportFinish', 'DeleteProgress', 'DeleteFinish', 'FirmwareUpdateProgress', 'FirmwareUpdateFinish'];

const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

// opts.controller: start the page's controller (view, dialogs); else only the model is made.
async function devicesPage(opts = {}) {
  const device = catalog.bridge(SLOTS, SIGNALS);
  const settings = Object.assign({ _suppressed: {}, auto_sync_time: false,
    GetCameraSyncDontShowDialog(id) { return this._suppressed[id] === true; },
    SetCameraSyncDontShowDialog(id, v) { this._suppressed[id] = v; return 0; } }, opts.settings || {});
  const page = await catalog.connectedPage({
    plugin: 'KavexDevicesPlugin',
    roots: { 'qrc-devices': DEVICES_WEB },
    files: diskFiles,
    settings,
    body: opts.body || '',
    globals: Object.assign({ KavexDeviceService: device }, opts.globals || {}),
    host: opts.host,
    language: opts.language,
    scripts: PAGE_SCRIPTS.map(fromHostWeb),
  });
  page.device = device;
  page.seen = catalog.recordTopics(page, opts.topics || []);
  // Publications are delivered on the page's next timer turn: both helpers wait for it.
  page.flush = () => new Promise((r) => page.w.setTimeout(r, 0));
  page.emit = (signal, payload) => { device[signal].emit(JSON.stringify(payload)); return page.flush(); };
  page.user = (topic, data) => { page.ZMR.publish(topic, data, true); return page.flush(); };
  if (opts.controller) {
    page.controller = new page.ZMR.classes.KavexDevicesPageController();
    page.controller.start();
    await catalog.until(page.w, () => page.calls.some((c) => c[0] === 'uiReady'));
    page.model = page.ZMR.classes.KavexCameraModel.instance;
  } else {
    page.model = new page.ZMR.classes.KavexCameraModel();
  }
  return page;
}

// A device record as the device bridge sends it in "devices".
function camera(fields = {}, card = {}, firmware) {
  const d = Object.assign({ device_id: 'cam-1', is_new: false, is_ptp: false, device_type: 'card',
    friendly_name: 'Trail cam', device_model: 'VIRO6 Black', device_version: 'V06.01', offload_location: '/media/in',
    auto_import: false, auto_delete: false, state: 'Ready', previous_state: 'Ready',
    device_card_info: Object.assign({ storage_capacity_gb: 64, storage_used_gb: 10.4, files_for_import: 3,
      files_for_delete: 3 }, card) }, fields);
  if (firmware) {
    d.device_firmware_info = Object.assign({ has_update: true, is_downloaded: true, current_version: 'V06.01',
      latest_version: 'V06.02', is_critical: false, release_notes: '<p>Better</p>', release_date: '2026-01-01',
      license: 'Licence text', update_type: 'full', update_url: 'https://x.test/fw.zip', required_to_delete: false },
    firmware);
  }
  return d;
}

module.exports = Object.assign({}, catalog, { devicesPage, camera, DEVICES_WEB });
