'use strict';
// The OS player page (markup, model and views) against recording page objects: what it asks of the media
// service and the OS player, where it keeps the video widget, how it moves between media and what it reports.
const test = require('node:test');
const assert = require('node:assert');
const { osplayerPage, media, show, open } = require('./osplayer_harness');

const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const T = {
  SET_SOURCE: 'modelSetMFSource', BUFFER: 'modelPublishBuffer', PLAYHEAD: 'modelSetPlayhead', STOP: 'modelStopVideo',
  VOLUME: 'systemSetVolume', SWITCH: 'userSwitchApp', BUFFERING: 'playerBufferingStatus',
};

async function page(opts) {
  const p = await osplayerPage(opts);
  p.watch(Object.values(T));
  return p;
}

test('a medium missing from the context alerts and plays nothing', async () => {
  const p = await page();
  show(p, [media({ zemi: 'a' })], { zemi: 'elsewhere' });
  eq(p.alerts(), ['ERROR! zemi not in context']);
  assert.ok(p.logs.some((l) => l.includes('ERROR! zemi not in context')));
  // Shown in the page's alert dialog, which the video widget gives way to.
  assert.strictEqual(p.w.location.hash, '#notice-modal');
  assert.strictEqual(p.q('#notice .page-alert--text').textContent, 'ERROR! zemi not in context');
  assert.strictEqual(p.q('#notice .page-alert--close').textContent, 'Close');
  eq(p.KavexMediaService.called('AskMediaDownloadURL'), []);
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'a', path: 'https://cloud.example/a.mp4' }));
  p.settle();
  eq(p.KavexOSPlayer.called('OpenUrl'), [], 'an answer without a source shown is ignored');
  assert.notStrictEqual(p.visible(), true);
});

test('the video widget stays hidden until the first buffering after opening ends', async () => {
  const p = await page();
  const video = p.KavexHandleVideo;
  assert.strictEqual(p.visible(), false, 'the widget is hidden as soon as the page has its video area');
  const a = media({ zemi: 'a' });
  show(p, [a, media()]);
  eq(p.KavexMediaService.called('AskMediaDownloadURL'), [['a']]);
  assert.strictEqual(p.q('#osplayer-loading').style.display, '', 'the spinner shows while the address is asked for');

  // Answers for other media are someone else's.
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'b', path: 'https://cloud.example/b.mp4' }));
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'a', path: 'https://cdn.example/a?sig=1' }));
  p.settle();
  eq(p.KavexOSPlayer.called('OpenUrl'), [['https://cdn.example/a?sig=1', false, true]]);
  p.KavexOSPlayer.onOSPlayerSourceLoaded.emit();
  p.KavexOSPlayer.onOSPlayerBufferingStatus.emit(true);
  p.settle();
  assert.ok(video.called('setVisible').every((c) => c[0] === false), 'hidden while loaded and buffering');
  eq(p.of(T.SET_SOURCE), []);
  p.KavexOSPlayer.onOSPlayerBufferingStatus.emit(false);
  p.settle();
  assert.strictEqual(p.visible(), true);
  assert.strictEqual(video.called('setWindowPos').length, 1, 'placed over the video area when shown');
  eq(p.of(T.SET_SOURCE).map((s) => [s.zemi, s.file_path, s.duration]), [['a', 'https://cdn.example/a?sig=1', 40]]);
  eq(p.of(T.BUFFERING), [{ buffering: true }, { buffering: false }]);
  assert.strictEqual(p.q('#osplayer-loading').style.display, 'none');
  eq(p.KavexOSPlayer.called('Play'), [], 'no autoplay asked, none set');

  // The other order, as GStreamer reports it: the buffer fills before the source is loaded.
  const q = await page();
  const b = media({ zemi: 'b' });
  show(q, [b]);
  q.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'b', path: b.file_path }));
  q.KavexOSPlayer.onOSPlayerBufferingStatus.emit(true);
  q.KavexOSPlayer.onOSPlayerBufferingStatus.emit(false);
  q.settle();
  assert.strictEqual(q.visible(), false, 'buffered, not loaded');
  q.KavexOSPlayer.onOSPlayerSourceLoaded.emit();
  q.settle();
  assert.strictEqual(q.visible(), true);
  assert.strictEqual(q.of(T.SET_SOURCE).length, 1);

  // A refill later shows the spinner again, and opens nothing again.
  p.KavexOSPlayer.onOSPlayerBufferingStatus.emit(true);
  p.KavexOSPlayer.onOSPlayerBufferingStatus.emit(false);
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'a', path: 'https://cdn.example/a?sig=2' }));
  p.settle();
  assert.strictEqual(p.of(T.SET_SOURCE).length, 1);
  assert.strictEqual(p.KavexOSPlayer.called('OpenUrl').length, 1);

  // The downloaded part, every half second while the medium is open; the volume once loaded.
  p.state.cached = 0.5;
  p.settle(1000);
  eq(p.of(T.BUFFER).slice(-2), [{ normalized_buffer: 0.5 }, { normalized_buffer: 0.5 }]);
  eq(p.of(T.VOLUME), [{ position: 1 }]);

  // A modal covers the page: the native widget must not hide it.
  p.publish('userOpenModal', {});
  assert.strictEqual(p.visible(), false);
  p.publish('userCloseModal', {});
  assert.strictEqual(p.visible(), true);
});

test('autoplay and the setting start the video once it is buffered; an address that does not open is asked again once', async () => {
  for (const c of [{ autoplay: true, setting: false, plays: 1 }, { autoplay: false, setting: true, plays: 1 },
    { autoplay: false, setting: false, plays: 0 }]) {
    const p = await page({ settings: { auto_play: c.setting } });
    const a = media({ zemi: 'a' });
    show(p, [a], { autoplay: c.autoplay });
    open(p, 'a', a.file_path);
    assert.strictEqual(p.KavexOSPlayer.called('Play').length, c.plays, JSON.stringify(c));
  }

  const p = await page();
  p.state.openResult = 5;
  show(p, [media({ zemi: 'x' })]);
  for (let i = 0; i < 3; i++) {
    p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'x', path: 'https://cdn.example/x?sig=' + i }));
    p.settle();
  }
  eq(p.KavexMediaService.called('AskMediaDownloadURL'), [['x'], ['x']]);
  assert.ok(p.logs.some((l) => l.includes('ERROR: OpenUrl failed with 5')));
  assert.notStrictEqual(p.visible(), true);
});

test('next and previous wrap among cloud videos and hand other media back to the player', async () => {
  const p = await page();
  const first = media({ zemi: 'first' });
  const last = media({ zemi: 'last' });
  show(p, [first, last], { zemi: 'last' });
  open(p, 'last', last.file_path);
  p.KavexMediaService.clear();
  p.q('.osplayer-button--next').click();
  p.settle();
  eq(p.KavexMediaService.called('AskMediaDownloadURL'), [['first']], 'past the end comes the first');
  eq(p.KavexOSPlayer.called('Pause').length, 1);
  assert.strictEqual(p.visible(), false, 'hidden again until the next medium is buffered');
  open(p, 'first', first.file_path);
  p.publish('userTraversePlaylist', { increment: -1 });
  eq(p.KavexMediaService.called('AskMediaDownloadURL').slice(-1), [['last']], 'before the first comes the last');

  // A local medium next in line goes back to the player plug-in, with the context.
  const q = await page();
  const cloud = media({ zemi: 'cloud' });
  const local = media({ zemi: 'local', file_path: '/media/DCIM/KX010001.MP4', is_proxy: false, download_status: 2 });
  const photo = media({ zemi: 'photo', type: 'photo', subtype: 'still', file_path: 'https://cloud.example/p.jpg' });
  show(q, [cloud, local, photo]);
  open(q, 'cloud', cloud.file_path);
  q.publish('userClickedMenu', { action: { objectName: 'nextItemMenuItem' } });
  const handOver = { zemi: 'local', current_context_zemis: ['cloud', 'local', 'photo'],
    current_context_metadata: [cloud, local, photo] };
  eq(q.of(T.SWITCH), [{ target: 'KavexPlayerPlugin', data: handOver }]);
  q.settle(100);
  eq(q.switches(), [['KavexPlayerPlugin', handOver]]);

  // A context of one medium has nowhere to go; a context naming a medium it has no record of alerts.
  const r = await page();
  show(r, [media({ zemi: 'only' })]);
  r.publish('userTraversePlaylist', { increment: 1 });
  eq(r.KavexMediaService.called('AskMediaDownloadURL'), [['only']]);
  const s = await page();
  const known = media({ zemi: 'known' });
  s.plugin.onPluginShow.emit(JSON.stringify({ zemi: 'known', current_context_zemis: ['known', 'ghost'],
    current_context_metadata: [known] }));
  s.settle();
  s.publish('userTraversePlaylist', { increment: 1 });
  eq(s.alerts(), ['ERROR! missing metadata for next zemi in context']);
});

test('a plug-in switch stops and shuts the session down and empties the buffer', async () => {
  const p = await page();
  const a = media({ zemi: 'a' });
  show(p, [a]);
  open(p, 'a', a.file_path);
  p.publish('userStartVideo', {});
  p.q('.osplayer-button--back').click();
  p.settle(100);
  eq(p.KavexOSPlayer.calls.filter((c) => c[0] === 'Stop' || c[0] === 'Shutdown').map((c) => c[0]), ['Stop', 'Shutdown']);
  eq(p.of(T.BUFFER).slice(-1), [{ normalized_buffer: 0 }]);
  eq(p.of(T.PLAYHEAD).slice(-1), [{ position: 0 }]);
  assert.strictEqual(p.visible(), false);
  eq(p.switches(), [['KavexCatalogPlugin', {}]]);
  p.plugin.onPluginHide.emit();
  p.settle();
  eq(p.KavexOSPlayer.called('Shutdown').length, 1, 'the host hiding the page after the switch stops nothing twice');
  const polled = p.of(T.BUFFER).length;
  p.settle(2000);
  assert.strictEqual(p.of(T.BUFFER).length, polled, 'the poll stopped');

  // Hidden, the page ignores a late answer; shown again (with a new session) it asks again.
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'a', path: a.file_path }));
  p.settle();
  eq(p.KavexOSPlayer.called('OpenUrl').length, 1);
  p.state.session = true;
  show(p, [a]);
  eq(p.KavexMediaService.called('AskMediaDownloadURL'), [['a'], ['a']]);

  // Without a session the answer takes the user back to the media library.
  p.state.session = false;
  p.KavexMediaService.MediaDownloadURL.emit(JSON.stringify({ zemi: 'a', path: a.file_path }));
  p.settle(100);
  assert.ok(p.logs.some((l) => l.includes('ERROR: os player does not exist. Returning to media library')));
  eq(p.switches().slice(-1), [['KavexCatalogPlugin', {}]]);
});

test('the host hiding the plug-in without a switch of the page stops the session too', async () => {
  const p = await page();
  const a = media({ zemi: 'a' });
  show(p, [a], { autoplay: true });
  open(p, 'a', a.file_path);
  p.plugin.onPluginHide.emit();
  p.settle();
  eq(p.KavexOSPlayer.calls.filter((c) => c[0] === 'Stop' || c[0] === 'Shutdown').map((c) => c[0]), ['Stop', 'Shutdown']);
  assert.strictEqual(p.visible(), false);
  eq(p.analytics().map((e) => e.event_type), ['view_start', 'view_finish']);
});

test('the end of the video replays with the loop setting and pauses without it', async () => {
  for (const loop of [true, false]) {
    const p = await page({ settings: { loop_playback: loop } });
    const a = media({ zemi: 'a' });
    show(p, [a], { autoplay: true });
    open(p, 'a', a.file_path);
    p.KavexOSPlayer.clear();
    p.KavexOSPlayer.onOSPlayerVideoEnded.emit();
    p.settle();
    eq(p.KavexOSPlayer.calls.map((c) => c[0]), [loop ? 'Play' : 'Pause'], `loop ${loop}`);
  }
  // The loop item of the menu stores the setting.
  const p = await page();
  p.publish('userClickedMenu', { action: { objectName: 'loopPlaybackMenuItem', checked: true } });
  assert.strictEqual(p.settings.loop_playback, true);
});

test('controls: play and pause, the play head while playing, seeking in whole seconds, volume, full screen', async () => {
  const p = await page();
  const a = media({ zemi: 'a', duration: 40 });
  show(p, [a]);
  p.q('.osplayer-button--play').click();
  p.settle();
  eq(p.KavexOSPlayer.called('Play'), [], 'nothing to play before the medium is open');
  open(p, 'a', a.file_path);
  p.q('.osplayer-button--play').click();
  p.settle();
  eq(p.KavexOSPlayer.called('Play').length, 1);
  assert.ok(p.q('#osplayer-play').classList.contains('playing'));
  p.state.seconds = 10;
  p.settle(50);
  eq(p.of(T.PLAYHEAD).slice(-1), [{ position: 0.25 }]);
  assert.strictEqual(p.q('.KavexUIOSPlayerTimecode').textContent, '0:10');
  assert.strictEqual(p.q('.KavexUIOSPlayerDuration').textContent, '0:40');
  assert.strictEqual(parseFloat(p.q('.osplayhead--fill').style.width), 25);
  p.q('.osplayer-button--play').click();
  p.settle();
  eq(p.KavexOSPlayer.called('Pause').length, 1);
  const heads = p.of(T.PLAYHEAD).length;
  p.settle(500);
  assert.strictEqual(p.of(T.PLAYHEAD).length, heads, 'the play head rests while paused');

  p.publish('userSetPlayhead', { position: 0.51 });
  p.publish('userClickedMenu', { action: { objectName: 'backToStartMenuItem' } });
  eq(p.KavexOSPlayer._seeks, [20, 0]);

  const slider = p.q('.osplayer-volume--slider');
  slider.value = '30';
  slider.dispatchEvent(new p.w.Event('input'));
  assert.strictEqual(p.state.volume, 0.3);
  p.state.volume = 0.8;
  p.KavexOSPlayer.volumeChanged.emit();
  p.settle();
  assert.strictEqual(slider.value, '80', 'the slider follows the session');

  p.q('.osplayer-button--full-screen').click();
  p.settle();
  eq(p.plugin.calls, [['toggleFullScreenPlayer']]);
});

test('analytics: a view starts when the video is buffered and finishes with its identifiers', async () => {
  const p = await page();
  const a = media({ zemi: 'a', height: 1080, rotation: 'ninety_degrees' });
  const b = media({ zemi: 'b', height: 720 });
  show(p, [a, b], { analyticsInfo: { action_origin_id: 'player_menu' } });
  p.settle();
  eq(p.analytics(), [], 'nothing before the first buffering ends');
  open(p, 'a', a.file_path);
  p.publish('userTraversePlaylist', { increment: 1 });
  open(p, 'b', b.file_path);
  p.publish('userSwitchApp', { target: 'KavexCatalogPlugin' });
  const events = p.analytics();
  eq(events.map((e) => [e.event_category, e.event_type, e.media_id]),
    [['player', 'view_start', 'a'], ['player', 'view_finish', 'a'], ['player', 'view_start', 'b'], ['player', 'view_finish', 'b']]);
  const [start, finish, next, last] = events;
  eq([start.media_resolution_text, start.error_text, start.action_origin_id], ['1080P', '', 'player_menu']);
  eq([finish.session_id, finish.action_origin_id, finish.setting_state, finish.media_resolution_text],
    [start.session_id, 'next_button', 90, '1080P']);
  assert.ok(Object.keys(finish).some((k) => finish[k] === 'disabled'), 'the default gauge fields');
  eq([next.media_resolution_text, next.action_origin_id], ['720P', 'next_button']);
  assert.notStrictEqual(next.session_id, start.session_id);
  eq([last.session_id, last.setting_state], [next.session_id, 0]);
});
