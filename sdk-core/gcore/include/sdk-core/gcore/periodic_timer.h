#pragma once
// A periodic timer on its own thread: a timerfd on CLOCK_MONOTONIC with a
// period in nanoseconds whose callback runs once for every period that
// passed, so a late thread catches up instead of losing ticks.
//
// Thread-safety: start, stop and the queries may be called from any thread
// but not concurrently on one object. The callback runs on the timer's
// thread; stop() called from inside the callback ends the timer after that
// callback returns (the thread is joined by the next start or the destructor).
#include <stdint.h>

#include <atomic>
#include <chrono>

namespace gcore {

class PeriodicTimer {
public:
    using Callback = void (*)(void* user);

    PeriodicTimer();
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Calls callback(user) every periodMs milliseconds, the first time one
    // period from now. Stops a running timer first. 0 when running, 2 for a
    // period of 0 or a null callback, 4 from inside the callback, 5 when the
    // timer or its thread cannot be made.
    int start(std::chrono::nanoseconds period, Callback callback, void* user);
    int start(unsigned periodMs, Callback callback, void* user) {
        return start(std::chrono::milliseconds(periodMs), callback, user);
    }
    // After it returns (on any other thread) no callback runs any more.
    void stop();
    bool isRunning() const { return m_running.load(); }
    unsigned periodMs() const { return unsigned(m_periodNs / 1000000); }
    uint64_t periodNs() const { return m_periodNs; }
    // Periods the kernel counted since start (the callbacks delivered equal
    // this once the thread has caught up).
    uint64_t expirations() const { return m_expirations.load(); }
    // Callbacks delivered since start.
    uint64_t callbacks() const { return m_callbacks.load(); }

private:
    struct Worker;
    void join();
    void loop();

    Worker* m_worker = nullptr;
    int m_timerFd = -1;
    int m_stopFd = -1;
    uint64_t m_periodNs = 0;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_expirations{0};
    std::atomic<uint64_t> m_callbacks{0};
};

}  // namespace gcore
