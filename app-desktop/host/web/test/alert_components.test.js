'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until, signal } = require('./harness');

const BODY = `<span class="KavexUIAlertButton"><img class="alert-progress"><span class="alert-important"></span>
  <span class="alert-indicator"></span></span>
  <div class="KavexUIAlertCard" id="card"></div><div class="KavexUIAlertCtaModal" id="confirm"></div>
  <div class="KavexUINotificationList" id="popups"></div>`;
const PAUSE = 'kavex/share/command/pause';
const GB = 1073741824;

async function alertPage(plugin = 'KavexCatalogPlugin') {
  const service = { UpdatedAlertList: signal(), DisplayAlert: signal(), DeleteAllAlertsInUI: signal(), calls: [] };
  for (const n of ['AskForAlertList', 'AlertResponse', 'DeleteAlert', 'DeleteAllAlerts']) {
    service[n] = (...a) => service.calls.push([n, ...a]);
  }
  service.getUuid = () => '{"uuid":"fresh"}';
  const page = await connectedPage({ plugin, body: BODY, globals: { KavexAlertService: service } });
  const { ZMR, w } = page;
  let done = false;
  ZMR.createMolecules(w.document.body, 'qrc-desktop:/kavex/html/', () => { done = true; });
  await until(w, () => done && ZMR.molecules.card.alertTemplate !== null && ZMR.molecules.popups.popupTemplate !== null);
  const model = new ZMR.classes.KavexAlertModel();
  ZMR.publish('pluginReady', {}, true);
  const seen = {};
  for (const t of ['userSelectedAlertCta', 'userClickedAlertCta', 'userOpenModal', 'userCloseModal',
    'userUpdateAlertProgressWaiting', 'userDeleteNotification']) {
    seen[t] = [];
    ZMR.subscribe(t, (d) => seen[t].push(JSON.parse(JSON.stringify(d === undefined ? null : d))));
  }
  const settle = () => new Promise((r) => w.setTimeout(r, 5));
  return { ...page, service, model, seen, settle, doc: w.document };
}

const uploading = (id, extra = {}) => Object.assign({ id, alert_id: 'SS151', alert_style: 4, generated: 10,
  alert_parameters: { current_file_count: 0, total_file_count: 2, progress_bytes_current: 1.5 * GB, progress_bytes_total: 3 * GB },
  cta: [{ reply_topic: PAUSE, context: 'kavexuploadjobid' }] }, extra);

test('header button indicator: progress picture, important, count of new alerts', async () => {
  const cases = [
    ['KavexPlayerPlugin', [uploading('1')], 'progress', 'griptape'],
    ['KavexCatalogPlugin', [uploading('1'), { id: '2', alert_id: 'G119', alert_style: 1 }], 'progress', 'asphalt'],
    ['KavexCatalogPlugin', [uploading('1', { cta: [{ reply_topic: 'kavex/share/command/resume' }] }),
      { id: '2', alert_id: 'G119', alert_style: 1 }], 'important'],
    ['KavexCatalogPlugin', [{ id: '3', alert_id: 'G119', alert_style: 2, generated: 50 },
      { id: '4', alert_id: 'G120', alert_style: 2, generated: 200 }, { id: '5', alert_id: 'I130', alert_style: 2, generated: 300 }], 2],
    ['KavexCatalogPlugin', [{ id: '3', alert_id: 'G119', alert_style: 2, generated: 50 }], ''],
  ];
  for (const [plugin, alerts, want, picture] of cases) {
    const { ZMR, service, settings, doc, settle } = await alertPage(plugin);
    settings._storage.ALERT_CARD_LAST_VIEWED = '100';
    service.UpdatedAlertList.emit(JSON.stringify({ alerts }));
    await settle();
    const button = Object.values(ZMR.molecules).find((m) => m.className === 'KavexUIAlertButton');
    assert.strictEqual(button.indicatorState(), want, plugin + ' ' + JSON.stringify(alerts));
    const shown = (sel) => doc.querySelector(sel).style.display !== 'none';
    assert.strictEqual(shown('.alert-progress'), want === 'progress');
    assert.strictEqual(shown('.alert-important'), want === 'important');
    assert.strictEqual(doc.querySelector('.alert-indicator').textContent, typeof want === 'number' ? String(want) : '');
    if (picture) assert.match(doc.querySelector('.alert-progress').getAttribute('src'), new RegExp(picture));
  }
});

test('drawer: containers by style, newest id first, escaped parameters, untranslated alerts left out', async () => {
  const { ZMR, service, doc, settle, seen, settings } = await alertPage();
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [
    { id: '7', alert_id: 'DS114', alert_style: 2, generated: 1,
      alert_parameters: { success_count: 1, total_count: 1, camera_id: '<b onclick="x()">Cam</b>' } },
    { id: '9', alert_id: 'G119', alert_style: 2, generated: 1 },
    { id: '8', alert_id: 'NOPE1', alert_style: 2, generated: 1 },
    uploading('6'), { id: '5', alert_id: 'G120', alert_style: 1, generated: 1 }] }));
  await settle();
  ZMR.publish('userClickAlertButton', {}, true);
  const ids = (sel) => [...doc.querySelectorAll(sel + ' > .KavexUIAlert')].map((e) => e.id);
  assert.deepStrictEqual(ids('.alert-card--standard'), ['KavexUIAlert-9', 'KavexUIAlert-7']);
  assert.deepStrictEqual(ids('.alert-card--important'), ['KavexUIAlert-5']);
  assert.deepStrictEqual(ids('.alert-card--progress'), ['KavexUIAlert-6']);
  const imported = doc.getElementById('KavexUIAlert-7');
  assert.strictEqual(imported.querySelector('b'), null);
  assert.match(imported.querySelector('.alert--message').textContent, /1 of 1 Kavex files imported from <b onclick/);
  const upload = doc.getElementById('KavexUIAlert-6');
  assert.strictEqual(upload.querySelector('.alert--progress-text').textContent, '1.611 / 3.2GB, 50% Complete');
  assert.strictEqual(upload.querySelector('.alert--progress-fill').style.width, '50%');
  assert.ok(upload.querySelector('.alert--progress-cta').classList.contains('icon-pauseglyph'));
  assert.strictEqual(doc.querySelector('.alert-card--empty').style.display, 'none');
  assert.deepStrictEqual(seen.userOpenModal.length, 1);

  ZMR.molecules.card.close();
  assert.ok(Number(settings._storage.ALERT_CARD_LAST_VIEWED) > 1000000000);
  service.DeleteAllAlertsInUI.emit();
  await settle();
  assert.strictEqual(doc.querySelectorAll('.KavexUIAlert').length, 0);
  assert.strictEqual(doc.querySelector('.alert-card--empty').style.display, '');
  assert.strictEqual(doc.querySelector('.alert-card--empty').textContent, 'You have no alerts.');
});

// Every service counts its own alert ids from 1 each time it starts, so the ids of the drawer's alerts say
// nothing of their age; and a folder run the user did not start, which added nothing, is no news at all.
test('drawer: newest first across services, no alert of a run nobody started that added nothing', async () => {
  const { ZMR, service, doc, settle, settings } = await alertPage();
  settings._storage.ALERT_CARD_LAST_VIEWED = '0';
  const added = (id, generated, parameters) => ({ id, alert_id: 'MFS130', alert_style: 5, generated,
    alert_parameters: parameters });
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [
    added('3', 300, { prevent_zero_index_alert: 0, current_count: 0 }),
    added('12', 100, { prevent_zero_index_alert: 1, current_count: 4 }),
    added('4', 250, { prevent_zero_index_alert: 1, current_count: 0 }),
    { id: '2', alert_id: 'DS114', alert_style: 5, generated: 200, alert_parameters: { success_count: 1, total_count: 1 } },
    added('1', 200, { current_count: 2 })] }));
  await settle();
  // A run under way, then finished without adding anything: its progress alert goes too.
  service.DisplayAlert.emit(JSON.stringify({ alert: { id: '5', alert_id: 'MFS128', alert_style: 3, generated: 400,
    alert_parameters: { current_count: 0, total_count: 0 }, cta: [{ reply_topic: 'kavex/mediafolder/command/cancelIndex' }] } }));
  await settle();
  service.DisplayAlert.emit(JSON.stringify({ alert: added('5', 410, { prevent_zero_index_alert: 1, current_count: 0 }) }));
  await settle();
  ZMR.publish('userClickAlertButton', {}, true);
  const ids = [...doc.querySelectorAll('.alert-card--progress > .KavexUIAlert')].map((e) => e.id.replace('KavexUIAlert-', ''));
  assert.deepStrictEqual(ids, ['3', '2', '1', '12'], 'newest first, a tie by id');
  const button = Object.values(ZMR.molecules).find((m) => m.className === 'KavexUIAlertButton');
  assert.strictEqual(button.indicatorState(), 4, 'the left-out alerts count for nothing');
});

test('alert call to action: pause waits across pages, confirmation dialog for cancel-share, accept and never mind', async () => {
  const { ZMR, service, doc, settle, seen, settings, host } = await alertPage();
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [uploading('6')] }));
  await settle();
  doc.querySelector('#KavexUIAlert-6 .alert--progress-cta').click();
  await settle();
  assert.deepStrictEqual(Object.keys(JSON.parse(settings._storage.PROGRESS_WAITING_ALERTS)), ['6']);
  assert.strictEqual(seen.userUpdateAlertProgressWaiting.length, 1);
  assert.strictEqual(seen.userSelectedAlertCta[0].cta.reply_topic, PAUSE);
  assert.deepStrictEqual(service.calls.filter((c) => c[0] === 'AlertResponse').map((c) => JSON.parse(c[1]).id), ['6']);
  doc.querySelector('#KavexUIAlert-6 .alert--progress-cta').click();
  await settle();
  assert.strictEqual(seen.userSelectedAlertCta.length, 1, 'a waiting alert does not answer again');
  const button = Object.values(ZMR.molecules).find((m) => m.className === 'KavexUIAlertButton');
  assert.notStrictEqual(button.indicatorState(), 'progress', 'a waiting upload no longer shows the progress picture');

  // The service replaces the paused alert by another kind: the wait ends.
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [Object.assign(uploading('6'), { alert_id: 'SS154', alert_style: 5 })] }));
  await settle();
  assert.deepStrictEqual(JSON.parse(settings._storage.PROGRESS_WAITING_ALERTS), {});

  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [{ id: '4', alert_id: 'SS140', alert_style: 2,
    cta: [{ reply_topic: 'kavex/share/command/cancel', context: 'job-1' }] }] }));
  await settle();
  doc.querySelector('#KavexUIAlert-4 .alert--cta').click();
  await settle();
  assert.deepStrictEqual(seen.userClickedAlertCta, [{ alert_id: 'SS140', alert_uuid: '4',
    cta: [{ reply_topic: 'kavex/share/command/cancel', context: 'job-1' }], clickedIndex: 0 }]);
  const confirm = ZMR.molecules.confirm;
  assert.ok(confirm.isOpen());
  assert.strictEqual(doc.querySelector('#confirm .kxl-modal--header').textContent, 'Cancel Share');
  assert.ok(host.sent.some((s) => s[0] === 'updateMenus' && s[1].some((i) => i.id === 'fileMenu' && i.enabled === false)));
  doc.querySelector('#confirm .alert-cta-modal--cancel').click();
  assert.strictEqual(confirm.isOpen(), false);
  await settle();
  assert.strictEqual(service.calls.filter((c) => c[0] === 'AlertResponse').length, 1, 'never mind sends nothing');

  ZMR.publish('userClickedAlertCta', seen.userClickedAlertCta[0], true);
  doc.querySelector('#confirm .alert-cta-modal--ok').click();
  await settle();
  const responses = service.calls.filter((c) => c[0] === 'AlertResponse');
  assert.deepStrictEqual(JSON.parse(responses[1][2]), { reply_topic: 'kavex/share/command/cancel', context: 'job-1' });

  ZMR.publish('userClickedAlertCta', { alert_id: 'SS151', alert_uuid: '6', cta: [], clickedIndex: 0 }, true);
  assert.strictEqual(confirm.isOpen(), false, 'other codes are not confirmed here');
});

test('pop-ups: at most three, dismiss, https-only links, debug hosts and zero-index alerts show nothing', async () => {
  const { ZMR, service, doc, settle, seen, host } = await alertPage();
  const note = (id, extra = {}) => Object.assign({ id, alert_id: 'DS113', alert_style: 2, alert_parameters: { total_count: 1 } }, extra);
  for (const id of ['a', 'b', 'c', 'd']) service.DisplayAlert.emit(JSON.stringify({ alert: note(id) }));
  await settle();
  const popups = () => [...doc.querySelectorAll('#popups > .KavexUINotification')].map((e) => e.id);
  assert.deepStrictEqual(popups(), ['KavexUINotificationb', 'KavexUINotificationc', 'KavexUINotificationd']);
  assert.strictEqual(doc.querySelector('#KavexUINotificationb .notification--message').textContent, '1 file has been deleted.');
  assert.strictEqual(doc.querySelector('#KavexUINotificationb .notification--cta').style.display, 'none');

  doc.querySelector('#KavexUINotificationc .notification--dismiss').click();
  await settle();
  assert.deepStrictEqual(popups(), ['KavexUINotificationb', 'KavexUINotificationd']);
  assert.deepStrictEqual(seen.userDeleteNotification, ['c']);

  service.DisplayAlert.emit(JSON.stringify({ alert: note('e', { alert_id: 'MS100', cta: [{ reply_topic: 'topicURL', context: 'javascript:alert(1)' }] }) }));
  service.DisplayAlert.emit(JSON.stringify({ alert: note('f', { alert_id: 'SS138', cta: [{ reply_topic: 'topicURL', context: 'www.kavex.com/v/1' }] }) }));
  await settle();
  assert.deepStrictEqual(popups(), ['KavexUINotificationd', 'KavexUINotificatione', 'KavexUINotificationf']);
  assert.strictEqual(doc.querySelector('#KavexUINotificationf .notification--cta').textContent, 'View');
  doc.querySelector('#KavexUINotificatione .notification--cta').click();
  doc.querySelector('#KavexUINotificationf .notification--cta').click();
  assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'openUrl'), [['openUrl', 'https://www.kavex.com/v/1']]);
  assert.deepStrictEqual(popups(), ['KavexUINotificationd']);
  // A shown pop-up's own alert again is no new pop-up, and does not take the shown one away.
  ZMR.publish('modelAddNotification', note('d', { alert_parameters: { prevent_zero_index_alert: 1, current_count: 0 } }), true);
  assert.deepStrictEqual(popups(), ['KavexUINotificationd']);

  ZMR.publish('modelAddNotification', note('g', { alert_id: 'MFS130', alert_parameters: { prevent_zero_index_alert: 1, current_count: 0 } }), true);
  host.debug = true;
  ZMR.publish('modelAddNotification', note('h'), true);
  assert.deepStrictEqual(popups(), ['KavexUINotificationd']);
  ZMR.publish('userClickAlertButton', {}, true);
  assert.deepStrictEqual(popups(), []);
});

test('pop-ups go by themselves after a while, but not while the pointer is on one; the alert stays', async () => {
  const { ZMR, service, doc, w, seen, model } = await alertPage();
  ZMR.molecules.popups.timeoutMs = 40;
  const note = (id) => ({ id, alert_id: 'MFS130', alert_style: 5, alert_parameters: { current_count: 4 } });
  service.DisplayAlert.emit(JSON.stringify({ alert: note('a') }));
  service.DisplayAlert.emit(JSON.stringify({ alert: note('b') }));
  const popups = () => [...doc.querySelectorAll('#popups > .KavexUINotification')].map((e) => e.id);
  await until(w, () => popups().length === 2);
  doc.getElementById('KavexUINotificationb').dispatchEvent(new w.MouseEvent('mouseenter'));
  assert.ok(await until(w, () => popups().length === 1));
  assert.deepStrictEqual(popups(), ['KavexUINotificationb']);
  await new Promise((r) => w.setTimeout(r, 80));
  assert.deepStrictEqual(popups(), ['KavexUINotificationb'], 'kept under the pointer');
  doc.getElementById('KavexUINotificationb').dispatchEvent(new w.MouseEvent('mouseleave'));
  assert.ok(await until(w, () => popups().length === 0));
  assert.deepStrictEqual(seen.userDeleteNotification, [], 'a pop-up that times out deletes no alert');
  assert.deepStrictEqual(JSON.parse(JSON.stringify(model.alertList.map((a) => a.id))), ['a', 'b']);
});

test('drawer: an alert with a detail lists the files that were not added and why, as text', async () => {
  const { service, doc, settle, ZMR } = await alertPage();
  const detail = 'KAVX0002.MP4: the media library did not answer in time\n<b>KX010002.MP4</b>: bad file';
  service.DisplayAlert.emit(JSON.stringify({ alert: { id: 'f', alert_id: 'MFS127', alert_style: 5, generated: 10,
    alert_parameters: { current_count: 0, total_count: 4, error_count: 3, detail } } }));
  await settle();
  ZMR.molecules.card.open();
  await settle();
  const card = doc.querySelector('#KavexUIAlert-f');
  assert.ok(card, doc.querySelector('#card').innerHTML);
  assert.strictEqual(card.querySelector('.alert--message').textContent,
    '0 of 4 files added from your folders. 3 files could not be added.');
  assert.strictEqual(card.querySelector('.alert--detail').textContent, detail);
  assert.strictEqual(card.querySelector('.alert--detail b'), null, 'names are text');
});

test('a service given up: its alert names it and Start Again answers the launcher at once', async () => {
  const { service, doc, settle } = await alertPage();
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [{ id: '9', alert_id: 'G121', alert_style: 1, generated: 10,
    alert_parameters: { service: 'media' },
    cta: [{ reply_topic: 'kavex/launcher/command/retryService', context: 'media', default: true }] }] }));
  await settle();
  assert.strictEqual(doc.querySelector('#KavexUIAlert-9 .alert--message').textContent,
    'The media service stopped and could not be started again.');
  assert.strictEqual(doc.querySelector('#KavexUIAlert-9 .alert--cta').textContent, 'Start Again');
  doc.querySelector('#KavexUIAlert-9 .alert--cta').click();
  await settle();
  const answers = service.calls.filter((c) => c[0] === 'AlertResponse');
  assert.strictEqual(answers.length, 1);
  assert.deepStrictEqual(JSON.parse(answers[0][2]).context, 'media');
});

test('a library started anew: its alert says where the old one is kept, and Index Again answers the media service', async () => {
  const { service, doc, settle } = await alertPage();
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [{ id: '12', alert_id: 'ML134', alert_style: 1, generated: 10,
    alert_parameters: { file_name: 'media.db', moved_to: '/h/.local/share/Kavex/Databases/media.db.damaged-20260101-120000' },
    cta: [{ reply_topic: 'kavex/media/command/reindexlibrary', context: 'x', default: true }] }] }));
  await settle();
  assert.match(doc.querySelector('#KavexUIAlert-12 .alert--message').textContent,
    /^Your media library was damaged .* kept as \/h\/\.local\/share\/Kavex\/Databases\/media\.db\.damaged-20260101-120000 /);
  doc.querySelector('#KavexUIAlert-12 .alert--cta').click();
  await settle();
  const answers = service.calls.filter((c) => c[0] === 'AlertResponse');
  assert.strictEqual(answers.length, 1);
  assert.strictEqual(JSON.parse(answers[0][2]).reply_topic, 'kavex/media/command/reindexlibrary');
});
