// The storyteller page's topics and constants. User topics begin "user", model topics "model"; the names
// shared with the player pages come from there.
(function (ZMR) {
  'use strict';
  var C = {
    // source bin
    USER_ADD_ITEM: 'userAddItem', USER_REMOVE_SOURCE: 'userRemoveSource', USER_REMOVE_ITEM: 'userRemoveItem',
    USER_REMOVE_MEDIA: 'userRemoveMedia', USER_DOWNLOAD_MEDIA: 'userDownloadMedia', USER_SET_PLAYHEAD: 'userSetPlayhead',
    MOMENT_LIMIT: 'momentLimit', MUSIC_ERROR_NOTICE: 'musicErrorNotice', USER_CLEAR_SOURCE_BIN: 'userClearSourceBin',
    // storyboard
    USER_ADD_MOMENT: 'userAddMoment', USER_REMOVE_MOMENT: 'userRemoveMoment', USER_SELECT_MOMENT: 'userSelectMoment',
    USER_OPEN_MOMENT: 'userOpenMoment', USER_UPDATE_STORYBOARD: 'userUpdateStoryboard',
    USER_SCRUB_STORYBOARD: 'userScrubStoryboard', USER_SET_PREVIEW_PLAYHEAD: 'userSetPreviewPlayheadPosition',
    USER_SCRUB_BUMPER: 'userScrubBumper', USER_RESET_CONFIRM: 'userResetVeduviruvuzConfirm',
    USER_RESET: 'userResetVeduviruvuz', USER_CHANGE_DURATION: 'userChangeDuration', USER_UNDO: 'userUndoAction',
    USER_PREVIEW_STORYBOARD: 'userPreviewStoryboard', USER_PAUSE_STORYBOARD: 'userPauseStoryboard',
    USER_START_SAVE: 'userStartSaveStoryboard', USER_SAVE_EDIT: 'userSaveEdit', USER_STOP_EDIT: 'userStopEdit',
    STORYBOARD_HIDE_EXTRA: 'storyboardHideExtaMoments', STATE_RESTORED: 'stateRestored',
    // music
    USER_SELECT_TRACK: 'userSelectTrack', USER_CHANGE_TRACK: 'userChangeTrack', USER_SELECT_TAG: 'userSelectTag',
    USER_CLICKED_ALL_TRACKS: 'userClickedAllTracks', USER_CLICKED_RECENT_TRACKS: 'userClickedRecentTracks',
    CONFIRM_CHANGE_SONG: 'confirmChangeSong', USER_CONFIRMED_CHANGE_SONG: 'userConfirmedChangeSong',
    // moment editing
    USER_CLOSE_MOMENT: 'userCloseMoment', USER_APPLY_MOMENT: 'userApplyMomentChanges',
    USER_PREVIEW_MANUAL: 'userPreviewManualMoment', SCRUB_MANUAL: 'scrubManualMoment',
    MANUAL_ACTION_SELECT: 'manualEditActionSelect', USER_CHANGE_MOMENT_IMAGE: 'userChangeMomentImageSettings',
    USER_CHANGE_MOMENT_FRAMING: 'userChangeMomentFraming', USER_CHANGE_MOMENT_AUDIO: 'userChangeMomentAudioMix',
    USER_SELECT_GAUGE: 'userSelectGauge', USER_UPDATE_VIDEO_EFFECTS: 'userUpdateVideoEffects',
    USER_MANUAL_FRAME_FORWARD: 'userManualMomentFrameForward', USER_MANUAL_FRAME_BACK: 'userManualMomentFrameBack',
    // outros
    USER_OPEN_BUMPERS: 'userOpenBumpers', USER_CLOSE_BUMPERS: 'userCloseBumpers', USER_SELECT_BUMPER: 'userSelectBumper',
    USER_PREVIEW_BUMPER: 'userPreviewBumper', USER_PAUSE_BUMPER: 'userPauseBumper', USER_APPLY_BUMPERS: 'userApplyBumpers',
    // dialogs; the last two stay within the page's views
    USER_VIEW_TUTORIALS: 'userViewTutorials', USER_NO_MOMENTS: 'userChangeMusicWithoutMoments',
    LOADING_CLOSED: 'storyLoadingClosed',

    // model topics and bundles
    MODEL_PUBLISH_MEDIA: 'modelPublishMedia', MODEL_PUBLISH_THUMBNAIL: 'modelPublishThumbnail',
    MODEL_UPDATE_SYNC: 'modelUpdateSync', STORYBOARD_READY: 'storyboardModelReady', PLAYER_READY: 'playerModelReady',
    MODEL_PUBLISH_MUSIC: 'modelPublishMusic', MODEL_PUBLISH_BUMPERS: 'modelPublishBumpers',
    MANUAL_EDIT_READY: 'manualEditModelReady', MODEL_SET_PLAYHEAD: 'modelSetPlayhead',
    MODEL_PAUSE_STORYBOARD: 'modelPauseStoryboard', MODEL_STOP_MOMENT_PREVIEW: 'modelStopMomentPreview',
    MODEL_MUSIC_PREVIEW_STOPPED: 'modelMusicPreviewStopped', MODEL_REMOVE_MOMENT: 'modelRemoveMoment',
    MODEL_PLAY_PAUSE_BUMPER: 'modelPlayPauseBumper', MODEL_PAUSE_BUMPER: 'modelPauseBumper',
    MODEL_SELECT_BUMPER: 'modelSelectBumper', MODEL_UPDATE_WAVEFORM: 'modelUpdateWaveform',
    MODEL_UPDATE_SONG: 'modelUpdateSong', MODEL_MOMENT_METADATA_UPDATE: 'modelMomentMetadataUpdate',
    MODEL_SAVE_MEDIA_AWAY: 'modelSaveMediaAway',

    // views of the edit area
    VIEW_EDIT: 'edit', VIEW_MUSIC: 'music',
    // moment-editing tools
    TOOLS: { AUDIO: 'manualEditAudio', CROP: 'manualEditCrop', ENHANCE: 'manualEditEnhance', FRAMING: 'manualEditFraming',
      GAUGES: 'manualEditGauges', SLIP: 'manualEditSlip', TITLE: 'manualEditTitle', TRIM: 'manualEditTrim' },

    STATE_KEY: 'veduviruvuz_state',
    RECENT_TRACKS_KEY: 'recently_used_track_ids',
    TUTORIAL_KEY: 'story_tutorial_first_time',
    DURATIONS: [8, 15, 30, 45, 60, 90],
    DEFAULT_DURATION: 30,
    NO_OUTRO: -1,
    DEFAULT_OUTRO: 0,
    SLIP_THUMBNAILS: 7,
    THUMBNAIL_4_3: [400, 300],
    LOADING_MIN_MS: 2000,
    LOADING_STEP_MS: 3,
    PAGE_PREFIX: 'qrc-storyteller:/kavex/html/',
    EXPORT_VIEW: 'vestra_exports',
    EXPORT_SAVED_EVENT: 'veduviruvuzEditSaved',
    EXPORT_FOLDER: 'edits',
    DEFAULT_TITLE: 'video',
    MUSIC_ERROR: 'We have encountered an issue loading music, please restart application and try again.'
  };

  // The host header hides its buttons while a moment or the outros are edited, or the music view is shown.
  function headerTopics(ns) {
    var H = ns.KavexUIHeader;
    if (!H || !H.STORY_TOPICS) return;
    var musicOpens = { topic: C.USER_SELECT_TRACK, when: function (d) { return !!d && d.view === C.VIEW_MUSIC; } };
    var musicCloses = { topic: C.USER_SELECT_TRACK, when: function (d) { return !!d && (d.view === C.VIEW_EDIT || !!d.cancel); } };
    H.STORY_TOPICS.hide = [C.USER_OPEN_MOMENT, C.USER_OPEN_BUMPERS, musicOpens];
    H.STORY_TOPICS.show = [C.USER_CLOSE_MOMENT, C.USER_CLOSE_BUMPERS, musicCloses];
  }

  ZMR.createClass('base', 'KavexStoryConstants', function (ns) { ns.KavexStoryConstants = C; });
  ZMR.createClass('grandchild', 'KavexStoryHeaderTopics', headerTopics);
})(window.KavexApp);
