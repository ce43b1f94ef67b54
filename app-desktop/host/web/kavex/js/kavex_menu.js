// Page side of the menu bar: describes the standard catalogue to the host, keeps item state, handles clicks.
(function (ZMR) {
  'use strict';
  var EDIT_COMMANDS = { cutMenuItem: 12, copyMenuItem: 13, pasteMenuItem: 14, undoMenuItem: 15, deleteMenuItem: 42,
    selectAllMenuItem: 52 };
  var ALWAYS_ENABLED = ['minimizeMenuItem', 'zoomMenuItem', 'supportMenuItem', 'feedbackMenuItem', 'tutroialsMenuItem',
    'aboutMenuItem', 'refreshAuthTokensMenuItem', 'prefsMenuItem', 'exitMenuItem'];

  // The pages whose own models do not answer View > Media: the menu leads back to the library itself.
  var MEDIA_VIEW_HERE = ['KavexDevicesPlugin', 'KavexSettingsPlugin'];

  ZMR.createClass('base', 'KavexMenu', function (ns) {
    function KavexMenu() {
      var self = this;
      this.className = 'KavexMenu';
      this.isWindows = /Win/.test((window.navigator && navigator.userAgent) || '');
      this.menuConfig = [];
      this.settingCache = {};
      this.shortcuts = {};
      this.visible = true;
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      var timer = setInterval(function () {
        var strings = ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP);
        if (!strings) return;
        clearInterval(timer);
        self.strings = strings;
        try {
          self.connectSignals();
          self.createMenus();
        } catch (e) {
          ZMR.log('ERROR: cannot initialize menus: ' + e, self.className);
          window.alert('ERROR: cannot initialize menus: ' + e);
        }
      }, 10);
    }
    KavexMenu.EDIT_COMMANDS = EDIT_COMMANDS;
    KavexMenu.ALWAYS_ENABLED = ALWAYS_ENABLED;
    var P = KavexMenu.prototype;

    P.host = function () { return ZMR.Interop(); };
    // Desktop programs on Linux end their File menu with Quit.
    P.isLinux = function () {
      var host = this.host();
      return !this.isWindows && !!(host && typeof host.osName === 'function' && host.osName() === 'Linux');
    };

    P.connectSignals = function () {
      var self = this;
      var host = this.host();
      if (host) {
        if (host.MenusCreated) host.MenusCreated.connect(function (p) { self.initializeMenuSettings(p); });
        if (host.MenuSelected) host.MenuSelected.connect(function (p) { self.clickHandler(p); });
        if (host.EnableMenuItem) host.EnableMenuItem.connect(function (id, on) { self.enableMenuItem(id, on); });
      }
      var plugin = ZMR.getPluginObject();
      if (plugin && plugin.onPluginShow) plugin.onPluginShow.connect(function () { self.visible = true; });
      if (plugin && plugin.onPluginHide) plugin.onPluginHide.connect(function () { self.visible = false; });
    };

    P._t = function (section, key, fallback) {
      var s = this.strings || {};
      var v = s[section] && s[section][key];
      return typeof v === 'string' ? v : (fallback !== undefined ? fallback : key);
    };
    P._m = function (path) {
      var node = (this.strings || {}).MENU;
      String(path).split('.').forEach(function (p) { node = node ? node[p] : undefined; });
      return typeof node === 'string' ? node : path;
    };
    // An item whose label comes from MENU.<section>.<key>, with its shortcut from <key>_KEY when there is one.
    P._item = function (id, section, key, fixedShortcut, extra) {
      var item = { type: 'action', id: id, label: this._m(section + '.' + key) };
      var keyed = (this.strings && this.strings.MENU && this.strings.MENU[section] || {})[key + '_KEY'];
      var shortcut = fixedShortcut !== undefined ? fixedShortcut : keyed;
      if (typeof shortcut === 'string' && shortcut !== '') item.shortcut = shortcut;
      if (extra) Object.keys(extra).forEach(function (k) { item[k] = extra[k]; });
      return item;
    };

    P.standardCatalogue = function () {
      var w = this.isWindows;
      var sep = { type: 'separator' };
      var self = this;
      var share = function (id, key) { return { type: 'action', id: id, label: self._t('SHARE_DEST', key) }; };
      var file = [this._item('importMediaMenuItem', 'FILE', 'IMPORT', this._m(w ? 'FILE.IMPORT_KEY_WIN' : 'FILE.IMPORT_KEY_MAC')),
        this._item('openInEditorMenuItem', 'FILE', 'CREATE'), sep,
        this._item('exportToVestraMenuItem', 'FILE', 'VESTRA', 'Ctrl+Alt+E'), { type: 'submenu', id: 'shareMenu' }, sep,
        this._item('showInFinderMenuItem', 'FILE', w ? 'EXPLORER' : 'FINDER'), this._item('showInfoMenuItem', 'FILE', 'INFO'), sep,
        this._item('checkCloudMediaMenuItem', 'FILE', 'CLOUD_MEDIA_CHECK')];
      if (w) file.push(sep, this._item('exitMenuItem', 'FILE', 'EXIT', 'Ctrl+Q'));
      else if (this.isLinux()) file.push(sep, this._item('exitMenuItem', 'FILE', 'QUIT', 'Ctrl+Q'));
      // Only the other desktop system names these items itself; elsewhere they take the page's language.
      var fixedNames = !w && !this.isLinux();
      var prefs = this._item('prefsMenuItem', 'EDIT', 'PREFERENCES', 'Ctrl+,');
      if (fixedNames) prefs.label = 'Settings';
      var view = [this._item('mediaViewMenuItem', 'VIEW', 'MEDIA'), this._item('editorViewMenuItem', 'VIEW', 'CREATE'), sep,
        this._item('largeThumbnailsMenuItem', 'VIEW', 'LARGE', 'Ctrl+1'), this._item('normalThumbnailsMenuItem', 'VIEW', 'NORMAL', 'Ctrl+2'),
        this._item('smallThumbnailsMenuItem', 'VIEW', 'SMALL', 'Ctrl+3'), sep,
        this._item('musicTracksMenuItem', 'VIEW', 'TRACKS'), this._item('recentJamsMenuItem', 'VIEW', 'RECENT'), sep,
        this._item('showUnavailableMenuItem', 'VIEW', 'SHOW_UNAVAILABLE'), this._item('showCloudMediaMenuItem', 'VIEW', 'SHOW_CLOUD')];
      if (!w) view.push(sep, this._item('enterExitFullscreenMenuItem', 'VIEW', 'FULLSCREEN', 'Ctrl+Alt+F'));
      var help = [this._item('supportMenuItem', 'HELP', 'ONLINE', w ? 'F1' : ''), this._item('tutroialsMenuItem', 'HELP', 'TUTORIALS'),
        this._item('feedbackMenuItem', 'HELP', 'FEEDBACK'), this._item('aboutMenuItem', 'HELP', 'ABOUT')];
      if (fixedNames) help[3].label = 'About';
      var menus = [
        { type: 'submenu', id: 'shareMenu', label: this._m('FILE.SHARE'), children: [share('FacebookMenuItem', 'FACEBOOK'),
          share('YouTubeMenuItem', 'YOUTUBE'), share('PrivateLinkMenuItem', 'PRIVATELINK')] },
        { type: 'menu', id: 'fileMenu', label: this._m('FILE.LABEL'), children: file },
        { type: 'menu', id: 'editMenu', label: this._m('EDIT.LABEL'), children: [
          this._item('undoMenuItem', 'EDIT', 'UNDO', 'Ctrl+Z'), sep, this._item('cutMenuItem', 'EDIT', 'CUT', 'Ctrl+X'),
          this._item('copyMenuItem', 'EDIT', 'COPY', 'Ctrl+C'), this._item('pasteMenuItem', 'EDIT', 'PASTE', 'Ctrl+V'),
          this._item('deleteMenuItem', 'EDIT', 'DELETE', 'Del'), sep, this._item('selectAllMenuItem', 'EDIT', 'SELECT_ALL', 'Ctrl+A'),
          prefs] },
        { type: 'menu', id: 'mediaMenu', label: this._m('MEDIA.LABEL'), children: [
          this._item('adjustDateTimeMenuItem', 'MEDIA', 'DATE'), sep, this._item('playPauseMenuItem', 'MEDIA', 'PLAY', ' '),
          this._item('stepForwardMenuItem', 'MEDIA', 'STEP_FORWARD', 'k'), this._item('stepBackwardMenuItem', 'MEDIA', 'STEP_BACKWARD', 'j'),
          this._item('backToStartMenuItem', 'MEDIA', 'BACK_TO_START', 'B'),
          this._item('loopPlaybackMenuItem', 'MEDIA', 'LOOP', 'Ctrl+L', { checkable: true }), sep,
          this._item('highlightMenuItem', 'MEDIA', 'LUMITAG', 'H'), this._item('extractFrameMenuItem', 'MEDIA', 'EXTRACT_FRAME'),
          this._item('clipMenuItem', 'MEDIA', 'CLIP', 'Ctrl+T'), this._item('rotateMenuItem', 'MEDIA', 'ROTATE', 'Ctrl+R'), sep,
          this._item('nextItemMenuItem', 'MEDIA', 'NEXT', 'Right'), this._item('prevItemMenuItem', 'MEDIA', 'PREVIOUS', 'Left')] },
        { type: 'menu', id: 'viewMenu', label: this._m('VIEW.LABEL'), children: view }];
      if (!w) {
        menus.push({ type: 'menu', id: 'windowMenu', label: this._m('MAC.LABEL'), children: [
          this._item('minimizeMenuItem', 'MAC', 'MINIMIZE', 'Ctrl+M'), this._item('zoomMenuItem', 'MAC', 'ZOOM')] });
      }
      menus.push({ type: 'menu', id: 'helpMenu', label: fixedNames ? 'Help' : this._m('HELP.LABEL'), children: help });
      var host = this.host();
      if (host && host.useDebugMenu && host.useDebugMenu() === true) {
        menus.push({ type: 'menu', id: 'debugMenu', label: 'Debug', children: [
          { type: 'action', id: 'refreshAuthTokensMenuItem', label: 'Refresh Auth Tokens' }] });
      }
      return menus;
    };

    P.createMenus = function () {
      var self = this;
      this.menuConfig = this.standardCatalogue();
      this.menuConfig.forEach(function (menu) {
        (menu.children || []).forEach(function (c) { if (c.shortcut !== undefined) self.shortcuts[c.id] = c.shortcut; });
      });
      this.host().createMenus(JSON.stringify(this.menuConfig), ZMR.getPluginName());
    };

    P.getDefaultSettings = function () {
      var out = {};
      this.menuConfig.forEach(function (menu) {
        out[menu.id] = { id: menu.id, label: menu.label, enabled: true };
        (menu.children || []).forEach(function (c) {
          if (c.type !== 'action') return;
          out[c.id] = { id: c.id, label: c.label, enabled: ALWAYS_ENABLED.indexOf(c.id) >= 0 };
          if (Object.prototype.hasOwnProperty.call(c, 'checkable')) out[c.id].checked = false;
        });
      });
      return out;
    };

    P.initializeMenuSettings = function (payload) {
      var data;
      try { data = JSON.parse(payload); } catch (e) { return; }
      if (!data || data.request_id !== ZMR.getPluginName() || !(data.menu_count >= 1)) return;
      this.updateMenuSettings(this.getDefaultSettings(), true);
    };

    P.updateMenuSettings = function (settings, force) {
      if (!force && !this.visible) return;
      var self = this;
      var list = Object.keys(settings).map(function (key) {
        var item = settings[key];
        if (!item.id) item.id = key;
        return item;
      });
      this.host().updateMenus(JSON.stringify(list));
      list.forEach(function (item) {
        var cached = self.settingCache[item.id] || (self.settingCache[item.id] = {});
        Object.keys(item).forEach(function (k) { cached[k] = item[k]; });
      });
    };

    P.enableMenuItem = function (item, enabled) {
      var s = {};
      s[item] = { id: item, enabled: enabled === true };
      this.updateMenuSettings(s);
    };

    P.enableAllMenus = function (enable) {
      var ids = ['fileMenu', 'shareMenu', 'editMenu', 'mediaMenu', 'viewMenu', 'helpMenu'];
      if (!this.isWindows) ids.push('windowMenu');
      var s = {};
      ids.forEach(function (id) { s[id] = { id: id, enabled: enable }; });
      if (!this.isWindows) {
        s.prefsMenuItem = { id: 'prefsMenuItem', enabled: enable && ZMR.getPluginName() !== ZMR.PLUGINS.LOGIN };
      }
      this.updateMenuSettings(s);
    };

    P.enableShortcuts = function (enable) {
      var host = this.host();
      var self = this;
      Object.keys(this.shortcuts).forEach(function (id) {
        if (enable) host.restoreMenuShortcut(id, self.shortcuts[id]);
        else host.removeMenuShortcut(id);
      });
    };

    P.updatePlayMenuItemLabel = function (playing, stop) {
      var key = playing ? (stop ? 'MEDIA.STOP' : 'MEDIA.PAUSE') : 'MEDIA.PLAY';
      this.updateMenuSettings({ playPauseMenuItem: { id: 'playPauseMenuItem', label: this._m(key) } });
    };

    P._toggleLabel = function (id, showKey, hideKey, analyticId, flagName, flagWhenShowLabel) {
      var current = (this.settingCache[id] || {}).label;
      var nowShowLabel = current !== this._m(showKey);
      var s = {};
      s[id] = { id: id, label: this._m(nowShowLabel ? showKey : hideKey) };
      this.updateMenuSettings(s);
      var payload = {};
      payload[flagName] = nowShowLabel === flagWhenShowLabel;
      var host = this.host();
      setTimeout(function () { if (host) host.sendAnalytic(analyticId, JSON.stringify(payload)); }, 0);
    };
    // "Show ..." as the label means the media is hidden now.
    P.toggleUnavailableMediaMenuItemLabel = function () {
      this._toggleLabel('showUnavailableMenuItem', 'VIEW.SHOW_UNAVAILABLE', 'VIEW.HIDE_UNAVAILABLE',
        'menu_show_available_media', 'show_flag', false);
    };
    P.toggleCloudMediaMenuItemLabel = function () {
      this._toggleLabel('showCloudMediaMenuItem', 'VIEW.SHOW_CLOUD', 'VIEW.HIDE_CLOUD', 'menu_hide_cloud_media',
        'hide_flag', true);
    };

    P._setting = function (key) { return this.channel ? this.channel.getValue(key) : undefined; };
    P._enable = function (settings, ids, enabled) {
      ids.forEach(function (id) {
        var item = settings[id] || (settings[id] = { id: id });
        item.enabled = enabled;
      });
      return settings;
    };
    // A page's option set: the defaults, its own items, the setting-driven check and labels, applied after
    // the menu object has seen onPluginShow.
    P._applyPageOptions = function (enabled, adjust) {
      var self = this;
      var settings = this._enable(this.getDefaultSettings(), enabled, true);
      if (adjust) adjust(settings);
      if (settings.loopPlaybackMenuItem) settings.loopPlaybackMenuItem.checked = this._setting('LoopMediaPlayback') === true;
      if (settings.showUnavailableMenuItem) {
        settings.showUnavailableMenuItem.label = this._m(this._setting('ShowUnavailableMedia') === true
          ? 'VIEW.HIDE_UNAVAILABLE' : 'VIEW.SHOW_UNAVAILABLE');
      }
      if (settings.showCloudMediaMenuItem) {
        settings.showCloudMediaMenuItem.label = this._m(this._setting('ShowCloudMedia') === true
          ? 'VIEW.HIDE_CLOUD' : 'VIEW.SHOW_CLOUD');
      }
      setTimeout(function () { self.updateMenuSettings(settings); }, 0);
      return settings;
    };
    P._fullscreen = function () { return this.isWindows ? [] : ['enterExitFullscreenMenuItem']; };

    P.setHlsPlayerMenuOptions = function () {
      return this._applyPageOptions(['playPauseMenuItem', 'backToStartMenuItem', 'mediaViewMenuItem', 'loopPlaybackMenuItem',
        'openInEditorMenuItem', 'nextItemMenuItem', 'prevItemMenuItem'].concat(this._fullscreen()));
    };
    P.setOSPlayerMenuOptions = P.setHlsPlayerMenuOptions;

    P.setPlayerMenuOptions = function (data) {
      var source = (data && data.current_source) || {};
      var photo = source.type === 'photo';
      var local = String(source.file_path || '').indexOf('http') < 0;
      var ids = ['FacebookMenuItem', 'PrivateLinkMenuItem', 'deleteMenuItem', 'mediaViewMenuItem', 'highlightMenuItem',
        'showInfoMenuItem', 'openInEditorMenuItem', 'nextItemMenuItem', 'prevItemMenuItem', 'adjustDateTimeMenuItem'];
      if (!photo) ids = ids.concat(['playPauseMenuItem', 'backToStartMenuItem', 'loopPlaybackMenuItem', 'YouTubeMenuItem'], this._fullscreen());
      if (local) {
        ids.push('rotateMenuItem');
        if (!photo) ids = ids.concat(['clipMenuItem', 'stepForwardMenuItem', 'stepBackwardMenuItem', 'extractFrameMenuItem']);
      }
      return this._applyPageOptions(ids);
    };

    P.setCatalogMenuOptions = function (data) {
      var self = this;
      var ids = ['editorViewMenuItem', 'largeThumbnailsMenuItem', 'normalThumbnailsMenuItem', 'smallThumbnailsMenuItem',
        'importMediaMenuItem', 'checkCloudMediaMenuItem', 'showUnavailableMenuItem', 'showCloudMediaMenuItem'];
      if (data && data.thumb_count > 0) ids.push('openInEditorMenuItem', 'selectAllMenuItem');
      return this._applyPageOptions(ids, function (settings) {
        self._enable(settings, ['exportToVestraMenuItem', 'FacebookMenuItem', 'YouTubeMenuItem', 'PrivateLinkMenuItem',
          'loopPlaybackMenuItem'], false);
        if (self._setting('KavexVestraInstalled') === false) settings.exportToVestraMenuItem.visible = false;
      });
    };

    P.setVeduviruvuzMenuOptions = function (data) {
      var d = data || {};
      var ids = ['loopPlaybackMenuItem', 'mediaViewMenuItem'];
      if (d.undo && d.storyboard_view) ids.push('undoMenuItem');
      if (d.storyboard_view && d.has_moments && d.moment_is_selected) ids.push('deleteMenuItem');
      if (d.storyboard_view && d.has_moments) ids.push('playPauseMenuItem', 'backToStartMenuItem');
      if (d.storyboard_view) ids.push('stepForwardMenuItem', 'stepBackwardMenuItem');
      if (d.has_moments) ids.push('musicTracksMenuItem', 'recentJamsMenuItem');
      return this._applyPageOptions(ids);
    };

    // View > Media leads back to the library from the pages that have no other menu item of their own.
    P.setDeviceMenuOptions = function () { return this._applyPageOptions(['mediaViewMenuItem']); };
    P.setSettingsMenuOptions = P.setDeviceMenuOptions;
    P.setLoginMenuOptions = function () {
      var self = this;
      return this._applyPageOptions([], function (settings) { self._enable(settings, ['prefsMenuItem'], false); });
    };

    // Partial updates go out at once and leave every other item as it is.
    P._partial = function (ids, enabled) { this.updateMenuSettings(this._enable({}, ids, enabled)); };
    P.setTrimModeMenuOptions = function (isTrimMode) {
      this._partial(['clipMenuItem', 'rotateMenuItem', 'highlightMenuItem', 'extractFrameMenuItem'], !isTrimMode);
    };
    P.setBumpersMenuOptions = function (isBumperMode) {
      this._partial(['prefsMenuItem', 'mediaViewMenuItem', 'musicTracksMenuItem', 'recentJamsMenuItem', 'stepForwardMenuItem',
        'stepBackwardMenuItem', 'backToStartMenuItem'], !isBumperMode);
    };
    P.setMomentEditMenuOptions = function (isMomentMode) {
      this._partial(['prefsMenuItem', 'mediaViewMenuItem', 'musicTracksMenuItem', 'recentJamsMenuItem'], !isMomentMode);
    };

    P.updateFullscreenMenuItemLabel = function (active) {
      if (this.isWindows) return;
      var s = this._enable({}, ['aboutMenuItem', 'FacebookMenuItem', 'YouTubeMenuItem', 'PrivateLinkMenuItem', 'showInfoMenuItem',
        'deleteMenuItem', 'selectAllMenuItem', 'extractFrameMenuItem', 'clipMenuItem'], !active);
      s.enterExitFullscreenMenuItem = { id: 'enterExitFullscreenMenuItem',
        label: this._m(active ? 'VIEW.FULLSCREEN_EXIT' : 'VIEW.FULLSCREEN') };
      this.updateMenuSettings(s);
    };

    P.selectThumbnails = function (media) {
      var list = Array.isArray(media) ? media : [];
      var any = list.length > 0;
      var s = this._enable({}, ['exportToVestraMenuItem', 'adjustDateTimeMenuItem', 'showInFinderMenuItem', 'deleteMenuItem',
        'rotateMenuItem', 'showInfoMenuItem', 'playPauseMenuItem', 'clipMenuItem', 'FacebookMenuItem', 'YouTubeMenuItem',
        'PrivateLinkMenuItem'], any);
      if (any) {
        var remote = function (m) { return String((m && m.path) || '').indexOf('http') === 0; };
        var photo = function (m) { return !!m && m.type === 'photo'; };
        if (this._setting('KavexVestraInstalled') === false) {
          s.exportToVestraMenuItem.enabled = false;
          s.exportToVestraMenuItem.visible = false;
        }
        if (list.some(remote)) this._enable(s, ['YouTubeMenuItem', 'FacebookMenuItem', 'PrivateLinkMenuItem', 'exportToVestraMenuItem'], false);
        if (list.some(photo)) this._enable(s, ['YouTubeMenuItem'], false);
        if (remote(list[0])) this._enable(s, ['clipMenuItem', 'rotateMenuItem', 'showInFinderMenuItem'], false);
        if (photo(list[0])) this._enable(s, ['clipMenuItem'], false);
        if (list.length > 1) {
          this._enable(s, ['playPauseMenuItem', 'clipMenuItem', 'rotateMenuItem', 'showInFinderMenuItem', 'showInfoMenuItem'], false);
        }
      }
      this.updateMenuSettings(s);
    };

    P._openHelp = function (key) {
      var url = (this.strings.HELP || {})[key];
      var host = this.host();
      if (url && host && host.openUrl) host.openUrl(url);
    };

    // The tutorial-click event of the page analytics, from the help menu.
    P._reportTutorialClick = function () {
      var Common = ZMR.classes.KavexAnalyticsCommon;
      if (!Common) return;
      if (!this._analytics) this._analytics = new Common();
      this._analytics.clickTutorial(this._analytics.sessionId, this.className);
    };

    P.clickHandler = function (payload) {
      if (!this.visible) return;
      var data = {};
      try {
        data = JSON.parse(payload);
        var id = data.objectName;
        var host = this.host();
        if (Object.prototype.hasOwnProperty.call(EDIT_COMMANDS, id)) host.handleMenuItem(EDIT_COMMANDS[id]);
        else if (id === 'minimizeMenuItem') host.minimizeWindow();
        else if (id === 'zoomMenuItem') host.zoomWindow();
        else if (id === 'refreshAuthTokensMenuItem') host.refreshAuthTokens();
        else if (id === 'exitMenuItem') host.closeWindow();
        else if (id === 'supportMenuItem') { this._openHelp('SUPPORT_URL'); host.sendAnalytic('menu_online_support_click', '{}'); }
        else if (id === 'feedbackMenuItem') { this._openHelp('FEEDBACK_URL'); host.sendAnalytic('menu_send_feedback_click', '{}'); }
        else if (id === 'tutroialsMenuItem') { this._openHelp('TUTORIALS_URL'); this._reportTutorialClick(); }
        else if (id === 'showUnavailableMenuItem') this.toggleUnavailableMediaMenuItemLabel();
        else if (id === 'showCloudMediaMenuItem') this.toggleCloudMediaMenuItemLabel();
        else if (id === 'prefsMenuItem') ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.SETTINGS });
        else if (id === 'mediaViewMenuItem' && MEDIA_VIEW_HERE.indexOf(ZMR.getPluginName()) >= 0) {
          ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY });
        }
      } catch (e) {
        ZMR.log('ERROR: menu click failed: ' + e, this.className);
      }
      ZMR.publish(ZMR._k.CLICK_MENU, { target: ZMR.getPluginName(), action: data }, true);
    };

    ns.KavexMenu = KavexMenu;
  });
})(window.KavexApp);
