// The settings page's controller: its view, the settings model and the
// framework's identity and alert models; the page is ready when all are.
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexSettingsController', function (ns) {
    function KavexSettingsView(htmlPrefix) {
      this.className = 'KavexSettingsView';
      ns.KavexView.call(this, htmlPrefix);
    }
    KavexSettingsView.prototype = Object.create(ns.KavexView.prototype);
    KavexSettingsView.prototype.constructor = KavexSettingsView;
    ns.KavexSettingsView = KavexSettingsView;

    function KavexSettingsController() {
      ns.KavexController.call(this);
      this.className = 'KavexSettingsController';
      this.dependencies = { KavexSettingsView: false, KavexSettingsModel: false, KavexIdentityModel: false,
        KavexAlertModel: false };
    }
    var P = KavexSettingsController.prototype = Object.create(ns.KavexController.prototype);
    P.constructor = KavexSettingsController;
    P.initializeViews = function () { this.views.main = new KavexSettingsView('qrc-settings:/kavex/html/'); };
    P.initializeModels = function () {
      this.models.settings = new ns.KavexSettingsModel();
      if (ns.KavexIdentityModel) this.models.identity = new ns.KavexIdentityModel();
      else this.dependencies.KavexIdentityModel = true;
      if (ns.KavexAlertModel) this.models.alerts = new ns.KavexAlertModel();
      else this.dependencies.KavexAlertModel = true;
    };
    ns.KavexSettingsController = KavexSettingsController;
  });
})(window.KavexApp);
