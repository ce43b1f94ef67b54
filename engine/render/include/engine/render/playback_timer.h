#pragma once
// Where the player controller gets its periodic timers and its clock. The
// system source runs each timer as a gcore periodic timer and reads the
// monotonic clock; tests give a source of their own that fires ticks and
// moves time when the test says so.
//
// Thread-safety: every operation may be called from any thread. After
// stopTimer returns no callback of that timer runs any more; stopTimer is
// never called from inside a callback.
#include <cstdint>
#include <map>
#include <memory>

#include "sdk-core/gcore/thread.h"

namespace gcore {
class PeriodicTimer;
}

class TRMediaPlayerTimerSource {
public:
    using Callback = void (*)(void* user);
    virtual ~TRMediaPlayerTimerSource() = default;
    // A timer calling callback(user) every periodNs nanoseconds; its id, or
    // 0 when it cannot be made (a period of 0 included).
    virtual uint32_t startTimer(uint64_t periodNs, Callback callback, void* user) = 0;
    virtual void stopTimer(uint32_t id) = 0;
    // Microseconds on a clock that never goes back.
    virtual uint64_t nowMicroseconds() = 0;
};

class TRMediaPlayerSystemTimerSource : public TRMediaPlayerTimerSource {
public:
    TRMediaPlayerSystemTimerSource();
    ~TRMediaPlayerSystemTimerSource() override;
    TRMediaPlayerSystemTimerSource(const TRMediaPlayerSystemTimerSource&) = delete;
    TRMediaPlayerSystemTimerSource& operator=(const TRMediaPlayerSystemTimerSource&) = delete;

    uint32_t startTimer(uint64_t periodNs, Callback callback, void* user) override;
    void stopTimer(uint32_t id) override;
    uint64_t nowMicroseconds() override;

private:
    gcore::Mutex m_lock;  // guards m_timers and m_nextId
    std::map<uint32_t, std::unique_ptr<gcore::PeriodicTimer>> m_timers;
    uint32_t m_nextId = 1;
};
