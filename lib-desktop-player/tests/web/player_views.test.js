'use strict';
// The player page made from its templates with the controller, the model and the media library's dialogs,
// against recording page objects.
const test = require('node:test');
const assert = require('node:assert');
const { playerPage, media, show, MEDIA } = require('./player_harness');
const { signal } = require('../../../app-desktop/host/web/test/harness');

const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const TOPICS = ['userStartVideo', 'userStopVideo', 'userSetVolume', 'userSetEditPoints', 'userRequestThumbnails',
  'userResizeClipStart', 'userResizeClipEnd', 'userMuteVolume', 'userUnmuteVolume', 'userSetClipPlayhead',
  'userSetPlayhead', 'userSaveEdit', 'userSelectExport', 'userShowExportOptions', 'userSubmitExtractFrame',
  'userClickedLumitag', 'userRemoveLumitag', 'userSelectGauge', 'userUpdateTelemetryEntryCancel', 'userStopEdit'];

async function viewPage(opts = {}) {
  const page = await playerPage(Object.assign({ page: true }, opts));
  page.watch(TOPICS);
  page.ZMR.controller = new page.ZMR.classes.KavexPlayerController();
  page.ZMR.controller.start();
  page.settle(50);
  page.click = (sel) => {
    const el = page.q(sel);
    assert.ok(el, 'no element ' + sel);
    el.dispatchEvent(new page.w.MouseEvent('click', { bubbles: true }));
    page.settle();
  };
  page.mouse = (el, type, x) => {
    el.dispatchEvent(new page.w.MouseEvent(type, { bubbles: true, clientX: x, clientY: 5 }));
    page.settle();
  };
  page.rect = (sel, r) => { page.q(sel).getBoundingClientRect = () => Object.assign({ top: 0, height: 50 }, r); };
  page.model = page.ZMR.controller.models.player;
  page.text = (sel) => page.q(sel).textContent.trim();
  page.hidden = (sel) => { for (let e = page.q(sel); e; e = e.parentElement) if (e.style && e.style.display === 'none') return true; return false; };
  page.modalOpen = (id) => page.w.location.hash === '#' + id + '-modal';
  return page;
}

test('the page comes up from its templates and tells the host', async () => {
  const page = await viewPage();
  assert.deepStrictEqual(page.calls.filter((c) => c[0] === 'uiReady'), [['uiReady', 'KavexPlayerPlugin']]);
  const body = page.w.document.body;
  // Every placeholder of the player's own templates was filled.
  const own = Array.from(body.querySelectorAll('[class^="KavexUIPlayer"], [class^="KavexUIPhoto"]'));
  assert.ok(own.length > 30);
  for (const el of own) assert.doesNotMatch(el.innerHTML, /_[A-Z]+(?:_[A-Z]+)*_/, el.className);
  assert.ok(page.q('#KavexOpenGLContainer.KavexUIPlayerVisualizer'));
  assert.strictEqual(page.logs.filter((l) => /ERROR/.test(l)).length, 0, page.logs.filter((l) => /ERROR/.test(l)).join('\n'));
});

test('the page\'s alerts are shown in its notice dialog, over which the output hides', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'a' })], { zemi: 'elsewhere' });
  assert.ok(page.calls.some((c) => c[0] === 'alert' && c[1] === 'ERROR! zemi not in context'), 'still the page\'s alert');
  assert.ok(page.modalOpen('notice'));
  assert.strictEqual(page.text('#notice .page-alert--text'), 'ERROR! zemi not in context');
  eq(page.bridges.KavexEditVisualizer.last('setVisible'), [false]);
  page.click('#notice .page-alert--close');
  assert.ok(!page.modalOpen('notice'));
});

test('the page starts once its strings are read and the other pages\' have been answered', async () => {
  const page = await playerPage({ page: true, unstarted: true, holdReads: true });
  const held = page.host.held;
  const answer = (keep) => {
    page.host.answerHeld(keep);
    page.settle(20);
  };
  page.w.KavexPlayerPage.start();
  page.settle(20);
  const asked = page.reads.map((p) => p.substring(p.lastIndexOf('/') + 1));
  for (const name of ['KavexDesktopAppPlugin', 'KavexPlayerPlugin', 'KavexCatalogPlugin', 'KavexStoryPlugin']) {
    assert.ok(asked.includes(name + '.i18n.en_XX.json'), name);
  }
  // The storyteller's table is not there; its empty answer is enough. The player's own is needed.
  answer((p) => /KavexPlayerPlugin\.i18n/.test(p));
  assert.strictEqual(page.ZMR.controller, undefined);
  answer(() => false);
  for (let i = 0; i < 10 && held.length; i++) answer(() => false);
  assert.ok(page.ZMR.controller, 'started');
  assert.deepStrictEqual(page.calls.filter((c) => c[0] === 'uiReady'), [['uiReady', 'KavexPlayerPlugin']]);
});

// A time in the medium counts the whole seconds gone; a length is the nearest whole second.
test('times: the play head as m:ss or h:mm:ss, lengths rounded, the clip as mm:ss', async () => {
  const page = await viewPage();
  const UI = page.w.KavexPlayerUI;
  const cases = [[3725, '1:02:05', '1:02:05', '01:02:05'], [65, '1:05', '1:05', '01:05'], [0, '0:00', '0:00', '00:00'],
    [59.99, '0:59', '1:00', '01:00'], [8.976, '0:08', '0:09', '00:09'], [3600, '1:00:00', '1:00:00', '01:00:00'],
    [29.4, '0:29', '0:29', '00:29']];
  for (const [s, play, length, clip] of cases) {
    assert.strictEqual(UI.formatTime(s), play, 'play head ' + s);
    assert.strictEqual(UI.formatLength(s), length, 'length ' + s);
    assert.strictEqual(UI.formatClipTime(s), clip, 'clip ' + s);
  }
  show(page, [media({ zemi: 'long', duration: 4000 })]);
  page.physical[MEDIA.video] = { num_frames: 120000, frame_rate: 1, frame_scale: 30 };
  show(page, [media({ zemi: 'long' })]);
  page.ZMR.publish('modelSetPlayhead', { position: 3725 / 4000, reset: false }, true);
  assert.strictEqual(page.text('.KavexUIPlayerTimecode'), '1:02:05');
  assert.strictEqual(page.text('.KavexUIPlayerDuration'), '1:06:40');
  page.ZMR.publish('userSetEditPoints', { point_in: 0, duration: 65.7 }, true);
  assert.strictEqual(page.text('.KavexUIPlayerClipDuration'), '01:06');
});

// A recording of 899 frames at 29.97 lasts 29.996 s: "0:30". Played to its end it stays on its last frame,
// saying 0:30 / 0:30 with the knob at the end, and plays again from the start.
test('the end of play shows the whole length, and play starts again from the start', async () => {
  const page = await viewPage();
  page.physical[MEDIA.video] = { num_frames: 899, frame_rate: 1001, frame_scale: 30000 };
  show(page, [media({ zemi: 'v' })]);
  const p = page.bridges.KavexEditPlayer;
  assert.strictEqual(page.text('.KavexUIPlayerDuration'), '0:30');
  page.click('.KavexUIPlayerPlayButton button');
  p.NormalizedPlayheadLocation.emit(898 / 899);
  page.settle();
  assert.strictEqual(page.text('.KavexUIPlayerTimecode'), '0:29');
  p.PlaybackStoppedInternally.emit(JSON.stringify({ event: 'natural_end_of_playlist' }));
  page.settle();
  eq([page.text('.KavexUIPlayerTimecode'), page.text('.KavexUIPlayerDuration')], ['0:30', '0:30']);
  assert.strictEqual(page.q('.playhead--handle').style.left, '100%');
  assert.ok(!page.q('.KavexUIPlayerPlayButton').classList.contains('playing'));
  page.click('.KavexUIPlayerPlayButton button');
  eq(p.last('SetNormalizedPlayheadLocation'), [0]);
  eq(p.last('SetPlaySpeed'), [1]);
  p.NormalizedPlayheadLocation.emit(0.01);
  page.settle();
  assert.strictEqual(page.text('.KavexUIPlayerTimecode'), '0:00');
});

// A seek while playing stops the play; a report of the engine that came in before the seek had reached the
// model is stale by the time it reaches the views: the label and the knob stay where the user put them.
test('a seek while playing leaves the label and the knob at the place sought and plays on from there', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v' })]);
  const p = page.bridges.KavexEditPlayer;
  page.click('.KavexUIPlayerPlayButton button');
  p.NormalizedPlayheadLocation.emit(0.1);
  page.settle();
  assert.strictEqual(page.text('.KavexUIPlayerTimecode'), '0:04');
  page.rect('.playhead--track', { left: 0, width: 1000 });
  const track = page.q('.playhead--track');
  track.dispatchEvent(new page.w.MouseEvent('mousedown', { bubbles: true, clientX: 700, clientY: 5 }));
  page.w.document.dispatchEvent(new page.w.MouseEvent('mouseup', { bubbles: true, clientX: 700, clientY: 5 }));
  // Queued in the engine before it stopped, delivered after the click.
  p.NormalizedPlayheadLocation.emit(0.11);
  page.settle();
  eq([page.text('.KavexUIPlayerTimecode'), page.q('.playhead--handle').style.left], ['0:28', '70%']);
  eq(p.last('SetNormalizedPlayheadLocation'), [0.7]);
  eq([p.last('SetPlaySpeed'), page.q('.KavexUIPlayerPlayButton').classList.contains('playing')], [[1], true]);
  // Stopped, a seek leaves it stopped.
  page.click('.KavexUIPlayerPlayButton button');
  track.dispatchEvent(new page.w.MouseEvent('mousedown', { bubbles: true, clientX: 300, clientY: 5 }));
  page.w.document.dispatchEvent(new page.w.MouseEvent('mouseup', { bubbles: true, clientX: 300, clientY: 5 }));
  page.settle();
  eq([p.last('SetNormalizedPlayheadLocation'), p.last('SetPlaySpeed')], [[0.3], [0]]);
});

test('the export drop-down: labels, the recommended entry, the custom sizes and rates', async () => {
  const page = await viewPage();
  const Options = page.ZMR.classes.KavexUIPlayerExportOptions;
  for (const [w, h, label] of [[4000, 3000, '4k (4:3)'], [3840, 2160, '4k (16:9)'], [3000, 1688, '4k (16:9)'],
    [2704, 1520, '2.7k'], [1920, 1080, '1080p'], [1280, 720, '720p']]) {
    assert.strictEqual(Options.resolutionLabel(w, h), label, `${w}x${h}`);
  }
  const f = (height, fps) => ({ height, rate: 1001, scale: fps * 1000 });
  for (const [format, offered] of [[f(1080, 30), false], [f(1080, 60), true], [f(1520, 30), true], [f(720, 60), false]]) {
    assert.strictEqual(Options.offersRecommended('KavexPlayerPlugin', format), offered, JSON.stringify(format));
  }
  assert.strictEqual(Options.offersRecommended('KavexStoryPlugin', f(2160, 30)), false, 'the player alone recommends');

  // A 2.7k source at 59.94 whose suggested export is 1080p at 29.97.
  Object.assign(page.bridges.KavexEditPlayer, { highestResVisualPropertyFrameWidth: 2704, highestResVisualPropertyFrameHeight: 1520,
    highestResVisualPropertyFrameScale: 60000 });
  show(page, [media({ zemi: 'v', width: 2704, height: 1520 })]);
  page.ZMR.publish('modelStartClipSave', { thumbnail: 'QUJD', edit: { point_in: 0, duration: 12 } }, true);
  page.settle();
  assert.ok(page.modalOpen('clip-save'));
  const values = (sel) => Array.from(page.q(sel).options).map((o) => [o.value, o.textContent]);
  eq(values('.export--format'), [['source_res', '1080p 30 fps'], ['custom_res', 'Custom']]);
  eq(page.of('userSelectExport').pop(), { height: 1080, width: 1920, rate: 1001, scale: 30000 });
  eq(values('.export--resolution').map((v) => v[0]), ['2704x1520', '1920x1440', '1920x1080', '1280x960', '1280x720', '848x480']);
  assert.strictEqual(page.q('.export--resolution').value, '1920x1080');
  eq(values('.export--rate').map((v) => v[0]), ['60', '50', '48', '30', '25', '24']);
  assert.strictEqual(page.q('.export--rate').value, '30');
  assert.ok(page.hidden('.export--resolution'));

  const choose = (sel, value) => {
    const s = page.q(sel);
    s.value = value;
    s.dispatchEvent(new page.w.Event('change'));
    page.settle();
  };
  choose('.export--format', 'custom_res');
  eq(page.of('userShowExportOptions').pop(), { key: 'custom_res' });
  assert.ok(!page.hidden('.export--resolution'));
  choose('.export--resolution', '1280x720');
  choose('.export--rate', '60');
  eq(page.of('userSelectExport').slice(-2), [{ width: 1280, height: 720 }, { rate: 1001, scale: 60000 }]);
  page.q('.clip-save--title').value = 'Drop';
  page.click('.clip-save--save');
  eq(page.of('userSaveEdit').pop(), { title: 'Drop', edit: { point_in: 0, duration: 12 },
    custom_export_options: { height: 720, width: 1280, rate: 1001, scale: 60000 } });

  // A 1080p source at 60 gets the recommended entry, and choosing it asks for 1080p at 29.97.
  Object.assign(page.bridges.KavexEditPlayer, { exportPropertyFrameScale: 60000 });
  page.ZMR.publish('modelStartClipSave', { thumbnail: 'QUJD', edit: { point_in: 0, duration: 12 } }, true);
  page.settle();
  eq(values('.export--format').map((v) => v[0]), ['source_res', 'recommended_res', 'custom_res']);
  choose('.export--format', 'recommended_res');
  eq(page.of('userSelectExport').pop(), { height: 1080, width: 1920, scale: 30000, rate: 1001 });
});

test('trim mode: the clip starts a second before the play head; the strip and its edges', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v' })]);
  const start = (seconds) => {
    page.ZMR.publish('modelSetPlayhead', { position: seconds / 40, reset: false }, true);
    page.click('.KavexUIPlayerClipButton button');
  };
  start(0.5);
  eq(page.of('userSetEditPoints').pop(), { duration: 40, point_in: 0 });
  page.click('.KavexUIPlayerClipCancel button');
  start(30.5);
  eq(page.of('userSetEditPoints').pop(), { duration: 10.5, point_in: 29.5 });
  // The engine's play head runs over the clip; the label tells the medium's time.
  eq([page.text('.KavexUIPlayerTimecode'), page.text('.KavexUIPlayerDuration')], ['0:29', '0:40']);
  page.ZMR.publish('modelSetPlayhead', { position: 0.5, reset: false }, true);
  assert.strictEqual(page.text('.KavexUIPlayerTimecode'), '0:34', '29.5 s and half of 10.5 s');
  const frames = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => Math.floor(i * 0.1 * 1199));
  eq(page.of('userRequestThumbnails').pop(), { frame_index: frames, fromSource: true, _ui_initiated: true });
  eq(page.bridges.KavexThumbnailGenerator.called('queueThumbnailPixmapRequest').slice(-10).map((c) => c[2]), frames);
  assert.ok(!page.hidden('.KavexUIPlayerClipActionBar'));
  assert.ok(page.hidden('.KavexUIPlayerClipButton'));

  // Thumbnails fill the strip; text that is no picture data is not used.
  const ids = page.bridges.KavexThumbnailGenerator.called('queueThumbnailPixmapRequest').slice(-10).map((c) => c[0]);
  page.plugin.thumbnailGenerationReady.emit(ids[3], 'QUJD');
  page.plugin.thumbnailGenerationReady.emit(ids[4], '"><script>x</script>');
  page.settle();
  assert.strictEqual(page.q('.clip-timeline--image[data-index="3"]').getAttribute('src'), 'data:image/jpeg;base64,QUJD');
  assert.strictEqual(page.q('.clip-timeline--image[data-index="4"]').getAttribute('src'), null);

  // Edges are placed at thousandths of the strip, on the source's frames.
  page.rect('.clip-timeline--strip', { left: 0, width: 1000 });
  const doc = page.w.document;
  page.mouse(page.q('.clip-timeline--left'), 'mousedown', 0);
  page.mouse(doc, 'mousemove', 250.97);
  eq(page.of('userResizeClipStart').pop(), { left: 0.25, right: 1, duration: 30, point_in: 10, edge: 'left' });
  page.mouse(doc, 'mouseup', 250.97);
  page.mouse(page.q('.clip-timeline--right'), 'mousedown', 1000);
  page.mouse(doc, 'mouseup', 500.4);
  eq(page.of('userResizeClipEnd').pop(), { left: 0.25, right: 0.5, duration: 10, point_in: 10, edge: 'right' });
  eq(page.of('userSetEditPoints').pop(), { duration: 10, point_in: 10 });
  assert.strictEqual(page.of('userMuteVolume').length, page.of('userUnmuteVolume').length);
  assert.ok(page.of('userStartVideo').length >= 2, 'the clip plays after each resize');
  const doc2 = page.lastDocument().playlist.video_tracks['0'].entries[0];
  eq([doc2.point_in_seconds, doc2.playback_duration_seconds], [10, 10]);

  // A click in the strip is a position in the source; the engine gets it within the clip.
  page.mouse(page.q('.clip-timeline--strip'), 'mousedown', 300);
  page.mouse(doc, 'mouseup', 300);
  eq(page.of('userSetClipPlayhead').pop(), { position: 0.3 });
  assert.ok(Math.abs(page.of('userSetPlayhead').pop().position - 0.2) < 1e-9);
});

// On a long source a pixel of the strip spans seconds: after a drag, the frame steps move the edge dragged
// last one frame at a time (never closer than a second to the other), the picture on the clip's frame at
// that edge; a click in the strip makes the steps move the play head again.
test('trim mode: frame steps move the edge dragged last, frame by frame', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v' })]);
  const p = page.bridges.KavexEditPlayer;
  const fs = 1 / 30;
  page.click('.KavexUIPlayerClipButton button');
  page.rect('.clip-timeline--strip', { left: 0, width: 1000 });
  const doc = page.w.document;
  const drag = (edge, x) => {
    page.mouse(page.q('.clip-timeline--' + edge), 'mousedown', x);
    page.mouse(doc, 'mouseup', x);
  };
  const frames = () => {
    const e = page.of('userSetEditPoints').pop();
    return [Math.round(e.point_in / fs), Math.round((e.point_in + e.duration) / fs)];
  };
  drag('left', 500);
  drag('right', 600.7);
  eq(frames(), [600, 720], 'the thousandths of the strip, on the source\'s 1200 frames');
  assert.ok(page.q('.clip-timeline--right').classList.contains('is-active'));
  const steps = (topic, n) => { for (let i = 0; i < n; i++) page.publish(topic, {}); };
  steps('userStepBack', 5);
  eq(frames(), [600, 715]);
  eq(p.last('SetFrameIndexPlayheadLocation'), [114], 'the clip\'s last frame shows');
  const entry = page.lastDocument().playlist.video_tracks['0'].entries[0];
  assert.ok(Math.abs(entry.playback_duration_seconds - 115 * fs) < 1e-9);
  assert.strictEqual(page.text('.KavexUIPlayerClipDuration'), '00:04');
  steps('userStepBack', 400);
  eq(frames(), [600, 630], 'a second of clip stays');
  // The left edge, then the menu bar's step, as the arrow keys give it.
  drag('left', 500);
  page.publish('userClickedMenu', { target: 'KavexPlayerPlugin', action: { objectName: 'stepBackwardMenuItem' } });
  eq(frames(), [599, 630]);
  eq(p.last('SetFrameIndexPlayheadLocation'), [0]);
  // A click in the strip: the steps go back to the play head.
  page.mouse(page.q('.clip-timeline--strip'), 'mousedown', 610);
  page.mouse(doc, 'mouseup', 610);
  const before = page.of('userSetEditPoints').length;
  page.publish('userStepForward', {});
  assert.strictEqual(page.of('userSetEditPoints').length, before);
  assert.ok(!page.q('.clip-timeline--left').classList.contains('is-active'));
});

// Each way of leaving a medium while trimming it ends the trimming: the next medium shows every button and
// no clip bar. While trimming, the menu's previous and next items are off (their arrow-key shortcuts then
// reach the player's frame steps).
test('trim mode ends with the medium: another medium, the media library, the plug-in hidden', async () => {
  const page = await viewPage();
  const list = [media({ zemi: 'v' }), media({ zemi: 'w' })];
  const items = () => {
    const state = {};
    page.host.sent.filter((c) => c[0] === 'updateMenus').forEach((c) => c[1].forEach((item) => {
      if (/^(prev|next)ItemMenuItem$/.test(item.id) && item.enabled !== undefined) state[item.id] = item.enabled;
    }));
    return state;
  };
  const ways = [
    ['the next medium', () => page.publish('userTraversePlaylist', { increment: 1 })],
    ['the menu\'s way to the media library', () => page.publish('userClickedMenu', { target: 'KavexPlayerPlugin',
      action: { objectName: 'mediaViewMenuItem' } })],
    ['the plug-in hidden', () => page.plugin.onPluginHide.emit()],
  ];
  for (const [way, leave] of ways) {
    show(page, list);
    page.click('.KavexUIPlayerClipButton button');
    assert.ok(page.model.trimMode && page.hidden('.KavexUIPlayerShare'), way);
    eq(items(), { prevItemMenuItem: false, nextItemMenuItem: false }, way);
    const stops = page.of('userStopEdit').length;
    leave();
    page.settle(10);
    eq(page.of('userStopEdit').slice(stops), [{ cancel: true }], way);
    show(page, list, { zemi: 'w' });
    for (const sel of ['.KavexUIPlayerClipButton', '.KavexUIPlayerShare', '.KavexUIPlayerInfo', '.KavexUIPlayerDelete',
      '.KavexUIPlayerPrevious', '.KavexUIPlayerNext']) {
      assert.ok(!page.hidden(sel), way + ': ' + sel);
    }
    assert.ok(page.hidden('.KavexUIPlayerClipActionBar'), way);
    assert.strictEqual(page.model.trimMode, false, way);
    eq(items(), { prevItemMenuItem: true, nextItemMenuItem: true }, way);
  }
});

test('save dialogs take only a non-empty title, as typed, and say where the file went', async () => {
  const page = await viewPage();
  page.host.showInFolder = (p) => page.host.sent.push(['showInFolder', p]);
  show(page, [media({ zemi: 'v' })]);
  page.click('.KavexUIPlayerClipButton button');
  page.click('.KavexUIPlayerClipSaveButton button');
  assert.strictEqual(page.bridges.KavexThumbnailGenerator.called('queueThumbnailPixmapRequest').length > 0, true);
  const id = page.bridges.KavexThumbnailGenerator.last('queueThumbnailPixmapRequest')[0];
  page.plugin.thumbnailGenerationReady.emit(id, 'QUJD');
  page.settle();
  assert.ok(page.modalOpen('clip-save'));
  assert.strictEqual(page.q('.clip-save--title').value, 'KX010001-1', 'the free name is offered');
  page.q('.clip-save--title').value = '  \t ';
  page.click('.clip-save--save');
  assert.strictEqual(page.of('userSaveEdit').length, 0);
  assert.ok(page.q('.clip-save--title').classList.contains('is-error'));
  page.q('.clip-save--title').value = 'Ride <b> ';
  page.click('.clip-save--save');
  assert.strictEqual(page.of('userSaveEdit').pop().title, 'Ride <b> ');
  assert.strictEqual(page.exports().pop().exportInfo.export_file_path, `${MEDIA.exports}/Ride <b> .mp4`);
  page.bridges.KavexClipnShare.TranscodeProgress.emit(50, 100);
  page.settle();
  assert.match(page.text('.clip-save--percent'), /50/);
  page.bridges.KavexMediaService.AddMedia.emit(JSON.stringify({ media: [media({ zemi: 'c', file_path: page.exported(`${MEDIA.exports}/Ride <b> .mp4`) })] }));
  page.settle();
  // Done: it says where the clip went and shows it in its folder.
  assert.strictEqual(page.text('.clip-save--finished'), `Your clip has been saved as ${MEDIA.exports}/Ride <b> .mp4.`);
  assert.ok(!page.hidden('.clip-save--reveal'));
  page.click('.clip-save--reveal');
  eq(page.host.sent.filter((c) => c[0] === 'showInFolder').pop(), ['showInFolder', `${MEDIA.exports}/Ride <b> .mp4`]);
  page.click('.clip-save--close');
  eq(page.of('userStopEdit').pop(), { cancel: false });
  assert.strictEqual(page.model.source.zemi, 'c');

  page.click('.KavexUIPlayerExtractFrameButton button');
  assert.ok(page.modalOpen('frame-save'));
  assert.strictEqual(page.q('.frame-save--title').value, 'Ride <b> -1', 'the free name beside the shown clip');
  page.q('.frame-save--title').value = '';
  page.click('.frame-save--save');
  assert.strictEqual(page.of('userSubmitExtractFrame').length, 0);
  page.q('.frame-save--title').value = 'Still';
  page.click('.frame-save--save');
  eq(page.of('userSubmitExtractFrame').pop(), { title: 'Still' });
  // Saved: the dialog stays open to say where the photo went.
  const still = page.exported(`${MEDIA.exports}/Still.jpg`);
  page.bridges.KavexMediaService.AddMedia.emit(JSON.stringify({ media: [media({ zemi: 's', type: 'photo', file_path: still })] }));
  page.settle();
  assert.ok(page.modalOpen('frame-save'));
  assert.strictEqual(page.text('.frame-save--finished'), `The frame has been saved as ${still}.`);
  eq(['.frame-save--save', '.frame-save--cancel', '.frame-save--reveal', '.frame-save--close'].map(page.hidden),
    [true, true, false, false]);
  page.click('.frame-save--reveal');
  eq(page.host.sent.filter((c) => c[0] === 'showInFolder').pop(), ['showInFolder', still]);
  page.click('.frame-save--close');
  assert.ok(!page.modalOpen('frame-save'));
});

test('the speaker mutes and gives the sound back at its level, and shows when the sound is off', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v' })]);
  const slider = page.q('.player-volume--slider');
  const shown = () => [slider.value, page.q('.KavexUIPlayerVolume').classList.contains('is-muted'),
    page.q('.player-volume--mute').getAttribute('aria-pressed'), page.q('.player-volume--mute').getAttribute('title')];
  slider.value = '70';
  slider.dispatchEvent(new page.w.Event('input', { bubbles: true }));
  page.settle();
  eq(shown(), ['70', false, 'false', 'Mute']);
  page.click('.player-volume--mute');
  eq([shown(), page.of('userSetVolume').pop(), page.bridges.KavexEditAudibilizer.last('SetNormalizedVolume')],
    [['0', true, 'true', 'Unmute'], { normalized_volume: 0 }, [0]]);
  page.click('.player-volume--mute');
  eq([shown(), page.of('userSetVolume').pop()], [['70', false, 'false', 'Mute'], { normalized_volume: 0.7 }]);
  // A slider drawn down to nothing is muted too.
  slider.value = '0';
  slider.dispatchEvent(new page.w.Event('input', { bubbles: true }));
  page.settle();
  eq(shown(), ['0', true, 'true', 'Unmute']);
});

test('the more menu: the plug-in\'s own over the output, else the page\'s, which Escape closes', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v' })]);
  const v = page.bridges.KavexEditVisualizer;
  const key = () => { page.w.document.dispatchEvent(new page.w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); page.settle(); };
  page.click('.KavexUIPlayerMoreMenuButton button');
  assert.ok(!page.hidden('.KavexUIPlayerMoreMenu'));
  key();
  assert.ok(page.hidden('.KavexUIPlayerMoreMenu'), 'Escape closes it');
  eq(v.last('setVisible'), [true], 'and the output comes back');

  const shown = [];
  page.plugin.showMoreMenu = (items, x, y) => shown.push([JSON.parse(items), x, y]);
  page.plugin.moreMenuChosen = signal();
  page.plugin.moreMenuClosed = signal();
  page.rect('.KavexUIPlayerMoreMenuButton button', { left: 1200, right: 1240, top: 700 });
  const visible = v.called('setVisible').length;
  page.click('.KavexUIPlayerMoreMenuButton button');
  eq(shown.length, 1);
  eq([shown[0][0].map((i) => i.id), shown[0][0][0].text, shown[0][1], shown[0][2]],
    [['showInfoMenuItem', 'adjustDateTimeMenuItem', 'mediaViewMenuItem', 'rotateMenuItem', 'deleteMenuItem'], 'Info', 1240, 700]);
  assert.ok(page.hidden('.KavexUIPlayerMoreMenu'), 'the page\'s own stays closed');
  assert.strictEqual(v.called('setVisible').length, visible, 'the output stays');
  page.plugin.moreMenuChosen.emit('showInfoMenuItem');
  page.plugin.moreMenuClosed.emit();
  page.settle();
  assert.ok(page.modalOpen('kavex-media-info'));
  page.w.location.hash = '#close';
  page.click('.KavexUIPlayerMoreMenuButton button');
  eq(shown.length, 2, 'it opens again once closed');
});

test('the output lies over the video area and hides where the page must show', async () => {
  const page = await viewPage();
  const v = page.bridges.KavexEditVisualizer;
  page.rect('#KavexOpenGLContainer', { left: 10, top: 60, width: 800, height: 450 });
  show(page, [media({ zemi: 'v', latMin: '47.1' }), media({ zemi: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo })]);
  eq(v.last('setVisible'), [true]);
  eq(v.last('setPosition'), [10, 60, 800, 450]);
  // The bars under the area fill in for the new medium: the area is followed for a while then too.
  page.rect('#KavexOpenGLContainer', { left: 10, top: 60, width: 800, height: 448 });
  page.settle(20);
  eq(v.last('setPosition'), [10, 60, 800, 448]);
  page.click('.KavexUIPlayerTelemetryButton button');
  assert.ok(page.modalOpen('telemetry'));
  eq(v.last('setVisible'), [false]);
  page.click('.telemetry--close');
  eq(v.last('setVisible'), [true]);
  page.click('.KavexUIPlayerMoreMenuButton button');
  eq(v.last('setVisible'), [false], 'the more menu would be under the output');
  page.click('.KavexUIPlayerMoreMenu [data-item="showInfoMenuItem"]');
  assert.ok(page.modalOpen('kavex-media-info'), 'the media library\'s info dialog');

  // Layout changes move the output for a while after the container changed.
  page.w.location.hash = '#close';
  page.ZMR.publish('userCloseModal', {}, true);
  page.rect('#KavexOpenGLContainer', { left: 10, top: 60, width: 800, height: 300 });
  page.q('#KavexOpenGLContainer').setAttribute('data-layout', 'trim');
  await new Promise((r) => setImmediate(r));
  page.settle();
  page.rect('#KavexOpenGLContainer', { left: 10, top: 60, width: 700, height: 300 });
  page.settle(20);
  eq(v.last('setPosition'), [10, 60, 700, 300]);
  page.settle(2000);
  page.rect('#KavexOpenGLContainer', { left: 0, top: 0, width: 1, height: 1 });
  const sent = v.called('setPosition').length;
  page.settle(100);
  assert.strictEqual(v.called('setPosition').length, sent, 'watching ends after two seconds');

  page.publish('userTraversePlaylist', { increment: 1 });
  eq(v.last('setVisible'), [false], 'a photo shows in the page');
  assert.ok(!page.hidden('.KavexUIPhotoViewer'));
  assert.ok(page.hidden('.KavexUIPlayer'));
  assert.strictEqual(page.q('.photo-viewer--image').getAttribute('src'), 'file://' + MEDIA.photo);

  page.publish('userTraversePlaylist', { increment: 1 });
  eq(v.last('setVisible'), [true]);
  page.plugin.onPluginHide.emit();
  eq(v.last('setVisible'), [false], 'a hidden page hides its output');
});

test('controls: autoplay through the menu bar, highlights on the play head, gauges by name', async () => {
  const page = await viewPage({ gaugeNames: [['Kavex Map', '<img src=x onerror=alert(1)>']] });
  const p = page.bridges.KavexEditPlayer;
  show(page, [media({ zemi: 'v', lumitags: [20000], latMin: '47.1' })], { autoplay: true });
  eq(page.host.sent.filter((s) => s[0] === 'triggerMenuItem'), [['triggerMenuItem', 'playPauseMenuItem']]);
  eq(p.last('SetPlaySpeed'), [1]);
  assert.ok(page.q('.KavexUIPlayerPlayButton').classList.contains('playing'));
  page.click('.KavexUIPlayerPlayButton button');
  eq(p.last('SetPlaySpeed'), [0]);

  const marker = page.q('.playhead--marker');
  assert.strictEqual(parseFloat(marker.style.left), 50);
  page.click('.playhead--marker');
  eq(page.of('userClickedLumitag').pop(), { zemi: 'v', tagValue: 20000, position: 0.5 });
  page.click('.playhead--marker-delete');
  eq(page.bridges.KavexMediaService.called('deleteMediaLumitag'), [['v', 20000]]);
  assert.strictEqual(page.q('.playhead--marker'), null);

  const volume = page.q('.player-volume--slider');
  volume.value = '30';
  volume.dispatchEvent(new page.w.Event('input'));
  page.settle();
  eq(page.of('userSetVolume').pop(), { normalized_volume: 0.3 });

  page.click('.KavexUIPlayerTelemetryButton button');
  const label = page.q('.telemetry--gauge span');
  assert.strictEqual(label.textContent, '<img src=x onerror=alert(1)>');
  assert.strictEqual(page.w.document.querySelectorAll('.telemetry--list img').length, 0);
  const box = page.q('.telemetry--gauge input');
  box.checked = true;
  box.dispatchEvent(new page.w.Event('change'));
  page.settle();
  eq(page.of('userSelectGauge').pop(), { gauges: [{ gauge_name: 'Kavex Map', visible: true }] });
  eq(page.lastDocument().playlist.video_tracks['0'].entries[0].telemetry_entry.gauges, [{ gauge_name: 'Kavex Map', visible: true }]);
});

// The media library opens a video without asking it to play: the "Automatically play videos" setting
// decides, and an explicit ask (Play in the menu bar) plays whatever the setting.
test('a shown video starts by itself when asked, or when the user\'s setting says so', async () => {
  for (const c of [{ asked: false, setting: false, plays: false }, { asked: false, setting: true, plays: true },
    { asked: true, setting: false, plays: true }]) {
    const page = await viewPage({ settings: { auto_play: c.setting } });
    show(page, [media({ zemi: 'v' })], { autoplay: c.asked });
    assert.strictEqual(page.bridges.KavexEditPlayer.called('SetPlaySpeed').some((a) => a[0] === 1), c.plays, JSON.stringify(c));
  }
});

test('the media library\'s date and delete dialogs act on the shown medium', async () => {
  const page = await viewPage();
  show(page, [media({ zemi: 'v', date: '2024-05-01T10:00:00' }), media({ zemi: 'w' })]);
  page.publish('userClickedMenu', { target: 'KavexPlayerPlugin', action: { objectName: 'adjustDateTimeMenuItem' } });
  assert.ok(page.modalOpen('kavex-media-date'));
  page.q('.date--year').value = '2023';
  page.q('.date--year').dispatchEvent(new page.w.Event('input'));
  page.q('.date--time').value = '07:30';
  page.click('.date--save');
  eq(page.bridges.KavexMediaService.called('changeMediaDateTime'), [['2023-05-01T07:30:00', '["v"]']]);

  page.click('.KavexUIPlayerDelete button');
  assert.ok(page.modalOpen('kavex-media-delete'));
  page.click('.delete--confirm');
  eq(JSON.parse(page.bridges.KavexMediaService.last('deleteMedia')[0]).zemi, 'v');
  assert.strictEqual(page.model.source.zemi, 'w');
});
