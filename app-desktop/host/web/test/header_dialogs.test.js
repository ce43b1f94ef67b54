'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until, signal } = require('./harness');

const plain = (v) => JSON.parse(JSON.stringify(v));

async function dialogPage(plugin, extra = {}) {
  const identity = { LoginCallback: signal(), LogoutCallback: signal(), calls: [] };
  identity.Logout = () => identity.calls.push('Logout');
  const devices = { ImportFinish: signal() };
  const alerts = { UpdatedAlertList: signal(), DisplayAlert: signal(), DeleteAllAlertsInUI: signal(), calls: [],
    AskForAlertList() {}, AlertResponse(...a) { alerts.calls.push(a); }, getUuid: () => '{"uuid":"u"}' };
  const page = await connectedPage(Object.assign({ plugin,
    body: '<div class="KavexUIHeader" id="hdr"></div><div class="KavexUISoftwareUpdateModal" id="upd"></div>' +
      '<div class="KavexUIAbout" id="about"></div><div class="KavexUIHevcImport" id="hevc"></div>' +
      '<div class="KavexUIHevcWarningImport" id="hevcw"></div>',
    globals: { KavexIdentityService: identity, KavexDeviceService: devices, KavexAlertService: alerts } }, extra));
  const { ZMR, w, host } = page;
  host.restartNewSession = () => host.sent.push(['restartNewSession']);
  host.showInFolder = (p) => host.sent.push(['showInFolder', p]);
  let done = false;
  ZMR.createMolecules(w.document.body, 'qrc-desktop:/kavex/html/', () => { done = true; });
  await until(w, () => done);
  new ZMR.classes.KavexIdentityModel();
  new ZMR.classes.KavexAlertModel();
  ZMR.publish('pluginReady', {}, true);
  const seen = {};
  for (const t of ['userSwitchApp', 'userOpenModal', 'userCloseModal', 'userSelectedAlertCta', 'userEditWatchFolders']) {
    seen[t] = [];
    ZMR.subscribe(t, (d) => seen[t].push(plain(d)));
  }
  const settle = (ms = 5) => new Promise((r) => w.setTimeout(r, ms));
  const shown = (sel) => { const e = w.document.querySelector(sel); return !!e && e.style.display !== 'none'; };
  return { ...page, identity, devices, alerts, seen, settle, shown, doc: w.document };
}

test('header: name and avatar follow sign-in and network, sign-in link waits, sign-out ends the session', async () => {
  const { w, ZMR, identity, doc, settle, shown, host, seen } = await dialogPage('KavexCatalogPlugin');
  const name = () => doc.querySelector('.user-info--name').textContent;
  const info = ZMR.classes.KavexUIHeaderUserInfo;
  for (const [report, want] of [
    [{ email: 'a@b.example' }, 'a@b.example'],
    [{ first_name: 'Ada', last_name: 'Lovelace', email: 'x' }, 'Ada Lovelace'],
    [{ last_name: 'Lovelace', nick_name: 'al' }, 'Lovelace'],
    [{ first_name: 'Abcdefghijklmnopqrstuvwxyz1234' }, 'Abcdefghijklmnopqrstuvwxy\u2026'],
    [{ nick_name: 'al' }, 'al']]) {
    assert.strictEqual(info.displayName(report), want, JSON.stringify(report));
  }
  identity.LoginCallback.emit(JSON.stringify({ logged_in: true, email: '<i>a@b.example</i>', avatar_photo_url: '' }));
  await settle();
  assert.strictEqual(name(), '<i>a@b.example</i>');
  assert.ok(shown('.user-info--name') && shown('.user-info--default-avatar') && !shown('.user-info--avatar'));
  assert.ok(!shown('.user-info--offline') && !shown('.KavexUILoginButton') && shown('.KavexUILogoutButton'));

  ZMR.classes.KavexUILoginButton.DELAY_MS = 30;
  ZMR.publish('networkAvailable', false, true);
  await settle();
  assert.ok(!shown('.user-info--name') && shown('.user-info--offline'));
  ZMR.publish('networkAvailable', true, true);
  await settle();
  assert.ok(shown('.user-info--name') && !shown('.user-info--offline'));

  identity.LogoutCallback.emit(JSON.stringify({ logged_in: false }));
  await settle();
  assert.ok(shown('.KavexUILoginButton'), 'signing out offers the sign-in link');
  ZMR.publish('networkAvailable', false, true);
  await until(w, () => !shown('.KavexUILoginButton'));
  ZMR.publish('networkAvailable', true, true);
  await settle();
  assert.ok(!shown('.KavexUILoginButton'), 'the sign-in link is not offered at once');
  await until(w, () => shown('.KavexUILoginButton'));
  assert.ok(!shown('.user-info--offline') && !shown('.user-info--name') && !shown('.KavexUILogoutButton'),
    'a signed-out user\'s name does not return with the network');

  seen.userSwitchApp.length = 0;
  doc.querySelector('.KavexUILoginButton').click();
  await settle();
  assert.deepStrictEqual(identity.calls, ['Logout']);
  assert.ok(host.sent.some((s) => s[0] === 'restartNewSession'));
  // Nobody is signed in to sign out: the sign-in page is shown by the click itself.
  assert.deepStrictEqual(seen.userSwitchApp, [{ target: 'KavexLoginPlugin' }]);
});

test('the header\'s settings button shows the settings page', async () => {
  const { doc, settle, seen } = await dialogPage('KavexCatalogPlugin');
  doc.querySelector('.KavexUISettingsButton').click();
  await settle();
  assert.deepStrictEqual(seen.userSwitchApp, [{ target: 'KavexSettingsPlugin' }]);
});

// The player hides its video while a modal is announced: the account menu announces one only while it is
// open, and every way of closing it gives the video back.
test('the account menu covers the video only while it is open, however it is closed', async () => {
  const { w, identity, doc, settle, seen, host } = await dialogPage('KavexPlayerPlugin');
  identity.LoginCallback.emit(JSON.stringify({ logged_in: true, email: 'a@b.example' }));
  await settle();
  const name = doc.querySelector('.KavexUIHeaderUserInfo');
  const menu = doc.querySelector('.KavexUIHeaderUserMenu');
  const covering = () => seen.userOpenModal.length - seen.userCloseModal.length;
  const base = covering();
  const key = (el, k) => el.dispatchEvent(new w.KeyboardEvent('keydown', { key: k, bubbles: true }));
  const openByClick = () => { name.focus(); name.click(); };
  const closers = [
    ['Escape', () => key(doc.activeElement, 'Escape')],
    ['a click elsewhere', () => doc.body.dispatchEvent(new w.MouseEvent('mousedown', { bubbles: true }))],
    ['choosing an entry', () => doc.querySelector('.KavexUIAccountSettingsButton').click()],
    ['focus leaving the menu', () => { name.blur(); }],
  ];
  for (const [how, close] of closers) {
    openByClick();
    await settle();
    assert.ok(menu.classList.contains('is-open'), how);
    assert.strictEqual(covering(), base + 1, `open before ${how}`);
    close();
    await settle();
    assert.ok(!menu.classList.contains('is-open'), how);
    assert.strictEqual(covering(), base, `the video is back after ${how}`);
  }
  // Opened from the keyboard and closed with Escape, focus stays on the name: nothing covers the video.
  name.focus();
  key(name, 'Enter');
  await settle();
  assert.strictEqual(covering(), base + 1);
  key(doc.activeElement, 'Escape');
  await settle();
  assert.strictEqual(doc.activeElement, name);
  assert.strictEqual(covering(), base);
  // Focus on the name, the bell or the gear without a menu open covers nothing.
  name.blur();
  for (const el of [name, doc.querySelector('.KavexUIAlertButton'), doc.querySelector('.KavexUISettingsButton')]) el.focus();
  await settle();
  assert.strictEqual(covering(), base);
  assert.ok(host.sent.some((s) => s[0] === 'openUrl'), 'the chosen entry did its work');
});

const PLAYER_CONSTANTS = '../../../lib-desktop-player/web/kavex/js/kxPlayerConstants.js';
const MF_CONSTANTS = '../../../lib-win-osplayer/web/kavex/js/kxMFConstants.js';

test('header buttons by page: add media, back with the remembered medium, media/editor switch', async () => {
  const rows = [
    ['KavexCatalogPlugin', true, false, true],
    ['KavexDevicesPlugin', true, true, false],
    ['KavexPlayerPlugin', false, true, false],
    ['KavexStoryPlugin', false, true, true],
  ];
  for (const [plugin, addMedia, back, toggle] of rows) {
    const { doc, settle, shown, seen } = await dialogPage(plugin);
    assert.deepStrictEqual([shown('.KavexUIHeaderAddMediaButton'), shown('.KavexUIHeaderBackButton'),
      shown('.KavexUIHeaderMediaEditorToggle')], [addMedia, back, toggle], plugin);
    if (plugin === 'KavexDevicesPlugin') {
      doc.querySelector('.KavexUIHeaderAddMediaButton').click();
      await settle();
      assert.deepStrictEqual(seen.userSwitchApp, [{ target: 'KavexCatalogPlugin', data: { event: 'userEditWatchFolders', payload: {} } }]);
    }
  }
});

// Each player page names its own set-source and stop-edit topics; the source is published as its model does.
test('back from a player page ends its edit and scrolls the library to the medium last shown', async () => {
  const playerSource = (zemi) => ({ zemi, file_name: 'a.mp4', media: [{ zemi, file_name: 'a.mp4' }] });
  for (const [plugin, scripts, setSource, payload] of [
    ['KavexPlayerPlugin', [PLAYER_CONSTANTS], 'modelSetSource', playerSource],
    ['KavexOSPlayerPlugin', [MF_CONSTANTS], 'modelSetMFSource', (zemi) => ({ zemi, file_name: 'a.mp4' })]]) {
    const { ZMR, doc } = await dialogPage(plugin, { scripts });
    const order = [];
    ZMR.subscribe('userStopEdit', () => order.push('userStopEdit'));
    ZMR.subscribe('userSwitchApp', (d) => order.push(plain(d)));
    ZMR.publish(setSource, payload(41), true);
    ZMR.publish(setSource, payload(42), true);
    doc.querySelector('.KavexUIHeaderBackButton').click();
    assert.deepStrictEqual(order, ['userStopEdit', { target: 'KavexCatalogPlugin',
      data: { event: 'gridScrollToMedia', payload: { zemi: 42 } } }], plugin);
  }
});

test('the storyteller header hides its bar while a moment, the outros or the music view is open', async () => {
  const { ZMR, doc } = await dialogPage('KavexStoryPlugin',
    { scripts: ['../../../lib-desktop-veduviruvuz/web/kavex/js/kxStoryConstants.js'] });
  const hidden = () => Array.prototype.every.call(doc.querySelector('.header--bar').children,
    (c) => c.style.visibility === 'hidden');
  for (const [topic, data, want] of [
    ['userOpenMoment', { moment: 1 }, true], ['userCloseMoment', {}, false],
    ['userOpenBumpers', {}, true], ['userCloseBumpers', {}, false],
    ['userSelectTrack', { view: 'music' }, true], ['userSelectTrack', { view: 'edit', catalog_id: 3 }, false],
    ['userSelectTrack', { view: 'music' }, true], ['userSelectTrack', { cancel: true, view: 'edit' }, false]]) {
    ZMR.publish(topic, data, true);
    assert.strictEqual(hidden(), want, topic + ' ' + JSON.stringify(data));
  }
});

test('signed out, the settings button stays in the header; signed in it leaves the settings page only', async () => {
  for (const [plugin, signedIn, want] of [['KavexCatalogPlugin', false, true], ['KavexCatalogPlugin', true, true],
    ['KavexSettingsPlugin', true, false]]) {
    const { identity, settle, shown } = await dialogPage(plugin);
    identity.LoginCallback.emit(JSON.stringify({ logged_in: true, email: 'a@b.example' }));
    if (!signedIn) identity.LogoutCallback.emit(JSON.stringify({ logged_in: false }));
    await settle();
    assert.strictEqual(shown('.KavexUISettingsButton'), want, `${plugin} signed in: ${signedIn}`);
  }
});

const UPDATE_CTA = (context) => ({ alert_id: 'AAU001', alert_uuid: 'up-1', clickedIndex: 0,
  cta: [{ reply_topic: 'kavex/update/command/download', context }] });

test('update dialog: versions, sanitised release notes, Later sends nothing, accept answers the alert', async () => {
  const { w, ZMR, doc, settle, alerts, seen, settings } = await dialogPage('KavexCatalogPlugin', { settings: { app_version: '2.1.0' } });
  w.ran = 0;
  const context = JSON.stringify({ Title: '2.2.0 <b>beta</b>',
    Body: '<h3>Fixes</h3><script>window.ran=1</script><img src="x" onerror="window.ran=2"><a href="javascript:window.ran=3">x</a>' });
  ZMR.publish('userClickedAlertCta', UPDATE_CTA(context), true);
  const modal = ZMR.molecules.upd;
  assert.ok(modal.isOpen());
  assert.strictEqual(doc.querySelector('.update-modal--header').textContent, 'Software Update Available');
  assert.strictEqual(doc.querySelector('.update-modal--accept').textContent, 'Download');
  assert.strictEqual(doc.querySelector('.update-modal--user-version').textContent, '2.1.0');
  assert.strictEqual(doc.querySelector('.update-modal--latest-version').textContent, '2.2.0 <b>beta</b>');
  const notes = doc.querySelector('.update-modal--notes');
  assert.strictEqual(notes.querySelector('h3').textContent, 'Fixes');
  assert.strictEqual(notes.querySelector('script, img'), null);
  await settle(20);
  assert.strictEqual(w.ran, 0);

  doc.querySelector('.update-modal--later').click();
  await settle();
  assert.ok(!modal.isOpen());
  assert.deepStrictEqual(alerts.calls, [], 'Later sends nothing');
  assert.strictEqual(seen.userCloseModal.length, 1);

  alerts.UpdatedAlertList.emit(JSON.stringify({ alerts: [{ id: 'up-1', alert_id: 'AAU005', alert_style: 1 }] }));
  await settle();
  ZMR.publish('userClickedAlertCta', Object.assign(UPDATE_CTA('{"Title":"2.2.0","Body":""}'), { alert_id: 'AAU005' }), true);
  assert.strictEqual(doc.querySelector('.update-modal--header').textContent, 'Install Software Update');
  doc.querySelector('.update-modal--accept').click();
  await settle();
  assert.deepStrictEqual(seen.userSelectedAlertCta, [{ alert_id: 'AAU005', alert_uuid: 'up-1',
    cta: { reply_topic: 'kavex/update/command/download', context: '{"Title":"2.2.0","Body":""}' } }]);
  assert.strictEqual(alerts.calls.length, 1);

  ZMR.publish('userClickedAlertCta', UPDATE_CTA(undefined), true);
  assert.ok(!modal.isOpen(), 'no context: the dialog stays closed');
});

test('about box from the menu and the HEVC notices after an import', async () => {
  const { ZMR, host, devices, doc, settle, seen, settings, w } = await dialogPage('KavexDevicesPlugin',
    { settings: { offload_dir: '/home/u/Kavex', _showHevcWarning: true, app_version: '2.1.0',
      GetShowHevcWarning() { return this._showHevcWarning; }, SetShowHevcWarning(v) { this._showHevcWarning = v; } } });
  ZMR.publish('userClickedMenu', { target: 'KavexDevicesPlugin', action: { objectName: 'aboutMenuItem' } }, true);
  assert.strictEqual(w.location.hash, '#about-zmr-modal');
  assert.match(doc.querySelector('.about--version').textContent, /2\.1\.0/);
  assert.ok(host.sent.some((s) => s[0] === 'updateMenus' && s[1].some((i) => i.id === 'helpMenu' && i.enabled === false)));
  doc.querySelector('.about--link').click();
  assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'openUrl').pop(), ['openUrl', 'https://www.kavex.com/legal/opensource']);
  doc.querySelector('.about--close').click();
  assert.strictEqual(w.location.hash, '#close');

  const opened = () => seen.userOpenModal.map((m) => m.id).slice(1);
  const rows = [
    [{ has_hevc_files: true, hevc_is_supported: true }, ['hevc-warning-import-modal']],
    [{ has_hevc_files: true, hevc_is_supported: false, unsupported_files: ['a.mp4'] }, ['hevc-import-modal']],
    [{ has_hevc_files: false, hevc_is_supported: true }, []],
  ];
  for (const [report, want] of rows) {
    seen.userOpenModal.splice(1);
    devices.ImportFinish.emit(JSON.stringify(report));
    assert.deepStrictEqual(opened(), want, JSON.stringify(report));
  }
  assert.strictEqual(doc.querySelector('#hevcw .hevc--link2').textContent, '/home/u/Kavex');
  doc.querySelector('#hevcw .hevc--link2').click();
  assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'showInFolder'), [['showInFolder', '/home/u/Kavex']]);

  doc.getElementById('hevc-warning-donotshow-checkbox').click();
  assert.strictEqual(settings._showHevcWarning, false);
  seen.userOpenModal.splice(1);
  devices.ImportFinish.emit(JSON.stringify({ has_hevc_files: true, hevc_is_supported: true }));
  devices.ImportFinish.emit(JSON.stringify({ has_hevc_files: true, hevc_is_supported: false, unsupported_files: [] }));
  assert.deepStrictEqual(opened(), ['hevc-import-modal'], 'switched off: only the unplayable notice shows');
  doc.querySelector('#hevc .hevc--got-it').click();
  await settle();
  assert.strictEqual(doc.getElementById('hevc-warning-donotshow-checkbox').checked, false);
});
