#pragma once
// KXMediaService: the media library service object. The bus endpoint hands it
// every decoded request; queries, collections, Lumitag edits, folder moves and
// drive status run on the caller's thread (the endpoint's event thread); add,
// update, cloud add/update and swap-thumbnail requests go through a priority
// queue (smaller "priority" first, equal priorities in arrival order) to one
// worker thread. Results leave through KXMediaServiceCallback.
//
// Thread-safety: HandleMessage and the operations may be called from any one
// thread at a time (the event thread); the queue has its own mutex, shared
// with the worker; the store serialises itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediaservice/job_results.h"
#include "app-desktop/mediaservice/media_store.h"
#include "app-desktop/mediaservice/media_trash.h"
#include "sdk-core/gcore/event_thread.h"
#include "sdk-core/gcore/workpool.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/platform/file_manager.h"

class KXMsgBus;
class KXMsgBusClientWorkerManager;
class HeadlessExportJobber;
class ThumbnailResponder;

namespace KXMessageBus {
class KXMsgBase;
}

// Results and notifications of the service; implemented by the bus endpoint.
class KXMediaServiceCallback {
public:
    using Media = KXMessageBus::KXSerializableMedia;
    using MediaList = std::vector<Media>;
    virtual ~KXMediaServiceCallback() = default;
    // In the order of the interface's slots; the collection edits share one result.
    virtual void onMediaAdded(int code, const Media& media, const std::string& debugMessage) = 0;
    virtual void onDerivativeResult(int code, const std::string& debugMessage) { (void)code, (void)debugMessage; }
    virtual void onMediaUpdatedWithReason(int code, const MediaList& media, const std::string& reason) = 0;
    virtual void onMediaUpdated(int code, const MediaList& media) { onMediaUpdatedWithReason(code, media, ""); }
    virtual void onMediaDeleted(int code, const Media& media, bool forceWebDelete, const std::string& debugMessage) {
        (void)code, (void)media, (void)forceWebDelete, (void)debugMessage;
    }
    virtual void onMediaRemoved(int code, const Media& media) { (void)code, (void)media; }
    // Query answers carry the query's code: 0, or the database's failure code. A list answer is a page
    // of its list; more is the number of the list's records after it.
    virtual void onMediaInfo(int code, const MediaList& media, const std::string& requestId,
                             const std::string& userId, int more) = 0;
    virtual void onRecentlyAddedInfo(int code, const MediaList& media, const std::string& requestId, int more) = 0;
    virtual void onExportedMediaInfo(int code, const MediaList& media, const std::string& requestId, int more) = 0;
    virtual void onMediaSet(int code, const MediaList& media, const std::string& requestId) = 0;
    virtual void onFolderContents(int code, const MediaList& media,
                                  const KXMessageBus::MediaService::KXMsgFolderContentsReq& request) = 0;
    virtual void onFolderMoved(int code, const KXMessageBus::MediaService::KXMsgMoveLibraryFolder& request) = 0;
    virtual void onCollectionResult(int code) { (void)code; }
    virtual void onCollectionMediaInfo(int code, const MediaList& media) = 0;
    virtual void onCollectionList(int code, const std::vector<KXMessageBus::KXSerializableCollection>& list) = 0;
};

// The service's access to the bus; implemented by the bus endpoint.
class KXMediaServiceBusHelper {
public:
    virtual ~KXMediaServiceBusHelper() = default;
    virtual int publishMessage(KXMessageBus::KXMsgBase* message, bool retain = false, int qos = 2,
                               int* messageId = nullptr) = 0;
    virtual std::string getName() = 0;
    virtual void log(const std::string& text) = 0;
    virtual bool requireTranscoder() = 0;
    virtual KXMsgBus* getBus() = 0;
};

// Discards everything; the service's stand-in before an endpoint exists.
class KXMediaServiceCallbackDummy : public KXMediaServiceCallback, public KXMediaServiceBusHelper {
public:
    void onMediaAdded(int, const Media&, const std::string&) override {}
    void onMediaUpdatedWithReason(int, const MediaList&, const std::string&) override {}
    void onMediaInfo(int, const MediaList&, const std::string&, const std::string&, int) override {}
    void onRecentlyAddedInfo(int, const MediaList&, const std::string&, int) override {}
    void onExportedMediaInfo(int, const MediaList&, const std::string&, int) override {}
    void onMediaSet(int, const MediaList&, const std::string&) override {}
    void onFolderContents(int, const MediaList&, const KXMessageBus::MediaService::KXMsgFolderContentsReq&) override {}
    void onFolderMoved(int, const KXMessageBus::MediaService::KXMsgMoveLibraryFolder&) override {}
    void onCollectionMediaInfo(int, const MediaList&) override {}
    void onCollectionList(int, const std::vector<KXMessageBus::KXSerializableCollection>&) override {}
    int publishMessage(KXMessageBus::KXMsgBase*, bool, int, int*) override { return 0; }
    std::string getName() override { return "fake"; }
    void log(const std::string&) override {}
    bool requireTranscoder() override { return true; }
    KXMsgBus* getBus() override { return nullptr; }
};

// Latitude and longitude extremes of a recording's camera track, in degrees.
struct TelemetryBounds {
    double latMin = 0, latMax = 0, lonMin = 0, lonMax = 0;
};

// The telemetry engine the service starts with its data folder; the engine
// itself lives elsewhere. Initialize runs once, before any other call, and
// answers 0 when it started; the rest may run on the add-media worker. The
// process makes the engine and its folder and hands them in, so that tests
// run the service with an engine of their own; the service starts it before
// its add-media worker, so that no add reads telemetry from an engine not up.
class TelemetryEngine {
public:
    virtual ~TelemetryEngine() = default;
    virtual int Initialize(const std::string& dataFolder) = 0;
    // The bounds of the movie's camera track; false when it has no usable
    // latitude and longitude.
    virtual bool GetBounds(const std::string& path, TelemetryBounds* bounds) {
        (void)path, (void)bounds;
        return false;
    }
};

// Pending add/update/swap requests: the head has the smallest "priority",
// equal priorities leave in arrival order. Thread-safe.
class AddMediaQueue {
public:
    using Request = std::unique_ptr<KXMessageBus::MediaService::KXMsgAddMediaReq>;
    void push(Request request);
    // The head, or null when empty.
    Request pop();
    bool empty() const;
    size_t size() const;

private:
    struct Entry {
        Request request;
        int priority;
        uint64_t stamp;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;  // kept sorted: head at the front
    uint64_t m_nextStamp = 0;
};

struct MediaServiceOptions {
    std::string databasePath;            // empty: "media.db" in the user's Databases folder
    std::string telemetryDataFolder;     // handed to the telemetry engine
    TelemetryEngine* telemetry = nullptr;  // not owned; none: no telemetry
    std::unique_ptr<MediaStore> store;   // given: used instead of opening the file
    std::vector<std::string> libraryRoots;   // folders whose files may be trashed; empty: the defaults
    std::function<bool()> hevcDecoderProbe;  // none: isHevcDecoderAvailable()
    std::string cacheFolder;                 // empty: "cache" in the user's application-data folder
    // How long a request waits for the exporter's answer to one picture job,
    // to the picture-set job that stands in for a failed video grab, and for
    // an export worker's transcode.
    std::chrono::milliseconds exportTimeout{40000};
    std::chrono::milliseconds fallbackTimeout{15000};
    std::chrono::milliseconds transcodeTimeout{std::chrono::hours(2)};
    // Moves a file or folder to the trash with MediaTrash's codes; none: the
    // desktop trash, inside the library roots.
    std::function<int(const std::string&)> trashMover;
    // A file the trash refused is tried this many more times, the first this
    // long after, each wait twice the one before (at most a minute).
    int deleteRetries = 10;
    std::chrono::milliseconds deleteRetryInterval{500};
    // How often the bus endpoint sends the media-updated notice it holds back (notices about the same
    // media within that time leave once).
    std::chrono::milliseconds noticeFlushInterval{1000};
};

// Reads "Y-M-DTh:m:s" into a calendar time; false (and all zero) unless six
// numbers in their ranges were read.
bool parseMediaDateTime(const std::string& text, std::tm* out);

// The pending file operations of one deletion pass, by folder (full path)
// and file (full path), both in byte-wise path order; it owns them until it is
// refilled, cleared or destroyed. Of two operations on one file the first given
// is held; the other waits for a later pass. Its URIs come from makeFileURI,
// the one maker of file URIs; its file manager lists the folders. Used by the
// media-operation thread alone.
class KXMediaOperationCollection {
public:
    using Operation = KavexDatabase::KXMediaOperation;
    using FolderOperations = std::map<std::string, Operation>;
    // Replaces what the collection held; always 0.
    int SetOperations(std::vector<Operation> operations);
    std::vector<KavexFileURI> GetFolders() const;
    // Null when the folder holds no operation.
    const FolderOperations* GetFolderOperations(const KavexFileURI& folder) const;
    // Every entry of the folder on disk (but "Thumbs.db") has an operation; a
    // sub-folder never has one, so a folder holding one is not fully pending.
    bool IsFolderFullyPending(const KavexFileURI& folder) const;
    void Clear() { m_folders.clear(); }

private:
    std::map<std::string, FolderOperations> m_folders;
    KavexFileManager_Win m_files;
};

// Told of every file the delete-file queue has removed.
class DeleteFileQueueCallback {
public:
    virtual ~DeleteFileQueueCallback() = default;
    virtual void onFileDeleted(const std::string& path) = 0;
};

// The service's operations, in the order of the service's operation table.
class KXMediaServiceInterface {
public:
    virtual ~KXMediaServiceInterface() = default;
    virtual void AddMedia(const KXMessageBus::MediaService::KXMsgAddMediaReq& request) = 0;
    virtual KXMessageBus::KXMsgReturnCode AddMediaAndWait(const KXMessageBus::MediaService::KXMsgAddMediaReq& request) = 0;
    virtual void AddDerivative(const std::string& zemi, const std::string& path, const std::string& kind) = 0;
    virtual void CreateDerivative(const std::string& path, const std::string& parameters) = 0;
    virtual void UpdateMedia(const KXMessageBus::MediaService::KXMsgUpdateMediaReq& request) = 0;
    virtual void ChangeMediaDateTime(const KXMessageBus::KXSerializableMediaDateTime& change) = 0;
    virtual void DeleteMedia(const std::string& zemi, bool webDelete) = 0;
    virtual void GetMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) = 0;
    virtual void GetRecentMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) = 0;
    virtual void GetExportedMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) = 0;
    virtual void GetMediaSet(const KXMessageBus::MediaService::KXMsgMediaSetRequest& request) = 0;
    virtual void AddLumitag(const std::string& zemi, int32_t tag) = 0;
    virtual void DeleteLumitag(const std::string& zemi, int32_t tag) = 0;
    virtual void GetFolderContents(const KXMessageBus::MediaService::KXMsgFolderContentsReq& request) = 0;
    virtual void MoveLibraryFolder(const KXMessageBus::MediaService::KXMsgMoveLibraryFolder& request) = 0;
    virtual void RemoveFolderContentsFromLibrary(
        const KXMessageBus::MediaService::KXMsgFolderContentsRemoveFromLibrary& request) = 0;
    virtual void RemoveMedia(const std::string& zemi) = 0;
    virtual void SetMediaDriveStatus(const KXMessageBus::MediaService::KXMsgSetMediaDriveStatus& request) = 0;
    virtual void AddCollection(const std::string& name) = 0;
    virtual void UpdateCollection(int32_t localId, const std::string& name) = 0;
    virtual void AddMediaToCollection(int32_t collectionId, int32_t mediaId) = 0;
    virtual void RemoveMediaFromCollection(int32_t collectionId, int32_t mediaId) = 0;
    virtual void GetCollectionMedia(int32_t collectionId) = 0;
    virtual void DeleteCollection(int32_t collectionId) = 0;
    virtual void GetCollections() = 0;
    virtual void AddCloudMedia(const KXMessageBus::MediaService::KXMsgAddCloudMediaReq& request) = 0;
    virtual void ProcessMediaOperations() = 0;
    virtual void SwapPhotoThumbnail(const KXMessageBus::MediaService::KXMsgSwapPhotoThumbReq& request) = 0;
    virtual void HandleMessage(const std::string& topic, const std::string& payload) = 0;
};

// Gives the memory the allocator holds free back to the system (a large
// message's parse leaves much of it); thread-safe.
void releaseFreedMemory();

class KXMediaService : public KXMediaServiceInterface, public DeleteFileQueueCallback {
public:
    using Media = KXMessageBus::KXSerializableMedia;
    using MediaList = std::vector<Media>;
    // A message of at least this size has its memory given back once it is handled.
    static constexpr size_t kLargeMessageBytes = size_t(1) << 20;
    // The longest list answer. A whole library in one answer took seconds and hundreds of megabytes,
    // and the adds waited behind it.
    static constexpr int kListPage = KXMessageBus::MediaService::kListPageRecords;

    // Both interfaces must outlive the service. Opens the library and starts the worker.
    KXMediaService(KXMediaServiceCallback* callback, KXMediaServiceBusHelper* bus, MediaServiceOptions options = {});
    virtual ~KXMediaService();
    KXMediaService(const KXMediaService&) = delete;
    KXMediaService& operator=(const KXMediaService&) = delete;

    // Decodes one bus message by its "msgGUID" and runs or queues its
    // operation; a text without "msgGUID" is taken by the topic's first type.
    void HandleMessage(const std::string& topic, const std::string& payload) override;
    // Ends the worker after the operation it is running; idempotent.
    void stop();

    // Queued operations (worker thread).
    void AddMedia(const KXMessageBus::MediaService::KXMsgAddMediaReq& request) override;
    // The synchronous add belongs to the page-side proxy; the service answers code 3.
    KXMessageBus::KXMsgReturnCode AddMediaAndWait(const KXMessageBus::MediaService::KXMsgAddMediaReq& request) override;
    void UpdateMedia(const KXMessageBus::MediaService::KXMsgUpdateMediaReq& request) override;
    void AddCloudMedia(const KXMessageBus::MediaService::KXMsgAddCloudMediaReq& request) override;
    virtual void UpdateCloudMedia(const KXMessageBus::MediaService::KXMsgUpdateCloudMediaReq& request);
    void SwapPhotoThumbnail(const KXMessageBus::MediaService::KXMsgSwapPhotoThumbReq& request) override;
    // Records a derivative file of an item under the caller's kind; answers
    // through onDerivativeResult.
    void AddDerivative(const std::string& zemi, const std::string& path, const std::string& kind) override;
    // Moves the first item to the requested moment and the others by the same
    // amount; all items and the date are checked before anything is written.
    void ChangeMediaDateTime(const KXMessageBus::KXSerializableMediaDateTime& change) override;

    // Queries, collections and folders (caller's thread).
    // Queues the files of the item's group for the trash; each item's rows go,
    // and its deletion is reported, once its file has left (ProcessMediaOperations).
    // An identifier the library does not hold is answered with code 4.
    void DeleteMedia(const std::string& zemi, bool webDelete) override;
    // Takes an item (children first) out of the library; its own file stays,
    // the thumbnails the service made for it are deleted.
    void RemoveMedia(const std::string& zemi) override;
    void RemoveFolderContentsFromLibrary(
        const KXMessageBus::MediaService::KXMsgFolderContentsRemoveFromLibrary& request) override;
    struct ThumbnailEntry {
        double position;
        std::string path;
    };
    // Result codes of the picture and derivative makers: 0 done; 1 the job was
    // cancelled; 3 it failed; -1 it could not be started (no exporter service,
    // or it went during the wait); -2 no answer before the deadline; -5 the
    // service stopped during the wait. Each call blocks
    // its thread until its jobs end, so none runs on the bus event thread.
    //
    // Four 480x270 JPEGs at 0, 1/4, 1/2 and 3/4 of a video, in the cache
    // folder, decoded in process; when that fails, one exporter job makes the set,
    // except when the disk is full (kThumbnailsDiskFull).
    int CreateVideoThumbnails(const std::string& source, const std::string& name, std::vector<ThumbnailEntry>* out,
                              const std::string& rotation = "none");
    // The same four pictures over a recording kept in several chapter files
    // (in recording order), named after the recording's item, each made in
    // place of the one there; *seconds is the recording's whole length. Only
    // pictures that were made are listed; 0 when all four were.
    int CreateRecordingThumbnails(const std::vector<std::string>& chapters, const std::string& name,
                                  std::vector<ThumbnailEntry>* out, double* seconds);
    // One picture of the given size named after the item: in process for JPEG
    // photos and anything FFmpeg decodes, else through an exporter job. *out
    // is the file written, empty on failure.
    int CreateThumbnail(const std::string& source, const std::string& name, int height, int width,
                        const std::string& rotation, std::string* out);
    // Up to four pictures of a burst or time-lapse group, spread over its
    // members; only pictures that were made are listed. 0 when any was made.
    int CreateMultiThumbnailSet(const std::string& groupPath, const std::string& groupZemi, const std::string& rotation,
                                std::vector<ThumbnailEntry>* out);
    // An MP4 of the source made by an export worker (dispatched with priority
    // 100); waits for that job's own final status. *out is the finished file.
    int CreateTranscodeDerivative(const std::string& source, const std::string& name, int height, int width,
                                  std::string* out);
    // Makes what the JSON parameters ask for ("thumb", "transcode", "copy")
    // for the library item of the file and records each result under its own
    // kind; one onDerivativeResult with the first failure, else 0. A missing
    // or non-positive "height"/"width" means 270x480 for a picture and
    // 1080x1920 for a transcode.
    void CreateDerivative(const std::string& path, const std::string& parameters) override;
    // Stores the result of a job the service waits for and wakes its waiter;
    // false for a job nobody waits for or one that has its result.
    bool setThumbnailResult(const std::string& jobId, int code) { return m_results.complete(jobId, code); }
    // 0 and the record when the item is stored, else the database's code.
    int LookupMedia(const std::string& zemiOrName, Media* out);
    // Makes an item's pictures by its kind and records them on it; the create call's result
    // (kThumbnailsDiskFull: the cache folder's disk is full, nothing was tried through the exporter).
    static constexpr int kThumbnailsDiskFull = 9;
    int attachThumbnails(const std::string& source, const std::string& zemi, const std::string& type,
                          const std::string& subtype, Media& media);
    // Full path of a file of that name in the service's cache folder; creates nothing.
    std::string cacheFilePath(const std::string& name) const;
    // Works off the queued file deletions (media-operation thread).
    void ProcessMediaOperations() override;
    // Starts a pass of ProcessMediaOperations on its thread.
    void postMediaOperations();

    void GetMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) override;
    void GetRecentMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) override;
    void GetExportedMedia(KXMessageBus::MediaService::KXMsgMediaFilter filter) override;
    void GetMediaSet(const KXMessageBus::MediaService::KXMsgMediaSetRequest& request) override;
    void AddLumitag(const std::string& zemi, int32_t tag) override;
    void DeleteLumitag(const std::string& zemi, int32_t tag) override;
    void GetFolderContents(const KXMessageBus::MediaService::KXMsgFolderContentsReq& request) override;
    void MoveLibraryFolder(const KXMessageBus::MediaService::KXMsgMoveLibraryFolder& request) override;
    void SetMediaDriveStatus(const KXMessageBus::MediaService::KXMsgSetMediaDriveStatus& request) override;
    void AddCollection(const std::string& name) override;
    void UpdateCollection(int32_t localId, const std::string& name) override;
    void AddMediaToCollection(int32_t collectionId, int32_t mediaId) override;
    void RemoveMediaFromCollection(int32_t collectionId, int32_t mediaId) override;
    void GetCollectionMedia(int32_t collectionId) override;
    void DeleteCollection(int32_t collectionId) override;
    void GetCollections() override;
    void SetCurrentUser(const std::string& userId);
    // The media folder service's watched folders: their files may be trashed too.
    void SetWatchedFolders(const std::vector<std::string>& folders) { m_trash.setWatchedFolders(folders); }

    MediaStore* store() { return m_store.get(); }
    // The record of a media path as the latest GetMedia answer held it; false when absent.
    bool cachedMedia(const std::string& url, Media* out) const;
    // The local file of a record exists ("file://" prefixes allowed).
    static bool mediaFileExists(const std::string& url);
    static std::string defaultDatabasePath();

protected:
    // Stands in for a callback or bus access the service was built without: every
    // result is then discarded instead of reaching through a null pointer.
    KXMediaServiceCallbackDummy m_discard;
    KXMediaServiceCallback* m_callback;
    KXMediaServiceBusHelper* m_bus;

    // Describes the file of an add request; 6 when its reader cannot open it.
    int fillMediaFromFile(KXMessageBus::MediaService::KXMsgAddMediaReq& request, Media& media, std::string* creation,
                          double* seconds);

    // The thread that works off the pending media operations: every event, whatever its
    // text, runs one pass of ProcessMediaOperations.
    class MediaOperationThread : public gcore::EventThread<std::string> {
    public:
        explicit MediaOperationThread(KXMediaService* service) : m_service(service) {}
        ~MediaOperationThread() override { stop(); }

    protected:
        void handleEvent(std::string* event) override;

    private:
        KXMediaService* m_service;
    };

    // The thread that moves files the trash refused to the trash again, one path per
    // event; the callback is told of each file it removed. A refusal of the trash itself
    // is tried again after a wait that doubles each time (the service's retry interval
    // first), the other files meanwhile; after the service's retries, or any other
    // refusal, the file is kept and its deletion given up. stop() interrupts the wait.
    class DeleteFileQueue : public gcore::EventThread<std::string> {
    public:
        DeleteFileQueue(KXMediaService* service, DeleteFileQueueCallback* callback)
            : m_service(service), m_callback(callback) {}
        ~DeleteFileQueue() override { stop(); }
        // Ends a retry wait at once (the service is stopping).
        void interrupt();
        void postEvent(std::string* path) override;
        // The file waits here for another try.
        bool isRetrying(const std::string& path);

    protected:
        void handleEvent(std::string* path) override;

    private:
        struct Retry {
            int tries = 0;
            std::chrono::steady_clock::time_point due;
        };
        // One try of the file: false while it waits for another.
        bool tryOnce(const std::string& path, Retry* retry);

        KXMediaService* m_service;  // its trash and retry settings
        DeleteFileQueueCallback* m_callback;
        gcore::Mutex m_waitLock;  // guards m_retries
        gcore::Condition m_wait;
        std::map<std::string, Retry> m_retries;
    };

private:
    void addExistingMedia(KXMessageBus::MediaService::KXMsgAddMediaReq& request, Media& media, uint64_t size);
    // The zemi of the recording whose later chapter the video file is, when its first
    // chapter is in the library beside it; empty otherwise.
    std::string chapterParent(const std::string& path);
    // A chaptered recording's item after a chapter joined it: its length over every
    // chapter, pictures spread over the whole recording, stored and announced.
    void refreshRecording(const std::string& zemi);
    // Later chapters that an earlier version kept as items of their own join the
    // recording of their first chapter beside them; the recordings they joined.
    std::vector<std::string> linkSplitRecordings();
    bool hevcSupported();
    void deleteThumbnailFiles(const Media& media) const;
    // Those of the files that lie in the cache folder ("file://" allowed).
    void deleteCacheFiles(const std::vector<std::string>& files) const;
    // The item's pictures and main picture (a video's middle one, else its first).
    static void usePictures(const std::vector<ThumbnailEntry>& entries, const std::string& type, Media& media);
    // The path is the cache folder or lies inside it (both resolved).
    bool inCacheFolder(const std::string& path) const;
    // The worker pool's work function; its argument is the service.
    static void runAddMediaWorker(void* service);
    void runQueued(AddMediaQueue::Request request);
    // Marks missing local files "State" 1 and drops hidden records.
    void availabilityPass(MediaList* list) const;
    // The records of the texts, which it empties as it reads them.
    int readList(int rc, std::vector<std::string>& texts, MediaList* out) const;
    // The items whose parent is the zemi (a group's members), in the library's order.
    MediaList groupMembers(const std::string& zemi) const;
    // The stored item with this identifier (or file name); false when there is none.
    bool storedMedia(const std::string& zemiOrName, Media* media);
    void announceLumitagChange(int rc, const std::string& zemi);
    // The stored item an update names; false (answered with code 2 or 4) when there is none.
    bool mediaToUpdate(const std::string& zemi, Media* media, const char* who);
    void enqueue(AddMediaQueue::Request request);
    // Reads a request of type Msg and puts it on the add-media worker's queue.
    template <class Msg>
    static void enqueueRead(KXMediaService* service, const KXMessageBus::JsonItem& payload);

    int runExporterJob(HeadlessExportJobber& job, std::chrono::milliseconds timeout, const char* logName);
    void onExporterStatus(const KXMessageBus::JsonItem& payload);
    // The exporter service's presence record ("present" true or false).
    void onExporterPresence(const KXMessageBus::JsonItem& presence);
    int makePictureInProcess(const std::string& source, const std::string& path, int width, int height,
                             double position) const;
    bool safeCacheName(const std::string& name) const;
    int moveToTrash(const std::string& path, std::string* why = nullptr) const;
    void postDeleteFile(const std::string& path);
    // The stored item whose own file the path is; false when there is none.
    bool fileItem(const std::string& path, Media* media);
    // A pending file has left its place: its pending row and its item's rows go, and
    // the item's deletion is reported.
    void finishPendingFile(const KavexDatabase::KXMediaOperation& op);
    // The trash refused a pending file (code 5 or 6): its item stays and the page is told why.
    void reportKeptFile(const KavexDatabase::KXMediaOperation& op, int code, const std::string& why);
    // What the page is told of a kept file.
    static std::string keptMessage(const std::string& path, int code, const std::string& why);
    // The queue gave up on the file: its deletion is over, the item stays.
    void keepFile(const std::string& path);
    void onFileDeleted(const std::string& path) override;
    // Trashes the folder when nothing is listed in it, also when it is gone (the
    // trash then finds nothing); logs that under logName when one is given.
    void trashIfEmpty(const KavexFileURI& folder, const char* logName) const;

    std::unique_ptr<MediaStore> m_store;
    // The pending file operations of the current deletion pass.
    KXMediaOperationCollection m_operations;
    mutable std::mutex m_cacheMutex;
    std::map<std::string, Media> m_mediaCache;  // "Url" -> record, rebuilt by GetMedia
    AddMediaQueue m_queue;
    std::mutex m_workerMutex;
    std::condition_variable m_workerCond;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_largeQueued{false};  // a large request is queued: memory goes back once the queue is empty
    struct WorkPoolDeleter {
        void operator()(gcore_workpool* pool) const { gcore_workpool_destroy(pool); }
    };
    // One thread, which runs the add-media worker.
    std::unique_ptr<gcore_workpool, WorkPoolDeleter> m_workerPool;
    // Set before the worker starts, which refreshes them first.
    std::vector<std::string> m_recordingsToRefresh;

    MediaTrash m_trash;
    // Lists folders and deletes the service's own cache files; stateless, so any thread may use it.
    KavexFileManager_Win m_files;
    std::function<bool()> m_hevcProbe;
    TelemetryEngine* m_telemetry = nullptr;  // not owned; null unless it started
    std::string m_cacheFolder;
    int m_hevc = 0;  // 0 not yet asked, 1 supported, 2 not supported
    std::atomic<bool> m_deleting{false};
    std::unique_ptr<MediaOperationThread> m_operationThread;

    std::function<int(const std::string&)> m_trashMover;
    // Whether every file of the item and its group members may go to the trash; refused: the first that may not.
    bool trashableGroup(const std::string& zemi, const Media& media, std::string* refused);
    int m_deleteRetries;
    std::chrono::milliseconds m_deleteRetryInterval;
    DeleteFileQueue m_deleteFiles{this, this};

    std::chrono::milliseconds m_exportTimeout, m_fallbackTimeout, m_transcodeTimeout;
    // Not known yet: its jobs wait as long as they may. Gone: they are not sent.
    enum class ExporterState { Unknown, There, Gone };
    std::atomic<ExporterState> m_exporter{ExporterState::Unknown};
    // One exporter job of this service at a time. Not recursive: nothing that
    // holds it asks for it again (a multi-picture set takes it once per picture).
    std::mutex m_exportMutex;
    std::atomic<uint64_t> m_nextJob{0};
    std::string m_jobPrefix;
    JobResults m_results;
    // Declared before the manager that calls it, so it outlives the manager. One
    // responder serves every job, not one per request: results are kept per job
    // id (m_results), so a late status of an earlier job ends no later wait.
    std::unique_ptr<ThumbnailResponder> m_responder;
    std::unique_ptr<KXMsgBusClientWorkerManager> m_workers;
};
