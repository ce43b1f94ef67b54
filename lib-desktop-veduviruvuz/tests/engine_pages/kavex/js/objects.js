// A page that only reports ready and which page objects it and its frame were given.
(function () {
  var candidates = ['KavexStoryPlugin', 'KavexPlayerPlugin', 'KavexOSPlayerPlugin', 'qkavexapp', 'ZMRSettings',
    'KavexOpenGL', 'KavexThumbnailGenerator', 'KavexEditAudibilizer', 'KavexEditGlobalStatics',
    'KavexEditMediaMetadata', 'KavexEditPlayer', 'KavexEditVisualizer', 'KavexAlertService', 'KavexMediaService',
    'KavexShareService', 'KavexMusicService', 'KavexIdentityService', 'KavexExportService', 'KavexClipnShare',
    'KavexDeviceService', 'KavexMediaFolderService', 'KavexOSPlayer', 'KavexHandleVideo'];
  window.objectsOf = function (w) {
    return candidates.filter(function (n) { return typeof w[n] !== 'undefined'; });
  };
  window.addEventListener('load', function () {
    var name = ['KavexStoryPlugin', 'KavexPlayerPlugin'].filter(function (n) { return !!window[n]; })[0];
    window.shownWith = [];
    window[name].onPluginShow.connect(function (c) { window.shownWith.push(c); });
    qkavexapp.uiReady(name);
  });
})();
