'use strict';
// The player page's model against recording page objects: what it asks of the engine, the media service
// and clip-and-share, and what it tells the views.
const test = require('node:test');
const assert = require('node:assert');
const { playerPage, media, show, MEDIA } = require('./player_harness');

const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const T = {
  SET_SOURCE: 'modelSetSource', SET_LUMITAGS: 'modelSetLumitags', STOP_VIDEO: 'modelStopVideo',
  SET_PLAYHEAD: 'modelSetPlayhead', START_CLIP_SAVE: 'modelStartClipSave', SUGGESTED: 'modelSuggestedFileName',
  CLIP_SAVED: 'modelCompletedClipSave', CLIP_PROGRESS: 'modelClipProgress', CLIP_FAILED: 'modelClipFailed',
  EXTRACTED: 'modelCompletedExtractFrame', PUSH_THUMBNAILS: 'modelPushThumbnails', DOWNLOAD: 'modelDownloadMedia',
  UPDATE_SYNC: 'modelUpdateSync', SWITCH: 'userSwitchApp', DELETE_MENU: 'userClickDeleteMenu', SHOW_INFO: 'userShowInfo',
  DATE: 'userDisplayAdjustDateTime',
};

async function modelPage(opts) {
  const page = await playerPage(opts);
  page.watch(Object.values(T));
  page.model = new page.ZMR.classes.KavexPlayerModel();
  page.b = page.bridges;
  page.entry = () => page.lastDocument().playlist.video_tracks['0'].entries[0];
  page.source = () => page.of(T.SET_SOURCE).pop();
  return page;
}

test('start: the engine is set up; a medium missing from the context or without a frame scale is refused', async () => {
  const page = await modelPage();
  const p = page.b.KavexEditPlayer;
  eq(p.called('SetExportPropertyMaxFrameRate'), [[1001, 240000]]);
  eq(p.called('SetExportPropertyMaxFrameDimensions'), [[4000, 3000]]);
  eq(p.called('SetExportPropertyMinFrameRate'), [[1001, 24000]]);
  eq(p.called('VerboseErrors'), [[true]]);
  assert.strictEqual(p.called('AddVisualizer')[0][0], page.b.KavexEditVisualizer);
  eq(page.b.KavexEditVisualizer.called('initialize'), [[]]);
  assert.strictEqual(page.engine.visualizerAdded, 0, 'the visualizer was initialized before it was added');

  show(page, [media({ zemi: 'a' })], { zemi: 'elsewhere' });
  assert.ok(page.calls.some((c) => c[0] === 'alert' && c[1] === 'ERROR! zemi not in context'));
  assert.ok(page.logs.some((l) => l.includes('ERROR! zemi not in context')));
  eq(page.b.KavexShareService.called('PauseUploads'), [[]]);
  eq(page.b.KavexMediaService.called('PauseSync'), [[]]);
  assert.strictEqual(page.documents().length, 0);

  page.physical[MEDIA.video] = { frame_scale: 0 };
  show(page, [media({ zemi: 'a' })]);
  assert.ok(page.calls.some((c) => c[0] === 'alert' && c[1] === 'ERROR! Frame scale = 0'));
  assert.strictEqual(page.documents().length, 0);
});

test('a video plays from its file\'s own rate; sequences play at their item rates', async () => {
  const page = await modelPage();
  page.physical[MEDIA.video] = { num_frames: 1200, frame_rate: 1001, frame_scale: 30000 };
  show(page, [media({ zemi: 'v', width: 1440, height: 1080 })]);
  const v = page.entry();
  eq([v.type, v.file_path, v.point_in_seconds, v.playback_duration_seconds], ['video', MEDIA.video, 0, 40.04]);
  eq(page.b.KavexEditPlayer.last('SetPlayList').slice(1), [false, 4, 3]);
  eq(page.b.KavexEditPlayer.called('SetResolution'), [[1]]);
  const s = page.source();
  eq([s.frame_count, s.frame_rate, s.frame_scale, s.playback_frame_count, s.path], [1200, 1001, 30000, 1200, MEDIA.video]);
  assert.strictEqual(s.media[0].zemi, 'v', 'the media library\'s dialogs read the source from "media"');
  eq(page.b.KavexEditAudibilizer.called('InitWithOpenAL').length, 1);
  eq(page.b.KavexEditAudibilizer.last('SetNormalizedVolume'), [0.5]);

  const cases = [
    { type: 'timelapse', items: 150, rate: 1001 },
    { type: 'timelapse', items: 50, rate: 15000 },
    { type: 'burst', items: 150, rate: 15000 },
  ];
  for (const c of cases) {
    show(page, [media({ zemi: c.type + c.items, type: c.type, subtype: c.type, item_count: c.items, file_path: MEDIA.sequence })]);
    const e = page.entry();
    eq([e.type, e.frame_rate_precise, e.frame_scale_precise, e.file_path_sequence_implicit.number_of_files_in_sequence],
      ['still_image_set', c.rate, 30000, c.items], `${c.type} of ${c.items}`);
    assert.strictEqual(e.playback_duration_seconds, c.items * c.rate / 30000);
  }
});

test('cloud media: a video goes to the system player with the context, a burst is downloaded first', async () => {
  const page = await modelPage();
  const list = [media({ zemi: 'c', file_path: 'https://cloud.example/c.mp4' }), media({ zemi: 'd' })];
  show(page, list, { autoplay: true });
  eq(page.of(T.SWITCH).pop(), { target: 'KavexOSPlayerPlugin', data: { zemi: 'c', current_context_zemis: ['c', 'd'],
    current_context_metadata: list, autoplay: true } });
  assert.strictEqual(page.documents().length, 0);
  assert.strictEqual(page.b.KavexEditPlayer.called('AnalyticsReportViewStart').length, 0);

  const burst = media({ zemi: 'b', type: 'burst', subtype: 'burst', item_count: 6, file_path: MEDIA.sequence, is_proxy: true,
    download_status: 0 });
  show(page, [burst]);
  eq(page.b.KavexMediaService.called('downloadCloudMedia'), [['["b"]']]);
  assert.strictEqual(page.of(T.DOWNLOAD).pop().zemi, 'b');
  assert.strictEqual(page.documents().length, 0);
  const status = { zemi: 'b', download_status: 2, path: MEDIA.sequence, count: 6, progress: 1, error: 0 };
  page.b.KavexMediaService.MediaSyncStatus.emit(JSON.stringify(status));
  page.settle();
  eq(page.of(T.UPDATE_SYNC).pop(), status);
  assert.strictEqual(page.entry().file_path_sequence_implicit.initial_file_path, MEDIA.sequence);
});

test('highlights: one tag per millisecond, values by kind, removal', async () => {
  const page = await modelPage();
  const svc = page.b.KavexMediaService;
  show(page, [media({ zemi: 'v', lumitags: [30000] })]);
  page.publish('userSetPlayhead', { position: 0.5 });
  page.publish('userSetLumitag', { zemi: 'v', type: 'video' });
  page.publish('userSetPlayhead', { position: 0.500001 });
  page.publish('userSetLumitag', { zemi: 'v', type: 'video' });
  eq(svc.called('addMediaLumitag'), [['v', 20000]]);
  eq(page.of(T.SET_LUMITAGS).pop().tags, [20000, 30000]);
  page.publish('userRemoveLumitag', { zemi: 'v', tagValue: 20000 });
  eq(svc.called('deleteMediaLumitag'), [['v', 20000]]);
  eq(page.of(T.SET_LUMITAGS).pop().tags, [30000]);
  // A tag the page does not know of (set elsewhere) is still removed from the library.
  page.publish('userRemoveLumitag', { zemi: 'v', tagValue: 5000 });
  eq(svc.called('deleteMediaLumitag').pop(), ['v', 5000]);
  eq(page.of(T.SET_LUMITAGS).pop().tags, [30000]);
  page.publish('userSetLumitag', { zemi: 'v', type: 'video' });
  eq(svc.called('addMediaLumitag').length, 2, 'a removed tag can be set again');
  page.publish('userSetLumitag', { type: 'video' });
  assert.ok(page.logs.some((l) => l.includes('WARNING: attempt to set tag without zemi')));

  show(page, [media({ zemi: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo })]);
  page.publish('userSetLumitag', { zemi: 'p', type: 'photo' });
  page.publish('userSetLumitag', { zemi: 'p', type: 'photo' });
  eq(svc.called('addMediaLumitag').slice(2), [['p', 1]]);

  show(page, [media({ zemi: 't', type: 'timelapse', subtype: 'timelapse', item_count: 150, file_path: MEDIA.sequence })]);
  page.publish('userSetPlayhead', { position: 1 });
  page.publish('userSetLumitag', { zemi: 't', type: 'timelapse' });
  eq(svc.called('addMediaLumitag').slice(3), [['t', 149]], 'the last frame, not one past it');
});

test('trimming 10-20 s of a 40 s clip and saving it', async () => {
  const page = await modelPage();
  const clip = page.b.KavexClipnShare;
  const thumbs = page.b.KavexThumbnailGenerator;
  show(page, [media({ zemi: 'v', bitrate: 30000000 }), media({ zemi: 'w' })]);
  page.publish('userStartEdit', {});
  page.publish('userSetEditPoints', { point_in: 10, duration: 10 });
  eq([page.entry().point_in_seconds, page.entry().playback_duration_seconds], [10, 10]);
  const edit = { point_in: 10, duration: 10 };
  page.publish('userStartClipSave', { edit });
  // Frames 300 and 600 of 1200: the middle of the clip is its frame 150.
  eq(thumbs.called('queueThumbnailPixmapRequest'), [['KavexPlayerModel0', 'KavexPlayerModel', 150, 0]]);
  const strip = JSON.parse(thumbs.last('addPlaylist')[0]).playlist.video_tracks['0'].entries[0];
  eq([strip.point_in_seconds, strip.playback_duration_seconds], [10, 10]);
  eq(clip.called('GetUnusedFileName'), [[MEDIA.video]]);
  assert.strictEqual(page.of(T.SUGGESTED).pop().file_name, 'KX010001-1');
  page.plugin.thumbnailGenerationReady.emit('KavexPlayerModel0', 'QUJD');
  page.plugin.thumbnailGenerationReady.emit('KavexPlayerModel0', 'QUJD');
  page.settle();
  assert.strictEqual(page.of(T.START_CLIP_SAVE).length, 1, 'an answer is taken once');
  eq(page.of(T.START_CLIP_SAVE)[0].edit, edit);

  page.publish('userSaveEdit', { title: 'Ride ', edit, custom_export_options: { width: 1280, height: 720, rate: 1001, scale: 60000 } });
  eq(clip.called('GetExportFilePathFromURL'), [[MEDIA.video, 'Ride ', '', 'KavexPlayerModel0', false]]);
  const request = page.exports()[0];
  eq([request.exportSource, request.sourceZemi, request.analyticsInfo.action_origin_id], ['player', 'v', 'KavexPlayerModel']);
  eq(request.shareInfo, []);
  const job = request.exportInfo;
  eq([job.export_file_path, job.export_preset.width, job.export_preset.height, job.export_preset.frame_rate,
    job.export_preset.frame_scale, job.export_preset.export_format_properties.video_bit_rate],
  [`${MEDIA.exports}/Ride .mp4`, 1280, 720, 1001, 60000, 30000000]);
  eq([job.playlist.video_tracks['0'].entries[0].point_in_seconds, job.playlist.video_tracks['0'].entries[0].playback_duration_seconds], [10, 10]);

  page.publish('userSaveEdit', { title: 'Again', edit, custom_export_options: {} });
  assert.strictEqual(page.exports().length, 1);
  assert.ok(page.logs.some((l) => l.includes(`WARNING: already clipping path: ${MEDIA.exports}/Ride .mp4`)));

  clip.TranscodeProgress.emit(40, 100);
  page.settle();
  eq(page.of(T.CLIP_PROGRESS).pop(), { numerator: 40, denominator: 100 });
  const added = media({ zemi: 'clip1', subtype: 'clip', file_path: page.exported(`${MEDIA.exports}/Ride .mp4`), duration: 10 });
  page.b.KavexMediaService.AddMedia.emit(JSON.stringify({ request_id: 'automatic', media: [added] }));
  page.settle();
  eq(page.of(T.CLIP_SAVED).pop().media.zemi, 'clip1');
  eq(page.model.context.zemis, ['v', 'clip1', 'w']);
  page.publish('userStopEdit', { cancel: false });
  assert.strictEqual(page.source().zemi, 'clip1', 'the saved clip is shown next');
});

// A saved clip keeps its source's shape: at the engine's size for it (its own rounded to 16 wide and 4 high)
// its picture is padded one pixel for one, never zoomed; any other size keeps the engine's fill.
test('a clip saved at its source\'s rounded size pads the picture rather than zoom it', async () => {
  const cases = [
    { source: [426, 240], saved: [432, 240], fit: 'letter_or_pillar_box' },
    { source: [1916, 1078], saved: [1920, 1080], fit: 'letter_or_pillar_box' },
    { source: [420, 240], saved: [416, 240], fit: null },
    { source: [1920, 1080], saved: [1920, 1080], fit: null },
    { source: [1920, 1080], saved: [1280, 720], fit: null },
  ];
  for (const c of cases) {
    const page = await modelPage();
    show(page, [media({ zemi: 'v', width: c.source[0], height: c.source[1] })]);
    page.publish('userStartEdit', {});
    page.publish('userSaveEdit', { title: 'Shape', edit: { point_in: 0, duration: 5 },
      custom_export_options: { width: c.saved[0], height: c.saved[1], rate: 1001, scale: 30000 } });
    const job = page.exports()[0].exportInfo;
    eq([job.export_preset.width, job.export_preset.height, job.playlist.video_tracks['0'].entries[0].auto_fit],
      [c.saved[0], c.saved[1], c.fit], JSON.stringify(c));
  }
});

// KAVX0001.MP4 (20 s) and its second chapter KX010001.MP4 (40 s, the harness's clip), then no KX020001.MP4.
test('a recording in chapter files plays, trims across the border and saves as one', async () => {
  const page = await modelPage();
  const second = MEDIA.video;
  page.physical[MEDIA.recording] = { num_frames: 600 };
  page.physical[MEDIA.recording.replace('KAVX0001', 'KX020001')] = null;
  // The library's record: its first file, the chapters' seconds added up.
  show(page, [media({ zemi: 'r', file_path: MEDIA.recording, duration: 60 })]);
  const spans = (doc) => doc.playlist.video_tracks['0'].entries.map((e) =>
    [e.file_path, +e.point_in_seconds.toFixed(4), +e.playback_duration_seconds.toFixed(4), e.telemetry_entry.files[0].file_name]);
  eq(spans(page.lastDocument()), [[MEDIA.recording, 0, 20, MEDIA.recording], [second, 0, 40, second]]);
  const s = page.source();
  eq([s.frame_count, s.duration], [1800, 60]);
  const third = MEDIA.recording.replace('KAVX0001', 'KX020001');
  assert.ok(page.b.KavexMediaService.called('fileAvailable').some((c) => c[0] === third));
  eq(page.b.KavexEditMediaMetadata.called('Metadata').filter((c) => c[0] === third), [], 'a chapter not there is not opened');

  // 19.5 s to 21 s, at whole frames of the chapters.
  page.publish('userStartEdit', {});
  page.publish('userSetEditPoints', { point_in: 19.5, duration: 1.5 });
  eq(spans(page.lastDocument()), [[MEDIA.recording, 19.5, 0.5, MEDIA.recording], [second, 0, 1, second]]);
  page.publish('userRotateMedia', {});
  eq(page.lastDocument().playlist.video_tracks['0'].entries.map((e) => e.cardinal_rotation),
    ['two_hundred_seventy_degrees', 'two_hundred_seventy_degrees'], 'a turn goes to every chapter');
  page.publish('userSaveEdit', { title: 'border', edit: { point_in: 19.5, duration: 1.5 }, custom_export_options: {} });
  eq(spans(page.exports()[0].exportInfo), [[MEDIA.recording, 19.5, 0.5, MEDIA.recording], [second, 0, 1, second]]);

  // A range inside the second chapter names it alone; the strip's thumbnails come from the whole recording.
  page.publish('userSetEditPoints', { point_in: 30, duration: 5 });
  eq(spans(page.lastDocument()), [[second, 10, 5, second]]);
  page.publish('userRequestThumbnails', { frame_index: [0, 1799], fromSource: true });
  eq(spans(JSON.parse(page.b.KavexThumbnailGenerator.last('addPlaylist')[0])).map((e) => e.slice(0, 3)),
    [[MEDIA.recording, 0, 20], [second, 0, 40]]);
});

test('a failed or refused clip export is forgotten', async () => {
  const page = await modelPage();
  const clip = page.b.KavexClipnShare;
  show(page, [media({ zemi: 'v' })]);
  page.publish('userStartEdit', {});
  page.publish('userSaveEdit', { title: 'one', edit: { point_in: 0, duration: 5 }, custom_export_options: {} });
  clip.TranscodeFailed.emit(JSON.stringify(page.exports()[0].exportInfo));
  page.settle();
  assert.strictEqual(page.of(T.CLIP_FAILED).length, 1);
  page.state.clipnShareThrows = 'no worker';
  page.publish('userSaveEdit', { title: 'two', edit: { point_in: 0, duration: 5 }, custom_export_options: {} });
  assert.ok(page.calls.some((c) => c[0] === 'alert' && c[1] === 'ERROR! ClipnShare().ClipnShare() failed: Error: no worker'));
  page.state.clipnShareThrows = null;
  page.publish('userSaveEdit', { title: 'three', edit: { point_in: 0, duration: 5 }, custom_export_options: {} });
  assert.strictEqual(page.exports().length, 3, 'nothing is still being clipped');
  page.publish('userCancelClipSave', {});
  eq(clip.called('CancelExport'), [[]]);
});

test('a frame is saved as a still of the play-head position', async () => {
  const page = await modelPage();
  const clip = page.b.KavexClipnShare;
  show(page, [media({ zemi: 'v', width: 3840, height: 2160 }), media({ zemi: 'w' })]);
  page.publish('userSetPlayhead', { position: 0.25 });
  const stops = page.of(T.STOP_VIDEO).length;
  page.publish('userStartExtractFrame', {});
  eq(page.of(T.STOP_VIDEO).length, stops, 'asking for the frame leaves playback alone');
  eq(clip.called('GetUnusedFileName'), [[MEDIA.video.replace(/\.MP4$/, '.jpg')]]);
  eq(page.b.KavexThumbnailGenerator.last('queueThumbnailPixmapRequest').slice(2), [300, 0]);
  page.publish('userSubmitExtractFrame', { title: 'Jump' });
  eq(clip.last('GetExportFilePathFromURL'), [MEDIA.video, 'Jump', '.jpg', 'KavexPlayerModel0', false]);
  clip.TranscodeProgress.emit(30, 100);
  page.settle();
  eq(page.of(T.CLIP_PROGRESS).pop(), { numerator: 30, denominator: 100 }, 'a frame\'s export reports as a clip\'s');
  const job = page.exports()[0].exportInfo;
  eq(job.export_preset, { version: 1, height: 2160, width: 3840, frame_rate: 1001, frame_scale: 30000, audio_sample_rate: 48000,
    export_format: 'single_jpeg', quality: 'export', enable_telemetry_rendering: 'true',
    enable_ffmpeg_mp4_file_duration_patch: 'false', point_in_normalized: 0.25, gil_runmode: 'autodetermine' });
  page.b.KavexMediaService.AddMedia.emit(JSON.stringify({ media: [media({ zemi: 'f', type: 'photo', file_path: page.exported(`${MEDIA.exports}/Jump.jpg`) })] }));
  page.settle();
  eq(page.of(T.EXTRACTED).pop().media.zemi, 'f');
  eq(page.model.context.zemis, ['v', 'f', 'w']);
});

// A clip or a frame of a medium in the user's media folder goes beside it; of one elsewhere (a stick, a
// watched folder) to the media folder's edits, never onto the stick.
test('clips and frames of media outside the user\'s media folder go to its edits', async () => {
  // The medium's folder as the user's media folder, one beside it, and one elsewhere.
  const folder = MEDIA.video.substring(0, MEDIA.video.lastIndexOf('/'));
  const cases = [
    { home: folder, url: MEDIA.video, create: false },
    { home: folder.substring(0, folder.length - 1), url: folder.substring(0, folder.length - 1) + '/edits/', create: true },
    { home: '/home/u/Pictures/Kavex', url: '/home/u/Pictures/Kavex/edits/', create: true },
  ];
  for (const c of cases) {
    const page = await modelPage({ settings: { GetOffloadDirectory: () => c.home + '/' } });
    const clip = page.b.KavexClipnShare;
    show(page, [media({ zemi: 'v' })]);
    page.publish('userStartEdit', {});
    page.publish('userSaveEdit', { title: 'Ride', edit: { point_in: 1, duration: 2 }, custom_export_options: {} });
    page.publish('userSubmitExtractFrame', { title: 'Jump' });
    eq(clip.called('GetExportFilePathFromURL').map((a) => [a[0], a[2], a[4]]),
      [[c.url, '', c.create], [c.url, '.jpg', c.create]], c.home);
  }
});

test('moving through the media: wrapping both ways, not after a delete; a missing record leaves', async () => {
  const page = await modelPage();
  const list = ['a', 'b', 'c'].map((z) => media({ zemi: z }));
  show(page, list);
  page.publish('userTraversePlaylist', { increment: -1 });
  assert.strictEqual(page.source().zemi, 'c');
  page.publish('userTraversePlaylist', { increment: 1 });
  assert.strictEqual(page.source().zemi, 'a');
  page.publish('userDeleteMedia', { media: [page.source()], action_origin_id: 'KavexPlayerModel' });
  assert.strictEqual(page.source().zemi, 'b');
  eq(page.model.context.zemis, ['b', 'c']);
  const deleted = JSON.parse(page.b.KavexMediaService.last('deleteMedia')[0]);
  assert.strictEqual(deleted.zemi, 'a');
  assert.ok('tags_unsorted' in deleted, 'the source record as it is');
  assert.ok(page.b.KavexEditPlayer.called('SetPlayList').some((c) => c[0] === null), 'the engine lets the file go');
  page.publish('userTraversePlaylist', { increment: 1 });
  page.publish('userDeleteMedia', { media: [page.source()] });
  eq(page.of(T.SWITCH).pop(), { target: 'KavexCatalogPlugin' }, 'deleting the last medium does not wrap');

  show(page, [media({ zemi: 'x' }), media({ zemi: 'y' })], { current_context_zemis: ['x', 'ghost', 'y'] });
  const switches = page.of(T.SWITCH).length;
  page.publish('userTraversePlaylist', { increment: 1 });
  assert.strictEqual(page.of(T.SWITCH).length, switches + 1);
  eq(page.of(T.SWITCH).pop(), { target: 'KavexCatalogPlugin' });

  show(page, [media({ zemi: 'only' })]);
  const shown = page.of(T.SET_SOURCE).length;
  page.publish('userTraversePlaylist', { increment: 1 });
  assert.strictEqual(page.of(T.SET_SOURCE).length, shown, 'one medium: nowhere to go');
  const before = page.of(T.SWITCH).length;
  page.publish('userDeleteMedia', { media: [page.source()] });
  assert.strictEqual(page.of(T.SWITCH).length, before + 1);
  eq(page.of(T.SWITCH).pop(), { target: 'KavexCatalogPlugin' }, 'the deleted last medium is not shown on');
});

test('rotation: a photo\'s file turns at once, a video\'s play list turns and its file on leaving', async () => {
  const page = await modelPage();
  const meta = page.b.KavexEditMediaMetadata;
  const svc = page.b.KavexMediaService;
  show(page, [media({ zemi: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo })]);
  for (let i = 0; i < 4; i++) page.publish('userRotateMedia', {});
  eq(meta.called('SetOrientation'), [[MEDIA.photo, 6], [MEDIA.photo, 3], [MEDIA.photo, 8], [MEDIA.photo, 1]]);
  eq(svc.called('updateMedia').map((c) => JSON.parse(c[0])), ['ninety_degrees', 'one_hundred_eighty_degrees',
    'two_hundred_seventy_degrees', 'none'].map((r) => ({ file_path: MEDIA.photo, rotation: r, zemi: 'p' })));
  assert.strictEqual(page.b.KavexEditPlayer.called('CloseAllFiles').length, 4);

  show(page, [media({ zemi: 'v' })]);
  const p = page.b.KavexEditPlayer;
  page.publish('userSetPlayhead', { position: 0.25 });
  page.publish('userStartVideo', {});
  p.clear();
  page.publish('userRotateMedia', {});
  eq(p.calls.map((c) => c[0]), ['SetPlayList', 'SetResolution', 'SetNormalizedPlayheadLocation', 'SetPlaySpeed']);
  eq([p.last('SetNormalizedPlayheadLocation')[0], p.last('SetPlaySpeed')[0]], [0.25, 1]);
  eq([page.entry().cardinal_rotation, page.entry().auto_fit], ['two_hundred_seventy_degrees', 'letter_or_pillar_box']);
  const updates = svc.called('updateMedia').length;
  const reports = () => page.host.sent.filter((c) => c[0] === 'sendAnalytic2').map((c) => c[1].event)
    .filter((e) => e.event_type === 'rotate_media');
  page.settle();
  eq(reports().length, 0, 'rotations are reported when the player is left');
  page.plugin.onPluginHide.emit();
  page.settle();
  eq(meta.last('SetOrientation'), [MEDIA.video, 6]);
  eq(JSON.parse(svc.called('updateMedia')[updates][0]), { file_path: MEDIA.video, rotation: 'ninety_degrees', zemi: 'v' });
  eq(reports().map((e) => e.media_type), ['video']);
});

test('gauges: visibility re-sets the play list and is saved; moved gauges are saved on leaving', async () => {
  const page = await modelPage();
  const p = page.b.KavexEditPlayer;
  const gl = page.b.KavexOpenGL;
  const svc = page.b.KavexMediaService;
  const saved = () => svc.called('updateMedia').map((c) => JSON.parse(c[0])).filter((u) => u.telemetry_metadata !== undefined);
  show(page, [media({ zemi: 'g', latMin: '47.1' }), media({ zemi: 'h', latMin: '47.1' })]);
  const t0 = page.entry().telemetry_entry;
  eq([t0.enabled, t0.template_name, t0.gauges.length], ['false', 'Viro5_Template_Imperial', 3]);
  page.settle();
  const icon = page.host.sent.filter((c) => c[0] === 'sendAnalytic2').map((c) => c[1].event)
    .filter((e) => e.event_type === 'telemetry_icon_visible');
  eq(icon.map((e) => e.visible_flag), ['true'], 'the analytics read whether the medium shows the telemetry icon');
  gl.mousePress.emit(10, 10, 1, 0);
  assert.strictEqual(p.called('SetGaugeSelected').length, 0, 'no visible gauge: the mouse is the page\'s');

  const documentsBefore = page.documents().length;
  page.engine.location = 0.5;
  page.model.location = 0.5;
  page.publish('userSelectGauge', { gauges: [{ gauge_name: 'Kavex Map', visible: true }] });
  assert.strictEqual(page.documents().length, documentsBefore + 1);
  const t1 = page.entry().telemetry_entry;
  eq(t1.enabled, 'true');
  eq(t1.gauges.filter((g) => g.visible).map((g) => g.gauge_name), ['Kavex Map']);
  eq(p.last('SetNormalizedPlayheadLocation'), [0.5]);
  eq(JSON.parse(saved().pop().telemetry_metadata).filter((g) => g.visible).map((g) => g.gauge_name), ['Kavex Map']);

  // A drag: press on the gauge, move, release; the engine's entry then carries the position.
  page.engine.gaugeUnder = 1;
  gl.mousePress.emit(100, 50, 1, 0);
  eq(p.last('SetGaugeSelected'), [1, true]);
  gl.mouseMove.emit(130, 70, 0, 0);
  assert.deepStrictEqual(p.last('MoveGauge').slice(0, 5), [1, 130, 70, 100, 50]);
  gl.mouseRelease.emit(130, 70, 1, 0);
  assert.ok(p.called('EmitTelemetryEntryUpdated').length > 0);
  p.TelemetryEntryUpdated.emit(JSON.stringify({ version: 1, gauges: [{ gauge_name: 'Kavex Map', pos_x: 200, pos_y: 90, scale: 1, visible: 1 }] }));
  const count = saved().length;
  page.publish('userTraversePlaylist', { increment: 1 });
  assert.strictEqual(saved().length, count + 1, 'written when moving on');
  const map = JSON.parse(saved().pop().telemetry_metadata).filter((g) => g.gauge_name === 'Kavex Map')[0];
  eq([map.pos_x, map.pos_y, map.visible], [200, 90, true]);

  // On the next medium the same again, written when the page is hidden.
  page.publish('userSelectGauge', { gauges: [{ gauge_name: 'Kavex GPlot', visible: true }] });
  gl.mousePress.emit(100, 50, 1, 0);
  gl.mouseMove.emit(90, 40, 0, 0);
  gl.mouseRelease.emit(90, 40, 1, 0);
  const before = saved().length;
  page.plugin.onPluginHide.emit();
  assert.strictEqual(saved().length, before + 1, 'written on hide');
  assert.strictEqual(saved().pop().zemi, 'h');

  // Without telemetry the choice is ignored.
  show(page, [media({ zemi: 'n' })]);
  const docs = page.documents().length;
  page.publish('userSelectGauge', { gauges: [{ gauge_name: 'Kavex Map', visible: true }] });
  assert.strictEqual(page.documents().length, docs);
});

test('playback: the engine\'s stops, loops, steps and play-head reports', async () => {
  const page = await modelPage();
  const p = page.b.KavexEditPlayer;
  show(page, [media({ zemi: 'v' })]);
  page.publish('userStartVideo', {});
  p.clear();
  const stops = page.of(T.STOP_VIDEO).length;
  p.PlaybackStoppedInternally.emit(JSON.stringify({ reason: 'window_resize' }));
  page.settle();
  assert.strictEqual(page.of(T.STOP_VIDEO).length, stops + 1);
  eq(p.calls, [], 'a resize stop only tells the views');

  const natural = JSON.stringify({ event: 'natural_end_of_playlist' });
  page.settings.loop_playback = true;
  p.PlaybackStoppedInternally.emit(natural);
  eq(p.calls.map((c) => c.slice(0, 2)), [['SetNormalizedPlayheadLocation', 0], ['GetFrameIndexPlayheadLocation'], ['SetPlaySpeed', 1]]);
  page.settings.loop_playback = false;
  page.publish('userStartEdit', {});
  p.clear();
  p.PlaybackStoppedInternally.emit(natural);
  eq(p.last('SetPlaySpeed'), [1], 'trim mode loops');
  page.publish('userStopEdit', { cancel: true });
  p.clear();
  p.PlaybackStoppedInternally.emit(natural);
  page.settle();
  eq(p.last('SetPlaySpeed'), [0]);
  eq(page.of(T.SET_PLAYHEAD).pop(), { position: 1, reset: true, ended: true });
  eq(p.called('SetNormalizedPlayheadLocation'), [], 'the picture stays on the last frame');
  page.publish('userStartVideo', {});
  eq(p.calls.slice(-3).map((c) => c.slice(0, 2)), [['SetNormalizedPlayheadLocation', 0], ['GetFrameIndexPlayheadLocation'],
    ['SetPlaySpeed', 1]], 'the next play starts from the start');
  page.publish('userStopVideo', {});

  // While stopped, reports of the seek are not the user's position.
  page.publish('userSetPlayhead', { position: 0.75 });
  p.NormalizedPlayheadLocation.emit(0.1);
  page.settle();
  assert.notDeepStrictEqual(page.of(T.SET_PLAYHEAD).pop(), { position: 0.1, reset: false });
  page.publish('userStartVideo', {});
  p.NormalizedPlayheadLocation.emit(0.8);
  page.settle();
  eq(page.of(T.SET_PLAYHEAD).pop(), { position: 0.8, reset: false });

  // Steps go from the engine's own frame: its reports come queued from its threads, behind or ahead of it.
  page.engine.frame = 1199;
  p.FrameIndexPlayheadLocation.emit(1100);
  page.publish('userStepForward', {});
  eq(p.last('SetFrameIndexPlayheadLocation'), [1199], 'not past the last frame');
  eq(page.of(T.SET_PLAYHEAD).pop(), { position: 1199 / 1200, reset: false, step: true });
  page.engine.frame = 0;
  p.FrameIndexPlayheadLocation.emit(5);
  page.publish('userStepBack', {});
  eq(p.last('SetFrameIndexPlayheadLocation'), [0]);
  page.engine.frame = 7;
  p.FrameIndexPlayheadLocation.emit(8);
  page.publish('userStepForward', {});
  eq(p.last('SetFrameIndexPlayheadLocation'), [8]);
  p.PlayablePlayListFrameCount.emit(600);
  page.settle();
  assert.strictEqual(page.model.source.playback_frame_count, 600);

  page.publish('userSetVolume', { normalized_volume: 0.3 });
  page.publish('userMuteVolume', {});
  page.publish('userUnmuteVolume', {});
  eq(page.b.KavexEditAudibilizer.called('SetNormalizedVolume').slice(-3), [[0.3], [0], [0.3]]);
});

test('menu items, full screen, hiding and the storyteller', async () => {
  const page = await modelPage();
  const p = page.b.KavexEditPlayer;
  const menu = (objectName, checked) => page.publish('userClickedMenu', { target: 'KavexPlayerPlugin', action: { objectName, checked } });
  show(page, [media({ zemi: 'v' }), media({ zemi: 'w' })]);
  page.publish('userSetPlayhead', { position: 0.5 });
  menu('backToStartMenuItem');
  eq(p.last('SetNormalizedPlayheadLocation'), [0]);
  menu('loopPlaybackMenuItem', true);
  assert.strictEqual(page.settings.loop_playback, true);
  menu('enterExitFullscreenMenuItem');
  page.publish('userEnableFullscreen', {});
  eq(page.plugin.calls.map((c) => c[0]), ['toggleFullScreenPlayer', 'enterFullScreenPlayer']);
  menu('showInfoMenuItem');
  assert.strictEqual(page.of(T.SHOW_INFO).pop().media.zemi, 'v');
  menu('deleteMenuItem');
  eq(page.of(T.DELETE_MENU).pop().action_origin_id, 'KavexPlayerModel');
  menu('adjustDateTimeMenuItem');
  assert.strictEqual(page.of(T.DATE).length, 1);
  page.publish('userAdjustDateTime', { dateTime: '2023-04-05T06:07:00', media: ['v'] });
  eq(page.b.KavexMediaService.called('changeMediaDateTime'), [['2023-04-05T06:07:00', '["v"]']]);
  menu('nextItemMenuItem');
  assert.strictEqual(page.source().zemi, 'w');
  menu('mediaViewMenuItem');
  eq(page.of(T.SWITCH).pop(), { target: 'KavexCatalogPlugin', data: { event: 'gridScrollToMedia', payload: { zemi: 'w' } } });
  assert.ok(page.plugin.called('exitFullScreenPlayer').length > 0, 'leaving the page leaves full screen');

  show(page, [media({ zemi: 'v' })]);
  page.publish('userOpenMediaInEditor', { source: 'PLAYER', media: [page.source()] });
  eq(page.of(T.SWITCH).pop(), { target: 'KavexStoryPlugin', data: { source: 'PLAYER', media: ['v'] } });

  page.plugin.onPluginHide.emit();
  eq(['RemoveAudiblizer', 'FreePlayListCache'].map((n) => p.called(n).length), [1, 1]);
  eq(page.b.KavexEditAudibilizer.called('NullifyObject'), [[]]);
  show(page, [media({ zemi: 'v' })]);
  eq(page.b.KavexEditAudibilizer.called('InitWithOpenAL').length, 2, 'the sound device is taken again');
});

test('a show without media opens the file chooser', async () => {
  const page = await modelPage();
  page.sourceFile = MEDIA.video;
  page.plugin.onPluginShow.emit('{}');
  page.settle(49);
  assert.strictEqual(page.documents().length, 0);
  page.settle(1);
  assert.strictEqual(page.entry().file_path, MEDIA.video);
  assert.strictEqual(page.source().zemi, 'none');

  page.sourceFile = 'Empty';
  page.plugin.onPluginShow.emit('{}');
  page.settle(50);
  assert.strictEqual(page.documents().length, 1, 'the play list given by file plays as it is');
});
