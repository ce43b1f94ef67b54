'use strict';
// The play-list builder on its own: the documents it writes, field for field.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const documents = require('./documents');
const { MEDIA } = require('./player_harness');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'kavex', 'js', 'kxPlayerPlaylist.js'), 'utf8');
function Builder() {
  const window = {};
  vm.runInNewContext(SOURCE, { window });
  return window.KavexPlayerPlaylist;
}
const Playlist = Builder();
const plain = (v) => JSON.parse(JSON.stringify(v));
const eq = (actual, expected, message) => assert.deepStrictEqual(plain(actual), plain(expected), message);
const node = (gain, at) => ({ node_gain_factor: gain, node_position_seconds: at, version: 1 });

// A play list of one video track holding one updated video entry.
function videoList(update = {}) {
  const b = new Playlist();
  b.addVideoTrack();
  b.addVideoTrackEntry();
  b.updateVideoTrackEntry(Object.assign({ path: MEDIA.video, type: 'video', point_in: 0, duration: 10 }, update));
  return b;
}
const entry = (b, i = 0) => b.data().playlist.video_tracks['0'].entries[i];

test('the initial document and the three entry kinds', () => {
  const b = new Playlist();
  assert.deepStrictEqual(plain(b.data()), {
    version: 1, playlist_interpretation_method: 'template_edl_user',
    playlist: { version: 1, template_lock_state: 'off', playhead_location_normalized: 0, background_color_normalized: [0, 0, 0, 1],
      video_tracks: {}, audio_tracks: {} },
    export_preset: {}, export_file_path: './output.mp4' });
  assert.deepStrictEqual(plain(b.currentIndices()), { track: -1, audio_track: -1, entry: -1, effect: -1 });

  assert.strictEqual(b.addVideoTrack(), 0);
  assert.strictEqual(b.addVideoTrackEntry(), 0);
  assert.deepStrictEqual(plain(entry(b)), { version: 1, type: '', file_path: '', point_in_seconds: 0,
    playback_duration_seconds: 0, terminal_point_edge_behavior: 'clip', mute_audio: 'false', inject_silence: 'false',
    effects: [], cardinal_rotation: 'none',
    telemetry_entry: { version: 1, template_name: 'Viro5_Template_Imperial', files: [], enabled: 'false' } });
  assert.deepStrictEqual(plain(b.data().playlist.video_tracks['0']), { version: 1, has_attached_audio_track: 'true',
    entries: [plain(entry(b))] });

  b.updateVideoTrackEntry({ path: MEDIA.video, point_in: 1.5, duration: 6, mute_audio: true, telemetry_enabled: true });
  const v = entry(b);
  assert.strictEqual(v.type, 'video');
  assert.strictEqual(v.file_path, MEDIA.video);
  assert.strictEqual(v.point_in_seconds, 1.5);
  assert.strictEqual(v.playback_duration_seconds, 6);
  assert.strictEqual(v.mute_audio, 'true');
  assert.deepStrictEqual(plain(v.telemetry_entry), { version: 1, template_name: 'Viro5_Template_Imperial',
    files: [{ version: 1, file_name: MEDIA.video, file_offset_seconds: 0 }], enabled: 'true' });

  assert.strictEqual(b.addPhotoTrackEntry(MEDIA.photo, 3), 1);
  assert.deepStrictEqual(plain(entry(b, 1)), { version: 1, type: 'still_image_set', file_path_sequence_explicit: [MEDIA.photo],
    frame_duration_seconds: 3, playback_duration_seconds: 3, point_in_seconds_source: 0, inject_silence: 'true',
    terminal_point_edge_behavior: 'clamp_absolute', fade_in_duration_seconds: 0, fade_out_duration_seconds: 0, effects: [] });

  assert.strictEqual(b.addAudioTrack(), 0);
  assert.strictEqual(b.addAudioTrackEntry(MEDIA.audio, 9), 0);
  assert.deepStrictEqual(plain(b.data().playlist.audio_tracks['0']), { version: 1, entries: [{ version: 1,
    type: 'standalone_audio', file_path: MEDIA.audio, point_in_seconds: 0, playback_duration_seconds: 9,
    terminal_point_edge_behavior: 'clip' }] });
  assert.deepStrictEqual(plain(b.currentIndices()), { track: 0, audio_track: 0, entry: 1, effect: -1 });
  documents.keep('builder-kinds', b.json());

  // A time-lapse after a video in the same entry: the sequence replaces the file, and back again.
  const s = videoList();
  s.updateVideoTrackEntry({ path: MEDIA.sequence, type: 'timelapse', item_count: 150, frame_rate: 1001, frame_scale: 30000 });
  assert.strictEqual(entry(s).type, 'still_image_set');
  assert.strictEqual(entry(s).file_path, undefined);
  assert.deepStrictEqual(plain(entry(s).file_path_sequence_implicit), { version: 1, initial_file_path: MEDIA.sequence,
    number_of_files_in_sequence: 150 });
  assert.strictEqual(entry(s).inject_silence, 'true');
  documents.keep('builder-timelapse', s.json());
  s.updateVideoTrackEntry({ path: MEDIA.video });
  assert.strictEqual(entry(s).file_path_sequence_implicit, undefined);
  assert.strictEqual(entry(s).frame_rate_precise, undefined);
  assert.strictEqual(entry(s).type, 'video');

  // A copy is a deep one, indices included.
  const c = s.clone();
  c.updateVideoTrackEntry({ duration: 2 });
  assert.strictEqual(entry(s).playback_duration_seconds, 10);
  assert.deepStrictEqual(plain(c.currentIndices()), plain(s.currentIndices()));
});

// The builder's edge cases, each a document the engine must read.
const EDGE_CASES = [
  { name: 'a 4000x3000 source exports at its own size', build: (b) => b.addExportPreset({ width: 4000, height: 3000 }),
    check: (d) => assert.deepStrictEqual([d.export_preset.width, d.export_preset.height], [4000, 3000]) },
  { name: 'a 5184x3888 source exports at 3072x2304', build: (b) => b.addExportPreset({ width: 5184, height: 3888 }),
    check: (d) => assert.deepStrictEqual([d.export_preset.width, d.export_preset.height], [3072, 2304]) },
  { name: 'a 16:9 source above 2304 lines exports at 4096x2304', build: (b) => b.addExportPreset({ width: 5120, height: 2880 }),
    check: (d) => assert.deepStrictEqual([d.export_preset.width, d.export_preset.height], [4096, 2304]) },
  { name: 'a 3 s burst exports at 1001/30000', source: { type: 'burst', path: MEDIA.sequence, item_count: 6, frame_rate: 15000, frame_scale: 30000, duration: 3 },
    build: (b) => b.addExportPreset({ width: 4000, height: 3000, frame_rate: 15000, frame_scale: 30000, type: 'burst', clip_duration: 3 }),
    check: (d) => assert.deepStrictEqual([d.export_preset.frame_rate, d.export_preset.frame_scale], [1001, 30000]) },
  { name: 'a 3 s burst previews at 1001/30000', source: { type: 'burst', path: MEDIA.sequence, item_count: 6, frame_rate: 15000, frame_scale: 30000, duration: 3 },
    build: (b) => b.addPlaybackPreset({ width: 4000, height: 3000, frame_rate: 15000, frame_scale: 30000, type: 'burst', clip_duration: 3 }),
    check: (d) => assert.deepStrictEqual(plain(d.playback_preset), { version: 1, width: 4000, height: 3000, frame_rate: 1001,
      frame_scale: 30000, audio_sample_rate: 48000 }) },
  { name: 'a 6 s time-lapse keeps its own rate', source: { type: 'timelapse', path: MEDIA.sequence, item_count: 12, frame_rate: 15000, frame_scale: 30000, duration: 6 },
    build: (b) => b.addExportPreset({ frame_rate: 15000, frame_scale: 30000, type: 'timelapse', clip_duration: 6 }),
    check: (d) => assert.deepStrictEqual([d.export_preset.frame_rate, d.export_preset.frame_scale], [15000, 30000]) },
  { name: 'a 90-degree clip is written as the engine\'s 270 and letter-boxed', build: (b) => b.updateVideoTrackEntry({ rotation: 'ninety_degrees' }),
    check: (d, e) => assert.deepStrictEqual([e.cardinal_rotation, e.auto_fit], ['two_hundred_seventy_degrees', 'letter_or_pillar_box']) },
  { name: 'a 270-degree clip is written as the engine\'s 90', build: (b) => b.updateVideoTrackEntry({ rotation: 'two_hundred_seventy_degrees' }),
    check: (d, e) => assert.deepStrictEqual([e.cardinal_rotation, e.auto_fit], ['ninety_degrees', 'letter_or_pillar_box']) },
  { name: 'a half turn and no rotation keep their names', build: (b) => b.updateVideoTrackEntry({ rotation: '' }),
    check: (d, e) => assert.deepStrictEqual([e.cardinal_rotation, e.auto_fit], ['none', undefined]) },
  { name: '"camera" is never in "fxorder", "geometry" moves to its end',
    build: (b) => {
      b.addEffectToVideoTrackEntry('camera', { spherical: 1, srcLens: 'viro4', lensKavex: 'rectilinear' });
      b.addEffectToVideoTrackEntry('geometry', { fx: 'geometry', enable: 1, rotation: 0, vertical: 0.1, horizontal: 0, zoom: 1.1 });
    },
    check: (d, e) => {
      assert.deepStrictEqual(plain(e.effects[0].fxorder), ['color_lut', 'geometry']);
      assert.strictEqual(e.effects[0].camera.lensKavex, 'rectilinear');
      assert.strictEqual(e.effects.length, 1);
    } },
  { name: '"source" 0.5 at volume 1 is a flat two-node ramp of 0.5', build: (b) => b.updateVideoTrackEntry({ point_in: 2.0004, duration: 10, audio_mix: { source: 0.5, volume: 1 } }),
    check: (d, e) => assert.deepStrictEqual(plain(e.channel_mapped_ramped_audio_gain), { version: 1,
      channels: { 0: [node(0.5, 2.001), node(0.5, 12)], 1: [node(0.5, 2.001), node(0.5, 12)] } }) },
  { name: 'without "source" the clip\'s own sound is silent', build: (b) => b.updateVideoTrackEntry({ audio_mix: { volume: 1 } }),
    check: (d, e) => assert.deepStrictEqual(plain(e.channel_mapped_ramped_audio_gain.channels['0']), [node(0, 0), node(0, 10)]) },
];

test('edge cases of the builder', () => {
  for (const c of EDGE_CASES) {
    const b = new Playlist();
    b.addVideoTrack();
    b.addVideoTrackEntry();
    b.updateVideoTrackEntry(Object.assign({ path: MEDIA.video, type: 'video', point_in: 0, duration: 10 }, c.source || {}));
    c.build(b);
    const d = JSON.parse(b.json());
    try {
      c.check(d, d.playlist.video_tracks['0'].entries[0]);
    } catch (e) {
      e.message = c.name + ': ' + e.message;
      throw e;
    }
    documents.keep('builder-edge', d);
  }
});

test('two entries cross over at the cut on 45 degrees; the music ramps under them', () => {
  const b = new Playlist();
  b.addVideoTrack();
  b.addAudioTrack();
  b.addAudioTrackEntry(MEDIA.audio, 18, 0);
  b.addVideoTrackEntry();
  b.updateVideoTrackEntry({ path: MEDIA.video, point_in: 2, duration: 10, audio_mix: { source: 1, music: 0.6, volume: 1 } });
  b.addVideoTrackEntry();
  b.updateVideoTrackEntry({ path: MEDIA.video, point_in: 5, duration: 8, audio_mix: { source: 0.5, music: 0.6, volume: 1 } });
  const d = b.data();
  const ramps = (e) => plain(e.channel_mapped_ramped_audio_gain.channels);
  // Half the step (0.25) on each side of the cut, as wide as it is high.
  const before = [node(1, 2), node(1, 11.75), node(0.75, 12)];
  const after = [node(0.75, 5), node(0.5, 5.25), node(0.5, 13)];
  assert.deepStrictEqual(ramps(entry(b, 0)), { 0: before, 1: before });
  assert.deepStrictEqual(ramps(entry(b, 1)), { 0: after, 1: after });
  // The music keeps its level across the cut, over the narrowest cross-over.
  const music = [node(0.6, 0), node(0.6, 9.999), node(0.6, 10), node(0.6, 10), node(0.6, 10.001), node(0.6, 18)];
  assert.deepStrictEqual(ramps(d.playlist.audio_tracks['0'].entries[0]), { 0: music, 1: music });
  documents.keep('builder-ramps', d);
});

test('pan and zoom by seed', () => {
  const keyed = (values) => ({ keyTimeUnits: 'seconds', interpolator: 'linear', basis: 'playlist_relative', keys: [0, 6], values });
  const cases = [
    { seed: 4, vertical: [0, 0.09], horizontal: [0, 0.09] },     // n 0: seeds 4 and 8
    { seed: 5, vertical: [0, -0.09], horizontal: [0.09, 0] },    // n 1: seeds 15 and 5
    { seed: 6, vertical: [-0.09, 0], horizontal: [-0.09, 0] },   // n 2: seeds 6 and 30
    { seed: 7, vertical: [-0.09, 0], horizontal: [0, -0.09] },   // n 3: seeds 42 and 7
  ];
  for (const c of cases) {
    const b = videoList({ duration: 6 });
    b.addNewmanBurnsEffectToTrackEntry(c.seed);
    const fx = entry(b).effects[0];
    assert.deepStrictEqual(plain(fx.newman_burns), { enable: 1, fx: 'geometry', rotation: 0, vertical: keyed(c.vertical),
      horizontal: keyed(c.horizontal), zoom: keyed([1.2, 1.2]) }, 'seed ' + c.seed);
    assert.deepStrictEqual(plain(fx.fxorder), ['geometry', 'color_lut', 'newman_burns']);
    documents.keep('builder-newman-burns', b.json());
  }
});

test('export and frame presets', () => {
  const b = videoList();
  b.addExportPreset({ width: 1920, height: 1080, frame_rate: 1001, frame_scale: 60000, video_bit_rate: 0,
    current_date: true, export_file_path: '/exports/clip.mp4' });
  assert.deepStrictEqual(plain(b.data().export_preset), { version: 1, height: 1080, width: 1920, frame_rate: 1001,
    frame_scale: 60000, audio_sample_rate: 48000, export_format: 'mp4', quality: 'export',
    export_format_properties: { version: 1, video_bit_rate: 15000000, gop_size: 30, encoding_pixel_format: 'yuv_420p',
      encoding_preset_video: 'very_fast', audio_bit_rate: 192000 },
    enable_telemetry_rendering: 'true', enable_ffmpeg_mp4_file_duration_patch: 'true', gil_runmode: 'autodetermine',
    current_date: true });
  assert.strictEqual(b.data().export_file_path, '/exports/clip.mp4');
  documents.keep('builder-export', b.json());

  const f = videoList();
  f.addFrameExportPreset({ width: 1920, height: 1080, frame_rate: 1001, frame_scale: 30000, point_in_normalized: 0.25,
    export_file_path: '/exports/frame.jpg' });
  assert.deepStrictEqual(plain(f.data().export_preset), { version: 1, height: 1080, width: 1920, frame_rate: 1001,
    frame_scale: 30000, audio_sample_rate: 48000, export_format: 'single_jpeg', quality: 'export',
    enable_telemetry_rendering: 'true', enable_ffmpeg_mp4_file_duration_patch: 'false', point_in_normalized: 0.25,
    gil_runmode: 'autodetermine' });
  documents.keep('builder-frame', f.json());
});

// KAVX0001.MP4 of 600 frames at 1/30 s and KX010001.MP4 of 1200 (20 s and 40 s), then no third chapter.
test('a recording in chapter files: its chapters by name, and a range of it as one entry per chapter', () => {
  const second = MEDIA.recording.replace('KAVX0001', 'KX010001');
  const answers = { [MEDIA.recording]: 600, [second]: 1200 };
  const metadataOf = (p) => (answers[p] ? { num_frames: answers[p], frame_rate: 1, frame_scale: 30, frame_width: 1920,
    frame_height: 1080, video_properties_valid: true } : { num_frames: 0, video_properties_valid: false });
  eq(Playlist.chapterPath('C:\\media\\KAVX0042.mp4', 12), 'C:\\media\\KX120042.mp4');
  eq([Playlist.chapterPath('/m/KX010001.MP4', 1), Playlist.recordingChapters(MEDIA.video, metadataOf)], ['', null]);
  const recording = Playlist.recordingChapters(MEDIA.recording, metadataOf);
  eq(recording, { frame_rate: 1, frame_scale: 30, files: [{ path: MEDIA.recording, frames: 600 }, { path: second, frames: 1200 }] });
  // A second chapter recorded otherwise belongs to no recording of this first chapter.
  const other = (p) => Object.assign(metadataOf(p), p === second ? { frame_width: 1280 } : {});
  eq(Playlist.recordingChapters(MEDIA.recording, other), null);
  // Told which files are there, it opens no chapter that is not: a video of one file opens only itself.
  const read = [];
  const counted = (p) => { read.push(p); return metadataOf(p); };
  eq(Playlist.recordingChapters(MEDIA.recording, counted, (p) => p in answers), recording);
  eq(read, [MEDIA.recording, second]);
  read.length = 0;
  eq(Playlist.recordingChapters(MEDIA.recording, counted, (p) => p === MEDIA.recording), null);
  eq(read, [MEDIA.recording]);

  const cases = [
    { name: 'the whole', range: {}, spans: [[MEDIA.recording, 0, 20], [second, 0, 40]] },
    { name: 'inside the first', range: { point_in: 2, duration: 3 }, spans: [[MEDIA.recording, 2, 3]] },
    { name: 'across the border', range: { point_in: 19.5, duration: 1.5 }, spans: [[MEDIA.recording, 19.5, 0.5], [second, 0, 1]] },
    { name: 'inside the second', range: { point_in: 30, duration: 5 }, spans: [[second, 10, 5]] },
    { name: 'past the end, held in the last chapter', range: { point_in: 58, duration: 4 }, spans: [[second, 38, 4]] },
  ];
  for (const c of cases) {
    const b = new Playlist();
    b.addVideoTrack();
    const n = b.addVideoTrackEntries(Object.assign({ path: MEDIA.recording, type: 'video', rotation: 'ninety_degrees',
      duration: 60 }, c.range), recording, { version: 1, template_name: 'Viro5_Template_Imperial', enabled: 'true', gauges: [] });
    const entries = b.data().playlist.video_tracks['0'].entries;
    eq([n, entries.map((e) => [e.file_path, +e.point_in_seconds.toFixed(6), +e.playback_duration_seconds.toFixed(6)])],
      [c.spans.length, c.spans], c.name);
    for (const e of entries) {
      eq([e.cardinal_rotation, e.telemetry_entry.enabled, e.telemetry_entry.files[0].file_name],
        ['two_hundred_seventy_degrees', 'true', e.file_path], c.name);
    }
    documents.keep('chapters', b.data());
  }
  // Without chapters: the one entry, as updateVideoTrackEntry makes it.
  const one = new Playlist();
  one.addVideoTrack();
  one.addVideoTrackEntries({ path: MEDIA.video, type: 'video', point_in: 3, duration: 4 }, null);
  eq(plain(one.data()), plain(videoList({ point_in: 3, duration: 4 }).data()));
});
