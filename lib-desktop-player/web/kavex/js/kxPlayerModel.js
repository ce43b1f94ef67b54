// The player page's model: the medium shown and the media the user came from, the medium loaded into the
// engine through the play-list builder, and the page's workflows (playback, steps, volume, trimming and
// saving a clip, extracting a frame, highlights, rotation, gauges, deletion, moving between media, full
// screen, the storyteller and the operating system's player). Views hear it through topics only.
(function (ZMR, global) {
  'use strict';

  var parse = ZMR.parseJSON;
  function has(o, k) { return !!o && Object.prototype.hasOwnProperty.call(o, k); }
  var num = ZMR.toNumber;
  function zemiOf(r) { return r ? String(r.zemi || r.guid || '') : ''; }
  function samePath(a, b) { return ZMR.classes.KavexModel.samePath(a, b); }
  function recordsOf(payload) { return ZMR.classes.KavexModel.recordsOf(payload); }

  // "date_unformatted" keeps the capture time, which the library's "date" (its day) has lost: Show Info tells it.
  var RECORD_FIELDS = ['type', 'subtype', 'zemi', 'file_path', 'item_count', 'thumb_url', 'duration', 'width', 'height',
    'lumitags', 'date', 'date_unformatted', 'file_size', 'rotation', 'is_proxy', 'download_status', 'bitrate', 'total_size',
    'latMin', 'latMax', 'lonMin', 'lonMax', 'codec'];
  var SEQUENCES = ['timelapse', 'burst'];

  ZMR.createClass('grandchild', 'KavexPlayerModel', function (ns) {
    var Base = ns.KavexLibG2;
    var C = ns.KavexPlayerConstants;
    var K = ZMR._k;
    var Playlist = ns.KavexPlayerPlaylist || global.KavexPlayerPlaylist;

    function KavexPlayerModel() {
      Base.call(this);
      this.className = 'KavexPlayerModel';
      this.context = { zemis: [], metadata: {} };
      this.source = null;
      this.playlist = null;
      this.savedPlaylist = null;
      this.savedTelemetryEntry = null;
      this.trimMode = false;
      this.edit = null;
      // The clip edge ("left" or "right") the user dragged last: frame steps move it.
      this.trimEdge = null;
      this.flags = { autoplay: false, autorotate: false, clipmode: false };
      this.origin = '';
      this.moveToNext = false;
      this.leaving = false;
      this.pendingRotation = null;
      // The media type of the last medium turned since the page was shown: the hide reports the rotation.
      this.rotatedType = null;
      this.ignorePlayhead = false;
      // Counts the user's moves of the play head: an engine report from before the last one is old news.
      this.seekSerial = 0;
      // Played to the end and not moved since: the next play starts from the start.
      this.atEnd = false;
      this.playSpeed = 0;
      this.volume = 0.5;
      this.location = 0;
      this.frameIndex = 0;
      this.audioReady = false;
      this.clipPath = null;
      this.framePath = null;
      this.namePurpose = '';
      this.requests = { thumbnails: {}, exportPaths: {}, physical: {} };
      this.sequence = { thumbnails: 0, exportPaths: 0 };
      try { this.analytics = ns.KavexAnalyticsCommon ? new ns.KavexAnalyticsCommon() : null; } catch (e) { this.analytics = null; }
      this.initializeEngine();
      this.initializeListeners();
      this.requestGaugeNames();
      this.connectOutput();
      this.systemReady(true);
    }
    var P = KavexPlayerModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexPlayerModel;

    P.nextId = function (table) { return C.REQUEST_ID + (this.sequence[table]++); };
    P.publish = function (topic, data, sync) { ZMR.publish(topic, data, sync === true); };
    P.warn = function (msg) { this.log(msg); };
    P.fail = function (msg) {
      this.log(msg);
      global.alert(msg);
    };

    P.initializeEngine = function () {
      var player = this.Player();
      this.call(player, 'VerboseErrors', true);
      // The visualizer makes its video output in initialize; added before that, the engine gets none to draw on.
      this.call(this.Visualizer(), 'initialize');
      if (this.Visualizer()) this.call(player, 'AddVisualizer', this.Visualizer());
      this.call(player, 'SetExportPropertyMaxFrameRate', C.EXPORT_MAX_RATE[0], C.EXPORT_MAX_RATE[1]);
      this.call(player, 'SetExportPropertyMaxFrameDimensions', C.EXPORT_MAX_SIZE[0], C.EXPORT_MAX_SIZE[1]);
      this.call(player, 'SetExportPropertyMinFrameRate', C.EXPORT_MIN_RATE[0], C.EXPORT_MIN_RATE[1]);
      this.call(player, 'SetExportPropertyMinFrameDimensions', 0, 0);
      this.call(player, 'SetExportPropertyFrameAspectRatio', 0, 0);
    };

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      var player = this.Player();
      connect(player, 'NormalizedPlayheadLocation', this.onEnginePlayhead);
      connect(player, 'FrameIndexPlayheadLocation', function (i) { this.frameIndex = num(i, 0); });
      connect(player, 'PlaybackStoppedInternally', this.onEngineStopped);
      connect(player, 'TelemetryEntryUpdated', this.onTelemetryEntryUpdated);
      connect(player, 'PlayablePlayListFrameCount', this.onPlayableFrameCount);
      connect(this.Metadata(), 'MediaMetadataReady', this.onPhysicalInfo);
      var clip = this.ClipnShare();
      connect(clip, 'TranscodeProgress', this.onTranscodeProgress);
      connect(clip, 'TranscodeFailed', this.onTranscodeFailed);
      connect(clip, 'UnusedFileNameReady', this.onUnusedFileName);
      connect(clip, 'ExportPathReady', this.onExportPath);
      // The plug-in's UpdateMediaURL is not called: no workflow here needs a cloud medium's address
      // refreshed (cloud videos play in the OS player, cloud sequences are downloaded first).
      var plugin = this.Plugin();
      connect(plugin, 'onPluginShow', this.onPluginShow);
      connect(plugin, 'onPluginHide', this.onPluginHide);
      connect(plugin, 'thumbnailGenerationReady', this.onThumbnail);
      connect(plugin, 'enterFullScreenMode', function () { this.call(this.Menu(), 'updateFullscreenMenuItemLabel', true); });
      connect(plugin, 'exitFullScreenMode', function () { this.call(this.Menu(), 'updateFullscreenMenuItemLabel', false); });
      var media = this.MediaServiceAPI();
      connect(media, 'AddMedia', this.onAddMedia);
      connect(media, 'UpdateMedia', this.onUpdateMedia);
      connect(media, 'MediaSyncStatus', this.onSyncStatus);

      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(C.USER_START_VIDEO, function () { this.start(); });
      on(C.STOP_VIDEO, function () { this.stop(); });
      on(C.USER_SET_PLAYHEAD, function (d) { this.setPlayhead(num(d && has(d, 'position') ? d.position : d, 0)); });
      on(C.STEP_FORWARD, function () { this.step(1); });
      on(C.STEP_BACK, function () { this.step(-1); });
      on(C.SET_VOLUME, function (d) { this.setVolume(num(d && d.normalized_volume, this.volume)); });
      on(C.MUTE_VOLUME, function () { this.call(this.Audiblizer(), 'SetNormalizedVolume', 0); });
      on(C.UNMUTE_VOLUME, function () { this.call(this.Audiblizer(), 'SetNormalizedVolume', this.volume); });
      on(C.START_EDIT, this.startEdit);
      on(C.SET_EDIT_POINTS, this.setEditPoints);
      on(C.RESIZE_CLIP_END, function (d) { this.trimEdge = d && (d.edge === 'left' || d.edge === 'right') ? d.edge : null; });
      on(C.USER_SET_CLIP_PLAYHEAD, function () { this.trimEdge = null; });
      on(C.STOP_EDIT, this.stopEdit);
      on(C.START_CLIP_SAVE, this.startClipSave);
      on(C.SAVE_EDIT, this.onSaveEdit);
      on(C.CANCEL_CLIP_SAVE, this.cancelClipSave);
      on(C.START_EXTRACT_FRAME, this.startExtractFrame);
      on(C.SUBMIT_EXTRACT_FRAME, this.submitExtractFrame);
      on(C.CANCEL_EXTRACT_FRAME, function () { this.report('extract_photo_cancel', {}); });
      on(C.REQUEST_THUMBNAILS, this.onRequestThumbnails);
      on(C.USER_SET_LUMITAG, this.setLumitag);
      on(C.REMOVE_LUMITAG, this.removeLumitag);
      on(C.ROTATE_MEDIA, this.rotate);
      on(C.SELECT_TELEMETRY_GAUGE, this.selectTelemetryGauges);
      on(C.UPDATE_TELEMETRY, function () { this.publish(C.MODEL_UPDATE_TELEMETRY, { gauges: this.gaugeChoices(this.source) }); });
      on(C.TRAVERSE_PLAYLIST, this.traverse);
      on(C.USER_DELETE_MEDIA, this.deleteMedia);
      on(C.ENABLE_FULLSCREEN, function () { this.call(this.Plugin(), 'enterFullScreenPlayer'); });
      on(C.DISABLE_FULLSCREEN, function () { this.call(this.Plugin(), 'exitFullScreenPlayer'); });
      on(C.START_SHARE, this.startShare);
      on(C.USER_ADJUST_DATE_TIME, this.adjustDateTime);
      on(K.USER_OPEN_MEDIA_IN_EDITOR, this.openInStoryteller);
      on(K.CLICK_MENU, this.onMenuClick);
      on(K.SWITCH_APP, this.onSwitchApp);
    };

    // ---- showing a medium

    P.onPluginShow = function (json) {
      var self = this;
      var config = parse(json) || {};
      this.connectOutput();
      this.waitForInitialization(function () { self.showPlugin(config); });
    };

    P.showPlugin = function (config) {
      this.call(this.ShareServiceAPI(), 'PauseUploads');
      this.call(this.MediaServiceAPI(), 'PauseSync');
      this.flags = { autoplay: config.autoplay === true, autorotate: config.autorotate === true,
        clipmode: config.clipmode === true };
      this.origin = String((config.analyticsInfo && config.analyticsInfo.action_origin_id) || '');
      this.context = this.mediaContext(config.current_context_zemis, config.current_context_metadata);
      if (this.analytics) this.analytics.beginSession('player');
      // A show without any medium is the developer's start: the file chooser, or the play list given by file.
      if (!has(config, 'zemi') && this.context.zemis.length === 0) {
        this.cacheMediaItem({}, { zemi: 'none', type: 'video', subtype: 'video', file_path: '' },
          this.prepareCachedMediaItemForPlayback.bind(this));
        return;
      }
      var zemi = String(config.zemi || '');
      if (!this.context.metadata[zemi]) {
        this.fail('ERROR! zemi not in context');
        return;
      }
      this.show(zemi);
    };

    P.show = function (zemi) {
      this.leaveTrim();
      this.edit = null;
      this.savedPlaylist = null;
      this.savedTelemetryEntry = null;
      this.freezeGauges(false);
      this.cacheMediaItem(null, this.context.metadata[zemi], this.prepareCachedMediaItemForPlayback.bind(this));
    };

    P.isCloud = function (r) {
      var path = String((r && (r.path || r.file_path)) || '');
      var proxy = r && (r.is_proxy === true || r.is_proxy === 1 || r.is_proxy === 'true');
      return /^http/i.test(path) || (!!proxy && Number(r.download_status) !== K.PROXY_DOWNLOADED);
    };

    P.onPhysicalInfo = function (json) {
      var info = parse(json);
      if (!info || typeof info.path !== 'string') return;
      var next = this.requests.physical[info.path];
      if (!next) return;
      delete this.requests.physical[info.path];
      next(info);
    };

    // Builds the current source record; local media first learn their file's frame count and rate.
    P.cacheMediaItem = function (physical, record, next) {
      var self = this;
      var r = record || {};
      var path = String(r.file_path || '');
      // The developer's starts (no file, or "Empty") have no file to read.
      if (!physical && path && path !== 'Empty' && !this.isCloud(r) && this.Metadata()) {
        this.requests.physical[path] = function (info) { self.cacheMediaItem(info, r, next); };
        this.call(this.Metadata(), 'Metadata', path);
        return;
      }
      var info = physical || {};
      var type = String(r.type || '');
      var count = r.frame_count, rate = r.frame_rate, scale = r.frame_scale, sampleRate = r.audio_sample_rate;
      if (type === 'video' && physical && has(info, 'frame_scale')) {
        // Played on, a file without a scale would last forever: the medium is not loaded.
        if (!(num(info.frame_scale, 0) > 0)) {
          this.fail('ERROR! Frame scale = ' + info.frame_scale);
          return;
        }
        count = info.num_frames;
        rate = info.frame_rate;
        scale = info.frame_scale;
        sampleRate = info.audio_sample_rate;
        // A recording the camera split into chapter files plays, steps and trims as one.
        var recording = this.recordingOf(path);
        if (recording) count = recording.files.reduce(function (n, f) { return n + f.frames; }, 0);
      } else if (type === 'timelapse') {
        count = r.item_count;
        rate = num(r.item_count, 0) > 99 ? 1001 : 15000;
        scale = 30000;
      } else if (type === 'burst') {
        count = r.item_count;
        rate = 15000;
        scale = 30000;
      }
      var s = {};
      RECORD_FIELDS.forEach(function (k) { if (has(r, k)) s[k] = r[k]; });
      // A photo turns as its file says (a camera writes the turn of a portrait into it); a rotation made here
      // was written into the file too.
      if (type === K.PHOTO && physical) {
        var turned = this.rotationOfOrientation(num(info.orientation, 0));
        if (turned) s.rotation = turned;
      }
      s.zemi = zemiOf(r);
      s.audio_sample_rate = num(sampleRate, 0) > 0 ? num(sampleRate, 48000) : 48000;
      s.frame_rate = num(rate, 0) > 0 ? num(rate, 1001) : 1001;
      s.frame_scale = num(scale, 0) > 0 ? num(scale, 30000) : 30000;
      s.frame_count = num(count, 0) > 0 ? Math.round(num(count, 30)) : 30;
      // A photo has no duration to compute; without a frame count the library's duration stands, where the
      // 30-frame default would cut the medium to one second.
      if (type === 'video' || SEQUENCES.indexOf(type) >= 0) {
        if (num(count, 0) > 0) s.duration = s.frame_count * s.frame_rate / s.frame_scale;
        else s.duration = num(r.duration, 0);
      }
      if (recording) s.recording = recording;
      s.is_broadlens = r.is_broadlens === true || r.is_broadlens === 'true' || r.is_broadlens === 1;
      s.path = path;
      var ratio = num(r.width, 0) / num(r.height, 0);
      s.frame_aspect_width = isFinite(ratio) && ratio <= 1.34 ? 4 : 16;
      s.frame_aspect_height = isFinite(ratio) && ratio <= 1.34 ? 3 : 9;
      if (has(r, 'telemetry_metadata')) s.telemetry_metadata = r.telemetry_metadata;
      var lat = parseFloat(r.latMin);
      s.has_telemetry = isFinite(lat) && lat !== 0;
      s.playback_frame_count = s.frame_count;
      s.point_in = 0;
      s.thumb_request_length = 0;
      s.tags = (Array.isArray(r.lumitags) ? r.lumitags : []).map(Number).filter(isFinite).sort(function (a, b) { return a - b; });
      s.tags_unsorted = {};
      s.tags.forEach(function (v) { s.tags_unsorted[self.tagKeyOfValue(s, v)] = v; });
      this.source = s;
      this.location = 0;
      this.frameIndex = 0;
      next();
    };

    P.prepareCachedMediaItemForPlayback = function () {
      var self = this;
      var s = this.source;
      if (!s.path) {
        setTimeout(function () { self.chooseFile(); }, C.FILE_DIALOG_DELAY_MS);
        return;
      }
      if (s.path === 'Empty') {
        this.initAudio();
        this.call(this.Player(), 'RefreshVideo');
        return;
      }
      var cloud = this.isCloud(s);
      if (cloud && s.type === 'video') {
        var ctx = this.context;
        this.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.OS_PLAYER, data: { zemi: s.zemi,
          current_context_zemis: ctx.zemis.slice(),
          current_context_metadata: ctx.zemis.map(function (z) { return ctx.metadata[z]; }).filter(Boolean),
          autoplay: this.flags.autoplay } });
        this.flags = { autoplay: false, autorotate: false, clipmode: false };
        return;
      }
      this.call(this.Player(), 'AnalyticsReportViewStart');
      if (cloud && SEQUENCES.indexOf(s.type) >= 0) {
        this.downloadCurrentMedia();
        return;
      }
      this.preparePlayback();
    };

    P.chooseFile = function () {
      var host = this.System();
      var path = host && typeof host.getSourceFile === 'function' ? String(host.getSourceFile() || '') : '';
      if (!path) return;
      var record = { zemi: 'none', type: 'video', subtype: 'video', file_path: path };
      this.context = { zemis: ['none'], metadata: { none: record } };
      this.show('none');
    };

    P.downloadCurrentMedia = function () {
      var s = this.source;
      this.call(this.MediaServiceAPI(), 'downloadCloudMedia', JSON.stringify([s.zemi]));
      this.publish(C.MODEL_DOWNLOAD_MEDIA, { zemi: s.zemi, media: s });
    };

    P.initAudio = function () {
      if (this.audioReady) return;
      var audio = this.Audiblizer();
      if (!audio) return;
      this.call(audio, 'InitWithOpenAL');
      this.call(this.Player(), 'SetAudiblizer', audio);
      this.audioReady = true;
    };

    P.rotationOfOrientation = function (value) {
      var names = C.ROTATIONS.filter(function (n) { return C.ORIENTATIONS[n] === value; });
      return names.length ? names[0] : '';
    };

    P.sourceEntry = function (s) {
      return { path: s.path, type: s.type, item_count: s.item_count, frame_rate: s.frame_rate, frame_scale: s.frame_scale,
        point_in: 0, duration: s.duration, rotation: s.rotation || 'none', telemetry_enabled: s.has_telemetry === true };
    };

    // The source's play list over a range of it ({point_in, duration} in seconds; the whole without one): a
    // recording in chapter files gets an entry per chapter the range touches, each with the telemetry entry.
    P.sourceList = function (range, telemetry) {
      var d = this.sourceEntry(this.source);
      if (range) {
        d.point_in = num(range.point_in, 0);
        d.duration = num(range.duration, 0);
      }
      var list = new Playlist();
      list.addVideoTrack();
      list.addVideoTrackEntries(d, this.source.recording, telemetry);
      return list;
    };
    // The range the play list plays: the clip while trimming, else the whole source.
    P.currentRange = function () { return this.trimMode && this.edit ? this.edit : null; };
    // The play list again after a change of the source or of its telemetry entry.
    P.rebuildPlayList = function () {
      this.playlist = this.sourceList(this.currentRange(), this.playlist ? this.playlist.getTelemetryTrackEntry() : null);
    };

    P.preparePlayback = function () {
      var self = this;
      var s = this.source;
      var photo = s.type === K.PHOTO;
      var player = this.Player();
      if (!photo) {
        var entry = this.fillTelemetryEntry(this.savedTelemetryEntry || this.sourceList(null).getTelemetryTrackEntry(), s);
        this.savedTelemetryEntry = null;
        var list = this.sourceList(null, entry);
        this.playlist = list;
        this.initAudio();
        this.call(this.Audiblizer(), 'SetNormalizedVolume', this.volume);
        this.publish(C.MODEL_PUBLISH_TELEMETRY, { telemetry_entry: entry });
        this.setPlayList();
        this.call(player, 'SetResolution', C.RESOLUTION.FULL);
        var frames = num(this.call(player, 'GetTotalNumberOfPlayablePlayListFrames'), -1);
        if (frames >= 0) s.playback_frame_count = frames;
        this.call(player, 'EmitTelemetryEntryUpdated');
        this.call(player, 'RefreshVideo');
        this.call(player, 'RefreshVideo');
      } else {
        this.playlist = null;
      }
      this.call(this.Menu(), 'setPlayerMenuOptions', { current_source: s });
      this.publish(C.SET_SOURCE, this.sourcePayload());
      this.report('telemetry_icon_visible', { visible_flag: String(s.has_telemetry === true), telemetry: this.telemetryReport() });
      setTimeout(function () {
        if (!photo) {
          if (self.flags.autoplay || self.channelValue('AutoPlayVideos') === true) self.trigger('playPauseMenuItem');
          if (self.flags.clipmode) self.trigger('clipMenuItem');
        }
        if (self.flags.autorotate) self.trigger('rotateMenuItem');
        self.flags = { autoplay: false, autorotate: false, clipmode: false };
      }, 0);
    };

    // The source as the views and the media library's dialogs take it (the dialogs read "media").
    P.sourcePayload = function () {
      var s = this.source;
      var out = {};
      Object.keys(s).forEach(function (k) { out[k] = s[k]; });
      var plain = {};
      Object.keys(s).forEach(function (k) { plain[k] = s[k]; });
      out.media = [plain];
      return out;
    };

    P.setPlayList = function () {
      var s = this.source;
      if (!this.playlist) return;
      this.call(this.Player(), 'SetPlayList', this.playlist.json(), false, s.frame_aspect_width, s.frame_aspect_height);
    };

    // Re-sets the play list where the play head and the speed were.
    P.reloadPlayList = function () {
      var player = this.Player();
      this.rebuildPlayList();
      this.setPlayList();
      this.call(player, 'SetResolution', C.RESOLUTION.FULL);
      this.call(player, 'SetNormalizedPlayheadLocation', this.location);
      this.call(player, 'SetPlaySpeed', this.playSpeed);
    };

    // Menu items are activated through the host, as a click on them would.
    P.trigger = function (id) {
      var host = this.System();
      if (host && typeof host.triggerMenuItem === 'function') host.triggerMenuItem(id);
      else this.publish(K.CLICK_MENU, { target: ZMR.getPluginName(), action: { objectName: id } }, true);
    };

    // ---- playback

    P.isStopped = function () { return this.playSpeed === 0; };
    P.setSpeed = function (speed) {
      this.playSpeed = speed;
      this.ignorePlayhead = false;
      this.call(this.Player(), 'SetPlaySpeed', speed);
      this.call(this.Menu(), 'updatePlayMenuItemLabel', speed !== 0);
    };
    P.start = function () {
      if (!this.playlist) return;
      if (this.atEnd) this.setPlayhead(0);
      this.setSpeed(1);
      this.publish(C.MODEL_START_VIDEO, {});
    };
    P.stop = function () { this.setSpeed(0); };
    P.autoStop = function () {
      this.stop();
      this.publish(C.MODEL_STOP_VIDEO, {}, true);
    };

    P.setPlayhead = function (position) {
      var p = Math.max(0, Math.min(1, num(position, 0)));
      this.seekSerial++;
      this.atEnd = false;
      if (this.playSpeed === 0) this.ignorePlayhead = true;
      var player = this.Player();
      this.call(player, 'SetNormalizedPlayheadLocation', p);
      var index = num(this.call(player, 'GetFrameIndexPlayheadLocation'), -1);
      if (index >= 0) this.frameIndex = index;
      this.location = p;
    };

    // The engine's reports come queued from its threads: one that arrived before a seek, a step or a reset
    // the views have still to hear of would take them back to where the play head was, so it is dropped.
    P.onEnginePlayhead = function (value) {
      if (this.ignorePlayhead) return;
      var self = this, serial = this.seekSerial;
      var position = this.location = num(value, this.location);
      setTimeout(function () {
        if (serial === self.seekSerial) self.publish(C.MODEL_SET_PLAYHEAD, { position: position, reset: false }, true);
      }, 0);
    };

    P.onPlayableFrameCount = function (n) {
      if (!this.source) return;
      this.source.playback_frame_count = num(n, this.source.playback_frame_count);
      this.publish(C.UPDATE_SOURCE, this.sourcePayload());
    };

    P.onEngineStopped = function (json) {
      var d = parse(json) || {};
      if (d.reason === C.WINDOW_RESIZE || d.event === C.WINDOW_RESIZE) {
        this.publish(C.MODEL_STOP_VIDEO, {});
        return;
      }
      if (this.channelValue('LoopMediaPlayback') === true || this.trimMode) {
        this.setPlayhead(0);
        this.start();
        return;
      }
      // Played to its end: the picture stays on the last frame, and the views with it (0:30 / 0:30); the
      // next play starts from the start.
      this.stop();
      this.seekSerial++;
      this.atEnd = true;
      this.location = 1;
      this.publish(C.MODEL_STOP_VIDEO, {});
      this.publish(C.MODEL_SET_PLAYHEAD, { position: 1, reset: true, ended: true });
    };

    // Stopped, the engine's reports are ignored, so the views are told of the start themselves; playing goes
    // on, which MODEL_START_VIDEO tells the play button after the reset.
    P.restart = function () {
      var playing = this.playSpeed !== 0;
      this.setPlayhead(0);
      this.publish(C.MODEL_SET_PLAYHEAD, { position: 0, reset: true });
      if (playing) this.start();
    };

    P.step = function (direction) {
      this.autoStop();
      if (!this.playlist || !this.source) return;
      if (this.trimMode && this.trimEdge && this.edit) {
        this.stepEdge(direction);
        return;
      }
      var player = this.Player();
      // The engine's reports come queued from its threads, behind or ahead of where it stopped: step from its own frame.
      var current = num(this.call(player, 'GetFrameIndexPlayheadLocation'), -1);
      if (current >= 0) this.frameIndex = current;
      var count = num(this.source.playback_frame_count, 0);
      var index = direction > 0 ? (count > 0 ? Math.min(this.frameIndex + 1, count - 1) : 0) : Math.max(this.frameIndex - 1, 0);
      this.seekSerial++;
      this.atEnd = false;
      this.call(player, 'SetFrameIndexPlayheadLocation', index);
      this.call(player, 'RefreshVideo');
      this.call(player, 'RefreshAudio');
      this.frameIndex = index;
      this.location = count > 0 ? index / count : 0;
      this.publish(C.MODEL_SET_PLAYHEAD, { position: this.location, reset: false, step: true });
    };

    // The edge dragged last moves a frame, keeping a second of clip; the picture shows the clip's frame at it.
    P.stepEdge = function (direction) {
      var grid = Playlist.clipFrames(this.source);
      if (!(grid.seconds > 0)) return;
      var first = Math.round(num(this.edit.point_in, 0) / grid.seconds);
      var end = first + Math.round(num(this.edit.duration, 0) / grid.seconds);
      var step = direction > 0 ? 1 : -1;
      if (this.trimEdge === 'left') first = Math.max(0, Math.min(first + step, end - grid.shortest));
      else end = Math.min(grid.frames, Math.max(end + step, first + grid.shortest));
      this.publish(C.SET_EDIT_POINTS, { point_in: first * grid.seconds, duration: (end - first) * grid.seconds }, true);
      var count = end - first;
      var index = this.trimEdge === 'left' ? 0 : count - 1;
      this.seekSerial++;
      var player = this.Player();
      this.call(player, 'SetFrameIndexPlayheadLocation', index);
      this.call(player, 'RefreshVideo');
      this.call(player, 'RefreshAudio');
      this.frameIndex = index;
      this.location = count > 0 ? index / count : 0;
      this.publish(C.MODEL_SET_PLAYHEAD, { position: this.location, reset: false, step: true });
    };

    P.setVolume = function (v) {
      this.volume = Math.max(0, Math.min(1, v));
      this.call(this.Audiblizer(), 'SetNormalizedVolume', this.volume);
    };

    // ---- trimming and saving a clip

    P.startEdit = function () {
      if (!this.playlist || this.trimMode) return;
      this.trimMode = true;
      this.trimEdge = null;
      this.savedPlaylist = this.playlist;
      this.savedTelemetryEntry = this.playlist.getTelemetryTrackEntry();
      this.playlist = this.playlist.clone();
      this.setPlayList();
      this.setPlayhead(0);
      if (this.anyGaugeVisible()) this.freezeGauges(true);
      this.trimMenu(true);
      this.call(this.Player(), 'AnalyticsReportClipStart');
    };

    // While trimming, the menu's previous and next items are off as their buttons are: their Left and Right
    // shortcuts then reach the player's own keys, which step the edge a frame as the step buttons do.
    P.trimMenu = function (on) {
      var menu = this.Menu();
      this.call(menu, 'setTrimModeMenuOptions', on);
      this.call(menu, 'enableMenuItem', 'prevItemMenuItem', !on);
      this.call(menu, 'enableMenuItem', 'nextItemMenuItem', !on);
    };

    P.setEditPoints = function (d) {
      if (!this.trimMode || !d || !this.playlist) return;
      this.edit = { point_in: num(d.point_in, 0), duration: num(d.duration, 0) };
      this.rebuildPlayList();
      this.setPlayList();
      this.setPlayhead(0);
    };

    P.stopEdit = function (d) {
      if (!this.trimMode || !d) return;
      this.autoStop();
      this.report(d.cancel === true ? 'clip_cancel' : 'clip_finish', {});
      this.call(this.Player(), 'AnalyticsReportClipStop');
      this.trimMode = false;
      this.trimEdge = null;
      this.freezeGauges(false);
      this.trimMenu(false);
      if (this.leaving) {
        this.moveToNext = false;
        return;
      }
      if (this.moveToNext) {
        this.moveToNext = false;
        this.traverse({ increment: 1 });
        return;
      }
      this.preparePlayback();
    };

    // Leaving the medium (for another, the media library, or with the plug-in hidden) cancels its trimming
    // as Cancel does, so that every view leaves trim mode, but loads nothing again.
    P.leaveTrim = function () {
      if (!this.trimMode) return;
      this.leaving = true;
      this.publish(C.STOP_EDIT, { cancel: true }, true);
      this.leaving = false;
    };

    P.frameOf = function (seconds) {
      var s = this.source;
      return s.duration > 0 ? Math.floor(seconds / s.duration * s.frame_count) : 0;
    };

    P.startClipSave = function (d) {
      var edit = (d && d.edit) || this.edit || { point_in: 0, duration: this.source ? this.source.duration : 0 };
      if (!this.playlist || !this.source) return;
      var first = this.frameOf(num(edit.point_in, 0));
      var last = this.frameOf(num(edit.point_in, 0) + num(edit.duration, 0));
      this.requestThumbnails([Math.floor((last - first) / 2)], this.playlist, 'clip', { edit: edit });
      this.namePurpose = 'clip';
      this.call(this.ClipnShare(), 'GetUnusedFileName', this.source.path);
      this.saveMetaDataOnTransition();
    };

    // A clip or a frame goes beside its source when the source lies in the user's media folder; one from
    // anywhere else (a stick, a folder the library watches) goes to the folder of edits there, as a story does,
    // and is not written onto the stick.
    P.exportFolderOf = function (path) {
      var settings = this.AppSettings();
      var offload = settings && typeof settings.GetOffloadDirectory === 'function' ? String(settings.GetOffloadDirectory() || '') : '';
      var folder = offload.replace(/[\/\\]+$/, '');
      if (folder === '' || String(path).indexOf(folder + '/') === 0) return null;
      return folder + '/' + C.EXPORT_FOLDER + '/';
    };

    P.requestExportPath = function (title, extension, next) {
      var id = this.nextId('exportPaths');
      this.requests.exportPaths[id] = next;
      var edits = this.exportFolderOf(this.source.path);
      this.call(this.ClipnShare(), 'GetExportFilePathFromURL', edits || this.source.path,
        String(title === undefined ? '' : title), extension, id, edits !== null);
    };

    P.onExportPath = function (path, id) {
      var next = this.requests.exportPaths[id];
      if (!next) return;
      delete this.requests.exportPaths[id];
      next(String(path || ''));
    };

    P.onSaveEdit = function (d) {
      var self = this;
      if (!d || !this.source || !this.playlist) return;
      this.requestExportPath(d.title, '', function (path) { self.saveEdit(d, path); });
    };

    P.saveEdit = function (d, path) {
      this.autoStop();
      var s = this.source;
      var edit = d.edit || this.edit || { point_in: 0, duration: s.duration };
      var list = this.sourceList(edit, this.playlist.getTelemetryTrackEntry());
      var o = d.custom_export_options || {};
      var preset = { video_bit_rate: s.bitrate, type: s.type, clip_duration: num(edit.duration, 0), export_file_path: path };
      if (has(o, 'width')) { preset.width = o.width; preset.height = o.height; }
      if (has(o, 'rate')) { preset.frame_rate = o.rate; preset.frame_scale = o.scale; }
      list.addExportPreset(preset);
      list.keepSourceShape(s.width, s.height);
      if (this.clipPath) {
        this.warn('WARNING: already clipping path: ' + this.clipPath);
        return;
      }
      this.clipPath = path;
      // Forgotten when the save never started: the next one would be refused as already clipping.
      if (!this.clipnShare(list)) this.clipPath = null;
    };

    P.clipnShare = function (list) {
      var request = { shareInfo: [], exportInfo: list.data(), exportSource: 'player',
        analyticsInfo: { action_origin_id: C.REQUEST_ID, telemetry: this.telemetryReport() }, sourceZemi: this.source.zemi };
      try {
        this.ClipnShare().ClipnShare(JSON.stringify(request));
        return true;
      } catch (e) {
        this.fail('ERROR! ClipnShare().ClipnShare() failed: ' + e);
        return false;
      }
    };

    // A clip's and a frame's export alike. Progress that arrives while this page tracks no export (the last
    // reports of a cancelled one) belongs to nothing it shows.
    P.onTranscodeProgress = function (numerator, denominator) {
      if (!this.clipPath && !this.framePath) return;
      this.publish(C.CLIP_PROGRESS, { numerator: num(numerator, 0), denominator: num(denominator, 100) });
    };

    P.onTranscodeFailed = function (json) {
      var doc = parse(json) || {};
      var path = doc.export_file_path;
      if (this.framePath && samePath(path, this.framePath)) {
        this.framePath = null;
        this.publish(C.CLIP_FAILED, { export_file_path: path, frame: true });
        return;
      }
      if (this.clipPath) {
        this.clipPath = null;
        this.publish(C.CLIP_FAILED, { export_file_path: path });
      }
    };

    P.cancelClipSave = function () {
      this.clipPath = null;
      this.call(this.ClipnShare(), 'CancelExport');
    };

    P.insertAfterCurrent = function (record) {
      var zemi = zemiOf(record);
      if (!zemi) return;
      this.context.metadata[zemi] = record;
      var list = this.context.zemis;
      if (list.indexOf(zemi) >= 0) return;
      var at = this.source ? list.indexOf(this.source.zemi) : -1;
      list.splice(at + 1, 0, zemi);
    };

    P.onAddMedia = function (json) {
      var self = this;
      recordsOf(json).forEach(function (r) {
        if (self.clipPath && samePath(r.file_path, self.clipPath)) {
          self.insertAfterCurrent(r);
          self.moveToNext = true;
          self.clipPath = null;
          self.publish(C.MODEL_CLIP_SAVED, { media: r });
        } else if (self.framePath && samePath(r.file_path, self.framePath)) {
          self.insertAfterCurrent(r);
          self.framePath = null;
          self.publish(C.MODEL_EXTRACTED_FRAME, { media: r });
          self.report('extract_photo_finish', {});
        }
      });
    };

    // ---- frames and thumbnails

    P.currentFrameClamped = function () {
      var count = num(this.source && this.source.playback_frame_count, 0);
      return Math.max(0, Math.min(this.frameIndex, count - 1));
    };

    P.fullSourceList = function () { return this.sourceList(null, this.playlist.getTelemetryTrackEntry()); };

    P.requestThumbnails = function (frames, list, purpose, extra) {
      var self = this;
      var generator = this.ThumbnailGenerator();
      this.unhighlightGauges();
      if (!generator || !list) return;
      this.call(generator, 'clear');
      this.requests.thumbnails = {};
      this.call(generator, 'addPlaylist', list.json(), C.REQUEST_ID);
      frames.forEach(function (frame, i) {
        var id = self.nextId('thumbnails');
        self.requests.thumbnails[id] = { id: i, index: frame, total: frames.length, purpose: purpose, extra: extra || {} };
        self.call(generator, 'queueThumbnailPixmapRequest', id, C.REQUEST_ID, frame, 0);
      });
    };

    P.onRequestThumbnails = function (d) {
      if (!this.playlist || !this.source) return;
      var data = d || {};
      var frames = Array.isArray(data.frame_index) ? data.frame_index.map(function (f) { return Math.max(0, Math.floor(num(f, 0))); })
        : [this.currentFrameClamped()];
      this.requestThumbnails(frames, data.fromSource ? this.fullSourceList() : this.playlist, data.purpose || 'strip');
    };

    P.onThumbnail = function (requestId, jpgbytes) {
      var r = this.requests.thumbnails[requestId];
      if (!r) return;
      delete this.requests.thumbnails[requestId];
      if (r.purpose === 'clip') {
        this.publish(C.MODEL_START_CLIP_SAVE, { thumbnail: String(jpgbytes || ''), edit: r.extra.edit, metadata: this.sourcePayload() });
        return;
      }
      this.publish(C.PUSH_THUMBNAILS, { id: r.id, index: r.index, total: r.total, jpgbytes: String(jpgbytes || ''),
        purpose: r.purpose });
    };

    // The frame is a JPEG whatever its source's container: an extension other than the videos' is replaced too.
    P.photoPath = function (path) {
      var p = String(path || '');
      for (var i = 0; i < C.VIDEO_EXTENSIONS.length; i++) {
        var ext = C.VIDEO_EXTENSIONS[i];
        if (p.length > ext.length && p.substring(p.length - ext.length) === ext) return p.substring(0, p.length - ext.length) + C.PHOTO_EXTENSION;
      }
      var dot = p.lastIndexOf('.');
      return (dot > p.lastIndexOf('/') ? p.substring(0, dot) : p) + C.PHOTO_EXTENSION;
    };

    P.startExtractFrame = function () {
      if (!this.playlist || !this.source) return;
      this.requestThumbnails([this.currentFrameClamped()], this.playlist, 'frame');
      this.namePurpose = 'frame';
      this.call(this.ClipnShare(), 'GetUnusedFileName', this.photoPath(this.source.path));
      this.report('extract_photo_start', {});
    };

    P.onUnusedFileName = function (json) {
      var d = parse(json) || {};
      var name = String(d.unusedFileName || '');
      var dot = name.lastIndexOf('.');
      this.publish(C.SUGGESTED_FILE_NAME, { file_name: dot > 0 ? name.substring(0, dot) : name, unused_file_name: name,
        purpose: this.namePurpose });
    };

    P.submitExtractFrame = function (d) {
      var self = this;
      if (!this.playlist || !this.source) return;
      this.requestExportPath(d && d.title, C.PHOTO_EXTENSION, function (path) { self.saveFrame(path); });
    };

    P.saveFrame = function (path) {
      var s = this.source;
      var rate = num(this.channelValue(1), 0), scale = num(this.channelValue(2), 0);
      var list = this.playlist.clone();
      list.addFrameExportPreset({ width: s.width, height: s.height, frame_rate: rate > 0 ? rate : s.frame_rate,
        frame_scale: scale > 0 ? scale : s.frame_scale, point_in_normalized: this.location, export_file_path: path });
      this.framePath = path;
      // Forgotten when the save never started, as for a clip.
      if (!this.clipnShare(list)) this.framePath = null;
    };

    // ---- highlights

    // Where a tag sits, in milliseconds of the medium; the value stored depends on the kind of medium.
    P.tagKeyOfValue = function (s, value) {
      if (s.type === K.PHOTO) return 0;
      if (SEQUENCES.indexOf(s.type) >= 0) return Math.floor(value * s.frame_rate / s.frame_scale * 1000);
      return value;
    };

    P.storeTags = function () {
      var s = this.source;
      var r = this.context.metadata[s.zemi];
      if (r) r.lumitags = s.tags.slice();
      this.publish(C.MODEL_SET_LUMITAGS, this.sourcePayload());
    };

    P.setLumitag = function (d) {
      if (!d || !d.zemi) {
        this.warn('WARNING: attempt to set tag without zemi');
        return;
      }
      var s = this.source;
      // The tag is taken at the shown medium's play head: it belongs to no other medium.
      if (!s || String(d.zemi) !== s.zemi) return;
      var key = Math.floor(num(s.duration, 0) * this.location * 1000);
      if (has(s.tags_unsorted, String(key))) return;
      var value;
      if (s.type === K.PHOTO) value = 1;
      else if (SEQUENCES.indexOf(s.type) >= 0) value = Math.min(Math.floor(s.frame_count * this.location), s.frame_count - 1);
      else value = key;
      this.call(this.MediaServiceAPI(), 'addMediaLumitag', s.zemi, value);
      s.tags_unsorted[key] = value;
      s.tags.push(value);
      s.tags.sort(function (a, b) { return a - b; });
      this.storeTags();
      this.call(this.Player(), 'AnalyticsReportAddLumitag', s.zemi);
    };

    P.removeLumitag = function (d) {
      var s = this.source;
      if (!d || !d.zemi) {
        this.warn('WARNING: attempt to set tag without zemi');
        return;
      }
      if (!s || String(d.zemi) !== s.zemi) return;
      var value = num(d.tagValue, NaN);
      this.call(this.MediaServiceAPI(), 'deleteMediaLumitag', s.zemi, value);
      var at = s.tags.indexOf(value);
      if (at >= 0) s.tags.splice(at, 1);
      Object.keys(s.tags_unsorted).forEach(function (k) { if (s.tags_unsorted[k] === value) delete s.tags_unsorted[k]; });
      this.storeTags();
    };

    // ---- rotation and saved metadata

    P.rotate = function () {
      var s = this.source;
      // A medium in the cloud has no file here to turn (its views offer no rotation).
      if (!s || this.isCloud(s)) return;
      var at = C.ROTATIONS.indexOf(s.rotation || 'none');
      var next = C.ROTATIONS[(at < 0 ? 0 : at + 1) % C.ROTATIONS.length];
      s.rotation = next;
      var r = this.context.metadata[s.zemi];
      if (r) r.rotation = next;
      if (s.type === K.PHOTO) {
        this.call(this.Player(), 'CloseAllFiles');
        this.call(this.Metadata(), 'SetOrientation', s.path, C.ORIENTATIONS[next]);
        this.publish(C.SET_SOURCE, this.sourcePayload());
        this.call(this.MediaServiceAPI(), 'updateMedia', JSON.stringify({ file_path: s.path, rotation: next, zemi: s.zemi }));
      } else if (this.playlist) {
        this.reloadPlayList();
        this.pendingRotation = { file: s.type === K.VIDEO };
      }
      var a = this.analytics;
      this.rotatedType = a && typeof a.getEffectiveMediaType === 'function' ? a.getEffectiveMediaType(s.type, s.subtype)
        : String(s.subtype || s.type || '');
    };

    P.saveMetaDataOnTransition = function () {
      var s = this.source;
      if (!s) return;
      var media = this.MediaServiceAPI();
      if (this.pendingRotation) {
        if (this.pendingRotation.file) {
          this.call(this.Player(), 'CloseAllFiles');
          this.call(this.Metadata(), 'SetOrientation', s.path, C.ORIENTATIONS[s.rotation || 'none']);
        }
        this.call(media, 'updateMedia', JSON.stringify({ file_path: s.path, rotation: s.rotation || 'none', zemi: s.zemi }));
        this.pendingRotation = null;
      }
      if (this.telemetryChanged) {
        var gauges = this.sourceGauges(s);
        s.telemetry_metadata = JSON.stringify(gauges);
        var r = this.context.metadata[s.zemi];
        if (r) r.telemetry_metadata = s.telemetry_metadata;
        this.call(media, 'updateMedia', JSON.stringify({ file_path: s.path, telemetry_metadata: s.telemetry_metadata, zemi: s.zemi }));
        this.telemetryChanged = false;
      }
    };

    P.onTelemetryEntryUpdated = function (json) {
      var entry = this.takeTelemetryEntry(json);
      if (entry) this.publish(C.MODEL_UPDATE_TELEMETRY, { telemetry_entry: entry, gauges: this.gaugeChoices(this.source) });
    };

    // ---- moving between media, deleting, hiding

    P.traverse = function (d) {
      var data = d || {};
      var list = this.context.zemis;
      var n = list.length;
      if (n <= 1 || !this.source) return;
      var increment = num(data.increment, 1) < 0 ? -1 : 1;
      this.autoStop();
      this.saveMetaDataOnTransition();
      this.call(this.Player(), 'AnalyticsReportViewStop');
      this.origin = increment > 0 ? 'next' : 'previous';
      var index = list.indexOf(this.source.zemi) + increment;
      if (index < 0) index = n - 1;
      else if (index >= n && data.delete !== true) index = 0;
      var zemi = list[index];
      if (!zemi || !this.context.metadata[zemi]) {
        this.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY });
        return;
      }
      this.show(zemi);
    };

    P.deleteMedia = function () {
      var s = this.source;
      if (!s) return;
      var player = this.Player();
      // The views stop with the engine.
      this.autoStop();
      this.call(player, 'SetPlayList', null);
      this.call(player, 'CloseAllFiles');
      this.playlist = null;
      this.call(this.MediaServiceAPI(), 'deleteMedia', JSON.stringify(s));
      if (this.analytics && this.analytics.deleteMedia) this.analytics.deleteMedia([s], C.REQUEST_ID);
      // Nothing is left to write about a deleted medium.
      this.pendingRotation = null;
      this.telemetryChanged = false;
      var zemi = s.zemi;
      // With no other medium to move to, the deleted one is not left on show.
      if (this.context.zemis.length <= 1) this.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY });
      else this.traverse({ increment: 1, delete: true });
      this.context.zemis = this.context.zemis.filter(function (z) { return z !== zemi; });
      delete this.context.metadata[zemi];
    };

    P.onPluginHide = function () {
      var player = this.Player();
      if (this.rotatedType !== null) this.report('rotate_media', { media_type: this.rotatedType });
      this.rotatedType = null;
      this.call(player, 'AnalyticsReportViewStop');
      this.leaveTrim();
      // The model stops with the engine's play list, so the next show does not take itself for playing.
      this.stop();
      this.call(player, 'SetPlayList', null);
      this.call(player, 'RemoveAudiblizer');
      this.call(player, 'FreePlayListCache');
      this.call(this.Audiblizer(), 'NullifyObject');
      this.audioReady = false;
      this.saveMetaDataOnTransition();
    };

    P.onSwitchApp = function (dest) {
      if (!dest || dest.target === ZMR.getPluginName()) return;
      this.call(this.Plugin(), 'exitFullScreenPlayer');
      this.context = { zemis: [], metadata: {} };
    };

    P.openInStoryteller = function () {
      if (!this.source) return;
      this.autoStop();
      this.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.STORYTELLER, data: { source: 'PLAYER', media: [this.source.zemi] } });
    };

    P.showInLibrary = function () {
      this.leaveTrim();
      var zemi = this.source ? this.source.zemi : '';
      this.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY,
        data: { event: K.SCROLL_TO_MEDIA, payload: { zemi: zemi } } });
    };

    P.startShare = function () {
      if (!this.source) return;
      this.autoStop();
      if (this.playlist && this.anyGaugeVisible()) {
        this.publish(C.MODEL_PUBLISH_TELEMETRY, { telemetry_entry: this.playlist.getTelemetryTrackEntry() });
      }
      if (this.playlist) {
        var count = num(this.source.playback_frame_count, 0);
        this.requestThumbnails([Math.max(0, Math.floor(count / 2))], this.playlist, 'share');
      }
    };

    P.adjustDateTime = function (d) {
      if (!d || !d.dateTime) return;
      this.call(this.MediaServiceAPI(), 'changeMediaDateTime', String(d.dateTime), JSON.stringify(d.media || []));
    };

    P.onUpdateMedia = function (json) {
      var self = this;
      recordsOf(json).forEach(function (r) {
        var known = self.context.metadata[zemiOf(r)];
        if (!known || !has(r, 'date') || r.date === known.date) return;
        known.date = known.date_unformatted = r.date;
        if (self.source && self.source.zemi === zemiOf(r)) self.source.date = self.source.date_unformatted = r.date;
      });
    };

    P.onSyncStatus = function (json) {
      var d = parse(json);
      if (!d) return;
      var zemi = String(d.zemi || d.guid || '');
      var r = this.context.metadata[zemi];
      if (r && Number(d.download_status) === K.PROXY_DOWNLOADED) {
        if (d.path) r.file_path = String(d.path);
        if (num(d.count, 0) > 0) r.item_count = num(d.count, 0);
        r.download_status = K.PROXY_DOWNLOADED;
        if (this.source && this.source.zemi === zemi) this.show(zemi);
      }
      this.publish(C.UPDATE_SYNC, d);
    };

    // ---- the menu bar

    P.onMenuClick = function (data) {
      var action = (data && data.action) || {};
      var id = action.objectName;
      switch (id) {
      case 'backToStartMenuItem': this.restart(); break;
      case 'loopPlaybackMenuItem': this.call(ZMR.Settings(), 'SetLoopMediaPlayback', action.checked === true); break;
      case 'stepForwardMenuItem': this.step(1); break;
      case 'stepBackwardMenuItem': this.step(-1); break;
      case 'nextItemMenuItem': this.traverse({ increment: 1 }); break;
      case 'prevItemMenuItem': this.traverse({ increment: -1 }); break;
      case 'enterExitFullscreenMenuItem': this.call(this.Plugin(), 'toggleFullScreenPlayer'); break;
      case 'mediaViewMenuItem': this.showInLibrary(); break;
      case 'showInfoMenuItem':
        this.autoStop();
        if (this.source) this.publish(C.SHOW_INFO, { media: this.sourcePayload() });
        break;
      case 'deleteMenuItem':
        if (this.source) this.publish(C.CLICK_DELETE_MENU, { media: [this.sourcePayload()], action_origin_id: C.REQUEST_ID });
        break;
      case 'rotateMenuItem': this.rotate(); break;
      case 'adjustDateTimeMenuItem': this.publish(C.DISPLAY_ADJUST_DATETIME, {}); break;
      default: break;
      }
    };

    P.report = function (event, data) {
      var a = this.analytics;
      if (!a || typeof a.send2 !== 'function') return;
      var d = { event_category: 'player', event_type: event, session_id: a.sessionId,
        media_id: this.source ? this.source.zemi : '', action_origin_id: this.origin };
      Object.keys(data || {}).forEach(function (k) { d[k] = data[k]; });
      a.send2(d);
    };

    ns.KavexPlayerModel = KavexPlayerModel;
  });
})(window.KavexApp, window);
