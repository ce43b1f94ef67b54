#pragma once
// Timer for the update service's once-only and periodic work. One timer thread
// looks at the tasks once per tick (600 s); a task runs at the first tick after
// it became due, each run on a thread of its own, so a slow callback never holds
// the timer or another task. Due times are on the monotonic clock: a change of
// the wall clock moves nothing.
//
// Thread-safety: every method may be called from any thread. The entries and
// the run counts live in one shared state under its mutex; callbacks never run
// under it, nor on the timer thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

struct ScheduledTask {
    // Any other kind value behaves like RepeatLater.
    enum Kind : int32_t { RunNowAndRepeat = 0, RunOnceLater = 1, RepeatLater = 2 };

    std::function<void()> callback;
    int32_t kind = RepeatLater;
    // The period, or for RunOnceLater the delay.
    int64_t intervalSeconds = 0;
};

class TaskScheduler {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int64_t kTickSeconds = 600;
    // Half a tick: a shorter interval could not be honoured.
    static constexpr int64_t kMinimumIntervalSeconds = kTickSeconds / 2;

    // {} gives the process's scheduler: the steady clock and a timer thread
    // ticking every kTickSeconds. Tests pass their own clock and no timer, and
    // call Tick() themselves.
    struct Options {
        Clock clock;
        bool startTimer = true;
        std::chrono::milliseconds tickPeriod{kTickSeconds * 1000};
    };

    TaskScheduler();
    explicit TaskScheduler(Options options);
    // Stops the timer thread and waits for every callback still running.
    virtual ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // The process-wide scheduler, made on first use; lives until the process ends.
    static TaskScheduler& Instance();
    // The given scheduler, or the process's own when none was given.
    static TaskScheduler& InstanceOr(TaskScheduler* given) { return given ? *given : Instance(); }

    // Schedules a copy of the task. False (and nothing scheduled) when its
    // interval is below kMinimumIntervalSeconds or it has no callback. A
    // RunNowAndRepeat task also runs at once. *taskId names the task for RemoveTask.
    bool AddTask(const ScheduledTask& task, uint64_t* taskId = nullptr);
    // Forgets the task and waits until its runs in progress have ended, so its
    // owner can be destroyed afterwards. A run on the calling thread is not waited for.
    void RemoveTask(uint64_t taskId);
    // Runs the callback on a new detached thread; an exception it throws is logged.
    void InvokeCallback(const std::function<void()>& callback);
    // One look at the tasks: every task due before now runs; a RunOnceLater task
    // is then gone, any other is next due one interval after now.
    void Tick();
    size_t taskCount() const;

    struct State;

private:
    void invoke(uint64_t taskId, const std::function<void()>& callback);
    void TimerThread();

    std::shared_ptr<State> m_state;
    std::chrono::milliseconds m_tickPeriod;
    std::thread m_timer;
};
