// The named report operations: each passes its arguments, in order, to its
// catalogue row, and the row decides the category, the event type, which
// fields are sent under which keys and whether the caller waits.
#include <algorithm>

#include "plugin/analytics/analytics_catalogue.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/gcore/logger.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

namespace {

bool fits(CatalogueField field, detail::AnalyticsRowArgument::Type type) {
    using T = detail::AnalyticsRowArgument::Type;
    switch (field) {
    case CatalogueField::Text:
    case CatalogueField::Session:
    case CatalogueField::Ignored:
    case CatalogueField::GivenType:
        return type == T::Text;
    case CatalogueField::Int:
    case CatalogueField::KindChoice:
        return type == T::Int;
    case CatalogueField::UInt64:
        return type == T::UInt64;
    case CatalogueField::Bool:
    case CatalogueField::FlagChoice:
        return type == T::Bool;
    }
    return false;
}

}  // namespace

void AnalyticsInterface::reportRow(const char* name, std::initializer_list<RowArgument> arguments) {
    const AnalyticsCatalogueRow* row = findAnalyticsRow(name);
    bool fitting = row && row->valid && row->params.size() == arguments.size();
    const RowArgument* args = arguments.begin();
    for (size_t i = 0; fitting && i < arguments.size(); ++i)
        fitting = fits(row->params[i].field, args[i].type());
    if (!fitting) {
        KX_LOG_ERROR("AnalyticsInterface::reportRow: %s does not fit its catalogue row, nothing sent\n", name);
        return;
    }

    std::string eventType = row->eventTypes.size() == 1 ? row->eventTypes.front() : std::string();
    const std::string* session = nullptr;
    for (size_t i = 0; i < row->params.size(); ++i) {
        switch (row->params[i].field) {
        case CatalogueField::Session:
            session = &args[i].text();
            break;
        case CatalogueField::KindChoice: {
            const int32_t kind = args[i].intValue();
            eventType = kind >= 0 && kind < 3 ? row->eventTypes[kind] : std::string();
            break;
        }
        case CatalogueField::FlagChoice:
            eventType = row->eventTypes[args[i].flag() ? 0 : 1];
            break;
        case CatalogueField::GivenType:
            eventType = args[i].text();
            break;
        default:
            break;
        }
    }

    AnalyticsEventParameters list;
    for (size_t index : row->payload) {
        const CatalogueParam& param = row->params[index];
        const RowArgument& arg = args[index];
        switch (param.field) {
        case CatalogueField::Text: {
            if (param.optional && arg.text().empty())
                break;
            if (param.key != row->quotesStrippedFrom) {
                addTextEventParameter(list, param.key, arg.text());
                break;
            }
            std::string text = arg.text();
            text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
            addTextEventParameter(list, param.key, text);
            break;
        }
        case CatalogueField::Int:
            addIntEventParameter(list, param.key, arg.intValue());
            break;
        case CatalogueField::UInt64:
            addUInt64EventParameter(list, param.key, arg.uintValue());
            break;
        case CatalogueField::Bool:
            addBoolEventParameter(list, param.key, arg.flag());
            break;
        default:
            break;
        }
    }
    const AnalyticsEventParameters* params = list.entries().empty() ? nullptr : &list;
    if (!session) {
        reportAnalyticEvent(row->category, eventType, params);
        return;
    }
    const bool synchronous = row->sync == CatalogueSync::Always ||
                             (row->sync == CatalogueSync::OnLibraryFinish && eventType == "media_library_finish");
    reportAnalyticSequenceEvent(row->category, eventType, *session, params, synchronous);
}

void AnalyticsInterface::reportVestraNewInstall(std::string ignored) {
    reportRow(__func__, {ignored});
}
void AnalyticsInterface::reportVestraReinstall(std::string ignored) {
    reportRow(__func__, {ignored});
}
void AnalyticsInterface::reportZmrNewInstall(std::string ignored) {
    reportRow(__func__, {ignored});
}
void AnalyticsInterface::reportZmrReinstall(std::string ignored) {
    reportRow(__func__, {ignored});
}
void AnalyticsInterface::reportStartOpenGlError(std::string errorText) {
    reportRow(__func__, {errorText});
}
void AnalyticsInterface::reportPlayerInitialize(std::string playbackMode) {
    reportRow(__func__, {playbackMode});
}
void AnalyticsInterface::reportSoftwareUpdatePrompt(std::string actionOriginId, std::string sessionId,
                                                    std::string currentVersionId, std::string newVersionId) {
    reportRow(__func__, {actionOriginId, sessionId, currentVersionId, newVersionId});
}
void AnalyticsInterface::reportSoftwareUpdateStart(std::string actionOriginId, std::string sessionId,
                                                   std::string currentVersionId, std::string newVersionId) {
    reportRow(__func__, {actionOriginId, sessionId, currentVersionId, newVersionId});
}
void AnalyticsInterface::reportSoftwareUpdateCancelStart(std::string actionOriginId, std::string sessionId) {
    reportRow(__func__, {actionOriginId, sessionId});
}
void AnalyticsInterface::reportSoftwareUpdateCancelFinish(std::string actionOriginId, std::string sessionId) {
    reportRow(__func__, {actionOriginId, sessionId});
}
void AnalyticsInterface::reportSoftwareUpdateCancelError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportSoftwareUpdateFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportSoftwareUpdateError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportCameraConnect(std::string ignored, std::string sessionId, std::string cameraType) {
    reportRow(__func__, {ignored, sessionId, cameraType});
}
void AnalyticsInterface::reportCameraImportStart(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportCameraImportFinish(std::string sessionId, uint64_t sourceFilesSizeBytes,
                                                  int32_t totalPictures, int32_t totalVideos, int32_t totalBurst,
                                                  int32_t totalTimeLapse, int32_t totalChapterVideo,
                                                  int32_t totalLoopingVideo, int32_t totalClariskAudio,
                                                  int32_t totalRawPicture, int32_t totalSession,
                                                  uint64_t previousFileSizeBytes, int32_t totalPrevious) {
    reportRow(__func__, {sessionId, sourceFilesSizeBytes, totalPictures, totalVideos, totalBurst, totalTimeLapse,
                         totalChapterVideo, totalLoopingVideo, totalClariskAudio, totalRawPicture, totalSession,
                         previousFileSizeBytes, totalPrevious});
}
void AnalyticsInterface::reportCameraImportError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportFirmwareUpdatePrompt(std::string currentFirmwareVersionId,
                                                    std::string newFirmwareVersionId, std::string deviceType) {
    reportRow(__func__, {currentFirmwareVersionId, newFirmwareVersionId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateStart(std::string sessionId, std::string actionOriginId,
                                                   std::string currentFirmwareVersionId,
                                                   std::string newFirmwareVersionId, std::string deviceType) {
    reportRow(__func__, {sessionId, actionOriginId, currentFirmwareVersionId, newFirmwareVersionId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateCancelStart(std::string sessionId, std::string actionOriginId,
                                                         std::string deviceType) {
    reportRow(__func__, {sessionId, actionOriginId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateCancelFinish(std::string sessionId, std::string deviceType) {
    reportRow(__func__, {sessionId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateCancelError(std::string sessionId, std::string errorText,
                                                         std::string deviceType) {
    reportRow(__func__, {sessionId, errorText, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateSendCommand(std::string sessionId, std::string deviceType) {
    reportRow(__func__, {sessionId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateFinish(std::string sessionId, std::string deviceType) {
    reportRow(__func__, {sessionId, deviceType});
}
void AnalyticsInterface::reportFirmwareUpdateError(std::string sessionId, std::string errorText,
                                                   std::string deviceType) {
    reportRow(__func__, {sessionId, errorText, deviceType});
}
void AnalyticsInterface::reportCreateAccountStart(std::string sessionId, std::string actionOriginId,
                                                  std::string accountType) {
    reportRow(__func__, {sessionId, actionOriginId, accountType});
}
void AnalyticsInterface::reportCreateAccountFinish(std::string sessionId, std::string errorText,
                                                   std::string accountType) {
    reportRow(__func__, {sessionId, errorText, accountType});
}
void AnalyticsInterface::reportCreateAccountError(std::string sessionId, std::string errorText,
                                                  std::string accountType) {
    reportRow(__func__, {sessionId, errorText, accountType});
}
void AnalyticsInterface::reportSignInStart(std::string sessionId, std::string actionOriginId, std::string accountType) {
    reportRow(__func__, {sessionId, actionOriginId, accountType});
}
void AnalyticsInterface::reportSignInFinish(std::string sessionId, std::string errorText, std::string accountType) {
    reportRow(__func__, {sessionId, errorText, accountType});
}
void AnalyticsInterface::reportSignInError(std::string sessionId, std::string errorText, std::string accountType) {
    reportRow(__func__, {sessionId, errorText, accountType});
}
void AnalyticsInterface::reportAutoSignInError(std::string errorText) {
    reportRow(__func__, {errorText});
}
void AnalyticsInterface::reportSignInSkipped(std::string actionOriginId) {
    reportRow(__func__, {actionOriginId});
}
void AnalyticsInterface::reportForgotPassword(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportSignOutStart(std::string sessionId, std::string actionOriginId,
                                            std::string accountType) {
    reportRow(__func__, {sessionId, actionOriginId, accountType});
}
void AnalyticsInterface::reportSignOutFinish(std::string sessionId, std::string errorText, std::string accountType) {
    reportRow(__func__, {sessionId, errorText, accountType});
}
void AnalyticsInterface::reportSignOutError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportSignInPrompt(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportCreateAccountPrompt(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportSignInVerificationPrompt() {
    reportRow(__func__, {});
}
void AnalyticsInterface::reportResendVerificationEmail() {
    reportRow(__func__, {});
}
void AnalyticsInterface::reportApplicationStart(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportApplicationFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportApplicationForeground(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportApplicationBackground(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportLibrarySummary(
    std::string sessionId, std::string eventType, uint64_t totalPictures, uint64_t totalCloudPictures,
    uint64_t totalVideos, uint64_t totalCloudVideos, uint64_t totalBurst, uint64_t totalCloudBurst,
    uint64_t totalTimeLapse, uint64_t totalCloudTimeLapse, uint64_t totalChapterVideo, uint64_t totalCloudChapterVideo,
    uint64_t totalLoopingVideo, uint64_t totalCloudLoopingVideo, uint64_t totalBytes, uint64_t totalCloudBytes,
    uint64_t totalPicturesHighlightMediaObject, uint64_t totalPicturesHighlightMediaObjectCloud,
    uint64_t totalVideoHighlightMediaObject, uint64_t totalVideoHighlightMediaObjectCloud,
    uint64_t totalBurstHighlightMediaObject, uint64_t totalBurstHighlightMediaObjectCloud,
    uint64_t totalTimeLapseHighlightMediaObject, uint64_t totalTimeLapseHighlightMediaObjectCloud,
    uint64_t totalChapterVideoHighlightMediaObject, uint64_t totalChapterVideoHighlightMediaObjectCloud) {
    reportRow(__func__, {sessionId,
                         eventType,
                         totalPictures,
                         totalCloudPictures,
                         totalVideos,
                         totalCloudVideos,
                         totalBurst,
                         totalCloudBurst,
                         totalTimeLapse,
                         totalCloudTimeLapse,
                         totalChapterVideo,
                         totalCloudChapterVideo,
                         totalLoopingVideo,
                         totalCloudLoopingVideo,
                         totalBytes,
                         totalCloudBytes,
                         totalPicturesHighlightMediaObject,
                         totalPicturesHighlightMediaObjectCloud,
                         totalVideoHighlightMediaObject,
                         totalVideoHighlightMediaObjectCloud,
                         totalBurstHighlightMediaObject,
                         totalBurstHighlightMediaObjectCloud,
                         totalTimeLapseHighlightMediaObject,
                         totalTimeLapseHighlightMediaObjectCloud,
                         totalChapterVideoHighlightMediaObject,
                         totalChapterVideoHighlightMediaObjectCloud});
}
void AnalyticsInterface::reportAddFolderStart(std::string sessionId, std::string driveType) {
    reportRow(__func__, {sessionId, driveType});
}
void AnalyticsInterface::reportAddFolderFinish(std::string sessionId, std::string driveType) {
    reportRow(__func__, {sessionId, driveType});
}
void AnalyticsInterface::reportAddFolderError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportReIndexFolderStart(std::string sessionId, std::string driveType) {
    reportRow(__func__, {sessionId, driveType});
}
void AnalyticsInterface::reportReIndexFolderFinish(
    std::string sessionId, uint64_t sourceFilesSizeBytes, uint64_t targetDriveCapacityBytes,
    uint64_t targetDriveFreeBytes, uint64_t totalNonKavexSkipped, uint64_t totalError, uint64_t totalVideos,
    uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError, uint64_t totalPictures,
    uint64_t totalPicturesThumbnails, uint64_t totalBurstImages, uint64_t totalBurst, uint64_t totalBurstThumbnailError,
    uint64_t totalTimeLapseImages, uint64_t totalTimeLapse, uint64_t totalTimeLapseThumbnailError) {
    reportRow(__func__,
              {sessionId, sourceFilesSizeBytes, targetDriveCapacityBytes, targetDriveFreeBytes, totalNonKavexSkipped,
               totalError, totalVideos, totalVideosThumbnails, totalVideosThumbnailsError, totalPictures,
               totalPicturesThumbnails, totalBurstImages, totalBurst, totalBurstThumbnailError, totalTimeLapseImages,
               totalTimeLapse, totalTimeLapseThumbnailError});
}
void AnalyticsInterface::reportReIndexStartExistingList(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportReIndexEndExistingList(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportReIndexEndDelete(std::string sessionId, uint64_t totalVideos, uint64_t totalPictures) {
    reportRow(__func__, {sessionId, totalVideos, totalPictures});
}
void AnalyticsInterface::reportReIndexScanStart(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportReIndexScanFinish(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportReIndexPruneFinish(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportIndexFolderStart(std::string sessionId, std::string driveType) {
    reportRow(__func__, {sessionId, driveType});
}
void AnalyticsInterface::reportIndexFolderFinish(
    std::string sessionId, uint64_t sourceFilesSizeBytes, uint64_t targetDriveCapacityBytes,
    uint64_t targetDriveFreeBytes, uint64_t totalNonKavexSkipped, uint64_t totalError, uint64_t totalVideos,
    uint64_t totalVideosThumbnails, uint64_t totalVideosThumbnailsError, uint64_t totalPictures,
    uint64_t totalPicturesThumbnailsError, uint64_t totalBurstImages, uint64_t totalBurst,
    uint64_t totalBurstThumbnailError, uint64_t totalTimeLapseImages, uint64_t totalTimeLapse,
    uint64_t totalTimeLapseThumbnailError, uint64_t totalChapterVideo, uint64_t totalLoopingVideo,
    uint64_t totalClariskAudio, uint64_t totalRawPicture, uint64_t totalSession) {
    reportRow(__func__, {sessionId,
                         sourceFilesSizeBytes,
                         targetDriveCapacityBytes,
                         targetDriveFreeBytes,
                         totalNonKavexSkipped,
                         totalError,
                         totalVideos,
                         totalVideosThumbnails,
                         totalVideosThumbnailsError,
                         totalPictures,
                         totalPicturesThumbnailsError,
                         totalBurstImages,
                         totalBurst,
                         totalBurstThumbnailError,
                         totalTimeLapseImages,
                         totalTimeLapse,
                         totalTimeLapseThumbnailError,
                         totalChapterVideo,
                         totalLoopingVideo,
                         totalClariskAudio,
                         totalRawPicture,
                         totalSession});
}
void AnalyticsInterface::reportIndexStartExistingList(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportIndexEndExistingList(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportIndexEndDelete(std::string sessionId, uint64_t totalVideos, uint64_t totalPictures) {
    reportRow(__func__, {sessionId, totalVideos, totalPictures});
}
void AnalyticsInterface::reportIndexScanStart(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportIndexScanFinish(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportIndexPruneFinish(std::string sessionId, uint64_t totalFile) {
    reportRow(__func__, {sessionId, totalFile});
}
void AnalyticsInterface::reportRemoveFolderStart(std::string sessionId, std::string driveType) {
    reportRow(__func__, {sessionId, driveType});
}
void AnalyticsInterface::reportRemoveFolderFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportRemoveFolderError(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportOpenInDirectoryClick(std::string actionOriginId) {
    reportRow(__func__, {actionOriginId});
}
void AnalyticsInterface::reportShareStart(std::string actionOriginId, std::string sessionId, std::string mediaId,
                                          int32_t kind, int32_t totalPictures, int32_t totalVideos,
                                          int32_t totalTimeLapse, int32_t totalBurst, int32_t totalChapterVideo,
                                          int32_t totalLoopingVideo, int32_t totalClips, int32_t totalEdits,
                                          int32_t totalExports, int32_t totalExtracts, uint64_t totalUploadSizeBytes,
                                          bool telemetryEnabledFlag) {
    reportRow(__func__, {actionOriginId, sessionId, mediaId, kind, totalPictures, totalVideos, totalTimeLapse,
                         totalBurst, totalChapterVideo, totalLoopingVideo, totalClips, totalEdits, totalExports,
                         totalExtracts, totalUploadSizeBytes, telemetryEnabledFlag});
}
void AnalyticsInterface::reportShareFinish(std::string sessionId, std::string mediaId, int32_t kind,
                                           int32_t totalPictures, int32_t totalVideos, int32_t totalTimeLapse,
                                           int32_t totalBurst, int32_t totalChapterVideo, int32_t totalLoopingVideo,
                                           int32_t totalClips, int32_t totalEdits, int32_t totalExports,
                                           int32_t totalExtracts, uint64_t totalUploadSizeBytes,
                                           bool telemetryEnabledFlag) {
    reportRow(__func__, {sessionId, mediaId, kind, totalPictures, totalVideos, totalTimeLapse, totalBurst,
                         totalChapterVideo, totalLoopingVideo, totalClips, totalEdits, totalExports, totalExtracts,
                         totalUploadSizeBytes, telemetryEnabledFlag});
}
void AnalyticsInterface::reportShareError(std::string sessionId, std::string mediaId, int32_t kind,
                                          std::string errorText) {
    reportRow(__func__, {sessionId, mediaId, kind, errorText});
}
void AnalyticsInterface::reportUseKavexAppFlag(std::string actionOriginId, bool useKavexAppFlag) {
    reportRow(__func__, {actionOriginId, useKavexAppFlag});
}
void AnalyticsInterface::reportAutoImportSetting(std::string actionOriginId, bool autoImportFlag) {
    reportRow(__func__, {actionOriginId, autoImportFlag});
}
void AnalyticsInterface::reportAutoDeleteAfterImportSetting(std::string actionOriginId,
                                                            bool autoDeleteAfterImportFlag) {
    reportRow(__func__, {actionOriginId, autoDeleteAfterImportFlag});
}
void AnalyticsInterface::reportUseKavexAppFlag2(std::string actionOriginId, bool useKavexAppFlag) {
    reportRow(__func__, {actionOriginId, useKavexAppFlag});
}
void AnalyticsInterface::reportImportFolderPath(std::string actionOriginId, std::string importFolderPathText) {
    reportRow(__func__, {actionOriginId, importFolderPathText});
}
void AnalyticsInterface::reportAutoSyncCameraTimeSetting(std::string actionOriginId, bool autoSyncCameraTimeFlag) {
    reportRow(__func__, {actionOriginId, autoSyncCameraTimeFlag});
}
void AnalyticsInterface::reportAllowTelemetrySetting(bool allowFlag, std::string measurementUnit) {
    reportRow(__func__, {allowFlag, measurementUnit});
}
void AnalyticsInterface::reportAnalyticsOptIn(std::string ignored, bool analyticsOptInFlag) {
    reportRow(__func__, {ignored, analyticsOptInFlag});
}
void AnalyticsInterface::reportImportStart(std::string sessionId, std::string actionOriginId) {
    reportRow(__func__, {sessionId, actionOriginId});
}
void AnalyticsInterface::reportImportError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportImportCancelStart(std::string sessionId, std::string actionOriginId) {
    reportRow(__func__, {sessionId, actionOriginId});
}
void AnalyticsInterface::reportImportCancelFinish(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportImportCancelError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportImportFinish(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportUseKavexAppOs(std::string actionOriginId, std::string ignored, std::string osType) {
    reportRow(__func__, {actionOriginId, ignored, osType});
}
void AnalyticsInterface::reportUseKavexAppOs2(std::string actionOriginId, std::string ignored, std::string osType) {
    reportRow(__func__, {actionOriginId, ignored, osType});
}
void AnalyticsInterface::reportOpenInVestraStart(std::string actionOriginId, std::string sessionId,
                                                 int32_t totalMediaObject) {
    reportRow(__func__, {actionOriginId, sessionId, totalMediaObject});
}
void AnalyticsInterface::reportOpenInVestraFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportLumitagButtonClick(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportViewStart(std::string sessionId, std::string mediaId, std::string actionOriginId,
                                         std::string downloadState, std::string mediaResolutionText) {
    reportRow(__func__, {sessionId, mediaId, actionOriginId, downloadState, mediaResolutionText});
}
void AnalyticsInterface::reportViewFinish(std::string sessionId, std::string mediaId, std::string settingState,
                                          std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                          std::string kavexGplot, std::string kavexSpeedChart,
                                          std::string smallWhiteMap, std::string kavexStatBox, std::string kavexLogo,
                                          std::string mediaResolutionText) {
    reportRow(__func__, {sessionId, mediaId, settingState, telemetryEnabledFlag, kavexSpeedometer, kavexGplot,
                         kavexSpeedChart, smallWhiteMap, kavexStatBox, kavexLogo, mediaResolutionText});
}
void AnalyticsInterface::reportClipStart(std::string sessionId, std::string mediaId, std::string mediaType,
                                         std::string mediaResolutionText, std::string mediaDimensionsText,
                                         std::string videoDurationText, std::string errorText) {
    reportRow(__func__,
              {sessionId, mediaId, mediaType, mediaResolutionText, mediaDimensionsText, videoDurationText, errorText});
}
void AnalyticsInterface::reportClipFinish(std::string sessionId, std::string mediaId, std::string videoDurationText,
                                          std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                          std::string kavexGplot, std::string kavexSpeedChart,
                                          std::string smallWhiteMap, std::string kavexStatBox, std::string kavexLogo,
                                          std::string errorText) {
    reportRow(__func__, {sessionId, mediaId, videoDurationText, telemetryEnabledFlag, kavexSpeedometer, kavexGplot,
                         kavexSpeedChart, smallWhiteMap, kavexStatBox, kavexLogo, errorText});
}
void AnalyticsInterface::reportClipCancel(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportDeleteFromBurstStart(std::string sessionId, std::string mediaType,
                                                    std::string burstSelectionType, std::string videoType,
                                                    std::string videoDurationText, std::string mediaResolutionText,
                                                    std::string mediaDimensionsText, std::string framePerSecondText,
                                                    std::string bitRateText, int32_t preDeleteFileCount,
                                                    int32_t postDeleteFileCount) {
    reportRow(__func__,
              {sessionId, mediaType, burstSelectionType, videoType, videoDurationText, mediaResolutionText,
               mediaDimensionsText, framePerSecondText, bitRateText, preDeleteFileCount, postDeleteFileCount});
}
void AnalyticsInterface::reportDeleteFromBurstFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportDeleteFromTimeLapseStart(std::string sessionId, std::string mediaType,
                                                        std::string burstSelectionType, std::string videoType,
                                                        std::string videoDurationText, std::string mediaResolutionText,
                                                        std::string mediaDimensionsText, std::string framePerSecondText,
                                                        std::string bitRateText, int32_t preDeleteFileCount,
                                                        int32_t postDeleteFileCount) {
    reportRow(__func__,
              {sessionId, mediaType, burstSelectionType, videoType, videoDurationText, mediaResolutionText,
               mediaDimensionsText, framePerSecondText, bitRateText, preDeleteFileCount, postDeleteFileCount});
}
void AnalyticsInterface::reportDeleteFromTimeLapseFinish(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportSaveContentStart(
    std::string sessionId, std::string mediaId, std::string mediaType, std::string burstSelectionType,
    std::string videoType, std::string videoDurationText, std::string mediaResolutionText,
    std::string mediaDimensionsText, std::string framePerSecondText, std::string bitRateText, uint64_t fileSizeBytes,
    int32_t totalLumitagCount, std::string telemetryEnabledFlag, std::string kavexSpeedometer, std::string kavexGplot,
    std::string kavexSpeedChart, std::string smallWhiteMap, std::string kavexStatBox, std::string kavexLogo) {
    reportRow(__func__, {sessionId, mediaId, mediaType, burstSelectionType, videoType, videoDurationText,
                         mediaResolutionText, mediaDimensionsText, framePerSecondText, bitRateText, fileSizeBytes,
                         totalLumitagCount, telemetryEnabledFlag, kavexSpeedometer, kavexGplot, kavexSpeedChart,
                         smallWhiteMap, kavexStatBox, kavexLogo});
}
void AnalyticsInterface::reportSaveContentFinish(std::string sessionId, std::string mediaId,
                                                 std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                                 std::string kavexGplot, std::string kavexSpeedChart,
                                                 std::string smallWhiteMap, std::string kavexStatBox,
                                                 std::string kavexLogo) {
    reportRow(__func__, {sessionId, mediaId, telemetryEnabledFlag, kavexSpeedometer, kavexGplot, kavexSpeedChart,
                         smallWhiteMap, kavexStatBox, kavexLogo});
}
void AnalyticsInterface::reportExtractPhotoStart(std::string sessionId, std::string mediaId, std::string mediaType,
                                                 std::string mediaResolutionText, std::string mediaDimensionsText) {
    reportRow(__func__, {sessionId, mediaId, mediaType, mediaResolutionText, mediaDimensionsText});
}
void AnalyticsInterface::reportExtractPhotoFinish(std::string sessionId, std::string mediaId,
                                                  std::string telemetryEnabledFlag, std::string kavexSpeedometer,
                                                  std::string kavexGplot, std::string kavexSpeedChart,
                                                  std::string smallWhiteMap, std::string kavexStatBox,
                                                  std::string kavexLogo) {
    reportRow(__func__, {sessionId, mediaId, telemetryEnabledFlag, kavexSpeedometer, kavexGplot, kavexSpeedChart,
                         smallWhiteMap, kavexStatBox, kavexLogo});
}
void AnalyticsInterface::reportExtractPhotoCancel(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportRotateMedia(std::string sessionId, std::string mediaType) {
    reportRow(__func__, {sessionId, mediaType});
}
void AnalyticsInterface::reportTelemetryIconVisible(std::string visibleFlag) {
    reportRow(__func__, {visibleFlag});
}
void AnalyticsInterface::reportTelemetryModalOpen(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportTelemetryModalClosed(std::string sessionId, std::string telemetryEnabledFlag,
                                                    std::string kavexSpeedometer, std::string kavexGplot,
                                                    std::string kavexSpeedChart, std::string smallWhiteMap,
                                                    std::string kavexStatBox, std::string kavexLogo) {
    reportRow(__func__, {sessionId, telemetryEnabledFlag, kavexSpeedometer, kavexGplot, kavexSpeedChart, smallWhiteMap,
                         kavexStatBox, kavexLogo});
}
void AnalyticsInterface::reportStoryOpenStart(std::string actionOriginId, std::string sessionId, bool autoImportFlag) {
    reportRow(__func__, {actionOriginId, sessionId, autoImportFlag});
}
void AnalyticsInterface::reportStoryOpenFinish(std::string sessionId, int32_t filesAddedCount,
                                               uint64_t filesAddedTotalBytes, int32_t filesAddedAverageDuration,
                                               int32_t filesAddedMaxDuration, int32_t filesAddedMinDuration,
                                               int32_t filesAddedTotalDuration, uint64_t filesAddedMaxBytes,
                                               uint64_t filesAddedMinBytes, int32_t totalPictures, int32_t totalVideos,
                                               int32_t totalBurst, int32_t totalVideoTimeLapse, int32_t totalTimeLapse,
                                               int32_t totalChapterVideo, int32_t totalLoopingVideo, int32_t totalClips,
                                               int32_t totalEdits, int32_t totalExports, int32_t totalExtracts,
                                               std::string errorText) {
    reportRow(__func__, {sessionId,
                         filesAddedCount,
                         filesAddedTotalBytes,
                         filesAddedAverageDuration,
                         filesAddedMaxDuration,
                         filesAddedMinDuration,
                         filesAddedTotalDuration,
                         filesAddedMaxBytes,
                         filesAddedMinBytes,
                         totalPictures,
                         totalVideos,
                         totalBurst,
                         totalVideoTimeLapse,
                         totalTimeLapse,
                         totalChapterVideo,
                         totalLoopingVideo,
                         totalClips,
                         totalEdits,
                         totalExports,
                         totalExtracts,
                         errorText});
}
void AnalyticsInterface::reportStoryExitStart(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportStoryExitFinish(std::string sessionId, bool promptSelectionText) {
    reportRow(__func__, {sessionId, promptSelectionText});
}
void AnalyticsInterface::reportStorySaveStart(std::string sessionId, std::string outroUsed) {
    reportRow(__func__, {sessionId, outroUsed});
}
void AnalyticsInterface::reportOpenInLibrary(std::string actionOriginId, std::string sessionId) {
    reportRow(__func__, {actionOriginId, sessionId});
}
void AnalyticsInterface::reportStorySaveFile(std::string sessionId, std::string mediaId,
                                             std::string mediaResolutionText, std::string videoDurationText,
                                             uint64_t fileSizeBytes, std::string framePerSecondText,
                                             int32_t momentsCount, std::string mediaType) {
    reportRow(__func__, {sessionId, mediaId, mediaResolutionText, videoDurationText, fileSizeBytes, framePerSecondText,
                         momentsCount, mediaType});
}
void AnalyticsInterface::reportStorySaveFinish(std::string sessionId, std::string mediaResolutionText,
                                               std::string mediaDimensionsText, std::string videoDurationText,
                                               std::string framePerSecondText, std::string musicTitleText,
                                               std::string musicDurationText, int32_t momentsCount,
                                               uint64_t fileSizeBytes, std::string outroUsed) {
    reportRow(__func__, {sessionId, mediaResolutionText, mediaDimensionsText, videoDurationText, framePerSecondText,
                         musicTitleText, musicDurationText, momentsCount, fileSizeBytes, outroUsed});
}
void AnalyticsInterface::reportStorySaveError(std::string sessionId, std::string errorText) {
    reportRow(__func__, {sessionId, errorText});
}
void AnalyticsInterface::reportMusicPreview(std::string actionOriginId, std::string musicTitleText,
                                            std::string musicDurationText, std::string musicPercentagePlayed,
                                            int32_t momentsCount) {
    reportRow(__func__, {actionOriginId, musicTitleText, musicDurationText, musicPercentagePlayed, momentsCount});
}
void AnalyticsInterface::reportMusicDownloadStart(std::string sessionId, int32_t downloadId, std::string musicTitleText,
                                                  std::string musicDurationText, std::string errorText) {
    reportRow(__func__, {sessionId, downloadId, musicTitleText, musicDurationText, errorText});
}
void AnalyticsInterface::reportMusicDownloadFinish(std::string sessionId, int32_t downloadId,
                                                   std::string musicTitleText, std::string musicDurationText,
                                                   int32_t filesAddedCount, std::string errorText) {
    reportRow(__func__, {sessionId, downloadId, musicTitleText, musicDurationText, filesAddedCount, errorText});
}
void AnalyticsInterface::reportMusicTabPageview(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportRecentlyAddedPageview(std::string sessionId) {
    reportRow(__func__, {sessionId});
}
void AnalyticsInterface::reportAddMusicToVideo(std::string sessionId, std::string musicTitleText,
                                               std::string musicDurationText) {
    reportRow(__func__, {sessionId, musicTitleText, musicDurationText});
}
void AnalyticsInterface::reportSortMusic(std::string sessionId, std::string musicCategory) {
    reportRow(__func__, {sessionId, musicCategory});
}
void AnalyticsInterface::reportDownloadCloudContentClick(std::string sessionId, uint64_t totalPictures,
                                                         uint64_t totalVideos, uint64_t totalTimeLapse,
                                                         uint64_t totalBurst, std::string actionOriginId) {
    reportRow(__func__, {sessionId, totalPictures, totalVideos, totalTimeLapse, totalBurst, actionOriginId});
}
void AnalyticsInterface::reportMediaDelete(bool starting, std::string actionOriginId, uint64_t totalPictures,
                                           uint64_t totalVideos, uint64_t totalTimeLapse, uint64_t totalBurst,
                                           uint64_t totalChapterVideo, uint64_t totalLoopingVideo,
                                           uint64_t totalCloudPictures, uint64_t totalCloudVideos,
                                           uint64_t totalCloudTimeLapse, uint64_t totalCloudBurst,
                                           uint64_t totalCloudChapterVideo, uint64_t totalCloudLoopingVideo) {
    reportRow(__func__, {starting, actionOriginId, totalPictures, totalVideos, totalTimeLapse, totalBurst,
                         totalChapterVideo, totalLoopingVideo, totalCloudPictures, totalCloudVideos,
                         totalCloudTimeLapse, totalCloudBurst, totalCloudChapterVideo, totalCloudLoopingVideo});
}
void AnalyticsInterface::reportAutoUploadCloudToggle(bool allowFlag) {
    reportRow(__func__, {allowFlag});
}
void AnalyticsInterface::reportAllowTransferBatteryToggle(bool allowFlag) {
    reportRow(__func__, {allowFlag});
}
void AnalyticsInterface::reportAutoDownloadToggle(bool autoDownloadFlag) {
    reportRow(__func__, {autoDownloadFlag});
}
void AnalyticsInterface::reportAutoImportToggle(bool autoImportFlag) {
    reportRow(__func__, {autoImportFlag});
}
void AnalyticsInterface::reportAutoDeleteAfterImportToggle(bool autoDeleteAfterImportFlag) {
    reportRow(__func__, {autoDeleteAfterImportFlag});
}
void AnalyticsInterface::reportAutoPlayToggle(bool autoPlayFlag) {
    reportRow(__func__, {autoPlayFlag});
}
void AnalyticsInterface::reportOnlineSupportClick() {
    reportRow(__func__, {});
}
void AnalyticsInterface::reportSendFeedbackClick() {
    reportRow(__func__, {});
}
void AnalyticsInterface::reportShowAvailableMediaToggle(bool flag) {
    reportRow(__func__, {flag});
}
void AnalyticsInterface::reportHideCloudMediaToggle(bool flag) {
    reportRow(__func__, {flag});
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
