'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { catalogPage, recordTopics, media, until } = require('./catalog_harness');

const eq = (actual, expected, message) => assert.deepStrictEqual(JSON.parse(JSON.stringify(actual)), expected, message);

// The page's grid and watch-folder dialog made from their templates, with the model behind them.
async function gridPage(opts = {}) {
  const page = await catalogPage(Object.assign({
    body: '<div class="KavexUIMediaGrid2" id="grid"></div><div class="KavexUIWatchFolderModal" id="wf"></div>',
  }, opts));
  const { ZMR, w } = page;
  page.seen = recordTopics(page, ['userSelectThumbnails', 'userStartIndexingWatchFolders', 'userCancelAddMedia',
    'userChangeView', 'userOpenMedia']);
  page.model = new ZMR.classes.KavexMediaModel2();
  ZMR.classes.KavexMediaModel2.instance = page.model;
  let done = false;
  ZMR.createMolecules(w.document.body, 'qrc-media:/kavex/html/', () => { done = true; });
  await until(w, () => done);
  page.grid = ZMR.molecules.grid;
  page.modal = ZMR.molecules.wf;
  page.add = (records) => page.bridges.KavexMediaService.AddMedia.emit(JSON.stringify({ request_id: 'automatic', media: records }));
  page.thumbs = () => Array.from(w.document.querySelectorAll('#grid .media-thumb'));
  page.click = (zemi, init = {}) => {
    const t = w.document.querySelector(`#grid .media-thumb[data-zemi="${zemi}"]`);
    t.dispatchEvent(new w.MouseEvent('click', Object.assign({ bubbles: true }, init)));
  };
  return page;
}

test('loading, empty and filled states; record texts stay text', async () => {
  const page = await gridPage();
  const { w } = page;
  assert.match(w.document.querySelector('#grid .media-grid--loading').textContent, /Loading Media/);
  page.add([media({ zemi: 'x', file_name: '<img src=x onerror=alert(1)>', thumb_url: 'file:////thumbs/x.jpg' })]);
  await until(w, () => page.thumbs().length === 1);
  const name = w.document.querySelector('.media-thumb--name');
  assert.strictEqual(name.textContent, '<img src=x onerror=alert(1)>');
  assert.strictEqual(w.document.querySelectorAll('#grid img[onerror]').length, 0);
  assert.strictEqual(w.document.querySelector('.media-thumb--img').getAttribute('src'), 'file:///thumbs/x.jpg');
  assert.match(w.document.querySelector('.media-grid--day').innerHTML, /<b>\w+day<\/b>/);

  page.ZMR.publish('userChangeView', 'vestra_exports', true);
  await until(w, () => page.thumbs().length === 0);
  assert.match(w.document.querySelector('.media-grid--empty').textContent, /No Edits Yet/);
});

test('selection: click, control-click, shift-click across unavailable media, background', async () => {
  const page = await gridPage();
  const records = ['a', 'b', 'c', 'd', 'e'].map((z, i) =>
    media({ zemi: z, date: `2024-05-01T10:0${9 - i}:00`, state: z === 'c' ? 'unavailable' : 'available' }));
  page.add(records);
  await until(page.w, () => page.thumbs().length === 5);
  const selected = () => page.seen.of('userSelectThumbnails').pop().map((m) => m.zemi);
  page.click('a');
  page.click('e', { shiftKey: true });
  await until(page.w, () => page.seen.of('userSelectThumbnails').length === 2);
  eq(selected(), ['a', 'b', 'd', 'e']);
  page.click('b', { ctrlKey: true });
  await until(page.w, () => page.seen.of('userSelectThumbnails').length === 3);
  eq(selected(), ['a', 'd', 'e']);
  assert.strictEqual(page.w.document.querySelectorAll('.media-thumb.selected').length, 3);
  page.w.document.querySelector('#grid .media-grid--items').dispatchEvent(new page.w.MouseEvent('click', { bubbles: true }));
  await until(page.w, () => page.seen.of('userSelectThumbnails').length === 4);
  eq(selected(), []);
});

test('scrolling 5,000 media never holds more than 240 thumbnails', async () => {
  const page = await gridPage();
  const records = [];
  for (let i = 0; i < 5000; i++) {
    records.push(media({ zemi: 'm' + i, date: `2024-01-01T00:00:00`, import_date: '2024-01-02T00:00:00' }));
  }
  page.add(records);
  await until(page.w, () => page.thumbs().length > 0);
  let most = page.thumbs().length;
  let steps = 0;
  while (page.grid.scrolledTo(1)) {
    most = Math.max(most, page.thumbs().length);
    steps++;
  }
  assert.strictEqual(page.grid.end, 5000);
  assert.strictEqual(page.thumbs().pop().getAttribute('data-zemi'), 'm4999');
  while (page.grid.scrolledTo(0)) most = Math.max(most, page.thumbs().length);
  assert.strictEqual(page.thumbs()[0].getAttribute('data-zemi'), 'm0');
  assert.ok(most <= 240, `held ${most}`);
  assert.ok(steps > 100);
  // Small thumbnails load in larger steps.
  page.grid.setThumbSize(0.15);
  assert.strictEqual(page.grid.stepSize(), 120);
  page.grid.setThumbSize(1);
  assert.strictEqual(page.grid.stepSize(), 24);
});

test('the grid asks for more of its view at the end of what the page holds, and only then', async () => {
  const page = await gridPage();
  const svc = page.bridges.KavexMediaService;
  svc.ServiceReady.emit();
  const records = [];
  for (let i = 0; i < 500; i++) records.push(media({ zemi: 'm' + i, date: '2024-01-01T00:00:00' }));
  svc.MediaInfo.emit(JSON.stringify({ request_id: 'KavexMediaModel2', media: records, more: 20 }));
  await until(page.w, () => page.thumbs().length > 0);
  eq(svc.called('getAllMedia').length, 1, 'a grid that is not at its end asks nothing');
  while (page.grid.scrolledTo(1)) { /* scroll down */ }
  page.grid.scrolledTo(1);
  await until(page.w, () => svc.called('getAllMedia').length === 2);
  eq(svc.called('getAllMedia')[1], ['KavexMediaModel2', 500, 500]);
  const rest = [];
  for (let i = 500; i < 520; i++) rest.push(media({ zemi: 'm' + i, date: '2023-01-01T00:00:00' }));
  svc.MediaInfo.emit(JSON.stringify({ request_id: 'KavexMediaModel2', media: rest }));
  await until(page.w, () => page.grid.visible.length === 520);
  while (page.grid.scrolledTo(1)) { /* scroll down */ }
  assert.strictEqual(page.thumbs().pop().getAttribute('data-zemi'), 'm519');
  page.grid.scrolledTo(1);
  await new Promise((r) => page.w.setTimeout(r, 20));
  eq(svc.called('getAllMedia').length, 2, 'the whole list is there');
});

test('watch folders: Save indexes only the folders added meanwhile, Cancel and the close icon remove them', async () => {
  const page = await gridPage();
  // The menu bar is greyed while the dialog is open and comes back when it closes.
  const menus = [];
  page.ZMR._menu = { enableAllMenus: (on) => menus.push(on) };
  const folders = page.bridges.KavexMediaFolderService;
  const list = (entries) => folders.GetWatchFoldersListResponse.emit(JSON.stringify({ watch_folder_list: entries }));
  const existing = { watch_path: '/home/u/Pictures/Kavex', watch_reference_number: 1, missing: false };
  // Named as an old disk names it: shown readable, sent back as it came.
  const added = { watch_path: '/media/card/\uF7C9t\uF7E9', watch_reference_number: 7, missing: false };
  const missing = { watch_path: '/media/gone', watch_reference_number: 8, missing: true };
  const buttons = { save: 'footer .watch-folder--save', cancel: 'footer .watch-folder--cancel', close: '.kxl-modal--close' };
  let opened = 0;
  for (const button of Object.keys(buttons)) {
    page.seen.length = 0;
    folders.calls.length = 0;
    menus.length = 0;
    page.ZMR.publish('userEditWatchFolders', {}, true);
    assert.strictEqual(folders.called('GetWatchFolderListRequest').length, 1);
    opened++;
    list([existing]);
    await until(page.w, () => page.w.document.querySelectorAll('.watch-folder--row').length === 1);
    list([existing, added, missing]);
    await until(page.w, () => page.w.document.querySelectorAll('.watch-folder--row').length === 3);
    assert.ok(page.w.document.querySelectorAll('.watch-folder--row.missing').length === 1);
    assert.strictEqual(page.w.document.querySelectorAll('.watch-folder--row')[1].textContent, '/media/card/\u00c9t\u00e9');
    page.w.document.querySelector('#wf-modal ' + buttons[button]).click();
    await new Promise((r) => page.w.setTimeout(r, 5));
    if (button === 'save') {
      eq(folders.called('IndexWatchFolder'), [['/media/card/\uF7C9t\uF7E9']]);
      eq(page.seen.of('userChangeView'), ['recently_added']);
    } else {
      eq(folders.called('DeleteWatchFolder'), [[7], [8]], button);
      eq(folders.called('IndexWatchFolder'), [], button);
    }
    assert.ok(!page.modal.isOpen(), button);
    eq(menus, [false, true], button);
  }
  assert.strictEqual(opened, 3);
  // Save switches to recently added also when no folder was indexed.
  page.seen.length = 0;
  folders.calls.length = 0;
  page.ZMR.publish('userEditWatchFolders', {}, true);
  list([existing]);
  await until(page.w, () => page.w.document.querySelectorAll('.watch-folder--row').length === 1);
  page.w.document.querySelector('#wf-modal ' + buttons.save).click();
  await new Promise((r) => page.w.setTimeout(r, 5));
  eq(folders.called('IndexWatchFolder'), []);
  eq(page.seen.of('userChangeView'), ['recently_added']);
});

test('context menu and thumbnail size: a right click offers the selection\'s items, the slider resizes the grid', async () => {
  const page = await gridPage({
    body: '<div class="KavexUIMediaGrid2" id="grid"></div><div class="KavexUIMediaContextMenu" id="cm"></div>' +
      '<div class="KavexUIMediaToolbar" id="tb"></div>',
  });
  const { w } = page;
  const seen = recordTopics(page, ['userDownloadMedia', 'userZoomMedia']);
  page.add([media({ zemi: 'local' }), media({ zemi: 'gone', state: 'unavailable' }),
    media({ zemi: 'cloud', is_proxy: true, download_status: 0, file_path: 'https://cloud.example/c.mp4' })]);
  await until(w, () => page.thumbs().length === 3);
  const rightClick = (zemi) => w.document.querySelector(`#grid .media-thumb[data-zemi="${zemi}"]`)
    .dispatchEvent(new w.MouseEvent('contextmenu', { bubbles: true, clientX: 40, clientY: 50 }));
  const menu = w.document.getElementById('cm');
  const item = (name) => menu.querySelector(`[data-item="${name}"]`);
  rightClick('gone');
  await new Promise((r) => w.setTimeout(r, 5));
  assert.strictEqual(menu.style.display, 'none', 'no menu for an unavailable medium');
  rightClick('cloud');
  await until(w, () => menu.style.display !== 'none');
  assert.strictEqual(menu.style.left, '40px');
  assert.notStrictEqual(item('download').style.display, 'none');
  assert.ok(item('share').classList.contains('disabled'));
  assert.ok(!item('delete').classList.contains('disabled'));
  item('download').click();
  await until(w, () => seen.of('userDownloadMedia').length === 1);
  eq(seen.of('userDownloadMedia')[0], { media: ['cloud'] });
  assert.strictEqual(menu.style.display, 'none');

  // Near the window's right and bottom edges the menu opens to the left and above the pointer.
  Object.defineProperty(menu, 'offsetWidth', { configurable: true, get: () => 180 });
  Object.defineProperty(menu, 'offsetHeight', { configurable: true, get: () => 220 });
  for (const [x, y, left, top] of [[40, 50, 40, 50], [w.innerWidth - 20, w.innerHeight - 10, w.innerWidth - 200, w.innerHeight - 230],
    [w.innerWidth - 100, 100, w.innerWidth - 280, 100], [40, 150, 40, 150]]) {
    w.document.querySelector('#grid .media-thumb[data-zemi="local"]')
      .dispatchEvent(new w.MouseEvent('contextmenu', { bubbles: true, clientX: x, clientY: y }));
    await until(w, () => menu.style.display !== 'none');
    eq([menu.style.left, menu.style.top], [left + 'px', top + 'px'], x + ',' + y);
    w.document.body.click();
  }

  const slider = w.document.querySelector('#tb .toolbar--size');
  slider.value = '1';
  slider.dispatchEvent(new w.Event('input'));
  await until(w, () => w.document.getElementById('grid').classList.contains('thumbs-tiny'));
  assert.strictEqual(w.document.getElementById('grid').style.getPropertyValue('--thumb-width'), '7.575rem');
  page.ZMR.publish('userClickedMenu', { action: { objectName: 'largeThumbnailsMenuItem' } }, true);
  await until(w, () => slider.value === '100');
  await until(w, () => w.document.getElementById('grid').style.getPropertyValue('--thumb-width') === '15rem');
});

test('sidebar cameras: the connected cameras from the device bridge, names as text, a click opens the devices page', async () => {
  const page = await catalogPage({ body: '<nav class="KavexUIMediaSidebar" id="sidebar"></nav>' });
  const { ZMR, w } = page;
  const seen = recordTopics(page, ['userSwitchApp']);
  new ZMR.classes.KavexCameraModel({ passive: true });
  let done = false;
  ZMR.createMolecules(w.document.body, 'qrc-media:/kavex/html/', () => { done = true; });
  await until(w, () => done);
  const devices = page.bridges.KavexDeviceService;
  const cam = (id, name) => ({ device_id: id, device_type: 'card', friendly_name: name, state: 'Ready' });
  const names = () => Array.from(w.document.querySelectorAll('#sidebar .sidebar--camera')).map((a) => a.textContent);
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('a', '<i>One</i>'), cam('b', 'Two'),
    { device_id: 'r', device_type: 'remote', friendly_name: 'Remote' }] }));
  await until(w, () => names().length === 2);
  eq(names(), ['<i>One</i>', 'Two']);
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('b', 'Two')] }));
  await until(w, () => names().length === 1);
  eq(names(), ['Two']);
  w.document.querySelector('#sidebar .sidebar--camera').click();
  await until(w, () => seen.of('userSwitchApp').length === 1);
  eq(seen.of('userSwitchApp')[0], { target: 'KavexDevicesPlugin', data: { device_id: 'b' } });
  // A camera whose name is not known yet is never an empty link: it shows its id until the name comes.
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('b', 'Two'), cam('KXIDC3124', '')] }));
  await until(w, () => names().length === 2);
  eq(names(), ['Two', 'KXIDC3124']);
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('b', 'Two'), cam('KXIDC3124', 'Ride')] }));
  await until(w, () => names()[1] === 'Ride');
  // Two cameras of one model, both named after it: each is told apart by its serial, until one is renamed.
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('b', 'Two'), cam('KXIDC3124', 'VIRO5'),
    cam('KXIDC7', 'VIRO5')] }));
  await until(w, () => names().length === 3);
  eq(names(), ['Two', 'VIRO5 (C3124)', 'VIRO5 (C7)']);
  devices.ConnectedDevices.emit(JSON.stringify({ devices: [cam('b', 'Two'), cam('KXIDC3124', 'VIRO5'),
    cam('KXIDC7', 'Helmet')] }));
  await until(w, () => names()[2] === 'Helmet');
  eq(names(), ['Two', 'VIRO5', 'Helmet']);
});

// Whether a video starts by itself is the user's "Automatically play videos" setting, which the player
// reads: opening from the grid (double-click, or View in the context menu) asks for nothing more.
test('opening a video from the grid leaves playing to the player\'s setting', async () => {
  const page = await gridPage();
  page.add([media({ zemi: 'v', type: 'video' }), media({ zemi: 'p', type: 'photo' })]);
  await until(page.w, () => page.thumbs().length === 2);
  for (const zemi of ['v', 'p']) {
    const t = page.w.document.querySelector(`#grid .media-thumb[data-zemi="${zemi}"]`);
    t.dispatchEvent(new page.w.MouseEvent('dblclick', { bubbles: true }));
  }
  await until(page.w, () => page.seen.of('userOpenMedia').length === 2);
  eq(page.seen.of('userOpenMedia').map((d) => [d.zemi, d.autoplay === true]), [['v', false], ['p', false]]);
});
