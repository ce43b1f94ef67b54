#pragma once
// Results of the export jobs the media service waits for, kept by job id: a
// status of another job, or of a job nobody waits for any more, ends no wait.
// Thread-safe: results arrive on bus threads, waits run on request threads.
// These stand for the result code, text, lock and condition that KXMediaService
// holds; they live apart because a result is kept per job, not one for all.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class JobResults {
public:
    static constexpr int kTimedOut = -2;
    static constexpr int kStopping = -5;

    // Registers a job before it is sent, so an immediate answer is kept.
    void expect(const std::string& jobId);
    // Stores the result of an awaited job; false (nothing changes) for any
    // other id or when the job already has its result.
    bool complete(const std::string& jobId, int code);
    // Waits until the job's result arrives or the deadline passes, then
    // forgets the job: its result, kTimedOut, or kStopping when the service
    // stopped after the job was expected (kTimedOut when it had stopped before).
    int wait(const std::string& jobId, std::chrono::steady_clock::time_point deadline);
    void forget(const std::string& jobId);
    // Ends the waits of the jobs whose id begins with the prefix and that have
    // no result yet, with this code; later jobs wait as usual.
    void endWaits(const std::string& idPrefix, int code);
    // Ends every wait; later waits end at once.
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<std::string, int> m_jobs;  // job id -> result, kPending until it arrives
    bool m_stopping = false;
};
