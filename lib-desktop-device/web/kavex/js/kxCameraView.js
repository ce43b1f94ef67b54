// The devices page's view: one device at a time with its storage, battery,
// progress and buttons, and the page's dialogs (import cancel, delete,
// firmware, camera settings, first-time import, camera clock). Every text from
// a device or a service enters the page as text.
(function (ZMR) {
  'use strict';
  function strings() { return ZMR.getLocalizedStrings('KavexDevicesPlugin') || {}; }
  function t(key, values) {
    var s = strings()[key];
    s = typeof s === 'string' ? s : key;
    Object.keys(values || {}).forEach(function (k) { s = s.split('{' + k + '}').join(String(values[k])); });
    return s;
  }
  // The text for a count: the key's "_ONE" form for one where the language has it.
  function tn(key, count, values) {
    var n = Number(count) || 0;
    var one = key + '_ONE';
    return t(n === 1 && typeof strings()[one] === 'string' ? one : key, Object.assign({ COUNT: n }, values || {}));
  }
  // A size of KavexCameraModel.size in the language's unit.
  function sizeText(size) {
    var values = {};
    values[size.unit] = size.value;
    return t('SIZE_' + size.unit, values);
  }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function button(cls, text, onClick) {
    var b = el('button', 'kxl-button ' + cls, text);
    b.type = 'button';
    b.addEventListener('click', function (e) { e.preventDefault(); onClick(); });
    return b;
  }
  function openHttps(url) {
    var host = ZMR.Interop();
    if (host && host.openUrl && /^https:\/\//i.test(String(url || ''))) host.openUrl(String(url));
  }

  // The page's one component: the frame the view draws the device and its dialogs into.
  ZMR.createClass('child', 'KavexUICameraPanel', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUICameraPanel(id) {
      this.className = 'KavexUICameraPanel';
      this.template = { NO_DEVICE: t('NO_DEVICE') };
      Base.call(this, id, 'qrc-devices:/kavex/html/');
    }
    KavexUICameraPanel.prototype = Object.create(Base.prototype);
    KavexUICameraPanel.prototype.constructor = KavexUICameraPanel;
    ns.KavexUICameraPanel = KavexUICameraPanel;
  });

  ZMR.createClass('grandchild', 'KavexCameraView', function (ns) {
    var Base = ns.KavexView;
    var C = ns.KavexCameraConstants;
    var T = C.TOPICS;
    var E = C.ERRORS;

    function KavexCameraView(htmlPrefix) {
      this.className = 'KavexCameraView';
      this.shownId = null;
      this.result = {};          // last import/delete result per device
      this.firmwareStep = null;  // the firmware dialog's step while it is open
      this.keepAfterFailure = null;  // device whose failed update keeps the page
      this.dialog = null;
      this.lastSeen = {};        // each device's record as last shown, battery aside
      this.firstTimeAsked = {};  // new cameras already asked how media comes off them
      this.gone = null;          // the shown camera's record after it left in the middle of an import
      this.holdId = null;        // the camera whose cut-off import the page explains: others do not take the page
      Base.call(this, htmlPrefix);
      this.subscribeModel();
    }
    var P = KavexCameraView.prototype = Object.create(Base.prototype);
    P.constructor = KavexCameraView;

    P.model = function () { return ns.KavexCameraModel && ns.KavexCameraModel.instance; };
    P.panel = function () { return document.querySelector('.KavexUICameraPanel .devices--device'); };
    P.dialogRoot = function () { return document.getElementById('device-dialog'); };

    P.subscribeModel = function () {
      var self = this;
      function on(topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d || {}); }); }
      [T.CONNECT_CAMERA, T.CONNECT_DEVICE].forEach(function (topic) {
        on(topic, function (rec) { this.deviceChanged(rec); });
      });
      on(T.DISCONNECT_CAMERA, this.deviceLeft);
      // A new import or delete says anew what happened.
      [T.BEGIN_IMPORT, T.BEGIN_DELETE].forEach(function (topic) {
        on(topic, function (d) {
          delete this.result[d.device_id];
          if (this.holdId === d.device_id) this.holdId = null;
        });
      });
      [T.BEGIN_CATALOG, T.FINISH_CATALOG, T.DISCOVERY_PROGRESS, T.BEGIN_IMPORT, T.PUBLISH_PROGRESS, T.BEGIN_DELETE,
        T.POWER_LEVEL, T.UPDATE_SETTINGS].forEach(function (topic) {
        on(topic, function (d) { if (d.device_id === this.shownId) this.render(); });
      });
      [T.FINISH_IMPORT, T.FINISH_ERROR_IMPORT, T.CANCEL_IMPORT, T.FINISH_DELETE, T.FINISH_DELETE_ERROR].forEach(function (topic) {
        on(topic, function (d) {
          this.result[d.device_id] = { topic: topic, code: d.error_code, rec: d };
          if (d.device_id === this.shownId && this.cutOff(d.device_id)) this.holdId = d.device_id;
          this.render();
        });
      });
      on(T.SHOW_FIRMWARE, this.openFirmware);
      on(T.FIRMWARE_PROGRESS, this.firmwareProgress);
      on(T.FINISH_FIRMWARE, this.firmwareFinished);
      on(T.CAMERA_SYNC, this.cameraClock);
      // The media library's camera list opens this page on one camera.
      on(ZMR._k.PLUGIN_IS_VISIBLE, function (config) {
        var menu = ZMR.Menu();
        if (menu && menu.setDeviceMenuOptions) menu.setDeviceMenuOptions();
        var model = this.model();
        if (typeof config.device_id === 'string' && model && model.device(config.device_id)) {
          this.holdId = null;
          this.shownId = config.device_id;
          this.render();
        }
      });
    };

    function withoutBattery(rec) {
      var copy = Object.assign({}, rec);
      delete copy.camera_battery_level;
      delete copy.camera_battery_display_level;
      delete copy.view_requested;
      return JSON.stringify(copy);
    }

    function shownName(rec) { return rec.friendly_name || rec.device_model || ''; }

    // A device whose record changed (battery aside), or that the user asked to see, becomes the shown one;
    // not while the page explains another camera's cut-off import, nor while another device's dialog is open.
    P.deviceChanged = function (rec) {
      var text = withoutBattery(rec);
      if (this.gone && this.gone.device_id === rec.device_id) this.gone = null;
      if (this.lastSeen[rec.device_id] !== text || rec.view_requested === true) {
        this.lastSeen[rec.device_id] = text;
        var dialogElsewhere = !!this.dialog && this.dialog.deviceId !== rec.device_id;
        if ((!this.holdId || this.holdId === rec.device_id || rec.view_requested === true) &&
            (!dialogElsewhere || rec.view_requested === true)) {
          this.show(rec.device_id);
        }
      }
      if (!this.welcome(rec)) this.render();
    };

    P.show = function (id) {
      if (this.holdId !== id) this.holdId = null;
      if (this.gone && this.gone.device_id !== id) this.gone = null;
      this.shownId = id;
    };

    // A new camera's welcome, over its own page: it names the camera, so it waits for the record that
    // carries a name, and for the page to be free (no other dialog, no other camera's cut-off import).
    P.welcome = function (rec) {
      if (!rec || !rec.first_time_import || !C.isCamera(rec) || !shownName(rec) || this.firstTimeAsked[rec.device_id] ||
          this.dialog || (this.holdId && this.holdId !== rec.device_id)) return false;
      this.firstTimeAsked[rec.device_id] = true;
      this.show(rec.device_id);
      this.render();
      this.openFirstTime(rec);
      return true;
    };
    // A welcome that had to wait, once the page is free again.
    P.welcomeWaiting = function () {
      var model = this.model();
      if (!model) return;
      var self = this;
      model.connectedIds().some(function (id) { return self.welcome(model.device(id)); });
    };

    // The camera on show that leaves while importing, or whose import the departure cut off, stays on the
    // page with what happened until the user closes it.
    P.deviceLeft = function (rec) {
      delete this.lastSeen[rec.device_id];
      if (this.keepAfterFailure === rec.device_id) { this.render(); return; }
      if (this.dialog && this.dialog.deviceId === rec.device_id) this.closeDialog();
      if (this.shownId === rec.device_id && (rec.importing || this.cutOff(rec.device_id))) {
        this.gone = rec;
        this.holdId = rec.device_id;
        this.render();
        return;
      }
      this.showNextDevice(rec.device_id);
    };

    P.cutOff = function (id) {
      var r = this.result[id];
      return !!r && (Number(r.code) === E.CAMERA_UNPLUGGED || Number(r.code) === E.SERVICE_LOST);
    };

    P.showNextDevice = function (leftId) {
      var model = this.model();
      var ids = model ? model.connectedIds() : [];
      if (this.shownId === leftId) this.shownId = ids.length ? ids[0] : null;
      this.render();
      if (!ids.length) this.leaveForLibrary();
    };

    P.closeGone = function () {
      var id = this.gone ? this.gone.device_id : null;
      this.gone = null;
      this.holdId = null;
      this.showNextDevice(id);
      this.welcomeWaiting();
    };

    // The last device gone: the media library's all-media view, while this page is in front.
    P.leaveForLibrary = function () {
      if (!this.foreground) return;
      ZMR.publish(ZMR._k.SWITCH_APP, { target: C.CATALOG_PLUGIN, data: { view: C.ALL_MEDIA_VIEW } });
    };

    P.render = function () {
      var root = this.panel();
      if (!root) return;
      var model = this.model();
      var rec = model && this.shownId ? model.device(this.shownId) : null;
      root.textContent = '';
      if (!rec && this.gone && this.gone.device_id === this.shownId) {
        this.renderGone(root, this.gone);
        return;
      }
      if (!rec) {
        root.appendChild(el('p', 'devices--empty', t('NO_DEVICE')));
        return;
      }
      var id = rec.device_id;
      root.appendChild(el('h2', 'devices--name', rec.friendly_name || rec.device_model || ''));
      root.appendChild(el('p', 'devices--model', rec.device_model || ''));
      // The firmware the device names (a card's version file, a camera's own answer).
      if (rec.device_version) root.appendChild(el('p', 'devices--firmware-version', t('FIRMWARE_VERSION', { VERSION: rec.device_version })));
      if (!C.isCamera(rec)) {
        root.appendChild(el('p', 'devices--accessory', t('ACCESSORY_CONNECTED')));
        this.renderFirmwareButton(root, rec);
        return;
      }
      // A card in a reader has no battery to read: its level is no reading.
      if (rec.device_type !== 'card' && typeof rec.camera_battery_level === 'number' && rec.camera_battery_level >= 0) {
        root.appendChild(el('p', 'devices--battery', t('BATTERY', { PERCENT: Math.round(rec.camera_battery_level * 100) })));
      }
      if (!rec.catalog_ready) {
        root.appendChild(el('p', 'devices--cataloging', t('CATALOGING')));
        root.appendChild(this.bar('devices--catalog-bar', rec.discovery_progress_percent));
        return;
      }
      var s = ns.KavexCameraModel.storage(rec);
      var storage = el('div', 'devices--storage');
      storage.appendChild(el('span', 'devices--used', t('STORAGE_USED', { SIZE: sizeText(s.used), PERCENT: s.used_percent })));
      storage.appendChild(el('span', 'devices--free', t('STORAGE_FREE', { SIZE: sizeText(s.free), PERCENT: s.free_percent })));
      storage.appendChild(el('span', 'devices--total', t('STORAGE_TOTAL', { SIZE: sizeText(s.total) })));
      storage.appendChild(this.bar('devices--storage-bar', s.used_percent));
      root.appendChild(storage);
      if (typeof rec.files_for_import === 'number') root.appendChild(el('p', 'devices--files', tn('FILES_FOR_IMPORT', rec.files_for_import)));
      var actions = el('div', 'devices--actions');
      var self = this;
      if (rec.importing) {
        root.appendChild(el('p', 'devices--progress', t('IMPORTING', { NUMBER: rec.current_file_number,
          TOTAL: rec.files_for_import, PERCENT: rec.import_progress_percent })));
        root.appendChild(this.bar('devices--import-bar', rec.import_progress_percent));
        actions.appendChild(button('devices--cancel-import', t('CANCEL_IMPORT'), function () { self.openCancelImport(rec); }));
      } else if (rec.deleting) {
        root.appendChild(el('p', 'devices--progress', t('DELETING', { PERCENT: rec.delete_progress_percent })));
        root.appendChild(this.bar('devices--delete-bar', rec.delete_progress_percent));
        actions.appendChild(button('devices--cancel-delete', t('CANCEL'), function () {
          ZMR.publish(T.USER_CANCEL_DELETE, { device_id: id });
        }));
      } else {
        actions.appendChild(button('kxl-button--primary devices--import', t('IMPORT'), function () {
          delete self.result[id];
          ZMR.publish(T.USER_BEGIN_IMPORT, { device_id: id });
        }));
        actions.appendChild(button('devices--delete', t('DELETE'), function () { self.openDelete(rec); }));
        actions.appendChild(button('devices--settings', t('SETTINGS'), function () { self.openSettings(rec); }));
      }
      root.appendChild(actions);
      this.renderResult(root, rec);
      this.renderFirmwareButton(root, rec);
    };

    P.bar = function (cls, percent) {
      var bar = el('div', 'devices--bar ' + cls);
      var fill = el('div', 'devices--bar-fill');
      fill.style.width = Math.max(0, Math.min(Number(percent) || 0, 100)) + '%';
      bar.appendChild(fill);
      return bar;
    };

    // A camera that left in the middle of its import: its name, that it is gone, what happened, and Close.
    P.renderGone = function (root, rec) {
      var self = this;
      root.appendChild(el('h2', 'devices--name', shownName(rec)));
      root.appendChild(el('p', 'devices--model', rec.device_model || ''));
      root.appendChild(el('p', 'devices--gone', t('DEVICE_GONE')));
      this.renderResult(root, rec);
      var actions = el('div', 'devices--actions');
      actions.appendChild(button('kxl-button--primary devices--close-result', t('CLOSE'), function () { self.closeGone(); }));
      root.appendChild(actions);
    };

    var LISTED_FILES = 10;
    // Why one file was not imported, by the code the service gave it; any other code is a failed copy.
    var FILE_REASONS = {};
    FILE_REASONS[E.CAMERA_UNPLUGGED] = 'REASON_CARD_REMOVED';
    FILE_REASONS[E.NO_SPACE] = 'REASON_NO_SPACE';
    FILE_REASONS[E.IMPORT_CANCELED] = 'REASON_CANCELED';
    FILE_REASONS[E.NO_VOLUME] = 'REASON_NO_VOLUME';
    FILE_REASONS[E.NO_FILE_NAME] = 'REASON_NO_FILE_NAME';
    FILE_REASONS[E.INCOMPLETE_COPY] = 'REASON_INCOMPLETE_COPY';
    function failureReason(code) {
      if (!code) return '';
      return FILE_REASONS[code] || 'REASON_NOT_COPIED';
    }
    P.renderResult = function (root, rec) {
      var r = this.result[rec.device_id];
      if (!r) return;
      var code = Number(r.code) || 0;
      var text;
      if (code === E.SERVICE_LOST) {
        text = t(r.topic === T.FINISH_DELETE_ERROR ? 'DELETE_SERVICE_LOST' : 'IMPORT_SERVICE_LOST');
      } else {
        switch (r.topic) {
        case T.FINISH_IMPORT:
          text = code === E.CAMERA_UNPLUGGED ? t('IMPORT_CARD_REMOVED') : tn('IMPORT_FINISHED', r.rec.imported_file_count);
          break;
        case T.CANCEL_IMPORT: text = t('IMPORT_CANCELED'); break;
        case T.FINISH_DELETE: text = t('DELETE_FINISHED'); break;
        case T.FINISH_DELETE_ERROR: text = t(code === E.CARD_LOCKED ? 'ERROR_CARD_LOCKED' : 'ERROR_DELETE'); break;
        default:
          text = code === E.NO_SPACE ? this.noSpaceText(r.rec)
            : t(code === E.NO_VOLUME ? 'ERROR_NO_VOLUME' : 'ERROR_IMPORT');
        }
      }
      root.appendChild(el('p', 'devices--result', text));
      // The files the import did not take, by name, each with why when the service says.
      var files = (Array.isArray(r.rec.error_files) ? r.rec.error_files : []).filter(function (f) {
        return f && typeof f.file_name === 'string' && f.file_name !== '';
      });
      if (!files.length) return;
      root.appendChild(el('p', 'devices--not-imported', tn('NOT_IMPORTED', files.length)));
      var list = el('ul', 'devices--error-files');
      files.slice(0, LISTED_FILES).forEach(function (f) {
        var reason = failureReason(Number(f.error_code) || 0);
        list.appendChild(el('li', '', reason ? t('ERROR_FILE', { NAME: f.file_name, REASON: t(reason) }) : f.file_name));
      });
      if (files.length > LISTED_FILES) list.appendChild(el('li', 'devices--more', tn('MORE_FILES', files.length - LISTED_FILES)));
      root.appendChild(list);
    };

    // How much the refused import needed (the kept reserve in it) and how much was free, when the service says.
    P.noSpaceText = function (rec) {
      var size = ns.KavexCameraModel.size;
      if (!(Number(rec.bytes_needed) > 0)) return t('ERROR_NO_SPACE');
      return t('ERROR_NO_SPACE_SIZES', { NEEDED: sizeText(size(rec.bytes_needed)), FREE: sizeText(size(rec.bytes_free)),
        RESERVED: sizeText(size(rec.bytes_reserved)) });
    };

    P.renderFirmwareButton = function (root, rec) {
      var model = this.model();
      if (!model || !model.canUpdateFirmware(rec)) return;
      var id = rec.device_id;
      ZMR.publish(T.FIRMWARE_AVAILABLE, { device_id: id, action_origin: 'devices_page' });
      root.appendChild(button('devices--firmware', t('UPDATE_FIRMWARE'), function () {
        ZMR.publish(T.USER_SHOW_FIRMWARE, { device_id: id, action_origin: 'devices_page' });
      }));
    };

    // Dialogs: one at a time, in the page's dialog frame.
    P.openDialog = function (deviceId, cls, title) {
      this.closeDialog(true);
      var root = this.dialogRoot();
      if (!root) return null;
      var box = el('div', 'kxl-modal--dialog devices--dialog ' + cls);
      box.appendChild(el('h3', 'kxl-modal--header devices--dialog-title', title));
      root.appendChild(box);
      // The framework's modal look; Escape and Enter reach its footer's buttons.
      root.className = 'kxl-modal is-shown';
      root.setAttribute('role', 'dialog');
      root.style.display = '';
      this.dialog = { deviceId: deviceId, box: box, cls: cls };
      return box;
    };
    // replacing: another dialog opens at once, so no waiting welcome takes its place.
    P.closeDialog = function (replacing) {
      var root = this.dialogRoot();
      if (root) { root.textContent = ''; root.style.display = 'none'; root.className = ''; }
      var had = !!this.dialog;
      this.dialog = null;
      if (had && replacing !== true) this.welcomeWaiting();
    };
    P.footer = function (box, buttons) {
      var f = el('div', 'kxl-modal--footer devices--dialog-footer');
      var destructive = / devices--delete-dialog$/.test(box.className);
      buttons.forEach(function (b) {
        if (b.classList.contains('devices--no')) b.classList.add('kxl-modal--cancel');
        if (b.classList.contains('devices--yes')) b.classList.add(destructive ? 'kxl-button--destructive' : 'kxl-button--primary');
        f.appendChild(b);
      });
      box.appendChild(f);
      return f;
    };

    P.openCancelImport = function (rec) {
      var self = this;
      var box = this.openDialog(rec.device_id, 'devices--cancel-import-dialog', t('CANCEL_IMPORT_TITLE'));
      if (!box) return;
      box.appendChild(el('p', '', t('CANCEL_IMPORT_TEXT')));
      this.footer(box, [button('devices--no', t('NO'), function () { self.closeDialog(); }),
        button('devices--yes', t('YES'), function () {
          self.closeDialog();
          ZMR.publish(T.USER_CANCEL_IMPORT, { device_id: rec.device_id });
        })]);
    };

    P.openDelete = function (rec) {
      var self = this;
      var box = this.openDialog(rec.device_id, 'devices--delete-dialog', t('DELETE_TITLE'));
      if (!box) return;
      if (rec.firmware && rec.firmware.required_to_delete === true) {
        // The camera deletes only after a firmware update; the answer goes to the service.
        box.appendChild(el('p', '', t('DELETE_NEEDS_FIRMWARE')));
        this.footer(box, [button('devices--no', t('NOT_NOW'), function () {
          self.closeDialog();
          ZMR.publish(T.USER_DELETE_FIRMWARE_RESPONSE, { device_id: rec.device_id, upgrade: false });
        }), button('devices--yes', t('UPDATE'), function () {
          self.closeDialog();
          ZMR.publish(T.USER_DELETE_FIRMWARE_RESPONSE, { device_id: rec.device_id, upgrade: true });
        })]);
        return;
      }
      box.appendChild(el('p', '', t('DELETE_TEXT', { NAME: rec.friendly_name || '' })));
      this.footer(box, [button('devices--no', t('CANCEL'), function () { self.closeDialog(); }),
        button('devices--yes', t('DELETE'), function () {
          self.closeDialog();
          ZMR.publish(T.USER_BEGIN_DELETE, { device_id: rec.device_id, confirmed: true });
        })]);
    };

    P.openSettings = function (rec) {
      var self = this;
      var id = rec.device_id;
      var box = this.openDialog(id, 'devices--settings-dialog', t('SETTINGS_TITLE'));
      if (!box) return;
      var name = el('input', 'devices--friendly-name');
      name.value = rec.friendly_name || '';
      name.maxLength = 32;
      var autoImport = el('input', 'devices--auto-import');
      autoImport.type = 'checkbox';
      autoImport.checked = rec.auto_import === true;
      var autoDelete = el('input', 'devices--auto-delete');
      autoDelete.type = 'checkbox';
      autoDelete.checked = rec.auto_delete === true;
      [[t('CAMERA_NAME'), name], [t('AUTO_IMPORT'), autoImport], [t('AUTO_DELETE'), autoDelete]].forEach(function (row) {
        var label = el('label', 'devices--setting', row[0]);
        label.appendChild(row[1]);
        box.appendChild(label);
      });
      function send(key, value) { ZMR.publish(T.USER_SETTINGS_VALUE, { device_id: id, key: key, value: value }); }
      this.footer(box, [button('devices--no', t('CANCEL'), function () { send('cancel'); self.closeDialog(); }),
        button('devices--yes', t('SAVE'), function () {
          send('friendly_name', name.value);
          send('auto_import', autoImport.checked);
          send('auto_delete', autoDelete.checked);
          send('submit', true);
          self.closeDialog();
        })]);
    };

    P.openFirstTime = function (rec) {
      var self = this;
      var id = rec.device_id;
      var box = this.openDialog(id, 'devices--first-time-dialog', t('FIRST_TIME_TITLE', { NAME: shownName(rec) }));
      if (!box) return;
      box.appendChild(el('p', '', t('FIRST_TIME_TEXT')));
      var autoImport = el('input', 'devices--auto-import');
      autoImport.type = 'checkbox';
      autoImport.checked = true;
      var autoDelete = el('input', 'devices--auto-delete');
      autoDelete.type = 'checkbox';
      [[t('AUTO_IMPORT'), autoImport], [t('AUTO_DELETE'), autoDelete]].forEach(function (row) {
        var label = el('label', 'devices--setting', row[0]);
        label.appendChild(row[1]);
        box.appendChild(label);
      });
      // Only Import takes the boxes: "Not Now" leaves the camera as it was, to be welcomed again next time.
      this.footer(box, [button('devices--no', t('NOT_NOW'), function () { self.closeDialog(); }),
        button('devices--yes', t('IMPORT'), function () {
          ZMR.publish(T.USER_FIRST_TIME_SETTINGS, { device_id: id, auto_import: autoImport.checked,
            auto_delete: autoDelete.checked });
          self.closeDialog();
          ZMR.publish(T.USER_BEGIN_IMPORT, { device_id: id });
        })]);
    };

    // Firmware dialog: downloading, confirming, progress, done, failed and low-battery steps.
    P.openFirmware = function (rec) {
      var model = this.model();
      var step = !ns.KavexCameraModel.batteryAllows(rec) ? 'low_battery'
        : rec.firmware && rec.firmware.is_downloaded === false ? 'downloading' : 'confirming';
      if (!model) return;
      this.showFirmwareStep(rec, step);
    };

    P.showFirmwareStep = function (rec, step, percent) {
      var self = this;
      var id = rec.device_id;
      var fw = rec.firmware || {};
      var box = this.dialog && this.dialog.cls === 'devices--firmware-dialog' && this.dialog.deviceId === id
        ? this.dialog.box : this.openDialog(id, 'devices--firmware-dialog', t('FIRMWARE_TITLE'));
      if (!box) return;
      while (box.childNodes.length > 1) box.removeChild(box.lastChild);
      this.firmwareStep = step;
      box.setAttribute('data-step', step);
      var body = el('div', 'devices--firmware-' + step);
      box.appendChild(body);
      var buttons = [];
      function close() {
        if (self.keepAfterFailure === id) self.keepAfterFailure = null;
        self.firmwareStep = null;
        self.closeDialog();
        var model = self.model();
        if (model && !model.device(id)) self.deviceLeft({ device_id: id });
      }
      switch (step) {
      case 'confirming':
        body.appendChild(el('p', 'devices--versions', t('FIRMWARE_VERSIONS', { CURRENT: fw.current_version || '',
          LATEST: fw.latest_version || '' })));
        var notes = el('div', 'devices--release-notes');
        notes.innerHTML = window.KavexSanitizeReleaseNotes ? window.KavexSanitizeReleaseNotes(fw.release_notes || '')
          : ZMR.escapeHtml(fw.release_notes || '');
        notes.addEventListener('click', function (e) {
          var a = e.target && e.target.closest ? e.target.closest('a') : null;
          if (!a) return;
          e.preventDefault();
          openHttps(a.getAttribute('href'));
        });
        body.appendChild(notes);
        if (fw.license) body.appendChild(el('pre', 'devices--license', fw.license));
        buttons.push(button('devices--no', t('CANCEL'), function () {
          ZMR.publish(T.USER_CANCEL_FIRMWARE, { device_id: id });
          close();
        }));
        buttons.push(button('devices--yes', t('UPDATE'), function () {
          ZMR.publish(T.USER_BEGIN_FIRMWARE, { device_id: id });
          self.showFirmwareStep(rec, 'progress', 0);
        }));
        break;
      case 'downloading':
        body.appendChild(el('p', '', t('FIRMWARE_DOWNLOADING')));
        buttons.push(button('devices--no', t('CLOSE'), close));
        break;
      case 'progress':
        // A running flash cannot be stopped: no cancel from here on.
        body.appendChild(el('p', '', t('FIRMWARE_UPDATING', { PERCENT: Number(percent) || 0 })));
        body.appendChild(this.bar('devices--firmware-bar', percent));
        break;
      case 'done':
        body.appendChild(el('p', '', t('FIRMWARE_DONE')));
        buttons.push(button('devices--yes', t('CLOSE'), close));
        break;
      case 'failed':
        body.appendChild(el('p', '', t('FIRMWARE_FAILED')));
        buttons.push(button('devices--yes', t('CLOSE'), close));
        break;
      default:
        body.appendChild(el('p', '', t('FIRMWARE_LOW_BATTERY')));
        buttons.push(button('devices--yes', t('CLOSE'), close));
      }
      this.footer(box, buttons);
    };

    P.firmwareProgress = function (d) {
      var model = this.model();
      var rec = model && model.device(d.device_id);
      if (!rec || !this.dialog || this.dialog.deviceId !== d.device_id || this.firmwareStep === null) return;
      var percent = Number(d.firmware_update_progress_percent);
      if (percent >= 0 && percent <= 100) this.showFirmwareStep(rec, 'progress', percent);
    };

    P.firmwareFinished = function (d) {
      var model = this.model();
      var rec = (model && model.device(d.device_id)) || { device_id: d.device_id, firmware: {} };
      if (d.error_code === E.FIRMWARE_FAILED) this.keepAfterFailure = d.device_id;
      if (this.dialog && this.dialog.deviceId === d.device_id) {
        this.showFirmwareStep(rec, d.success ? 'done' : 'failed');
      }
      this.render();
    };

    // Camera clock: shown unless the user asked not to see it again for this camera.
    P.cameraClock = function (d) {
      var self = this;
      var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      var settings = ZMR.Settings();
      var id = d.device_id;
      if (!channel || channel.getValue(C.SUPPRESS_DIALOG_KEY, [id]) === true) return;
      var autoSync = channel.getValue(C.AUTO_SYNC_SETTING) === true;
      var days = ns.KavexCameraModel.dayOffset(d.camera_clock_seconds_offset);
      var v = { DAY_OFFSET: days };
      var box = this.openDialog(id, 'devices--clock-dialog', t(autoSync ? 'CLOCK_UPDATED_TITLE' : 'CLOCK_OFF_TITLE', v));
      if (!box) return;
      if (d.friendly_name) box.appendChild(el('p', 'devices--clock-camera', d.friendly_name));
      if (autoSync) {
        box.appendChild(el('p', 'devices--clock-text', t('CLOCK_UPDATED_TEXT', v)));
        box.appendChild(el('p', 'devices--clock-text', t('CLOCK_UPDATED_HINT', v)));
      } else {
        box.appendChild(el('p', 'devices--clock-text', t('CLOCK_OFF_TEXT', v)));
        box.appendChild(el('p', 'devices--clock-text', t('CLOCK_OFF_HINT', v)));
      }
      var check = el('input', 'devices--dont-show');
      check.type = 'checkbox';
      var label = el('label', 'devices--setting', t('DONT_SHOW_AGAIN'));
      label.appendChild(check);
      box.appendChild(label);
      this.footer(box, [button('devices--yes', t('CLOSE'), function () {
        if (check.checked && settings && typeof settings.SetCameraSyncDontShowDialog === 'function') {
          settings.SetCameraSyncDontShowDialog(id, true);
        }
        self.closeDialog();
      })]);
    };
    // The device service gone: a camera's running import or delete ended without its answer.
    P.serviceStateChanged = function (name, state) {
      Base.prototype.serviceStateChanged.call(this, name, state);
      var model = this.model();
      if (String(name) === 'device' && (state === 'restarting' || state === 'stopped') && model) model.serviceLost();
    };
    ns.KavexCameraView = KavexCameraView;
  });
})(window.KavexApp);
