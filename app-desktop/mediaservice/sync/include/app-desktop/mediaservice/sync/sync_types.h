#pragma once
// Records and interfaces shared by the parts of the cloud sync that runs in
// the media-service process: the cloud's view of one medium, the entry of the
// local media table, the download progress record, the cloud settings taken
// from an authentication status, the timings (shortened by tests) and the
// interfaces the parts call each other through.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk-core/messages/media_records.h"

namespace KXSDKMorvane {
class SettingsMsgBus;
}
namespace KXMessageBus {
namespace ShareService {
class KXMsgShareFile;
class KXMsgCancelJob;
class KXMsgControlUploads;
class KXMsgRetryJob;
class KXMsgUploadStatus;
}  // namespace ShareService
namespace MediaService {
class KXMsgMediaAdded;
class KXMsgMediaUpdated;
class KXMsgMediaDeleted;
class KXMsgUpdateMediaReq;
class KXMsgUpdateCloudMediaReq;
class KXMsgMediaDeleteRequest;
class KXMsgMediaInfo;
}  // namespace MediaService
namespace SyncMsgs {
class KXMsgMediaSyncUpdate;
class KXMsgMediaDownloadURLReq;
}  // namespace SyncMsgs
namespace PushNotificationMsgs {
class KXMsgMediaNotification;
}
class KXMsgBase;
}  // namespace KXMessageBus

// One medium as the cloud describes it.
struct CloudMediaRecord {
    std::string zemi, mediumId, token, cloudUrl, thumbnailPath;
    std::string duration;  // seconds, fixed notation with six decimals
    int32_t momentsCount = 0;
    int32_t height = 0, width = 0;
    uint64_t fileSize = 0;
    std::string capturedAt, updatedAt, cameraModel, type, subtype;
    int32_t itemCount = 0;
    std::string title, fileName, location, products;
    int32_t orientation = 1;
    int32_t revisionNumber = 0;
    std::string clientUpdatedAt;
    bool isNew = true;
    bool detailsLoaded = false;
    std::string derivativeKind;
    std::vector<int32_t> momentTimes;  // milliseconds
    std::string playAs, readyToView;
};

// Upload states of a media-table entry.
enum SyncEntryState : int32_t {
    kSyncLocalOnly = 0,
    kSyncShareRequested = 1,
    kSyncUploading = 2,
    kSyncInCloud = 3,
    kSyncQuietTimer = 5,
    kSyncNotUploaded = 6,
    kSyncRetryWaiting = 7,
    kSyncFromNotification = 8,
};

// Flags of a local record's "SyncStatus".
enum : int32_t { kSyncFlagInCloud = 2, kSyncFlag4 = 4, kSyncFlagFromCloud = 8, kSyncFlagRefused = 64 };

// The media record of a media-table entry. The table holds every item of the library, so the record is
// kept as its compressed bus text (a few hundred bytes instead of the 5 kB of a record object), with the
// fields the sync reads on its passes over the table beside it; the whole record is read back from the
// text where it is used as one. Converts to and from KXSerializableMedia.
class SyncMediaRecord {
public:
    SyncMediaRecord() = default;
    SyncMediaRecord(const KXMessageBus::KXSerializableMedia& media) { *this = media; }  // NOLINT: implicit
    SyncMediaRecord& operator=(const KXMessageBus::KXSerializableMedia& media);
    operator KXMessageBus::KXSerializableMedia() const { return record(); }  // NOLINT: implicit
    KXMessageBus::KXSerializableMedia record() const;

    const std::string& getZemi() const { return m_zemi; }
    const std::string& getUrl() const { return m_url; }
    const std::string& getMediaType() const { return m_mediaType; }
    const std::string& getSubtype() const { return m_subtype; }
    const std::string& getParentZemi() const { return m_parentZemi; }
    const std::string& getCreationDate() const { return m_creationDate; }
    const std::string& getUpdatedAt() const { return m_updatedAt; }
    int32_t getSyncStatus() const { return m_syncStatus; }
    int32_t getState() const { return m_state; }
    int32_t getRevisionNumber() const { return m_revisionNumber; }

private:
    std::string m_packed;    // the record's bus text, deflated
    uint32_t m_textSize = 0;  // its length inflated
    std::string m_zemi, m_url, m_mediaType, m_subtype, m_parentZemi, m_creationDate, m_updatedAt;
    int32_t m_syncStatus = 0, m_state = 0, m_revisionNumber = 0;
};

// An entry of the media table, keyed by zemi.
struct SyncMediaObj {
    // State 8, everything empty.
    SyncMediaObj();
    // State 0 with a copy of the record; groupFileName and walkBack from the
    // camera's chapter and numbered-file names.
    explicit SyncMediaObj(const KXMessageBus::KXSerializableMedia& media);

    int32_t state;
    std::string jobId;
    SyncMediaRecord media;
    std::string groupFileName;
    std::string groupParentZemi;
    std::vector<std::string> groupMemberPaths;
    std::vector<int32_t> failureCodes;
    bool walkBack = false;
};

// Download progress handed to the alerts: state 0 starting, 1 downloading,
// 2 finished, 3 paused; counts of media; percent 0 to 100.
struct SyncProgress {
    int32_t state = 0;
    int32_t current = 0;
    int32_t total = 0;
    float percent = 0.f;
};

// The cloud values of one authentication status, in clear.
struct CloudSettingsRecord {
    std::string serverUrl, clientId, clientSecret, accessToken, refreshToken, userId;
    KXSDKMorvane::SettingsMsgBus* settings = nullptr;  // not owned
};

// Waits of the sync, in milliseconds. Tests shorten them.
struct SyncTimings {
    int workerStartMs = 5000;     // before the upload worker's first pass
    int quietMs = 10000;          // a burst or time-lapse group's quiet period
    int batchMs = 10000;          // new media stop arriving
    int releaseDelayMs = 2000;    // after the last folder index or offload ends
    int wakeCheckMs = 5000;       // after the computer wakes
    int releaseBatchWaitMs = 100; // a release that starts the batch timer
};

// Milliseconds on a monotonic clock; tests hand in their own.
using SyncSteadyClock = std::function<int64_t()>;
int64_t syncSteadyNowMs();

// What the cloud sync sends out; implemented by the bus endpoint.
class SyncServiceCallbackInterface {
public:
    virtual ~SyncServiceCallbackInterface() = default;
    virtual void shareFile(KXMessageBus::ShareService::KXMsgShareFile& request) = 0;
    virtual void sendSpare1(KXMessageBus::KXMsgBase& message) = 0;
    virtual void sendSyncState(KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate& message) = 0;
    virtual void sendUpdateMedia(KXMessageBus::MediaService::KXMsgUpdateMediaReq& message) = 0;
    virtual void sendSpare4(KXMessageBus::KXMsgBase& message) = 0;
    virtual void sendDownloadUrl(KXMessageBus::SyncMsgs::KXMsgMediaDownloadURLReq& message) = 0;
    virtual void sendUpdateCloudMedia(KXMessageBus::MediaService::KXMsgUpdateCloudMediaReq& message) = 0;
    virtual void sendDownloadState(KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate& message) = 0;
    virtual void addLumitag(const std::string& zemi, int32_t tag) = 0;
    virtual void deleteLumitag(const std::string& zemi, int32_t tag) = 0;
    virtual void sendCancelJob(KXMessageBus::ShareService::KXMsgCancelJob& message) = 0;
    virtual void sendControlUploads(KXMessageBus::ShareService::KXMsgControlUploads& message) = 0;
    virtual void sendRetryJob(KXMessageBus::ShareService::KXMsgRetryJob& message) = 0;
    virtual void failUploads(const std::string& reason) = 0;
    virtual void showSyncProgress(const SyncProgress& progress) = 0;
    // A KXMsgMediaRemoveRequest or a KXMsgMediaDeleteRequest.
    virtual void sendRemoveMedia(KXMessageBus::MediaService::KXMsgMediaDeleteRequest& message) = 0;
    virtual void sendNotificationReply(KXMessageBus::KXMsgBase& message) = 0;
    virtual void pauseShare() = 0;
    virtual void raiseStorageFullAlert() = 0;
};

// Download progress of the cloud component, reported to its owner.
class CloudSyncCallbackInterface {
public:
    virtual ~CloudSyncCallbackInterface() = default;
    virtual void onDownloadProgress(const std::string& zemi, uint64_t bytesDone, uint64_t bytesTotal,
                                    int32_t fileIndex, int32_t fileCount) = 0;
    virtual void onDownloadPaused(const std::string& zemi) = 0;
};

// How a zemi search ended: a failed look-up is not a missing medium.
enum class CloudLookup { Found, NotFound, Failed };

// The cloud component's operations (CloudSync; tests may stand in).
class CloudSyncInterface {
public:
    virtual ~CloudSyncInterface() = default;
    virtual void setAuthentication(const std::string& serverUrl, const std::string& clientId,
                                   const std::string& clientSecret, const std::string& accessToken,
                                   const std::string& refreshToken, KXSDKMorvane::SettingsMsgBus* settings) = 0;
    // ready and mediumId are set as far as the cloud answered.
    virtual CloudLookup findMedium(const std::string& zemi, bool* ready, std::string* mediumId) = 0;
    virtual int fetchIndex(std::vector<CloudMediaRecord>* list) = 0;
    virtual void fetchThumbnail(CloudMediaRecord& record) = 0;
    virtual void fetchCloudUrl(CloudMediaRecord& record) = 0;
    virtual void fetchDetails(CloudMediaRecord& record) = 0;
    virtual void fetchDownloadUrl(CloudMediaRecord& record) = 0;
    // The bytes the zemi's medium would take on disk, 0 when unknown.
    virtual void mediaSize(const std::string& zemi, uint64_t* bytes) = 0;
    // All files of the zemi's medium into a dated folder under root; the
    // written paths, sorted, into files; record takes the medium's details.
    // 0, -1 or the failed code.
    virtual int download(const std::string& zemi, const std::string& root, std::vector<std::string>* files,
                         CloudMediaRecord& record) = 0;
    virtual void cancelDownload() = 0;
    virtual void pauseDownloads() = 0;
    virtual bool isPaused() = 0;
    virtual void resumeDownloads() = 0;
    virtual void stop() = 0;
    virtual void updateCloudMedia(CloudMediaRecord& record) = 0;
    virtual void deleteCloudMedia(const std::string& zemi) = 0;
    virtual void createMoment(const std::string& mediumId, int32_t timeMs) = 0;
    virtual void deleteMoment(const std::string& mediumId, int32_t timeMs) = 0;
};

// A retry that fell due; implemented by SyncService.
class SyncRetryInterface {
public:
    virtual ~SyncRetryInterface() = default;
    virtual void retryMedia(const SyncMediaObj& object) = 0;
};
