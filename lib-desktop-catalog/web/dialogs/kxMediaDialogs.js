// The media library's small dialogs: a medium's information, the date adjustment of a selection, the delete
// confirmation, the notice for a medium whose drive is not connected and the one for cloud media offline.
//
// Page use (after the framework scripts and kxDialogSupport.js):
//   KavexMediaDialogs.install({stringsFolder})  once, after the framework populated its classes (default folder
//                                               "qrc-media:/dialogs/"); returns the five dialogs
//   KavexMediaDialogs.showInfo(record)          = publish "userShowInfo" {media: record}
//   KavexMediaDialogs.showDate(records)         opens the date adjustment for these records
//   KavexMediaDialogs.showDelete(records, origin) = publish "userClickDeleteMenu" {media, action_origin_id}
//   KavexMediaDialogs.showMissing(record)       the notice for a medium whose drive is not connected
//   KavexMediaDialogs.showOffline()             = publish "proxyNoInternet"
//   KavexMediaDialogs.format                    the information texts (kind, resolution, fps, length, bitRate, size)
// Once installed the dialogs also follow the page's topics: "userShowInfo", "userDisplayAdjustDateTime" (with
// the media of the last "userSelectThumbnails", or of "modelSetSource" with one medium), "userClickDeleteMenu",
// "userOpenMedia" with an unavailable medium and "proxyNoInternet"; zemis are looked up in the last "modelPushMedia".
// They publish "userCloseInfo", "userDisplayAdjustDateTime", "userAdjustDateTime" {dateTime, media: zemis} and
// "userDeleteMedia" {media, action_origin_id}.
(function (ZMR, global) {
  'use strict';
  var S = global.KavexDialogSupport;
  var el = S.el;
  var T = {
    SHOW_INFO: 'userShowInfo', CLOSE_INFO: 'userCloseInfo', DISPLAY_DATE: 'userDisplayAdjustDateTime',
    ADJUST_DATE: 'userAdjustDateTime', SELECT: 'userSelectThumbnails', SET_SOURCE: 'modelSetSource',
    PUSH_MEDIA: 'modelPushMedia', CLICK_DELETE: 'userClickDeleteMenu', DELETE: 'userDeleteMedia',
    OPEN_MEDIA: 'userOpenMedia', PROXY_NO_INTERNET: 'proxyNoInternet', DELETE_FAILED: 'modelDeleteMediaFailed'
  };
  var NAME_LIMIT = 48;
  var FIRST_YEAR = 1990;
  // Sizes count in steps of 1000, as this desktop's file manager does: a "GB" is 10^9 bytes.
  var SIZE_STEP = 1000;

  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function isCloud(r) { return /^http/i.test(String((r && r.file_path) || '')); }
  function fileName(path) { var p = String(path || ''); return p.substring(p.lastIndexOf('/') + 1); }
  // Paths are shown readable; the record's own path is what goes back to the plug-in.
  function shown(path) { return ZMR.classes.KavexUrl.readablePath(path); }

  function kindOf(r) {
    var type = String(r.type || ''), sub = String(r.subtype || '');
    if (type === 'burst' || (type === 'photo' && sub === 'burst')) return 'burst';
    if (type === 'timelapse' || (type === 'photo' && sub === 'timelapse')) return 'timelapse';
    if (type === 'photo') return 'photo';
    return 'video';
  }
  var CODECS = { avc1: 'H264', hvc1: 'HEVC', hev1: 'HEVC' };

  var format = {
    kind: function (r, strings) {
      var k = { photo: 'TYPE.PHOTO', burst: 'TYPE.BURST', timelapse: 'TYPE.TIME_LAPSE', video: 'TYPE.VIDEO' }[kindOf(r)];
      var codec = CODECS[String(r.codec || '').toLowerCase()];
      return strings.get(k) + (codec ? ' ' + codec : '');
    },
    megapixels: function (r) { return (num(r.width) * num(r.height) / 1000000).toFixed(1) + ' MP'; },
    resolution: function (r) {
      var w = num(r.width), h = num(r.height), text;
      if (h <= 1440) text = h === 480 ? 'WVGA' : (w === 2704 ? '2.7K (17:9)' : w + 'x' + h);
      else if (w === 2704) text = h === 2028 ? '2.7K (4:3)' : '2.7K';
      else text = { 3840: '4K', 4096: '4K (17:9)', 4000: '4K (4:3)' }[w] || w + 'x' + h;
      return text + (r.is_broadlens === true || r.is_broadlens === 1 || r.is_broadlens === 'true' ? ' S' : '');
    },
    fps: function (r) {
      if (r.frame_rate === undefined || r.frame_rate === null || r.frame_scale === undefined || r.frame_scale === null ||
          !num(r.frame_rate)) return '';
      var v = num(r.frame_scale) / num(r.frame_rate);
      return (v === 12.5 ? '12.5' : String(Math.round(v))) + ' FPS';
    },
    // The analytics duration text is the one the dialog shows.
    length: function (seconds) {
      return ZMR.classes.KavexAnalytics.prototype.toTime.call(ZMR.classes.KavexAnalytics.prototype, seconds);
    },
    bitRate: function (r) {
      if (isCloud(r)) return '';
      var bits = num(r.bitrate);
      if (!bits && num(r.file_size_bytes) && num(r.duration)) bits = Math.round(num(r.file_size_bytes) * 8 / num(r.duration));
      if (bits <= 0) return '';
      var units = ['', 'K', 'M', 'G', 'T'];
      var i = Math.min(units.length - 1, Math.floor(Math.log(bits) / Math.log(1024)));
      return Math.round(bits / Math.pow(1024, i)) + ' ' + units[i] + 'b/s';
    },
    bytes: function (size, step) {
      var base = step || SIZE_STEP;
      var b = num(size);
      if (b <= 0) return '0 Byte';
      var units = ['Bytes', 'KB', 'MB', 'GB', 'TB'];
      var i = Math.min(units.length - 1, Math.floor(Math.log(b) / Math.log(base)));
      if (i === 0) return Math.round(b) + ' Bytes';
      var v = b / Math.pow(base, i);
      return (v >= 1000 ? String(Math.round(v)) : v.toPrecision(3)) + ' ' + units[i];
    },
    size: function (r, step) {
      var kind = kindOf(r);
      // A group (burst, time lapse, a recording kept in chapter files) is as large as all its files.
      if (kind === 'burst' || kind === 'timelapse' || (num(r.item_count) > 0 && num(r.total_size) > 0)) {
        return format.bytes(r.total_size, step);
      }
      var size = num(r.file_size_bytes) || num(r.file_size);
      return size ? format.bytes(size, step) : '';
    },
    created: function (r, strings) {
      var given = function (x) { return x !== undefined && x !== null && x !== ''; };
      // The library's records keep only the day in "date"; the recording time is in "date_unformatted".
      var v = given(r.timestamp) ? r.timestamp : given(r.date_unformatted) ? r.date_unformatted : r.date;
      if (typeof v === 'number') v = v < 100000000000 ? v * 1000 : v;
      var m = global.moment(v);
      if (v === undefined || v === null || v === '' || !m.isValid()) return strings.get('INFO.INVALID_DATE');
      var time = ZMR.classes.KavexTime.getInstance();
      return time.formatLongDate(m) + ' ' + m.locale(time.locale).format('LT');
    }
  };

  // What deleting the records does: local files go to the trash, cloud copies are deleted for good.
  format.deleteText = function (records) {
    var list = (records || []).filter(Boolean);
    var local = list.some(hasLocalFile), cloud = list.some(inCloud);
    var kind = local && cloud ? 'BOTH' : cloud ? 'CLOUD' : 'TRASH';
    return 'DELETE.TEXT_' + kind + (list.length > 1 ? '_SEVERAL' : '_ONE');
  };
  function hasLocalFile(r) { return !isCloud(r) && !(r.is_proxy === true && num(r.download_status) !== 2); }
  function inCloud(r) { return isCloud(r) || r.is_proxy === true || r.in_cloud === true; }

  // A long file name is cut after a whole word where it can be, and keeps its extension: kept so
  // on purpose, as an earlier issue asked, in place of a plain cut at 48 characters.
  format.fileName = function (name) {
    var text = String(name || '');
    if (text.length <= NAME_LIMIT) return text;
    var dot = text.lastIndexOf('.');
    var ext = dot > 0 && text.length - dot <= 6 ? text.substring(dot) : '';
    var room = NAME_LIMIT - ext.length - 1;
    var head = text.substring(0, room);
    var separator = /[\s_\-.,;\u2013\u2014]/;
    if (!separator.test(text.charAt(room))) {
      var whole = head.replace(/[^\s_\-.,;\u2013\u2014]+$/, '');
      if (whole.length >= room * 2 / 3) head = whole;
    }
    return head.replace(/[\s_\-.,;\u2013\u2014]+$/, '') + '\u2026' + ext;
  };

  // Records for what a topic names: records as given, zemis looked up in the last published media cache.
  function Lookup() { this.cache = null; }
  Lookup.prototype.record = function (item) {
    if (item && typeof item === 'object') return item;
    var c = this.cache;
    if (!c || item === undefined || item === null) return null;
    if (typeof c.getItem === 'function') { var r = c.getItem(item); if (r) return r; }
    return (c.metadata && c.metadata[item]) || null;
  };
  Lookup.prototype.records = function (payload) {
    var self = this;
    var list = Array.isArray(payload) ? payload
      : (payload && (payload.media || payload.selectedMedia || payload.selection || payload.zemis)) || [];
    if (!Array.isArray(list)) list = [list];
    return list.map(function (x) { return self.record(x); }).filter(function (r) { return !!r; });
  };

  function defineDialog(ns, name, setup) {
    var Base = ns.KavexUIBaseModal;
    function Dialog(id, strings, lookup) {
      this.className = name;
      this.strings = strings;
      this.lookup = lookup;
      this.parts = S.buildModal(id);
      Base.call(this, id);
      var self = this;
      this.parts.close.addEventListener('click', function (e) { e.preventDefault(); self.dismiss(); });
      setup.build.call(this);
    }
    var P = Dialog.prototype = Object.create(Base.prototype);
    P.constructor = Dialog;
    P.s = function (path, params) { return this.strings.get(path, params); };
    P.present = function () {
      S.localize(this.domElement(), this.strings);
      this.open();
    };
    P.dismiss = function () { this.close(); };
    Object.keys(setup).forEach(function (k) { if (k !== 'build') P[k] = setup[k]; });
    ns[name] = Dialog;
    return Dialog;
  }

  ZMR.createClass('grandchild', 'KavexMediaDialogs', function (ns) {
    defineDialog(ns, 'KavexUIMediaShowInfoModal', {
      build: function () {
        var self = this;
        this.parts.header.appendChild(S.tx('span', '', 'INFO.HEADER'));
        this.table = el('dl', 'media-info');
        this.parts.body.appendChild(this.table);
        this.rows = {};
        ['KIND', 'MEGAPIXELS', 'FRAMES', 'RESOLUTION', 'LENGTH', 'BITRATE', 'SIZE', 'CREATED', 'FILE'].forEach(function (k) {
          var row = el('div', 'media-info--row media-info--row-' + k.toLowerCase());
          row.appendChild(S.tx('dt', '', 'INFO.' + k));
          var value = el('dd', 'media-info--value');
          row.appendChild(value);
          self.table.appendChild(row);
          self.rows[k] = { row: row, value: value };
        });
        this.dateLink = el('a', 'media-info--date');
        this.dateLink.setAttribute('href', '#');
        this.dateLink.addEventListener('click', function (e) {
          e.preventDefault();
          self.dismiss();
          ZMR.publish(T.DISPLAY_DATE, {});
        });
        this.rows.CREATED.value.appendChild(this.dateLink);
        this.fileLink = el('a', 'media-info--file');
        this.fileLink.setAttribute('href', '#');
        this.fileLink.addEventListener('click', function (e) {
          e.preventDefault();
          var host = ZMR.Interop();
          if (host && host.showInFolder) host.showInFolder(self.path);
          if (self.analytics) self.analytics.showMediaInFolder('get_info');
        });
        this.rows.FILE.value.appendChild(this.fileLink);
        this.parts.footer.appendChild(S.button('BUTTON.CLOSE', 'kxl-button--primary media-info--close', function () { self.dismiss(); }));
        try { this.analytics = new ns.KavexAnalyticsCommon(); } catch (e) { this.analytics = null; }
      },
      set: function (key, text) {
        var r = this.rows[key];
        if (key !== 'CREATED' && key !== 'FILE') r.value.textContent = text || '';
        r.row.style.display = text ? '' : 'none';
      },
      showRecord: function (record) {
        if (!record) return;
        var photoView = kindOf(record) !== 'video';
        var fps = format.fps(record);
        this.set('KIND', format.kind(record, this.strings));
        this.set('MEGAPIXELS', photoView ? format.megapixels(record) : '');
        this.set('FRAMES', photoView && num(record.item_count) > 1 ? String(num(record.item_count)) : '');
        this.set('RESOLUTION', photoView ? '' : format.resolution(record) + (fps ? '\n' + fps : ''));
        this.set('LENGTH', photoView ? '' : format.length(record.duration));
        this.set('BITRATE', photoView ? '' : format.bitRate(record));
        this.set('SIZE', format.size(record));
        this.dateLink.textContent = format.created(record, this.strings);
        this.set('CREATED', this.dateLink.textContent);
        this.path = String(record.file_path || '');
        var name = isCloud(record) ? '' : format.fileName(shown(fileName(this.path)));
        this.fileLink.textContent = name;
        if (name) this.fileLink.setAttribute('title', shown(fileName(this.path))); else this.fileLink.removeAttribute('title');
        this.set('FILE', name);
        this.present();
      },
      dismiss: function () {
        if (!this.isOpen()) return;
        this.close();
        ZMR.publish(T.CLOSE_INFO, {});
      }
    });

    defineDialog(ns, 'KavexUIMediaAdjustDateTimeModal', {
      build: function () {
        var self = this;
        var b = this.parts.body;
        this.parts.header.appendChild(S.tx('span', '', 'DATE.HEADER'));
        this.subheading = el('p', 'date--subheading');
        b.appendChild(this.subheading);
        b.appendChild(S.tx('h3', '', 'DATE.ORIGINAL'));
        this.originalDate = el('span', 'date--original-date');
        this.originalTime = el('span', 'date--original-time');
        b.appendChild(this.originalDate);
        b.appendChild(this.originalTime);
        b.appendChild(S.tx('h3', '', 'DATE.ADJUSTED'));
        var input = function (cls, size) {
          var i = el('input', 'date--' + cls);
          i.setAttribute('type', 'text');
          i.setAttribute('maxlength', String(size));
          b.appendChild(i);
          return i;
        };
        this.month = input('month', 2);
        this.day = input('day', 2);
        this.year = input('year', 4);
        this.time = input('time', 8);
        ['input', 'keyup'].forEach(function (ev) {
          self.month.addEventListener(ev, function () { self.checkField(self.month, self.validMonth()); });
          self.day.addEventListener(ev, function () { self.checkDate(); });
          self.year.addEventListener(ev, function () { self.checkField(self.year, self.validYear()); });
        });
        this.time.addEventListener('change', function () { self.readTime(); });
        this.parts.footer.appendChild(S.button('BUTTON.CANCEL', 'date--cancel', function () { self.dismiss(); }));
        this.saveButton = S.button('BUTTON.SAVE', 'kxl-button--primary date--save', function () { self.save(); });
        this.parts.footer.appendChild(this.saveButton);
      },
      validMonth: function () {
        var v = this.month.value.trim();
        return /^\d{1,2}$/.test(v) && Number(v) >= 1 && Number(v) <= 12;
      },
      validYear: function () {
        var v = this.year.value.trim();
        return /^\d{4}$/.test(v) && Number(v) >= FIRST_YEAR && Number(v) <= new Date().getFullYear();
      },
      checkField: function (field, valid) {
        field.classList.toggle('is-error', !valid);
        if (!valid) this.saveButton.disabled = true;
        else this.checkDate();
      },
      checkDate: function () {
        var m = this.month.value.trim(), d = this.day.value.trim(), y = this.year.value.trim();
        var valid = /^\d{1,2}$/.test(m) && /^\d{1,2}$/.test(d) && this.validYear() &&
          global.moment(m + '/' + d + '/' + y, 'M/D/YYYY', true).isValid();
        this.day.classList.toggle('is-error', !valid && d !== '');
        this.saveButton.disabled = !valid;
        return valid;
      },
      // "hh:mm" or "h:mm", with or without AM/PM, or 24-hour "HH:mm"; the 24-hour text, or null.
      readTime: function () {
        var m = /^\s*(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s*$/.exec(this.time.value);
        var hours = m ? Number(m[1]) : -1, minutes = m ? Number(m[2]) : -1;
        var ok = !!m && minutes < 60 && (m[3] ? hours >= 1 && hours <= 12 : hours <= 23);
        if (ok && m[3]) hours = (hours % 12) + (/^[Pp]/.test(m[3]) ? 12 : 0);
        this.time.classList.toggle('is-error', !ok);
        this.time24 = ok ? (hours < 10 ? '0' : '') + hours + ':' + (minutes < 10 ? '0' : '') + minutes : null;
        return this.time24;
      },
      openFor: function (records) {
        var media = (records || []).slice();
        var when = function (r) { return global.moment(r.date_unformatted || r.date).valueOf() || 0; };
        if (media.length > 1 && !(when(media[0]) < when(media[media.length - 1]))) media.reverse();
        this.media = media;
        [this.month, this.day, this.year, this.time].forEach(function (f) { f.value = ''; f.classList.remove('is-error'); });
        this.originalDate.textContent = '';
        this.originalTime.textContent = '';
        this.saveButton.disabled = true;
        var first = media[0];
        if (first) {
          var m = global.moment(first.date_unformatted || first.date);
          if (m.isValid()) {
            this.originalDate.textContent = m.format('YYYY-MM-DD');
            this.originalTime.textContent = m.locale(ZMR.classes.KavexTime.getInstance().locale).format('LT');
            this.month.value = String(m.month() + 1);
            this.day.value = String(m.date());
            this.year.value = String(m.year());
            this.time.value = this.originalTime.textContent;
          }
        }
        this.subheading.textContent = media.length > 1 ? this.s('DATE.SUBHEADING_SEVERAL', { TOTAL: media.length })
          : this.s('DATE.SUBHEADING_ONE');
        this.present();
      },
      save: function () {
        if (!this.media || this.media.length === 0) { this.dismiss(); return; }
        if (!this.checkDate()) return;
        var time = this.readTime();
        if (!time) return;
        var pad = function (v) { v = String(Number(v)); return v.length < 2 ? '0' + v : v; };
        ZMR.publish(T.ADJUST_DATE, { dateTime: this.year.value.trim() + '-' + pad(this.month.value) + '-' +
          pad(this.day.value) + 'T' + time + ':00', media: this.media.map(function (r) { return r.zemi; }) });
        this.dismiss();
      }
    });

    defineDialog(ns, 'KavexUIMediaDeleteModal', {
      build: function () {
        var self = this;
        this.parts.header.appendChild(S.tx('span', '', 'DELETE.HEADER'));
        this.text = el('p', 'delete--text');
        this.parts.body.appendChild(this.text);
        this.parts.footer.appendChild(S.button('BUTTON.CANCEL', 'delete--cancel', function () { self.dismiss(); }));
        this.parts.footer.appendChild(S.button('DELETE.DELETE', 'kxl-button--destructive delete--confirm', function () { self.confirm(); }));
      },
      openFor: function (media, origin) {
        this.media = media || [];
        this.origin = origin;
        this.text.textContent = this.s(format.deleteText(this.media));
        this.present();
      },
      confirm: function () {
        this.dismiss();
        ZMR.publish(T.DELETE, { media: this.media, action_origin_id: this.origin });
      }
    });

    // A notice with one text and GOT IT: header from section.HEADER, classes prefix--text and prefix--ok.
    function defineNotice(name, section, prefix, textFor) {
      defineDialog(ns, name, {
        build: function () {
          var self = this;
          this.parts.header.appendChild(S.tx('span', '', section + '.HEADER'));
          this.text = el('p', prefix + '--text');
          this.parts.body.appendChild(this.text);
          this.parts.footer.appendChild(S.button('BUTTON.GOT_IT', 'kxl-button--primary ' + prefix + '--ok', function () { self.dismiss(); }));
        },
        openFor: function (subject) {
          this.text.textContent = textFor.call(this, subject);
          this.present();
        }
      });
    }

    defineNotice('KavexUIMediaMissingModal', 'MISSING', 'missing', function (record) {
      var path = String((record && record.file_path) || '');
      return this.s('MISSING.TEXT', { DRIVE_NAME: shown(path.substring(0, path.lastIndexOf('/') + 1)) });
    });
    // The media service's own words on why it kept an item.
    defineNotice('KavexUIMediaDeleteFailedModal', 'DELETE_FAILED', 'delete-failed', function (message) {
      return String(message || '');
    });

    defineDialog(ns, 'KavexUIMediaProxyDownloadNoInternetModal', {
      build: function () {
        var self = this;
        this.parts.header.appendChild(S.tx('span', '', 'OFFLINE.HEADER'));
        this.parts.body.appendChild(S.tx('p', 'offline--text', 'OFFLINE.TEXT'));
        this.parts.footer.appendChild(S.button('BUTTON.GOT_IT', 'kxl-button--primary offline--ok', function () { self.dismiss(); }));
      },
      openFor: function () { this.present(); }
    });
  });

  var installed = null;
  global.KavexMediaDialogs = {
    TOPICS: T,
    format: format,
    install: function (options) {
      if (installed) return installed;
      var o = options || {};
      var ns = ZMR.classes;
      S.addStyle('kavex-media-dialogs-style', '.media-info { margin: 0; } .media-info--row { display: flex; padding: 0.25rem 0; }' +
        '.media-info--row dt { flex: none; width: 9rem; margin-right: 1rem; color: var(--kx-text-muted); }' +
        '.media-info--row dd { flex: 1; min-width: 0; margin: 0; white-space: pre-line; overflow-wrap: break-word; word-wrap: break-word; }' +
        '.date--month, .date--day { width: 2.5rem; } .date--year { width: 4rem; } .date--time { width: 6rem; }' +
        '.date--original-date { margin-right: 1rem; }');
      var strings = new S.Strings('KavexMediaDialogs', o.stringsFolder || 'qrc-media:/dialogs/');
      strings.load();
      var lookup = new Lookup();
      var d = {
        info: new ns.KavexUIMediaShowInfoModal('kavex-media-info', strings, lookup),
        date: new ns.KavexUIMediaAdjustDateTimeModal('kavex-media-date', strings, lookup),
        remove: new ns.KavexUIMediaDeleteModal('kavex-media-delete', strings, lookup),
        missing: new ns.KavexUIMediaMissingModal('kavex-media-missing', strings, lookup),
        offline: new ns.KavexUIMediaProxyDownloadNoInternetModal('kavex-media-offline', strings, lookup),
        failed: new ns.KavexUIMediaDeleteFailedModal('kavex-media-delete-failed', strings, lookup)
      };
      var selection = [];
      ZMR.subscribe(T.PUSH_MEDIA, function (cache) { lookup.cache = cache; });
      ZMR.subscribe(T.SELECT, function (p) { selection = p; });
      ZMR.subscribe(T.SET_SOURCE, function (p) {
        var list = lookup.records(p && (p.media !== undefined ? p.media : p));
        if (list.length === 1) selection = list;
      });
      ZMR.subscribe(T.SHOW_INFO, function (p) {
        var m = p && p.media;
        d.info.showRecord(lookup.record(Array.isArray(m) ? m[0] : m));
      });
      ZMR.subscribe(T.DISPLAY_DATE, function () { d.date.openFor(lookup.records(selection)); });
      // The deletion goes out with the media exactly as they came.
      ZMR.subscribe(T.CLICK_DELETE, function (p) {
        var media = p && p.media;
        d.remove.openFor(Array.isArray(media) ? media : (media ? [media] : []), p && p.action_origin_id);
      });
      ZMR.subscribe(T.OPEN_MEDIA, function (p) {
        var r = lookup.record(p && (p.media || p.zemi));
        var state = (p && p.state) || (r && r.state);
        if (state === 'unavailable') d.missing.openFor(p && p.file_path ? p : r);
      });
      ZMR.subscribe(T.PROXY_NO_INTERNET, function () { d.offline.openFor(); });
      ZMR.subscribe(T.DELETE_FAILED, function (p) { d.failed.openFor(p && p.message); });
      installed = d;
      return d;
    },
    showInfo: function (record) { ZMR.publish(T.SHOW_INFO, { media: record }); },
    showDate: function (records) { if (installed) installed.date.openFor(records || []); },
    showDelete: function (records, origin) { ZMR.publish(T.CLICK_DELETE, { media: records || [], action_origin_id: origin }); },
    showMissing: function (record) { if (installed) installed.missing.openFor(record); },
    showOffline: function () { ZMR.publish(T.PROXY_NO_INTERNET, {}); }
  };
})(window.KavexApp, window);
