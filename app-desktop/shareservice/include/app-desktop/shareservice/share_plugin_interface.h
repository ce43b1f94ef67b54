#pragma once
// The destination worker: a thread with its own request list that owns one
// destination (SharePluginImpl) and feeds it one upload at a time, retrying
// failures the destination may recover from. Configuration and collection
// calls run on the caller's thread and only forward to the destination.
//
// Threads: every operation may be called from any thread. The event thread's
// recursive mutex guards both lists, the current file and the flags; the
// destination call itself runs without it (lock order: worker, then item,
// then media file). abortItem and pauseUploads block until the running
// transfer has ended.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_plugin.h"
#include "sdk-core/gcore/event_thread.h"

namespace kxshare {

class SingleUploadItem;

// The rendition a destination kind takes from a video: at most this size, at
// this bit rate, under this medium format.
struct UploadTarget {
    int width;
    int height;
    int bitRate;
    const char* mediumFormat;
};
// Rows of kinds 0 (cloud), 1 (YouTube) and 2 (Facebook); any other kind gets
// the cloud's.
const UploadTarget& destinationTarget(int kind);

enum SharePluginWorkerState : int {
    kSharePluginWorker_Other = 0,
    kSharePluginWorker_Running = 1,
    kSharePluginWorker_Paused = 2,
};

class SharePluginInterface
    : public gcore::EventThreadBase<SharePluginItemUploadRequest, SharePluginPriorityList> {
public:
    // Waits between retries (500 ms); tests replace it.
    using RetrySleeper = std::function<void(int milliseconds)>;
    static constexpr int kRetryPauseMs = 500;

    // Makes the destination of the kind through factory (none when it gives
    // null: then the operations answer as documented and requests are dropped).
    explicit SharePluginInterface(int kind, const SharePluginFactory& factory = createSharePluginImpl);
    // Stops a running transfer and the thread, then deletes the destination.
    // Requests still queued are deleted; their files keep their last state.
    ~SharePluginInterface() override;

    int getKind() const { return m_kind; }
    bool hasDestination() const { return m_destination != nullptr; }

    virtual void setCredentials(const std::string& accessToken, const std::string& refreshToken, bool flag);
    virtual void setClientInfo(const std::string& baseUrl, const std::string& clientId, const std::string& clientSecret,
                       const std::string& deviceId, const std::string& clientName);
    virtual void setClientOpaqueSettings(kxsdk_morvane_settings* settings);
    // 2 without a destination.
    virtual int createCollection(const std::string& name, const std::string& description, const std::string& tags,
                                 int privacy, std::shared_ptr<ShareCollection>* collection);
    virtual int createCollectionWithMedia(const std::string& name, const std::shared_ptr<MediaUploadCollection>& item,
                                          std::shared_ptr<ShareCollection>* collection);
    virtual int destroyCollection(const std::string& collectionId);
    // 1 without a destination.
    virtual int setUploadComplete(const std::shared_ptr<UploadItem>& item);
    virtual int setUploadCompleteByZemi(const std::string& sourceZemi, int sourceFileCount);
    virtual void setFileIOFactory(std::shared_ptr<FileIOFactory> factory);
    std::shared_ptr<FileIOFactory> getFileIOFactory();

    // Sets the file QueuedForUpload and queues a single-file upload.
    virtual void enqueueUpload(const std::shared_ptr<MediaFile>& file, const std::string& title,
                               const std::string& description, const std::string& location,
                               const std::string& activities, const std::string& equipment, int shareLevel,
                               const std::string& musicTrackName, const std::string& musicTrackArtist);
    // Sets the file QueuedForUpload and queues its upload into collection.
    virtual void enqueueUploadToCollection(const std::shared_ptr<ShareCollection>& collection,
                                           const std::shared_ptr<MediaFile>& file);
    // A queued request of file is taken out and the file Cancelled (true at
    // once); the running one is told to stop and the call returns, with the
    // destination's answer, once it has ended; false for a file neither queued
    // nor running, or without a destination. Unless alreadyPaused, the worker
    // is held from taking its next request meanwhile.
    virtual bool abortItem(const std::shared_ptr<MediaFile>& file, bool alreadyPaused);
    virtual void startWorker();
    // Stops the running transfer, puts its request back at the head of the
    // list (its file stays Uploading) and returns once the worker is paused.
    virtual void pauseUploads();
    virtual void resumeUploads();
    int workerState();
    // Cloud worker only: a queued request belongs to an item of this source
    // ZEMI.
    bool isSourceQueued(const std::string& sourceZemi);

    void setRetrySleeper(RetrySleeper sleeper);
    // Attempts after the first that a failure with code earns: 5 at the
    // cloud, 2 at a video site, for the codes a later attempt may cure.
    static int retryLimit(int kind, int code);

protected:
    void handleEvent(SharePluginItemUploadRequest* request) override;
    // Stops the transfer and the thread, then deletes the destination. Every
    // subclass that overrides handleEvent calls it from its own destructor.
    void shutdown();

    SharePluginImpl* destination() const { return m_destination.get(); }

private:
    int runRequest(const SharePluginItemUploadRequest& request);
    void sleepBeforeRetry();
    bool takeQueued(const std::shared_ptr<MediaFile>& file, std::vector<std::shared_ptr<MediaFile>>* cancelled);

    const int m_kind;
    std::unique_ptr<SharePluginImpl> m_destination;
    std::shared_ptr<MediaFile> currentFile;
    gcore::Condition abortDone;
    gcore::Condition m_wake;
    int waitingForAbort = 0;  // callers of abortItem waiting for the running file to end
    bool m_stopping = false;
    bool m_pausing = false;
    bool m_abortCurrent = false;
    bool m_pausedByUser = false;
    bool m_shutDown = false;
    std::shared_ptr<FileIOFactory> m_fileIOFactory;
    RetrySleeper m_sleeper;
};

// The destination worker the share service creates: checks that a file to
// upload still exists, and makes the renditions of video-site items.
class KXSharePluginInterface : public SharePluginInterface {
public:
    explicit KXSharePluginInterface(int kind, const SharePluginFactory& factory = createSharePluginImpl);
    ~KXSharePluginInterface() override;

    // Empties files, then fills it with the media files to upload for item
    // (each also added to its item). Cloud items go to the destination (2
    // without one). A video-site item gets one rendition, a collection one
    // per member; 32 when a rendition cannot be made.
    virtual int getAndFillDerivativeList(const std::shared_ptr<UploadItem>& item, MediaFileList* files, void* context);

protected:
    void handleEvent(SharePluginItemUploadRequest* request) override;
};

// The rendition of a single medium for a video site (null when the item's
// first file is missing, which also makes the item Error 5, or its media type
// has none). A video or multi-shot source taller than the target is scaled to
// fit inside it with even sides, keeping its shape.
std::shared_ptr<MediaFile> makeVideoSiteMediaFile(const std::shared_ptr<SingleUploadItem>& item,
                                                  const UploadTarget& target);

}  // namespace kxshare
