// Constants of the login page.
(function (ZMR) {
  'use strict';
  var C = {
    READY: 1,
    WAITING: 2,
    SOCIAL_PROVIDER: 'facebook',
    POPUP_WIDTH: 700,
    POPUP_HEIGHT: 610,
    SOCIAL_DIALOG_PATH: '/v2.8/dialog/oauth',
    SOCIAL_SCOPE: 'email,publish_actions,user_photos',
    SOCIAL_BROWSER_PATHS: ['/recover/initiate', '/reg', '/r.php'],
    // Identity service codes the page tells apart.
    CODES: { GENERAL: -17, OFFLINE: -21, VERIFY: -38, SUSPENDED: -39, NOT_LINKED: -40, LOCKED: -51 },
    NAME_SWAP_LANGUAGES: ['zh', 'ja'],
    TOPICS: {
      LOGIN_FIELD: 'userProvideLoginField', SIGNUP_FIELD: 'userProvideSignupField', SKIP: 'userSkipLogin',
      FORGOT_PASSWORD: 'userForgotPassword', REQUEST_VERIFICATION: 'userRequestVerificationEmail',
      VERIFY_PROMPT: 'verifyAccountPrompt', AUTO_LAUNCH: 'provideValuePropAutoLaunchSetting',
      TOGGLE_VIEW: 'userToggleLoginView', LOGIN_READY: 'modelLoginReady', LOGIN_NOT_READY: 'modelLoginNotReady',
      SIGNUP_READY: 'modelSignupReady', SIGNUP_NOT_READY: 'modelSignupNotReady', SUBMIT_LOGIN: 'modelSubmitLogin',
      APPROVE_LOGIN: 'modelApproveLogin', FAIL_LOGIN: 'modelFailLogin', SUBMIT_SIGNUP: 'modelSubmitSignup',
      APPROVE_SIGNUP: 'modelApproveSignup', FAIL_SIGNUP: 'modelFailSignup', END_SESSION_MODEL: 'modelEndSession',
      SOCIAL_PROFILE: 'facebookProvideSignupField', SOCIAL_TOKEN: 'userSocialAccessTokenField',
      SOCIAL_LINK: 'userSocialLink', SOCIAL_REQUEST_PASSWORD: 'socialSignupRequestPassword'
    }
  };
  ZMR.createClass('base', 'KavexLoginConstants', function (ns) { ns.KavexLoginConstants = C; });
})(window.KavexApp);
