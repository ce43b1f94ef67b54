'use strict';
// The story's edit lists as the engine gets them, playback and the menu, live effects, and saving. Every
// document here is also read by the engine's readers (lib-desktop-player's documents test).
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { openedStory, media, song, MEDIA, eq, near, moment } = require('./story_harness');

const entries = (doc) => doc.playlist.video_tracks['0'].entries;
const GAUGES = JSON.stringify([{ gauge_name: 'Kavex Speedometer', visible: true }, { gauge_name: 'Kavex Map', visible: false }]);
const PHOTO_OUTRO = { id: 0, media_type: 'photo', duration: 3, folder_path: path.dirname(MEDIA.photo),
  sizes: [{ file_name: path.basename(MEDIA.photo) }], banner: 'banner.png' };
const VIDEO_OUTRO = { id: 1, media_type: 'video', duration: 4, folder_path: path.dirname(MEDIA.video),
  sizes: [{ file_name: path.basename(MEDIA.video) }], banner: 'banner.png' };

async function story(opts = {}) {
  const page = await openedStory(Object.assign({ songs: [song(1, { item: { default: true, title: 'Summer' } })] }, opts));
  (opts.moments || []).forEach((m) => page.publish('userAddMoment', m));
  page.player = page.bridges.KavexEditPlayer;
  return page;
}

test('story edit lists: the song first, one entry per moment by kind, the outro, and the aspect most media share', async () => {
  const records = [media({ guid: 'v1', width: 1440, height: 1080 }), media({ guid: 'v2', width: 1920, height: 1080, latMin: '47.1',
    telemetry_metadata: GAUGES }), media({ guid: 'v3', width: 640, height: 480, latMin: '47.1' }),
  media({ guid: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo, width: 320, height: 240, file_size: 1000 }),
  media({ guid: 's', type: 'photo', subtype: 'burst', item_count: 150, file_path: MEDIA.sequence, width: 160, height: 120,
    file_size: 2000, rotation: 'ninety_degrees' })];
  const page = await story({ media: records, outros: [PHOTO_OUTRO], settings: { locale_language: 'de' },
    songs: [song(1, { item: { default: true }, tracks: { 30: [[10], [8, 20], [5, 15, 25], [4, 10, 16, 22], [3, 9, 15, 21, 27]] } })],
    moments: [moment('v1', 0.5), moment('v2', 0.5), moment('v3', 0.2), moment('p', 0.5), moment('s', 0.5)] });
  page.publish('userPreviewStoryboard', {});
  const doc = page.lastDocument();
  eq(page.player.last('SetPlayList').slice(1), [false, 4, 3], 'three 4:3 media of five: 4 by 3');
  const audio = doc.playlist.audio_tracks['0'].entries[0];
  eq([audio.type, audio.file_path, audio.point_in_seconds, audio.playback_duration_seconds], ['standalone_audio', MEDIA.audio, 0, 30]);
  const e = entries(doc);
  eq(e.map((x) => x.type), ['video', 'video', 'video', 'still_image_set', 'still_image_set', 'still_image_set']);
  eq([e[0].file_path, e[0].point_in_seconds, e[0].terminal_point_edge_behavior, e[0].mute_audio], [MEDIA.video, 17, 'repeat_relative', 'false']);
  // Telemetry only where the media has it and a gauge shows, in the user's language.
  eq([e[0].telemetry_entry.enabled, e[1].telemetry_entry.enabled, e[2].telemetry_entry.enabled], ['false', 'true', 'false']);
  eq([e[1].telemetry_entry.language, e[1].telemetry_entry.gauges.filter((g) => g.visible).map((g) => g.gauge_name)], ['de', ['Kavex Speedometer']]);
  eq(e[3].file_path_sequence_explicit, [MEDIA.photo]);
  eq([e[4].file_path_sequence_implicit.initial_file_path, e[4].file_path_sequence_implicit.number_of_files_in_sequence,
    e[4].frame_rate_precise, e[4].frame_scale_precise, e[4].cardinal_rotation], [MEDIA.sequence, 150, 15000, 30000, 'two_hundred_seventy_degrees']);
  // Photos pan and zoom, seeded with file size + position x 10: 1005 and 2005.
  const burns = (x) => x.effects[0].newman_burns;
  eq([burns(e[3]).vertical.values, burns(e[3]).horizontal.values], [[0, -0.09], [0.09, 0]]);
  eq([burns(e[4]).vertical.values, burns(e[4]).horizontal.values], [[0, -0.09], [0.09, 0]]);
  assert.strictEqual(e[0].effects.length, 0, 'videos have no pan and zoom');
  // The outro's file name ends in a capital "JPG": a still of its duration.
  eq([e[5].file_path_sequence_explicit, e[5].playback_duration_seconds], [[MEDIA.photo], 3]);
  // Cut points are the song's: each clip's duration, the song's 30 s in all.
  const total = e.slice(0, 5).reduce((s, x) => s + x.playback_duration_seconds, 0);
  assert.ok(Math.abs(total - 30) < 1e-9, String(total));
});

// KAVX0001.MP4 (20 s) and its second chapter KX010001.MP4 (40 s), then no KX020001.MP4: one source of 60 s.
test('a recording in chapter files is one source: moments take their chapters\' stretches', async () => {
  const physical = { [MEDIA.recording]: { num_frames: 600, frame_rate: 1, frame_scale: 30 },
    [MEDIA.video]: { num_frames: 1200, frame_rate: 1, frame_scale: 30 }, [MEDIA.recording.replace('KAVX0001', 'KX020001')]: null };
  const page = await story({ physical, media: [media({ guid: 'r', file_path: MEDIA.recording, duration: 30 })],
    songs: [song(1, { item: { default: true }, tracks: { 30: [[10], [8, 20]] } })],
    moments: [moment('r', 0.3, { duration: 60 }), moment('r', 0.99, { duration: 60 })] });
  const spans = (doc) => entries(doc).map((e) => [e.file_path, +e.point_in_seconds.toFixed(4), +e.playback_duration_seconds.toFixed(4)]);
  eq(page.models.story.metadata.r.duration, 60, 'the source lasts its files');
  const third = MEDIA.recording.replace('KAVX0001', 'KX020001');
  eq(page.bridges.KavexEditMediaMetadata.called('Metadata').filter((c) => c[0] === third), [], 'a chapter not there is not opened');
  // The source bin marks moments with its length: 10 s to 24 s, and, picked at 59.4 s, the last 16 s of the
  // recording (not past its end), all in its last chapter: the story keeps the song's length.
  page.publish('userPreviewStoryboard', {});
  eq(spans(page.lastDocument()), [[MEDIA.recording, 10, 10], [MEDIA.video, 0, 4], [MEDIA.video, 24, 16]]);
  near(entries(page.lastDocument()).reduce((n, e) => n + e.playback_duration_seconds, 0), 30, 'the song\'s 30 s');
  page.publish('userPauseStoryboard', {});
  page.publish('userSetPlayhead', { position: 0.5, zemi: 'r' });
  eq(spans(JSON.parse(page.player.called('SetPlayList').filter((c) => c.length === 5).pop()[1])),
    [[MEDIA.recording, 0, 20], [MEDIA.video, 0, 40]]);
});

test('a video outro, 16 by 9 without a majority of 4:3, and the source bin\'s own lists', async () => {
  const page = await story({ outros: [VIDEO_OUTRO], moments: [moment('a', 0.5), moment('b', 0.5)] });
  page.publish('userOpenBumpers', {});
  page.publish('userSelectBumper', { id: 1 });
  page.publish('userApplyBumpers', {});
  page.publish('userPreviewStoryboard', {});
  const e = entries(page.lastDocument());
  eq([e[2].type, e[2].file_path, e[2].point_in_seconds, e[2].playback_duration_seconds, e[2].terminal_point_edge_behavior],
    ['video', MEDIA.video, 0, 4, 'repeat_relative']);
  eq(page.player.last('SetPlayList').slice(1), [false, 16, 9]);
  page.publish('userPauseStoryboard', {});

  // Scrubbing a source loads its whole medium under its id, once, stopped at the position.
  page.player.clear();
  page.publish('userSetPlayhead', { position: 0.25, zemi: 'a' });
  page.publish('userSetPlayhead', { position: 0.5, zemi: 'a' });
  const keyed = page.player.called('SetPlayList').filter((c) => c.length === 5);
  eq(keyed.map((c) => [c[0], c[2], c[3], c[4]]), [['a', false, 16, 9]]);
  const source = entries(JSON.parse(keyed[0][1]))[0];
  // The library says 40 s; the file's 1200 frames at 29.97 a second last 40.04 s.
  eq([source.point_in_seconds, source.playback_duration_seconds, source.effects], [0, 1200 * 1001 / 30000, []]);
  eq([page.player.last('SetPlaySpeed'), page.player.last('SetNormalizedPlayheadLocation')], [[0], [0.5]]);
  page.publish('userSetPlayhead', { position: 0.5, zemi: 'b' });
  eq(page.player.called('SetPlayList').filter((c) => c.length === 5).map((c) => c[0]), ['a', 'b']);
  // A burst of more than one image plays with a preset of its own.
  page.addMedia(media({ guid: 's', type: 'photo', subtype: 'burst', item_count: 150, file_path: MEDIA.sequence, width: 160, height: 120 }));
  page.open({ media: ['s'] });
  const burst = page.models.preview.bundle().generateSourceBinPlaylist('s').data();
  eq([burst.playback_preset.width, burst.playback_preset.height, burst.playback_preset.frame_rate], [160, 120, 15000]);
  // Nothing is scrubbed while the story plays.
  page.publish('userPreviewStoryboard', {});
  page.player.clear();
  page.publish('userSetPlayhead', { position: 0.1, zemi: 'a' });
  page.publish('userScrubStoryboard', { position: 0.1 });
  eq(page.player.called('SetPlayList'), []);
});

test('scrubbing the storyboard reloads only a changed document; playback, its end and the menu', async () => {
  const page = await story({ moments: [moment('a', 0.5), moment('b', 0.5)], watch: ['modelPauseStoryboard', 'modelSetPlayhead',
    'userSelectTrack', 'userClickedRecentTracks', 'modelRemoveMoment', 'userViewMedia'] });
  const p = page.player;
  p.clear();
  page.publish('userScrubStoryboard', { position: 0.3 });
  page.publish('userScrubStoryboard', { position: 0.6 });
  eq(p.called('SetPlayList').length, 2, 'one load (after unloading) for both scrubs');
  eq([p.last('SetNormalizedPlayheadLocation'), page.bridges.KavexEditAudibilizer.last('SetNormalizedVolume')], [[0.6], [0]]);
  assert.strictEqual(entries(page.lastDocument()).length, 2, 'no outro while scrubbing');
  page.publish('userAddMoment', moment('a', 0.9));
  p.NormalizedPlayheadLocation.emit(0.45);
  page.publish('userScrubStoryboard', {});
  eq([p.called('SetPlayList').length, p.last('SetNormalizedPlayheadLocation')], [4, [0.45]], 'a changed story reloads; the last play head');

  const menu = page.ZMR.Menu();
  const labels = [];
  menu.updatePlayMenuItemLabel = (playing) => labels.push(playing);
  const enabled = [];
  menu.enableMenuItem = (item, on) => enabled.push([item, on]);
  page.publish('userPreviewStoryboard', {});
  eq([p.last('SetNormalizedPlayheadLocation'), p.last('SetPlaySpeed'), labels.pop(), enabled.pop()],
    [[0], [1], true, ['mediaViewMenuItem', false]]);
  p.NormalizedPlayheadLocation.emit(0.4);
  page.settle();
  eq(page.of('modelSetPlayhead').pop(), { position: 0.4, reset: false });
  // The end of the play list: again from the start with the loop setting, else the preview ends.
  page.settings.loop_playback = true;
  p.PlaybackStoppedInternally.emit('{}');
  eq([p.last('SetNormalizedPlayheadLocation'), p.last('SetPlaySpeed')], [[0], [1]]);
  page.settings.loop_playback = false;
  p.PlaybackStoppedInternally.emit('{}');
  page.settle();
  eq([p.last('SetPlaySpeed'), page.of('modelPauseStoryboard').pop(), enabled.pop()], [[0], { reason: 'ended' }, ['mediaViewMenuItem', true]]);

  const click = (id, extra) => page.publish('userClickedMenu', { action: Object.assign({ objectName: id }, extra || {}) });
  click('playPauseMenuItem');
  eq(page.of('modelPauseStoryboard').pop(), { reason: 'menu' });
  click('loopPlaybackMenuItem', { checked: true });
  assert.strictEqual(page.settings.loop_playback, true);
  click('deleteMenuItem');
  assert.strictEqual(page.of('modelRemoveMoment').length, 1);
  click('recentJamsMenuItem');
  eq([page.of('userSelectTrack').pop(), page.of('userClickedRecentTracks').length], [{ view: 'music' }, 1]);
  click('mediaViewMenuItem');
  eq(page.of('userViewMedia').pop(), { target: 'KavexCatalogPlugin', referer: 'KavexMenu' });
  // Frame steps stay within the story's frames.
  p.clear();
  page.engine.location = 0;
  click('stepBackwardMenuItem');
  eq(p.last('SetFrameIndexPlayheadLocation'), [0]);
  click('stepForwardMenuItem');
  eq([p.last('SetFrameIndexPlayheadLocation'), p.called('RefreshAudio').length], [[1], 2]);
  page.engine.location = 1;
  click('stepForwardMenuItem');
  eq(p.last('SetFrameIndexPlayheadLocation'), [449], '15 s at 30 per second, the last frame');

  // Hiding the plug-in stops and unloads everything.
  page.publish('userPreviewStoryboard', {});
  page.plugin.onPluginHide.emit();
  page.settle();
  eq([page.of('modelPauseStoryboard').pop(), p.last('SetPlayList'), p.called('FreePlayListCache').length,
    page.bridges.KavexEditAudibilizer.called('NullifyObject').length], [{ reason: 'hidden' }, [null], 1, 1]);
});

test('editing a moment: its own edit list, effects on the next frame without reloading, gauges on the output', async () => {
  const page = await story({ media: [media({ guid: 'a', latMin: '47.1', telemetry_metadata: GAUGES }), media({ guid: 'b' })],
    moments: [moment('a', 0.5), moment('b', 0.5)] });
  const p = page.player;
  page.publish('userOpenMoment', { moment: page.models.storyboard.order[1] });
  page.publish('scrubManualMoment', { position: 0 });
  const doc = page.lastDocument();
  const audio = doc.playlist.audio_tracks['0'].entries[0];
  eq([entries(doc).length, audio.point_in_seconds, audio.playback_duration_seconds], [1, 7, 8], 'the song under the moment only');

  p.clear();
  page.publish('userUpdateVideoEffects', { effects: { enhance_contrast: { fx: 'contrast', enable: 1, amount: 2 } }, track: 0, entry: 0 });
  page.publish('userUpdateVideoEffects', { effects: { camera: { spherical: 1, srcLens: 'viro4', lensKavex: 'rectilinear' } },
    track: 0, entry: 0 });
  eq(p.called('SetMetaData'), [], 'nothing before the next frame');
  page.frames(1);
  const meta = p.called('SetMetaData');
  eq(meta.length, 1);
  const fx = JSON.parse(meta[0][2]).effects;
  eq([meta[0][0], meta[0][1], fx.type, fx.fxorder, fx.enhance_contrast.amount, fx.camera.lensKavex],
    [0, 0, 'kavex_metadata_2', ['enhance_contrast'], 2, 'rectilinear']);
  eq([p.called('SetPlayList'), p.called('RefreshVideo').length], [[], 1]);
  // The next change builds on the one applied.
  page.publish('userUpdateVideoEffects', { effects: { enhance_shadows: { fx: 'shadows', enable: 1, amount: 0 } }, track: 0, entry: 0 });
  page.frames(1);
  eq(JSON.parse(p.last('SetMetaData')[2]).effects.fxorder, ['enhance_contrast', 'enhance_shadows']);

  // Gauges move on the output only with the gauges tool of a moment whose media has telemetry.
  page.publish('userCloseMoment', {});
  page.publish('userOpenMoment', { moment: page.models.storyboard.order[0] });
  const gl = page.bridges.KavexOpenGL;
  page.engine.gaugeUnder = 0;
  gl.mousePress.emit(10, 10);
  eq(p.called('SetGaugeSelected'), [], 'no gauge tool: ignored');
  page.publish('manualEditActionSelect', { action: 'manualEditGauges' });
  gl.mousePress.emit(10, 10);
  gl.mouseMove.emit(30, 10);
  gl.mouseRelease.emit();
  eq([p.called('SetGaugeSelected'), p.called('MoveGauge').length, p.called('EmitTelemetryEntryUpdated').length], [[[0, true]], 1, 1]);
  p.TelemetryEntryUpdated.emit(JSON.stringify({ gauges: [{ gauge_name: 'Kavex Speedometer', visible: true, pos_x: 40, pos_y: 5 }] }));
  eq(page.models.manualEdit.moment.gauges, [{ gauge_name: 'Kavex Speedometer', visible: true, pos_x: 40, pos_y: 5 }]);
  page.publish('userPreviewManualMoment', {});
  eq(p.last('SetPlaySpeed'), [1]);
  page.publish('userPreviewManualMoment', {});
  eq(p.last('SetPlaySpeed'), [0], 'a second request stops it');

  // Applied edits go into the story's edit list: colour, framing, lens and the sound mix.
  page.publish('userChangeMomentImageSettings', { brightness: 50, contrast: -50, shadows: 20, vibrance: 80, warmth: 30 });
  page.publish('userChangeMomentFraming', { zoom: 1.5, rotate: true, horizon: 2, remove_fisheye: true });
  page.publish('userChangeMomentAudioMix', { music: 0.5, source: 1 });
  page.publish('userApplyMomentChanges', {});
  page.publish('userCloseMoment', {});
  page.publish('userPreviewStoryboard', {});
  const edited = entries(page.lastDocument())[0];
  const effect = edited.effects[0];
  eq(effect.fxorder, ['geometry', 'color_lut', 'enhance_brightness', 'enhance_contrast', 'enhance_shadows', 'enhance_vibrance',
    'enhance_warmth', 'framing']);
  eq([effect.camera.lensKavex, effect.framing.rotation, effect.framing.zoom], ['rectilinear', 92, 1.5]);
  eq(edited.channel_mapped_ramped_audio_gain.channels['0'][0].node_gain_factor, 1, 'the clip at full sound');
});

// The story's format follows its clips' shape and size: a camera's 4000 by 3000 photo among 1080p clips
// does not make it 4k; a story of photos alone takes theirs.
test('the story\'s format: its clips\', not a large photo\'s; its photos\' without clips', async () => {
  const photo = { type: 'photo', subtype: 'still', file_path: MEDIA.photo, width: 4000, height: 3000 };
  const cases = [
    ['a photo among 1080p clips', [media({ guid: 'p', ...photo }), media({ guid: 'a' }), media({ guid: 'b' })],
      { width: 1920, height: 1080, frame_rate: 1001, frame_scale: 30000 }],
    ['photos alone', [media({ guid: 'p', ...photo }), media({ guid: 'q', ...photo })],
      { width: 4000, height: 3000, frame_rate: 1001, frame_scale: 30000 }],
  ];
  for (const [what, records, format] of cases) {
    const page = await story({ media: records, moments: records.map((r) => moment(r.guid, 0.5)),
      songs: [song(1, { item: { default: true }, tracks: { 15: [[7], [4, 10], [3, 7, 11]] } })] });
    page.publish('userPreviewStoryboard', {});
    const preset = page.lastDocument().playback_preset;
    eq([preset.width, preset.height, preset.frame_rate, preset.frame_scale], [format.width, format.height, format.frame_rate,
      format.frame_scale], what);
  }
});

test('saving: the cover thumbnail, the file name, the export job and its request, cancelling and the saved story', async () => {
  const records = [media({ guid: 'v1', duration: 65, height: 1080, file_size: 5000000, frame_rate: 1001, frame_scale: 30000 }),
    media({ guid: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo, height: 240, file_size: 1000 })];
  const page = await story({ media: records, outros: [PHOTO_OUTRO], moments: [moment('v1', 0.5), moment('p', 0.5), moment('v1', 0.2)],
    watch: ['modelStartSaveStoryboard', 'modelCompletedClipSave', 'userSwitchApp', 'modelExportProgress', 'modelClipFailed'],
    songs: [song(1, { item: { default: true, title: 'Summer' }, tracks: { 15: [[7], [4, 10], [3, 7, 11], [2, 5, 8, 11]] } })] });
  const gen = page.bridges.KavexThumbnailGenerator;
  const clip = page.bridges.KavexClipnShare;
  gen.clear();
  page.publish('userStartSaveStoryboard', {});
  eq(gen.called('remove'), [['KavexStoryPreviewModel']]);
  assert.strictEqual(gen.last('addPlaylist')[1], 'KavexStoryPreviewModel');
  eq(gen.last('queueThumbnailPixmapRequest'), ['KavexStoryPreviewModel0', 'KavexStoryPreviewModel', 270, 0], '18 s: half of 540 frames');
  page.plugin.thumbnailGenerationReady.emit('KavexStoryPreviewModel0', 'QUJD');
  page.settle();
  // The dialog's length is the file's: the 15 s song and the 3 s outro in whole frames at 29.97 per second;
  // its format the largest of the moments' media (not the outro's) at their rate.
  eq(page.of('modelStartSaveStoryboard'), [{ thumbnail: { jpgbytes: 'QUJD' }, edit: { duration: 539 * 1001 / 30000 },
    format: { width: 1920, height: 1080, rate: 1001, scale: 30000 } }]);

  // An empty title names the file "video"; an answer for a request nobody made is ignored.
  page.state.answerExportPaths = false;
  page.publish('userSaveEdit', { title: '', custom_export_options: { width: 1920, height: 1080, rate: 1001, scale: 30000 } });
  eq(clip.last('GetExportFilePathFromURL'), [MEDIA.exports + '/edits/', 'video', '.mp4', 'KavexStoryPreviewModel0', true]);
  clip.ExportPathReady.emit(MEDIA.exports + '/edits/other.mp4', 'KavexStoryPreviewModel7');
  eq(clip.called('ClipnShare'), []);
  const out = MEDIA.exports + '/edits/video.mp4';
  clip.ExportPathReady.emit(out, 'KavexStoryPreviewModel0');
  page.settle();
  const request = page.exports().pop();
  eq(Object.keys(request), ['shareInfo', 'exportInfo', 'analyticsInfo', 'exportSource']);
  eq([request.shareInfo, request.exportSource], [[], 'veduviruvuz']);
  const a = request.analyticsInfo;
  eq(a, { sources: [
    { media_id: 'v1', duration: '1:05', height: '1080', file_size: '5000000', frame_scale: '30000', frame_rate: '1001', fps: '30.0',
      moment_count: '2', type: 'video' },
    { media_id: 'p', duration: '0:01', height: '240', file_size: '1000', frame_scale: '30000', frame_rate: '1001', fps: '30.0',
      moment_count: '1', type: 'photo' }],
  total_moments: '3', outro_used: 'true', action_origin_id: 'KavexStoryPreviewModel', session_id: a.session_id,
  music_title: 'Summer', music_duration: '15' });
  assert.match(a.session_id, /^[0-9a-f-]{36}$/);
  const job = request.exportInfo;
  eq([job.export_file_path, job.export_preset.width, job.export_preset.height, job.export_preset.frame_rate, job.export_preset.frame_scale,
    job.export_preset.audio_sample_rate, job.export_preset.current_date, job.export_preset.export_format],
  [out, 1920, 1080, 1001, 30000, 48000, true, 'mp4']);
  eq(entries(job).length, 4, 'three moments and the outro');

  clip.TranscodeProgress.emit(40, 100);
  page.settle();
  eq(page.of('modelExportProgress').pop(), { numerator: 40, denominator: 100 });
  // The saved story: the media library takes over with its exports view.
  page.bridges.KavexMediaService.AddMedia.emit(JSON.stringify({ media: [{ guid: 'new', file_path: 'file://' + out }] }));
  page.settle(5);
  eq(page.of('modelCompletedClipSave').pop().media.guid, 'new');
  eq(page.of('userSwitchApp').pop(), { target: 'KavexCatalogPlugin',
    data: { view: 'vestra_exports', event: 'veduviruvuzEditSaved', payload: { zemi: 'new' } } });

  // Cancelling a save stops the export and is counted.
  page.publish('userStartSaveStoryboard', {});
  page.publish('userStopEdit', { cancel: true });
  eq(clip.called('CancelExport').length, 1);
  eq(page.analytics().filter((e) => e.event_type === 'save_cancel').length, 1);
  page.publish('userStopEdit', { cancel: true });
  eq(page.analytics().filter((e) => e.event_type === 'save_cancel').length, 1, 'once per save');
});

test('no media folder in the settings: the story is not saved and the save fails', async () => {
  const page = await story({ moments: [moment('a', 0.5)], settings: { GetOffloadDirectory() { return ''; } },
    watch: ['modelClipFailed'] });
  page.publish('userSaveEdit', { title: 'x' });
  eq([page.bridges.KavexClipnShare.called('GetExportFilePathFromURL'), page.of('modelClipFailed')],
    [[], [{ export_file_path: '' }]]);
  assert.ok(page.logs.some((l) => /no media folder/.test(l)));
});

test('nothing to play: preview, scrub and save do nothing', async () => {
  const page = await story({});
  const p = page.player;
  p.clear();
  page.publish('userPreviewStoryboard', {});
  page.publish('userScrubStoryboard', { position: 0.5 });
  page.publish('userStartSaveStoryboard', {});
  page.publish('userSaveEdit', { title: 'x' });
  eq([p.called('SetPlayList'), page.bridges.KavexThumbnailGenerator.called('queueThumbnailPixmapRequest'),
    page.bridges.KavexClipnShare.called('GetExportFilePathFromURL')], [[], [], []]);
});
