// Alert components of the pages: header button, slide-in drawer, one alert, the confirmation dialog and pop-ups.
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-desktop:/kavex/html/';
  var LAST_VIEWED = 'ALERT_CARD_LAST_VIEWED';
  var WAITING = 'PROGRESS_WAITING_ALERTS';
  var CONFIRM_CODES = ['AAU002', 'AAU003', 'MFS128', 'SS140', 'SS139'];
  var MAX_POPUPS = 3;
  // A pop-up goes by itself after this long (the alert stays in the drawer); not while the pointer is on it.
  var POPUP_MS = 6000;

  function topics() { return global.KavexAlertLookup.TOPICS; }
  function recognised(topic) {
    var t = topics();
    return Object.keys(t).some(function (k) { return t[k] === topic; });
  }
  function pauseOrResume(topic) {
    var t = topics();
    return [t.SHARE_PAUSE, t.SHARE_RESUME, t.SYNC_DOWNLOAD_PAUSE, t.SYNC_DOWNLOAD_RESUME].indexOf(topic) >= 0;
  }
  function waitingAlerts() {
    var w = ZMR.getLocalStorageItem(WAITING);
    return w && typeof w === 'object' ? w : {};
  }
  function isPaused(alert) {
    var first = (alert.cta || [])[0];
    if (first && String(first.reply_topic || '').indexOf('resume') >= 0) return true;
    var entry = waitingAlerts()[alert.id];
    return !!entry && entry.alert_id === alert.alert_id;
  }
  function firstButton(display) {
    var c = display && display.cta && display.cta[0];
    return c && typeof c.button === 'string' ? c.button : '';
  }
  // Payload of "userSelectedAlertCta" for a recognised topic.
  function selectedCta(alert, origin) {
    var cta = JSON.parse(JSON.stringify(global.KavexAlertLookup.getCta(alert, 0)));
    if (cta.reply_topic === topics().BATCH) cta.cta.action_origin_id = origin;
    return cta;
  }
  function clickedCta(alert) {
    return { alert_id: alert.alert_id, alert_uuid: alert.id, cta: alert.cta || [], clickedIndex: 0 };
  }
  function q(el, selector) { return el ? el.querySelector(selector) : null; }
  function setShown(el, shown) { if (el) el.style.display = shown ? '' : 'none'; }
  function compareIdsDescending(a, b) {
    var x = Number(a.id), y = Number(b.id);
    if (!isNaN(x) && !isNaN(y)) return y - x;
    return String(b.id) < String(a.id) ? -1 : String(b.id) > String(a.id) ? 1 : 0;
  }
  // Newest first. Ids alone do not tell: each service counts its own from 1, anew at every start.
  function compareNewestFirst(a, b) {
    var x = Number(a.generated) || 0, y = Number(b.generated) || 0;
    return y !== x ? y - x : compareIdsDescending(a, b);
  }

  ZMR.createClass('child', 'KavexUIAlertButton', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIAlertButton(id) {
      var self = this;
      this.className = 'KavexUIAlertButton';
      this.eventsOfInterest = ['click'];
      this.alerts = [];
      Base.call(this, id, PREFIX);
      ZMR.subscribe(ZMR._k.MODEL_UPDATED_ALERTS, function (d) {
        self.alerts = (d && d.alertList) || [];
        self.redraw();
      });
      [ZMR._k.CLOSE_MODAL, ZMR._k.PLUGIN_IS_VISIBLE, ZMR._k.USER_UPDATE_ALERT_PROGRESS_WAITING].forEach(function (t) {
        ZMR.subscribe(t, function () { self.redraw(); });
      });
    }
    var P = KavexUIAlertButton.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIAlertButton;
    P.onClick = function () { ZMR.publish(ZMR._k.USER_CLICK_ALERT_BUTTON, {}); };
    P.progressPicture = function () {
      return ZMR.getPluginName() === ZMR.PLUGINS.PLAYER ? 'qrc:/external/images/loading-animation-150-griptape.gif'
        : 'qrc:/external/images/loading-animation-30-asphalt.gif';
    };
    // "progress", "important", a count of new alerts, or "" for nothing.
    P.indicatorState = function () {
      var list = this.alerts;
      if (list.some(function (a) { return (a.alert_style === 3 || a.alert_style === 4) && !isPaused(a); })) return 'progress';
      if (list.some(function (a) { return a.alert_style === 1; })) return 'important';
      var lastViewed = Number(ZMR.getLocalStorageItem(LAST_VIEWED)) || 0;
      var fresh = list.filter(function (a) { return Number(a.generated) > lastViewed; }).length;
      return fresh > 0 ? fresh : '';
    };
    P.redraw = function () {
      var el = this.domElement();
      if (!el) return;
      var state = this.indicatorState();
      var indicator = q(el, '.alert-indicator');
      var picture = q(el, '.alert-progress');
      var important = q(el, '.alert-important');
      if (picture) {
        if (state === 'progress') picture.setAttribute('src', this.progressPicture());
        setShown(picture, state === 'progress');
      }
      setShown(important, state === 'important');
      if (indicator) {
        indicator.textContent = typeof state === 'number' ? String(state) : '';
        setShown(indicator, typeof state === 'number');
      }
    };
    ns.KavexUIAlertButton = KavexUIAlertButton;
  });

  ZMR.createClass('child', 'KavexUIAlert', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIAlert(id) {
      this.className = 'KavexUIAlert';
      this.isNew = false;
      Base.call(this, id, PREFIX);
    }
    var P = KavexUIAlert.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIAlert;
    P.setData = function (alert) { this.alert = global.KavexAlertLookup.get(alert); };
    P.hasDisplay = function () {
      return !!(this.alert && this.alert.display && typeof this.alert.display.message === 'string');
    };
    P._waitingState = function () {
      var all = waitingAlerts();
      var entry = all[this.alert.id];
      if (!entry) return false;
      if (entry.alert_id === this.alert.alert_id) return true;
      // The service replaced the paused alert by another kind: the wait is over.
      delete all[this.alert.id];
      ZMR.setLocalStorageItem(WAITING, all);
      ZMR.publish(ZMR._k.USER_UPDATE_ALERT_PROGRESS_WAITING, { alert_uuid: this.alert.id });
      return false;
    };
    P.progress = function () {
      var p = this.alert.alert_parameters || {};
      var current = Number(p.current_count || p.progress_bytes_current || 0);
      var total = Number(p.total_count || p.progress_bytes_total || 0);
      return current && total ? Math.min(100, Math.round(100 * current / total)) : 0;
    };
    P.setHtml = function (html) {
      var el = this.domElement();
      if (!el || !html || !this.hasDisplay()) return;
      var a = this.alert, d = a.display, style = Number(a.alert_style);
      var cta = (a.cta || [])[0];
      this.template = { ID: this.id(), ICON: d.icon || '', MESSAGE: ZMR.trusted(d.message),
        CTA: ZMR.trusted(firstButton(d)), TIME: global.KavexDate.formatDateFromNow(a.generated),
        PROGRESS_TEXT: ZMR.trusted(d.progress_text || '') };
      el.innerHTML = this.parseHtml(html);
      var card = el.firstElementChild || el;
      // What went wrong, file by file (the service's "detail" text), under the message, as text.
      var detail = (a.alert_parameters || {}).detail;
      var message = q(el, '.alert--message');
      if (typeof detail === 'string' && detail !== '' && message) {
        var lines = document.createElement('p');
        lines.className = 'alert--detail';
        lines.style.whiteSpace = 'pre-line';
        lines.textContent = detail;
        message.parentNode.insertBefore(lines, message.nextSibling);
      }
      card.classList.add(style === 1 ? 'alert--important' : style === 2 ? 'alert--standard' : 'alert--progress');
      if (this.isNew) card.classList.add('alert--new');
      this.waiting = this._waitingState();
      if (this.waiting) card.classList.add('alert--waiting');
      var link = q(el, '.alert--cta'), arrow = q(el, '.alert--open-link'), time = q(el, '.alert--time');
      var bar = q(el, '.alert--progress-bar'), ctaIcon = q(el, '.alert--progress-cta');
      var hasCta = !!(cta && firstButton(d));
      var showBar = style === 3 || style === 4;
      setShown(time, style === 2 || style === 5);
      setShown(bar, showBar);
      setShown(link, hasCta && !showBar);
      setShown(arrow, hasCta && !showBar && cta.reply_topic === topics().URL);
      if (showBar) {
        var fill = q(el, '.alert--progress-fill');
        if (fill) fill.style.width = this.progress() + '%';
        if (d.progress_stopped === true || d.progress_stopped === 'true') bar.classList.add('is-stopped');
        var icon = global.KavexAlertLookup.getAlertIcon(a, true);
        if (ctaIcon && icon && cta) icon.split(' ').forEach(function (c) { ctaIcon.classList.add(c); });
        setShown(ctaIcon, !!(icon && cta));
        if (!icon && hasCta) setShown(link, true);
      }
      var self = this;
      [link, ctaIcon].forEach(function (target) {
        if (target) target.addEventListener('click', function (e) { e.preventDefault(); self.onCtaClick(); });
      });
    };
    P.onCtaClick = function () {
      var a = this.alert;
      var cta = (a.cta || [])[0];
      if (!cta) return;
      if (pauseOrResume(cta.reply_topic)) {
        if (this.waiting) return;
        this.waiting = true;
        var el = this.domElement();
        if (el && el.firstElementChild) el.firstElementChild.classList.add('alert--waiting');
        var all = waitingAlerts();
        var stored = JSON.parse(JSON.stringify(a));
        delete stored.display;
        all[a.id] = stored;
        ZMR.setLocalStorageItem(WAITING, all);
        ZMR.publish(ZMR._k.USER_UPDATE_ALERT_PROGRESS_WAITING, { alert_uuid: a.id });
      }
      if (recognised(cta.reply_topic)) ZMR.publish(ZMR._k.USER_SELECTED_ALERT_CTA, selectedCta(a, 'KavexUIAlert'));
      else ZMR.publish(ZMR._k.USER_CLICK_ALERT_CTA, clickedCta(a));
    };
    ns.KavexUIAlert = KavexUIAlert;
  });

  ZMR.createClass('child', 'KavexUIAlertCard', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIAlertCard(id) {
      var self = this;
      this.className = 'KavexUIAlertCard';
      this.template = {};
      this.alerts = [];
      this.opened = false;
      this.modalOpened = false;
      this.alertTemplate = null;
      this.lastViewed = 0;
      Base.call(this, id, PREFIX);
      ZMR.readFile(PREFIX + 'kxUIAlert.html', function (text) { self.alertTemplate = text; self.redraw(); });
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.bind(); });
      ZMR.subscribe(ZMR._k.USER_CLICK_ALERT_BUTTON, function () { self.open(); });
      ZMR.subscribe(ZMR._k.MODEL_UPDATED_ALERTS, function (d) { self.alerts = (d && d.alertList) || []; self.redraw(); });
      ZMR.subscribe(ZMR._k.USER_CLICK_ALERT_CTA, function () { self.close(); });
      ZMR.subscribe(ZMR._k.SWITCH_APP, function () { self.close(); });
      ZMR.subscribe(ZMR._k.OPEN_MODAL, function () { self.modalOpened = true; });
    }
    var P = KavexUIAlertCard.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIAlertCard;
    P.setHtml = function (html) {
      var strings = ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP).ALERT || {};
      this.template = { ID: this.id(), NO_ALERTS: strings.NO_ALERTS || '' };
      Base.prototype.setHtml.call(this, html);
    };
    P.bind = function () {
      var self = this, el = this.domElement();
      [q(el, '.alert-card--overlay'), q(el, '.alert-card--close')].forEach(function (t) {
        if (t) t.addEventListener('click', function (e) { e.preventDefault(); self.close(); });
      });
    };
    P.isOpen = function () { return this.opened; };
    P.open = function () {
      if (this.opened) return;
      this.lastViewed = Number(ZMR.getLocalStorageItem(LAST_VIEWED)) || 0;
      this.redraw();
      var el = this.domElement();
      if (el) el.classList.add('is-open');
      setShown(q(el, '.alert-card--overlay'), true);
      this.opened = true;
      ZMR.publish(ZMR._k.OPEN_MODAL, { id: this.id() }, true);
      this.modalOpened = false;
    };
    P.close = function () {
      if (!this.opened) return;
      var self = this, el = this.domElement();
      setShown(q(el, '.alert-card--overlay'), false);
      if (el) el.classList.remove('is-open');
      this.opened = false;
      ZMR.setLocalStorageItem(LAST_VIEWED, global.KavexDate.now());
      this.modalOpened = false;
      setTimeout(function () {
        if (!self.modalOpened) ZMR.publish(ZMR._k.CLOSE_MODAL, { id: self.id() }, true);
      }, 1000);
    };
    P.redraw = function () {
      var self = this, el = this.domElement();
      if (!el || this.alertTemplate === null) return;
      var containers = { 1: q(el, '.alert-card--important'), 2: q(el, '.alert-card--standard'),
        3: q(el, '.alert-card--progress') };
      [1, 2, 3].forEach(function (k) { if (containers[k]) containers[k].innerHTML = ''; });
      var shown = 0;
      this.alerts.slice().sort(compareNewestFirst).forEach(function (alert) {
        var style = Number(alert.alert_style);
        var box = containers[style === 1 ? 1 : style === 2 ? 2 : 3];
        if (!box) return;
        var alertId = 'KavexUIAlert-' + alert.id;
        var span = document.createElement('span');
        span.id = alertId;
        span.className = 'KavexUIAlert';
        box.appendChild(span);
        var component = new ns.KavexUIAlert(alertId);
        component.setData(alert);
        if (!component.hasDisplay()) { box.removeChild(span); return; }
        component.isNew = Number(alert.generated) > self.lastViewed;
        component.setHtml(self.alertTemplate);
        ZMR.molecules[alertId] = component;
        shown++;
      });
      setShown(q(el, '.alert-card--empty'), shown === 0);
      if (shown > 0 && !this.timer) this.timer = setInterval(function () { self.redraw(); }, 30000);
      if (shown === 0 && this.timer) { clearInterval(this.timer); this.timer = null; }
    };
    ns.KavexUIAlertCard = KavexUIAlertCard;
  });

  ZMR.createClass('grandchild', 'KavexUIAlertCtaModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    function KavexUIAlertCtaModal(id) {
      var self = this;
      this.className = 'KavexUIAlertCtaModal';
      this.template = { ID: id };
      this.modalTemplate = null;
      Base.call(this, id);
      ZMR.subscribe(ZMR._k.USER_CLICK_ALERT_CTA, function (d) { self.onClickedCta(d); });
    }
    var P = KavexUIAlertCtaModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIAlertCtaModal;
    P.setHtml = function (html) { if (html) this.modalTemplate = html; };
    P.onClickedCta = function (data) {
      if (!data || CONFIRM_CODES.indexOf(data.alert_id) < 0 || this.modalTemplate === null || this.isOpen()) return;
      var index = data.clickedIndex || 0;
      var entry = (ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP).ALERT || {})[data.alert_id] || {};
      var shown = (entry.cta || [])[index] || {};
      var cta = (data.cta || [])[index] || {};
      this.selected = { alert_id: data.alert_id, alert_uuid: data.alert_uuid, display: shown, cta: cta,
        reply_topic: cta.reply_topic };
      var buttons = ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP).BUTTON_LABELS || {};
      this.template = { ID: this.id(), TITLE: ZMR.trusted(shown.title || ''), SUBTITLE: ZMR.trusted(shown.message || ''),
        OK: ZMR.trusted(shown.button || buttons.OK || ''), NEVER_MIND: ZMR.trusted(buttons.NEVER_MIND || '') };
      var el = this.domElement();
      if (!el) return;
      el.innerHTML = this.parseHtml(this.modalTemplate);
      var self = this;
      var ok = q(el, '.alert-cta-modal--ok'), cancel = q(el, '.alert-cta-modal--cancel');
      if (ok) ok.addEventListener('click', function (e) { e.preventDefault(); self.accept(); });
      if (cancel) cancel.addEventListener('click', function (e) { e.preventDefault(); self.close(); });
      this.bindClose();
      this.open();
    };
    P.accept = function () {
      if (!this.isOpen()) return;
      ZMR.publish(ZMR._k.USER_SELECTED_ALERT_CTA, this.selected);
      this.close();
    };
    ns.KavexUIAlertCtaModal = KavexUIAlertCtaModal;
  });

  // The page's own alerts (window.alert): a page whose head turns them into log lines, as the web engine's
  // box would hold the page until closed, shows each text here too. A modal: a native output over the page
  // gives way to it.
  ZMR.createClass('grandchild', 'KavexUIPageAlertModal', function (ns) {
    global.KavexUIComponents.define(ns, 'KavexUIPageAlertModal', {
      template: function (id) {
        var buttons = (ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {}).BUTTON_LABELS || {};
        return { ID: id, CLOSE: String(buttons.CLOSE || '') };
      },
      init: function () {
        var self = this;
        var logged = global.alert;
        this.pending = null;
        global.alert = function (message) {
          if (typeof logged === 'function') logged.call(global, message);
          self.tell(message);
        };
      },
      rendered: function () {
        this.click('.page-alert--close, .kxl-modal--close', function () { this.close(); });
        if (this.pending !== null) this.tell(this.pending);
      },
      // Plain text; an alert before the dialog is drawn waits for it.
      tell: function (message) {
        var text = this.q('.page-alert--text');
        this.pending = text ? null : String(message);
        if (!text) return;
        text.textContent = String(message);
        if (!this.isOpen()) this.open();
      }
    }, PREFIX, 'KavexUIBaseModal');
  });

  ZMR.createClass('child', 'KavexUINotification', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUINotification(id) {
      this.className = 'KavexUINotification';
      Base.call(this, id, PREFIX);
    }
    var P = KavexUINotification.prototype = Object.create(Base.prototype);
    P.constructor = KavexUINotification;
    P.setData = function (alert) { this.alert = global.KavexAlertLookup.get(alert); };
    P.hasDisplay = function () {
      return !!(this.alert && this.alert.display && typeof this.alert.display.message === 'string');
    };
    P.setHtml = function (html) {
      var el = this.domElement();
      if (!el || !html || !this.hasDisplay()) return;
      var a = this.alert, cta = (a.cta || [])[0];
      var text = firstButton(a.display) ? ZMR.trusted(firstButton(a.display)) : (cta && cta.message) || '';
      this.template = { ID: this.id(), ICON: a.display.icon || '', MESSAGE: ZMR.trusted(a.display.message),
        'CTA-MESSAGE': text };
      el.innerHTML = this.parseHtml(html);
      var actionable = !!(cta && cta.reply_topic && cta.context);
      var self = this;
      var link = q(el, '.notification--cta');
      setShown(link, actionable);
      setShown(q(el, '.notification--forward'), actionable);
      if (link) link.addEventListener('click', function (e) { e.preventDefault(); self.onCtaClick(); });
      Array.prototype.forEach.call(el.querySelectorAll('.notification--dismiss'), function (d) {
        d.addEventListener('click', function (e) { e.preventDefault(); self.dismiss(); });
      });
    };
    P.remove = function () {
      var el = this.domElement();
      if (el && el.parentNode) el.parentNode.removeChild(el);
      delete ZMR.molecules[this.id()];
      if (this.onRemoved) this.onRemoved(this);
    };
    P.dismiss = function () {
      this.remove();
      ZMR.publish(ZMR._k.USER_DELETE_NOTIFICATION, this.alert.id);
    };
    P.onCtaClick = function () {
      var a = this.alert, cta = (a.cta || [])[0];
      if (!cta) return;
      if (cta.reply_topic === topics().URL) ns.KavexAlertModel.openUrl(cta.context);
      else if (recognised(cta.reply_topic)) ZMR.publish(ZMR._k.USER_SELECTED_ALERT_CTA, selectedCta(a, 'KavexUINotification'));
      else ZMR.publish(ZMR._k.USER_CLICK_ALERT_CTA, clickedCta(a));
      this.remove();
    };
    ns.KavexUINotification = KavexUINotification;
  });

  ZMR.createClass('child', 'KavexUINotificationList', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUINotificationList(id) {
      var self = this;
      this.className = 'KavexUINotificationList';
      this.shown = [];
      this.popupTemplate = null;
      this.timeoutMs = POPUP_MS;
      Base.call(this, id, PREFIX);
      ZMR.readFile(PREFIX + 'kxUINotification.html', function (text) { self.popupTemplate = text; });
      ZMR.subscribe(ZMR._k.MODE_ADD_NOTIFICATION, function (alert) { self.add(alert); });
      ZMR.subscribe(ZMR._k.USER_DELETE_NOTIFICATION, function (uuid) { self.removeByUuid(uuid); });
      ZMR.subscribe(ZMR._k.USER_CLICK_ALERT_BUTTON, function () { self.removeAll(); });
    }
    var P = KavexUINotificationList.prototype = Object.create(Base.prototype);
    P.constructor = KavexUINotificationList;
    P.setHtml = function () {};
    P.find = function (uuid) {
      for (var i = 0; i < this.shown.length; i++) if (this.shown[i].alert.id === uuid) return this.shown[i];
      return null;
    };
    P.removeByUuid = function (uuid) { var n = this.find(uuid); if (n) n.remove(); };
    P.removeAll = function () { this.shown.slice().forEach(function (n) { n.remove(); }); };
    P.add = function (alert) {
      var host = ZMR.Interop();
      if (!alert || (host && host.debug) || this.popupTemplate === null) return;
      if (this.find(alert.id)) return;
      var p = alert.alert_parameters || {};
      if (Number(p.prevent_zero_index_alert) === 1 && Number(p.current_count) === 0) {
        this.removeByUuid(alert.id);
        return;
      }
      var el = this.domElement();
      if (!el) return;
      var popupId = 'KavexUINotification' + alert.id;
      var span = document.createElement('span');
      span.id = popupId;
      span.className = 'KavexUINotification';
      var n = new ns.KavexUINotification(popupId);
      n.setData(alert);
      if (!n.hasDisplay()) return;
      if (this.shown.length >= MAX_POPUPS) this.shown[0].remove();
      el.appendChild(span);
      var self = this;
      n.onRemoved = function (gone) { self.shown = self.shown.filter(function (x) { return x !== gone; }); };
      n.setHtml(this.popupTemplate);
      ZMR.molecules[popupId] = n;
      this.shown.push(n);
      this.expire(n, span);
    };
    P.expire = function (n, el) {
      var ms = this.timeoutMs, timer = null;
      var start = function () { timer = setTimeout(function () { n.remove(); }, ms); };
      el.addEventListener('mouseenter', function () { clearTimeout(timer); });
      el.addEventListener('mouseleave', start);
      var removed = n.onRemoved;
      n.onRemoved = function (gone) { clearTimeout(timer); if (removed) removed(gone); };
      start();
    };
    ns.KavexUINotificationList = KavexUINotificationList;
  });
})(window.KavexApp, window);
