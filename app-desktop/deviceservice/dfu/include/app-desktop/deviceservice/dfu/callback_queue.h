#pragma once
// One thread that runs a firmware manager's requests and reports in the order
// they were posted, holding no lock while a job runs (a callback may call back
// into its manager). Destruction runs what is still queued, then joins.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class DfuCallbackQueue {
public:
    DfuCallbackQueue();
    ~DfuCallbackQueue();
    DfuCallbackQueue(const DfuCallbackQueue&) = delete;
    DfuCallbackQueue& operator=(const DfuCallbackQueue&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void waitIdle();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
