// The story's outro: the music service's video catalogue, the outro chosen for the story and its preview in
// the outro editor. Published as the bundle "modelPublishBumpers".
(function (ZMR, global) {
  'use strict';

  var copy = ZMR.copyData;
  var num = ZMR.toNumber;
  var parse = ZMR.parseJSON;

  // The outro's file: its folder, then "\\" when the folder is written with backslashes (after its first
  // character), else "/", then the first size's file name.
  function outroPath(item) {
    if (!item) return null;
    var folder = String(item.folder_path || '');
    var sizes = Array.isArray(item.sizes) ? item.sizes : [];
    var name = sizes.length && sizes[0] && sizes[0].file_name ? String(sizes[0].file_name) : '';
    if (!folder || !name) return null;
    return folder + (folder.indexOf('\\', 1) > 0 ? '\\' : '/') + name;
  }

  ZMR.createClass('grandchild', 'KavexBumpersModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexStoryConstants;
    var Playlist = ns.KavexPlayerPlaylist || global.KavexPlayerPlaylist;

    function KavexBumpersModel() {
      Base.call(this);
      this.className = 'KavexBumpersModel';
      this.state = ns.KavexStoryState.instance();
      this.items = {};
      this.ids = [];
      this.loaded = false;
      this.current = this.state.get('selected_outro_id');
      this.shown = null;
      this.playing = false;
      this.editing = false;
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      this.initializeListeners();
      this.systemReady(true);
    }
    KavexBumpersModel.outroPath = outroPath;
    var P = KavexBumpersModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexBumpersModel;

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      connect(this.MusicServiceAPI(), 'VideoCatalogResponse', this.onCatalog);
      connect(this.Plugin(), 'onPluginShow', this.onShow);
      connect(this.Player(), 'PlaybackStoppedInternally', this.onEnded);
      var on = ZMR.subscriberOf(self);
      on(C.USER_SELECT_BUMPER, function (d) { this.select(d.id, false); });
      on(C.USER_PREVIEW_BUMPER, this.preview);
      on(C.USER_PAUSE_BUMPER, this.pause);
      on(C.USER_CLOSE_BUMPERS, function () { this.pause(); this.editing = false; this.unload(); });
      on(C.USER_OPEN_BUMPERS, this.open);
      on(C.USER_APPLY_BUMPERS, function () { this.apply(); ZMR.publish(C.USER_CLOSE_BUMPERS, {}); });
      on(C.MODEL_PLAY_PAUSE_BUMPER, function () { if (this.playing) this.pause(); else this.preview(); });
      on(C.USER_RESET, function (d) {
        if (d.confirmed !== true || d.storyboard_only === true) return;
        this.current = C.DEFAULT_OUTRO;
        this.apply();
      });
    };

    P.bundle = function () {
      var self = this;
      return {
        getCatalogIds: function () { return self.ids.slice(); },
        getCatalogItem: function (id) { return copy(self.items[String(id)]); },
        getFilepath: function (id) { return outroPath(self.items[String(id)]); }
      };
    };

    P.onShow = function () {
      this.unload();
      this.call(this.MusicServiceAPI(), 'VideoCatalogRequest');
      this.current = this.state.get('selected_outro_id');
    };

    P.onCatalog = function (json) {
      if (this.loaded) return;
      var self = this;
      var d = parse(json);
      var videos = d && Array.isArray(d.videos) ? d.videos : (Array.isArray(d) ? d : []);
      videos = videos.filter(function (v) { return v && isFinite(Number(v.id)); });
      videos.sort(function (a, b) { return Number(a.id) - Number(b.id); });
      this.loaded = true;
      videos.forEach(function (v) {
        var id = String(Number(v.id));
        self.items[id] = copy(v);
        self.ids.push(id);
      });
      this.apply();
      ZMR.publish(C.MODEL_PUBLISH_BUMPERS, this.bundle(), true);
    };

    // The current outro goes into the story state (none stays none).
    P.apply = function () {
      var id = Number(this.current);
      var item = this.items[String(id)];
      if (id === C.NO_OUTRO || !item) {
        this.state.setMany({ selected_outro_id: id === C.NO_OUTRO ? C.NO_OUTRO : id, selected_outro_duration: 0,
          selected_outro_filepath: null, selected_outro_banner: '' });
        return;
      }
      var banner = item.banner ? String(item.folder_path || '') + '/' + String(item.banner) : '';
      this.state.setMany({ selected_outro_id: id, selected_outro_duration: num(item.duration, 0),
        selected_outro_filepath: outroPath(item), selected_outro_banner: banner });
    };

    P.open = function () {
      this.editing = true;
      this.current = this.state.get('selected_outro_id');
      this.select(this.current, true);
      ZMR.publish(C.MODEL_SELECT_BUMPER, { id: this.current, item: copy(this.items[String(this.current)]) || null });
    };

    // Loads the outro into the player, stopped, unless it is already the one shown. Shown rather than current:
    // the player is unloaded whenever the editor closes or the plug-in shows, and the current outro would then
    // never come back into it.
    P.select = function (id, force) {
      var n = Number(id);
      if (!isFinite(n)) return;
      if (n === Number(this.shown) && !force) return;
      this.current = n;
      this.shown = n;
      this.pause();
      var item = this.items[String(n)];
      var player = this.Player();
      var path = outroPath(item);
      this.call(player, 'SetPlayList', null);
      if (n !== C.NO_OUTRO && item && path) {
        var list = new Playlist();
        var d = num(item.duration, 0);
        if (item.media_type === 'photo') list.addPhotoTrackEntry(path, d);
        else {
          list.addVideoTrackEntry();
          list.updateVideoTrackEntry({ path: path, type: 'video', point_in: 0, duration: d });
        }
        this.call(player, 'SetPlayList', list.json(), false, 16, 9);
        this.call(player, 'SetResolution', 1);
        this.call(player, 'RefreshVideo');
      }
      this.call(player, 'SetPlaySpeed', 0);
      ZMR.publish(C.MODEL_PAUSE_BUMPER, { id: n });
    };

    P.preview = function () {
      if (Number(this.current) === C.NO_OUTRO || !this.items[String(this.current)]) return;
      var player = this.Player();
      this.call(this.Audiblizer(), 'SetNormalizedVolume', 0.5);
      this.call(player, 'SetNormalizedPlayheadLocation', 0);
      this.call(player, 'SetPlaySpeed', 1);
      this.call(this.Menu(), 'updatePlayMenuItemLabel', true);
      this.playing = true;
    };

    P.pause = function () {
      if (!this.playing) return;
      this.call(this.Player(), 'SetPlaySpeed', 0);
      this.call(this.Menu(), 'updatePlayMenuItemLabel', false);
      this.playing = false;
    };

    P.onEnded = function () {
      if (!this.playing || !this.editing) return;
      var player = this.Player();
      if (this.channel && this.channel.getValue('LoopMediaPlayback') === true) {
        this.call(player, 'SetNormalizedPlayheadLocation', 0);
        this.call(player, 'SetPlaySpeed', 1);
        return;
      }
      this.pause();
      this.call(player, 'SetNormalizedPlayheadLocation', 0);
      this.call(player, 'RefreshVideo');
      ZMR.publish(C.MODEL_PAUSE_BUMPER, { id: this.current });
    };

    P.unload = function () {
      this.shown = null;
      this.call(this.Player(), 'SetPlayList', null);
    };

    ns.KavexBumpersModel = KavexBumpersModel;
  });
})(window.KavexApp, window);
