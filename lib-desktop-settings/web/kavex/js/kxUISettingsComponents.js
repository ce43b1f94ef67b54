// The settings page's components: the general and cloud views, their two
// sidebar entries and the remove-folder dialog.
(function (ZMR) {
  'use strict';
  var PREFIX = 'qrc-settings:/kavex/html/';

  function strings() { return ZMR.getLocalizedStrings('KavexSettingsPlugin') || {}; }
  function section(name) { return strings()[name] || {}; }
  function each(el, selector, fn) { Array.prototype.forEach.call(el.querySelectorAll(selector), fn); }
  function isHttps(address) { return /^https:\/\/[^\s\/]+/i.test(String(address || '')); }

  // Addresses the plug-in hands over from the installed configuration (support, feedback ...).
  function pageAddresses() {
    var plugin = ZMR.getPluginObject();
    if (!plugin || typeof plugin.PageAddresses !== 'function') return {};
    try {
      var d = JSON.parse(plugin.PageAddresses());
      return d && typeof d === 'object' ? d : {};
    } catch (e) {
      return {};
    }
  }
  // Opens an address through the host, https only.
  function openAddress(address) {
    if (!isHttps(address)) {
      ZMR.log('refused to open a non-https address', 'KavexSettings');
      return false;
    }
    var host = ZMR.Interop();
    if (host && host.openUrl) host.openUrl(String(address));
    return true;
  }
  function sendAnalytic(event, data) {
    var host = ZMR.Interop();
    if (host && host.sendAnalytic) host.sendAnalytic(event, JSON.stringify(data));
  }

  // What both views share: showing for their view name, the links that open through the host.
  ZMR.createClass('child', 'KavexUISettingsViewBase', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexSettingsConstants;
    function KavexUISettingsViewBase(id, viewName) {
      var self = this;
      this.viewName = viewName;
      Base.call(this, id, PREFIX);
      ZMR.subscribe(C.TOPICS.CHANGE_VIEW, function (d) {
        if (d && d.view === self.viewName) self.show(); else self.hide();
      });
      ZMR.subscribe(C.TOPICS.PUBLISH_SETTINGS, function (s) { self.applySettings(s || {}); });
    }
    var P = KavexUISettingsViewBase.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISettingsViewBase;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      var self = this;
      var addresses = pageAddresses();
      each(el, '[data-address]', function (a) {
        a.addEventListener('click', function (e) {
          e.preventDefault();
          openAddress(addresses[a.getAttribute('data-address')]);
        });
      });
      each(el, '[data-url]', function (a) {
        a.addEventListener('click', function (e) {
          e.preventDefault();
          openAddress(a.getAttribute('data-url'));
        });
      });
      each(el, 'input[type=checkbox][data-setting]', function (box) {
        box.addEventListener('change', function () { self.changeCheckbox(box); });
      });
      this.hide();
    };
    P.changeCheckbox = function (box) {
      var row = C.CHECKBOXES[box.getAttribute('data-setting')];
      if (!row) return;
      var change = {};
      change[row[0]] = box.checked;
      ZMR.publish(C.TOPICS.CHANGE_SETTINGS, change);
      if (row[1]) sendAnalytic(row[1], { allow_flag: box.checked });
    };
    P.setCheckboxes = function (s) {
      var el = this.domElement();
      if (!el) return;
      each(el, 'input[type=checkbox][data-setting]', function (box) {
        var row = C.CHECKBOXES[box.getAttribute('data-setting')];
        if (row && Object.prototype.hasOwnProperty.call(s, row[0])) box.checked = s[row[0]] === true;
      });
    };
    P.applySettings = function (s) { this.setCheckboxes(s); };
    ns.KavexUISettingsViewBase = KavexUISettingsViewBase;
  });

  ZMR.createClass('grandchild', 'KavexUISettingsGeneral', function (ns) {
    var Base = ns.KavexUISettingsViewBase;
    var C = ns.KavexSettingsConstants;
    var T = C.TOPICS;
    function KavexUISettingsGeneral(id) {
      var self = this;
      var s = section('GENERAL');
      this.className = 'KavexUISettingsGeneral';
      this.strings = s;
      this.template = {};
      Object.keys(s).forEach(function (k) { self.template[k] = s[k]; });
      this.scanning = [];
      this.folders = [];
      this.channel = new ns.KavexSynchronousChannel();
      Base.call(this, id, C.VIEWS.GENERAL);
      ZMR.subscribe(T.WATCH_FOLDER_DATA, function (d) { self.takeFolders(d && d.folders); });
      ZMR.subscribe(T.SET_WATCH_FOLDER, function (d) { if (d && d.path) self.startScanning(String(d.path)); });
      ZMR.subscribe(T.FINISH_INDEX, function (d) { if (d) self.finishScanning(String(d.folder_path)); });
      ZMR.subscribe(T.CHANGE_VIEW, function () { self.clearSelection(); });
      ZMR.subscribe(T.SAVE_WATCH_FOLDER, function () { self.scanAll(); });
      ZMR.subscribe(T.OFFLOAD_FOLDER_REFUSED, function (d) { if (d) self.showOffloadRefusal(d.path, d.reason); });
      // The controls listen once the page is ready (its templates are drawn by then).
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.bindControls(); });
      var settings = ZMR.Settings();
      if (settings && settings.GlobalSettingUpdate && settings.GlobalSettingUpdate.connect) {
        settings.GlobalSettingUpdate.connect(function (json) { self.onSettingUpdate(json); });
      }
    }
    var P = KavexUISettingsGeneral.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISettingsGeneral;

    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      if (!this.domElement()) return;
      this.showOffloadDir('');
      this.renderFolders();
    };

    P.bindControls = function () {
      var el = this.domElement();
      if (!el || this.boundTo === el) return;
      this.boundTo = el;
      var self = this;
      var host = function () { return ZMR.Interop() || {}; };
      var click = function (selector, fn) {
        each(el, selector, function (b) {
          b.addEventListener('click', function (e) { e.preventDefault(); fn.call(self, b); });
        });
      };
      click('.settings--offload-button', function () { if (host().getOffloadFolder) host().getOffloadFolder(); });
      click('.settings--add-folder', function () { if (host().getWatchFolder) host().getWatchFolder(true); });
      click('.settings--save-folders', function () { ZMR.publish(T.SAVE_WATCH_FOLDER, {}); });
      click('.settings--check-update', function () { ZMR.publish(T.CHECK_UPDATE, {}); });
      click('.settings--back', function () { ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY }); });
      click('.settings--revoke', function (b) { this.revoke(b.getAttribute('data-share')); });
      each(el, 'input[name=telemetry-units]', function (r) {
        r.addEventListener('change', function () {
          if (!r.checked) return;
          ZMR.publish(T.CHANGE_SETTINGS, { telemetry_units: r.value });
          sendAnalytic(C.UNITS_EVENT, { measurement_unit: r.value });
        });
      });
    };

    P.field = function (selector) {
      var el = this.domElement();
      return el ? el.querySelector(selector) : null;
    };

    P.showOffloadDir = function (path) {
      var f = this.field('.settings--offload-dir');
      if (f) f.textContent = path ? String(path) : (this.strings.NO_OFFLOAD_DIR || '');
    };

    // The chosen folder was kept out (the home, a hidden or a system folder ...): the page says which and why.
    P.showOffloadRefusal = function (path, reason) {
      var f = this.field('.settings--offload-refused');
      if (!f) return;
      if (!path) {
        f.textContent = '';
        f.style.display = 'none';
        return;
      }
      var s = this.strings;
      var why = s[C.OFFLOAD_REFUSALS[String(reason)] || 'REFUSED_NOT_A_FOLDER'] || '';
      f.textContent = String(s.OFFLOAD_REFUSED || '').replace('{FOLDER}', String(path)).replace('{REASON}', why);
      f.style.display = '';
    };

    P.onSettingUpdate = function (json) {
      var d;
      try { d = typeof json === 'string' ? JSON.parse(json) : json; } catch (e) { return; }
      if (!d || !Object.prototype.hasOwnProperty.call(d, 'OffloadDirectoryURI')) return;
      this.showOffloadDir(d.OffloadDirectoryURI);
      this.showOffloadRefusal('');
    };

    P.applySettings = function (s) {
      Base.prototype.applySettings.call(this, s);
      var version = this.field('.settings--version');
      if (version) version.textContent = String(s.app_version || '');
      this.showOffloadDir(s.offload_dir);
      var el = this.domElement();
      if (!el) return;
      each(el, 'input[name=telemetry-units]', function (r) { r.checked = r.value === s.telemetry_units; });
      var flags = { facebook: s.facebook_login === true, youtube: s.youtube_login === true };
      each(el, '.settings--permission', function (line) {
        line.style.display = flags[line.getAttribute('data-share')] ? '' : 'none';
      });
      this.showNoPermission();
    };
    // With no permission held, the box says so rather than standing empty.
    P.showNoPermission = function () {
      var el = this.domElement();
      if (!el) return;
      var held = Array.prototype.some.call(el.querySelectorAll('.settings--permission'), function (l) {
        return l.style.display !== 'none';
      });
      each(el, '.settings--no-permission', function (line) { line.style.display = held ? 'none' : ''; });
    };

    P.revoke = function (share) {
      if (!share) return;
      ZMR.publish(T.SHARE_LOGOUT, { share: share });
      var el = this.domElement();
      each(el, '.settings--permission[data-share="' + share + '"]', function (line) { line.style.display = 'none'; });
      this.showNoPermission();
    };

    // ---- folder table

    P.offloadUri = function () { return String(this.channel.getValue(this.channel._k.OFFLOAD_URI) || ''); };

    P.takeFolders = function (folders) {
      this.folders = (Array.isArray(folders) ? folders : []).filter(function (f) {
        return f && typeof f.watch_path === 'string' && f.watch_path !== '';
      });
      this.renderFolders();
    };

    P.renderFolders = function () {
      var table = this.field('.settings--folders');
      if (!table) return;
      var self = this;
      var s = this.strings;
      var importFolder = this.offloadUri();
      table.textContent = '';
      if (this.folders.length === 0) {
        var empty = document.createElement('tr');
        var cell = document.createElement('td');
        cell.className = 'settings--no-folders';
        cell.textContent = s.NO_FOLDERS || '';
        empty.appendChild(cell);
        table.appendChild(empty);
        return;
      }
      this.folders.forEach(function (f) {
        var path = f.watch_path;
        var missing = f.missing === true;
        var isImport = path === importFolder;
        var row = document.createElement('tr');
        row.className = 'settings--folder-row';
        row.setAttribute('data-reference', String(f.watch_reference_number));
        var pathCell = document.createElement('td');
        pathCell.className = 'settings--folder-path';
        pathCell.textContent = ZMR.classes.KavexUrl.readablePath(path);
        if (missing) {
          var note = document.createElement('span');
          note.className = 'settings--not-connected';
          note.textContent = s.NOT_CONNECTED || '';
          pathCell.appendChild(note);
        }
        row.appendChild(pathCell);
        var scanCell = document.createElement('td');
        var scan = document.createElement('button');
        scan.className = 'settings--scan kxl-button kxl-button--quiet';
        var scanning = self.scanning.indexOf(path) >= 0;
        scan.textContent = scanning ? (s.SCANNING || '') : (s.SCAN || '');
        scan.disabled = missing || scanning;
        scan.addEventListener('click', function (e) {
          e.preventDefault();
          e.stopPropagation();
          self.scanRow(row);
        });
        scanCell.appendChild(scan);
        row.appendChild(scanCell);
        var removeCell = document.createElement('td');
        if (!isImport) {
          var remove = document.createElement('button');
          remove.className = 'settings--remove kxl-button kxl-button--quiet';
          remove.textContent = s.REMOVE || '';
          remove.addEventListener('click', function (e) {
            e.preventDefault();
            e.stopPropagation();
            self.select(row);
            ZMR.publish(T.REMOVE_WARNING, {});
          });
          removeCell.appendChild(remove);
        }
        row.appendChild(removeCell);
        row.addEventListener('click', function () { self.select(row); });
        table.appendChild(row);
      });
    };

    P.rowPath = function (row) {
      var f = this.folders.filter(function (x) { return String(x.watch_reference_number) === row.getAttribute('data-reference'); })[0];
      return f ? f.watch_path : '';
    };

    P.scanRow = function (row) {
      var button = row.querySelector('.settings--scan');
      if (!button || button.disabled) return;
      var path = this.rowPath(row);
      button.textContent = this.strings.SCANNING || '';
      button.disabled = true;
      ZMR.publish(T.REFRESH_WATCH_FOLDER, { path: path });
    };

    P.scanAll = function () {
      var self = this;
      var el = this.domElement();
      if (el) each(el, '.settings--folder-row', function (row) { self.scanRow(row); });
    };

    P.startScanning = function (path) {
      if (this.scanning.indexOf(path) < 0) this.scanning.push(path);
      this.renderFolders();
    };

    P.finishScanning = function (path) {
      var i = this.scanning.indexOf(path);
      if (i >= 0) this.scanning.splice(i, 1);
      var rows = this.domElement() ? this.domElement().querySelectorAll('.settings--folder-row') : [];
      for (var r = 0; r < rows.length; r++) {
        var cell = rows[r].querySelector('.settings--folder-path');
        if (!cell || this.rowPath(rows[r]) !== path) continue;
        var button = rows[r].querySelector('.settings--scan');
        var missing = !!cell.querySelector('.settings--not-connected');
        if (button) {
          button.textContent = this.strings.SCAN || '';
          button.disabled = missing;
        }
        break;
      }
    };

    P.select = function (row) {
      this.clearSelection();
      row.classList.add('selected');
    };
    P.clearSelection = function () {
      var el = this.domElement();
      if (el) each(el, '.settings--folder-row.selected', function (r) { r.classList.remove('selected'); });
    };

    ns.KavexUISettingsGeneral = KavexUISettingsGeneral;
  });

  ZMR.createClass('grandchild', 'KavexUISettingsCloud', function (ns) {
    var Base = ns.KavexUISettingsViewBase;
    var C = ns.KavexSettingsConstants;
    function KavexUISettingsCloud(id) {
      var self = this;
      var s = section('CLOUD');
      this.className = 'KavexUISettingsCloud';
      this.template = {};
      Object.keys(s).forEach(function (k) { self.template[k] = s[k]; });
      Base.call(this, id, C.VIEWS.CLOUD);
    }
    var P = KavexUISettingsCloud.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISettingsCloud;
    ns.KavexUISettingsCloud = KavexUISettingsCloud;
  });

  // A sidebar entry: switches to its view and marks itself while that view shows.
  function sidebarEntry(ns, className, viewName, label) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexSettingsConstants;
    function Entry(id) {
      var self = this;
      this.className = className;
      this.template = { LABEL: section('SIDEBAR')[label] || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(C.TOPICS.CHANGE_VIEW, function (d) {
        var el = self.domElement();
        if (el) el.classList.toggle('active', !!d && d.view === viewName);
      });
    }
    var P = Entry.prototype = Object.create(Base.prototype);
    P.constructor = Entry;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (el) {
        el.addEventListener('click', function (e) {
          e.preventDefault();
          ZMR.publish(C.TOPICS.CHANGE_VIEW, { view: viewName });
        });
      }
    };
    ns[className] = Entry;
  }
  ZMR.createClass('child', 'KavexUISettingsSidebarGeneral', function (ns) {
    sidebarEntry(ns, 'KavexUISettingsSidebarGeneral', ns.KavexSettingsConstants.VIEWS.GENERAL, 'GENERAL');
  });
  ZMR.createClass('child', 'KavexUISettingsSidebarCloud', function (ns) {
    sidebarEntry(ns, 'KavexUISettingsSidebarCloud', ns.KavexSettingsConstants.VIEWS.CLOUD, 'CLOUD');
  });

  ZMR.createClass('grandchild', 'KavexUISettingsRemoveFolderModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    var T = ns.KavexSettingsConstants.TOPICS;
    function KavexUISettingsRemoveFolderModal(id) {
      var self = this;
      var s = section('REMOVE_FOLDER');
      this.className = 'KavexUISettingsRemoveFolderModal';
      this.template = { ID: id, HEADER: s.HEADER || '', WARNING: s.WARNING || '', CANCEL: s.CANCEL || '',
        REMOVE: s.REMOVE || '' };
      Base.call(this, id);
      this.htmlPrefix = PREFIX;
      ZMR.subscribe(T.REMOVE_WARNING, function () { self.open(); });
    }
    var P = KavexUISettingsRemoveFolderModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUISettingsRemoveFolderModal;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var self = this;
      var el = this.domElement();
      if (!el) return;
      each(el, '.remove-folder--cancel', function (b) {
        b.addEventListener('click', function (e) { e.preventDefault(); self.close(); });
      });
      each(el, '.remove-folder--confirm', function (b) {
        b.addEventListener('click', function (e) {
          e.preventDefault();
          ZMR.publish(T.REMOVE_FOLDER_BUTTON, {});
          self.close();
        });
      });
    };
    ns.KavexUISettingsRemoveFolderModal = KavexUISettingsRemoveFolderModal;
  });
})(window.KavexApp);
