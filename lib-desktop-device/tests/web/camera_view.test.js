'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { devicesPage, camera, until, signal, DEVICES_WEB } = require('./devices_harness');

const BODY = /<body>([\s\S]*)<\/body>/.exec(fs.readFileSync(path.join(DEVICES_WEB, 'kavex/html/devices.html'), 'utf8'))[1];
const viewPage = (opts = {}) => devicesPage(Object.assign({ controller: true, body: BODY,
  topics: ['firmwareUpdateAvailble', 'userSwitchApp', 'userCancelFirmware'] }, opts));
const eq = (a, b, m) => assert.deepStrictEqual(JSON.parse(JSON.stringify(a)), b, m);
const $ = (p, sel) => p.w.document.querySelector(sel);
const click = async (p, sel) => { $(p, sel).click(); await p.flush(); await p.flush(); };
const texts = (p, sel) => Array.from(p.w.document.querySelectorAll(sel)).map((e) => e.textContent);

test('the page gets ready, shows device texts as text, storage and the first-time dialog', async () => {
  const p = await viewPage();
  assert.ok(p.calls.some((c) => c[0] === 'uiReady' && c[1] === 'KavexDevicesPlugin'));
  assert.ok($(p, '.devices--empty'), 'no device yet');
  await p.emit('ConnectedDevices', { devices: [camera({ friendly_name: '<b>x</b>', is_new: true })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, '<b>x</b>');
  assert.strictEqual($(p, '.devices--name b'), null);
  assert.deepStrictEqual(texts(p, '.devices--storage span'), ['Used 11 GB (16%)', 'Free 58 GB (84%)', 'Total 69 GB']);
  assert.strictEqual($(p, '.devices--firmware-version').textContent, 'Firmware V06.01');
  assert.ok($(p, '.devices--first-time-dialog'), 'a new camera asks how media comes off it');
  $(p, '.devices--first-time-dialog .devices--auto-delete').checked = true;
  await click(p, '.devices--first-time-dialog .devices--yes');
  assert.deepStrictEqual(p.device.called('CameraSettingsUpdate'), [['cam-1', '<b>x</b>', '/media/in', true, true]]);
  assert.deepStrictEqual(p.device.called('ImportAll'), [['cam-1']]);
  assert.strictEqual($(p, '.devices--first-time-dialog'), null);
});

test('"Not Now" in the welcome changes no setting, whatever its boxes show, and does not ask again', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true })] });
  await p.flush();
  $(p, '.devices--first-time-dialog .devices--auto-delete').checked = true;
  await click(p, '.devices--first-time-dialog .devices--no');
  eq(p.device.called('CameraSettingsUpdate'), []);
  eq(p.device.called('ImportAll'), []);
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--first-time-dialog'), null, 'asked once a session');
  await click(p, '.devices--settings');
  eq([$(p, '.devices--settings-dialog .devices--auto-import').checked, $(p, '.devices--settings-dialog .devices--auto-delete').checked],
    [false, false], 'the camera\'s settings are as they were');
});

test('delete and cancel-import ask first; the settings dialog sends its three values', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera()] });
  await p.flush();
  await click(p, '.devices--delete');
  assert.strictEqual(p.device.called('DeleteAll').length, 0);
  await click(p, '.devices--delete-dialog .devices--yes');
  assert.deepStrictEqual(p.device.called('DeleteAll'), [['cam-1']]);

  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Offloading' })] });
  await p.flush();
  await click(p, '.devices--cancel-import');
  await click(p, '.devices--cancel-import-dialog .devices--no');
  assert.strictEqual(p.device.called('CancelImport').length, 0);
  await click(p, '.devices--cancel-import');
  await click(p, '.devices--cancel-import-dialog .devices--yes');
  assert.deepStrictEqual(p.device.called('CancelImport'), [['cam-1']]);
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 11020 });
  await p.flush();
  assert.match($(p, '.devices--result').textContent, /not enough space/);
  // With the service's figures: 40 MiB to copy and the 200 MiB reserve, against 50 MiB free.
  await p.emit('ConnectedDevices', { devices: [camera({ state: 'Offloading' })] });
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 11020, bytes_needed: 251658240, bytes_free: 52428800,
    bytes_reserved: 209715200 });
  await p.flush();
  assert.strictEqual($(p, '.devices--result').textContent, 'There is not enough space in the import folder: this ' +
    'import needs 252 MB, including 210 MB kept free for your computer, and 52 MB is free.');

  await click(p, '.devices--settings');
  $(p, '.devices--friendly-name').value = 'Helmet';
  await click(p, '.devices--settings-dialog .devices--yes');
  await p.flush();
  assert.deepStrictEqual(p.device.called('CameraSettingsUpdate'), [['cam-1', 'Helmet', '/media/in', false, false]]);
});

test('firmware dialog: sanitised notes, no cancel once started, a failed update keeps the page', async () => {
  const p = await viewPage();
  const notes = '<p>Fixes</p><script>window.ran = 1</script><img src=x onerror="window.ran = 2"><a href="http://x.test/">plain</a>';
  await p.emit('ConnectedDevices', { devices: [camera({}, {}, { release_notes: notes })] });
  await p.flush();
  assert.ok(p.seen.of('firmwareUpdateAvailble').length >= 1);
  await click(p, '.devices--firmware');
  const dialog = $(p, '.devices--firmware-dialog');
  assert.strictEqual(dialog.getAttribute('data-step'), 'confirming');
  const shown = $(p, '.devices--release-notes');
  assert.strictEqual(shown.querySelector('script, img'), null);
  assert.strictEqual(shown.querySelector('a').getAttribute('href'), null, 'only https links keep their address');
  assert.match(shown.textContent, /Fixes/);
  assert.strictEqual(p.w.ran, undefined);

  await click(p, '.devices--firmware-dialog .devices--yes');
  assert.strictEqual(p.device.called('UpdateFirmware').length, 1);
  await p.emit('FirmwareUpdateProgress', { device_id: 'cam-1', firmware_update_progress_percent: 30 });
  await p.flush();
  assert.strictEqual(dialog.getAttribute('data-step'), 'progress');
  assert.strictEqual(dialog.querySelector('button'), null, 'nothing offers to stop a running flash');

  p.plugin.onPluginShow.emit('{}');
  await p.emit('FirmwareUpdateFinish', { device_id: 'cam-1', error_code: 11022 });
  await p.flush();
  assert.strictEqual(dialog.getAttribute('data-step'), 'failed');
  await p.emit('ConnectedDevices', { devices: [] });
  await p.flush();
  assert.ok($(p, '.devices--firmware-dialog'), 'the failure stays on screen');
  assert.strictEqual(p.seen.of('userSwitchApp').length, 0);
  await click(p, '.devices--firmware-dialog .devices--yes');
  eq(p.seen.of('userSwitchApp'), [{ target: 'KavexCatalogPlugin', data: { view: 'all_media' } }]);
});

test('the last device leaving shows the library; the next one is shown otherwise', async () => {
  const p = await viewPage();
  p.plugin.onPluginShow.emit('{}');
  await p.emit('ConnectedDevices', { devices: [camera(), camera({ device_id: 'cam-2', friendly_name: 'Second' })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Second');
  p.plugin.onPluginShow.emit(JSON.stringify({ device_id: 'cam-1' }));  // from the library's camera list
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  p.plugin.onPluginShow.emit(JSON.stringify({ device_id: 'cam-2' }));
  await p.flush();
  await p.emit('ConnectedDevices', { devices: [camera()] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  assert.strictEqual(p.seen.of('userSwitchApp').length, 0);
  await p.emit('ConnectedDevices', { devices: [] });
  await until(p.w, () => p.seen.of('userSwitchApp').length === 1);
  eq(p.seen.of('userSwitchApp')[0], { target: 'KavexCatalogPlugin', data: { view: 'all_media' } });
});

test('"userChangeView" shows the device it names; an unknown one changes nothing', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera(), camera({ device_id: 'cam-2', friendly_name: 'Second' }),
    { device_id: 'remote-1', device_type: 'remote', friendly_name: 'Voice', state: 'Ready' }] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Voice');
  await p.user('userChangeView', { view: 'cam-1' });
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  await p.user('userChangeView', 'cam-2');
  assert.strictEqual($(p, '.devices--name').textContent, 'Second');
  await p.user('userChangeView', { view: 'all_media' });
  await p.user('userChangeView', { view: 'remote-1' });
  assert.strictEqual($(p, '.devices--name').textContent, 'Voice');
  await p.emit('ConnectedDevices', { devices: [camera(), camera({ device_id: 'cam-2', friendly_name: 'Second' }),
    { device_id: 'remote-1', device_type: 'remote', friendly_name: 'Voice', state: 'Ready' }] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Voice', 'an unchanged record does not take the page');
});

test('a card pulled during its import: the page stays on it with why and which files; back in, what is left counts', async () => {
  const p = await viewPage();
  p.plugin.onPluginShow.emit('{}');
  const second = camera({ device_id: 'cam-2', friendly_name: 'Second' });
  await p.emit('ConnectedDevices', { devices: [second, camera({ state: 'Offloading', files_for_import: 6 })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  assert.ok($(p, '.devices--cancel-import'), 'importing');
  // The card goes first, then the import's end says what it did not copy.
  await p.emit('ConnectedDevices', { devices: [second] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam', 'the page stays on the pulled card');
  assert.strictEqual($(p, '.devices--gone').textContent, 'Not connected.');
  const names = ['KAVX0002.MP4', 'KAVX0003.MP4', 'KAVX0004.MP4', 'KAVX0005.MP4', 'KAVX0006.MP4'];
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 11018, imported_file_count: 1, files_for_import: 5,
    error_files: names.map((n) => ({ file_name: n })) });
  await p.flush();
  assert.strictEqual($(p, '.devices--result').textContent, 'The camera or its card was removed before the import ended.');
  assert.strictEqual($(p, '.devices--not-imported').textContent, '5 files were not imported:');
  eq(texts(p, '.devices--error-files li'), names);
  // Another camera's news does not take the page from it.
  await p.emit('ConnectedDevices', { devices: [camera({ device_id: 'cam-2', friendly_name: 'Second', state: 'Discovering' })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  assert.strictEqual(p.seen.of('userSwitchApp').length, 0);
  // Back in: the camera counts what is left; its next import starts afresh.
  await p.emit('ConnectedDevices', { devices: [second, camera({}, { files_for_import: 5 })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--gone'), null);
  assert.strictEqual($(p, '.devices--files').textContent, '5 new files to import');
  assert.strictEqual($(p, '.devices--result').textContent, 'The camera or its card was removed before the import ended.');
  await p.emit('ConnectedDevices', { devices: [second, camera({ state: 'Offloading' }, { files_for_import: 5 })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--result'), null);

  // Pulled again and closed: the page goes on to the other camera.
  await p.emit('ConnectedDevices', { devices: [second] });
  await p.flush();
  await click(p, '.devices--close-result');
  assert.strictEqual($(p, '.devices--name').textContent, 'Second');
});

test('a lost device service ends the import on the page with its reason; one file is one file', async () => {
  const host = { serviceStateChanged: signal(), serviceStates: () => '{}' };
  const p = await viewPage({ host });
  const second = (state) => camera({ device_id: 'cam-2', friendly_name: 'Second', state });
  await p.emit('ConnectedDevices', { devices: [second('Ready'), camera({ state: 'Offloading' }, { files_for_import: 4 })] });
  await p.emit('ImportProgress', { device_id: 'cam-1', current_file_number: 2, files_for_import: 4, import_progress_percent: 30 });
  await p.flush();
  p.host.serviceStateChanged.emit('device', 'restarting');
  await p.flush();
  assert.strictEqual($(p, '.devices--result').textContent,
    'The import stopped because the device service stopped. The files not yet imported stay on the camera.');
  assert.strictEqual($(p, '.devices--cancel-import'), null, 'no import runs any more');
  assert.strictEqual($(p, '.devices--files'), null, 'the import\'s four are not what is left: no count until the service says');
  // The service back: both cameras are listed afresh, and the page stays with the camera it explains.
  await p.emit('ConnectedDevices', { devices: [] });
  await p.emit('ConnectedDevices', { devices: [second('Discovering'), camera({ state: 'Discovering' }, { files_for_import: 1 })] });
  await p.emit('ConnectedDevices', { devices: [camera({}, { files_for_import: 1 }), second('Ready')] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  assert.strictEqual($(p, '.devices--files').textContent, '1 new file to import');
  assert.match($(p, '.devices--result').textContent, /device service stopped/);
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 0, imported_file_count: 1, files_for_import: 0 });
  await p.flush();
  assert.strictEqual($(p, '.devices--result').textContent, 'Import finished: 1 file.');
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 11019, imported_file_count: 2,
    error_files: [{ file_name: 'KAVX0009.MP4' }] });
  await p.flush();
  assert.strictEqual($(p, '.devices--not-imported').textContent, '1 file was not imported:');
});

test('one file is one file in French too', async () => {
  const p = await viewPage({ language: 'fr' });
  await p.emit('ConnectedDevices', { devices: [camera({}, { files_for_import: 1 })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--files').textContent, '1 nouveau fichier à importer');
  await p.emit('ImportFinish', { device_id: 'cam-1', error_code: 0, imported_file_count: 1 });
  await p.flush();
  assert.strictEqual($(p, '.devices--result').textContent, 'Importation terminée : 1 fichier.');
});

test('the welcome names the camera: a record without a name yet waits for the next', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera({ friendly_name: '', device_model: '', is_new: true })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--first-time-dialog'), null);
  await p.emit('ConnectedDevices', { devices: [camera({ friendly_name: '', device_model: 'VIRO5', is_new: true })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--dialog-title').textContent, 'WELCOME, VIRO5');
});

test('a new camera\'s welcome shows over its own page, also when another camera changes meanwhile', async () => {
  const p = await viewPage();
  const other = (fields) => camera(Object.assign({ device_id: 'cam-2', friendly_name: 'Helmet' }, fields));
  await p.emit('ConnectedDevices', { devices: [other()] });
  await p.flush();
  // The new camera comes listed before the other, whose record changes in the same message.
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true }), other({ previous_state: 'Discovering' })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--dialog-title').textContent, 'WELCOME, Trail cam');
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam', 'the page behind the welcome is its camera\'s');
  await click(p, '.devices--first-time-dialog .devices--no');
  await p.emit('ConnectedDevices', { devices: [camera(), other({ files_for_import: 1 })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Helmet', 'once closed, news takes the page again');
});

test('a welcome waits while the page explains another camera\'s cut-off import, then shows over its camera', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera({ device_id: 'cam-2', friendly_name: 'Helmet', state: 'Offloading' })] });
  await p.emit('ConnectedDevices', { devices: [] });
  await p.emit('ImportFinish', { device_id: 'cam-2', error_code: 11018, imported_file_count: 0 });
  await p.emit('ConnectedDevices', { devices: [camera({ is_new: true })] });
  await p.flush();
  assert.strictEqual($(p, '.devices--name').textContent, 'Helmet');
  assert.strictEqual($(p, '.devices--first-time-dialog'), null, 'not over the other camera');
  await click(p, '.devices--close-result');
  assert.strictEqual($(p, '.devices--name').textContent, 'Trail cam');
  assert.strictEqual($(p, '.devices--dialog-title').textContent, 'WELCOME, Trail cam');
});

test('camera clock: both texts with the day offset, "Don\'t show" stored and honoured', async () => {
  for (const [autoSync, title, line] of [
    [true, "YOUR KAVEX'S CLOCK WAS OFF BY 2 DAYS", "We've updated your Kavex to reflect your computer's current date."],
    [false, "UPDATE YOUR KAVEX'S CLOCK", "Your Kavex's clock is off by 2 days."]]) {
    const p = await viewPage({ settings: { auto_sync_time: autoSync } });
    await p.emit('CameraSyncMessage', { device_id: 'cam-1', friendly_name: 'Cam', camera_clock_seconds_offset: -172800 });
    await p.flush();
    assert.strictEqual($(p, '.devices--dialog-title').textContent, title);
    assert.strictEqual(texts(p, '.devices--clock-text')[0], line);
    assert.ok(texts(p, '.devices--clock-text')[1].includes(autoSync ? 'off by 2 days' : 'General Settings'));
    assert.strictEqual($(p, '.devices--clock-dialog label').textContent, "Don't show this window again.");
    $(p, '.devices--dont-show').checked = true;
    await click(p, '.devices--clock-dialog .devices--yes');
    assert.deepStrictEqual(p.settings._suppressed, { 'cam-1': true });
    await p.emit('CameraSyncMessage', { device_id: 'cam-1', camera_clock_seconds_offset: 172800 });
    await p.flush();
    assert.strictEqual($(p, '.devices--clock-dialog'), null, 'not shown again for this camera');
  }
});

test('string tables: every language has the English keys and placeholders', () => {
  const dir = path.join(DEVICES_WEB, 'kavex/js');
  const load = (l) => JSON.parse(fs.readFileSync(path.join(dir, `KavexDevicesPlugin.i18n.${l}_XX.json`), 'utf8'));
  const en = load('en');
  const marks = (s) => (s.match(/\{[A-Z_]+\}/g) || []).sort().join();
  for (const l of ['de', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh']) {
    const table = load(l);
    assert.deepStrictEqual(Object.keys(table).sort(), Object.keys(en).sort(), l);
    for (const k of Object.keys(en)) assert.strictEqual(marks(table[k]), marks(en[k]), `${l} ${k}`);
  }
});

test('each file an import did not take says why, as the device proxy writes it', async () => {
  const p = await viewPage();
  await p.emit('ConnectedDevices', { devices: [camera({ device_id: 'C2', state: 'Offloading' })] });
  const golden = path.join(__dirname, '../../../plugin/tests/golden/import_finish_errors.json');
  const written = JSON.parse(fs.readFileSync(golden, 'utf8'));
  await p.emit('ImportFinish', written);
  await p.flush();
  eq(texts(p, '.devices--error-files li'), ['a.mp4: it could not be copied from the camera.',
    'KAVXé002.JPG: no name could be made for it in the import folder.']);
  const reasons = [
    [11020, 'there is not enough space in the import folder.'],
    [11018, 'the camera or its card was removed.'],
    [11068, 'its copy was not whole and was removed.'],
    [11049, 'it could not be copied from the camera.'],
    [-1, 'it could not be copied from the camera.'],
  ];
  await p.emit('ConnectedDevices', { devices: [camera({ device_id: 'C2', state: 'Offloading' })] });
  const files = reasons.map(([code], i) => ({ file_name: 'F' + i, error_code: code }));
  await p.emit('ImportFinish', { device_id: 'C2', error_code: 11019, error_files: files.concat([{ file_name: 'bare' }]) });
  await p.flush();
  eq(texts(p, '.devices--error-files li'), reasons.map(([, why], i) => 'F' + i + ': ' + why).concat(['bare']));
});
