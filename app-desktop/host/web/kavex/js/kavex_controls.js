// Keyboard use and control labels, the same on every page:
// - the focus ring shows for keyboard users only (a pointer press hides it until the next key);
// - Escape closes the open modal (through its close icon or its cancel button) or else the alert drawer;
// - Enter in a modal activates its primary button, unless the focus is on a control that takes Enter itself;
// - Tab stays inside an open modal, which takes the focus when it opens and gives it back when it closes;
// - elements that act as buttons (role "button") answer Enter and Space;
// - an icon-only control without a text label takes its tooltip as its label, and close controls the
//   framework's word for "Close" as both.
(function (ZMR, global) {
  'use strict';
  var doc = global.document;
  var FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';
  var KEY = { TAB: 9, ENTER: 13, ESCAPE: 27, SPACE: 32 };

  // Shown by its styles (neither it nor an ancestor is hidden), which holds without a layout too.
  function shown(e) {
    if (!e) return false;
    if (global.getComputedStyle(e).visibility === 'hidden') return false;
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) if (global.getComputedStyle(n).display === 'none') return false;
    return true;
  }
  function enabled(e) {
    return !e.disabled && !e.classList.contains('is-disabled') && !(e.parentNode && e.parentNode.classList &&
      e.parentNode.classList.contains('is-disabled'));
  }
  function focusables(root) {
    return Array.prototype.filter.call(root.querySelectorAll(FOCUSABLE), function (e) {
      if (e.getAttribute('tabindex') === '-1' || (e.type === 'hidden')) return false;
      return enabled(e) && shown(e);
    });
  }
  function text(section, key, fallback) {
    var strings = ZMR.getLocalizedStrings ? ZMR.getLocalizedStrings('KavexDesktopAppPlugin') : null;
    var v = strings && strings[section] && strings[section][key];
    return typeof v === 'string' && v ? v : fallback;
  }

  // The modal the page's address targets, when it is shown.
  function openModal() {
    var id = '';
    try { id = decodeURIComponent((global.location.hash || '').substring(1)); } catch (e) { return null; }
    var m = id ? doc.getElementById(id) : null;
    if (m && m.classList.contains('kxl-modal') && shown(m)) return m;
    // A page's own dialog frame in the modal's look.
    var own = doc.querySelectorAll('.kxl-modal.is-shown');
    for (var i = own.length - 1; i >= 0; i--) if (shown(own[i])) return own[i];
    return null;
  }
  function openDrawer() { return doc.querySelector('.KavexUIAlertCard.is-open'); }
  function primaryOf(modal) {
    var buttons = modal.querySelectorAll('.kxl-modal--footer .kxl-button--primary, .kxl-modal--footer .kxl-button--destructive');
    for (var i = 0; i < buttons.length; i++) if (shown(buttons[i]) && enabled(buttons[i])) return buttons[i];
    return null;
  }
  // The control that closes it: its close icon, or else the footer's cancel button.
  function closeOf(modal) {
    var all = modal.querySelectorAll('.kxl-modal--close, .kxl-modal--cancel');
    for (var i = 0; i < all.length; i++) if (shown(all[i]) && enabled(all[i])) return all[i];
    return null;
  }
  function takesEnter(e) {
    if (!e || !e.tagName) return false;
    var t = e.tagName.toLowerCase();
    return t === 'textarea' || t === 'button' || t === 'a' || t === 'select' || e.getAttribute('role') === 'button';
  }

  function onKeyDown(e) {
    var code = e.keyCode || e.which;
    if (code === KEY.TAB || code === KEY.ENTER || code === KEY.ESCAPE || code === KEY.SPACE) doc.body.classList.remove('kx-pointer');
    var modal = openModal();
    if (code === KEY.ESCAPE) {
      var close = modal ? closeOf(modal) : null;
      if (!close && !modal) {
        var drawer = openDrawer();
        close = drawer ? drawer.querySelector('.alert-card--close') : null;
      }
      if (close) {
        e.preventDefault();
        close.click();
      }
      return;
    }
    if (code === KEY.ENTER && modal && !takesEnter(e.target)) {
      var primary = primaryOf(modal);
      if (primary) {
        e.preventDefault();
        primary.click();
      }
      return;
    }
    if ((code === KEY.ENTER || code === KEY.SPACE) && e.target && e.target.getAttribute &&
        e.target.getAttribute('role') === 'button' && !/^(button|a|input)$/i.test(e.target.tagName)) {
      e.preventDefault();
      e.target.click();
      return;
    }
    if (code === KEY.TAB && modal) {
      var inside = focusables(modal);
      if (!inside.length) return;
      var first = inside[0], last = inside[inside.length - 1];
      var at = doc.activeElement;
      if (!modal.contains(at) || (e.shiftKey && at === first) || (!e.shiftKey && at === last)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      }
    }
  }

  var returnFocus = null;
  function onTargetChange() {
    var modal = openModal();
    if (modal) {
      if (!modal.contains(doc.activeElement)) returnFocus = doc.activeElement;
      var field = Array.prototype.filter.call(modal.querySelectorAll('input, select, textarea'), function (f) {
        return f.type !== 'hidden' && enabled(f) && shown(f);
      })[0];
      var to = field || primaryOf(modal) || focusables(modal)[0];
      if (to) to.focus();
      return;
    }
    if (returnFocus && doc.contains(returnFocus) && shown(returnFocus)) returnFocus.focus();
    returnFocus = null;
  }

  // Icon-only controls: a text label for assistive technology and a tooltip.
  function isCloseControl(e) {
    return /(^|\s)(icon-close|kxl-modal--close|alert-card--close|kxl-flash--close)(\s|$)/.test(e.className || '') ||
      !!e.querySelector('.icon-close');
  }
  function labelControls(root) {
    var controls = (root || doc).querySelectorAll('a, button, [role=button]');
    Array.prototype.forEach.call(controls, function (c) {
      if ((c.textContent || '').replace(/\s+/g, '') !== '') return;
      var label = c.getAttribute('aria-label') || c.getAttribute('title');
      if (!label && isCloseControl(c)) {
        label = /notification--dismiss/.test(c.className) ? text('BUTTON_LABELS', 'DISMISS', 'Dismiss')
          : text('BUTTON_LABELS', 'CLOSE', 'Close');
      }
      if (!label) return;
      if (!c.getAttribute('aria-label')) c.setAttribute('aria-label', label);
      if (!c.getAttribute('title')) c.setAttribute('title', label);
    });
  }
  var labelTimer = null;
  function labelSoon() {
    if (labelTimer) return;
    labelTimer = global.setTimeout(function () { labelTimer = null; labelControls(doc); }, 0);
  }

  function install() {
    if (!doc || !doc.body || doc.body.getAttribute('data-kx-controls')) return;
    doc.body.setAttribute('data-kx-controls', '1');
    doc.addEventListener('keydown', onKeyDown, true);
    doc.addEventListener('mousedown', function () { doc.body.classList.add('kx-pointer'); }, true);
    global.addEventListener('hashchange', onTargetChange);
    if (global.MutationObserver) new global.MutationObserver(labelSoon).observe(doc.body, { childList: true, subtree: true });
    labelSoon();
  }

  ZMR.Controls = { install: install, labelControls: labelControls, openModal: openModal };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', install);
  else install();
})(window.KavexApp, window);
