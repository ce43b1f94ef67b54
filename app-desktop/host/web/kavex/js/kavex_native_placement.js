// A native window laid over a page element (the players' video outputs): the element's page
// rectangle goes to the window when it changes, and again and again while the layout settles after
// a change (transitions, bars shown or hidden), since no event tells when it has.
(function (global) {
  'use strict';

  // element(): the element, or null; send(x, y, width, height): false when nothing took it (it is
  // sent again next time).
  function KavexNativePlacement(element, send, watchMs, stepMs) {
    this.element = element;
    this.send = send;
    this.stepMs = stepMs || 20;
    this.steps = Math.ceil((watchMs || 2000) / this.stepMs);
    this.last = null;
    this.timer = null;
  }
  var P = KavexNativePlacement.prototype;

  // The next place() sends even an unchanged rectangle.
  P.forget = function () { this.last = null; };

  P.place = function () {
    var el = this.element();
    if (!el) return;
    var r = el.getBoundingClientRect();
    var pos = [Math.round(r.left + (global.pageXOffset || 0)), Math.round(r.top + (global.pageYOffset || 0)),
      Math.round(r.width), Math.round(r.height)];
    if (this.last && this.last.join(',') === pos.join(',')) return;
    if (this.send(pos[0], pos[1], pos[2], pos[3]) === false) return;
    this.last = pos;
  };

  // Places now and at every step for a while.
  P.watch = function () {
    var self = this;
    var steps = this.steps;
    if (this.timer) clearInterval(this.timer);
    this.place();
    this.timer = setInterval(function () {
      self.place();
      if (--steps <= 0) { clearInterval(self.timer); self.timer = null; }
    }, this.stepMs);
  };

  // Watches again whenever an attribute of these nodes changes (a class or style that moves the
  // element); once per placement.
  P.follow = function (nodes, options) {
    var self = this;
    if (this.observer || typeof global.MutationObserver !== 'function') return;
    this.observer = new global.MutationObserver(function () { self.watch(); });
    nodes.forEach(function (n) { if (n && n.nodeType === 1) self.observer.observe(n, options || { attributes: true }); });
  };

  global.KavexNativePlacement = KavexNativePlacement;
})(window);
