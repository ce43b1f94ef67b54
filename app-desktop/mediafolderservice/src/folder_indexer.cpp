/*
 * Gives each index request a thread that waits while runs are held, then reports a count of 0
 * without reading the folder. The run list and both flags share m_mutex; m_cond wakes waiters when
 * a run ends, a hold is lifted or a stop begins.
 */
#include "app-desktop/mediafolderservice/folder_indexer.h"

#include <algorithm>
#include <chrono>

#include "sdk-core/gcore/logger.h"

IndexingStandIn::~IndexingStandIn() { StopIndexing(); }

int IndexingStandIn::IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) {
    KX_LOG_INFO("%s - folder %s\n", "IndexingStandIn::IndexFolderWithCallback", folder ? folder->getFullPath().c_str() : "");
    auto run = std::make_shared<Run>();
    // Held until the thread is assigned, so StopIndexing cannot take a run out of the list before
    // it has a thread to join.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runs.push_back(run);
    run->thread = std::thread([this, run, folder, callback] {
        {
            std::unique_lock<std::mutex> wait(m_mutex);
            m_cond.wait(wait, [this] { return !m_held || m_stopping; });
        }
        if (callback) callback->indexFinished(0, folder);
        {
            std::lock_guard<std::mutex> done(m_mutex);
            run->done = true;
        }
        m_cond.notify_all();
    });
    return 0;
}

std::vector<std::shared_ptr<IndexingStandIn::Run>> IndexingStandIn::takeRuns(const std::function<bool(const Run&)>& which) {
    std::vector<std::shared_ptr<Run>> taken;
    // Caller holds m_mutex. With A and C done and B busy, a filter for done runs leaves B listed
    // and returns A, C.
    auto keep = std::stable_partition(m_runs.begin(), m_runs.end(), [&](const auto& r) { return !which(*r); });
    taken.assign(keep, m_runs.end());
    m_runs.erase(keep, m_runs.end());
    return taken;
}

void IndexingStandIn::CloseStarters(int waitMs) {
    std::vector<std::shared_ptr<Run>> ended;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A copy, because waiting gives up the mutex and m_runs may change meanwhile. waitMs
        // counts per run: three busy runs at 500 can take 1500 ms.
        const std::vector<std::shared_ptr<Run>> runs = m_runs;
        for (const auto& run : runs)
            m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return run->done; });
        ended = takeRuns([](const Run& r) { return r.done; });
    }
    for (const auto& run : ended) run->thread.join();
}

int IndexingStandIn::StopIndexing() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_cond.notify_all();
        runs = takeRuns([](const Run&) { return true; });
        for (const auto& run : runs)
            if (!m_cond.wait_for(lock, std::chrono::milliseconds(30000), [&] { return run->done; }))
                KX_LOG_WARNING("IndexingStandIn::StopIndexing: a run is still busy after 30000 ms\n");
    }
    // Joined with the mutex released, since a run needs it to set done.
    for (const auto& run : runs) run->thread.join();
    return 0;
}

void IndexingStandIn::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void IndexingStandIn::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_cond.notify_all();
}
