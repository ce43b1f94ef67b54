/*
 * Runs callbacks after an interval, each on its own detached thread. AddTask stores an entry, the
 * timer thread calls Tick once per period, and Tick hands overdue callbacks to invoke, which
 * records a run until its callback ends. RemoveTask and the destructor wait on the condition
 * variable for those records to disappear. The shared State is held by each run too, so a thread
 * that is just finishing still has a valid mutex and condition variable.
 */
#include "app-desktop/updateservice/task_scheduler.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "sdk-core/gcore/logger.h"

// The mutex guards the entries, the runs, the counters and the running flag. One condition
// variable serves all waiters, so each wait needs its own predicate.
struct TaskScheduler::State {
    struct Entry {
        ScheduledTask task;
        TimePoint addedAt;
        TimePoint dueAt;
    };
    // One callback run that has been started and not yet ended.
    struct Run {
        uint64_t taskId;
        // Tells apart several runs of one task, which can overlap when a callback takes longer
        // than its interval.
        uint64_t token;
        std::thread::id thread;  // set once the run's thread is going
    };

    mutable std::mutex mutex;
    std::condition_variable cond;
    bool running = true;
    Clock clock;
    std::map<uint64_t, Entry> entries;
    std::vector<Run> runs;
    // Ids start at 1 because invoke uses 0 for callbacks that belong to no task.
    uint64_t nextTaskId = 1;
    uint64_t nextRunToken = 1;

    // Call with the mutex held. Runs on the calling thread are left out, so a callback can remove
    // its own task without waiting for itself. A run whose thread has not started yet holds an
    // empty id, which equals no live thread, and so it counts.
    bool hasRunsOf(uint64_t taskId, bool allTasks) const {
        for (const Run& r : runs)
            if ((allTasks || r.taskId == taskId) && r.thread != std::this_thread::get_id()) return true;
        return false;
    }
};

namespace {

std::chrono::seconds secondsOf(int64_t s) { return std::chrono::seconds(s); }

}  // namespace

TaskScheduler::TaskScheduler() : TaskScheduler(Options()) {}

TaskScheduler::TaskScheduler(Options options)
    : m_state(std::make_shared<State>()), m_tickPeriod(options.tickPeriod) {
    m_state->clock = options.clock ? options.clock : [] { return std::chrono::steady_clock::now(); };
    // Started last, because the thread reads the clock at once. Without the timer, entries become
    // due only through direct calls to Tick.
    if (options.startTimer) m_timer = std::thread([this] { TimerThread(); });
}

TaskScheduler::~TaskScheduler() {
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->running = false;
        m_state->entries.clear();
    }
    // The timer thread is joined before waiting for runs, since a Tick in progress can still start
    // some. Only after the join is the list of runs final as far as the timer is concerned.
    m_state->cond.notify_all();
    if (m_timer.joinable()) m_timer.join();
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->cond.wait(lock, [this] { return !m_state->hasRunsOf(0, true); });
}

TaskScheduler& TaskScheduler::Instance() {
    static TaskScheduler instance;
    return instance;
}

bool TaskScheduler::AddTask(const ScheduledTask& task, uint64_t* taskId) {
    // A task without a callback is refused too: it could only throw on every run, a thread and an
    // "Unhandled exception" line per due tick, for ever.
    if (task.intervalSeconds < kMinimumIntervalSeconds || !task.callback) return false;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        if (!m_state->running) {
            KX_LOG_NOISE("%s: Failed to add task.", "TaskScheduler::AddTask");
            return false;
        }
        const TimePoint now = m_state->clock();
        id = m_state->nextTaskId++;
        m_state->entries[id] = State::Entry{task, now, now + secondsOf(task.intervalSeconds)};
        KX_LOG_NOISE("%s: Task added sucessfully.", "TaskScheduler::AddTask");
    }
    // Written before the first run starts, so the callback can already read its own id. On refusal
    // *taskId is left untouched.
    if (taskId) *taskId = id;
    // Called after the lock is released, because invoke takes the same non-recursive mutex. The
    // stored due time already lies one interval ahead.
    if (task.kind == ScheduledTask::RunNowAndRepeat) invoke(id, task.callback);
    return true;
}

// Erasing the entry hides the task from later ticks, then the call blocks until its recorded runs
// end. A caller must not hold a lock that the callback needs, or both would wait for ever.
void TaskScheduler::RemoveTask(uint64_t taskId) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->entries.erase(taskId);
    m_state->cond.wait(lock, [&] { return !m_state->hasRunsOf(taskId, false); });
}

void TaskScheduler::InvokeCallback(const std::function<void()>& callback) { invoke(0, callback); }

void TaskScheduler::invoke(uint64_t taskId, const std::function<void()>& callback) {
    KX_LOG_NOISE("%s: Calling callback in a separated thread...", "TaskScheduler::InvokeCallback");
    std::shared_ptr<State> state = m_state;
    uint64_t token = 0;
    {
        std::lock_guard<std::mutex> g(state->mutex);
        token = state->nextRunToken++;
        // Recorded before the thread exists, so a waiter counts the run even if its thread has not
        // begun.
        state->runs.push_back(State::Run{taskId, token, std::thread::id()});
    }
    auto finish = [state, token] {
        {
            std::lock_guard<std::mutex> g(state->mutex);
            for (auto it = state->runs.begin(); it != state->runs.end(); ++it)
                if (it->token == token) {
                    state->runs.erase(it);
                    break;
                }
        }
        state->cond.notify_all();
    };
    try {
        std::thread([state, token, callback, finish] {
            {
                std::lock_guard<std::mutex> g(state->mutex);
                for (State::Run& r : state->runs)
                    if (r.token == token) r.thread = std::this_thread::get_id();
            }
            KX_LOG_NOISE("%s: Calling callback from a separated thread...", "TaskScheduler::InvokeCallback");
            try {
                // An exception leaving a thread function would terminate the process. Catching it
                // also makes sure that finish is reached and waiters wake up.
                callback();
            } catch (...) {
                KX_LOG_ERROR("%s: Unhandled exception found while executing task callback...",
                             "TaskScheduler::InvokeCallback");
            }
            finish();
        }).detach();
    } catch (const std::exception& e) {
        // Said: a run without a thread would otherwise be lost without a trace.
        KX_LOG_ERROR("%s: no thread for the callback: %s\n", "TaskScheduler::InvokeCallback", e.what());
        // No thread will end this run, so its record must go here; otherwise RemoveTask and the
        // destructor would wait for ever.
        finish();
    }
}

void TaskScheduler::Tick() {
    std::vector<std::pair<uint64_t, std::function<void()>>> due;
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        const TimePoint now = m_state->clock();
        KX_LOG_NOISE("%s: Timer tick, task count: %d", "TaskScheduler::TimerThread",
                     static_cast<int>(m_state->entries.size()));
        for (auto it = m_state->entries.begin(); it != m_state->entries.end();) {
            State::Entry& e = it->second;
            // An entry whose due time equals now is not yet overdue and waits for a later tick.
            if (e.dueAt >= now) {
                ++it;
                continue;
            }
            due.emplace_back(it->first, e.task.callback);
            if (e.task.kind == ScheduledTask::RunOnceLater) {
                it = m_state->entries.erase(it);
            } else {
                // Counted from now, not from the old due time, so missed intervals are not made
                // up: with an interval of 60, a task due at 60 but ticked at 75 is next due at
                // 135.
                e.dueAt = now + secondsOf(e.task.intervalSeconds);
                ++it;
            }
        }
    }
    // Started once the lock is released (as AddTask's first run is): starting a thread under it
    // changes nothing anyone sees, and the new run registers itself under the same lock.
    for (const auto& d : due) invoke(d.first, d.second);
}

size_t TaskScheduler::taskCount() const {
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->entries.size();
}

void TaskScheduler::TimerThread() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    while (m_state->running) {
        // Tick locks the mutex itself, so it has to be free here. The first tick comes at once,
        // before any waiting.
        lock.unlock();
        Tick();
        lock.lock();
        // Ended runs notify this condition variable as well; the predicate sends the thread back
        // to sleep for the rest of the period unless the scheduler is stopping.
        m_state->cond.wait_for(lock, m_tickPeriod, [this] { return !m_state->running; });
    }
}
