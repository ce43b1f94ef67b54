// Base of the page views: plug-in switching, sign-out, network state, the services the page needs
// and the page's components.
(function (ZMR) {
  'use strict';
  // The services each page needs: while one of them is down the page says so in one line.
  // 'cloud': the run's local cloud, supervised by the host as a service is.
  var PAGE_SERVICES = {
    KavexCatalogPlugin: ['media', 'mediafolder', 'exporter', 'cloud'],
    KavexPlayerPlugin: ['media', 'exporter', 'cloud'],
    KavexStoryPlugin: ['media', 'exporter', 'music', 'cloud'],
    KavexDevicesPlugin: ['device'],
    KavexLoginPlugin: ['identity', 'cloud'],
    KavexSettingsPlugin: ['identity', 'update', 'cloud']
  };
  var NOTICE_TEXT = {
    restarting: '{SERVICE} has stopped; Kavex Zuno is starting it again.',
    stopped: '{SERVICE} could not be started again. Choose Start Again in the alerts, or restart Kavex Zuno.'
  };
  ZMR.createClass('base', 'KavexView', function (ns) {
    function KavexView(htmlPrefix) {
      this.className = this.className || 'KavexView';
      this.htmlPrefix = htmlPrefix;
      this.foreground = false;
      this.initializeListeners();
      this.setFontSize();
      var self = this;
      ZMR.createMolecules(document.body, htmlPrefix, function () { self.systemReady(); });
    }
    KavexView.prototype.initializeListeners = function () {
      var self = this;
      ZMR.subscribe(ZMR._k.SWITCH_APP, function (dest) { self.hidePlugin(dest); });
      ZMR.subscribe(ZMR._k.AUTH_TRANSITION, function (data) { self.authTransition(data); });
      var plugin = this.Plugin();
      if (plugin && plugin.onPluginShow && plugin.onPluginShow.connect) {
        plugin.onPluginShow.connect(function (data) { self.showPlugin(data); });
      }
      var host = this.System();
      if (host && host.networkAvailabilityChanged && host.networkAvailabilityChanged.connect) {
        host.networkAvailabilityChanged.connect(function (online) { self.publishNetworkStatus(online); });
      }
      this.downServices = {};
      if (host && host.serviceStateChanged && host.serviceStateChanged.connect) {
        host.serviceStateChanged.connect(function (name, state) { self.serviceStateChanged(name, state); });
      }
      if (host && host.serviceStates) {
        var known = {};
        try { known = JSON.parse(host.serviceStates() || '{}') || {}; } catch (e) { known = {}; }
        Object.keys(known).forEach(function (name) { self.serviceStateChanged(name, known[name]); });
      }
      this.disableBackspace();
    };
    // One line at the top of the page while a service it needs is not running.
    KavexView.prototype.serviceStateChanged = function (name, state) {
      var needed = PAGE_SERVICES[ZMR.getPluginName()] || [];
      if (needed.indexOf(String(name)) < 0) return;
      if (state === 'restarting' || state === 'stopped') this.downServices[name] = state;
      else delete this.downServices[name];
      var down = Object.keys(this.downServices);
      var line = document.getElementById('kx-service-notice');
      if (!down.length) {
        if (line) line.parentNode.removeChild(line);
        return;
      }
      if (!line) {
        line = document.createElement('div');
        line.id = 'kx-service-notice';
        line.className = 'kx-service-notice';
        line.setAttribute('role', 'status');
        document.body.insertBefore(line, document.body.firstChild);
      }
      var strings = (ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP) || {}).SERVICE_NOTICE || {};
      var first = down[0], kind = this.downServices[first];
      var names = strings.NAMES || {};
      var text = String(strings[kind.toUpperCase()] || NOTICE_TEXT[kind]);
      // Plain text: the service's name never becomes markup.
      line.textContent = text.split('{SERVICE}').join(names[first] || first);
    };
    KavexView.prototype.setFontSize = function () {
      var host = this.System();
      if (host && host.dpiScalingX) document.documentElement.style.fontSize = host.dpiScalingX + 'em';
    };
    KavexView.prototype.systemReady = function () {
      var data = {};
      data[this.className] = true;
      ZMR.publish(ZMR._k.SYSTEM_READY, data);
    };
    KavexView.prototype.log = function (msg, obj) {
      ZMR.log(obj !== undefined ? msg + ':  ' + JSON.stringify(obj) : msg, this.className);
    };
    KavexView.prototype._main = function () { return window.jQuery ? window.jQuery('main') : null; };
    KavexView.prototype.hidePlugin = function (dest, immediate) {
      if (!dest || dest.target === ZMR.getPluginName()) return;
      this.foreground = false;
      var main = this._main();
      if (immediate || !main || main.length === 0) {
        ZMR.hidePlugin(dest);
        return;
      }
      main.animate({ opacity: 0 }, { duration: 0, easing: 'linear', complete: function () { ZMR.hidePlugin(dest); } });
    };
    KavexView.prototype.showPlugin = function (data) {
      var host = this.System();
      if (host && host.isNetworkAvailable) host.isNetworkAvailable();
      var config = {};
      try { config = data ? JSON.parse(data) : {}; } catch (e) { config = {}; }
      ZMR.publish(ZMR._k.PLUGIN_IS_VISIBLE, config, true);
      this.foreground = true;
      var main = this._main();
      if (main && main.length) main.animate({ opacity: 1 }, { duration: 150, easing: 'linear' });
    };
    KavexView.prototype.authTransition = function (data) {
      if (!this.foreground || !data || !Object.prototype.hasOwnProperty.call(data, 'logged_in')) return;
      if (data.logged_in === false) ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.LOGIN });
    };
    KavexView.prototype.pluginInForeground = function () { return this.foreground; };
    KavexView.prototype.Plugin = function () { return ZMR.getPluginObject(); };
    KavexView.prototype.Menu = function () { return ZMR.Menu(); };
    KavexView.prototype.System = function () { return ZMR.Interop(); };
    KavexView.prototype.disableBackspace = function () {
      document.addEventListener('keydown', function (e) {
        if (e.key !== 'Backspace' && e.keyCode !== 8) return;
        var t = e.target;
        var tag = t && t.tagName ? t.tagName.toLowerCase() : '';
        if (tag === 'input' || tag === 'textarea' || (t && t.isContentEditable)) return;
        e.preventDefault();
      });
    };
    KavexView.prototype.publishNetworkStatus = function (online) {
      ZMR.publish(ZMR._k.NETWORK_AVAILABLE, online === true);
    };
    ns.KavexView = KavexView;
  });
})(window.KavexApp);
