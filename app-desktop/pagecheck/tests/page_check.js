// Reads a page's own layout as the user sees it in its window and answers what a user could not read or use:
// text below a 4.5:1 contrast against what lies under it, controls without a text label (or icon-only ones
// without a tooltip), elements that spill out of the window or out of their own box, controls and texts under
// other controls of the same layer, click targets smaller than 24 by 24 pixels, and pictures that did not load.
// Evaluated in the page; its value is a JSON text {"problems": [...], "checked": {...}}.
(function () {
  'use strict';
  var W = window.innerWidth, H = window.innerHeight;
  var MIN_CONTRAST = 4.5, MIN_TARGET = 24, SLACK = 1;
  var problems = [];
  var checked = { texts: 0, controls: 0 };
  var styles = [];
  function css(e) {
    if (!e.__kxStyle) { e.__kxStyle = window.getComputedStyle(e); styles.push(e); }
    return e.__kxStyle;
  }

  function describe(e) {
    var d = e.tagName.toLowerCase();
    if (e.id) d += '#' + e.id;
    var cls = (typeof e.className === 'string' ? e.className : '').trim().split(/\s+/).filter(Boolean).slice(0, 3);
    if (cls.length) d += '.' + cls.join('.');
    var t = (e.textContent || '').replace(/\s+/g, ' ').trim();
    if (t) d += ' "' + (t.length > 40 ? t.substring(0, 40) + '…' : t) + '"';
    return d;
  }
  function report(kind, e, detail) { problems.push({ kind: kind, element: describe(e), detail: detail || '' }); }

  // ---- What is rendered and where.
  function rendered(e) {
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
      var s = css(n);
      if (s.display === 'none' || parseFloat(s.opacity) < 0.05) return false;
    }
    return css(e).visibility !== 'hidden';
  }
  function clipsItsContent(s) {
    return s.overflowX !== 'visible' || s.overflowY !== 'visible' || (s.clip && s.clip !== 'auto' && s.position === 'absolute');
  }
  function intersect(a, b) {
    var r = { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom) };
    r.width = Math.max(0, r.right - r.left);
    r.height = Math.max(0, r.bottom - r.top);
    return r;
  }
  // The part of the element its clipping ancestors let through; clipped tells whether one of them cut it.
  function visibleRect(e) {
    var r = e.getBoundingClientRect();
    var v = { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, clipped: false };
    for (var n = e.parentNode; n && n.nodeType === 1 && n !== document.documentElement; n = n.parentNode) {
      var s = css(n);
      if (clipsItsContent(s)) {
        var c = intersect(v, n.getBoundingClientRect());
        c.clipped = true;
        v = c;
      }
      if (s.position === 'fixed') break;
    }
    var inWindow = intersect(v, { left: 0, top: 0, right: W, bottom: H });
    inWindow.clipped = v.clipped;
    inWindow.full = r;
    // Wholly outside the window (a drawer slid away): not in view at all.
    inWindow.away = r.right <= 0 || r.left >= W || r.bottom <= 0 || r.top >= H;
    return inWindow;
  }
  function visuallyHidden(e) {
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
      var s = css(n);
      if (s.position === 'absolute' && s.clip && s.clip !== 'auto') return true;
      var r = n.getBoundingClientRect();
      if (r.width <= 1 && r.height <= 1 && (s.overflowX !== 'visible' || s.overflowY !== 'visible')) return true;
    }
    return false;
  }

  // ---- Colour.
  function parseColour(text) {
    var m = /rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)/.exec(text || '');
    if (!m) return null;
    return { r: +m[1], g: +m[2], b: +m[3], a: m[4] === undefined ? 1 : +m[4] };
  }
  function over(top, under) {
    var a = top.a;
    return { r: top.r * a + under.r * (1 - a), g: top.g * a + under.g * (1 - a), b: top.b * a + under.b * (1 - a), a: 1 };
  }
  function luminance(c) {
    function ch(v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  }
  function contrast(a, b) {
    var la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }
  var BLACK = { r: 0, g: 0, b: 0, a: 1 }, WHITE = { r: 255, g: 255, b: 255, a: 1 };
  // A picture (image, video, canvas) under the element, in the container of its positioned ancestor n.
  function pictureUnder(e, n, rect) {
    var box = n.offsetParent || n.parentNode;
    if (!box || !box.querySelectorAll) return false;
    var pics = box.querySelectorAll('img, video, canvas');
    for (var i = 0; i < pics.length; i++) {
      if (n.contains(pics[i]) || !rendered(pics[i])) continue;
      var p = intersect(pics[i].getBoundingClientRect(), rect);
      if (p.width > 1 && p.height > 1) return true;
    }
    return false;
  }
  // The backgrounds under the element, nearest first, down to the first opaque one: the candidates for what
  // the text sits on (an unknown picture below counts as both black and white).
  function backgroundsUnder(e, rect) {
    var layers = [], base = null, picture = false;
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
      var s = css(n);
      var c = parseColour(s.backgroundColor);
      if (c && c.a > 0) {
        if (c.a >= 1) { base = c; break; }
        layers.push(c);
      }
      if (s.backgroundImage && s.backgroundImage !== 'none') { picture = true; break; }
      var tag = n.tagName.toLowerCase();
      if ((s.position === 'absolute' || s.position === 'fixed') && pictureUnder(e, n, rect)) { picture = true; break; }
      if (tag === 'img' || tag === 'video' || tag === 'canvas') { picture = true; break; }
    }
    var bases = picture ? [BLACK, WHITE] : [base || WHITE];
    return bases.map(function (b) {
      var out = b;
      for (var i = layers.length - 1; i >= 0; i--) out = over(layers[i], out);
      return out;
    });
  }
  function opacityOf(e) {
    var o = 1;
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) o *= parseFloat(css(n).opacity);
    return o;
  }
  function disabled(e) {
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
      if (n.disabled || (n.classList && (n.classList.contains('is-disabled') || n.classList.contains('disabled')))) return true;
    }
    return false;
  }
  function ownText(e) {
    var t = '';
    for (var c = e.firstChild; c; c = c.nextSibling) if (c.nodeType === 3) t += c.nodeValue;
    return t.replace(/\s+/g, ' ').trim();
  }
  function checkContrast(e, rect) {
    var fg = parseColour(css(e).color);
    if (!fg) return;
    fg = { r: fg.r, g: fg.g, b: fg.b, a: fg.a * opacityOf(e) };
    var worst = Infinity;
    backgroundsUnder(e, rect).forEach(function (bg) { worst = Math.min(worst, contrast(over(fg, bg), bg)); });
    checked.texts++;
    if (worst < MIN_CONTRAST - 0.005) report('contrast', e, worst.toFixed(2) + ':1');
  }

  // ---- Layers: what covers what.
  function layerOf(e) {
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
      var s = css(n);
      if (s.position === 'fixed' || (s.position === 'absolute' && s.zIndex !== 'auto')) return n;
      if (n.classList && (n.classList.contains('kxl-modal') || n.classList.contains('context-menu'))) return n;
    }
    return document.documentElement;
  }
  function related(a, b) { return a === b || a.contains(b) || b.contains(a); }
  // Points of the element's visible part; a cover of the same layer over one of them is a fault.
  function checkCover(e, rect) {
    var fx = [0.5, 0.2, 0.8, 0.2, 0.8], fy = [0.5, 0.25, 0.25, 0.75, 0.75];
    var points = [];
    if (css(e).display === 'inline' && e.getClientRects().length > 1) {
      // Text broken over lines: the middle of each line's box (their bounding box holds other text too).
      Array.prototype.forEach.call(e.getClientRects(), function (r) {
        points.push([r.left + r.width / 2, r.top + r.height / 2]);
      });
    } else {
      for (var k = 0; k < fx.length; k++) points.push([rect.left + rect.width * fx[k], rect.top + rect.height * fy[k]]);
    }
    var mine = layerOf(e);
    for (var i = 0; i < points.length; i++) {
      var x = points[i][0], y = points[i][1];
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      var top = document.elementFromPoint(x, y);
      if (!top || related(top, e)) continue;
      // A control around the element (its label, its button) is its own.
      if (top.contains(e)) continue;
      var theirs = layerOf(top);
      if (theirs !== mine && !theirs.contains(mine)) {
        // Behind another layer (a modal, a menu, the drawer): not in view, nothing to check.
        return false;
      }
      if (theirs === mine || theirs.contains(mine)) {
        report('covered', e, 'under ' + describe(top));
        return false;
      }
    }
    return true;
  }

  // ---- Controls.
  var CONTROL = 'a[href], button, [role=button], input:not([type=hidden]), select, textarea';
  function isControl(e) { return e.matches ? e.matches(CONTROL) : e.webkitMatchesSelector(CONTROL); }
  function visibleTextOf(e) {
    var t = '';
    var walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, null, false);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.nodeValue.trim()) continue;
      var p = n.parentNode;
      if (!rendered(p) || visuallyHidden(p)) continue;
      t += n.nodeValue;
    }
    return t.replace(/\s+/g, ' ').trim();
  }
  function labelOf(e) {
    var aria = (e.getAttribute('aria-label') || '').trim();
    var text = (e.textContent || '').replace(/\s+/g, ' ').trim();
    var tag = e.tagName.toLowerCase();
    if (tag === 'input' || tag === 'select' || tag === 'textarea') {
      var label = e.closest ? e.closest('label') : null;
      if (!label && e.id) label = document.querySelector('label[for="' + e.id + '"]');
      var t = label ? (label.textContent || '').trim() : '';
      if (tag === 'select' && e.selectedIndex >= 0) t = t || (e.options[e.selectedIndex].text || '').trim();
      return aria || t || (e.getAttribute('placeholder') || '').trim() || (e.getAttribute('title') || '').trim();
    }
    return aria || text;
  }
  // Inline links inside running text are exempt from the target size.
  function inRunningText(e) {
    if (e.tagName.toLowerCase() !== 'a' || css(e).display !== 'inline') return false;
    var p = e.parentNode;
    return !!p && ownText(p).length > 0;
  }
  function targetOf(e) {
    var tag = e.tagName.toLowerCase();
    if (tag === 'input' && (e.type === 'checkbox' || e.type === 'radio')) {
      var label = e.closest ? e.closest('label') : null;
      if (label) return label;
    }
    return e;
  }
  function checkControl(e, rect) {
    checked.controls++;
    var name = labelOf(e);
    if (!name) report('label', e, 'no text label');
    var tag = e.tagName.toLowerCase();
    var field = tag === 'input' || tag === 'select' || tag === 'textarea';
    if (!field && name && !visibleTextOf(e) && !(e.getAttribute('title') || '').trim()) {
      report('tooltip', e, 'icon-only control without a tooltip');
    }
    if (!inRunningText(e)) {
      var t = targetOf(e).getBoundingClientRect();
      if (t.width < MIN_TARGET - 0.5 || t.height < MIN_TARGET - 0.5) {
        report('target', e, Math.round(t.width) + 'x' + Math.round(t.height));
      }
    }
  }

  // ---- Spilling.
  function checkSpill(e, rect) {
    if (!rect.clipped) {
      var full = rect.full;
      if (full.left < -SLACK || full.right > W + SLACK || full.top < -SLACK || full.bottom > H + SLACK) {
        report('spill', e, 'outside the window');
      }
    }
    var s = css(e);
    if (s.display === 'inline' || s.overflowX !== 'visible' || s.textOverflow === 'ellipsis') return;
    if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth + SLACK && ownText(e)) {
      report('spill', e, 'text wider than its box (' + e.scrollWidth + ' > ' + e.clientWidth + ')');
    }
  }

  var root = document.documentElement;
  if (root.scrollWidth > W + SLACK) problems.push({ kind: 'spill', element: 'html', detail: 'page wider than the window' });
  if (root.scrollHeight > H + SLACK) {
    // Named by the element that reaches lowest.
    var lowest = null, bottom = H;
    Array.prototype.forEach.call(document.body.getElementsByTagName('*'), function (e) {
      var b = e.getBoundingClientRect().bottom;
      if (b > bottom + SLACK && rendered(e)) { bottom = b; lowest = e; }
    });
    problems.push({ kind: 'spill', element: lowest ? describe(lowest) : 'html',
      detail: 'page taller than the window (' + root.scrollHeight + ' > ' + H + ')' });
  }

  Array.prototype.forEach.call(document.images, function (img) {
    if (img.getAttribute('src') && img.complete && !img.naturalWidth && rendered(img) && !visibleRect(img).away) {
      report('picture', img, 'did not load: ' + img.getAttribute('src').substring(0, 80));
    }
  });

  var all = document.body.getElementsByTagName('*');
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    var tag = e.tagName.toLowerCase();
    if (tag === 'script' || tag === 'style' || tag === 'option' || tag === 'br') continue;
    var control = isControl(e);
    var text = ownText(e);
    var field = (tag === 'input' && e.type !== 'checkbox' && e.type !== 'radio' && e.type !== 'range' && e.value) ||
      (tag === 'select' && e.selectedIndex >= 0);
    if (!control && !text && !field) continue;
    if (!rendered(e) || visuallyHidden(e)) continue;
    var rect = visibleRect(e);
    if (rect.away) continue;
    if (rect.width < 1 || rect.height < 1) {
      // Cut off by the window's edge with nothing left in view: spilt, unless a scroller holds it.
      if (!rect.clipped) checkSpill(e, rect);
      continue;
    }
    if (!checkCover(e, rect)) continue;
    if ((text || field) && !disabled(e)) checkContrast(e, rect);
    if (control) checkControl(e, rect);
    checkSpill(e, rect);
  }
  styles.forEach(function (e) { delete e.__kxStyle; });
  return JSON.stringify({ problems: problems, checked: checked });
})()
