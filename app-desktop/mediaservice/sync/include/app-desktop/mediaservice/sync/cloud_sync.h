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
    // Bytes of the record's (zemi's) files: photos count 2,500,000 each,
    // videos what the server announces; 0 when the cloud cannot say.
    uint64_t mediaSize(CloudMediaRecord& record) override;
    // Up to ten files at once, resumed by byte range after a reset; a failed
    // or cancelled download removes what it wrote and the folders it made.
    int download(CloudMediaRecord& record, const std::string& root, std::vector<std::string>* files) override;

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
    void nextFile();
    // Seconds since 1970 for the retry rule; tests hand in their own.
    void setWallClock(std::function<int64_t()> clock) { m_wallClock = std::move(clock); }

private:
    struct DownloadItem;
    // One file of a download: where it comes from and where it goes.
    struct DownloadJob {
        std::string url;
        std::string path;
    };
    friend size_t writeDownloadChunk(const void*, size_t, size_t, void*, int);
    kxsdk_morvane_settings* handle();
    int downloadFile(DownloadItem& item);
    // Body of worker w of workers: files w, w + workers, ... of the download.
    void downloadWorker(int w, int workers, std::vector<DownloadItem>& items);
    int downloadRange(DownloadItem& item);
    bool downloadAborted() const { return m_stopping || m_cancelDownload || m_downloadError != 0; }

    CloudSyncCallbackInterface* m_callback;
    std::mutex m_sdkLock;
    std::mutex m_authLock;  // guards the two below
    std::string m_accessToken;
    KXSDKMorvane::SettingsMsgBus* m_settings = nullptr;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseCondition;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int32_t> m_fileIndex{0};

    std::mutex m_downloadLock;  // one medium at a time
    std::mutex m_retryLock;
    std::function<int64_t()> m_wallClock;
    std::atomic<bool> m_cancelDownload{false};
    std::atomic<int> m_downloadError{0};
    std::string m_downloadZemi;  // written under m_downloadLock before the workers start
    std::atomic<uint64_t> m_bytesDone{0};
    std::atomic<uint64_t> m_bytesTotal{0};
    std::atomic<int32_t> m_fileCount{0};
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
    uint64_t mediaSize(CloudMediaRecord&) override { return 0; }
    int download(CloudMediaRecord&, const std::string&, std::vector<std::string>*) override { return -1; }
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
