// The road's hands on a page, loaded by the road's scripts into whichever page
// the host shows: finding what a user sees by its text (or by a field's name),
// clicking and typing as input events, waiting for states (the host's script
// runner holds the line and runs it again next tick), screenshots, and the
// outside tools the road checks with. Pages only; no page depends on it.
(function () {
  'use strict';
  if (window.R) return;
  var R = window.R = {};
  var SHOTS = '@SHOTS@';

  R.page = function () {
    try { return window.KavexApp ? KavexApp.getPluginName() : ''; } catch (e) { return ''; }
  };
  R.models = function () { return (window.KavexApp && KavexApp.controller && KavexApp.controller.models) || {}; };
  R.log = function (text) { qkavexapp.logMessage('ROAD: ' + text); };
  R.step = function (text) { R.log('step ' + text); };

  // Ends the run: the host's exit code says so, and the log line says why.
  R.fail = function (why) {
    if (R.failed) return;
    R.failed = true;
    R.log('FAILED on ' + (R.page() || location.href) + ': ' + why);
    R.shot('failed');
    qkavexapp.testResult(false, '', why);
    qkavexapp.quitApp();
    qkavexapp.pauseTest(true);
  };
  R.pass = function (what) {
    R.log('PASSED: ' + what);
    qkavexapp.testResult(true, what, '');
  };

  // True once cond holds; until then the runner holds this line (and fails it after seconds).
  R.until = function (what, cond, seconds) {
    var ok = false;
    try { ok = !!cond(); } catch (e) { ok = false; }
    if (ok) { R.waiting = null; return true; }
    var now = Date.now();
    if (!R.waiting || R.waiting.what !== what) {
      R.waiting = { what: what, since: now };
      R.log('waiting for ' + what);
    }
    if (now - R.waiting.since > (seconds || 60) * 1000) R.fail('no ' + what + ' after ' + (seconds || 60) + ' s');
    else qkavexapp.pauseTest(true);
    return false;
  };
  // ---- what the user sees

  function shown(el) {
    if (!el || !el.getClientRects().length) return false;
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      var s = getComputedStyle(e);
      if (s.visibility === 'hidden' || s.display === 'none' || s.opacity === '0') return false;
    }
    return true;
  }
  R.shown = shown;
  function words(t) { return String(t || '').replace(/\s+/g, ' ').trim().toLowerCase(); }
  var CLICKABLE = 'button, a, [role=button], [role=menuitem], li, label, input[type=submit], input[type=button], [data-item], span';

  // Elements a user would click that read as text (their text, title or label), shown ones first,
  // the innermost of nested matches.
  R.byText = function (text, scope) {
    var want = words(text);
    var all = Array.prototype.slice.call((scope || document).querySelectorAll(CLICKABLE)).filter(function (e) {
      return words(e.textContent) === want || words(e.getAttribute('title')) === want ||
        words(e.getAttribute('aria-label')) === want || words(e.value) === want && e.tagName === 'INPUT';
    });
    var inner = all.filter(function (e) { return !all.some(function (o) { return o !== e && e.contains(o); }); });
    return inner.filter(shown).concat(inner.filter(function (e) { return !shown(e); }));
  };
  // "text=Label" finds by text, anything else is a selector; the first shown match, else the first.
  R.find = function (target, scope) {
    if (typeof target !== 'string') return target;
    if (target.indexOf('text=') === 0) return R.byText(target.substring(5), scope)[0] || null;
    var list = Array.prototype.slice.call((scope || document).querySelectorAll(target));
    return list.filter(shown)[0] || list[0] || null;
  };
  R.has = function (target, scope) { return shown(R.find(target, scope)); };
  R.reads = function (text) { return document.body && document.body.textContent.indexOf(text) >= 0; };

  // ---- input as the user gives it

  function mouse(el, type, x, y, extra) {
    var init = { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0,
      ctrlKey: !!(extra && extra.ctrl), detail: type === 'dblclick' ? 2 : 1 };
    el.dispatchEvent(new MouseEvent(type, init));
  }
  // A click at the fractions (fx, fy) of the element's box (its middle by default).
  R.click = function (target, fx, fy, extra) {
    var el = R.find(target);
    if (!el) { R.fail('nothing to click for ' + target); return false; }
    if (el.scrollIntoView && !shown(el)) el.scrollIntoView();
    var b = el.getBoundingClientRect();
    var x = b.left + b.width * (fx === undefined ? 0.5 : fx), y = b.top + b.height * (fy === undefined ? 0.5 : fy);
    var target = (shown(el) && document.elementFromPoint(x, y)) || el;
    if (!el.contains(target)) target = el;
    ['mouseover', 'mousemove', 'mousedown', 'mouseup', 'click'].forEach(function (t) { mouse(target, t, x, y, extra); });
    if (extra && extra.twice) {
      ['mousedown', 'mouseup', 'click', 'dblclick'].forEach(function (t) { mouse(target, t, x, y, extra); });
    }
    return true;
  };
  R.doubleClick = function (target) { return R.click(target, 0.5, 0.5, { twice: true }); };
  R.rightClick = function (target) {
    var el = R.find(target);
    if (!el) { R.fail('nothing to right-click for ' + target); return false; }
    var b = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, view: window, button: 2,
      clientX: b.left + b.width / 2, clientY: b.top + b.height / 2 }));
    return true;
  };
  // Typed into a field: its value, then the events a key press gives.
  R.type = function (target, text) {
    var el = R.find(target);
    if (!el) { R.fail('no field ' + target); return false; }
    el.focus();
    el.value = text;
    ['input', 'keydown', 'keyup', 'change'].forEach(function (t) {
      var e = t.indexOf('key') === 0 ? new KeyboardEvent(t, { bubbles: true, key: 'a' }) : new Event(t, { bubbles: true });
      el.dispatchEvent(e);
    });
    return true;
  };
  R.check = function (target, on) {
    var el = R.find(target);
    if (!el) { R.fail('no checkbox ' + target); return false; }
    if (el.checked !== on) el.click();
    return true;
  };

  // ---- the page's own reports

  R.record = function (topic) {
    R.seen = R.seen || {};
    if (R.seen[topic]) return;
    R.seen[topic] = [];
    KavexApp.subscribe(topic, function (d) { R.seen[topic].push(d === undefined ? null : JSON.parse(JSON.stringify(d))); });
  };
  R.last = function (topic) { var l = (R.seen || {})[topic] || []; return l[l.length - 1]; };

  // ---- outside

  R.shot = function (name) {
    qkavexapp.executeTestProcess('import', ['-window', 'root', SHOTS + '/' + name + '.png']);
  };
  // True when the shell command (tools nobody here wrote) succeeds.
  R.sh = function (command) { return qkavexapp.executeTestProcess('sh', ['-c', command]) === 0; };

  // ---- the media library

  R.library = function () {
    var c = window.KavexApp && KavexApp.classes && KavexApp.classes.KavexMediaModel2;
    return c && c.instance && c.instance.service_ready ? c.instance : null;
  };
  R.medium = function (name) {
    var lib = R.library();
    if (!lib) return null;
    return lib.allRecords().filter(function (m) {
      return String(m.file_path || '').replace(/^.*\//, '') === name || m.file_name === name;
    })[0] || null;
  };
  R.thumb = function (name) {
    var m = R.medium(name);
    return m ? R.find('[data-zemi="' + m.zemi + '"]') : null;
  };
  R.signedIn = function (name) {
    return R.byText(name).some(shown);
  };
})();
