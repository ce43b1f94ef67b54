// Loads the page framework into a jsdom window with fake host objects.
'use strict';
const fs = require('fs');
const path = require('path');
const { JSDOM } = require('jsdom');

const WEB = path.join(__dirname, '..');
const LIBS = ['kavex/js/kavex_polyfills.js', 'node_modules/jquery/dist/jquery.js', 'node_modules/lodash/lodash.js', 'node_modules/moment/moment.js',
  'node_modules/dompurify/dist/purify.js'];
const FRAMEWORK = ['kavex_molecule_framework.js', 'kavex_app.js', 'kavex_controller.js', 'kavex_model.js',
  'kavex_view.js', 'kavex_synchronous_channel.js', 'kavex_url.js', 'kavex_date_time.js',
  'kavex_ui_base_component.js', 'kavex_ui_base_drop_down.js', 'kavex_ui_base_flash_message.js',
  'kavex_ui_base_modal.js'].map((f) => 'kavex/js/' + f);
const EXTRA = ['kavex_menu.js', 'kavex_analytics.js', 'kavex_alerts.js', 'kavex_alert_components.js', 'kavex_ui_dialogs.js',
  'kavex_native_placement.js', 'kavex_controls.js']
  .map((f) => 'kavex/js/' + f).filter((f) => fs.existsSync(path.join(WEB, f)));

// What the engine offers the pages of each page object, as the page check reads it in the real window: a fake
// may leave members out, never offer one the real object lacks. The test's own records are its only extras.
const PAGE_OBJECTS = JSON.parse(fs.readFileSync(path.join(__dirname, 'page_objects.json'), 'utf8'));
const RECORDERS = new Set(['calls', 'called', 'last', 'clear', 'sent', 'held', 'answerHeld']);
function fakeOf(name, fake, watch = true) {
  const real = PAGE_OBJECTS[name];
  if (!real) throw new Error(`no page object "${name}" is known (test/page_objects.json)`);
  const members = new Set(real);
  const check = (key) => {
    if (typeof key !== 'string' || key.startsWith('_') || RECORDERS.has(key) || members.has(key)) return;
    throw new Error(`the fake ${name}.${key} is no member of the real page object (test/page_objects.json)`);
  };
  Object.keys(fake).forEach(check);
  if (!watch) return fake;
  // Members added later are held to the same list.
  return new Proxy(fake, { set(target, key, value) { check(key); target[key] = value; return true; } });
}

// Every window is closed when its test file ends, so its timers do not keep node alive.
const openPages = [];
require('node:test').after(() => openPages.splice(0).forEach((d) => d.window.close()));

function signal() {
  const handlers = [];
  return {
    connect(fn) { handlers.push(fn); },
    disconnect(fn) { const i = handlers.indexOf(fn); if (i >= 0) handlers.splice(i, 1); },
    emit(...args) { handlers.slice().forEach((h) => h(...args)); },
    handlers,
  };
}

// files: path -> text (overrides); paths beginning ":/" fall back to the web folder on disk.
function makePage(opts = {}) {
  const files = opts.files || {};
  const dom = new JSDOM(`<!DOCTYPE html><html><body>${opts.body || ''}</body></html>`, {
    runScripts: 'outside-only', pretendToBeVisual: true, url: 'http://localhost/page.html',
  });
  const w = dom.window;
  const calls = [];
  const logs = [];
  const reads = [];
  const host = {
    readFileResult: signal(),
    networkAvailabilityChanged: signal(),
    dpiScalingX: 1,
    qrc(key) { return (opts.roots && opts.roots[key]) || ''; },
    readFile(p, id) {
      reads.push(p);
      let contents = files[p];
      if (contents === undefined && p.startsWith(':/')) {
        const onDisk = path.join(WEB, p.substring(2));
        contents = fs.existsSync(onDisk) ? fs.readFileSync(onDisk, 'utf8') : '';
      }
      const reply = JSON.stringify({ request_id: id, file_path: p, contents: contents || '' });
      if (opts.holdReads) host.held.push(reply);
      else w.setTimeout(() => host.readFileResult.emit(reply), 0);
    },
    held: [],
    // Sends the held answers except those whose file path keep(path) holds back further.
    answerHeld(keep) {
      const replies = host.held.splice(0);
      replies.filter((r) => !keep(JSON.parse(r).file_path)).forEach((r) => host.readFileResult.emit(r));
      host.held.push(...replies.filter((r) => keep(JSON.parse(r).file_path)));
    },
    logMessage(line) { logs.push(line); },
    uiReady(name) { calls.push(['uiReady', name]); },
    quitApp() { calls.push(['quitApp']); },
    showPluginWidget(t, d, b) { calls.push(['showPluginWidget', t, d, b]); },
    isNetworkAvailable() { calls.push(['isNetworkAvailable']); },
    MenusCreated: signal(),
    MenuSelected: signal(),
    EnableMenuItem: signal(),
    sent: [],
    useDebugMenu() { return false; },
  };
  for (const name of ['createMenus', 'updateMenus', 'handleMenuItem', 'minimizeWindow', 'openUrl', 'sendAnalytic',
    'sendAnalytic2', 'removeMenuShortcut', 'restoreMenuShortcut']) {
    host[name] = (...a) => host.sent.push([name, ...a.map((x) => (typeof x === 'string' && /^[[{]/.test(x) ? JSON.parse(x) : x))]);
  }
  // opts.host: further page-object members (osName, closeWindow ...).
  Object.assign(host, opts.host || {});
  const settings = Object.assign({
    locale_language: opts.language || 'en',
    GlobalSettingUpdate: signal(),
    _storage: {},
    localStorage_getItem(k) { return this._storage[k] || ''; },
    localStorage_setItem(k, v) { this._storage[k] = v; },
  }, opts.settings || {});
  const pluginName = opts.plugin || 'KavexStoryPlugin';
  const hostObject = fakeOf('qkavexapp', host);
  const settingsObject = fakeOf('ZMRSettings', settings);
  w.qkavexapp = hostObject;
  w.ZMRSettings = settingsObject;
  w.alert = (m) => calls.push(['alert', m]);
  const plugin = fakeOf(pluginName, { onPluginShow: signal(), onPluginHide: signal() });
  w[pluginName] = plugin;
  for (const [name, fake] of Object.entries(opts.globals || {})) {
    // The page hands these on (the same object, compared as such): checked as they are, not wrapped.
    if (PAGE_OBJECTS[name]) fakeOf(name, fake, false);
    w[name] = fake;
  }
  for (const f of LIBS.concat(FRAMEWORK, EXTRA, opts.scripts || [])) {
    w.eval(fs.readFileSync(path.join(WEB, f), 'utf8') + '\n//# sourceURL=' + f);
  }
  const ZMR = w.KavexApp;
  openPages.push(dom);
  return { dom, w, ZMR, host: hostObject, settings: settingsObject, plugin, calls, logs, reads };
}

// Runs timers of the page until fn() is true (or a bounded number of turns passed).
async function until(w, fn, turns = 500) {
  for (let i = 0; i < turns; i++) {
    if (fn()) return true;
    await new Promise((r) => w.setTimeout(r, 1));
  }
  return fn();
}

// Loads and connects a page the way the start script does, up to populated classes.
async function connectedPage(opts = {}) {
  const page = makePage(opts);
  const name = opts.plugin || 'KavexStoryPlugin';
  page.ZMR.setPluginName(name);
  page.ZMR.connectToServices();
  page.ZMR.loadLocalizedStrings(['KavexDesktopAppPlugin', name]);
  await until(page.w, () => page.ZMR.localizedStringsReady('KavexDesktopAppPlugin'));
  page.ZMR.populateNamespace();
  page.ZMR.initializeMenuSystem();
  return page;
}

module.exports = { makePage, connectedPage, until, signal, WEB };
