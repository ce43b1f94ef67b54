// The story that survives restarts ("veduviruvuz_state" in the page's local storage): the source bin, the
// moments marked on each source, the storyboard order, length, song and outro. Written back on every change.
//
// Moment ids come from a counter kept with the state and always above every stored id, so ids never
// collide and removal can go by id.
(function (ZMR) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  function isObject(v) { return !!v && typeof v === 'object' && !Array.isArray(v); }

  var COUNTER = 'next_moment_id';

  function defaults() {
    return { source_zemis: [], item_moment_map: {}, moment_order: [], selected_duration: 30, selected_song_id: false,
      selected_outro_id: 0, selected_outro_duration: 0, selected_outro_filepath: null };
  }

  ZMR.createClass('base', 'KavexStoryState', function (ns) {
    function KavexStoryState() {
      this.className = 'KavexStoryState';
      this.state = defaults();
      this.restored = false;
      // Sources whose files are away (on a stick that was pulled out): their moments stay stored, in their
      // places, for when the files are back.
      this.away = {};
      this.defaultSongId = false;
      this.defaultSongGuid = '';
      this.load();
    }
    var P = KavexStoryState.prototype;
    var shared = null;
    // One story per page.
    KavexStoryState.instance = function () { return shared || (shared = new KavexStoryState()); };
    KavexStoryState.reset = function () { shared = null; };

    P.log = function (msg) { ZMR.log(msg, this.className); };

    // A stored value of the wrong kind falls back to its default, so one bad key never loses the rest.
    P.load = function () {
      var stored = ZMR.getLocalStorageItem(ns.KavexStoryConstants.STATE_KEY);
      var s = defaults();
      // A stored story that cannot be read is lost to the user: the log is the only trace of why.
      if (stored !== undefined && !isObject(stored)) this.log('WARNING: story state is not an object; starting afresh');
      var src = isObject(stored) ? stored : {};
      if (Array.isArray(src.source_zemis)) s.source_zemis = src.source_zemis.map(String);
      if (isObject(src.item_moment_map)) {
        Object.keys(src.item_moment_map).forEach(function (z) {
          var list = src.item_moment_map[z];
          if (Array.isArray(list)) s.item_moment_map[z] = list.filter(isObject);
        });
      }
      if (Array.isArray(src.moment_order)) s.moment_order = src.moment_order.filter(isObject);
      if (num(src.selected_duration, 0) > 0) s.selected_duration = num(src.selected_duration, 30);
      if (src.selected_song_id !== undefined && src.selected_song_id !== null) s.selected_song_id = src.selected_song_id;
      if (typeof src.selected_song_guid === 'string') s.selected_song_guid = src.selected_song_guid;
      if (isFinite(Number(src.selected_outro_id)) && src.selected_outro_id !== null) s.selected_outro_id = Number(src.selected_outro_id);
      if (num(src.selected_outro_duration, -1) >= 0) s.selected_outro_duration = num(src.selected_outro_duration, 0);
      if (typeof src.selected_outro_filepath === 'string') s.selected_outro_filepath = src.selected_outro_filepath;
      if (typeof src.selected_outro_banner === 'string') s.selected_outro_banner = src.selected_outro_banner;
      s[COUNTER] = Math.max(Math.floor(num(src[COUNTER], 0)), this.highestId(s) + 1, 0);
      this.state = s;
    };

    P.highestId = function (s) {
      var top = -1;
      var see = function (m) { var id = Number(m && m.id); if (isFinite(id) && id > top) top = Math.floor(id); };
      s.moment_order.forEach(see);
      Object.keys(s.item_moment_map).forEach(function (z) { s.item_moment_map[z].forEach(see); });
      return top;
    };

    P.save = function () { ZMR.setLocalStorageItem(ns.KavexStoryConstants.STATE_KEY, this.state); };
    P.get = function (key) { return copy(this.state[key]); };
    P.set = function (key, value) {
      this.state[key] = copy(value);
      this.save();
    };
    P.setMany = function (values) {
      var self = this;
      Object.keys(values).forEach(function (k) { self.state[k] = copy(values[k]); });
      this.save();
    };

    // The counter is written with the next change; an id never stored may be handed out again after a reload.
    P.nextMomentId = function () {
      var id = this.state[COUNTER];
      this.state[COUNTER] = id + 1;
      return id;
    };

    // ---- the source bin

    P.sources = function () { return this.state.source_zemis.slice(); };
    P.addSource = function (zemi) {
      var z = String(zemi);
      if (this.state.source_zemis.indexOf(z) >= 0) return false;
      this.state.source_zemis.unshift(z);
      return true;
    };
    P.removeSource = function (zemi) {
      var z = String(zemi);
      var s = this.state;
      s.source_zemis = s.source_zemis.filter(function (x) { return x !== z; });
      delete s.item_moment_map[z];
      s.moment_order = s.moment_order.filter(function (m) { return String(m.zemi) !== z; });
      this.save();
    };

    // ---- moments

    P.order = function () { return copy(this.state.moment_order); };

    // Only a restored story records new moments: the replayed ones are there already.
    P.addMoment = function (record) {
      if (!this.restored || !record) return;
      var z = String(record.zemi);
      var list = this.state.item_moment_map[z] || (this.state.item_moment_map[z] = []);
      var id = Number(record.id);
      if (list.some(function (m) { return Number(m.id) === id; })) return;
      list.push(copy(record));
      this.save();
    };

    P.removeMoment = function (record) {
      if (!record) return;
      var id = Number(record.id);
      var list = this.state.item_moment_map[String(record.zemi)];
      var at = list ? list.map(function (m) { return Number(m.id); }).indexOf(id) : -1;
      if (at < 0) return;
      list.splice(at, 1);
      this.state.moment_order = this.state.moment_order.filter(function (m) { return Number(m.id) !== id; });
      this.save();
    };

    P.updateMoment = function (record) {
      var id = Number(record.id);
      var patch = function (m) {
        if (Number(m.id) !== id) return m;
        m.position = record.position;
        m.frame = record.frame;
        return m;
      };
      var list = this.state.item_moment_map[String(record.zemi)];
      if (list) list.forEach(patch);
      this.state.moment_order.forEach(patch);
      this.save();
    };

    // The storyboard order, rewritten whole. Stored records keep what the source bin published; the records
    // of sources that are away keep their places.
    P.setOrder = function (records) {
      var away = this.away;
      var next = (records || []).map(function (m) {
        return { id: m.id, position: m.position, frame: m.frame, total_frames: m.total_frames, zemi: m.zemi,
          duration: m.duration };
      });
      this.state.moment_order.forEach(function (m, i) {
        if (away[String(m.zemi)]) next.splice(Math.min(i, next.length), 0, copy(m));
      });
      this.state.moment_order = next;
      this.save();
    };
    P.setAway = function (zemi, isAway) {
      if (isAway) this.away[String(zemi)] = true;
      else delete this.away[String(zemi)];
    };
    P.isAway = function (zemi) { return this.away[String(zemi)] === true; };

    // The storyboard only, or everything back to the defaults (the id counter keeps counting).
    P.reset = function (storyboardOnly) {
      var s = this.state;
      var counter = s[COUNTER];
      if (storyboardOnly) {
        s.moment_order = [];
        Object.keys(s.item_moment_map).forEach(function (z) { s.item_moment_map[z] = []; });
      } else {
        this.state = defaults();
        this.state[COUNTER] = counter;
        if (this.defaultSongId !== false) {
          this.state.selected_song_id = this.defaultSongId;
          this.state.selected_song_guid = this.defaultSongGuid;
        }
      }
      this.save();
    };

    ns.KavexStoryState = KavexStoryState;
  });
})(window.KavexApp);
