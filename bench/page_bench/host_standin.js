// Stands in for the host's window objects when the framework page runs in a browser: the
// host's slots are synchronous, so file reads are synchronous requests to the bench's server
// and their results are signalled before readFile returns. uiReady and page errors are
// reported to the server, which timestamps them.
(function (global) {
  'use strict';
  function signal() {
    var handlers = [];
    return {
      connect: function (fn) { handlers.push(fn); },
      disconnect: function (fn) { var i = handlers.indexOf(fn); if (i >= 0) handlers.splice(i, 1); },
      emit: function () { var args = arguments; handlers.slice().forEach(function (h) { h.apply(null, args); }); }
    };
  }
  function report(path) {
    var r = new XMLHttpRequest();
    r.open('GET', path, true);
    r.send();
  }
  function fetchText(path) {
    var r = new XMLHttpRequest();
    r.open('GET', path, false);
    r.send();
    return r.status === 200 ? r.responseText : '';
  }
  function noop() {}

  var host = {
    debug: false,
    dpiScalingX: 1,
    dpiScalingY: 1,
    readFileResult: signal(),
    networkAvailabilityChanged: signal(),
    MenusCreated: signal(),
    MenuSelected: signal(),
    EnableMenuItem: signal(),
    // The page's own root is served under /page; built-in resources keep their ":/" form.
    qrc: function (key) { return key === 'qrc-desktop' ? 'qrc:' : '/page'; },
    readFile: function (path, requestId) {
      var p = String(path);
      if (p.indexOf(':/') === 0) p = p.substring(1);
      // Templates point at built-in images by the resource scheme, which the server serves from "/".
      var contents = fetchText(p).replace(/qrc:\//g, '/');
      host.readFileResult.emit(JSON.stringify({ file_path: String(path), contents: contents, request_id: requestId }));
      return contents;
    },
    logMessage: function (line) {
      if (/ERROR|PAGE ALERT/.test(String(line))) report('/error?' + encodeURIComponent(line));
    },
    uiReady: function (name) {
      report('/ready?name=' + encodeURIComponent(name) + '&t=' + global.performance.now().toFixed(3));
    },
    useDebugMenu: function () { return false; },
    isNetworkAvailable: function () { return true; }
  };
  ['createMenus', 'updateMenus', 'handleMenuItem', 'removeMenuShortcut', 'restoreMenuShortcut', 'minimizeWindow',
    'zoomWindow', 'closeWindow', 'quitApp', 'showPluginWidget', 'openUrl', 'showInFolder', 'sendAnalytic',
    'sendAnalytic2', 'refreshAuthTokens', 'restartNewSession'].forEach(function (name) { host[name] = noop; });

  var storage = {};
  global.qkavexapp = host;
  global.ZMRSettings = {
    locale_language: 'en',
    GlobalSettingUpdate: signal(),
    localStorage_getItem: function (k) { return storage[k] || ''; },
    localStorage_setItem: function (k, v) { storage[k] = String(v); }
  };
  global.KavexSettingsPlugin = { onPluginShow: signal(), onPluginHide: signal() };
  global.KavexLoginPlugin = { onPluginShow: signal(), onPluginHide: signal() };
  global.addEventListener('error', function (e) { report('/error?' + encodeURIComponent(String(e.message))); });
})(window);
