#pragma once
// Wake-up primitives over a gcore mutex and a condition on the monotonic
// clock. Both are thread-safe. An object whose mutex or condition could not
// be made is not initialised: isInitialised() is false and every call
// answers 1 without blocking.
#include "sdk-core/gcore/thread.h"

namespace gcore {

// One signal releases one waiter (or the next wait when nobody waits yet);
// the event then resets itself.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    bool isInitialised() const { return m_mutex.native() && m_cond.valid(); }
    int signal();
    // Clears a signal nobody took yet.
    int reset();
    // Blocks until signalled; consumes the signal.
    int wait();
    // 0 when signalled, GCORE_TIMEDOUT after ms milliseconds.
    int timedWait(int ms);

private:
    mutable Mutex m_mutex;
    Condition m_cond;
    bool m_signalled = false;
};

// Stays signalled until reset: one signal releases every waiter, present
// and future (a paused export waits on one between frames).
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : m_signalled(signalled) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    bool isInitialised() const { return m_mutex.native() && m_cond.valid(); }
    int signal();
    int reset();
    bool isSignalled() const;
    // Blocks while reset; leaves the event as it is.
    int wait();
    // 0 when signalled, GCORE_TIMEDOUT after ms milliseconds.
    int timedWait(int ms);

private:
    mutable Mutex m_mutex;
    Condition m_cond;
    bool m_signalled;
};

// A counting semaphore: release adds to the count (never past the maximum),
// wait takes one, blocking while the count is 0.
class Semaphore {
public:
    static constexpr long kMaximumCount = 2147483647;
    explicit Semaphore(long initialCount = 0, long maximumCount = kMaximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    bool isInitialised() const { return m_mutex.native() && m_cond.valid() && m_valid; }
    // 2 for a count below 1 or one that would pass the maximum (nothing added).
    int release(long count = 1);
    int wait();
    // 0 when a unit was taken, GCORE_TIMEDOUT after ms milliseconds.
    int timedWait(int ms);
    long count() const;

private:
    mutable Mutex m_mutex;
    Condition m_cond;
    long m_count = 0;
    long m_maximum = kMaximumCount;
    bool m_valid = false;
};

}  // namespace gcore
