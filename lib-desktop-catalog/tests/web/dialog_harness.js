// The host's page harness with the media library's dialog scripts, their string tables and recording bridges.
'use strict';
const fs = require('fs');
const path = require('path');
const harness = require('../../../app-desktop/host/web/test/harness');

const WEB = path.join(__dirname, '..', '..', 'web');
const fromHostWeb = (f) => path.relative(harness.WEB, path.join(WEB, f));

function stringFiles() {
  const files = {};
  for (const dir of ['share', 'dialogs']) {
    for (const f of fs.readdirSync(path.join(WEB, dir)).filter((n) => n.endsWith('.json'))) {
      files[WEB + '/' + dir + '/' + f] = fs.readFileSync(path.join(WEB, dir, f), 'utf8');
    }
  }
  return files;
}

function recorder(names, signals) {
  const obj = { calls: [] };
  for (const n of names) obj[n] = (...a) => { obj.calls.push([n, ...a]); };
  for (const s of signals) obj[s] = harness.signal();
  obj.called = (n) => obj.calls.filter((c) => c[0] === n);
  return obj;
}

async function dialogPage(opts = {}) {
  const share = recorder(['SetCredentials', 'GetAccessTokenFromCode', 'ChannelCreated', 'ResumeUploads',
    'ProcessShareMedia', 'ProcessPrivateLink', 'CopyToClipboard'],
  ['AccessTokenUpdate', 'AccessTokenReady', 'CreateChannelRequired', 'CollectionCreated']);
  share._tokens = { facebook: false, youtube: false, kavex: true, privatelink: true };
  share.EmitAccessTokenSignal = () => share.AccessTokenUpdate.emit(JSON.stringify(share._tokens));
  share._signIn = opts.signIn || {};
  share.SignInSettings = () => JSON.stringify(share._signIn);
  const page = await harness.connectedPage(Object.assign({
    plugin: 'KavexCatalogPlugin', roots: { 'qrc-media': WEB }, files: stringFiles(),
    scripts: ['dialogs/kxDialogSupport.js', 'share/kxMediaShare.js', 'dialogs/kxMediaDialogs.js'].map(fromHostWeb),
    globals: { KavexShareService: share },
  }, opts.page || {}));
  const { w, ZMR, host } = page;
  host.popupUrlChanged = harness.signal();
  host.popupLinkClicked = harness.signal();
  host.popupClosed = harness.signal();
  host.popupLoadError = harness.signal();
  // Like the host: closing reports popupClosed later, once the pop-up is gone.
  host.openPopup = (...a) => host.sent.push(['openPopup', ...a]);
  host.closePopup = () => { host.sent.push(['closePopup']); w.setTimeout(() => host.popupClosed.emit(), 0); };
  host.showInFolder = (p) => host.sent.push(['showInFolder', p]);
  const seen = [];
  const watch = (topic) => ZMR.subscribe(topic, (d) => seen.push([topic, JSON.parse(JSON.stringify(d === undefined ? null : d))]));
  // Several turns, so chains of zero-delay publications finish however late the first one runs.
  const settle = async (ms = 5) => { for (let i = 0; i < ms; i++) await new Promise((r) => w.setTimeout(r, 1)); };
  const q = (sel) => w.document.querySelector(sel);
  const shown = (sel) => { let e = q(sel); if (!e) return false; for (; e; e = e.parentElement) if (e.style && e.style.display === 'none') return false; return true; };
  const sent = (name) => host.sent.filter((s) => s[0] === name);
  return { ...page, share, seen, watch, settle, q, shown, sent, WEB };
}

module.exports = { dialogPage, until: harness.until, signal: harness.signal };
