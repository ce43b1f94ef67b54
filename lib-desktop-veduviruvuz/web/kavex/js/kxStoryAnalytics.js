// The storyteller's usage events: what was opened, previewed, chosen, cleared and saved, each with the
// storyteller session. The story model owns the one instance; it follows the page's topics itself and the
// models call it where an event needs their data (opening, saving, the moments of an export).
(function (ZMR) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  function twoDigits(x) { return Number(Number(x).toPrecision(2)); }
  function whole(x) { return String(Math.round(num(x, 0))); }

  var ORIGINS = { KavexUIHeaderMediaEditorToggle: 'st_media_button', KavexMenu: 'application_menu' };
  var VIDEO_COUNTS = { chaptered: 'total_chapter_video_metric', clip: 'total_clips_metric', edit: 'total_edits_metric',
    'export': 'total_exports_metric', looping: 'total_looping_video_metric', timelapse: 'total_video_time_lapse_metric' };
  var PHOTO_COUNTS = { burst: 'total_burst_metric', 'export': 'total_extracts_metric', still: 'total_pictures_metric',
    timelapse: 'total_time_lapse_metric' };
  var COUNTS = ['total_pictures_metric', 'total_videos_metric', 'total_burst_metric', 'total_video_time_lapse_metric',
    'total_time_lapse_metric', 'total_chapter_video_metric', 'total_looping_video_metric', 'total_clips_metric',
    'total_edits_metric', 'total_exports_metric', 'total_extracts_metric'];

  ZMR.createClass('grandchild', 'KavexStoryAnalytics', function (ns) {
    var Base = ns.KavexAnalyticsCommon;
    var C = ns.KavexStoryConstants;
    var A = ns.KavexAnalyticsConstants;

    function KavexStoryAnalytics() {
      Base.call(this);
      this.className = 'KavexStoryAnalytics';
      this.beginSession(this.className);
      this.setValue(A.VIEW, C.VIEW_EDIT);
      this.setValue(A.TAB, A.TABS.ALL_TRACKS);
      this.setValue(A.PLAYHEAD_POSITION, 0);
      this.snapshot = {};
      this.edited = {};
      this.started = false;
      this.previewing = false;
      this.sampling = false;
      this.music = null;
      this.storyboard = null;
      this.manualEdit = null;
      this.listen();
    }
    var P = KavexStoryAnalytics.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryAnalytics;

    P.session = function () { return this.getSession(this.className); };
    P.setStorySession = function (uuid) { if (uuid) this.setSession(this.className, String(uuid)); };

    P.event = function (type, fields, category) {
      var e = { event_category: category || A.ST_EVENT_CATEGORY, event_type: type, session_id: this.session() };
      Object.keys(fields || {}).forEach(function (k) { e[k] = fields[k]; });
      this.send2(e);
      return e;
    };

    P.listen = function () {
      var self = this;
      var on = ZMR.subscriberOf(self);
      on(C.MODEL_PUBLISH_MUSIC, function (b) { this.music = b; });
      on(C.STORYBOARD_READY, function (b) { this.storyboard = b; });
      on(C.MANUAL_EDIT_READY, function (b) { this.manualEdit = b; });
      on(C.USER_APPLY_MOMENT, function () {
        var m = this.manualEdit && this.manualEdit.getMoment();
        if (m) this.edited[m.id] = true;
      });
      on(C.USER_UPDATE_STORYBOARD, function (d) {
        if (!this.started || d.action !== C.USER_ADD_MOMENT || !d.moment) return;
        var id = d.moment.id;
        var m = (d.moments || []).filter(function (x) { return x.id === id; })[0];
        if (m) this.snapshot[id] = this.snapshotOf(m);
      });
      on(C.MODEL_SET_PLAYHEAD, function (d) { if (isFinite(Number(d.position))) this.setValue(A.PLAYHEAD_POSITION, Number(d.position)); });
      on(C.USER_PREVIEW_STORYBOARD, function () { this.previewing = true; });
      on(C.USER_PAUSE_STORYBOARD, function () { if (this.previewing) this.preview(); this.previewing = false; });
      on(C.USER_CHANGE_TRACK, function (d) { this.sampling = d.is_active === true && d.add_to_video !== true; });
      on(C.MODEL_MUSIC_PREVIEW_STOPPED, function () { if (this.sampling) this.preview(); this.sampling = false; });
      on(C.USER_SELECT_TRACK, this.onSelectTrack);
      on(C.USER_CLICKED_ALL_TRACKS, function () { this.setValue(A.TAB, A.TABS.ALL_TRACKS); this.event(A.MUSIC_TAB_PAGEVIEW); });
      on(C.USER_CLICKED_RECENT_TRACKS, function () {
        this.setValue(A.TAB, A.TABS.RECENTLY_ADDED);
        this.event(A.RECENTLY_ADDED_PAGEVIEW);
      });
      on(C.USER_SELECT_TAG, function (d) { if (d.filtered_track_ids === undefined) this.event(A.SORT_MUSIC, { music_category: String(d.en_tag || d.tag || '') }); });
      on(C.USER_RESET, function (d) { if (d.confirmed === true && d.storyboard_only === true) this.event(A.CLEAR_STORY_TELLER_CLICK); });
      // Starting over goes back to the media library too, so it is counted there.
      on(ZMR._k.USER_VIEW_MEDIA, function (d) { this.exitStart(d.referer); });
      on(C.USER_VIEW_TUTORIALS, function () { this.clickTutorial(this.session(), 'KavexStoryModel'); });
    };

    P.onSelectTrack = function (d) {
      var item = d.catalog_id !== undefined && this.music ? this.music.getCatalogItem(d.catalog_id) : null;
      if (d.view !== undefined && d.view !== this.getValue(A.VIEW)) {
        if (this.previewing || this.sampling) this.preview();
        this.setValue(A.VIEW, d.view);
        if (d.view === C.VIEW_MUSIC) this.event(A.MUSIC_TAB_PAGEVIEW);
      }
      if (d.origin === 'KavexUIStoryMusicButton') this.event(A.MUSIC_BUTTON_CLICK);
      if (item && d.add_to_video !== true) this.setValue(A.TRACK_NAME, String(item.title || ''));
      if (item && d.add_to_video === true && d.from_click === true) {
        var track = this.music.getCurrentTrack();
        this.event(A.ADD_MUSIC_TO_VIDEO, { music_title_text: String(item.title || ''),
          music_duration_text: this.toTime(track ? track.duration_seconds : 0) });
      }
    };

    // ---- the events the models ask for

    P.start = function (playable) {
      var self = this;
      this.started = true;
      this.setValue(A.VIEW, C.VIEW_EDIT);
      this.setValue(A.TAB, A.TABS.ALL_TRACKS);
      this.snapshot = {};
      (playable || []).forEach(function (m) { self.snapshot[m.id] = self.snapshotOf(m); });
    };

    // A storyboard moment (timing inside) or a moment-info record (point_in, music_seconds).
    P.snapshotOf = function (m) {
      var pointIn = m.point_in !== undefined ? m.point_in : (m.timing ? m.timing.clip_in_time : 0);
      return { point_in: num(pointIn, 0), audio_mix: copy(m.audio_mix), effects: copy(m.effects) || {} };
    };

    P.openFinish = function (records) {
      var list = records || [];
      var e = { files_added_count_metric: String(list.length) };
      var durations = list.map(function (r) { return num(r.duration, 0); });
      var sizes = list.map(function (r) { return num(r.file_size, 0); });
      var sum = function (a) { return a.reduce(function (x, y) { return x + y; }, 0); };
      e.files_added_total_bytes_metric = whole(sum(sizes));
      e.files_added_average_duration_metric = whole(list.length ? sum(durations) / list.length : 0);
      e.files_added_max_duration_metric = whole(list.length ? Math.max.apply(null, durations) : 0);
      e.files_added_min_duration_metric = whole(list.length ? Math.min.apply(null, durations) : 0);
      e.files_added_total_duration_metric = whole(sum(durations));
      e.files_added_max_bytes_metric = whole(list.length ? Math.max.apply(null, sizes) : 0);
      e.files_added_min_bytes_metric = whole(list.length ? Math.min.apply(null, sizes) : 0);
      COUNTS.forEach(function (k) { e[k] = 0; });
      list.forEach(function (r) {
        var table = r.type === 'photo' ? PHOTO_COUNTS : VIDEO_COUNTS;
        var key = table[r.subtype] || (r.type === 'photo' ? 'total_pictures_metric' : 'total_videos_metric');
        e[key]++;
      });
      e.error_text = list.length === 0 ? 'Invalid file(s).' : '';
      return this.event(A.OPEN_FINISH, e);
    };

    P.exitStart = function (referer) {
      return this.event(A.EXIT_START, { action_origin_id: ORIGINS[referer] || 'unknown' });
    };
    P.openInMediaLibrary = function (referer) {
      return this.event(A.OPEN_IN_ML, { action_origin_id: referer === 'KavexUIHeaderMediaEditorToggle' ? 'st_media_button' : 'unknown' },
        A.ML_EVENT_CATEGORY);
    };
    P.saveStart = function (outroUsed) { return this.event(A.SAVE_START, { outro_used: outroUsed ? 'true' : 'false' }); };
    P.saveCancel = function () { return this.event(A.SAVE_CANCEL); };

    P.preview = function () {
      var view = this.getValue(A.VIEW);
      var song = this.music ? this.music.getCurrentSongMetadata() : null;
      var title = view === C.VIEW_MUSIC && this.getValue(A.TRACK_NAME) ? this.getValue(A.TRACK_NAME) : (song ? song.title : '');
      var position = num(this.getValue(A.PLAYHEAD_POSITION), 0);
      var board = this.storyboard ? this.storyboard.getStoryboard() : null;
      return this.event(A.PREVIEW, {
        action_origin_id: view === C.VIEW_EDIT ? 'preview_button' : String(this.getValue(A.TAB)),
        music_title_text: String(title || ''), music_duration_text: this.toTime(song ? song.duration : 0),
        music_percentage_played_metric: Math.round(position * 100) + '%',
        moments_count_metric: board ? board.playable_moments.length : 0 });
    };

    // One event per playable moment of an export: what was edited since the story was restored.
    P.momentState = function (info, media) {
      var m = info || {};
      var snap = this.snapshot[m.id];
      var fx = m.effects || {};
      var e = { manual_edit: this.edited[m.id] === true, slip_change: false, source_volume_change: 0.0,
        music_volume_change: 1.0, rotate_media: 0 };
      if (snap) e.slip_change = twoDigits(m.point_in) !== twoDigits(snap.point_in);
      var now = m.audio_mix, then = snap ? snap.audio_mix : null;
      var self = this;
      var mixValue = function (key, fallback) {
        var v;
        if (now && then) v = Math.abs(Number(now[key]) - Number(then[key]));
        else if (now || then) v = Number((now || then)[key]);
        else return fallback;
        if (!isFinite(v)) {
          self.log('ERROR: volume change of ' + key + ' is not a number');
          return 0.0;
        }
        return twoDigits(v);
      };
      e.source_volume_change = mixValue('source', 0.0);
      e.music_volume_change = mixValue('music', 1.0);
      // A side without a framing effect has the framing's default rotation 0, so a first rotation reports its angle.
      var rotation = function (effects) { return effects && effects.framing ? num(effects.framing.rotation, 0) : 0; };
      var a = rotation(fx), b = rotation(snap ? snap.effects : null);
      if (a !== b) e.rotate_media = Math.abs(a - b);
      var amount = function (key) { return fx[key] && isFinite(Number(fx[key].amount)) ? twoDigits(fx[key].amount) : 1.0; };
      e.brightness_value = amount('enhance_brightness');
      e.shadow_value = amount('enhance_shadows');
      e.vibrance_value = amount('enhance_vibrance');
      e.contrast_value = amount('enhance_contrast');
      var w = fx.enhance_warmth;
      e.warmth_value = !!w && ['rgain', 'ggain', 'bgain'].some(function (k) { return w[k] !== undefined && Number(w[k]) !== 1; });
      var telemetry = !!media && media.has_telemetry === true;
      var gauges = (m.gauges || []).map(function (g) { return { name: g.gauge_name, visible: g.visible === true || g.visible === 1 }; });
      var fields = this.getTelemetry({ has_telemetry: telemetry }, telemetry ? gauges : []);
      Object.keys(fields).forEach(function (k) { e[k] = fields[k]; });
      return this.event(A.MOMENT_STATE, e);
    };

    ns.KavexStoryAnalytics = KavexStoryAnalytics;
  });
})(window.KavexApp);
