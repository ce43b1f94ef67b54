'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { dialogPage, until } = require('./dialog_harness');

async function dialogs() {
  const p = await dialogPage();
  p.d = p.w.KavexMediaDialogs.install({ stringsFolder: 'qrc-media:/dialogs/' });
  await until(p.w, () => p.d.info.strings.loaded());
  for (const t of ['userCloseInfo', 'userDisplayAdjustDateTime', 'userAdjustDateTime', 'userDeleteMedia']) p.watch(t);
  p.topics = (t) => p.seen.filter((s) => s[0] === t).map((s) => s[1]);
  p.text = (sel) => p.q(sel).textContent;
  return p;
}

test('information texts', async () => {
  const p = await dialogs();
  const f = p.w.KavexMediaDialogs.format;
  for (const [r, want] of [
    [{ width: 2704, height: 1520 }, '2.7K'], [{ width: 2704, height: 2028 }, '2.7K (4:3)'],
    [{ width: 2704, height: 1440 }, '2.7K (17:9)'], [{ width: 1920, height: 1080, is_broadlens: true }, '1920x1080 S'],
    [{ width: 848, height: 480 }, 'WVGA'], [{ width: 3840, height: 2160 }, '4K'], [{ width: 4096, height: 2160 }, '4K (17:9)'],
    [{ width: 4000, height: 3000 }, '4K (4:3)'], [{ width: 5120, height: 2880 }, '5120x2880']]) {
    assert.strictEqual(f.resolution(r), want, JSON.stringify(r));
  }
  for (const [r, want] of [[{ frame_rate: 1001, frame_scale: 30000 }, '30 FPS'], [{ frame_rate: 2, frame_scale: 25 }, '12.5 FPS'],
    [{ frame_rate: 1001, frame_scale: 60000 }, '60 FPS'], [{ frame_scale: 30000 }, ''], [{ frame_rate: 0, frame_scale: 1 }, '']]) {
    assert.strictEqual(f.fps(r), want, JSON.stringify(r));
  }
  for (const [s, want] of [[75, '1:15'], [3725, '01:02:05'], [0, '0:01'], [59.9, '0:59']]) assert.strictEqual(f.length(s), want, String(s));
  for (const [b, step, want] of [[1536, 1024, '1.50 KB'], [1536, 1000, '1.54 KB'], [0, 1024, '0 Byte'], [500, 1024, '500 Bytes'],
    [1048000, 1024, '1023 KB'], [3 * 1073741824, 1024, '3.00 GB']]) {
    assert.strictEqual(f.bytes(b, step), want, b + '/' + step);
  }
  for (const [r, want] of [[{ file_size_bytes: 10000000, duration: 10 }, '8 Mb/s'], [{ bitrate: 60000000, file_size_bytes: 1, duration: 1 }, '57 Mb/s'],
    [{ file_size_bytes: 10000000 }, ''], [{ bitrate: 60000000, file_path: 'https://cloud.example/v' }, ''], [{ bitrate: 700 }, '700 b/s']]) {
    assert.strictEqual(f.bitRate(r), want, JSON.stringify(r));
  }
  for (const [r, want] of [[{ type: 'video', codec: 'avc1' }, 'Video H264'], [{ type: 'video', codec: 'hev1' }, 'Video HEVC'],
    [{ type: 'video', codec: 'hvc1' }, 'Video HEVC'], [{ type: 'burst', codec: 'jpeg' }, 'Burst'], [{ type: 'photo', subtype: 'timelapse' }, 'Time Lapse'],
    [{ type: 'photo' }, 'Photo']]) {
    assert.strictEqual(f.kind(r, p.d.info.strings), want, JSON.stringify(r));
  }
  // Steps of 1000, as the desktop's file manager counts; a recording in chapter files counts them all.
  for (const [r, want] of [[{ type: 'burst', total_size: 2048, file_size_bytes: 5 }, '2.05 KB'], [{ type: 'video', file_size: 1536 }, '1.54 KB'],
    [{ type: 'video', file_size_bytes: 0, file_size: 0 }, ''], [{ type: 'video', file_size: 64000000000 }, '64.0 GB'],
    [{ type: 'video', file_size_bytes: 2000000, item_count: 1, total_size: 3000000 }, '3.00 MB']]) {
    assert.strictEqual(f.size(r), want, JSON.stringify(r));
  }
  // The library's records carry the day in "date" and the whole recording time in "date_unformatted".
  for (const [r, time] of [[{ date: '2026-03-01', date_unformatted: '2026-03-01T08:05:00' }, ' 8:05 AM'],
    [{ date: '2026-03-01T22:40:00' }, ' 10:40 PM']]) {
    const text = f.created(r, p.d.info.strings);
    assert.ok(text.endsWith(time) && text.indexOf('2026') >= 0, JSON.stringify(r) + ' -> ' + text);
  }
});

test('information dialog: video and photo views, cloud media hide bit rate and file, the date opens the date dialog', async () => {
  const p = await dialogs();
  const rowShown = (k) => p.shown('.media-info--row-' + k);
  p.w.KavexMediaDialogs.showInfo({ zemi: 'v', type: 'video', codec: 'avc1', width: 2704, height: 1520, frame_rate: 1001,
    frame_scale: 30000, duration: 75, file_size_bytes: 10000000, date: '2026-03-01T10:20:00', is_broadlens: false,
    file_path: '/media/u/CARD/DCIM/<b>KX010001-with-a-very-long-name-that-goes-on-and-on.MP4' });
  await p.settle();
  assert.ok(p.d.info.isOpen());
  assert.strictEqual(p.text('.media-info--row-kind dd'), 'Video H264');
  assert.strictEqual(p.text('.media-info--row-resolution dd'), '2.7K\n30 FPS');
  assert.strictEqual(p.text('.media-info--row-length dd'), '1:15');
  assert.strictEqual(p.text('.media-info--row-bitrate dd'), '1 Mb/s');
  assert.strictEqual(p.text('.media-info--row-size dd'), '10.0 MB');
  assert.ok(!rowShown('megapixels') && !rowShown('frames'));
  assert.strictEqual(p.text('.media-info--file'), '<b>KX010001-with-a-very-long-name-that-goes\u2026.MP4',
    'cut to 48 after a whole word, the extension kept');
  assert.strictEqual(p.q('.media-info--file').getAttribute('title'), '<b>KX010001-with-a-very-long-name-that-goes-on-and-on.MP4');
  const cut = p.w.KavexMediaDialogs.format.fileName;
  for (const [name, want] of [
    ['KAVX0001.MP4', 'KAVX0001.MP4'],
    ['\u00c9t\u00e9 \u00e0 Z\u00fcrich \u2013 \u65e5\u672c long holiday at the lake with friends.MP4',
      '\u00c9t\u00e9 \u00e0 Z\u00fcrich \u2013 \u65e5\u672c long holiday at the lake\u2026.MP4'],
    ['x'.repeat(60) + '.MP4', 'x'.repeat(43) + '\u2026.MP4']]) {
    assert.strictEqual(cut(name), want, name);
    assert.ok(cut(name).length <= 48, name);
  }
  assert.strictEqual(p.q('.media-info--file b'), null, 'names are text');
  assert.strictEqual(p.text('.media-info--header, .kxl-modal--header'), 'INFO');
  p.q('.media-info--file').click();
  assert.deepStrictEqual(p.sent('showInFolder')[0][1].slice(-4), '.MP4');

  p.w.KavexMediaDialogs.showInfo({ type: 'burst', width: 4000, height: 3000, item_count: 10, total_size: 1536,
    date: 'not a date', file_path: 'https://cloud.example/b', bitrate: 5 });
  await p.settle();
  assert.ok(rowShown('megapixels') && rowShown('frames') && !rowShown('resolution') && !rowShown('length') && !rowShown('bitrate'));
  assert.strictEqual(p.text('.media-info--row-megapixels dd'), '12.0 MP');
  assert.strictEqual(p.text('.media-info--row-frames dd'), '10');
  assert.strictEqual(p.text('.media-info--date'), 'INVALID DATE');
  assert.ok(!rowShown('file'), 'a cloud medium has no file');

  p.q('.media-info--date').click();
  await p.settle();
  assert.strictEqual(p.topics('userCloseInfo').length, 1);
  assert.strictEqual(p.topics('userDisplayAdjustDateTime').length, 1);
  assert.ok(p.d.date.isOpen() && !p.d.info.isOpen());

  // A name that is not UTF-8 (bytes as U+F700 + byte) is shown readable; the path sent back is the record's.
  const latin1 = '/m/\uF7C9t\uF7E9/Caf\uF7E9.JPG';
  p.w.KavexMediaDialogs.showInfo({ zemi: 'l', type: 'photo', width: 4000, height: 3000, file_path: latin1 });
  await p.settle();
  assert.strictEqual(p.text('.media-info--file'), 'Caf\u00e9.JPG');
  p.q('.media-info--file').click();
  assert.strictEqual(p.sent('showInFolder').slice(-1)[0][1], latin1);
});

test('date dialog: oldest first, Save only after a valid date is typed, the time read as shown', async () => {
  const p = await dialogs();
  const d = p.d.date;
  const type = (field, value) => { const e = p.q('.date--' + field); e.value = value; e.dispatchEvent(new p.w.Event('input')); };
  const saveOn = () => !p.q('.date--save').disabled;
  const newer = { zemi: 'n', date_unformatted: '2025-06-02T18:45:00', date: '2025-06-02' };
  const older = { zemi: 'o', date_unformatted: '2024-01-05T07:05:00', date: '2024-01-05' };
  p.ZMR.publish('modelPushMedia', { metadata: { n: newer, o: older } }, true);
  p.ZMR.publish('userSelectThumbnails', ['n', 'o'], true);
  p.ZMR.publish('userDisplayAdjustDateTime', {}, true);
  await p.settle();
  assert.ok(d.isOpen());
  assert.strictEqual(p.text('.date--original-date'), '2024-01-05');
  assert.strictEqual(p.text('.date--original-time'), '7:05 AM');
  assert.deepStrictEqual([p.q('.date--month').value, p.q('.date--day').value, p.q('.date--year').value], ['1', '5', '2024']);
  assert.match(p.text('.date--subheading'), /all 2 items/);
  assert.ok(!saveOn());

  p.q('.date--time').value = '9:30 PM';
  p.q('.date--time').dispatchEvent(new p.w.Event('change'));
  assert.ok(!saveOn(), 'a time alone does not enable Save');
  const next = String(new Date().getFullYear() + 1);
  for (const [field, value] of [['year', '1989'], ['year', next], ['month', '13'], ['year', '2023'], ['day', '30'], ['month', '2']]) {
    type(field, value);
    assert.ok(!saveOn(), field + ' ' + value);
  }
  assert.ok(p.q('.date--day').classList.contains('is-error'), '2/30 is no date');
  type('day', '28');
  assert.ok(saveOn());
  p.q('.date--save').click();
  await p.settle();
  assert.deepStrictEqual(p.topics('userAdjustDateTime'), [{ dateTime: '2023-02-28T21:30:00', media: ['o', 'n'] }]);
  assert.ok(!d.isOpen());

  // One medium; Save without touching the time keeps the time shown.
  p.w.KavexMediaDialogs.showDate([newer]);
  assert.strictEqual(p.text('.date--subheading'), 'The date of your selection is shown below. Adjust it, and it will be corrected accordingly.');
  type('day', '3');
  p.q('.date--save').click();
  await p.settle();
  assert.deepStrictEqual(p.topics('userAdjustDateTime')[1], { dateTime: '2025-06-03T18:45:00', media: ['n'] });

  // 24-hour times, and no selection just closes.
  for (const [text, want] of [['18:05', '18:05'], ['7:05', '07:05'], ['12:00 am', '00:00'], ['13:00 PM', null], ['25:00', null], ['7.05', null]]) {
    p.q('.date--time').value = text;
    assert.strictEqual(d.readTime(), want, text);
  }
  p.w.KavexMediaDialogs.showDate([]);
  assert.ok(d.isOpen());
  p.q('.date--save').disabled = false;
  p.q('.date--save').click();
  await p.settle();
  assert.ok(!d.isOpen());
  assert.strictEqual(p.topics('userAdjustDateTime').length, 2);
});

test('delete, missing media and offline notices', async () => {
  const p = await dialogs();
  const one = [{ zemi: 'a', file_path: '/x/a.mp4' }];
  const uploaded = { zemi: 'u', file_path: '/x/u.mp4', in_cloud: true };
  const proxy = { zemi: 'p', file_path: '/cache/p.mp4', is_proxy: true, download_status: 0 };
  const fetched = { zemi: 'f', file_path: '/x/f.mp4', is_proxy: true, download_status: 2 };
  const remote = { zemi: 'r', file_path: 'https://cloud.example/r.mp4' };
  // The words follow what happens: local files go to the trash, cloud copies go for good.
  for (const [media, text] of [
    [one, 'This file will be moved to the Trash.'],
    [one.concat([{ zemi: 'b' }]), 'These files will be moved to the Trash.'],
    [[proxy], 'This file will be permanently deleted from the cloud. This cannot be undone.'],
    [[proxy, remote], 'These files will be permanently deleted from the cloud. This cannot be undone.'],
    [[uploaded], 'This file will be moved to the Trash and permanently deleted from the cloud. Deleting it from the cloud cannot be undone.'],
    [[fetched], 'This file will be moved to the Trash and permanently deleted from the cloud. Deleting it from the cloud cannot be undone.'],
    [one.concat([remote]), 'These files will be moved to the Trash, and those in the cloud will be permanently deleted from it. ' +
      'Deleting them from the cloud cannot be undone.'],
    [one.concat([{ zemi: 'b' }]), 'These files will be moved to the Trash.']]) {
    p.w.KavexMediaDialogs.showDelete(media, 'delete_menu_item');
    await p.settle();
    assert.strictEqual(p.text('.delete--text'), text, JSON.stringify(media));
  }
  p.q('.delete--confirm').click();
  await p.settle();
  assert.deepStrictEqual(p.topics('userDeleteMedia'), [{ media: [{ zemi: 'a', file_path: '/x/a.mp4' }, { zemi: 'b' }],
    action_origin_id: 'delete_menu_item' }]);
  p.ZMR.publish('userClickDeleteMenu', { media: ['zemi-unknown-here'], action_origin_id: 'ml_thumbnail_context_menu' }, true);
  p.q('.delete--confirm').click();
  await p.settle();
  assert.deepStrictEqual(p.topics('userDeleteMedia')[1], { media: ['zemi-unknown-here'], action_origin_id: 'ml_thumbnail_context_menu' },
    'the media go out as they came');
  assert.ok(!p.d.remove.isOpen());
  p.w.KavexMediaDialogs.showDelete(one, 'x');
  p.q('.delete--cancel').click();
  await p.settle();
  assert.strictEqual(p.topics('userDeleteMedia').length, 2);

  // The media service kept an item: its reason is shown as text.
  p.ZMR.publish('modelDeleteMediaFailed', { media: ['a'], message: '<b>a.mp4</b> lies outside the library folders' }, true);
  await p.settle();
  assert.ok(p.d.failed.isOpen());
  assert.strictEqual(p.text('.delete-failed--text'), '<b>a.mp4</b> lies outside the library folders');
  p.q('.delete-failed--ok').click();
  await p.settle();
  assert.ok(!p.d.failed.isOpen());

  p.ZMR.publish('modelPushMedia', { getItem: (z) => (z === 'm' ? { zemi: 'm', state: 'unavailable', file_path: '/media/u/CARD/DCIM/x.MP4' } : null) }, true);
  p.ZMR.publish('userOpenMedia', { zemi: 'm' }, true);
  assert.ok(p.d.missing.isOpen());
  assert.strictEqual(p.text('.missing--text'), 'To view, please connect /media/u/CARD/DCIM/');
  p.q('.missing--ok').click();
  p.ZMR.publish('userOpenMedia', { zemi: 'z', file_path: '/media/u/CARD/y.MP4', state: 'available' }, true);
  assert.ok(!p.d.missing.isOpen(), 'an available medium opens no notice');
  p.ZMR.publish('userOpenMedia', { zemi: 'z', file_path: '/media/u/CARD/<i>y.MP4', state: 'unavailable' }, true);
  assert.strictEqual(p.text('.missing--text'), 'To view, please connect /media/u/CARD/');

  p.w.KavexMediaDialogs.showOffline();
  await p.settle();
  assert.ok(p.d.offline.isOpen());
  assert.strictEqual(p.text('.offline--text'), 'To view or download your Kavex Vault cloud files in Zuno, please connect to the internet.');
});
