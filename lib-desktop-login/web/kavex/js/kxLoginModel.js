// The login page's model: the sign-in and sign-up forms, their checks, the
// identity service's replies, the social token. Passwords go only to the
// identity bridge: never into a log, a publication kept by the page or storage.
(function (ZMR) {
  'use strict';

  function parseJson(json) {
    if (typeof json !== 'string') return json && typeof json === 'object' ? json : null;
    try { return JSON.parse(json); } catch (e) { return null; }
  }
  function own(o, k) { return !!o && Object.prototype.hasOwnProperty.call(o, k); }
  function strings() { return ZMR.getLocalizedStrings('KavexLoginPlugin') || {}; }
  function text(key) { return (strings().ERRORS || {})[key] || ''; }
  function escape(s) { return ZMR.escapeHtml(String(s)); }
  function link(address, label, extra) {
    return '<a href="#" data-address="' + escape(address || '') + '"' + (extra || '') + '>' + escape(label) + '</a>';
  }

  ZMR.createClass('child', 'KavexLoginModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexLoginConstants;
    var T = C.TOPICS;
    var K = ZMR._k;

    function newLogin() { return { username: '', password: '', submit: false, state: C.READY }; }
    function newSignup() {
      return { first: '', last: '', username: '', password: '', confirm: '', submit: false, newsletter: true,
        analytics: false, agree: false, password_complex: false, state: C.READY };
    }

    function KavexLoginModel() {
      Base.call(this);
      this.className = 'KavexLoginModel';
      this.login = newLogin();
      this.signup = newSignup();
      this.social = { accessToken: '', expire: '' };
      this.online = true;
      this.initializeListeners();
      this.systemReady(true);
    }
    var P = KavexLoginModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexLoginModel;

    P.call = function (obj, method) {
      var args = Array.prototype.slice.call(arguments, 2);
      if (!obj || typeof obj[method] !== 'function') {
        this.log('ERROR: ' + method + ' unavailable');
        return undefined;
      }
      try {
        return obj[method].apply(obj, args);
      } catch (e) {
        this.log('ERROR: ' + method + ': ' + e);
        return undefined;
      }
    };
    P.identity = function () { return this.IdentityServiceAPI(); };

    P.initializeListeners = function () {
      var self = this;
      var connect = function (obj, signal, fn) { if (obj && obj[signal] && obj[signal].connect) obj[signal].connect(fn); };
      var id = this.identity();
      connect(id, 'LoginCallback', function (json) { self.onLoginReply(json); });
      connect(id, 'CreateUserCallback', function (json) { self.onSignupReply(json); });
      connect(id, 'SocialLinkCallback', function (json) { self.onSocialLinkReply(json); });
      connect(this.Plugin(), 'onPluginShow', function (json) { self.onPluginShow(json); });
      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(K.NETWORK_AVAILABLE, function (online) { this.online = online === true; });
      on(T.LOGIN_FIELD, this.onLoginField);
      on(T.SIGNUP_FIELD, this.onSignupField);
      on(T.SKIP, function () { this.call(this.identity(), 'LoginSkip'); });
      on(T.FORGOT_PASSWORD, function () { this.call(this.identity(), 'ForgotPassword'); });
      on(T.REQUEST_VERIFICATION, function () { this.call(this.identity(), 'ResendVerificationClicked'); });
      on(T.VERIFY_PROMPT, function () { this.call(this.identity(), 'LoginShowVerificationPrompt'); });
      on(K.END_SESSION, function () {
        this.call(this.identity(), 'Logout');
        this.clearForms();
      });
      on(T.END_SESSION_MODEL, this.clearForms);
      on(T.AUTO_LAUNCH, function (d) {
        var settings = this.AppSettings();
        try {
          settings.SetAutoLaunch(!!(d && d.auto_launch));
        } catch (e) {
          this.log('ERROR: ' + e);
        }
      });
      on(T.TOGGLE_VIEW, function (d) {
        if (d && d.signup === true) this.call(this.identity(), 'CreateUserShowPage');
        if (d && d.login === true) this.call(this.identity(), 'LoginShowPage');
      });
      on(T.SOCIAL_TOKEN, function (d) {
        if (!d) return;
        this.social = { accessToken: String(d.token || ''), expire: String(d.expire || '') };
      });
      on(T.SOCIAL_LINK, function (d) {
        if (!d || !d.token) return;
        ZMR.publish(T.SUBMIT_LOGIN, {});
        // Waiting as for the form's sign-in, so that no second sign-in goes out before the reply.
        this.login.state = C.WAITING;
        this.call(this.identity(), 'LoginViaSocial', C.SOCIAL_PROVIDER, String(d.token), String(d.expire || ''));
      });
    };

    P.onPluginShow = function (json) {
      var d = parseJson(json) || {};
      var menu = this.Menu();
      if (menu && menu.setLoginMenuOptions) menu.setLoginMenuOptions();
      var firstRun = d.first_run === true;
      ZMR.publish(T.TOGGLE_VIEW, { value_prop: firstRun, login: !firstRun, signup: false });
    };

    P.clearForms = function () {
      this.login = newLogin();
      var state = this.signup.state;
      this.signup = newSignup();
      this.signup.state = state;
      // The emptied form shows every box unticked: the model holds it so, or a sign-up after a sign-out
      // would ask for the newsletter without a tick.
      this.signup.newsletter = false;
      // Emptied forms cannot be sent: their buttons say so (after a sign-out too).
      ZMR.publish(T.LOGIN_NOT_READY, {});
      ZMR.publish(T.SIGNUP_NOT_READY, {});
    };

    // ---- texts and addresses

    P.addresses = function () {
      if (this._addresses) return this._addresses;
      var plugin = this.Plugin();
      var d = null;
      try {
        d = plugin && typeof plugin.PageAddresses === 'function' ? parseJson(plugin.PageAddresses()) : null;
      } catch (e) {
        d = null;
      }
      this._addresses = d || {};
      return this._addresses;
    };
    P.generalFailure = function () {
      return escape(text('GENERAL')) + ' ' + link(this.addresses().password_reset, text('FORGOT_PASSWORD'));
    };
    P.loginErrorText = function (code) {
      var a = this.addresses();
      switch (Number(code)) {
        case C.CODES.OFFLINE: return escape(text('OFFLINE'));
        case C.CODES.VERIFY: return escape(text('VERIFY'));
        case C.CODES.SUSPENDED: return escape(text('SUSPENDED')) + link(a.account_help, text('SUPPORT'));
        case C.CODES.LOCKED: return escape(text('LOCKED')) + ' ' + link(a.password_reset, text('RESET_PASSWORD'));
        default: return this.generalFailure();
      }
    };

    // ---- sign-in form

    P.onLoginField = function (d) {
      if (!d || typeof d !== 'object') return;
      var f = this.login;
      if (own(d, 'username')) f.username = String(d.username);
      if (own(d, 'password')) f.password = String(d.password);
      if (own(d, 'submit')) f.submit = d.submit === true;
      var ready = window.KavexValid.validEmail(f.username) && f.password !== '';
      ZMR.publish(ready ? T.LOGIN_READY : T.LOGIN_NOT_READY, {});
      if (f.submit && f.username !== '' && f.password !== '' && f.state !== C.WAITING) this.submitLogin();
    };

    P.submitLogin = function () {
      var f = this.login;
      var data = {};
      if (f.username.length < 5) data.username = { error: text('MIN_5'), reset: false };
      else if (!window.KavexValid.validEmail(f.username)) data.username = { error: text('INVALID_EMAIL'), reset: false };
      if (data.username) {
        f.submit = false;
        ZMR.publish(T.FAIL_LOGIN, { error: this.generalFailure(), data: data, valid: false });
        return;
      }
      ZMR.publish(T.SUBMIT_LOGIN, {});
      f.state = C.WAITING;
      this.call(this.identity(), 'Login', f.username, f.password);
    };

    P.onLoginReply = function (json) {
      var d = parseJson(json);
      ZMR.publish(T.TOGGLE_VIEW, { value_prop: false, login: true, signup: false });
      if (!own(d, 'logged_in')) {
        var msg = 'ERROR: required field missing from login callback payload';
        this.log(msg);
        window.alert(msg);
        return;
      }
      var f = this.login;
      f.submit = false;
      f.state = C.READY;
      // A signed-in reply is a success whatever the page believes about the network.
      if (d.logged_in === true) {
        this.login = newLogin();
        ZMR.publish(T.APPROVE_LOGIN, {});
        return;
      }
      f.password = '';
      var failure = { valid: false, data: {} };
      Object.keys(d).forEach(function (k) { failure[k] = d[k]; });
      if (!this.online) {
        failure.error = escape(text('OFFLINE'));
      } else {
        failure.error = this.loginErrorText(d.error_code);
        if (Number(d.error_code) === C.CODES.VERIFY) this.call(this.identity(), 'LoginShowVerificationPrompt');
      }
      failure.data = {};
      ZMR.publish(T.FAIL_LOGIN, failure);
    };

    // ---- sign-up form

    P.onSignupField = function (d) {
      if (!d || typeof d !== 'object') return;
      var f = this.signup;
      var map = { first_name: 'first', last_name: 'last', username: 'username', password: 'password',
        password_confirm: 'confirm' };
      Object.keys(map).forEach(function (k) { if (own(d, k)) f[map[k]] = String(d[k]); });
      ['newsletter', 'analytics', 'agree', 'password_complex', 'submit'].forEach(function (k) {
        if (own(d, k)) f[k] = d[k] === true;
      });
      var ready = window.KavexValid.validEmail(f.username) && f.password !== '' && f.confirm !== '' && f.agree;
      ZMR.publish(ready ? T.SIGNUP_READY : T.SIGNUP_NOT_READY, {});
      if (f.submit && f.username !== '' && f.password !== '' && f.confirm !== '' && f.state !== C.WAITING) {
        this.submitSignup();
      }
    };

    P.swapNames = function () {
      return C.NAME_SWAP_LANGUAGES.indexOf(ZMR.getPreferredLanguage()) >= 0;
    };

    // Each failing rule sets its field's message and the overall error: the last failing one shows.
    P.signupProblems = function () {
      var f = this.signup;
      var data = {};
      var error = '';
      var fail = function (field, key, reset) {
        data[field] = { error: text(key), reset: reset };
        error = text(key);
      };
      var validEmail = window.KavexValid.validEmail(f.username);
      if (f.username.length < 5) fail('username', 'MIN_5', false);
      else if (!validEmail) fail('username', 'INVALID_EMAIL', false);
      // The whole name part before the "@" is compared: dropping its last letter would refuse
      // passwords that merely share a prefix with it.
      var name = f.username.split('@')[0].toLowerCase();
      var password = f.password.toLowerCase();
      if (f.confirm !== f.password) {
        fail('password', 'PASSWORDS_DIFFER', true);
        data.password_confirm = data.password;
      } else if (f.password.length < 8) {
        fail('password', 'MIN_8', true);
        data.password_confirm = data.password;
      } else if (!f.password_complex) {
        fail('password', 'COMPLEXITY', false);
      } else if (validEmail && name !== '' && (password.indexOf(name) >= 0 || name.indexOf(password) >= 0)) {
        fail('password', 'CONTAINS_EMAIL', true);
        data.password_confirm = data.password;
      }
      if (!this.online) error = text('OFFLINE');
      return error ? { error: error, data: data } : null;
    };

    P.submitSignup = function () {
      var f = this.signup;
      var problems = this.signupProblems();
      if (problems) {
        f.submit = false;
        if (problems.data.password && problems.data.password.reset) {
          f.password = '';
          f.confirm = '';
        }
        ZMR.publish(T.FAIL_SIGNUP, { error: escape(problems.error), data: problems.data, valid: false });
        this.call(this.identity(), 'CreateUserError', problems.error);
        return;
      }
      ZMR.publish(T.SUBMIT_SIGNUP, {});
      f.state = C.WAITING;
      var first = f.first;
      var last = f.last;
      if (this.swapNames()) {
        first = f.last;
        last = f.first;
      }
      if (this.social.accessToken) {
        var token = this.social;
        this.social = { accessToken: '', expire: '' };
        this.call(this.identity(), 'CreateUserViaSocial', first, last, f.username, f.password, f.newsletter,
          C.SOCIAL_PROVIDER, token.accessToken, token.expire, f.analytics);
      } else {
        this.call(this.identity(), 'CreateUser', first, last, f.username, f.password, f.newsletter, f.analytics);
      }
      // The identity service has the password now; the page keeps none.
      f.password = '';
      f.confirm = '';
    };

    P.onSignupReply = function (json) {
      if (this.signup.state !== C.WAITING) return;
      var d = parseJson(json);
      if (!own(d, 'CreateUserSuccess')) {
        var msg = 'ERROR: required field missing form signup callback payload';
        this.log(msg);
        window.alert(msg);
        return;
      }
      if (d.CreateUserSuccess === true) {
        this.signup = newSignup();
        this.signup.newsletter = false;
        ZMR.publish(T.APPROVE_SIGNUP, {});
        return;
      }
      var f = this.signup;
      f.state = C.READY;
      f.submit = false;
      f.password = '';
      f.confirm = '';
      var errors = d.create_user_errors;
      var failure = { valid: false, data: {} };
      if (own(d, 'createUserErrors') || !errors) {
        failure.error = escape(text('SIGNUP_FAILED'));
      } else if (errors === 'Account with that email already exists.') {
        failure.error = escape(text('ACCOUNT_EXISTS')) + ' ' + link('login', text('SIGN_IN')) + ' ' +
          escape(text('OR')) + ' ' + link(this.addresses().password_reset, text('RESET_PASSWORD_END'));
      } else if (errors === 'You have entered an invalid email.') {
        failure.error = escape(text('INVALID_EMAIL'));
        failure.data.username = { error: text('INVALID_EMAIL'), reset: false };
      } else {
        failure.error = escape(String(errors));
      }
      ZMR.publish(T.FAIL_SIGNUP, failure);
    };

    // ---- social sign-in

    P.onSocialLinkReply = function (json) {
      var d = parseJson(json) || {};
      this.login.submit = false;
      this.login.state = C.READY;
      var code = Number(d.return_code);
      if (code === C.CODES.NOT_LINKED) {
        ZMR.publish(T.TOGGLE_VIEW, { value_prop: false, login: false, signup: true });
        ZMR.publish(T.SOCIAL_REQUEST_PASSWORD, {});
      } else if (code === C.CODES.LOCKED || code === C.CODES.SUSPENDED) {
        this.social = { accessToken: '', expire: '' };
        ZMR.publish(T.TOGGLE_VIEW, { value_prop: false, login: true, signup: false });
        ZMR.publish(T.FAIL_LOGIN, { error: this.loginErrorText(code), data: {}, valid: false, error_code: code });
      }
    };

    ns.KavexLoginModel = KavexLoginModel;
  });
})(window.KavexApp);
