// Constants of the media library page.
(function (ZMR) {
  'use strict';
  var C = {
    REQUEST_ID: 'KavexMediaModel2',
    AUTOMATIC: 'automatic',
    MAX_RECENTLY_ADDED: 50,
    // Records the page asks for at a time, of each list it shows: a page, and the next when the grid reaches its end.
    // At most the media service's longest answer (kListPageRecords), or the next page would start past records never read.
    MEDIA_PAGE: 500,
    ERROR_CAMERA_UNPLUGGED: 11000 + 18,
    ALERT_SHOW_IN_LIBRARY: 'MS100',
    VIEWS: { ALL: 'all_media', RECENT: 'recently_added', EXPORTS: 'vestra_exports' },
    FILTERS: { NONE: 'all', HIGHLIGHTED: 'lumitaged', PHOTOS: 'photo', CLIPS: 'clip', VIDEOS: 'video' },
    EXPORT_SUBTYPES: ['export', 'clip', 'edit'],
    EDITABLE_TYPES: ['video', 'burst', 'timelapse', 'photo'],
    // Grid: thumbnails alive at once, inserted per step, scroll fractions that load more, refresh period.
    GRID_MAX_THUMBNAILS: 240,
    GRID_STEP: 24,
    GRID_SMALL_STEPS: [0.2, 0.4, 0.6, 0.8],
    GRID_LOAD_END: 0.99,
    GRID_LOAD_START: 0.01,
    GRID_REFRESH_MS: 50,
    THUMB_SIZES: { LARGE: 1, MEDIUM: 0.5, SMALL: 0.15 },
    TOPICS: {
      CHANGE_FILTER: 'userChangeFilter', CHANGE_VIEW: 'userChangeView', DELETE_MEDIA: 'userDeleteMedia',
      EDIT_WATCH_FOLDERS: 'userEditWatchFolders', START_INDEXING: 'userStartIndexingWatchFolders',
      CANCEL_ADD_MEDIA: 'userCancelAddMedia', SELECT_THUMBNAILS: 'userSelectThumbnails',
      DOWNLOAD_MEDIA: 'userDownloadMedia', ADJUST_DATE_TIME: 'userAdjustDateTime', ZOOM_MEDIA: 'userZoomMedia',
      SHOW_INFO: 'userShowInfo', CLICK_DELETE_MENU: 'userClickDeleteMenu',
      DISPLAY_ADJUST_DATE_TIME: 'userDisplayAdjustDateTime', SHARE_MEDIA: 'userShareMedia',
      CONTEXT_MENU: 'userContextMenu', SHOW_HOW_TO_CONNECT: 'userShowHowToConnect',
      PUSH_MEDIA: 'modelPushMedia', UPDATE_METADATA: 'modelUpdateMetadata', DOWNLOAD: 'modelDownloadMedia',
      UPDATE_SYNC: 'modelUpdateSync', WATCH_FOLDER_DATA: 'modelPublishWatchFolderData',
      GRID_REFRESH: 'modelMenuGridRefresh', FINISH_ERROR_IMPORT: 'modelFinishErrorImport',
      FINISH_DELETE_ERROR: 'modelFinishDeleteError', DELETE_FAILED: 'modelDeleteMediaFailed', VIEW_CHANGED: 'modelViewChanged',
      PROXY_NO_INTERNET: 'proxyNoInternet', LOAD_MORE: 'userLoadMoreMedia'
    }
  };
  ZMR.createClass('base', 'KavexMediaConstants', function (ns) { ns.KavexMediaConstants = C; });
})(window.KavexApp);
