// The OS player page's frame view and controller, and the page's start.
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-osplayer:/kavex/html/';

  ZMR.createClass('child', 'KavexMFView', function (ns) {
    var Base = ns.KavexView;
    function KavexMFView(htmlPrefix) {
      this.className = 'KavexMFView';
      Base.call(this, htmlPrefix || PREFIX);
    }
    var P = KavexMFView.prototype = Object.create(Base.prototype);
    P.constructor = KavexMFView;
    // The switch waits for the page's own handlers of the same click (the model stops the session first).
    P.hidePlugin = function (dest, immediate) {
      var self = this;
      setTimeout(function () { Base.prototype.hidePlugin.call(self, dest, immediate); }, 0);
    };
    ns.KavexMFView = KavexMFView;
  });

  ZMR.createClass('grandchild', 'KavexMFController', function (ns) {
    var Base = ns.KavexController;
    function KavexMFController() {
      Base.call(this);
      this.className = 'KavexMFController';
      this.dependencies = { KavexMFView: false, KavexMFModel: false, KavexAlertModel: false };
    }
    var P = KavexMFController.prototype = Object.create(Base.prototype);
    P.constructor = KavexMFController;
    P.initializeViews = function () { this.views.main = new ns.KavexMFView(PREFIX); };
    P.initializeModels = function () {
      this.models.player = new ns.KavexMFModel();
      if (ns.KavexAlertModel) this.models.alerts = new ns.KavexAlertModel();
      else this.dependencies.KavexAlertModel = true;
    };
    ns.KavexMFController = KavexMFController;
  });

  global.KavexOSPlayerPage = {
    start: function () { return ZMR.startPage(ZMR.PLUGINS.OS_PLAYER, 'KavexMFController'); }
  };
})(window.KavexApp, window);
