// Constants of the settings page.
(function (ZMR) {
  'use strict';
  var C = {
    VIEWS: { GENERAL: 'settings_general', CLOUD: 'settings_cloud' },
    SHARE_TYPES: { FACEBOOK: 'facebook', YOUTUBE: 'youtube', PRIVATE_LINK: 'privatelink' },
    UNITS: { IMPERIAL: 'imperial', METRIC: 'metric' },
    // The settings object's operation for each member of "userChangeSettings".
    SETTERS: {
      auto_play: 'SetAutoPlayVideos', auto_launch: 'SetAutoLaunch', auto_update: 'SetAutoDownUpdates',
      date_time: 'SetAutoSyncCameraDateTime', auto_upload: 'SetAutoUploadToCloud',
      upload_on_battery: 'SetUploadToCloudOnBattery', telemetry_units: 'SetTelemetryUnits'
    },
    // Check boxes: the setting member and, where the change is reported, its analytics event.
    CHECKBOXES: {
      'settings--auto-launch': ['auto_launch', null],
      'settings--auto-update': ['auto_update', 'user_preferences_auto_download'],
      'settings--auto-play': ['auto_play', 'user_preferences_auto_play'],
      'settings--date-time': ['date_time', null],
      'settings--auto-upload': ['auto_upload', 'user_preferences_auto_upload_cloud'],
      'settings--upload-on-battery': ['upload_on_battery', 'user_preferences_allow_trasfer_battery']
    },
    UNITS_EVENT: 'user_preferences_telemetry',
    // Page addresses the plug-in hands over from the installed configuration.
    ADDRESS_KEYS: { SUPPORT: 'support', FEEDBACK: 'feedback' },
    TOPICS: {
      CHANGE_SETTINGS: 'userChangeSettings', SET_WATCH_FOLDER: 'userSetWatchFolder',
      SAVE_WATCH_FOLDER: 'userSaveWatchFolderButton', CHECK_UPDATE: 'userClickCheckUpdate',
      REMOVE_WATCH_FOLDER: 'userClickRemoveWatchFolder', REMOVE_WARNING: 'userClickRemoveWatchFolderWarning',
      REFRESH_WATCH_FOLDER: 'userClickRefreshWatchFolder', REMOVE_FOLDER_BUTTON: 'userClickRemoveFolderButton',
      CHANGE_VIEW: 'userChangeView', PUBLISH_SETTINGS: 'modelPublishSettings',
      WATCH_FOLDER_DATA: 'modelPublishWatchFolderData', FINISH_INDEX: 'modelFinishIndexWatchFolder',
      SHARE_LOGOUT: 'userShareLogout', OFFLOAD_FOLDER_REFUSED: 'modelOffloadFolderRefused'
    },
    // Why the host refused a folder as the offload folder: its reason names and their texts.
    OFFLOAD_REFUSALS: { home_folder: 'REFUSED_HOME', hidden_folder: 'REFUSED_HIDDEN', system_folder: 'REFUSED_SYSTEM',
      other_account: 'REFUSED_OTHER_ACCOUNT', not_a_folder: 'REFUSED_NOT_A_FOLDER' }
  };
  ZMR.createClass('base', 'KavexSettingsConstants', function (ns) { ns.KavexSettingsConstants = C; });
})(window.KavexApp);
