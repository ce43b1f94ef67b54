// The OS player page's model: the media the user came from and the cloud video shown, its address asked of
// the media service and opened through "KavexOSPlayer", buffering, playback, seeking, volume, looping, and
// moving between the media of the context; media that are not cloud videos go back to the player plug-in.
// Views hear it through topics only.
(function (ZMR, global) {
  'use strict';

  var parse = ZMR.parseJSON;
  var num = ZMR.toNumber;
  function copy(r) {
    var out = {};
    Object.keys(r || {}).forEach(function (k) { out[k] = r[k]; });
    return out;
  }

  ZMR.createClass('child', 'KavexMFModel', function (ns) {
    var Base = ns.KavexModel;
    var C = ns.KavexMFConstants;
    var K = ZMR._k;

    function KavexMFModel() {
      Base.call(this);
      this.className = 'KavexMFModel';
      this.context = { zemis: [], metadata: {} };
      this.source = null;
      this.openedZemi = '';
      this.playing = false;
      this.autoplay = false;
      this.opened = false;
      this.waitingFirstBuffering = false;
      this.sourceLoaded = false;
      this.buffered = false;
      this.frameRequest = null;
      this.bufferTimer = null;
      this.retries = 0;
      this.origin = '';
      this.channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
      try { this.analytics = ns.KavexMFAnalytics ? new ns.KavexMFAnalytics() : null; } catch (e) { this.analytics = null; }
      this.initializeListeners();
      this._model_initialized = true;
      this.systemReady(true);
    }
    var P = KavexMFModel.prototype = Object.create(Base.prototype);
    P.constructor = KavexMFModel;

    P.publish = function (topic, data) { ZMR.publish(topic, data, true); };
    P.fail = function (msg) {
      this.log(msg);
      global.alert(msg);
    };
    P.setting = function (key) { return this.channel ? this.channel.getValue(key) : undefined; };
    P.player = function () { return this.OSPlayer(); };
    // The page object is there and holds a playback session (the plug-in makes a new one on every show).
    P.playerExists = function () {
      var p = this.player();
      return !!p && p.playerExist !== false;
    };

    P.initializeListeners = function () {
      var self = this;
      var connect = this.connectSignal.bind(this);
      var player = this.player();
      connect(player, 'onOSPlayerSourceLoaded', this.onSourceLoaded);
      connect(player, 'onOSPlayerBufferingStatus', this.onBufferingStatus);
      connect(player, 'onOSPlayerVideoEnded', this.onVideoEnded);
      connect(player, 'volumeChanged', this.onVolumeChanged);
      connect(this.MediaServiceAPI(), 'MediaDownloadURL', this.onDownloadUrl);
      var plugin = this.Plugin();
      connect(plugin, 'onPluginShow', this.onPluginShow);
      // Hidden by the host without a switch of the page's own (another window's action): nothing plays on.
      connect(plugin, 'onPluginHide', function () { if (this.source) this.reset(); });
      connect(plugin, 'enterFullScreenMode', function () { this.call(this.Menu(), 'updateFullscreenMenuItemLabel', true); });
      connect(plugin, 'exitFullScreenMode', function () { this.call(this.Menu(), 'updateFullscreenMenuItemLabel', false); });

      var on = function (topic, fn) { ZMR.subscribe(topic, function (d) { fn.call(self, d); }); };
      on(C.USER_START_VIDEO, this.play);
      on(C.USER_PAUSE_VIDEO, this.pause);
      on(C.USER_SET_PLAYHEAD, function (d) { this.seek(num(d && d.position, 0)); });
      on(C.SET_VOLUME, function (d) { this.setVolume(num(d && d.normalized_volume, NaN)); });
      on(C.TRAVERSE_PLAYLIST, this.traverse);
      on(C.TOGGLE_FULLSCREEN, function () { this.call(this.Plugin(), 'toggleFullScreenPlayer'); });
      on(K.CLICK_MENU, this.onMenuClick);
      on(K.SWITCH_APP, function (d) { if (d && d.target !== ZMR.getPluginName()) this.reset(); });
    };

    // ---- showing a medium

    P.onPluginShow = function (json) {
      var config = parse(json) || {};
      this.autoplay = config.autoplay === true;
      this.context = this.mediaContext(config.current_context_zemis, config.current_context_metadata);
      this.origin = String((config.analyticsInfo && config.analyticsInfo.action_origin_id) || '');
      var zemi = String(config.zemi || '');
      var record = this.context.metadata[zemi];
      if (!record) {
        this.fail('ERROR! zemi not in context');
        return;
      }
      this.source = copy(record);
      this.source.zemi = zemi;
      this.call(this.Menu(), 'setOSPlayerMenuOptions');
      this.load();
    };

    // Asks for the medium's playable address; the video widget stays hidden until its first buffering ended.
    P.load = function () {
      if (!this.playerExists() || !this.source) return;
      this.opened = false;
      this.waitingFirstBuffering = false;
      this.retries = 0;
      this.publish(C.MODEL_DOWNLOAD_MEDIA, { zemi: this.source.zemi });
      this.call(this.MediaServiceAPI(), 'AskMediaDownloadURL', this.source.zemi);
    };

    P.onDownloadUrl = function (json) {
      var d = parse(json);
      var s = this.source;
      // While hidden there is no source; answers for other media are someone else's.
      if (!s || !d || String(d.zemi || '') !== s.zemi) return;
      if (!this.playerExists()) {
        this.log('ERROR: os player does not exist. Returning to media library');
        // The switch resets the page.
        this.publish(C.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY });
        return;
      }
      s.file_path = String(d.path || '');
      if (this.opened) return;
      this.waitingFirstBuffering = true;
      this.sourceLoaded = false;
      this.buffered = false;
      var result = this.call(this.player(), 'OpenUrl', s.file_path, false, this.waitingFirstBuffering);
      if (result === 0) {
        this.stopBufferPoll(false);
        return;
      }
      this.waitingFirstBuffering = false;
      // An address that would not open shows otherwise only as a missing picture.
      this.log('ERROR: OpenUrl failed with ' + result);
      if (this.retries < C.MAX_RETRIES) {
        this.retries++;
        this.call(this.MediaServiceAPI(), 'AskMediaDownloadURL', s.zemi);
      }
    };

    P.onSourceLoaded = function () {
      var self = this;
      this.stopBufferPoll(false);
      this.bufferTimer = setInterval(function () {
        self.publish(C.BUFFER_STATUS, { normalized_buffer: num(self.call(self.player(), 'GetNormCachePos'), 0) });
      }, C.BUFFER_POLL_MS);
      this.onVolumeChanged();
      this.sourceLoaded = true;
      this.checkOpened();
    };

    P.onBufferingStatus = function (buffering) {
      var on = buffering === true;
      if (!on && this.waitingFirstBuffering) {
        this.buffered = true;
        this.checkOpened();
      }
      this.publish(C.PLAYER_BUFFERING_STATUS, { buffering: on });
    };

    // Opened once the first buffering ended and the source is loaded: the download buffer can fill before the
    // session has its first frame, and playing waits for that.
    P.checkOpened = function () {
      if (!this.waitingFirstBuffering || !this.sourceLoaded || !this.buffered || !this.source) return;
      this.waitingFirstBuffering = false;
      this.opened = true;
      this.openedZemi = this.source.zemi;
      this.publish(C.SET_SOURCE, copy(this.source));
      if (this.analytics) this.analytics.viewStart(this.source, this.origin);
      if (this.autoplay || this.setting('AutoPlayVideos') === true) this.publish(C.USER_START_VIDEO, {});
    };

    P.onVideoEnded = function () {
      this.publish(this.setting('LoopMediaPlayback') === true ? C.USER_START_VIDEO : C.USER_PAUSE_VIDEO, {});
    };

    // ---- playback

    P.play = function () {
      if (this.call(this.player(), 'Play') !== 0) return;
      this.playing = true;
      this.call(this.Menu(), 'updatePlayMenuItemLabel', true);
      this.trackPlayhead();
    };

    P.pause = function () {
      if (this.call(this.player(), 'Pause') !== 0) return;
      this.stopTracking();
      this.call(this.Menu(), 'updatePlayMenuItemLabel', false);
    };

    // On every display frame while playing: the play head as a fraction of the duration.
    P.trackPlayhead = function () {
      var self = this;
      if (this.frameRequest !== null || typeof global.requestAnimationFrame !== 'function') return;
      var step = function () {
        self.frameRequest = null;
        if (!self.playing) return;
        var duration = num(self.source && self.source.duration, 0);
        var position = duration > 0 ? num(self.player() && self.player().currentTime, -1) / duration : -1;
        // A medium that plays past its recorded duration keeps the play head at its end.
        if (position >= 0) self.publish(C.MODEL_SET_PLAYHEAD, { position: Math.min(1, position) });
        self.frameRequest = global.requestAnimationFrame(step);
      };
      this.frameRequest = global.requestAnimationFrame(step);
    };

    P.stopTracking = function () {
      this.playing = false;
      if (this.frameRequest !== null && typeof global.cancelAnimationFrame === 'function') {
        global.cancelAnimationFrame(this.frameRequest);
      }
      this.frameRequest = null;
    };

    // The session seeks in whole seconds.
    P.seek = function (position) {
      var duration = num(this.source && this.source.duration, 0);
      var player = this.player();
      if (!(duration > 0) || !player) return;
      player.currentTime = Math.floor(duration * Math.max(0, Math.min(1, position)));
    };

    P.setVolume = function (v) {
      var player = this.player();
      if (!player || !isFinite(v)) return;
      player.volume = Math.max(0, Math.min(1, v));
    };

    P.onVolumeChanged = function () {
      var player = this.player();
      if (player) this.publish(C.VOLUME_EXT_CHANGE, { position: num(player.volume, 0) });
    };

    P.stopBufferPoll = function (publishEmpty) {
      if (this.bufferTimer !== null) clearInterval(this.bufferTimer);
      this.bufferTimer = null;
      if (publishEmpty) this.publish(C.BUFFER_STATUS, { normalized_buffer: 0 });
    };

    // ---- moving between media

    P.isCloudVideo = function (r) {
      return !!r && /^http/i.test(String(r.file_path || r.path || '')) && r.type === K.VIDEO;
    };

    P.traverse = function (d) {
      var list = this.context.zemis;
      var n = list.length;
      if (n <= 1 || !this.source) return;
      var increment = num(d && d.increment, 1) < 0 ? -1 : 1;
      this.stopTracking();
      if (this.analytics) this.analytics.viewFinish(increment > 0 ? 'next_button' : 'prev_button');
      this.origin = increment > 0 ? 'next_button' : 'prev_button';
      var index = list.indexOf(this.source.zemi) + increment;
      if (index < 0) index = n - 1;
      else if (index >= n) index = 0;
      var zemi = list[index];
      var record = this.context.metadata[zemi];
      if (!record) {
        this.fail('ERROR! missing metadata for next zemi in context');
        return;
      }
      if (zemi === this.openedZemi && this.opened) return;
      if (this.isCloudVideo(record)) {
        this.call(this.player(), 'Pause');
        this.source = copy(record);
        this.source.zemi = zemi;
        this.load();
        return;
      }
      var ctx = this.context;
      this.publish(C.SWITCH_APP, { target: ZMR.PLUGINS.PLAYER, data: { zemi: zemi,
        current_context_zemis: ctx.zemis.slice(),
        current_context_metadata: ctx.zemis.map(function (z) { return ctx.metadata[z]; }).filter(Boolean) } });
    };

    // Any switch to another plug-in: the view ends and the session is stopped and shut down (the plug-in makes
    // a new one when it is shown again).
    P.reset = function () {
      if (this.analytics) this.analytics.viewFinish();
      this.stopTracking();
      this.publish(C.MODEL_STOP_VIDEO, {});
      this.publish(C.MODEL_SET_PLAYHEAD, { position: 0 });
      var player = this.player();
      if (this.playerExists()) {
        this.call(player, 'Stop');
        this.call(player, 'Shutdown');
      }
      this.source = null;
      this.context = { zemis: [], metadata: {} };
      this.opened = false;
      this.openedZemi = '';
      this.waitingFirstBuffering = false;
      this.sourceLoaded = false;
      this.buffered = false;
      this.stopBufferPoll(true);
    };

    // ---- the menu bar

    P.onMenuClick = function (data) {
      var action = (data && data.action) || {};
      switch (action.objectName) {
      case 'backToStartMenuItem': this.publish(C.USER_SET_PLAYHEAD, { position: 0 }); break;
      case 'mediaViewMenuItem': this.publish(C.SWITCH_APP, { target: ZMR.PLUGINS.MEDIA_LIBRARY }); break;
      case 'loopPlaybackMenuItem': this.call(ZMR.Settings(), 'SetLoopMediaPlayback', action.checked === true); break;
      case 'nextItemMenuItem': this.traverse({ increment: 1 }); break;
      case 'prevItemMenuItem': this.traverse({ increment: -1 }); break;
      // The menu bar offers full screen on this page too, and the plug-in's signals set its label.
      case 'enterExitFullscreenMenuItem': this.call(this.Plugin(), 'toggleFullScreenPlayer'); break;
      default: break;
      }
    };

    ns.KavexMFModel = KavexMFModel;
  });
})(window.KavexApp, window);
