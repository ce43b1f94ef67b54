// The storyboard: the moments in story order, each cut to a mark of the current track and timed to its
// beats, the playable ones and the overflow, and the adds, removals, reorders and undos that change them.
// Every recomputation is published as "userUpdateStoryboard"; the operations go out as the bundle
// "storyboardModelReady".
(function (ZMR, global) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  function isMarkSet(s) { return Array.isArray(s) && s.length > 0 && s.every(function (t) { return isFinite(Number(t)); }); }

  // The beat nearest to t by halving search; a tie goes to the earlier beat. -1 without beats.
  function nearestBeat(beats, t) {
    if (!beats || beats.length === 0) return -1;
    var lo = 0, hi = beats.length - 1;
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (beats[mid] <= t) lo = mid; else hi = mid;
    }
    return Math.abs(beats[hi] - t) < Math.abs(beats[lo] - t) ? beats[hi] : beats[lo];
  }

  // The cut points of n moments on a track: marks: the track's sets of mark times (one set per moment count),
  // moments: [{position, duration (source seconds)}]. Answers null when no set fits, else
  // {used, limit_reached, timing: [{in_time, mark_time, clip_duration, clip_in_time}]}.
  function timeStoryboard(moments, track, beats) {
    var n = moments.length;
    if (n === 0 || !track) return null;
    var sets = {};
    (Array.isArray(track.marks) ? track.marks : []).forEach(function (s) {
      if (isMarkSet(s) && !sets[s.length]) sets[s.length] = s.map(Number);
    });
    var m = n;
    while (m > 0 && !sets[m]) m--;
    if (m === 0) return null;
    var marks = sets[m];
    var end = num(track.duration_seconds, 0);
    var timing = [];
    var previousOut = 0;
    for (var i = 0; i < m; i++) {
      var inTime = previousOut;
      var out;
      if (i + 1 < m && i + 1 < n) {
        var mid = (marks[i] + marks[i + 1]) / 2;
        var beat = nearestBeat(beats, mid);
        // A beat at or before the slot's start would give the moment no length (or a negative one).
        out = beat >= 0 && beat < marks[i + 1] && beat > inTime ? beat : mid;
      } else {
        out = end;
      }
      var mom = moments[i];
      var source = num(mom.duration, 0), clip = out - inTime;
      // The picked frame plays on the mark, unless the slot would then run past the end of a source that is
      // long enough for it: the moment then starts earlier, so that the slot ends with the source. A source
      // shorter than its slot keeps the picked frame on the mark; the story's entry holds its last picture.
      var clipIn = num(mom.position, 0) * source - (marks[i] - inTime);
      if (clip <= source) clipIn = Math.min(clipIn, source - clip);
      timing.push({ in_time: inTime, mark_time: marks[i], clip_duration: clip, clip_in_time: Math.max(0, clipIn) });
      previousOut = out;
    }
    return { used: m, limit_reached: !sets[n + 1], timing: timing };
  }

  ZMR.createClass('child', 'KavexStoryboardModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexStoryConstants;

    function KavexStoryboardModel() {
      Base.call(this);
      this.className = 'KavexStoryboardModel';
      this.state = ns.KavexStoryState.instance();
      this.undo = new ns.KavexStoryUndo();
      this.moments = {};
      this.order = [];
      this.result = { moments: [], playable_moments: [], over_flow_moments: [], limit_reached: false };
      this.published = null;
      this.selected = '';
      this.media = null;
      this.music = null;
      this.trackReady = false;
      this.clearSerial = 0;
      this.thumbCallbacks = {};
      this.initializeListeners();
      ZMR.publish(C.STORYBOARD_READY, this.bundle());
      this.systemReady(true);
    }
    KavexStoryboardModel.timeStoryboard = timeStoryboard;
    KavexStoryboardModel.nearestBeat = nearestBeat;
    var P = KavexStoryboardModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryboardModel;

    P.initializeListeners = function () {
      var self = this;
      var on = ZMR.subscriberOf(self);
      on(C.MODEL_PUBLISH_MEDIA, function (b) {
        this.media = b;
        this.restore();
        if (b && Array.isArray(b.returned) && b.returned.length) this.bringBack(b.returned);
      });
      on(C.MODEL_PUBLISH_MUSIC, function (b) { this.music = b; });
      on(C.USER_CHANGE_TRACK, this.onChangeTrack);
      on(C.USER_ADD_MOMENT, function (d) { this.addMoment(d); });
      on(C.USER_REMOVE_MOMENT, function (d) { this.removeMoment(d.id, { is_undo: d.is_undo === true }); });
      on(C.MODEL_REMOVE_MOMENT, function () { if (this.selected !== '') this.removeMoment(this.selected, {}); });
      on(C.USER_SELECT_MOMENT, function (d) { this.selected = d.id === undefined || d.id === null ? '' : d.id; });
      on(C.USER_REMOVE_ITEM, function (d) { if (d.confirmed === true) this.removeSource(d.zemi); });
      on(C.USER_RESET, this.onReset);
      on(C.USER_UNDO, this.onUndo);
      on(C.MODEL_PUBLISH_THUMBNAIL, function (d) {
        var cb = this.thumbCallbacks[d.id];
        if (!cb) return;
        delete this.thumbCallbacks[d.id];
        cb(d.jpgbytes);
      });
    };

    P.bundle = function () {
      var self = this;
      var bind = function (name) { return function () { return self[name].apply(self, arguments); }; };
      return {
        allMoments: bind('allMoments'), getMoment: bind('getMoment'), getMomentInfo: bind('getMomentInfo'),
        getMomentsOrder: function () { return self.order.slice(); }, getMomentDuration: bind('getMomentDuration'),
        getMomentImage: bind('getMomentImage'), getPlayableMoments: bind('getPlayableMoments'),
        addMoment: bind('addMoment'), setMomentsOrder: bind('setMomentsOrder'),
        removeMoment: function (id) { return self.removeMoment(id, {}); },
        requestMomentThumb: bind('requestMomentThumb'), requestMomentThumbAtPosition: bind('requestMomentThumbAtPosition'),
        calculateStoryboard: function (changeSong, action) { return self.recompute(action, {}); },
        updateMoment: bind('updateMoment'), getStoryboard: function () { return copy(self.result); }
      };
    };

    // ---- reading

    P.allMoments = function () { var self = this; return this.order.map(function (id) { return copy(self.moments[id]); }); };
    P.getMoment = function (id) { return copy(this.moments[id]); };
    P.getMomentDuration = function (id) { var m = this.moments[id]; return m && m.timing ? m.timing.clip_duration : 0; };
    P.getMomentInfo = function (id) {
      var m = this.moments[id];
      if (!m) return null;
      var t = m.timing || {};
      return { id: m.id, zemi: m.zemi, frame: m.frame, total_frames: m.total_frames, position: m.position,
        source_duration: m.duration, duration: num(t.clip_duration, 0), point_in: num(t.clip_in_time, 0),
        music_seconds: num(t.mark_time, 0), in_time: num(t.in_time, 0), audio_mix: copy(m.audio_mix),
        effects: copy(m.effects), gauges: copy(m.gauges), rotation: m.rotation, subtype: m.subtype };
    };
    P.getPlayableMoments = function () {
      var self = this;
      return this.result.playable_moments.map(function (id) { return self.getMomentInfo(id); });
    };
    P.getMomentImage = function (id) {
      var m = this.moments[id];
      var thumbs = m && Array.isArray(m.thumbs) ? m.thumbs : [];
      if (thumbs.length === 0) return undefined;
      var p = num(m.position, 0);
      if (p > 0.25 && thumbs.length > 1) return thumbs[Math.min(Math.floor(p / 0.25), 3)];
      return thumbs[0];
    };

    P.requestMomentThumb = function (id, callback) {
      var m = this.moments[id];
      if (m) this.requestMomentThumbAtPosition(id, m.frame, callback);
    };
    P.requestMomentThumbAtPosition = function (id, frame, callback) {
      var m = this.moments[id];
      if (!m || !this.media) return;
      var request = this.media.requestThumbnailPixmap({ zemi: m.zemi, frame: Math.max(0, Math.floor(num(frame, 0))) });
      if (request && typeof callback === 'function') this.thumbCallbacks[request] = callback;
    };

    // ---- the moments

    P.currentTrack = function () { return this.music ? this.music.getCurrentTrack() : null; };
    P.haveMarks = function () {
      var t = this.currentTrack();
      return !!t && Array.isArray(t.marks) && t.marks.some(isMarkSet);
    };

    // A record from the source bin (or a replayed one, which keeps its id): the storyboard's own fields are
    // added from the media and the editing defaults.
    P.addMoment = function (record, action) {
      var r = record || {};
      if (!this.haveMarks()) {
        ZMR.publish(C.MUSIC_ERROR_NOTICE, { text: C.MUSIC_ERROR });
        return null;
      }
      // A moment of media the bundle does not know has no source duration to be timed by; the log is the
      // only trace of the moment asked for and not added.
      var media = this.media ? this.media.getItemMetadata(r.zemi) : null;
      if (!media) {
        this.log('WARNING: moment of unknown media ' + r.zemi + ' not added');
        return null;
      }
      var replayed = r.is_undo === true;
      var id = replayed && isFinite(Number(r.id)) && !this.moments[r.id] ? Number(r.id) : this.state.nextMomentId();
      var m = { id: id, position: Math.max(0, Math.min(1, num(r.position, 0))), frame: Math.max(0, Math.floor(num(r.frame, 0))),
        total_frames: num(r.total_frames, num(media.frame_count, 0)), zemi: String(r.zemi),
        duration: num(r.duration, num(media.duration, 0)), rotation: media.rotation, thumbs: copy(media.thumbs) || [],
        subtype: media.subtype, type: media.type,
        audio_mix: r.audio_mix ? copy(r.audio_mix) : { music: 1, source: 0, volume: 1 },
        effects: r.effects ? copy(r.effects) : {}, gauges: r.gauges ? copy(r.gauges) : this.mediaGauges(media),
        timing: {} };
      this.moments[id] = m;
      var order = this.order.concat([id]);
      if (Array.isArray(r.moments_order)) {
        var present = this.moments;
        var wanted = r.moments_order.map(Number).filter(function (x) { return present[x]; });
        order = wanted.concat(order.filter(function (x) { return wanted.indexOf(x) < 0; }));
      }
      this.order = order;
      this.state.addMoment({ id: id, position: m.position, frame: m.frame, total_frames: m.total_frames, zemi: m.zemi,
        duration: m.duration });
      this.recompute(action || C.USER_ADD_MOMENT, { is_undo: replayed, moment: this.sourceRecord(m) });
      return id;
    };

    P.mediaGauges = function (media) {
      var g = media && media.telemetry_metadata;
      if (typeof g === 'string') { try { g = g.trim() ? JSON.parse(g) : null; } catch (e) { g = null; } }
      return Array.isArray(g) ? g : [];
    };

    // What the source bin published, for the undo stack and the state.
    P.sourceRecord = function (m) {
      return { id: m.id, position: m.position, frame: m.frame, total_frames: m.total_frames, zemi: m.zemi,
        duration: m.duration, audio_mix: copy(m.audio_mix), effects: copy(m.effects), gauges: copy(m.gauges),
        moments_order: this.order.slice() };
    };

    P.removeMoment = function (id, opts) {
      var o = opts || {};
      var m = this.moments[id];
      if (!m) return false;
      var record = this.sourceRecord(m);
      delete this.moments[id];
      this.order = this.order.filter(function (x) { return x !== m.id; });
      this.state.removeMoment(m);
      if (String(this.selected) === String(m.id)) this.selected = '';
      var extra = { is_undo: o.is_undo === true, moment: record };
      if (o.clear_all !== undefined) extra.clear_all = o.clear_all;
      this.recompute(o.action || C.USER_REMOVE_MOMENT, extra);
      return true;
    };

    P.removeSource = function (zemi) {
      var self = this;
      var z = String(zemi);
      var gone = this.order.filter(function (id) { return self.moments[id].zemi === z; });
      if (gone.length === 0) return;
      gone.forEach(function (id) { delete self.moments[id]; });
      this.order = this.order.filter(function (id) { return gone.indexOf(id) < 0; });
      this.recompute(C.USER_REMOVE_ITEM, { is_undo: true });
    };

    // A reorder that leaves the order as it was changes nothing and publishes nothing.
    P.setMomentsOrder = function (ids) {
      var self = this;
      var wanted = (ids || []).map(Number).filter(function (id) { return self.moments[id]; });
      var order = wanted.concat(this.order.filter(function (id) { return wanted.indexOf(id) < 0; }));
      if (order.join(',') === this.order.join(',')) return false;
      var previous = this.order.slice();
      this.order = order;
      this.recompute('', { previous_moment_molecules_order: previous });
      return true;
    };

    P.updateMoment = function (id, moment) {
      var m = this.moments[id];
      if (!m || !moment) return;
      ['position', 'frame', 'audio_mix', 'effects', 'gauges'].forEach(function (k) {
        if (moment[k] !== undefined) m[k] = copy(moment[k]);
      });
      if (moment.timing && moment.timing.clip_in_time !== undefined && moment.position === undefined) {
        m.position = m.duration > 0 ? Math.max(0, Math.min(1, num(moment.timing.clip_in_time, 0) / m.duration)) : 0;
      }
      this.state.updateMoment(m);
      ZMR.publish(C.MODEL_MOMENT_METADATA_UPDATE, { zemi: m.zemi, id: m.id });
      this.recompute(C.MODEL_MOMENT_METADATA_UPDATE, { is_undo: true });
    };

    // ---- timing

    P.recompute = function (action, extra) {
      var self = this;
      var track = this.currentTrack();
      var list = this.order.map(function (id) { return self.moments[id]; });
      var beats = this.music && track ? this.music.getBeatLocations() : [];
      var t = timeStoryboard(list, track, beats);
      var used = t ? t.used : 0;
      list.forEach(function (m, i) {
        m.timing = t && i < used ? copy(t.timing[i]) : { in_time: 0, mark_time: 0, clip_duration: 0, clip_in_time: 0 };
      });
      this.result = {
        moments: list.map(copy),
        playable_moments: this.order.slice(0, used),
        over_flow_moments: this.order.slice(used),
        limit_reached: t ? t.limit_reached : !this.canHold(list.length + 1)
      };
      if (this.state.restored) this.state.setOrder(list);
      var update = { action: action || '', limit_reached: this.result.limit_reached, moments: copy(this.result.moments),
        playable_moments: this.result.playable_moments.slice(), over_flow_moments: this.result.over_flow_moments.slice() };
      Object.keys(extra || {}).forEach(function (k) { update[k] = copy(extra[k]); });
      this.published = this.order.slice();
      ZMR.publish(C.USER_UPDATE_STORYBOARD, update, true);
      return copy(this.result);
    };

    // Whether the track has a marks set for that many moments.
    P.canHold = function (n) {
      var t = this.currentTrack();
      return !!t && (t.marks || []).some(function (s) { return isMarkSet(s) && s.length === n; });
    };

    // A song change: the storyboard says how many moments the song leaves out; a song added to the video
    // takes them off the storyboard (outside the undo stack).
    P.onChangeTrack = function (d) {
      this.trackReady = this.haveMarks();
      this.restore();
      this.recompute(C.USER_CHANGE_TRACK, { is_undo: true });
      var overflow = this.result.over_flow_moments.slice();
      ZMR.publish(C.STORYBOARD_HIDE_EXTRA, { hiddenMomentsCount: overflow.length }, true);
      if (d.add_to_video === true) {
        var self = this;
        overflow.forEach(function (id) { self.removeMoment(id, { is_undo: true }); });
      }
    };

    // Once media and music are both there, the stored storyboard comes back, replayed outside the undo stack.
    P.restore = function () {
      if (this.state.restored || !this.media || !this.haveMarks()) return;
      var self = this;
      this.state.order().forEach(function (r) {
        r.is_undo = true;
        if (self.media.getItemMetadata(r.zemi)) ZMR.publish(C.USER_ADD_MOMENT, r, true);
      });
      this.state.restored = true;
      this.state.setOrder(this.order.map(function (id) { return self.moments[id]; }));
      ZMR.publish(C.STATE_RESTORED, { moments: this.order.length });
    };

    // The stored moments of media back from away, replayed outside the undo stack into their stored places.
    P.bringBack = function (zemis) {
      if (!this.state.restored) return;
      var self = this;
      var stored = this.state.order();
      var wanted = stored.map(function (r) { return Number(r.id); });
      var records = stored.filter(function (r) { return zemis.indexOf(String(r.zemi)) >= 0 && !self.moments[r.id]; });
      if (records.length === 0) return;
      records.forEach(function (r) {
        r.is_undo = true;
        ZMR.publish(C.USER_ADD_MOMENT, r, true);
      });
      var present = this.moments;
      var placed = wanted.filter(function (id) { return present[id]; });
      this.order = placed.concat(this.order.filter(function (id) { return placed.indexOf(id) < 0; }));
      this.recompute(C.USER_ADD_MOMENT, { is_undo: true });
    };

    P.onReset = function (d) {
      if (d.confirmed !== true) return;
      var self = this;
      if (d.storyboard_only === true) {
        var group = ++this.clearSerial;
        this.order.slice().forEach(function (id) { self.removeMoment(id, { clear_all: group }); });
        this.state.reset(true);
        return;
      }
      this.moments = {};
      this.order = [];
      this.selected = '';
      this.state.reset(false);
      this.recompute(C.USER_RESET, { is_undo: true });
    };

    P.onUndo = function (d) {
      var data = d.data || {};
      if (d.topic === C.USER_ADD_MOMENT) {
        this.removeMoment(data.id, { action: C.USER_UNDO, is_undo: true });
      } else if (d.topic === C.USER_REMOVE_MOMENT) {
        var r = copy(data);
        r.is_undo = true;
        this.addMoment(r, C.USER_UNDO);
      } else if (d.topic === C.USER_UPDATE_STORYBOARD) {
        var present = this.moments;
        var order = (data.previous_moment_molecules_order || []).map(Number).filter(function (id) { return present[id]; });
        this.order = order.concat(this.order.filter(function (id) { return order.indexOf(id) < 0; }));
        this.recompute(C.USER_UNDO, { is_undo: true });
        ZMR.publish(C.USER_SELECT_MOMENT, { id: '' });
      }
    };

    ns.KavexStoryboardModel = KavexStoryboardModel;
  });
})(window.KavexApp, window);
