// Builds the edit-list document that the engine player bridge plays, and the export job document that
// clip-and-share exports (the same object with an export preset), one track entry at a time.
//
// The player page builds one video track with one entry per medium (one per chapter file of a camera's
// long recording); the storyteller's pages (through "qrc-player:") build previews of several entries with
// a music track. No page framework needed: the class
// is on the window, and in the framework's namespace when the framework is loaded.
(function (global) {
  'use strict';

  // The sizes the custom export list offers; the H.264 writer carries all of them, so the 4:3 and 16:9 caps
  // of large sources do not shrink them.
  var EXPORT_RESOLUTIONS = [
    { width: 4000, height: 3000, label: '4k (4:3)' }, { width: 3840, height: 2160, label: '4k (16:9)' },
    { width: 2704, height: 2028, label: '2.7k (4:3)' }, { width: 2704, height: 1520, label: '2.7k' },
    { width: 1920, height: 1440, label: '1440p' }, { width: 1920, height: 1080, label: '1080p' },
    { width: 1280, height: 960, label: '960p' }, { width: 1280, height: 720, label: '720p' },
    { width: 848, height: 480, label: '480p' }
  ];
  var CAP_HEIGHT = 2304;
  // A burst or time-lapse shorter than this exports and previews at 29.97 frames per second.
  var SHORT_SEQUENCE_SECONDS = 5;
  var RAMP_ANGLE_DEGREES = 45;
  var NEWMAN_BURNS_OFFSETS = [[0, 0.09], [0.09, 0], [-0.09, 0], [0, -0.09]];

  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function has(o, k) { return !!o && Object.prototype.hasOwnProperty.call(o, k); }
  function flagText(v) { return v === true || v === 'true' || v === 1 ? 'true' : 'false'; }
  function num(v, fallback) { var n = Number(v); return isFinite(n) ? n : fallback; }
  function mod(n, m) { return ((n % m) + m) % m; }

  // Three decimals, up or down; products like 0.1 * 1000 are taken as the whole number they stand for.
  function round3(x, up) {
    var scaled = x * 1000;
    var near = Math.round(scaled);
    if (Math.abs(scaled - near) < 1e-6) scaled = near;
    return (up ? Math.ceil(scaled) : Math.floor(scaled)) / 1000;
  }
  function gainNode(gain, position) {
    return { node_gain_factor: gain, node_position_seconds: position, version: 1 };
  }

  function isCustomSize(width, height) {
    for (var i = 0; i < EXPORT_RESOLUTIONS.length; i++) {
      if (EXPORT_RESOLUTIONS[i].width === width && EXPORT_RESOLUTIONS[i].height === height) return true;
    }
    return false;
  }

  function initialDocument() {
    return {
      version: 1,
      playlist_interpretation_method: 'template_edl_user',
      playlist: {
        version: 1, template_lock_state: 'off', playhead_location_normalized: 0.0,
        background_color_normalized: [0, 0, 0, 1], video_tracks: {}, audio_tracks: {}
      },
      export_preset: {},
      export_file_path: './output.mp4'
    };
  }

  function defaultEffect() {
    return {
      version: 1, type: 'kavex_metadata_2', fxorder: ['geometry', 'color_lut'],
      camera: { spherical: 0, srcLens: 'viro4', lensKavex: 'viro4' },
      geometry: { fx: 'geometry', enable: 0, rotation: 0.0, vertical: 0.0, horizontal: 0.0, zoom: 1.0 },
      color_lut: { fx: 'lut', enable: 0, lutName: 'clarisk', gamma: 1.0 }
    };
  }

  function KavexPlayerPlaylist() {
    this.doc = initialDocument();
    this.track = -1;
    this.audioTrack = -1;
    this.entry = -1;
    this.effect = -1;
    this.audioEntry = -1;
  }
  KavexPlayerPlaylist.EXPORT_RESOLUTIONS = EXPORT_RESOLUTIONS;
  var P = KavexPlayerPlaylist.prototype;

  P.data = function () { return this.doc; };
  P.json = function () { return JSON.stringify(this.doc); };
  P.currentIndices = function () {
    return { track: this.track, audio_track: this.audioTrack, entry: this.entry, effect: this.effect };
  };
  P.clone = function () {
    var c = new KavexPlayerPlaylist();
    c.doc = copy(this.doc);
    c.track = this.track;
    c.audioTrack = this.audioTrack;
    c.entry = this.entry;
    c.effect = this.effect;
    c.audioEntry = this.audioEntry;
    return c;
  };

  P._videoTrack = function () { return this.doc.playlist.video_tracks[String(this.track)]; };
  P._audioTrackObject = function () { return this.doc.playlist.audio_tracks[String(this.audioTrack)]; };
  P._entries = function () { var t = this._videoTrack(); return t ? t.entries : null; };
  P._entry = function () { var e = this._entries(); return e && this.entry >= 0 ? e[this.entry] || null : null; };

  P.addVideoTrack = function () {
    var n = Object.keys(this.doc.playlist.video_tracks).length;
    this.doc.playlist.video_tracks[String(n)] = { version: 1, has_attached_audio_track: 'true', entries: [] };
    this.track = n;
    this.entry = -1;
    this.effect = -1;
    return n;
  };

  P._append = function (entry) {
    if (!this._videoTrack()) this.addVideoTrack();
    var entries = this._entries();
    entries.push(entry);
    this.entry = entries.length - 1;
    this.effect = -1;
    return this.entry;
  };

  P.addVideoTrackEntry = function () {
    return this._append({
      version: 1, type: '', file_path: '', point_in_seconds: 0, playback_duration_seconds: 0,
      terminal_point_edge_behavior: 'clip', mute_audio: 'false', inject_silence: 'false', effects: [],
      cardinal_rotation: 'none',
      telemetry_entry: { version: 1, template_name: 'Viro5_Template_Imperial', files: [], enabled: 'false' }
    });
  };

  P.addPhotoTrackEntry = function (filePath, duration) {
    var d = num(duration, 0);
    return this._append({
      version: 1, type: 'still_image_set', file_path_sequence_explicit: [String(filePath)],
      frame_duration_seconds: d, playback_duration_seconds: d, point_in_seconds_source: 0,
      inject_silence: 'true', terminal_point_edge_behavior: 'clamp_absolute', fade_in_duration_seconds: 0,
      fade_out_duration_seconds: 0, effects: []
    });
  };

  P.addAudioTrack = function () {
    var n = Object.keys(this.doc.playlist.audio_tracks).length;
    this.doc.playlist.audio_tracks[String(n)] = { version: 1, entries: [] };
    this.audioTrack = n;
    this.audioEntry = -1;
    return n;
  };

  P.addAudioTrackEntry = function (filePath, duration, pointIn) {
    if (!this._audioTrackObject()) this.addAudioTrack();
    var entries = this._audioTrackObject().entries;
    entries.push({
      version: 1, type: 'standalone_audio', file_path: String(filePath), point_in_seconds: num(pointIn, 0),
      playback_duration_seconds: num(duration, 0), terminal_point_edge_behavior: 'clip'
    });
    this.audioEntry = entries.length - 1;
    return this.audioEntry;
  };

  P.addEffectsToVideoTrackEntry = function () {
    var entry = this._entry();
    if (!entry) return -1;
    if (!entry.effects) entry.effects = [];
    entry.effects.push(defaultEffect());
    this.effect = entry.effects.length - 1;
    return this.effect;
  };

  // The effect the entry's changes go to: the current one, else its first chain effect, else a new one.
  P._ensureEffect = function () {
    var entry = this._entry();
    if (!entry) return null;
    var list = entry.effects || (entry.effects = []);
    if (this.effect < 0 || !list[this.effect]) {
      this.effect = -1;
      for (var i = 0; i < list.length; i++) {
        if (list[i] && list[i].type === 'kavex_metadata_2') { this.effect = i; break; }
      }
      if (this.effect < 0) this.addEffectsToVideoTrackEntry();
    }
    return list[this.effect];
  };

  P.effects = function () {
    var entry = this._entry();
    var e = entry && entry.effects && this.effect >= 0 ? entry.effects[this.effect] : null;
    return e || defaultEffect();
  };

  // "camera" is a description, not a node of the chain: it never enters "fxorder".
  P.addEffectToVideoTrackEntry = function (key, value) {
    var effect = this._ensureEffect();
    if (!effect) return -1;
    var order = effect.fxorder || (effect.fxorder = []);
    for (var i = order.length - 1; i >= 0; i--) if (order[i] === key) order.splice(i, 1);
    if (key !== 'camera') order.push(key);
    effect[key] = value;
    return this.effect;
  };

  P.updateTelemetryTrackEntry = function (telemetry) {
    var entry = this._entry();
    if (!entry || !telemetry || typeof telemetry !== 'object' || Object.keys(telemetry).length === 0) return;
    entry.telemetry_entry = copy(telemetry);
  };
  P.getTelemetryTrackEntry = function () {
    var entry = this._entry();
    return entry ? entry.telemetry_entry : undefined;
  };

  P.updateVideoTrackEntry = function (data) {
    var entry = this._entry();
    if (!entry || !data) return;
    var d = data;
    if (has(d, 'path')) this._setSource(entry, d);
    if (has(d, 'point_in')) entry.point_in_seconds = num(d.point_in, 0);
    if (has(d, 'duration')) entry.playback_duration_seconds = num(d.duration, 0);
    if (has(d, 'clarisk')) this._ensureEffect().color_lut.enable = d.clarisk ? 1 : 0;
    if (has(d, 'spherical')) {
      var fx = this._ensureEffect();
      fx.camera.spherical = d.spherical ? 1 : 0;
      fx.geometry.enable = d.spherical ? 1 : 0;
    }
    if (has(d, 'vertical_geometry')) this._ensureEffect().geometry.vertical = num(d.vertical_geometry, 0);
    if (has(d, 'horizontal_geometry')) this._ensureEffect().geometry.horizontal = num(d.horizontal_geometry, 0);
    if (has(d, 'rotation')) this._setRotation(entry, d.rotation);
    if (has(d, 'mute_audio')) entry.mute_audio = flagText(d.mute_audio);
    // The edit list takes its flags as text: a flag given as a boolean is written as one.
    if (has(d, 'inject_silence')) entry.inject_silence = flagText(d.inject_silence);
    if (has(d, 'terminal_point_edge_behavior')) entry.terminal_point_edge_behavior = String(d.terminal_point_edge_behavior);
    if (has(d, 'audio_mix')) this._mixAudio(entry, d.audio_mix || {});
    if (d.effects && typeof d.effects === 'object') {
      var self = this;
      Object.keys(d.effects).forEach(function (k) { self.addEffectToVideoTrackEntry(k, d.effects[k]); });
    }
  };

  // A kind of any other name is taken for a video: an entry left without a type would not play.
  P._setSource = function (entry, d) {
    var kind = d.type || 'video';
    var path = String(d.path);
    if (kind === 'timelapse' || kind === 'burst') {
      delete entry.file_path;
      entry.type = 'still_image_set';
      entry.file_path_sequence_implicit = { version: 1, initial_file_path: path,
        number_of_files_in_sequence: num(d.item_count, 0) };
      entry.frame_rate_precise = num(d.frame_rate, 0);
      entry.frame_scale_precise = num(d.frame_scale, 0);
      entry.inject_silence = 'true';
      return;
    }
    delete entry.file_path_sequence_implicit;
    delete entry.frame_rate_precise;
    delete entry.frame_scale_precise;
    entry.type = 'video';
    entry.file_path = path;
    entry.inject_silence = 'false';
    var t = entry.telemetry_entry || (entry.telemetry_entry = { version: 1, template_name: 'Viro5_Template_Imperial' });
    t.enabled = 'false';
    t.files = [{ version: 1, file_name: path, file_offset_seconds: 0 }];
    if (d.telemetry_enabled === true) t.enabled = 'true';
  };

  // The page turns clockwise, the engine the other way: a quarter turn is written as three.
  P._setRotation = function (entry, rotation) {
    var r = rotation ? String(rotation) : 'none';
    if (r === 'ninety_degrees' || r === 'two_hundred_seventy_degrees') {
      entry.auto_fit = 'letter_or_pillar_box';
      r = r === 'ninety_degrees' ? 'two_hundred_seventy_degrees' : 'ninety_degrees';
    }
    entry.cardinal_rotation = r;
  };

  // Gain nodes from the previous ramp's end to `gain` over [offset, offset + duration], crossing over a
  // half step on each side of the cut at the given angle.
  P.interpolateAudioRamp = function (previous, offset, duration, gain, angle) {
    var a = angle === undefined ? RAMP_ANGLE_DEGREES : angle;
    if (!previous || previous.length === 0) {
      return [gainNode(gain, round3(offset, true)), gainNode(gain, round3(offset + duration, false))];
    }
    var last = previous[previous.length - 1];
    var g0 = num(last.node_gain_factor, 1);
    var p0 = num(last.node_position_seconds, 0);
    var h = (gain - g0) / 2;
    var w = Math.max(Math.abs(h) * Math.tan(a * Math.PI / 180), 0.001);
    return copy(previous.slice(0, previous.length - 1)).concat([
      gainNode(g0, round3(p0 - w, false)), gainNode(g0 + h, round3(p0, false)),
      gainNode(g0 + h, round3(offset, true)), gainNode(gain, round3(offset + w, true)),
      gainNode(gain, round3(offset + duration, false))]);
  };

  function channelZero(entry) {
    var g = entry && entry.channel_mapped_ramped_audio_gain;
    return g && g.channels && Array.isArray(g.channels['0']) ? g.channels['0'] : null;
  }
  function setRamp(entry, nodes) {
    entry.channel_mapped_ramped_audio_gain = { channels: { '0': copy(nodes), '1': copy(nodes) }, version: 1 };
  }

  P._mixAudio = function (entry, mix) {
    var source = has(mix, 'source') ? num(mix.source, 0) : 0;
    var music = has(mix, 'music') ? num(mix.music, 1) : 1;
    var volume = has(mix, 'volume') ? num(mix.volume, 1) : 1;
    var entries = this._entries();
    var prevEntry = this.entry > 0 ? entries[this.entry - 1] : null;
    var prevRamp = channelZero(prevEntry);
    var nodes = this.interpolateAudioRamp(prevRamp, num(entry.point_in_seconds, 0),
      num(entry.playback_duration_seconds, 0), source * volume);
    var rest = nodes;
    if (prevRamp) {
      // The previous entry ends on the first half of the cross-over; this one starts on the second.
      var kept = nodes.length - 5;
      var previous = nodes.slice(0, kept).concat(nodes.slice(kept, kept + 2));
      setRamp(prevEntry, previous);
      rest = nodes.slice(kept + 2);
    }
    setRamp(entry, rest);

    var track = this._audioTrackObject();
    if (track && track.entries.length > 0) {
      var audio = track.entries[track.entries.length - 1];
      var offset = 0;
      for (var i = 0; i < entries.length - 1; i++) offset += num(entries[i].playback_duration_seconds, 0);
      setRamp(audio, this.interpolateAudioRamp(channelZero(audio), offset, num(entry.playback_duration_seconds, 0),
        music * volume));
    }
  };

  P.addNewmanBurnsEffectToTrackEntry = function (seed) {
    var entry = this._entry();
    if (!entry) return -1;
    var s = Math.floor(num(seed, 0));
    var d = num(entry.playback_duration_seconds, 0);
    var n = mod(s, 4);
    var seeds = n === 0 ? [s, 2 * s] : n === 1 ? [3 * s, s] : n === 2 ? [s, 5 * s] : [6 * s, s];
    var keyed = function (values) {
      return { keyTimeUnits: 'seconds', interpolator: 'linear', basis: 'playlist_relative', keys: [0, d],
        values: values.slice() };
    };
    return this.addEffectToVideoTrackEntry('newman_burns', {
      enable: 1, fx: 'geometry', rotation: 0, vertical: keyed(NEWMAN_BURNS_OFFSETS[mod(seeds[0], 4)]),
      horizontal: keyed(NEWMAN_BURNS_OFFSETS[mod(seeds[1], 4)]), zoom: keyed([1.2, 1.2])
    });
  };

  // A camera records a long video as chapter files: KAVXnnnn.MP4, then KX01nnnn.MP4, KX02nnnn.MP4, ... in the
  // same folder. The path of chapter j (from 1) of a first chapter's path; empty for any other name.
  KavexPlayerPlaylist.chapterPath = function (firstPath, j) {
    var p = String(firstPath || '');
    var m = /^(.*[\/\\])?KAVX(\d{4})(\.mp4)$/i.exec(p);
    if (!m || !(j >= 1 && j <= 99)) return '';
    return (m[1] || '') + 'KX' + (j < 10 ? '0' : '') + j + m[2] + m[3];
  };

  // The recording a first chapter opens: {frame_rate, frame_scale, files: [{path, frames}]}, read through
  // `metadataOf` (a path to the media-metadata bridge's answer: num_frames, frame_rate, frame_scale,
  // frame_width, frame_height, video_properties_valid). Chapters count from the first up to the first one
  // missing or recorded otherwise (another rate or size); null for a video of one file. With `exists` (a path
  // to true when the file is there), a chapter file that is not there is never opened: most videos have none.
  KavexPlayerPlaylist.recordingChapters = function (firstPath, metadataOf, exists) {
    if (!KavexPlayerPlaylist.chapterPath(firstPath, 1)) return null;
    // The bridge answers with one object that each read overwrites: its values are taken at once.
    var facts = function (path) {
      var m = metadataOf(path);
      if (!m || m.video_properties_valid === false || !(num(m.num_frames, 0) > 0) || !(num(m.frame_scale, 0) > 0)) return null;
      return { frames: num(m.num_frames, 0), key: [m.frame_rate, m.frame_scale, m.frame_width, m.frame_height].map(Number).join(),
        frame_rate: num(m.frame_rate, 0), frame_scale: num(m.frame_scale, 0) };
    };
    var first = facts(firstPath);
    if (!first) return null;
    var files = [{ path: String(firstPath), frames: first.frames }];
    for (var j = 1; j <= 99; j++) {
      var path = KavexPlayerPlaylist.chapterPath(firstPath, j);
      if (exists && exists(path) !== true) break;
      var f = facts(path);
      if (!f || f.key !== first.key) break;
      files.push({ path: path, frames: f.frames });
    }
    if (files.length < 2) return null;
    return { frame_rate: first.frame_rate, frame_scale: first.frame_scale, files: files };
  };

  // Video entries for data (as updateVideoTrackEntry takes it) over a recording: without chapters the one
  // entry; with them (a recordingChapters answer) the range from "point_in" for "duration" seconds of the
  // whole recording becomes one entry per chapter it touches, cut where the chapters meet, so that the
  // recording plays, steps and trims as one. A range past the recording's end goes on in its last chapter,
  // as it would in a file of one chapter. Telemetry, when given, goes to every entry with its own chapter
  // file. Returns the number of entries added.
  P.addVideoTrackEntries = function (data, recording, telemetry) {
    var self = this;
    var add = function (d) {
      self.addVideoTrackEntry();
      self.updateVideoTrackEntry(d);
      if (telemetry) {
        var t = copy(telemetry);
        t.files = [{ version: 1, file_name: String(d.path), file_offset_seconds: 0 }];
        self.updateTelemetryTrackEntry(t);
      }
    };
    var files = recording && Array.isArray(recording.files) ? recording.files : [];
    if (files.length < 2 || !(recording.frame_rate > 0) || !(recording.frame_scale > 0)) {
      add(data);
      return 1;
    }
    var frameSeconds = recording.frame_rate / recording.frame_scale;
    var total = files.reduce(function (n, c) { return n + c.frames; }, 0) * frameSeconds;
    var from = Math.max(0, num(data.point_in, 0));
    var to = has(data, 'duration') ? from + Math.max(0, num(data.duration, 0)) : total;
    // A range over a border starts and ends on the frames nearest its ends: the parts on either side then
    // hold whole frames, no frame is lost or shown twice where the chapters meet, and a range to the end
    // keeps the recording's last frame.
    var border = 0;
    for (var k = 0; k < files.length - 1; k++) {
      border += files[k].frames * frameSeconds;
      if (from < border - 1e-6 && to > border + 1e-6) {
        from = Math.round(from / frameSeconds) * frameSeconds;
        to = Math.round(to / frameSeconds) * frameSeconds;
        break;
      }
    }
    var added = 0, offset = 0;
    files.forEach(function (c, i) {
      var begins = offset, ends = offset + c.frames * frameSeconds;
      var a = Math.max(from, begins), b = i === files.length - 1 ? to : Math.min(to, ends);
      if (b - a > 1e-6 || (added === 0 && i === files.length - 1)) {
        var d = copy(data);
        d.path = c.path;
        d.point_in = a - begins;
        d.duration = Math.max(0, b - a);
        add(d);
        added++;
      }
      offset = ends;
    });
    return added;
  };

  // The frames a clip of the source is cut on: their number, the seconds of one, and how many make the
  // shortest clip (a second, or the whole of a shorter source).
  KavexPlayerPlaylist.clipFrames = function (source) {
    var frames = Math.max(1, Math.round(num(source && source.frame_count, 1)));
    var duration = num(source && source.duration, 0);
    var seconds = duration > 0 ? duration / frames : 0;
    var shortest = seconds > 0 ? Math.min(frames, Math.max(1, Math.ceil(Math.min(1, duration) / seconds - 1e-6))) : 1;
    return { frames: frames, seconds: seconds, shortest: shortest };
  };

  // Size, rate and the short-sequence rule shared by the export and the playback presets.
  function applyFormat(preset, data) {
    if (has(data, 'width') && data.width) {
      var w = Math.round(num(data.width, 0)), h = Math.round(num(data.height, 0));
      if (h > CAP_HEIGHT && !isCustomSize(w, h) && w * 3 === h * 4) { w = 3072; h = 2304; }
      else if (h > CAP_HEIGHT && !isCustomSize(w, h) && w * 9 === h * 16) { w = 4096; h = 2304; }
      preset.width = w;
      preset.height = h;
    }
    if (has(data, 'frame_rate')) preset.frame_rate = Math.round(num(data.frame_rate, preset.frame_rate));
    if (has(data, 'frame_scale')) preset.frame_scale = Math.round(num(data.frame_scale, preset.frame_scale));
    if (has(data, 'audio_sample_rate')) preset.audio_sample_rate = Math.round(num(data.audio_sample_rate, 48000));
    if ((data.type === 'burst' || data.type === 'timelapse') && num(data.clip_duration, Infinity) < SHORT_SEQUENCE_SECONDS) {
      preset.frame_rate = 1001;
      preset.frame_scale = 30000;
    }
  }

  P.addExportPreset = function (data) {
    var d = data || {};
    var preset = {
      version: 1, height: 720, width: 1280, frame_rate: 1001, frame_scale: 60000, audio_sample_rate: 48000,
      export_format: 'mp4', quality: 'export',
      export_format_properties: { version: 1, video_bit_rate: 15000000, gop_size: 30, encoding_pixel_format: 'yuv_420p',
        encoding_preset_video: 'very_fast', audio_bit_rate: 192000 },
      enable_telemetry_rendering: 'true', enable_ffmpeg_mp4_file_duration_patch: 'true', gil_runmode: 'autodetermine'
    };
    applyFormat(preset, d);
    if (has(d, 'current_date')) preset.current_date = d.current_date;
    var bitRate = Math.round(num(d.video_bit_rate, 0));
    if (bitRate > 0) preset.export_format_properties.video_bit_rate = bitRate;
    this.doc.export_preset = preset;
    if (has(d, 'export_file_path')) this.doc.export_file_path = String(d.export_file_path);
    return preset;
  };

  // An export at the engine's suggested size, the source's own rounded to a multiple of 16 wide and 4 high:
  // rounded up, the video entries pad the picture one pixel for one (a letter or pillar box) where the engine's
  // default fill would zoom it; rounded down, that fill crops it one for one already. A turned entry keeps its fit.
  P.keepSourceShape = function (sourceWidth, sourceHeight) {
    var preset = this.doc.export_preset || {};
    var w = num(preset.width, 0), h = num(preset.height, 0), sw = num(sourceWidth, 0), sh = num(sourceHeight, 0);
    if (!(w > 0 && h > 0 && sw > 0 && sh > 0) || Math.abs(w - sw) >= 16 || Math.abs(h - sh) >= 4) return;
    if (w < sw || h < sh || (w === sw && h === sh)) return;
    (this._videoTrack().entries || []).forEach(function (e) {
      if (e.type === 'video' && !e.auto_fit) e.auto_fit = 'letter_or_pillar_box';
    });
  };

  P.addFrameExportPreset = function (data) {
    var d = data || {};
    this.doc.export_preset = {
      version: 1, height: Math.round(num(d.height, 0)), width: Math.round(num(d.width, 0)),
      frame_rate: Math.round(num(d.frame_rate, 0)), frame_scale: Math.round(num(d.frame_scale, 0)),
      audio_sample_rate: 48000, export_format: 'single_jpeg', quality: 'export', enable_telemetry_rendering: 'true',
      enable_ffmpeg_mp4_file_duration_patch: 'false', point_in_normalized: num(d.point_in_normalized, 0),
      gil_runmode: 'autodetermine'
    };
    if (has(d, 'export_file_path')) this.doc.export_file_path = String(d.export_file_path);
    return this.doc.export_preset;
  };

  // Every member of a playback preset is required, so the size starts at the export's default.
  P.addPlaybackPreset = function (data) {
    var preset = { version: 1, width: 1280, height: 720, frame_rate: 1001, frame_scale: 60000, audio_sample_rate: 48000 };
    applyFormat(preset, data || {});
    this.doc.playback_preset = preset;
    return preset;
  };

  global.KavexPlayerPlaylist = KavexPlayerPlaylist;
  if (global.KavexApp && typeof global.KavexApp.createClass === 'function') {
    global.KavexApp.createClass('base', 'KavexPlayerPlaylist', function (ns) { ns.KavexPlayerPlaylist = KavexPlayerPlaylist; });
  }
})(window);
