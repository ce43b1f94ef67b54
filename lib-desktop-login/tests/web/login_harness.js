// The login page in jsdom on the host's page harness: the page's own body,
// its scripts and controller, with a recording identity bridge.
'use strict';
const fs = require('fs');
const path = require('path');
const host = require('../../../app-desktop/host/web/test/harness');
const { bridge } = require('../../../lib-desktop-catalog/tests/web/catalog_harness');

const LOGIN_WEB = path.join(__dirname, '..', '..', 'web');
const fromHostWeb = (p) => path.relative(host.WEB, path.join(LOGIN_WEB, p));
const SCRIPTS = ['kxLoginConstants.js', 'kxLoginModel.js', 'kxUILoginComponents.js', 'kxLoginController.js']
  .map((f) => fromHostWeb('kavex/js/' + f));
const PAGE = fs.readFileSync(path.join(LOGIN_WEB, 'kavex/html/login.html'), 'utf8');
const BODY = /<body>([\s\S]*)<\/body>/.exec(PAGE)[1];
const diskFiles = new Proxy({}, {
  get: (t, p) => (typeof p === 'string' && p.startsWith('/') && fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : undefined),
});

const ADDRESSES = { password_reset: 'https://account.test/reset', verification: 'https://account.test/verify',
  account_help: 'https://help.test/account' };
// As the plug-in's SocialSignInSettings gives it: the sign-in pages beside the client ids.
const SOCIAL = { facebook_app_id: '1234', facebook_url: 'https://social.test',
  facebook_redirect_url: 'https://social.test/connect/login_success.html' };

async function loginPage(opts = {}) {
  const identity = bridge(['Login', 'LoginViaSocial', 'LoginSkip', 'ForgotPassword', 'ResendVerificationClicked',
    'LoginShowVerificationPrompt', 'LoginShowPage', 'CreateUserShowPage', 'CreateUser', 'CreateUserViaSocial',
    'CreateUserError', 'Logout'], ['LoginCallback', 'CreateUserCallback', 'SocialLinkCallback']);
  const page = await host.connectedPage({
    plugin: 'KavexLoginPlugin', roots: { 'qrc-login': LOGIN_WEB }, files: diskFiles, body: BODY,
    globals: { KavexIdentityService: identity }, language: opts.language, scripts: SCRIPTS,
    settings: { app_version: '2.1.0', SetAutoLaunch(v) { this._autoLaunch = v; } },
  });
  const { ZMR, w, host: h } = page;
  page.identity = identity;
  h.popupUrlChanged = host.signal();
  h.popupLinkClicked = host.signal();
  h.popupClosed = host.signal();
  for (const name of ['openPopup', 'closePopup']) h[name] = (...a) => h.sent.push([name, ...a]);
  page.plugin.PageAddresses = () => JSON.stringify(ADDRESSES);
  page.plugin.SocialSignInSettings = () => JSON.stringify(SOCIAL);
  page.plugin.SocialProfile = host.signal();
  page.plugin.RequestSocialProfile = (...a) => h.sent.push(['RequestSocialProfile', ...a]);
  page.seen = [];
  page.seen.of = (t) => page.seen.filter((s) => s[0] === t).map((s) => s[1]);
  ['modelFailLogin', 'modelFailSignup', 'modelSubmitLogin', 'modelApproveLogin', 'userToggleLoginView',
    'modelSignupReady', 'modelSignupNotReady', 'facebookProvideSignupField', 'socialSignupRequestPassword']
    .forEach((t) => ZMR.subscribe(t, (d) => page.seen.push([t, d])));
  ZMR.controller = new ZMR.classes.KavexLoginController();
  ZMR.controller.start();
  await host.until(w, () => page.calls.some((c) => c[0] === 'uiReady'));
  page.model = ZMR.controller.models.login;
  page.$ = (s) => w.document.querySelector(s);
  page.click = (s) => page.$(s).dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  page.type = (s, value, key = 'a') => {
    const input = page.$(s);
    input.value = value;
    input.dispatchEvent(new w.KeyboardEvent('keyup', { key, bubbles: true }));
  };
  page.check = (s, on) => {
    const box = page.$(s);
    box.checked = on;
    box.dispatchEvent(new w.Event('change'));
  };
  page.flush = () => host.until(w, () => false, 3);
  return page;
}

module.exports = Object.assign({}, host, { loginPage, LOGIN_WEB, ADDRESSES });
