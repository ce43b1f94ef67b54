// Editing one moment: a working copy of the storyboard moment that the tools change (slip, colour, framing,
// volume, gauges) and that "Apply" writes back. Published as the bundle "manualEditModelReady" when a
// moment is opened.
(function (ZMR, global) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

  // Slider -100..100 to [min, centre] on the lower half and [centre, max] on the upper; and back.
  var RANGES = { brightness: [0, 1, 2], contrast: [0.5, 1, 2], shadows: [0, 1, 2], vibrance: [0, 1, 4], warmth: [0, 1, 2] };
  function sliderToValue(kind, slider) {
    var r = RANGES[kind];
    var s = clamp(num(slider, 0), -100, 100);
    return s <= 0 ? r[1] + (r[1] - r[0]) * s / 100 : r[1] + (r[2] - r[1]) * s / 100;
  }
  function valueToSlider(kind, value) {
    var r = RANGES[kind];
    var v = clamp(num(value, r[1]), r[0], r[2]);
    return v <= r[1] ? (v - r[1]) / (r[1] - r[0]) * 100 : (v - r[1]) / (r[2] - r[1]) * 100;
  }
  function warmthGains(w) {
    return { rgain: Math.min(0.5 + w / 2, 1), ggain: w <= 1 ? 0.75 + w / 4 : 1.25 - w / 4, bgain: Math.min(1.5 - w / 2, 1) };
  }
  function warmthOf(gains) { return (num(gains.rgain, 1) - num(gains.bgain, 1) + 0.5) * 2; }
  // The pan range at a zoom: within half the part of the picture the zoom cuts off.
  function panLimit(zoom) { var z = num(zoom, 1); return z > 1 ? 0.5 * (1 - 1 / z) : 0; }

  ZMR.createClass('child', 'KavexManualEditModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexStoryConstants;
    var Playlist = ns.KavexPlayerPlaylist || global.KavexPlayerPlaylist;

    function KavexManualEditModel() {
      Base.call(this);
      this.className = 'KavexManualEditModel';
      this.moment = null;
      this.media = null;
      this.tool = '';
      this.storyboard = null;
      this.mediaBundle = null;
      this.waveform = null;
      this.requests = {};
      this.sequence = 0;
      this.slipSource = null;
      this.quarterTurns = 0;
      this.horizon = 0;
      this.drag = null;
      this.initializeListeners();
      this.systemReady(true);
    }
    KavexManualEditModel.sliderToValue = sliderToValue;
    KavexManualEditModel.valueToSlider = valueToSlider;
    KavexManualEditModel.warmthGains = warmthGains;
    KavexManualEditModel.warmthOf = warmthOf;
    KavexManualEditModel.panLimit = panLimit;
    var P = KavexManualEditModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexManualEditModel;

    P.initializeListeners = function () {
      var self = this;
      var on = ZMR.subscriberOf(self);
      on(C.STORYBOARD_READY, function (b) { this.storyboard = b; });
      on(C.MODEL_PUBLISH_MEDIA, function (b) { this.mediaBundle = b; });
      on(C.MODEL_UPDATE_WAVEFORM, function (w) { if (w && w.samples) this.waveform = w; });
      on(C.USER_OPEN_MOMENT, this.open);
      on(C.MANUAL_ACTION_SELECT, function (d) { if (this.moment) this.tool = String(d.action || ''); });
      on(C.USER_CHANGE_MOMENT_AUDIO, this.changeAudio);
      on(C.USER_CHANGE_MOMENT_IMAGE, this.changeImage);
      on(C.USER_CHANGE_MOMENT_FRAMING, this.changeFraming);
      on(C.USER_SELECT_GAUGE, this.selectGauges);
      on(C.USER_APPLY_MOMENT, this.apply);
      on(C.USER_CLOSE_MOMENT, function () { this.tool = ''; this.moment = null; this.media = null; });
      on(C.USER_MANUAL_FRAME_FORWARD, function () { this.stepFrame(1); });
      on(C.USER_MANUAL_FRAME_BACK, function () { this.stepFrame(-1); });
      var plugin = this.Plugin();
      if (plugin && plugin.thumbnailGenerationReady && plugin.thumbnailGenerationReady.connect) {
        plugin.thumbnailGenerationReady.connect(function (id, jpg) { self.onThumbnail(id, jpg); });
      }
      var gl = this.OpenGL();
      var connect = function (name, fn) { if (gl && gl[name] && gl[name].connect) gl[name].connect(fn); };
      connect('mousePress', function (x, y) { self.panStart(x, y); });
      connect('mouseMove', function (x, y) { self.panMove(x, y); });
      connect('mouseRelease', function () { self.panEnd(); });
      connect('mouseEnter', function () { self.cursor('changeCursorOpenHandCursor'); });
      connect('mouseLeave', function () { self.cursor('restoreCursor'); });
    };

    P.bundle = function () {
      var self = this;
      return {
        getMoment: function () { return self.moment; },
        getMomentMetatada: function () { return copy(self.media); },
        getMomentPlayerObject: function () { return self.playerObject(); },
        getPixmapWithEffect: function (effect, callback) { return self.pixmapWithEffect(effect, callback); },
        getWaveformSamples: function (count) { return self.waveformSamples(count); },
        getTimeToFrame: function (seconds) { return self.timeToFrame(seconds); },
        getSlipWindow: function () { return self.slipWindow(); },
        slipBy: function (seconds) { return self.slipBy(seconds); },
        getImageSliders: function () { return self.imageSliders(); },
        getZoomMax: function () { return self.zoomMax(); },
        getTool: function () { return self.tool; }
      };
    };

    // ---- opening and applying

    P.open = function (d) {
      var m = d.moment;
      var id = m && typeof m === 'object' ? m.id : m;
      var full = this.storyboard ? this.storyboard.getMoment(id) : null;
      // The editor does not open for a moment the storyboard no longer has; the log is the only trace.
      if (!full) { this.log('WARNING: no moment ' + id + ' to edit'); return; }
      this.moment = copy(full);
      this.media = this.mediaBundle ? this.mediaBundle.getItemMetadata(full.zemi) : null;
      this.moment.subtype = this.media ? this.media.subtype : full.subtype;
      this.moment.effects = this.moment.effects || {};
      var framing = this.moment.effects.framing || {};
      var total = num(framing.rotation, 0);
      this.quarterTurns = Math.floor(total / 90) * 90;
      this.horizon = total - this.quarterTurns;
      this.tool = '';
      ZMR.publish(C.MANUAL_EDIT_READY, this.bundle(), true);
    };

    P.playerObject = function () {
      if (!this.moment) return null;
      var info = this.storyboard ? this.storyboard.getMomentInfo(this.moment.id) : {};
      var m = this.moment;
      var t = m.timing || {};
      var out = info || {};
      out.position = m.position;
      out.frame = m.frame;
      out.point_in = num(t.clip_in_time, out.point_in);
      out.duration = num(t.clip_duration, out.duration);
      out.in_time = num(t.in_time, out.in_time);
      out.music_seconds = num(t.mark_time, out.music_seconds);
      out.audio_mix = copy(m.audio_mix);
      out.effects = copy(m.effects);
      out.gauges = copy(m.gauges);
      out.manualEditMode = true;
      out.tool = this.tool;
      out.added = true;
      return out;
    };

    P.apply = function () {
      if (!this.moment || !this.storyboard) return;
      var m = this.moment;
      this.storyboard.updateMoment(m.id, { position: m.position, frame: m.frame, audio_mix: m.audio_mix, effects: m.effects,
        gauges: m.gauges });
      this.tool = '';
    };

    // ---- tools

    P.changeAudio = function (d) {
      if (!this.moment) return;
      var mix = this.moment.audio_mix || (this.moment.audio_mix = { music: 1, source: 0, volume: 1 });
      if (d.music !== undefined) mix.music = clamp(num(d.music, 1), 0, 1);
      if (d.source !== undefined) mix.source = clamp(num(d.source, 0), 0, 1);
      if (d.volume !== undefined) mix.volume = Math.max(0, num(d.volume, 1));
      // The audio sliders publish nothing of their own, and a new mix reaches the preview only when the
      // moment's edit list is rebuilt, which the scrub does.
      ZMR.publish(C.SCRUB_MANUAL, { position: 0 });
    };

    // {brightness | contrast | shadows | vibrance | warmth: slider -100..100}
    P.changeImage = function (d) {
      if (!this.moment) return;
      var fx = this.moment.effects;
      var changed = {};
      var self = this;
      ['brightness', 'contrast', 'shadows', 'vibrance'].forEach(function (k) {
        if (d[k] === undefined) return;
        fx['enhance_' + k] = { fx: k, enable: 1, amount: sliderToValue(k, d[k]) };
        changed['enhance_' + k] = copy(fx['enhance_' + k]);
      });
      if (d.warmth !== undefined) {
        var g = warmthGains(sliderToValue('warmth', d.warmth));
        fx.enhance_warmth = { fx: 'cdl', enable: 1, rgain: g.rgain, ggain: g.ggain, bgain: g.bgain };
        changed.enhance_warmth = copy(fx.enhance_warmth);
      }
      if (Object.keys(changed).length) self.publishEffects(changed);
    };

    // The sliders' positions for the copy's current colour settings.
    P.imageSliders = function () {
      var fx = (this.moment && this.moment.effects) || {};
      var out = {};
      ['brightness', 'contrast', 'shadows', 'vibrance'].forEach(function (k) {
        out[k] = valueToSlider(k, fx['enhance_' + k] ? fx['enhance_' + k].amount : 1);
      });
      out.warmth = valueToSlider('warmth', fx.enhance_warmth ? warmthOf(fx.enhance_warmth) : 1);
      return out;
    };

    P.zoomMax = function () {
      var h = num(this.media && this.media.height, 0);
      return h / 480 > 1 ? h / 480 : 1;
    };

    // {zoom, horizon (degrees), rotate (true: a quarter turn more), remove_fisheye}
    P.changeFraming = function (d) {
      if (!this.moment) return;
      var fx = this.moment.effects;
      var f = fx.framing || (fx.framing = { enable: 1, fx: 'geometry', horizontal: 0, rotation: 0, vertical: 0, zoom: 1 });
      var changed = {};
      if (d.zoom !== undefined) {
        f.zoom = clamp(num(d.zoom, 1), 1, this.zoomMax());
        var lim = panLimit(f.zoom);
        f.horizontal = clamp(num(f.horizontal, 0), -lim, lim);
        f.vertical = clamp(num(f.vertical, 0), -lim, lim);
      }
      if (d.rotate === true) this.quarterTurns = (this.quarterTurns + 90) % 360;
      if (d.horizon !== undefined) this.horizon = num(d.horizon, 0);
      if (d.rotate === true || d.horizon !== undefined) f.rotation = (((this.quarterTurns + this.horizon) % 360) + 360) % 360;
      changed.framing = copy(f);
      if (d.remove_fisheye !== undefined) {
        fx.camera = { spherical: d.remove_fisheye ? 1 : 0, srcLens: 'viro4', lensKavex: d.remove_fisheye ? 'rectilinear' : 'viro4' };
        changed.camera = copy(fx.camera);
      }
      this.publishEffects(changed);
    };

    P.pan = function (dx, dy, size) {
      var f = this.moment && this.moment.effects.framing;
      var zoom = f ? num(f.zoom, 1) : 1;
      if (!f || zoom <= 1) return false;
      var lim = panLimit(zoom);
      var w = num(size && size[0], 0), h = num(size && size[1], 0);
      if (w > 0) f.horizontal = clamp(num(f.horizontal, 0) + dx / (w * zoom), -lim, lim);
      if (h > 0) f.vertical = clamp(num(f.vertical, 0) + dy / (h * zoom), -lim, lim);
      this.publishEffects({ framing: copy(f) });
      return true;
    };

    P.framingMode = function () { return !!this.moment && this.tool === C.TOOLS.FRAMING; };
    P.outputSize = function () {
      var el = document.querySelector('#ManualEditOpenGLContainer');
      return [el ? el.clientWidth : 0, el ? el.clientHeight : 0];
    };
    P.cursor = function (name) { if (this.framingMode()) this.call(this.OpenGL(), name); };
    P.panStart = function (x, y) {
      if (!this.framingMode()) return;
      this.drag = { x: num(x, 0), y: num(y, 0) };
      this.cursor('changeCursorClosedHandCursor');
    };
    P.panMove = function (x, y) {
      if (!this.drag || !this.framingMode()) return;
      this.pan(this.drag.x - num(x, 0), this.drag.y - num(y, 0), this.outputSize());
      this.drag = { x: num(x, 0), y: num(y, 0) };
    };
    P.panEnd = function () {
      if (!this.drag) return;
      this.drag = null;
      this.cursor('changeCursorOpenHandCursor');
    };

    // The player takes the changed effects on the loaded list; a scrub here would reload the moment and send
    // the play head to 0 on every slider step and pan move (the sliders scrub once when let go).
    P.publishEffects = function (effects) {
      ZMR.publish(C.USER_UPDATE_VIDEO_EFFECTS, { effects: effects, track: 0, entry: 0 });
    };

    P.selectGauges = function (d) {
      if (!this.moment || !Array.isArray(d.gauges)) return;
      var byName = {};
      var gauges = Array.isArray(this.moment.gauges) ? this.moment.gauges : [];
      gauges.forEach(function (g) { if (g && g.gauge_name) byName[g.gauge_name] = g; });
      d.gauges.forEach(function (g) {
        if (!g || typeof g.gauge_name !== 'string') return;
        if (byName[g.gauge_name]) Object.keys(g).forEach(function (k) { byName[g.gauge_name][k] = g[k]; });
        else { byName[g.gauge_name] = copy(g); gauges.push(byName[g.gauge_name]); }
      });
      this.moment.gauges = gauges;
      ZMR.publish(C.SCRUB_MANUAL, { position: 0 });
    };

    // ---- slip

    P.timeToFrame = function (seconds) {
      var m = this.media || {};
      var frameSeconds = num(m.frame_rate, 0) / num(m.frame_scale, 0);
      if (!(frameSeconds > 0)) return 0;
      return Math.floor(num(seconds, 0) / frameSeconds);
    };

    // The slip board: three clip lengths of the source around the moment, and its thumbnails' frames.
    P.slipWindow = function () {
      var m = this.moment;
      if (!m) return null;
      var t = m.timing || {};
      var d = num(t.clip_duration, 0), source = num(m.duration, 0);
      var start = Math.max(0, Math.min(num(t.clip_in_time, 0) - d, source - 2 * d));
      var frames = [];
      for (var i = 0; i < C.SLIP_THUMBNAILS; i++) frames.push(this.timeToFrame(start + i * 3 * d / C.SLIP_THUMBNAILS));
      if (this.slipSource !== m.zemi) {
        var gen = this.ThumbnailGenerator();
        this.call(gen, 'clear');
        var whole = this.sourceList();
        if (whole) this.call(gen, 'addPlaylist', whole.json(), String(this.media.file_path));
        this.slipSource = m.zemi;
      }
      return { start: start, duration: 3 * d, frames: frames };
    };

    // The moment box moved by seconds (pixels / pixels-per-second): refused when the clip would start before
    // the source or its mark would fall past the source's end; the caller puts the box back then.
    P.slipBy = function (seconds) {
      var m = this.moment;
      if (!m) return false;
      var t = m.timing || {};
      var source = num(m.duration, 0);
      var nextIn = num(t.clip_in_time, 0) + num(seconds, 0);
      var mark = nextIn + num(t.mark_time, 0) - num(t.in_time, 0);
      if (!(nextIn >= 0) || nextIn >= source || mark > source) return false;
      t.clip_in_time = nextIn;
      m.timing = t;
      m.frame = this.timeToFrame(mark);
      m.position = num(m.total_frames, 0) > 0 ? m.frame / m.total_frames : 0;
      return true;
    };

    P.stepFrame = function (direction) {
      var m = this.moment;
      if (!m) return false;
      var t = m.timing || {};
      var total = num(m.total_frames, 0), source = num(m.duration, 0);
      if (!(total > 0)) return false;
      var frame = Math.floor(num(t.clip_in_time, 0) / source * total) + (direction > 0 ? 1 : -1);
      var nextIn = frame / total * source;
      if (direction < 0 && !(nextIn > 0)) return false;
      if (direction > 0 && !(frame < total)) return false;
      return this.slipBy(nextIn - num(t.clip_in_time, 0));
    };

    // ---- pictures and sound

    P.waveformSamples = function (count) {
      var w = this.waveform;
      var m = this.moment;
      var n = Math.max(0, Math.floor(num(count, 0)));
      if (!w || !m || n === 0) return [];
      var samples = Array.isArray(w.samples) ? w.samples : (w.samples && Array.isArray(w.samples.samples) ? w.samples.samples : []);
      if (!samples.length || !(w.duration_secs > 0) || !(w.offset_duration >= 0)) return [];
      var rate = num(w.num_samples, samples.length) / w.duration_secs;
      var t = m.timing || {};
      var first = Math.floor(num(t.in_time, 0) * rate);
      var part = samples.slice(first, first + Math.ceil(num(t.clip_duration, 0) * rate));
      if (!part.length) return [];
      var out = [];
      for (var i = 0; i < n; i++) out.push(part[Math.min(part.length - 1, Math.floor(i * part.length / n))]);
      return out;
    };

    // The moment's source whole, as one entry (a recording in chapter files, one per chapter), with the effect
    // under "manual_edit_effect" when one is given.
    P.sourceList = function (effect) {
      var media = this.media;
      if (!media || !media.file_path) return null;
      var list = new Playlist();
      var d = num(media.duration, 0);
      var effects = effect ? { manual_edit_effect: copy(effect) } : undefined;
      if (media.type === 'photo') {
        list.addPhotoTrackEntry(String(media.file_path), d > 0 ? d : 1);
        if (effects) list.updateVideoTrackEntry({ effects: effects });
      } else {
        list.addVideoTrackEntries({ path: String(media.file_path), type: 'video', point_in: 0, duration: d, effects: effects },
          media.recording);
      }
      return list;
    };

    P.pixmapWithEffect = function (effect, callback) {
      var m = this.moment;
      var list = m ? this.sourceList(effect) : null;
      if (!list) return null;
      var key = global.uuid && global.uuid.v4 ? global.uuid.v4() : global.crypto.randomUUID();
      var id = 'KavexManualEditModel' + (this.sequence++);
      var gen = this.ThumbnailGenerator();
      this.call(gen, 'addPlaylist', list.json(), key);
      this.requests[id] = { key: key, callback: callback };
      this.call(gen, 'queueThumbnailPixmapRequest', id, key, Math.max(0, Math.floor(num(m.frame, 0))), 0);
      return id;
    };

    P.onThumbnail = function (id, jpg) {
      var r = this.requests[id];
      if (!r) return;
      delete this.requests[id];
      if (typeof r.callback === 'function') r.callback(String(jpg || ''));
      this.call(this.ThumbnailGenerator(), 'remove', r.key);
    };

    ns.KavexManualEditModel = KavexManualEditModel;
  });
})(window.KavexApp, window);
