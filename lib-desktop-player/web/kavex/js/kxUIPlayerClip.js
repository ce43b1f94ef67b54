// Trim mode: the clip button, the action bar with its film strip and resizable clip box, the clip's length
// and the buttons that save or cancel the clip.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexPlayerUI;

  var num = ZMR.toNumber;
  function clamp01(v) { return Math.max(0, Math.min(1, v)); }
  // Clip edges are kept in thousandths of the strip.
  function thousandths(v) { return Math.floor(1000 * v) / 1000; }

  ZMR.createClass('child', 'KavexPlayerClipViews', function (ns) {
    var C = ns.KavexPlayerConstants;
    var K = ZMR._k;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var localVideo = function (s) { return !!s && !UI.isPhoto(s) && !UI.isCloud(s); };

    define('KavexUIPlayerClipButton', {
      template: function (id) { return { ID: id, LABEL: UI.text('PLAYER.CLIP') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.source = null;
        this.on(C.SET_SOURCE, function (s) { self.source = s; self.refresh(true); });
        this.on(C.START_EDIT, function () { self.refresh(false); });
        this.on(C.STOP_EDIT, function () { self.refresh(true); });
        this.on(K.CLICK_MENU, function (d) {
          if (d && d.action && d.action.objectName === 'clipMenuItem') self.onClick();
        });
      },
      rendered: function () { this.refresh(true); },
      refresh: function (idle) { if (idle && localVideo(this.source)) this.show(); else this.hide(); },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (!localVideo(this.source)) return;
        ZMR.publish(C.STOP_VIDEO, {});
        ZMR.publish(C.START_EDIT, {});
      }
    });

    define('KavexUIPlayerClipActionBar', {
      init: function () {
        var self = this;
        this.on(C.START_EDIT, function () { self.show(); });
        this.on(C.STOP_EDIT, function () { self.hide(); });
        this.on(C.SET_SOURCE, function () { self.hide(); });
      },
      rendered: function () { this.hide(); }
    });

    define('KavexUIPlayerClipCancel', {
      template: function (id) { return { ID: id, LABEL: UI.text('CLIP.CANCEL') }; },
      events: ['click'],
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        ZMR.publish(C.STOP_EDIT, { cancel: true });
      }
    });

    define('KavexUIPlayerClipDuration', {
      init: function () {
        var self = this;
        var set = function (d) { if (d && d.duration !== undefined) self.set(d.duration); };
        this.on(C.SET_EDIT_POINTS, set);
        this.on(C.RESIZE_CLIP_START, set);
        this.on(C.RESIZE_CLIP_END, set);
        this.on(C.SET_SOURCE, function () { self.set(0); });
      },
      set: function (seconds) {
        var el = this.domElement();
        if (el) el.textContent = UI.formatClipTime(seconds);
      }
    });

    define('KavexUIPlayerClipSaveButton', {
      template: function (id) { return { ID: id, LABEL: UI.text('CLIP.SAVE') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.edit = null;
        this.on(C.SET_EDIT_POINTS, function (d) { self.edit = { point_in: num(d && d.point_in, 0), duration: num(d && d.duration, 0) }; });
        this.on(C.STOP_EDIT, function () { self.edit = null; });
      },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (!this.edit) return;
        ZMR.publish(C.STOP_VIDEO, {});
        ZMR.publish(C.START_CLIP_SAVE, { edit: this.edit });
      }
    });

    // The film strip of the whole source with the clip box over it. The box's edges lie on the source's
    // frames: a drag places an edge on the frame nearest the pointer's thousandth of the strip, and the
    // frame steps then move the edge dragged last one frame at a time (the model does that and publishes
    // the new edit points, which place the box).
    define('KavexUIPlayerClipTimeline', {
      init: function () {
        var self = this;
        this.source = null;
        this.position = 0;
        this.active = false;
        this.first = 0;
        this.end = 0;
        this.drag = null;
        this.edge = null;
        this.on(C.SET_SOURCE, function (s) { self.source = s; self.active = false; });
        this.on(C.UPDATE_SOURCE, function (s) { if (!self.active) self.source = s; });
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { self.onPlayhead(d); });
        this.on(C.USER_SET_PLAYHEAD, function (d) { if (!self.active && d) self.position = num(d.position, 0); });
        this.on(C.USER_SET_CLIP_PLAYHEAD, function (d) { if (d) { self.placeMarker(num(d.position, 0)); self.markEdge(null); } });
        this.on(C.SET_EDIT_POINTS, function (d) { self.onEditPoints(d); });
        this.on(C.START_EDIT, function () { self.start(); });
        this.on(C.STOP_EDIT, function () { self.active = false; self.drag = null; self.markEdge(null); });
        this.on(C.PUSH_THUMBNAILS, function (d) { self.onThumbnail(d); });
        this.on(C.START_CLIP_SAVE, function () { self.drag = null; });
        this.on(C.START_SHARE, function () { self.drag = null; });
        this.on(C.CANCEL_CLIP_SAVE, function () { self.drag = null; });
        this.on(C.MODEL_SET_LUMITAGS, function (s) { if (s) { self.source = s; self.renderTags(); } });
      },
      duration: function () { return num(this.source && this.source.duration, 0); },
      // The whole source's frames, the length of one, and those of the shortest clip.
      frames: function () { return global.KavexPlayerPlaylist.clipFrames(this.source).frames; },
      frameSeconds: function () { return global.KavexPlayerPlaylist.clipFrames(this.source).seconds; },
      gapFrames: function () { return global.KavexPlayerPlaylist.clipFrames(this.source).shortest; },
      rendered: function () {
        var self = this;
        var strip = this.q('.clip-timeline--strip');
        if (!strip) return;
        var edge = function (which) {
          var h = self.q('.clip-timeline--' + which);
          if (!h) return;
          h.addEventListener('mousedown', function (e) {
            e.preventDefault();
            e.stopPropagation();
            if (!self.active) return;
            self.drag = which;
            self.markEdge(which);
            ZMR.publish(C.MUTE_VOLUME, {});
          });
        };
        edge('left');
        edge('right');
        strip.addEventListener('mousedown', function (e) {
          if (!self.active) return;
          e.preventDefault();
          self.drag = 'playhead';
          ZMR.publish(C.STOP_VIDEO, {});
          self.seek(e);
        });
        document.addEventListener('mousemove', function (e) {
          if (self.drag === 'playhead') self.seek(e);
          else if (self.drag) self.resize(e, false);
        });
        document.addEventListener('mouseup', function (e) {
          if (self.drag === 'playhead') { self.seek(e); self.drag = null; }
          else if (self.drag) self.resize(e, true);
        });
      },
      fraction: function (e) {
        var r = this.q('.clip-timeline--strip').getBoundingClientRect();
        return r.width > 0 ? clamp01((e.clientX - r.left) / r.width) : 0;
      },
      // The play list's frames at tenths of the source, the box from the play head to the end.
      start: function () {
        var s = this.source;
        if (!s) return;
        this.active = true;
        this.drag = null;
        this.markEdge(null);
        var n = Math.max(1, num(s.playback_frame_count, num(s.frame_count, 1)));
        var frames = [];
        for (var i = 0; i < C.STRIP_THUMBNAILS; i++) frames.push(Math.floor(i * 0.1 * (n - 1)));
        this.renderStrip(frames.length);
        ZMR.publish(C.REQUEST_THUMBNAILS, { frame_index: frames, fromSource: true, _ui_initiated: true });
        // A clip started in the last second still lasts a second: it starts on the frame shown a second
        // before the play head and ends with the source's last frame.
        var fs = this.frameSeconds();
        var pointIn = Math.max(0, this.position * this.duration() - 1);
        this.first = fs > 0 ? Math.min(this.frames() - this.gapFrames(), Math.floor(pointIn / fs + 1e-6)) : 0;
        this.end = this.frames();
        this.placeBox();
        this.placeMarker(this.first / this.frames());
        var pts = this.points();
        ZMR.publish(C.SET_EDIT_POINTS, { duration: pts.duration, point_in: pts.point_in });
      },
      // Edit points from anywhere (a frame step of an edge) place the box on their frames.
      onEditPoints: function (d) {
        var fs = this.frameSeconds();
        if (!this.active || !d || !(fs > 0)) return;
        var first = Math.round(num(d.point_in, 0) / fs);
        var end = first + Math.round(num(d.duration, 0) / fs);
        if (first === this.first && end === this.end) return;
        this.first = Math.max(0, Math.min(first, this.frames()));
        this.end = Math.max(this.first, Math.min(end, this.frames()));
        this.placeBox();
      },
      renderStrip: function (count) {
        var strip = this.q('.clip-timeline--images');
        if (!strip) return;
        strip.textContent = '';
        for (var i = 0; i < count; i++) {
          var img = document.createElement('img');
          img.className = 'clip-timeline--image';
          img.setAttribute('data-index', String(i));
          strip.appendChild(img);
        }
        this.renderTags();
      },
      renderTags: function () {
        var holder = this.q('.clip-timeline--tags');
        var s = this.source;
        if (!holder) return;
        holder.textContent = '';
        if (!s) return;
        var d = this.duration();
        (s.tags || []).forEach(function (v) {
          var at = s.type === 'timelapse' || s.type === 'burst' ? v / Math.max(1, s.frame_count) : (d > 0 ? v / (d * 1000) : 0);
          var tick = document.createElement('span');
          tick.className = 'clip-timeline--tag';
          tick.style.left = (clamp01(at) * 100).toFixed(3) + '%';
          holder.appendChild(tick);
        });
      },
      onThumbnail: function (d) {
        if (!this.active || !d || (d.purpose && d.purpose !== 'strip')) return;
        var img = this.q('.clip-timeline--image[data-index="' + Number(d.id) + '"]');
        var url = UI.jpegUrl(d.jpgbytes);
        if (img && url) img.setAttribute('src', url);
      },
      placeBox: function () {
        var box = this.q('.clip-timeline--box');
        if (!box) return;
        var n = this.frames();
        box.style.left = (this.first / n * 100).toFixed(3) + '%';
        box.style.width = ((this.end - this.first) / n * 100).toFixed(3) + '%';
      },
      // The edge dragged last is the one the frame steps move.
      markEdge: function (which) {
        this.edge = which;
        var self = this;
        ['left', 'right'].forEach(function (w) {
          var h = self.q('.clip-timeline--' + w);
          if (h) h.classList.toggle('is-active', w === which);
        });
      },
      placeMarker: function (p) {
        var m = this.q('.clip-timeline--playhead');
        if (m) m.style.left = (clamp01(p) * 100).toFixed(3) + '%';
      },
      onPlayhead: function (d) {
        if (!d) return;
        if (!this.active) { this.position = num(d.position, 0); return; }
        var n = this.frames();
        this.placeMarker((this.first + num(d.position, 0) * (this.end - this.first)) / n);
      },
      points: function () {
        var n = this.frames(), fs = this.frameSeconds();
        return { left: this.first / n, right: this.end / n, duration: (this.end - this.first) * fs, point_in: this.first * fs,
          edge: this.edge };
      },
      // At least a second of clip stays between the edges, as a clip started in the last second keeps one.
      resize: function (e, done) {
        var n = this.frames(), gap = this.gapFrames();
        var at = Math.round(thousandths(this.fraction(e)) * n);
        if (this.drag === 'left') this.first = Math.max(0, Math.min(at, this.end - gap));
        else this.end = Math.min(n, Math.max(at, this.first + gap));
        this.placeBox();
        var pts = this.points();
        if (!done) {
          ZMR.publish(C.RESIZE_CLIP_START, pts);
          return;
        }
        this.drag = null;
        ZMR.publish(C.RESIZE_CLIP_END, pts);
        ZMR.publish(C.UNMUTE_VOLUME, {});
        ZMR.publish(C.SET_EDIT_POINTS, { duration: pts.duration, point_in: pts.point_in });
        ZMR.publish(C.USER_START_VIDEO, {});
      },
      // The strip spans the source; the engine's play list spans the clip.
      seek: function (e) {
        var p = this.fraction(e);
        this.placeMarker(p);
        var n = this.frames();
        var left = this.first / n, width = (this.end - this.first) / n;
        ZMR.publish(C.USER_SET_CLIP_PLAYHEAD, { position: p });
        ZMR.publish(C.USER_SET_PLAYHEAD, { position: width > 0 ? clamp01((p - left) / width) : 0 });
      }
    });
  });
})(window.KavexApp, window);
