// The storyteller page's frame view, the component helper its views share, the output placement over
// the visible area and the cover shown during a preview. Views render what the models publish and publish
// what the user does; texts from data enter the page as text.
(function (ZMR, global) {
  'use strict';
  var STORY = 'KavexStoryPlugin';

  var UI = {
    // Plain text from the storyteller's strings, {NAME} filled in; it enters the page as text.
    text: function (path, params) { return ZMR.getText(path, params, STORY); },
    // m:ss, or h:mm:ss from one hour.
    // A time in the story in whole seconds gone; a length to the nearest second.
    formatTime: function (seconds) { return global.KavexDate.formatClock(seconds); },
    formatLength: function (seconds) { return global.KavexDate.formatLength(seconds); },
    // Base64 JPEG text as an image address; anything else is refused.
    jpegUrl: function (base64) { return ZMR.classes.KavexUrl.jpegUrl(base64); },
    // Local files only: the page loads nothing from the network.
    fileUrl: function (path) { return ZMR.classes.KavexUrl.fileUrl(path); },
    // The last value of each bundle topic, for components made after it went out.
    latest: {},
    BUNDLES: ['modelPublishMedia', 'storyboardModelReady', 'playerModelReady', 'modelPublishMusic', 'modelPublishBumpers',
      'manualEditModelReady', 'userUpdateStoryboard'],
    // Runs fn(frame) on every animation frame while the owner is hovered; the hover and scrub views move their
    // marker on each frame and publish on every second one.
    frameLoop: function (owner, fn) {
      var running = false;
      var tick = function () {
        if (!owner.hovering) { running = false; return; }
        owner.frames = (owner.frames || 0) + 1;
        fn.call(owner, owner.frames);
        global.requestAnimationFrame(tick);
      };
      return function () {
        if (running) return;
        running = true;
        global.requestAnimationFrame(tick);
      };
    },
    element: function (tag, cls, text) {
      var el = document.createElement(tag);
      if (cls) el.className = cls;
      if (text !== undefined) el.textContent = String(text);
      return el;
    },
    // One component class: its template placeholders, the events its root hears, set-up and methods.
    define: function (ns, name, members, baseName) {
      var Component = global.KavexUIComponents.define(ns, name, members, ns.KavexStoryConstants.PAGE_PREFIX, baseName);
      // A bundle: the one already published, then each new one.
      Component.prototype.bundle = function (topic, fn) {
        if (UI.latest[topic] !== undefined) fn.call(this, UI.latest[topic]);
        this.on(topic, fn);
      };
      return Component;
    },
    // A button: a label from the strings, a click that publishes.
    button: function (ns, name, key, onClick, extra) {
      var members = { template: function (id) { return { ID: id, LABEL: UI.text(key) }; }, events: ['click'],
        onClick: function (e) { if (e && e.preventDefault) e.preventDefault(); if (!this.disabled) onClick.call(this, e); } };
      Object.keys(extra || {}).forEach(function (k) { members[k] = extra[k]; });
      return UI.define(ns, name, members);
    }
  };
  global.KavexStoryUI = UI;

  ZMR.createClass('child', 'KavexStoryUI', function (ns) {
    UI.latest = {};
    UI.BUNDLES.forEach(function (topic) { ZMR.subscribe(topic, function (d) { UI.latest[topic] = d; }); });
    ns.KavexStoryUI = UI;
  });

  ZMR.createClass('grandchild', 'KavexStoryView', function (ns) {
    var Base = ns.KavexView;
    var C = ns.KavexStoryConstants;
    var K = ZMR._k;

    // Areas and menu state of the page; the host menu gets what the storyboard and the undo stack allow.
    function KavexStoryView(htmlPrefix) {
      this.className = 'KavexStoryView';
      this.menuState = { storyboard_view: true, has_moments: false, undo: false, moment_is_selected: false };
      this.area = 'edit';
      Base.call(this, htmlPrefix || C.PAGE_PREFIX);
    }
    var P = KavexStoryView.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryView;

    P.initializeListeners = function () {
      var self = this;
      Base.prototype.initializeListeners.call(this);
      var on = ZMR.subscriberOf(self);
      on(C.USER_UPDATE_STORYBOARD, function (d) { this.setMenu({ has_moments: (d.moments || []).length > 0 }); });
      on(C.USER_UNDO, function (d) { this.setMenu({ undo: d.size > 0 }); });
      on(C.USER_SELECT_MOMENT, function (d) { this.setMenu({ moment_is_selected: d.id !== undefined && d.id !== '' && d.id !== null }); });
      on(C.USER_SELECT_TRACK, function (d) {
        if (d.view === C.VIEW_MUSIC) this.setMenu({ storyboard_view: false });
        else if (d.view === C.VIEW_EDIT || d.cancel === true) this.setMenu({ storyboard_view: true });
      });
      on(C.USER_OPEN_MOMENT, function () { this.area = 'moment'; this.setMenu({ storyboard_view: false }); });
      on(C.USER_CLOSE_MOMENT, function () { this.area = 'edit'; this.setMenu({ storyboard_view: true }); });
      on(C.USER_OPEN_BUMPERS, function () { this.area = 'bumpers'; this.setMenu({ storyboard_view: false }); });
      on(C.USER_CLOSE_BUMPERS, function () { this.area = 'edit'; this.setMenu({ storyboard_view: true }); });
      on(K.PLUGIN_IS_VISIBLE, function () { this.setMenu({}); });
    };

    P.setMenu = function (change) {
      var s = this.menuState;
      Object.keys(change).forEach(function (k) { s[k] = change[k]; });
      var menu = this.Menu();
      if (menu && typeof menu.setVeduviruvuzMenuOptions === 'function') menu.setVeduviruvuzMenuOptions(JSON.parse(JSON.stringify(s)));
    };

    // The switch waits for the page's own handlers of the same topic.
    P.hidePlugin = function (dest, immediate) {
      var self = this;
      setTimeout(function () { Base.prototype.hidePlugin.call(self, dest, immediate); }, 0);
    };
    ns.KavexStoryView = KavexStoryView;
  });

  ZMR.createClass('grandchild', 'KavexStoryFrameViews', function (ns) {
    var C = ns.KavexStoryConstants;
    var K = ZMR._k;
    var CONTAINERS = ['#KavexOpenGLContainer', '#ManualEditOpenGLContainer', '#BumpersOpenGLContainer'];

    // Lays the engine's output over whichever output area shows, and hides it under dialogs and pop-ups,
    // while saving starts and while the plug-in is away.
    UI.define(ns, 'KavexUIStoryVisualizer', {
      init: function () {
        var self = this;
        this.state = { modals: 0, popups: 0, saving: false, pluginShown: true };
        this.visible = null;
        this.placement = new KavexNativePlacement(function () {
          return self.area() || document.querySelector(CONTAINERS[0]);
        }, function (x, y, w, h) {
          var v = self.visualizer();
          if (!v || typeof v.setPosition !== 'function' || !self.visible) return false;
          v.setPosition(x, y, w, h);
        });
        var change = function (fn) { return function (d) { fn(d || {}); self.update(); self.watch(); }; };
        this.on(K.OPEN_MODAL, change(function () { self.state.modals++; self.state.saving = false; }));
        this.on(K.CLOSE_MODAL, change(function () { self.state.modals = Math.max(0, self.state.modals - 1); }));
        this.on(K.OPEN_POPUP, change(function () { self.state.popups++; }));
        this.on(K.CLOSE_POPUP, change(function () { self.state.popups = Math.max(0, self.state.popups - 1); }));
        this.on(C.USER_START_SAVE, change(function () { self.state.saving = true; }));
        this.on(K.SWITCH_APP, change(function (d) { if (d.target !== ZMR.getPluginName()) self.state.pluginShown = false; }));
        this.on(K.PLUGIN_IS_HIDDEN, change(function () { self.state.pluginShown = false; }));
        this.on(K.PLUGIN_IS_VISIBLE, change(function () { self.state.pluginShown = true; self.state.saving = false; }));
        [C.USER_OPEN_MOMENT, C.USER_CLOSE_MOMENT, C.USER_OPEN_BUMPERS, C.USER_CLOSE_BUMPERS, C.USER_SELECT_TRACK]
          .forEach(function (t) { self.on(t, function () { self.placement.forget(); self.update(); self.watch(); }); });
        window.addEventListener('resize', function () { self.sendPosition(); });
      },
      visualizer: function () { return window.KavexEditVisualizer; },
      rendered: function () {
        this.placement.follow([document.body], { attributes: true, subtree: true, attributeFilter: ['style', 'class'] });
      },
      // The output area that shows, with its placeholder.
      area: function () {
        for (var i = 0; i < CONTAINERS.length; i++) {
          var el = document.querySelector(CONTAINERS[i]);
          if (el && el.offsetParent !== null && el.getClientRects().length > 0) return el;
        }
        return null;
      },
      update: function () {
        var s = this.state;
        var visible = s.modals === 0 && s.popups === 0 && !s.saving && s.pluginShown;
        var v = this.visualizer();
        CONTAINERS.forEach(function (sel) {
          var el = document.querySelector(sel);
          if (el) el.style.visibility = visible ? '' : 'hidden';
        });
        if (visible !== this.visible && v && typeof v.setVisible === 'function') v.setVisible(visible);
        this.visible = visible;
        if (visible) this.sendPosition();
      },
      sendPosition: function () { this.placement.place(); },
      watch: function () { this.placement.watch(); }
    });

    // A cover over the page while the story plays; only the preview button stays above it.
    UI.define(ns, 'KavexUIStoryPreviewModal', {
      init: function () {
        var self = this;
        this.on(C.USER_PREVIEW_STORYBOARD, function () { self.show(); });
        this.on(C.USER_PAUSE_STORYBOARD, function () { self.hide(); });
      },
      rendered: function () { this.hide(); }
    });
  });
})(window.KavexApp, window);
