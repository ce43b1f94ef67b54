'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { devicesPage, camera, until, DEVICES_WEB } = require('./devices_harness');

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
  assert.deepStrictEqual(texts(p, '.devices--storage span'), ['Used 10 GB (16%)', 'Free 54 GB (84%)', 'Total 64 GB']);
  assert.ok($(p, '.devices--first-time-dialog'), 'a new camera asks how media comes off it');
  $(p, '.devices--first-time-dialog .devices--auto-delete').checked = true;
  await click(p, '.devices--first-time-dialog .devices--yes');
  assert.deepStrictEqual(p.device.called('CameraSettingsUpdate'), [['cam-1', '<b>x</b>', '/media/in', true, true]]);
  assert.deepStrictEqual(p.device.called('ImportAll'), [['cam-1']]);
  assert.strictEqual($(p, '.devices--first-time-dialog'), null);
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
