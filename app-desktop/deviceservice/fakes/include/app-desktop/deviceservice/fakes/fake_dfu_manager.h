#pragma once
// A scripted accessory firmware manager: tests say which accessories connect,
// what versions they report and how each firmware write goes; the manager
// answers on a thread of its own, never holding its lock while it calls back,
// and completes every request exactly once. For tests and benchmarks only.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/deviceservice/dfu/callback_queue.h"
#include "app-desktop/deviceservice/dfu/device_manager.h"

class FakeDfuManager : public DeviceManager {
public:
    // How one firmware write goes: progress percentages (records of kind 1), then the status.
    struct UpdateScript {
        std::vector<int32_t> progress{0, 50, 100};
        DeviceOperationStatus status = 0;
    };

    FakeDfuManager();
    ~FakeDfuManager() override;
    FakeDfuManager(const FakeDfuManager&) = delete;
    FakeDfuManager& operator=(const FakeDfuManager&) = delete;

    // An accessory arrives (reported to the callback registered for its kind) or leaves.
    void connect(const std::string& serial, int32_t kind, bool dfuMode = false);
    void disconnect(const std::string& serial);
    // What the next version requests of the accessory answer (default: status 0, no versions).
    void setVersions(const std::string& serial, Status status, VersionMap versions);
    // Scripts for the accessory's next firmware writes, used in order; afterwards the default script.
    void scriptUpdate(const std::string& serial, UpdateScript script);

    // Every firmware write asked for: (serial, image path), in order.
    std::vector<std::pair<std::string, std::string>> updateRequests() const;
    int versionRequests(const std::string& serial) const;
    // Waits until every answer posted so far has been delivered.
    void waitIdle();

    void RegisterConnectionCallback(int32_t kind, DeviceConnectionCallback* callback) override;
    void GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) override;
    void UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath,
                        DeviceOperationCallback* callback) override;

private:
    struct Accessory {
        std::shared_ptr<DeviceIdentifier> device;
        Status versionStatus = kStatusOk;
        VersionMap versions;
        std::deque<UpdateScript> scripts;
        int versionRequests = 0;
    };
    void post(std::function<void()> job) { m_queue.post(std::move(job)); }
    Accessory* find(const std::shared_ptr<DeviceIdentifier>& device);  // caller holds m_mutex

    mutable std::mutex m_mutex;  // guards everything below but the queue
    std::map<int32_t, DeviceConnectionCallback*> m_callbacks;
    std::map<std::string, Accessory> m_accessories;
    std::vector<std::pair<std::string, std::string>> m_updates;
    DfuCallbackQueue m_queue;
};
