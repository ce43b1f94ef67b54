// Alerts in the pages: display texts and progress from the translations, and the page's copy of the alert list.
(function (ZMR, global) {
  'use strict';
  // Beside the URL, batch and pause/resume replies: Start Again (a service that stopped) and
  // Index Again (a library index that failed) are answered from the alert itself.
  var TOPICS = { URL: 'topicURL', BATCH: 'kavex/veduviruvuz/command/openbatch', SHARE_PAUSE: 'kavex/share/command/pause',
    SHARE_RESUME: 'kavex/share/command/resume', SYNC_DOWNLOAD_PAUSE: 'kavex/sync/command/pause',
    SYNC_DOWNLOAD_RESUME: 'kavex/sync/command/resume', SERVICE_RETRY: 'kavex/launcher/command/retryService',
    LIBRARY_INDEX_AGAIN: 'kavex/media/command/reindexlibrary' };
  var PAUSE_RESUME = [TOPICS.SHARE_PAUSE, TOPICS.SHARE_RESUME, TOPICS.SYNC_DOWNLOAD_PAUSE, TOPICS.SYNC_DOWNLOAD_RESUME];
  var SINGLE_INSTANCE = ['AAU001', 'AAU005'];
  // MFS133 too: the disk of a watched folder that vanished is announced as a pop-up.
  var NOTIFICATION_CODES = ['DS113', 'DS114', 'I124', 'I130', 'I131', 'I132', 'I133', 'I134', 'I135', 'MFS130', 'MFS133', 'SS138',
    'SS154', 'AAU001', 'AAU005', 'SS155', 'SC104', 'MS100'];
  var ICON_BY_CODE = { AAU003: 'icon-download', DS114: 'icon-folder', G119: 'icon-lostinternetconnection',
    G120: 'icon-lostinternetconnection', I121: 'icon-mail', I124: 'icon-mail', I130: 'icon-complete',
    SS150: 'icon-platform', SS151: 'icon-platform', SS152: 'icon-platform', SS153: 'icon-platform',
    SS154: 'icon-platform', SS155: 'icon-platform', SS156: 'icon-alert', MS100: 'icon-complete', I140: 'icon-alert' };
  var ICON_BY_PREFIX = { MFS: 'icon-folder', ML: 'icon-folder', S: 'icon-folder', SS: 'icon-share', SU: 'icon-platform',
    SC: 'icon-platform' };
  var CTA_ICON = { SS139: 'icon-exit', SS140: 'icon-exit', MFS128: 'icon-exit', SS151: 'icon-pauseglyph',
    SC101: 'icon-pauseglyph', SS152: 'icon-playglyph', SS153: 'icon-playglyph', SC102: 'icon-playglyph',
    SC103: 'icon-playglyph' };
  // Steps of 1000, as the desktop's file manager counts: a "GB" is 10^9 bytes.
  var TB = 1e12, GB = 1e9, MB = 1e6, KB = 1e3;

  function copy(o) { return o === undefined ? undefined : JSON.parse(JSON.stringify(o)); }
  function has(o, k) { return o && Object.prototype.hasOwnProperty.call(o, k) && o[k] !== undefined && o[k] !== null; }

  var Lookup = {
    TOPICS: TOPICS,
    strings: function () { return ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {}; },
    // The language's own singular forms ("plural=singular|..."), each phrase taken only where its
    // count is 1 itself, not the end of 11 or 21.
    changeTextToSingular: function (text) {
      var out = String(text);
      String(Lookup.strings().SINGULAR_FORMS || '').split('|').forEach(function (pair) {
        var cut = pair.indexOf('=');
        if (cut <= 0) return;
        var from = pair.substring(0, cut).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
        var to = pair.substring(cut + 1);
        out = out.replace(new RegExp('(^|[^0-9])' + from, 'g'), function (m, before) { return before + to; });
      });
      return out;
    },
    // Parameter values are plain text: they are escaped, the translation around them is trusted markup.
    updateTextWithParams: function (text, params) {
      var out = String(text);
      Object.keys(params || {}).forEach(function (k) {
        out = out.split('{' + k.toUpperCase() + '}').join(ZMR.escapeHtml(params[k]));
      });
      return Lookup.changeTextToSingular(out);
    },
    updateParamsWithProgressUnits: function (params) {
      var units = Lookup.strings().FILE_SIZE_UNIT || {};
      if (!has(params, 'progress_bytes_current') || !has(params, 'progress_bytes_total')) {
        params.progress_units_current = 0;
        params.progress_units_total = 0;
        params.progress_percentage = 0;
        params.progress_unit = '';
        return params;
      }
      var c = Number(params.progress_bytes_current), t = Number(params.progress_bytes_total);
      if (c > t) {
        ZMR.log('WARNING: invalid byte progress values: ' + JSON.stringify(params));
        t = c;
      }
      var set = function (unit, div, totalDigits, currentDigits, trunc) {
        params.progress_unit = units[unit] || unit;
        params.progress_units_total = trunc ? String(Math.floor(t / div)) : (t / div).toFixed(totalDigits);
        params.progress_units_current = (c / div).toFixed(currentDigits);
      };
      if (t >= 99 * TB) set('TB', TB, 2, 3);
      else if (t >= GB) set('GB', GB, 1, 3);
      else if (t >= MB) set('MB', MB, 0, 1, true);
      else if (t >= KB) { set('KB', KB, 0, 0, true); params.progress_units_current = String(Math.floor(c / KB)); }
      params.progress_percentage = t > 0 ? Math.floor(c / t * 100) : 0;
      return params;
    },
    getAlertIcon: function (alert, ctaOption) {
      var code = String(alert.alert_id || '');
      if (ctaOption) return CTA_ICON[code] ? 'icon ' + CTA_ICON[code] : '';
      if (ICON_BY_CODE[code]) return 'icon ' + ICON_BY_CODE[code];
      var prefix = code.substring(0, code.length - 3);
      return 'icon ' + (ICON_BY_PREFIX[prefix] || 'icon-alert');
    },
    get: function (alert) {
      var out = copy(alert);
      var entry = (Lookup.strings().ALERT || {})[alert.alert_id];
      var display = copy(entry) || {};
      var params = copy(alert.alert_parameters) || {};
      params.current_file_count = has(params, 'current_file_count') ? String(Number(params.current_file_count) + 1) : '1';
      if (!has(params, 'total_file_count')) params.total_file_count = params.current_file_count;
      if (typeof display.message === 'string') display.message = Lookup.updateTextWithParams(display.message, params);
      else ZMR.log('WARNING: Update alert message not found: ' + JSON.stringify(alert));
      if (typeof display.progress_text === 'string') {
        Lookup.updateParamsWithProgressUnits(params);
        display.progress_text = Lookup.updateTextWithParams(display.progress_text, params);
      }
      display.icon = Lookup.getAlertIcon(alert);
      out.display = display;
      return out;
    },
    getCta: function (alert, index) {
      var i = index || 0;
      var cta = (alert.cta || [])[i] || {};
      var shown = alert.display && alert.display.cta ? alert.display.cta[i] : undefined;
      return { alert_id: alert.alert_id, alert_uuid: alert.id, display: shown, cta: cta, reply_topic: cta.reply_topic };
    }
  };
  global.KavexAlertLookup = Lookup;

  ZMR.createClass('child', 'KavexAlertModel', function (ns) {
    var Base = ns.KavexModel;
    function KavexAlertModel() {
      Base.call(this);
      this.className = 'KavexAlertModel';
      this.alertList = [];
      this.onReady();
    }
    KavexAlertModel.TOPICS = TOPICS;
    var P = KavexAlertModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexAlertModel;
    P.service = function () { return this.AlertServiceAPI(); };
    P.onReady = function () {
      this.initializeListeners();
      this.systemReady(true);
    };
    P.initializeListeners = function () {
      var self = this;
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.requestAlertList(); });
      ZMR.subscribe(ZMR._k.USER_SELECTED_ALERT_CTA, function (d) { self.onSelectedAlertCta(d); });
      var s = this.service();
      if (!s) return;
      if (s.UpdatedAlertList) s.UpdatedAlertList.connect(function (j) { self.onUpdatedAlertList(j); });
      if (s.DisplayAlert) s.DisplayAlert.connect(function (j) { self.onDisplayAlert(j); });
      if (s.DeleteAllAlertsInUI) s.DeleteAllAlertsInUI.connect(function () { self.onDeleteAllAlertsInUI(); });
      if (s.AlertDeleted) s.AlertDeleted.connect(function (uuid) { self.onAlertDeleted(uuid); });
    };
    P._publishList = function () { ZMR.publish(ZMR._k.MODEL_UPDATED_ALERTS, { alertList: this.alertList }); };
    P._parse = function (json) {
      try { return typeof json === 'string' ? JSON.parse(json) : json; } catch (e) { return null; }
    };
    P.requestAlertList = function () { var s = this.service(); if (s) s.AskForAlertList(); };
    P.getAlert = function (uuid) {
      for (var i = 0; i < this.alertList.length; i++) if (this.alertList[i].id === uuid) return this.alertList[i];
      return undefined;
    };
    P.allowStorageByAlertId = function (alert) {
      if (SINGLE_INSTANCE.indexOf(alert.alert_id) < 0) return true;
      return !this.alertList.some(function (a) { return a.alert_id === alert.alert_id; });
    };
    // The end of a folder run that added nothing and that the user did not start (a watch, an import, the
    // start-up): the pop-up leaves it out, and so does the list, with the run's progress alert it replaces.
    P.isSilentIndexEnd = function (alert) {
      var p = (alert && alert.alert_parameters) || {};
      return Number(p.prevent_zero_index_alert) === 1 && Number(p.current_count) === 0;
    };
    P.onUpdatedAlertList = function (json) {
      var self = this;
      var data = this._parse(json) || {};
      var list = [];
      (data.alerts || []).forEach(function (alert) {
        if (!alert || self.isSilentIndexEnd(alert)) return;
        if (SINGLE_INSTANCE.indexOf(alert.alert_id) >= 0 &&
            list.some(function (a) { return a.alert_id === alert.alert_id; })) return;
        var i = list.findIndex(function (a) { return a.id === alert.id; });
        if (i >= 0) list[i] = alert; else list.push(alert);
      });
      this.alertList = list;
      this._publishList();
    };
    P.isValidAlert = function (alert) {
      if (!alert) return false;
      if (alert.alert_style === 5) return true;
      var p = alert.alert_parameters || {};
      if (has(p, 'progress_bytes_current') && has(p, 'progress_bytes_total')) {
        return Number(p.progress_bytes_current) <= Number(p.progress_bytes_total) && Number(p.progress_bytes_total) !== 0;
      }
      return true;
    };
    P.storeAlert = function (alert) {
      if (this.isSilentIndexEnd(alert)) {
        this.removeAlert(alert);
        this._publishList();
        return;
      }
      if (!this.allowStorageByAlertId(alert)) return;
      this.removeAlert(alert);
      this.alertList.push(alert);
      this._publishList();
    };
    P.removeAlert = function (alert) {
      this.alertList = this.alertList.filter(function (a) { return a.id !== alert.id; });
    };
    P.checkZeroUploads = function (alert) {
      var p = alert.alert_parameters || {};
      return alert.alert_id === 'SS154' && Number(p.current_file_count) === 0 && Number(p.total_file_count) === 0;
    };
    P.allowDisplayOfNotification = function (alert) {
      return NOTIFICATION_CODES.indexOf(alert.alert_id) >= 0 && !this.checkZeroUploads(alert);
    };
    P.storeNotification = function (alert) {
      if (this.allowDisplayOfNotification(alert)) ZMR.publish(ZMR._k.MODE_ADD_NOTIFICATION, alert);
    };
    P.onDisplayAlert = function (json) {
      var data = this._parse(json) || {};
      var alert = data.alert;
      if (!this.isValidAlert(alert)) {
        this.log('WARNING: Alert Ignored. Invalid alert parameters values: ', alert);
        return;
      }
      this.storeAlert(alert);
      this.storeNotification(alert);
    };
    P.onAlertDeleted = function (uuid) {
      var before = this.alertList.length;
      this.removeAlert({ id: String(uuid) });
      if (this.alertList.length !== before) this._publishList();
    };
    P.onDeleteAllAlertsInUI = function () {
      this.alertList = [];
      this._publishList();
    };
    P.sendAlertResponse = function (alert, cta) {
      var s = this.service();
      if (s) s.AlertResponse(JSON.stringify(alert), JSON.stringify(cta));
    };
    P.deleteAlert = function (uuid) { var s = this.service(); if (s) s.DeleteAlert(uuid); };
    P.deleteAllAlerts = function () { var s = this.service(); if (s) s.DeleteAllAlerts(); };
    P.onSelectedAlertCta = function (data) {
      if (!data || !data.cta) return;
      var alert = this.getAlert(data.alert_uuid);
      var topic = data.cta.reply_topic;
      if (topic === TOPICS.BATCH) {
        var s = this.service();
        var uuid = '';
        try { uuid = JSON.parse(s.getUuid()).uuid; } catch (e) { uuid = ''; }
        ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.STORYTELLER, data: { batchId: data.cta.context,
          source: 'IMPORT_ALERT', previousApp: ZMR.getPluginName(), uuid: uuid } });
        // The storyteller's open, under the id it is handed (the page analytics rewrite the origin).
        var Common = ZMR.classes.KavexAnalyticsCommon;
        if (Common) {
          var analytics = new Common();
          analytics.sessionId = uuid;
          analytics.beginOpenVeduviruvuz(data.cta.action_origin_id, true);
        }
        return;
      }
      if (topic === TOPICS.URL) {
        var first = alert && alert.cta && alert.cta[0] ? alert.cta[0] : data.cta;
        KavexAlertModel.openUrl(first.context);
        return;
      }
      if (!alert) return;
      this.sendAlertResponse(alert, data.cta);
      if (PAUSE_RESUME.indexOf(topic) < 0) {
        this.removeAlert(alert);
        this._publishList();
      }
    };
    // Calls to action open web pages only over https.
    KavexAlertModel.openUrl = function (context) {
      var url = String(context || '').trim();
      // Only a bare address gets the scheme; "javascript:" and the like stay refused.
      if (url.indexOf('http') < 0 && !/^[a-z][a-z0-9+.-]*:(?!\d)/i.test(url)) url = 'https://' + url;
      if (!/^https:\/\//i.test(url)) {
        ZMR.log('WARNING: refusing to open a non-https call to action: ' + url);
        return false;
      }
      var host = ZMR.Interop();
      if (host && host.openUrl) host.openUrl(url);
      return true;
    };
    ns.KavexAlertModel = KavexAlertModel;
  });

  // Release notes come from the update server: only allow-listed markup enters the page.
  global.KavexSanitizeReleaseNotes = function (html) {
    var purify = global.DOMPurify;
    // An engine the sanitiser cannot run in would get the markup back unchanged: show it as text instead.
    if (!purify || typeof purify.sanitize !== 'function' || purify.isSupported !== true) {
      var div = document.createElement('div');
      div.textContent = String(html || '');
      return div.innerHTML;
    }
    return purify.sanitize(String(html || ''), { ALLOWED_TAGS: ['p', 'ul', 'ol', 'li', 'b', 'strong', 'i', 'em', 'br',
      'h1', 'h2', 'h3', 'h4', 'span', 'a'], ALLOWED_ATTR: ['href'], ALLOWED_URI_REGEXP: /^https:/i });
  };
})(window.KavexApp, window);
