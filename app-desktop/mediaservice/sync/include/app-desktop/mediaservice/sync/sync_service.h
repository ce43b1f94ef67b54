#pragma once
// The heart of the cloud sync: a table of the user's local media keyed by
// zemi, automatic upload of the media the cloud lacks through the share
// service, and the state that decides when uploads may run (automatic-upload
// setting, battery, folder indexing and camera offload, sign-in).
//
// It never touches the bus: input arrives as calls from the bus endpoint,
// output leaves through SyncServiceCallbackInterface, the cloud is reached
// through the cloud component only.
//
// Threads it owns, all joined by the destructor: the upload worker, the batch
// timer, one quiet timer per burst or time-lapse group, the retry
// controller's thread and the full sync pass (one at a time).
// Lock order: quiet-timer map, then holdLock, batchLock, workerLock or the
// retry controller's lock, then a quiet timer's own lock or mediaTableLock.
// workerLock is only ever tried by others.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediaservice/sync/retry_controller.h"
#include "app-desktop/mediaservice/sync/sync_types.h"
#include "app-desktop/mediaservice/sync/upload_grouping.h"
#include "sdk-core/platform/file_uri.h"

// Options of a sync service; {} gives the product's.
struct SyncServiceOptions {
    SyncTimings timings;
    SyncSteadyClock retryClock = syncSteadyNowMs;
    // Bytes free on the volume of a folder (the file manager's by default).
    std::function<uint64_t(const std::string& folder)> freeSpace;
    // Builds the cloud component (a CloudSync by default).
    std::function<std::unique_ptr<CloudSyncInterface>(CloudSyncCallbackInterface*)> makeCloud;
    // Called on a group's quiet timer as each quiet period ends, before the timer
    // looks whether a report came in it; nothing is locked meanwhile, and the
    // period is over only once the call returns.
    std::function<void(const std::string& zemi)> quietPeriodEnded;
};

// A burst or time-lapse group's quiet timer: its thread hands the group on
// once no report of it has come for a quiet period.
class SyncService;
struct SyncThreadObj {
    std::string zemi;
    std::mutex lock;  // guards quiet and cancelled
    std::condition_variable condition;
    bool quiet = false;
    // A cancel sets this flag rather than clearing the zemi: the thread reads
    // the zemi outside the lock (the quiet-period hook, the table look-up), so a
    // clear from the destructor would race with it.
    bool cancelled = false;
    SyncService* owner = nullptr;
    std::thread thread;
};

// What the sync bus endpoint asks of the sync service, all on the endpoint's
// event thread.
class SyncServiceInterface {
public:
    virtual ~SyncServiceInterface() = default;
    virtual void onMediaAdded(const KXMessageBus::MediaService::KXMsgMediaAdded& message) = 0;
    virtual void onMediaUpdated(const KXMessageBus::MediaService::KXMsgMediaUpdated& message) = 0;
    virtual void updateCloudMediaUrl(const std::string& zemi) = 0;
    virtual void requestDownloadUrl(const std::string& zemi) = 0;
    virtual void onMediaDeleted(const KXMessageBus::MediaService::KXMsgMediaDeleted& message) = 0;
    virtual void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) = 0;
    virtual void setLocalMedia(const std::vector<KXMessageBus::KXSerializableMedia>& media) = 0;
    virtual void setCloudSettings(const CloudSettingsRecord& record) = 0;
    virtual void applyAutoUploadSetting() = 0;
    virtual void downloadMedia(const std::vector<std::string>& zemis) = 0;
    virtual void onMediaNotification(const KXMessageBus::PushNotificationMsgs::KXMsgMediaNotification& message) = 0;
    virtual void clearMedia() = 0;
    // Both return whether uploads are enabled afterwards.
    virtual bool pauseUploads(uint32_t reasons) = 0;
    virtual bool resumeUploads(uint32_t reasons) = 0;
    virtual void holdUploads() = 0;
    virtual void checkCloudMedia() = 0;
    virtual void releaseUploads() = 0;
    virtual void pauseDownloads() = 0;
    virtual void resumeDownloads() = 0;
};

class SyncService : public SyncServiceInterface, public CloudSyncCallbackInterface, public SyncRetryInterface {
public:
    enum : uint32_t { kPauseAutoUploadOff = 1, kPauseOnBattery = 2 };

    SyncService(SyncServiceCallbackInterface* callback, SyncServiceOptions options = {});
    ~SyncService() override;
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    void onMediaAdded(const KXMessageBus::MediaService::KXMsgMediaAdded& message) override;
    void onMediaUpdated(const KXMessageBus::MediaService::KXMsgMediaUpdated& message) override;
    // Points the local record at its cloud copy; removes it only when the
    // cloud definitely has no such media.
    void updateCloudMediaUrl(const std::string& zemi) override;
    void requestDownloadUrl(const std::string& zemi) override;
    void onMediaDeleted(const KXMessageBus::MediaService::KXMsgMediaDeleted& message) override;
    void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) override;
    void setLocalMedia(const std::vector<KXMessageBus::KXSerializableMedia>& media) override;
    void setCloudSettings(const CloudSettingsRecord& record) override;
    // Follows the user's "AutoUploadToCloud" setting (pause reason 1).
    void applyAutoUploadSetting() override;
    // Queues cloud media for download when the disk has room for them all.
    void downloadMedia(const std::vector<std::string>& zemis) override;
    // Where downloads go: "OffloadDirectoryURI", else "Kavex" in the pictures folder.
    static KavexFileURI cloudMediaFolder();
    // Bytes done over bytes expected of the queued media; 0 when nothing is expected.
    float downloadFraction();
    // Sorts a and b; onlyInA gets the elements of a (with duplicates) absent
    // from b, onlyInB those of b absent from a.
    static void lumitagDifference(std::vector<int32_t>& a, std::vector<int32_t>& b, std::vector<int32_t>* onlyInA,
                                  std::vector<int32_t>* onlyInB);
    // "Y-M-DTh:m:s" as seconds since 1970, 0 when it does not read; see isoDateTimeSeconds.
    static int64_t parseIsoDateTime(const std::string& text);
    bool downloadsRunning() const { return m_downloadRunning; }
    // Applies one change the cloud reports, then confirms the notification.
    void onMediaNotification(const KXMessageBus::PushNotificationMsgs::KXMsgMediaNotification& message) override;
    void clearMedia() override;
    bool pauseUploads(uint32_t reasons) override;
    bool resumeUploads(uint32_t reasons) override;
    void holdUploads() override;
    void checkCloudMedia() override;
    void releaseUploads() override;
    void pauseDownloads() override;
    void resumeDownloads() override;

    // CloudSyncCallbackInterface
    void onDownloadProgress(const std::string& zemi, uint64_t bytesDone, uint64_t bytesTotal, int32_t fileIndex,
                            int32_t fileCount) override;
    void onDownloadPaused(const std::string& zemi) override;
    // SyncRetryInterface
    void retryMedia(const SyncMediaObj& object) override;

    bool canUpload() const { return m_uploadsEnabled && !uploadHold; }
    bool uploadsEnabled() const { return m_uploadsEnabled; }
    uint32_t pauseReasons() const { return m_pauseReasons; }
    bool uploadHeld() const { return uploadHold; }
    bool batchTimerRunning() const { return m_batchRunning; }
    // Groups still waiting out their quiet period.
    size_t quietTimersRunning();
    std::string userId() const;
    // Full sync passes asked for so far (sign-in, checks, reconnection).
    int fullSyncRequests() const { return m_fullSyncRequests; }
    // Full sync passes that ran to their end; whether one runs now.
    int fullSyncPasses() const { return m_fullSyncPasses; }
    bool fullSyncRunning() const { return m_fullSyncRunning; }
    // A copy of the table (tests, benchmarks).
    SyncMediaTable tableSnapshot();
    SyncMediaObjRetryController& retryController() { return m_retryController; }

private:
    void wakeUploadWorker(bool start);
    void nudgeWorker();
    void startBatchTimer(bool waitAfterStart = false);
    void runUploadBatch();
    void runShareDebounce(SyncThreadObj* timer);
    void runUploadWorker();
    void uploadPass();
    void enqueueUpload(SyncMediaObj& entry);
    void cancelAllUploads();
    void sendCancel(const std::string& jobId);
    void sendRetry(const std::string& jobId);
    void sendInCloudUpdate(const SyncMediaObj& entry, int32_t flag);
    void shareAlone(SyncMediaObj& entry, const std::vector<std::string>& files);
    // Reconciliation of one medium (the newer side wins, then the revision).
    int reconcile(const SyncMediaObj& local, CloudMediaRecord& cloud);
    void pushToCloud(const KXMessageBus::KXSerializableMedia& local, const CloudMediaRecord* cloud);
    void pullFromCloud(CloudMediaRecord& cloud);
    void syncLumitagsFromCloud(const CloudMediaRecord& cloud, const KXMessageBus::KXSerializableMedia& local);
    void addLocalFromCloud(const CloudMediaRecord& cloud);
    void startFullSync();
    void runFullSync();
    void runDownloads();
    void reportDownloaded(const std::string& zemi, const std::vector<std::string>& files, const CloudMediaRecord& record);
    void sendMediaSyncUpdate(const std::string& zemi, int32_t status, int32_t error = 0, bool withError = false);
    float downloadFractionLocked() const;
    bool fullSyncStopped() const { return stopRequested || shuttingDown; }
    void joinFinishedTimers();
    static int32_t entryStateFor(int32_t syncStatus);

    SyncServiceCallbackInterface* m_callback;
    SyncServiceOptions m_options;
    std::atomic<bool> m_uploadsEnabled{true};
    std::atomic<uint32_t> m_pauseReasons{0};
    std::atomic<bool> uploadHold{false};
    mutable std::mutex m_userLock;
    std::string m_userId;

    std::mutex mediaTableLock;
    SyncMediaTable mediaTable;

    std::mutex workerLock;
    std::condition_variable workerCondition;
    std::thread workerThread;
    std::atomic<bool> m_workerStarted{false};
    std::atomic<bool> workerWakePending{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> stopRequested{false};

    std::mutex holdLock;

    std::mutex batchLock;
    std::condition_variable batchCondition;
    bool batchRestart = false;
    std::atomic<bool> m_batchRunning{false};
    std::thread batchThread;

    // The map and its lock are members rather than process-wide: the media service has one
    // SyncService, so nothing tells them apart, and the tests build several services.
    std::mutex m_timerMapLock;  // guards the two below
    std::map<std::string, std::unique_ptr<SyncThreadObj>> shareDebounceMap;
    std::vector<std::unique_ptr<SyncThreadObj>> m_finishedTimers;

    std::atomic<int> m_fullSyncRequests{0};
    std::atomic<int> m_fullSyncPasses{0};
    std::mutex m_fullSyncThreadLock;  // guards the thread handle; taken before nothing else
    std::thread fullSyncThread;
    std::atomic<bool> m_fullSyncRunning{false};
    std::mutex fullSyncLock;  // held for a whole pass
    // Download queue: the queue lock guards the queue and the current download.
    std::mutex m_queueLock;
    std::vector<std::string> downloadQueue;
    std::string currentDownload;
    std::mutex downloadLock;     // held by a download run; others only try it
    std::mutex m_downloadThreadLock;  // guards the thread handle
    std::thread downloadThread;
    std::atomic<bool> m_downloadRunning{false};
    // Progress, shared with the transfer threads; its lock comes after the queue lock.
    std::mutex m_progressLock;
    SyncProgress progressRecord;
    std::map<std::string, std::pair<uint64_t, uint64_t>> downloadProgress;  // expected, done
    int32_t queuedCount = 0;
    // A member rather than process-wide: the media service has one SyncService, so nothing tells
    // them apart, and the tests build several services, which must not share it.
    int32_t lastPublishedPercent = 0;

    SyncMediaObjRetryController m_retryController;
    std::unique_ptr<CloudSyncInterface> m_cloud;
};
