// Sharing selected media to YouTube or Facebook after the destination's sign-in, or as a private link:
// the share model, its destinations and the share dialog with its bodies, each body a component of its own.
//
// Page use (after the framework scripts and ../dialogs/kxDialogSupport.js; the page's bridge
// "KavexShareService" and the host object "qkavexapp" must be on the page):
//   KavexShareDialog.install({stringsFolder})  once, after the framework populated its classes; makes the model
//                                              and the dialog (default folder "qrc-media:/share/"); returns both
//   KavexShareDialog.open(mediaRecords, origin)  starts a share: publishes "userStartShare" {media, origin}
// The page's own "userStartShare" publications (context menu, thumbnail controls) work the same way.
(function (ZMR, global) {
  'use strict';
  var S = global.KavexDialogSupport;
  var el = S.el;
  var T = {
    USER_START_SHARE: 'userStartShare', MODEL_START_SHARE: 'modelStartShare',
    USER_SET_SHARE_DESTINATION: 'userSetShareDestination', MODEL_SHARING_READY: 'modelSharingReady',
    USER_SUBMIT_SHARE: 'userSubmitShare', USER_SUBMIT_PRIVATE_LINK: 'userSubmitPrivateLink',
    MODEL_PRIVATE_LINK_CREATED: 'modelPrivateLinkCreated', USER_COPY_LINK: 'userCopyLinkToClipboard',
    USER_CANCEL_SHARE: 'userCancelShare', MODEL_SHARE_ERROR: 'modelShareError'
  };
  var NO_CLOUD_SHARE = 'noCloudShareReason';
  var PHOTO_TYPES = ['photo', 'burst', 'timelapse'];
  var SHARE_LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh'];
  var TITLE_LIMIT = 46;
  var NAME_LIMIT = 48;
  var PROXY_DOWNLOADED = 2;

  function parse(json) {
    if (json && typeof json === 'object') return json;
    try { return JSON.parse(json) || {}; } catch (e) { return {}; }
  }
  // The host's popup signals carry an address; the bridge may hand it over as text or as an object.
  function urlText(u) {
    if (typeof u === 'string') return u;
    if (u && typeof u.toString === 'function' && u.toString !== Object.prototype.toString) return String(u);
    return u && u.url ? String(u.url) : '';
  }
  function startsWithAny(text, prefixes) {
    return prefixes.some(function (p) { return p && text.indexOf(p) === 0; });
  }
  function isCloudWaiting(m) {
    return !!m && (m.is_proxy === true || m.is_proxy === 1 || m.is_proxy === 'true') &&
      Number(m.download_status) !== PROXY_DOWNLOADED;
  }
  function isCloud(m) { return /^http/i.test(String((m && m.file_path) || '')); }
  function fileName(path) {
    var p = String(path || '');
    return p.substring(p.lastIndexOf('/') + 1);
  }
  // The classic page engine may lack Object.assign.
  function merged() {
    var out = {};
    Array.prototype.forEach.call(arguments, function (o) { Object.keys(o || {}).forEach(function (k) { out[k] = o[k]; }); });
    return out;
  }
  function cut(text, limit) { var s = String(text || ''); return s.length > limit ? s.substring(0, limit) : s; }

  ZMR.createClass('child', 'KavexShareDestination', function (ns) {
    function KavexShareDestination(type) {
      this.type = type;
      this.isReady = false;
      this.accessToken = '';
      this.expiresIn = '';
      this.code = '';
      this.width = 900;
      this.height = 600;
      this.redirectUri = '';
      this.followed = [];
      this.neverOpened = [];
      this.wrongLandings = [];
      this.loginHelp = '';
      this.recover = '';
      this.forgotPassword = '';
    }
    var P = KavexShareDestination.prototype;
    P.configure = function () {};
    P.supports = function () { return true; };
    P.needsSignIn = function () { return true; };
    P.signInUrl = function () { return ''; };
    P.tokenUrl = function () { return ''; };
    P.usesCode = function () { return false; };
    ns.KavexShareDestination = KavexShareDestination;

    function derive(Cls, base) {
      Cls.prototype = Object.create(base.prototype);
      Cls.prototype.constructor = Cls;
      return Cls.prototype;
    }
    function extend(url, members) { return ns.KavexUrl.extend(url, members); }

    function KavexShareDestinationYoutube() { KavexShareDestination.call(this, 'youtube'); }
    var Y = derive(KavexShareDestinationYoutube, KavexShareDestination);
    Y.configure = function (c) {
      this.clientId = c.youtube_client_id || '';
      this.authUrl = c.youtube_auth_url || '';
      this.scope = c.youtube_scope || '';
      this.redirectUri = c.oauth_redirect_url || '';
      this.channelUrl = c.youtube_channel_url || '';
      this.channelDoneUrl = c.youtube_channel_done_url || '';
      this.followed = [this.authUrl, this.channelDoneUrl];
      this.neverOpened = [c.youtube_login_info_url || ''];
      this.wrongLandings = [c.youtube_account_home_url || ''];
    };
    Y.supports = function (m) { return PHOTO_TYPES.indexOf(m && m.type) < 0; };
    Y.usesCode = function () { return true; };
    Y._url = function (members) { return this.authUrl && this.clientId ? extend(this.authUrl, members) : ''; };
    Y.signInUrl = function (locale, state) {
      return this._url({ access_type: 'offline', approval_prompt: 'force', client_id: this.clientId, hl: locale,
        redirect_uri: this.redirectUri, response_type: 'code', scope: this.scope, state: state });
    };
    Y.tokenUrl = function (locale, state) {
      return this._url({ client_id: this.clientId, hl: locale, redirect_uri: this.redirectUri, response_type: 'token',
        scope: this.scope, state: state });
    };
    ns.KavexShareDestinationYoutube = KavexShareDestinationYoutube;

    function KavexShareDestinationFacebook() {
      KavexShareDestination.call(this, 'facebook');
      this.width = 700;
      this.height = 610;
    }
    var F = derive(KavexShareDestinationFacebook, KavexShareDestination);
    F.configure = function (c) {
      var site = String(c.facebook_url || '').replace(/\/+$/, '');
      this.clientId = c.facebook_app_id || '';
      this.dialogUrl = site ? site + '/dialog/oauth' : '';
      this.redirectUri = c.facebook_redirect_url || '';
      this.scope = c.facebook_scope || '';
      this.wrongLandings = site ? [site + '/home.php'] : [];
      this.loginHelp = site ? site + '/login/help.php' : '';
      this.recover = site ? site + '/recover/initiate' : '';
      this.forgotPassword = site ? site + '/login/identify?ctx=recover' : '';
    };
    F.signInUrl = function (locale, state) {
      if (!this.dialogUrl || !this.clientId) return '';
      return extend(this.dialogUrl, { client_id: this.clientId, display: 'popup', locale2: locale,
        redirect_uri: this.redirectUri, response_type: 'token', scope: this.scope, state: state });
    };
    F.tokenUrl = F.signInUrl;
    ns.KavexShareDestinationFacebook = KavexShareDestinationFacebook;

    function KavexShareDestinationPrivateLink() { KavexShareDestination.call(this, 'privatelink'); }
    var L = derive(KavexShareDestinationPrivateLink, KavexShareDestination);
    L.needsSignIn = function () { return false; };
    ns.KavexShareDestinationPrivateLink = KavexShareDestinationPrivateLink;
  });

  ZMR.createClass('grandchild', 'KavexShareModel', function (ns) {
    var Base = ns.KavexModel;
    function KavexShareModel() {
      var self = this;
      Base.call(this);
      this.className = 'KavexShareModel';
      this.destinations = { youtube: new ns.KavexShareDestinationYoutube(),
        facebook: new ns.KavexShareDestinationFacebook(), privatelink: new ns.KavexShareDestinationPrivateLink() };
      this.tokens = {};
      this.online = true;
      this.closeDelayMs = 500;
      this._configured = false;
      try { this.analytics = new ns.KavexAnalyticsCommon(); } catch (e) { this.analytics = null; }
      this.reset();
      ZMR.subscribe(T.USER_START_SHARE, function (d) { self.startShare(d || {}); });
      ZMR.subscribe(T.USER_SET_SHARE_DESTINATION, function (d) { self.setDestination(d || {}); });
      ZMR.subscribe(T.USER_SUBMIT_SHARE, function (d) { self.submitShare(d || {}); });
      ZMR.subscribe(T.USER_SUBMIT_PRIVATE_LINK, function (d) { self.submitPrivateLink(d || {}); });
      ZMR.subscribe(T.USER_COPY_LINK, function (text) { self.call('CopyToClipboard', String(text || '')); });
      ZMR.subscribe(T.USER_CANCEL_SHARE, function () { self.reset(); });
      ZMR.subscribe(ZMR._k.NETWORK_AVAILABLE, function (online) { self.online = online !== false; });
      var share = this.ShareServiceAPI();
      var on = function (obj, name, fn) { if (obj && obj[name] && obj[name].connect) obj[name].connect(fn); };
      on(share, 'AccessTokenUpdate', function (json) { self.tokens = parse(json); });
      on(share, 'AccessTokenReady', function (json) { self.onTokenReady(parse(json)); });
      on(share, 'CreateChannelRequired', function () { self.onChannelRequired(); });
      on(share, 'CollectionCreated', function (url) {
        ZMR.publish(T.MODEL_PRIVATE_LINK_CREATED, { url: String(url || '') });
      });
      var host = this.System();
      on(host, 'popupUrlChanged', function (u) { self.onPopupUrl(urlText(u)); });
      on(host, 'popupLinkClicked', function (u) { self.onPopupLink(urlText(u)); });
      on(host, 'popupClosed', function () { self.onPopupClosed(); });
      // A pop-up the host refused to open (-1) never shows and never closes: the share
      // ends as if it had been closed by hand, and the menus come back.
      on(host, 'popupLoadError', function (code) {
        self.popup.open = false;
        if (code === -1) self.onPopupClosed();
      });
      this.systemReady(true);
    }
    var P = KavexShareModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexShareModel;

    P.reset = function () {
      this.media = [];
      this.origin = '';
      this.shareType = '';
      this.thumbURL = '';
      this.state = '';
      this.readySent = false;
      this.popup = { open: this.popup ? this.popup.open : false, cancelOnClose: true, channel: false };
    };
    P.call = function (name) {
      var share = this.ShareServiceAPI();
      if (!share || typeof share[name] !== 'function') {
        this.log('ERROR! the share bridge has no ' + name);
        return undefined;
      }
      return share[name].apply(share, Array.prototype.slice.call(arguments, 1));
    };
    P._configure = function () {
      if (this._configured) return;
      var settings = parse(this.call('SignInSettings'));
      var dests = this.destinations;
      Object.keys(dests).forEach(function (k) { dests[k].configure(settings); });
      this._configured = Object.keys(settings).length > 0;
    };
    P.current = function () { return this.destinations[this.shareType]; };
    P.shareLocale = function () {
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      var locale = String((channel && channel.getValue('__GetLocaleBCP47Code')) || '');
      var lang = locale.substring(0, 2).toLowerCase();
      return SHARE_LANGUAGES.indexOf(lang) >= 0 ? locale : 'en_US';
    };
    P.telemetryUnits = function () {
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      return channel ? String(channel.getValue('TelemetryUnits') || '') : '';
    };

    P.startShare = function (data) {
      this.reset();
      this.media = Array.isArray(data.media) ? data.media : [];
      this.origin = data.origin || '';
      this.call('EmitAccessTokenSignal');
      if (this.media.some(isCloudWaiting)) {
        ZMR.publish(T.MODEL_SHARE_ERROR, { shareType: '', reason: NO_CLOUD_SHARE });
      } else {
        ZMR.publish(T.MODEL_START_SHARE, { media: this.media, origin: this.origin });
      }
      if (this.analytics) this.analytics.beginShare(this.origin);
    };

    P.setDestination = function (data) {
      if (!this.online) return;
      var dest = this.destinations[data.type];
      if (!dest) return;
      for (var i = 0; i < this.media.length; i++) {
        if (!dest.supports(this.media[i])) {
          ZMR.publish(T.MODEL_SHARE_ERROR, { shareType: data.type, reason: this.media[i].type });
          return;
        }
      }
      this.shareType = data.type;
      this.thumbURL = data.thumbURL || '';
      this.readySent = false;
      // The cache lists every type; only an entry that is true holds a permission.
      if (!dest.needsSignIn() || this.tokens[data.type] === true) {
        this.sharingReady();
        return;
      }
      this._configure();
      this.state = ns.KavexUrl.newOAuthState();
      var url = dest.usesCode() ? dest.signInUrl(this.shareLocale(), this.state) : dest.tokenUrl(this.shareLocale(), this.state);
      if (!url) {
        this.log('ERROR! no sign-in address for ' + data.type);
        ZMR.publish(T.USER_CANCEL_SHARE, {});
        return;
      }
      this.popup = { open: true, cancelOnClose: true, channel: false };
      this.openPopup(url);
      ZMR.publish(ZMR._k.OPEN_POPUP, { type: data.type });
    };
    P.openPopup = function (url) {
      var host = this.System();
      var dest = this.current();
      var menu = this.Menu();
      if (menu && menu.enableShortcuts) menu.enableShortcuts(false);
      if (host && host.openPopup) host.openPopup(url, dest.width, dest.height);
    };
    P.closePopup = function (cancel) {
      this.popup.cancelOnClose = cancel;
      var host = this.System();
      if (host && host.closePopup) host.closePopup();
    };
    P.sharingReady = function () {
      if (this.readySent) return;
      this.readySent = true;
      ZMR.publish(T.MODEL_SHARING_READY, { type: this.shareType, thumbURL: this.thumbURL });
    };

    // Addresses the sign-in page moves to; tokens and codes only from the redirect address with our state.
    P.onPopupUrl = function (url) {
      var dest = this.current();
      if (!this.popup.open || !dest || !url) return;
      if (startsWithAny(url, dest.wrongLandings)) {
        this.state = ns.KavexUrl.newOAuthState();
        this.openPopup(dest.tokenUrl(this.shareLocale(), this.state));
        return;
      }
      if (dest.loginHelp && url.indexOf(dest.loginHelp) >= 0) {
        S.openHttps(dest.forgotPassword);
        this.closePopup(true);
        return;
      }
      if (dest.channelDoneUrl && ns.KavexUrl.sameEndpoint(url, dest.channelDoneUrl)) {
        this.popup.channel = false;
        this.closePopup(false);
        this.call('ChannelCreated');
        return;
      }
      var answer = ns.KavexUrl.oauthRedirect(url, dest.redirectUri, this.state);
      if (!answer) return;
      if (answer.error) {
        this.closePopup(true);
      } else if (answer.access_token) {
        dest.accessToken = answer.access_token;
        dest.expiresIn = answer.expires_in || '';
        dest.isReady = true;
        this.closePopup(false);
        // The third argument is the refresh token, which this sign-in road never gives.
        this.call('SetCredentials', this.shareType, answer.access_token, '');
        this.sharingReady();
      } else if (answer.code && dest.usesCode()) {
        dest.code = answer.code;
        this.call('GetAccessTokenFromCode', this.shareType, answer.code);
      }
    };

    P.onTokenReady = function (data) {
      var dest = this.destinations[data.destination] || this.current();
      if (!dest) return;
      var ready = data.ready === true || data.ready === 'true';
      dest.isReady = ready;
      // A channel that is being created keeps its popup; its end brings the next answer.
      if (!ready && this.popup.channel) return;
      if (this.popup.open) this.closePopup(!ready);
      else if (ready && dest === this.current()) this.sharingReady();
    };
    P.onChannelRequired = function () {
      var dest = this.destinations.youtube;
      this._configure();
      if (!dest.channelUrl) return;
      this.shareType = 'youtube';
      this.popup.open = true;
      this.popup.channel = true;
      this.openPopup(dest.channelUrl);
    };
    P.onPopupClosed = function () {
      var self = this;
      var menu = this.Menu();
      var cancel = this.popup.cancelOnClose || this.popup.channel;
      this.popup.open = false;
      this.popup.channel = false;
      if (menu && menu.enableShortcuts) menu.enableShortcuts(true);
      if (cancel) {
        setTimeout(function () {
          ZMR.publish(T.USER_CANCEL_SHARE, {});
          ZMR.publish(ZMR._k.CLOSE_POPUP, {});
          if (menu && menu.enableAllMenus) menu.enableAllMenus(true);
        }, this.closeDelayMs);
        return;
      }
      var dest = this.current();
      if (dest && dest.isReady) this.sharingReady();
    };
    P.onPopupLink = function (url) {
      var dest = this.current();
      if (!dest || !url) return;
      if (startsWithAny(url, dest.followed) && !startsWithAny(url, dest.neverOpened)) {
        var host = this.System();
        if (host && host.openPopup) host.openPopup(url, dest.width, dest.height);
        return;
      }
      S.openHttps(dest.recover && url.indexOf(dest.recover) >= 0 ? dest.forgotPassword : url);
    };

    P.telemetryEntry = function (m) {
      var out = merged(m);
      var gauges = null;
      if (m.has_telemetry && m.telemetry_metadata) {
        try { gauges = typeof m.telemetry_metadata === 'string' ? JSON.parse(m.telemetry_metadata) : m.telemetry_metadata; } catch (e) {
          gauges = null;
        }
      }
      if (gauges === null || gauges === undefined || gauges === '') {
        out.has_telemetry = false;
        out.telemetryEntry = '';
        return out;
      }
      out.has_telemetry = true;
      out.telemetryEntry = { telemetry_entry: { version: 1,
        template_name: this.telemetryUnits() === ZMR._k.IMPERIAL ? 'Viro5_Template_Imperial' : 'Viro5_Template_Metric',
        language: ZMR.getPreferredLanguage(),
        files: [{ version: 1, file_name: m.file_path, file_offset_seconds: 0 }],
        enabled: 'true', gauges: gauges } };
      return out;
    };
    P.submitShare = function (fields) {
      var self = this;
      var job = { shareType: this.shareType, title: fields.title || '', description: fields.description || '',
        activities: fields.activities || '',
        media: this.media.filter(function (m) { return !isCloudWaiting(m); }).map(function (m) { return self.telemetryEntry(m); }),
        accessLevel: fields.accessLevel || 'public',
        tags: (fields.tags || []).map(function (t) { return String(t).replace(/\s+/g, ''); }).filter(function (t) { return t; }),
        analyticsInfo: { action_origin_id: this.origin } };
      try {
        var share = this.ShareServiceAPI();
        share.ResumeUploads(JSON.stringify({ immediate: true }));
        share.ProcessShareMedia(JSON.stringify([job]));
      } catch (e) {
        this.log('ERROR! ShareServiceAPI().ProcessSharedMedia() failed: ' + e);
        global.alert('ERROR! ShareServiceAPI().ProcessSharedMedia() failed: ' + e);
      }
    };
    P.submitPrivateLink = function (fields) {
      var first = this.media[0] || {};
      this.report('share_private_link_start', { zemi: first.zemi });
      this.call('ProcessPrivateLink', JSON.stringify({ shareType: 'privatelink', title: cut(fields.title, TITLE_LIMIT),
        media: this.media, origin: this.origin, analyticsInfo: { action_origin_id: this.origin } }));
    };
    P.report = function (type, extra) {
      if (!this.analytics) return;
      this.analytics.send2(merged({ event_category: 'media_library', event_type: type,
        action_origin_id: this.origin }, extra || {}));
    };
    ns.KavexShareModel = KavexShareModel;
  });

  // The element a body of the dialog is built into.
  function bodyElement(parent, id, name) {
    var d = el('div', 'share-body share-body--' + name);
    d.id = id;
    parent.appendChild(d);
    return d;
  }

  // A body of the dialog, a component of its own: built (members.build) into the element of its id, it keeps
  // that part's state, with the dialog it belongs to as this.dialog; the dialog decides which body shows.
  function defineBody(name, members) {
    ZMR.createClass('child', name, function (ns) {
      var Base = ns.KavexUIBaseComponent;
      function Body(id, dialog) {
        this.className = name;
        this.dialog = dialog;
        Base.call(this, id);
        this.build();
      }
      Body.prototype = Object.create(Base.prototype);
      Body.prototype.constructor = Body;
      Object.keys(members).forEach(function (k) { Body.prototype[k] = members[k]; });
      ns[name] = Body;
    });
  }

  defineBody('KavexUIMediaShareDestinations', {
    build: function () {
      var self = this;
      var root = this.domElement();
      root.appendChild(S.tx('h2', 'share--question', 'SHARE.WHERE'));
      this.list = el('div', 'share--destinations');
      ['youtube', 'facebook', 'privatelink'].forEach(function (type) {
        var bt = S.button('SHARE.DEST_' + type.toUpperCase(), 'share--destination share--destination-' + type, function () {
          self.choose(type, bt);
        });
        self.list.appendChild(bt);
      });
      root.appendChild(this.list);
      this.thumb = el('img', 'share--thumbnail');
      root.appendChild(this.thumb);
      this.fileLink = el('a', 'share--file-name');
      this.fileLink.setAttribute('href', '#');
      this.fileLink.addEventListener('click', function (e) {
        e.preventDefault();
        var host = ZMR.Interop();
        if (host && host.showInFolder && self.filePath) host.showInFolder(self.filePath);
      });
      root.appendChild(this.fileLink);
      this.nextButton = S.button('SHARE.NEXT', 'kxl-button--primary share--next', function () { self.next(); });
      root.appendChild(this.nextButton);
    },
    choose: function (type, button) {
      this.selected = type;
      Array.prototype.forEach.call(this.list.children, function (c) { c.classList.toggle('is-selected', c === button); });
      this.nextButton.disabled = false;
    },
    reset: function () {
      this.selected = '';
      this.nextButton.disabled = true;
      Array.prototype.forEach.call(this.list.children, function (c) { c.classList.remove('is-selected'); });
    },
    // The first medium's thumbnail; for a single local medium its file name, which opens its folder.
    start: function (media, thumb) {
      this.media = media;
      S.setImage(this.thumb, thumb);
      var single = media.length === 1 && !isCloud(media[0]);
      this.filePath = single ? String(media[0].file_path || '') : '';
      this.fileLink.textContent = single ? cut(fileName(this.filePath), NAME_LIMIT) : '';
      this.fileLink.style.display = single ? '' : 'none';
    },
    next: function () {
      if (!this.selected) return;
      if (!this.dialog.online) { this.dialog.showBody('offline'); return; }
      ZMR.publish(T.USER_SET_SHARE_DESTINATION, { type: this.selected, thumbURL: this.dialog.thumbOf((this.media || [])[0]) });
    }
  });

  defineBody('KavexUIMediaShareMetadata', {
    build: function () {
      var self = this;
      var root = this.domElement();
      this.header = el('h2', 'share--meta-header');
      root.appendChild(this.header);
      var field = function (tag, cls, label) {
        var wrap = el('label', 'share--field');
        wrap.appendChild(S.tx('span', 'share--label', label));
        var input = el(tag, cls);
        if (tag === 'select') {
          var box = el('span', 'kxl-select');
          box.appendChild(input);
          wrap.appendChild(box);
        } else {
          wrap.appendChild(input);
        }
        root.appendChild(wrap);
        return input;
      };
      this.titleInput = field('input', 'share--title', 'SHARE.TITLE');
      this.activityInput = field('input', 'share--activity', 'SHARE.ACTIVITY');
      this.descriptionInput = field('textarea', 'share--description', 'SHARE.DESCRIPTION');
      this.privacySelect = field('select', 'share--privacy', 'SHARE.PRIVACY');
      this.tagsInput = field('input', 'share--tags', 'SHARE.TAGS');
      root.appendChild(S.button('SHARE.CANCEL', 'share--cancel', function () { self.dialog.cancel(); }));
      root.appendChild(S.button('SHARE.SHARE', 'kxl-button--primary share--submit', function () { self.submit(); }));
    },
    // At the start of a share: no description, public, the one tag "Kavex".
    start: function () {
      this.descriptionInput.value = '';
      this.setPrivacyChoices('youtube');
      this.privacySelect.value = 'public';
      this.tagsInput.value = 'Kavex';
    },
    setPrivacyChoices: function (type) {
      var self = this;
      var choices = type === 'facebook'
        ? [['public', 'SHARE.PUBLIC'], ['friends-only', 'SHARE.FRIENDS'], ['private', 'SHARE.ONLY_ME']]
        : [['public', 'SHARE.PUBLIC'], ['unlisted', 'SHARE.UNLISTED'], ['private', 'SHARE.PRIVATE']];
      this.privacySelect.textContent = '';
      choices.forEach(function (c) {
        var o = el('option', '', self.dialog.s(c[1]));
        o.value = c[0];
        self.privacySelect.appendChild(o);
      });
    },
    // Signed in at YouTube or Facebook: that destination's privacy choices, keeping the one made when it exists there.
    ready: function (type) {
      var privacy = this.privacySelect.value || 'public';
      this.setPrivacyChoices(type);
      this.privacySelect.value = privacy;
      if (this.privacySelect.value !== privacy) this.privacySelect.value = 'public';
      this.header.textContent = this.dialog.s('SHARE.SHARE_ON') + this.dialog.s('SHARE.NAME_' + String(type).toUpperCase());
      this.titleInput.value = '';
      this.activityInput.value = '';
    },
    submit: function () {
      ZMR.publish(T.USER_SUBMIT_SHARE, { title: this.titleInput.value, description: this.descriptionInput.value,
        activities: this.activityInput.value, accessLevel: this.privacySelect.value,
        tags: String(this.tagsInput.value).split(',').map(function (t) { return t.replace(/\s+/g, ''); })
          .filter(function (t) { return t; }) });
      this.dialog.close();
      this.dialog.resetBodies();
    }
  });

  defineBody('KavexUIMediaSharePrivateLink', {
    build: function () {
      var self = this;
      var root = this.domElement();
      root.appendChild(S.tx('h2', 'share--link-header', 'SHARE.LINK_TITLE_HEADER'));
      this.title = el('input', 'share--link-title');
      this.title.setAttribute('maxlength', String(TITLE_LIMIT));
      // "6 / 46 characters": the characters typed, then the limit; one line, read out as it changes.
      var counter = el('div', 'share--link-counter');
      counter.setAttribute('aria-live', 'polite');
      this.count = el('span', 'share--link-count');
      this.title.addEventListener('input', function () { self.countTitle(); });
      root.appendChild(this.title);
      counter.appendChild(this.count);
      counter.appendChild(document.createTextNode(' / '));
      counter.appendChild(S.tx('span', 'share--link-limit', 'SHARE.LINK_LIMIT', { COUNT: TITLE_LIMIT }));
      root.appendChild(counter);
      this.thumb = el('img', 'share--thumbnail');
      root.appendChild(this.thumb);
      this.save = S.button('SHARE.SAVE', 'kxl-button--primary share--link-save', function () { self.saveLink(); });
      root.appendChild(this.save);
      this.waiting = el('div', 'share--link-waiting');
      this.waiting.appendChild(S.tx('span', 'share--link-creating', 'SHARE.CREATING_LINK'));
      this.waiting.appendChild(el('span', 'share--spinner'));
      root.appendChild(this.waiting);
      this.done = el('div', 'share--link-done');
      this.done.appendChild(S.tx('h2', '', 'SHARE.LINK_READY'));
      this.url = el('input', 'share--link-url');
      this.url.setAttribute('readonly', 'readonly');
      this.url.addEventListener('click', function () { S.openHttps(self.url.value); });
      this.done.appendChild(this.url);
      this.done.appendChild(S.button('SHARE.COPY_LINK', 'share--copy-link', function () { self.copyLink(); }));
      this.done.appendChild(S.button('SHARE.DONE', 'kxl-button--primary share--done', function () { self.dialog.cancel(); }));
      root.appendChild(this.done);
    },
    reset: function () {
      this.title.value = '';
      this.countTitle();
      this.save.style.display = '';
      this.waiting.style.display = 'none';
      this.done.style.display = 'none';
      this.url.value = '';
    },
    ready: function (thumb) {
      S.setImage(this.thumb, thumb);
      // The header names the field (its text is in once the string tables are).
      var header = this.domElement().querySelector('.share--link-header');
      this.title.setAttribute('aria-label', header ? header.textContent : '');
    },
    countTitle: function () { this.count.textContent = String(cut(this.title.value, TITLE_LIMIT).length); },
    saveLink: function () {
      ZMR.publish(T.USER_SUBMIT_PRIVATE_LINK, { title: cut(this.title.value, TITLE_LIMIT) });
      this.save.style.display = 'none';
      this.waiting.style.display = '';
    },
    // The share service's answer: the link, or an empty text when none was made.
    created: function (data) {
      this.waiting.style.display = 'none';
      if (!data.url) {
        this.save.style.display = '';
        global.alert(this.dialog.s('SHARE.LINK_FAILED'));
        return;
      }
      this.url.value = data.url;
      this.done.style.display = '';
      this.dialog.model.report('share_private_link_finish');
    },
    copyLink: function () {
      this.url.select();
      ZMR.publish(T.USER_COPY_LINK, this.url.value);
      this.dialog.model.report('copy_private_link_click');
    }
  });

  defineBody('KavexUIMediaShareError', {
    build: function () {
      var self = this;
      var root = this.domElement();
      this.header = el('h2', 'share--error-header');
      this.text = el('p', 'share--error-text');
      root.appendChild(this.header);
      root.appendChild(this.text);
      root.appendChild(S.button('SHARE.GOT_IT', 'kxl-button--primary share--got-it', function () { self.dialog.cancel(); }));
    },
    // Media to download first, or a photo for YouTube.
    explain: function (reason) {
      var download = reason === NO_CLOUD_SHARE;
      this.header.textContent = this.dialog.s(download ? 'SHARE.DOWNLOAD_HEADER' : 'SHARE.PHOTO_HEADER');
      this.text.textContent = this.dialog.s(download ? 'SHARE.DOWNLOAD_TEXT' : 'SHARE.PHOTO_TEXT');
    }
  });

  ZMR.createClass('grandchild', 'KavexUIMediaShareModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    function KavexUIMediaShareModal(id, model, strings) {
      var self = this;
      this.className = 'KavexUIMediaShareModal';
      this.model = model;
      this.strings = strings;
      this.online = true;
      S.buildModal(id);
      Base.call(this, id);
      this.render();
      ZMR.subscribe(T.MODEL_START_SHARE, function (d) { self.onStart(d || {}); });
      ZMR.subscribe(T.MODEL_SHARING_READY, function (d) { self.onReady(d || {}); });
      ZMR.subscribe(T.MODEL_SHARE_ERROR, function (d) { self.showError(d || {}); });
      ZMR.subscribe(T.MODEL_PRIVATE_LINK_CREATED, function (d) { self.privateLink.created(d || {}); });
      ZMR.subscribe(T.USER_CANCEL_SHARE, function () { self.close(); self.resetBodies(); });
      ZMR.subscribe(ZMR._k.OPEN_POPUP, function () { if (self.isOpen()) self.closeSilently(); });
      ZMR.subscribe(ZMR._k.NETWORK_AVAILABLE, function (online) {
        self.online = online !== false;
        if (!self.online && self.isOpen()) self.showBody('offline');
      });
    }
    var P = KavexUIMediaShareModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIMediaShareModal;
    P.s = function (path, params) { return this.strings.get(path, params); };
    P.q = function (sel) { return this.domElement().querySelector(sel); };

    P.render = function () {
      var self = this;
      var m = this.domElement().querySelector('.kxl-modal');
      this.parts = { header: m.querySelector('.kxl-modal--header'), body: m.querySelector('.kxl-modal--body'),
        footer: m.querySelector('.kxl-modal--footer') };
      m.querySelector('.kxl-modal--close').addEventListener('click', function (e) { e.preventDefault(); self.cancel(); });
      var b = this.parts.body;
      var id = this.id();
      this.bodies = {};
      var add = function (name, Component) {
        self.bodies[name] = bodyElement(b, id + '-' + name, name);
        return Component ? new Component(id + '-' + name, self) : null;
      };
      this.destinations = add('destinations', ns.KavexUIMediaShareDestinations);
      this.metadata = add('metadata', ns.KavexUIMediaShareMetadata);
      this.privateLink = add('privatelink', ns.KavexUIMediaSharePrivateLink);
      this.error = add('error', ns.KavexUIMediaShareError);
      // The framework's no-internet body.
      add('offline');
      var offline = this.bodies.offline;
      offline.appendChild(S.tx('h2', 'share--offline-header', 'SHARE.NO_INTERNET_HEADER'));
      offline.appendChild(S.tx('p', 'share--offline-text', 'SHARE.NO_INTERNET_TEXT'));
      offline.appendChild(S.button('SHARE.GOT_IT', 'kxl-button--primary share--offline-ok', function () { self.cancel(); }));
      this.resetBodies();
    };

    P.showBody = function (name) {
      var self = this;
      this.body = name;
      S.localize(this.domElement(), this.strings);
      Object.keys(this.bodies).forEach(function (k) { self.bodies[k].style.display = k === name ? '' : 'none'; });
      if (!this.isOpen()) this.open();
    };
    P.resetBodies = function () {
      var self = this;
      Object.keys(this.bodies).forEach(function (k) { self.bodies[k].style.display = 'none'; });
      this.destinations.reset();
      this.privateLink.reset();
    };
    P.thumbOf = function (m) { return (m && (m.thumb_url || m.thumbURL)) || ''; };

    P.onStart = function (data) {
      var media = data.media || [];
      this.media = media;
      this.resetBodies();
      this.metadata.start();
      this.parts.header.textContent = this.s('SHARE.HEADER');
      this.destinations.start(media, this.thumbOf(media[0]));
      this.showBody(this.online ? 'destinations' : 'offline');
    };
    P.onReady = function (data) {
      this.type = data.type;
      if (data.type === 'privatelink') {
        this.parts.header.textContent = this.s('SHARE.DEST_PRIVATELINK');
        this.privateLink.ready(data.thumbURL);
        this.showBody('privatelink');
        return;
      }
      this.metadata.ready(data.type);
      this.showBody('metadata');
    };
    P.showError = function (data) {
      this.parts.header.textContent = this.s('SHARE.HEADER');
      this.error.explain(data.reason);
      this.showBody('error');
    };
    P.cancel = function () { ZMR.publish(T.USER_CANCEL_SHARE, {}); };
    ns.KavexUIMediaShareModal = KavexUIMediaShareModal;
  });

  var STYLE = '.share--destinations { display: flex; flex-wrap: wrap; margin: 1rem 0; }' +
    '.share--destination { margin: 0 0.75rem 0.75rem 0; }' +
    '.share--destination.is-selected { border-color: var(--kx-accent-text); box-shadow: inset 0 0 0 1px var(--kx-accent-text); }' +
    '.share--thumbnail { display: block; max-width: 12rem; max-height: 7rem; margin: 0.5rem 0; border-radius: var(--kx-radius-s); }' +
    '.kxl-modal--body a.share--file-name { display: block; margin-bottom: 1rem; overflow-wrap: break-word; word-wrap: break-word; }' +
    '.share--next { display: block; margin: 1rem 0 0 auto; }' +
    '.share--field { display: flex; flex-direction: column; margin-bottom: 0.75rem; }' +
    '.share--label { margin-bottom: 0.25rem; color: var(--kx-text-muted); }' +
    '.share--link-url { width: 100%; }' +
    '.share-body > .kxl-button { margin: 0.5rem 0.75rem 0 0; }' +
    '.share--spinner { display: inline-block; width: 1rem; height: 1rem; margin-left: 0.5rem; border: 2px solid var(--kx-pressed);' +
    ' border-top-color: var(--kx-accent-text); border-radius: 50%; animation: share-spin 1s linear infinite; }' +
    '@keyframes share-spin { to { transform: rotate(360deg); } }';

  var installed = null;
  global.KavexShareDialog = {
    TOPICS: T,
    install: function (options) {
      if (installed) return installed;
      var o = options || {};
      S.addStyle('kavex-share-style', STYLE);
      var strings = new S.Strings('KavexShareDialog', o.stringsFolder || 'qrc-media:/share/');
      strings.load();
      var model = new ZMR.classes.KavexShareModel();
      var dialog = new ZMR.classes.KavexUIMediaShareModal(o.id || 'kavex-share-dialog', model, strings);
      installed = { model: model, dialog: dialog };
      return installed;
    },
    open: function (media, origin) { ZMR.publish(T.USER_START_SHARE, { media: media || [], origin: origin || '' }); }
  };
})(window.KavexApp, window);
