// Page header with its buttons, the identity model, and the update, about and HEVC dialogs.
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-desktop:/kavex/html/';
  var NAME_LIMIT = 25;
  var PLAYER_PAGES = ['KavexPlayerPlugin', 'KavexHlsPlayerPlugin', 'KavexOSPlayerPlugin'];

  function strings() { return ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {}; }
  function text(path) {
    var node = strings();
    String(path).split('.').forEach(function (p) { node = node && typeof node === 'object' ? node[p] : undefined; });
    return typeof node === 'string' ? node : '';
  }
  function tr(path) { return ZMR.trusted(text(path)); }
  function q(el, selector) { return el ? el.querySelector(selector) : null; }
  function setShown(el, shown) { if (el) el.style.display = shown ? '' : 'none'; }
  function parse(json) {
    if (typeof json !== 'string') return json || {};
    try { return JSON.parse(json) || {}; } catch (e) { return {}; }
  }
  function page() { return ZMR.getPluginName(); }
  function onClick(el, fn) {
    if (el) el.addEventListener('click', function (e) { e.preventDefault(); fn(e); });
  }
  function navigate(anchor) { global.location.hash = anchor; }
  function menus(enable) {
    var menu = ZMR.Menu();
    if (menu && typeof menu.enableAllMenus === 'function') menu.enableAllMenus(enable);
  }
  function openUrl(url) {
    var host = ZMR.Interop();
    if (host && host.openUrl && url) host.openUrl(url);
  }
  function settingsValue(name) {
    var s = ZMR.Settings();
    return s ? s[name] : undefined;
  }

  // A component that renders the markup its parent placed inside it and handles clicks.
  function defineButton(ns, name, onClickFn, template) {
    var Base = ns.KavexUIBaseComponent;
    function Button(id) {
      this.className = name;
      this.eventsOfInterest = onClickFn ? ['click'] : [];
      this.template = template ? template() : {};
      Base.call(this, id, PREFIX);
    }
    Button.prototype = Object.create(Base.prototype);
    Button.prototype.constructor = Button;
    Button.prototype.onClick = onClickFn;
    ns[name] = Button;
    return Button;
  }

  ZMR.createClass('child', 'KavexIdentityModel', function (ns) {
    var Base = ns.KavexModel;
    function KavexIdentityModel() {
      var self = this;
      Base.call(this);
      this.className = 'KavexIdentityModel';
      var identity = this.IdentityServiceAPI();
      if (identity) {
        ['LoginCallback', 'LogoutCallback'].forEach(function (signal) {
          if (identity[signal] && identity[signal].connect) {
            identity[signal].connect(function (json) { ZMR.publish(ZMR._k.AUTH_TRANSITION, parse(json)); });
          }
        });
      }
      ZMR.subscribe(ZMR._k.END_SESSION, function () { self.endSession(); });
      this.systemReady(true);
    }
    var P = KavexIdentityModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexIdentityModel;
    P.endSession = function () {
      var identity = this.IdentityServiceAPI();
      if (identity && identity.Logout) identity.Logout();
      var host = ZMR.Interop();
      if (host && host.restartNewSession) host.restartNewSession();
    };
    ns.KavexIdentityModel = KavexIdentityModel;
  });

  ZMR.createClass('child', 'KavexUIHeader', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIHeader(id) {
      var self = this;
      this.className = 'KavexUIHeader';
      this.template = { ID: id, ADD_MEDIA: tr('HEADERS.ADD_MEDIA'), BACK: tr('HEADERS.BACK'), MEDIA: tr('HEADERS.MEDIA'),
        EDITOR: tr('HEADERS.EDITOR'), SIGN_IN: tr('USER.SIGN_IN'), OFFLINE: tr('HEADERS.OFFLINE'),
        ACCOUNT: tr('USER.ACCOUNT'), SIGNOUT: tr('USER.SIGN_OUT'), SETTINGS: tr('USER.SETTINGS'),
        ALERTS: tr('BUTTON_LABELS.ALERTS') };
      Base.call(this, id, PREFIX);
      if (page() === ZMR.PLUGINS.STORYTELLER) {
        var watch = function (t, shown) {
          var topic = typeof t === 'string' ? t : t.topic;
          ZMR.subscribe(topic, function (d) { if (typeof t === 'string' || t.when(d)) self.showChildren(shown); });
        };
        KavexUIHeader.STORY_TOPICS.hide.forEach(function (t) { watch(t, false); });
        KavexUIHeader.STORY_TOPICS.show.forEach(function (t) { watch(t, true); });
      }
    }
    // The storyteller's scripts name the topics of moment and bumper editing and of its music view: a topic,
    // or {topic, when(payload)} where one topic opens and closes a view.
    KavexUIHeader.STORY_TOPICS = { hide: [], show: [] };
    var P = KavexUIHeader.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIHeader;
    P.showChildren = function (shown) {
      var bar = q(this.domElement(), '.header--bar');
      if (bar) Array.prototype.forEach.call(bar.children, function (c) { c.style.visibility = shown ? '' : 'hidden'; });
    };
    ns.KavexUIHeader = KavexUIHeader;
  });

  ZMR.createClass('child', 'KavexUIHeaderButtons', function (ns) {
    var AddMedia = defineButton(ns, 'KavexUIHeaderAddMediaButton', function () {
      if (page() === ZMR.PLUGINS.MEDIA_LIBRARY) ZMR.publish(AddMedia.EDIT_WATCH_FOLDERS, {});
      else if (page() === ZMR.PLUGINS.DEVICES) {
        ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY,
          data: { event: AddMedia.EDIT_WATCH_FOLDERS, payload: {} } });
      }
    });
    AddMedia.EDIT_WATCH_FOLDERS = 'userEditWatchFolders';
    AddMedia.prototype.setHtml = function (html) {
      ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
      if ([ZMR.PLUGINS.DEVICES, ZMR.PLUGINS.MEDIA_LIBRARY].indexOf(page()) >= 0) this.show(); else this.hide();
    };

    var Back = defineButton(ns, 'KavexUIHeaderBackButton', function () {
      var payload = {};
      if (PLAYER_PAGES.indexOf(page()) >= 0) {
        if (Back.PLAYER_TOPICS.stopEdit) ZMR.publish(Back.PLAYER_TOPICS.stopEdit, {}, true);
        payload = { event: ZMR._k.SCROLL_TO_MEDIA, payload: { zemi: this.zemi } };
      }
      ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY, data: payload }, true);
    });
    // The player pages' scripts fill in their own set-source and stop-edit topics.
    Back.PLAYER_TOPICS = { setSource: '', stopEdit: '' };
    Back.prototype.setHtml = function (html) {
      var self = this;
      ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
      // The devices page has no other way back to the library.
      if (page() === ZMR.PLUGINS.MEDIA_LIBRARY) this.hide(); else this.show();
      if (PLAYER_PAGES.indexOf(page()) >= 0 && Back.PLAYER_TOPICS.setSource && !this._sourceSub) {
        this._sourceSub = ZMR.subscribe(Back.PLAYER_TOPICS.setSource, function (d) {
          // The player's source carries its id at the top and again in "media" (an array, for the dialogs).
          var media = d && d.zemi === undefined && Array.isArray(d.media) ? d.media[0] : d;
          if (media && media.zemi !== undefined) self.zemi = media.zemi;
        });
      }
    };

    var Toggle = defineButton(ns, 'KavexUIHeaderMediaEditorToggle');
    Toggle.prototype.setHtml = function (html) {
      var self = this;
      ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
      if ([ZMR.PLUGINS.STORYTELLER, ZMR.PLUGINS.MEDIA_LIBRARY].indexOf(page()) >= 0) this.show(); else this.hide();
      var el = this.domElement();
      var media = q(el, '.header--media'), editor = q(el, '.header--editor');
      if (media) media.classList.toggle('active', page() === ZMR.PLUGINS.MEDIA_LIBRARY);
      if (editor) editor.classList.toggle('active', page() === ZMR.PLUGINS.STORYTELLER);
      if (!this._readySub) {
        this._readySub = ZMR.subscribe(ZMR._k.PLUGIN_READY, function () {
          var el = self.domElement();
          onClick(q(el, '.header--media'), function () {
            ZMR.publish(ZMR._k.USER_VIEW_MEDIA, { target: ZMR.PLUGINS.MEDIA_LIBRARY, referer: 'KavexUIHeaderMediaEditorToggle' });
          });
          onClick(q(el, '.header--editor'), function () {
            ZMR.publish(ZMR._k.USER_OPEN_MEDIA_IN_EDITOR, { action_origin_id: 'KavexUIHeaderMediaEditorToggle' });
          });
        });
      }
    };

    // The session ends, and the sign-in page comes: signing out of no account changes no
    // identity state that would bring it.
    var Login = defineButton(ns, 'KavexUILoginButton', function () {
      if (!this.online) return;
      ZMR.publish(ZMR._k.END_SESSION, {});
      ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.LOGIN });
    });
    Login.DELAY_MS = 5000;
    Login.prototype.setHtml = function (html) {
      var self = this;
      ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
      if (this._subs) return;
      this._subs = true;
      ZMR.subscribe(ZMR._k.AUTH_TRANSITION, function (d) {
        if (d && Object.prototype.hasOwnProperty.call(d, 'logged_in')) self.signedIn = d.logged_in === true;
      });
      ZMR.subscribe(ZMR._k.NETWORK_AVAILABLE, function (online) {
        if (online === self.online) return;
        self.online = online === true;
        clearTimeout(self._timer);
        // The identity service gets time to sign in by itself before the link is offered.
        self._timer = setTimeout(function () {
          // Never over a signed-in user's menu: the link is for signing in.
          if (self.online && !self.signedIn) self.show(); else self.hide();
        }, Login.DELAY_MS);
      });
    };

    defineButton(ns, 'KavexUILogoutButton', function () { ZMR.publish(ZMR._k.END_SESSION, {}); });
    // Nothing else listens for the selection: the button shows the settings page itself, as the menu's item does.
    defineButton(ns, 'KavexUISettingsButton', function () {
      ZMR.publish(ZMR._k.USER_SELECT_SETTINGS, {});
      ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.SETTINGS });
    });
    defineButton(ns, 'KavexUIAccountSettingsButton', function () { openUrl(text('USER.ACCOUNT_URL')); });
    var KavexUISoftwareUpdateConfirmButton = defineButton(ns, 'KavexUISoftwareUpdateConfirmButton', function () {
      navigate('#close');
      ZMR.publish('userClickedSoftwareUpdateConfirmButton', {});
    }, function () { return { UPDATE: tr('BUTTON_LABELS.UPDATE') }; });
    ns.KavexUISoftwareUpdateConfirmButton = KavexUISoftwareUpdateConfirmButton;
  });

  ZMR.createClass('child', 'KavexUIHeaderUserInfo', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIHeaderUserInfo(id) {
      var self = this;
      this.className = 'KavexUIHeaderUserInfo';
      this.name = '';
      this.avatar = '';
      Base.call(this, id, PREFIX);
      this.signedIn = false;
      this.online = true;
      ZMR.subscribe(ZMR._k.AUTH_TRANSITION, function (d) { self.onAuth(d || {}); });
      ZMR.subscribe(ZMR._k.NETWORK_AVAILABLE, function (online) { self.online = online === true; self.display(); });
    }
    var P = KavexUIHeaderUserInfo.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIHeaderUserInfo;
    KavexUIHeaderUserInfo.displayName = function (r) {
      var name;
      if (r.first_name && r.last_name) {
        name = text('HEADERS.FULL_NAME').replace('{GIVEN_NAME}', r.first_name).replace('{FAMILY_NAME}', r.last_name);
      } else {
        name = r.first_name || r.last_name || r.email || r.nick_name || '';
      }
      name = String(name);
      return name.length >= NAME_LIMIT ? name.substring(0, NAME_LIMIT) + '\u2026' : name;
    };
    P.onAuth = function (report) {
      if (report.logged_in === true) {
        this.avatar = report.avatar_photo_url || '';
        this.name = KavexUIHeaderUserInfo.displayName(report);
      }
      this.signedIn = report.logged_in === true;
      this.display();
    };
    // A signed-out user's old name never comes back with the network; "offline" means the network only.
    P.display = function () {
      var shown = this.signedIn && this.online;
      var el = this.domElement();
      if (!el) return;
      var name = q(el, '.user-info--name'), image = q(el, '.user-info--avatar'), icon = q(el, '.user-info--default-avatar');
      if (name) name.textContent = this.name;
      if (image && this.avatar) image.setAttribute('src', this.avatar);
      setShown(name, shown);
      setShown(image, shown && !!this.avatar);
      setShown(icon, shown && !this.avatar);
      setShown(q(el, '.user-info--offline'), !this.online);
    };
    ns.KavexUIHeaderUserInfo = KavexUIHeaderUserInfo;
  });

  ZMR.createClass('child', 'KavexUIHeaderUserMenu', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var TOGGLES = '.KavexUIHeaderUserInfo, .user-menu--arrow';
    function KavexUIHeaderUserMenu(id) {
      var self = this;
      this.className = 'KavexUIHeaderUserMenu';
      this.covering = false;
      this.signedIn = false;
      this.open = false;
      Base.call(this, id, PREFIX);
      ZMR.subscribe(ZMR._k.AUTH_TRANSITION, function (d) {
        if (d && Object.prototype.hasOwnProperty.call(d, 'logged_in')) self.onAuth(d.logged_in === true);
      });
    }
    var P = KavexUIHeaderUserMenu.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIHeaderUserMenu;
    // The drop-down opens on a click of the name, the avatar or the arrow (the engine knows no :focus-within),
    // and by keyboard from the name; a click elsewhere, Escape, leaving the menu or choosing an item closes it.
    P.setHtml = function (html) {
      var self = this;
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el || this._bound) return;
      this._bound = true;
      el.addEventListener('focusout', function (e) {
        if (el.contains(e.relatedTarget)) return;
        self.setOpen(false);
      });
      Array.prototype.forEach.call(el.querySelectorAll(TOGGLES), function (t) {
        t.addEventListener('click', function (e) {
          e.preventDefault();
          self.setOpen(!self.open);
        });
      });
      var toggle = q(el, '.KavexUIHeaderUserInfo');
      if (toggle) {
        toggle.addEventListener('keydown', function (e) {
          var key = e.key || '';
          if (key !== 'Enter' && key !== ' ' && key !== 'Spacebar' && key !== 'ArrowDown' && key !== 'Down' &&
              [13, 32, 40].indexOf(e.keyCode) < 0) return;
          e.preventDefault();
          self.setOpen(true);
          var first = q(el, '.user-menu--drop-down a');
          if (first && self.open) first.focus();
        });
      }
      el.addEventListener('keydown', function (e) {
        if (!self.open || (e.key !== 'Escape' && e.key !== 'Esc' && e.keyCode !== 27)) return;
        e.preventDefault();
        e.stopPropagation();
        self.setOpen(false);
        if (toggle) toggle.focus();
      });
      var list = q(el, '.user-menu--drop-down');
      // In the capture phase: the entries' own buttons stop their clicks from bubbling.
      if (list) list.addEventListener('click', function () { self.setOpen(false); }, true);
      document.addEventListener('mousedown', function (e) {
        if (self.open && !el.contains(e.target)) self.setOpen(false);
      }, true);
    };
    P.setOpen = function (open) {
      var el = this.domElement();
      this.open = !!open && this.signedIn;
      if (!el) return;
      el.classList.toggle('is-open', this.open);
      var toggle = q(el, '.KavexUIHeaderUserInfo');
      if (toggle && this.signedIn) toggle.setAttribute('aria-expanded', this.open ? 'true' : 'false');
      this.cover(this.open);
    };
    // The player's video lies over the page and would hide the drop-down: it is asked away while the menu is
    // open, and back however the menu closes (Escape keeps focus on the name, so focus alone cannot tell).
    P.cover = function (on) {
      if (on === this.covering) return;
      this.covering = on;
      ZMR.publish(on ? ZMR._k.OPEN_MODAL : ZMR._k.CLOSE_MODAL, { id: this.id() });
    };
    P.onAuth = function (signedIn) {
      var el = this.domElement();
      if (!el) return;
      var parts = function (sel) { return el.querySelectorAll(sel); };
      var each = function (sel, fn) { Array.prototype.forEach.call(parts(sel), fn); };
      this.signedIn = signedIn;
      each('.KavexUILoginButton', function (e) { setShown(e, !signedIn); });
      each('.user-menu--arrow, .KavexUILogoutButton, .KavexUIAccountSettingsButton, .user-info--avatar-box',
        function (e) { setShown(e, signedIn); });
      if (signedIn) each('.KavexUISettingsButton', function (e) { setShown(e, page() !== ZMR.PLUGINS.SETTINGS); });
      if (!signedIn) each('.user-menu--drop-down', function (e) { setShown(e, false); });
      else each('.user-menu--drop-down', function (e) { e.style.display = ''; });
      el.classList.toggle('drop-down', signedIn);
      // Signed in, the name and avatar are the menu's button; signed out they are no control at all.
      each('.KavexUIHeaderUserInfo', function (e) {
        if (signedIn) {
          e.setAttribute('role', 'button');
          e.setAttribute('tabindex', '0');
          e.setAttribute('aria-haspopup', 'true');
          e.setAttribute('aria-label', text('USER.MENU'));
          e.setAttribute('title', text('USER.MENU'));
        } else {
          ['role', 'tabindex', 'aria-haspopup', 'aria-expanded', 'aria-label', 'title'].forEach(function (a) {
            e.removeAttribute(a);
          });
        }
      });
      this.setOpen(false);
    };
    ns.KavexUIHeaderUserMenu = KavexUIHeaderUserMenu;
  });

  ZMR.createClass('grandchild', 'KavexUISoftwareUpdateModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    var CODES = { AAU001: 'download', AAU005: 'install' };
    function KavexUISoftwareUpdateModal(id) {
      var self = this;
      this.className = 'KavexUISoftwareUpdateModal';
      this.template = { ID: id, CANCEL: tr('BUTTON_LABELS.LATER') };
      Base.call(this, id);
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.bindButtons(); });
      ZMR.subscribe(ZMR._k.USER_CLICK_ALERT_CTA, function (d) { self.onClickedCta(d); });
    }
    var P = KavexUISoftwareUpdateModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISoftwareUpdateModal;
    P.bindButtons = function () {
      var self = this, el = this.domElement();
      onClick(q(el, '.update-modal--accept'), function () { self.accept(); });
      onClick(q(el, '.update-modal--later'), function () { self.close(); });
    };
    P.onClickedCta = function (data) {
      if (!data || !CODES[data.alert_id]) return;
      var cta = (data.cta || [])[data.clickedIndex || 0] || {};
      // No update context: the dialog stays closed (the publish guard logs the error).
      var context = JSON.parse(cta.context);
      var install = CODES[data.alert_id] === 'install';
      var el = this.domElement();
      if (!el) return;
      this.kept = { alert_id: data.alert_id, alert_uuid: data.alert_uuid, cta: cta };
      var set = function (sel, value, trusted) {
        var node = q(el, sel);
        if (!node) return;
        if (trusted) node.innerHTML = value; else node.textContent = value;
      };
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      set('.update-modal--header', text(install ? 'INSTALL.HEADER' : 'UPDATE.HEADER'), true);
      set('.update-modal--accept', text(install ? 'BUTTON_LABELS.INSTALL' : 'BUTTON_LABELS.DOWNLOAD'), true);
      set('.update-modal--user-label', text('UPDATE.USER_VERSION_LABEL'), true);
      set('.update-modal--user-version', channel ? String(channel.getValue('AppVersion') || '') : '');
      set('.update-modal--latest-label', text('UPDATE.LATEST_VERSION_LABEL'), true);
      set('.update-modal--latest-version', String(context.Title || ''));
      set('.update-modal--notes', global.KavexSanitizeReleaseNotes(context.Body || ''), true);
      this.open();
    };
    P.accept = function () {
      if (!this.isOpen()) return;
      ZMR.publish(ZMR._k.USER_SELECTED_ALERT_CTA, this.kept);
      this.close();
    };
    ns.KavexUISoftwareUpdateModal = KavexUISoftwareUpdateModal;
  });

  // The about box and the HEVC notices are anchor-targeted modals with their own open and close.
  function AnchorModal(ns, name, modalId, template) {
    var Base = ns.KavexUIBaseComponent;
    function Modal(id) {
      this.className = name;
      this.modalId = modalId;
      this.template = template();
      Base.call(this, id, PREFIX);
    }
    var P = Modal.prototype = Object.create(Base.prototype);
    P.constructor = Modal;
    P.open = function () {
      navigate('#' + this.modalId);
      this.opened = true;
      ZMR.publish(ZMR._k.OPEN_MODAL, { id: this.modalId }, true);
    };
    P.close = function () {
      navigate('#close');
      this.opened = false;
      ZMR.publish(ZMR._k.CLOSE_MODAL, { id: this.modalId }, true);
    };
    P.isOpen = function () { return this.opened === true; };
    ns[name] = Modal;
    return Modal;
  }

  ZMR.createClass('child', 'KavexUIAbout', function (ns) {
    var About = AnchorModal(ns, 'KavexUIAbout', 'about-zmr-modal', function () {
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      return { VERSION: (channel && channel.getValue('AppVersion')) || '', VERSION_LABEL: tr('INSTALL.VERSION_LABEL'),
        BODY: tr('ABOUT.BODY'), LINK_TEXT: tr('ABOUT.LINK_TEXT'), OPEN_SOURCE_URL: text('ABOUT.OPEN_SOURCE_URL') };
    });
    var base = About.prototype;
    var open = base.open, close = base.close;
    base.open = function () { open.call(this); menus(false); };
    base.close = function () { close.call(this); menus(true); };
    base.setHtml = function (html) {
      var self = this;
      ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
      if (this._subs) return;
      this._subs = true;
      ZMR.subscribe(ZMR._k.CLICK_MENU, function (d) {
        if (d && d.action && d.action.objectName === 'aboutMenuItem') self.open();
      });
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () {
        var el = self.domElement();
        onClick(q(el, '.about--link'), function () { openUrl(text('ABOUT.OPEN_SOURCE_URL')); });
        onClick(q(el, '.about--close'), function () { self.close(); });
      });
    };
  });

  ZMR.createClass('child', 'KavexUIHevcNotices', function (ns) {
    function define(name, modalId, section, shouldShow) {
      var Modal = AnchorModal(ns, name, modalId, function () {
        return { HEADER: tr(section + '.HEADER'), BODY: tr(section + '.BODY'), LINK1: tr(section + '.LINK1'),
          GOT_IT: tr(section + '.GOT_IT'), DONOTSHOW: tr('HEVC_WARNING.SHOW_AGAIN') };
      });
      Modal.prototype.setHtml = function (html) {
        var self = this;
        ns.KavexUIBaseComponent.prototype.setHtml.call(this, html);
        if (this._subs) return;
        this._subs = true;
        var devices = global[ns.KavexModel.SERVICES.Device];
        if (devices && devices.ImportFinish && devices.ImportFinish.connect) {
          devices.ImportFinish.connect(function (json) { self.onImportFinish(parse(json)); });
        }
        var el = this.domElement();
        onClick(q(el, '.hevc--link1'), function () { openUrl(text(section + '.OPEN_URL1')); });
        onClick(q(el, '.hevc--link2'), function () {
          var host = ZMR.Interop();
          if (host && host.showInFolder) host.showInFolder(String(settingsValue('offload_dir') || ''));
        });
        // "Got it" closes as the close icon does, telling the page the dialog is gone: pages count their
        // open dialogs and hold their keys while one is open.
        Array.prototype.forEach.call(el ? el.querySelectorAll('.hevc--close, .hevc--got-it') : [], function (c) {
          onClick(c, function () { self.close(); });
        });
      };
      Modal.prototype.onImportFinish = function (report) {
        if (!shouldShow(report)) return;
        var link2 = q(this.domElement(), '.hevc--link2');
        if (link2) link2.textContent = String(settingsValue('offload_dir') || '');
        this.open();
      };
      return Modal;
    }
    var KavexUIHevcImport = define('KavexUIHevcImport', 'hevc-import-modal', 'HEVC', function (r) {
      return r.has_hevc_files === true && r.hevc_is_supported === false && r.unsupported_files !== undefined;
    });
    var KavexUIHevcWarningImport = define('KavexUIHevcWarningImport', 'hevc-warning-import-modal', 'HEVC_WARNING', function (r) {
      var s = ZMR.Settings();
      var wanted = !!(s && typeof s.GetShowHevcWarning === 'function' && s.GetShowHevcWarning() === true);
      return wanted && r.has_hevc_files === true && r.hevc_is_supported === true;
    });
    ns.KavexUIHevcImport = KavexUIHevcImport;
    ns.KavexUIHevcWarningImport = KavexUIHevcWarningImport;

    var Base = ns.KavexUIBaseComponent;
    function KavexUIHevcWarningImportCheckbox(id) {
      var self = this;
      this.className = 'KavexUIHevcWarningImportCheckbox';
      this.eventsOfInterest = ['click'];
      this.template = { DONOTSHOW: tr('HEVC_WARNING.SHOW_AGAIN') };
      Base.call(this, id, 'qrc-devices:/kavex/html/');
      ZMR.subscribe(ZMR._k.CLOSE_MODAL, function () {
        var box = self.checkbox();
        if (box) box.checked = false;
      });
    }
    var P = KavexUIHevcWarningImportCheckbox.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIHevcWarningImportCheckbox;
    P.checkbox = function () { return document.getElementById('hevc-warning-donotshow-checkbox'); };
    P.onClick = function () {
      var box = this.checkbox(), s = ZMR.Settings();
      if (box && s && typeof s.SetShowHevcWarning === 'function') s.SetShowHevcWarning(!box.checked);
    };
    ns.KavexUIHevcWarningImportCheckbox = KavexUIHevcWarningImportCheckbox;
  });
})(window.KavexApp, window);
