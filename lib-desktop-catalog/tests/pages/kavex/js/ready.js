// A page that only reports ready, and which page objects it was given.
window.addEventListener('load', function () {
  var name = ['KavexCatalogPlugin', 'KavexSettingsPlugin', 'KavexDevicesPlugin', 'KavexLoginPlugin']
    .filter(function (n) { return !!window[n]; })[0];
  var plugin = window[name];
  window.bridgesSeen = ['KavexAlertService', 'KavexMediaService', 'KavexDeviceService', 'KavexShareService',
    'KavexIdentityService', 'KavexMediaFolderService'].filter(function (n) { return !!window[n]; });
  window.shownWith = [];
  plugin.onPluginShow.connect(function (c) { window.shownWith.push(c); });
  if (plugin.onStartShutdown) plugin.onStartShutdown.connect(function () { window.shutdownSeen = true; });
  qkavexapp.uiReady(name);
});
