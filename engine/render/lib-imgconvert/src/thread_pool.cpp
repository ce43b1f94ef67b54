/*
 * Runs numbered work items on long-lived threads that sleep between jobs. The controlling thread
 * sets the item count, then run() gives each worker a command, signals its start event and waits
 * on its done event. Workers draw item numbers from a shared counter under the pool lock until
 * none are left, so a slow item does not hold up the others. Stopping uses the same command and
 * start event, followed by a join.
 */
#include "engine/render/lib-imgconvert/thread_pool.h"

#include <unistd.h>

#include "sdk-core/gcore/logger.h"

namespace imgconvert {

namespace {
// The workers run only the scalers' integer loops.
constexpr size_t kPoolStackBytes = 131072;
constexpr int kCommandWork = 1;
constexpr int kCommandStop = 2;
}  // namespace

int processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1)
        return 1;
    return n > THREAD_POOL_MAX ? THREAD_POOL_MAX : static_cast<int>(n);
}

class ThreadPool::Worker : public gcore::Thread {
public:
    explicit Worker(ThreadPool& pool) : m_pool(pool) { setStackSize(kPoolStackBytes); }
    int run(void*) override { return m_pool.workerMain(*this); }

    gcore::AutoResetEvent startEvent;
    gcore::AutoResetEvent doneEvent;
    int command = 0;  // guarded by the pool lock

private:
    ThreadPool& m_pool;
};

ThreadPool::ThreadPool() = default;
ThreadPool::~ThreadPool() { stop(); }

int ThreadPool::create(int count, Routine routine, void* context) {
    // A count below 1 is the caller's programming error.
    if (count < 1 || !routine || !m_workers.empty()) {
        KX_LOG_ERROR("0 < count && count <= THREAD_POOL_MAX");
        return 2;
    }
    if (count > THREAD_POOL_MAX)
        count = THREAD_POOL_MAX;
    m_routine = routine;
    m_context = context;
    {
        gcore::AutoLock lock(m_lock);
        m_remaining = 0;
        m_nextItem = 0;
        // Set before the first thread starts, because workerMain checks its own index against it.
        thread_count = count;
        m_nextThreadIndex = 0;
    }
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>(*this);
        if (!worker->startEvent.isInitialised() || !worker->doneEvent.isInitialised()) {
            KX_LOG_ERROR("event->handle != NULL");
            stop();
            return 1;
        }
        if (worker->start(nullptr) != 0) {
            stop();
            return 1;
        }
        m_workers.push_back(std::move(worker));
    }
    return 0;
}

// Needed before each run(), since the workers use the count up; a second run() without it does no
// items.
void ThreadPool::setWorkCount(int count) {
    gcore::AutoLock lock(m_lock);
    m_remaining = count;
    m_nextItem = 0;
}

int ThreadPool::run() {
    if (m_workers.empty())
        return 1;
    {
        gcore::AutoLock lock(m_lock);
        for (auto& w : m_workers)
            w->command = kCommandWork;
        for (auto& w : m_workers) {
            // Cleared before the start signal, so that a done signal left from earlier cannot end
            // the wait below too soon.
            w->doneEvent.reset();
            w->startEvent.signal();
        }
    }
    int status = 0;
    for (auto& w : m_workers)
        if (w->doneEvent.wait() != 0)
            status = 4;
    return status;
}

void ThreadPool::stop() {
    {
        gcore::AutoLock lock(m_lock);
        for (auto& w : m_workers) {
            w->command = kCommandStop;
            w->startEvent.signal();
        }
    }
    // Joined outside the lock, because a worker needs it to read its stop command; holding it here
    // would deadlock.
    for (auto& w : m_workers)
        w->join();
    m_workers.clear();
    gcore::AutoLock lock(m_lock);
    thread_count = 0;
}

int ThreadPool::workerMain(Worker& worker) {
    {
        gcore::AutoLock lock(m_lock);
        const int thread_index = m_nextThreadIndex++;
        if (!(0 <= thread_index && thread_index < thread_count))
            KX_LOG_ERROR("0 <= thread_index && thread_index < pool->thread_count");
    }
    for (;;) {
        if (worker.startEvent.wait() != 0)
            return 4;
        int command;
        {
            gcore::AutoLock lock(m_lock);
            command = worker.command;
            worker.command = 0;
            worker.startEvent.reset();
        }
        if (command != kCommandWork)
            return 0;
        for (;;) {
            int item;
            {
                gcore::AutoLock lock(m_lock);
                // Count and number change under one lock hold, so each of the items 0 to count - 1
                // goes to exactly one worker.
                if (m_remaining <= 0)
                    break;
                --m_remaining;
                item = m_nextItem++;
            }
            m_routine(m_context, item);
        }
        gcore::AutoLock lock(m_lock);
        // This clears whatever command is pending, so stop() must not overlap a run(): its command
        // could be lost and the join would not return.
        worker.command = 0;
        worker.startEvent.reset();
        worker.doneEvent.reset();
        worker.doneEvent.signal();
    }
}

}  // namespace imgconvert
