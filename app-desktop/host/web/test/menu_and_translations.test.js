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
