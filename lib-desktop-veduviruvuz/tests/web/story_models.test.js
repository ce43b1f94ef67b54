'use strict';
// The story's data: storyboard timing, the stored story and its moment ids, and the undo stack.
const test = require('node:test');
const assert = require('node:assert');
const { storyPage, openedStory, media, song, MEDIA, moment, VIDEO_DIR, VIDEO_FILE, PHOTO_DIR, PHOTO_FILE, eq, near } = require('./story_harness');

const last = (page) => page.of('userUpdateStoryboard').pop();

test('storyboard timing', async () => {
  const page = await storyPage();
  page.start();
  const time = page.ZMR.classes.KavexStoryboardModel.timeStoryboard;
  const beatTimes = page.ZMR.classes.KavexStoryMusicModel.beatTimes;
  const at = (positions) => positions.map((p) => ({ position: p, duration: 40 }));
  const track = (marks, duration) => ({ marks, duration_seconds: duration || 15 });
  const cases = [
    // [what, moments, track, beats, check]
    ['three moments on sets of 1, 2 and 5: two play, no set for four', at([0.5, 0.5, 0.5]), track([[7], [4, 10], [1, 3, 5, 7, 9]]), [],
      (t) => { assert.strictEqual(t.used, 2); assert.strictEqual(t.limit_reached, true); }],
    ['a set for one more moment: no limit', at([0.5]), track([[7], [4, 10]]), [], (t) => assert.strictEqual(t.limit_reached, false)],
    ['the cut on the beat nearest to the midpoint', at([0.5, 0.5]), track([[4, 10]]), beatTimes(120, 0.2, 15),
      (t) => near(t.timing[0].clip_duration, 7.2, 'cut')],
    ['a tie goes to the earlier beat', at([0.5, 0.5]), track([[4, 10]]), beatTimes(60, 0.5, 15), (t) => near(t.timing[1].in_time, 6.5, 'cut')],
    ['the nearest beat at the next mark: the midpoint', at([0.5, 0.5]), track([[4, 5]]), beatTimes(12, 0, 15),
      (t) => near(t.timing[0].clip_duration, 4.5, 'cut')],
    ['no beats: the midpoint', at([0.5, 0.5]), track([[4, 10]]), [], (t) => near(t.timing[0].clip_duration, 7, 'cut')],
    ['the last clip ends with the track', at([0.5, 0.5]), track([[4, 10]], 15), [],
      (t) => { near(t.timing[1].in_time, 7, 'in'); near(t.timing[1].in_time + t.timing[1].clip_duration, 15, 'out'); }],
    ['the clicked frame plays on its mark', at([0.5, 0.25]), track([[4, 10]]), [],
      (t) => { near(t.timing[0].clip_in_time, 16, 'first'); near(t.timing[1].clip_in_time, 10 - (10 - 7), 'second'); }],
    ['a moment at its source\'s start starts there, missing its mark', at([0]), track([[4]]), [],
      (t) => near(t.timing[0].clip_in_time, 0, 'in point')],
    // A slot never asks more of its source than the source has from the moment's in point.
    ['a late pick in a slot shorter than its source ends with the source', [{ position: 0.9, duration: 12 }, { position: 0.5, duration: 40 }],
      track([[1, 8]]), [], (t) => { near(t.timing[0].clip_duration, 4.5, 'slot'); near(t.timing[0].clip_in_time, 12 - 4.5, 'in point'); }],
    ['a source shorter than its slot keeps the picked frame on its mark', [{ position: 0.5, duration: 40 }, { position: 0.5, duration: 12 }],
      track([[1, 8]], 20), [], (t) => { near(t.timing[1].clip_duration, 15.5, 'slot'); near(t.timing[1].clip_in_time, 6 - 3.5, 'in point'); }],
    ['no set of any fitting length: no storyboard', at([0.5, 0.5]), track([[1, 2, 3]]), [], (t) => assert.strictEqual(t, null)],
  ];
  for (const [what, moments, tr, beats, check] of cases) {
    await test.test(what, () => check(time(moments, tr, beats)));
  }

  // Beats end at once for tempos that are no positive number, or a negative offset (midpoint cuts then).
  for (const [bpm, offset] of [[0, 0], [-5, 0], ['x', 0], [undefined, 0], [null, 0], [120, -1], [Infinity, 0]]) {
    eq(beatTimes(bpm, offset, 30), [], `bpm ${bpm}, offset ${offset}`);
  }
  eq(beatTimes(60, 0.25, 3), [0.25, 1.25, 2.25]);
});

test('a song\'s beats: the precise description, else its tempo from 0; a tempo of 0 cuts at the midpoints', async () => {
  for (const [what, opts, firstCut] of [
    ['precise', { bpm: 90, precise: { beats_per_minute_precise: 60, initial_beat_offset_seconds: 0.4 } }, 7.4],
    ['precise, as a song package gives it', { bpm: 90, packaged: true,
      precise: { beats_per_minute_precise: 60, initial_beat_offset_seconds: 0.4 } }, 7.4],
    ['tempo only', { bpm: 60 }, 7],
    ['tempo 0 from a downloaded template', { bpm: 0 }, 7],
    ['no tempo', { bpm: null }, 7],
  ]) {
    const page = await openedStory({ songs: [song(1, Object.assign({ item: { default: true }, tracks: { 15: [[4, 10]] } }, opts))],
      watch: ['userUpdateStoryboard'] });
    const music = page.of('userUpdateStoryboard').length >= 0 && page.models.music;
    if (what === 'tempo only') eq(music.beatInfo(), { bpm: 60, offset: 0 });
    page.publish('userAddMoment', moment('a', 0.5));
    page.publish('userAddMoment', moment('b', 0.5));
    near(last(page).moments[0].timing.clip_duration, firstCut, what);
  }
});

test('the storyboard on the page: playable and overflow moments, limit and refusal without marks', async () => {
  const page = await openedStory({ songs: [song(1, { item: { default: true }, tracks: { 15: [[7], [4, 10], [1, 3, 5, 7, 9]] } })],
    watch: ['userUpdateStoryboard', 'musicErrorNotice'] });
  ['a', 'b', 'a'].forEach((z, i) => page.publish('userAddMoment', moment(z, 0.2 + i * 0.1)));
  const u = last(page);
  assert.strictEqual(u.action, 'userAddMoment');
  eq([u.playable_moments.length, u.over_flow_moments, u.limit_reached], [2, [u.moments[2].id], true]);
  eq(u.moments[2].timing.clip_duration, 0, 'overflow plays nothing');
  eq(page.models.storyboard.getPlayableMoments().map((m) => m.zemi), ['a', 'b']);

  // Without marks a moment is refused with the music notice.
  page.models.music.track = null;
  page.publish('userAddMoment', moment('b', 0.5));
  eq(page.of('musicErrorNotice'), [{ text: 'We have encountered an issue loading music, please restart application and try again.' }]);
  assert.strictEqual(page.models.storyboard.order.length, 3);
});

test('the stored story comes back on reload; ids stay distinct; a removed source takes its moments', async () => {
  const outros = [{ id: 0, media_type: 'video', duration: 4, folder_path: VIDEO_DIR, sizes: [{ file_name: VIDEO_FILE }], banner: 'a.png' },
    { id: 3, media_type: 'photo', duration: 3, folder_path: PHOTO_DIR, sizes: [{ file_name: PHOTO_FILE }], banner: 'b.png' }];
  const songs = [song(1, { item: { default: true }, tracks: { 15: [[7], [4, 10], [3, 7, 11]], 30: [[10], [8, 20], [5, 15, 25]] } }),
    song(2, { tracks: { 15: [[7], [4, 10], [3, 7, 11]], 30: [[10], [8, 20], [5, 15, 25]] } })];
  const records = [media({ guid: 'a' }), media({ guid: 'b' }), media({ guid: 'c' })];
  const first = await openedStory({ songs, media: records, outros, watch: ['userUpdateStoryboard'] });
  first.publish('userAddMoment', moment('a', 0.5));
  first.publish('userAddMoment', moment('b', 0.3));
  first.publish('userAddMoment', first.models.storyboard.getMoment(0) && moment('c', 0.7));
  const order = first.models.storyboard.order.slice();
  first.models.storyboard.setMomentsOrder([order[2], order[0], order[1]]);
  first.publish('userChangeDuration', { duration: 15 });
  first.publish('userSelectTrack', { catalog_id: '2', add_to_video: true, from_click: true });
  first.settle(10);
  first.publish('userOpenBumpers', {});
  first.publish('userSelectBumper', { id: 3 });
  first.publish('userApplyBumpers', {});
  const stored = JSON.parse(first.settings._storage.veduviruvuz_state);
  eq([stored.source_zemis, stored.selected_duration, stored.selected_song_id, stored.selected_outro_id], [['c', 'b', 'a'], 15, '2', 3]);

  const second = await storyPage({ storage: first.settings._storage });
  second.watch(['userUpdateStoryboard', 'userChangeTrack', 'userUndoAction']);
  second.addSongs(...songs);
  second.addMedia(...records);
  second.state.outros = outros;
  second.start();
  second.open({ source: 'RECENTLY_ADDED', media: ['elsewhere'] });
  eq(second.models.story.selected().map((m) => m.zemi), ['c', 'b', 'a'], 'source bin, newest first');
  eq(second.models.storyboard.order, [order[2], order[0], order[1]], 'storyboard order');
  eq(second.models.music.track.duration_seconds, 15, 'story length');
  eq(second.of('userChangeTrack').pop().song_id, '2', 'song');
  const s = second.models.storyboard.state;
  eq([s.get('selected_outro_id'), s.get('selected_outro_duration'), s.get('selected_outro_filepath'), s.get('selected_outro_banner')],
    [3, 3, MEDIA.photo, PHOTO_DIR + '/b.png'], 'outro');
  // Replayed moments enter no undo stack, and new ones get ids above the stored ones.
  eq([second.models.storyboard.undo.size(), second.of('userUndoAction')], [0, []]);
  second.publish('userAddMoment', moment('a', 0.9));
  assert.ok(second.models.storyboard.order.every((id, i, all) => all.indexOf(id) === i));
  assert.ok(second.models.storyboard.order[3] > Math.max(...order));

  // Removing a source (confirmed) takes it out of the bin, its moment list and the storyboard order.
  second.publish('userRemoveItem', { zemi: 'a', confirmed: true });
  const after = JSON.parse(second.settings._storage.veduviruvuz_state);
  eq([after.source_zemis, Object.keys(after.item_moment_map).sort(), after.moment_order.map((m) => m.zemi).sort()],
    [['c', 'b'], ['b', 'c'], ['b', 'c']]);
  eq(last(second).moments.map((m) => m.zemi).sort(), ['b', 'c']);
});

// A stick pulled out makes its media unavailable: their moments leave the storyboard but stay stored in
// their places, also over a reload while the stick is out, and come back when the stick does.
test('moments of media on a stick that went away come back with the stick, in their places', async () => {
  const songs = [song(1, { item: { default: true }, tracks: { 30: [[10], [8, 20], [5, 15, 25]] } })];
  const records = [media({ guid: 'a' }), media({ guid: 's', file_path: '/media/stick/KX010009.MP4' })];
  const first = await openedStory({ songs, media: records, watch: ['userUpdateStoryboard'] });
  first.publish('userAddMoment', moment('a', 0.2));
  first.publish('userAddMoment', moment('s', 0.5));
  first.publish('userAddMoment', moment('a', 0.8));
  const order = first.models.storyboard.order.slice();
  const stick = order[1];
  const update = (page, state) => page.bridges.KavexMediaService.UpdateMedia.emit(JSON.stringify({ media: [
    Object.assign({}, records[1], { state })] }));
  const stored = (page) => JSON.parse(page.settings._storage.veduviruvuz_state);

  update(first, 'unavailable');
  first.settle(10);
  eq(first.models.storyboard.order, [order[0], order[2]], 'off the storyboard');
  eq(stored(first).moment_order.map((m) => m.id), order, 'kept where they were');
  eq(stored(first).source_zemis, ['s', 'a']);

  // A reload while the stick is out: the media service gives its media as unavailable.
  const second = await storyPage({ storage: first.settings._storage });
  second.addSongs(...songs);
  second.addMedia(records[0], Object.assign({}, records[1], { state: 'unavailable' }));
  second.start();
  second.open({ source: 'RECENTLY_ADDED', media: [] });
  eq(second.models.story.selected().map((m) => m.zemi), ['a']);
  eq(second.models.storyboard.order, [order[0], order[2]]);
  second.publish('userAddMoment', moment('a', 0.5));
  eq(stored(second).moment_order.map((m) => m.zemi), ['a', 's', 'a', 'a'], 'still kept, a new one beside them');

  // The stick is back.
  second.addMedia(records[1]);
  update(second, 'available');
  second.settle(10);
  eq(second.models.story.selected().map((m) => m.zemi), ['s', 'a']);
  eq(second.models.storyboard.order.slice(0, 3), order, 'back in their places');
  eq(second.models.storyboard.getMoment(stick).position, 0.5);
  eq(stored(second).moment_order.map((m) => m.id).slice(0, 3), order);
  // Removed for good only when the library says so.
  second.bridges.KavexMediaService.RemoveMedia.emit(JSON.stringify({ media: [records[1]] }));
  second.settle(10);
  eq(stored(second).moment_order.map((m) => m.zemi), ['a', 'a', 'a']);
});

test('moment ids: 10,000 over two reloads are distinct; a stored random id lifts the counter', async () => {
  const page = await storyPage();
  page.start();
  const State = page.ZMR.classes.KavexStoryState;
  // Every hundredth moment is stored (storing rewrites the whole state); the rest only take ids.
  const ids = new Set();
  for (let round = 0; round < 2; round++) {
    State.reset();
    const s = State.instance();
    s.restored = true;
    for (let i = 0; i < 5000; i++) {
      const id = s.nextMomentId();
      ids.add(id);
      if (i % 100 === 99) s.addMoment({ id, zemi: 'z' + (i % 7), position: 0.5, frame: 1, total_frames: 2, duration: 1 });
    }
  }
  assert.strictEqual(ids.size, 10000);

  page.settings._storage.veduviruvuz_state = JSON.stringify({ source_zemis: ['a'], item_moment_map: { a: [{ id: 99998, zemi: 'a' }] },
    moment_order: [{ id: 4711, zemi: 'a' }] });
  State.reset();
  assert.strictEqual(State.instance().nextMomentId(), 99999);
  // A state of the wrong kind starts afresh instead of failing.
  page.settings._storage.veduviruvuz_state = '[1, 2]';
  State.reset();
  eq(State.instance().get('source_zemis'), []);
});

test('undo: what is pushed, what is popped together, when it is ignored, and a reset', async () => {
  const page = await openedStory({ watch: ['userUndoAction', 'userUpdateStoryboard'],
    songs: [song(1, { item: { default: true } }), song(2)] });
  const undo = page.models.storyboard.undo;
  const topics = () => undo.stack.map((e) => e.topic);
  page.publish('userAddMoment', moment('a', 0.5));
  eq(page.of('userUndoAction'), [{ topic: 'no-op', size: 1 }], 'the first push enables Undo');
  page.publish('userAddMoment', moment('b', 0.4));
  page.publish('userAddMoment', moment('a', 0.8));
  const order = page.models.storyboard.order.slice();
  assert.strictEqual(page.models.storyboard.setMomentsOrder(order.slice()), false, 'the same order changes nothing');
  page.models.storyboard.setMomentsOrder([order[1], order[0], order[2]]);
  page.publish('userChangeDuration', { duration: 15, previous_duration: 30 });
  page.publish('userSelectTrack', { catalog_id: '2', is_active: true, add_to_video: false });
  page.settle(10);
  page.publish('userSelectTrack', { view: 'edit', catalog_id: '2', previous_catalog_id: '1', add_to_video: true, from_click: true });
  page.settle(10);
  eq(topics(), ['userAddMoment', 'userAddMoment', 'userAddMoment', 'userUpdateStoryboard', 'userChangeDuration', 'userSelectTrack']);

  // Clearing the storyboard pushes one removal per moment; one Undo brings them all back in order.
  const before = page.models.storyboard.order.slice();
  page.publish('userResetVeduviruvuz', { confirmed: true, storyboard_only: true });
  eq(page.models.storyboard.order, []);
  eq(topics().slice(6), ['userRemoveMoment', 'userRemoveMoment', 'userRemoveMoment']);
  const menu = (id) => page.publish('userClickedMenu', { action: { objectName: id } });
  page.seen.length = 0;
  menu('undoMenuItem');
  eq(page.of('userUndoAction').map((u) => [u.topic, u.size]), [['userRemoveMoment', 8], ['userRemoveMoment', 7], ['userRemoveMoment', 6]]);
  eq(page.models.storyboard.order, before);

  // The song and the length come back, then the reorder, which also clears the selection.
  menu('undoMenuItem');
  page.settle(10);
  eq(page.models.storyboard.state.get('selected_song_id'), '1');
  menu('undoMenuItem');
  page.settle(10);
  eq(page.models.storyboard.state.get('selected_duration'), 30);
  page.watch(['userSelectMoment']);
  menu('undoMenuItem');
  eq(page.models.storyboard.order, order);
  eq(page.of('userSelectMoment').pop(), { id: '' });

  // Nothing while a preview plays or the music list shows.
  page.publish('userPreviewStoryboard', {});
  menu('undoMenuItem');
  page.publish('userPauseStoryboard', {});
  page.publish('userSelectTrack', { view: 'music' });
  menu('undoMenuItem');
  eq(topics().length, 3);
  page.publish('userSelectTrack', { cancel: true, view: 'edit' });
  page.settle(10);
  menu('undoMenuItem');
  eq(topics().length, 2);
  eq(page.models.storyboard.order, order.slice(0, 2), 'the last add undone');

  page.publish('userResetVeduviruvuz', { confirmed: true });
  eq([undo.size(), page.of('userUndoAction').pop()], [0, { topic: 'no-op', size: 0 }]);
});

// Opened with nothing, the story still asks the media service for its (empty) set, and is answered by it.
test('a story opened with no media asks the media service for an empty set', async () => {
  const page = await storyPage();
  page.addSongs(song(1, { item: { default: true } }));
  page.start();
  page.open({ media: [] });
  eq(page.bridges.KavexMediaService.called('getMediaSet'), [['KavexStoryModel', '[]']]);
  eq(page.models.story.selected(), []);
});
