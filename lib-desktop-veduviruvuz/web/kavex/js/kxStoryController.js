// The storyteller page's controller, and the page's start.
(function (ZMR, global) {
  'use strict';

  ZMR.createClass('grandchild', 'KavexStoryController', function (ns) {
    var Base = ns.KavexController;
    var C = ns.KavexStoryConstants;
    function KavexStoryController() {
      Base.call(this);
      this.className = 'KavexStoryController';
      this.dependencies = { KavexStoryView: false, KavexAlertModel: false, KavexStoryPreviewModel: false, KavexStoryModel: false,
        KavexStoryboardModel: false, KavexStoryMusicModel: false, KavexShareModel: false, KavexIdentityModel: false,
        KavexManualEditModel: false, KavexBumpersModel: false };
    }
    var P = KavexStoryController.prototype = Object.create(Base.prototype);
    P.constructor = KavexStoryController;
    P.initializeViews = function () { this.views.main = new ns.KavexStoryView(C.PAGE_PREFIX); };
    // In this order: the models hand each other their bundles as they are made.
    P.initializeModels = function () {
      var deps = this.dependencies;
      var m = this.models;
      if (ns.KavexAlertModel) m.alerts = new ns.KavexAlertModel(); else deps.KavexAlertModel = true;
      m.preview = new ns.KavexStoryPreviewModel();
      m.story = new ns.KavexStoryModel();
      m.storyboard = new ns.KavexStoryboardModel();
      m.music = new ns.KavexStoryMusicModel();
      // The media library's share model and dialog, from "qrc-media:".
      if (global.KavexShareDialog && global.KavexShareDialog.install) m.share = global.KavexShareDialog.install({}).model;
      else deps.KavexShareModel = true;
      if (ns.KavexIdentityModel) m.identity = new ns.KavexIdentityModel(); else deps.KavexIdentityModel = true;
      m.manualEdit = new ns.KavexManualEditModel();
      m.bumpers = new ns.KavexBumpersModel();
    };
    ns.KavexStoryController = KavexStoryController;
  });

  // Starts once the strings of the framework and the storyteller are read and the player's and the media
  // library's have been answered (an absent table still answers).
  function start() {
    var plugins = ZMR.PLUGINS;
    return ZMR.startPage(plugins.STORYTELLER, 'KavexStoryController', [plugins.PLAYER, plugins.MEDIA_LIBRARY]);
  }

  global.KavexStoryPage = { start: start };
})(window.KavexApp, window);
