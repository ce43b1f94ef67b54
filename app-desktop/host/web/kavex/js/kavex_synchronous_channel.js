// Values a page needs at once: answered from the settings cache or read synchronously from the page objects.
(function (ZMR) {
  'use strict';
  var MANUAL_EDIT_DEFAULTS = [['audio', true], ['bumpers', true], ['crop', false], ['enhance', true],
    ['framing', false], ['gauges', true], ['slip', true], ['title', false], ['trim', false]];

  var KEYS = {
    FRAME_EXTRACTION_FRAME_RATE: 1, FRAME_EXTRACTION_FRAME_SCALE: 2, FRAME_INDEX_PLAYHEAD_LOCATION: 3,
    PLAYABLE_FRAME_COUNT: 4, GAUGE_ALPHA: 5, GAUGE_INDEX: 6, SELECTED_GAUGE_INDEX: 7, RESIZE_HANDLE_INDEX: 8,
    TELEMETRY_JSON: 9, METADATA: 13, FULL_SCREEN: 15, EXPORT_FRAME_HEIGHT: 20, EXPORT_FRAME_WIDTH: 21,
    EXPORT_FRAME_RATE: 22, EXPORT_FRAME_SCALE: 23, EXPORT_AUDIO_SAMPLE_RATE: 24, PLAYLIST_SOURCE: 25,
    FILE_AVAILABLE: 27, HIGHEST_FRAME_RATE: 28, HIGHEST_FRAME_SCALE: 29, HIGHEST_RES_WIDTH: 30,
    HIGHEST_RES_HEIGHT: 31, HIGHEST_AUDIO_SAMPLE: 32,
    ALLOW_ANALYTICS: 'AllowSendAnalytics', APP_VERSION: 'AppVersion', AUTO_DOWNLOAD: 'AutoDownloadUpdates',
    AUTO_LAUNCH: 'AutoLaunchZMR', AUTO_PLAY: 'AutoPlayVideos', AUTO_SYNC_TIME: 'AutoSyncCameraDateTime',
    AUTO_SYNC_TIME_SUPPRESS_DIALOG: 'GetCameraSyncDontShowDialog', AUTO_UPLOAD: 'AutoUploadToCloud',
    BATTERY_UPLOAD: 'UploadToCloudOnBattery', CAMERA_SYNC_SILENT: 'CameraSyncDontShowDialog',
    HW_ACCELERATION: 'UseHardwareAcceleration', LAUNCH_COUNTER: 'LaunchCounter', LOCALE: '__GetCurrentLocale',
    LOCALE_BCP47: '__GetLocaleBCP47Code', LOCALE_COUNTRY: '__GetLocaleCountryName',
    LOCALE_COUNTRY_CODE: 'LocaleCountryCode', LOCALE_LANGUAGE: '__GetLocaleLanguageCode',
    LOOP_PLAYBACK: 'LoopMediaPlayback', OFFLOAD_URI: 'OffloadDirectoryURI', SHOW_CLOUD: 'ShowCloudMedia',
    SHOW_UNAVAILABLE: 'ShowUnavailableMedia', TELEMETRY_UNITS: 'TelemetryUnits',
    MANUAL_EDIT_ENABLED: 'ManualEditEnabled', MANUAL_EDIT: 'ManualEdit', VESTRA_INSTALLED: 'KavexVestraInstalled'
  };

  // Reads of the table: [object, member, kind] where kind 'p' is a property and 'f' a call with the arguments.
  var SOURCES = {
    1: ['Player', 'frameExtractionPropertyFrameRate', 'p'], 2: ['Player', 'frameExtractionPropertyFrameScale', 'p'],
    3: ['Player', 'GetFrameIndexPlayheadLocation', 'f', 0],
    4: ['Player', 'GetTotalNumberOfPlayablePlayListFrames', 'f', 0], 5: ['Player', 'GetGaugeAlpha', 'f', 1],
    6: ['Player', 'GetGaugeIndexByName', 'f', 1], 7: ['Player', 'GetSelectedGaugeIndex', 'f', 4],
    8: ['Player', 'GetSelectedResizeHandleIndex', 'f', 5], 9: ['Player', 'GetTelemetryEntryJSON', 'f', 0],
    13: ['Metadata', 'Metadata', 'f', 1],
    20: ['Player', 'exportPropertyFrameHeight', 'p'], 21: ['Player', 'exportPropertyFrameWidth', 'p'],
    22: ['Player', 'exportPropertyFrameRate', 'p'], 23: ['Player', 'exportPropertyFrameScale', 'p'],
    24: ['Player', 'exportPropertyAudioSampleRate', 'p'], 25: ['Player', 'm_playlistSrc', 'p'],
    27: ['MediaServiceAPI', 'fileAvailable', 'f', 1],
    28: ['Player', 'highestResVisualPropertyFrameRate', 'p'], 29: ['Player', 'highestResVisualPropertyFrameScale', 'p'],
    30: ['Player', 'highestResVisualPropertyFrameWidth', 'p'], 31: ['Player', 'highestResVisualPropertyFrameHeight', 'p'],
    32: ['Player', 'highestResVisualPropertyAudioSampleRate', 'p'],
    AllowSendAnalytics: ['AppSettings', 'allow_analytics', 'p'], AppVersion: ['AppSettings', 'app_version', 'p'],
    AutoDownloadUpdates: ['AppSettings', 'auto_download', 'p'], AutoLaunchZMR: ['AppSettings', 'auto_launch', 'p'],
    AutoPlayVideos: ['AppSettings', 'auto_play', 'p'], AutoSyncCameraDateTime: ['AppSettings', 'auto_sync_time', 'p'],
    GetCameraSyncDontShowDialog: ['AppSettings', 'GetCameraSyncDontShowDialog', 'f', 1],
    AutoUploadToCloud: ['AppSettings', 'auto_upload', 'p'], UploadToCloudOnBattery: ['AppSettings', 'battery_upload', 'p'],
    UseHardwareAcceleration: ['AppSettings', 'hardware_acceleration', 'p'],
    LaunchCounter: ['AppSettings', 'launch_counter', 'p'], __GetCurrentLocale: ['AppSettings', 'locale', 'p'],
    __GetLocaleBCP47Code: ['AppSettings', 'locale_bcp47', 'p'], __GetLocaleCountryName: ['AppSettings', 'locale_country', 'p'],
    __GetLocaleLanguageCode: ['AppSettings', 'locale_language', 'p'],
    LoopMediaPlayback: ['AppSettings', 'loop_playback', 'p'], OffloadDirectoryURI: ['AppSettings', 'offload_uri', 'p'],
    ShowCloudMedia: ['AppSettings', 'show_cloud', 'p'], ShowUnavailableMedia: ['AppSettings', 'show_unavailable', 'p'],
    TelemetryUnits: ['AppSettings', 'telemetry_units', 'p'], KavexVestraInstalled: ['AppSettings', 'vestra_installed', 'p']
  };

  ZMR.createClass('child', 'KavexSynchronousChannel', function (ns) {
    var Base = ns.KavexModel;
    function KavexSynchronousChannel() {
      var self = this;
      Base.call(this);
      this.className = 'KavexSynchronousChannel';
      this._k = KEYS;
      this._cache = {};
      this._reverseKeys = null;
      var settings = this.AppSettings();
      if (settings && settings.GlobalSettingUpdate && settings.GlobalSettingUpdate.connect) {
        settings.GlobalSettingUpdate.connect(function (payload) { self.updateSettingsCache(payload); });
      }
    }
    var P = KavexSynchronousChannel.prototype = Object.create(Base.prototype);
    P.constructor = KavexSynchronousChannel;

    P.getValue = function (k, args) {
      if (Object.prototype.hasOwnProperty.call(this._cache, k)) return this._cache[k];
      try {
        return this.synchronousTransaction(k, args);
      } catch (e) {
        this.log('ERROR! ' + e);
        return null;
      }
    };

    P.synchronousTransaction = function (k, args) {
      args = args || [];
      if (k === KEYS.MANUAL_EDIT) return this._manualEdit();
      if (k === KEYS.MANUAL_EDIT_ENABLED) return this._manualEditEnabled();
      var src = SOURCES[k];
      if (!src) return undefined;
      var obj = this[src[0]]();
      if (!obj) throw new Error('no ' + src[0] + ' object for ' + k);
      var value = src[2] === 'p' ? obj[src[1]] : obj[src[1]].apply(obj, args.slice(0, src[3]));
      if (k === KEYS.LOCALE_COUNTRY_CODE) this._cache[k] = value;
      return value;
    };

    P._manualEdit = function () {
      var features = {};
      try {
        features = JSON.parse(this.AppSettings().features_json) || {};
      } catch (e) {
        features = {};
      }
      var manual = (features.manualEdit && typeof features.manualEdit === 'object') ? features.manualEdit : {};
      // The features' own flags keep their order; the missing ones follow from the defaults.
      var result = {};
      Object.keys(manual).forEach(function (k) { result[k] = manual[k]; });
      MANUAL_EDIT_DEFAULTS.forEach(function (d) {
        if (!Object.prototype.hasOwnProperty.call(result, d[0])) result[d[0]] = d[1];
      });
      this._cache[KEYS.MANUAL_EDIT] = result;
      return result;
    };

    P._manualEditEnabled = function () {
      var manual = this.getValue(KEYS.MANUAL_EDIT);
      var value = manual;
      if (manual && typeof manual === 'object') {
        value = undefined;
        var names = Object.keys(manual);
        for (var i = 0; i < names.length; i++) if (manual[names[i]] === true) { value = names[i]; break; }
      }
      this._cache[KEYS.MANUAL_EDIT_ENABLED] = value;
      return value;
    };

    P.updateSettingsCache = function (payload) {
      var update;
      try {
        update = typeof payload === 'string' ? JSON.parse(payload) : payload;
      } catch (e) {
        // The update is dropped, and the page's cached settings stay old: this line is the only trace.
        this.log('ERROR! cannot parse settings update: ' + e);
        return;
      }
      if (!update || typeof update !== 'object') return;
      if (!this._reverseKeys) {
        this._reverseKeys = {};
        var self = this;
        Object.keys(KEYS).forEach(function (name) { self._reverseKeys[KEYS[name]] = true; });
      }
      for (var key in update) {
        if (!Object.prototype.hasOwnProperty.call(update, key)) continue;
        if (!this._reverseKeys[key]) {
          this.log('WARNING: signal received for unknown settings property ' + key);
          continue;
        }
        this._cache[key] = update[key];
      }
    };
    ns.KavexSynchronousChannel = KavexSynchronousChannel;
  });
})(window.KavexApp);
