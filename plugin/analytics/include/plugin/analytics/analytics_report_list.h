// The named report operations, one row each: its name, its parameters, and
// the arguments it hands to its catalogue row (analytics_catalogue.cpp) in
// order. Written once here, the list is expanded twice with
// KX_ANALYTICS_REPORT(name, parameters, arguments): analytics_interface.h
// declares the operations, analytics_reports.cpp defines each as the call of
// its row. No include guard: it is meant to be included more than once. The
// proxy's own operations are in analytics_proxy_report_list.h.
//
// Event types chosen by kind: 0 upload, 1 YouTube, 2 Facebook; any other
// kind sends an empty type. reportMediaDelete: starting true "start", false
// "finish". reportLibrarySummary: the caller's type, waited for when it is
// "media_library_finish". reportApplicationFinish and
// reportFirmwareUpdateCancelFinish always wait for the service's reply.
// Comments name each group's category.

// Fields several reports send together: the overlay's gauge choices, and the
// description of a medium.
#define KX_ANALYTICS_GAUGE_PARAMETERS                                                       \
    std::string telemetryEnabledFlag, std::string kavexSpeedometer, std::string kavexGplot, \
        std::string kavexSpeedChart, std::string smallWhiteMap, std::string kavexStatBox, std::string kavexLogo
// The names handed on for the seven gauge fields, in the same order as the parameter macro above.
// All seven are std::string, so two swapped names would still compile and each value would
// silently reach the other's place in the catalogue row. The body has no outer parentheses and no
// trailing comma: the row supplies both, and its own parentheses keep these commas from splitting
// KX_ANALYTICS_REPORT's three arguments. In reportViewFinish, for example, 3 leading names, these
// 7 and mediaResolutionText make 11 arguments. To add a gauge, extend both macros and the
// catalogue rows of every report that uses them.
#define KX_ANALYTICS_GAUGE_ARGUMENTS \
    telemetryEnabledFlag, kavexSpeedometer, kavexGplot, kavexSpeedChart, smallWhiteMap, kavexStatBox, kavexLogo
// The eight fields that describe a medium, spliced into the middle of a parameter list, so the row
// writes the commas around them. Duration, resolution, dimensions, frame rate and bit rate are
// taken as text, so the caller formats them before the call, whereas fileSizeBytes and the file
// counts beside them stay integers. Only reportDeleteFromBurstStart,
// reportDeleteFromTimeLapseStart and reportSaveContentStart use this group. Rows such as
// reportClipStart spell out some of the same names by hand and in another order (resolution and
// dimensions before duration), so a change here does not reach them, and their argument order must
// not be copied from here.
#define KX_ANALYTICS_MEDIA_PARAMETERS                                                                            \
    std::string mediaType, std::string burstSelectionType, std::string videoType, std::string videoDurationText, \
        std::string mediaResolutionText, std::string mediaDimensionsText, std::string framePerSecondText,        \
        std::string bitRateText
// Must repeat the eight names above exactly and in order, since the values are matched to the
// catalogue row by position and all are strings. Wrapping the body in parentheses would break it:
// the list would become one comma expression that yields only bitRateText. In
// reportSaveContentStart, 2 ids, these 8, 2 numbers and the 7 gauge names make 19 arguments. An
// expansion that only declares the operations drops the argument list, so a misspelt name here
// shows up only where the calls are defined. Like the other three helpers, it is undefined at the
// end of the list, so each inclusion defines it afresh.
#define KX_ANALYTICS_MEDIA_ARGUMENTS                                                                       \
    mediaType, burstSelectionType, videoType, videoDurationText, mediaResolutionText, mediaDimensionsText, \
        framePerSecondText, bitRateText

// "installer"
KX_ANALYTICS_REPORT(reportVestraNewInstall, (std::string ignored), (ignored))
KX_ANALYTICS_REPORT(reportVestraReinstall, (std::string ignored), (ignored))
KX_ANALYTICS_REPORT(reportZmrNewInstall, (std::string ignored), (ignored))
KX_ANALYTICS_REPORT(reportZmrReinstall, (std::string ignored), (ignored))

// "application_ zmr"
KX_ANALYTICS_REPORT(reportStartOpenGlError, (std::string errorText), (errorText))

// "player"
KX_ANALYTICS_REPORT(reportPlayerInitialize, (std::string playbackMode), (playbackMode))

// "software_update"
KX_ANALYTICS_REPORT(reportSoftwareUpdatePrompt,
                    (std::string actionOriginId, std::string sessionId, std::string currentVersionId,
                     std::string newVersionId),
                    (actionOriginId, sessionId, currentVersionId, newVersionId))
KX_ANALYTICS_REPORT(reportSoftwareUpdateStart,
                    (std::string actionOriginId, std::string sessionId, std::string currentVersionId,
                     std::string newVersionId),
                    (actionOriginId, sessionId, currentVersionId, newVersionId))
KX_ANALYTICS_REPORT(reportSoftwareUpdateCancelStart, (std::string actionOriginId, std::string sessionId),
                    (actionOriginId, sessionId))
KX_ANALYTICS_REPORT(reportSoftwareUpdateCancelFinish, (std::string actionOriginId, std::string sessionId),
                    (actionOriginId, sessionId))
KX_ANALYTICS_REPORT(reportSoftwareUpdateCancelError, (std::string sessionId, std::string errorText),
                    (sessionId, errorText))
KX_ANALYTICS_REPORT(reportSoftwareUpdateFinish, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportSoftwareUpdateError, (std::string sessionId, std::string errorText), (sessionId, errorText))

// "camera"
KX_ANALYTICS_REPORT(reportCameraConnect, (std::string ignored, std::string sessionId, std::string cameraType),
                    (ignored, sessionId, cameraType))
KX_ANALYTICS_REPORT(reportCameraImportStart, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportCameraImportFinish,
                    (std::string sessionId, uint64_t sourceFilesSizeBytes, int32_t totalPictures, int32_t totalVideos,
                     int32_t totalBurst, int32_t totalTimeLapse, int32_t totalChapterVideo, int32_t totalLoopingVideo,
                     int32_t totalClariskAudio, int32_t totalRawPicture, int32_t totalSession,
                     uint64_t previousFileSizeBytes, int32_t totalPrevious),
                    (sessionId, sourceFilesSizeBytes, totalPictures, totalVideos, totalBurst, totalTimeLapse,
                     totalChapterVideo, totalLoopingVideo, totalClariskAudio, totalRawPicture, totalSession,
                     previousFileSizeBytes, totalPrevious))
KX_ANALYTICS_REPORT(reportCameraImportError, (std::string sessionId, std::string errorText), (sessionId, errorText))

// "firmware_update"
KX_ANALYTICS_REPORT(reportFirmwareUpdatePrompt,
                    (std::string currentFirmwareVersionId, std::string newFirmwareVersionId, std::string deviceType),
                    (currentFirmwareVersionId, newFirmwareVersionId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateStart,
                    (std::string sessionId, std::string actionOriginId, std::string currentFirmwareVersionId,
                     std::string newFirmwareVersionId, std::string deviceType),
                    (sessionId, actionOriginId, currentFirmwareVersionId, newFirmwareVersionId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateCancelStart,
                    (std::string sessionId, std::string actionOriginId, std::string deviceType),
                    (sessionId, actionOriginId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateCancelFinish, (std::string sessionId, std::string deviceType),
                    (sessionId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateCancelError,
                    (std::string sessionId, std::string errorText, std::string deviceType),
                    (sessionId, errorText, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateSendCommand, (std::string sessionId, std::string deviceType),
                    (sessionId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateFinish, (std::string sessionId, std::string deviceType),
                    (sessionId, deviceType))
KX_ANALYTICS_REPORT(reportFirmwareUpdateError, (std::string sessionId, std::string errorText, std::string deviceType),
                    (sessionId, errorText, deviceType))

// "cloud_services"
KX_ANALYTICS_REPORT(reportCreateAccountStart,
                    (std::string sessionId, std::string actionOriginId, std::string accountType),
                    (sessionId, actionOriginId, accountType))
KX_ANALYTICS_REPORT(reportCreateAccountFinish, (std::string sessionId, std::string errorText, std::string accountType),
                    (sessionId, errorText, accountType))
KX_ANALYTICS_REPORT(reportCreateAccountError, (std::string sessionId, std::string errorText, std::string accountType),
                    (sessionId, errorText, accountType))
KX_ANALYTICS_REPORT(reportSignInStart, (std::string sessionId, std::string actionOriginId, std::string accountType),
                    (sessionId, actionOriginId, accountType))
KX_ANALYTICS_REPORT(reportSignInFinish, (std::string sessionId, std::string errorText, std::string accountType),
                    (sessionId, errorText, accountType))
KX_ANALYTICS_REPORT(reportSignInError, (std::string sessionId, std::string errorText, std::string accountType),
                    (sessionId, errorText, accountType))
KX_ANALYTICS_REPORT(reportAutoSignInError, (std::string errorText), (errorText))
KX_ANALYTICS_REPORT(reportSignInSkipped, (std::string actionOriginId), (actionOriginId))
KX_ANALYTICS_REPORT(reportForgotPassword, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportSignOutStart, (std::string sessionId, std::string actionOriginId, std::string accountType),
                    (sessionId, actionOriginId, accountType))
KX_ANALYTICS_REPORT(reportSignOutFinish, (std::string sessionId, std::string errorText, std::string accountType),
                    (sessionId, errorText, accountType))
KX_ANALYTICS_REPORT(reportSignOutError, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportSignInPrompt, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportCreateAccountPrompt, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportSignInVerificationPrompt, (), ())
KX_ANALYTICS_REPORT(reportResendVerificationEmail, (), ())

// "application_ zmr"
KX_ANALYTICS_REPORT(reportApplicationStart, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportApplicationFinish, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportApplicationForeground, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportApplicationBackground, (std::string sessionId), (sessionId))

// "media_library"
KX_ANALYTICS_REPORT(reportLibrarySummary,
                    (std::string sessionId, std::string eventType, uint64_t totalPictures, uint64_t totalCloudPictures,
                     uint64_t totalVideos, uint64_t totalCloudVideos, uint64_t totalBurst, uint64_t totalCloudBurst,
                     uint64_t totalTimeLapse, uint64_t totalCloudTimeLapse, uint64_t totalChapterVideo,
                     uint64_t totalCloudChapterVideo, uint64_t totalLoopingVideo, uint64_t totalCloudLoopingVideo,
                     uint64_t totalBytes, uint64_t totalCloudBytes, uint64_t totalPicturesHighlightMediaObject,
                     uint64_t totalPicturesHighlightMediaObjectCloud, uint64_t totalVideoHighlightMediaObject,
                     uint64_t totalVideoHighlightMediaObjectCloud, uint64_t totalBurstHighlightMediaObject,
                     uint64_t totalBurstHighlightMediaObjectCloud, uint64_t totalTimeLapseHighlightMediaObject,
                     uint64_t totalTimeLapseHighlightMediaObjectCloud, uint64_t totalChapterVideoHighlightMediaObject,
                     uint64_t totalChapterVideoHighlightMediaObjectCloud),
                    (sessionId, eventType, totalPictures, totalCloudPictures, totalVideos, totalCloudVideos, totalBurst,
                     totalCloudBurst, totalTimeLapse, totalCloudTimeLapse, totalChapterVideo, totalCloudChapterVideo,
                     totalLoopingVideo, totalCloudLoopingVideo, totalBytes, totalCloudBytes,
                     totalPicturesHighlightMediaObject, totalPicturesHighlightMediaObjectCloud,
                     totalVideoHighlightMediaObject, totalVideoHighlightMediaObjectCloud,
                     totalBurstHighlightMediaObject, totalBurstHighlightMediaObjectCloud,
                     totalTimeLapseHighlightMediaObject, totalTimeLapseHighlightMediaObjectCloud,
                     totalChapterVideoHighlightMediaObject, totalChapterVideoHighlightMediaObjectCloud))
KX_ANALYTICS_REPORT(reportAddFolderStart, (std::string sessionId, std::string driveType), (sessionId, driveType))
KX_ANALYTICS_REPORT(reportAddFolderFinish, (std::string sessionId, std::string driveType), (sessionId, driveType))
KX_ANALYTICS_REPORT(reportAddFolderError, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportReIndexFolderStart, (std::string sessionId, std::string driveType), (sessionId, driveType))
KX_ANALYTICS_REPORT(reportReIndexFolderFinish,
                    (std::string sessionId, uint64_t sourceFilesSizeBytes, uint64_t targetDriveCapacityBytes,
                     uint64_t targetDriveFreeBytes, uint64_t totalNonKavexSkipped, uint64_t totalError,
                     uint64_t totalVideos, uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError,
                     uint64_t totalPictures, uint64_t totalPicturesThumbnails, uint64_t totalBurstImages,
                     uint64_t totalBurst, uint64_t totalBurstThumbnailError, uint64_t totalTimeLapseImages,
                     uint64_t totalTimeLapse, uint64_t totalTimeLapseThumbnailError),
                    (sessionId, sourceFilesSizeBytes, targetDriveCapacityBytes, targetDriveFreeBytes,
                     totalNonKavexSkipped, totalError, totalVideos, totalVideosThumbnails, totalVideosThumbnailsError,
                     totalPictures, totalPicturesThumbnails, totalBurstImages, totalBurst, totalBurstThumbnailError,
                     totalTimeLapseImages, totalTimeLapse, totalTimeLapseThumbnailError))
KX_ANALYTICS_REPORT(reportReIndexStartExistingList, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportReIndexEndExistingList, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportReIndexEndDelete, (std::string sessionId, uint64_t totalVideos, uint64_t totalPictures),
                    (sessionId, totalVideos, totalPictures))
KX_ANALYTICS_REPORT(reportReIndexScanStart, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportReIndexScanFinish, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportReIndexPruneFinish, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportIndexFolderStart, (std::string sessionId, std::string driveType), (sessionId, driveType))
KX_ANALYTICS_REPORT(reportIndexFolderFinish,
                    (std::string sessionId, uint64_t sourceFilesSizeBytes, uint64_t targetDriveCapacityBytes,
                     uint64_t targetDriveFreeBytes, uint64_t totalNonKavexSkipped, uint64_t totalError,
                     uint64_t totalVideos, uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError,
                     uint64_t totalPictures, uint64_t totalPicturesThumbnailsError, uint64_t totalBurstImages,
                     uint64_t totalBurst, uint64_t totalBurstThumbnailError, uint64_t totalTimeLapseImages,
                     uint64_t totalTimeLapse, uint64_t totalTimeLapseThumbnailError, uint64_t totalChapterVideo,
                     uint64_t totalLoopingVideo, uint64_t totalClariskAudio, uint64_t totalRawPicture,
                     uint64_t totalSession),
                    (sessionId, sourceFilesSizeBytes, targetDriveCapacityBytes, targetDriveFreeBytes,
                     totalNonKavexSkipped, totalError, totalVideos, totalVideosThumbnails, totalVideosThumbnailsError,
                     totalPictures, totalPicturesThumbnailsError, totalBurstImages, totalBurst,
                     totalBurstThumbnailError, totalTimeLapseImages, totalTimeLapse, totalTimeLapseThumbnailError,
                     totalChapterVideo, totalLoopingVideo, totalClariskAudio, totalRawPicture, totalSession))
KX_ANALYTICS_REPORT(reportIndexStartExistingList, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportIndexEndExistingList, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportIndexEndDelete, (std::string sessionId, uint64_t totalVideos, uint64_t totalPictures),
                    (sessionId, totalVideos, totalPictures))
KX_ANALYTICS_REPORT(reportIndexScanStart, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportIndexScanFinish, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportIndexPruneFinish, (std::string sessionId, uint64_t totalFile), (sessionId, totalFile))
KX_ANALYTICS_REPORT(reportRemoveFolderStart, (std::string sessionId, std::string driveType), (sessionId, driveType))
KX_ANALYTICS_REPORT(reportRemoveFolderFinish, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportRemoveFolderError, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportOpenInDirectoryClick, (std::string actionOriginId), (actionOriginId))
KX_ANALYTICS_REPORT(reportShareStart,
                    (std::string actionOriginId, std::string sessionId, std::string mediaId, int32_t kind,
                     int32_t totalPictures, int32_t totalVideos, int32_t totalTimeLapse, int32_t totalBurst,
                     int32_t totalChapterVideo, int32_t totalLoopingVideo, int32_t totalClips, int32_t totalEdits,
                     int32_t totalExports, int32_t totalExtracts, uint64_t totalUploadSizeBytes,
                     bool telemetryEnabledFlag),
                    (actionOriginId, sessionId, mediaId, kind, totalPictures, totalVideos, totalTimeLapse, totalBurst,
                     totalChapterVideo, totalLoopingVideo, totalClips, totalEdits, totalExports, totalExtracts,
                     totalUploadSizeBytes, telemetryEnabledFlag))
KX_ANALYTICS_REPORT(reportShareFinish,
                    (std::string sessionId, std::string mediaId, int32_t kind, int32_t totalPictures,
                     int32_t totalVideos, int32_t totalTimeLapse, int32_t totalBurst, int32_t totalChapterVideo,
                     int32_t totalLoopingVideo, int32_t totalClips, int32_t totalEdits, int32_t totalExports,
                     int32_t totalExtracts, uint64_t totalUploadSizeBytes, bool telemetryEnabledFlag),
                    (sessionId, mediaId, kind, totalPictures, totalVideos, totalTimeLapse, totalBurst,
                     totalChapterVideo, totalLoopingVideo, totalClips, totalEdits, totalExports, totalExtracts,
                     totalUploadSizeBytes, telemetryEnabledFlag))
KX_ANALYTICS_REPORT(reportShareError, (std::string sessionId, std::string mediaId, int32_t kind, std::string errorText),
                    (sessionId, mediaId, kind, errorText))

// "user_preferences"
KX_ANALYTICS_REPORT(reportUseKavexAppFlag, (std::string actionOriginId, bool useKavexAppFlag),
                    (actionOriginId, useKavexAppFlag))
KX_ANALYTICS_REPORT(reportAutoImportSetting, (std::string actionOriginId, bool autoImportFlag),
                    (actionOriginId, autoImportFlag))
KX_ANALYTICS_REPORT(reportAutoDeleteAfterImportSetting, (std::string actionOriginId, bool autoDeleteAfterImportFlag),
                    (actionOriginId, autoDeleteAfterImportFlag))
KX_ANALYTICS_REPORT(reportUseKavexAppFlag2, (std::string actionOriginId, bool useKavexAppFlag),
                    (actionOriginId, useKavexAppFlag))
KX_ANALYTICS_REPORT(reportImportFolderPath, (std::string actionOriginId, std::string importFolderPathText),
                    (actionOriginId, importFolderPathText))
KX_ANALYTICS_REPORT(reportAutoSyncCameraTimeSetting, (std::string actionOriginId, bool autoSyncCameraTimeFlag),
                    (actionOriginId, autoSyncCameraTimeFlag))
KX_ANALYTICS_REPORT(reportAllowTelemetrySetting, (bool allowFlag, std::string measurementUnit),
                    (allowFlag, measurementUnit))
KX_ANALYTICS_REPORT(reportAnalyticsOptIn, (std::string ignored, bool analyticsOptInFlag), (ignored, analyticsOptInFlag))

// "import"
KX_ANALYTICS_REPORT(reportImportStart, (std::string sessionId, std::string actionOriginId), (sessionId, actionOriginId))
KX_ANALYTICS_REPORT(reportImportError, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportImportCancelStart, (std::string sessionId, std::string actionOriginId),
                    (sessionId, actionOriginId))
KX_ANALYTICS_REPORT(reportImportCancelFinish, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportImportCancelError, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportImportFinish, (std::string sessionId, std::string errorText), (sessionId, errorText))

// "user_preferences"
KX_ANALYTICS_REPORT(reportUseKavexAppOs, (std::string actionOriginId, std::string ignored, std::string osType),
                    (actionOriginId, ignored, osType))
KX_ANALYTICS_REPORT(reportUseKavexAppOs2, (std::string actionOriginId, std::string ignored, std::string osType),
                    (actionOriginId, ignored, osType))

// "open_in_vestra"
KX_ANALYTICS_REPORT(reportOpenInVestraStart,
                    (std::string actionOriginId, std::string sessionId, int32_t totalMediaObject),
                    (actionOriginId, sessionId, totalMediaObject))
KX_ANALYTICS_REPORT(reportOpenInVestraFinish, (std::string sessionId), (sessionId))

// "player"
KX_ANALYTICS_REPORT(reportLumitagButtonClick, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportViewStart,
                    (std::string sessionId, std::string mediaId, std::string actionOriginId, std::string downloadState,
                     std::string mediaResolutionText),
                    (sessionId, mediaId, actionOriginId, downloadState, mediaResolutionText))
KX_ANALYTICS_REPORT(reportViewFinish,
                    (std::string sessionId, std::string mediaId, std::string settingState,
                     KX_ANALYTICS_GAUGE_PARAMETERS, std::string mediaResolutionText),
                    (sessionId, mediaId, settingState, KX_ANALYTICS_GAUGE_ARGUMENTS, mediaResolutionText))
KX_ANALYTICS_REPORT(reportClipStart,
                    (std::string sessionId, std::string mediaId, std::string mediaType, std::string mediaResolutionText,
                     std::string mediaDimensionsText, std::string videoDurationText, std::string errorText),
                    (sessionId, mediaId, mediaType, mediaResolutionText, mediaDimensionsText, videoDurationText,
                     errorText))
KX_ANALYTICS_REPORT(reportClipFinish,
                    (std::string sessionId, std::string mediaId, std::string videoDurationText,
                     KX_ANALYTICS_GAUGE_PARAMETERS, std::string errorText),
                    (sessionId, mediaId, videoDurationText, KX_ANALYTICS_GAUGE_ARGUMENTS, errorText))
KX_ANALYTICS_REPORT(reportClipCancel, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportDeleteFromBurstStart,
                    (std::string sessionId, KX_ANALYTICS_MEDIA_PARAMETERS, int32_t preDeleteFileCount,
                     int32_t postDeleteFileCount),
                    (sessionId, KX_ANALYTICS_MEDIA_ARGUMENTS, preDeleteFileCount, postDeleteFileCount))
KX_ANALYTICS_REPORT(reportDeleteFromBurstFinish, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportDeleteFromTimeLapseStart,
                    (std::string sessionId, KX_ANALYTICS_MEDIA_PARAMETERS, int32_t preDeleteFileCount,
                     int32_t postDeleteFileCount),
                    (sessionId, KX_ANALYTICS_MEDIA_ARGUMENTS, preDeleteFileCount, postDeleteFileCount))
KX_ANALYTICS_REPORT(reportDeleteFromTimeLapseFinish, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportSaveContentStart,
                    (std::string sessionId, std::string mediaId, KX_ANALYTICS_MEDIA_PARAMETERS, uint64_t fileSizeBytes,
                     int32_t totalLumitagCount, KX_ANALYTICS_GAUGE_PARAMETERS),
                    (sessionId, mediaId, KX_ANALYTICS_MEDIA_ARGUMENTS, fileSizeBytes, totalLumitagCount,
                     KX_ANALYTICS_GAUGE_ARGUMENTS))
KX_ANALYTICS_REPORT(reportSaveContentFinish,
                    (std::string sessionId, std::string mediaId, KX_ANALYTICS_GAUGE_PARAMETERS),
                    (sessionId, mediaId, KX_ANALYTICS_GAUGE_ARGUMENTS))
KX_ANALYTICS_REPORT(reportExtractPhotoStart,
                    (std::string sessionId, std::string mediaId, std::string mediaType, std::string mediaResolutionText,
                     std::string mediaDimensionsText),
                    (sessionId, mediaId, mediaType, mediaResolutionText, mediaDimensionsText))
KX_ANALYTICS_REPORT(reportExtractPhotoFinish,
                    (std::string sessionId, std::string mediaId, KX_ANALYTICS_GAUGE_PARAMETERS),
                    (sessionId, mediaId, KX_ANALYTICS_GAUGE_ARGUMENTS))
KX_ANALYTICS_REPORT(reportExtractPhotoCancel, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportRotateMedia, (std::string sessionId, std::string mediaType), (sessionId, mediaType))
KX_ANALYTICS_REPORT(reportTelemetryIconVisible, (std::string visibleFlag), (visibleFlag))
KX_ANALYTICS_REPORT(reportTelemetryModalOpen, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportTelemetryModalClosed, (std::string sessionId, KX_ANALYTICS_GAUGE_PARAMETERS),
                    (sessionId, KX_ANALYTICS_GAUGE_ARGUMENTS))

// "veduviruvuz"
KX_ANALYTICS_REPORT(reportStoryOpenStart, (std::string actionOriginId, std::string sessionId, bool autoImportFlag),
                    (actionOriginId, sessionId, autoImportFlag))
KX_ANALYTICS_REPORT(reportStoryOpenFinish,
                    (std::string sessionId, int32_t filesAddedCount, uint64_t filesAddedTotalBytes,
                     int32_t filesAddedAverageDuration, int32_t filesAddedMaxDuration, int32_t filesAddedMinDuration,
                     int32_t filesAddedTotalDuration, uint64_t filesAddedMaxBytes, uint64_t filesAddedMinBytes,
                     int32_t totalPictures, int32_t totalVideos, int32_t totalBurst, int32_t totalVideoTimeLapse,
                     int32_t totalTimeLapse, int32_t totalChapterVideo, int32_t totalLoopingVideo, int32_t totalClips,
                     int32_t totalEdits, int32_t totalExports, int32_t totalExtracts, std::string errorText),
                    (sessionId, filesAddedCount, filesAddedTotalBytes, filesAddedAverageDuration, filesAddedMaxDuration,
                     filesAddedMinDuration, filesAddedTotalDuration, filesAddedMaxBytes, filesAddedMinBytes,
                     totalPictures, totalVideos, totalBurst, totalVideoTimeLapse, totalTimeLapse, totalChapterVideo,
                     totalLoopingVideo, totalClips, totalEdits, totalExports, totalExtracts, errorText))
KX_ANALYTICS_REPORT(reportStoryExitStart, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportStoryExitFinish, (std::string sessionId, bool promptSelectionText),
                    (sessionId, promptSelectionText))
KX_ANALYTICS_REPORT(reportStorySaveStart, (std::string sessionId, std::string outroUsed), (sessionId, outroUsed))
KX_ANALYTICS_REPORT(reportOpenInLibrary, (std::string actionOriginId, std::string sessionId),
                    (actionOriginId, sessionId))
KX_ANALYTICS_REPORT(reportStorySaveFile,
                    (std::string sessionId, std::string mediaId, std::string mediaResolutionText,
                     std::string videoDurationText, uint64_t fileSizeBytes, std::string framePerSecondText,
                     int32_t momentsCount, std::string mediaType),
                    (sessionId, mediaId, mediaResolutionText, videoDurationText, fileSizeBytes, framePerSecondText,
                     momentsCount, mediaType))
KX_ANALYTICS_REPORT(reportStorySaveFinish,
                    (std::string sessionId, std::string mediaResolutionText, std::string mediaDimensionsText,
                     std::string videoDurationText, std::string framePerSecondText, std::string musicTitleText,
                     std::string musicDurationText, int32_t momentsCount, uint64_t fileSizeBytes,
                     std::string outroUsed),
                    (sessionId, mediaResolutionText, mediaDimensionsText, videoDurationText, framePerSecondText,
                     musicTitleText, musicDurationText, momentsCount, fileSizeBytes, outroUsed))
KX_ANALYTICS_REPORT(reportStorySaveError, (std::string sessionId, std::string errorText), (sessionId, errorText))
KX_ANALYTICS_REPORT(reportMusicPreview,
                    (std::string actionOriginId, std::string musicTitleText, std::string musicDurationText,
                     std::string musicPercentagePlayed, int32_t momentsCount),
                    (actionOriginId, musicTitleText, musicDurationText, musicPercentagePlayed, momentsCount))
KX_ANALYTICS_REPORT(reportMusicDownloadStart,
                    (std::string sessionId, int32_t downloadId, std::string musicTitleText,
                     std::string musicDurationText, std::string errorText),
                    (sessionId, downloadId, musicTitleText, musicDurationText, errorText))
KX_ANALYTICS_REPORT(reportMusicDownloadFinish,
                    (std::string sessionId, int32_t downloadId, std::string musicTitleText,
                     std::string musicDurationText, int32_t filesAddedCount, std::string errorText),
                    (sessionId, downloadId, musicTitleText, musicDurationText, filesAddedCount, errorText))
KX_ANALYTICS_REPORT(reportMusicTabPageview, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportRecentlyAddedPageview, (std::string sessionId), (sessionId))
KX_ANALYTICS_REPORT(reportAddMusicToVideo,
                    (std::string sessionId, std::string musicTitleText, std::string musicDurationText),
                    (sessionId, musicTitleText, musicDurationText))
KX_ANALYTICS_REPORT(reportSortMusic, (std::string sessionId, std::string musicCategory), (sessionId, musicCategory))

#undef KX_ANALYTICS_GAUGE_PARAMETERS
#undef KX_ANALYTICS_GAUGE_ARGUMENTS
#undef KX_ANALYTICS_MEDIA_PARAMETERS
#undef KX_ANALYTICS_MEDIA_ARGUMENTS
