'use strict';
// The storyteller page made from its templates with the controller and all models, against recording page
// objects: what the views show and publish.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { storyPage, openedStory, media, song, MEDIA, STORY_WEB, eq } = require('./story_harness');

const LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh'];
const TOPICS = ['userAddMoment', 'momentLimit', 'userSetPlayhead', 'userScrubStoryboard', 'userUpdateStoryboard', 'confirmChangeSong',
  'userSelectTrack', 'userViewTutorials', 'userRemoveItem', 'userOpenMoment', 'manualEditActionSelect', 'userResetVeduviruvuz',
  'userSetPreviewPlayheadPosition', 'userChangeMomentAudioMix'];

async function viewStory(opts = {}) {
  const page = await openedStory(Object.assign({ body: true, watch: TOPICS,
    storage: Object.assign({ story_tutorial_first_time: 'NO' }, opts.storage || {}) }, opts));
  page.settle(2100);
  page.mouse = (el, type, x) => {
    el.dispatchEvent(new page.w.MouseEvent(type, { bubbles: true, clientX: x === undefined ? 10 : x, clientY: 5 }));
    page.settle();
  };
  page.click = (sel) => {
    const el = typeof sel === 'string' ? page.q(sel) : sel;
    assert.ok(el, 'no element ' + sel);
    page.mouse(el, 'click');
  };
  page.rect = (el, width) => { el.getBoundingClientRect = () => ({ left: 0, top: 0, width, height: 50, right: width, bottom: 50 }); };
  page.modalOpen = (id) => page.w.location.hash === '#' + id + '-modal';
  page.text = (sel) => page.q(sel).textContent.trim();
  page.hidden = (sel) => { for (let e = page.q(sel); e; e = e.parentElement) if (e.style && e.style.display === 'none') return true; return false; };
  return page;
}
const row = (page, i) => page.qa('.KavexUIStorySourceBinItem')[i || 0];

test('the page comes up from its templates, tells the host, and keeps its output placeholder', async () => {
  const page = await viewStory();
  eq(page.calls.filter((c) => c[0] === 'uiReady'), [['uiReady', 'KavexStoryPlugin']]);
  const own = page.qa('[class^="KavexUIStory"], [class^="KavexUIManualEdit"], [class^="KavexUIBumpers"]');
  assert.ok(own.length > 40, String(own.length));
  for (const el of own) assert.doesNotMatch(el.innerHTML, /_[A-Z0-9]+(?:[_-][A-Z0-9]+)*_/, el.className);
  assert.strictEqual(page.q('#KavexOpenGLContainer').parentNode.className, 'story-edit--player');
  assert.ok(page.q('#ManualEditOpenGLContainer') && page.q('#BumpersOpenGLContainer'));
  eq(page.qa('.KavexUIStorySourceBinItem').length, 2);
  eq(page.logs.filter((l) => /ERROR/.test(l)), []);
  // Nothing from the network: every address of the page and its templates is one of the program's. The
  // host maps the bundles' prefixes in the page alone; templates name their pictures relative to the page.
  const addresses = (file) => [...fs.readFileSync(path.join(STORY_WEB, 'kavex/html', file), 'utf8')
    .matchAll(/(?:src|href)="([^"]*)"/g)].map((m) => m[1]);
  for (const a of addresses('veduviruvuz.html')) assert.match(a, /^(qrc-[a-z]+:|#)/, a);
  for (const f of fs.readdirSync(path.join(STORY_WEB, 'kavex/html')).filter((f) => f !== 'veduviruvuz.html')) {
    for (const a of addresses(f)) assert.match(a, /^(#|\.\.?\/[^:]*$)/, f + ': ' + a);
  }
});

test('the page starts once its strings are read and the player\'s and the media library\'s have been answered', async () => {
  const page = await storyPage({ body: true, unstarted: true, holdReads: true });
  const held = page.host.held;
  const answer = (keep) => {
    page.host.answerHeld(keep);
    page.settle(20);
  };
  page.w.KavexStoryPage.start();
  page.settle(20);
  const asked = page.reads.map((p) => p.substring(p.lastIndexOf('/') + 1));
  for (const name of ['KavexDesktopAppPlugin', 'KavexStoryPlugin', 'KavexPlayerPlugin', 'KavexCatalogPlugin']) {
    assert.ok(asked.includes(name + '.i18n.en_XX.json'), name);
  }
  answer((p) => /KavexStoryPlugin\.i18n/.test(p));
  assert.strictEqual(page.ZMR.controller, undefined);
  for (let i = 0; i < 20 && (held.length || !page.calls.some((c) => c[0] === 'uiReady')); i++) answer(() => false);
  assert.ok(page.ZMR.controller, 'started');
  eq(page.calls.filter((c) => c[0] === 'uiReady'), [['uiReady', 'KavexStoryPlugin']]);
});

test('string tables: ten languages with one key set, and every key the page asks for', () => {
  const folder = path.join(STORY_WEB, 'kavex/js');
  const keys = (o, prefix = '') => Object.keys(o).flatMap((k) => (typeof o[k] === 'object' ? keys(o[k], prefix + k + '.') : [prefix + k]));
  const english = keys(JSON.parse(fs.readFileSync(path.join(folder, 'KavexStoryPlugin.i18n.en_XX.json'), 'utf8'))).sort();
  for (const lang of LANGUAGES) {
    const table = JSON.parse(fs.readFileSync(path.join(folder, `KavexStoryPlugin.i18n.${lang}_XX.json`), 'utf8'));
    eq(keys(table).sort(), english, lang);
    assert.match(table.LINKS.TUTORIAL, /^https:\/\//, lang);
    assert.ok(table.DIALOGS.SONG_CHANGE_MANY.includes('{MOMENTS}'), lang);
  }
  const asked = new Set();
  for (const f of fs.readdirSync(folder).filter((n) => n.endsWith('.js'))) {
    const code = fs.readFileSync(path.join(folder, f), 'utf8');
    for (const m of code.matchAll(/UI\.(?:text|button)\((?:ns, '\w+', )?'([A-Z_]+\.[A-Z_]+)'/g)) asked.add(m[1]);
    for (const m of code.matchAll(/toolButton\('\w+', '([A-Z_]+\.[A-Z_]+)'/g)) { asked.add(m[1]); asked.add(m[1] + '_HINT'); }
  }
  assert.ok(asked.size > 60, String(asked.size));
  for (const k of asked) assert.ok(english.includes(k), 'missing string ' + k);
});

// The classic page engine reads no later syntax than this: one such construct stops a whole script there.
test('page scripts keep to the syntax the classic page engine reads', () => {
  const folder = path.join(STORY_WEB, 'kavex/js');
  for (const f of fs.readdirSync(folder).filter((n) => n.endsWith('.js'))) {
    const code = fs.readFileSync(path.join(folder, f), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '')
      .replace(/'(?:[^'\\\n]|\\.)*'/g, "''");
    for (const [what, re] of [['arrow function', /=>/], ['let or const', /\b(let|const)\s/], ['template string', /`/],
      ['spread', /\.\.\.[\w[]/], ['for-of', /for\s*\([^)]*\bof\b/], ['class', /\bclass\s+\w+/], ['default parameter', /function\s*\w*\([^)]*=/]]) {
      assert.doesNotMatch(code, re, `${f}: ${what}`);
    }
  }
});

test('texts from data stay text: file names, song titles and genres, outro banners', async () => {
  const evil = '<img src=x onerror="window.hit=1">';
  const page = await viewStory({ media: [media({ guid: 'a', file_name: evil, thumbs: ['javascript:alert(1)', '/t/"x".jpg'] })],
    songs: [song(1, { item: { default: true, title: evil, genre: '<b>Rock</b>', vibes: [evil] } })],
    outros: [{ id: 0, media_type: 'video', duration: 4, folder_path: path.dirname(MEDIA.video), sizes: [{ file_name: path.basename(MEDIA.video) }],
      banner: '"><script>window.hit=2</script>.png' }] });
  page.publish('userSelectTrack', { view: 'music' });
  page.settle(20);
  page.publish('userOpenBumpers', {});
  page.settle(20);
  assert.strictEqual(page.text('.source-item--name'), evil);
  assert.strictEqual(page.text('.track--title'), evil);
  eq(page.qa('.track--tag').map((a) => a.textContent), ['<b>Rock</b>', evil]);
  eq([page.qa('img[src="x"]').length, page.qa('b').length, page.qa('script').length, page.w.hit], [0, 0, 0, undefined]);
  // Only local files become image addresses.
  eq(page.qa('.source-item--thumb').map((i) => i.getAttribute('src')), [null, 'file:///t/%22x%22.jpg']);
  assert.ok(page.qa('.bumper--banner').some((i) => /^file:\/\/.*%22%3E%3Cscript%3E/.test(i.getAttribute('src') || '')));
});

// The library keeps whole seconds (8 for a file of 8.976 s): the source bin tells the file's length rounded,
// and its whole medium plays to the file's last frame.
test('a source lasts its file: 8.976 s is 0:09, and its list plays all of it', async () => {
  const page = await viewStory({ media: [media({ guid: 'a', duration: 8 })],
    physical: { [MEDIA.video]: { num_frames: 269, frame_rate: 1001, frame_scale: 30000 } } });
  assert.strictEqual(page.text('.source-item--duration'), '0:09');
  page.publish('userSetPlayhead', { position: 0.5, zemi: 'a' });
  const list = JSON.parse(page.bridges.KavexEditPlayer.called('SetPlayList').filter((c) => c.length === 5).pop()[1]);
  assert.strictEqual(list.playlist.video_tracks['0'].entries[0].playback_duration_seconds, 269 * 1001 / 30000);
});

test('the source bin: scrubbing publishes on every second frame; a click marks a moment unless the limit is reached', async () => {
  const page = await viewStory({ songs: [song(1, { item: { default: true }, tracks: { 15: [[7], [4, 10]] } })] });
  const item = row(page, 0);
  const strip = item.querySelector('.source-item--thumbs');
  page.rect(strip, 200);
  for (let i = 0; i < 6; i++) {
    page.mouse(strip, 'mousemove', 20 + i * 20);
    page.frames(1);
  }
  const scrubs = page.of('userSetPlayhead');
  eq(scrubs.length, 3, 'six frames, three scrubs');
  eq(scrubs.map((s) => s.zemi), ['b', 'b', 'b'], 'the newest source is first');
  page.frames(4);
  eq(page.of('userSetPlayhead').length, 5, 'a still pointer goes on publishing on every second frame');
  assert.ok(page.bridges.KavexEditPlayer.called('SetPlayList').some((c) => c[0] === 'b'), 'the source is loaded for the scrub');
  page.mouse(strip, 'mouseleave');

  page.mouse(strip, 'click', 100);
  page.mouse(strip, 'click', 50);
  eq(page.of('userAddMoment').map((m) => [m.zemi, m.position]), [['b', 0.5], ['b', 0.25]]);
  assert.strictEqual(page.of('userUpdateStoryboard').pop().limit_reached, true);
  eq(item.querySelectorAll('.source-item--moment').length, 2, 'its moments are marked on the row');

  // At the limit a click opens the limit dialog and marks nothing.
  page.mouse(strip, 'click', 150);
  eq([page.of('userAddMoment').length, page.of('momentLimit').length, page.modalOpen('story-moment-limit')], [2, 1, true]);
  assert.ok(page.text('#story-moment-limit').includes('Easy Does It'));
  eq(page.models.storyboard.order.length, 2);

  // Without the song's marks the click tells the user so, in a dialog rather than only the log.
  page.click('#story-moment-limit .modal--ok');
  page.models.music.track = null;
  page.publish('userAddMoment', { zemi: 'b', position: 0.1, frame: 1, total_frames: 10, duration: 40 });
  page.settle();
  assert.ok(page.modalOpen('story-music-error'));
  assert.ok(page.text('#story-music-error').includes('issue loading music, please restart application and try again.'));
});

test('the storyboard: boxes, removing the last moment, a reorder that changes nothing, clearing', async () => {
  const page = await viewStory();
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.publish('userAddMoment', { position: 0.2, frame: 240, total_frames: 1200, zemi: 'b', duration: 40 });
  page.settle(20);
  const boxes = () => page.qa('.storyboard--moments > span');
  eq(boxes().map((b) => b.getAttribute('data-moment')), ['0', '1']);
  assert.ok(page.hidden('.storyboard--empty'));
  const board = page.ZMR.molecules[page.q('.KavexUIStoryboard').id];
  const updates = page.of('userUpdateStoryboard').length;
  assert.strictEqual(board.reorder([0, 1]), false);
  eq(page.of('userUpdateStoryboard').length, updates, 'the same order publishes nothing');
  assert.strictEqual(board.reorder([1, 0]), true);
  page.settle(5);
  eq([page.of('userUpdateStoryboard').length, page.of('userUpdateStoryboard').pop().action], [updates + 1, '']);
  eq(boxes().map((b) => b.getAttribute('data-moment')), ['1', '0']);

  page.click(boxes()[0].querySelector('.moment--remove'));
  page.click(boxes()[0].querySelector('.moment--remove'));
  page.settle(5);
  eq(boxes().length, 0);
  assert.ok(!page.hidden('.storyboard--empty'));
  assert.strictEqual(page.text('.storyboard--empty'), 'Select Lumitags from your media above.');

  // Clearing asks first and keeps the source bin.
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.click('.KavexUIStoryboardClear .story-button');
  assert.ok(page.modalOpen('story-confirm-clear'));
  page.click('#story-confirm-clear .modal--ok');
  eq(page.of('userResetVeduviruvuz').pop(), { confirmed: true, storyboard_only: true });
  eq([boxes().length, page.qa('.KavexUIStorySourceBinItem').length], [0, 2]);
});

// The cuts: each box's label and each tick of the timeline say where its segment starts in the saved story.
// Clearing asks first while the preview plays too, and stops it; the empty storyboard then shows 0:00 and no
// outro.
test('the storyboard\'s ticks at its cuts; clearing it while the preview plays; the empty storyboard', async () => {
  const outro = { id: 0, media_type: 'photo', duration: 3, folder_path: path.dirname(MEDIA.photo),
    sizes: [{ file_name: path.basename(MEDIA.photo) }], banner: 'banner.png' };
  const page = await viewStory({ outros: [outro], watch: TOPICS.concat(['userPauseStoryboard']) });
  page.settle(20);
  for (const z of ['a', 'b']) page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: z, duration: 40 });
  page.settle(20);
  // Marks at 4 and 10 s of the 15 s song, cut on the beat at 7 s; the outro's 3 s follow.
  eq(page.qa('.storyboard--moments .moment--mark').map((m) => m.textContent), ['0:00', '0:07']);
  eq(page.qa('.timeline--cut').map((c) => c.style.left), ['0%', (7 / 18 * 100) + '%']);
  eq([page.text('.timeline--length'), page.hidden('.KavexUIStoryboardOutroBumper')], ['0:18', false]);

  const playing = () => [page.q('.KavexUIStoryPreviewButton').classList.contains('is-playing'),
    !page.hidden('.KavexUIStoryPreviewModal')];
  page.click('.KavexUIStoryPreviewButton');
  eq(playing(), [true, true]);
  page.publish('modelSetPlayhead', { position: 0.25, reset: false });
  eq(page.q('.waveform--playhead').style.left, '25%');
  page.click('.KavexUIStoryboardClear .story-button');
  assert.ok(page.modalOpen('story-confirm-clear'), 'asked as when stopped');
  page.click('#story-confirm-clear .modal--cancel');
  eq(playing(), [true, true], 'cancelled: the preview plays on');
  page.click('.KavexUIStoryboardClear .story-button');
  page.click('#story-confirm-clear .modal--ok');
  page.settle(10);
  eq([playing(), page.bridges.KavexEditPlayer.last('SetPlaySpeed'), page.of('userPauseStoryboard').length], [[false, false], [0], 1]);
  eq([page.qa('.storyboard--moments > span').length, page.qa('.timeline--cut').length], [0, 0]);
  eq([page.text('.timeline--length'), page.hidden('.KavexUIStoryboardOutroBumper'), page.q('.waveform--playhead').style.left],
    ['0:00', true, '0%']);
  // A moment brings the outro back.
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.settle(20);
  eq([page.text('.timeline--length'), page.hidden('.KavexUIStoryboardOutroBumper')], ['0:18', false]);
});

test('music: a song fitting fewer moments asks first, naming how many will go', async () => {
  const songs = [song(1, { item: { default: true }, tracks: { 15: [[7], [4, 10], [3, 7, 11]] } }),
    song(2, { tracks: { 15: [[7], [4, 10]] } }), song(3, { tracks: { 15: [[7]] } })];
  const page = await viewStory({ songs });
  for (const z of ['a', 'b', 'a']) page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: z, duration: 40 });
  page.click('.KavexUIStoryMusicButton .story-button');
  page.settle(20);
  assert.ok(!page.hidden('.story-edit--music') && page.hidden('.story-edit--edit'));
  const play = (title) => page.qa('.KavexUIStoryTrack').find((t) => t.querySelector('.track--title').textContent === title)
    .querySelector('.track--play');
  for (const [title, expected] of [['Song 2', 'This change will remove (1) moment from the end of the storyboard. Would you like to continue?'],
    ['Song 3', 'This change will remove (2) moments from the end of the storyboard. Would you like to continue?']]) {
    page.click(play(title));
    page.settle(10);
    page.click('.KavexUIStoryMusicViewAdd');
    assert.ok(page.modalOpen('story-song-change'), title);
    assert.strictEqual(page.text('#story-song-change .modal--text'), expected);
    page.click('#story-song-change .modal--cancel');
  }
  eq(page.models.storyboard.order.length, 3, 'nothing changed yet');
  page.click(play('Song 2'));
  page.settle(10);
  page.click('.KavexUIStoryMusicViewAdd');
  page.click('#story-song-change .modal--ok');
  page.settle(10);
  eq(page.of('userSelectTrack').pop(), { view: 'edit', catalog_id: '2', previous_catalog_id: '1', add_to_video: true, from_click: true,
    is_undo: false });
  eq([page.models.storyboard.order.length, page.models.storyboard.state.get('selected_song_id')], [2, '2']);
  assert.ok(page.hidden('.story-edit--music') && !page.hidden('.story-edit--edit'));
});

// The length menu says what the story's song makes: a song without a track of the chosen length plays
// its nearest one, and the menu shows that length and offers only the ones the song has.
test('the length menu offers only the lengths the song makes and shows the one it plays', async () => {
  const rows = [
    // [what, the song's tracks, stored length, shown, offered]
    ['one 6 s track, 30 chosen', { 6: [[2], [2, 4]] }, 30, 8, [8]],
    ['15 and 30 s tracks, 60 chosen', { 15: [[7]], 30: [[10]] }, 60, 30, [15, 30]],
    ['15 and 30 s tracks, 15 chosen', { 15: [[7]], 30: [[10]] }, 15, 15, [15, 30]],
  ];
  for (const [what, tracks, stored, shown, offered] of rows) {
    const page = await viewStory({ songs: [song(1, { item: { default: true }, tracks })],
      storage: { veduviruvuz_state: JSON.stringify({ selected_duration: stored }) }, watch: TOPICS.concat(['userChangeDuration']) });
    const label = () => page.text('.duration--current');
    const choices = page.qa('.duration--choice');
    const open = choices.filter((c) => !c.classList.contains('is-disabled')).map((c) => Number(c.getAttribute('data-seconds')));
    eq([label(), open], [shown + ' Seconds', offered], what);
    const note = page.q('.duration--note');
    assert.strictEqual(!!note && !page.hidden('.duration--note'), offered.length < 6, what);
    if (offered.length < 6) assert.strictEqual(note.textContent, 'This song does not come in the greyed-out lengths.', what);
    eq(page.models.music.track.duration_seconds, Number(Object.keys(tracks).find((d) => page.ZMR.classes.KavexStoryMusicModel
      .nearestLength([8, 15, 30, 45, 60, 90], d) === shown)), what + ': the label is the track played');
    // A greyed length does nothing; an offered one is taken.
    page.click(choices.find((c) => c.classList.contains('is-disabled')) || choices[0]);
    page.settle(10);
    if (offered.length < 6) eq(page.of('userChangeDuration'), [], what);
    const other = offered.find((s) => s !== shown);
    if (other) {
      page.click(choices.find((c) => Number(c.getAttribute('data-seconds')) === other));
      page.settle(10);
      eq([page.of('userChangeDuration').pop().duration, label()], [other, other + ' Seconds'], what);
    }
  }
});

test('music: a click on a song\'s row selects it for the story, which marks its own song', async () => {
  const page = await viewStory({ songs: [song(1, { item: { default: true, title: 'Theme' } }), song(2, { item: { title: 'Ride' } })] });
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.click('.KavexUIStoryMusicButton .story-button');
  page.settle(20);
  const row = (title) => page.qa('.KavexUIStoryTrack').find((t) => t.querySelector('.track--title').textContent === title);
  const shown = () => ['Theme', 'Ride'].map((t) => [t, row(t).classList.contains('is-selected'), row(t).classList.contains('is-current')]);
  const add = () => page.q('.KavexUIStoryMusicViewAdd').classList.contains('is-disabled');
  eq([shown(), add()], [[['Theme', false, true], ['Ride', false, false]], true]);
  assert.ok(!page.hidden('.is-current .track--current'), 'the story\'s song says so');
  page.click(row('Ride').querySelector('.track--title'));
  page.settle(10);
  eq([shown(), add()], [[['Theme', false, true], ['Ride', true, false]], false]);
  page.click(row('Theme'));
  page.settle(10);
  eq([shown(), add()], [[['Theme', true, true], ['Ride', false, false]], false], 'the story\'s own song can be chosen again');
  page.click(row('Ride'));
  page.settle(10);
  page.click('.KavexUIStoryMusicViewAdd');
  page.settle(10);
  eq(page.models.storyboard.state.get('selected_song_id'), '2');
  eq(shown(), [['Theme', false, false], ['Ride', false, true]]);
});

test('opening: the loading overlay counts the media and closes after 2000 ms; the first-time dialog once', async () => {
  const page = await storyPage({ body: true });
  page.watch(TOPICS);
  page.addSongs(song(1, { item: { default: true } }));
  const records = [media({ guid: 'a' }), media({ guid: 'b' }), media({ guid: 'c' })];
  page.addMedia(...records);
  page.start();
  page.modalOpen = (id) => page.w.location.hash === '#' + id + '-modal';
  page.open({ media: ['a', 'b', 'c'] });
  assert.ok(page.modalOpen('story-loading'));
  page.settle(20);
  assert.strictEqual(page.q('.loading--count').textContent, '3 items added');
  page.settle(1900);
  assert.ok(page.modalOpen('story-loading'), 'open before 2000 ms');
  page.settle(100);
  assert.ok(page.modalOpen('story-first-time'), 'the overlay closed and the welcome opened');
  assert.strictEqual(page.settings._storage.story_tutorial_first_time, 'NO');
  page.click = (sel) => { page.q(sel).dispatchEvent(new page.w.MouseEvent('click', { bubbles: true })); page.settle(); };
  page.click('#story-first-time .modal--ok');
  eq(page.host.sent.filter((s) => s[0] === 'openUrl'), [['openUrl', 'https://www.kavex.com/tutorials']]);
  eq(page.of('userViewTutorials').length, 1);
  page.open({ media: ['a'] });
  page.settle(2100);
  assert.ok(!page.modalOpen('story-first-time'), 'not a second time');

  // Opened with nothing: the no-media dialog sends the user back to the media library.
  const none = await storyPage({ body: true });
  none.start();
  none.open({ media: [] });
  none.settle(2100);
  assert.strictEqual(none.w.location.hash, '#story-no-videos-modal');
});

test('the output follows the visible area and hides while a dialog is open or saving starts', async () => {
  const page = await viewStory();
  const v = page.bridges.KavexEditVisualizer;
  eq(v.last('setVisible'), [true]);
  page.publish('momentLimit', {});
  eq(v.last('setVisible'), [false]);
  page.click('#story-moment-limit .modal--ok');
  eq(v.last('setVisible'), [true]);
  page.publish('userStartSaveStoryboard', {});
  eq(v.last('setVisible'), [false]);
  page.plugin.onPluginShow.emit('{}');
  page.settle(2100);
  eq(v.last('setVisible'), [true]);
  page.plugin.onPluginHide.emit();
  page.settle();
  eq(v.last('setVisible'), [false]);
});

test('the moment editor: tools by the host\'s feature flags; trim, crop and title do nothing', async () => {
  const page = await viewStory({ settings: { features_json: JSON.stringify({ manualEdit: { trim: true, crop: true, title: false } }) } });
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.settle(10);
  page.click(page.q('.storyboard--moments > span .moment--edit'));
  page.settle(20);
  eq(page.of('userOpenMoment'), [{ moment: 0 }]);
  assert.ok(!page.hidden('.KavexUIManualEditView') && page.hidden('.KavexUIStoryEditView'));
  const shown = (name) => !page.hidden('.KavexUIManualEdit' + name + 'Button');
  eq(['Slip', 'Enhance', 'Framing', 'Audio', 'Gauges', 'Trim', 'Crop', 'Title'].map(shown), [true, true, false, true, true, true, true, false]);
  page.click('.KavexUIManualEditTrimButton .story-tool');
  page.click('.KavexUIManualEditCropButton .story-tool');
  eq(page.of('manualEditActionSelect'), [], 'trim and crop do nothing');
  page.click('.KavexUIManualEditEnhanceButton .story-tool');
  eq(page.of('manualEditActionSelect'), [{ action: 'manualEditEnhance' }]);
  assert.ok(!page.hidden('.KavexUIManualEditEnhance') && page.hidden('.KavexUIManualEditAudio'));

  // Over the moment's length and over the moment on the slip board the pointer scrubs on every second frame;
  // a click on the slip board's moment seeks its preview.
  const scrubs = () => page.of('userSetPlayhead').length;
  const length = page.q('.KavexUIManualEditMoment');
  page.rect(length, 100);
  let before = scrubs();
  for (let i = 0; i < 4; i++) { page.mouse(length, 'mousemove', 10 + 20 * i); page.frames(1); }
  eq(scrubs() - before, 2, 'four frames, two scrubs');
  page.mouse(length, 'mouseleave');
  eq(page.of('userSetPlayhead').pop(), { position: 0.7 });
  const box = page.q('.slip--moment');
  page.rect(box, 200);
  before = scrubs();
  const board = page.q('.KavexUIManualEditSlipBoard .slip--board').parentNode;
  for (let i = 0; i < 4; i++) { page.mouse(board, 'mousemove', 50); page.frames(1); }
  eq([scrubs() - before, page.of('userSetPlayhead').pop()], [2, { position: 0.25 }]);
  page.mouse(board, 'mouseleave');
  page.mouse(board, 'mousedown', 100);
  page.mouse(board, 'mouseup', 100);
  eq(page.of('userSetPreviewPlayheadPosition'), [{ position: 0.5 }]);

  // One audio slider sends the whole mix.
  page.click('.KavexUIManualEditAudioButton .story-tool');
  const music = page.q('.audio--slider[data-key="music"]');
  music.value = '40';
  music.dispatchEvent(new page.w.Event('change'));
  page.settle();
  eq(page.of('userChangeMomentAudioMix'), [{ music: 0.4, source: 0, volume: 1 }]);
  page.click('.KavexUIManualEditCancel .story-button');
  page.settle(5);
  assert.ok(page.hidden('.KavexUIManualEditView') && !page.hidden('.KavexUIStoryEditView'));
});

test('saving through the player pages\' dialog: the story\'s cover and length, its title, progress, cancel', async () => {
  const page = await viewStory({ watch: TOPICS.concat(['userSaveEdit', 'userStopEdit']) });
  page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 });
  page.click('.KavexUIStorySaveButton .story-button');
  const request = page.bridges.KavexThumbnailGenerator.last('queueThumbnailPixmapRequest');
  page.plugin.thumbnailGenerationReady.emit(request[0], 'QUJD');
  page.settle(5);
  assert.ok(page.modalOpen('clip-save'));
  eq([page.text('#clip-save .kxl-modal--header'), page.q('.clip-save--thumbnail').getAttribute('src'), page.text('.clip-save--length')],
    ['Save Story', 'data:image/jpeg;base64,QUJD', '00:15'], 'the file\'s length: 15 s at 29.97 frames a second are 449 frames, 14.98 s');
  assert.strictEqual(page.text('.timeline--length'), '0:15', 'the editor says the same');
  page.q('.clip-save--title').value = 'Summer <b>trip</b>';
  page.click('.clip-save--save');
  eq(page.of('userSaveEdit').pop().title, 'Summer <b>trip</b>');
  // The title goes to clip-and-share as typed; it makes the file name safe.
  eq(page.bridges.KavexClipnShare.last('GetExportFilePathFromURL').slice(0, 3), [MEDIA.exports + '/edits/', 'Summer <b>trip</b>', '.mp4']);
  assert.strictEqual(page.exports().length, 1);
  page.bridges.KavexClipnShare.TranscodeProgress.emit(50, 100);
  page.settle();
  assert.strictEqual(page.q('.clip-save--bar').style.width, '50%');
  page.click('.clip-save--cancel');
  eq([page.of('userStopEdit').pop(), page.bridges.KavexClipnShare.called('CancelExport').length], [{ cancel: true }, 1]);
  assert.ok(!page.modalOpen('clip-save'));
});

// A stick pulled out takes its moments off the storyboard while the story keeps them. Saving then asks
// first, naming what is missing, and saves a story without them only when the user says so; a medium that
// goes away after that answer stops the save again.
test('saving while a stick is away: asked first, naming its media; nothing saved without a yes', async () => {
  // Real files for the engine's reader of the documents; the names are the library's.
  const stick = media({ guid: 's', file_name: 'KX010009.MP4' });
  const card = media({ guid: 'c', file_name: 'KAVX0003.MP4' });
  const page = await viewStory({ media: [media({ guid: 'a' }), stick, card],
    songs: [song(1, { item: { default: true }, tracks: { 30: [[10], [8, 20], [5, 15, 25], [4, 10, 16, 22]] } })],
    watch: TOPICS.concat(['userSaveEdit', 'modelClipFailed']) });
  for (const z of ['a', 's', 'a', 'c']) page.publish('userAddMoment', { position: 0.5, frame: 600, total_frames: 1200, zemi: z, duration: 40 });
  const away = (record) => {
    page.bridges.KavexMediaService.UpdateMedia.emit(JSON.stringify({ media: [Object.assign({}, record, { state: 'unavailable' })] }));
    page.settle(10);
  };
  const stored = () => JSON.parse(page.settings._storage.veduviruvuz_state).moment_order.map((m) => m.zemi);
  const thumbnails = () => page.bridges.KavexThumbnailGenerator.called('queueThumbnailPixmapRequest')
    .filter((c) => String(c[1]) === 'KavexStoryPreviewModel').length;
  away(stick);
  eq(page.models.storyboard.order.length, 3, 'the stick\'s moment is off the storyboard');
  const save = () => page.click('.KavexUIStorySaveButton .story-button');

  save();
  assert.ok(page.modalOpen('story-save-away'), 'asked first');
  assert.match(page.text('#story-save-away .modal--text'), /KX010009\.MP4/);
  eq([thumbnails(), page.exports().length], [0, 0], 'nothing is saved before the answer');
  page.click('#story-save-away .modal--cancel');
  assert.ok(!page.modalOpen('story-save-away'));
  eq([thumbnails(), page.exports().length, stored()], [0, 0, ['a', 's', 'a', 'c']], 'cancelled: nothing saved, nothing lost');

  save();
  page.click('#story-save-away .modal--ok');
  eq(thumbnails(), 1, 'the user said yes: the save goes on');
  const request = page.bridges.KavexThumbnailGenerator.last('queueThumbnailPixmapRequest');
  page.plugin.thumbnailGenerationReady.emit(request[0], 'QUJD');
  page.settle(5);
  assert.ok(page.modalOpen('clip-save'));
  // The card goes too while the save dialog is open: that was not agreed to.
  away(card);
  page.q('.clip-save--title').value = 'Trip';
  page.click('.clip-save--save');
  page.settle(5);
  eq(page.exports().length, 0, 'a medium gone after the answer stops the save');
  assert.ok(page.modalOpen('clip-error') && !page.models.preview.saving);
  page.click('.clip-error--close');
  save();
  assert.ok(page.modalOpen('story-save-away'), 'the next save asks again, naming both');
  assert.match(page.text('#story-save-away .modal--text'), /KX010009\.MP4, KAVX0003\.MP4/);

  page.click('#story-save-away .modal--ok');
  page.plugin.thumbnailGenerationReady.emit(page.bridges.KavexThumbnailGenerator.last('queueThumbnailPixmapRequest')[0], 'QUJD');
  page.settle(5);
  page.q('.clip-save--title').value = 'Trip';
  page.click('.clip-save--save');
  page.settle(5);
  eq(page.exports().length, 1);
  const saved = page.exports()[0].analyticsInfo;
  eq([saved.sources.map((x) => x.media_id), saved.total_moments], [['a'], '2'], 'the local moments only, as agreed');
  eq(stored(), ['a', 's', 'a', 'c'], 'the story still holds the moments of the media away');
});

// A watched folder's disk gone while the Editor is open: its media leave the story, and the Editor
// itself says why, once, as the library does.
test('an alert that a folder went away pops up in the Editor', async () => {
  const page = await storyPage({ body: true });
  page.start();
  page.settle(2100);
  page.bridges.KavexAlertService.DisplayAlert.emit(JSON.stringify({ alert: { id: '77', alert_id: 'MFS133', alert_style: 2,
    generated: 1, response_required: false, resolved: true, alert_parameters: { folder: '/media/stick/clips' } } }));
  page.settle(10);
  const popups = page.w.document.querySelector('#popups');
  assert.ok(popups, 'the Editor has a place for pop-up notices');
  assert.match(popups.textContent, /\/media\/stick\/clips is not connected\. Its media are hidden/);
});
