// The story's song: the music service's catalogue, the chosen song's template, its track in the story's
// length with that track's marks and beats, the recently used songs, tag filters and waveforms. Published
// as the bundle "modelPublishMusic"; a song put on the story goes out as "userChangeTrack".
(function (ZMR) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  var parse = ZMR.parseJSON;
  function byTitle(a, b) {
    var x = String(a.title || '').toLowerCase(), y = String(b.title || '').toLowerCase();
    return x < y ? -1 : x > y ? 1 : 0;
  }

  // The entry of the sorted list nearest to value by halving search; a tie takes the shorter.
  function nearestLength(list, value) {
    var v = num(value, list[0]);
    var lo = 0, hi = list.length - 1;
    if (v <= list[lo]) return list[lo];
    if (v >= list[hi]) return list[hi];
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (list[mid] <= v) lo = mid; else hi = mid;
    }
    return v - list[lo] <= list[hi] - v ? list[lo] : list[hi];
  }

  // Beat times from the offset, one every 60 / bpm seconds, below the duration. A beats-per-minute value
  // that is not a positive number, or a negative offset, gives no beats (cuts fall back to midpoints); so does
  // a tempo that would give more than 100,000 beats, which no song has.
  function beatTimes(bpm, offset, duration) {
    var b = Number(bpm), o = Number(offset), d = Number(duration);
    if (bpm === null || bpm === undefined || bpm === '' || !isFinite(b) || b <= 0) return [];
    if (!isFinite(o) || o < 0 || !isFinite(d) || d <= 0) return [];
    var step = 60 / b;
    if ((d - o) / step > 100000) return [];
    var beats = [];
    for (var k = 0; o + k * step < d; k++) beats.push(o + k * step);
    return beats;
  }

  // The track's mark sets as lists of seconds. Song packages give each mark as {music_seconds} (a mark
  // without one is left out); plain numbers are taken as they are.
  function markTimes(sets) {
    return (Array.isArray(sets) ? sets : []).map(function (set) {
      return (Array.isArray(set) ? set : []).map(function (m) {
        return m !== null && typeof m === 'object' ? m.music_seconds : m;
      }).filter(function (t) { return t !== undefined && t !== null && t !== '' && isFinite(Number(t)); }).map(Number);
    });
  }

  ZMR.createClass('child', 'KavexStoryMusicModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexStoryConstants;

    function KavexStoryMusicModel() {
      Base.call(this);
      this.className = 'KavexStoryMusicModel';
      this.state = ns.KavexStoryState.instance();
      this.catalog = {};
      this.ids = [];
      this.templates = {};
      this.pending = {};
      this.lastPreviewed = null;
      this.song = null;
      this.track = null;
      this.beats = [];
      this.waveform = null;
      this.recent = [];
      this.initializeListeners();
      this.systemReady(true);
    }
    KavexStoryMusicModel.nearestLength = nearestLength;
    KavexStoryMusicModel.beatTimes = beatTimes;
    KavexStoryMusicModel.markTimes = markTimes;
    var P = KavexStoryMusicModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryMusicModel;

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      var music = this.MusicServiceAPI();
      connect(music, 'MusicCatalogResponse', this.onCatalog);
      connect(music, 'SongTemplateResponse', this.onTemplate);
      connect(music, 'WaveformDataResponse', this.onWaveform);
      connect(music, 'UpdateSongInfo', this.onSongInfo);
      connect(music, 'DownloadingSong', this.onDownloading);
      connect(this.Plugin(), 'onPluginShow', function () { this.call(music, 'MusicCatalogRequest'); });
      var on = ZMR.subscriberOf(self);
      on(C.USER_SELECT_TRACK, this.selectTrack);
      on(C.USER_CHANGE_DURATION, function (d) {
        if (!(num(d.duration, 0) > 0)) return;
        this.state.set('selected_duration', num(d.duration, C.DEFAULT_DURATION));
        this.selectStored({});
      });
      on(C.USER_RESET, function (d) {
        if (d.confirmed !== true || d.storyboard_only === true) return;
        if (this.state.defaultSongId !== false) this.selectTrack({ catalog_id: this.state.defaultSongId, add_to_video: true });
      });
      on(C.USER_START_SAVE, function () { this.recent = []; this.saveRecent(); this.publishBundle(); });
      on(C.USER_SELECT_TAG, this.filterByTag);
      on(C.USER_UNDO, this.onUndo);
    };

    P.bundle = function () {
      var self = this;
      return {
        getCatalogIds: function () { return self.ids.slice(); },
        getCurrentSongMetadata: function () { return self.songMetadata(); },
        getCurrentTrack: function () { return copy(self.track); },
        getCatalogItem: function (id) { return copy(self.catalog[id]); },
        getWaveformData: function (o) { self.requestWaveform(o || {}); },
        getRecentlyUsedTrackIds: function () { return self.recent.slice(); },
        getTrackBeatInfo: function () { return self.beatInfo(); },
        getBeatLocations: function () { return self.beats.slice(); },
        getStoryLengths: function () { return self.storyLengths(); },
        getStoryLength: function () { return self.track ? nearestLength(C.DURATIONS, self.track.duration_seconds) : null; }
      };
    };
    P.publishBundle = function () { ZMR.publish(C.MODEL_PUBLISH_MUSIC, this.bundle(), true); };

    // ---- the catalogue

    P.onCatalog = function (json) {
      var self = this;
      var d = parse(json);
      var items = d && Array.isArray(d.templates) ? d.templates.filter(function (t) { return t && t.id !== undefined; }) : [];
      items.sort(byTitle);
      var def = items.filter(function (t) { return t['default'] === true; })[0];
      if (def) items = [def].concat(items.filter(function (t) { return t !== def; }));
      var storedGuid = this.state.get('selected_song_guid');
      var match = null;
      this.catalog = {};
      this.ids = [];
      items.forEach(function (t) {
        if (t.active !== true) return;
        var id = String(t.id);
        self.catalog[id] = copy(t);
        self.ids.push(id);
        if (t === def) { self.state.defaultSongId = id; self.state.defaultSongGuid = String(t.song_guid || ''); }
        if (storedGuid && t.song_guid === storedGuid) match = id;
        if (typeof t.song_blob === 'string' && t.song_blob !== '') {
          self.templates[id] = { song_id: id, song_file_path: t.song_file_path, song_data: t.song_blob };
        }
      });
      // A stored song found again by its global id keeps its place even when the catalogue renumbered it.
      if (match !== null) this.state.set('selected_song_id', match);
      var song = match !== null ? match : this.state.defaultSongId;
      if (match === null && song !== false) this.state.setMany({ selected_song_id: song, selected_song_guid: this.state.defaultSongGuid });
      this.loadRecent();
      this.publishBundle();
      if (song === false || !this.catalog[song]) {
        this.log('ERROR: NO SONG TO LOAD!');
        return;
      }
      this.selectTrack({ catalog_id: song, add_to_video: true });
    };

    P.loadRecent = function () {
      var settings = this.AppSettings();
      var text = settings && settings.localStorage_getItem ? String(settings.localStorage_getItem(C.RECENT_TRACKS_KEY) || '') : '';
      var self = this;
      this.recent = text.split(',').filter(function (id) { return id !== '' && self.catalog[id]; });
    };
    P.saveRecent = function () {
      var settings = this.AppSettings();
      if (settings && settings.localStorage_setItem) settings.localStorage_setItem(C.RECENT_TRACKS_KEY, this.recent.join(','));
    };

    // ---- choosing a song

    P.selectStored = function (extra) {
      var id = this.state.get('selected_song_id');
      if (id === false || id === undefined) return;
      var d = { catalog_id: id, add_to_video: true, cancel: true };
      Object.keys(extra || {}).forEach(function (k) { d[k] = extra[k]; });
      this.selectTrack(d);
    };

    P.selectTrack = function (d) {
      if (d.catalog_id === undefined && d.cancel !== true) return;
      var context = { add_to_video: d.add_to_video === true, is_active: d.is_active === true, cancel: d.cancel === true,
        from_click: d.from_click === true };
      var id = d.cancel === true && d.catalog_id === undefined ? this.state.get('selected_song_id') : d.catalog_id;
      if (id === false || id === undefined || id === null) return;
      id = String(id);
      if (d.cancel !== true) this.lastPreviewed = id;
      if (context.from_click && context.add_to_video && this.recent.indexOf(id) < 0) {
        this.recent.push(id);
        this.saveRecent();
        this.publishBundle();
      }
      if (this.templates[id]) {
        this.publishTemplate(this.templates[id], context);
        return;
      }
      this.pending[id] = context;
      this.call(this.MusicServiceAPI(), 'SongTemplateRequest', id);
    };

    P.onTemplate = function (json) {
      var d = parse(json);
      if (!d || d.song_id === undefined) return;
      var id = String(d.song_id);
      var template = { song_id: id, song_file_path: d.song_file_path, song_data: d.song_data };
      this.templates[id] = template;
      var context = this.pending[id];
      if (!context) return;
      delete this.pending[id];
      this.publishTemplate(template, context);
    };

    P.publishTemplate = function (template, context) {
      var data;
      try {
        data = typeof template.song_data === 'string' ? JSON.parse(template.song_data) : template.song_data;
        if (!data || typeof data !== 'object' || !Array.isArray(data.tracks)) throw new Error('no tracks in the template');
      } catch (e) {
        this.log('Error new song template: ' + e);
        delete this.templates[template.song_id];
        return;
      }
      var id = String(template.song_id);
      var length = nearestLength(C.DURATIONS, this.state.get('selected_duration'));
      if (context.add_to_video) {
        var item = this.catalog[id] || {};
        this.state.setMany({ selected_song_id: id, selected_song_guid: String(item.song_guid || '') });
      }
      var tracks = data.tracks.filter(function (t) { return t && isFinite(Number(t.duration_seconds)); });
      var track = tracks.filter(function (t) { return nearestLength(C.DURATIONS, t.duration_seconds) === length; })[0];
      if (!track && tracks.length) {
        track = tracks.slice().sort(function (a, b) {
          return Math.abs(a.duration_seconds - length) - Math.abs(b.duration_seconds - length);
        })[0];
      }
      // A template without a track leaves the story on its old song; the log is the only trace of why.
      if (!track) {
        this.log('ERROR: song ' + id + ' has no tracks');
        return;
      }
      this.song = { id: id, data: data, file_path: String(template.song_file_path || '') };
      this.track = copy(track);
      this.track.duration_seconds = Number(track.duration_seconds);
      this.track.marks = markTimes(track.marks);
      this.track.file_path = this.song.file_path;
      this.track.beats_per_minute = data.beats_per_minute;
      var info = this.beatInfo();
      this.beats = beatTimes(info.bpm, info.offset, this.track.duration_seconds);
      this.publishBundle();
      var stored = String(this.state.get('selected_song_id'));
      ZMR.publish(C.USER_CHANGE_TRACK, { is_active: context.is_active, add_to_video: context.add_to_video,
        song_id: context.add_to_video || context.cancel ? stored : this.lastPreviewed }, true);
    };

    // The story lengths the current song has a track for. A length it lacks plays its nearest track, so the
    // length menu offers these only.
    P.storyLengths = function () {
      var tracks = this.song && Array.isArray(this.song.data.tracks) ? this.song.data.tracks : [];
      var lengths = [];
      tracks.forEach(function (t) {
        if (!t || !isFinite(Number(t.duration_seconds))) return;
        var l = nearestLength(C.DURATIONS, t.duration_seconds);
        if (lengths.indexOf(l) < 0) lengths.push(l);
      });
      return lengths.sort(function (a, b) { return a - b; });
    };

    P.beatInfo = function () {
      var t = this.track;
      if (!t) return { bpm: undefined, offset: 0 };
      // Song packages list the precise description ({beats_per_minute_precise, initial_beat_offset_seconds});
      // the first one counts. Older templates nest it under beats_per_minute.
      var d = t.beat_description_precise;
      if (Array.isArray(d)) d = d[0];
      var precise = d && typeof d === 'object' ? (d.beats_per_minute && typeof d.beats_per_minute === 'object' ?
        d.beats_per_minute : d) : null;
      if (precise && precise.beats_per_minute_precise !== undefined) {
        return { bpm: precise.beats_per_minute_precise, offset: precise.initial_beat_offset_seconds };
      }
      return { bpm: t.beats_per_minute, offset: 0 };
    };

    P.songMetadata = function () {
      if (!this.song) return null;
      var item = this.catalog[this.song.id] || {};
      var title = this.song.data.music_title && this.song.data.music_title.en;
      return { id: this.song.id, title: String(title || item.title || ''), genre: item.genre,
        duration: this.track ? this.track.duration_seconds : 0, song_guid: item.song_guid };
    };

    // ---- tags, waveforms, downloads

    P.filterByTag = function (d) {
      if (d.filtered_track_ids !== undefined) return;
      var self = this;
      var tag = String(d.en_tag === undefined ? d.tag : d.en_tag);
      var ids = this.ids.filter(function (id) {
        var t = self.catalog[id];
        return t.genre === tag || (Array.isArray(t.vibes) && t.vibes.indexOf(tag) >= 0);
      });
      ZMR.publish(C.USER_SELECT_TAG, { filtered_track_ids: ids, filtered_by_tag: d.tag });
    };

    P.requestWaveform = function (o) {
      var id = o.song_id !== undefined ? o.song_id : (this.song ? this.song.id : undefined);
      if (id === undefined) return;
      var text = function (v) { return v === undefined || v === null ? '' : String(v); };
      this.call(this.MusicServiceAPI(), 'WaveformDataRequest', String(id), text(o.duration), text(o.sample_size),
        text(o.offset_start), text(o.offset_duration));
    };

    P.onWaveform = function (json) {
      var d = parse(json) || {};
      var samples = parse(d.waveform_data);
      if (!samples || (Array.isArray(samples) && samples.length === 0)) {
        this.log('WARNING! Cannot update waveform without waveform data');
        return;
      }
      this.waveform = { song_id: d.song_id, samples: samples, num_samples: num(d.num_samples, 0),
        duration_secs: num(d.duration_secs, 0), offset_duration: num(d.offset_duration, 0) };
      ZMR.publish(C.MODEL_UPDATE_WAVEFORM, copy(this.waveform));
    };

    P.onSongInfo = function (json) {
      var d = parse(json) || {};
      var id = String(d.song_id);
      var info = parse(d.song_info);
      if (!this.catalog[id]) return;
      if (info && typeof info === 'object') this.catalog[id] = info;
      this.catalog[id].download_state = 2;
      ZMR.publish(C.MODEL_UPDATE_SONG, { song_id: id, song: copy(this.catalog[id]) });
    };

    P.onDownloading = function (json) {
      var d = parse(json) || {};
      var id = String(d.song_id);
      if (!this.catalog[id]) return;
      this.catalog[id].download_state = 1;
      ZMR.publish(C.MODEL_UPDATE_SONG, { song_id: id, song: copy(this.catalog[id]) });
    };

    P.onUndo = function (d) {
      var data = d.data || {};
      if (d.topic === C.USER_CHANGE_DURATION && num(data.previous_duration, 0) > 0) {
        ZMR.publish(C.USER_CHANGE_DURATION, { duration: num(data.previous_duration, C.DEFAULT_DURATION), is_undo: true });
      } else if (d.topic === C.USER_SELECT_TRACK && data.previous_catalog_id !== undefined && data.previous_catalog_id !== null) {
        ZMR.publish(C.USER_SELECT_TRACK, { view: C.VIEW_EDIT, catalog_id: data.previous_catalog_id, add_to_video: true,
          is_undo: true });
      }
    };

    ns.KavexStoryMusicModel = KavexStoryMusicModel;
  });
})(window.KavexApp);
