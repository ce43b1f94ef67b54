// Page controller: makes the views and models and reports the page ready once all of them are.
(function (ZMR) {
  'use strict';
  ZMR.createClass('base', 'KavexController', function (ns) {
    function KavexController() {
      this.className = 'KavexController';
      this.views = {};
      this.models = {};
      this.dependencies = { KavexModel: false, KavexView: false };
    }
    KavexController.prototype.log = function (msg) { ZMR.log(msg, this.className); };
    KavexController.prototype.start = function () {
      var self = this;
      try {
        this.log('initialization started');
        this._readySub = ZMR.subscribe(ZMR._k.SYSTEM_READY, function (data) { self.onSystemReady(data); });
        this.initializeViews();
        this.initializeModels();
        this.initializeListeners();
      } catch (e) {
        this.log('ERROR: ' + e);
        window.alert('ERROR: ' + this.className + ': ' + e);
      }
    };
    KavexController.prototype.initializeViews = function () {
      this.views.KavexView = new ns.KavexView('qrc:/kavex/html/');
    };
    KavexController.prototype.initializeModels = function () {
      this.models.KavexModel = new ns.KavexModel();
    };
    KavexController.prototype.initializeListeners = function () {};
    KavexController.prototype.onSystemReady = function (data) {
      var deps = this.dependencies;
      Object.keys(data || {}).forEach(function (name) {
        if (Object.prototype.hasOwnProperty.call(deps, name)) deps[name] = data[name] === true;
      });
      var names = Object.keys(deps);
      var ready = names.filter(function (n) { return deps[n]; }).length;
      if (ready !== names.length) return;
      this.log('initialization complete');
      ZMR.publish(ZMR._k.PLUGIN_READY, { plugin: ZMR.getPluginName() }, true);
      ZMR.startSignals();
    };
    ns.KavexController = KavexController;
  });
})(window.KavexApp);
