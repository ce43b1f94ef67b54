#pragma once
// One thread that runs a firmware manager's requests and reports in the order
// they were posted, holding no lock while a job runs (a callback may call back
// into its manager). Destruction runs what is still queued, then joins.
#include <functional>
#include <memory>

class DfuCallbackThread;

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
    std::unique_ptr<DfuCallbackThread> m_thread;
};
