'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until } = require('./harness');

test('page analytics: time stamps, durations, deferred sends and shared reports', async () => {
  const { ZMR, w, host } = await connectedPage({ plugin: 'KavexCatalogPlugin' });
  const A = new ZMR.classes.KavexAnalyticsCommon();
  for (const [ms, ts] of [[5, '2024-03-05T04:07:09.005000Z'], [123, '2024-03-05T04:07:09.123000Z']]) {
    assert.strictEqual(A.toKXTimeString(new w.Date(Date.UTC(2024, 2, 5, 4, 7, 9, ms))), ts);
  }
  for (const [s, t] of [[0, '0:01'], [203, '3:23'], [3725, '01:02:05']]) assert.strictEqual(A.toTime(s), t);

  A.deleteMedia([{ file_path: 'https://cloud/x', subtype: 'still' }, { file_path: '/m/a.mp4', subtype: 'video' },
    { file_path: '/m/b.mp4', subtype: 'video' }], 'context_menu_click');
  A.downloadMedia([{ file_path: 'https://cloud/x', subtype: 'still' }], 'player');
  A.beginOpenVeduviruvuz('KavexUIAlert', true);
  assert.strictEqual(host.sent.length, 0, 'sends leave on the next turn');
  await until(w, () => host.sent.length >= 2);
  const del = host.sent.find((s) => s[0] === 'sendAnalytic');
  assert.strictEqual(del[1], 'media_delete_start');
  const counts = Object.entries(del[2]).filter(([k]) => k.startsWith('total'));
  assert.deepStrictEqual(counts.filter(([, v]) => v !== 0), [['totalVideos', 2], ['totalCloudPictures', 1]]);
  assert.strictEqual(counts.length, 12);
  assert.strictEqual(host.sent.filter((s) => s[0] === 'sendAnalytic').length, 1, 'download from the player sends nothing');
  const env = host.sent.find((s) => s[0] === 'sendAnalytic2')[1].event;
  assert.strictEqual(env.action_origin_id, 'ml_alert_drawer');
  assert.match(env.event_action_ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}000Z$/);

  const tel = A.getTelemetry({ has_telemetry: true }, [{ name: 'Kavex Logo', visible: true }]);
  assert.strictEqual(tel.kavex_logo, 'enabled');
  assert.strictEqual(tel.kavex_speedometer, undefined, 'gauges of the list only');
  assert.strictEqual(A.getTelemetry({}, [{ name: 'Kavex Logo', visible: true }]).kavex_speedometer, 'disabled');
  assert.strictEqual(tel.telemetry_enabled_flag, 'true');
  A.setValue('', 1);
  assert.deepStrictEqual(Object.keys(A.store), []);
});
