#pragma once
// The camera state machine's watch threads: the battery-level refresher of an
// MTP camera and the two firmware-update time-outs. Each checks its abort
// request every 100 ms on an injectable steady clock. The owner requests the
// abort before it joins; the destructor does both. Started once, never
// restarted; IsFinished tells the owner that the body has returned.
#include <atomic>
#include <chrono>
#include <memory>

#include "sdk-core/gcore/thread.h"

namespace KavexDeviceService {

class CameraStateMachineObj;

// The time source of the watch threads; tests step it without waiting. It is a
// steady clock, not the wall clock: a computer clock set back would hold a
// time-out off, one set forward would fire it at once.
class WatchClock {
public:
    virtual ~WatchClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// steady_clock and a real sleep.
std::shared_ptr<WatchClock> SystemWatchClock();

// The abort request, finished flag and machine pointer are fields of each of
// RebootTimeoutThread, FirmwareCompletionTimeoutThread and
// RefreshBatteryLevelThread; they live in this base, with the clock all three
// share, and the two time-outs share one run (FirmwareTimeoutThread), since
// they differ only in their limit, code and texts.
class WatchThread : public gcore::Thread {
public:
    static constexpr std::chrono::milliseconds kCheckInterval{100};

    // machine is not owned; a null clock is the system clock.
    WatchThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock);
    // Requests the abort and joins.
    ~WatchThread() override;

    void RequestAbort() { m_abort.store(true); }
    bool IsAbortRequested() const { return m_abort.load(); }
    bool IsFinished() const { return m_finished.load(); }
    // Requests the abort, then waits for the body.
    void AbortAndJoin();

protected:
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_finished{false};
    CameraStateMachineObj* m_machine;
    std::shared_ptr<WatchClock> m_clock;
};

// Ends a firmware update that the camera does not finish in time. It expires
// once the whole seconds elapsed since the start reach the limit (or, strict,
// exceed it) and then makes one call to the machine with its error code.
class FirmwareTimeoutThread : public WatchThread {
public:
    struct Limits {
        int seconds;
        bool strict;  // expire only after more than `seconds`
        uint32_t errorCode;
        const char* startLog;  // takes one %d
        int startLogValue;
        const char* abortLog;
        const char* expiryLog;
    };
    // The time counts from construction, not from when the thread first runs: the
    // owner starts it at once, and the limit then does not hang on the scheduler.
    FirmwareTimeoutThread(CameraStateMachineObj* machine, Limits limits, std::shared_ptr<WatchClock> clock);
    int run(void* arg) override;

private:
    const Limits m_limits;
    const std::chrono::steady_clock::time_point m_start;
};

// 20 s after the camera was told to reboot; code 11055.
class RebootTimeoutThread : public FirmwareTimeoutThread {
public:
    static constexpr int kSeconds = 20;
    static constexpr uint32_t kErrorCode = 11055;
    explicit RebootTimeoutThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock = nullptr);
};

// More than 8 minutes for the camera to come back with the new firmware; code 11027.
class FirmwareCompletionTimeoutThread : public FirmwareTimeoutThread {
public:
    static constexpr int kSeconds = 480;
    static constexpr uint32_t kErrorCode = 11027;
    explicit FirmwareCompletionTimeoutThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock = nullptr);
};

// Asks the camera for its battery level every BatteryCheckFrequency seconds
// (30 when that is unset or below 1); the first read comes one full cycle
// after the start. Runs until aborted.
class RefreshBatteryLevelThread : public WatchThread {
public:
    static constexpr int kDefaultChecks = 300;
    explicit RefreshBatteryLevelThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock = nullptr);
    int run(void* arg) override;
    // Checks of 100 ms per cycle for a BatteryCheckFrequency value.
    static int ChecksPerCycle(int batteryCheckFrequency);
};

}  // namespace KavexDeviceService
