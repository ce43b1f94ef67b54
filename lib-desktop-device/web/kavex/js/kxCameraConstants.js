// Constants of the devices page, shared with the media library's camera list.
(function (ZMR) {
  'use strict';
  var ERROR_OFFSET = 11000;
  var C = {
    STATES: { READY: 'Ready', DISCOVERING: 'Discovering', OFFLOADING: 'Offloading', DELETING: 'Deleting',
      UPDATING_FIRMWARE: 'UpdatingFirmware' },
    CAMERA_TYPES: ['camera', 'card'],
    ERRORS: {
      NO_CARD: ERROR_OFFSET + 17, CAMERA_UNPLUGGED: ERROR_OFFSET + 18, FILES_FAILED: ERROR_OFFSET + 19,
      NO_SPACE: ERROR_OFFSET + 20, FIRMWARE_FAILED: ERROR_OFFSET + 22, DELETE_FAILED: ERROR_OFFSET + 23,
      IMPORT_CANCELED: ERROR_OFFSET + 25, NO_VOLUME: ERROR_OFFSET + 26, VOLUME_FAILURE: ERROR_OFFSET + 51,
      CARD_LOCKED: ERROR_OFFSET + 56, FIRMWARE_DONE: ERROR_OFFSET + 64, NO_FILE_NAME: ERROR_OFFSET + 67,
      INCOMPLETE_COPY: ERROR_OFFSET + 68,
      // The page's own: the device service went while the camera was importing or deleting.
      SERVICE_LOST: -1
    },
    // Battery a firmware update needs (fractions of 1), by model generation; older ones need none.
    BATTERY_FREE_GENERATIONS: 4,
    BATTERY_MIN_GENERATION_5: 0.40,
    BATTERY_MIN_OTHER: 0.20,
    FIRMWARE_PROMPT_INTERVAL_MS: 10 * 60 * 1000,
    ANALYTICS: { PROMPT: 'firmware_update_prompt', START: 'firmware_update_start' },
    SUPPRESS_DIALOG_KEY: 'GetCameraSyncDontShowDialog',
    OFFLOAD_SETTING: 'OffloadDirectoryURI',
    AUTO_SYNC_SETTING: 'AutoSyncCameraDateTime',
    CATALOG_PLUGIN: 'KavexCatalogPlugin',
    ALL_MEDIA_VIEW: 'all_media',
    TOPICS: {
      CONNECT_CAMERA: 'modelConnectCamera', CONNECT_DEVICE: 'modelConnectDevice',
      DISCONNECT_CAMERA: 'modelDisconnectCamera', BEGIN_CATALOG: 'modelBeginCatalog',
      FINISH_CATALOG: 'modelFinishCatalog', DISCOVERY_PROGRESS: 'modelDiscoveryProgress',
      BEGIN_IMPORT: 'modelBeginImport', PUBLISH_PROGRESS: 'modelPublishProgress', FINISH_IMPORT: 'modelFinishImport',
      FINISH_ERROR_IMPORT: 'modelFinishErrorImport', CANCEL_IMPORT: 'modelCancelImport',
      BEGIN_DELETE: 'modelBeginDelete', FINISH_DELETE: 'modelFinishDelete',
      FINISH_DELETE_ERROR: 'modelFinishDeleteError', FIRMWARE_PROGRESS: 'modelPublishFirmwareProgress',
      FINISH_FIRMWARE: 'modelFinishFirmware', UPDATE_SETTINGS: 'modelUpdateSettings',
      POWER_LEVEL: 'devicePowerLevelChange', CAMERA_SYNC: 'cameraSyncMessage',
      SHOW_FIRMWARE: 'userShowFirmwareUpdate',
      USER_BEGIN_IMPORT: 'userBeginImport', USER_CANCEL_IMPORT: 'userCancelImport',
      USER_BEGIN_DELETE: 'userBeginDelete', USER_CANCEL_DELETE: 'userCancelDelete',
      FIRMWARE_AVAILABLE: 'firmwareUpdateAvailble', USER_BEGIN_FIRMWARE: 'userBeginFirmware',
      USER_SHOW_FIRMWARE: 'userBeginShowFirmwareUpdate', USER_CANCEL_FIRMWARE: 'userCancelFirmware',
      USER_DELETE_FIRMWARE_RESPONSE: 'userUpdateDeleteFirmwareResponse',
      USER_SETTINGS_VALUE: 'userProvideSettingsValue', USER_FIRST_TIME_SETTINGS: 'userProvideFirstTimeSettings',
      USER_CHANGE_VIEW: 'userChangeView'
    }
  };
  C.isCamera = function (device) { return !!device && C.CAMERA_TYPES.indexOf(device.device_type) >= 0; };
  ZMR.createClass('base', 'KavexCameraConstants', function (ns) { ns.KavexCameraConstants = C; });
})(window.KavexApp);
