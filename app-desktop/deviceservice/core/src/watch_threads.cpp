#include "app-desktop/deviceservice/core/watch_threads.h"

#include <thread>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "sdk-core/gcore/logger.h"

namespace KavexDeviceService {

namespace {

class SteadyWatchClock : public WatchClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// The time-outs' texts carry their own level tag and at most one %d.
void printWatchLine(int level, const char* format, int value) {
    if (gcore::Logger* logger = gcore::Logger::getInstance())
        gcore::Logger::print(logger, gcore::kLogCategory, level, format, value);
}

}  // namespace

std::shared_ptr<WatchClock> SystemWatchClock() {
    static const std::shared_ptr<WatchClock> clock = std::make_shared<SteadyWatchClock>();
    return clock;
}

WatchThread::WatchThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock)
    : m_machine(machine), m_clock(clock ? std::move(clock) : SystemWatchClock()) {}

WatchThread::~WatchThread() { AbortAndJoin(); }

void WatchThread::AbortAndJoin() {
    m_abort.store(true);
    join();
}

FirmwareTimeoutThread::FirmwareTimeoutThread(CameraStateMachineObj* machine, Limits limits,
                                             std::shared_ptr<WatchClock> clock)
    : WatchThread(machine, std::move(clock)), m_limits(limits), m_start(m_clock->now()) {}

int FirmwareTimeoutThread::run(void*) {
    const auto start = m_start;
    printWatchLine(gcore::kLogInfo, m_limits.startLog, m_limits.startLogValue);
    for (;;) {
        m_clock->sleepFor(kCheckInterval);
        if (m_abort.load()) {
            printWatchLine(gcore::kLogInfo, m_limits.abortLog, 0);
            break;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_clock->now() - start).count();
        if (m_limits.strict ? elapsed > m_limits.seconds : elapsed >= m_limits.seconds) {
            printWatchLine(gcore::kLogWarning, m_limits.expiryLog, 0);
            if (m_machine) m_machine->FirmwareUpdateTimedOut(m_limits.errorCode);
            break;
        }
    }
    m_finished.store(true);
    return 0;
}

RebootTimeoutThread::RebootTimeoutThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock)
    : FirmwareTimeoutThread(machine,
                            {kSeconds, false, kErrorCode, "   [INFO]: Reboot Timeout: Starting Thread (%d seconds)\n",
                             kSeconds, "   [INFO]: Reboot Timeout: Aborted\n",
                             "[WARNING]: Reboot Timeout: Cancelling camera operations!\n"},
                            std::move(clock)) {
    setThreadName("RebootTimeout");
}

FirmwareCompletionTimeoutThread::FirmwareCompletionTimeoutThread(CameraStateMachineObj* machine,
                                                                 std::shared_ptr<WatchClock> clock)
    : FirmwareTimeoutThread(machine,
                            {kSeconds, true, kErrorCode,
                             "   [INFO]: Firmware Completion Timeout: Starting Thread (%d minutes)\n", kSeconds / 60,
                             "   [INFO]: Firmware Completion Timeout: Aborted\n",
                             "[WARNING]: Firmware Completion Timeout: Triggering update error!\n"},
                            std::move(clock)) {
    setThreadName("FwCompletionTimeout");
}

RefreshBatteryLevelThread::RefreshBatteryLevelThread(CameraStateMachineObj* machine, std::shared_ptr<WatchClock> clock)
    : WatchThread(machine, std::move(clock)) {
    setThreadName("BatteryRefresh");
}

int RefreshBatteryLevelThread::ChecksPerCycle(int batteryCheckFrequency) {
    constexpr int kMaxSeconds = 24 * 3600;  // keeps the check count far from overflow
    if (batteryCheckFrequency < 1) return kDefaultChecks;
    return (batteryCheckFrequency > kMaxSeconds ? kMaxSeconds : batteryCheckFrequency) * 10;
}

int RefreshBatteryLevelThread::run(void*) {
    const int checks = ChecksPerCycle(m_machine ? m_machine->BatteryCheckFrequency() : -1);
    KX_LOG_INFO("Battery Refresh: Starting Thread (%d ms in %d checks @ 100 ms)\n", checks * 100, checks);
    for (;;) {
        for (int i = 0; i < checks; ++i) {
            m_clock->sleepFor(kCheckInterval);
            if (m_abort.load()) {
                KX_LOG_INFO("Battery Refresh: thread aborted\n");
                m_finished.store(true);
                return 0;
            }
        }
        if (m_machine) m_machine->RefreshBatteryLevel();
    }
}

}  // namespace KavexDeviceService
