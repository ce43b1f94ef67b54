// The moment editor: the moment on its slip board, the tools (slip, colour, framing, volume, gauges; trim,
// crop and title where the host's feature flags show them), preview, apply and cancel.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexStoryUI;

  var num = ZMR.toNumber;

  ZMR.createClass('grandchild', 'KavexUIManualEdit', function (ns) {
    var C = ns.KavexStoryConstants;
    var T = C.TOOLS;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var editor = function () { return UI.latest[C.MANUAL_EDIT_READY]; };
    var flags = function () {
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      var v = channel ? channel.getValue('ManualEdit') : null;
      return v && typeof v === 'object' ? v : {};
    };
    var singlePhoto = function () {
      var b = editor();
      var m = b ? b.getMomentMetatada() : null;
      return !!m && m.type === 'photo' && !((m.subtype === 'burst' || m.subtype === 'timelapse') && num(m.item_count, 0) > 1);
    };

    // A panel of one tool: shown while its tool is chosen.
    function panel(name, tool, members) {
      var s = members || {};
      var init = s.init;
      s.init = function () {
        var self = this;
        this.on(C.MANUAL_ACTION_SELECT, function (d) {
          if (d && d.action === tool) { self.show(); if (self.refresh) self.refresh(); } else self.hide();
        });
        this.on(C.USER_CLOSE_MOMENT, function () { self.hide(); });
        if (init) init.call(this);
      };
      var rendered = s.rendered;
      s.rendered = function () { this.hide(); if (rendered) rendered.call(this); };
      define(name, s);
    }
    // A tool button: chooses its tool; shown when the feature flag allows it (and, for some, not for photos).
    function toolButton(name, key, tool, flag, notForPhotos, inert) {
      define(name, {
        template: function (id) { return { ID: id, LABEL: UI.text(key), HINT: UI.text(key + '_HINT') }; },
        events: ['click'],
        init: function () {
          var self = this;
          this.on(C.MANUAL_EDIT_READY, function () { self.refresh(); });
          this.on(C.MANUAL_ACTION_SELECT, function (d) {
            var el = self.domElement();
            if (el) el.classList.toggle('is-active', !!d && d.action === tool);
          });
        },
        rendered: function () { this.refresh(); },
        refresh: function () {
          var f = flags();
          var shown = (flag === undefined || f[flag] === true) && !(notForPhotos && singlePhoto());
          if (shown) this.show(); else this.hide();
        },
        onClick: function (e) {
          if (e && e.preventDefault) e.preventDefault();
          // What trim, crop and title should edit is not decided: their buttons do nothing yet.
          if (inert) return;
          ZMR.publish(C.MANUAL_ACTION_SELECT, { action: tool });
        }
      });
    }

    define('KavexUIManualEditView', {
      init: function () {
        var self = this;
        this.on(C.USER_OPEN_MOMENT, function () { self.show(); });
        this.on(C.USER_CLOSE_MOMENT, function () { self.hide(); });
        this.on(C.USER_OPEN_BUMPERS, function () { self.hide(); });
      },
      rendered: function () { this.hide(); }
    });

    // Where the pointer is within an element, 0..1; null outside it.
    function within(el, e) {
      var r = el ? el.getBoundingClientRect() : null;
      if (!r || !(r.width > 0)) return null;
      var x = (num(e.clientX, 0) - r.left) / r.width;
      return x >= 0 && x <= 1 ? x : null;
    }

    // The moment on the slip board: drag to slip, with the board's thumbnails of the source around it. Moving
    // over the moment scrubs it (every second animation frame); a click on it during its preview seeks there.
    define('KavexUIManualEditSlipBoard', {
      events: ['mousedown', 'mousemove', 'mouseup', 'mouseleave'],
      init: function () {
        var self = this;
        this.window = null;
        this.drag = null;
        this.hovering = false;
        this.position = 0;
        this.loop = UI.frameLoop(this, function (frame) {
          if (frame % 2 === 0) ZMR.publish(C.USER_SET_PLAYHEAD, { position: this.position });
        });
        this.on(C.MANUAL_EDIT_READY, function () { self.layout(); });
        this.on(C.USER_MANUAL_FRAME_FORWARD, function () { self.afterStep(); });
        this.on(C.USER_MANUAL_FRAME_BACK, function () { self.afterStep(); });
      },
      rendered: function () { this.layout(); },
      board: function () { return this.q('.slip--board'); },
      perSecond: function () {
        var w = this.window, b = this.board();
        return w && w.duration > 0 && b ? (b.clientWidth || 0) / w.duration : 0;
      },
      layout: function () {
        var b = editor();
        if (!b || !b.getMoment()) return;
        this.window = b.getSlipWindow();
        var strip = this.q('.slip--thumbs');
        var m = b.getMoment();
        var board = UI.latest[C.STORYBOARD_READY];
        if (strip && this.window) {
          strip.textContent = '';
          this.window.frames.forEach(function (frame) {
            var img = UI.element('img', 'slip--thumb');
            img.setAttribute('alt', '');
            strip.appendChild(img);
            if (board) board.requestMomentThumbAtPosition(m.id, frame, function (jpg) { var u = UI.jpegUrl(jpg); if (u) img.setAttribute('src', u); });
          });
        }
        this.placeBox();
      },
      // The box sits where the clip starts within the board's window.
      placeBox: function (offsetPixels) {
        var b = editor(), box = this.q('.slip--moment');
        if (!b || !box || !this.window) return;
        var m = b.getMoment();
        var t = m.timing || {};
        var pps = this.perSecond();
        box.style.left = Math.round((num(t.clip_in_time, 0) - this.window.start) * pps + (offsetPixels || 0)) + 'px';
        box.style.width = Math.round(num(t.clip_duration, 0) * pps) + 'px';
      },
      onMousedown: function (e) { this.drag = { x: num(e.clientX, 0), last: 0 }; },
      onMousemove: function (e) {
        if (!this.drag) {
          var at = within(this.q('.slip--moment'), e);
          this.hovering = at !== null;
          if (at !== null) { this.position = at; this.loop(); }
          return;
        }
        this.hovering = false;
        this.placeBox(num(e.clientX, 0) - this.drag.x - this.drag.last);
      },
      onMouseup: function (e) {
        var d = this.drag;
        this.drag = null;
        var b = editor();
        if (!d || !b) return;
        var pps = this.perSecond();
        var moved = num(e.clientX, 0) - d.x;
        if (moved === 0) {
          var at = within(this.q('.slip--moment'), e);
          if (at !== null) ZMR.publish(C.USER_SET_PREVIEW_PLAYHEAD, { position: at });
          return;
        }
        // A refused move puts the box back where it was.
        if (pps > 0 && b.slipBy(moved / pps)) ZMR.publish(C.SCRUB_MANUAL, { position: 0 });
        this.placeBox();
      },
      onMouseleave: function (e) {
        this.hovering = false;
        if (this.drag) this.onMouseup(e);
      },
      afterStep: function () { this.placeBox(); ZMR.publish(C.SCRUB_MANUAL, { position: 0 }); }
    });

    // The moment in the action bar: its length, scrubbed by hovering. Its box is the slip board's, which is
    // dragged and nudged there (and publishes the slip's scrub), and its preview is the preview button beside
    // it: one view per thing the user touches, so no two views answer one gesture.
    define('KavexUIManualEditMoment', {
      template: function (id) { return { ID: id, PREVIEW: UI.text('MANUAL.PREVIEW') }; },
      events: ['mousemove', 'mouseleave'],
      init: function () {
        var self = this;
        this.hovering = false;
        this.position = 0;
        this.loop = UI.frameLoop(this, function (frame) {
          if (frame % 2 === 0) ZMR.publish(C.USER_SET_PLAYHEAD, { position: this.position });
        });
        this.on(C.MANUAL_EDIT_READY, function () { self.paint(); });
      },
      rendered: function () { this.paint(); },
      paint: function () {
        var b = editor();
        var m = b ? b.getMomentPlayerObject() : null;
        var t = this.q('.manual-moment--length');
        if (t && m) t.textContent = UI.formatLength(m.duration);
      },
      // Scrubs the moment on every second animation frame while the pointer is over it.
      onMousemove: function (e) {
        var at = within(this.domElement(), e);
        if (at === null) return;
        this.position = at;
        this.hovering = true;
        this.loop();
      },
      onMouseleave: function () { this.hovering = false; }
    });

    toolButton('KavexUIManualEditSlipButton', 'MANUAL.SLIP', T.SLIP, 'slip', true);
    toolButton('KavexUIManualEditEnhanceButton', 'MANUAL.ENHANCE', T.ENHANCE, 'enhance');
    toolButton('KavexUIManualEditFramingButton', 'MANUAL.FRAMING', T.FRAMING, 'framing');
    toolButton('KavexUIManualEditAudioButton', 'MANUAL.VOLUME', T.AUDIO, 'audio');
    toolButton('KavexUIManualEditGaugesButton', 'MANUAL.GAUGES', T.GAUGES, 'gauges', true);
    toolButton('KavexUIManualEditTrimButton', 'MANUAL.TRIM', T.TRIM, 'trim', true, true);
    toolButton('KavexUIManualEditCropButton', 'MANUAL.CROP', T.CROP, 'crop', true, true);
    toolButton('KavexUIManualEditTitleButton', 'MANUAL.TITLE', T.TITLE, 'title', true, true);

    // Sliders: moving one changes the copy and the picture at once; letting go reloads the moment.
    function sliders(self, selector, topic, read) {
      self.qa(selector).forEach(function (input) {
        input.addEventListener('input', function () {
          var d = {};
          d[input.getAttribute('data-key')] = read(Number(input.value));
          ZMR.publish(topic, d);
        });
        input.addEventListener('change', function () { ZMR.publish(C.SCRUB_MANUAL, { position: 0 }); });
      });
    }

    panel('KavexUIManualEditEnhance', T.ENHANCE, {
      template: function (id) {
        return { ID: id, BRIGHTNESS: UI.text('MANUAL.BRIGHTNESS'), CONTRAST: UI.text('MANUAL.CONTRAST'),
          SHADOWS: UI.text('MANUAL.SHADOWS'), VIBRANCE: UI.text('MANUAL.VIBRANCE'), WARMTH: UI.text('MANUAL.WARMTH') };
      },
      rendered: function () { sliders(this, '.enhance--slider', C.USER_CHANGE_MOMENT_IMAGE, function (v) { return v; }); },
      refresh: function () {
        var b = editor();
        var s = b ? b.getImageSliders() : {};
        this.qa('.enhance--slider').forEach(function (input) {
          var k = input.getAttribute('data-key');
          if (s[k] !== undefined) input.value = String(Math.round(s[k]));
        });
      }
    });

    panel('KavexUIManualEditFraming', T.FRAMING, {
      template: function (id) {
        return { ID: id, ZOOM: UI.text('MANUAL.ZOOM'), HORIZON: UI.text('MANUAL.HORIZON'), ROTATE: UI.text('MANUAL.ROTATE'),
          FISHEYE: UI.text('MANUAL.FISHEYE') };
      },
      rendered: function () {
        sliders(this, '.framing--slider', C.USER_CHANGE_MOMENT_FRAMING, function (v) { return v; });
        this.click('.framing--rotate', function () { ZMR.publish(C.USER_CHANGE_MOMENT_FRAMING, { rotate: true }); });
        var fisheye = this.q('.framing--fisheye');
        if (fisheye) {
          fisheye.addEventListener('change', function () {
            ZMR.publish(C.USER_CHANGE_MOMENT_FRAMING, { remove_fisheye: fisheye.checked === true });
          });
        }
      },
      refresh: function () {
        var b = editor();
        var m = b ? b.getMoment() : null;
        var zoom = this.q('.framing--slider[data-key="zoom"]');
        var top = b ? b.getZoomMax() : 1;
        if (zoom) {
          zoom.setAttribute('max', String(top));
          zoom.disabled = top <= 1;
          zoom.value = String(m && m.effects.framing ? m.effects.framing.zoom : 1);
        }
        var fisheye = this.q('.framing--fisheye');
        if (fisheye) fisheye.checked = !(m && m.effects.camera && m.effects.camera.lensKavex === 'viro4');
      }
    });

    panel('KavexUIManualEditAudio', T.AUDIO, {
      template: function (id) { return { ID: id, MUSIC: UI.text('MANUAL.MUSIC'), CLIP: UI.text('MANUAL.CLIP_SOUND') }; },
      rendered: function () {
        var sliders = this.qa('.audio--slider');
        // The whole mix goes with every change: both levels as the sliders stand, at full volume.
        var mix = function () {
          var d = { music: 1, source: 0, volume: 1 };
          sliders.forEach(function (input) { d[input.getAttribute('data-key')] = Math.max(0, Math.min(100, Number(input.value))) / 100; });
          return d;
        };
        sliders.forEach(function (input) {
          input.addEventListener('change', function () { ZMR.publish(C.USER_CHANGE_MOMENT_AUDIO, mix()); });
        });
      },
      refresh: function () {
        var b = editor();
        var mix = b && b.getMoment() ? b.getMoment().audio_mix || {} : {};
        this.qa('.audio--slider').forEach(function (input) {
          var k = input.getAttribute('data-key');
          input.value = String(Math.round(num(mix[k], k === 'music' ? 1 : 0) * 100));
        });
      }
    });

    panel('KavexUIManualEditGauges', T.GAUGES, {
      template: function (id) { return { ID: id, NONE: UI.text('MANUAL.NO_TELEMETRY'), HELP: UI.text('MANUAL.HELP') }; },
      rendered: function () {
        this.click('.gauges--help', function () {
          var url = UI.text('LINKS.TELEMETRY_HELP');
          var host = ZMR.Interop();
          // Only https addresses go to the host's browser: a translation cannot make it open another scheme.
          if (/^https:\/\//i.test(url) && host && host.openUrl) host.openUrl(url);
        });
      },
      refresh: function () {
        var b = editor();
        var m = b ? b.getMoment() : null;
        var media = b ? b.getMomentMetatada() : null;
        var player = UI.latest[C.PLAYER_READY];
        var telemetry = !!player && !!m && player.hasTelemetry(m.zemi);
        var none = this.q('.gauges--none'), list = this.q('.gauges--list');
        if (none) none.style.display = telemetry ? 'none' : '';
        if (!list) return;
        list.textContent = '';
        if (!telemetry || !media) return;
        player.getGauges(m.zemi).forEach(function (g) {
          var row = UI.element('label', 'gauges--gauge');
          var box = document.createElement('input');
          box.setAttribute('type', 'checkbox');
          box.checked = g.visible === true;
          box.addEventListener('change', function () {
            ZMR.publish(C.USER_SELECT_GAUGE, { gauges: [{ gauge_name: g.gauge_name, visible: box.checked }] });
          });
          row.appendChild(box);
          row.appendChild(UI.element('span', '', String(g.gauge_localized_name || g.gauge_name)));
          list.appendChild(row);
        });
      }
    });

    panel('KavexUIManualEditSlip', T.SLIP, {});

    UI.button(ns, 'KavexUIManualEditBumperButton', 'ACTIONS.OUTROS', function () {
      ZMR.publish(C.USER_CLOSE_MOMENT, {});
      ZMR.publish(C.USER_OPEN_BUMPERS, {});
    });

    define('KavexUIManualEditPreviewButton', {
      template: function (id) { return { ID: id, PREVIEW: UI.text('ACTIONS.PREVIEW'), STOP: UI.text('ACTIONS.STOP') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.playing = false;
        var set = function (on) { return function () { self.playing = on; self.paint(); }; };
        this.on(C.MODEL_STOP_MOMENT_PREVIEW, set(false));
        this.on(C.USER_CLOSE_MOMENT, set(false));
        this.on(C.USER_PAUSE_STORYBOARD, set(false));
        this.on(C.USER_PREVIEW_MANUAL, function () { self.playing = !self.playing; self.paint(); });
      },
      paint: function () { var el = this.domElement(); if (el) el.classList.toggle('is-playing', this.playing); },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (this.playing) ZMR.publish(C.USER_PAUSE_STORYBOARD, {});
        else ZMR.publish(C.USER_PREVIEW_MANUAL, {});
      }
    });

    UI.button(ns, 'KavexUIManualEditDone', 'MANUAL.APPLY', function () {
      ZMR.publish(C.USER_APPLY_MOMENT, {}, true);
      ZMR.publish(C.USER_CLOSE_MOMENT, {});
    });
    UI.button(ns, 'KavexUIManualEditCancel', 'MANUAL.CANCEL', function () { ZMR.publish(C.USER_CLOSE_MOMENT, {}); });
  });
})(window.KavexApp, window);
