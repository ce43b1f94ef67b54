#pragma once
// The cloud component of the sync: lists the user's cloud media, reads the
// details and moments of one medium, finds a medium by zemi, pushes local
// metadata, deletes media and moments. Every SDK call goes through the
// process's bus-backed settings handle and holds the SDK lock for that one
// call only.
//
// Thread-safety: called from the sync's threads at once; the SDK lock
// serialises the calls, the pause lock guards the pause flag.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediaservice/sync/sync_types.h"

struct kxsdk_morvane_settings;

// Field lists sent to the cloud.
extern const char* const kCloudMediaFields;
extern const char* const kCloudDerivativeFields;
extern const char* const kCloudZemiSearchFields;
extern const char* const kCloudReadinessFields;

// "none"/"" 1, "ninety_degrees" 6, "one_hundred_eighty_degrees" 3,
// "two_hundred_seventy_degrees" 8 (any case), anything else 0.
int32_t orientationFromRotation(const std::string& rotation);
// 6, 3 and 8 back to their texts; anything else "".
std::string rotationFromOrientation(int32_t orientation);
// The kind mapping of the listing (full table) and of the details (short rule).
void mapCloudKindForIndex(const std::string& cloudType, std::string* type, std::string* subtype);
void mapCloudKindForDetails(const std::string& cloudType, std::string* type, std::string* subtype);

class CloudSync : public CloudSyncInterface {
public:
    static constexpr int kPageSize = 100;

    explicit CloudSync(CloudSyncCallbackInterface* callback);
    ~CloudSync() override;

    void setAuthentication(const std::string& serverUrl, const std::string& clientId, const std::string& clientSecret,
                           const std::string& accessToken, const std::string& refreshToken,
                           KXSDKMorvane::SettingsMsgBus* settings) override;
    CloudLookup findMedium(const std::string& zemi, bool* ready, std::string* mediumId) override;
    int fetchIndex(std::vector<CloudMediaRecord>* list) override;
    void fetchDetails(CloudMediaRecord& record) override;
    void updateCloudMedia(CloudMediaRecord& record) override;
    void deleteCloudMedia(const std::string& zemi) override;
    void createMoment(const std::string& mediumId, int32_t timeMs) override;
    void deleteMoment(const std::string& mediumId, int32_t timeMs) override;

    // Thumbnails and the addresses by which the cloud plays, shows or hands
    // out a medium; a failed fetch leaves the field as it was.
    void fetchThumbnail(CloudMediaRecord& record) override;
    void fetchCloudUrl(CloudMediaRecord& record) override;
    void fetchDownloadUrl(CloudMediaRecord& record) override;
    // Bytes of the zemi's files: photos count 2,500,000 each, videos what the
    // server announces; 0 when the cloud cannot say.
    void mediaSize(const std::string& zemi, uint64_t* bytes) override;
    // Up to ten files at once, resumed by byte range after a reset; a file of
    // the same name is replaced. A failed or cancelled download removes what
    // it wrote and the folders it made.
    int download(const std::string& zemi, const std::string& root, std::vector<std::string>* files,
                 CloudMediaRecord& record) override;

    // The "Content-Length" a HEAD request announces (name in any case), or 0.
    int64_t serverFileSize(const std::string& url);
    // url into path with the bearer token, through a temporary file that
    // replaces path only on success; an SDK code.
    int downloadToFile(const std::string& url, const std::string& path);

    void cancelDownload() override;
    void pauseDownloads() override;
    bool isPaused() override;
    void resumeDownloads() override;
    void stop() override;
    virtual void nextFile();
    // Seconds since 1970 for the retry rule; tests hand in their own.
    void setWallClock(std::function<int64_t()> clock) { m_wallClock = std::move(clock); }

private:
    static constexpr int kMaxDownloadWorkers = 10;
    struct DownloadItem;
    // One file of a download: where it comes from, where it goes, and the
    // size its HEAD announced (0 when not asked or unknown).
    struct DownloadJob {
        std::string url;
        std::string path;
        uint64_t headSize = 0;
    };
    friend size_t writeDownloadChunk(const void*, size_t, size_t, void*, int);
    kxsdk_morvane_settings* handle();
    // One file with its resumptions: an SDK code.
    int downloadFile(DownloadItem& item);
    // Body of worker slot w: the files of job queue w, in order.
    void downloadWorker(int w);
    // One attempt for the item's file from byte start on.
    int downloadRange(DownloadItem& item, uint64_t start);
    bool downloadAborted() const { return stopping || m_cancelDownload; }

    CloudSyncCallbackInterface* m_callback;
    std::mutex sdkLock;
    std::mutex m_authLock;  // guards the two below
    std::string m_accessToken;
    KXSDKMorvane::SettingsMsgBus* m_settings = nullptr;
    std::mutex pauseLock;
    std::condition_variable pauseCondition;
    std::atomic<bool> paused{false};
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> fileIndex{0};

    // Written under downloadLock before the workers start.
    std::string downloadZemi;
    std::string downloadMediumId;
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> bytesTotal{0};
    std::atomic<int32_t> fileCount{0};

    std::mutex downloadLock;  // one medium at a time, for its whole transfer phase
    std::thread workerSlots[kMaxDownloadWorkers];
    std::vector<DownloadJob> jobQueues[kMaxDownloadWorkers];
    // resultsLock guards running, error and the result lists (the paths each
    // worker finished); resultsCondition tells the download that all are done.
    std::mutex resultsLock;
    std::condition_variable resultsCondition;
    std::vector<std::string> resultLists[kMaxDownloadWorkers];
    int32_t running = 0;  // workers that have not finished
    int32_t error = 0;    // the code of the file that failed last
    std::mutex retryLock;
    std::function<int64_t()> m_wallClock;
    std::atomic<bool> m_cancelDownload{false};
};

// A cloud component without a cloud: every look-up fails, nothing is sent.
// Stand-ins (tests, benchmarks) override what they script.
class OfflineCloudSync : public CloudSyncInterface {
public:
    void setAuthentication(const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&, KXSDKMorvane::SettingsMsgBus*) override {}
    CloudLookup findMedium(const std::string&, bool*, std::string*) override { return CloudLookup::Failed; }
    int fetchIndex(std::vector<CloudMediaRecord>*) override { return -1; }
    void fetchThumbnail(CloudMediaRecord&) override {}
    void fetchCloudUrl(CloudMediaRecord&) override {}
    void fetchDetails(CloudMediaRecord&) override {}
    void fetchDownloadUrl(CloudMediaRecord&) override {}
    void mediaSize(const std::string&, uint64_t* bytes) override { *bytes = 0; }
    int download(const std::string&, const std::string&, std::vector<std::string>*, CloudMediaRecord&) override {
        return -1;
    }
    void cancelDownload() override {}
    void pauseDownloads() override {}
    bool isPaused() override { return false; }
    void resumeDownloads() override {}
    void stop() override {}
    void updateCloudMedia(CloudMediaRecord&) override {}
    void deleteCloudMedia(const std::string&) override {}
    void createMoment(const std::string&, int32_t) override {}
    void deleteMoment(const std::string&, int32_t) override {}
};
