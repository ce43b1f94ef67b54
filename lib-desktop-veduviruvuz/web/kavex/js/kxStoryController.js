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

  // Connects, waits every 10 ms until the services are connected and the strings of the framework, the
  // storyteller, the player and the media library are read (an absent table still answers), then builds
  // the namespace and the menu and starts the controller.
  function start() {
    var plugins = ZMR.PLUGINS;
    ZMR.setPluginName(plugins.STORYTELLER);
    ZMR.connectToServices();
    var asked = false;
    var pending = 0;
    var timer = setInterval(function () {
      if (!ZMR.isConnectedToServices()) return;
      if (!asked) {
        asked = true;
        ZMR.loadLocalizedStrings([plugins.DESKTOP, plugins.STORYTELLER]);
        [plugins.PLAYER, plugins.MEDIA_LIBRARY].forEach(function (plugin) {
          ZMR._languages().forEach(function (lang) {
            var path = ZMR.getLocalizedStringsFilePath(lang, ZMR.getCurrentLocale(), plugin);
            if (ZMR.isFileInCache(ZMR.getCacheKey(path))) return;
            pending++;
            ZMR.readFile(path, function () { pending--; });
          });
        });
      }
      if (pending > 0 || !ZMR.localizedStringsReady(plugins.DESKTOP) || !ZMR.localizedStringsReady(plugins.STORYTELLER)) return;
      clearInterval(timer);
      ZMR.populateNamespace();
      ZMR.initializeMenuSystem();
      ZMR.controller = new ZMR.classes.KavexStoryController();
      ZMR.controller.start();
    }, 10);
    return timer;
  }

  global.KavexStoryPage = { start: start };
})(window.KavexApp, window);
