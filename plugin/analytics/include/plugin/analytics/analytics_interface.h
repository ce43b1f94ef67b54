#pragma once
// The reporting interface every program uses for usage analytics, and the
// owner's callback for the analytics service's status. The generic
// operations are pure; the named report operations are the rows of the event
// catalogue (analytics_catalogue.h): each hands its arguments to its row,
// which builds the parameter list and calls one of the generic operations, so
// a fake that records the generic calls sees every report.
//
// In the rows, a text whose field is optional is left out when empty; every
// other field is sent even when empty or zero. sessionId makes the event one
// step of a sequence; rows without it get a fresh session id per event.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "plugin/analytics/analytics_event.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

class AnalyticsServiceCallbackInterface {
public:
    virtual ~AnalyticsServiceCallbackInterface() = default;
    // On the proxy's event thread, for every status with a non-empty uuid text.
    virtual void onAnalyticsStatus() {}
};

namespace detail {
// One argument of a catalogue row, borrowed for the call.
class AnalyticsRowArgument {
public:
    enum class Type { Text, Int, UInt64, Bool };
    AnalyticsRowArgument(const std::string& text) : m_type(Type::Text), m_text(&text) {}
    AnalyticsRowArgument(int32_t value) : m_type(Type::Int), m_int(value) {}
    AnalyticsRowArgument(uint64_t value) : m_type(Type::UInt64), m_uint(value) {}
    AnalyticsRowArgument(bool value) : m_type(Type::Bool), m_flag(value) {}
    AnalyticsRowArgument(const char*) = delete;  // would silently become a bool
    Type type() const { return m_type; }
    const std::string& text() const { return *m_text; }
    int32_t intValue() const { return m_int; }
    uint64_t uintValue() const { return m_uint; }
    bool flag() const { return m_flag; }

private:
    Type m_type;
    const std::string* m_text = nullptr;
    int32_t m_int = 0;
    uint64_t m_uint = 0;
    bool m_flag = false;
};
}  // namespace detail

class AnalyticsInterface {
public:
    virtual ~AnalyticsInterface() = default;

    virtual void publishPrivacyOpt(bool privacy) = 0;
    // Asks the analytics service to quit; returns after its reply or the wait.
    virtual void requestQuit() = 0;
    virtual std::string newSessionId() = 0;
    // A stand-alone event with a fresh session id. params may be null.
    virtual void reportAnalyticEvent(std::string category, std::string eventType,
                                     const AnalyticsEventParameters* params) = 0;
    // One step of a sequence; synchronous sends it as a request and waits.
    virtual void reportAnalyticSequenceEvent(std::string category, std::string eventType, std::string sessionId,
                                             const AnalyticsEventParameters* params, bool synchronous) = 0;
    // The payload text exactly as given.
    virtual void reportAnalyticPayload(std::string payload) = 0;
    // A camera's raw analytics bytes (not an event).
    virtual void reportCameraAnalytics(std::string cameraSerialNumber, const uint8_t* data, uint32_t length) = 0;

    // Event types chosen by kind: 0 upload, 1 YouTube, 2 Facebook; any other
    // kind sends an empty type. reportMediaDelete: starting true "start", false
    // "finish". reportLibrarySummary: the caller's type, waited for when it is
    // "media_library_finish". reportApplicationFinish and
    // reportFirmwareUpdateCancelFinish always wait for the service's reply.

    // "installer"
    virtual void reportVestraNewInstall(std::string ignored);
    virtual void reportVestraReinstall(std::string ignored);
    virtual void reportZmrNewInstall(std::string ignored);
    virtual void reportZmrReinstall(std::string ignored);

    // "application_ zmr"
    virtual void reportStartOpenGlError(std::string errorText);

    // "player"
    virtual void reportPlayerInitialize(std::string playbackMode);

    // "software_update"
    virtual void reportSoftwareUpdatePrompt(std::string actionOriginId, std::string sessionId,
                                            std::string currentVersionId, std::string newVersionId);
    virtual void reportSoftwareUpdateStart(std::string actionOriginId, std::string sessionId,
                                           std::string currentVersionId, std::string newVersionId);
    virtual void reportSoftwareUpdateCancelStart(std::string actionOriginId, std::string sessionId);
    virtual void reportSoftwareUpdateCancelFinish(std::string actionOriginId, std::string sessionId);
    virtual void reportSoftwareUpdateCancelError(std::string sessionId, std::string errorText);
    virtual void reportSoftwareUpdateFinish(std::string sessionId);
    virtual void reportSoftwareUpdateError(std::string sessionId, std::string errorText);

    // "camera"
    virtual void reportCameraConnect(std::string ignored, std::string sessionId, std::string cameraType);
    virtual void reportCameraImportStart(std::string sessionId);
    virtual void reportCameraImportFinish(std::string sessionId, uint64_t sourceFilesSizeBytes, int32_t totalPictures,
                                          int32_t totalVideos, int32_t totalBurst, int32_t totalTimeLapse,
                                          int32_t totalChapterVideo, int32_t totalLoopingVideo,
                                          int32_t totalClariskAudio, int32_t totalRawPicture, int32_t totalSession,
                                          uint64_t previousFileSizeBytes, int32_t totalPrevious);
    virtual void reportCameraImportError(std::string sessionId, std::string errorText);

    // "firmware_update"
    virtual void reportFirmwareUpdatePrompt(std::string currentFirmwareVersionId, std::string newFirmwareVersionId,
                                            std::string deviceType);
    virtual void reportFirmwareUpdateStart(std::string sessionId, std::string actionOriginId,
                                           std::string currentFirmwareVersionId, std::string newFirmwareVersionId,
                                           std::string deviceType);
    virtual void reportFirmwareUpdateCancelStart(std::string sessionId, std::string actionOriginId,
                                                 std::string deviceType);
    virtual void reportFirmwareUpdateCancelFinish(std::string sessionId, std::string deviceType);
    virtual void reportFirmwareUpdateCancelError(std::string sessionId, std::string errorText, std::string deviceType);
    virtual void reportFirmwareUpdateSendCommand(std::string sessionId, std::string deviceType);
    virtual void reportFirmwareUpdateFinish(std::string sessionId, std::string deviceType);
    virtual void reportFirmwareUpdateError(std::string sessionId, std::string errorText, std::string deviceType);

    // "cloud_services"
    virtual void reportCreateAccountStart(std::string sessionId, std::string actionOriginId, std::string accountType);
    virtual void reportCreateAccountFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportCreateAccountError(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignInStart(std::string sessionId, std::string actionOriginId, std::string accountType);
    virtual void reportSignInFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignInError(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportAutoSignInError(std::string errorText);
    virtual void reportSignInSkipped(std::string actionOriginId);
    virtual void reportForgotPassword(std::string sessionId);
    virtual void reportSignOutStart(std::string sessionId, std::string actionOriginId, std::string accountType);
    virtual void reportSignOutFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignOutError(std::string sessionId, std::string errorText);
    virtual void reportSignInPrompt(std::string sessionId);
    virtual void reportCreateAccountPrompt(std::string sessionId);
    virtual void reportSignInVerificationPrompt();
    virtual void reportResendVerificationEmail();

    // "application_ zmr"
    virtual void reportApplicationStart(std::string sessionId);
    virtual void reportApplicationFinish(std::string sessionId);
    virtual void reportApplicationForeground(std::string sessionId);
    virtual void reportApplicationBackground(std::string sessionId);

    // "media_library"
    virtual void reportLibrarySummary(
        std::string sessionId, std::string eventType, uint64_t totalPictures, uint64_t totalCloudPictures,
        uint64_t totalVideos, uint64_t totalCloudVideos, uint64_t totalBurst, uint64_t totalCloudBurst,
        uint64_t totalTimeLapse, uint64_t totalCloudTimeLapse, uint64_t totalChapterVideo,
        uint64_t totalCloudChapterVideo, uint64_t totalLoopingVideo, uint64_t totalCloudLoopingVideo,
        uint64_t totalBytes, uint64_t totalCloudBytes, uint64_t totalPicturesHighlightMediaObject,
        uint64_t totalPicturesHighlightMediaObjectCloud, uint64_t totalVideoHighlightMediaObject,
        uint64_t totalVideoHighlightMediaObjectCloud, uint64_t totalBurstHighlightMediaObject,
        uint64_t totalBurstHighlightMediaObjectCloud, uint64_t totalTimeLapseHighlightMediaObject,
        uint64_t totalTimeLapseHighlightMediaObjectCloud, uint64_t totalChapterVideoHighlightMediaObject,
        uint64_t totalChapterVideoHighlightMediaObjectCloud);
    virtual void reportAddFolderStart(std::string sessionId, std::string driveType);
    virtual void reportAddFolderFinish(std::string sessionId, std::string driveType);
    virtual void reportAddFolderError(std::string sessionId, std::string errorText);
    virtual void reportReIndexFolderStart(std::string sessionId, std::string driveType);
    virtual void reportReIndexFolderFinish(std::string sessionId, uint64_t sourceFilesSizeBytes,
                                           uint64_t targetDriveCapacityBytes, uint64_t targetDriveFreeBytes,
                                           uint64_t totalNonKavexSkipped, uint64_t totalError, uint64_t totalVideos,
                                           uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError,
                                           uint64_t totalPictures, uint64_t totalPicturesThumbnails,
                                           uint64_t totalBurstImages, uint64_t totalBurst,
                                           uint64_t totalBurstThumbnailError, uint64_t totalTimeLapseImages,
                                           uint64_t totalTimeLapse, uint64_t totalTimeLapseThumbnailError);
    virtual void reportReIndexStartExistingList(std::string sessionId);
    virtual void reportReIndexEndExistingList(std::string sessionId, uint64_t totalFile);
    virtual void reportReIndexEndDelete(std::string sessionId, uint64_t totalVideos, uint64_t totalPictures);
    virtual void reportReIndexScanStart(std::string sessionId);
    virtual void reportReIndexScanFinish(std::string sessionId, uint64_t totalFile);
    virtual void reportReIndexPruneFinish(std::string sessionId, uint64_t totalFile);
    virtual void reportIndexFolderStart(std::string sessionId, std::string driveType);
    virtual void reportIndexFolderFinish(std::string sessionId, uint64_t sourceFilesSizeBytes,
                                         uint64_t targetDriveCapacityBytes, uint64_t targetDriveFreeBytes,
                                         uint64_t totalNonKavexSkipped, uint64_t totalError, uint64_t totalVideos,
                                         uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError,
                                         uint64_t totalPictures, uint64_t totalPicturesThumbnailsError,
                                         uint64_t totalBurstImages, uint64_t totalBurst,
                                         uint64_t totalBurstThumbnailError, uint64_t totalTimeLapseImages,
                                         uint64_t totalTimeLapse, uint64_t totalTimeLapseThumbnailError,
                                         uint64_t totalChapterVideo, uint64_t totalLoopingVideo,
                                         uint64_t totalClariskAudio, uint64_t totalRawPicture, uint64_t totalSession);
    virtual void reportIndexStartExistingList(std::string sessionId);
    virtual void reportIndexEndExistingList(std::string sessionId, uint64_t totalFile);
    virtual void reportIndexEndDelete(std::string sessionId, uint64_t totalVideos, uint64_t totalPictures);
    virtual void reportIndexScanStart(std::string sessionId);
    virtual void reportIndexScanFinish(std::string sessionId, uint64_t totalFile);
    virtual void reportIndexPruneFinish(std::string sessionId, uint64_t totalFile);
    virtual void reportRemoveFolderStart(std::string sessionId, std::string driveType);
    virtual void reportRemoveFolderFinish(std::string sessionId);
    virtual void reportRemoveFolderError(std::string sessionId);
    virtual void reportOpenInDirectoryClick(std::string actionOriginId);
    virtual void reportShareStart(std::string actionOriginId, std::string sessionId, std::string mediaId, int32_t kind,
                                  int32_t totalPictures, int32_t totalVideos, int32_t totalTimeLapse,
                                  int32_t totalBurst, int32_t totalChapterVideo, int32_t totalLoopingVideo,
                                  int32_t totalClips, int32_t totalEdits, int32_t totalExports, int32_t totalExtracts,
                                  uint64_t totalUploadSizeBytes, bool telemetryEnabledFlag);
    virtual void reportShareFinish(std::string sessionId, std::string mediaId, int32_t kind, int32_t totalPictures,
                                   int32_t totalVideos, int32_t totalTimeLapse, int32_t totalBurst,
                                   int32_t totalChapterVideo, int32_t totalLoopingVideo, int32_t totalClips,
                                   int32_t totalEdits, int32_t totalExports, int32_t totalExtracts,
                                   uint64_t totalUploadSizeBytes, bool telemetryEnabledFlag);
    virtual void reportShareError(std::string sessionId, std::string mediaId, int32_t kind, std::string errorText);

    // "user_preferences"
    virtual void reportUseKavexAppFlag(std::string actionOriginId, bool useKavexAppFlag);
    virtual void reportAutoImportSetting(std::string actionOriginId, bool autoImportFlag);
    virtual void reportAutoDeleteAfterImportSetting(std::string actionOriginId, bool autoDeleteAfterImportFlag);
    virtual void reportUseKavexAppFlag2(std::string actionOriginId, bool useKavexAppFlag);
    virtual void reportImportFolderPath(std::string actionOriginId, std::string importFolderPathText);
    virtual void reportAutoSyncCameraTimeSetting(std::string actionOriginId, bool autoSyncCameraTimeFlag);
    virtual void reportAllowTelemetrySetting(bool allowFlag, std::string measurementUnit);
    virtual void reportAnalyticsOptIn(std::string ignored, bool analyticsOptInFlag);

    // "import"
    virtual void reportImportStart(std::string sessionId, std::string actionOriginId);
    virtual void reportImportError(std::string sessionId, std::string errorText);
    virtual void reportImportCancelStart(std::string sessionId, std::string actionOriginId);
    virtual void reportImportCancelFinish(std::string sessionId, std::string errorText);
    virtual void reportImportCancelError(std::string sessionId, std::string errorText);
    virtual void reportImportFinish(std::string sessionId, std::string errorText);

    // "user_preferences"
    virtual void reportUseKavexAppOs(std::string actionOriginId, std::string ignored, std::string osType);
    virtual void reportUseKavexAppOs2(std::string actionOriginId, std::string ignored, std::string osType);

    // "open_in_vestra"
    virtual void reportOpenInVestraStart(std::string actionOriginId, std::string sessionId, int32_t totalMediaObject);
    virtual void reportOpenInVestraFinish(std::string sessionId);

    // "player"
    virtual void reportLumitagButtonClick(std::string sessionId);
    virtual void reportViewStart(std::string sessionId, std::string mediaId, std::string actionOriginId,
                                 std::string downloadState, std::string mediaResolutionText);
    virtual void reportViewFinish(std::string sessionId, std::string mediaId, std::string settingState,
                                  std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                  std::string kavexGplot, std::string kavexSpeedChart, std::string smallWhiteMap,
                                  std::string kavexStatBox, std::string kavexLogo, std::string mediaResolutionText);
    virtual void reportClipStart(std::string sessionId, std::string mediaId, std::string mediaType,
                                 std::string mediaResolutionText, std::string mediaDimensionsText,
                                 std::string videoDurationText, std::string errorText);
    virtual void reportClipFinish(std::string sessionId, std::string mediaId, std::string videoDurationText,
                                  std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                  std::string kavexGplot, std::string kavexSpeedChart, std::string smallWhiteMap,
                                  std::string kavexStatBox, std::string kavexLogo, std::string errorText);
    virtual void reportClipCancel(std::string sessionId);
    virtual void reportDeleteFromBurstStart(std::string sessionId, std::string mediaType,
                                            std::string burstSelectionType, std::string videoType,
                                            std::string videoDurationText, std::string mediaResolutionText,
                                            std::string mediaDimensionsText, std::string framePerSecondText,
                                            std::string bitRateText, int32_t preDeleteFileCount,
                                            int32_t postDeleteFileCount);
    virtual void reportDeleteFromBurstFinish(std::string sessionId);
    virtual void reportDeleteFromTimeLapseStart(std::string sessionId, std::string mediaType,
                                                std::string burstSelectionType, std::string videoType,
                                                std::string videoDurationText, std::string mediaResolutionText,
                                                std::string mediaDimensionsText, std::string framePerSecondText,
                                                std::string bitRateText, int32_t preDeleteFileCount,
                                                int32_t postDeleteFileCount);
    virtual void reportDeleteFromTimeLapseFinish(std::string sessionId);
    virtual void reportSaveContentStart(std::string sessionId, std::string mediaId, std::string mediaType,
                                        std::string burstSelectionType, std::string videoType,
                                        std::string videoDurationText, std::string mediaResolutionText,
                                        std::string mediaDimensionsText, std::string framePerSecondText,
                                        std::string bitRateText, uint64_t fileSizeBytes, int32_t totalLumitagCount,
                                        std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                        std::string kavexGplot, std::string kavexSpeedChart, std::string smallWhiteMap,
                                        std::string kavexStatBox, std::string kavexLogo);
    virtual void reportSaveContentFinish(std::string sessionId, std::string mediaId, std::string telemetryEnabledFlag,
                                         std::string kavexSpeedometer, std::string kavexGplot,
                                         std::string kavexSpeedChart, std::string smallWhiteMap,
                                         std::string kavexStatBox, std::string kavexLogo);
    virtual void reportExtractPhotoStart(std::string sessionId, std::string mediaId, std::string mediaType,
                                         std::string mediaResolutionText, std::string mediaDimensionsText);
    virtual void reportExtractPhotoFinish(std::string sessionId, std::string mediaId, std::string telemetryEnabledFlag,
                                          std::string kavexSpeedometer, std::string kavexGplot,
                                          std::string kavexSpeedChart, std::string smallWhiteMap,
                                          std::string kavexStatBox, std::string kavexLogo);
    virtual void reportExtractPhotoCancel(std::string sessionId);
    virtual void reportRotateMedia(std::string sessionId, std::string mediaType);
    virtual void reportTelemetryIconVisible(std::string visibleFlag);
    virtual void reportTelemetryModalOpen(std::string sessionId);
    virtual void reportTelemetryModalClosed(std::string sessionId, std::string telemetryEnabledFlag,
                                            std::string kavexSpeedometer, std::string kavexGplot,
                                            std::string kavexSpeedChart, std::string smallWhiteMap,
                                            std::string kavexStatBox, std::string kavexLogo);

    // "veduviruvuz"
    virtual void reportStoryOpenStart(std::string actionOriginId, std::string sessionId, bool autoImportFlag);
    virtual void reportStoryOpenFinish(std::string sessionId, int32_t filesAddedCount, uint64_t filesAddedTotalBytes,
                                       int32_t filesAddedAverageDuration, int32_t filesAddedMaxDuration,
                                       int32_t filesAddedMinDuration, int32_t filesAddedTotalDuration,
                                       uint64_t filesAddedMaxBytes, uint64_t filesAddedMinBytes, int32_t totalPictures,
                                       int32_t totalVideos, int32_t totalBurst, int32_t totalVideoTimeLapse,
                                       int32_t totalTimeLapse, int32_t totalChapterVideo, int32_t totalLoopingVideo,
                                       int32_t totalClips, int32_t totalEdits, int32_t totalExports,
                                       int32_t totalExtracts, std::string errorText);
    virtual void reportStoryExitStart(std::string sessionId);
    virtual void reportStoryExitFinish(std::string sessionId, bool promptSelectionText);
    virtual void reportStorySaveStart(std::string sessionId, std::string outroUsed);
    virtual void reportOpenInLibrary(std::string actionOriginId, std::string sessionId);
    virtual void reportStorySaveFile(std::string sessionId, std::string mediaId, std::string mediaResolutionText,
                                     std::string videoDurationText, uint64_t fileSizeBytes,
                                     std::string framePerSecondText, int32_t momentsCount, std::string mediaType);
    virtual void reportStorySaveFinish(std::string sessionId, std::string mediaResolutionText,
                                       std::string mediaDimensionsText, std::string videoDurationText,
                                       std::string framePerSecondText, std::string musicTitleText,
                                       std::string musicDurationText, int32_t momentsCount, uint64_t fileSizeBytes,
                                       std::string outroUsed);
    virtual void reportStorySaveError(std::string sessionId, std::string errorText);
    virtual void reportMusicPreview(std::string actionOriginId, std::string musicTitleText,
                                    std::string musicDurationText, std::string musicPercentagePlayed,
                                    int32_t momentsCount);
    virtual void reportMusicDownloadStart(std::string sessionId, int32_t downloadId, std::string musicTitleText,
                                          std::string musicDurationText, std::string errorText);
    virtual void reportMusicDownloadFinish(std::string sessionId, int32_t downloadId, std::string musicTitleText,
                                           std::string musicDurationText, int32_t filesAddedCount,
                                           std::string errorText);
    virtual void reportMusicTabPageview(std::string sessionId);
    virtual void reportRecentlyAddedPageview(std::string sessionId);
    virtual void reportAddMusicToVideo(std::string sessionId, std::string musicTitleText,
                                       std::string musicDurationText);
    virtual void reportSortMusic(std::string sessionId, std::string musicCategory);

    // "media_library"
    virtual void reportDownloadCloudContentClick(std::string sessionId, uint64_t totalPictures, uint64_t totalVideos,
                                                 uint64_t totalTimeLapse, uint64_t totalBurst,
                                                 std::string actionOriginId);

    // "media_delete"
    virtual void reportMediaDelete(bool starting, std::string actionOriginId, uint64_t totalPictures,
                                   uint64_t totalVideos, uint64_t totalTimeLapse, uint64_t totalBurst,
                                   uint64_t totalChapterVideo, uint64_t totalLoopingVideo, uint64_t totalCloudPictures,
                                   uint64_t totalCloudVideos, uint64_t totalCloudTimeLapse, uint64_t totalCloudBurst,
                                   uint64_t totalCloudChapterVideo, uint64_t totalCloudLoopingVideo);

    // "user_preferences"
    virtual void reportAutoUploadCloudToggle(bool allowFlag);
    virtual void reportAllowTransferBatteryToggle(bool allowFlag);
    virtual void reportAutoDownloadToggle(bool autoDownloadFlag);
    virtual void reportAutoImportToggle(bool autoImportFlag);
    virtual void reportAutoDeleteAfterImportToggle(bool autoDeleteAfterImportFlag);
    virtual void reportAutoPlayToggle(bool autoPlayFlag);

    // "menu"
    virtual void reportOnlineSupportClick();
    virtual void reportSendFeedbackClick();
    virtual void reportShowAvailableMediaToggle(bool flag);
    virtual void reportHideCloudMediaToggle(bool flag);

protected:
    using RowArgument = detail::AnalyticsRowArgument;
    // Carries out the named row with its arguments in argument order; a call
    // that does not fit its row is logged and sends nothing.
    void reportRow(const char* name, std::initializer_list<RowArgument> arguments);
};

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
