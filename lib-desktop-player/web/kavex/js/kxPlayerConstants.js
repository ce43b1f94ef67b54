// The player page's topics and constants. User topics begin "user", model topics "model".
(function (ZMR) {
  'use strict';
  var C = {
    CHANGE_EFFECTS: 'userChangeEffects', CHOOSE_SOURCE: 'userChooseSource', MUTE_VOLUME: 'userMuteVolume',
    REQUEST_THUMBNAILS: 'userRequestThumbnails', SAVE_EDIT: 'userSaveEdit', SET_EDIT_POINTS: 'userSetEditPoints',
    USER_SET_LUMITAG: 'userSetLumitag', REMOVE_LUMITAG: 'userRemoveLumitag', USER_SET_PLAYHEAD: 'userSetPlayhead',
    USER_SET_CLIP_PLAYHEAD: 'userSetClipPlayhead', SET_VOLUME: 'userSetVolume', START_EDIT: 'userStartEdit',
    START_EXTRACT_FRAME: 'userStartExtractFrame', START_SHARE: 'userStartShare',
    MODEL_PUBLISH_TELEMETRY: 'modelPublishTelemetry', USER_START_VIDEO: 'userStartVideo', STOP_EDIT: 'userStopEdit',
    STOP_VIDEO: 'userStopVideo', CANCEL_EXTRACT_FRAME: 'userCancelExtractFrame',
    SUBMIT_EXTRACT_FRAME: 'userSubmitExtractFrame', ENABLE_FULLSCREEN: 'userEnableFullscreen',
    DISABLE_FULLSCREEN: 'userDisableFullscreen', TRAVERSE_PLAYLIST: 'userTraversePlaylist',
    UNMUTE_VOLUME: 'userUnmuteVolume', ROTATE_MEDIA: 'userRotateMedia', INIT_CLIP_SAVE: 'userInitClipSave',
    START_CLIP_SAVE: 'userStartClipSave', CANCEL_CLIP_SAVE: 'userCancelClipSave', STEP_FORWARD: 'userStepForward',
    STEP_BACK: 'userStepBack', USER_DELETE_MEDIA: 'userDeleteMedia', SUBMIT_SHARE: 'userSubmitShare',
    CANCEL_SHARE: 'userCancelShare', CHANGE_VIEW: 'userChangeView', RESIZE_CLIP_START: 'userResizeClipStart',
    RESIZE_CLIP_END: 'userResizeClipEnd', SET_SHARE_DEST: 'userSetShareDestination',
    START_CLIP_SHARE: 'userStartClipShare', CLICK_DELETE_MENU: 'userClickDeleteMenu',
    CLICK_PLAYER_MORE_MENU: 'userClickPlayerMoreMenu', CLICKED_LUMITAG: 'userClickedLumitag',
    HID_LUMITAG_DELETE: 'userHidHighlightDelete', SHOW_INFO: 'userShowInfo', CLOSE_INFO: 'userCloseInfo',
    USER_START_SAVE_STORYBOARD: 'userStartSaveStoryboard', USER_CANCEL_SAVE_STORYBOARD: 'userCancelSaveStoryboard',
    PREVIEW_STORYBOARD: 'userPreviewStoryboard', PAUSE_STORYBOARD: 'userPauseStoryboard',
    SELECT_TELEMETRY_GAUGE: 'userSelectGauge', RESIZE_HLS_CANVAS: 'resizeHlsCanvas',
    DISPLAY_ADJUST_DATETIME: 'userDisplayAdjustDateTime', USER_ADJUST_DATE_TIME: 'userAdjustDateTime',
    SET_SOURCE: 'modelSetSource', UPDATE_SOURCE: 'modelUpdateSource', MODEL_START_CLIP_SAVE: 'modelStartClipSave',
    START_SAVE_STORYBOARD: 'modelStartSaveStoryboard', MODEL_CLIP_SAVED: 'modelCompletedClipSave',
    CLIP_PROGRESS: 'modelClipProgress', CLIP_FAILED: 'modelClipFailed', EXPORT_PROGRESS: 'modelExportProgress',
    PUSH_THUMBNAILS: 'modelPushThumbnails', MODEL_SET_PLAYHEAD: 'modelSetPlayhead', MODEL_START_VIDEO: 'modelStartVideo',
    MODEL_SET_LUMITAGS: 'modelSetLumitags', MODEL_EXTRACTED_FRAME: 'modelCompletedExtractFrame',
    MODEL_STOP_VIDEO: 'modelStopVideo', MODEL_UPDATE_TELEMETRY: 'modelUpdateTelemetryEntry',
    UPDATE_TELEMETRY: 'userUpdateTelemetryEntry', UPDATE_TELEMETRY_CANCEL: 'userUpdateTelemetryEntryCancel',
    UPDATE_SYNC: 'modelUpdateSync', SUGGESTED_FILE_NAME: 'modelSuggestedFileName',
    START_GETMEDIADOWNLOADURL: 'modelStartGetMediaDownloadUrl', STOP_GETMEDIADOWNLOADURL: 'modelStopGetMediaDownloadUrl',
    MODEL_DOWNLOAD_MEDIA: 'modelDownloadMedia', SHOW_VIEW: 'clipShowView', HIDE_VIEW: 'clipHideView',
    DISPLAY_EXPORT_OPTIONS: 'userShowExportOptions', CHANGE_EXPORT_OPTIONS: 'userSelectExport',

    CUSTOM_KEY: 'custom_res', SOURCE_KEY: 'source_res', RECOMMENDED_KEY: 'recommended_res',

    // Page rotation names and their Exif orientation values; the flips are mapped, never offered.
    ROTATIONS: ['none', 'ninety_degrees', 'one_hundred_eighty_degrees', 'two_hundred_seventy_degrees'],
    ORIENTATIONS: { none: 1, ninety_degrees: 6, one_hundred_eighty_degrees: 3, two_hundred_seventy_degrees: 8,
      horizontally_flipped: 2, vertically_flipped: 4 },

    RESOLUTION: { FULL: 1, HALF: 2, QUARTER: 3, THUMBNAIL: 4, AUTO: 5 },
    WINDOW_RESIZE: 'window_resize',
    HIGHLIGHT_ALPHA_FACTOR: 0.9,
    HANDLE: { TOP_LEFT: 0, TOP_RIGHT: 1, BOTTOM_RIGHT: 2, BOTTOM_LEFT: 3 },
    PHOTO_EXTENSION: '.jpg',
    VIDEO_EXTENSIONS: ['.mp4', '.MP4'],
    OUTPUT_CONTAINER: '#KavexOpenGLContainer',

    REQUEST_ID: 'KavexPlayerModel',
    TEMPLATE_IMPERIAL: 'Viro5_Template_Imperial',
    TEMPLATE_METRIC: 'Viro5_Template_Metric',
    DEFAULT_GAUGES: [['Kavex Logo', 'Kavex Logo'], ['Kavex Stat Box', 'Info Cluster'],
      ['Kavex Speed Chart', 'Speed Tracker'], ['Kavex Map', 'GPS Path'], ['Kavex Speedometer', 'Speedometer'],
      ['Kavex GPlot', 'G-Force']],
    // Export limits the engine recommends within.
    EXPORT_MAX_RATE: [1001, 240000], EXPORT_MAX_SIZE: [4000, 3000], EXPORT_MIN_RATE: [1001, 24000],
    FRAME_RATES: [240, 200, 120, 100, 60, 50, 48, 30, 25, 24],
    // The folder of the user's media folder that edits go to.
    EXPORT_FOLDER: 'edits',
    STRIP_THUMBNAILS: 10,
    FILE_DIALOG_DELAY_MS: 50,
    // Output placement: how long and how often the area is measured after its container changed.
    POSITION_WATCH_MS: 2000,
    POSITION_WATCH_STEP_MS: 20
  };
  ZMR.createClass('base', 'KavexPlayerConstants', function (ns) { ns.KavexPlayerConstants = C; });
  // The host header's back button remembers the medium of this page's source and ends its edit.
  ZMR.createClass('grandchild', 'KavexPlayerHeaderTopics', function (ns) {
    var Back = ns.KavexUIHeaderBackButton;
    if (Back && Back.PLAYER_TOPICS) Back.PLAYER_TOPICS = { setSource: C.SET_SOURCE, stopEdit: C.STOP_EDIT };
  });
})(window.KavexApp);
