#pragma once
// A fixed set of worker threads that share one job's work items. One
// controlling thread creates, runs and stops the pool; workers take items
// under the pool lock and do them outside it.
#include <memory>
#include <vector>

#include "sdk-core/gcore/sync.h"

namespace imgconvert {

constexpr int THREAD_POOL_MAX = 32;

// Processors online, 1..THREAD_POOL_MAX.
int processorCount();

class ThreadPool {
public:
    // Does one work item; called on a worker thread.
    using Routine = void (*)(void* context, int item);

    ThreadPool();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts count threads (above THREAD_POOL_MAX: that many). 0 when started;
    // 2 for a count below 1 or an existing pool, 1 when a thread or event
    // could not be made (nothing is left running then).
    int create(int count, Routine routine, void* context);
    void setWorkCount(int count);
    // Wakes every worker and returns when all work items are done.
    int run();
    // Ends and joins every worker; the pool can be created again.
    void stop();
    int threadCount() const { return static_cast<int>(m_workers.size()); }

private:
    class Worker;
    // A worker's life: 0 when told to stop, 4 when its start wait fails.
    int workerMain(Worker& worker);

    gcore::Mutex m_lock;
    std::vector<std::unique_ptr<Worker>> m_workers;
    Routine m_routine = nullptr;
    void* m_context = nullptr;
    int thread_count = 0;      // the threads created; guarded by m_lock
    int m_nextThreadIndex = 0; // each new worker takes its index here; guarded by m_lock
    int m_remaining = 0;  // guarded by m_lock
    int m_nextItem = 0;   // guarded by m_lock
};

}  // namespace imgconvert
