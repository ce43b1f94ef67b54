// The login page's components: the three views and their fields, the status
// lines, the verification banner, the password rules, the social sign-in and
// the offline skip link.
(function (ZMR) {
  'use strict';
  var PREFIX = 'qrc-login:/kavex/html/';

  function strings() { return ZMR.getLocalizedStrings('KavexLoginPlugin') || {}; }
  function section(name) { return strings()[name] || {}; }
  function each(el, selector, fn) { Array.prototype.forEach.call(el.querySelectorAll(selector), fn); }
  function isHttps(address) { return /^https:\/\/[^\s\/@:]/i.test(String(address || '')); }
  function host() { return ZMR.Interop() || {}; }
  function openAddress(address) {
    if (!isHttps(address)) return false;
    if (host().openUrl) host().openUrl(String(address));
    return true;
  }
  function addresses() {
    var plugin = ZMR.getPluginObject();
    try {
      var d = plugin && typeof plugin.PageAddresses === 'function' ? JSON.parse(plugin.PageAddresses()) : null;
      return d && typeof d === 'object' ? d : {};
    } catch (e) {
      return {};
    }
  }
  function templateOf(names) {
    var t = {};
    names.forEach(function (n) {
      var s = section(n);
      Object.keys(s).forEach(function (k) { t[n + '-' + k] = s[k]; });
    });
    return t;
  }

  // The three views, their fields and buttons, and the links that switch between them.
  ZMR.createClass('child', 'KavexUILoginViews', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexLoginConstants;
    var T = C.TOPICS;
    function KavexUILoginViews(id) {
      var self = this;
      this.className = 'KavexUILoginViews';
      this.template = templateOf(['WELCOME', 'LOGIN', 'SIGNUP']);
      var desktop = ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {};
      this.template.BACK = (desktop.HEADERS && desktop.HEADERS.BACK) || '';
      Base.call(this, id, PREFIX);
      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(T.TOGGLE_VIEW, this.toggle);
      on(T.SUBMIT_LOGIN, function () { this.enableInputs(false); });
      on(T.SUBMIT_SIGNUP, function () { this.enableInputs(false); });
      [T.FAIL_LOGIN, T.FAIL_SIGNUP, T.APPROVE_SIGNUP, T.SOCIAL_REQUEST_PASSWORD].forEach(function (t) {
        on(t, function () { this.enableInputs(true); });
      });
      on(T.FAIL_LOGIN, function (d) { this.fieldErrors('login', d); this.value('login', 'password', ''); });
      on(T.FAIL_SIGNUP, function (d) { this.fieldErrors('signup', d); this.clearPasswords(); });
      on(T.APPROVE_LOGIN, function () {
        this.clearForm('login');
        this.clearPasswords();
        var view = ZMR.controller && ZMR.controller.views && ZMR.controller.views.main;
        if (view && view.pluginInForeground()) {
          ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY, data: { view: 'all_media' } });
        }
      });
      on(T.APPROVE_SIGNUP, function () { this.clearForm('signup'); });
      on(ZMR._k.END_SESSION, function () { this.clearForm('login'); this.clearForm('signup'); });
      on(T.END_SESSION_MODEL, function () { this.clearForm('login'); this.clearForm('signup'); });
      on(T.LOGIN_READY, function () { this.enableButton('.login--submit', true); });
      on(T.LOGIN_NOT_READY, function () { this.enableButton('.login--submit', false); });
      on(T.FAIL_LOGIN, function () { this.enableButton('.login--submit', false); });
      on(T.SIGNUP_READY, function () { this.enableButton('.signup--submit', true); });
      on(T.SIGNUP_NOT_READY, function () { this.enableButton('.signup--submit', false); });
      on(T.SOCIAL_PROFILE, this.fillProfile);
      on(T.SOCIAL_REQUEST_PASSWORD, function () {
        var el = this.domElement();
        if (el) el.classList.add('add-password');
      });
    }
    var P = KavexUILoginViews.prototype = Object.create(Base.prototype);
    P.constructor = KavexUILoginViews;

    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      var self = this;
      // Chinese and Japanese put the family name first.
      if (C.NAME_SWAP_LANGUAGES.indexOf(ZMR.getPreferredLanguage()) >= 0) {
        var first = el.querySelector('.signup--first-label');
        var last = el.querySelector('.signup--last-label');
        var s = section('SIGNUP');
        if (first) first.textContent = s.LAST_NAME || '';
        if (last) last.textContent = s.FIRST_NAME || '';
      }
      var version = el.querySelector('.welcome--version');
      var settings = ZMR.Settings();
      if (version) version.textContent = 'V' + String((settings && settings.app_version) || '');
      each(el, '[data-login-field]', function (input) {
        input.addEventListener('keyup', function (e) {
          var name = input.getAttribute('data-login-field');
          if (name === 'password' && (e.key === 'Enter' || e.keyCode === 13)) {
            ZMR.publish(T.LOGIN_FIELD, { submit: true });
            return;
          }
          var d = { submit: false };
          d[name] = input.value;
          ZMR.publish(T.LOGIN_FIELD, d);
        });
      });
      each(el, '[data-signup-field]', function (input) {
        var name = input.getAttribute('data-signup-field');
        var publish = function (e) {
          if (e && (e.key === 'Enter' || e.keyCode === 13)) {
            ZMR.publish(T.SIGNUP_FIELD, { submit: true });
            return;
          }
          var d = {};
          d[name] = input.type === 'checkbox' ? input.checked : input.value;
          ZMR.publish(T.SIGNUP_FIELD, d);
        };
        input.addEventListener(input.type === 'checkbox' ? 'change' : 'keyup', publish);
      });
      // Every field answers a submission with its current value.
      ZMR.subscribe(T.LOGIN_FIELD, function (d) { if (d && d.submit === true) self.answerSubmit('login'); });
      ZMR.subscribe(T.SIGNUP_FIELD, function (d) { if (d && d.submit === true) self.answerSubmit('signup'); });
      var click = function (selector, fn) {
        each(el, selector, function (b) {
          b.addEventListener('click', function (e) { e.preventDefault(); fn.call(self, b); });
        });
      };
      click('.login--submit', function () { ZMR.publish(T.LOGIN_FIELD, { submit: true }); });
      click('.signup--submit', function () { ZMR.publish(T.SIGNUP_FIELD, { submit: true }); });
      // The library is open to a signed-out user: the forms are never a dead end.
      click('.login--back', function () { ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY }); });
      click('.welcome--start', function () { this.show_('signup'); });
      click('.show-signup', function () { this.show_('signup'); });
      click('.show-login', function () { this.show_('login'); });
      click('.login--forgot', function () {
        openAddress(addresses().password_reset);
        ZMR.publish(T.FORGOT_PASSWORD, {});
      });
      click('.login--resend', function () {
        openAddress(addresses().verification);
        ZMR.publish(T.REQUEST_VERIFICATION, {});
      });
      click('[data-address]', function (a) { openAddress(addresses()[a.getAttribute('data-address')]); });
      var autoLaunch = el.querySelector('.welcome--auto-launch');
      if (autoLaunch) {
        autoLaunch.addEventListener('change', function () {
          ZMR.publish(T.AUTO_LAUNCH, { auto_launch: autoLaunch.checked });
        });
      }
    };

    P.show_ = function (which) {
      ZMR.publish(T.TOGGLE_VIEW, { value_prop: false, login: which === 'login', signup: which === 'signup' });
    };

    P.toggle = function (d) {
      var el = this.domElement();
      if (!el || !d) return;
      var shown = { welcome: d.value_prop === true, login: d.login === true, signup: d.signup === true };
      Object.keys(shown).forEach(function (k) {
        var view = el.querySelector('.view--' + k);
        if (view) view.style.display = shown[k] ? '' : 'none';
      });
      var back = el.querySelector('.login--back');
      if (back) back.style.display = shown.login || shown.signup ? '' : 'none';
      // The acknowledgement is asked anew at every switch.
      var agree = el.querySelector('[data-signup-field=agree]');
      if (agree && agree.checked) {
        agree.checked = false;
        ZMR.publish(T.SIGNUP_FIELD, { agree: false });
      }
      if (!shown.signup) el.classList.remove('add-password');
    };

    P.inputs = function (form) {
      var el = this.domElement();
      return el ? Array.prototype.slice.call(el.querySelectorAll('[data-' + form + '-field]')) : [];
    };
    P.answerSubmit = function (form) {
      this.inputs(form).forEach(function (input) {
        var d = {};
        d[input.getAttribute('data-' + form + '-field')] = input.type === 'checkbox' ? input.checked : input.value;
        ZMR.publish(form === 'login' ? T.LOGIN_FIELD : T.SIGNUP_FIELD, d, true);
      });
    };
    P.value = function (form, name, v) {
      this.inputs(form).forEach(function (input) {
        if (input.getAttribute('data-' + form + '-field') === name) input.value = v;
      });
    };
    P.clearForm = function (form) {
      this.inputs(form).forEach(function (input) {
        if (input.type === 'checkbox') input.checked = false;
        else input.value = '';
      });
    };
    // Both password fields are emptied after every reply.
    P.clearPasswords = function () {
      this.value('signup', 'password', '');
      this.value('signup', 'password_confirm', '');
      this.value('login', 'password', '');
    };
    // Back on, the submit buttons follow their form's readiness, not the other fields.
    P.enableInputs = function (on) {
      var el = this.domElement();
      var ready = this.ready || {};
      if (el) {
        each(el, 'input, button', function (i) {
          var form = i.classList.contains('login--submit') ? '.login--submit'
            : i.classList.contains('signup--submit') ? '.signup--submit' : '';
          i.disabled = !on || (form !== '' && ready[form] !== true);
        });
      }
    };
    P.enableButton = function (selector, on) {
      this.ready = this.ready || {};
      this.ready[selector] = on;
      var b = this.domElement() && this.domElement().querySelector(selector);
      if (b) b.disabled = !on;
    };
    P.fieldErrors = function (form, failure) {
      var data = (failure && failure.data) || {};
      this.inputs(form).forEach(function (input) {
        var entry = data[input.getAttribute('data-' + form + '-field')];
        if (!entry) return;
        input.classList.add('is-error');
        input.setAttribute('title', String(entry.error || ''));
        if (entry.reset) input.value = '';
      });
    };
    P.fillProfile = function (d) {
      if (!d) return;
      this.value('signup', 'username', String(d.email || ''));
      this.value('signup', 'first_name', String(d.first_name || ''));
      this.value('signup', 'last_name', String(d.last_name || ''));
      ZMR.publish(T.SIGNUP_FIELD, { username: String(d.email || ''), first_name: String(d.first_name || ''),
        last_name: String(d.last_name || '') });
    };
    ns.KavexUILoginViews = KavexUILoginViews;
  });

  // A status line: idle, processing or error. The error is markup the model built from the string table
  // with escaped values; its links open through the host or, with "login", show the sign-in form.
  function statusLine(ns, className, cfg) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexLoginConstants;
    var T = C.TOPICS;
    function Status(id) {
      var self = this;
      this.className = className;
      this.online = true;
      Base.call(this, id, PREFIX);
      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(cfg.submit, function () { this.set('processing', cfg.processing()); });
      on(cfg.fail, function (d) {
        if (d && Number(d.error_code) === C.CODES.VERIFY) this.set('idle', '');
        else this.set('error', (d && d.error) || cfg.defaultError());
      });
      cfg.idle.forEach(function (t) { on(t, function () { this.set('idle', ''); }); });
      on(T.TOGGLE_VIEW, this.reset);
      on(ZMR._k.NETWORK_AVAILABLE, function (online) { this.online = online === true; this.reset(); });
    }
    var P = Status.prototype = Object.create(Base.prototype);
    P.constructor = Status;
    P.setHtml = function () { this.set('idle', ''); };
    P.reset = function () {
      if (this.online) this.set('idle', '');
      else this.set('error', ZMR.escapeHtml((section('ERRORS').OFFLINE) || ''));
    };
    P.set = function (state, html) {
      var el = this.domElement();
      if (!el) return;
      this.state = state;
      el.className = className + ' status--' + state;
      if (state === 'error') {
        el.innerHTML = String(html);
        each(el, 'script, iframe, object, embed', function (n) { n.parentNode.removeChild(n); });
        each(el, 'a', function (a) {
          a.addEventListener('click', function (e) {
            e.preventDefault();
            var target = a.getAttribute('data-address');
            if (target === 'login') ZMR.publish(T.TOGGLE_VIEW, { value_prop: false, login: true, signup: false });
            else openAddress(target);
          });
        });
      } else {
        el.textContent = String(html || '');
      }
    };
    ns[className] = Status;
  }
  ZMR.createClass('child', 'KavexUILoginStatus', function (ns) {
    var T = ns.KavexLoginConstants.TOPICS;
    statusLine(ns, 'KavexUILoginStatus', { submit: T.SUBMIT_LOGIN, fail: T.FAIL_LOGIN,
      idle: [T.APPROVE_LOGIN, ZMR._k.END_SESSION, T.END_SESSION_MODEL],
      processing: function () { return section('STATUS').AUTHENTICATING || ''; },
      defaultError: function () { return ZMR.escapeHtml(section('STATUS').LOGIN_ERROR || ''); } });
  });
  ZMR.createClass('child', 'KavexUISignupStatus', function (ns) {
    var T = ns.KavexLoginConstants.TOPICS;
    statusLine(ns, 'KavexUISignupStatus', { submit: T.SUBMIT_SIGNUP, fail: T.FAIL_SIGNUP,
      idle: [T.APPROVE_SIGNUP, ZMR._k.END_SESSION, T.END_SESSION_MODEL],
      processing: function () { return section('STATUS').JUST_A_MOMENT || ''; },
      defaultError: function () { return ZMR.escapeHtml(section('STATUS').SIGNUP_ERROR || ''); } });
  });

  // The verification banner of a sign-in refused for an unverified account.
  ZMR.createClass('child', 'KavexUILoginFlashMessage', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexLoginConstants;
    var T = C.TOPICS;
    function KavexUILoginFlashMessage(id) {
      var self = this;
      var s = section('BANNER');
      this.className = 'KavexUILoginFlashMessage';
      this.template = { TEXT: s.VERIFY || '', ACTION: s.RESEND || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(T.FAIL_LOGIN, function (d) {
        if (d && Number(d.error_code) === C.CODES.VERIFY) {
          self.show();
          ZMR.publish(T.VERIFY_PROMPT, {});
        }
      });
      [T.SUBMIT_LOGIN, T.APPROVE_LOGIN, ZMR._k.END_SESSION].forEach(function (t) {
        ZMR.subscribe(t, function () { self.hide(); });
      });
      ZMR.subscribe(T.TOGGLE_VIEW, function (d) { if (d && d.signup) self.hide(); });
    }
    var P = KavexUILoginFlashMessage.prototype = Object.create(Base.prototype);
    P.constructor = KavexUILoginFlashMessage;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      each(el, '.banner--resend', function (a) {
        a.addEventListener('click', function (e) { e.preventDefault(); openAddress(addresses().verification); });
      });
      this.hide();
    };
    ns.KavexUILoginFlashMessage = KavexUILoginFlashMessage;
  });

  // The password rules of the sign-up form.
  ZMR.createClass('child', 'KavexUISignupPassword', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var T = ns.KavexLoginConstants.TOPICS;
    function KavexUISignupPassword(id) {
      var self = this;
      var s = section('PASSWORD');
      this.className = 'KavexUISignupPassword';
      this.template = { LETTER: s.LETTER || '', NUMBER: s.NUMBER || '', LENGTH: s.LENGTH || '',
        PLACEHOLDER: s.PLACEHOLDER || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(T.FAIL_SIGNUP, function () { self.neutral(); });
    }
    var P = KavexUISignupPassword.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISignupPassword;
    P.rules = function (v) {
      var letter = /[A-Za-z]/.test(v);
      var number = /[^A-Za-z]/.test(v) && /\d/.test(v.replace(/[A-Za-z]/g, ''));
      return { letter: letter, number: number, length: v.length >= 8 };
    };
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      var self = this;
      var input = el.querySelector('input');
      var list = el.querySelector('.password--rules');
      input.addEventListener('keyup', function (e) {
        if (e.key === 'Enter' || e.keyCode === 13) {
          ZMR.publish(T.SIGNUP_FIELD, { submit: true });
          return;
        }
        var v = input.value;
        if (v === '') {
          list.style.visibility = 'hidden';
          ZMR.publish(T.SIGNUP_FIELD, { password: '', password_complex: false });
          return;
        }
        list.style.visibility = '';
        var met = self.rules(v);
        Object.keys(met).forEach(function (k) {
          var li = list.querySelector('[data-rule=' + k + ']');
          if (li) li.className = met[k] ? 'met' : 'unmet';
        });
        ZMR.publish(T.SIGNUP_FIELD, { password: v, password_complex: met.letter && met.number && met.length });
      });
      // Hidden, not taken out: the rules keep their place, so the fields below never move.
      list.style.visibility = 'hidden';
    };
    P.neutral = function () {
      var el = this.domElement();
      if (el) each(el, '.password--rules li', function (li) { li.className = ''; });
    };
    ns.KavexUISignupPassword = KavexUISignupPassword;
  });

  // "Skip", shown only while the network is unavailable.
  ZMR.createClass('child', 'KavexUILoginBypass', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var T = ns.KavexLoginConstants.TOPICS;
    function KavexUILoginBypass(id) {
      var self = this;
      this.className = 'KavexUILoginBypass';
      this.template = { SKIP: section('LOGIN').SKIP || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(ZMR._k.NETWORK_AVAILABLE, function (online) { if (online === true) self.hide(); else self.show(); });
    }
    var P = KavexUILoginBypass.prototype = Object.create(Base.prototype);
    P.constructor = KavexUILoginBypass;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      el.addEventListener('click', function (e) {
        e.preventDefault();
        ZMR.publish(T.SKIP, {});
        ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY });
      });
      this.hide();
    };
    ns.KavexUILoginBypass = KavexUILoginBypass;
  });

  // "Continue With Facebook": the host pop-up on the provider's dialog; the token only from the configured
  // redirect address carrying the state this page sent; the profile through the plug-in.
  ZMR.createClass('child', 'KavexUIFacebookLogin', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexLoginConstants;
    var T = C.TOPICS;
    function KavexUIFacebookLogin(id) {
      this.className = this.className || 'KavexUIFacebookLogin';
      this.template = { LABEL: section('SOCIAL').CONTINUE || '' };
      this.state = '';
      Base.call(this, id, PREFIX);
    }
    var P = KavexUIFacebookLogin.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIFacebookLogin;
    P.config = function () {
      var plugin = ZMR.getPluginObject();
      try {
        // One flat object: the client ids beside the sign-in pages' addresses.
        var d = (plugin && plugin.SocialSignInSettings ? JSON.parse(plugin.SocialSignInSettings()) : null) || {};
        return { site: String(d.facebook_url || '').replace(/\/+$/, ''), redirect: String(d.facebook_redirect_url || ''),
          clientId: String(d.facebook_app_id || '') };
      } catch (e) {
        return { site: '', redirect: '', clientId: '' };
      }
    };
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      var self = this;
      if (el) el.addEventListener('click', function (e) { e.preventDefault(); self.start(); });
    };
    P.start = function () {
      var c = this.config();
      if (!isHttps(c.site) || !isHttps(c.redirect)) {
        this.log('ERROR: no social sign-in configured');
        return;
      }
      KavexUIFacebookLogin.active = this;
      this.site = c.site;
      this.redirect = c.redirect;
      this.state = ns.KavexUrl.newOAuthState();
      var url = c.site + C.SOCIAL_DIALOG_PATH + '?' + ns.KavexUrl.formatSearchParams({ display: 'popup',
        client_id: c.clientId, response_type: 'token', redirect_uri: c.redirect, scope: C.SOCIAL_SCOPE, state: this.state });
      KavexUIFacebookLogin.listen();
      if (host().openPopup) host().openPopup(url, C.POPUP_WIDTH, C.POPUP_HEIGHT, true);
    };
    P.onUrl = function (url) {
      if (!this.state) return;
      var answer = ns.KavexUrl.oauthRedirect(String(url), this.redirect, this.state);
      if (answer && answer.access_token) {
        this.state = '';
        var token = String(answer.access_token);
        var expire = String(answer.expires_in || '');
        var plugin = ZMR.getPluginObject();
        if (plugin && plugin.RequestSocialProfile) plugin.RequestSocialProfile(C.SOCIAL_PROVIDER, token);
        ZMR.publish(T.SOCIAL_TOKEN, { provider: C.SOCIAL_PROVIDER, token: token, expire: expire });
        ZMR.publish(T.SOCIAL_LINK, { provider: C.SOCIAL_PROVIDER, token: token, expire: expire });
        if (host().closePopup) host().closePopup();
      } else if (answer && (answer.error || answer.error_code)) {
        this.state = '';
        if (host().closePopup) host().closePopup();
      }
    };
    P.onLink = function (url) {
      var p = ns.KavexUrl.parse(String(url));
      var site = ns.KavexUrl.parse(this.site || '');
      if (p.protocol === 'https:' && p.host === site.host && C.SOCIAL_BROWSER_PATHS.indexOf(p.pathname) >= 0) {
        openAddress(String(url));
      }
    };
    // One set of pop-up handlers for the page; they follow the button used last.
    KavexUIFacebookLogin.listen = function () {
      if (KavexUIFacebookLogin.listening) return;
      KavexUIFacebookLogin.listening = true;
      var h = host();
      var current = function () { return KavexUIFacebookLogin.active; };
      if (h.popupUrlChanged) h.popupUrlChanged.connect(function (u) { if (current()) current().onUrl(u); });
      if (h.popupLinkClicked) h.popupLinkClicked.connect(function (u) { if (current()) current().onLink(u); });
      if (h.popupClosed) h.popupClosed.connect(function () { if (current()) current().state = ''; });
      var plugin = ZMR.getPluginObject();
      if (plugin && plugin.SocialProfile && plugin.SocialProfile.connect) {
        plugin.SocialProfile.connect(function (json) {
          var d;
          try { d = JSON.parse(json); } catch (e) { return; }
          if (d && typeof d === 'object') {
            ZMR.publish(T.SOCIAL_PROFILE, { email: String(d.email || ''), first_name: String(d.first_name || ''),
              last_name: String(d.last_name || '') });
          }
        });
      }
    };
    ns.KavexUIFacebookLogin = KavexUIFacebookLogin;
  });
  ZMR.createClass('grandchild', 'KavexUIFacebookSignup', function (ns) {
    function KavexUIFacebookSignup(id) {
      this.className = 'KavexUIFacebookSignup';
      ns.KavexUIFacebookLogin.call(this, id);
    }
    KavexUIFacebookSignup.prototype = Object.create(ns.KavexUIFacebookLogin.prototype);
    KavexUIFacebookSignup.prototype.constructor = KavexUIFacebookSignup;
    ns.KavexUIFacebookSignup = KavexUIFacebookSignup;
  });
})(window.KavexApp);
