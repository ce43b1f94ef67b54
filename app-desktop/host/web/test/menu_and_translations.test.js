'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { connectedPage, until, signal, WEB } = require('./harness');

const LANGS = ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh'];

function keys(obj, prefix = '') {
  return Object.keys(obj).flatMap((k) => (obj[k] && typeof obj[k] === 'object'
    ? keys(obj[k], prefix + k + '.') : [prefix + k])).sort();
}

test('all ten framework translation files parse and carry the English key set', () => {
  const file = (l) => path.join(WEB, 'kavex/js', `KavexDesktopAppPlugin.i18n.${l}_XX.json`);
  const en = keys(JSON.parse(fs.readFileSync(file('en'), 'utf8')));
  for (const section of ['ALERT', 'CTA', 'UPDATE', 'INSTALL', 'ABOUT', 'HEVC', 'HEVC_WARNING', 'BUTTON_LABELS',
    'FILE_SIZE_UNIT', 'MENU', 'HEADERS', 'SHARE_DEST', 'USER', 'TELEMETRY_GAUGES']) {
    assert.ok(en.some((k) => k.startsWith(section + '.')), section);
  }
  for (const l of LANGS) {
    execFileSync('jq', ['-e', '.', file(l)], { stdio: 'ignore' });
    const text = JSON.parse(fs.readFileSync(file(l), 'utf8'));
    assert.deepStrictEqual(keys(text), en, l);
    // Placeholders survive translation.
    for (const k of en) {
      const enText = k.split('.').reduce((o, p) => o[p], JSON.parse(fs.readFileSync(file('en'), 'utf8')));
      const lText = k.split('.').reduce((o, p) => o[p], text);
      const ph = (s) => (String(s).match(/\{[A-Z_]+\}/g) || []).sort();
      assert.deepStrictEqual(ph(lText), ph(enText), `${l} ${k}`);
    }
  }
});

async function menuPage(opts = {}) {
  const page = await connectedPage(Object.assign({ plugin: 'KavexCatalogPlugin' }, opts));
  const host = page.host;
  const menu = page.ZMR.Menu();
  await until(page.w, () => host.sent.some((s) => s[0] === 'createMenus'));
  return { ...page, menu };
}

test('menu: standard catalogue, default settings on our own MenusCreated, clicks', async () => {
  const { host, menu, ZMR, w } = await menuPage();
  const [, catalogue, requestId] = host.sent.find((s) => s[0] === 'createMenus');
  assert.strictEqual(requestId, 'KavexCatalogPlugin');
  assert.deepStrictEqual(catalogue.map((m) => m.id), ['shareMenu', 'fileMenu', 'editMenu', 'mediaMenu', 'viewMenu',
    'windowMenu', 'helpMenu']);
  const media = catalogue.find((m) => m.id === 'mediaMenu').children;
  assert.deepStrictEqual(media.find((c) => c.id === 'loopPlaybackMenuItem'),
    { type: 'action', id: 'loopPlaybackMenuItem', label: 'Loop Playback', shortcut: 'Ctrl+L', checkable: true });
  assert.strictEqual(media.find((c) => c.id === 'extractFrameMenuItem').shortcut, 'Ctrl+E');
  assert.strictEqual(media.find((c) => c.id === 'playPauseMenuItem').shortcut, ' ');

  host.MenusCreated.emit('{"request_id":"KavexStoryPlugin","menu_count":7}');
  host.MenusCreated.emit('{"request_id":"KavexCatalogPlugin","menu_count":0}');
  assert.ok(!host.sent.some((s) => s[0] === 'updateMenus'));
  host.MenusCreated.emit('{"request_id":"KavexCatalogPlugin","menu_count":7}');
  const update = host.sent.find((s) => s[0] === 'updateMenus')[1];
  const byId = Object.fromEntries(update.map((u) => [u.id, u]));
  assert.strictEqual(byId.fileMenu.enabled, true);
  assert.strictEqual(byId.aboutMenuItem.enabled, true);
  assert.strictEqual(byId.importMediaMenuItem.enabled, false);
  assert.strictEqual(byId.loopPlaybackMenuItem.checked, false);

  const clicks = [];
  ZMR.subscribe('userClickedMenu', (d) => clicks.push(JSON.parse(JSON.stringify(d))));
  host.MenuSelected.emit('{"objectName":"copyMenuItem"}');
  host.MenuSelected.emit('{"objectName":"supportMenuItem"}');
  host.MenuSelected.emit('not json');
  assert.deepStrictEqual(host.sent.filter((s) => ['handleMenuItem', 'openUrl', 'sendAnalytic'].includes(s[0])),
    [['handleMenuItem', 13], ['openUrl', 'https://www.kavex.com/support'], ['sendAnalytic', 'menu_online_support_click', {}]]);
  assert.deepStrictEqual(clicks.map((c) => c.action.objectName), ['copyMenuItem', 'supportMenuItem', undefined]);

  // The tutorials item opens its page and reports the tutorial click from the help menu.
  host.MenuSelected.emit('{"objectName":"tutroialsMenuItem"}');
  await until(w, () => host.sent.some((s) => s[0] === 'sendAnalytic2'));
  const tutorial = host.sent.find((s) => s[0] === 'sendAnalytic2')[1].event;
  assert.strictEqual(tutorial.event_type, 'tutorial_modal_click');
  assert.strictEqual(tutorial.event_category, 'veduviruvuz');
  assert.strictEqual(tutorial.action_origin_id, 'help_menu');
  assert.ok(tutorial.session_id);

  host.MenuSelected.emit('{"objectName":"showCloudMediaMenuItem"}');
  await until(w, () => host.sent.some((s) => s[1] === 'menu_hide_cloud_media'));
  assert.deepStrictEqual(host.sent.find((s) => s[1] === 'menu_hide_cloud_media'), ['sendAnalytic', 'menu_hide_cloud_media', { hide_flag: false }]);

  menu.enableShortcuts(false);
  assert.ok(host.sent.some((s) => s[0] === 'removeMenuShortcut' && s[1] === 'undoMenuItem'));
  menu.visible = false;
  const before = clicks.length;
  host.MenuSelected.emit('{"objectName":"copyMenuItem"}');
  assert.strictEqual(clicks.length, before, 'a hidden page ignores menu reports');
});

test('menu on Linux: File ends with Quit on Ctrl+Q, which quits', async () => {
  const closed = [];
  const { host } = await menuPage({ host: { osName: () => 'Linux', closeWindow: () => closed.push(true) } });
  const [, catalogue] = host.sent.find((s) => s[0] === 'createMenus');
  const file = catalogue.find((m) => m.id === 'fileMenu').children;
  assert.deepStrictEqual(file[file.length - 1], { type: 'action', id: 'exitMenuItem', label: 'Quit', shortcut: 'Ctrl+Q' });
  assert.strictEqual(file[file.length - 2].type, 'separator');
  host.MenuSelected.emit('{"objectName":"exitMenuItem"}');
  assert.deepStrictEqual(closed, [true]);
});

test('menu: per-page option sets enable their items over the defaults, with setting-driven check and labels', async () => {
  const { host, menu, w } = await menuPage({ settings: { loop_playback: true, show_cloud: true, show_unavailable: false,
    vestra_installed: false } });
  const always = new Set(w.KavexApp.classes.KavexMenu.ALWAYS_ENABLED);
  const enabledIn = (update) => update.filter((u) => u.enabled === true && !/Menu$/.test(u.id) && !always.has(u.id))
    .map((u) => u.id).sort();
  const rows = [
    ['setHlsPlayerMenuOptions', undefined, ['backToStartMenuItem', 'enterExitFullscreenMenuItem', 'loopPlaybackMenuItem',
      'mediaViewMenuItem', 'nextItemMenuItem', 'openInEditorMenuItem', 'playPauseMenuItem', 'prevItemMenuItem']],
    ['setPlayerMenuOptions', { current_source: { type: 'photo', file_path: 'https://cloud/x.jpg' } }, ['FacebookMenuItem',
      'PrivateLinkMenuItem', 'adjustDateTimeMenuItem', 'deleteMenuItem', 'highlightMenuItem', 'mediaViewMenuItem',
      'nextItemMenuItem', 'openInEditorMenuItem', 'prevItemMenuItem', 'showInfoMenuItem']],
    ['setPlayerMenuOptions', { current_source: { type: 'video', file_path: '/media/a.mp4' } }, ['FacebookMenuItem',
      'PrivateLinkMenuItem', 'YouTubeMenuItem', 'adjustDateTimeMenuItem', 'backToStartMenuItem', 'clipMenuItem', 'deleteMenuItem',
      'enterExitFullscreenMenuItem', 'extractFrameMenuItem', 'highlightMenuItem', 'loopPlaybackMenuItem', 'mediaViewMenuItem',
      'nextItemMenuItem', 'openInEditorMenuItem', 'playPauseMenuItem', 'prevItemMenuItem', 'rotateMenuItem', 'showInfoMenuItem',
      'stepBackwardMenuItem', 'stepForwardMenuItem']],
    ['setCatalogMenuOptions', { thumb_count: 0 }, ['checkCloudMediaMenuItem', 'editorViewMenuItem', 'importMediaMenuItem',
      'largeThumbnailsMenuItem', 'normalThumbnailsMenuItem', 'showCloudMediaMenuItem', 'showUnavailableMenuItem',
      'smallThumbnailsMenuItem']],
    ['setVeduviruvuzMenuOptions', { storyboard_view: true, has_moments: true, undo: false }, ['backToStartMenuItem',
      'loopPlaybackMenuItem', 'mediaViewMenuItem', 'musicTracksMenuItem', 'playPauseMenuItem', 'recentJamsMenuItem',
      'stepBackwardMenuItem', 'stepForwardMenuItem']],
    ['setDeviceMenuOptions', undefined, ['mediaViewMenuItem']],
  ];
  for (const [method, data, want] of rows) {
    host.sent.length = 0;
    menu[method](data);
    assert.ok(!host.sent.some((s) => s[0] === 'updateMenus'), method + ' waits a turn');
    await until(w, () => host.sent.some((s) => s[0] === 'updateMenus'));
    const update = host.sent.find((s) => s[0] === 'updateMenus')[1];
    assert.deepStrictEqual(enabledIn(update), want, method + ' ' + JSON.stringify(data));
    const byId = Object.fromEntries(update.map((u) => [u.id, u]));
    assert.strictEqual(byId.loopPlaybackMenuItem.checked, true);
    assert.strictEqual(byId.showCloudMediaMenuItem.label, 'Hide Cloud Media');
    assert.strictEqual(byId.showUnavailableMenuItem.label, 'Show Unavailable Media');
    if (method === 'setCatalogMenuOptions') {
      assert.deepStrictEqual(byId.exportToVestraMenuItem, { id: 'exportToVestraMenuItem', label: 'Export to Kavex Vestra',
        enabled: false, visible: false });
    }
  }
  host.sent.length = 0;
  menu.setLoginMenuOptions();
  await until(w, () => host.sent.some((s) => s[0] === 'updateMenus'));
  assert.strictEqual(host.sent.find((s) => s[0] === 'updateMenus')[1].find((u) => u.id === 'prefsMenuItem').enabled, false);
});

test('menu: thumbnail selection and partial updates', async () => {
  const { host, menu } = await menuPage({ settings: { vestra_installed: true } });
  const enabled = () => {
    const update = host.sent.filter((s) => s[0] === 'updateMenus').pop()[1];
    return update.filter((u) => u.enabled).map((u) => u.id).sort();
  };
  const rows = [
    [[], []],
    [[{ path: '/m/a.mp4', type: 'video' }], ['FacebookMenuItem', 'PrivateLinkMenuItem', 'YouTubeMenuItem', 'adjustDateTimeMenuItem',
      'clipMenuItem', 'deleteMenuItem', 'exportToVestraMenuItem', 'playPauseMenuItem', 'rotateMenuItem', 'showInFinderMenuItem',
      'showInfoMenuItem']],
    [[{ path: 'https://cloud/a.jpg', type: 'photo' }], ['adjustDateTimeMenuItem', 'deleteMenuItem', 'playPauseMenuItem',
      'showInfoMenuItem']],
    [[{ path: '/m/a.jpg', type: 'photo' }, { path: '/m/b.mp4', type: 'video' }], ['FacebookMenuItem', 'PrivateLinkMenuItem',
      'adjustDateTimeMenuItem', 'deleteMenuItem', 'exportToVestraMenuItem']],
  ];
  for (const [selection, want] of rows) {
    menu.selectThumbnails(selection);
    assert.deepStrictEqual(enabled(), want, JSON.stringify(selection));
  }
  menu.setTrimModeMenuOptions(true);
  const trim = host.sent.filter((s) => s[0] === 'updateMenus').pop()[1];
  assert.deepStrictEqual(trim.map((u) => [u.id, u.enabled]), [['clipMenuItem', false], ['rotateMenuItem', false],
    ['highlightMenuItem', false], ['extractFrameMenuItem', false]]);
  menu.updateFullscreenMenuItemLabel(true);
  const fs = host.sent.filter((s) => s[0] === 'updateMenus').pop()[1];
  assert.strictEqual(fs.find((u) => u.id === 'enterExitFullscreenMenuItem').label, 'Exit Full Screen');
  assert.strictEqual(fs.find((u) => u.id === 'aboutMenuItem').enabled, false);
});
