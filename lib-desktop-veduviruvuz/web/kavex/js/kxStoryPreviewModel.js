// The story as the engine plays and exports it: the edit lists of the source bin, the storyboard, the
// story with its outro, one moment and the outro alone, loaded into "KavexEditPlayer"; playback and the
// host menu's playback items; live effect changes while a moment is edited; and saving, which ends in an
// export-and-share job. Gauge handling on the output window comes from the player pages' KavexLibG2.
(function (ZMR, global) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  var parse = ZMR.parseJSON;
  function samePath(a, b) { return ZMR.classes.KavexModel.samePath(a, b); }
  function recordsOf(payload) { return ZMR.classes.KavexModel.recordsOf(payload); }
  function isVisible(g) { return !!g && (g.visible === true || (typeof g.visible === 'number' && g.visible !== 0)); }
  function joinPath(folder, name) {
    var f = String(folder || '');
    return f === '' ? String(name || '') : f.replace(/[\/\\]+$/, '') + '/' + String(name || '');
  }

  var REQUEST_ID = 'KavexStoryPreviewModel';
  var ROTATIONS = ['none', 'ninety_degrees', 'one_hundred_eighty_degrees', 'two_hundred_seventy_degrees'];
  var SEQUENCES = ['burst', 'timelapse'];
  // What a story entry shows past its source's end, keeping its in point: the source's last picture. The
  // renderer holds the last picture for the repeat behaviours; for the clamp ones it shows nothing (black).
  var HOLD_LAST_PICTURE = 'repeat_relative';
  var CHANNEL = { FRAME_INDEX: 3, PLAYABLE_FRAMES: 4, EXPORT_RATE: 22, EXPORT_SCALE: 23, AUDIO_SAMPLE_RATE: 24,
    PLAYLIST_SOURCE: 25 };

  ZMR.createClass('grandchild', 'KavexStoryPreviewModel', function (ns) {
    var Base = ns.KavexLibG2;
    var C = ns.KavexStoryConstants;
    var PC = ns.KavexPlayerConstants;
    var K = ZMR._k;
    var Playlist = ns.KavexPlayerPlaylist || global.KavexPlayerPlaylist;

    function KavexStoryPreviewModel() {
      Base.call(this);
      this.className = 'KavexStoryPreviewModel';
      this.state = ns.KavexStoryState.instance();
      this.playSpeed = 0;
      this.aspect = { width: 16, height: 9 };
      this.sourceBin = {};
      this.loadedZemi = null;
      this.storyPreview = false;
      this.momentPreview = false;
      this.manualEdit = false;
      this.outroEdit = false;
      this.musicSample = false;
      this.offload = '';
      this.exportPath = null;
      this.saving = false;
      // The media away that the save under way was agreed to leave out.
      this.agreedAway = [];
      this.exportRequests = {};
      this.saveThumbnail = null;
      this.sequence = { thumbnails: 0, exportPaths: 0 };
      this.location = 0;
      this.frameIndex = 0;
      this.audioReady = false;
      this.pendingEffect = null;
      this.appliedEffect = null;
      this.source = null;
      this.playlist = null;
      this.bundles = { media: null, storyboard: null, music: null, bumpers: null, manualEdit: null };
      this.initializeEngine();
      this.initializeListeners();
      this.requestGaugeNames();
      this.connectOutput();
      ZMR.publish(C.PLAYER_READY, this.bundle());
      this.systemReady(true);
    }
    KavexStoryPreviewModel.REQUEST_ID = REQUEST_ID;
    var P = KavexStoryPreviewModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryPreviewModel;

    P.initializeEngine = function () {
      var player = this.Player();
      this.call(player, 'VerboseErrors', true);
      this.call(this.Visualizer(), 'initialize');
      if (this.Visualizer()) this.call(player, 'AddVisualizer', this.Visualizer());
      this.call(player, 'SetExportPropertyMaxFrameRate', PC.EXPORT_MAX_RATE[0], PC.EXPORT_MAX_RATE[1]);
      this.call(player, 'SetExportPropertyMaxFrameDimensions', PC.EXPORT_MAX_SIZE[0], PC.EXPORT_MAX_SIZE[1]);
      this.call(player, 'SetExportPropertyMinFrameRate', PC.EXPORT_MIN_RATE[0], PC.EXPORT_MIN_RATE[1]);
      this.call(player, 'SetExportPropertyMinFrameDimensions', 0, 0);
      this.call(player, 'SetExportPropertyFrameAspectRatio', 0, 0);
    };

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      var player = this.Player();
      connect(player, 'NormalizedPlayheadLocation', function (v) {
        this.location = num(v, this.location);
        ZMR.publish(C.MODEL_SET_PLAYHEAD, { position: this.location, reset: false });
      });
      connect(player, 'FrameIndexPlayheadLocation', function (i) { this.frameIndex = num(i, 0); });
      connect(player, 'PlaybackStoppedInternally', this.onEnded);
      connect(player, 'TelemetryEntryUpdated', this.onTelemetryEntry);
      var clip = this.ClipnShare();
      connect(clip, 'TranscodeProgress', function (n, d) {
        ZMR.publish(PC.EXPORT_PROGRESS, { numerator: num(n, 0), denominator: num(d, 100) });
      });
      connect(clip, 'TranscodeFailed', function (json) {
        var doc = parse(json) || {};
        this.exportPath = null;
        this.saving = false;
        ZMR.publish(PC.CLIP_FAILED, { export_file_path: doc.export_file_path });
      });
      connect(clip, 'ExportPathReady', this.onExportPath);
      var plugin = this.Plugin();
      connect(plugin, 'onPluginShow', this.onPluginShow);
      connect(plugin, 'onPluginHide', this.onPluginHide);
      connect(plugin, 'thumbnailGenerationReady', this.onThumbnail);
      connect(this.AppSettings(), 'GlobalSettingUpdate', function (json) {
        var d = parse(json);
        if (d && typeof d.OffloadDirectoryURI === 'string') this.offload = d.OffloadDirectoryURI;
      });
      connect(this.MediaServiceAPI(), 'AddMedia', this.onAddMedia);

      var on = ZMR.subscriberOf(self);
      on(C.MODEL_PUBLISH_MEDIA, function (b) { this.bundles.media = b; });
      on(C.STORYBOARD_READY, function (b) { this.bundles.storyboard = b; });
      on(C.MODEL_PUBLISH_MUSIC, function (b) { this.bundles.music = b; });
      on(C.MODEL_PUBLISH_BUMPERS, function (b) { this.bundles.bumpers = b; });
      on(C.MANUAL_EDIT_READY, function (b) { this.bundles.manualEdit = b; this.takeEditedGauges(); });
      on(C.STATE_RESTORED, this.startAnalytics);
      on(C.USER_PREVIEW_STORYBOARD, function () { this.previewStory(); });
      on(C.USER_PAUSE_STORYBOARD, function () { this.stop(); });
      on(C.USER_CHANGE_TRACK, this.onChangeTrack);
      on(C.USER_SELECT_TRACK, function (d) { if (d.view === C.VIEW_MUSIC && this.storyPreview) this.stop(); });
      on(C.USER_CLICKED_ALL_TRACKS, function () { if (this.musicSample) this.stopSample(); });
      on(C.USER_CLICKED_RECENT_TRACKS, function () { if (this.musicSample) this.stopSample(); });
      on(C.USER_SELECT_TAG, function (d) { if (d.filtered_track_ids === undefined && this.musicSample) this.stopSample(); });
      on(C.USER_SET_PLAYHEAD, this.onSetPlayhead);
      on(C.USER_SCRUB_STORYBOARD, this.scrubStoryboard);
      on(C.USER_SCRUB_BUMPER, this.scrubOutro);
      on(C.SCRUB_MANUAL, this.scrubMoment);
      on(C.USER_SET_PREVIEW_PLAYHEAD, function (d) {
        if (!this.storyPreview && !this.momentPreview) return;
        this.call(this.Player(), 'SetNormalizedPlayheadLocation', Math.max(0, Math.min(1, num(d.position, 0))));
      });
      on(C.USER_PREVIEW_MANUAL, function () { if (this.momentPreview) this.stop(); else this.previewMoment(); });
      on(C.USER_OPEN_MOMENT, function () {
        this.stop();
        this.manualEdit = true;
        this.call(this.Menu(), 'setMomentEditMenuOptions', true);
      });
      on(C.USER_APPLY_MOMENT, function () { if (this.momentPreview) this.stop(); });
      on(C.USER_CLOSE_MOMENT, function () {
        this.stop();
        this.manualEdit = false;
        this.source = null;
        this.unload();
        this.call(this.Menu(), 'setMomentEditMenuOptions', false);
      });
      on(C.USER_OPEN_BUMPERS, function () {
        this.stop();
        this.outroEdit = true;
        this.loadedZemi = null;
        this.call(this.Menu(), 'setBumpersMenuOptions', true);
      });
      on(C.USER_CLOSE_BUMPERS, function () {
        this.outroEdit = false;
        this.unload();
        this.call(this.Menu(), 'setBumpersMenuOptions', false);
      });
      on(C.USER_UPDATE_VIDEO_EFFECTS, this.onEffects);
      on(C.USER_ADD_MOMENT, function () { this.loadedZemi = null; });
      on(C.USER_RESET, function (d) {
        if (d.confirmed !== true) return;
        // A clear while the story plays ends its preview in the views too.
        var previewing = this.storyPreview;
        this.stop();
        if (previewing) ZMR.publish(C.MODEL_PAUSE_STORYBOARD, {});
        if (d.storyboard_only !== true) this.sourceBin = {};
        this.unload();
      });
      on(C.USER_REMOVE_ITEM, function (d) {
        if (d.confirmed !== true) return;
        delete this.sourceBin[String(d.zemi)];
        this.unload();
      });
      on(C.USER_REMOVE_MOMENT, function () { this.unload(); });
      on(C.USER_START_SAVE, this.startSave);
      on(C.USER_SAVE_EDIT, this.saveEdit);
      on(C.USER_STOP_EDIT, function (d) {
        if (d.cancel !== true) return;
        this.call(this.ClipnShare(), 'CancelExport');
        this.exportPath = null;
        var a = this.analytics();
        if (a && this.saving) a.saveCancel();
        this.saving = false;
      });
      on(K.CLICK_MENU, this.onMenuClick);
    };

    P.bundle = function () {
      var self = this;
      return {
        getPlayheadFrameIndex: function () { return num(self.channelValue(CHANNEL.FRAME_INDEX), 0); },
        getTotalNumberOfFrames: function () { return num(self.channelValue(CHANNEL.PLAYABLE_FRAMES), 0); },
        hasTelemetry: function (zemi) { return self.hasTelemetry(self.mediaOf(zemi)); },
        getGauges: function (zemi) { return self.gaugesOf(zemi); },
        getSourceBinPlaylist: function (zemi) { return self.sourceBin[String(zemi)]; },
        generateSourceBinPlaylist: function (zemi) { return self.sourceBinList(zemi); },
        getStoryDuration: function () { return self.storyDuration(); }
      };
    };

    P.analytics = function () {
      var b = this.bundles.media;
      return b && typeof b.getStoryAnalytics === 'function' ? b.getStoryAnalytics() : null;
    };
    P.mediaOf = function (zemi) { return this.bundles.media ? this.bundles.media.getItemMetadata(zemi) : null; };
    P.playable = function () { return this.bundles.storyboard ? this.bundles.storyboard.getPlayableMoments() : []; };

    // ---- telemetry and gauges

    P.hasTelemetry = function (media) {
      var lat = media ? parseFloat(media.latMin) : NaN;
      return isFinite(lat) && lat !== 0;
    };

    // The template's gauges with the medium's (or, while it is edited, the moment's) settings over them;
    // all hidden without telemetry.
    P.gaugesOf = function (zemi, moment) {
      var media = this.mediaOf(zemi);
      var telemetry = this.hasTelemetry(media);
      var edited = this.bundles.manualEdit && this.manualEdit ? this.bundles.manualEdit.getMoment() : null;
      var own = moment && moment.gauges ? moment.gauges
        : (edited && String(edited.zemi) === String(zemi) ? edited.gauges : this.sourceGauges(media));
      var byName = {};
      (Array.isArray(own) ? own : []).forEach(function (g) { if (g && g.gauge_name) byName[g.gauge_name] = g; });
      var list = this.gauges.map(function (g) {
        var o = byName[g.gauge_name] ? copy(byName[g.gauge_name]) : { gauge_name: g.gauge_name };
        delete byName[g.gauge_name];
        o.visible = telemetry && isVisible(o);
        return o;
      });
      Object.keys(byName).forEach(function (n) { var o = copy(byName[n]); o.visible = telemetry && isVisible(o); list.push(o); });
      return list;
    };

    // Only the gauges tool of the moment editor moves gauges on the output.
    P._mouseIgnored = function () {
      var me = this.bundles.manualEdit;
      var gaugesTool = this.manualEdit && me && typeof me.getTool === 'function' && me.getTool() === C.TOOLS.GAUGES;
      return !gaugesTool || Base.prototype._mouseIgnored.call(this);
    };
    P.isStopped = function () { return this.playSpeed === 0; };
    P.reloadPlayList = function () {};
    P.saveMetaDataOnTransition = function () {};

    P.takeEditedGauges = function () {
      var me = this.bundles.manualEdit;
      var m = me ? me.getMoment() : null;
      var media = m ? this.mediaOf(m.zemi) : null;
      this.source = m ? { has_telemetry: this.hasTelemetry(media), telemetry_metadata: this.gaugesOf(m.zemi, m) } : null;
    };

    P.onTelemetryEntry = function (json) {
      var me = this.bundles.manualEdit;
      var m = this.manualEdit && me ? me.getMoment() : null;
      var entry = parse(json);
      if (!m || !entry || !Array.isArray(entry.gauges)) return;
      m.gauges = copy(entry.gauges);
      this.takeEditedGauges();
    };

    // ---- edit lists

    P.songPath = function (track) { return joinPath(track.file_path, track.music_source_file_short_name); };

    P.rotationOf = function (media) {
      var r = media ? String(media.rotation || 'none') : 'none';
      return ROTATIONS.indexOf(r) >= 0 ? r : 'none';
    };
    P.kindOf = function (media) {
      if (media.type !== K.PHOTO) return 'video';
      return SEQUENCES.indexOf(media.subtype) >= 0 && num(media.item_count, 0) > 1 ? 'sequence' : 'photo';
    };

    P.addMomentEntry = function (list, info, withEffects) {
      // A moment whose media has no file cannot be an entry; the log is the only trace of a story saved
      // without it.
      var media = this.mediaOf(info.zemi);
      if (!media || !media.file_path) {
        this.log('WARNING: no media ' + info.zemi + ' for its moment');
        return false;
      }
      var path = String(media.file_path);
      var kind = this.kindOf(media);
      var fx = withEffects ? (info.effects || {}) : undefined;
      var rotation = this.rotationOf(media);
      if (kind === 'video') {
        var gauges = this.gaugesOf(info.zemi, info);
        var telemetry = this.hasTelemetry(media) && gauges.some(isVisible) ? this.fillTelemetryEntry(
          { version: 1, template_name: 'Viro5_Template_Imperial', files: [], enabled: 'false' },
          { has_telemetry: true, telemetry_metadata: gauges }) : null;
        // A moment of a recording in chapter files takes its chapters' stretch.
        list.addVideoTrackEntries({ path: path, type: 'video', point_in: info.point_in, duration: info.duration,
          terminal_point_edge_behavior: HOLD_LAST_PICTURE, mute_audio: false, rotation: rotation, telemetry_enabled: false,
          audio_mix: info.audio_mix || {}, effects: fx }, media.recording, telemetry);
      } else if (kind === 'photo') {
        list.addPhotoTrackEntry(path, info.duration);
        list.updateVideoTrackEntry({ rotation: rotation, audio_mix: info.audio_mix || {}, effects: fx });
      } else {
        list.addVideoTrackEntry();
        list.updateVideoTrackEntry({ path: path, type: media.subtype, item_count: media.item_count,
          frame_rate: media.frame_rate, frame_scale: media.frame_scale, point_in: info.point_in, duration: info.duration,
          terminal_point_edge_behavior: HOLD_LAST_PICTURE, rotation: rotation, audio_mix: info.audio_mix || {}, effects: fx });
      }
      if (withEffects && media.type === K.PHOTO) {
        list.addNewmanBurnsEffectToTrackEntry(num(media.file_size, 0) + num(info.position, 0) * 10);
      }
      return true;
    };

    P.outro = function () {
      var id = Number(this.state.get('selected_outro_id'));
      var path = this.state.get('selected_outro_filepath');
      if (id === C.NO_OUTRO || !path) return null;
      return { id: id, path: String(path), duration: num(this.state.get('selected_outro_duration'), 0) };
    };

    P.addOutroEntry = function (list) {
      var o = this.outro();
      // An entry of no length is one the edit-list reader refuses, and the whole story with it.
      if (!o || !(o.duration > 0)) return false;
      if (/\.jpe?g$/i.test(o.path)) list.addPhotoTrackEntry(o.path, o.duration);
      else {
        list.addVideoTrackEntry();
        // Held on its last picture: the story lasts the song and the whole outro (a clip entry ends where its
        // last frame starts).
        list.updateVideoTrackEntry({ path: o.path, type: 'video', point_in: 0, duration: o.duration,
          terminal_point_edge_behavior: HOLD_LAST_PICTURE });
      }
      return true;
    };

    // The aspect most moments' media share (the first to reach the highest count wins).
    P.aspectOf = function (moments) {
      var self = this;
      var counts = {};
      var best = null, bestCount = 0;
      moments.forEach(function (m) {
        var media = self.mediaOf(m.zemi);
        var ratio = media ? num(media.width, 0) / num(media.height, 0) : NaN;
        if (!isFinite(ratio) || ratio <= 0) return;
        var key = ratio.toFixed(2);
        counts[key] = (counts[key] || 0) + 1;
        if (counts[key] > bestCount) { bestCount = counts[key]; best = ratio; }
      });
      return best !== null && best <= 1.34 ? { width: 4, height: 3 } : { width: 16, height: 9 };
    };

    // The story's picture: the largest of its moments' media in the story's aspect, at the fastest of their
    // rates. The preview plays it and the save dialog offers it first, so that neither follows the outro (a
    // small filler clip) and a large source is never squeezed into a small preview. A story with clips takes
    // their size: a camera's photo (4000 by 3000) among 1080p clips does not make it 4k.
    P.storyFormat = function (moments) {
      var self = this;
      var best = null, fps = 0;
      var media = moments.map(function (m) { return self.mediaOf(m.zemi); }).filter(function (x) { return !!x; });
      var clips = media.filter(function (x) { return x.type !== K.PHOTO; });
      (clips.length ? clips : media).forEach(function (media) {
        var w = num(media.width, 0), h = num(media.height, 0);
        var turn = self.rotationOf(media);
        if (turn === 'ninety_degrees' || turn === 'two_hundred_seventy_degrees') { var t = w; w = h; h = t; }
        if (w > 0 && h > 0 && (!best || w * h > best.width * best.height)) best = { width: w, height: h };
        var rate = num(media.frame_rate, 0), scale = num(media.frame_scale, 0);
        if (media.type !== K.PHOTO && rate > 0 && scale > 0) fps = Math.max(fps, scale / rate);
      });
      if (!best) return null;
      var a = this.aspect;
      var width = best.width, height = width * a.height / a.width;
      if (height > best.height) { height = best.height; width = height * a.width / a.height; }
      var most = PC.EXPORT_MAX_SIZE, shrink = Math.min(1, most[0] / width, most[1] / height);
      width = Math.max(16, Math.round(width * shrink / 16) * 16);
      height = Math.max(4, Math.round(height * shrink / 4) * 4);
      var whole = Math.max(PC.FRAME_RATES[PC.FRAME_RATES.length - 1], Math.min(PC.FRAME_RATES[0], Math.round(fps) || 30));
      return { width: width, height: height, frame_rate: 1001, frame_scale: whole * 1000 };
    };

    // opts: moments (default the playable ones), effects, outro, audioIn and audioDuration (default the track).
    P.buildStory = function (opts) {
      var self = this;
      var o = opts || {};
      var moments = o.moments || this.playable();
      var track = this.bundles.music ? this.bundles.music.getCurrentTrack() : null;
      if (!track || (moments.length === 0 && !o.outroOnly)) return null;
      var list = new Playlist();
      if (!o.outroOnly) {
        list.addAudioTrack();
        list.addAudioTrackEntry(this.songPath(track), num(o.audioDuration, num(track.duration_seconds, 0)), num(o.audioIn, 0));
      }
      list.addVideoTrack();
      moments.forEach(function (m) { self.addMomentEntry(list, m, o.effects === true); });
      if (o.outro || o.outroOnly) this.addOutroEntry(list);
      if (list.data().playlist.video_tracks['0'].entries.length === 0) return null;
      this.aspect = moments.length ? this.aspectOf(moments) : { width: 16, height: 9 };
      var format = moments.length ? this.storyFormat(moments) : null;
      if (format) list.addPlaybackPreset(format);
      return list;
    };

    P.momentList = function () {
      var me = this.bundles.manualEdit;
      var info = me ? me.getMomentPlayerObject() : null;
      if (!info) return null;
      return this.buildStory({ moments: [info], effects: true, audioIn: info.in_time, audioDuration: info.duration });
    };

    // The medium alone, whole, without effects; photo sets get a playback preset of their own.
    P.sourceBinList = function (zemi) {
      var z = String(zemi);
      if (this.sourceBin[z]) return this.sourceBin[z];
      var media = this.mediaOf(z);
      if (!media || !media.file_path) return null;
      var list = new Playlist();
      var kind = this.kindOf(media);
      var path = String(media.file_path);
      if (kind === 'photo') list.addPhotoTrackEntry(path, num(media.duration, 1) > 0 ? num(media.duration, 1) : 1);
      else {
        var entry = { path: path, type: kind === 'video' ? 'video' : media.subtype, point_in: 0, duration: num(media.duration, 0),
          rotation: this.rotationOf(media) };
        if (kind === 'sequence') {
          entry.item_count = media.item_count;
          entry.frame_rate = media.frame_rate;
          entry.frame_scale = media.frame_scale;
        }
        list.addVideoTrackEntries(entry, kind === 'video' ? media.recording : null);
        if (kind === 'sequence') {
          list.addPlaybackPreset({ width: media.width, height: media.height, frame_rate: media.frame_rate,
            frame_scale: media.frame_scale, type: media.subtype, clip_duration: num(media.duration, 0) });
        }
      }
      this.sourceBin[z] = list;
      return list;
    };

    // ---- loading and playing

    P.load = function (text, key) {
      var player = this.Player();
      this.appliedEffect = null;
      this.call(player, 'SetPlayList', null);
      if (key !== undefined) this.call(player, 'SetPlayList', key, text, false, this.aspect.width, this.aspect.height);
      else this.call(player, 'SetPlayList', text, false, this.aspect.width, this.aspect.height);
      this.call(player, 'SetResolution', PC.RESOLUTION.FULL);
      this.call(player, 'RefreshVideo');
    };

    // A scrub reloads only when its document differs from the one the player has.
    P.scrubLoad = function (list) {
      var text = list.json();
      if (text === String(this.channelValue(CHANNEL.PLAYLIST_SOURCE) || '')) return false;
      this.loadedZemi = null;
      this.load(text);
      return true;
    };

    P.unload = function () {
      this.loadedZemi = null;
      this.appliedEffect = null;
      this.call(this.Player(), 'SetPlayList', null);
    };

    P.setSpeed = function (speed) {
      this.playSpeed = speed;
      this.call(this.Player(), 'SetPlaySpeed', speed);
      this.call(this.Menu(), 'updatePlayMenuItemLabel', speed !== 0);
    };

    P.play = function (list) {
      this.loadedZemi = null;
      this.load(list.json());
      this.call(this.Audiblizer(), 'SetNormalizedVolume', 0.5);
      this.call(this.Player(), 'SetNormalizedPlayheadLocation', 0);
      this.setSpeed(1);
    };

    P.previewStory = function () {
      var list = this.buildStory({ effects: true, outro: true });
      if (!list) return false;
      this.momentPreview = false;
      this.play(list);
      this.storyPreview = true;
      this.call(this.Menu(), 'enableMenuItem', 'mediaViewMenuItem', false);
      return true;
    };

    P.previewMoment = function () {
      var list = this.momentList();
      if (!list) return false;
      this.play(list);
      this.momentPreview = true;
      return true;
    };

    P.stop = function () {
      var wasStory = this.storyPreview, wasSample = this.musicSample;
      this.storyPreview = false;
      this.momentPreview = false;
      this.musicSample = false;
      this.setSpeed(0);
      if (wasStory) this.call(this.Menu(), 'enableMenuItem', 'mediaViewMenuItem', true);
      if (wasSample) ZMR.publish(C.MODEL_MUSIC_PREVIEW_STOPPED, {});
    };
    P.stopSample = P.stop;

    // A sampled song plays the story with it; anything else that changes the song ends the sample.
    P.onChangeTrack = function (d) {
      this.loadedZemi = null;
      if (d.is_active === true && d.add_to_video !== true) {
        if (this.previewStory()) this.musicSample = true;
        return;
      }
      if (this.musicSample) this.stopSample();
    };

    P.onEnded = function (json) {
      var d = parse(json) || {};
      if (this.outroEdit) return;
      if (d.reason === PC.WINDOW_RESIZE || d.event === PC.WINDOW_RESIZE) return;
      if (this.musicSample) { this.stopSample(); return; }
      if (!this.storyPreview && !this.momentPreview) return;
      if (this.channelValue('LoopMediaPlayback') === true) {
        this.call(this.Player(), 'SetNormalizedPlayheadLocation', 0);
        this.setSpeed(1);
        return;
      }
      if (this.storyPreview) {
        this.stop();
        ZMR.publish(C.MODEL_PAUSE_STORYBOARD, { reason: 'ended' });
      } else {
        this.stop();
        ZMR.publish(C.MODEL_STOP_MOMENT_PREVIEW, {});
      }
    };

    // ---- scrubbing

    P.previewing = function () { return this.storyPreview || this.momentPreview || this.musicSample; };

    P.onSetPlayhead = function (d) {
      var position = Math.max(0, Math.min(1, num(d.position, 0)));
      if (d.zemi === undefined || d.zemi === null) {
        if (this.manualEdit && !this.momentPreview) this.call(this.Player(), 'SetNormalizedPlayheadLocation', position);
        return;
      }
      if (this.previewing()) return;
      var z = String(d.zemi);
      var list = this.sourceBinList(z);
      if (!list) return;
      if (this.loadedZemi !== z) {
        var media = this.mediaOf(z);
        this.aspect = media ? this.aspectOf([{ zemi: z }]) : { width: 16, height: 9 };
        this.load(list.json(), z);
        this.loadedZemi = z;
      }
      this.call(this.Player(), 'SetPlaySpeed', 0);
      this.playSpeed = 0;
      this.call(this.Player(), 'SetNormalizedPlayheadLocation', position);
    };

    P.scrubStoryboard = function (d) {
      if (this.storyPreview) return;
      var list = this.buildStory({ effects: true });
      if (!list) return;
      this.scrubLoad(list);
      this.call(this.Audiblizer(), 'SetNormalizedVolume', 0);
      var position = d.position !== undefined ? num(d.position, this.location) : this.location;
      this.call(this.Player(), 'SetNormalizedPlayheadLocation', Math.max(0, Math.min(1, position)));
    };

    P.scrubOutro = function (d) {
      if (this.storyPreview) return;
      var list = this.buildStory({ moments: [], outroOnly: true });
      if (!list) return;
      this.scrubLoad(list);
      this.call(this.Player(), 'SetNormalizedPlayheadLocation', Math.max(0, Math.min(1, num(d.position, 0))));
    };

    P.scrubMoment = function (d) {
      if (this.momentPreview) return;
      var list = this.momentList();
      if (!list) return;
      this.playlist = list;
      this.scrubLoad(list);
      this.call(this.Player(), 'SetNormalizedPlayheadLocation', Math.max(0, Math.min(1, num(d.position, 0))));
    };

    // ---- effects while editing

    // The entry's first effect (as last applied, else from the player's document, else a new one) takes the
    // changed keys; the player gets it on the next animation frame, the edit list stays loaded. The last
    // applied effect comes first because the player's document does not take what SetMetaData set: read from
    // it alone, a second change would drop the keys of the first. Changes within one frame go out as one
    // call, for speed: the player would show only the last of them.
    P.onEffects = function (d) {
      if (!d.effects || typeof d.effects !== 'object') return;
      var self = this;
      var track = Math.max(0, Math.floor(num(d.track, 0))), entry = Math.max(0, Math.floor(num(d.entry, 0)));
      var src = String(this.channelValue(CHANNEL.PLAYLIST_SOURCE) || '');
      var a = this.pendingEffect || this.appliedEffect;
      var effect;
      if (a && a.source === src && a.track === track && a.entry === entry) effect = a.effect;
      else {
        var doc = parse(src);
        var e = doc && doc.playlist && doc.playlist.video_tracks && doc.playlist.video_tracks[String(track)];
        e = e && Array.isArray(e.entries) ? e.entries[entry] : null;
        effect = e && Array.isArray(e.effects) && e.effects[0] ? copy(e.effects[0])
          : { version: 1, type: 'kavex_metadata_2', camera: { spherical: 0, srcLens: 'viro4', lensKavex: 'viro4' }, fxorder: [] };
      }
      var order = Array.isArray(effect.fxorder) ? effect.fxorder : (effect.fxorder = []);
      Object.keys(d.effects).forEach(function (k) {
        for (var i = order.length - 1; i >= 0; i--) if (order[i] === k) order.splice(i, 1);
        if (k !== 'camera') order.push(k);
        effect[k] = copy(d.effects[k]);
      });
      var scheduled = !!this.pendingEffect;
      this.pendingEffect = { source: src, track: track, entry: entry, effect: effect };
      if (scheduled) return;
      global.requestAnimationFrame(function () {
        var p = self.pendingEffect;
        self.pendingEffect = null;
        if (!p) return;
        self.call(self.Player(), 'SetMetaData', p.track, p.entry, JSON.stringify({ effects: p.effect }));
        self.call(self.Player(), 'RefreshVideo');
        self.appliedEffect = p;
      });
    };

    // ---- the host menu

    P.step = function (direction) {
      if (this.manualEdit) {
        ZMR.publish(direction > 0 ? C.USER_MANUAL_FRAME_FORWARD : C.USER_MANUAL_FRAME_BACK, {});
        return;
      }
      if (this.storyPreview) ZMR.publish(C.MODEL_PAUSE_STORYBOARD, { reason: 'step' });
      this.stop();
      var count = num(this.channelValue(CHANNEL.PLAYABLE_FRAMES), 0);
      var index = num(this.channelValue(CHANNEL.FRAME_INDEX), this.frameIndex) + (direction > 0 ? 1 : -1);
      index = Math.max(0, Math.min(count - 1, index));
      var player = this.Player();
      this.call(player, 'SetFrameIndexPlayheadLocation', index);
      this.call(player, 'RefreshVideo');
      this.call(player, 'RefreshAudio');
      this.frameIndex = index;
    };

    P.onMenuClick = function (data) {
      var action = (data && data.action) || {};
      switch (action.objectName) {
      case 'playPauseMenuItem':
        if (this.manualEdit) { if (this.momentPreview) this.stop(); else this.previewMoment(); }
        else if (this.outroEdit) ZMR.publish(C.MODEL_PLAY_PAUSE_BUMPER, {});
        else ZMR.publish(C.MODEL_PAUSE_STORYBOARD, { reason: 'menu' });
        break;
      case 'backToStartMenuItem': ZMR.publish(C.USER_PREVIEW_STORYBOARD, {}); break;
      case 'loopPlaybackMenuItem': this.call(this.AppSettings(), 'SetLoopMediaPlayback', action.checked === true); break;
      case 'deleteMenuItem': ZMR.publish(C.MODEL_REMOVE_MOMENT, {}); break;
      case 'mediaViewMenuItem': ZMR.publish(K.USER_VIEW_MEDIA, { target: ZMR.PLUGINS.MEDIA_LIBRARY, referer: 'KavexMenu' }); break;
      case 'musicTracksMenuItem':
      case 'recentJamsMenuItem':
        if (this.storyPreview) ZMR.publish(C.MODEL_PAUSE_STORYBOARD, { reason: 'music' });
        this.stop();
        ZMR.publish(C.USER_SELECT_TRACK, { view: C.VIEW_MUSIC });
        ZMR.publish(action.objectName === 'musicTracksMenuItem' ? C.USER_CLICKED_ALL_TRACKS : C.USER_CLICKED_RECENT_TRACKS, {});
        break;
      case 'stepForwardMenuItem': this.step(1); break;
      case 'stepBackwardMenuItem': this.step(-1); break;
      default: break;
      }
    };

    // ---- showing and hiding

    // The audio output is made and handed over once per showing (a hide takes it down): a show that follows a
    // show would hand the same output over again, which stops what plays.
    P.onPluginShow = function () {
      var audio = this.Audiblizer();
      if (audio && !this.audioReady) {
        this.call(audio, 'InitWithOpenAL');
        this.call(this.Player(), 'SetAudiblizer', audio);
        this.audioReady = true;
      }
      this.readOffload();
    };

    P.readOffload = function () {
      var settings = this.AppSettings();
      var dir = settings && typeof settings.GetOffloadDirectory === 'function' ? settings.GetOffloadDirectory() : '';
      if (typeof dir === 'string' && dir !== '') this.offload = dir;
    };

    P.onPluginHide = function () {
      if (this.storyPreview) ZMR.publish(C.MODEL_PAUSE_STORYBOARD, { reason: 'hidden' });
      this.stop();
      this.loadedZemi = null;
      this.sourceBin = {};
      var player = this.Player();
      this.call(player, 'SetPlayList', null);
      this.call(player, 'RemoveAudiblizer');
      this.call(player, 'FreePlayListCache');
      this.call(this.Audiblizer(), 'NullifyObject');
      this.audioReady = false;
    };

    P.startAnalytics = function () {
      var a = this.analytics();
      if (!a || !this.bundles.storyboard || !this.bundles.music) return;
      a.start(this.playable());
    };

    // ---- saving

    // The saved story's length, as its file has it: the song's track and the outro, in the export's whole frames.
    // The save dialog shows this rather than the song's length alone, so that it says what the file will last.
    P.storyDuration = function () {
      var track = this.bundles.music ? this.bundles.music.getCurrentTrack() : null;
      var o = this.outro();
      var seconds = (track ? num(track.duration_seconds, 0) : 0) + (o && o.duration > 0 ? o.duration : 0);
      var rate = num(this.channelValue(CHANNEL.EXPORT_RATE), 0), scale = num(this.channelValue(CHANNEL.EXPORT_SCALE), 0);
      if (!(rate > 0 && scale > 0)) { rate = 1001; scale = 30000; }
      return Math.floor(seconds * scale / rate + 1e-6) * rate / scale;
    };

    // The media away (a stick pulled out) whose moments the story holds and the user did not agree to leave
    // out of the saved video.
    P.awayMedia = function () {
      var b = this.bundles.media;
      return b && typeof b.getAwayMedia === 'function' ? b.getAwayMedia() : [];
    };
    P.notAgreed = function (agreed) {
      return this.awayMedia().filter(function (m) { return (agreed || []).indexOf(String(m.zemi)) < 0; });
    };
    // A save that would leave out moments nobody agreed to lose is stopped before anything is written.
    P.refuseSave = function () {
      var missing = this.notAgreed(this.agreedAway);
      if (missing.length === 0) return false;
      this.log('WARNING: the story is not saved: media away since the save began: ' +
        missing.map(function (m) { return m.name; }).join(', '));
      this.saving = false;
      ZMR.publish(PC.CLIP_FAILED, { export_file_path: '' });
      return true;
    };

    // d.without: the media away that the user agreed to save the story without.
    P.startSave = function (d) {
      var moments = this.playable();
      if (moments.length === 0) return;
      var without = d && Array.isArray(d.without) ? d.without.map(String) : [];
      if (this.notAgreed(without).length > 0) {
        ZMR.publish(C.MODEL_SAVE_MEDIA_AWAY, { media: this.awayMedia() });
        return;
      }
      this.agreedAway = without;
      var list = this.buildStory({ effects: true, outro: true });
      if (!list) return;
      var a = this.analytics();
      if (a) a.saveStart(!!this.outro());
      this.saving = true;
      this.stop();
      this.load(list.json());
      var gen = this.ThumbnailGenerator();
      this.call(gen, 'remove', REQUEST_ID);
      this.call(gen, 'addPlaylist', String(this.channelValue(CHANNEL.PLAYLIST_SOURCE) || list.json()), REQUEST_ID);
      var id = REQUEST_ID + (this.sequence.thumbnails++);
      this.saveThumbnail = id;
      var frames = num(this.channelValue(CHANNEL.PLAYABLE_FRAMES), 0);
      this.call(gen, 'queueThumbnailPixmapRequest', id, REQUEST_ID, Math.max(0, Math.floor(frames / 2)), 0);
    };

    P.onThumbnail = function (id, jpg) {
      if (String(id) !== this.saveThumbnail) return;
      this.saveThumbnail = null;
      var f = this.storyFormat(this.playable());
      ZMR.publish(PC.START_SAVE_STORYBOARD, { thumbnail: { jpgbytes: String(jpg || '') },
        edit: { duration: this.storyDuration() },
        format: f ? { width: f.width, height: f.height, rate: f.frame_rate, scale: f.frame_scale } : undefined });
      this.stop();
    };

    P.saveEdit = function (d) {
      if (this.playable().length === 0) return;
      if (this.refuseSave()) return;
      // Without the user's media folder the story would land beside the program: it is not saved.
      if (this.offload === '') this.readOffload();
      if (this.offload === '') {
        this.log('ERROR: no media folder to save the story in');
        this.saving = false;
        ZMR.publish(PC.CLIP_FAILED, { export_file_path: '' });
        return;
      }
      var id = REQUEST_ID + (this.sequence.exportPaths++);
      var title = d.title === undefined || d.title === null ? '' : String(d.title);
      // A title of blanks alone names no file either: it is saved as "video" too.
      this.exportRequests[id] = { title: title, options: copy(d.custom_export_options) || {} };
      this.call(this.ClipnShare(), 'GetExportFilePathFromURL', joinPath(this.offload, C.EXPORT_FOLDER) + '/',
        title.replace(/\s+/g, '') === '' ? C.DEFAULT_TITLE : title, '.mp4', id, true);
    };

    P.onExportPath = function (path, id) {
      var request = this.exportRequests[id];
      if (!request) return;
      delete this.exportRequests[id];
      // No file to write: the export would fail later with no word to the page, which waits for it.
      if (!path) {
        this.log('ERROR: no file to export the story to');
        ZMR.publish(PC.CLIP_FAILED, { export_file_path: '' });
        return;
      }
      if (this.refuseSave()) return;
      var list = this.buildStory({ effects: true, outro: true });
      if (!list) return;
      var track = this.bundles.music.getCurrentTrack();
      var o = request.options;
      var job = list.clone();
      var preset = { export_file_path: String(path), clip_duration: num(track.duration_seconds, 0),
        audio_sample_rate: num(this.channelValue(CHANNEL.AUDIO_SAMPLE_RATE), 48000) || 48000,
        current_date: true };
      if (o.width !== undefined) { preset.width = o.width; preset.height = o.height; }
      if (o.rate !== undefined) { preset.frame_rate = o.rate; preset.frame_scale = o.scale; }
      job.addExportPreset(preset);
      var moments = this.playable();
      var a = this.analytics();
      var self = this;
      if (a) moments.forEach(function (m) { a.momentState(m, self.mediaOf(m.zemi)); });
      this.exportPath = String(path);
      var request2 = { shareInfo: [], exportInfo: job.data(), analyticsInfo: this.exportAnalytics(moments, track),
        exportSource: 'veduviruvuz' };
      // A save that never starts would leave the page waiting for it: the failure is told as a failed clip.
      try {
        this.ClipnShare().ClipnShare(JSON.stringify(request2));
      } catch (e) {
        this.exportPath = null;
        this.log('ERROR! ClipnShare().ClipnShare() failed: ' + e);
        ZMR.publish(PC.CLIP_FAILED, { export_file_path: String(path) });
      }
    };

    P.exportAnalytics = function (moments, track) {
      var self = this;
      var a = this.analytics();
      var sources = [];
      var byId = {};
      moments.forEach(function (m) {
        var z = String(m.zemi);
        if (byId[z]) { byId[z].count++; return; }
        byId[z] = { count: 1, media: self.mediaOf(z) || {} };
        sources.push(z);
      });
      var toTime = function (s) { return a ? a.toTime(s) : String(s); };
      var song = this.bundles.music.getCurrentSongMetadata() || {};
      return {
        sources: sources.map(function (z) {
          var m = byId[z].media;
          var rate = num(m.frame_rate, 0), scale = num(m.frame_scale, 0);
          return { media_id: z, duration: toTime(num(m.duration, 0)), height: String(num(m.height, 0)),
            file_size: String(num(m.file_size, 0)), frame_scale: String(scale), frame_rate: String(rate),
            fps: rate > 0 ? (scale / rate).toFixed(1) : '0.0', moment_count: String(byId[z].count),
            type: a ? a.getEffectiveMediaType(m.type, m.subtype) : String(m.subtype || '') };
        }),
        total_moments: String(moments.length), outro_used: this.outro() ? 'true' : 'false',
        action_origin_id: REQUEST_ID, session_id: a ? a.session() : '', music_title: String(song.title || ''),
        music_duration: String(num(track.duration_seconds, 0))
      };
    };

    P.onAddMedia = function (json) {
      var self = this;
      recordsOf(json).forEach(function (r) {
        if (!self.exportPath || !samePath(r.file_path, self.exportPath)) return;
        self.exportPath = null;
        self.saving = false;
        var zemi = String(r.guid || r.zemi || '');
        ZMR.publish(PC.MODEL_CLIP_SAVED, { media: r });
        var a = self.analytics();
        if (a) a.openInMediaLibrary('');
        ZMR.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY,
          data: { view: C.EXPORT_VIEW, event: C.EXPORT_SAVED_EVENT, payload: { zemi: zemi } } });
      });
    };

    ns.KavexStoryPreviewModel = KavexStoryPreviewModel;
  });
})(window.KavexApp, window);
