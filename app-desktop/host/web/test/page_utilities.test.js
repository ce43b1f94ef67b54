'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { connectedPage, until } = require('./harness');

const plain = (v) => JSON.parse(JSON.stringify(v));

test('synchronous channel: cache follows GlobalSettingUpdate, reads, manual-edit defaults, errors', async () => {
  let settingsReads = 0;
  const page = await connectedPage({
    settings: { get loop_playback() { settingsReads++; return false; }, app_version: '2.1.0', features_json: '{}' },
    globals: { KavexEditPlayer: { exportPropertyFrameWidth: 1920, GetGaugeAlpha: (a) => a * 2 } },
  });
  const { ZMR, settings } = page;
  const ch = new ZMR.classes.KavexSynchronousChannel();
  assert.strictEqual(ch.getValue('LoopMediaPlayback'), false);
  assert.strictEqual(settingsReads, 1);
  settings.GlobalSettingUpdate.emit('{"LoopMediaPlayback":true,"NoSuchKey":1}');
  assert.strictEqual(ch.getValue('LoopMediaPlayback'), true);
  assert.strictEqual(settingsReads, 1);
  assert.strictEqual(ch.getValue('NoSuchKey'), undefined);
  assert.ok(page.logs.some((l) => l.includes('WARNING: signal received for unknown settings property NoSuchKey')));
  assert.strictEqual(ch.getValue('AppVersion'), '2.1.0');
  assert.strictEqual(ch.getValue(21), 1920);
  assert.strictEqual(ch.getValue(5, [4]), 8);
  assert.strictEqual(ch.getValue(15), undefined);
  assert.strictEqual(ch.getValue(13, ['x']), null, 'a missing metadata object is logged and gives null');
  assert.deepStrictEqual(plain(ch.getValue('ManualEdit')), { audio: true, bumpers: true, crop: false, enhance: true,
    framing: false, gauges: true, slip: true, title: false, trim: false });
  assert.strictEqual(ch.getValue('ManualEditEnabled'), 'audio');
});

test('manual edit flags from features_json, broken JSON gives defaults', async () => {
  // The features' own flags come first, in their order; the missing defaults follow.
  const cases = [['{"manualEdit":{"audio":false,"bumpers":"true","crop":true}}', 'crop'], ['{oops', 'audio'],
    ['{"manualEdit":{"trim":true,"audio":false}}', 'trim']];
  for (const [features, enabled] of cases) {
    const page = await connectedPage({ settings: { features_json: features } });
    const ch = new page.ZMR.classes.KavexSynchronousChannel();
    assert.strictEqual(ch.getValue('ManualEditEnabled'), enabled);
  }
});

test('KavexUrl parses, formats and inserts parameters', async () => {
  const { ZMR } = await connectedPage();
  const U = ZMR.classes.KavexUrl;
  const p = U.parse('https://example.test:8443/a/b?x=1&flag&=drop&s=a%20b#h=2');
  assert.strictEqual(p.hostname, 'example.test');
  assert.strictEqual(p.port, '8443');
  assert.deepStrictEqual(plain(p.search), { x: '1', flag: '', s: 'a b' });
  assert.deepStrictEqual(plain(p.hash), { h: '2' });
  assert.strictEqual(U.format({ protocol: 'https:', host: 'h.test', pathname: '/p', search: { a: 'x y', b: undefined }, hash: {} }),
    'https://h.test/p?a=x%20y&b');
  const url = 'https://h.test/p?a=1';
  assert.strictEqual(U.appendSearchParameter(url, 'a', '2'), url);
  assert.strictEqual(U.appendSearchParameter(url, 'a', '2', true), 'https://h.test/p?a=2');
  assert.strictEqual(U.appendSearchParameter(url, 'b', '2'), 'https://h.test/p?a=1&b=2');
  assert.strictEqual(U.prependSearchParameter(url, 'b', '2'), 'https://h.test/p?b=2&a=1');
});

test('KavexDate, KavexTime and KavexValid', async () => {
  const { ZMR, w } = await connectedPage();
  // The clock stands still for the table, so a slow run cannot age the cases.
  const now = w.KavexDate.now();
  const realNow = w.KavexDate.now;
  w.KavexDate.now = () => now;
  const cases = [[90, false, '1 min ago'], [150, false, '2 mins ago'], [3600, false, '1 hour ago'],
    [2 * 86400 + 5, false, '2 days ago'], [5, false, 'now'], [5, true, '5 secs ago'], [1, true, '1 sec ago'],
    [0, true, '0 sec ago']];
  for (const [age, secs, text] of cases) assert.strictEqual(w.KavexDate.formatDateFromNow(now - age, secs), text, `${age}s`);
  w.KavexDate.now = realNow;

  const T = ZMR.classes.KavexTime.getInstance();
  for (const [s, text] of [[59, '0:59'], [600, '10:00'], [3725, '1:02:05'], [0, '0:00']]) {
    assert.strictEqual(T.formatSeconds(s), text);
  }
  assert.strictEqual(T.formatIsoDate('2024-03-05T10:00:00'), '2024-03-05');
  assert.strictEqual(T.formatIsoDate('not a date', '-'), '-');
  // without a fallback, what formatting an unreadable date gives
  assert.strictEqual(T.formatIsoDate('not a date'), w.moment('not a date').format('YYYY-MM-DD'));
  assert.notStrictEqual(T.formatIsoDate('not a date'), '');
  assert.strictEqual(T.dayOfWeek('2024-03-05T10:00:00'), 'Tuesday');

  const V = w.KavexValid;
  assert.strictEqual(V.getVersion(), '0.1.0');
  for (const [email, ok] of [['', false], ['a.b+c@mail.example.com', true], ['a..b@x.io', true],
    ['@x.io', true], ['a b@x.io', false], ['a@x.toolongtld', false], ['a@x', false]]) {
    assert.strictEqual(V.validEmail(email), ok, email);
  }
});

test('sign-in answers count only from the exact redirect address with the state sent', async () => {
  const { ZMR } = await connectedPage();
  const U = ZMR.classes.KavexUrl;
  const redirect = 'https://www.social.example/connect/login_success.html';
  const state = U.newOAuthState();
  assert.match(state, /^[0-9a-f]{32}$/);
  assert.notStrictEqual(U.newOAuthState(), state);
  const ok = U.oauthRedirect(redirect + '#access_token=T1&expires_in=5100&state=' + state, redirect, state);
  assert.deepStrictEqual(plain(ok), { access_token: 'T1', expires_in: '5100', state });
  assert.strictEqual(U.oauthRedirect('HTTPS://WWW.SOCIAL.EXAMPLE/connect/login_success.html?code=C&state=' + state,
    redirect, state).code, 'C', 'scheme and host are compared without case; a code may come in the query');
  for (const [url, why] of [
    ['https://www.social.example.evil.example/connect/login_success.html#access_token=T&state=' + state, 'look-alike host'],
    ['https://evil.example/?next=https://www.social.example/connect/login_success.html#access_token=T&state=' + state, 'redirect inside another address'],
    ['https://www.social.example/connect/login_success.htmlx#access_token=T&state=' + state, 'other path'],
    ['http://www.social.example/connect/login_success.html#access_token=T&state=' + state, 'plain http'],
    ['https://www.social.example:8443/connect/login_success.html#access_token=T&state=' + state, 'other port'],
    [redirect + '#access_token=T&state=other', 'wrong state'],
    [redirect + '#access_token=T', 'no state']]) {
    assert.strictEqual(U.oauthRedirect(url, redirect, state), null, why);
  }
  assert.strictEqual(U.oauthRedirect(redirect + '#access_token=T&state=', redirect, ''), null, 'no state was sent');
});

test('native placement: a changed rectangle is sent once, a refused one again, and layout is followed while it settles', async () => {
  const page = await connectedPage({});
  const w = page.w;
  let rect = { left: 10.4, top: 20.6, width: 300, height: 200 };
  const el = { getBoundingClientRect: () => rect };
  const sent = [];
  let taking = false;
  const placement = new w.KavexNativePlacement(() => el, (...p) => (taking ? void sent.push(p) : false), 60, 10);
  placement.place();
  taking = true;
  placement.place();
  placement.place();
  assert.deepStrictEqual(sent, [[10, 21, 300, 200]], 'refused first, then sent once');
  placement.forget();
  placement.place();
  assert.strictEqual(sent.length, 2, 'forget sends the same rectangle again');

  placement.watch();
  rect = { left: 10, top: 60, width: 300, height: 150 };
  await until(w, () => placement.timer === null);
  assert.deepStrictEqual(sent[sent.length - 1], [10, 60, 300, 150], 'a change while settling is followed');
  const count = sent.length;
  rect = { left: 0, top: 0, width: 1, height: 1 };
  await new Promise((r) => setTimeout(r, 40));
  assert.strictEqual(sent.length, count, 'nothing is sent once the layout has settled');
  new w.KavexNativePlacement(() => null, () => assert.fail('no element, nothing sent')).place();
});

test('strings as plain text: parameters filled in unescaped, a missing key gives its path; the markup form escapes', async () => {
  const page = await connectedPage({});
  const { ZMR } = page;
  ZMR.getLocalizedStrings = (plugin) => (plugin === 'KavexTestPlugin' ? { A: { B: 'Saved {TITLE} in {FOLDER}' } } : {});
  const params = { TITLE: '<b>clip</b>', FOLDER: 'edits' };
  assert.strictEqual(ZMR.getText('A.B', params, 'KavexTestPlugin'), 'Saved <b>clip</b> in edits');
  assert.strictEqual(ZMR.getText('A.B', {}, 'KavexTestPlugin'), 'Saved {TITLE} in {FOLDER}');
  assert.strictEqual(ZMR.getText('A.C', params, 'KavexTestPlugin'), 'A.C');
  assert.strictEqual(ZMR.getString('A.B', params, 'KavexTestPlugin').html, 'Saved &lt;b&gt;clip&lt;/b&gt; in edits');
  assert.deepStrictEqual([3725, 65, 5.9, -3, 'x'].map((s) => page.w.KavexDate.formatClock(s)),
    ['1:02:05', '1:05', '0:05', '0:00', '0:00']);
});

test('KavexUrl: local files as file addresses, other schemes refused; JPEG Base64 as data addresses only', async () => {
  const U = (await connectedPage()).ZMR.classes.KavexUrl;
  assert.deepStrictEqual(['/media/a b#1?.JPG', 'file:///x.jpg', 'https://h.test/x.jpg', 'javascript:alert(1)', '', null]
    .map((p) => U.fileUrl(p)), ['file:///media/a%20b%231%3F.JPG', 'file:///x.jpg', '', '', '', '']);
  assert.deepStrictEqual(['/9j/4AA=', '', 'x"onerror=1', null].map((b) => U.jpegUrl(b)),
    ['data:image/jpeg;base64,/9j/4AA=', '', '', '']);
  // Bytes of a name that are not UTF-8 come as U+F700 + byte: shown as Latin-1, C1 controls as U+FFFD.
  assert.deepStrictEqual(['/m/KAVX\uF7FF51.JPG', '/m/\uF7C9t\uF7E9/\u00e9t\u00e9', '/m/a\uF785b', '/m/\uF700\uF800', null]
    .map((p) => U.readablePath(p)), ['/m/KAVX\u00ff51.JPG', '/m/\u00c9t\u00e9/\u00e9t\u00e9', '/m/a\ufffdb', '/m/\uF700\uF800', '']);
});

test('media records from service answers, and paths compared as the services write them', async () => {
  const M = (await connectedPage()).ZMR.classes.KavexModel;
  const r = { zemi: 'z1' };
  assert.deepStrictEqual([[r], { media: [r] }, r, JSON.stringify([r]), '{oops', { path: '/x' }, null, 5]
    .map((p) => plain(M.recordsOf(p))), [[r], [r], [r], [r], [], [], [], []]);
  assert.deepStrictEqual([['file:///m/a.mp4', '/m/a.mp4'], ['C:\\m\\a.mp4', 'C:/m/a.mp4'], ['', ''], ['/a', '/b']]
    .map(([a, b]) => M.samePath(a, b)), [true, true, false, false]);
});

test('data helpers: payloads as text or objects, numbers with fallbacks, deep copies', async () => {
  const { ZMR } = await connectedPage({});
  const { parseJSON, toNumber, copyData } = ZMR;
  assert.deepStrictEqual(plain(parseJSON('{"a":[1]}')), { a: [1] });
  const object = { b: 2 };
  assert.strictEqual(parseJSON(object), object, 'an object is taken as it is');
  for (const bad of ['{broken', undefined, '']) assert.strictEqual(parseJSON(bad), null, String(bad));
  assert.strictEqual(toNumber('2.5', 0), 2.5);
  for (const bad of ['x', Infinity, NaN, undefined]) assert.strictEqual(toNumber(bad, -1), -1, String(bad));
  const deep = { list: [{ n: 1 }] };
  const copied = copyData(deep);
  copied.list[0].n = 2;
  assert.strictEqual(deep.list[0].n, 1);
  assert.strictEqual(copyData(undefined), undefined);
  const owner = { seen: [] };
  ZMR.subscriberOf(owner)('dataHelperTopic', function (d) { this.seen.push(d); });
  ZMR.publish('dataHelperTopic', { n: 1 }, true);
  ZMR.publish('dataHelperTopic', undefined, true);
  assert.deepStrictEqual(plain(owner.seen), [{ n: 1 }, {}], 'the owner is this; no data reads as {}');
});

test('components that differ only in texts share the template file they name', async () => {
  const page = await connectedPage({});
  const { ZMR, w } = page;
  const define = (name, members) => w.KavexUIComponents.define(ZMR.classes, name, members, ':/kavex/html/');
  const Own = define('KavexUITestOwnModal', {});
  const Shared = define('KavexUITestSharedModal', { html: 'kxUITestNotice' });
  assert.strictEqual(new Own('a').getHtmlPath(), ':/kavex/html/kxUITestOwnModal.html');
  assert.strictEqual(new Shared('b').getHtmlPath(), ':/kavex/html/kxUITestNotice.html');
  assert.strictEqual(new Shared('c').getHtmlPath('row'), ':/kavex/html/kxUITestNotice_row.html');
  assert.strictEqual(Shared.prototype.html, undefined, 'the file name is no method');
});
