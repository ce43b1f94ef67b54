#pragma once
// Folder indexing: brings the media library in line with one folder. Stage 1
// (on the caller's thread) asks the media service what it holds under the
// folder and removes the records whose files are gone; stages 2 and 3 (on a
// worker, one run at a time, in request order) walk the folder, keep the
// camera files the library lacks, order them and add them one by one, with a
// progress alert whose call to action cancels the run.
//
// Each run keeps its own folder, alert id, session id, callback and library
// list. Threads: IndexFolderWithCallback, CloseStarters and StopIndexing on
// the endpoint's thread; a starter thread per request and its worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "sdk-core/messages/media_records.h"

class MediaServiceMsgBusProxy;
namespace Kavex::Analytics::Desktop {
class AnalyticsInterface;
}

class MediaFolderIndexer : public FolderIndexer {
public:
    static constexpr const char* kCancelTopic = "kavex/mediafolder/command/cancelIndex";
    static constexpr const char* kAlreadyInLibrary = "Media already existed in database";

    // Neither is owned; media may be null (nothing is asked, added or alerted).
    MediaFolderIndexer(MediaServiceMsgBusProxy* media, Kavex::Analytics::Desktop::AnalyticsInterface* analytics);
    ~MediaFolderIndexer() override;
    MediaFolderIndexer(const MediaFolderIndexer&) = delete;
    MediaFolderIndexer& operator=(const MediaFolderIndexer&) = delete;

    int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) override;
    void CloseStarters(int waitMs) override;
    int StopIndexing() override;

    // The added count of the last finished run.
    int lastAddedCount() const { return m_lastAddedCount; }
    // How long StopIndexing waits for all runs together.
    static constexpr int kStopWaitMs = 30000;
    void setStopWait(int ms) { m_stopWaitMs = ms; }

private:
    struct Run {
        KavexFileURI requested;  // as the caller named it, for indexFinished
        KavexFileURI folder;
        std::string path;        // the folder's full path, no trailing "/"
        std::string indexSessionId;
        std::vector<KXMessageBus::KXSerializableMedia> libraryMedia;  // this run's folder-contents reply
        MediaFolderCallback* callback = nullptr;
    };
    struct Starter {
        std::thread thread;
        bool done = false;
    };
    struct Counters;
    struct Grouping;

    int IndexFolder(const KavexFileURI& folder, MediaFolderCallback* callback);
    void IndexRemoveFilesNotInFolder(const Run& run);
    int IndexAddFolder(Run run);
    void IndexStarterThread(const std::shared_ptr<Starter>& self);
    void IndexAddFolderDoWork();
    void addVideo(const Run& run, const std::string& path, Counters& c, Grouping& g);
    void addPhoto(const Run& run, const std::string& path, Counters& c, Grouping& g);
    // Fetches the library's records of the folder; false without a usable reply.
    bool readLibrary(const std::string& path, std::vector<KXMessageBus::KXSerializableMedia>* records);

    uint64_t SendIndexStartAlert();
    void SendIndexProgressAlert(uint64_t id, int current, int total);
    // detail: one line per file that could not be added, with why ("" for none).
    void SendIndexFinishAlert(uint64_t id, int current, int total, int errors, bool preventZero,
                              const std::string& detail = std::string());

    MediaServiceMsgBusProxy* m_media;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;

    std::mutex m_queueLock;  // guards the two FIFOs below, taken together
    std::deque<Run> foldersToIndex;
    std::deque<uint64_t> alertIds;  // the start alert of each queued run, in the same order
    std::mutex m_indexingLock;  // held by a starter while its worker runs
    std::mutex m_startersLock;  // guards m_starters and each Starter::done
    std::condition_variable m_startersChanged;
    std::vector<std::shared_ptr<Starter>> m_starters;
    std::vector<std::shared_ptr<Starter>> m_abandoned;  // still busy when a stop's deadline passed
    int m_stopWaitMs = kStopWaitMs;
    std::atomic<int> m_lastAddedCount{0};
};
