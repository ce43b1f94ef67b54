#pragma once
// The share worker: an event thread that takes share requests in priority
// order, builds an upload item for each, reads its media, has the destination
// prepare the files to upload and hands each file to the transcoder or to the
// destination's upload thread. Every live job stays in the upload queue until
// it is complete, rejected or cancelled; a failed one stays to be retried.
//
// Threads: requests run on the worker thread under shareItemLock(); the control
// operations run on the caller's thread; the item callbacks call in from the
// destination and transcoder threads. Lock order: shareItemLock(), the upload
// queue, an item, a media file. Items are shared, so a callback running on a
// file keeps its file and item alive while the job is taken out of the queue.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_plugin.h"
#include "app-desktop/shareservice/share_requests.h"
#include "app-desktop/shareservice/upload_queue.h"
#include "sdk-core/gcore/event_thread.h"

struct gil_timer;

namespace KXMessageBus {
namespace ShareService {
class KXMsgUploadStatus;
}
}  // namespace KXMessageBus

namespace kxshare {

class KXSharePluginInterface;
class MediaFile;
class ShareCollection;
class ShareTranscoderControl;
class ShareTranscoderMsgBus;
class SingleUploadItem;
class UploadItem;
using MediaFileList = std::vector<std::shared_ptr<MediaFile>>;

// The one recursive lock around request processing and whole-queue operations.
gcore::Mutex& shareItemLock();

// Requests of higher priority first, equal ones in posting order.
class ShareServiceImplPriorityList : public TCList::OrderedFIFOList<ShareServiceItem> {
protected:
    int rank(const ShareServiceItem* request) const override { return request->getPriority(); }
    // True when the listed request's priority is at least the new one's: it stays ahead.
    bool compare(const ShareServiceItem* existing, const ShareServiceItem* incoming) const override {
        return existing->getPriority() >= incoming->getPriority();
    }
};

// Media metadata of one file: video (1, 4, 5) through the video source, type 6
// nothing, other types up to 10 through the JPEG reader. 24 when the file does
// not open. The frame rate is left as given unless the video has one.
int getMediaMetadata(int mediaType, const std::string& path, int* width, int* height, int* bitRate, int* rate,
                     int* scale);
// Bytes expected to go up for the file: the size of the file that is sent
// when one is known, else an estimate from its size or bit rate.
uint64_t estimateUploadSize(const std::shared_ptr<MediaFile>& file);

class ShareServiceImpl : public gcore::EventThreadBase<ShareServiceItem, ShareServiceImplPriorityList> {
public:
    // Waits between attempts (500 ms); tests replace it.
    using Sleeper = std::function<void(int milliseconds)>;
    using TranscoderFactory = std::function<std::unique_ptr<ShareTranscoderControl>()>;
    static constexpr int kRetryPauseMs = 500;
    static constexpr int kAttempts = 5;

    struct Options {
        SharePluginFactory destinations = createSharePluginImpl;
        TranscoderFactory transcoder;  // empty: the unavailable stand-in
        Sleeper sleeper;               // empty: sleeps
    };

    // Builds and starts the three destination threads and the transcoder; the
    // owner starts the worker's own thread.
    ShareServiceImpl();
    explicit ShareServiceImpl(Options options);
    ~ShareServiceImpl() override;

    // Configuration and state reports.
    virtual void setShareStateCallback(const GlobalCallerCallType_uint32_uint32* callback);
    virtual void reportShareStates();
    void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                        const std::string& refreshToken, bool flag);
    virtual void setClientInfo(int destination, const std::string& baseUrl, const std::string& clientId,
                       const std::string& clientSecret, const std::string& deviceId, const std::string& clientName);
    void setClientOpaqueSettings(int destination, kxsdk_morvane_settings* settings);
    virtual void setTranscoder(ShareTranscoderMsgBus* transcoder);
    std::string getUserId(int destination) const;

    // Hand-over of files to the destinations.
    virtual void enqueueUpload(int destination, const std::shared_ptr<ShareCollection>& collection,
                       const std::shared_ptr<MediaFile>& file);
    virtual void enqueueUpload(int destination, const std::shared_ptr<MediaFile>& file, const std::string& title,
                       const std::string& description, const std::string& location, const std::string& activities,
                       const std::string& equipment, int shareLevel);

    // Control.
    virtual void abortItem(const std::shared_ptr<UploadItem>& item, bool alreadyLocked);
    virtual bool cancelUpload(const std::string& jobId);
    virtual bool cancelAllUploads(int destination);
    virtual bool completeUploadIfDone(const std::shared_ptr<UploadItem>& item, bool* completedNow);
    virtual bool retryUpload(const std::string& jobId);
    virtual void pauseUploads();
    virtual void resumeUploads();
    void stop() override;
    void logItems();

    // Jobs.
    int createCollection(const std::shared_ptr<UploadItem>& item);
    // Creates a cloud collection of the media at once on the caller's thread;
    // nothing is queued.
    int createCollection(int destination, const std::vector<ShareMediaRecord>& records, const std::string& title,
                         std::string* url);
    int destroyCollection(const std::shared_ptr<UploadItem>& item);
    virtual int setUploadComplete(const std::shared_ptr<UploadItem>& item);
    virtual void deleteAndRemoveItem(const std::shared_ptr<UploadItem>& item);
    virtual void deleteTranscode(const std::shared_ptr<MediaFile>& file);
    virtual std::shared_ptr<UploadItem> findUploadItem(const std::string& jobId) const;
    size_t queuedItemCount() const { return m_uploadQueue.count(); }

    std::shared_ptr<UploadItem> createUploadItemFromRequest(const ShareServiceItem& request);
    int checkAndExtractMetaData(const std::shared_ptr<UploadItem>& item);
    void processUploadItem(const std::shared_ptr<UploadItem>& item, const std::vector<std::string>& preTranscoded);

    // The destination's stopwatch (upload speed lines); null for another number.
    gil_timer* stopwatch(int destination);
    // The destination's worker; null for another number.
    KXSharePluginInterface* destinationInterface(int destination) const;
    ShareTranscoderControl* transcoderControl() const { return m_transcoder.get(); }
    UploadQueue& uploadQueue() { return m_uploadQueue; }

protected:
    void handleEvent(ShareServiceItem* request) override { processEvent(request); }

private:
    virtual void processEvent(ShareServiceItem* request);
    void sleepMs(int ms);
    bool setUploadCompleteLogged(const std::shared_ptr<UploadItem>& item, bool* completedNow);
    void logItem(const std::shared_ptr<UploadItem>& item);

    Options m_options;
    std::map<int, std::unique_ptr<gil_timer>> m_stopwatches;
    std::map<int, std::unique_ptr<KXSharePluginInterface>> m_destinations;
    UploadQueue m_uploadQueue;
    std::unique_ptr<ShareTranscoderControl> m_transcoder;
    ShareTranscoderMsgBus* m_transcoderBus = nullptr;
    mutable gcore::Mutex m_configLock;  // user ids and the state callback
    std::map<int, std::string> m_userIds;
    std::unique_ptr<GlobalCallerCallType_uint32_uint32> m_shareStateCallback;
};

}  // namespace kxshare
