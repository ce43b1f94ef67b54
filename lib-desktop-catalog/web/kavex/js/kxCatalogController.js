// The media library page's controller: its view, the media model and the
// framework's identity and alert models; the page is ready when all are.
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexCatalogPageController', function (ns) {
    function KavexCatalogPageController() {
      ns.KavexController.call(this);
      this.className = 'KavexCatalogPageController';
      this.dependencies = { KavexView: false, KavexMediaModel2: false, KavexIdentityModel: false, KavexAlertModel: false };
    }
    var P = KavexCatalogPageController.prototype = Object.create(ns.KavexController.prototype);
    P.constructor = KavexCatalogPageController;
    P.initializeViews = function () { this.views.main = new ns.KavexView('qrc-media:/kavex/html/'); };
    P.initializeModels = function () {
      this.models.media = new ns.KavexMediaModel2();
      ns.KavexMediaModel2.instance = this.models.media;
      if (ns.KavexIdentityModel) this.models.identity = new ns.KavexIdentityModel();
      else this.dependencies.KavexIdentityModel = true;
      if (ns.KavexAlertModel) this.models.alerts = new ns.KavexAlertModel();
      else this.dependencies.KavexAlertModel = true;
      // The sidebar's camera list follows the devices page's camera model (it acts on nothing).
      if (ns.KavexCameraModel) this.models.cameras = new ns.KavexCameraModel({ passive: true });
      // The share dialog and the media dialogs talk to the page through topics only.
      if (window.KavexMediaDialogs && window.KavexMediaDialogs.install) window.KavexMediaDialogs.install({});
      if (window.KavexShareDialog && window.KavexShareDialog.install) window.KavexShareDialog.install({});
    };
    // Another page can ask for a view when it hands over (the devices page after its last camera left).
    P.initializeListeners = function () {
      var self = this;
      ZMR.subscribe(ZMR._k.PLUGIN_IS_VISIBLE, function (config) {
        if (config && typeof config.view === 'string' && self.models.media) self.models.media.setView(config.view);
      });
    };
    ns.KavexCatalogPageController = KavexCatalogPageController;
  });
})(window.KavexApp);
