'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makePage, connectedPage, until, signal } = require('./harness');

test('installers run base, child, grandchild in order and a throwing one does not stop the rest', () => {
  const { ZMR, w } = makePage();
  const order = [];
  ZMR.classDefinitions = { base: {}, child: {}, grandchild: {} };
  ZMR.createClass('grandchild', 'G', (ns) => { order.push('G:' + typeof ns.C); });
  ZMR.createClass('child', 'C', (ns) => { order.push('C:' + typeof ns.B); ns.C = function () {}; });
  ZMR.createClass('child', 'Bad', () => { throw new w.Error('boom'); });
  ZMR.createClass('base', 'B', (ns) => { order.push('B'); ns.B = function () {}; });
  ZMR.createClass('great-grandchild', 'X', () => order.push('X'));
  ZMR.populateNamespace();
  assert.deepStrictEqual(order, ['B', 'C:function', 'G:function']);
});

test('publish: sync order, deferred delivery, late subscribers, throwing subscribers, remove', async () => {
  const { ZMR, w } = await connectedPage();
  const got = [];
  ZMR.subscribe('t', (d) => {
    got.push('a' + d);
    ZMR.subscribe('t', () => got.push('late'));
  });
  const b = ZMR.subscribe('t', () => { throw new w.Error('bad'); });
  ZMR.subscribe('t', (d) => got.push('c' + d));
  ZMR.publish('t', 1, true);
  assert.deepStrictEqual(got, ['a1', 'c1']);

  got.length = 0;
  b.remove();
  ZMR.publish('t', 2);
  got.push('after-publish');
  await until(w, () => got.length > 1);
  assert.deepStrictEqual(got.slice(0, 4), ['after-publish', 'a2', 'c2', 'late']);
  ZMR.publishSync('nobody-listens', 1);
});

test('translations fall back by language', async (t) => {
  const cases = [
    ['pt-BR', 'pt', ['/kavex/js/KavexDesktopAppPlugin.i18n.pt_XX.json', '/kavex/js/KavexDesktopAppPlugin.i18n.en_XX.json']],
    ['zh-TW', 'en', ['/kavex/js/KavexDesktopAppPlugin.i18n.en_XX.json']],
    ['ZH-HK', 'en', ['/kavex/js/KavexDesktopAppPlugin.i18n.en_XX.json']],
    // Only the Chinese variants are compared without case; other names keep their first two characters.
    ['NL-be', 'NL', ['/kavex/js/KavexDesktopAppPlugin.i18n.NL_XX.json', '/kavex/js/KavexDesktopAppPlugin.i18n.en_XX.json']],
    ['nl', 'nl', ['/kavex/js/KavexDesktopAppPlugin.i18n.nl_XX.json', '/kavex/js/KavexDesktopAppPlugin.i18n.en_XX.json']],
  ];
  for (const [language, preferred, files] of cases) {
    await t.test(language, async () => {
      const page = await connectedPage({ language });
      assert.strictEqual(page.ZMR.getPreferredLanguage(), preferred);
      const desktopReads = page.reads.filter((p) => p.includes('KavexDesktopAppPlugin'));
      assert.deepStrictEqual(desktopReads, files.map((f) => ':' + f));
      const strings = page.ZMR.getLocalizedStrings('KavexDesktopAppPlugin');
      const en = JSON.parse(require('fs').readFileSync(require('path').join(__dirname, '..', files[files.length - 1].substring(1)), 'utf8'));
      if (preferred === 'nl') assert.deepStrictEqual(JSON.parse(JSON.stringify(strings)), en);
      if (preferred === 'pt') assert.notDeepStrictEqual(strings.BUTTON_LABELS, en.BUTTON_LABELS);
    });
  }
});

test('file reads: resource roots, per-page cache by file name, foreign results ignored', async () => {
  const page = await connectedPage({ roots: { 'qrc-media': '/opt/pages' },
    files: { '/opt/pages/a/x.json': '{"v":1}', ':/b/x.json': '{"v":2}' } });
  const { ZMR, w, host, reads } = page;
  const results = [];
  ZMR.readFile('qrc-media:/a/x.json', (t) => results.push(t));
  ZMR.readFile('qrc-player:/b/x.json', (t) => results.push('second ' + t));
  host.readFileResult.emit(JSON.stringify({ request_id: 'OtherPlugin1', file_path: '/z.json', contents: 'x' }));
  await until(w, () => results.length > 0);
  await new Promise((r) => w.setTimeout(r, 5));
  assert.deepStrictEqual(results, ['{"v":1}']);
  assert.ok(reads.includes('/opt/pages/a/x.json'));
  assert.ok(!reads.includes(':/b/x.json'));
  assert.strictEqual(ZMR.getFileFromCache('/x.json'), '{"v":1}');
  assert.ok(!ZMR.isFileInCache('/z.json'));
});

test('components: ids, nested templates, escaping, completion once, none without components', async () => {
  const page = await connectedPage({
    body: '<div class="KavexUIOuter"></div><span class="KavexUIUnknown"></span><p class="KavexUIOuter extra"></p>',
    files: {
      ':/kavex/html/kxUIOuter.html': '<b>_TITLE_ _UNKNOWN_</b><i class="KavexUIInner"></i>',
      ':/kavex/html/kxUIInner.html': '<u>_NAME_</u><s>_CTA-MESSAGE_|_NAME__NAME_|_LOW_-x</s>',
    },
  });
  const { ZMR, w } = page;
  ZMR.createClass('child', 'KavexUIOuter', (ns) => {
    function Outer(id, prefix) {
      this.className = 'KavexUIOuter';
      this.template = { TITLE: '<img src=x onerror=alert(1)>' };
      ns.KavexUIBaseComponent.call(this, id, prefix);
    }
    Outer.prototype = Object.create(ns.KavexUIBaseComponent.prototype);
    ns.KavexUIOuter = Outer;
  });
  ZMR.createClass('child', 'KavexUIInner', (ns) => {
    function Inner(id, prefix) {
      this.className = 'KavexUIInner';
      this.template = { NAME: ZMR.getString('BUTTON_LABELS.OK'), 'CTA-MESSAGE': 'Go', LOW: 'l' };
      ns.KavexUIBaseComponent.call(this, id, prefix);
    }
    Inner.prototype = Object.create(ns.KavexUIBaseComponent.prototype);
    ns.KavexUIInner = Inner;
  });
  ZMR.populateNamespace();
  let done = 0;
  ZMR.createMolecules(w.document.body, ':/kavex/html/', () => done++);
  await until(w, () => done > 0);
  await new Promise((r) => w.setTimeout(r, 5));
  assert.strictEqual(done, 1);
  const outer = w.document.querySelector('.KavexUIOuter');
  assert.match(outer.id, /^KavexUIOuter1000000\d\d$/);
  assert.strictEqual(outer.querySelector('img'), null, 'template value must be escaped');
  assert.match(outer.innerHTML, /&lt;img src=x onerror=alert\(1\)&gt; _UNKNOWN_/);
  assert.strictEqual(outer.querySelector('u').textContent, 'OK');
  assert.strictEqual(outer.querySelector('s').textContent, 'Go|OKOK|l-x', 'hyphenated and adjacent placeholders');
  assert.ok(ZMR.molecules[outer.querySelector('.KavexUIInner').id]);
  assert.strictEqual(w.document.querySelector('p').id, '', 'whole class text must name a class');

  let never = 0;
  const empty = w.document.createElement('div');
  ZMR.createMolecules(empty, ':/kavex/html/', () => never++);
  await new Promise((r) => w.setTimeout(r, 5));
  assert.strictEqual(never, 0);
});

test('page start: controller reports pluginReady and uiReady once all dependencies are ready', async () => {
  const page = makePage({ plugin: 'KavexStoryPlugin', body: '<main><div class="KavexUIBaseFlashMessage"></div></main>',
    files: { ':/kavex/js/KavexStoryPlugin.i18n.en_XX.json': '{"TITLE":"Story"}' } });
  const { ZMR, w, calls } = page;
  ZMR.createClass('child', 'StoryController', (ns) => {
    function StoryController() {
      ns.KavexController.call(this);
      this.className = 'StoryController';
      this.dependencies = { KavexModel: false, KavexView: false };
    }
    StoryController.prototype = Object.create(ns.KavexController.prototype);
    StoryController.prototype.initializeModels = function () {
      this.models.KavexModel = new ns.KavexModel();
      this.models.KavexModel.systemReady(true);
      this.models.KavexModel.systemReady(true);
    };
    ns.StoryController = StoryController;
  });
  const ready = [];
  ZMR.subscribe('pluginReady', (d) => ready.push(d));
  ZMR.startPage('KavexStoryPlugin', 'StoryController');
  await until(w, () => calls.some((c) => c[0] === 'uiReady'));
  await new Promise((r) => w.setTimeout(r, 5));
  // A dependency reported twice runs the ready step again; before the view is ready nothing runs.
  assert.ok(ready.length >= 1);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(ready[0])), { plugin: 'KavexStoryPlugin' });
  assert.deepStrictEqual(calls.filter((c) => c[0] === 'uiReady')[0], ['uiReady', 'KavexStoryPlugin']);
  assert.strictEqual(calls.filter((c) => c[0] === 'alert').length, 0);
});

test('click is deferred 200 ms only when the component also handles double clicks', async () => {
  const page = await connectedPage({ body: '<a id="one"></a><a id="two"></a>' });
  const { ZMR, w } = page;
  const hits = [];
  function make(id, events) {
    const C = function () {
      this.className = 'KavexUIClicky';
      this.eventsOfInterest = events;
      ZMR.classes.KavexUIBaseComponent.call(this, id);
    };
    C.prototype = Object.create(ZMR.classes.KavexUIBaseComponent.prototype);
    C.prototype.onClick = () => hits.push(id + ':click');
    C.prototype.onDblclick = () => hits.push(id + ':dblclick');
    return new C();
  }
  make('one', ['click']);
  make('two', ['click', 'dblclick']);
  const click = (id, type) => w.document.getElementById(id).dispatchEvent(new w.MouseEvent(type, { bubbles: true }));
  click('one', 'click');
  click('two', 'click');
  assert.deepStrictEqual(hits, ['one:click']);
  await new Promise((r) => w.setTimeout(r, 230));
  assert.deepStrictEqual(hits, ['one:click', 'two:click']);
  click('two', 'click');
  click('two', 'dblclick');
  await new Promise((r) => w.setTimeout(r, 230));
  assert.deepStrictEqual(hits, ['one:click', 'two:click', 'two:dblclick']);
});

test('modal opens and closes once and switches menus', async () => {
  const page = await connectedPage({ body: '<div id="m" class="KavexUIBaseModal"></div>' });
  const { ZMR } = page;
  const menu = [];
  ZMR._menu = { enableAllMenus: (on) => menu.push(on) };
  const topics = [];
  ZMR.subscribe('userOpenModal', () => topics.push('open'));
  ZMR.subscribe('userCloseModal', () => topics.push('close'));
  const modal = new ZMR.classes.KavexUIBaseModal('m');
  modal.close();
  modal.open(); modal.open();
  assert.strictEqual(page.w.location.hash, '#m-modal');
  modal.close(); modal.close();
  assert.deepStrictEqual(topics, ['open', 'close']);
  assert.deepStrictEqual(menu, [false, true]);
});

test('a modal that closes after another has opened leaves that one shown', async () => {
  // As a failed clip save does: its error dialog opens, then the save dialog closes.
  const page = await connectedPage({ body: '<div id="save" class="KavexUIBaseModal"></div><div id="error" class="KavexUIBaseModal"></div>' });
  const { ZMR } = page;
  const save = new ZMR.classes.KavexUIBaseModal('save');
  const error = new ZMR.classes.KavexUIBaseModal('error');
  save.open();
  error.open();
  save.close();
  assert.strictEqual(page.w.location.hash, '#error-modal');
  error.close();
  assert.strictEqual(page.w.location.hash, '#close');
});

test('view: sign-out while hidden does nothing, in the foreground switches to login', async () => {
  const page = await connectedPage();
  const { ZMR, w, plugin, calls } = page;
  const view = new ZMR.classes.KavexView(':/kavex/html/');
  const switches = [];
  ZMR.subscribe('userSwitchApp', (d) => switches.push(d.target));
  view.authTransition({ logged_in: false });
  await new Promise((r) => w.setTimeout(r, 5));
  assert.deepStrictEqual(switches, []);
  plugin.onPluginShow.emit('{"a":1}');
  assert.ok(calls.some((c) => c[0] === 'isNetworkAvailable'));
  view.authTransition({ logged_in: false });
  await until(w, () => switches.length > 0);
  assert.deepStrictEqual(switches, ['KavexLoginPlugin']);
  view.hidePlugin({ target: 'quit' }, true);
  assert.ok(calls.some((c) => c[0] === 'quitApp'));
});

test('models reach each service object through its shorthand, and only through those', async () => {
  const { ZMR, w } = await connectedPage();
  const shorthands = {
    AlertServiceAPI: 'KavexAlertService', DeviceServiceAPI: 'KavexDeviceService',
    ExportServiceAPI: 'KavexExportService', FolderServiceAPI: 'KavexMediaFolderService',
    IdentityServiceAPI: 'KavexIdentityService', MediaServiceAPI: 'KavexMediaService',
    MusicServiceAPI: 'KavexMusicService', ShareServiceAPI: 'KavexShareService',
    SoftwareUpdateServiceAPI: 'KavexSoftwareUpdateService',
  };
  for (const object of Object.values(shorthands)) w[object] = { name: object };
  const model = new ZMR.classes.KavexModel();
  for (const [method, object] of Object.entries(shorthands)) {
    assert.strictEqual(typeof model[method], 'function', method);
    assert.strictEqual(model[method]().name, object, method);
  }
  const offered = Object.getOwnPropertyNames(Object.getPrototypeOf(model)).filter((n) => /.ServiceAPI$/.test(n));
  assert.deepStrictEqual(offered.sort(), Object.keys(shorthands).sort());
  assert.strictEqual(model.ServiceAPI('Nope'), undefined);
});

test('view: a service the page needs says in one line that it is down, others do not show', async () => {
  const page = await connectedPage({ plugin: 'KavexCatalogPlugin' });
  const { ZMR, w, host } = page;
  host.serviceStateChanged = signal();
  host.serviceStates = () => '{"mediafolder":"restarting","device":"stopped"}';
  new ZMR.classes.KavexView(':/kavex/html/');
  const line = () => w.document.getElementById('kx-service-notice');
  assert.strictEqual(line().textContent, 'Folder watching has stopped; Kavex Zuno is starting it again.');
  host.serviceStateChanged.emit('mediafolder', 'running');
  assert.strictEqual(line(), null);
  host.serviceStateChanged.emit('device', 'restarting');
  assert.strictEqual(line(), null, 'the media library does not need the camera connection');
  host.serviceStateChanged.emit('media', 'stopped');
  assert.strictEqual(line().textContent,
    'The media library could not be started again. Choose Start Again in the alerts, or restart Kavex Zuno.');
  assert.strictEqual(w.document.querySelectorAll('.kx-service-notice').length, 1);
  host.serviceStateChanged.emit('media', 'running');
  assert.strictEqual(line(), null);
  host.serviceStateChanged.emit('cloud', 'restarting');
  assert.strictEqual(line().textContent, 'The local cloud has stopped; Kavex Zuno is starting it again.');
  host.serviceStateChanged.emit('cloud', 'running');
  assert.strictEqual(line(), null);
});
