#pragma once
// The folder logic of the media folder service: the watch list and its rows in
// MediaFolders.db, the connected state of each folder, drives that come, go or
// come back at another mount root, and the media service messages that keep
// the library in step. Indexing is handed to a FolderIndexer.
//
// Threads: the endpoint's event thread calls the MediaFolder operations; the
// disk listener's thread calls the disk callback; the media service client's
// thread calls the KXMediaServiceCallback operations. m_lock guards the watch
// list and the database and is never held while a message is sent or awaited.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "app-desktop/mediafolderservice/media_folders_dal.h"
#include "plugin/analytics/analytics_interface.h"
#include "plugin/proxies/media_proxy.h"
#include "sdk-core/platform/mount_events.h"

class KXMsgBus;
class SequenceCounts;
class KavexWatchFolder;
class KavexWatchFolderManager_Win;
namespace Kavex::Analytics::Desktop {
class AnalyticsMsgBusProxy;
}

// What the endpoint asks of the folder logic.
class MediaFolderServiceInterface {
public:
    virtual int GetWatchList() = 0;
    // 0 when added, -1 otherwise (not an absolute local path, watched already,
    // refused by the database).
    virtual int AddWatch(const KavexFileURI& folder) = 0;
    // 0 when removed, -1 otherwise (unknown reference, refused by the database).
    virtual int RemoveWatch(int32_t reference) = 0;
    virtual int IndexFolder(const KavexFileURI& folder) = 0;
    virtual ~MediaFolderServiceInterface() = default;
    // Waits briefly for running indexing, removes the folder, then has the new
    // list published through callback->watchListChanged.
    virtual void RemoveWatchWithCallback(int32_t reference, MediaFolderCallback* callback) = 0;
    virtual int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) = 0;
    // A copy of the watch list, connected states freshly taken.
    virtual std::vector<WatchInfo> WatchPaths() = 0;
    virtual int StopIndexing() = 0;
};

// The folder logic's base: stopping indexing does nothing unless a folder logic indexes.
class MediaFolder : public MediaFolderServiceInterface {
public:
    int StopIndexing() override { return 0; }
};

struct MediaFolderOptions {
    std::string databasePath;  // empty: <Databases>/MediaFolders.db
    // Fresh mount-table options on each call (the database and the listener
    // each take one); null: mountOptionsFromEnvironment.
    std::function<MountEventOptions()> mounts;
    // Not owned; null: the folder logic reports through its own analytics proxy.
    Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr;
    // null: the real indexing, through this folder logic's media service client.
    std::function<std::unique_ptr<FolderIndexer>()> indexer;
};

class MediaFolder_Win : public MediaFolder, public KXMediaServiceCallback,
                          public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
public:
    // Loads the watch list, corrects the paths of folders whose volume is now
    // mounted elsewhere (told to the media service once it is ready) and starts
    // the disk listener.
    explicit MediaFolder_Win(KXMsgBus* bus, MediaFolderOptions options = {});
    // Stops the listener and indexing before anything is released.
    ~MediaFolder_Win() override;
    MediaFolder_Win(const MediaFolder_Win&) = delete;
    MediaFolder_Win& operator=(const MediaFolder_Win&) = delete;

    int GetWatchList() override;
    int AddWatch(const KavexFileURI& folder) override;
    int RemoveWatch(int32_t reference) override;
    int IndexFolder(const KavexFileURI& folder) override;
    void RemoveWatchWithCallback(int32_t reference, MediaFolderCallback* callback) override;
    int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) override;
    std::vector<WatchInfo> WatchPaths() override;
    int StopIndexing() override;
    // The indexing stages one by one (IndexFolder runs them in turn); the indexer does the work.
    virtual int IndexRemoveFilesNotInFolder(const KavexFileURI& folder);
    virtual int IndexAddFolder(const KavexFileURI& folder);

    // The listener's report on one watched folder (its thread).
    void WatchFolderDiskConnectionCallback(const KavexWatchFolder& watchFolder, bool connected);
    // The tracker's rename and move reports: logged only.
    void WatchCallback(const KavexWatchFolder& watchFolder, const std::string& newPath);
    void WatchFolderMovedCallback(const KavexWatchFolder& watchFolder);
    // Imports not finished are asked for again through resume once serviceConnected has been called and
    // the media service is ready (see FolderIndexer::setResume); again at each later announcement.
    void setResume(FolderIndexer::Resume resume);
    void serviceConnected();
    // Stops the disk listener and joins it (also done by the destructor).
    void stopListening();
    bool listening() const;

    // The folder logic's last operation: logged only.
    virtual void MediaDeleted();

    // Camera file recognition and ordering for indexing; no state, any thread.
    // The three digits after "K" of a "K" name ("" for "KAVX" names, any case, and other names).
    static std::string GetSequenceNumber(const std::string& path);
    // The media files, in order. Stops after the entry during which the callback
    // (when given) reports quit or cancel.
    static std::vector<KavexFileURI> RemoveNonMediaFiles(MediaFolderCallback* callback,
                                                         const std::vector<KavexFileURI>& files);
    // The files whose full path no library record's "Url" names; each record
    // matches at most one file. Stops like RemoveNonMediaFiles.
    static std::vector<KavexFileURI> RemoveDuplicateFiles(MediaFolderCallback* callback, const MediaList& media,
                                                          const std::vector<KavexFileURI>& files);
    // A total order for the files of a run: videos ("MP4") first, then the other
    // extensions by name; photos ("JPG") by full path; within one other extension
    // a recording's chapters after its first file, by file number, then "K"
    // groups by sequence and file number, then other names; the full path last.
    static bool IndexFileLess(const KavexFileURI& a, const KavexFileURI& b);
    // "still" unless the name is K + 7 digits + ".JPG"; then "burst" when the
    // photo's folder holds 3, 5, 10, 15 or 30 entries of that sequence, else
    // "timelapse". counts (optional) keeps each folder's walk for later photos.
    static std::string GroupSubtypeFromSequence(const KavexFileURI& file, const std::string& sequence,
                                                SequenceCounts* counts = nullptr);

    // KXMediaServiceCallback: the shared media proxy's callbacks under that proxy's names (MediaAdded is
    // mediaAdded, MediaInformation mediaInfoReceived, ...). Only media information changes state; the
    // others are logged as NOOP.
    void mediaServiceReady() override;
    void mediaAdded(const KXMessageBus::KXMsgReturnCode&, const KXMessageBus::KXSerializableMedia& media) override;
    void MediaDerivativeAdded() override;
    void mediaUpdated(const KXMessageBus::KXMsgReturnCode&, const MediaList&) override;
    void mediaInfoReceived(const MediaList& media, const std::string& requestId, const std::string& text,
                           int more) override;
    void recentMediaReceived(const MediaList&, const std::string&, int) override;
    void exportedMediaReceived(const MediaList&, const std::string&, int) override;
    void FolderMediaResponse() override;
    void FolderMoveResponse() override;
    void CollectionCreated() override;
    void CollectionUpdated() override;
    void MediaAddedToCollection() override;
    void MediaRemovedFromCollection() override;
    void CollectionInformation() override;
    void CollectionDeleted() override;
    void CollectionsListed() override;
    // The lists the media service sends the pages are only logged here: they are not parsed.
    bool readsMediaLists() const override { return false; }
    // Told the full path of each file the library announces it holds (the media proxy's thread);
    // null: nobody. Returns once a call under way has ended.
    void setAddedListener(std::function<void(const std::string&)> listener);

private:
    // One message for the media service, held until it has announced itself.
    struct MediaServiceNote {
        enum class Kind { Move, DriveStatus, RemoveContents } kind = Kind::DriveStatus;
        std::string path;     // old folder, the drive path or the removed folder
        std::string newPath;  // new folder
        bool available = false;
    };
    void tellMediaService(MediaServiceNote note);
    void flushNotes();
    void send(const MediaServiceNote& note);
    // Applies a recorded move of the path's volume to the database and the list;
    // the new path, or the path itself when there is none. logNewPath: the drive
    // check's "new drive path" line (not written at start). Caller holds m_lock.
    std::string applyRemap(const std::string& path, std::vector<MediaServiceNote>* notes, bool logNewPath);
    void GetWatchPathsConnectedStatus();  // caller holds m_lock
    void UpdateWatchPath(const std::string& path, bool connected);
    std::string VerifyRemovableDrivePath(const std::string& path);
    // Tells the user once that watched folders went away with their disk (their media are hidden
    // until it is back), and takes the alert back when the last of them is there again.
    void NoteFolderAway(const std::string& oldPath, const std::string& path, bool present);
    // Notes the folder's state (at its new path); false when the media service was told it already.
    bool changedSinceTold(const std::string& path, const std::string& statusPath, bool present);

    KXMsgBus* m_bus;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analyticsProxy;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    MediaFolderCallback* m_callback = nullptr;  // event thread only
    std::vector<WatchInfo> m_watchList;
    // The destructor stops the tracker and resets the media service client before the members go.
    std::unique_ptr<KavexWatchFolderManager_Win> m_tracker;
    std::unique_ptr<MediaServiceMsgBusProxy> m_mediaService;
    std::unique_ptr<KavexMediaFoldersDAL> m_database;
    // The indexing members (the library media, the queues, the threads and their locks).
    std::unique_ptr<FolderIndexer> m_indexer;
    std::mutex m_lock;  // guards the watch list and m_told
    std::map<std::string, bool> m_told;  // folder -> there, as the media service last learnt it

    std::mutex m_notesLock;  // guards the two below
    bool m_mediaReady = false;
    std::vector<MediaServiceNote> m_heldNotes;
    std::mutex m_sendLock;  // held while notes go out, to keep their order
    std::atomic<bool> m_serviceConnected{false};
    void resumeWhenReady();

    std::mutex m_addedLock;  // held while the listener is called
    std::function<void(const std::string&)> m_addedListener;

    std::mutex m_awayLock;  // guards the two below
    std::vector<std::string> m_awayFolders;
    uint64_t m_awayAlertId = 0;  // the alert that says so, 0 while none is up
};
