'use strict';
// The story's song, its outro and the editing of one moment.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { storyPage, openedStory, media, song, MEDIA, plain, VIDEO_DIR, VIDEO_FILE, PHOTO_DIR, PHOTO_FILE, eq, near, moment } = require('./story_harness');

const TRACKS = { 15: [[7], [4, 10], [3, 7, 11]], 30: [[10], [8, 20], [5, 15, 25]] };

test('the catalogue: sorted by title with the default first, a stored song found by its global id, lengths', async () => {
  const songs = [song('z', { item: { title: 'Zed', default: true }, tracks: TRACKS }), song('m', { item: { title: 'mid' }, tracks: TRACKS }),
    song('a', { item: { title: 'Alpha' }, tracks: TRACKS }), song('b', { item: { title: 'Beta', active: false }, tracks: TRACKS }),
    song('12', { item: { title: 'Found', song_guid: 'guid-x' }, tracks: TRACKS }),
    song('n', { item: { title: 'No flag', active: undefined }, tracks: TRACKS })];
  const stored = { veduviruvuz_state: JSON.stringify({ selected_song_id: '7', selected_song_guid: 'guid-x', selected_duration: 20 }) };
  const page = await storyPage({ storage: stored });
  page.watch(['userChangeTrack', 'modelPublishMusic']);
  page.addSongs(...songs);
  page.start();
  page.open({});
  const music = page.models.music;
  eq(music.ids, ['z', 'a', '12', 'm'], 'only songs marked active, not those without the flag');
  eq(page.models.storyboard.state.get('selected_song_id'), '12', 'the stored song under its new id');
  eq(page.bridges.KavexMusicService.called('SongTemplateRequest'), [['12']]);
  eq(page.of('userChangeTrack'), [{ is_active: false, add_to_video: true, song_id: '12' }]);
  eq(music.track.duration_seconds, 15, '20 s: the tie goes to the shorter track');
  eq([music.track.file_path, music.track.beats_per_minute], [path.dirname(MEDIA.audio), 120]);

  const nearest = page.ZMR.classes.KavexStoryMusicModel.nearestLength;
  const L = [8, 15, 30, 45, 60, 90];
  eq([[20, 23, 8, 7, 200, 37.5, 'x'].map((v) => nearest(L, v))], [[15, 30, 8, 8, 90, 30, 8]]);
  page.publish('userChangeDuration', { duration: 23 });
  page.settle(10);
  eq([music.track.duration_seconds, page.of('userChangeTrack').pop().song_id], [30, '12'], '23 s: the 30 s track');

  // Without a default and without a match there is no song.
  const empty = await storyPage();
  empty.start();
  empty.open({});
  assert.ok(empty.logs.some((l) => l.includes('ERROR: NO SONG TO LOAD!')));
});

test('songs: tags filter, the recent list, sampling, a broken template and waveforms', async () => {
  const songs = [song(1, { item: { default: true, genre: 'Pop', vibes: ['Chill'] } }), song(2, { item: { genre: 'Rock', vibes: ['Happy'] } }),
    song(3, { item: { genre: 'Jazz', vibes: ['Happy', 'Epic'] } }), song(4)];
  const page = await openedStory({ songs, watch: ['userSelectTag', 'userChangeTrack', 'modelUpdateWaveform'] });
  for (const [tag, ids] of [['Rock', ['2', '4']], ['Happy', ['2', '3', '4']], ['Epic', ['3']], ['None', []]]) {
    page.publish('userSelectTag', { tag: 'translated ' + tag, en_tag: tag });
    eq(page.of('userSelectTag').pop(), { filtered_track_ids: ids, filtered_by_tag: 'translated ' + tag }, tag);
  }

  // A sample plays the story with the song but keeps the stored one; an added song joins the recent list.
  page.publish('userSelectTrack', { catalog_id: '3', is_active: true, add_to_video: false });
  page.settle(10);
  eq(page.of('userChangeTrack').pop(), { is_active: true, add_to_video: false, song_id: '3' });
  eq(page.models.storyboard.state.get('selected_song_id'), '1');
  for (const id of ['3', '2', '3']) {
    page.publish('userSelectTrack', { catalog_id: id, add_to_video: true, from_click: true });
    page.settle(10);
  }
  eq([page.settings._storage.recently_used_track_ids, page.models.storyboard.state.get('selected_song_id')], ['3,2', '3']);
  page.publish('userStartSaveStoryboard', {});
  eq(page.settings._storage.recently_used_track_ids, '');

  page.state.templates['4'] = '{"tracks": [';
  const changes = page.of('userChangeTrack').length;
  page.publish('userSelectTrack', { catalog_id: '4', is_active: true });
  page.settle(10);
  assert.ok(page.logs.some((l) => l.includes('Error new song template: ')));
  assert.strictEqual(page.of('userChangeTrack').length, changes, 'a broken song changes nothing');

  const wave = page.bridges.KavexMusicService;
  page.models.music.bundle().getWaveformData({ song_id: '3', duration: 15, sample_size: 200 });
  eq(wave.last('WaveformDataRequest'), ['3', '15', '200', '', '']);
  wave.WaveformDataResponse.emit(JSON.stringify({ song_id: '3', num_samples: 4, duration_secs: 15, offset_duration: 0, waveform_data: '' }));
  assert.ok(page.logs.some((l) => l.includes('WARNING! Cannot update waveform without waveform data')));
  wave.WaveformDataResponse.emit(JSON.stringify({ song_id: '3', num_samples: 4, duration_secs: 15, offset_duration: 0,
    waveform_data: '[0.1,0.5,0.2,0.9]' }));
  page.settle();
  eq(page.of('modelUpdateWaveform').pop().samples, [0.1, 0.5, 0.2, 0.9]);
});

test('outros: the catalogue, select, preview, apply; folders with backslashes', async () => {
  const outros = [{ id: 3, media_type: 'photo', duration: 3, folder_path: PHOTO_DIR, sizes: [{ file_name: PHOTO_FILE }], banner: 'b.png' },
    { id: 0, media_type: 'video', duration: 4, folder_path: VIDEO_DIR, sizes: [{ file_name: VIDEO_FILE }], banner: 'a.png' }];
  const page = await openedStory({ outros, watch: ['modelPauseBumper', 'userCloseBumpers', 'modelSelectBumper'] });
  const bumpers = page.models.bumpers;
  eq(bumpers.ids, ['0', '3'], 'sorted by id');
  eq(page.models.storyboard.state.get('selected_outro_filepath'), MEDIA.video, 'the default outro applied');
  const player = page.bridges.KavexEditPlayer;
  player.clear();
  page.publish('userOpenBumpers', {});
  eq(page.of('modelSelectBumper').pop().id, 0);
  page.publish('userSelectBumper', { id: 3 });
  const doc = page.lastDocument();
  const entry = doc.playlist.video_tracks['0'].entries[0];
  eq([entry.type, entry.file_path_sequence_explicit, entry.playback_duration_seconds], ['still_image_set', [MEDIA.photo], 3]);
  eq(player.last('SetPlayList').slice(1), [false, 16, 9]);
  eq(player.last('SetPlaySpeed'), [0]);
  page.publish('userPreviewBumper', {});
  eq([page.bridges.KavexEditAudibilizer.last('SetNormalizedVolume'), player.last('SetNormalizedPlayheadLocation'), player.last('SetPlaySpeed')],
    [[0.5], [0], [1]]);
  page.publish('userApplyBumpers', {});
  const s = page.models.storyboard.state;
  eq([s.get('selected_outro_id'), s.get('selected_outro_duration'), s.get('selected_outro_filepath'), s.get('selected_outro_banner')],
    [3, 3, MEDIA.photo, PHOTO_DIR + '/b.png']);
  assert.strictEqual(page.of('userCloseBumpers').length, 1);

  // "No outro" stores none and has nothing to preview.
  page.publish('userOpenBumpers', {});
  page.publish('userSelectBumper', { id: -1 });
  player.clear();
  page.publish('userPreviewBumper', {});
  eq(player.called('SetPlaySpeed'), []);
  page.publish('userApplyBumpers', {});
  eq([s.get('selected_outro_id'), s.get('selected_outro_filepath')], [-1, null]);

  const outroPath = page.ZMR.classes.KavexBumpersModel.outroPath;
  for (const [folder, expected] of [['C:\\Kavex\\Outros', 'C:\\Kavex\\Outros\\a.mp4'], ['/srv/outros', '/srv/outros/a.mp4'],
    ['\\share', '\\share/a.mp4']]) {
    assert.strictEqual(outroPath({ folder_path: folder, sizes: [{ file_name: 'a.mp4' }] }), expected, folder);
  }
  assert.strictEqual(outroPath({ folder_path: '/x', sizes: [] }), null);
});

test('moment editing: colour sliders, warmth, framing, rotation, slip, frames and waveform samples', async () => {
  const page = await openedStory({ watch: ['userUpdateVideoEffects', 'modelMomentMetadataUpdate', 'userUpdateStoryboard',
    'scrubManualMoment'],
    media: [media({ guid: 'a', height: 960 }), media({ guid: 'b' })] });
  const M = page.ZMR.classes.KavexManualEditModel;
  for (const [kind, low, centre, high] of [['brightness', 0, 1, 2], ['contrast', 0.5, 1, 2], ['shadows', 0, 1, 2],
    ['vibrance', 0, 1, 4], ['warmth', 0, 1, 2]]) {
    eq([-100, 0, 100, -200].map((s) => M.sliderToValue(kind, s)), [low, centre, high, low], kind);
    eq([low, centre, high].map((v) => M.valueToSlider(kind, v)), [-100, 0, 100], kind + ' back');
  }
  for (const w of [0, 0.5, 1, 1.5, 2]) near(M.warmthOf(M.warmthGains(w)), w, 'warmth ' + w);
  eq(M.warmthGains(1), { rgain: 1, ggain: 1, bgain: 1 });

  page.publish('userAddMoment', moment('a', 0.5));
  page.publish('userAddMoment', moment('b', 0.5));
  const id = page.models.storyboard.order[0];
  page.publish('userOpenMoment', { moment: id });
  const edit = page.models.manualEdit;
  assert.strictEqual(edit.moment.subtype, 'video');
  page.publish('userChangeMomentImageSettings', { brightness: 100, warmth: -100 });
  eq(page.of('userUpdateVideoEffects').pop(), { effects: { enhance_brightness: { fx: 'brightness', enable: 1, amount: 2 },
    enhance_warmth: { fx: 'cdl', enable: 1, rgain: 0.5, ggain: 0.75, bgain: 1 } }, track: 0, entry: 0 });

  // Panning needs a zoom: within half the part the zoom cuts off, through the output's mouse.
  eq(edit.zoomMax(), 2, 'zoom up to source height / 480');
  page.publish('manualEditActionSelect', { action: 'manualEditFraming' });
  edit.outputSize = () => [400, 300];
  const gl = page.bridges.KavexOpenGL;
  const drag = (dx, dy) => { gl.mousePress.emit(200, 150); gl.mouseMove.emit(200 - dx, 150 - dy); gl.mouseRelease.emit(); page.settle(); };
  drag(100, 0);
  eq(edit.moment.effects.framing || null, null, 'zoom 1: no pan');
  page.publish('userChangeMomentFraming', { zoom: 2 });
  drag(100, -30);
  near(edit.moment.effects.framing.horizontal, 0.125, 'h');
  near(edit.moment.effects.framing.vertical, -0.05, 'v');
  drag(4000, 4000);
  eq([edit.moment.effects.framing.horizontal, edit.moment.effects.framing.vertical], [0.25, 0.25]);
  drag(-9000, -9000);
  eq([edit.moment.effects.framing.horizontal, edit.moment.effects.framing.vertical], [-0.25, -0.25]);
  assert.ok(gl.called('changeCursorClosedHandCursor').length > 0);
  page.publish('userChangeMomentFraming', { zoom: 9 });
  eq(edit.moment.effects.framing.zoom, 2, 'zoom kept to its maximum');

  for (const [change, rotation] of [[{ rotate: true }, 90], [{ horizon: -5 }, 85], [{ rotate: true }, 175], [{ rotate: true }, 265],
    [{ rotate: true }, 355], [{ horizon: 3 }, 3]]) {
    page.publish('userChangeMomentFraming', change);
    eq(edit.moment.effects.framing.rotation, rotation, JSON.stringify(change));
  }
  // Colour, framing and pan changes go to the loaded list as effects; only a new sound mix reloads the moment.
  eq(page.of('scrubManualMoment'), [], 'no reload while sliding or panning');
  page.publish('userChangeMomentAudioMix', { music: 0.5 });
  eq(page.of('scrubManualMoment'), [{ position: 0 }]);

  // Slip: refused when the clip would start before its source or at its end, or its mark pass the end (-16.5, 24.5, 21).
  const t = edit.moment.timing;
  eq([t.in_time, t.mark_time, t.clip_duration, t.clip_in_time], [0, 4, 7, 16]);
  const before = plain(edit.moment);
  for (const seconds of [-16.5, 24.5, 21]) {
    assert.strictEqual(edit.bundle().slipBy(seconds), false, 'refused ' + seconds);
    eq(edit.moment, before);
  }
  assert.strictEqual(edit.bundle().slipBy(-6), true);
  eq([edit.moment.timing.clip_in_time, edit.moment.frame], [10, 419]);
  near(edit.moment.position, 419 / 1200, 'position');
  eq(edit.bundle().getSlipWindow(), { start: 3, duration: 21, frames: [89, 179, 269, 359, 449, 539, 629] });
  eq(edit.timeToFrame(1), 29, 'time to frame floors');

  edit.waveform = { samples: Array.from({ length: 100 }, (x, i) => i), num_samples: 100, duration_secs: 10, offset_duration: 0 };
  edit.moment.timing = { in_time: 2, clip_duration: 1, mark_time: 4, clip_in_time: 10 };
  eq(edit.waveformSamples(20), [20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29]);
  eq(edit.waveformSamples(0), []);

  // A picture of the moment with an effect: its own list under a new key, answered once, then dropped.
  const gen = page.bridges.KavexThumbnailGenerator;
  let jpeg = null;
  const request = edit.bundle().getPixmapWithEffect({ fx: 'vibrance', enable: 1, amount: 3 }, (j) => { jpeg = j; });
  const [doc, key] = gen.last('addPlaylist');
  eq(JSON.parse(doc).playlist.video_tracks['0'].entries[0].effects[0].manual_edit_effect.amount, 3);
  eq(gen.last('queueThumbnailPixmapRequest'), [request, key, 419, 0]);
  assert.match(key, /^[0-9a-f-]{36}$/);
  page.plugin.thumbnailGenerationReady.emit(request, 'QUJD');
  page.plugin.thumbnailGenerationReady.emit(request, 'again');
  eq([jpeg, gen.last('remove')], ['QUJD', [key]]);

  // Apply writes the copy back: the storyboard, the state's record and a notice.
  page.publish('userChangeMomentAudioMix', { music: 0.4, source: 0.8 });
  page.publish('userApplyMomentChanges', {});
  const stored = page.models.storyboard.getMoment(id);
  eq([stored.audio_mix, stored.effects.enhance_brightness.amount, stored.frame], [{ music: 0.4, source: 0.8, volume: 1 }, 2, 419]);
  eq(page.of('modelMomentMetadataUpdate').pop(), { zemi: 'a', id });
  const state = JSON.parse(page.settings._storage.veduviruvuz_state);
  eq(state.moment_order.filter((m) => m.id === id).map((m) => m.frame), [419]);
  eq(state.item_moment_map.a.map((m) => m.frame), [419]);
  page.publish('userCloseMoment', {});
  assert.strictEqual(edit.moment, null);
});
