'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const { dialogPage, until } = require('./dialog_harness');

const FB = 'https://social.example';
const SIGN_IN = {
  youtube_client_id: 'yt-id', facebook_app_id: 'fb-id', oauth_redirect_url: 'https://cb.example/desktop/google-oauth2-callback',
  youtube_auth_url: 'https://accounts.example/o/oauth2/auth', youtube_scope: 'https://scope.example/youtube',
  youtube_account_home_url: 'https://myaccount.example/', youtube_login_info_url: 'https://accounts.example/LoginInfo',
  youtube_channel_url: 'https://video.example/create_channel?chromeless=1&next=%2Fchannel_creation_done',
  youtube_channel_done_url: 'https://video.example/channel_creation_done',
  facebook_url: FB, facebook_redirect_url: FB + '/connect/login_success.html', facebook_scope: 'publish_actions,user_photos',
};
const video = { zemi: 'z1', type: 'video', subtype: 'video', file_path: '/home/u/Kavex/<img src=x onerror=alert(1)>.mp4',
  thumb_url: 'file:///cache/z1.jpg', has_telemetry: true, telemetry_metadata: '[{"name":"Speed","visible":true}]' };
const photo = { zemi: 'p1', type: 'photo', subtype: 'still', file_path: '/home/u/Kavex/p1.jpg', thumb_url: 'file:///cache/p1.jpg' };
const cloudWaiting = { zemi: 'c1', type: 'video', file_path: 'https://cloud.example/c1', is_proxy: true, download_status: 0 };

async function sharePage(opts = {}) {
  const p = await dialogPage({ signIn: SIGN_IN, page: { settings: { locale_bcp47: 'de-DE', telemetry_units: opts.units || 'metric' } } });
  const installed = p.w.KavexShareDialog.install({ stringsFolder: 'qrc-media:/share/' });
  await until(p.w, () => installed.dialog.strings.loaded());
  for (const t of ['modelStartShare', 'modelShareError', 'modelSharingReady', 'userOpenPopup', 'userCancelShare', 'userClosePopup']) p.watch(t);
  p.topics = (t) => p.seen.filter((s) => s[0] === t).map((s) => s[1]);
  p.start = async (media, origin = 'ml_thumbnail_context_menu') => { p.w.KavexShareDialog.open(media, origin); await p.settle(); };
  p.choose = async (type) => { p.q('.share--destination-' + type).click(); p.q('.share--next').click(); await p.settle(); };
  p.popupAt = async (url) => { p.host.popupUrlChanged.emit(url); await p.settle(); };
  return Object.assign(p, installed);
}

test('start: cloud media waiting for download stop at the error, a photo cannot go to YouTube but goes to Facebook', async () => {
  const p = await sharePage();
  await p.start([video, cloudWaiting]);
  assert.deepStrictEqual(p.topics('modelShareError'), [{ shareType: '', reason: 'noCloudShareReason' }]);
  assert.strictEqual(p.topics('modelStartShare').length, 0);
  assert.ok(p.shown('.share--error-header') && !p.shown('.share--destinations'));
  assert.strictEqual(p.q('.share--error-header').textContent, 'Please Download Media');
  p.q('.share--got-it').click();
  await p.settle();
  assert.strictEqual(p.topics('userCancelShare').length, 1);
  assert.strictEqual(p.dialog.isOpen(), false);

  await p.start([photo]);
  assert.ok(p.shown('.share--destinations'));
  assert.strictEqual(p.q('.share--tags').value, 'Kavex');
  assert.strictEqual(p.q('.share--privacy').value, 'public');
  assert.strictEqual(p.q('.share--question').textContent, 'Where would you like to share this?');
  await p.choose('youtube');
  assert.deepStrictEqual(p.topics('modelShareError').pop(), { shareType: 'youtube', reason: 'photo' });
  assert.strictEqual(p.q('.share--error-header').textContent, 'Photo Not Shared');
  assert.strictEqual(p.sent('openPopup').length, 0);

  await p.start([photo]);
  await p.choose('facebook');
  const [open] = p.sent('openPopup');
  assert.ok(open, 'Facebook takes photos');
  const url = new URL(open[1]);
  assert.strictEqual(url.origin + url.pathname, FB + '/dialog/oauth');
  assert.deepStrictEqual([...url.searchParams.keys()],
    ['client_id', 'display', 'locale2', 'redirect_uri', 'response_type', 'scope', 'state']);
  assert.strictEqual(url.searchParams.get('locale2'), 'de-DE');
  assert.strictEqual(url.searchParams.get('response_type'), 'token');
  assert.strictEqual(url.searchParams.get('scope'), 'publish_actions,user_photos');
  assert.deepStrictEqual(open.slice(2), [700, 610]);
  assert.strictEqual(p.topics('userOpenPopup').length, 1);
  assert.strictEqual(p.dialog.isOpen(), false, 'the dialog makes way for the pop-up');
  assert.strictEqual(p.topics('userCancelShare').length, 1, 'without cancelling the share');
  assert.ok(p.sent('removeMenuShortcut').length > 0, 'menu shortcuts are off while the pop-up is open');
});

test('the dialog bodies are components of their own, each shown at its step', async () => {
  const p = await sharePage();
  const classes = p.w.KavexApp.classes;
  const parts = { destinations: 'KavexUIMediaShareDestinations', metadata: 'KavexUIMediaShareMetadata',
    privateLink: 'KavexUIMediaSharePrivateLink', error: 'KavexUIMediaShareError' };
  for (const [member, name] of Object.entries(parts)) {
    const part = p.dialog[member];
    assert.ok(part instanceof classes[name] && part instanceof classes.KavexUIBaseComponent, name);
    assert.ok(p.dialog.domElement().contains(part.domElement()), name + ' lies in the dialog');
  }
  const visible = () => Object.keys(parts).filter((m) => p.dialog[m].domElement().style.display !== 'none');
  await p.start([photo]);
  assert.deepStrictEqual(visible(), ['destinations']);
  await p.choose('youtube');
  assert.deepStrictEqual(visible(), ['error']);
  p.share._tokens.facebook = true;
  await p.start([photo]);
  await p.choose('facebook');
  assert.deepStrictEqual(visible(), ['metadata']);
});

test('a single local file shows its name as text; a cached token opens no pop-up', async () => {
  const p = await sharePage();
  p.share._tokens.youtube = true;
  await p.start([video]);
  assert.strictEqual(p.q('.share--file-name').textContent, '<img src=x onerror=alert(1)>.mp4');
  assert.strictEqual(p.q('.share--file-name img'), null);
  p.q('.share--file-name').click();
  assert.deepStrictEqual(p.sent('showInFolder'), [['showInFolder', video.file_path]]);
  await p.choose('youtube');
  assert.strictEqual(p.sent('openPopup').length, 0);
  assert.deepStrictEqual(p.topics('modelSharingReady'), [{ type: 'youtube', thumbURL: 'file:///cache/z1.jpg' }]);
  assert.ok(p.shown('.share--meta-header'));
  assert.strictEqual(p.q('.share--meta-header').textContent, 'Share on YouTube');
  assert.deepStrictEqual([...p.q('.share--privacy').options].map((o) => o.value), ['public', 'unlisted', 'private']);
});

test('Facebook: only the exact redirect address with the state sent gives the token', async () => {
  const p = await sharePage();
  await p.start([video]);
  await p.choose('facebook');
  const state = new URL(p.sent('openPopup')[0][1]).searchParams.get('state');
  const redirect = FB + '/connect/login_success.html';
  await p.popupAt('https://social.example.evil.example/connect/login_success.html#access_token=STOLEN&expires_in=1&state=' + state);
  await p.popupAt(redirect + '#access_token=STOLEN&expires_in=1&state=not-' + state);
  await p.popupAt('https://evil.example/' + redirect + '#access_token=STOLEN&state=' + state);
  assert.strictEqual(p.share.called('SetCredentials').length, 0);
  assert.strictEqual(p.sent('closePopup').length, 0);

  await p.popupAt(redirect + '#access_token=TOKEN-123&expires_in=5100&state=' + state);
  assert.deepStrictEqual(p.share.called('SetCredentials'), [['SetCredentials', 'facebook', 'TOKEN-123', '']]);
  assert.strictEqual(p.sent('closePopup').length, 1);
  await until(p.w, () => p.sent('restoreMenuShortcut').length > 0);
  await p.settle();
  assert.strictEqual(p.topics('modelSharingReady').length, 1, 'published once');
  assert.strictEqual(p.topics('userCancelShare').length, 0);
  assert.strictEqual(p.q('.share--meta-header').textContent, 'Share on Facebook');
  assert.deepStrictEqual([...p.q('.share--privacy').options].map((o) => o.value), ['public', 'friends-only', 'private']);
  assert.ok(!p.logs.some((l) => l.includes('TOKEN-123')), 'the token is never logged');

  // The login-help page sends the user to the forgot-password page and ends the sign-in.
  await p.start([video]);
  await p.choose('facebook');
  await p.popupAt(FB + '/login/help.php?x=1');
  assert.deepStrictEqual(p.sent('openUrl').pop(), ['openUrl', FB + '/login/identify?ctx=recover']);
  // Links: the recovery link goes to the forgot-password page, a plain-http one nowhere.
  p.host.popupLinkClicked.emit(FB + '/recover/initiate?lwv=1');
  p.host.popupLinkClicked.emit('http://social.example/terms');
  assert.deepStrictEqual(p.sent('openUrl').slice(-1), [['openUrl', FB + '/login/identify?ctx=recover']]);
});

test('YouTube: the code goes to the share service, a wrong landing restarts on the token address, a refusal cancels', async () => {
  const p = await sharePage();
  await p.start([video]);
  await p.choose('youtube');
  let url = new URL(p.sent('openPopup')[0][1]);
  assert.deepStrictEqual([...url.searchParams.keys()],
    ['access_type', 'approval_prompt', 'client_id', 'hl', 'redirect_uri', 'response_type', 'scope', 'state']);
  assert.strictEqual(url.searchParams.get('response_type'), 'code');
  assert.deepStrictEqual(p.sent('openPopup')[0].slice(2), [900, 600]);
  let state = url.searchParams.get('state');
  await p.popupAt(SIGN_IN.oauth_redirect_url + '?code=CODE-9&state=' + state);
  assert.deepStrictEqual(p.share.called('GetAccessTokenFromCode'), [['GetAccessTokenFromCode', 'youtube', 'CODE-9']]);
  p.share.AccessTokenReady.emit(JSON.stringify({ destination: 'youtube', ready: 'true' }));
  await until(p.w, () => p.topics('modelSharingReady').length === 1);
  assert.strictEqual(p.topics('userCancelShare').length, 0);

  // Links inside the pop-up: the provider's pages stay in it, the login-information page and others go outside.
  p.host.popupLinkClicked.emit(SIGN_IN.youtube_auth_url + '?more=1');
  p.host.popupLinkClicked.emit(SIGN_IN.youtube_login_info_url);
  assert.strictEqual(p.sent('openPopup').pop()[1], SIGN_IN.youtube_auth_url + '?more=1');
  assert.deepStrictEqual(p.sent('openUrl').pop(), ['openUrl', SIGN_IN.youtube_login_info_url]);

  await p.start([video]);
  await p.choose('youtube');
  await p.popupAt('https://myaccount.example/?pli=1');
  url = new URL(p.sent('openPopup').pop()[1]);
  assert.strictEqual(url.searchParams.get('response_type'), 'token');
  assert.deepStrictEqual([...url.searchParams.keys()], ['client_id', 'hl', 'redirect_uri', 'response_type', 'scope', 'state']);
  state = url.searchParams.get('state');
  await p.popupAt(SIGN_IN.oauth_redirect_url + '#access_token=YT-T&expires_in=3599&state=' + state);
  assert.deepStrictEqual(p.share.called('SetCredentials').pop(), ['SetCredentials', 'youtube', 'YT-T', '']);

  const cancels = p.topics('userCancelShare').length;
  await p.start([video]);
  await p.choose('youtube');
  state = new URL(p.sent('openPopup').pop()[1]).searchParams.get('state');
  await p.popupAt(SIGN_IN.oauth_redirect_url + '?error=access_denied&state=' + state);
  await until(p.w, () => p.topics('userCancelShare').length === cancels + 1, 2000);
  assert.strictEqual(p.topics('userClosePopup').length, 1);
});

test('a pop-up the host refuses to open ends the share and gives the menus back; a load error of an open one does not', async () => {
  const p = await sharePage();
  await p.start([video]);
  await p.choose('youtube');
  assert.strictEqual(p.sent('openPopup').length, 1);
  p.host.popupLoadError.emit(3, 'a page of the open pop-up failed');
  await p.settle(600);
  assert.strictEqual(p.topics('userCancelShare').length, 0);
  assert.strictEqual(p.sent('restoreMenuShortcut').length, 0);
  p.host.popupLoadError.emit(-1, 'The page cannot open while Kavex Zuno runs as root: start it as your own user');
  await until(p.w, () => p.topics('userCancelShare').length === 1);
  assert.strictEqual(p.topics('userClosePopup').length, 1);
  assert.ok(p.sent('restoreMenuShortcut').length > 0, 'menu shortcuts are back');
});

test('a pop-up closed by hand cancels after 500 ms; a channel creation keeps its pop-up until it is done', async () => {
  const p = await sharePage();
  await p.start([video]);
  await p.choose('facebook');
  const timers = [];
  const realTimeout = p.w.setTimeout;
  p.w.setTimeout = (fn, ms) => { if (ms === 500) { timers.push(fn); return 0; } return realTimeout(fn, ms); };
  p.host.popupClosed.emit();
  await p.settle();
  assert.strictEqual(timers.length, 1);
  assert.strictEqual(p.topics('userCancelShare').length, 0, 'nothing before the delay');
  timers[0]();
  await p.settle();
  assert.strictEqual(p.topics('userCancelShare').length, 1);
  assert.strictEqual(p.topics('userClosePopup').length, 1);
  p.w.setTimeout = realTimeout;

  await p.start([video]);
  await p.choose('youtube');
  const state = new URL(p.sent('openPopup').pop()[1]).searchParams.get('state');
  await p.popupAt(SIGN_IN.oauth_redirect_url + '?code=C&state=' + state);
  p.share.CreateChannelRequired.emit();
  p.share.AccessTokenReady.emit(JSON.stringify({ destination: 'youtube', ready: 'false' }));
  await p.settle();
  assert.strictEqual(p.sent('openPopup').pop()[1], SIGN_IN.youtube_channel_url);
  assert.strictEqual(p.sent('closePopup').length, 0, 'the channel page stays open');
  await p.popupAt('https://video.example/channel_creation_done?x=1');
  assert.strictEqual(p.share.called('ChannelCreated').length, 1);
  p.share.AccessTokenReady.emit(JSON.stringify({ destination: 'youtube', ready: 'true' }));
  await until(p.w, () => p.topics('modelSharingReady').length === 1);
  await p.settle(20);
  assert.strictEqual(p.topics('userCancelShare').length, 1, 'no further cancel');
});

test('private link: no sign-in, title cut to 46, failure and success, copy', async () => {
  const p = await sharePage();
  const alerts = () => p.calls.filter((c) => c[0] === 'alert');
  await p.start([video, photo]);
  assert.ok(!p.shown('.share--file-name'), 'no file name for several media');
  await p.choose('privatelink');
  assert.strictEqual(p.sent('openPopup').length, 0);
  assert.ok(p.shown('.share--link-title'));
  assert.strictEqual(p.q('.share--link-limit').textContent, '46 characters');
  p.q('.share--link-title').value = 'x'.repeat(60);
  p.q('.share--link-title').dispatchEvent(new p.w.Event('input'));
  p.q('.share--link-save').click();
  await p.settle();
  const [[, json]] = p.share.called('ProcessPrivateLink');
  const job = JSON.parse(json);
  assert.strictEqual(job.title, 'x'.repeat(46));
  assert.strictEqual(job.shareType, 'privatelink');
  assert.deepStrictEqual(job.media.map((m) => m.zemi), ['z1', 'p1']);
  assert.ok(p.shown('.share--link-waiting') && !p.shown('.share--link-save'));
  p.share.CollectionCreated.emit('');
  await p.settle();
  assert.deepStrictEqual(alerts().map((a) => a[1]), ['Failed to get link']);
  assert.ok(!p.shown('.share--link-waiting') && p.shown('.share--link-save'));
  p.q('.share--link-save').click();
  p.share.CollectionCreated.emit('https://links.example/abc');
  await p.settle();
  assert.ok(p.shown('.share--link-done'));
  assert.strictEqual(p.q('.share--link-url').value, 'https://links.example/abc');
  p.q('.share--copy-link').click();
  await p.settle();
  assert.deepStrictEqual(p.share.called('CopyToClipboard'), [['CopyToClipboard', 'https://links.example/abc']]);
  await until(p.w, () => p.host.sent.filter((s) => s[0] === 'sendAnalytic2').length >= 4);
  assert.deepStrictEqual(p.host.sent.filter((s) => s[0] === 'sendAnalytic2').map((s) => s[1].event.event_type),
    ['share_private_link_start', 'share_private_link_start', 'share_private_link_finish', 'copy_private_link_click'],
    'each save reports a start');
});

test('the share job: blanks leave the tags, cloud media waiting are dropped, telemetry by the units setting', async () => {
  for (const [units, template] of [['imperial', 'Viro5_Template_Imperial'], ['metric', 'Viro5_Template_Metric']]) {
    const p = await sharePage({ units });
    p.share._tokens.facebook = true;
    await p.start([video, photo]);
    await p.choose('facebook');
    p.q('.share--title').value = 'Ride';
    p.q('.share--tags').value = 'my tag, Kavex,  ';
    p.q('.share--privacy').value = 'friends-only';
    p.q('.share--submit').click();
    await p.settle();
    assert.deepStrictEqual(p.share.called('ResumeUploads'), [['ResumeUploads', '{"immediate":true}']]);
    const [[, text]] = p.share.called('ProcessShareMedia');
    const jq = (filter) => execFileSync('jq', ['-c', filter], { input: text }).toString().trim();
    assert.strictEqual(jq('.[0] | [.shareType, .title, .accessLevel, .tags, .analyticsInfo.action_origin_id]'),
      '["facebook","Ride","friends-only",["mytag","Kavex"],"ml_thumbnail_context_menu"]');
    assert.strictEqual(jq('.[0].media[0].telemetryEntry.telemetry_entry | [.template_name, .language, .enabled, .files[0].file_name, .gauges[0].name]'),
      JSON.stringify([template, 'en', 'true', video.file_path, 'Speed']));
    assert.strictEqual(jq('.[0].media[1] | [.has_telemetry, .telemetryEntry]'), '[false,""]');
    assert.strictEqual(p.dialog.isOpen(), false);
  }
});
