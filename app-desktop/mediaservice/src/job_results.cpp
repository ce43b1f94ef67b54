/*
 * Lets one thread wait for the result code of a job that another thread reports, matched by job
 * id. An id must be registered with expect before its result can arrive, since complete ignores
 * unknown ids. An early result stays in the map until wait collects it or forget drops it.
 */
#include "app-desktop/mediaservice/job_results.h"

#include <climits>

namespace {
constexpr int kPending = INT_MIN;
}

void JobResults::expect(const std::string& jobId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs[jobId] = kPending;
}

bool JobResults::complete(const std::string& jobId, int code) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_jobs.find(jobId);
        // The first result wins; a late one, after a timeout has erased the entry, gets false.
        if (it == m_jobs.end() || it->second != kPending) return false;
        it->second = code;
    }
    m_cond.notify_all();
    return true;
}

int JobResults::wait(const std::string& jobId, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_jobs.find(jobId);
    if (it == m_jobs.end()) return kTimedOut;
    if (m_stopping && it->second == kPending) {
        m_jobs.erase(it);
        return kTimedOut;
    }
    // Spurious and foreign wake-ups loop back until this job's result or the deadline.
    m_cond.wait_until(lock, deadline, [&] { return m_stopping || it->second != kPending; });
    const int rc = it->second != kPending ? it->second : m_stopping ? kStopping : kTimedOut;
    m_jobs.erase(it);
    return rc;
}

void JobResults::forget(const std::string& jobId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.erase(jobId);
}

void JobResults::endWaits(const std::string& idPrefix, int code) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty prefix matches every pending job; results already stored are kept.
        for (auto& job : m_jobs)
            if (job.second == kPending && job.first.compare(0, idPrefix.size(), idPrefix) == 0) job.second = code;
    }
    m_cond.notify_all();
}

void JobResults::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // A job sent before the stop whose sender has not begun to wait yet is
        // stopped too, not timed out.
        for (auto& job : m_jobs)
            if (job.second == kPending) job.second = kStopping;
    }
    m_cond.notify_all();
}
