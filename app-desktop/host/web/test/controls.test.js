'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until } = require('./harness');

// Two modals of the framework's markup and a page control outside them.
const BODY = `
<a href="#" id="outside">Outside</a>
<span id="pseudo" role="button" tabindex="0"></span>
<div id="one-modal" class="kxl-modal"><div class="kxl-modal--dialog">
  <a href="#close" class="kxl-modal--close icon icon-close"></a>
  <div class="kxl-modal--body"><input id="name" type="text"><textarea id="notes"></textarea></div>
  <footer class="kxl-modal--footer"><button class="kxl-button" id="cancel">Cancel</button>
    <button class="kxl-button kxl-button--primary" id="save">Save</button></footer>
</div></div>
<div id="two-modal" class="kxl-modal"><div class="kxl-modal--dialog">
  <div class="kxl-modal--body"><p>No close control, no primary button.</p></div>
  <footer class="kxl-modal--footer"><button class="kxl-button" id="ok">OK</button></footer>
</div></div>
<div class="notification"><a href="#" class="notification--dismiss icon icon-close"></a></div>
<a href="#" class="icon icon-settings" id="tooltip-only" title="Settings"></a>`;

async function page() {
  const p = await connectedPage({ plugin: 'KavexCatalogPlugin', body: BODY });
  const { w } = p;
  const doc = w.document;
  const clicks = [];
  for (const id of ['save', 'cancel', 'ok', 'pseudo']) doc.getElementById(id).addEventListener('click', () => clicks.push(id));
  doc.querySelector('#one-modal .kxl-modal--close').addEventListener('click', (e) => {
    e.preventDefault();
    clicks.push('close');
    w.location.hash = '#close';
  });
  const key = (target, keyCode, extra = {}) => {
    const e = new w.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, extra));
    Object.defineProperty(e, 'keyCode', { get: () => keyCode });
    (target || doc.body).dispatchEvent(e);
    return e.defaultPrevented;
  };
  const open = async (id) => {
    w.location.hash = '#' + id;
    await until(w, () => doc.getElementById(id).contains(doc.activeElement));
  };
  return { ...p, doc, clicks, key, open };
}

test('controls: Escape closes the open modal, Enter takes its primary button, Tab stays inside', async () => {
  const { w, doc, clicks, key, open } = await page();
  // Nothing open: Escape and Enter do nothing.
  assert.strictEqual(key(doc.getElementById('outside'), 27), false);
  doc.getElementById('outside').focus();
  await open('one-modal');
  // The first field takes the focus.
  assert.strictEqual(doc.activeElement.id, 'name');
  assert.strictEqual(key(doc.activeElement, 13), true);
  assert.deepStrictEqual(clicks, ['save']);
  // Enter on a button or in a text area is theirs.
  assert.strictEqual(key(doc.getElementById('cancel'), 13), false);
  assert.strictEqual(key(doc.getElementById('notes'), 13), false);
  assert.deepStrictEqual(clicks, ['save']);
  // Tab from the last control comes back to the first; Shift+Tab from the first goes to the last.
  doc.getElementById('save').focus();
  assert.strictEqual(key(doc.activeElement, 9), true);
  assert.ok(doc.activeElement.classList.contains('kxl-modal--close'), doc.activeElement.outerHTML);
  assert.strictEqual(key(doc.activeElement, 9, { shiftKey: true }), true);
  assert.strictEqual(doc.activeElement.id, 'save');
  // Escape goes through the modal's close control; the focus returns to where it was.
  assert.strictEqual(key(doc.activeElement, 27), true);
  assert.deepStrictEqual(clicks, ['save', 'close']);
  assert.ok(await until(w, () => doc.activeElement.id === 'outside'));

  // A modal without close control or primary button stays open on Escape and Enter.
  await open('two-modal');
  assert.strictEqual(doc.activeElement.id, 'ok');
  assert.strictEqual(key(doc.body, 27), false);
  assert.strictEqual(key(doc.body, 13), false);
  assert.strictEqual(w.location.hash, '#two-modal');
});

test('controls: role buttons answer Enter and Space; icon-only controls get a label and a tooltip', async () => {
  const { w, doc, clicks, key, ZMR } = await page();
  assert.strictEqual(key(doc.getElementById('pseudo'), 13), true);
  assert.strictEqual(key(doc.getElementById('pseudo'), 32), true);
  assert.deepStrictEqual(clicks, ['pseudo', 'pseudo']);

  ZMR.Controls.labelControls(doc);
  const close = doc.querySelector('#one-modal .kxl-modal--close');
  assert.deepStrictEqual([close.getAttribute('aria-label'), close.getAttribute('title')], ['Close', 'Close']);
  const dismiss = doc.querySelector('.notification--dismiss');
  assert.deepStrictEqual([dismiss.getAttribute('aria-label'), dismiss.getAttribute('title')], ['Dismiss', 'Dismiss']);
  assert.strictEqual(doc.getElementById('tooltip-only').getAttribute('aria-label'), 'Settings');
  // Controls with text keep what they have; markup added later is labelled too.
  assert.strictEqual(doc.getElementById('save').getAttribute('aria-label'), null);
  const later = doc.createElement('a');
  later.className = 'kxl-flash--close icon icon-close';
  doc.body.appendChild(later);
  assert.ok(await until(w, () => later.getAttribute('aria-label') === 'Close'));
});

test('controls: labels come in the page language', async () => {
  const p = await connectedPage({ plugin: 'KavexCatalogPlugin', language: 'fr', body: BODY });
  p.ZMR.Controls.labelControls(p.w.document);
  const fr = require('../kavex/js/KavexDesktopAppPlugin.i18n.fr_XX.json').BUTTON_LABELS;
  assert.strictEqual(p.w.document.querySelector('.kxl-modal--close').getAttribute('aria-label'), fr.CLOSE);
  assert.strictEqual(p.w.document.querySelector('.notification--dismiss').getAttribute('title'), fr.DISMISS);
});

test('controls: a page\'s own dialog frame in the modal look closes by its cancel button on Escape', async () => {
  const p = await connectedPage({ plugin: 'KavexDevicesPlugin', body: `<div id="frame" class="kxl-modal is-shown">
    <div class="kxl-modal--dialog"><div class="kxl-modal--footer"><button id="no" class="kxl-button kxl-modal--cancel">No</button>
    <button id="yes" class="kxl-button kxl-button--primary">Yes</button></div></div></div>` });
  const doc = p.w.document;
  const clicks = [];
  ['no', 'yes'].forEach((id) => doc.getElementById(id).addEventListener('click', () => clicks.push(id)));
  const key = (code) => {
    const e = new p.w.KeyboardEvent('keydown', { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'keyCode', { get: () => code });
    doc.body.dispatchEvent(e);
  };
  key(13);
  key(27);
  assert.deepStrictEqual(clicks, ['yes', 'no']);
  // Closed (the frame loses the look): the keys do nothing.
  doc.getElementById('frame').className = '';
  key(13);
  key(27);
  assert.deepStrictEqual(clicks, ['yes', 'no']);
});
