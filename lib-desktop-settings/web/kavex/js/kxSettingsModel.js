// The settings page's model: the settings state it publishes, the writes of
// changed settings, the watched-folder list and the share permissions, all
// through the page bridges and the host's settings object.
(function (ZMR) {
  'use strict';

  function parseJson(json) {
    if (typeof json !== 'string') return json && typeof json === 'object' ? json : null;
    try { return JSON.parse(json); } catch (e) { return null; }
  }
  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

  ZMR.createClass('child', 'KavexSettingsModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexSettingsConstants;
    var T = C.TOPICS;
    var K = ZMR._k;

    function KavexSettingsModel() {
      Base.call(this);
      this.className = 'KavexSettingsModel';
      this.offload_dir = '';
      this.tokens = {};
      this.analytics_opt = undefined;
      this.channel = new ns.KavexSynchronousChannel();
      this.initializeListeners();
      var settings = this.AppSettings();
      try {
        if (settings && settings.GetOffloadDirectory) settings.GetOffloadDirectory();
      } catch (e) {
        this.log('ERROR: ' + e);
      }
      this.systemReady(true);
    }
    var P = KavexSettingsModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexSettingsModel;

    function connect(obj, signal, fn) {
      if (obj && obj[signal] && obj[signal].connect) obj[signal].connect(fn);
    }
    // A bridge call that a missing or failing bridge turns into a log line.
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

    P.initializeListeners = function () {
      var self = this;
      connect(this.AppSettings(), 'GlobalSettingUpdate', function (json) { self.onSettingUpdate(json); });
      connect(this.System(), 'SetWatchFolder', function (path) {
        ZMR.publish(T.SET_WATCH_FOLDER, { path: String(path) });
      });
      connect(this.System(), 'OffloadFolderRefused', function (path, reason) {
        ZMR.publish(T.OFFLOAD_FOLDER_REFUSED, { path: String(path), reason: String(reason) });
      });
      var folders = this.FolderServiceAPI();
      connect(folders, 'GetWatchFoldersListResponse', function (json) { self.onWatchFolders(json); });
      connect(folders, 'IndexWatchFolderFinish', function (json) {
        var d = parseJson(json);
        if (d && typeof d.folder_path === 'string') ZMR.publish(T.FINISH_INDEX, { folder_path: d.folder_path });
      });
      connect(this.ShareServiceAPI(), 'AccessTokenUpdate', function (json) {
        var d = parseJson(json);
        if (d) self.tokens = d;
      });
      connect(this.Plugin(), 'onPluginShow', function () { self.onPluginShow(); });

      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(K.PLUGIN_READY, this.onPageReady);
      on(K.AUTH_TRANSITION, function (d) {
        if (d && own(d, 'analytics_opt')) this.analytics_opt = d.analytics_opt;
        this.publishSettings();
      });
      on(T.CHANGE_SETTINGS, this.writeSettings);
      on(T.CHECK_UPDATE, function () { this.call(this.AppSettings(), 'CheckForUpdatesNow'); });
      on(T.REFRESH_WATCH_FOLDER, function (d) {
        if (d && d.path) this.call(this.FolderServiceAPI(), 'IndexWatchFolder', String(d.path));
      });
      on(T.REMOVE_FOLDER_BUTTON, this.removeSelectedFolders);
      on(T.REMOVE_WATCH_FOLDER, function (d) {
        if (d && d.reference_number !== undefined) {
          this.call(this.FolderServiceAPI(), 'DeleteWatchFolder', Number(d.reference_number));
        }
      });
      on(T.SHARE_LOGOUT, function (d) {
        if (d && d.share) this.call(this.ShareServiceAPI(), 'ClearCredentials', String(d.share));
      });
    };

    P.requestFolders = function () { this.call(this.FolderServiceAPI(), 'GetWatchFolderListRequest'); };
    P.requestTokens = function () { this.call(this.ShareServiceAPI(), 'EmitAccessTokenSignal'); };

    P.onPageReady = function () {
      this.requestFolders();
      this.requestTokens();
      ZMR.publish(T.CHANGE_VIEW, { view: C.VIEWS.GENERAL });
    };

    P.onPluginShow = function () {
      var self = this;
      this.requestTokens();
      this.requestFolders();
      var menu = this.Menu();
      if (menu && menu.setSettingsMenuOptions) menu.setSettingsMenuOptions();
      this.call(this.ShareServiceAPI(), 'ResumeUploads');
      this.call(this.MediaServiceAPI(), 'ResumeSync');
      // The token cache answers through a queued signal: publish after it arrived.
      setTimeout(function () {
        self.publishSettings();
        ZMR.publish(T.CHANGE_VIEW, { view: C.VIEWS.GENERAL });
      }, 0);
    };

    P.onSettingUpdate = function (json) {
      var d = parseJson(json);
      if (!d) return;
      if (own(d, 'OffloadDirectoryURI')) this.offload_dir = String(d.OffloadDirectoryURI || '');
      if (own(d, 'AllowSendAnalytics')) this.call(this.IdentityServiceAPI(), 'SetCloudAnalyticsOpt', d.AllowSendAnalytics === true);
    };

    P.settingsState = function () {
      var ch = this.channel;
      var k = ch._k;
      var read = function (key) { return ch.getValue(key); };
      return {
        app_version: read(k.APP_VERSION),
        offload_dir: this.offload_dir,
        auto_launch: read(k.AUTO_LAUNCH) === true,
        auto_update: read(k.AUTO_DOWNLOAD) === true,
        auto_play: read(k.AUTO_PLAY) === true,
        date_time: read(k.AUTO_SYNC_TIME) === true,
        auto_upload: read(k.AUTO_UPLOAD) === true,
        upload_on_battery: read(k.BATTERY_UPLOAD) === true,
        facebook_login: this.tokens[C.SHARE_TYPES.FACEBOOK] === true,
        youtube_login: this.tokens[C.SHARE_TYPES.YOUTUBE] === true,
        locale_langcode: read(k.LOCALE_LANGUAGE),
        locale_bcp47code: read(k.LOCALE_BCP47),
        locale_countryname: read(k.LOCALE_COUNTRY),
        telemetry_units: read(k.TELEMETRY_UNITS) === C.UNITS.METRIC ? C.UNITS.METRIC : C.UNITS.IMPERIAL,
        analytics: read(k.ALLOW_ANALYTICS) === true
      };
    };

    P.publishSettings = function () { ZMR.publish(T.PUBLISH_SETTINGS, this.settingsState()); };

    P.writeSettings = function (d) {
      if (!d || typeof d !== 'object') return;
      var self = this;
      var settings = this.AppSettings();
      Object.keys(C.SETTERS).forEach(function (member) {
        if (own(d, member)) self.call(settings, C.SETTERS[member], d[member]);
      });
      if (own(d, 'analytics')) {
        var when = own(d, 'analytics_date') ? Number(d.analytics_date) : Math.floor(Date.now() / 1000);
        this.call(settings, 'SetAllowSendAnalyticsFromSettings', d.analytics === true, when);
      }
    };

    P.onWatchFolders = function (json) {
      var d = parseJson(json);
      var list = d && Array.isArray(d.watch_folder_list) ? d.watch_folder_list : [];
      ZMR.publish(T.WATCH_FOLDER_DATA, { folders: list });
    };

    // The selected rows of the folder table are the ones the user confirmed removing.
    P.removeSelectedFolders = function () {
      var rows = document.querySelectorAll('.settings--folder-row.selected');
      Array.prototype.forEach.call(rows, function (row) {
        ZMR.publish(T.REMOVE_WATCH_FOLDER, { reference_number: row.getAttribute('data-reference') });
      });
    };

    ns.KavexSettingsModel = KavexSettingsModel;
  });
})(window.KavexApp);
