// The framework object every page module sees as ZMR: host objects, files, translations, logging.
(function (global) {
  'use strict';

  var Base = global.KavexMoleculeFramework;

  var PLUGINS = {
    DEVICES: 'KavexDevicesPlugin',
    LOGIN: 'KavexLoginPlugin',
    MEDIA_LIBRARY: 'KavexCatalogPlugin',
    PLAYER: 'KavexPlayerPlugin',
    SETTINGS: 'KavexSettingsPlugin',
    STORYTELLER: 'KavexStoryPlugin',
    HLS_PLAYER: 'KavexHlsPlayerPlugin',
    OS_PLAYER: 'KavexOSPlayerPlugin',
    DESKTOP: 'KavexDesktopAppPlugin'
  };

  var RESOURCE_KEYS = {
    KavexOSPlayerPlugin: 'qrc-osplayer:',
    KavexHlsPlayerPlugin: 'qrc-hlsplayer:',
    KavexDevicesPlugin: 'qrc-devices:',
    KavexLoginPlugin: 'qrc-login:',
    KavexCatalogPlugin: 'qrc-media:',
    KavexPlayerPlugin: 'qrc-player:',
    KavexSettingsPlugin: 'qrc-settings:',
    KavexStoryPlugin: 'qrc-storyteller:',
    KavexDesktopAppPlugin: 'qrc-desktop:'
  };

  var CLASSIC_ENGINE = ['KavexDevicesPlugin', 'KavexLoginPlugin', 'KavexCatalogPlugin', 'KavexPlayerPlugin',
    'KavexSettingsPlugin', 'KavexStoryPlugin', 'KavexOSPlayerPlugin'];

  var K = {
    SYSTEM_READY: 'systemReady', AUTH_TRANSITION: 'userAuthTransition', END_SESSION: 'userEndSession',
    NETWORK_AVAILABLE: 'networkAvailable', PLUGIN_READY: 'pluginReady', PLUGIN_IS_VISIBLE: 'userShowPlugin',
    PLUGIN_IS_HIDDEN: 'userHidePlugin', SWITCH_APP: 'userSwitchApp', CLOSE_MODAL: 'userCloseModal',
    OPEN_MODAL: 'userOpenModal', OPEN_POPUP: 'userOpenPopup', CLOSE_POPUP: 'userClosePopup',
    CLICK_MENU: 'userClickedMenu', USER_OPEN_MEDIA: 'userOpenMedia', USER_VIEW_MEDIA: 'userViewMedia',
    USER_SELECT_SETTINGS: 'userSelectSettings', USER_OPEN_MEDIA_IN_EDITOR: 'userOpenMediaInEditor',
    USER_CLICK_ALERT_BUTTON: 'userClickAlertButton', USER_CLICK_ALERT_CTA: 'userClickedAlertCta',
    USER_SELECTED_ALERT_CTA: 'userSelectedAlertCta',
    USER_UPDATE_ALERT_PROGRESS_WAITING: 'userUpdateAlertProgressWaiting',
    MODEL_UPDATED_ALERTS: 'modelUpdatedAlerts', MODE_ADD_NOTIFICATION: 'modelAddNotification',
    USER_DELETE_NOTIFICATION: 'userDeleteNotification', SCROLL_TO_MEDIA: 'gridScrollToMedia',

    PHOTO: 'photo', VIDEO: 'video', CLOUD: 'cloud', TIMELAPSE: 'timelapse', PHOTO_TIMELAPSE: 'photo_timelapse',
    VIDEO_TIMELAPSE: 'video_timelapse', BURST: 'burst', STILL: 'still', CHAPTERED: 'chaptered',
    LOOPING: 'looping', EXPORT: 'export', CLIP: 'clip', EDIT: 'edit', EXTRACT: 'extract',
    LUMITAGED: 'lumitaged', NO_FILTER: 'all',
    PROXY_NOT_DOWNLOADED: 0, PROXY_DOWNLOADING: 1, PROXY_DOWNLOADED: 2, PROXY_QUEUED: 3, PROXY_ERROR: 4,
    PROXY_PAUSED: 5,
    SUPPORTED_LANGUAGES: ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh'],
    CUSTOM_FONT_LANGUAGES: ['ca', 'cs', 'de', 'el', 'en', 'es', 'fr', 'hu', 'it', 'mt', 'nl', 'pl', 'pt', 'rs',
      'sk', 'sv', 'tr', 'vi'],
    DEFAULT_LANGUAGE: 'en',
    DEFAULT_LOCALE: 'en_US',
    // Steps of 1000, as the desktop's file manager counts and as the sizes' GB labels say.
    FILE_SIZE: { KB: 1e3, MB: 1e6, GB: 1e9, TB: 1e12 },
    IMPERIAL: 'imperial',
    METRIC: 'metric',
    ICONS: {
      VIDEO: 'icon icon-video', VIDEO_TIMELAPSE: 'icon icon-timelapsevideo', PHOTO: 'icon icon-photo',
      PHOTO_TIMELAPSE: 'icon icon-timelapsetoplevel', TIMELAPSE: 'icon icon-timelapsetoplevel',
      BURST: 'icon icon-burst', CLIP: 'icon icon-clip', CLOUD: 'icon icon-platform'
    }
  };

  function KavexApp() {
    Base.call(this);
    this.className = 'KavexDesktopAppPlugin';
    this.PLUGINS = PLUGINS;
    this.RESOURCE_KEYS = RESOURCE_KEYS;
    this.TRANSLATION_FOLDER = '/kavex/js/';
    this._k = K;
    this._host = false;
    this._settings = false;
    this._connected = false;
    this._menu = false;
    this._plugin = false;
    this._pluginName = false;
    this._preferredLanguage = false;
    this._readSequence = 0;
    this._pendingReads = {};
    this._fileCache = {};
    this._loadTime = (global.performance && performance.now) ? 0 : Date.now();
  }
  KavexApp.prototype = Object.create(Base.prototype);
  KavexApp.prototype.constructor = KavexApp;

  KavexApp.prototype._now = function () {
    return (global.performance && performance.now) ? performance.now() : Date.now() - this._loadTime;
  };

  KavexApp.prototype.Interop = function () {
    if (!this._connected) {
      this.log('ERROR: not connected to service layer, interop unavailable in ' + this._pluginName);
      return false;
    }
    return this._host;
  };
  KavexApp.prototype.System = KavexApp.prototype.Interop;

  KavexApp.prototype.Settings = function () {
    if (!this._connected) {
      this.log('ERROR: not connected to service layer, settings unavailable in ' + this._pluginName);
      return false;
    }
    return this._settings;
  };

  KavexApp.prototype.Menu = function () { return this._menu; };

  KavexApp.prototype.initializeMenuSystem = function () {
    try {
      if (typeof this.classes.KavexMenu === 'function') this._menu = new this.classes.KavexMenu();
    } catch (e) {
      global.alert('ERROR: cannot initialize menu system: ' + e);
    }
  };

  KavexApp.prototype.isWebEngine = function () {
    return CLASSIC_ENGINE.indexOf(this._pluginName) < 0;
  };
  KavexApp.prototype.isConnectedToServices = function () { return this._connected; };

  KavexApp.prototype._adoptObjects = function (host, settings, plugin) {
    var self = this;
    this._host = host;
    this._settings = settings;
    this._plugin = plugin || false;
    if (host && host.readFileResult && host.readFileResult.connect) {
      host.readFileResult.connect(function (payload) { self.readFileCallback(payload); });
    }
    this._connected = true;
    this.setPreferredLanguage(settings ? settings.locale_language : this.getDefaultLanguage());
  };

  KavexApp.prototype.connectToServices = function () {
    var self = this;
    if (this._connected || this._connecting) return;
    if (!this.isWebEngine()) {
      this._adoptObjects(global.qkavexapp, global.ZMRSettings, global[this._pluginName]);
      return;
    }
    // The newer engine hands the objects over its in-process web channel, not a WebSocket on a local
    // port: any program on the computer, or any web page in a browser, could connect to such a port and
    // drive the host objects.
    if (!global.qt || !global.qt.webChannelTransport || typeof global.QWebChannel !== 'function') {
      global.alert('web channel unavailable!');
      return;
    }
    this._connecting = true;
    new global.QWebChannel(global.qt.webChannelTransport, function (channel) {
      var o = channel.objects;
      self._connecting = false;
      self._adoptObjects(o.qkavexapp, o.ZMRSettings, o[self._pluginName]);
    });
  };

  KavexApp.prototype.startSignals = function () {
    var host = this.Interop();
    if (host) host.uiReady(this._pluginName);
  };

  KavexApp.prototype.setPluginName = function (name) { this._pluginName = name; };
  KavexApp.prototype.getPluginName = function () { return this._pluginName; };
  KavexApp.prototype.getPluginObject = function () { return this._plugin; };

  KavexApp.prototype.getCurrentLocale = function () { return 'XX'; };
  KavexApp.prototype.getDefaultLanguage = function () { return K.DEFAULT_LANGUAGE; };
  KavexApp.prototype.getPreferredLanguage = function () { return this._preferredLanguage; };

  KavexApp.prototype.setPreferredLanguage = function (language) {
    var lang = String(language || K.DEFAULT_LANGUAGE);
    var lower = lang.toLowerCase();
    // Traditional Chinese has no translation of its own: English reads better than Simplified.
    if (lower === 'zh-hant' || lower === 'zh-hk' || lower === 'zh-tw') lang = 'en';
    else lang = lang.substring(0, 2);
    this._preferredLanguage = lang;
    this.log('preferred language is ' + lang);
    if (K.CUSTOM_FONT_LANGUAGES.indexOf(lang) >= 0 && global.document && document.body) {
      document.body.classList.add('language-supported');
    }
  };

  KavexApp.prototype.getLocalizedStringsFilePath = function (language, region, plugin) {
    return (RESOURCE_KEYS[plugin] || '') + this.TRANSLATION_FOLDER + plugin + '.i18n.' + language + '_' +
      region + '.json';
  };

  KavexApp.prototype._languages = function () {
    var preferred = this._preferredLanguage || K.DEFAULT_LANGUAGE;
    return preferred === K.DEFAULT_LANGUAGE ? [preferred] : [preferred, K.DEFAULT_LANGUAGE];
  };

  KavexApp.prototype.loadLocalizedStrings = function (pluginList) {
    var self = this;
    pluginList.forEach(function (plugin) {
      self._languages().forEach(function (lang) {
        self.readFile(self.getLocalizedStringsFilePath(lang, self.getCurrentLocale(), plugin), function () {});
      });
    });
  };

  KavexApp.prototype._stringsText = function (plugin) {
    var langs = this._languages();
    for (var i = 0; i < langs.length; i++) {
      var key = this.getCacheKey(this.getLocalizedStringsFilePath(langs[i], this.getCurrentLocale(), plugin));
      var text = this._fileCache[key];
      if (typeof text === 'string' && text.length > 0) return text;
    }
    return null;
  };

  KavexApp.prototype.localizedStringsReady = function (plugin) {
    return this._stringsText(plugin) !== null;
  };

  KavexApp.prototype.getLocalizedStrings = function (plugin) {
    plugin = plugin || this._pluginName;
    var text = this._stringsText(plugin);
    if (text === null) {
      this.log('ERROR: Cannot find localized strings');
      return {};
    }
    return this.parseStringsFile(text);
  };

  KavexApp.prototype.parseStringsFile = function (data) {
    try {
      var parsed = JSON.parse(data);
      return (parsed && typeof parsed === 'object') ? parsed : {};
    } catch (e) {
      this.log('ERROR: Cannot parse strings file: ' + e);
      return {};
    }
  };

  // Looks up "SECTION.KEY" in the given plug-in's strings (framework's own first when no plug-in given)
  // and substitutes {NAME} parameters, escaped; the translation text itself is trusted markup.
  KavexApp.prototype.getString = function (path, params, plugin) {
    var text = this._lookUpString(path, plugin);
    if (text === undefined) return this.trusted(Base.escapeHtml(path));
    return this.trusted(this.formatString(text, params));
  };

  // The same look-up as plain text, {NAME} filled in as given, the path itself when missing: for
  // textContent and attributes, which need no escaping.
  KavexApp.prototype.getText = function (path, params, plugin) {
    var text = this._lookUpString(path, plugin);
    if (text === undefined) return String(path);
    return String(text).replace(/\{([A-Z0-9_]+)\}/g, function (whole, name) {
      return params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole;
    });
  };

  KavexApp.prototype._lookUpString = function (path, plugin) {
    var tables = plugin ? [this.getLocalizedStrings(plugin)]
      : [this.getLocalizedStrings(PLUGINS.DESKTOP), this.getLocalizedStrings(this._pluginName)];
    for (var t = 0; t < tables.length; t++) {
      var node = tables[t];
      var parts = String(path).split('.');
      for (var i = 0; i < parts.length && node !== undefined && node !== null; i++) node = node[parts[i]];
      if (typeof node === 'string') return node;
    }
    return undefined;
  };

  KavexApp.prototype.formatString = function (text, params) {
    if (!params) return text;
    return String(text).replace(/\{([A-Z0-9_]+)\}/g, function (whole, name) {
      if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
      var v = params[name];
      return v instanceof Base.TrustedMarkup ? v.html : Base.escapeHtml(v);
    });
  };

  KavexApp.prototype.getCacheKey = function (path) {
    var p = String(path);
    return p.substring(p.lastIndexOf('/'));
  };
  KavexApp.prototype.isJsonFile = function (path) { return /\.json$/i.test(String(path)); };
  KavexApp.prototype.isCacheInitialized = function () { return !!this._fileCache; };
  KavexApp.prototype.isFileInCache = function (key) {
    return Object.prototype.hasOwnProperty.call(this._fileCache, key);
  };
  KavexApp.prototype.getFileFromCache = function (key) { return this._fileCache[key]; };
  KavexApp.prototype.addFileToCache = function (key, text) { this._fileCache[key] = text; };

  KavexApp.prototype._resolvePath = function (path) {
    var m = /^(qrc-[^:\/]+):(.*)$/.exec(String(path));
    if (!m) return String(path);
    var host = this.Interop();
    var root = host ? String(host.qrc(m[1]) || '') : '';
    // Built-in resources keep their ":/..." form; a folder given on the command line replaces the key.
    if (root === '' || root.indexOf('qrc:') === 0) return ':' + m[2];
    return root + m[2];
  };

  KavexApp.prototype.readFile = function (path, callback) {
    var host = this.Interop();
    if (!host) return;
    var resolved = this._resolvePath(path);
    var key = this.getCacheKey(resolved);
    if (this.isFileInCache(key)) return;
    if (this.isJsonFile(resolved)) this.addFileToCache(key, '');
    var requestId = this._pluginName + (++this._readSequence);
    this._pendingReads[requestId] = callback;
    this.log('READING ' + resolved);
    host.readFile(resolved, requestId);
  };

  KavexApp.prototype.readFileCallback = function (payload) {
    var result;
    try {
      result = typeof payload === 'string' ? JSON.parse(payload) : payload;
    } catch (e) {
      return;
    }
    if (!result || !Object.prototype.hasOwnProperty.call(this._pendingReads, result.request_id)) return;
    var callback = this._pendingReads[result.request_id];
    delete this._pendingReads[result.request_id];
    var contents = typeof result.contents === 'string' ? result.contents : '';
    if (this.isJsonFile(result.file_path)) {
      var key = this.getCacheKey(result.file_path);
      if (contents.length > 0) this.log('caching ' + key + ' with length ' + contents.length);
      this.addFileToCache(key, contents);
    }
    try {
      if (typeof callback === 'function') callback(contents);
    } catch (e) {
      // A failing reader must not stop the page's other reads.
    }
  };

  KavexApp.prototype.getLocalStorageItem = function (storageKey) {
    var settings = this.Settings();
    if (!settings) return undefined;
    try {
      var text = settings.localStorage_getItem(storageKey);
      return text ? JSON.parse(text) : undefined;
    } catch (e) {
      return undefined;
    }
  };

  KavexApp.prototype.setLocalStorageItem = function (storageKey, storageValue) {
    var settings = this.Settings();
    if (settings) settings.localStorage_setItem(storageKey, JSON.stringify(storageValue));
  };

  KavexApp.prototype.log = function (msg, caller) {
    if (!this._connected || !this._host) return;
    var line = this._now().toFixed(3) + ': [' + (this._pluginName || 'Unknown') + '][' +
      (caller || 'anonymous') + '] ' + msg;
    try { this._host.logMessage(line); } catch (e) { /* logging never throws into the page */ }
  };

  KavexApp.prototype.hidePlugin = function (dest) {
    try {
      var host = this.Interop();
      if (!host) return;
      if (String(dest.target).toLowerCase() === 'quit') {
        host.quitApp();
      } else {
        host.showPluginWidget(dest.target, dest.data ? JSON.stringify(dest.data) : '{}', true);
      }
    } catch (e) {
      this.log('ERROR: ' + e, this._pluginName || this.className);
    }
  };

  // The page's start: connect, load strings, populate the classes, start the controller. The strings of
  // otherPlugins (whose dialogs or texts the page shows) are read into the cache first; an absent table
  // still answers, so a missing plug-in does not hold the page back.
  KavexApp.prototype.startPage = function (pluginName, controllerClassName, otherPlugins) {
    var self = this;
    this.setPluginName(pluginName);
    this.connectToServices();
    var asked = false;
    var pending = 0;
    var timer = setInterval(function () {
      if (!self._connected) return;
      var plugins = [PLUGINS.DESKTOP, pluginName];
      if (!asked) {
        asked = true;
        self.loadLocalizedStrings(plugins);
        (otherPlugins || []).forEach(function (plugin) {
          self._languages().forEach(function (lang) {
            var path = self.getLocalizedStringsFilePath(lang, self.getCurrentLocale(), plugin);
            if (self.isFileInCache(self.getCacheKey(path))) return;
            pending++;
            self.readFile(path, function () { pending--; });
          });
        });
      }
      if (pending > 0 || !self.localizedStringsReady(plugins[0]) || !self.localizedStringsReady(plugins[1])) return;
      clearInterval(timer);
      self.populateNamespace();
      self.initializeMenuSystem();
      var Controller = self.classes[controllerClassName];
      if (typeof Controller !== 'function') {
        self.log('ERROR: no controller class ' + controllerClassName);
        return;
      }
      self.controller = new Controller();
      self.controller.start();
    }, 10);
    return timer;
  };

  global.KavexAppClass = KavexApp;
  global.KavexApp = new KavexApp();
})(window);
