'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { loginPage, until, LOGIN_WEB } = require('./login_harness');

const GENERAL = "You've entered an incorrect email and password combination.";

// Signs in through the form; resolves once the identity bridge got the request.
async function signIn(page, email = 'ann@example.test', password = 'pw-secret-1') {
  page.type('[data-login-field=username]', email);
  page.type('[data-login-field=password]', password);
  page.type('[data-login-field=password]', password, 'Enter');
  await until(page.w, () => page.identity.called('Login').length > 0 || page.seen.of('modelFailLogin').length > 0);
}
const status = (page) => page.$('#login-status');

test('sign-in error codes: status text, banner and verification prompts', async () => {
  const cases = [
    [-17, GENERAL, 'https://account.test/reset'],
    [-21, 'The app needs an internet connection to sign you in.', null],
    [-39, 'Your account has been suspended. Please contact Support.', 'https://help.test/account'],
    [-40, GENERAL, 'https://account.test/reset'],
    [-51, "We've temporarily locked your account to keep it safe (too many failed sign-ins). Try again later or reset your password",
      'https://account.test/reset'],
    [-99, GENERAL, 'https://account.test/reset'],
  ];
  for (const [code, text, address] of cases) {
    const page = await loginPage();
    await signIn(page);
    assert.deepStrictEqual(page.identity.called('Login'), [['ann@example.test', 'pw-secret-1']]);
    page.identity.LoginCallback.emit(JSON.stringify({ logged_in: false, error_code: code, email: '<b>ann</b>' }));
    await until(page.w, () => status(page).classList.contains('status--error'));
    assert.match(status(page).textContent, new RegExp('^' + text.replace(/[.()?]/g, '\\$&')), String(code));
    if (address) {
      status(page).querySelector('a').dispatchEvent(new page.w.MouseEvent('click', { bubbles: true }));
      assert.deepStrictEqual(page.host.sent.filter((s) => s[0] === 'openUrl').pop(), ['openUrl', address], String(code));
    }
    assert.strictEqual(page.$('[data-login-field=password]').value, '', 'password field cleared');
    assert.strictEqual(page.model.login.password, '');
  }

  // -38: no status error, the banner, and the verification prompt reported twice.
  const page = await loginPage();
  await signIn(page);
  page.identity.LoginCallback.emit(JSON.stringify({ logged_in: false, error_code: -38 }));
  await until(page.w, () => page.identity.called('LoginShowVerificationPrompt').length === 2);
  assert.strictEqual(status(page).textContent, '');
  assert.strictEqual(page.$('#banner').style.display, '');
  assert.match(page.$('#banner').textContent, /Verfiy your account to sign in\./);
});

test('a second submission while waiting sends nothing; invalid addresses fail locally', async () => {
  const page = await loginPage();
  await signIn(page);
  page.type('[data-login-field=password]', 'pw-secret-1', 'Enter');
  page.click('.login--submit');
  await page.flush();
  assert.strictEqual(page.identity.called('Login').length, 1);
  assert.match(status(page).textContent, /Authenticating/);

  const other = await loginPage();
  await signIn(other, 'a@b', 'x');
  assert.strictEqual(other.identity.called('Login').length, 0);
  const failure = other.seen.of('modelFailLogin')[0];
  assert.strictEqual(failure.data.username.error, 'Must be at least 5 characters');
  await signIn(other, 'not-an-address', 'x');
  await until(other.w, () => other.seen.of('modelFailLogin').length === 2);
  assert.strictEqual(other.seen.of('modelFailLogin')[1].data.username.error, 'Invalid email format');
  assert.strictEqual(other.identity.called('Login').length, 0);
});

test('replies: success switches to the library even offline; missing member; sign-up reply only when outstanding', async () => {
  const page = await loginPage();
  page.plugin.onPluginShow.emit(JSON.stringify({ first_run: false }));
  page.host.networkAvailabilityChanged.emit(false);
  await until(page.w, () => page.$('#bypass').style.display === '');
  page.identity.LoginCallback.emit(JSON.stringify({ logged_in: true }));
  await until(page.w, () => page.calls.some((c) => c[0] === 'showPluginWidget'));
  const shown = page.calls.find((c) => c[0] === 'showPluginWidget');
  assert.strictEqual(shown[1], 'KavexCatalogPlugin');
  assert.deepStrictEqual(JSON.parse(shown[2]), { view: 'all_media' });
  assert.strictEqual(page.seen.of('modelFailLogin').length, 0);

  page.identity.LoginCallback.emit(JSON.stringify({ error_code: -17 }));
  await until(page.w, () => page.calls.some((c) => c[0] === 'alert'));
  assert.match(page.calls.find((c) => c[0] === 'alert')[1], /required field missing from login callback/);

  page.identity.CreateUserCallback.emit(JSON.stringify({ CreateUserSuccess: false, create_user_errors: 'x' }));
  await page.flush();
  assert.strictEqual(page.seen.of('modelFailSignup').length, 0);
});

test('Skip shows only while offline and goes to the library', async () => {
  const page = await loginPage();
  assert.strictEqual(page.$('#bypass').style.display, 'none');
  page.host.networkAvailabilityChanged.emit(false);
  await until(page.w, () => page.$('#bypass').style.display === '');
  page.host.networkAvailabilityChanged.emit(true);
  await until(page.w, () => page.$('#bypass').style.display === 'none');
  page.host.networkAvailabilityChanged.emit(false);
  await until(page.w, () => page.$('#bypass').style.display === '');
  page.click('#bypass');
  await until(page.w, () => page.identity.called('LoginSkip').length === 1);
  await until(page.w, () => page.calls.some((c) => c[0] === 'showPluginWidget'));
});

test('ways out of the forms: Back leads to the library; a sign-out empties the forms and their buttons', async () => {
  const page = await loginPage();
  page.ZMR.publish('userToggleLoginView', { value_prop: false, login: true, signup: false }, true);
  await until(page.w, () => page.$('.login--back').style.display === '');
  page.type('[data-login-field=username]', 'ann@example.com');
  page.type('[data-login-field=password]', 'Surf-Pass-42');
  await until(page.w, () => page.$('.login--submit').disabled === false);
  page.ZMR.publish('userEndSession', {}, true);
  await until(page.w, () => page.$('.login--submit').disabled === true);
  assert.strictEqual(page.$('[data-login-field=username]').value, '');
  // An account made (the fields come back on) leaves the empty sign-in form unsendable.
  page.ZMR.publish('modelApproveSignup', {}, true);
  await until(page.w, () => page.$('[data-login-field=username]').disabled === false);
  assert.strictEqual(page.$('.login--submit').disabled, true);
  assert.strictEqual(page.$('[data-login-field=username]').disabled, false);
  page.click('.login--back');
  await until(page.w, () => page.calls.some((c) => c[0] === 'showPluginWidget' && c[1] === 'KavexCatalogPlugin'));
  // The welcome view of the first run has its own way on ("Get Started").
  page.ZMR.publish('userToggleLoginView', { value_prop: true, login: false, signup: false }, true);
  await until(page.w, () => page.$('.login--back').style.display === 'none');
});

test('welcome view: the launch box sets the setting; a failing setter is logged and the page goes on', async () => {
  const page = await loginPage();
  page.check('.welcome--auto-launch', false);
  assert.ok(await until(page.w, () => page.settings._autoLaunch === false));
  page.settings.SetAutoLaunch = () => { throw new Error('settings store is read-only'); };
  page.check('.welcome--auto-launch', true);
  assert.ok(await until(page.w, () => page.logs.some((l) => /ERROR: Error: settings store is read-only/.test(l))),
    page.logs.join('\n'));
  page.click('.welcome--start');
  assert.ok(await until(page.w, () => page.$('.view--signup').style.display === ''));
});

// Fills the sign-up form and submits it.
async function signUp(page, f) {
  page.type('[data-signup-field=username]', f.email);
  page.type('[data-signup-field=first_name]', f.first || 'Ann');
  page.type('[data-signup-field=last_name]', f.last || 'Lee');
  page.type('[data-signup-field=password]', f.password);
  page.type('[data-signup-field=password_confirm]', f.confirm === undefined ? f.password : f.confirm);
  page.check('[data-signup-field=agree]', true);
  page.click('.signup--submit');
  await until(page.w, () => page.identity.called('CreateUser').length + page.identity.called('CreateUserViaSocial').length +
    page.seen.of('modelFailSignup').length > 0);
}

test('sign-up rules: the last failing rule shows; a valid form creates the account', async () => {
  const cases = [
    [{ email: 'a@b', password: 'abc' }, 'Must be at least 8 characters'],
    [{ email: 'bad-address', password: 'abcdefg1' }, 'Invalid email format'],
    [{ email: 'ann@example.test', password: 'abcdefg1', confirm: 'abcdefg2' }, 'Passwords do not match'],
    [{ email: 'ann@example.test', password: 'abcdefgh' }, 'Password does not meet complexity requirements.'],
    // The whole name part before "@" is compared.
    [{ email: 'annabel@example.test', password: 'xAnnabel1' }, 'Password should not contain email.'],
  ];
  for (const [form, text] of cases) {
    const page = await loginPage();
    await signUp(page, form);
    assert.strictEqual(page.seen.of('modelFailSignup')[0].error, text, JSON.stringify(form));
    assert.deepStrictEqual(page.identity.called('CreateUserError'), [[text]]);
    assert.strictEqual(page.identity.called('CreateUser').length, 0);
  }
  // A name part that only loses its last character is no match.
  const ok = await loginPage();
  await signUp(ok, { email: 'annabel@example.test', password: 'xAnnabe1' });
  assert.deepStrictEqual(ok.identity.called('CreateUser'), [['Ann', 'Lee', 'annabel@example.test', 'xAnnabe1', true, false]]);
  ok.identity.CreateUserCallback.emit(JSON.stringify({ CreateUserSuccess: false,
    create_user_errors: 'Account with that email already exists.' }));
  await until(ok.w, () => ok.$('#signup-status').classList.contains('status--error'));
  assert.match(ok.$('#signup-status').textContent, /An account with this email already exists\. Sign in or reset your password\./);
  assert.strictEqual(ok.model.signup.password, '');
  assert.deepStrictEqual([ok.$('[data-signup-field=password]').value, ok.$('[data-signup-field=password_confirm]').value], ['', '']);
  ok.$('#signup-status a[data-address=login]').dispatchEvent(new ok.w.MouseEvent('click', { bubbles: true }));
  await until(ok.w, () => ok.$('.view--login').style.display === '');
});

// The newsletter and consent flags sent are the boxes as the user leaves them, also on a form that a
// sign-out or an earlier account emptied.
test('sign-up sends the newsletter and consent boxes as shown', async () => {
  const sent = (page) => page.identity.called('CreateUser')[0].slice(4);
  const boxes = (page) => ['newsletter', 'analytics'].map((f) => page.$(`[data-signup-field=${f}]`).checked);
  const rows = [
    ['a fresh form', async () => {}, null],
    ['a fresh form, newsletter unticked', async (p) => p.check('[data-signup-field=newsletter]', false), null],
    ['after a sign-out', async (p) => { p.ZMR.publish('userEndSession', {}, true); await p.flush(); }, null],
    ['after a sign-out, both ticked', async (p) => {
      p.ZMR.publish('userEndSession', {}, true);
      await p.flush();
      p.check('[data-signup-field=newsletter]', true);
      p.check('[data-signup-field=analytics]', true);
    }, [true, true]],
  ];
  for (const [what, before, want] of rows) {
    const page = await loginPage();
    await before(page);
    const shown = boxes(page);
    await signUp(page, { email: 'ann@example.test', password: 'Surf-Pass-42' });
    assert.deepStrictEqual(sent(page), shown, what);
    if (want) assert.deepStrictEqual(shown, want, what);
  }
});

test('Chinese and Japanese: labels swapped, names exchanged before sending', async () => {
  const page = await loginPage({ language: 'ja' });
  assert.ok(page.$('.signup--first-label').textContent.length > 0);
  const ja = JSON.parse(fs.readFileSync(path.join(LOGIN_WEB, 'kavex/js/KavexLoginPlugin.i18n.ja_XX.json'), 'utf8'));
  assert.strictEqual(page.$('.signup--first-label').textContent, ja.SIGNUP.LAST_NAME);
  await signUp(page, { email: 'ann@example.test', password: 'qwerty12', first: 'Taro', last: 'Yamada' });
  assert.deepStrictEqual(page.identity.called('CreateUser')[0].slice(0, 2), ['Yamada', 'Taro']);
});

test('social sign-in: token only from the redirect page with our state, profile fills the form, link replies', async () => {
  const page = await loginPage();
  page.plugin.onPluginShow.emit(JSON.stringify({ first_run: false }));
  page.click('#facebook-login');
  const popup = page.host.sent.find((s) => s[0] === 'openPopup');
  assert.ok(popup);
  const opened = new URL(popup[1]);
  assert.strictEqual(opened.origin + opened.pathname, 'https://social.test/v2.8/dialog/oauth');
  assert.strictEqual(opened.searchParams.get('scope'), 'email,publish_actions,user_photos');
  assert.deepStrictEqual([popup[2], popup[3]], [700, 610]);
  const state = opened.searchParams.get('state');
  // Look-alike pages and a wrong state hand over nothing.
  page.host.popupUrlChanged.emit('https://evil.test/social.test/connect/login_success.html#access_token=T1&state=' + state);
  page.host.popupUrlChanged.emit('https://social.test/connect/login_success.html#access_token=T1&state=other');
  await page.flush();
  assert.strictEqual(page.identity.called('LoginViaSocial').length, 0);
  page.host.popupUrlChanged.emit(`https://social.test/connect/login_success.html#access_token=TOK&expires_in=5000&state=${state}`);
  await until(page.w, () => page.identity.called('LoginViaSocial').length === 1);
  assert.deepStrictEqual(page.identity.called('LoginViaSocial'), [['facebook', 'TOK', '5000']]);
  assert.deepStrictEqual(page.host.sent.find((s) => s[0] === 'RequestSocialProfile'), ['RequestSocialProfile', 'facebook', 'TOK']);
  assert.ok(page.host.sent.some((s) => s[0] === 'closePopup'));
  page.plugin.SocialProfile.emit(JSON.stringify({ email: 'ann@example.test', first_name: '<b>Ann</b>', last_name: 'Lee' }));
  await until(page.w, () => page.$('[data-signup-field=first_name]').value === '<b>Ann</b>');

  // -40: the password part of the sign-up form; the account is then created with the token, once.
  page.identity.SocialLinkCallback.emit(JSON.stringify({ return_code: -40 }));
  await until(page.w, () => page.$('#views').classList.contains('add-password'));
  assert.strictEqual(page.$('.view--signup').style.display, '');
  await signUp(page, { email: 'ann@example.test', password: 'qwerty12' });
  assert.deepStrictEqual(page.identity.called('CreateUserViaSocial'),
    [['Ann', 'Lee', 'ann@example.test', 'qwerty12', true, 'facebook', 'TOK', '5000', false]]);
  assert.strictEqual(page.model.social.accessToken, '');

  // -51 and -39 forget the token and show the sign-in form with the table's text.
  for (const code of [-51, -39]) {
    const p = await loginPage();
    p.ZMR.publish('userSocialAccessTokenField', { provider: 'facebook', token: 'T', expire: '1' });
    await until(p.w, () => p.model.social.accessToken === 'T');
    p.identity.SocialLinkCallback.emit(JSON.stringify({ return_code: code }));
    await until(p.w, () => p.seen.of('modelFailLogin').length === 1);
    assert.strictEqual(p.model.social.accessToken, '');
    assert.strictEqual(p.$('.view--login').style.display, '');
  }
});

test('string tables: every language has the English key set', () => {
  const dir = path.join(LOGIN_WEB, 'kavex/js');
  const keys = (o, p = '') => Object.keys(o).flatMap((k) => (typeof o[k] === 'object' ? keys(o[k], p + k + '.') : [p + k])).sort();
  const read = (l) => JSON.parse(fs.readFileSync(path.join(dir, `KavexLoginPlugin.i18n.${l}_XX.json`), 'utf8'));
  const english = keys(read('en'));
  for (const l of ['de', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh']) assert.deepStrictEqual(keys(read(l)), english, l);
});
