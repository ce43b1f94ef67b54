'use strict';
// The overlay page on its own, and the player's string tables.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { JSDOM } = require('../../../app-desktop/host/web/node_modules/jsdom');
const { installClock, PLAYER_WEB } = require('./player_harness');
const { signal } = require('../../../app-desktop/host/web/test/harness');

function overlayPage() {
  const html = fs.readFileSync(path.join(PLAYER_WEB, 'kavex/html/overlay.html'), 'utf8').replace(/<script[\s\S]*?<\/script>/g, '');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true });
  const w = dom.window;
  const calls = [];
  // A drawing context that records the shapes it fills.
  const drawn = [];
  w.HTMLCanvasElement.prototype.getContext = function () {
    let shape = null;
    return { clearRect() { drawn.length = 0; }, save() {}, restore() {}, beginPath() { shape = { arcs: [] }; },
      moveTo() {}, lineTo() {}, arcTo() {}, closePath() {}, arc(x, y, r) { shape.arcs.push([x, y, r]); },
      fill() { drawn.push(Object.assign({ colour: this.fillStyle, alpha: this.globalAlpha }, shape)); } };
  };
  w.KavexPlayerOverlay = { showOverlay: signal(), hideOverlay: signal(), resizeOverlay: signal() };
  w.KavexEditQtPlayer = { SetNormalizedPlayheadLocation: (p) => calls.push(['SetNormalizedPlayheadLocation', p]),
    RefreshVideo: () => calls.push(['RefreshVideo']) };
  const clock = installClock(w);
  w.innerWidth = 1020;
  w.innerHeight = 600;
  w.eval(fs.readFileSync(path.join(PLAYER_WEB, 'kavex/js/kxPlayerOverlay.js'), 'utf8'));
  const overlay = w.KavexPlayerOverlayPage.start(w.document.getElementById('overlay'));
  const mouse = (type, x, y) => (type === 'mousedown' ? overlay.canvas : w).dispatchEvent(
    new w.MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
  return { w, overlay, calls, drawn, clock, mouse };
}

test('overlay: the handle sets the play head at (x - 40) / (width - 20), kept on the bar', () => {
  const { overlay, calls, drawn, clock, mouse, w } = overlayPage();
  const y = 600 - 30 - 15;
  mouse('mousedown', 300, y);
  mouse('mousemove', 540, y);
  assert.deepStrictEqual(calls, [], 'only the handle is dragged');
  mouse('mousedown', 40, y + 10);
  mouse('mousemove', 540, y);
  mouse('mousemove', 5000, y);
  mouse('mouseup', -50, y);
  assert.deepStrictEqual(calls.filter((c) => c[0] === 'SetNormalizedPlayheadLocation').map((c) => c[1]), [0.5, 0.96, 0]);
  assert.strictEqual(calls.filter((c) => c[0] === 'RefreshVideo').length, 3);

  w.KavexPlayerOverlay.showOverlay.emit();
  clock.tick(500);
  assert.strictEqual(drawn[0].alpha, 0.5);
  clock.tick(500);
  const [bar, handle] = drawn;
  assert.deepStrictEqual([bar.colour, bar.alpha, handle.colour], ['#669900', 1, '#006699']);
  assert.deepStrictEqual(handle.arcs, [[40, y, 15]]);
  w.KavexPlayerOverlay.hideOverlay.emit();
  assert.strictEqual(drawn[0].alpha, 0);
  assert.strictEqual(overlay.alpha, 0);
});

test('string tables: ten languages with one key set, and every key the page asks for', () => {
  const folder = path.join(PLAYER_WEB, 'kavex/js');
  const keys = (o, prefix = '') => Object.keys(o).flatMap((k) => (typeof o[k] === 'object' ? keys(o[k], prefix + k + '.') : [prefix + k])).sort();
  const tables = {};
  for (const lang of ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh']) {
    tables[lang] = JSON.parse(fs.readFileSync(path.join(folder, `KavexPlayerPlugin.i18n.${lang}_XX.json`), 'utf8'));
  }
  const english = keys(tables.en);
  for (const [lang, t] of Object.entries(tables)) {
    assert.deepStrictEqual(keys(t), english, lang);
    for (const k of english) {
      const v = k.split('.').reduce((o, p) => o[p], t);
      const params = (s) => (s.match(/\{[A-Z_]+\}/g) || []).sort();
      assert.deepStrictEqual(params(v), params(k.split('.').reduce((o, p) => o[p], tables.en)), `${lang} ${k}`);
    }
  }
  const asked = new Set();
  for (const f of fs.readdirSync(folder).filter((n) => n.endsWith('.js'))) {
    for (const m of fs.readFileSync(path.join(folder, f), 'utf8').matchAll(/UI\.text\('([A-Z_]+\.[A-Z_]+)'/g)) asked.add(m[1]);
    for (const m of fs.readFileSync(path.join(folder, f), 'utf8').matchAll(/button\('\w+', '([A-Z_]+\.[A-Z_]+)'/g)) asked.add(m[1]);
  }
  assert.ok(asked.size > 30);
  for (const k of asked) assert.ok(english.includes(k), 'missing string ' + k);
});

// The classic page engine reads no later syntax than this: arrow functions, block declarations, template
// strings, spread and for-of would stop a whole script there.
test('page scripts keep to the syntax the classic page engine reads', () => {
  const folder = path.join(PLAYER_WEB, 'kavex/js');
  for (const f of fs.readdirSync(folder).filter((n) => n.endsWith('.js'))) {
    const code = fs.readFileSync(path.join(folder, f), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '')
      .replace(/'(?:[^'\\\n]|\\.)*'/g, "''");
    for (const [what, re] of [['arrow function', /=>/], ['let or const', /\b(let|const)\s/], ['template string', /`/],
      ['spread', /\.\.\.[\w[]/], ['for-of', /for\s*\([^)]*\bof\b/], ['class', /\bclass\s+\w+/]]) {
      assert.doesNotMatch(code, re, `${f}: ${what}`);
    }
  }
});
