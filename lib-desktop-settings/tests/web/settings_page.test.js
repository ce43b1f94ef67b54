'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { settingsPage, until } = require('./settings_harness');

const plain = (v) => JSON.parse(JSON.stringify(v));

test('start: empty import folder text, general view, then the state once the token cache arrived', async () => {
  const page = await settingsPage();
  const { w, bridges } = page;
  assert.strictEqual(page.$('.settings--offload-dir').textContent, 'Please select a camera offload directory');
  await until(w, () => page.$$('#sidebar-general.active').length === 1);
  assert.strictEqual(page.$('#cloud').style.display, 'none');
  assert.ok(bridges.KavexMediaFolderService.called('GetWatchFolderListRequest').length >= 1);
  assert.strictEqual(page.settings.called('GetOffloadDirectory').length, 1);

  // The token cache answers (queued) after the show asked for it; the state published later carries it.
  page.plugin.onPluginShow.emit('{}');
  bridges.KavexShareService.AccessTokenUpdate.emit(JSON.stringify({ facebook: true, youtube: false }));
  await until(w, () => page.seen.of('modelPublishSettings').length === 1);
  const state = page.seen.of('modelPublishSettings')[0];
  assert.deepStrictEqual(plain(state), { app_version: '2.1.0', offload_dir: '', auto_launch: true, auto_update: false,
    auto_play: true, date_time: false, auto_upload: true, upload_on_battery: false, facebook_login: true,
    youtube_login: false, locale_langcode: 'en', locale_bcp47code: 'en-US', locale_countryname: 'United States',
    telemetry_units: 'metric', analytics: false });
  assert.deepStrictEqual(bridges.KavexShareService.called('ResumeUploads').length, 1);
  assert.deepStrictEqual(bridges.KavexMediaService.called('ResumeSync').length, 1);
  assert.strictEqual(page.$('.settings--version').textContent, '2.1.0');
  assert.strictEqual(page.$('input[data-setting="settings--auto-launch"]').checked, true);
  assert.strictEqual(page.$('input[value=metric]').checked, true);
  assert.strictEqual(page.$('.settings--permission[data-share=facebook]').style.display, '');
  assert.strictEqual(page.$('.settings--permission[data-share=youtube]').style.display, 'none');
  assert.strictEqual(page.$('.settings--no-permission').style.display, 'none');

  // Revoking hides the line at once, before the share service answers; the empty box then says so.
  page.click('.settings--revoke[data-share=facebook]');
  assert.strictEqual(page.$('.settings--permission[data-share=facebook]').style.display, 'none');
  assert.strictEqual(page.$('.settings--no-permission').style.display, '');
  await until(w, () => bridges.KavexShareService.called('ClearCredentials').length === 1);
  assert.deepStrictEqual(bridges.KavexShareService.called('ClearCredentials'), [['facebook']]);

  // A setting update fills the field and the model's copy; the analytics consent reaches the identity bridge.
  page.settings.GlobalSettingUpdate.emit(JSON.stringify({ OffloadDirectoryURI: '/media/<b>x</b>', AllowSendAnalytics: true }));
  assert.strictEqual(page.$('.settings--offload-dir').textContent, '/media/<b>x</b>');
  assert.strictEqual(page.$$('.settings--offload-dir b').length, 0);
  assert.deepStrictEqual(bridges.KavexIdentityService.called('SetCloudAnalyticsOpt'), [[true]]);
  // The consent published is the host's setting at that moment, not the transition's value.
  page.settings.allow_analytics = true;
  page.ZMR.publish('userAuthTransition', { logged_in: true, analytics_opt: false });
  await until(w, () => page.seen.of('modelPublishSettings').length === 2);
  const second = page.seen.of('modelPublishSettings')[1];
  assert.strictEqual(second.offload_dir, '/media/<b>x</b>');
  assert.strictEqual(second.analytics, true);
});

test('folder table: rows, missing and import folders, empty list, scanning list', async () => {
  const page = await settingsPage();
  const { w, bridges } = page;
  page.folders([]);
  await until(w, () => page.rows().length === 1);
  assert.deepStrictEqual(page.rows(), ['No media folders added.']);

  page.folders([{ watch_reference_number: 9 }, { watch_path: '', watch_reference_number: 8 },
    { watch_path: '/home/u/Zuno', watch_reference_number: 1, missing: false },
    { watch_path: '/media/card/<i>clips</i>', watch_reference_number: 2, missing: true },
    { watch_path: '/home/u/Videos', watch_reference_number: 3, missing: false },
    { watch_path: '/home/u/Videos2', watch_reference_number: 4, missing: false }]);
  await until(w, () => page.rows().length === 4);
  const row = (ref) => page.$(`.settings--folder-row[data-reference="${ref}"]`);
  const scan = (ref) => row(ref).querySelector('.settings--scan');
  const remove = (ref) => row(ref).querySelector('.settings--remove');
  // The import folder: scan, no remove. A missing folder: "Not Connected", no scan. Others: both.
  assert.strictEqual(scan(1).disabled, false);
  assert.strictEqual(remove(1), null);
  assert.strictEqual(row(2).querySelector('.settings--folder-path').textContent, '/media/card/<i>clips</i> Not Connected');
  assert.strictEqual(scan(2).disabled, true);
  assert.ok(remove(2));
  assert.strictEqual(scan(3).disabled, false);
  assert.ok(remove(3));

  // A missing import folder can be neither scanned nor removed.
  page.folders([{ watch_path: '/home/u/Zuno', watch_reference_number: 1, missing: true }]);
  await until(w, () => page.rows().length === 1 && scan(1).disabled);
  assert.strictEqual(remove(1), null);

  // The host announces a new folder: "SCANNING..." until its indexing ends (a prefix path is another folder).
  page.folders([{ watch_path: '/home/u/Videos', watch_reference_number: 3 },
    { watch_path: '/home/u/Videos2', watch_reference_number: 4 }]);
  await until(w, () => page.rows().length === 2);
  page.host.SetWatchFolder.emit('/home/u/Videos2');
  await until(w, () => scan(4).textContent === 'SCANNING...');
  assert.strictEqual(scan(3).textContent, 'SCAN');
  bridges.KavexMediaFolderService.IndexWatchFolderFinish.emit(JSON.stringify({ folder_path: '/home/u/Videos' }));
  bridges.KavexMediaFolderService.IndexWatchFolderFinish.emit(JSON.stringify({ folder_path: '/home/u/Videos2' }));
  await until(w, () => scan(4).textContent === 'SCAN');
  assert.strictEqual(scan(4).disabled, false);
  // A list arriving later keeps the ended scan ended.
  page.folders([{ watch_path: '/home/u/Videos2', watch_reference_number: 4 }]);
  await until(w, () => page.rows().length === 1);
  assert.strictEqual(scan(4).textContent, 'SCAN');

  // The row's scan action and the save button index through the bridge.
  page.folders([{ watch_path: '/home/u/Videos', watch_reference_number: 3 },
    { watch_path: '/home/u/Videos2', watch_reference_number: 4 }]);
  await until(w, () => page.rows().length === 2);
  page.click('.settings--folder-row[data-reference="3"] .settings--scan');
  assert.strictEqual(scan(3).textContent, 'SCANNING...');
  page.click('.settings--save-folders');
  await until(w, () => bridges.KavexMediaFolderService.called('IndexWatchFolder').length === 2);
  assert.deepStrictEqual(bridges.KavexMediaFolderService.called('IndexWatchFolder'), [['/home/u/Videos'], ['/home/u/Videos2']]);
  // Only the host's announcement enters the scanning list: a list drawn again shows these rows' scan.
  page.folders([{ watch_path: '/home/u/Videos', watch_reference_number: 3 }]);
  await until(w, () => page.rows().length === 1);
  assert.strictEqual(scan(3).textContent, 'SCAN');
});

test('removing: the dialog opens for the row, confirming deletes each selected folder, cancel deletes none', async () => {
  const page = await settingsPage();
  const { w, bridges } = page;
  page.folders([{ watch_path: '/a', watch_reference_number: 5 }, { watch_path: '/b', watch_reference_number: 6 }]);
  await until(w, () => page.rows().length === 2);
  page.click('.settings--folder-row[data-reference="6"] .settings--remove');
  await until(w, () => page.ZMR.molecules['remove-folder'].isOpen());
  assert.match(page.$('#remove-folder').textContent, /Are You Sure\?[\s\S]*Originals will not be touched\./);
  page.click('#remove-folder .remove-folder--cancel');
  assert.strictEqual(page.ZMR.molecules['remove-folder'].isOpen(), false);

  page.click('.settings--folder-row[data-reference="5"]');
  page.click('.settings--folder-row[data-reference="6"] .settings--remove');
  await until(w, () => page.ZMR.molecules['remove-folder'].isOpen());
  assert.deepStrictEqual(page.$$('.settings--folder-row.selected').map((r) => r.dataset.reference), ['6']);
  page.click('#remove-folder .remove-folder--confirm');
  await until(w, () => bridges.KavexMediaFolderService.called('DeleteWatchFolder').length === 1);
  assert.deepStrictEqual(bridges.KavexMediaFolderService.called('DeleteWatchFolder'), [[6]]);

  // Switching views clears the selection.
  page.click('#sidebar-cloud');
  await until(w, () => page.$('#cloud').style.display === '');
  assert.strictEqual(page.$('#general').style.display, 'none');
  assert.strictEqual(page.$$('.settings--folder-row.selected').length, 0);
});

test('each control calls its setter and sends its analytics event', async () => {
  const page = await settingsPage();
  const { w, settings, host } = page;
  const rows = [
    // [selector, member, setter, value, analytics event, analytics data]
    ['settings--auto-launch', 'auto_launch', 'SetAutoLaunch', false, null],
    ['settings--auto-update', 'auto_update', 'SetAutoDownUpdates', true, 'user_preferences_auto_download'],
    ['settings--auto-play', 'auto_play', 'SetAutoPlayVideos', false, 'user_preferences_auto_play'],
    ['settings--date-time', 'date_time', 'SetAutoSyncCameraDateTime', true, null],
    ['settings--auto-upload', 'auto_upload', 'SetAutoUploadToCloud', false, 'user_preferences_auto_upload_cloud'],
    ['settings--upload-on-battery', 'upload_on_battery', 'SetUploadToCloudOnBattery', true,
      'user_preferences_allow_trasfer_battery'],
  ];
  for (const [sel, member, setter, value, event] of rows) {
    const box = page.$(`input[data-setting="${sel}"]`);
    box.checked = value;
    box.dispatchEvent(new w.Event('change'));
    await until(w, () => settings.called(setter).length === 1);
    assert.deepStrictEqual(settings.called(setter), [[value]], setter);
    assert.deepStrictEqual(plain(page.seen.of('userChangeSettings').pop()), { [member]: value });
    if (event) assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'sendAnalytic' && s[1] === event).map((s) => s[2]),
      [{ allow_flag: value }], event);
  }
  assert.strictEqual(host.sent.filter((s) => s[0] === 'sendAnalytic').length, 4);

  const imperial = page.$('input[value=imperial]');
  imperial.checked = true;
  imperial.dispatchEvent(new w.Event('change'));
  await until(w, () => settings.called('SetTelemetryUnits').length === 1);
  assert.deepStrictEqual(settings.called('SetTelemetryUnits'), [['imperial']]);
  assert.deepStrictEqual(host.sent.filter((s) => s[1] === 'user_preferences_telemetry').map((s) => s[2]),
    [{ measurement_unit: 'imperial' }]);

  page.ZMR.publish('userChangeSettings', { analytics: true, analytics_date: 1700000000 });
  page.click('.settings--check-update');
  page.click('.settings--add-folder');
  page.click('.settings--offload-button');
  await until(w, () => settings.called('CheckForUpdatesNow').length === 1);
  await until(w, () => settings.called('SetAllowSendAnalyticsFromSettings').length === 1);
  assert.deepStrictEqual(settings.called('SetAllowSendAnalyticsFromSettings'), [[true, 1700000000]]);
  assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'getWatchFolder'), [['getWatchFolder', true]]);
  assert.strictEqual(host.sent.filter((s) => s[0] === 'getOffloadFolder').length, 1);

  page.click('.settings--back');
  await until(w, () => page.calls.some((c) => c[0] === 'showPluginWidget'));
  assert.strictEqual(page.calls.find((c) => c[0] === 'showPluginWidget')[1], 'KavexCatalogPlugin');
});

test('an import folder the host refuses is named with the reason, in the language shown, until one is taken', async () => {
  for (const [language, expected] of [
    ['en', '/home/u cannot be the camera offload directory: it is your home folder, which holds your settings and keys. ' +
      'Choose a folder you keep your media in.'],
    ['de', '/home/u kann nicht der Importordner der Kamera sein: Er ist dein persönlicher Ordner, der deine Einstellungen ' +
      'und Schlüssel enthält. Wähle einen Ordner, in dem du deine Medien aufbewahrst.']]) {
    const page = await settingsPage({ language });
    const { w } = page;
    const note = () => page.$('.settings--offload-refused');
    assert.strictEqual(note().style.display, 'none');
    page.host.OffloadFolderRefused.emit('/home/u', 'home_folder');
    await until(w, () => note().style.display === '');
    assert.strictEqual(note().textContent, expected, language);
    page.host.OffloadFolderRefused.emit('/home/u/.ssh', 'hidden_folder');
    await until(w, () => note().textContent.startsWith('/home/u/.ssh'));
    page.settings.GlobalSettingUpdate.emit(JSON.stringify({ OffloadDirectoryURI: '/home/u/Videos' }));
    assert.strictEqual(note().style.display, 'none');
    assert.strictEqual(page.$('.settings--offload-dir').textContent, '/home/u/Videos');
  }
});

test('support and feedback open through the host, https only', async () => {
  const page = await settingsPage({ addresses: { support: 'https://help.example.test/zuno', feedback: 'http://x.test/' } });
  page.click('.settings--support');
  page.click('.settings--feedback');
  assert.deepStrictEqual(page.host.sent.filter((s) => s[0] === 'openUrl'), [['openUrl', 'https://help.example.test/zuno']]);
});

test('string tables: every language has the English key set', () => {
  const fs = require('fs');
  const path = require('path');
  const { SETTINGS_WEB } = require('./settings_harness');
  const dir = path.join(SETTINGS_WEB, 'kavex/js');
  const keys = (o, p = '') => Object.keys(o).flatMap((k) => (typeof o[k] === 'object' ? keys(o[k], p + k + '.') : [p + k])).sort();
  const read = (l) => JSON.parse(fs.readFileSync(path.join(dir, `KavexSettingsPlugin.i18n.${l}_XX.json`), 'utf8'));
  const english = keys(read('en'));
  for (const l of ['de', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh']) assert.deepStrictEqual(keys(read(l)), english, l);
});
