#pragma once
// Folder indexing: brings the media library in line with one folder. Stage 1
// (on the caller's thread) asks the media service what it holds under the
// folder and removes the records whose files are gone; stages 2 and 3 (on a
// worker, one run at a time, in request order) walk the folder, keep the
// camera files the library lacks, order them and add them one by one, with a
// progress alert whose call to action cancels the run.
//
// Each run keeps its own folder, alert id, session id, callback and library
// list. Every run is recorded (IndexRunRecord) from its request to its end,
// so that one the service did not finish is taken up again; a run stops at
// the first add the library refuses for a full disk, says so in one alert,
// and a watch on the library disk resumes it once there is room.
//
// Threads: IndexFolderWithCallback, CloseStarters and StopIndexing on the
// endpoint's thread; a starter thread per request and its worker; the space
// watch on a thread of its own while a run waits for room.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "index_run_record.h"
#include "sdk-core/messages/media_records.h"

class MediaServiceMsgBusProxy;
namespace Kavex::Analytics::Desktop {
class AnalyticsInterface;
}

class MediaFolderIndexer : public FolderIndexer {
public:
    static constexpr const char* kCancelTopic = "kavex/mediafolder/command/cancelIndex";
    static constexpr const char* kAlreadyInLibrary = "Media already existed in database";

    // Neither is owned; media may be null (nothing is asked, added or alerted). recordPath: where the
    // runs under way are kept ("" keeps none); its folder is taken as the library's disk.
    MediaFolderIndexer(MediaServiceMsgBusProxy* media, Kavex::Analytics::Desktop::AnalyticsInterface* analytics,
                       std::string recordPath = std::string());
    ~MediaFolderIndexer() override;
    MediaFolderIndexer(const MediaFolderIndexer&) = delete;
    MediaFolderIndexer& operator=(const MediaFolderIndexer&) = delete;

    int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) override;
    void CloseStarters(int waitMs) override;
    int StopIndexing() override;
    void setResume(Resume resume) override;
    void ResumeRecorded() override;
    int IndexRemoveFilesNotInFolder(const KavexFileURI& folder) override;
    int IndexAddFolder(const KavexFileURI& folder, MediaFolderCallback* callback) override;

    // The added count of the last finished run.
    int lastAddedCount() const { return m_lastAddedCount; }
    // How long StopIndexing waits for all runs together.
    static constexpr int kStopWaitMs = 30000;
    void setStopWait(int ms) { m_stopWaitMs = ms; }
    // Room the library disk must have gained since a run stopped on it before the run goes on.
    static constexpr uint64_t kRoomToResumeBytes = 1 << 20;

private:
    struct Run {
        KavexFileURI requested;  // as the caller named it, for indexFinished
        KavexFileURI folder;
        std::string path;        // the folder's full path, no trailing "/"
        std::string indexSessionId;
        std::vector<KXMessageBus::KXSerializableMedia> libraryMedia;  // this run's folder-contents reply
        MediaFolderCallback* callback = nullptr;
        // Taken with the request: the callback's flag follows the latest request, not this run's.
        bool preventZeroAlert = false;
        int addedBefore = 0;  // by earlier runs of the same import (a resumed one)
    };
    struct Starter {
        std::thread thread;
        bool done = false;
    };
    struct Counters;
    struct Grouping;

    int IndexFolder(const KavexFileURI& folder, MediaFolderCallback* callback);
    Run newRun(const KavexFileURI& folder, MediaFolderCallback* callback) const;
    void queueStartAlert();
    void IndexRemoveFilesNotInFolder(const Run& run);
    int IndexAddFolder(Run run);
    void IndexStarterThread(const std::shared_ptr<Starter>& self);
    void IndexAddFolderDoWork();
    void addVideo(const Run& run, const std::string& path, Counters& c, Grouping& g);
    void addPhoto(const Run& run, const std::string& path, Counters& c, Grouping& g);
    // Fetches the library's records of the folder; false without a usable reply.
    bool readLibrary(const std::string& path, std::vector<KXMessageBus::KXSerializableMedia>* records);

    // The record of a run under way: how far it got, and whether a full disk stopped it.
    void recordProgress(const Run& run, int done, int total, int added);
    void recordEnd(const Run& run, const Counters& c, int total);
    // Frees that the library disk has room again, and resumes the runs waiting for it.
    void watchForRoom();
    void startRoomWatch();
    void stopRoomWatch();
    uint64_t libraryFreeBytes() const;
    bool roomAgain(const IndexRunEntry& entry) const;

    uint64_t SendIndexStartAlert();
    void SendIndexProgressAlert(uint64_t id, int current, int total);
    // detail: one line per file that could not be added, with why ("" for none).
    void SendIndexFinishAlert(uint64_t id, int current, int total, int errors, bool preventZero,
                              const std::string& detail = std::string());
    // The run's alert, completed: it stopped because the library disk is full, after current files.
    void SendDiskFullAlert(uint64_t id, int current, int total);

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

    std::unique_ptr<IndexRunRecord> m_record;  // null: runs are not kept
    std::string m_libraryFolder;               // the record's folder, on the library's disk
    Resume m_resume;
    std::set<std::string> m_active;  // folders queued or running; under m_queueLock

    std::mutex m_roomLock;  // guards the four below
    std::condition_variable m_roomChanged;
    std::thread m_roomWatch;
    bool m_roomWatchRunning = false;
    bool m_roomWatchStop = false;  // for good: the service is stopping
};
