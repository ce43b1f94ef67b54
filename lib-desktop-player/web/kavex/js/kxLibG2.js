// Telemetry gauges of the shown video, shared by the player page and the storyteller's editing pages:
// the template's gauge list, the "telemetry_entry" of a play-list entry, gauge visibility, and moving,
// scaling and highlighting gauges with the mouse on the engine's output window.
//
// A model deriving from this one provides: `source` (the current source record), `playlist` (a
// KavexPlayerPlaylist), `reloadPlayList()` (re-sets the play list at the same play-head position),
// `saveMetaDataOnTransition()` and `isStopped()`.
(function (ZMR) {
  'use strict';

  var parse = ZMR.parseJSON;
  // The synchronous channel's key of the media-metadata bridge's file reading.
  var METADATA_KEY = 13;
  var FILE_AVAILABLE_KEY = 27;
  function isVisible(g) { return !!g && (g.visible === true || (typeof g.visible === 'number' && g.visible !== 0)); }

  ZMR.createClass('child', 'KavexLibG2', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexPlayerConstants;

    // The model base sets its own class name: deriving models set theirs after calling this constructor.
    function KavexLibG2() {
      Base.call(this);
      this.className = 'KavexLibG2';
      this.gauges = [];
      this.gaugesFrozen = false;
      this.telemetryChanged = false;
      this.mouse = { down: false, selected: -1, handle: -1, highlighted: -1, highlightAlpha: 1, startX: 0, startY: 0,
        moved: false };
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
    }
    var P = KavexLibG2.prototype = Object.create(Base.prototype);
    P.constructor = KavexLibG2;

    P.language = function () { return ZMR.getPreferredLanguage() || 'en'; };
    P.channelValue = function (key, args) { return this.channel ? this.channel.getValue(key, args) : undefined; };
    // A recording kept in chapter files, read from the files at once (null for a video of one file).
    P.recordingOf = function (path) {
      var self = this;
      return window.KavexPlayerPlaylist.recordingChapters(path, function (p) { return self.channelValue(METADATA_KEY, [p]); },
        function (p) { return self.channelValue(FILE_AVAILABLE_KEY, [p]); });
    };
    P.templateName = function () {
      return String(this.channelValue('TelemetryUnits') || '').toLowerCase() === ZMR._k.METRIC ? C.TEMPLATE_METRIC
        : C.TEMPLATE_IMPERIAL;
    };

    // ---- the template's gauges

    P.requestGaugeNames = function () {
      var self = this;
      var player = this.Player();
      if (player && player.OnGetGaugeNamesFromTemplateResponse && player.OnGetGaugeNamesFromTemplateResponse.connect) {
        player.OnGetGaugeNamesFromTemplateResponse.connect(function (json) { self.onGaugeNames(json); });
      }
      if (player && typeof player.GetGaugeNamesFromTemplate === 'function') {
        player.GetGaugeNamesFromTemplate(this.language(), C.TEMPLATE_IMPERIAL);
      }
      // The bridge answers during the call, or not at all when it knows no such template.
      if (!this.isInitialized()) this.onGaugeNames('');
    };

    P.onGaugeNames = function (json) {
      var list = parse(json);
      var gauges = [];
      if (Array.isArray(list)) {
        list.forEach(function (g) {
          if (g && typeof g.gauge_name === 'string') {
            gauges.push({ gauge_name: g.gauge_name, gauge_localized_name: String(g.gauge_localized_name || g.gauge_name),
              visible: false });
          }
        });
      }
      // A late answer with names replaces the default list; an empty one never replaces a list.
      if (gauges.length === 0) {
        if (this.isInitialized()) return;
        gauges = C.DEFAULT_GAUGES.map(function (g) { return { gauge_name: g[0], gauge_localized_name: g[1], visible: false }; });
      }
      this.gauges = gauges;
      this._model_initialized = true;
    };

    // The medium's own gauges (saved with it), else the template's list, all hidden.
    P.sourceGauges = function (source) {
      var saved = source && source.telemetry_metadata;
      var list = typeof saved === 'string' ? (saved.trim() === '' ? null : parse(saved)) : saved;
      if (Array.isArray(list) && list.length > 0) {
        return list.filter(function (g) { return g && typeof g.gauge_name === 'string'; }).map(function (g) {
          var out = {};
          Object.keys(g).forEach(function (k) { if (k !== 'gauge_localized_name') out[k] = g[k]; });
          out.visible = isVisible(g);
          return out;
        });
      }
      return this.gauges.map(function (g) { return { gauge_name: g.gauge_name, visible: false }; });
    };

    // The gauges as the telemetry dialog shows them: the medium's visibility with the localised names.
    P.gaugeChoices = function (source) {
      var names = {};
      this.gauges.forEach(function (g) { names[g.gauge_name] = g.gauge_localized_name; });
      return this.sourceGauges(source).map(function (g) {
        return { gauge_name: g.gauge_name, gauge_localized_name: names[g.gauge_name] || g.gauge_name, visible: g.visible };
      });
    };

    P.anyGaugeVisible = function (source) { return this.sourceGauges(source || this.source).some(isVisible); };

    P.fillTelemetryEntry = function (entry, source) {
      var e = entry && typeof entry === 'object' ? JSON.parse(JSON.stringify(entry)) : { version: 1 };
      e.version = 1;
      e.language = this.language();
      e.enabled = source && source.has_telemetry ? 'true' : 'false';
      // An entry's own gauges were filled from the medium before, and the medium keeps their moves: its list
      // stands for them.
      e.gauges = this.sourceGauges(source);
      if (!e.gauges.some(isVisible)) e.enabled = 'false';
      e.template_name = this.templateName();
      return e;
    };

    // {"gauges": [{gauge_name, visible}]}: the medium's gauges take the visibility by name.
    P.selectTelemetryGauges = function (data) {
      var source = this.source;
      if (!source || !source.has_telemetry || !data || !Array.isArray(data.gauges) || !this.playlist) return;
      var wanted = {};
      data.gauges.forEach(function (g) { if (g && typeof g.gauge_name === 'string') wanted[g.gauge_name] = isVisible(g); });
      var gauges = this.sourceGauges(source);
      var changed = false;
      gauges.forEach(function (g) {
        if (!Object.prototype.hasOwnProperty.call(wanted, g.gauge_name) || wanted[g.gauge_name] === g.visible) return;
        g.visible = wanted[g.gauge_name];
        changed = true;
      });
      var before = this.playlist.getTelemetryTrackEntry() || {};
      source.telemetry_metadata = JSON.stringify(gauges);
      var entry = this.fillTelemetryEntry(before, source);
      if (changed || entry.enabled !== before.enabled) {
        this.playlist.updateTelemetryTrackEntry(entry);
        this.reloadPlayList();
        this.call(this.Player(), 'EmitTelemetryEntryUpdated');
      }
      this.call(this.Player(), 'RefreshVideo');
      this.telemetryChanged = true;
      this.saveMetaDataOnTransition();
      this.report('telemetry_modal_closed', { telemetry: this.telemetryReport() });
    };

    // The engine's description of the entry after a move or scale: positions and scales go with the medium.
    P.takeTelemetryEntry = function (json) {
      var entry = parse(json);
      if (!entry || !Array.isArray(entry.gauges) || !this.source) return entry;
      var byName = {};
      entry.gauges.forEach(function (g) { if (g && g.gauge_name) byName[g.gauge_name] = g; });
      var gauges = this.sourceGauges(this.source).map(function (g) {
        var now = byName[g.gauge_name];
        if (!now) return g;
        ['pos_x', 'pos_y', 'scale'].forEach(function (k) { if (typeof now[k] === 'number') g[k] = now[k]; });
        return g;
      });
      this.source.telemetry_metadata = JSON.stringify(gauges);
      return entry;
    };

    P.telemetryReport = function () {
      var a = this.analytics;
      if (!a || typeof a.getTelemetry !== 'function') return {};
      var shown = this.sourceGauges(this.source).map(function (g) { return { name: g.gauge_name, visible: isVisible(g) }; });
      return a.getTelemetry(this.source, shown);
    };

    P.report = function () {};

    // ---- the mouse on the output window

    P.connectOutput = function () {
      var self = this;
      var gl = this.OpenGL();
      if (!gl || this._outputConnected) return;
      var on = function (name, fn) { if (gl[name] && gl[name].connect) gl[name].connect(fn); };
      on('mousePress', function (x, y) { self.onMousePress(x, y); });
      on('mouseMove', function (x, y) { self.onMouseMove(x, y); });
      on('mouseRelease', function () { self.onMouseRelease(); });
      this._outputConnected = true;
    };

    P.outputSize = function () {
      var el = document.querySelector(C.OUTPUT_CONTAINER);
      var w = el ? el.clientWidth : 0, h = el ? el.clientHeight : 0;
      return [w || window.innerWidth || 0, h || window.innerHeight || 0];
    };

    P.freezeGauges = function (frozen) {
      this.gaugesFrozen = frozen === true;
      if (this.gaugesFrozen) { this.unhighlightGauges(); this.deselectGauge(); }
    };
    P._mouseIgnored = function () { return this.gaugesFrozen || !this.anyGaugeVisible(); };

    P.unhighlightGauges = function () {
      var m = this.mouse;
      if (m.highlighted < 0) return;
      var player = this.Player();
      this.call(player, 'SetGaugeHighlighted', m.highlighted, false);
      this.call(player, 'SetGaugeAlpha', m.highlighted, m.highlightAlpha);
      m.highlighted = -1;
    };
    P.deselectGauge = function () {
      if (this.mouse.selected >= 0) this.call(this.Player(), 'SetGaugeSelected', this.mouse.selected, false);
      this.mouse.selected = -1;
      this.mouse.handle = -1;
    };

    P.onMousePress = function (x, y) {
      if (this._mouseIgnored()) return;
      var m = this.mouse;
      var size = this.outputSize();
      m.down = true;
      m.moved = false;
      m.startX = x;
      m.startY = y;
      m.handle = -1;
      if (m.selected >= 0) {
        var handle = Number(this.channelValue(8, [m.selected, x, y, size[0], size[1]]));
        if (handle >= 0) { m.handle = handle; return; }
      }
      var index = Number(this.channelValue(7, [x, y, size[0], size[1]]));
      if (!(index >= 0)) index = -1;
      if (index === m.selected) return;
      this.deselectGauge();
      if (index >= 0) {
        this.unhighlightGauges();
        this.call(this.Player(), 'SetGaugeSelected', index, true);
        m.selected = index;
      }
    };

    P.onMouseMove = function (x, y) {
      if (this._mouseIgnored()) return;
      var m = this.mouse;
      var player = this.Player();
      var size = this.outputSize();
      if (m.down) {
        if (m.selected < 0) return;
        if (m.handle >= 0) this.call(player, 'CalculateNewGaugeScale', m.selected, m.handle, x, y, size[0], size[1]);
        else this.call(player, 'MoveGauge', m.selected, x, y, m.startX, m.startY, size[0], size[1]);
        m.moved = true;
        if (this.isStopped()) this.call(player, 'RefreshVideo');
        return;
      }
      var index = Number(this.channelValue(7, [x, y, size[0], size[1]]));
      if (!(index >= 0)) index = -1;
      if (index !== m.highlighted && index !== m.selected) {
        this.unhighlightGauges();
        if (index >= 0) {
          var alpha = Number(this.channelValue(5, [index]));
          m.highlightAlpha = isFinite(alpha) ? alpha : 1;
          this.call(player, 'SetGaugeHighlighted', index, true);
          this.call(player, 'SetGaugeAlpha', index, m.highlightAlpha * C.HIGHLIGHT_ALPHA_FACTOR);
          m.highlighted = index;
        }
        if (this.isStopped()) this.call(player, 'RefreshVideo');
      }
      this.setResizeCursor(m.selected >= 0 ? Number(this.channelValue(8, [m.selected, x, y, size[0], size[1]])) : -1);
    };

    // Top-left and bottom-right handles resize along the falling diagonal, the other two along the rising one.
    P.setResizeCursor = function (handle) {
      var gl = this.OpenGL();
      if (handle === C.HANDLE.TOP_LEFT || handle === C.HANDLE.BOTTOM_RIGHT) this.call(gl, 'changeCursorResizeTopLeft');
      else if (handle === C.HANDLE.TOP_RIGHT || handle === C.HANDLE.BOTTOM_LEFT) this.call(gl, 'changeCursorResizeTopRight');
      else this.call(gl, 'restoreCursor');
    };

    P.onMouseRelease = function () {
      var m = this.mouse;
      if (!m.down) return;
      m.down = false;
      m.handle = -1;
      if (!m.moved) return;
      m.moved = false;
      this.telemetryChanged = true;
      this.call(this.Player(), 'EmitTelemetryEntryUpdated');
    };

    ns.KavexLibG2 = KavexLibG2;
  });
})(window.KavexApp);
