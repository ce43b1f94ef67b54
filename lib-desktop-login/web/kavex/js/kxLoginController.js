// The login page's controller: its view and the login model; the page is ready when both are.
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexLoginController', function (ns) {
    function KavexLoginView(htmlPrefix) {
      this.className = 'KavexLoginView';
      ns.KavexView.call(this, htmlPrefix);
    }
    KavexLoginView.prototype = Object.create(ns.KavexView.prototype);
    KavexLoginView.prototype.constructor = KavexLoginView;
    ns.KavexLoginView = KavexLoginView;

    function KavexLoginController() {
      ns.KavexController.call(this);
      this.className = 'KavexLoginController';
      this.dependencies = { KavexLoginView: false, KavexLoginModel: false };
    }
    var P = KavexLoginController.prototype = Object.create(ns.KavexController.prototype);
    P.constructor = KavexLoginController;
    P.initializeViews = function () { this.views.main = new KavexLoginView('qrc-login:/kavex/html/'); };
    P.initializeModels = function () { this.models.login = new ns.KavexLoginModel(); };
    ns.KavexLoginController = KavexLoginController;
  });
})(window.KavexApp);
