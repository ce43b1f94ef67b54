#pragma once
// Indexing of one folder at a time on behalf of the folder logic, and the
// endpoint's callback that a run reads its stop, quit and cancel requests from
// and reports its end to.
//
// Threads: the endpoint calls IndexFolderWithCallback, CloseStarters and
// StopIndexing on its event thread; a run calls the callback on a thread of
// its own. The callback's flags are atomic for that reason.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk-core/platform/file_uri.h"

namespace KXMessageBus {
class KXSerializableMedia;
}

class MediaFolderCallback {
public:
    // The shared stop byte: a folder walk ends when it becomes true.
    std::atomic<bool> stopFlag{false};

    // A run has ended; folderCount is the number of candidate files it found.
    virtual void indexFinished(int folderCount, const KavexFileURI& folder) = 0;
    virtual void watchListChanged() = 0;
    virtual bool quitRequested() = 0;
    virtual bool cancelRequested() = 0;
    virtual bool preventZeroAlert() = 0;

protected:
    ~MediaFolderCallback() = default;
};

class FolderIndexer {
public:
    virtual ~FolderIndexer() = default;
    // Starts a run over the folder; its end reaches callback->indexFinished.
    // The callback must outlive StopIndexing.
    virtual int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) = 0;
    // Before a watch folder goes: waits up to waitMs for each run that has been
    // started and forgets those that ended.
    virtual void CloseStarters(int waitMs) = 0;
    // Waits up to 30000 ms for each run; once it returns no run calls back.
    virtual int StopIndexing() = 0;
    // The media service's latest description of library media (any thread).
    virtual void MediaInformation(const std::vector<KXMessageBus::KXSerializableMedia>&) {}
};

// Stands in for folder indexing: each run finds nothing and reports
// indexFinished(0, folder) from its own thread, at once unless held. Tests
// hold runs to watch the endpoint while indexing is under way. Thread-safe.
class IndexingStandIn : public FolderIndexer {
public:
    IndexingStandIn() = default;
    ~IndexingStandIn() override;
    IndexingStandIn(const IndexingStandIn&) = delete;
    IndexingStandIn& operator=(const IndexingStandIn&) = delete;

    int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) override;
    void CloseStarters(int waitMs) override;
    int StopIndexing() override;

    // Runs started or waiting while held finish only on release (or StopIndexing).
    void hold();
    void release();

private:
    struct Run {
        std::thread thread;
        bool done = false;
    };
    // Whoever takes a run out of m_runs joins its thread.
    std::vector<std::shared_ptr<Run>> takeRuns(const std::function<bool(const Run&)>& which);

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_held = false;
    bool m_stopping = false;
    std::vector<std::shared_ptr<Run>> m_runs;
};
