'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { devicesPage, camera } = require('./devices_harness');

const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const TOPICS = ['modelConnectCamera', 'modelConnectDevice', 'modelDisconnectCamera', 'modelBeginCatalog',
  'modelFinishCatalog', 'modelDiscoveryProgress', 'modelBeginImport', 'modelPublishProgress', 'modelFinishImport',
  'modelFinishErrorImport', 'modelCancelImport', 'modelBeginDelete', 'modelFinishDelete', 'modelFinishDeleteError',
  'modelFinishFirmware', 'modelUpdateSettings', 'devicePowerLevelChange', 'cameraSyncMessage', 'userShowFirmwareUpdate'];
const page = () => devicesPage({ topics: TOPICS });

test('connected devices: early power level, kept import progress, removal announced, accessories', async () => {
  const p = await page();
  await p.emit('DevicePowerLevelChange', { device_id: 'cam-1', camera_battery_level: 0.5, camera_battery_display_level: 2 });
  assert.strictEqual(p.seen.of('devicePowerLevelChange').length, 0, 'an unknown device is only remembered');
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true, state: 'Offloading', previous_state: 'Ready' })] });
  const rec = p.model.device('cam-1');
  assert.strictEqual(rec.camera_battery_level, 0.5);
  assert.strictEqual(rec.first_time_import, true);
  assert.strictEqual(rec.focus_new_device, true);
  eq([rec.storage_capacity_gb, rec.files_for_import], [64, 3]);
  assert.strictEqual(p.seen.of('modelBeginImport').length, 1);

  await p.emit('ImportProgress', { device_id: 'cam-1', importing: true, current_file_number: 2, files_for_import: 3,
    import_progress_percent: 40 });
  await p.emit('ImportProgress', { device_id: 'cam-1', import_progress_percent: 140 });  // above 100: ignored
  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Offloading' }),
    { device_id: 'remote-1', device_type: 'remote', friendly_name: 'Voice', state: 'Ready' }] });
  eq([rec.import_progress_percent, rec.current_file_number, rec.importing], [40, 2, true]);
  assert.strictEqual(p.seen.of('modelBeginImport').length, 1, 'no second import start');
  assert.strictEqual(p.seen.of('modelPublishProgress').length, 1);
  assert.strictEqual(rec.camera_battery_level, 0.5, 'the cached level was applied once');
  assert.strictEqual(p.seen.of('modelConnectDevice').length, 1);

  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Offloading' })] });
  eq(p.seen.of('modelDisconnectCamera').map((d) => d.device_id), ['remote-1']);
  eq(p.model.connectedIds(), ['cam-1']);
  await p.emit('ConnectedDevices', { devices: [] });
  eq(p.seen.of('modelDisconnectCamera').map((d) => d.device_id), ['remote-1', 'cam-1']);
  assert.strictEqual(p.model.device('cam-1'), undefined);
});

test('cataloguing: begin and finish by state, progress from counts, bytes or neither', async () => {
  const p = await page();
  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Discovering' })] });
  assert.strictEqual(p.model.device('cam-1').catalog_ready, false);
  await p.emit('EnumerationProgress', { device_id: 'cam-1', media_count: 1, total_items: 3, media_bytes: 0, total_bytes: 0 });
  await p.emit('EnumerationProgress', { device_id: 'cam-1', media_count: 0, total_items: 0, media_bytes: 3, total_bytes: 4 });
  await p.emit('EnumerationProgress', { device_id: 'cam-1', media_count: 0, total_items: 0, media_bytes: 0, total_bytes: 0 });
  const progress = p.seen.of('modelDiscoveryProgress');
  eq(progress.slice(0, 2).map((d) => d.percent), [33, 75]);
  assert.ok(progress[2].fraction >= 0 && progress[2].fraction < 1);
  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Ready', previous_state: 'Discovering' })] });
  await p.emit('EnumerationProgress', { device_id: 'cam-1', media_count: 1, total_items: 2 });  // no longer discovering
  assert.strictEqual(p.seen.of('modelDiscoveryProgress').length, 3);
  assert.strictEqual(p.seen.of('modelBeginCatalog').length, 2);
  assert.strictEqual(p.seen.of('modelFinishCatalog').length, 1);
  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Ready', previous_state: 'UpdatingFirmware' })] });
  assert.strictEqual(p.seen.of('modelFinishCatalog').length, 2);
  eq(p.ZMR.classes.KavexCameraModel.catalogPercent(1.7), 100);
});

test('import and delete results by code; only a confirmed delete reaches the service', async () => {
  const table = [[11019, 'modelFinishErrorImport'], [11020, 'modelFinishErrorImport'], [11026, 'modelFinishErrorImport'],
    [11025, 'modelCancelImport'], [11051, 'modelCancelImport'], [0, 'modelFinishImport'], [11018, 'modelFinishImport']];
  const p = await page();
  await p.emit('ConnectedDevices', { devices: [camera()] });
  for (const [code, topic] of table) {
    const before = p.seen.of(topic).length;
    await p.emit('ConnectedDevices', { devices: [camera({ state: 'Offloading' })] });
    await p.emit('ImportFinish', { device_id: 'cam-1', error_code: code, imported_file_count: 2, files_for_import: 1 });
    await p.emit('ConnectedDevices', { devices: [camera({ state: 'Ready' })] });
    assert.strictEqual(p.seen.of(topic).length, before + 1, `${code} → ${topic}`);
  }
  eq(p.model.device('cam-1').imported_file_count, 2);

  await p.user('userBeginImport', { device_id: 'cam-1' });
  await p.user('userBeginImport', { device_id: 'nobody' });
  eq(p.device.called('ImportAll'), [['cam-1']]);
  await p.user('userBeginDelete', { device_id: 'cam-1' });
  assert.strictEqual(p.device.called('DeleteAll').length, 0, 'an unconfirmed request');
  await p.user('userBeginDelete', { device_id: 'cam-1', confirmed: true });
  eq(p.device.called('DeleteAll'), [['cam-1']]);
  for (const [code, topic] of [[11023, 'modelFinishDeleteError'], [11056, 'modelFinishDeleteError'], [0, 'modelFinishDelete']]) {
    const before = p.seen.of(topic).length;
    await p.emit('ConnectedDevices', { devices: [camera({ state: 'Deleting' })] });
    await p.emit('DeleteProgress', { device_id: 'cam-1', delete_progress_percent: 101 });
    await p.emit('DeleteFinish', { device_id: 'cam-1', error_code: code, deleted_file_count: 3 });
    await p.emit('ConnectedDevices', { devices: [camera({ state: 'Ready' })] });
    assert.strictEqual(p.seen.of(topic).length, before + 1, `${code} → ${topic}`);
  }
  assert.strictEqual(p.seen.of('modelPublishProgress').length, 0);
  await p.user('userCancelImport', { device_id: 'cam-1' });
  await p.user('userCancelDelete', { device_id: 'cam-1' });
  eq([p.device.called('CancelImport'), p.device.called('CancelDelete')], [[['cam-1']], [['cam-1']]]);
});

test('firmware: battery rule, prompt once in ten minutes with its time kept, start, finish codes', async () => {
  const M = (await page()).ZMR.classes.KavexCameraModel;
  const rules = [['VIRO3 Silver', undefined, true], ['VIRO4 Black', 0.01, true], ['VIRO5 Black', 0.35, false],
    ['VIRO5 Black', 0.4, true], ['VIRO6 Black', 0.25, true], ['VIRO7 Black', 0.19, false], ['VIRO7 Black', undefined, true]];
  for (const [model, level, allowed] of rules) {
    assert.strictEqual(M.batteryAllows({ device_model: model, camera_battery_level: level }), allowed, `${model} ${level}`);
  }

  const p = await page();
  let now = 1000000;
  p.model.now = () => now;
  await p.emit('ConnectedDevices', { devices: [camera({ is_ptp: true }, {}, {})] });
  await p.user('firmwareUpdateAvailble', { device_id: 'cam-1' });
  now += 60 * 1000;
  await p.emit('ConnectedDevices', { devices: [camera({ is_ptp: true }, {}, { latest_version: 'V06.03' })] });
  await p.user('firmwareUpdateAvailble', { device_id: 'cam-1' });
  const prompts = () => p.host.sent.filter((s) => s[0] === 'sendAnalytic' && s[1] === 'firmware_update_prompt');
  assert.strictEqual(prompts().length, 1, 'new firmware information keeps the report time');
  now += 10 * 60 * 1000;
  await p.user('firmwareUpdateAvailble', { device_id: 'cam-1' });
  assert.strictEqual(prompts().length, 2);
  const payload = prompts()[1][2];
  eq([payload.device_type, payload.current_version, payload.new_version], ['cameraptp', 'V06.01', 'V06.03']);
  assert.ok(payload.session_id);

  await p.user('userBeginShowFirmwareUpdate', { device_id: 'cam-1' });
  assert.strictEqual(p.seen.of('userShowFirmwareUpdate').length, 1);
  const start = p.host.sent.find((s) => s[1] === 'firmware_update_start');
  assert.strictEqual(start[2].session_id, payload.session_id);
  await p.user('userBeginFirmware', { device_id: 'cam-1' });
  eq(p.device.called('UpdateFirmware'), [['cam-1', payload.session_id]]);
  await p.user('userCancelFirmware', { device_id: 'cam-1' });  // no bridge operation stops a flash
  await p.user('userUpdateDeleteFirmwareResponse', { device_id: 'cam-1', upgrade: true });
  eq(p.device.called('UpgradeFirmwareToDeleteResponse'), [['cam-1', true]]);

  const finishes = [[{ current_version: 'V1', latest_version: 'V1' }, 0, false], [{ current_version: 'V1', latest_version: 'V1' }, 11064, false],
    [{ current_version: 'V1', latest_version: 'V2' }, 0, true], [{ current_version: 'V1', latest_version: 'V1' }, 11022, true]];
  for (const [versions, code, stillShown] of finishes) {
    await p.emit('ConnectedDevices', { devices: [camera({}, {}, versions)] });
    await p.emit('FirmwareUpdateFinish', { device_id: 'cam-1', error_code: code });
    assert.strictEqual(p.model.canUpdateFirmware(p.model.device('cam-1')), stillShown, `${JSON.stringify(versions)} ${code}`);
  }
  assert.strictEqual(p.seen.of('modelFinishFirmware').pop().failed, true);
});

test('settings: first-time values, all three dialog values or nothing, new offload folder for every device', async () => {
  const p = await page();
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true }), camera({ device_id: 'cam-2', friendly_name: 'Two' })] });
  await p.user('userProvideFirstTimeSettings', { device_id: 'cam-1', auto_import: true, auto_delete: false });
  eq(p.device.called('CameraSettingsUpdate'), [['cam-1', 'Trail cam', '/media/in', true, false]]);
  assert.strictEqual(p.model.device('cam-1').first_time_import, false);

  const value = (key, v) => p.user('userProvideSettingsValue', { device_id: 'cam-2', key, value: v });
  await value('friendly_name', 'Helmet'); await value('auto_import', true); await value('submit', true);
  assert.strictEqual(p.device.called('CameraSettingsUpdate').length, 1, 'two values are not enough');
  for (const [k, v] of [['friendly_name', 'Helmet'], ['auto_import', true], ['auto_delete', true], ['cancel'], ['submit', true]]) await value(k, v);
  assert.strictEqual(p.device.called('CameraSettingsUpdate').length, 1, 'cancel dropped the values');
  for (const [k, v] of [['friendly_name', 'Helmet'], ['auto_import', true], ['auto_delete', true], ['submit', true]]) await value(k, v);
  eq(p.device.called('CameraSettingsUpdate')[1], ['cam-2', 'Helmet', '/media/in', true, true]);
  assert.strictEqual(p.seen.of('modelUpdateSettings').length, 2);
  // The name goes as the dialog gave it, blanks and all, also when it is empty.
  for (const name of [' Helmet ', '']) {
    for (const [k, v] of [['friendly_name', name], ['auto_import', true], ['auto_delete', true], ['submit', true]]) await value(k, v);
    eq(p.device.called('CameraSettingsUpdate').pop(), ['cam-2', name, '/media/in', true, true]);
  }

  p.settings.GlobalSettingUpdate.emit(JSON.stringify({ OffloadDirectoryURI: '/new/place' }));
  await p.flush();
  eq(p.device.called('CameraSettingsUpdate').slice(4), [['cam-1', 'Trail cam', '/new/place', true, false],
    ['cam-2', '', '/new/place', true, true]]);
});

// The bridge counts in 2^30 bytes; the page shows GB of 10^9, as printed on the card: a 64 GB card
// (64,021,856,256 bytes) reaches the page as 59.625 and shows 64. Below one GB it shows MB: a full
// 25 MiB card is 26 MB, not "0 GB".
test('storage texts and the clock offset', async () => {
  const M = (await page()).ZMR.classes.KavexCameraModel;
  const gb = (value) => ({ unit: 'GB', value }), mb = (value) => ({ unit: 'MB', value });
  const rows = [
    [{ storage_capacity_gb: 59.625, storage_used_gb: 0.4 }, { used: mb('429'), free: gb('64'), used_percent: 1, free_percent: 99, total: gb('64') }],
    [{ storage_capacity_gb: 29.8125, storage_used_gb: 29.5 }, { used: gb('32'), free: mb('336'), used_percent: 99, free_percent: 1, total: gb('32') }],
    [{ storage_capacity_gb: 128.2, storage_used_gb: 64.1 }, { used: gb('69'), free: gb('69'), used_percent: 50, free_percent: 50, total: gb('138') }],
    [{ storage_capacity_gb: 25 / 1024, storage_used_gb: 25 / 1024 }, { used: mb('26'), free: mb('0'), used_percent: 100, free_percent: 0, total: mb('26') }],
    [{}, { used: mb('0'), free: mb('0'), used_percent: 0, free_percent: 0, total: mb('0') }],
  ];
  for (const [rec, want] of rows) eq(M.storage(rec), want, JSON.stringify(rec));
  eq([M.size(999999), M.size(999.4e6), M.size(1e9 - 1), M.size(1.4e9)], [mb('<1'), mb('999'), gb('1'), gb('1')]);
  eq([M.dayOffset(172800), M.dayOffset(-172800), M.dayOffset(3600)], [2, 2, 0]);
});
