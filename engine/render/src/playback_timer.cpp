/*
 * Runs periodic callbacks, each on a timer of its own known by a nonzero id, and supplies a steady
 * clock in microseconds. The lock guards the id map only; timers are taken out of the map under it
 * and stopped after it is released.
 */
#include "engine/render/playback_timer.h"

#include <chrono>
#include <new>

#include "sdk-core/gcore/periodic_timer.h"

TRMediaPlayerSystemTimerSource::TRMediaPlayerSystemTimerSource() = default;

TRMediaPlayerSystemTimerSource::~TRMediaPlayerSystemTimerSource() {
    std::map<uint32_t, std::unique_ptr<gcore::PeriodicTimer>> timers;
    {
        gcore::AutoLock hold(m_lock);
        timers.swap(m_timers);
    }
    for (auto& [id, timer] : timers) timer->stop();
}

uint32_t TRMediaPlayerSystemTimerSource::startTimer(uint64_t periodNs, Callback callback, void* user) {
    if (periodNs == 0 || !callback) return 0;
    std::unique_ptr<gcore::PeriodicTimer> timer(new (std::nothrow) gcore::PeriodicTimer());
    // The timer runs before it has an id, so the first callback may come before startTimer
    // returns.
    if (!timer || timer->start(std::chrono::nanoseconds(periodNs), callback, user) != 0) return 0;
    gcore::AutoLock hold(m_lock);
    uint32_t id = m_nextId++;
    // 0 means failure to the caller, so it is skipped when the counter yields it.
    if (id == 0) id = m_nextId++;
    m_timers[id] = std::move(timer);
    return id;
}

void TRMediaPlayerSystemTimerSource::stopTimer(uint32_t id) {
    std::unique_ptr<gcore::PeriodicTimer> timer;
    {
        gcore::AutoLock hold(m_lock);
        auto it = m_timers.find(id);
        if (it == m_timers.end()) return;
        timer = std::move(it->second);
        m_timers.erase(it);
    }
    // Stopped outside the lock: a callback still running must not wait for it.
    timer->stop();
}

// Useful for differences between two readings only, as a steady clock has no fixed relation to the
// time of day.
uint64_t TRMediaPlayerSystemTimerSource::nowMicroseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
