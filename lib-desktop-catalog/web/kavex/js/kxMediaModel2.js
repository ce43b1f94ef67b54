// The media library's model: the cache of every medium the media service
// announced, its three sorted views, the selection, and the user's actions on
// media, passed to the page bridges.
(function (ZMR) {
  'use strict';

  function parse(json) {
    if (typeof json !== 'string') return json && typeof json === 'object' ? json : null;
    try { return JSON.parse(json); } catch (e) { return null; }
  }
  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

  ZMR.createClass('child', 'KavexMediaModel2', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexMediaConstants;
    var T = C.TOPICS;
    var K = ZMR._k;
    var ANSWERS = ['MediaInfo', 'RecentMedia', 'ExportMedia', 'AddMedia'];
    // The lists the page asks for in pages: each answer's request, and the view that shows it.
    var LISTS = { MediaInfo: 'getAllMedia', RecentMedia: 'getRecentlyAdded', ExportMedia: 'getVestraExports' };
    var VIEW_LIST = {};
    VIEW_LIST[C.VIEWS.ALL] = 'MediaInfo';
    VIEW_LIST[C.VIEWS.RECENT] = 'RecentMedia';
    VIEW_LIST[C.VIEWS.EXPORTS] = 'ExportMedia';

    function KavexMediaModel2() {
      Base.call(this);
      this.className = 'KavexMediaModel2';
      this.metadata = {};
      this.date_map = {};
      this.import_map = {};
      this.all_media = [];
      this.recently_added = [];
      this.vestra_exports = [];
      this.selectedMedia = [];
      this.current_view = C.VIEWS.ALL;
      this.current_filter = C.FILTERS.NONE;
      this.service_ready = false;
      // The cache differs from what was last published (nothing was yet).
      this.cache_changed = true;
      this.active_requests = { AddMedia: {}, MediaInfo: {}, RecentMedia: {}, ExportMedia: {}, initialized: false };
      this.active_requests.AddMedia[C.AUTOMATIC] = true;
      // Per list: the offset of its next page, whether there is one, whether the grid waits for it, and
      // the media its pages brought (a removal among them moves the next page's offset back).
      this.pages = {};
      Object.keys(LISTS).forEach(function (kind) { this.pages[kind] = this.firstPage(); }, this);
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      this.analytics = null;
      try {
        if (ns.KavexAnalyticsCommon) this.analytics = new ns.KavexAnalyticsCommon();
      } catch (e) {
        this.log('WARNING: no analytics: ' + e);
      }
      this.summarySession = null;
      this.initializeListeners();
      this.systemReady(true);
    }
    var P = KavexMediaModel2.prototype = Object.create(Base.prototype);
    P.constructor = KavexMediaModel2;

    P.initializeListeners = function () {
      var self = this;
      var media = this.MediaServiceAPI();
      var connect = function (obj, signal, fn) {
        if (obj && obj[signal] && obj[signal].connect) obj[signal].connect(fn);
      };
      connect(media, 'ServiceReady', function () { self.onServiceReady(); });
      ANSWERS.forEach(function (kind) {
        connect(media, kind, function (json) { self.onMediaAnswer(kind, json); });
      });
      connect(media, 'UpdateMedia', function (json) { self.onUpdateMedia(json); });
      connect(media, 'RemoveMedia', function (json) { self.onRemoveMedia(json); });
      connect(media, 'DeleteMediaFailed', function (json) { self.onDeleteMediaFailed(json); });
      connect(media, 'MediaSyncStatus', function (json) { self.onSyncStatus(json); });
      var folders = this.FolderServiceAPI();
      connect(folders, 'GetWatchFoldersListResponse', function (json) { self.onWatchFolders(json); });
      var devices = this.DeviceServiceAPI();
      connect(devices, 'ImportFinish', function (json) { self.onDeviceFinish(T.FINISH_ERROR_IMPORT, json); });
      connect(devices, 'DeleteFinish', function (json) { self.onDeviceFinish(T.FINISH_DELETE_ERROR, json); });
      var plugin = this.Plugin();
      connect(plugin, 'onPluginShow', function (json) { self.onPluginShow(json); });
      connect(plugin, 'onStartShutdown', function () { self.onStartShutdown(); });

      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(T.CHANGE_FILTER, function (f) { this.setFilter(f); });
      on(T.CHANGE_VIEW, function (v) { this.setView(v); });
      on(T.LOAD_MORE, function (d) { this.loadMore(d && d.view); });
      on(K.CLICK_MENU, this.onMenuClick);
      on(T.DELETE_MEDIA, this.onDeleteMedia);
      on(T.EDIT_WATCH_FOLDERS, this.requestWatchFolders);
      on(K.USER_OPEN_MEDIA, function (d) { this.openMedia(d); });
      on(K.USER_OPEN_MEDIA_IN_EDITOR, this.openInEditor);
      on(T.START_INDEXING, this.onStartIndexing);
      on(T.CANCEL_ADD_MEDIA, this.onCancelAddMedia);
      on(K.AUTH_TRANSITION, function () { if (this.service_ready) this.queryAll(); });
      on(T.SELECT_THUMBNAILS, this.onSelect);
      on(T.DOWNLOAD_MEDIA, this.onDownload);
      on(T.ADJUST_DATE_TIME, this.onAdjustDateTime);
      on(K.USER_CLICK_ALERT_CTA, this.onAlertCta);
      on(K.NETWORK_AVAILABLE, this.onNetwork);
    };

    // ---- records and the cache

    P.formatRecord = function (record) {
      var m = {};
      Object.keys(record).forEach(function (k) { m[k] = record[k]; });
      if (!m.zemi && m.guid) m.zemi = m.guid;
      m.date_unformatted = String(record.date || '');
      m.import_date_unformatted = String(record.import_date || '');
      m.date = m.date_unformatted.substring(0, 10);
      m.import_date = m.import_date_unformatted.substring(0, 10);
      if (m.type === 'photo' && m.subtype && m.subtype !== 'still' && m.subtype !== 'export') m.type = m.subtype;
      var lat = parseFloat(record.latMin);
      m.has_telemetry = isFinite(lat) && lat !== 0;
      if (typeof m.thumb_url === 'string') m.thumb_url = m.thumb_url.replace(/^file:\/\/\/+/, 'file:///');
      return m;
    };

    P.isExport = function (m) { return C.EXPORT_SUBTYPES.indexOf(m.subtype) >= 0; };
    P.isDownloaded = function (m) {
      if (/^http/.test(String(m.file_path || ''))) return false;
      return !m.is_proxy || Number(m.download_status) === K.PROXY_DOWNLOADED;
    };
    P.isCloud = function (m) { return !this.isDownloaded(m); };

    function addTo(map, day, zemi) { (map[day] || (map[day] = {}))[zemi] = true; }
    function removeFrom(map, day, zemi) {
      if (!map[day]) return;
      delete map[day][zemi];
      if (Object.keys(map[day]).length === 0) delete map[day];
    }
    function without(list, gone) { return list.filter(function (z) { return !gone[z]; }); }

    P.addToCache = function (records) {
      var self = this;
      var changed = false;
      var replaced = false;
      var added = [];
      (records || []).forEach(function (record) {
        if (!record || typeof record !== 'object' || record.state === 'duplicated') return;
        var m = self.formatRecord(record);
        if (!m.zemi) return;
        var old = self.metadata[m.zemi];
        if (old) {
          // A record that comes again leaves the days it was entered under.
          removeFrom(self.date_map, old.date, m.zemi);
          removeFrom(self.import_map, old.import_date, m.zemi);
          replaced = true;
          if (JSON.stringify(old) !== JSON.stringify(m)) self.cache_changed = true;
        } else {
          added.push(m.zemi);
          self.cache_changed = true;
        }
        self.metadata[m.zemi] = m;
        addTo(self.date_map, m.date, m.zemi);
        // Saved clips are added media like saved frames and stories: they show among the recently added.
        addTo(self.import_map, m.import_date, m.zemi);
        changed = true;
      });
      if (!changed) return false;
      // A few new media go into their places; anything else sorts the lists again.
      if (!replaced && added.length <= 16 && this.all_media.length > 0) {
        added.forEach(function (z) {
          self.insertSorted(self.all_media, z);
          if (self.isExport(self.metadata[z])) self.insertSorted(self.vestra_exports, z);
        });
        this.sortRecent();
      } else if (!replaced) {
        // An import's batch: sorted on its own and merged in, not the whole library sorted again.
        this.all_media = this.mergeSorted(this.all_media, added);
        this.vestra_exports = this.mergeSorted(this.vestra_exports,
          added.filter(function (z) { return self.isExport(self.metadata[z]); }));
        this.sortRecent();
      } else {
        Array.prototype.push.apply(this.all_media, added);
        Array.prototype.push.apply(this.vestra_exports, added.filter(function (z) { return self.isExport(self.metadata[z]); }));
        this.sortAll();
      }
      return true;
    };

    // list sorted by capture date, with new zemis: as sortByDate over the list followed by them.
    P.mergeSorted = function (list, fresh) {
      if (fresh.length === 0) return list;
      var md = this.metadata;
      var later = function (a, b) {  // a sorts after b
        var ma = md[a], mb = md[b];
        return ma.date !== mb.date ? ma.date < mb.date : ma.date_unformatted < mb.date_unformatted;
      };
      var sorted = this.sortByDate(fresh, 'date', 'date_unformatted');
      var out = new Array(list.length + sorted.length);
      var i = 0, j = 0, k = 0;
      while (i < list.length && j < sorted.length) out[k++] = later(sorted[j], list[i]) || !later(list[i], sorted[j]) ? list[i++] : sorted[j++];
      while (i < list.length) out[k++] = list[i++];
      while (j < sorted.length) out[k++] = sorted[j++];
      return out;
    };

    // After every zemi of equal date, as a later arrival would be sorted.
    P.insertSorted = function (list, zemi) {
      var md = this.metadata;
      var m = md[zemi];
      var lo = 0, hi = list.length;
      while (lo < hi) {
        var mid = (lo + hi) >> 1;
        var o = md[list[mid]];
        var before = o.date !== m.date ? o.date > m.date : o.date_unformatted >= m.date_unformatted;
        if (before) lo = mid + 1;
        else hi = mid;
      }
      list.splice(lo, 0, zemi);
    };

    // Days descending, then the full text descending; equal keys keep their order.
    P.sortByDate = function (list, dayKey, textKey) {
      var md = this.metadata;
      return list.map(function (z, i) { return [z, i]; }).sort(function (a, b) {
        var ma = md[a[0]], mb = md[b[0]];
        var da = ma[dayKey], db = mb[dayKey];
        if (da !== db) return da < db ? 1 : -1;
        var ta = ma[textKey], tb = mb[textKey];
        if (ta !== tb) return ta < tb ? 1 : -1;
        return a[1] - b[1];
      }).map(function (p) { return p[0]; });
    };

    P.sortAll = function () {
      this.all_media = this.sortByDate(this.all_media, 'date', 'date_unformatted');
      this.vestra_exports = this.sortByDate(this.vestra_exports, 'date', 'date_unformatted');
      this.sortRecent();
    };

    P.sortRecent = function () {
      var self = this;
      var days = Object.keys(this.import_map).sort();
      var latest = days[days.length - 1];
      var zemis = latest ? Object.keys(this.import_map[latest]) : [];
      // Keep the library's order among equal texts.
      var order = {};
      this.all_media.forEach(function (z, i) { order[z] = i; });
      zemis.sort(function (a, b) { return order[a] - order[b]; });
      this.recently_added = this.sortByDate(zemis, 'import_date', 'import_date_unformatted')
        .filter(function (z) { return !self.metadata[z].is_proxy; });
    };

    P.removeFromCache = function (zemis) {
      var self = this;
      var gone = {};
      this.forgetPaged(zemis || []);
      (zemis || []).forEach(function (z) {
        var m = self.metadata[z];
        if (!m) return;
        gone[z] = true;
        removeFrom(self.date_map, m.date, z);
        removeFrom(self.import_map, m.import_date, z);
        delete self.metadata[z];
      });
      if (Object.keys(gone).length === 0) return false;
      this.cache_changed = true;
      this.all_media = without(this.all_media, gone);
      this.vestra_exports = without(this.vestra_exports, gone);
      this.recently_added = without(this.recently_added, gone);
      this.sortRecent();
      return true;
    };

    // ---- publishing

    P.cacheView = function () {
      var self = this;
      return {
        getAllMedia: function () { return self.all_media.slice(); },
        getRecentlyAdded: function () { return self.recently_added.slice(); },
        getExports: function () { return self.vestra_exports.slice(); },
        getAllMetadata: function () { return self.metadata; },
        getItem: function (zemi) { return self.metadata[zemi]; },
        getVisibleItems: function () { return self.filterZemisByViewSettings(); },
        hasMore: function () { return self.hasMore(self.current_view); },
        view: self.current_view,
        filter: self.current_filter
      };
    };

    // Publishes only when the cache changed since the last publication. Told by each change, not
    // found by writing the whole cache out: an import's every batch would write the whole library.
    P.publishCache = function () {
      if (!this.cache_changed) return false;
      this.cache_changed = false;
      ZMR.publish(T.PUSH_MEDIA, this.cacheView());
      var menu = this.Menu();
      if (menu && menu.enableMenuItem) menu.enableMenuItem('selectAllMenuItem', this.filterZemisByViewSettings().length > 0);
      return true;
    };

    P.setting = function (key) {
      var v = this.channel ? this.channel.getValue(key) : undefined;
      return v === true || v === 'true';
    };

    P.listOf = function (view) {
      if (view === C.VIEWS.RECENT) return this.recently_added;
      if (view === C.VIEWS.EXPORTS) return this.vestra_exports;
      return this.all_media;
    };

    P.matchesFilter = function (m, filter) {
      var F = C.FILTERS;
      if (!filter || filter === F.NONE) return true;
      if (filter === F.HIGHLIGHTED) return Number(m.lumitag_count) > 0 || (Array.isArray(m.lumitags) && m.lumitags.length > 0);
      if (filter === F.PHOTOS) return ['photo', 'timelapse', 'burst'].indexOf(m.type) >= 0;
      if (filter === F.CLIPS) return m.subtype === 'clip';
      if (filter === F.VIDEOS) return m.type === 'video';
      return m.type === filter;
    };

    // The view's (or the given) zemis that the settings and the filter let through.
    P.filterZemisByViewSettings = function (list, hideUnavailable) {
      var self = this;
      var showUnavailable = !hideUnavailable && this.setting('ShowUnavailableMedia');
      var showCloud = this.setting('ShowCloudMedia');
      return (list || this.listOf(this.current_view)).filter(function (z) {
        var m = self.metadata[z];
        if (!m) return false;
        if (m.state === 'unavailable' && !showUnavailable) return false;
        if (!showCloud && self.isCloud(m)) return false;
        return self.matchesFilter(m, self.current_filter);
      });
    };

    P.setFilter = function (filter) {
      this.current_filter = filter || C.FILTERS.NONE;
      ZMR.publish(T.VIEW_CHANGED, { view: this.current_view, filter: this.current_filter });
    };
    P.setView = function (view) {
      if (view !== C.VIEWS.RECENT && view !== C.VIEWS.EXPORTS) view = C.VIEWS.ALL;
      this.current_view = view;
      ZMR.publish(T.VIEW_CHANGED, { view: this.current_view, filter: this.current_filter });
    };

    // ---- the media service

    P.firstPage = function () { return { next: 0, more: false, wanted: false, taken: {} }; };

    // The next page of one list: C.MEDIA_PAGE records from its offset.
    P.askPage = function (kind) {
      var media = this.MediaServiceAPI();
      if (!media) return;
      this.active_requests[kind][C.REQUEST_ID] = true;
      media[LISTS[kind]](C.REQUEST_ID, this.pages[kind].next, C.MEDIA_PAGE);
    };

    P.queryAll = function () {
      var media = this.MediaServiceAPI();
      if (!media || this.active_requests.initialized) return;
      this.active_requests.initialized = true;
      Object.keys(LISTS).forEach(function (kind) { this.askPage(kind); }, this);
    };

    P.onServiceReady = function () {
      this.service_ready = true;
      this.queryAll();
    };

    P.queryExports = function () {
      this.pages.ExportMedia = this.firstPage();
      this.askPage('ExportMedia');
    };

    // The view's list has more than the page holds.
    P.hasMore = function (view) { return this.pages[VIEW_LIST[view] || 'MediaInfo'].more; };

    // The grid shows the end of what the page holds: the view's next page, unless it is on its way.
    P.loadMore = function (view) {
      var kind = VIEW_LIST[view || this.current_view] || 'MediaInfo';
      var page = this.pages[kind];
      if (!page.more) return;
      page.wanted = true;
      if (!this.active_requests[kind][C.REQUEST_ID]) this.askPage(kind);
    };

    P.onMediaAnswer = function (kind, json) {
      var answer = parse(json);
      if (!answer || !Array.isArray(answer.media)) return;
      var id = answer.request_id;
      var active = this.active_requests[kind];
      if (!active[id]) return;
      var page = this.pages[kind];
      if (kind !== 'AddMedia') {
        active[id] = false;
        // The next page starts after the records this one covered in the library's order.
        page.next += C.MEDIA_PAGE;
        page.more = Number(answer.more) > 0;
        answer.media.forEach(function (r) { if (r && (r.zemi || r.guid)) page.taken[r.zemi || r.guid] = true; });
      }
      this.addToCache(answer.media);
      if (kind === 'MediaInfo') this.reportLibraryStart();
      var first = answer.media[0];
      if (kind === 'AddMedia' && first && this.isExport(first)) this.queryExports();
      var shown = this.publishCache();
      if (page && page.wanted) {
        // A page that showed nothing new does not end the grid's wait.
        page.wanted = page.more && !shown;
        if (page.wanted) this.askPage(kind);
      }
    };

    // Media gone from the library: pages after them start that much earlier.
    P.forgetPaged = function (zemis) {
      var pages = this.pages;
      Object.keys(pages).forEach(function (kind) {
        zemis.forEach(function (z) {
          if (!pages[kind].taken[z]) return;
          delete pages[kind].taken[z];
          pages[kind].next = Math.max(0, pages[kind].next - 1);
        });
      });
    };

    P.onUpdateMedia = function (json) {
      var self = this;
      var answer = parse(json);
      var records = answer && Array.isArray(answer.media) ? answer.media : (Array.isArray(answer) ? answer : []);
      var updated = [];
      records.forEach(function (record) {
        if (!record) return;
        var m = self.formatRecord(record);
        var old = self.metadata[m.zemi];
        if (!old) return;
        if (JSON.stringify(old) !== JSON.stringify(m)) self.cache_changed = true;
        if (old.date !== m.date) {
          removeFrom(self.date_map, old.date, m.zemi);
          addTo(self.date_map, m.date, m.zemi);
        }
        if (old.import_date !== m.import_date) {
          removeFrom(self.import_map, old.import_date, m.zemi);
          addTo(self.import_map, m.import_date, m.zemi);
        }
        self.metadata[m.zemi] = m;
        updated.push(m.zemi);
      });
      if (updated.length === 0) return;
      // Sorted also when no day changed: a new time within the same day moves the medium too.
      this.sortAll();
      ZMR.publish(T.UPDATE_METADATA, updated);
      this.publishCache();
    };

    P.onRemoveMedia = function (json) {
      var answer = parse(json);
      var records = answer && Array.isArray(answer.media) ? answer.media : [];
      var zemis = records.map(function (r) { return r && (r.zemi || r.guid); });
      if (this.removeFromCache(zemis)) this.publishCache();
    };

    // The media service kept the item (it says why): it comes back and the user is told.
    P.onDeleteMediaFailed = function (json) {
      var answer = parse(json);
      if (!answer || !Array.isArray(answer.media) || answer.media.length === 0) return;
      this.addToCache(answer.media);
      this.publishCache();
      ZMR.publish(T.DELETE_FAILED, { media: answer.media.map(function (r) { return r.zemi || r.guid; }),
        message: String(answer.message || '') });
    };

    P.onSyncStatus = function (json) {
      var s = parse(json);
      if (!s || !this.metadata[s.zemi]) return;
      var m = this.metadata[s.zemi];
      if (s.path) m.file_path = s.path;
      if (s.download_status !== undefined) m.download_status = s.download_status;
      this.cache_changed = true;
      ZMR.publish(T.UPDATE_SYNC, { zemi: s.zemi, download_status: m.download_status, path: m.file_path, count: s.count });
    };

    P.onNetwork = function (online) {
      var self = this;
      var changed = [];
      Object.keys(this.metadata).forEach(function (z) {
        var m = self.metadata[z];
        if (!self.isCloud(m)) return;
        var state = online ? 'available' : 'unavailable';
        if (m.state === state) return;
        m.state = state;
        changed.push(z);
      });
      if (changed.length) this.cache_changed = true;
      if (changed.length) ZMR.publish(T.UPDATE_METADATA, changed);
    };

    P.onDeviceFinish = function (topic, json) {
      var d = parse(json);
      if (!d || Number(d.error_code) !== C.ERROR_CAMERA_UNPLUGGED) return;
      ZMR.publish(topic, { device_id: d.device_id, error_code: Number(d.error_code) });
    };

    // ---- the user's actions

    P.recordsOf = function (list) {
      var self = this;
      return (list || []).map(function (x) { return typeof x === 'string' ? self.metadata[x] : (x && self.metadata[x.zemi]) || x; })
        .filter(function (m) { return m && m.zemi; });
    };

    P.onSelect = function (media) {
      this.selectedMedia = this.recordsOf(Array.isArray(media) ? media : (media && media.media) || []);
      var menu = this.Menu();
      if (menu && menu.selectThumbnails) {
        menu.selectThumbnails(this.selectedMedia.map(function (m) { return { zemi: m.zemi, path: m.file_path, type: m.type }; }));
      }
    };

    P.onDeleteMedia = function (data) {
      var records = this.recordsOf(data && data.media);
      if (records.length === 0) return;
      var media = this.MediaServiceAPI();
      if (media) media.deleteMedia(JSON.stringify(records.map(function (m) { return { zemi: m.zemi, file_path: m.file_path }; })));
      if (this.analytics) this.analytics.deleteMedia(records, data.action_origin_id);
      if (this.removeFromCache(records.map(function (m) { return m.zemi; }))) this.publishCache();
    };

    P.onDownload = function (data) {
      var self = this;
      var records = this.recordsOf(data && data.media ? data.media : this.selectedMedia)
        .filter(function (m) { return m.is_proxy && !self.isDownloaded(m); });
      if (records.length === 0) return;
      var zemis = records.map(function (m) { return m.zemi; });
      var media = this.MediaServiceAPI();
      if (media) media.downloadCloudMedia(JSON.stringify(zemis));
      ZMR.publish(T.DOWNLOAD, { media: zemis });
      if (this.analytics) this.analytics.downloadMedia(records, 'context_menu_click');
    };

    P.onAdjustDateTime = function (data) {
      var media = this.MediaServiceAPI();
      if (!media || !data || !data.dateTime || !Array.isArray(data.media)) return;
      media.changeMediaDateTime(String(data.dateTime), JSON.stringify(data.media));
    };

    P.requestWatchFolders = function () {
      var folders = this.FolderServiceAPI();
      if (folders) folders.GetWatchFolderListRequest();
    };
    P.onWatchFolders = function (json) {
      var d = parse(json);
      ZMR.publish(T.WATCH_FOLDER_DATA, { folders: d && Array.isArray(d.watch_folder_list) ? d.watch_folder_list : [] });
    };
    P.onStartIndexing = function (data) {
      var folders = this.FolderServiceAPI();
      if (folders && data && data.path) folders.IndexWatchFolder(String(data.path));
    };
    P.onCancelAddMedia = function (data) {
      var folders = this.FolderServiceAPI();
      if (folders && data && data.watch_reference_number !== undefined) {
        folders.DeleteWatchFolder(Number(data.watch_reference_number));
      }
    };

    P.onAlertCta = function (data) {
      var alert = data && (data.alert || data);
      if (!alert || alert.alert_id !== C.ALERT_SHOW_IN_LIBRARY) return;
      var cta = Array.isArray(alert.cta) ? alert.cta[0] : null;
      if (cta && cta.context) ZMR.publish(K.SCROLL_TO_MEDIA, { zemi: cta.context });
    };

    // Opens a medium in a player; options: autoplay, autorotate, clipmode, analyticsInfo.
    P.openMedia = function (data) {
      if (!data) return;
      var m = this.metadata[data.zemi];
      if (!m || m.state === 'unavailable') return;
      var cloud = this.isCloud(m);
      if (!cloud && this.channel) {
        var exists = this.channel.getValue(this.channel._k.FILE_AVAILABLE, [m.file_path]);
        if (exists === false) {
          m.state = 'unavailable';
          this.cache_changed = true;
          ZMR.publish(T.UPDATE_METADATA, [m.zemi]);
          ZMR.publish(K.USER_OPEN_MEDIA, { zemi: m.zemi, state: m.state, file_path: m.file_path, media: m });
          return;
        }
      }
      if (cloud && (m.type === 'burst' || m.type === 'timelapse')) {
        ZMR.publish(T.DOWNLOAD_MEDIA, { media: [m.zemi] });
        return;
      }
      var self = this;
      var context = this.filterZemisByViewSettings(undefined, true);
      ZMR.publish(K.SWITCH_APP, {
        target: cloud && m.type === 'video' ? ZMR.PLUGINS.OS_PLAYER : ZMR.PLUGINS.PLAYER,
        data: {
          zemi: m.zemi,
          current_context_zemis: context,
          current_context_metadata: context.map(function (z) { return self.metadata[z]; }),
          autoplay: data.autoplay === true, autorotate: data.autorotate === true, clipmode: data.clipmode === true,
          analyticsInfo: data.analyticsInfo || {}
        }
      });
    };

    P.openInEditor = function (data) {
      var self = this;
      var usable = function (z) {
        var m = self.metadata[z];
        return m && C.EDITABLE_TYPES.indexOf(m.type) >= 0 && m.state !== 'unavailable';
      };
      var given = data && Array.isArray(data.media) && data.media.length ? this.recordsOf(data.media) : this.selectedMedia;
      var selection = given.map(function (m) { return m.zemi; });
      var payload = { selection: selection, previous_plugin: ZMR.PLUGINS.MEDIA_LIBRARY,
        analytics_session_id: this.analytics ? this.analytics.sessionId : '' };
      if (selection.length) {
        payload.media = selection.filter(usable);
        payload.source = 'SELECTED_MEDIA';
      } else {
        payload.media = this.recently_added.filter(usable).slice(0, C.MAX_RECENTLY_ADDED);
        payload.source = 'RECENTLY_ADDED';
      }
      ZMR.publish(K.SWITCH_APP, { target: ZMR.PLUGINS.STORYTELLER, data: payload });
      if (this.analytics) this.analytics.beginOpenVeduviruvuz(data && data.origin, false);
    };

    P.first = function () { return this.selectedMedia[0]; };

    P.openShare = function (destination) {
      if (window.KavexShareDialog && typeof window.KavexShareDialog.open === 'function') {
        window.KavexShareDialog.open(this.selectedMedia, ZMR.PLUGINS.MEDIA_LIBRARY, destination);
      }
    };

    P.onMenuClick = function (data) {
      var id = data && data.action && data.action.objectName;
      var first = this.first();
      var system = this.System();
      var media = this.MediaServiceAPI();
      var settings = this.AppSettings();
      var sizes = { largeThumbnailsMenuItem: C.THUMB_SIZES.LARGE, normalThumbnailsMenuItem: C.THUMB_SIZES.MEDIUM,
        smallThumbnailsMenuItem: C.THUMB_SIZES.SMALL };
      var shares = { FacebookMenuItem: 'facebook', YouTubeMenuItem: 'youtube', PrivateLinkMenuItem: 'privatelink' };
      switch (id) {
      case 'selectAllMenuItem':
        ZMR.publish(T.GRID_REFRESH, { select_all: true });
        break;
      case 'showUnavailableMenuItem':
        if (settings && settings.SetShowUnavailableMedia) settings.SetShowUnavailableMedia(!this.setting('ShowUnavailableMedia'));
        this.cacheSetting('ShowUnavailableMedia');
        ZMR.publish(T.GRID_REFRESH, {});
        break;
      case 'showCloudMediaMenuItem':
        if (settings && settings.SetShowCloudMedia) settings.SetShowCloudMedia(!this.setting('ShowCloudMedia'));
        this.cacheSetting('ShowCloudMedia');
        ZMR.publish(T.GRID_REFRESH, {});
        break;
      case 'importMediaMenuItem':
        ZMR.publish(T.EDIT_WATCH_FOLDERS, {});
        break;
      case 'openInEditorMenuItem':
      case 'editorViewMenuItem':
        this.openInEditor({ origin: 'KavexMenu' });
        break;
      case 'adjustDateTimeMenuItem':
        if (first) ZMR.publish(T.DISPLAY_ADJUST_DATE_TIME, { media: this.selectedMedia });
        break;
      case 'showInfoMenuItem':
        if (first) this.showInfo(first);
        break;
      case 'showInFinderMenuItem':
        if (first && system && system.showInFolder) {
          system.showInFolder(first.file_path);
          if (this.analytics) this.analytics.showMediaInFolder('ml_view_menu');
        }
        break;
      case 'deleteMenuItem':
        if (first) ZMR.publish(T.CLICK_DELETE_MENU, { media: this.selectedMedia, action_origin_id: 'delete_menu_item' });
        break;
      case 'playPauseMenuItem':
        if (first) this.openMedia({ zemi: first.zemi, autoplay: first.type !== 'photo' });
        break;
      case 'clipMenuItem':
        if (first) this.openMedia({ zemi: first.zemi, clipmode: true });
        break;
      case 'rotateMenuItem':
        if (first) this.openMedia({ zemi: first.zemi, autorotate: true });
        break;
      case 'checkCloudMediaMenuItem':
        if (media) media.CheckForNewCloudMedia();
        break;
      default:
        if (has(sizes, id)) ZMR.publish(T.ZOOM_MEDIA, { normalized_thumb_size: sizes[id] });
        else if (has(shares, id)) this.openShare(shares[id]);
      }
    };

    // The settings cache follows a toggle at once; the host's announcement confirms it later.
    P.cacheSetting = function (key) {
      var settings = this.AppSettings();
      if (!this.channel || !settings) return;
      var props = { ShowUnavailableMedia: 'show_unavailable', ShowCloudMedia: 'show_cloud' };
      var update = {};
      update[key] = settings[props[key]] === true;
      this.channel.updateSettingsCache(update);
    };

    P.showInfo = function (m) {
      var time = ns.KavexTime ? ns.KavexTime.getInstance() : null;
      ZMR.publish(T.SHOW_INFO, { media: m, duration_formatted: time ? time.formatSeconds(m.duration) : '' });
    };

    // The context menu's items for a selection: {id: {enabled, visible}}.
    P.contextMenuItems = function (records, vestraInstalled) {
      var self = this;
      var list = records || [];
      var many = list.length > 1;
      var cloudPending = list.some(function (m) { return m.is_proxy && !self.isDownloaded(m); });
      var anyDownloaded = list.some(function (m) { return self.isDownloaded(m); });
      return {
        show_info: { enabled: !many, visible: true },
        view: { enabled: !many, visible: true },
        share: { enabled: anyDownloaded, visible: true },
        show_in_folder: { enabled: !many && !cloudPending && anyDownloaded, visible: true },
        open_in_editor: { enabled: true, visible: true },
        open_in_vestra: { enabled: anyDownloaded, visible: vestraInstalled === true },
        delete: { enabled: true, visible: true },
        download: { enabled: cloudPending, visible: cloudPending }
      };
    };

    // ---- show, shutdown and the library summary

    P.onPluginShow = function (json) {
      var config = parse(json) || {};
      var menu = this.Menu();
      if (menu && menu.setCatalogMenuOptions) menu.setCatalogMenuOptions({ thumb_count: this.filterZemisByViewSettings().length });
      if (this.analytics) this.analytics.beginSession(this.analytics.k.ML_EVENT_CATEGORY);
      if (config.previous_plugin === ZMR.PLUGINS.STORYTELLER && config.uuid && this.analytics) {
        this.analytics.endExitVeduviruvuz(config.uuid, String(config.keep_story));
      }
      var share = this.ShareServiceAPI();
      if (share && share.ResumeUploads) share.ResumeUploads();
      var media = this.MediaServiceAPI();
      if (media && media.ResumeSync) media.ResumeSync();
    };

    P.librarySummary = function (records) {
      var names = { still: ['Pictures', 'Picture'], video: ['Videos', 'Video'], timelapse: ['TimeLapse', 'TimeLapse'],
        burst: ['Burst', 'Burst'], chaptered: ['ChapterVideo', 'ChapterVideo'], looping: ['LoopingVideo', 'LoopingVideo'] };
      var out = { totalBytes: 0, totalCloudBytes: 0 };
      Object.keys(names).forEach(function (sub) {
        var n = names[sub];
        out['total' + n[0]] = 0;
        out['totalCloud' + (sub === 'looping' ? 'LoopingVideos' : n[0])] = 0;
        out['total' + n[1] + 'Highlights'] = 0;
        out['totalCloud' + n[1] + 'Highlights'] = 0;
      });
      records.forEach(function (m) {
        var cloud = !!m.is_proxy || /^http/.test(String(m.file_path || ''));
        var size = Number(m.file_size) || 0;
        if (cloud) out.totalCloudBytes += size; else out.totalBytes += size;
        var n = names[m.subtype];
        if (!n) return;
        var count = cloud ? 'totalCloud' + (m.subtype === 'looping' ? 'LoopingVideos' : n[0]) : 'total' + n[0];
        out[count]++;
        out[(cloud ? 'totalCloud' : 'total') + n[1] + 'Highlights'] += Number(m.lumitag_count) || 0;
      });
      return out;
    };

    P.allRecords = function () {
      var md = this.metadata;
      return Object.keys(md).map(function (z) { return md[z]; });
    };

    P.reportLibraryStart = function () {
      if (!this.analytics || this.summarySession) return;
      this.summarySession = this.analytics.beginSession(this.analytics.k.ML_START);
      var payload = this.librarySummary(this.allRecords());
      payload.session_id = this.summarySession;
      this.analytics.send(this.analytics.k.ML_START, payload);
    };

    P.onStartShutdown = function () {
      if (!this.analytics) return;
      var payload = this.librarySummary(this.allRecords());
      payload.session_id = this.summarySession || this.analytics.beginSession(this.analytics.k.ML_START);
      this.analytics.send(this.analytics.k.ML_FINISH, payload);
    };

    ns.KavexMediaModel2 = KavexMediaModel2;
  });
})(window.KavexApp);
