// Page analytics: event names, sending through the host, time stamps, sequence ids and shared reports.
(function (ZMR, global) {
  'use strict';
  var C = {
    ST_EVENT_CATEGORY: 'veduviruvuz', ML_EVENT_CATEGORY: 'media_library', PLAYER_EVENT_CATEGORY: 'player',
    MUSIC_BUTTON_CLICK: 'music_button_click', ADD_MUSIC_TO_VIDEO: 'add_music_to_video', SORT_MUSIC: 'sort_music',
    MUSIC_TAB_PAGEVIEW: 'music_tab_pageview', RECENTLY_ADDED_PAGEVIEW: 'recently_added_pageview',
    CLEAR_STORY_TELLER_CLICK: 'clear_story_teller_click', OPEN_START: 'open_start', OPEN_FINISH: 'open_finish',
    EXIT_START: 'exit_start', EXIT_FINISH: 'exit_finish', SAVE_START: 'save_start', SAVE_CANCEL: 'save_cancel',
    PREVIEW: 'preview', OPEN_IN_ML: 'open_in_ml', MOMENT_STATE: 'moment_state', TUTORIAL_MODAL_CLICK: 'tutorial_modal_click',
    PREF_AUTO_UPLOAD_CLOUD: 'user_preferences_auto_upload_cloud', PREF_ALLOW_TRANSFER_BATTERY: 'user_preferences_allow_trasfer_battery',
    PREF_AUTO_DOWNLOAD: 'user_preferences_auto_download', PREF_AUTO_IMPORT: 'user_preferences_auto_import',
    PREF_AUTO_DELETE_AFTER_IMPORT: 'user_preferences_auto_delete_after_import', PREF_AUTO_PLAY: 'user_preferences_auto_play',
    PREF_ANALYTICS_OPT: 'user_preferences_analytics_opt',
    MENU_ONLINE_SUPPORT_CLICK: 'menu_online_support_click', MENU_SEND_FEEDBACK_CLICK: 'menu_send_feedback_click',
    MENU_SHOW_AVAILABLE_MEDIA: 'menu_show_available_media', MENU_HIDE_CLOUD_MEDIA: 'menu_hide_cloud_media',
    ML_START: 'media_library_start', ML_FINISH: 'media_library_finish', ML_SHARE_MODAL_OPEN: 'media_library_share_modal_open',
    ML_DOWNLOAD_CLOUD_CONTENT_CLICK: 'media_library_download_cloud_content_click',
    EXTRACT_PHOTO_START: 'extract_photo_start', EXTRACT_PHOTO_FINISH: 'extract_photo_finish',
    EXTRACT_PHOTO_CANCEL: 'extract_photo_cancel', VIEW_START: 'view_start', VIEW_FINISH: 'view_finish',
    ROTATE_MEDIA: 'rotate_media', CLIP_START: 'clip_start', CLIP_FINISH: 'clip_finish', CLIP_CANCEL: 'clip_cancel',
    LUMITAG_BUTTON_CLICK: 'lumitag_button_click', TELEMETRY_ICON_VISIBLE: 'telemetry_icon_visible',
    TELEMETRY_MODAL_OPEN: 'telemetry_modal_open', TELEMETRY_MODAL_CLOSED: 'telemetry_modal_closed',
    MEDIA_DELETE_START: 'media_delete_start', MEDIA_DELETE_FINISH: 'media_delete_finish', OPEN_IN_DIRECTORY: 'open_in_directory',
    CLOUD_SETTINGS: 'cloud_settings', STORY_TELLER_ADD_TO_VIDEO: 'story_teller_add_to_video',
    SECOND_LAUNCH_AUTO: 'second_launch_auto', LOCAL: 'local', CLOUD: 'cloud', VIEW: 'view', TAB: 'tab',
    TABS: { ALL_TRACKS: 'all_tracks_tab', RECENTLY_ADDED: 'recently_added_tab' },
    PLAYHEAD_POSITION: 'playhead_position', TRACK_NAME: 'track_name', ORIGIN: 'action_origin_id',
    TELEMETRY_ENABLED_FLAG: 'telemetry_enabled_flag'
  };
  var ORIGINS = { KavexUIHeaderMediaEditorToggle: 'ml_editor_button', KavexUIMediaContextMenu: 'ml_thumbnail_context_menu',
    KavexUIMediaThumbnailControls: 'ml_thumbnail_task_bar', KavexMenu: 'ml_view_menu', KavexPlayerModel: 'player_menu',
    KavexUIAlert: 'ml_alert_drawer', KavexUINotification: 'ml_cta' };

  // The engine's own crypto.randomUUID makes the same version-4 ids where a page loaded no uuid library.
  function newUuid() {
    if (global.uuid && typeof global.uuid.v4 === 'function') return global.uuid.v4();
    return global.crypto.randomUUID();
  }

  ZMR.createClass('base', 'KavexAnalyticsConstants', function (ns) { ns.KavexAnalyticsConstants = C; });

  ZMR.createClass('base', 'KavexAnalytics', function (ns) {
    function KavexAnalytics() {
      if (!(global.uuid && global.uuid.v4) && !(global.crypto && global.crypto.randomUUID)) {
        throw new Error('uuid library is missing');
      }
      this.className = this.className || 'KavexAnalytics';
      this.k = C;
      this.sessions = {};
      this.store = {};
      this.debug = false;
    }
    var P = KavexAnalytics.prototype;
    P._host = function () { return ZMR.Interop(); };
    P.send = function (topic, data) {
      var host = this._host();
      var text = JSON.stringify(data || {});
      setTimeout(function () { if (host) host.sendAnalytic(topic, text); }, 0);
    };
    P.send2 = function (data) {
      var d = data || {};
      d.event_action_ts = this.toKXTimeString();
      var host = this._host();
      var text = JSON.stringify({ event: d });
      setTimeout(function () { if (host) host.sendAnalytic2(text); }, 0);
    };
    P.pad = function (number, wantedLength, padLeft) {
      var s = String(number);
      while (s.length < wantedLength) s = padLeft === false ? s + '0' : '0' + s;
      return s;
    };
    P.toKXTimeString = function (date) {
      var d = date || new Date();
      return d.getUTCFullYear() + '-' + this.pad(d.getUTCMonth() + 1, 2) + '-' + this.pad(d.getUTCDate(), 2) + 'T' +
        this.pad(d.getUTCHours(), 2) + ':' + this.pad(d.getUTCMinutes(), 2) + ':' + this.pad(d.getUTCSeconds(), 2) + '.' +
        this.pad(d.getUTCMilliseconds(), 3) + '000Z';
    };
    P.beginSession = function (topic) { return (this.sessions[topic] = newUuid()); };
    P.endSession = function (topic) { delete this.sessions[topic]; };
    P.hasSession = function (topic) { return Object.prototype.hasOwnProperty.call(this.sessions, topic); };
    P.getSession = function (topic) { return this.sessions[topic]; };
    P.setSession = function (topic, uuid) { this.sessions[topic] = uuid; };
    P.setValue = function (k, v) {
      if (!k) { this.log('ERROR! Cannot set value without key'); return; }
      this.store[k] = v;
    };
    P.getValue = function (k) { return this.store[k]; };
    P.log = function (msg, obj) {
      ZMR.log(obj !== undefined ? msg + ':  ' + JSON.stringify(obj) : msg, this.className);
    };
    P.toTime = function (duration) {
      var s = Math.floor(Number(duration) || 0);
      if (s <= 0) s += 1;
      var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
      return (h > 0 ? this.pad(h, 2) + ':' + this.pad(m, 2) : String(m)) + ':' + this.pad(sec, 2);
    };
    ns.KavexAnalytics = KavexAnalytics;
  });

  ZMR.createClass('child', 'KavexAnalyticsCommon', function (ns) {
    var Base = ns.KavexAnalytics;
    function KavexAnalyticsCommon() {
      this.className = 'KavexAnalyticsCommon';
      Base.call(this);
      this.sessionId = newUuid();
    }
    var P = KavexAnalyticsCommon.prototype = Object.create(Base.prototype);
    P.constructor = KavexAnalyticsCommon;
    P.initializeMediaTypeCounters = function () {
      var zero = function () { return { video: 0, still: 0, timelapse: 0, burst: 0, chaptered: 0, looping: 0 }; };
      return { local: zero(), cloud: zero() };
    };
    P._count = function (media, onlyCloud) {
      var c = this.initializeMediaTypeCounters();
      (media || []).forEach(function (m) {
        var where = /^http/.test(String(m.file_path || '')) ? 'cloud' : 'local';
        if (onlyCloud && where !== 'cloud') return;
        if (Object.prototype.hasOwnProperty.call(c[where], m.subtype)) c[where][m.subtype]++;
      });
      return c;
    };
    P.deleteMedia = function (media, origin) {
      var c = this._count(media);
      this.send(C.MEDIA_DELETE_START, { session_id: this.sessionId, action_origin_id: origin,
        totalPictures: c.local.still, totalVideos: c.local.video, totalTimeLapse: c.local.timelapse,
        totalBurst: c.local.burst, totalChapterVideo: c.local.chaptered, totalLoopingVideo: c.local.looping,
        totalCloudPictures: c.cloud.still, totalCloudVideos: c.cloud.video, totalCloudTimeLapse: c.cloud.timelapse,
        totalCloudBurst: c.cloud.burst, totalCloudChapterVideo: c.cloud.chaptered, totalCloudLoopingVideos: c.cloud.looping });
    };
    P.downloadMedia = function (media, origin) {
      if (origin !== 'context_menu_click') return;
      var session = this.beginSession(C.ML_DOWNLOAD_CLOUD_CONTENT_CLICK);
      var c = this._count(media, true).cloud;
      this.send(C.ML_DOWNLOAD_CLOUD_CONTENT_CLICK, { session_id: session, action_origin_id: origin,
        totalVideos: c.video, totalPictures: c.still, totalTimeLapse: c.timelapse, totalBurst: c.burst });
    };
    P.showMediaInFolder = function (origin) { this.send(C.OPEN_IN_DIRECTORY, { action_origin_id: origin }); };
    P.beginShare = function (origin) {
      var names = { KavexStoryPlugin: 'story_teller', KavexPlayerPlugin: 'player', KavexCatalogPlugin: 'media_library' };
      var o = names[origin] || origin;
      var session = this.beginSession(C.ML_SHARE_MODAL_OPEN);
      this.send(C.ML_SHARE_MODAL_OPEN, { session_id: session, action_origin_id: o });
    };
    P.getEffectiveMediaType = function (type, subtype) {
      if (type === 'photo' && subtype === 'timelapse') return 'photo_timelapse';
      if (type === 'video' && subtype === 'timelapse') return 'video_timelapse';
      if (type === 'photo' && subtype === 'still') return 'photo';
      if (type === 'photo' && subtype === 'export') return 'extract';
      return subtype;
    };
    P.getDefaultGauges = function () {
      var gauges = (ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {}).TELEMETRY_GAUGES || {};
      var out = {};
      Object.keys(gauges).forEach(function (name) { out[name.toLowerCase().replace(/ /g, '_')] = 'disabled'; });
      return out;
    };
    P.getGauges = function (gauges) {
      var out = {};
      (gauges || []).forEach(function (g) {
        out[String(g.name).toLowerCase().replace(/ /g, '_')] = g.visible ? 'enabled' : 'disabled';
      });
      return out;
    };
    P.getTelemetry = function (source, gauges) {
      var flag = source && source.has_telemetry !== undefined ? String(source.has_telemetry) : 'false';
      var out = flag === 'false' || !gauges || !gauges.length ? this.getDefaultGauges() : this.getGauges(gauges);
      out[C.TELEMETRY_ENABLED_FLAG] = flag;
      return out;
    };
    P.beginOpenVeduviruvuz = function (origin, auto) {
      var o = origin ? (ORIGINS[origin] || origin) : 'unknown';
      this.send2({ event_category: C.ST_EVENT_CATEGORY, event_type: C.OPEN_START, session_id: this.sessionId,
        action_origin_id: o, auto_import_flag: auto });
    };
    P.endExitVeduviruvuz = function (session, keep) {
      this.send2({ event_category: C.ST_EVENT_CATEGORY, event_type: C.EXIT_FINISH, session_id: session,
        prompt_selection_text: keep === 'true' ? 'keep' : 'not_keep' });
    };
    P.clickTutorial = function (session, origin) {
      this.send2({ event_category: C.ST_EVENT_CATEGORY, event_type: C.TUTORIAL_MODAL_CLICK, session_id: session,
        action_origin_id: origin === 'KavexMenu' ? 'help_menu' : 'modal' });
    };
    ns.KavexAnalyticsCommon = KavexAnalyticsCommon;
  });
})(window.KavexApp, window);
