// The media grid: an endlessly scrolling grid of thumbnails under day headers,
// holding a bounded window of the visible media, with selection and the
// context menu request. Texts from records enter the DOM as text only.
(function (ZMR) {
  'use strict';
  var PREFIX = 'qrc-media:/kavex/html/';

  ZMR.createClass('child', 'KavexUIMediaGrid2', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexMediaConstants;
    var T = C.TOPICS;
    var K = ZMR._k;

    function strings() { return ZMR.getLocalizedStrings('KavexCatalogPlugin') || {}; }
    function str(section, key, fallback) {
      var s = strings()[section];
      return s && typeof s[key] === 'string' ? s[key] : fallback;
    }

    function KavexUIMediaGrid2(id) {
      var self = this;
      this.className = 'KavexUIMediaGrid2';
      this.eventsOfInterest = [];
      this.template = { LOADING: str('MEDIA_GRID', 'LOADING', 'Loading Media') };
      Base.call(this, id, PREFIX);
      this.cache = null;
      this.visible = [];
      this.start = 0;
      this.end = 0;
      this.selected = {};
      this.thumbSize = C.THUMB_SIZES.MEDIUM;
      this.view = C.VIEWS.ALL;
      this._layoutTimer = null;
      ZMR.subscribe(T.PUSH_MEDIA, function (cache) { self.takeCache(cache); });
      ZMR.subscribe(T.VIEW_CHANGED, function (v) { self.view = v.view; self.rebuild(true); });
      ZMR.subscribe(T.UPDATE_METADATA, function () { self.rebuild(false); });
      ZMR.subscribe(T.UPDATE_SYNC, function (s) { self.updateThumb(s.zemi); });
      ZMR.subscribe(T.GRID_REFRESH, function (d) {
        if (d && d.select_all) self.selectAll();
        else self.rebuild(false);
      });
      ZMR.subscribe(T.ZOOM_MEDIA, function (d) { self.setThumbSize(d && d.normalized_thumb_size); });
      ZMR.subscribe(K.SCROLL_TO_MEDIA, function (d) { if (d) self.scrollToMedia(d.zemi); });
    }
    var P = KavexUIMediaGrid2.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIMediaGrid2;

    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var self = this;
      var el = this.domElement();
      if (!el) return;
      this.scroller = el.querySelector('.media-grid') || el;
      this.items = el.querySelector('.media-grid--items') || el;
      this.scroller.addEventListener('scroll', function () { self.onScroll(); });
      this.items.addEventListener('click', function (e) { self.onItemsClick(e); });
      this.items.addEventListener('dblclick', function (e) { self.onItemsDoubleClick(e); });
      this.items.addEventListener('contextmenu', function (e) { self.onItemsContextMenu(e); });
      if (this.cache) this.rebuild(true);
    };

    P.takeCache = function (cache) {
      this.cache = cache;
      this.rebuild(false);
    };

    // The visible list changed: keep the window where it was unless asked to go to the top.
    P.rebuild = function (toTop) {
      if (!this.cache) return;
      this.visible = this.cache.getVisibleItems();
      var keep = {};
      this.visible.forEach(function (z) { keep[z] = true; });
      var self = this;
      Object.keys(this.selected).forEach(function (z) { if (!keep[z]) delete self.selected[z]; });
      if (toTop) this.start = 0;
      this.start = Math.max(0, Math.min(this.start, this.visible.length - 1));
      this.end = Math.min(this.visible.length, this.start + C.GRID_MAX_THUMBNAILS);
      this.render();
      // A view that does not fill the grid asks for more of its list.
      if (this.end >= this.visible.length) this.wantMore();
    };

    // The grid shows the last medium the page holds: the next page of the view's list, when there is one.
    P.wantMore = function () {
      if (this.cache && this.cache.hasMore && this.cache.hasMore()) ZMR.publish(T.LOAD_MORE, { view: this.view });
    };

    P.stepSize = function () {
      var steps = C.GRID_SMALL_STEPS;
      for (var i = 0; i < steps.length; i++) if (this.thumbSize <= steps[i]) return Math.round(C.GRID_STEP / steps[i]);
      return C.GRID_STEP;
    };

    P.columns = function () {
      if (this._columns) return this._columns;
      var width = this.scroller ? this.scroller.clientWidth : 0;
      var rem = parseFloat(window.getComputedStyle(document.documentElement).fontSize) || 16;
      var thumb = (7.5 + 7.5 * this.thumbSize) * rem;
      this._columns = Math.max(1, Math.floor(width / thumb));
      return this._columns;
    };

    // Whole rows at a time.
    P.rowStep = function () {
      var cols = this.columns();
      return Math.max(cols, Math.ceil(this.stepSize() / cols) * cols);
    };

    P.onScroll = function () {
      var s = this.scroller;
      var range = s.scrollHeight - s.clientHeight;
      this.scrolledTo(range > 0 ? s.scrollTop / range : 0);
      this.scheduleLayout();
    };

    // fraction: the scroll position over the scrollable height (0 to 1).
    P.scrolledTo = function (fraction) {
      var max = C.GRID_MAX_THUMBNAILS;
      var n = this.rowStep();
      if (fraction > C.GRID_LOAD_END && this.end >= this.visible.length) this.wantMore();
      if (fraction > C.GRID_LOAD_END && this.end < this.visible.length) {
        var end = Math.min(this.visible.length, this.end + n);
        this.appendRange(this.end, end);
        this.end = end;
        if (this.end - this.start > max) {
          this.dropFirst(this.end - max - this.start);
          this.start = this.end - max;
        }
        return true;
      }
      if (fraction < C.GRID_LOAD_START && this.start > 0) {
        var start = Math.max(0, this.start - n);
        this.prependRange(start, this.start);
        this.start = start;
        if (this.end - this.start > max) {
          this.dropLast(this.end - this.start - max);
          this.end = this.start + max;
        }
        return true;
      }
      return false;
    };

    // A day's header and the row of its thumbnails.
    P.makeGroup = function (m) {
      var header = this.dayHeader(m);
      var h = document.createElement('div');
      h.className = 'media-grid--day';
      h.setAttribute('data-day', header.day);
      h.innerHTML = header.html;
      var row = document.createElement('div');
      row.className = 'media-grid--row';
      row.setAttribute('data-day', header.day);
      return [h, row];
    };

    P.thumbAt = function (i) {
      var m = this.cache.getItem(this.visible[i]);
      if (!m) return null;
      var thumb = this.makeThumb(m);
      thumb.setAttribute('data-index', String(i));
      return { m: m, el: thumb };
    };

    P.appendRange = function (from, to) {
      var row = this.items.lastElementChild;
      for (var i = from; i < to; i++) {
        var t = this.thumbAt(i);
        if (!t) continue;
        if (!row || row.getAttribute('data-day') !== this.dayOf(t.m)) {
          var g = this.makeGroup(t.m);
          this.items.appendChild(g[0]);
          this.items.appendChild(g[1]);
          row = g[1];
        }
        row.appendChild(t.el);
      }
    };

    P.prependRange = function (from, to) {
      var row = this.items.firstElementChild ? this.items.firstElementChild.nextElementSibling : null;
      for (var i = to - 1; i >= from; i--) {
        var t = this.thumbAt(i);
        if (!t) continue;
        if (!row || row.getAttribute('data-day') !== this.dayOf(t.m)) {
          var g = this.makeGroup(t.m);
          this.items.insertBefore(g[1], this.items.firstChild);
          this.items.insertBefore(g[0], g[1]);
          row = g[1];
        }
        row.insertBefore(t.el, row.firstChild);
      }
    };

    // Removes count thumbnails from one end, and the days left empty.
    P.dropEnd = function (count, fromStart) {
      while (count > 0) {
        var row = fromStart ? this.items.firstElementChild && this.items.firstElementChild.nextElementSibling
          : this.items.lastElementChild;
        if (!row) return;
        var thumb = fromStart ? row.firstElementChild : row.lastElementChild;
        if (thumb) {
          row.removeChild(thumb);
          count--;
        }
        if (!row.firstElementChild) {
          this.items.removeChild(row.previousElementSibling);
          this.items.removeChild(row);
        }
      }
    };
    P.dropFirst = function (count) { this.dropEnd(count, true); };
    P.dropLast = function (count) { this.dropEnd(count, false); };

    P.scheduleLayout = function () {
      var self = this;
      if (this._layoutTimer) clearTimeout(this._layoutTimer);
      this._layoutTimer = setTimeout(function () { self._layoutTimer = null; self.applyThumbSize(); }, C.GRID_REFRESH_MS);
    };

    P.setThumbSize = function (size) {
      var v = Number(size);
      if (!(v > 0)) return;
      this.thumbSize = Math.min(1, v);
      this.scheduleLayout();
    };

    P.applyThumbSize = function () {
      var el = this.domElement();
      if (!el) return;
      this._columns = 0;
      var width = 7.5 + 7.5 * this.thumbSize;
      el.style.setProperty('--thumb-width', width + 'rem');
      el.style.setProperty('--thumb-height', (width * 9 / 16) + 'rem');
      el.classList.toggle('thumbs-tiny', this.thumbSize <= 0.01);
    };

    P.dayOf = function (m) { return this.view === C.VIEWS.RECENT ? m.import_date : m.date; };
    P.dayHeader = function (m) {
      var time = ns.KavexTime ? ns.KavexTime.getInstance() : null;
      var day = this.dayOf(m);
      var params = { DATE: time ? time.formatLongDate(day) : day, DAY: time ? time.dayOfWeek(day) : '' };
      var fmt = this.view === C.VIEWS.RECENT ? str('MEDIA_GRID', 'ADDED_ON', 'Added on {DATE}')
        : str('MEDIA_GRID', 'DATE_HEADER', '<b>{DAY}</b> {DATE}');
      return { day: day, html: ZMR.formatString(fmt, params) };
    };

    function text(tag, cls, value) {
      var e = document.createElement(tag);
      e.className = cls;
      e.textContent = value;
      return e;
    }

    P.makeThumb = function (m) {
      var t = document.createElement('div');
      t.className = 'media-thumb';
      t.setAttribute('data-zemi', m.zemi);
      if (m.state === 'unavailable') t.classList.add('unavailable');
      if (this.selected[m.zemi]) t.classList.add('selected');
      var src = String(m.thumb_url || '');
      if (/^(file:\/\/\/|https:\/\/)/.test(src)) {
        var img = document.createElement('img');
        img.className = 'media-thumb--img';
        img.setAttribute('alt', '');
        img.setAttribute('src', src);
        t.appendChild(img);
      }
      var icons = ZMR._k.ICONS;
      var icon = { video: icons.VIDEO, photo: icons.PHOTO, burst: icons.BURST, timelapse: icons.TIMELAPSE }[m.type];
      if (m.subtype === 'clip') icon = icons.CLIP;
      if (icon) t.appendChild(text('span', 'media-thumb--type ' + icon, ''));
      if (m.type === 'video' && Number(m.duration) > 0 && ns.KavexTime) {
        t.appendChild(text('span', 'media-thumb--duration', ns.KavexTime.getInstance().formatSeconds(m.duration)));
      }
      if (Number(m.lumitag_count) > 0) t.appendChild(text('span', 'media-thumb--highlights', String(m.lumitag_count)));
      if (m.is_proxy) t.appendChild(text('span', 'media-thumb--cloud ' + icons.CLOUD, ''));
      t.appendChild(text('span', 'media-thumb--name', String(m.file_name || '')));
      return t;
    };

    P.render = function (keepScroll) {
      if (!this.items) return;
      var el = this.domElement();
      var loading = el.querySelector('.media-grid--loading');
      if (loading) loading.style.display = 'none';
      var anchor = keepScroll ? this.items.querySelector('.media-thumb') : null;
      var anchorZemi = anchor ? anchor.getAttribute('data-zemi') : null;
      var anchorTop = anchor ? anchor.offsetTop - this.scroller.scrollTop : 0;
      this.items.textContent = '';
      this.appendRange(this.start, this.end);
      this.renderEmpty();
      if (anchorZemi) {
        var again = this.items.querySelector('[data-zemi="' + cssEscape(anchorZemi) + '"]');
        if (again) this.scroller.scrollTop = again.offsetTop - anchorTop;
      }
    };

    function cssEscape(v) { return String(v).replace(/["\\]/g, '\\$&'); }

    P.renderEmpty = function () {
      var box = this.domElement().querySelector('.media-grid--empty');
      if (!box) return;
      if (this.visible.length > 0) {
        box.style.display = 'none';
        return;
      }
      var s = strings().MEDIA_GRID || {};
      var key = { all_media: 'EMPTY_ALL', recently_added: 'EMPTY_RECENT', vestra_exports: 'EMPTY_EXPORTS' }[this.view];
      box.textContent = '';
      box.className = 'media-grid--empty kxl-empty';
      box.appendChild(text('span', 'media-grid--empty-icon icon ' + (this.view === C.VIEWS.EXPORTS ? 'icon-export' : 'icon-library'), ''));
      box.appendChild(text('h2', 'media-grid--empty-title', s[key] || ''));
      if (this.view === C.VIEWS.EXPORTS) {
        box.appendChild(text('p', 'media-grid--empty-text', s.EMPTY_EXPORTS_TEXT || ''));
      } else {
        box.appendChild(text('h3', 'media-grid--empty-camera', s.CONNECT_CAMERA || ''));
        var how = text('button', 'media-grid--show-how kxl-button', s.SHOW_ME_HOW || '');
        box.appendChild(how);
        box.appendChild(text('h3', 'media-grid--empty-folder', s.CHOOSE_FOLDER || ''));
        var add = text('button', 'media-grid--add-media kxl-button kxl-button--primary', s.ADD_MEDIA || '');
        add.addEventListener('click', function (e) { e.preventDefault(); ZMR.publish(T.EDIT_WATCH_FOLDERS, {}); });
        how.addEventListener('click', function (e) {
          e.preventDefault();
          ZMR.publish(T.SHOW_HOW_TO_CONNECT, {});
        });
        box.appendChild(add);
      }
      box.style.display = '';
    };

    P.updateThumb = function (zemi) {
      if (!this.items || !this.cache) return;
      var old = this.items.querySelector('[data-zemi="' + cssEscape(zemi) + '"]');
      var m = this.cache.getItem(zemi);
      if (!old || !m) return;
      var fresh = this.makeThumb(m);
      fresh.setAttribute('data-index', old.getAttribute('data-index'));
      old.parentNode.replaceChild(fresh, old);
    };

    // ---- selection

    P.thumbOf = function (target) {
      while (target && target !== this.items) {
        if (target.classList && target.classList.contains('media-thumb')) return target;
        target = target.parentNode;
      }
      return null;
    };

    P.selectedRecords = function () {
      var self = this;
      return this.visible.filter(function (z) { return self.selected[z]; })
        .map(function (z) { var m = self.cache.getItem(z); var r = {}; Object.keys(m).forEach(function (k) { r[k] = m[k]; }); r.path = m.file_path; return r; });
    };

    P.publishSelection = function () {
      var self = this;
      Array.prototype.forEach.call(this.items.querySelectorAll('.media-thumb'), function (t) {
        t.classList.toggle('selected', !!self.selected[t.getAttribute('data-zemi')]);
      });
      ZMR.publish(T.SELECT_THUMBNAILS, this.selectedRecords());
    };

    P.select = function (index, mode) {
      var zemi = this.visible[index];
      if (zemi === undefined) return;
      if (mode === 'toggle') {
        if (this.selected[zemi]) delete this.selected[zemi];
        else this.selected[zemi] = true;
      } else if (mode === 'range') {
        var nearest = -1;
        for (var d = 1; d < this.visible.length && nearest < 0; d++) {
          if (this.selected[this.visible[index - d]]) nearest = index - d;
          else if (this.selected[this.visible[index + d]]) nearest = index + d;
        }
        var from = nearest < 0 ? index : Math.min(nearest, index);
        var to = nearest < 0 ? index : Math.max(nearest, index);
        for (var i = from; i <= to; i++) {
          var m = this.cache.getItem(this.visible[i]);
          if (m && m.state !== 'unavailable') this.selected[this.visible[i]] = true;
        }
      } else {
        this.selected = {};
        this.selected[zemi] = true;
      }
      this.publishSelection();
    };

    P.selectAll = function () {
      var self = this;
      this.selected = {};
      this.visible.forEach(function (z) { self.selected[z] = true; });
      this.publishSelection();
    };

    P.clearSelection = function () {
      this.selected = {};
      this.publishSelection();
    };

    P.onItemsClick = function (e) {
      var t = this.thumbOf(e.target);
      if (!t) { this.clearSelection(); return; }
      var index = Number(t.getAttribute('data-index'));
      this.select(index, e.shiftKey ? 'range' : (e.ctrlKey || e.metaKey) ? 'toggle' : 'one');
    };

    P.onItemsDoubleClick = function (e) {
      var t = this.thumbOf(e.target);
      if (!t) return;
      var m = this.cache.getItem(t.getAttribute('data-zemi'));
      // The player starts a video by itself only when the user's "AutoPlayVideos" setting says so.
      if (m) ZMR.publish(K.USER_OPEN_MEDIA, { zemi: m.zemi, media: m, state: m.state, file_path: m.file_path });
    };

    P.onItemsContextMenu = function (e) {
      e.preventDefault();
      var t = this.thumbOf(e.target);
      if (!t) return;
      var zemi = t.getAttribute('data-zemi');
      var m = this.cache.getItem(zemi);
      if (!m || m.state === 'unavailable') return;
      if (!this.selected[zemi]) this.select(Number(t.getAttribute('data-index')), 'one');
      ZMR.publish(T.CONTEXT_MENU, { x: e.clientX, y: e.clientY, media: this.selectedRecords() });
    };

    P.scrollToMedia = function (zemi) {
      var index = this.visible.indexOf(zemi);
      if (index < 0) return;
      if (index < this.start || index >= this.end) {
        this.start = Math.max(0, index - Math.floor(C.GRID_MAX_THUMBNAILS / 2));
        this.end = Math.min(this.visible.length, this.start + C.GRID_MAX_THUMBNAILS);
        this.render();
      }
      var t = this.items.querySelector('[data-zemi="' + cssEscape(zemi) + '"]');
      if (t && t.scrollIntoView) t.scrollIntoView({ block: 'center' });
      this.select(index, 'one');
    };

    P.thumbnailCount = function () { return this.items ? this.items.querySelectorAll('.media-thumb').length : 0; };

    ns.KavexUIMediaGrid2 = KavexUIMediaGrid2;
  });
})(window.KavexApp);
