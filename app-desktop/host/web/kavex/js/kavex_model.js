// Base of the page models: accessors for the objects the plug-ins put on the page.
(function (ZMR) {
  'use strict';
  var SERVICES = {
    Alert: 'KavexAlertService', Device: 'KavexDeviceService', Export: 'KavexExportService',
    Folder: 'KavexMediaFolderService', Identity: 'KavexIdentityService', Media: 'KavexMediaService',
    Share: 'KavexShareService', Software: 'KavexSoftwareUpdateService', Music: 'KavexMusicService'
  };
  // Shorthand accessors: the method name and the service it names.
  var SHORTHANDS = {
    AlertServiceAPI: 'Alert', DeviceServiceAPI: 'Device', ExportServiceAPI: 'Export', FolderServiceAPI: 'Folder',
    IdentityServiceAPI: 'Identity', MediaServiceAPI: 'Media', MusicServiceAPI: 'Music', ShareServiceAPI: 'Share',
    SoftwareUpdateServiceAPI: 'Software'
  };
  var OBJECTS = {
    Visualizer: 'KavexEditVisualizer', Audiblizer: 'KavexEditAudibilizer', Player: 'KavexEditPlayer',
    OSPlayer: 'KavexOSPlayer', AVPlayer: 'KavexAVPlayer', Metadata: 'KavexEditMediaMetadata',
    ClipnShare: 'KavexClipnShare', OpenGL: 'KavexOpenGL', ThumbnailGenerator: 'KavexThumbnailGenerator'
  };
  ZMR.createClass('base', 'KavexModel', function (ns) {
    function KavexModel() {
      this.className = 'KavexModel';
    }
    KavexModel.SERVICES = SERVICES;
    // Media records in a service's answer: a list, an answer with "media", or one record; JSON text or
    // parsed.
    KavexModel.recordsOf = function (payload) {
      var d = payload;
      if (typeof d === 'string') {
        try { d = JSON.parse(d); } catch (e) { d = null; }
      }
      if (Array.isArray(d)) return d;
      if (d && Array.isArray(d.media)) return d.media;
      return d && typeof d === 'object' && (d.zemi || d.guid) ? [d] : [];
    };
    // Paths compared as the services write them: "file://" and backslashes aside; empty ones never match.
    KavexModel.samePath = function (a, b) {
      var norm = function (p) { return String(p || '').replace(/^file:\/\//i, '').replace(/\\/g, '/'); };
      return norm(a) !== '' && norm(a) === norm(b);
    };
    KavexModel.prototype.Plugin = function () { return ZMR.getPluginObject(); };
    KavexModel.prototype.ServiceAPI = function (name) {
      var objectName = SERVICES[name];
      return objectName ? window[objectName] : undefined;
    };
    Object.keys(SHORTHANDS).forEach(function (method) {
      KavexModel.prototype[method] = function () { return this.ServiceAPI(SHORTHANDS[method]); };
    });
    Object.keys(OBJECTS).forEach(function (name) {
      KavexModel.prototype[name] = function () { return window[OBJECTS[name]]; };
    });
    // A page object's method called if the object has it; undefined otherwise (a bridge may be absent).
    KavexModel.prototype.call = function (obj, name) {
      if (!obj || typeof obj[name] !== 'function') return undefined;
      return obj[name].apply(obj, Array.prototype.slice.call(arguments, 2));
    };
    // A page object's signal, if it has it, to fn called on this model.
    KavexModel.prototype.connectSignal = function (obj, signal, fn) {
      var self = this;
      if (obj && obj[signal] && obj[signal].connect) obj[signal].connect(function () { fn.apply(self, arguments); });
    };
    // The media a page is shown with: the identifiers in their order (those of the records when none are
    // given) and the records by identifier, from a list of records or a map of them.
    KavexModel.prototype.mediaContext = function (zemis, metadata) {
      var zemiOf = function (r) { return r ? String(r.zemi || r.guid || '') : ''; };
      var map = {};
      if (Array.isArray(metadata)) metadata.forEach(function (r) { if (zemiOf(r)) map[zemiOf(r)] = r; });
      else if (metadata && typeof metadata === 'object') Object.keys(metadata).forEach(function (z) { map[z] = metadata[z]; });
      var list = Array.isArray(zemis) ? zemis.map(String) : Object.keys(map);
      return { zemis: list, metadata: map };
    };
    KavexModel.prototype.AppSettings = function () { return ZMR.Settings(); };
    KavexModel.prototype.Menu = function () { return ZMR.Menu(); };
    KavexModel.prototype.System = function () { return ZMR.Interop(); };
    KavexModel.prototype.log = function (msg, obj) {
      ZMR.log(obj !== undefined ? msg + ':  ' + JSON.stringify(obj) : msg, this.className);
    };
    KavexModel.prototype.systemReady = function (modelReady) {
      if (modelReady !== true) return;
      var data = {};
      data[this.className] = true;
      ZMR.publish(ZMR._k.SYSTEM_READY, data);
    };
    KavexModel.prototype.isInitialized = function () { return this._model_initialized === true; };
    KavexModel.prototype.waitForInitialization = function (callback) {
      var self = this;
      if (this.isInitialized()) { callback(); return; }
      var timer = setInterval(function () {
        if (!self.isInitialized()) return;
        clearInterval(timer);
        callback();
      }, 10);
    };
    ns.KavexModel = KavexModel;
  });
})(window.KavexApp);
