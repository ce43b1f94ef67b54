#include "sdk-core/gcore/sync.h"

#include <time.h>

namespace gcore {

namespace {

int64_t monotonicMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits on cond until ready() holds or ms milliseconds passed; the caller
// holds mutex. Spurious wake-ups only shorten the remaining time.
template <class Ready>
int waitUntilReady(Condition& cond, Mutex& mutex, int ms, Ready ready) {
    const int64_t deadline = ms < 0 ? -1 : monotonicMillis() + ms;
    while (!ready()) {
        if (deadline < 0) {
            if (cond.wait(mutex) != 0) return 1;
            continue;
        }
        const int64_t left = deadline - monotonicMillis();
        if (left <= 0) return GCORE_TIMEDOUT;
        const int r = cond.timedWait(mutex, int(left));
        if (r != 0 && r != GCORE_TIMEDOUT) return 1;
    }
    return 0;
}

}  // namespace

int AutoResetEvent::signal() {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    m_signalled = true;
    m_cond.signal();
    return 0;
}

int AutoResetEvent::reset() {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    m_signalled = false;
    return 0;
}

int AutoResetEvent::wait() { return timedWait(-1); }

int AutoResetEvent::timedWait(int ms) {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    const int r = waitUntilReady(m_cond, m_mutex, ms, [this] { return m_signalled; });
    if (r == 0) m_signalled = false;
    return r;
}

int ManualResetEvent::signal() {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    m_signalled = true;
    m_cond.broadcast();
    return 0;
}

int ManualResetEvent::reset() {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    m_signalled = false;
    return 0;
}

bool ManualResetEvent::isSignalled() const {
    AutoLock hold(m_mutex);
    return m_signalled;
}

int ManualResetEvent::wait() { return timedWait(-1); }

int ManualResetEvent::timedWait(int ms) {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    return waitUntilReady(m_cond, m_mutex, ms, [this] { return m_signalled; });
}

Semaphore::Semaphore(long initialCount, long maximumCount) {
    m_valid = maximumCount > 0 && initialCount >= 0 && initialCount <= maximumCount;
    if (m_valid) {
        m_count = initialCount;
        m_maximum = maximumCount;
    }
}

int Semaphore::release(long count) {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    if (count < 1 || count > m_maximum - m_count) return 2;
    m_count += count;
    if (count == 1)
        m_cond.signal();
    else
        m_cond.broadcast();
    return 0;
}

int Semaphore::wait() { return timedWait(-1); }

int Semaphore::timedWait(int ms) {
    if (!isInitialised()) return 1;
    AutoLock hold(m_mutex);
    const int r = waitUntilReady(m_cond, m_mutex, ms, [this] { return m_count > 0; });
    if (r == 0) --m_count;
    return r;
}

long Semaphore::count() const {
    AutoLock hold(m_mutex);
    return m_count;
}

}  // namespace gcore
