// The connected cameras and accessories as the device bridge reports them, the
// page state of their imports, deletions and firmware updates, and the user's
// requests on them. Also loaded by the media library page for its camera list.
(function (ZMR) {
  'use strict';
  var DEVICE_FIELDS = ['device_id', 'is_new', 'is_ptp', 'device_type', 'friendly_name', 'device_model',
    'device_version', 'offload_location', 'auto_import', 'auto_delete', 'state', 'previous_state'];
  var CARD_FIELDS = ['storage_capacity_gb', 'storage_used_gb', 'files_for_import', 'files_for_delete'];
  var SIGNALS = ['ConnectedDevices', 'DevicePowerLevelChange', 'CameraSyncMessage', 'EnumerationProgress',
    'ImportProgress', 'ImportFinish', 'DeleteProgress', 'DeleteFinish', 'FirmwareUpdateProgress',
    'FirmwareUpdateFinish'];
  var SETTINGS_KEYS = ['friendly_name', 'auto_import', 'auto_delete'];

  function parse(payload) {
    if (payload && typeof payload === 'object') return payload;
    try {
      var v = JSON.parse(payload);
      return v && typeof v === 'object' ? v : null;
    } catch (e) {
      return null;
    }
  }
  function newSessionId() {
    if (window.uuid && typeof window.uuid.v4 === 'function') return window.uuid.v4();
    if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID();
    return 'fw-' + Date.now().toString(16) + '-' + Math.floor(Math.random() * 0x100000000).toString(16);
  }
  function freshRecord() {
    return { current_file_number: 0, import_progress_percent: 0, delete_progress_percent: 0, import_canceled: false,
      import_finished: false, importing: false, deleting: false, catalog_ready: false, first_time_import: false,
      focus_new_device: false, discovery_progress_percent: 0, imported_file_count: 0, deleted_file_count: 0,
      error_code: 0, delete_finished: false, firmware: {} };
  }

  ZMR.createClass('child', 'KavexCameraModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexCameraConstants;
    var T = C.TOPICS;
    var E = C.ERRORS;

    // opts.passive: only follow the devices (the media library's camera list); the devices page acts on them.
    function KavexCameraModel(opts) {
      Base.call(this);
      this.passive = !!(opts && opts.passive);
      this.className = 'KavexCameraModel';
      this.devices = {};
      this.departed = {};       // records of devices gone since, for an answer that comes after them
      this.order = [];          // device ids in the order they connected
      this.pendingPower = {};   // power levels of devices not yet connected
      this.sessions = {};       // firmware analytics session per device
      this.settingsDraft = {};  // settings dialog values gathered per device
      this.now = function () { return Date.now(); };
      this.connectSignals();
      if (!this.passive) this.subscribeTopics();
      this._model_initialized = true;
      this.systemReady(true);
    }
    var P = KavexCameraModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexCameraModel;

    P.connectSignals = function () {
      var self = this;
      var bridge = this.DeviceServiceAPI();
      if (bridge) {
        SIGNALS.forEach(function (name) {
          var sig = bridge[name];
          if (!sig || typeof sig.connect !== 'function') return;
          sig.connect(function (payload) {
            var data = parse(payload);
            if (!data) { self.log('ERROR! ' + name + ' payload is not JSON'); return; }
            self['on' + name](data);
          });
        });
      }
      var settings = this.AppSettings();
      if (!this.passive && settings && settings.GlobalSettingUpdate && settings.GlobalSettingUpdate.connect) {
        settings.GlobalSettingUpdate.connect(function (payload) {
          var update = parse(payload);
          if (update && typeof update[C.OFFLOAD_SETTING] === 'string') self.setOffloadFolder(update[C.OFFLOAD_SETTING]);
        });
      }
    };

    P.subscribeTopics = function () {
      var self = this;
      function on(topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d || {}); }); }
      on(T.USER_BEGIN_IMPORT, this.beginImport);
      on(T.USER_CANCEL_IMPORT, function (d) { this.call('CancelImport', d.device_id); });
      on(T.USER_BEGIN_DELETE, this.beginDelete);
      on(T.USER_CANCEL_DELETE, function (d) { this.call('CancelDelete', d.device_id); });
      on(T.FIRMWARE_AVAILABLE, this.firmwarePrompt);
      on(T.USER_SHOW_FIRMWARE, this.showFirmware);
      on(T.USER_BEGIN_FIRMWARE, this.beginFirmware);
      on(T.USER_CANCEL_FIRMWARE, this.cancelFirmware);
      on(T.USER_DELETE_FIRMWARE_RESPONSE, function (d) {
        if (this.devices[d.device_id]) this.call('UpgradeFirmwareToDeleteResponse', d.device_id, d.upgrade === true);
      });
      on(T.USER_SETTINGS_VALUE, this.settingsValue);
      on(T.USER_FIRST_TIME_SETTINGS, this.firstTimeSettings);
      ZMR.subscribe(T.USER_CHANGE_VIEW, function (d) { self.changeView(d); });
    };

    // "userChangeView" with a device id ({"view"}, or the id alone): that device is published
    // again, marked as asked for, so the view shows it. Other views are not this page's.
    P.changeView = function (d) {
      var id = typeof d === 'string' ? d : d && typeof d.view === 'string' ? d.view : '';
      var rec = this.devices[id];
      if (!rec) { this.log('WARNING: userChangeView for no connected device ignored'); return; }
      var shown = Object.assign({}, rec, { view_requested: true });
      ZMR.publish(C.isCamera(rec) ? T.CONNECT_CAMERA : T.CONNECT_DEVICE, shown);
    };

    // A bridge call for a known device; unknown ids never reach the service.
    P.call = function (slot) {
      var args = Array.prototype.slice.call(arguments, 1);
      var bridge = this.DeviceServiceAPI();
      // A call for a device the page does not list (gone meanwhile) would reach the
      // service for a camera it no longer has; it stops here, and the page log says so.
      if (typeof args[0] !== 'string' || !this.devices[args[0]]) {
        this.log('WARNING: ' + slot + ' for an unknown device ignored');
        return false;
      }
      if (!bridge || typeof bridge[slot] !== 'function') { this.log('ERROR! no device bridge for ' + slot); return false; }
      bridge[slot].apply(bridge, args);
      return true;
    };

    // Subscribers get the record as it was when published.
    function publish(topic, data) { ZMR.publish(topic, Object.assign({}, data)); }

    P.device = function (id) { return this.devices[id]; };
    P.connectedIds = function () { return this.order.slice(); };

    P.onConnectedDevices = function (data) {
      var self = this;
      var list = Array.isArray(data.devices) ? data.devices : [];
      var listed = {};
      list.forEach(function (d) {
        if (!d || typeof d.device_id !== 'string' || !d.device_id) return;
        listed[d.device_id] = true;
        self.takeDevice(d);
      });
      this.order.slice().forEach(function (id) {
        if (listed[id]) return;
        var rec = self.devices[id];
        self.departed[id] = rec;
        delete self.devices[id];
        delete self.settingsDraft[id];
        self.order.splice(self.order.indexOf(id), 1);
        publish(T.DISCONNECT_CAMERA, rec);
      });
    };

    P.takeDevice = function (d) {
      var id = d.device_id;
      var rec = this.devices[id];
      if (!rec) {
        rec = this.devices[id] = freshRecord();
        rec.focus_new_device = true;
        this.order.push(id);
        delete this.departed[id];
      }
      DEVICE_FIELDS.forEach(function (k) { if (k in d) rec[k] = d[k]; });
      var card = d.device_card_info;
      if (card && typeof card === 'object') CARD_FIELDS.forEach(function (k) { if (k in card) rec[k] = card[k]; });
      if (d.device_firmware_info && typeof d.device_firmware_info === 'object') {
        var reported = rec.firmware.prompt_reported_at;
        rec.firmware = Object.assign({}, d.device_firmware_info);
        if (reported !== undefined) rec.firmware.prompt_reported_at = reported;
      }
      var power = this.pendingPower[id];
      if (power) {
        delete this.pendingPower[id];
        this.applyPower(rec, power);
      }
      if (!C.isCamera(rec)) {
        publish(T.CONNECT_DEVICE, rec);
        return;
      }
      var isNew = 'device_is_new' in d ? d.device_is_new : d.is_new;
      rec.first_time_import = isNew === true;
      rec.catalog_ready = rec.state !== C.STATES.DISCOVERING;
      var importStarts = rec.state === C.STATES.OFFLOADING && !rec.importing;
      if (importStarts) {
        Object.assign(rec, { importing: true, import_canceled: false, import_finished: false,
          import_progress_percent: 0, current_file_number: 0, error_code: 0 });
      }
      var deleteStarts = rec.state === C.STATES.DELETING && !rec.deleting;
      if (deleteStarts) {
        Object.assign(rec, { deleting: true, delete_finished: false, delete_progress_percent: 0, error_code: 0 });
      }
      publish(T.CONNECT_CAMERA, rec);
      var afterDiscovery = rec.previous_state === C.STATES.DISCOVERING;
      if (rec.state === C.STATES.DISCOVERING || (rec.state === C.STATES.READY && afterDiscovery)) {
        publish(T.BEGIN_CATALOG, rec);
      }
      if (rec.state === C.STATES.READY && (afterDiscovery || rec.previous_state === C.STATES.UPDATING_FIRMWARE)) {
        publish(T.FINISH_CATALOG, rec);
      }
      if (importStarts) publish(T.BEGIN_IMPORT, rec);
      if (deleteStarts) publish(T.BEGIN_DELETE, rec);
    };

    P.applyPower = function (rec, data) {
      if ('camera_battery_level' in data) rec.camera_battery_level = data.camera_battery_level;
      if ('camera_battery_display_level' in data) rec.camera_battery_display_level = data.camera_battery_display_level;
    };

    P.onDevicePowerLevelChange = function (data) {
      var rec = this.devices[data.device_id];
      if (!rec) {
        if (typeof data.device_id === 'string') this.pendingPower[data.device_id] = data;
        return;
      }
      this.applyPower(rec, data);
      publish(T.POWER_LEVEL, rec);
    };

    P.onCameraSyncMessage = function (data) {
      if (typeof data.device_id !== 'string') return;
      publish(T.CAMERA_SYNC, data);
    };

    P.onEnumerationProgress = function (data) {
      var rec = this.devices[data.device_id];
      if (!rec || rec.state !== C.STATES.DISCOVERING) return;
      var fraction;
      if (Number(data.total_items) > 0) fraction = Number(data.media_count) / Number(data.total_items);
      else if (Number(data.total_bytes) > 0) fraction = Number(data.media_bytes) / Number(data.total_bytes);
      else fraction = Math.random();
      rec.discovery_progress_percent = KavexCameraModel.catalogPercent(fraction);
      publish(T.DISCOVERY_PROGRESS, { device_id: rec.device_id, fraction: fraction,
        percent: rec.discovery_progress_percent });
    };

    P.beginImport = function (d) {
      var rec = this.devices[d.device_id];
      // A second press while one import runs would start another over the same files.
      if (!rec || rec.importing) return;
      this.call('ImportAll', d.device_id);
    };

    // Progress of a running import or deletion; above 100 percent or for another device's state it is ignored.
    P.takeProgress = function (data, running, percentKey, countKey) {
      var rec = this.devices[data.device_id];
      var percent = Number(data[percentKey]);
      if (!rec || !rec[running] || !(percent >= 0) || percent > 100) return;
      rec[percentKey] = percent;
      if ('current_file_number' in data) rec.current_file_number = data.current_file_number;
      if (countKey in data) rec[countKey] = data[countKey];
      publish(T.PUBLISH_PROGRESS, rec);
    };
    P.onImportProgress = function (data) {
      this.takeProgress(data, 'importing', 'import_progress_percent', 'files_for_import');
    };

    // Also for a camera that just left: a pulled card's import ends after the card is gone.
    P.onImportFinish = function (data) {
      var rec = this.devices[data.device_id] || this.departed[data.device_id];
      if (!rec) return;
      var code = Number(data.error_code) || 0;
      rec.importing = false;
      ['files_for_import', 'files_for_delete', 'imported_file_count'].forEach(function (k) {
        if (k in data) rec[k] = data[k];
      });
      rec.error_code = code;
      var result = Object.assign({}, rec, { has_hevc_files: data.has_hevc_files, hevc_is_supported: data.hevc_is_supported,
        error_files: data.error_files, unsupported_files: data.unsupported_files, bytes_needed: data.bytes_needed,
        bytes_free: data.bytes_free, bytes_reserved: data.bytes_reserved });
      if (code === E.FILES_FAILED || code === E.NO_SPACE || code === E.NO_VOLUME) {
        publish(T.FINISH_ERROR_IMPORT, result);
      } else if (code === E.IMPORT_CANCELED || code === E.VOLUME_FAILURE) {
        rec.import_canceled = true;
        publish(T.CANCEL_IMPORT, result);
      } else {
        rec.import_finished = true;
        rec.import_progress_percent = 100;
        publish(T.FINISH_IMPORT, result);
      }
    };

    // The device service went: a running import or delete has ended without its answer.
    P.serviceLost = function () {
      var self = this;
      this.order.forEach(function (id) {
        var rec = self.devices[id];
        if (!rec.importing && !rec.deleting) return;
        var was = rec.importing ? 'importing' : 'deleting';
        rec.importing = rec.deleting = false;
        rec.error_code = E.SERVICE_LOST;
        // Counted at the start of the import: how many are left is known again once the service lists the camera.
        if (was === 'importing') rec.files_for_import = null;
        publish(was === 'importing' ? T.FINISH_ERROR_IMPORT : T.FINISH_DELETE_ERROR, rec);
      });
    };

    // Only a confirmed request deletes the camera's media.
    P.beginDelete = function (d) {
      var rec = this.devices[d.device_id];
      if (!rec || rec.deleting || d.confirmed !== true) return;
      this.call('DeleteAll', d.device_id);
    };

    P.onDeleteProgress = function (data) {
      this.takeProgress(data, 'deleting', 'delete_progress_percent', 'files_for_delete');
    };

    P.onDeleteFinish = function (data) {
      var rec = this.devices[data.device_id];
      if (!rec) return;
      var code = Number(data.error_code) || 0;
      rec.deleting = false;
      ['deleted_file_count', 'files_for_delete', 'storage_used_gb'].forEach(function (k) { if (k in data) rec[k] = data[k]; });
      rec.error_code = code;
      if (code === E.DELETE_FAILED || code === E.CARD_LOCKED) {
        publish(T.FINISH_DELETE_ERROR, rec);
      } else {
        rec.delete_finished = true;
        publish(T.FINISH_DELETE, rec);
      }
    };

    P.canUpdateFirmware = function (rec) {
      return !!rec && !!rec.firmware && rec.firmware.has_update === true && KavexCameraModel.batteryAllows(rec);
    };

    P.firmwarePayload = function (rec, origin) {
      return { session_id: this.sessions[rec.device_id], action_origin: origin || 'devices_page',
        current_version: rec.firmware.current_version || rec.device_version || '',
        new_version: rec.firmware.latest_version || '',
        device_type: rec.is_ptp === true ? 'cameraptp' : rec.device_type };
    };

    P.report = function (event, payload) {
      var host = this.System();
      if (host && typeof host.sendAnalytic === 'function') host.sendAnalytic(event, JSON.stringify(payload));
    };

    // The prompt is reported once per device in the interval; its time stays with the firmware information.
    P.firmwarePrompt = function (d) {
      var rec = this.devices[d.device_id];
      if (!rec) return;
      var now = this.now();
      var last = rec.firmware.prompt_reported_at;
      if (typeof last === 'number' && now - last < C.FIRMWARE_PROMPT_INTERVAL_MS) return;
      if (d.device_firmware_info && typeof d.device_firmware_info === 'object') {
        rec.firmware = Object.assign({}, d.device_firmware_info);
      }
      rec.firmware.prompt_reported_at = now;
      this.sessions[rec.device_id] = newSessionId();
      this.report(C.ANALYTICS.PROMPT, this.firmwarePayload(rec, d.action_origin));
    };

    P.showFirmware = function (d) {
      var rec = this.devices[d.device_id];
      if (!rec) return;
      if (!this.sessions[rec.device_id]) this.sessions[rec.device_id] = newSessionId();
      this.report(C.ANALYTICS.START, this.firmwarePayload(rec, d.action_origin));
      publish(T.SHOW_FIRMWARE, rec);
    };

    P.beginFirmware = function (d) {
      var rec = this.devices[d.device_id];
      // One firmware update at a time: a second would write the camera's flash twice.
      if (!rec || rec.firmware_updating) return;
      if (!this.sessions[rec.device_id]) this.sessions[rec.device_id] = newSessionId();
      if (this.call('UpdateFirmware', rec.device_id, this.sessions[rec.device_id])) {
        rec.firmware_updating = true;
        rec.firmware_failed = false;
      }
    };

    // No bridge operation stops a running flash, so cancelling is only taken before it starts.
    P.cancelFirmware = function (d) {
      var rec = this.devices[d.device_id];
      if (rec && rec.firmware_updating) this.log('WARNING: a running firmware update cannot be cancelled');
    };

    P.onFirmwareUpdateProgress = function (data) {
      var rec = this.devices[data.device_id];
      if (!rec) return;
      publish(T.FIRMWARE_PROGRESS, data);
    };

    P.onFirmwareUpdateFinish = function (data) {
      var rec = this.devices[data.device_id];
      var code = Number(data.error_code) || 0;
      var done = code === 0 || code === E.FIRMWARE_DONE;
      if (rec) {
        rec.firmware_updating = false;
        rec.firmware_failed = code === E.FIRMWARE_FAILED;
        if (done && rec.firmware.current_version === rec.firmware.latest_version) rec.firmware.has_update = false;
      }
      publish(T.FINISH_FIRMWARE, { device_id: data.device_id, friendly_name: data.friendly_name, error_code: code,
        success: done, failed: code === E.FIRMWARE_FAILED });
    };

    P.sendSettings = function (rec) {
      publish(T.UPDATE_SETTINGS, rec);
      this.call('CameraSettingsUpdate', rec.device_id, String(rec.friendly_name || ''), String(rec.offload_location || ''),
        rec.auto_import === true, rec.auto_delete === true);
    };

    P.firstTimeSettings = function (d) {
      var rec = this.devices[d.device_id];
      if (!rec) return;
      rec.auto_import = d.auto_import === true;
      rec.auto_delete = d.auto_delete === true;
      rec.first_time_import = false;
      this.sendSettings(rec);
    };

    // The settings dialog sends its values one by one; only a submit with all three stores them.
    P.settingsValue = function (d) {
      var id = d.device_id;
      var rec = this.devices[id];
      if (!rec) return;
      var draft = this.settingsDraft[id] = this.settingsDraft[id] || {};
      if (d.key === 'cancel') { delete this.settingsDraft[id]; return; }
      if (SETTINGS_KEYS.indexOf(d.key) >= 0) { draft[d.key] = d.value; return; }
      if (d.key !== 'submit') return;
      var complete = typeof draft.friendly_name === 'string' &&
        typeof draft.auto_import === 'boolean' && typeof draft.auto_delete === 'boolean';
      delete this.settingsDraft[id];
      if (!complete) { this.log('WARNING: camera settings incomplete, not sent'); return; }
      rec.friendly_name = draft.friendly_name;
      rec.auto_import = draft.auto_import;
      rec.auto_delete = draft.auto_delete;
      this.sendSettings(rec);
    };

    P.setOffloadFolder = function (folder) {
      var self = this;
      this.order.forEach(function (id) {
        var rec = self.devices[id];
        rec.offload_location = folder;
        self.call('CameraSettingsUpdate', id, String(rec.friendly_name || ''), folder, rec.auto_import === true,
          rec.auto_delete === true);
      });
    };

    // Model generation: the first number of the model name.
    KavexCameraModel.generation = function (model) {
      var m = /(\d+)/.exec(String(model || ''));
      return m ? Number(m[1]) : 0;
    };
    KavexCameraModel.batteryAllows = function (rec) {
      var gen = KavexCameraModel.generation(rec.device_model);
      var level = rec.camera_battery_level;
      if ((gen >= 1 && gen <= C.BATTERY_FREE_GENERATIONS) || typeof level !== 'number' || level < 0) return true;
      return level >= (gen === 5 ? C.BATTERY_MIN_GENERATION_5 : C.BATTERY_MIN_OTHER);
    };
    KavexCameraModel.catalogPercent = function (fraction) {
      return Math.max(0, Math.min(Math.floor(Number(fraction) * 100), 100)) || 0;
    };
    // A size to show: whole GB from one GB on, else whole MB ("<1" below one), in steps of 1000 as
    // the card's own label and the desktop count.
    KavexCameraModel.size = function (bytes) {
      var b = Math.max(0, Number(bytes) || 0);
      if (b >= 999.5e6) return { unit: 'GB', value: String(Math.round(b / 1e9)) };
      return { unit: 'MB', value: b > 0 && b < 1e6 ? '<1' : String(Math.round(b / 1e6)) };
    };
    // Storage: used, free and total sizes and the shares in percent. The bridge counts in 2^30 bytes.
    var BRIDGE_GB = 1073741824;
    KavexCameraModel.storage = function (rec) {
      var cap = (Number(rec.storage_capacity_gb) || 0) * BRIDGE_GB;
      var used = (Number(rec.storage_used_gb) || 0) * BRIDGE_GB;
      var share = cap > 0 ? 100 * used / cap : 0;
      var size = KavexCameraModel.size;
      return { used: size(used), free: size(cap - used), used_percent: Math.round(share),
        free_percent: cap > 0 ? Math.round(100 - share) : 0, total: size(cap) };
    };
    KavexCameraModel.dayOffset = function (seconds) {
      return Math.round(Math.abs(Number(seconds) || 0) / 3600 / 24);
    };
    ns.KavexCameraModel = KavexCameraModel;
  });
})(window.KavexApp);
