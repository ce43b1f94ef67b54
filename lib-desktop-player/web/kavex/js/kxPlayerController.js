// The player page's frame view and controller, and the page's start.
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-player:/kavex/html/';
  var SHARE_ITEMS = { FacebookMenuItem: 'facebook', YouTubeMenuItem: 'youtube', PrivateLinkMenuItem: 'privatelink' };

  ZMR.createClass('child', 'KavexPlayerView', function (ns) {
    var Base = ns.KavexView;
    var C = ns.KavexPlayerConstants;
    function KavexPlayerView(htmlPrefix) {
      this.className = 'KavexPlayerView';
      this.source = null;
      this.trimming = false;
      Base.call(this, htmlPrefix || PREFIX);
    }
    var P = KavexPlayerView.prototype = Object.create(Base.prototype);
    P.constructor = KavexPlayerView;

    P.initializeListeners = function () {
      var self = this;
      Base.prototype.initializeListeners.call(this);
      ZMR.subscribe(C.SET_SOURCE, function (s) { self.source = s; });
      ZMR.subscribe(C.START_EDIT, function () { self.trimming = true; });
      ZMR.subscribe(C.STOP_EDIT, function () { self.trimming = false; });
      ZMR.subscribe(ZMR._k.CLICK_MENU, function (d) { self.onMenuClick(d); });
      var leaveShare = function () { if (self.trimming) ZMR.publish(C.STOP_EDIT, { cancel: true }); };
      ZMR.subscribe(C.SUBMIT_SHARE, leaveShare);
      ZMR.subscribe(C.CANCEL_SHARE, leaveShare);
    };

    // The settings item is the menu bar's own: it switches to the settings plug-in from every page.
    P.onMenuClick = function (data) {
      var id = data && data.action && data.action.objectName;
      var s = this.source;
      if (!s) return;
      if (Object.prototype.hasOwnProperty.call(SHARE_ITEMS, id)) {
        ZMR.publish(C.START_SHARE, { media: [s], origin: 'application_menu' });
        ZMR.publish(C.SET_SHARE_DEST, { type: SHARE_ITEMS[id], thumbURL: String(s.thumb_url || '') });
      } else if (id === 'openInEditorMenuItem') {
        ZMR.publish(ZMR._k.USER_OPEN_MEDIA_IN_EDITOR, { source: 'PLAYER', media: [s] });
      }
    };

    // The switch waits for the page's own handlers of the same click.
    P.hidePlugin = function (dest, immediate) {
      var self = this;
      setTimeout(function () { Base.prototype.hidePlugin.call(self, dest, immediate); }, 0);
    };
    ns.KavexPlayerView = KavexPlayerView;
  });

  ZMR.createClass('grandchild', 'KavexPlayerController', function (ns) {
    var Base = ns.KavexController;
    function KavexPlayerController() {
      Base.call(this);
      this.className = 'KavexPlayerController';
      this.dependencies = { KavexPlayerView: false, KavexPlayerModel: false, KavexAlertModel: false,
        KavexShareModel: false, KavexIdentityModel: false };
    }
    var P = KavexPlayerController.prototype = Object.create(Base.prototype);
    P.constructor = KavexPlayerController;
    P.initializeViews = function () { this.views.main = new ns.KavexPlayerView(PREFIX); };
    P.initializeModels = function () {
      var deps = this.dependencies;
      this.models.player = new ns.KavexPlayerModel();
      if (ns.KavexAlertModel) this.models.alerts = new ns.KavexAlertModel();
      else deps.KavexAlertModel = true;
      if (ns.KavexIdentityModel) this.models.identity = new ns.KavexIdentityModel();
      else deps.KavexIdentityModel = true;
      // The media library's dialogs (info, date, delete) and its share dialog, from "qrc-media:".
      if (global.KavexMediaDialogs && global.KavexMediaDialogs.install) global.KavexMediaDialogs.install({});
      if (global.KavexShareDialog && global.KavexShareDialog.install) global.KavexShareDialog.install({});
      else deps.KavexShareModel = true;
    };
    ns.KavexPlayerController = KavexPlayerController;
  });

  // Starts once the framework's and the player's strings are read and the media library's and the
  // storyteller's have been answered (a plug-in may be absent).
  function start() {
    var plugins = ZMR.PLUGINS;
    return ZMR.startPage(plugins.PLAYER, 'KavexPlayerController', [plugins.MEDIA_LIBRARY, plugins.STORYTELLER]);
  }

  global.KavexPlayerPage = { start: start };
})(window.KavexApp, window);
