'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { catalogPage, recordTopics, media, until } = require('./catalog_harness');

// Values from the page's window compared by their JSON (their prototypes are the window's).
const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);

const TOPICS = ['modelPushMedia', 'modelUpdateMetadata', 'userSwitchApp', 'userOpenMedia', 'userDownloadMedia',
  'modelDownloadMedia', 'modelFinishErrorImport', 'modelFinishDeleteError', 'gridScrollToMedia', 'modelUpdateSync'];

async function modelPage(opts) {
  const page = await catalogPage(opts);
  page.seen = recordTopics(page, TOPICS);
  page.model = new page.ZMR.classes.KavexMediaModel2();
  page.answer = (kind, records, id = 'KavexMediaModel2') =>
    page.bridges.KavexMediaService[kind].emit(JSON.stringify({ request_id: id, media: records }));
  page.settle = () => new Promise((r) => page.w.setTimeout(r, 5));
  return page;
}

test('answers: the page asks once, takes only its own requests, always takes "automatic"', async () => {
  const page = await modelPage();
  const { model, bridges, answer } = page;
  bridges.KavexMediaService.ServiceReady.emit();
  bridges.KavexMediaService.ServiceReady.emit();
  for (const q of ['getAllMedia', 'getRecentlyAdded', 'getVestraExports']) {
    eq(bridges.KavexMediaService.called(q), [['KavexMediaModel2', 0, 500]], q + ': the first page');
  }
  answer('MediaInfo', [media({ zemi: 'foreign' })], 'SomebodyElse');
  answer('MediaInfo', [media({ zemi: 'a' })]);
  answer('MediaInfo', [media({ zemi: 'late' })]);  // the id is spent after its answer
  answer('AddMedia', [media({ zemi: 'auto1' })], 'automatic');
  answer('AddMedia', [media({ zemi: 'auto2' })], 'automatic');
  answer('AddMedia', [media({ zemi: 'dup', state: 'duplicated' })], 'automatic');
  eq(Object.keys(model.metadata).sort(), ['a', 'auto1', 'auto2']);
  // An added export asks for the exports again.
  answer('AddMedia', [media({ zemi: 'e1', subtype: 'clip' })], 'automatic');
  assert.strictEqual(bridges.KavexMediaService.called('getVestraExports').length, 2);
  // An older record form carries the id as "guid".
  answer('AddMedia', [Object.assign(media(), { zemi: undefined, guid: 'old-form' })], 'automatic');
  assert.ok(model.metadata['old-form']);
});

test('lists come a page at a time: the grid\'s end asks for its view\'s next page, a removal moves it back', async () => {
  const page = await modelPage();
  const svc = page.bridges.KavexMediaService;
  const pageOf = (kind, from, n, more) => {
    const records = [];
    for (let i = from; i < from + n; i++) records.push(media({ zemi: kind + i, date: `2024-01-01T00:00:00` }));
    svc[kind].emit(JSON.stringify({ request_id: 'KavexMediaModel2', media: records, more }));
  };
  const more = (view) => page.ZMR.publish('userLoadMoreMedia', { view }, true);
  svc.ServiceReady.emit();
  more('all_media');
  eq(svc.called('getAllMedia').length, 1, 'nothing more is asked before the first page says there is more');
  pageOf('MediaInfo', 0, 500, 1200);
  more('all_media');
  more('all_media');
  eq(svc.called('getAllMedia'), [['KavexMediaModel2', 0, 500], ['KavexMediaModel2', 500, 500]], 'one page at a time');
  // Two of the first page leave the library before the second page comes: the third starts two earlier.
  svc.RemoveMedia.emit(JSON.stringify({ request_id: 'automatic', media: [{ zemi: 'MediaInfo3' }, { zemi: 'MediaInfo7' }] }));
  pageOf('MediaInfo', 500, 500, 700);
  more('all_media');
  eq(svc.called('getAllMedia').pop(), ['KavexMediaModel2', 998, 500]);
  pageOf('MediaInfo', 1000, 200, 0);
  more('all_media');
  eq(svc.called('getAllMedia').length, 3, 'the last page ends the asking');
  eq(page.model.all_media.length, 1198);
  // Each view pages its own list.
  pageOf('RecentMedia', 0, 500, 3);
  more('recently_added');
  eq(svc.called('getRecentlyAdded').pop(), ['KavexMediaModel2', 500, 500]);
  more('vestra_exports');
  eq(svc.called('getVestraExports').length, 1);
});

test('sorting: days then times descending, stable; recently added is the last import day without cloud proxies', async () => {
  const page = await modelPage();
  const { model, answer } = page;
  page.bridges.KavexMediaService.ServiceReady.emit();
  answer('MediaInfo', [
    media({ zemi: 'old', date: '2023-01-01T08:00:00', import_date: '2024-06-01T10:00:00' }),
    media({ zemi: 'same1', date: '2024-02-02T09:00:00', import_date: '2024-06-02T10:00:00' }),
    media({ zemi: 'late', date: '2024-02-02T18:00:00', import_date: '2024-06-02T12:00:00' }),
    media({ zemi: 'same2', date: '2024-02-02T09:00:00', import_date: '2024-06-02T10:00:00' }),
    media({ zemi: 'proxy', date: '2024-03-03T09:00:00', import_date: '2024-06-02T13:00:00', is_proxy: true, download_status: 0 }),
    media({ zemi: 'clip', subtype: 'clip', date: '2024-02-02T10:00:00', import_date: '2024-06-02T11:00:00' }),
    media({ zemi: 'edit', subtype: 'edit', date: '2024-01-05T09:00:00', import_date: '2024-05-01T09:00:00' }),
    media({ zemi: 'burst', type: 'photo', subtype: 'burst', date: '2022-01-01T00:00:00', latMin: '47.1' }),
  ]);
  eq(model.all_media, ['proxy', 'late', 'clip', 'same1', 'same2', 'edit', 'old', 'burst']);
  eq(model.recently_added, ['late', 'clip', 'same1', 'same2'], 'a saved clip is recently added media too');
  eq(model.vestra_exports, ['clip', 'edit']);
  assert.strictEqual(model.metadata.burst.type, 'burst');
  assert.strictEqual(model.metadata.burst.has_telemetry, true);
  assert.strictEqual(model.metadata.late.has_telemetry, false);
  assert.strictEqual(model.metadata.late.date, '2024-02-02');
  assert.strictEqual(model.metadata.late.date_unformatted, '2024-02-02T18:00:00');

  // A medium whose import day changes moves between the days, and the recent view follows.
  const moved = media({ zemi: 'old', date: '2023-01-01T08:00:00', import_date: '2024-07-01T08:00:00' });
  page.bridges.KavexMediaService.UpdateMedia.emit(JSON.stringify({ request_id: 'automatic', media: [moved] }));
  eq(model.recently_added, ['old']);
  assert.ok(!model.import_map['2024-06-01'], 'the emptied day is dropped');
  await until(page.w, () => page.seen.of('modelUpdateMetadata').length === 1);
  eq(page.seen.of('modelUpdateMetadata')[0], ['old']);

  // Removal leaves every list and both day maps.
  page.bridges.KavexMediaService.RemoveMedia.emit(JSON.stringify({ request_id: 'automatic', media: [{ zemi: 'edit' }] }));
  assert.ok(!model.metadata.edit);
  eq(model.vestra_exports, ['clip']);
  assert.ok(!model.date_map['2024-01-05']);
});

test('media added one at a time take the places a full sort gives them', async () => {
  const page = await modelPage();
  const dates = ['2024-02-02T09:00:00', '2023-05-05T05:00:00', '2024-02-02T09:00:00', '2024-02-02T18:00:00',
    '2025-01-01T00:00:00', '2023-05-05T04:00:00', '2024-02-02T09:00:00'];
  const records = dates.map((date, i) => media({ zemi: 'n' + i, date, subtype: i % 2 ? 'clip' : 'video' }));
  records.forEach((r) => page.answer('AddMedia', [r], 'automatic'));
  const oneByOne = page.model.all_media.slice();
  const exports = page.model.vestra_exports.slice();
  page.model.sortAll();
  assert.strictEqual(JSON.stringify(oneByOne), JSON.stringify(page.model.all_media));
  eq(oneByOne, ['n4', 'n3', 'n0', 'n2', 'n6', 'n1', 'n5']);
  eq(exports, ['n3', 'n1', 'n5']);

  // An import's batch, many at once, some at the same times as media held: merged where a full sort puts them.
  const batch = [];
  for (let i = 0; i < 40; i++) {
    batch.push(media({ zemi: 'b' + i, date: dates[(i * 3) % dates.length],
      subtype: i % 4 ? 'video' : 'edit' }));
  }
  batch.push(media({ zemi: 'newest', date: '2026-01-01T00:00:00' }), media({ zemi: 'oldest', date: '2001-01-01T00:00:00' }));
  const held = page.model.all_media.slice(), heldExports = page.model.vestra_exports.slice();
  page.answer('AddMedia', batch, 'automatic');
  const merged = page.model.all_media.slice();
  const byFullSort = page.model.sortByDate(held.concat(batch.map((m) => m.zemi)), 'date', 'date_unformatted');
  assert.strictEqual(JSON.stringify(merged), JSON.stringify(byFullSort));
  const newExports = batch.filter((m) => m.subtype === 'edit').map((m) => m.zemi);
  assert.strictEqual(JSON.stringify(page.model.vestra_exports),
    JSON.stringify(page.model.sortByDate(heldExports.concat(newExports), 'date', 'date_unformatted')));
  assert.strictEqual(merged.length, 49);
  assert.strictEqual(merged[0], 'newest');
  assert.strictEqual(merged[48], 'oldest');
});

test('the same content is published once', async () => {
  const page = await modelPage();
  const a = media({ zemi: 'same' });
  page.answer('AddMedia', [a], 'automatic');
  page.answer('AddMedia', [a], 'automatic');
  page.answer('AddMedia', [media({ zemi: 'other' })], 'automatic');
  await page.settle();
  const pushes = page.seen.of('modelPushMedia');
  assert.strictEqual(pushes.length, 2);
  eq(pushes[1].getAllMedia().sort(), ['other', 'same']);
  assert.strictEqual(pushes[1].getItem('same').zemi, 'same');
});

test('visible media follow the filter and the unavailable and cloud settings', async (t) => {
  const records = [
    media({ zemi: 'v' }),
    media({ zemi: 'hl', lumitag_count: 2 }),
    media({ zemi: 'p', type: 'photo', subtype: 'still' }),
    media({ zemi: 'b', type: 'photo', subtype: 'burst' }),
    media({ zemi: 'c', subtype: 'clip' }),
    media({ zemi: 'gone', state: 'unavailable' }),
    media({ zemi: 'web', file_path: 'https://cloud.example/x.mp4', is_proxy: true, download_status: 0 }),
    media({ zemi: 'got', is_proxy: true, download_status: 2 }),
  ];
  const cases = [
    ['all', true, true, ['v', 'hl', 'p', 'b', 'c', 'gone', 'web', 'got']],
    ['all', false, true, ['v', 'hl', 'p', 'b', 'c', 'web', 'got']],
    ['all', true, false, ['v', 'hl', 'p', 'b', 'c', 'gone', 'got']],
    ['lumitaged', true, true, ['hl']],
    ['photo', true, true, ['p', 'b']],
    ['clip', true, true, ['c']],
    ['video', false, false, ['v', 'hl', 'c', 'got']],
    ['burst', true, true, ['b']],
  ];
  for (const [filter, unavailable, cloud, expected] of cases) {
    await t.test(`${filter} unavailable=${unavailable} cloud=${cloud}`, async () => {
      const page = await modelPage({ settings: { show_unavailable: unavailable, show_cloud: cloud } });
      page.answer('AddMedia', records, 'automatic');
      page.model.current_filter = filter;
      eq(page.model.filterZemisByViewSettings().sort(), expected.slice().sort());
    });
  }
});

test('opening in the player: context without unavailable or hidden cloud media; a gone file marks the medium', async () => {
  let exists = true;
  const page = await modelPage({ settings: { show_cloud: false }, answers: { media: { fileAvailable: () => exists } } });
  page.answer('AddMedia', [media({ zemi: 'v1', date: '2024-05-03T00:00:00' }), media({ zemi: 'v2' }),
    media({ zemi: 'gone', state: 'unavailable' }),
    media({ zemi: 'web', file_path: 'https://cloud.example/x.mp4', is_proxy: true, download_status: 0 }),
    media({ zemi: 'cb', type: 'photo', subtype: 'burst', file_path: 'https://cloud.example/b', is_proxy: true })], 'automatic');
  page.ZMR.publish('userOpenMedia', { zemi: 'v2', autoplay: true }, true);
  await until(page.w, () => page.seen.of('userSwitchApp').length === 1);
  const sw = page.seen.of('userSwitchApp')[0];
  assert.strictEqual(sw.target, 'KavexPlayerPlugin');
  eq(sw.data.current_context_zemis, ['v1', 'v2']);
  assert.strictEqual(sw.data.autoplay, true);
  assert.strictEqual(sw.data.current_context_metadata[1].zemi, 'v2');

  page.ZMR.publish('userOpenMedia', { zemi: 'gone' }, true);
  exists = false;
  page.ZMR.publish('userOpenMedia', { zemi: 'v1' }, true);
  await page.settle();
  assert.strictEqual(page.model.metadata.v1.state, 'unavailable');
  eq(page.seen.of('modelUpdateMetadata'), [['v1']]);
  assert.ok(page.seen.of('userOpenMedia').some((d) => d.zemi === 'v1' && d.state === 'unavailable'));
  // A cloud burst downloads first.
  page.ZMR.publish('userOpenMedia', { zemi: 'cb' }, true);
  await page.settle();
  eq(page.seen.of('userDownloadMedia'), [{ media: ['cb'] }]);
  assert.strictEqual(page.seen.of('userSwitchApp').length, 1);
  eq(page.bridges.KavexMediaService.called('downloadCloudMedia'), [['["cb"]']]);
});

test('storyteller: the usable selection, or the 50 most recent media', async () => {
  const page = await modelPage();
  const recent = [];
  for (let i = 0; i < 60; i++) {
    recent.push(media({ zemi: 'r' + i, import_date: `2024-06-02T10:${String(59 - i).padStart(2, '0')}:00` }));
  }
  recent.push(media({ zemi: 'bad', state: 'unavailable', import_date: '2024-06-02T11:00:00' }));
  page.answer('AddMedia', recent, 'automatic');
  page.ZMR.publish('userOpenMediaInEditor', {}, true);
  page.ZMR.publish('userSelectThumbnails', [{ zemi: 'r3' }, { zemi: 'bad' }], true);
  page.ZMR.publish('userOpenMediaInEditor', {}, true);
  await until(page.w, () => page.seen.of('userSwitchApp').length === 2);
  const [none, selected] = page.seen.of('userSwitchApp').map((s) => s.data);
  assert.strictEqual(page.seen.of('userSwitchApp')[0].target, 'KavexStoryPlugin');
  assert.strictEqual(none.source, 'RECENTLY_ADDED');
  eq(none.media, recent.slice(0, 50).map((m) => m.zemi));
  assert.strictEqual(selected.source, 'SELECTED_MEDIA');
  eq(selected.media, ['r3']);
  eq(selected.selection, ['r3', 'bad']);
  assert.strictEqual(selected.previous_plugin, 'KavexCatalogPlugin');
});

test('context menu rules', async () => {
  const page = await modelPage();
  const local = media();
  const pending = media({ is_proxy: true, download_status: 0, file_path: 'https://cloud.example/p.mp4' });
  const downloaded = media({ is_proxy: true, download_status: 2 });
  const rules = (list, vestra) => {
    const r = page.model.contextMenuItems(list, vestra);
    return Object.keys(r).filter((k) => r[k].visible).map((k) => k + (r[k].enabled ? '+' : '-')).join(' ');
  };
  const cases = [
    [[local], false, 'show_info+ view+ share+ show_in_folder+ open_in_editor+ delete+'],
    [[local, downloaded], true, 'show_info- view- share+ show_in_folder- open_in_editor+ open_in_vestra+ delete+'],
    [[pending], false, 'show_info+ view+ share- show_in_folder- open_in_editor+ delete+ download+'],
    [[pending, local], false, 'show_info- view- share+ show_in_folder- open_in_editor+ delete+ download+'],
    [[downloaded], true, 'show_info+ view+ share+ show_in_folder+ open_in_editor+ open_in_vestra+ delete+'],
  ];
  for (const [list, vestra, expected] of cases) assert.strictEqual(rules(list, vestra), expected);
});

test('device errors, the library alert, sync status and the date change', async () => {
  const page = await modelPage();
  page.answer('AddMedia', [media({ zemi: 'm1', is_proxy: true, download_status: 0 })], 'automatic');
  const d = page.bridges.KavexDeviceService;
  d.ImportFinish.emit(JSON.stringify({ device_id: 'cam1', error_code: 11018 }));
  d.ImportFinish.emit(JSON.stringify({ device_id: 'cam1', error_code: 0 }));
  d.DeleteFinish.emit(JSON.stringify({ device_id: 'cam2', error_code: 11018 }));
  page.ZMR.publish('userClickedAlertCta', { alert_id: 'MS100', cta: [{ context: 'm1' }, { context: 'x' }] }, true);
  page.ZMR.publish('userClickedAlertCta', { alert_id: 'OTHER', cta: [{ context: 'y' }] }, true);
  page.bridges.KavexMediaService.MediaSyncStatus.emit(JSON.stringify({ zemi: 'm1', download_status: 2, path: '/local/m1.mp4', count: 1 }));
  page.ZMR.publish('userAdjustDateTime', { dateTime: '2024-01-02T03:04:00', media: ['m1'] }, true);
  // Cloud media follow the network.
  page.answer('AddMedia', [media({ zemi: 'web', file_path: 'https://cloud.example/w.mp4', is_proxy: true, download_status: 0 })], 'automatic');
  page.ZMR.publish('networkAvailable', false, true);
  const offline = page.model.metadata.web.state;
  page.ZMR.publish('networkAvailable', true, true);
  await page.settle();
  eq(page.seen.of('modelFinishErrorImport'), [{ device_id: 'cam1', error_code: 11018 }]);
  eq(page.seen.of('modelFinishDeleteError'), [{ device_id: 'cam2', error_code: 11018 }]);
  eq(page.seen.of('gridScrollToMedia'), [{ zemi: 'm1' }]);
  assert.strictEqual(page.model.metadata.m1.file_path, '/local/m1.mp4');
  assert.strictEqual(page.seen.of('modelUpdateSync').length, 1);
  eq(page.bridges.KavexMediaService.called('changeMediaDateTime'), [['2024-01-02T03:04:00', '["m1"]']]);
  assert.strictEqual(offline, 'unavailable');
  assert.strictEqual(page.model.metadata.web.state, 'available');
  eq(page.seen.of('modelUpdateMetadata'), [['web'], ['web']]);
});

test('library summary counts per subtype, local and cloud', async () => {
  const page = await modelPage();
  const records = [
    media({ subtype: 'still', type: 'photo', file_size: 10, lumitag_count: 1 }),
    media({ subtype: 'video', file_size: 20, lumitag_count: 2 }),
    media({ subtype: 'looping', file_size: 5 }),
    media({ subtype: 'video', file_size: 30, is_proxy: true, lumitag_count: 4, file_path: 'https://c/x' }),
    media({ subtype: 'looping', file_size: 1, is_proxy: true }),
    media({ subtype: 'export', file_size: 7 }),
  ];
  const s = page.model.librarySummary(records);
  assert.strictEqual(s.totalBytes, 42);
  assert.strictEqual(s.totalCloudBytes, 31);
  assert.strictEqual(s.totalPictures, 1);
  assert.strictEqual(s.totalVideos, 1);
  assert.strictEqual(s.totalLoopingVideo, 1);
  assert.strictEqual(s.totalCloudVideos, 1);
  assert.strictEqual(s.totalCloudLoopingVideos, 1);
  assert.strictEqual(s.totalPictureHighlights, 1);
  assert.strictEqual(s.totalVideoHighlights, 2);
  assert.strictEqual(s.totalCloudVideoHighlights, 4);
  assert.strictEqual(Object.keys(s).length, 26);
  // The first full answer reports the start, the shutdown the finish, in one session.
  page.bridges.KavexMediaService.ServiceReady.emit();
  page.answer('MediaInfo', records);
  page.plugin.onStartShutdown.emit();
  await until(page.w, () => page.host.sent.filter((x) => x[0] === 'sendAnalytic').length >= 2);
  const sent = page.host.sent.filter((x) => x[0] === 'sendAnalytic');
  eq(sent.map((x) => x[1]), ['media_library_start', 'media_library_finish']);
  assert.strictEqual(sent[0][2].session_id, sent[1][2].session_id);
  assert.strictEqual(sent[1][2].totalVideos, 1);
});

test('a deletion the media service refuses puts the item back and says why', async () => {
  const page = await modelPage();
  const { w, model, bridges } = page;
  const seen = recordTopics(page, ['modelDeleteMediaFailed']);
  const kept = media({ zemi: 'kept', file_path: '/srv/footage/KAVX0001.MP4' });
  page.answer('AddMedia', [kept], 'automatic');
  await until(w, () => !!model.metadata.kept);
  page.ZMR.publish('userDeleteMedia', { media: [{ zemi: 'kept' }], action_origin_id: 'context_menu' }, true);
  await until(w, () => !model.metadata.kept);
  eq(bridges.KavexMediaService.called('deleteMedia'), [[JSON.stringify([{ zemi: 'kept', file_path: kept.file_path }])]]);
  const why = 'KAVX0001.MP4 lies outside the library folders';
  bridges.KavexMediaService.DeleteMediaFailed.emit(JSON.stringify({ request_id: 'automatic', media: [kept], code: 5, message: why }));
  assert.ok(await until(w, () => !!model.metadata.kept));
  eq(model.allRecords().map((m) => m.zemi), ['kept']);
  await until(w, () => seen.of('modelDeleteMediaFailed').length > 0);
  eq(seen.of('modelDeleteMediaFailed'), [{ media: ['kept'], message: why }]);
});
