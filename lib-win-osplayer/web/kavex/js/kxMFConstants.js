// The OS player page's topics and constants. User topics begin "user", model topics "model".
(function (ZMR) {
  'use strict';
  var C = {
    MODEL_SET_PLAYHEAD: 'modelSetPlayhead', MODEL_STOP_VIDEO: 'modelStopVideo', PLUGIN_READY: 'pluginReady',
    SET_SOURCE: 'modelSetMFSource', SET_VOLUME: 'userSetVolume', VOLUME_EXT_CHANGE: 'systemSetVolume',
    SWITCH_APP: 'userSwitchApp', TOGGLE_FULLSCREEN: 'userToggleFullScreen', TRAVERSE_PLAYLIST: 'userTraversePlaylist',
    USER_SET_PLAYHEAD: 'userSetPlayhead', USER_START_VIDEO: 'userStartVideo', USER_PAUSE_VIDEO: 'userPauseVideo',
    BUFFER_STATUS: 'modelPublishBuffer', PLAYER_BUFFERING_STATUS: 'playerBufferingStatus',
    ANALYTICS_VIEW_START: 'view_start', ANALYTICS_VIEW_FINISH: 'view_finish', START_EDIT: 'userStartEdit',
    MODEL_DOWNLOAD_MEDIA: 'modelDownloadMedia', STOP_EDIT: 'userStopEdit', RESIZE_CANVAS: 'modelResizeCanvas',

    // How often the downloaded part is published while a medium is open.
    BUFFER_POLL_MS: 500,
    // Fresh addresses asked for after an address that would not open (signed addresses expire).
    MAX_RETRIES: 1,
    // Placement of the video widget: how long and how often the area is measured after its container changed.
    POSITION_WATCH_MS: 2000,
    POSITION_WATCH_STEP_MS: 20,
    REQUEST_ID: 'KavexMFModel',
    ROTATION_DEGREES: { none: 0, ninety_degrees: 90, one_hundred_eighty_degrees: 180, two_hundred_seventy_degrees: 270 }
  };
  ZMR.createClass('base', 'KavexMFConstants', function (ns) { ns.KavexMFConstants = C; });
  // The host header's back button remembers the medium of this page's source and ends its edit.
  ZMR.createClass('grandchild', 'KavexMFHeaderTopics', function (ns) {
    var Back = ns.KavexUIHeaderBackButton;
    if (Back && Back.PLAYER_TOPICS) Back.PLAYER_TOPICS = { setSource: C.SET_SOURCE, stopEdit: C.STOP_EDIT };
  });
})(window.KavexApp);
