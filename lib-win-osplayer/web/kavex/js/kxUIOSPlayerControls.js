// The OS player page's video area and its controls. Components hear the model's topics and publish the user's;
// only the video placement calls a page object ("KavexHandleVideo").
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-osplayer:/kavex/html/';
  var PLUGIN = 'KavexOSPlayerPlugin';

  var num = ZMR.toNumber;

  var UI = {
    PREFIX: PREFIX,
    // Plain text from the page's strings, {NAME} filled in; it enters the page as text.
    text: function (path, params) { return ZMR.getText(path, params, PLUGIN); },
    // m:ss, or h:mm:ss from one hour.
    formatTime: function (seconds) { return global.KavexDate.formatClock(seconds); }
  };
  global.KavexOSPlayerUI = UI;

  ZMR.createClass('child', 'KavexOSPlayerControls', function (ns) {
    var C = ns.KavexMFConstants;
    var K = ZMR._k;

    // One component class: its template placeholders, the events its root hears, set-up and methods.
    function define(name, members) { global.KavexUIComponents.define(ns, name, members, PREFIX); }
    var label = function (key) { return function (id) { return { ID: id, LABEL: UI.text(key) }; }; };
    function button(name, key, click) {
      define(name, {
        template: label(key),
        events: ['click'],
        onClick: function (e) {
          if (e && e.preventDefault) e.preventDefault();
          click.call(this);
        }
      });
    }

    define('KavexUIOSPlayer', {});

    // Lays the native video widget over the page's video area, and hides it where the page must show: until the
    // medium's first buffering ended, while a modal or popup is open and while the plug-in is hidden.
    define('KavexUIOSPlayerVisualizer', {
      init: function () {
        var self = this;
        this.state = { modals: 0, popups: 0, ready: false, pluginShown: true };
        this.visible = null;
        this.placement = new KavexNativePlacement(function () { return self.domElement(); }, function (x, y, w, h) {
          var widget = self.widget();
          if (!widget || typeof widget.setWindowPos !== 'function') return false;
          widget.setWindowPos(x, y, w, h);
        }, C.POSITION_WATCH_MS, C.POSITION_WATCH_STEP_MS);
        this.on(C.SET_SOURCE, function () { self.state.ready = true; self.update(); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.state.ready = false; self.update(); });
        this.on(C.RESIZE_CANVAS, function () { self.watch(); });
        this.on(K.OPEN_MODAL, function () { self.state.modals++; self.update(); });
        this.on(K.CLOSE_MODAL, function () { self.state.modals = Math.max(0, self.state.modals - 1); self.update(); });
        this.on(K.OPEN_POPUP, function () { self.state.popups++; self.update(); });
        this.on(K.CLOSE_POPUP, function () { self.state.popups = Math.max(0, self.state.popups - 1); self.update(); });
        this.on(K.SWITCH_APP, function (d) {
          if (!d || d.target === ZMR.getPluginName()) return;
          self.state.pluginShown = false;
          self.state.ready = false;
          self.update();
        });
        var plugin = ZMR.getPluginObject();
        if (plugin && plugin.onPluginShow && plugin.onPluginShow.connect) {
          plugin.onPluginShow.connect(function () { self.state.pluginShown = true; self.update(); });
        }
        if (plugin && plugin.onPluginHide && plugin.onPluginHide.connect) {
          plugin.onPluginHide.connect(function () { self.state.pluginShown = false; self.update(); });
        }
        window.addEventListener('resize', function () { self.sendPosition(); });
      },
      widget: function () { return window.KavexHandleVideo; },
      rendered: function () {
        var el = this.domElement();
        this.update();
        if (el) this.placement.follow([el, el.parentNode]);
      },
      update: function () {
        var s = this.state;
        var visible = s.ready && s.pluginShown && s.modals === 0 && s.popups === 0;
        var w = this.widget();
        if (visible) { this.placement.forget(); this.sendPosition(); }
        if (visible !== this.visible && w && typeof w.setVisible === 'function') w.setVisible(visible);
        this.visible = visible;
      },
      sendPosition: function () { this.placement.place(); },
      watch: function () { this.placement.watch(); }
    });

    define('KavexUIOSPlayerPlayButton', {
      template: function (id) { return { ID: id, PLAY: UI.text('OSPLAYER.PLAY'), PAUSE: UI.text('OSPLAYER.PAUSE') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.playing = false;
        this.source = null;
        var set = function (on) { return function () { self.setPlaying(on); }; };
        this.on(C.USER_START_VIDEO, set(true));
        this.on(C.USER_PAUSE_VIDEO, set(false));
        this.on(C.MODEL_STOP_VIDEO, set(false));
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.source = null; self.setPlaying(false); });
        this.on(C.SET_SOURCE, function (s) { self.source = s; });
        this.on(K.CLICK_MENU, function (d) {
          if (d && d.action && d.action.objectName === 'playPauseMenuItem') self.onClick();
        });
      },
      setPlaying: function (on) {
        this.playing = on;
        var el = this.domElement();
        if (el) el.classList.toggle('playing', on);
      },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (!this.source) return;
        ZMR.publish(this.playing ? C.USER_PAUSE_VIDEO : C.USER_START_VIDEO, {}, true);
      }
    });

    // The play head and the part of the medium downloaded.
    define('KavexUIOSPlayerPlayhead', {
      init: function () {
        var self = this;
        this.source = null;
        this.position = 0;
        this.buffered = 0;
        this.dragging = false;
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { if (d && !self.dragging) self.draw(num(d.position, 0)); });
        this.on(C.BUFFER_STATUS, function (d) { self.drawBuffer(num(d && d.normalized_buffer, 0)); });
        this.on(C.SET_SOURCE, function (s) { self.source = s; self.draw(0); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.source = null; self.draw(0); self.drawBuffer(0); });
      },
      rendered: function () {
        var self = this;
        var track = this.q('.osplayhead--track');
        if (!track) return;
        track.addEventListener('mousedown', function (e) {
          if (!self.source) return;
          e.preventDefault();
          self.dragging = true;
          ZMR.publish(C.USER_PAUSE_VIDEO, {}, true);
          self.userMove(e);
        });
        document.addEventListener('mousemove', function (e) { if (self.dragging) self.userMove(e); });
        document.addEventListener('mouseup', function (e) {
          if (!self.dragging) return;
          self.userMove(e);
          self.dragging = false;
        });
        this.draw(this.position);
        this.drawBuffer(this.buffered);
      },
      fraction: function (e) {
        var r = this.q('.osplayhead--track').getBoundingClientRect();
        return r.width > 0 ? Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) : 0;
      },
      userMove: function (e) {
        var p = this.fraction(e);
        this.draw(p);
        ZMR.publish(C.USER_SET_PLAYHEAD, { position: p }, true);
      },
      pct: function (p) { return (Math.max(0, Math.min(1, p)) * 100).toFixed(3) + '%'; },
      draw: function (p) {
        this.position = p;
        var fill = this.q('.osplayhead--fill'), handle = this.q('.osplayhead--handle');
        if (fill) fill.style.width = this.pct(p);
        if (handle) handle.style.left = this.pct(p);
      },
      drawBuffer: function (b) {
        this.buffered = b;
        var bar = this.q('.osplayhead--buffer');
        if (bar) bar.style.width = this.pct(b);
      }
    });

    // The play-head position as time, in whole seconds.
    define('KavexUIOSPlayerTimecode', {
      init: function () {
        var self = this;
        this.duration = 0;
        var at = function (d) { if (d && d.position !== undefined) self.set(num(d.position, 0) * self.duration); };
        this.on(C.MODEL_SET_PLAYHEAD, at);
        this.on(C.USER_SET_PLAYHEAD, at);
        this.on(C.SET_SOURCE, function (s) { self.duration = num(s && s.duration, 0); self.set(0); });
      },
      rendered: function () { this.set(0); },
      set: function (seconds) {
        var el = this.domElement();
        if (el) el.textContent = UI.formatTime(seconds);
      }
    });

    define('KavexUIOSPlayerDuration', {
      init: function () {
        var self = this;
        this.on(C.SET_SOURCE, function (s) { self.set(num(s && s.duration, 0)); });
      },
      rendered: function () { this.set(0); },
      set: function (seconds) {
        var el = this.domElement();
        if (el) el.textContent = UI.formatTime(seconds);
      }
    });

    define('KavexUIOSPlayerVolume', {
      template: label('OSPLAYER.VOLUME'),
      init: function () {
        var self = this;
        this.on(C.VOLUME_EXT_CHANGE, function (d) {
          var input = self.q('input');
          if (input && d) input.value = String(Math.round(Math.max(0, Math.min(1, num(d.position, 0))) * 100));
        });
      },
      rendered: function () {
        var input = this.q('input');
        if (!input) return;
        input.addEventListener('input', function () {
          ZMR.publish(C.SET_VOLUME, { normalized_volume: Math.max(0, Math.min(100, Number(input.value) || 0)) / 100 }, true);
        });
      }
    });

    button('KavexUIOSPlayerBack', 'OSPLAYER.BACK', function () {
      ZMR.publish(C.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY }, true);
    });
    button('KavexUIOSPlayerPrevious', 'OSPLAYER.PREVIOUS', function () {
      ZMR.publish(C.TRAVERSE_PLAYLIST, { increment: -1 }, true);
    });
    button('KavexUIOSPlayerNext', 'OSPLAYER.NEXT', function () {
      ZMR.publish(C.TRAVERSE_PLAYLIST, { increment: 1 }, true);
    });
    button('KavexUIOSPlayerFullScreen', 'OSPLAYER.FULL_SCREEN', function () {
      ZMR.publish(C.TOGGLE_FULLSCREEN, {}, true);
    });

    // Waiting for the medium: its address, its first buffering, a later refill.
    define('KavexUIOSPlayerLoading', {
      template: label('OSPLAYER.LOADING'),
      init: function () {
        var self = this;
        this.wanted = false;
        var showing = function (on) { return function () { self.set(on); }; };
        this.on(C.MODEL_DOWNLOAD_MEDIA, showing(true));
        this.on(C.TRAVERSE_PLAYLIST, showing(true));
        this.on(C.SET_SOURCE, showing(false));
        this.on(C.MODEL_STOP_VIDEO, showing(false));
        this.on(C.PLAYER_BUFFERING_STATUS, function (d) { self.set(!!d && d.buffering === true); });
      },
      rendered: function () { this.set(this.wanted); },
      set: function (on) {
        this.wanted = on;
        if (on) this.show(); else this.hide();
      }
    });
  });
})(window.KavexApp, window);
