// The devices page's controller: the camera view and model and the framework's
// identity and alert models; the page is ready when all are.
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexDevicesPageController', function (ns) {
    function KavexDevicesPageController() {
      ns.KavexController.call(this);
      this.className = 'KavexDevicesPageController';
      this.dependencies = { KavexCameraView: false, KavexCameraModel: false, KavexIdentityModel: false,
        KavexAlertModel: false };
    }
    var P = KavexDevicesPageController.prototype = Object.create(ns.KavexController.prototype);
    P.constructor = KavexDevicesPageController;
    P.initializeViews = function () { this.views.main = new ns.KavexCameraView('qrc-devices:/kavex/html/'); };
    P.initializeModels = function () {
      this.models.cameras = new ns.KavexCameraModel();
      ns.KavexCameraModel.instance = this.models.cameras;
      if (ns.KavexIdentityModel) this.models.identity = new ns.KavexIdentityModel();
      else this.dependencies.KavexIdentityModel = true;
      if (ns.KavexAlertModel) this.models.alerts = new ns.KavexAlertModel();
      else this.dependencies.KavexAlertModel = true;
    };
    ns.KavexDevicesPageController = KavexDevicesPageController;
  });
})(window.KavexApp);
