'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until, signal } = require('./harness');

const plain = (v) => JSON.parse(JSON.stringify(v));
const GB = 1073741824;

test('alert texts in French and German: one file is one file', async () => {
  for (const [language, cases] of [
    ['fr', [['DS113', { total_count: 1 }, '1 fichier a été supprimé.'], ['DS113', { total_count: 11 }, '11 fichiers ont été supprimés.'],
      ['DS108', { current_file_count: 0, total_file_count: 6, camera_id: 'Cam' }, 'Importation de 1 fichier sur 6 depuis Cam.']]],
    ['de', [['DS113', { total_count: 1 }, '1 Datei wurde gelöscht.'],
      ['MFS127', { current_count: 3, total_count: 4, error_count: 1 },
        '3 von 4 Dateien aus Ihren Ordnern hinzugefügt. 1 Datei konnte nicht hinzugefügt werden.']]]]) {
    const { w } = await connectedPage({ language });
    for (const [id, p, text] of cases) {
      assert.strictEqual(w.KavexAlertLookup.get({ id: 's', alert_id: id, alert_parameters: p }).display.message, text, language + ' ' + id);
    }
  }
});

test('alert lookup: texts, progress units, singular, icons, escaped parameters', async () => {
  const { w } = await connectedPage();
  const L = w.KavexAlertLookup;
  const progress = L.get({ id: 'u1', alert_id: 'SS151', alert_style: 4,
    alert_parameters: { current_file_count: 0, total_file_count: 3, progress_bytes_current: 1.5 * GB, progress_bytes_total: 3 * GB } });
  // Steps of 1000: what the desktop's file manager calls 1.61 GB.
  assert.strictEqual(progress.display.progress_text, '1.611 / 3.2GB, 50% Complete');
  assert.strictEqual(progress.display.message, 'Uploading 1 of 3 items to your Kavex Vault');
  assert.strictEqual(progress.display.icon, 'icon icon-platform');

  const cases = [
    [{ progress_bytes_current: 512, progress_bytes_total: 2048 }, ['0', '2', 'KB', 25]],
    [{ progress_bytes_current: 3 * 1048576 + 100, progress_bytes_total: 10.7 * 1048576 }, ['3.1', '11', 'MB', 28]],
    [{ progress_bytes_current: 5, progress_bytes_total: 4 }, [undefined, undefined, undefined, 100]],
    [{}, [0, 0, '', 0]],
  ];
  for (const [p, [cur, tot, unit, pct]] of cases) {
    const r = L.updateParamsWithProgressUnits(Object.assign({}, p));
    if (cur !== undefined) assert.deepStrictEqual([r.progress_units_current, r.progress_units_total, r.progress_unit], [cur, tot, unit], JSON.stringify(p));
    assert.strictEqual(r.progress_percentage, pct, JSON.stringify(p));
  }

  const done = L.get({ id: 'u2', alert_id: 'SS154', alert_parameters: { total_file_count: 1 } });
  assert.strictEqual(done.display.message, '1 item uploaded to your Kavex Vault');
  // One is singular; 11 and 21 are not.
  for (const [id, p, text] of [['DS113', { total_count: 1 }, '1 file has been deleted.'],
    ['DS113', { total_count: 11 }, '11 files have been deleted.'],
    ['DS114', { success_count: 1, total_count: 21, camera_id: 'Cam' }, '1 of 21 Kavex files imported from Cam.']]) {
    assert.strictEqual(L.get({ id: 's', alert_id: id, alert_parameters: p }).display.message, text, JSON.stringify(p));
  }
  const imported = L.get({ id: 'u3', alert_id: 'DS114',
    alert_parameters: { success_count: 2, total_count: 2, camera_id: '<img src=x onerror=alert(1)>' } });
  assert.match(imported.display.message, /&lt;img src=x onerror=alert\(1\)&gt;/);
  for (const [code, icon] of [['G120', 'icon icon-lostinternetconnection'], ['MFS124', 'icon icon-folder'],
    ['SS135', 'icon icon-share'], ['SU150', 'icon icon-platform'], ['X1', 'icon icon-alert'], ['AAU002', 'icon icon-alert']]) {
    assert.strictEqual(L.getAlertIcon({ alert_id: code }), icon, code);
  }
  assert.strictEqual(L.getAlertIcon({ alert_id: 'SS152' }, true), 'icon icon-playglyph');
  assert.strictEqual(L.get({ id: 'x', alert_id: 'NOPE' }).display.icon, 'icon icon-alert');
});

async function alertPage() {
  const service = { UpdatedAlertList: signal(), DisplayAlert: signal(), DeleteAllAlertsInUI: signal(),
    AlertDeleted: signal(), calls: [] };
  for (const n of ['AskForAlertList', 'AlertResponse', 'DeleteAlert', 'DeleteAllAlerts']) {
    service[n] = (...a) => service.calls.push([n, ...a]);
  }
  service.getUuid = () => '{"uuid":"fresh-1"}';
  const page = await connectedPage({ plugin: 'KavexCatalogPlugin', globals: { KavexAlertService: service } });
  const model = new page.ZMR.classes.KavexAlertModel();
  const lists = [], notes = [];
  page.ZMR.subscribe('modelUpdatedAlerts', (d) => lists.push(plain(d.alertList)));
  page.ZMR.subscribe('modelAddNotification', (d) => notes.push(plain(d)));
  return { ...page, service, model, lists, notes };
}

test('alert model: list rebuild, validity, notifications', async () => {
  const { w, service, model, lists, notes } = await alertPage();
  service.UpdatedAlertList.emit(JSON.stringify({ alerts: [
    { id: 'a', alert_id: 'AAU001' }, { id: 'b', alert_id: 'AAU001' }, { id: 'c', alert_id: 'SS151', n: 1 },
    { id: 'c', alert_id: 'SS151', n: 2 }] }));
  await until(w, () => lists.length === 1);
  assert.deepStrictEqual(lists[0], [{ id: 'a', alert_id: 'AAU001' }, { id: 'c', alert_id: 'SS151', n: 2 }]);

  service.DisplayAlert.emit(JSON.stringify({ alert: { id: 'd', alert_id: 'SS151', alert_style: 4,
    alert_parameters: { progress_bytes_current: 5, progress_bytes_total: 0 } } }));
  service.DisplayAlert.emit(JSON.stringify({ alert: { id: 'e', alert_id: 'SS154', alert_style: 5,
    alert_parameters: { current_file_count: 0, total_file_count: 0 } } }));
  service.DisplayAlert.emit(JSON.stringify({ alert: { id: 'f', alert_id: 'DS114', alert_style: 2 } }));
  service.DisplayAlert.emit(JSON.stringify({ alert: { id: 'g', alert_id: 'AAU001', alert_style: 1 } }));
  await until(w, () => notes.length >= 2);
  await new Promise((r) => w.setTimeout(r, 5));
  assert.deepStrictEqual(plain(model.alertList.map((a) => a.id)), ['a', 'c', 'e', 'f']);
  assert.deepStrictEqual(notes.map((n) => n.id), ['f', 'g']);

  // The service deleted one alert: it leaves the page's list, and nothing is sent back.
  service.AlertDeleted.emit('c');
  await until(w, () => lists.length > 0 && !lists[lists.length - 1].some((a) => a.id === 'c'));
  assert.deepStrictEqual(plain(model.alertList.map((a) => a.id)), ['a', 'e', 'f']);
  assert.deepStrictEqual(service.calls.filter((c) => c[0] === 'DeleteAlert'), []);
});

test('alert model: call-to-action routing', async () => {
  const { w, ZMR, host, service, model } = await alertPage();
  model.alertList = [
    { id: 'p', alert_id: 'SS151', cta: [{ reply_topic: 'kavex/share/command/pause' }] },
    { id: 'q', alert_id: 'SU150', cta: [{ reply_topic: 'kavex/sync/reply', context: 'x' }] },
    { id: 'r', alert_id: 'I121', cta: [{ reply_topic: 'topicURL', context: 'www.kavex.com/verify' }] },
    { id: 's', alert_id: 'I122', cta: [{ reply_topic: 'topicURL', context: 'http://plain.example/' }] }];
  const switches = [];
  ZMR.subscribe('userSwitchApp', (d) => switches.push(plain(d)));
  model.onSelectedAlertCta({ alert_uuid: 'p', cta: model.alertList[0].cta[0] });
  model.onSelectedAlertCta({ alert_uuid: 'q', cta: model.alertList[1].cta[0] });
  model.onSelectedAlertCta({ alert_uuid: 'r', cta: { reply_topic: 'topicURL' } });
  model.onSelectedAlertCta({ alert_uuid: 's', cta: { reply_topic: 'topicURL' } });
  model.onSelectedAlertCta({ alert_uuid: 'z', cta: { reply_topic: 'kavex/veduviruvuz/command/openbatch', context: 'B7',
    action_origin_id: 'KavexUINotification' } });
  await until(w, () => switches.length > 0);
  assert.deepStrictEqual(service.calls.filter((c) => c[0] === 'AlertResponse').map((c) => JSON.parse(c[1]).id), ['p', 'q']);
  assert.deepStrictEqual(plain(model.alertList.map((a) => a.id)), ['p', 'r', 's'], 'pause keeps its alert, a reply removes it');
  assert.deepStrictEqual(host.sent.filter((s) => s[0] === 'openUrl'), [['openUrl', 'https://www.kavex.com/verify']]);
  assert.deepStrictEqual(switches, [{ target: 'KavexStoryPlugin', data: { batchId: 'B7', source: 'IMPORT_ALERT',
    previousApp: 'KavexCatalogPlugin', uuid: 'fresh-1' } }]);
  // The storyteller's open goes out as the page analytics send it: stamped, under the id handed over.
  await until(w, () => host.sent.some((s) => s[0] === 'sendAnalytic2'));
  const event = host.sent.find((s) => s[0] === 'sendAnalytic2')[1].event;
  assert.strictEqual(event.event_category, 'veduviruvuz');
  assert.strictEqual(event.event_type, 'open_start');
  assert.strictEqual(event.session_id, 'fresh-1');
  assert.strictEqual(event.action_origin_id, 'ml_cta');
  assert.strictEqual(event.auto_import_flag, true);
  assert.match(event.event_action_ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}000Z$/);
});

test('release notes are sanitised before they enter the page', async () => {
  const { w } = await connectedPage();
  w.ran = 0;
  const div = w.document.createElement('div');
  w.document.body.appendChild(div);
  div.innerHTML = w.KavexSanitizeReleaseNotes('<h2>New</h2><script>window.ran=1</script><img src=x onerror="window.ran=2">' +
    '<a href="javascript:window.ran=3">x</a><a href="https://kavex.com/notes">notes</a>');
  await new Promise((r) => w.setTimeout(r, 20));
  assert.strictEqual(w.ran, 0);
  assert.strictEqual(div.querySelector('script'), null);
  assert.strictEqual(div.querySelector('img'), null);
  assert.deepStrictEqual([...div.querySelectorAll('a')].map((a) => a.getAttribute('href')), [null, 'https://kavex.com/notes']);
  assert.strictEqual(div.querySelector('h2').textContent, 'New');
});

test('release notes become plain text where the sanitiser cannot run', async () => {
  const { w } = await connectedPage();
  w.DOMPurify.isSupported = false;
  assert.strictEqual(w.KavexSanitizeReleaseNotes('<img src=x onerror=alert(1)>'), '&lt;img src=x onerror=alert(1)&gt;');
});
