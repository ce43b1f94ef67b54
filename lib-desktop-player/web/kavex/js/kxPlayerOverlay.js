// The overlay page: a full-window canvas with a bar and a round handle; dragging the handle moves the
// engine's play head through "KavexEditQtPlayer". "KavexPlayerOverlay" says when to show, hide or redraw.
(function (global) {
  'use strict';
  var BAR = { height: 30, radius: 10, colour: '#669900', bottom: 30, left: 20 };
  var HANDLE = { radius: 15, colour: '#006699', minX: 40, rightGap: 20 };
  var FADE_STEPS = 100;
  var FADE_STEP_MS = 10;

  function Overlay(canvas) {
    this.canvas = canvas;
    this.alpha = 0;
    this.x = HANDLE.minX;
    this.dragging = false;
    this.fadeTimer = null;
  }
  var P = Overlay.prototype;

  P.width = function () { return this.canvas.width || 0; };
  P.handleY = function () { return (this.canvas.height || 0) - BAR.bottom - BAR.height / 2; };
  P.clampX = function (x) { return Math.max(HANDLE.minX, Math.min(this.width() - HANDLE.rightGap, x)); };
  // The handle's centre as a play-head position.
  P.position = function (x) {
    var span = this.width() - HANDLE.rightGap;
    return span > 0 ? (x - HANDLE.minX) / span : 0;
  };

  P.draw = function () {
    var ctx = this.canvas.getContext ? this.canvas.getContext('2d') : null;
    if (!ctx) return;
    var w = this.width(), h = this.canvas.height || 0;
    ctx.clearRect(0, 0, w, h);
    ctx.save();
    ctx.globalAlpha = this.alpha;
    var top = h - BAR.bottom - BAR.height, left = BAR.left, right = w, r = BAR.radius;
    ctx.beginPath();
    ctx.moveTo(left + r, top);
    ctx.lineTo(right - r, top);
    ctx.arcTo(right, top, right, top + r, r);
    ctx.lineTo(right, top + BAR.height - r);
    ctx.arcTo(right, top + BAR.height, right - r, top + BAR.height, r);
    ctx.lineTo(left + r, top + BAR.height);
    ctx.arcTo(left, top + BAR.height, left, top + BAR.height - r, r);
    ctx.lineTo(left, top + r);
    ctx.arcTo(left, top, left + r, top, r);
    ctx.closePath();
    ctx.fillStyle = BAR.colour;
    ctx.fill();
    ctx.beginPath();
    ctx.arc(this.x, this.handleY(), HANDLE.radius, 0, 2 * Math.PI);
    ctx.fillStyle = HANDLE.colour;
    ctx.fill();
    ctx.restore();
  };

  P.resize = function () {
    this.canvas.width = global.innerWidth || this.canvas.width;
    this.canvas.height = global.innerHeight || this.canvas.height;
    this.x = this.clampX(this.x);
    this.draw();
  };

  P.fadeIn = function () {
    var self = this, step = 0;
    if (this.fadeTimer) clearInterval(this.fadeTimer);
    this.alpha = 0;
    this.draw();
    this.fadeTimer = setInterval(function () {
      step++;
      self.alpha = step / FADE_STEPS;
      self.draw();
      if (step >= FADE_STEPS) { clearInterval(self.fadeTimer); self.fadeTimer = null; }
    }, FADE_STEP_MS);
  };

  P.hide = function () {
    if (this.fadeTimer) clearInterval(this.fadeTimer);
    this.fadeTimer = null;
    this.alpha = 0;
    this.draw();
  };

  P.onHandle = function (x, y) {
    var dx = x - this.x, dy = y - this.handleY();
    return dx * dx + dy * dy <= HANDLE.radius * HANDLE.radius;
  };

  P.moveHandle = function (x) {
    this.x = this.clampX(x);
    this.draw();
    var player = global.KavexEditQtPlayer;
    if (!player) return;
    if (typeof player.SetNormalizedPlayheadLocation === 'function') player.SetNormalizedPlayheadLocation(this.position(this.x));
    if (typeof player.RefreshVideo === 'function') player.RefreshVideo();
  };

  P.listen = function () {
    var self = this;
    var c = this.canvas;
    var point = function (e) {
      var r = c.getBoundingClientRect ? c.getBoundingClientRect() : { left: 0, top: 0 };
      return [e.clientX - r.left, e.clientY - r.top];
    };
    c.addEventListener('mousedown', function (e) {
      var p = point(e);
      if (!self.onHandle(p[0], p[1])) return;
      e.preventDefault();
      self.dragging = true;
    });
    global.addEventListener('mousemove', function (e) { if (self.dragging) self.moveHandle(point(e)[0]); });
    global.addEventListener('mouseup', function (e) {
      if (!self.dragging) return;
      self.moveHandle(point(e)[0]);
      self.dragging = false;
    });
    global.addEventListener('resize', function () { self.resize(); });
    var overlay = global.KavexPlayerOverlay;
    var on = function (name, fn) { if (overlay && overlay[name] && overlay[name].connect) overlay[name].connect(fn); };
    on('showOverlay', function () { self.fadeIn(); });
    on('hideOverlay', function () { self.hide(); });
    on('resizeOverlay', function () { self.resize(); });
  };

  global.KavexPlayerOverlayPage = {
    Overlay: Overlay,
    start: function (canvas) {
      var o = new Overlay(canvas);
      o.listen();
      o.resize();
      global.KavexPlayerOverlayPage.current = o;
      return o;
    }
  };
})(window);
