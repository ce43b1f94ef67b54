#pragma once
// Recording stand-ins for the device service core's tests: a send delegate
// that keeps each message's text, a camera that records requests, a camera
// state machine that records the workers' and watch threads' calls, and a
// watch clock that steps without waiting.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/watch_threads.h"
#include "sdk-core/msgbus/msg_base.h"

namespace devcoretest {

struct SentMessage {
    std::string text;
    int retain;
};

class RecordingSend : public IDeviceServiceClientSendDelegate {
public:
    void SendMessage(KXMessageBus::KXMsgBase* message, int retain) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        sent.push_back({message->serialize(), retain});
    }
    std::vector<SentMessage> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<SentMessage> out;
        out.swap(sent);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<SentMessage> sent;
};

class RecordingCamera : public KavexDevice::KXCamera {
public:
    void DeleteFiles(std::vector<KavexDevice::KXCameraItem*> items) override {
        ++deleteCalls;
        deleted.clear();
        for (auto* i : items) deleted.push_back(i->GetName());
    }
    void DownloadFileToURI(KavexDevice::KXCameraItem* item, KavexFileURI folder, const std::string& name) override {
        downloads.push_back(item);
        targets.push_back(folder ? folder->withChild(name)->getAbsolutePath() : std::string());
    }
    void PrepareRefresh() override { ++refreshes; }
    void LoadStorageInfo() override { ++storageLoads; }
    void LoadDeviceInfo() override { ++deviceInfoLoads; }
    bool IsPTP() const override { return ptp; }
    bool IsWritable() const override { return writable; }

    int deleteCalls = 0;
    std::vector<std::string> deleted;
    std::vector<KavexDevice::KXCameraItem*> downloads;
    std::vector<std::string> targets;  // where each download was to go
    int refreshes = 0;
    int storageLoads = 0;
    int deviceInfoLoads = 0;
    bool ptp = true;
    bool writable = true;
};

// A camera's clock text ("YYYYMMDDThhmmss") of a time, in local time.
inline std::string cameraClockText(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
    return text;
}

inline std::unique_ptr<KavexDevice::KXCameraFileWin> makeItem(const std::string& name, uint64_t size = 0) {
    auto item = std::make_unique<KavexDevice::KXCameraFileWin>();
    item->SetName(name);
    item->SetSize(size);
    return item;
}

// A steady clock that advances by each sleep; onSleep sees the new time.
class SteppingClock : public KavexDeviceService::WatchClock {
public:
    std::chrono::steady_clock::time_point now() override { return m_start + m_elapsed.load(); }
    void sleepFor(std::chrono::milliseconds d) override {
        m_elapsed.store(m_elapsed.load() + d);
        ++sleeps;
        if (onSleep) onSleep(m_elapsed.load());
    }
    std::chrono::milliseconds elapsed() const { return m_elapsed.load(); }

    std::function<void(std::chrono::milliseconds)> onSleep;
    std::atomic<long> sleeps{0};

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::atomic<std::chrono::milliseconds> m_elapsed{std::chrono::milliseconds(0)};
};

// Virtual time for the firmware time-outs: it moves only when the test says;
// each check of a watch thread still sleeps a real millisecond.
class GatedClock : public KavexDeviceService::WatchClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::seconds(m_seconds.load());
    }
    void sleepFor(std::chrono::milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void advance(int seconds) { m_seconds += seconds; }

private:
    std::atomic<long> m_seconds{0};
};

// A camera machine without a camera or links whose worker entries record their calls.
class RecordingMachine : public KavexDeviceService::CameraStateMachineObj {
public:
    RecordingMachine() : CameraStateMachineObj(nullptr, {}) {}
    void OffloadFileComplete(KavexDevice::KXCameraItem* item, KXReturnCode result) override {
        record("complete " + item->GetName() + " " + std::to_string(result ? result->GetCode() : 0));
    }
    void SendOffloadProgress(KavexDevice::KXCameraItem* item, uint64_t bytes) override {
        record("progress " + item->GetName() + " " + std::to_string(bytes));
    }
    void CopyFirmwareFileToCard(KavexFileURI file) override { record("copy " + file->getPath()); }
    void FirmwareUpdateTimedOut(uint32_t code) override {
        record("timeout " + std::to_string(code) + " at " + std::to_string(clock ? clock->elapsed().count() : -1));
    }
    void RefreshBatteryLevel() override {
        record("battery after " + std::to_string(clock ? clock->sleeps.load() : -1));
        if (onBattery) onBattery();
    }
    int BatteryCheckFrequency() const override { return frequency; }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    int frequency = -1;
    std::shared_ptr<SteppingClock> clock;
    std::function<void()> onBattery;

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace devcoretest
