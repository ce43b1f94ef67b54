// The source bin: the media the story is made from, as the media service describes them, normalised for
// the storyboard; their thumbnails; opening the storyteller with media; and the media service's updates.
// Published as the bundle "modelPublishMedia".
(function (ZMR, global) {
  'use strict';
  // The synchronous channel's key of the media-metadata bridge's file reading.
  var METADATA_KEY = 13;
  var FILE_AVAILABLE_KEY = 27;

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  var parse = ZMR.parseJSON;
  function idOf(r) { return r && typeof r === 'object' ? String(r.guid || r.zemi || '') : String(r === undefined ? '' : r); }
  function recordsOf(payload) { return ZMR.classes.KavexModel.recordsOf(payload); }
  function isCloudPath(path) { return /^https?:/i.test(String(path || '')); }
  // The name the library shows for a medium; its path's last part when it gives none.
  function nameOf(r) {
    if (r && r.file_name) return String(r.file_name);
    var path = String((r && r.file_path) || '');
    return path.substring(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  }

  var REQUEST_ID = 'KavexStoryModel';
  // The library's state of a medium whose file cannot be reached now.
  var UNAVAILABLE = 'unavailable';

  ZMR.createClass('grandchild', 'KavexStoryModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexStoryConstants;
    var K = ZMR._k;

    function KavexStoryModel() {
      Base.call(this);
      this.className = 'KavexStoryModel';
      this.state = ns.KavexStoryState.instance();
      this.metadata = {};
      this.added = [];
      // Media whose files came back, until the media service has answered for them.
      this.returning = [];
      // The names of the media away, for saying which a story saved now would leave out.
      this.awayNames = {};
      this.player = null;
      this.thumbSequence = 0;
      this.thumbRegistered = {};
      this.batchRequest = null;
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      this.analytics = new ns.KavexStoryAnalytics();
      this.initializeListeners();
      this.systemReady(true);
    }
    KavexStoryModel.REQUEST_ID = REQUEST_ID;
    var P = KavexStoryModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryModel;

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      var media = this.MediaServiceAPI();
      connect(media, 'MediaInfo', this.onMediaInfo);
      connect(media, 'MediaSet', this.onMediaSet);
      connect(media, 'UpdateMedia', this.onUpdateMedia);
      connect(media, 'RemoveMedia', function (json) {
        recordsOf(json).forEach(function (r) { ZMR.publish(C.USER_REMOVE_MEDIA, { zemi: idOf(r) }, true); });
      });
      connect(media, 'MediaSyncStatus', this.onSyncStatus);
      var plugin = this.Plugin();
      connect(plugin, 'onPluginShow', this.onPluginShow);
      connect(plugin, 'onPluginHide', function () { ZMR.publish(K.PLUGIN_IS_HIDDEN, {}); });
      connect(plugin, 'thumbnailGenerationReady', function (id, jpg) {
        ZMR.publish(C.MODEL_PUBLISH_THUMBNAIL, { id: String(id), jpgbytes: String(jpg || '') });
      });
      var on = ZMR.subscriberOf(self);
      on(C.PLAYER_READY, function (b) { this.player = b; });
      on(C.USER_ADD_ITEM, function (d) { this.addMedia(Array.isArray(d.media) ? d.media : []); });
      on(C.USER_REMOVE_ITEM, function (d) {
        if (d.confirmed !== true) return;
        if (d.away === true) this.dropSource(d.zemi);
        else this.removeSource(d.zemi);
      });
      on(C.USER_REMOVE_MEDIA, function (d) { ZMR.publish(C.USER_REMOVE_ITEM, { zemi: d.zemi, confirmed: true }, true); });
      on(C.USER_DOWNLOAD_MEDIA, function (d) {
        if (d.zemi !== undefined) this.call(this.MediaServiceAPI(), 'downloadCloudMedia', JSON.stringify([String(d.zemi)]));
      });
      on(C.USER_RESET, this.onReset);
      on(K.USER_VIEW_MEDIA, function () { ZMR.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY }); });
    };

    // returned: media back from away, whose stored moments the storyboard puts back.
    P.bundle = function (dirty, returned) {
      var self = this;
      return {
        getAllMetadata: function () { return copy(self.metadata); },
        getItemMetadata: function (zemi) { return copy(self.metadata[String(zemi)]); },
        getFileMetadata: function (path) { return self.fileMetadata(path); },
        requestThumbnailPixmap: function (o) { return self.requestThumbnail(o || {}); },
        addMediaLumitag: function (zemi, value) { self.call(self.MediaServiceAPI(), 'addMediaLumitag', String(zemi), value); },
        dirty: (dirty || []).slice(),
        getSelectedMedia: function () { return self.selected(); },
        getAddedMedia: function () { return self.added.slice(); },
        returned: (returned || []).slice(),
        getAwayMedia: function () { return self.awayMedia(); },
        getStoryAnalytics: function () { return self.analytics; }
      };
    };
    P.publishBundle = function (dirty, returned) { ZMR.publish(C.MODEL_PUBLISH_MEDIA, this.bundle(dirty, returned), true); };

    // The media away that the storyboard holds moments of, in storyboard order: {zemi, name, moments}.
    P.awayMedia = function () {
      var self = this;
      var out = [], at = {};
      this.state.order().forEach(function (r) {
        var z = String(r.zemi);
        if (!self.state.isAway(z)) return;
        if (at[z] === undefined) { at[z] = out.length; out.push({ zemi: z, name: self.awayNames[z] || z, moments: 0 }); }
        out[at[z]].moments++;
      });
      return out;
    };

    P.selected = function () {
      var self = this;
      return this.state.sources().filter(function (z) { return self.metadata[z]; }).map(function (z) { return copy(self.metadata[z]); });
    };

    // Frames and rate of a file as the engine reads it now; one frame lasts frame_rate / frame_scale s.
    P.recordingOf = function (path) {
      var channel = this.channel;
      return global.KavexPlayerPlaylist.recordingChapters(path, function (p) { return channel ? channel.getValue(METADATA_KEY, [p]) : null; },
        function (p) { return channel ? channel.getValue(FILE_AVAILABLE_KEY, [p]) : false; });
    };

    P.fileMetadata = function (path) {
      var m = this.channel ? this.channel.getValue(METADATA_KEY, [String(path)]) : null;
      if (!m) return null;
      return { num_frames: num(m.num_frames, 0), frame_rate: num(m.frame_rate, 0), frame_scale: num(m.frame_scale, 0) };
    };

    // ---- opening

    P.onPluginShow = function (json) {
      var config = parse(json) || {};
      if (config.uuid) this.analytics.setStorySession(config.uuid);
      if (config.batchId !== undefined && config.batchId !== null && config.batchId !== '') {
        this.batchRequest = REQUEST_ID + 'Batch';
        this.call(this.MediaServiceAPI(), 'getMediaForBatchId', this.batchRequest, String(config.batchId));
      } else {
        var list = Array.isArray(config.media) ? config.media : [];
        if (config.source === 'RECENTLY_ADDED' && this.state.sources().length > 0) list = [];
        this.addMedia(list);
      }
      this.call(this.ShareServiceAPI(), 'PauseUploads');
      this.call(this.MediaServiceAPI(), 'PauseSync');
    };

    P.onMediaInfo = function (json) {
      var d = parse(json) || {};
      if (!this.batchRequest || d.request_id !== this.batchRequest) return;
      this.batchRequest = null;
      this.addMedia(recordsOf(d).filter(function (r) { return r.type === ZMR._k.VIDEO; }).map(idOf));
    };

    P.addMedia = function (list) {
      var self = this;
      var ids = (list || []).map(idOf).filter(function (z) { return z !== ''; });
      this.added = ids.slice();
      var union = ids.slice();
      this.state.sources().forEach(function (z) { if (union.indexOf(z) < 0) union.push(z); });
      ids.forEach(function (z) { self.state.addSource(z); });
      this.state.save();
      this.call(this.MediaServiceAPI(), 'getMediaSet', REQUEST_ID, JSON.stringify(union));
    };

    P.onMediaSet = function (json) {
      var self = this;
      var d = parse(json) || {};
      if (d.request_id !== REQUEST_ID) return;
      var records = recordsOf(d);
      var arrived = {};
      records.forEach(function (r) { if (idOf(r)) arrived[idOf(r)] = true; });
      this.state.sources().forEach(function (z) { if (!arrived[z]) self.state.removeSource(z); });
      var downloads = [];
      var returned = this.returning.filter(function (z) { return arrived[z]; });
      this.returning = [];
      records.forEach(function (r) {
        var z = idOf(r);
        if (!z) return;
        // A file that is away keeps its place in the story without showing in it.
        var away = r.state === UNAVAILABLE;
        self.state.setAway(z, away);
        if (away) self.awayNames[z] = nameOf(r);
        else delete self.awayNames[z];
        if (away) {
          delete self.metadata[z];
          returned = returned.filter(function (x) { return x !== z; });
          return;
        }
        var m = self.normalise(r);
        self.metadata[z] = m;
        if (!m.is_cloud) self.call(self.ThumbnailGenerator(), 'addPlaylistSource', String(m.file_path));
        if (!self.isSinglePhoto(m) && (m.thumbs || []).length <= 1 && !m.is_cloud) {
          var update = copy(r);
          update.generateThumbs = true;
          self.call(self.MediaServiceAPI(), 'updateMedia', JSON.stringify(update));
        }
        if (m.is_cloud && num(m.download_status, 0) !== K.PROXY_DOWNLOADED) downloads.push(z);
      });
      if (downloads.length) this.call(this.MediaServiceAPI(), 'downloadCloudMedia', JSON.stringify(downloads.reverse()));
      this.state.save();
      this.publishBundle([], returned);
      this.analytics.openFinish(records.map(function (r) { return self.metadata[idOf(r)]; }).filter(Boolean));
    };

    P.isSinglePhoto = function (m) {
      return m.type === K.PHOTO && !((m.subtype === K.BURST || m.subtype === K.TIMELAPSE) && num(m.item_count, 0) > 1);
    };

    // The record as the storyboard and the edit lists use it (frames, rate and duration made consistent).
    P.normalise = function (r) {
      var m = copy(r);
      m.zemi = idOf(r);
      m.is_cloud = isCloudPath(m.file_path);
      var lat = parseFloat(m.latMin);
      m.has_telemetry = isFinite(lat) && lat !== 0;
      if (m.type === K.VIDEO) {
        // The library keeps a video's length in whole seconds: the file's own frames give the rest of its last
        // second (8.976 s, not 8), when they are that file's.
        if (!m.is_cloud) {
          var f = this.fileMetadata(m.file_path);
          var seconds = f && f.frame_scale > 0 && f.frame_rate > 0 ? f.num_frames * f.frame_rate / f.frame_scale : 0;
          var stored = num(m.duration, 0);
          if (seconds > 0 && (!(stored > 0) || Math.abs(seconds - stored) < 1)) {
            m.duration = f.num_frames * f.frame_rate / f.frame_scale;
            m.frame_count = f.num_frames;
            m.frame_rate = f.frame_rate;
            m.frame_scale = f.frame_scale;
          }
        }
        // A recording the camera split into chapter files is one source: its length is its files' frames.
        var recording = m.is_cloud ? null : this.recordingOf(m.file_path);
        if (recording) {
          m.recording = recording;
          m.frame_count = recording.files.reduce(function (n, f) { return n + f.frames; }, 0);
          m.frame_rate = recording.frame_rate;
          m.frame_scale = recording.frame_scale;
          m.duration = m.frame_count * m.frame_rate / m.frame_scale;
        }
        if (!(num(m.frame_count, 0) > 0) && num(m.frame_rate, 0) > 0 && num(m.frame_scale, 0) > 0) {
          m.frame_count = Math.round(num(m.duration, 0) * m.frame_scale / m.frame_rate);
        }
      } else if (m.type === K.PHOTO) {
        m.frame_count = num(m.item_count, 1);
        m.frame_scale = 30000;
        if (m.subtype === K.BURST) m.frame_rate = 15000;
        else if (m.subtype === K.TIMELAPSE) m.frame_rate = m.frame_count > 99 ? 1001 : 15000;
        var seconds = m.frame_count * num(m.frame_rate, NaN) / m.frame_scale;
        m.duration = seconds > 0 ? seconds : 1;
      }
      return m;
    };

    // ---- thumbnails

    // The source-bin play list of the medium goes to the generator under its file path first (at 400 by 300
    // when that list plays 4:3); the request itself is queued on the next turn and answered by its id. The
    // list is made and registered once per medium, for speed: a new one would be the same list, and building
    // it anew for every frame of a strip reads the file each time.
    P.requestThumbnail = function (o) {
      var self = this;
      var m = this.metadata[String(o.zemi)];
      if (!m) return null;
      var gen = this.ThumbnailGenerator();
      var key = String(m.file_path);
      if (!this.thumbRegistered[m.zemi] && this.player) {
        var list = this.player.generateSourceBinPlaylist(m.zemi);
        if (list) {
          var preset = list.data().playback_preset;
          var four3 = preset && num(preset.width, 0) * 3 === num(preset.height, 0) * 4;
          if (four3) this.call(gen, 'addPlaylist', list.json(), key, C.THUMBNAIL_4_3[1], C.THUMBNAIL_4_3[0]);
          else this.call(gen, 'addPlaylist', list.json(), key);
          this.thumbRegistered[m.zemi] = true;
        }
      }
      var id = REQUEST_ID + (this.thumbSequence++);
      var frame = Math.max(0, Math.floor(num(o.frame, 0)));
      setTimeout(function () { self.call(gen, 'queueThumbnailPixmapRequest', id, key, frame, 0); }, 0);
      return id;
    };

    // ---- the service's updates

    // A medium whose file went away (a stick pulled out) leaves the story's view and keeps its moments stored;
    // when it is available again it comes back with them. Any other state removes it.
    P.onUpdateMedia = function (json) {
      var self = this;
      var dirty = [], back = [];
      recordsOf(json).forEach(function (r) {
        var z = idOf(r);
        var known = self.metadata[z];
        if (!known) {
          if (self.state.isAway(z) && (r.state === undefined || r.state === 'available')) back.push(z);
          return;
        }
        var merged = copy(known);
        Object.keys(r).forEach(function (k) { merged[k] = r[k]; });
        if (merged.state === undefined || merged.state === 'available') {
          self.metadata[z] = self.normalise(merged);
          dirty.push(z);
        } else if (merged.state === UNAVAILABLE) {
          self.state.setAway(z, true);
          self.awayNames[z] = nameOf(merged);
          ZMR.publish(C.USER_REMOVE_ITEM, { zemi: z, confirmed: true, away: true }, true);
        } else {
          ZMR.publish(C.USER_REMOVE_MEDIA, { zemi: z }, true);
        }
      });
      if (dirty.length) this.publishBundle(dirty);
      if (back.length) {
        back.forEach(function (z) { self.state.setAway(z, false); delete self.awayNames[z]; });
        this.returning = this.returning.concat(back);
        this.call(this.MediaServiceAPI(), 'getMediaSet', REQUEST_ID, JSON.stringify(this.state.sources()));
      }
    };

    P.onSyncStatus = function (json) {
      var d = parse(json);
      if (!d) return;
      var z = String(d.zemi || d.guid || '');
      var m = this.metadata[z];
      if (m) {
        if (d.path) m.file_path = String(d.path);
        if (d.download_status !== undefined) m.download_status = num(d.download_status, m.download_status);
        if (num(d.count, 0) > 0) m.item_count = num(d.count, 0);
        if (num(m.download_status, 0) === K.PROXY_DOWNLOADED && d.path) {
          this.metadata[z] = this.normalise(m);
          this.metadata[z].is_cloud = false;
          delete this.thumbRegistered[z];
          this.call(this.ThumbnailGenerator(), 'addPlaylistSource', String(d.path));
        }
      }
      ZMR.publish(C.MODEL_UPDATE_SYNC, d);
    };

    P.removeSource = function (zemi) {
      this.state.removeSource(String(zemi));
      this.state.setAway(zemi, false);
      delete this.awayNames[String(zemi)];
      this.dropSource(zemi);
    };
    // Out of the story's view; the state keeps what it holds of it.
    P.dropSource = function (zemi) {
      var z = String(zemi);
      var m = this.metadata[z];
      delete this.metadata[z];
      delete this.thumbRegistered[z];
      if (m) this.call(this.ThumbnailGenerator(), 'remove', String(m.file_path));
      this.publishBundle([z]);
    };

    // Starting over empties the source bin and goes back to the media library.
    P.onReset = function (d) {
      if (d.confirmed !== true || d.storyboard_only === true) return;
      this.metadata = {};
      this.thumbRegistered = {};
      this.call(this.ThumbnailGenerator(), 'clear');
      this.publishBundle([]);
      ZMR.publish(K.USER_VIEW_MEDIA, { target: ZMR.PLUGINS.MEDIA_LIBRARY, referer: 'KavexStoryModel' });
    };

    ns.KavexStoryModel = KavexStoryModel;
  });
})(window.KavexApp, window);
