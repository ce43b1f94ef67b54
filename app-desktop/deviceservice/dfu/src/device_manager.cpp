#include "app-desktop/deviceservice/dfu/device_manager.h"

#include <atomic>

#include "sdk-core/gcore/logger.h"

namespace {

// No accessories: nothing ever connects, and every request completes at once
// (on the caller's thread, which holds no lock of ours) with "device not found".
class NullDeviceManager : public DeviceManager {
public:
    void RegisterConnectionCallback(int32_t, DeviceConnectionCallback*) override {}
    void GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) override {
        if (completion) completion(std::move(device), kStatusDeviceNotFound, {});
    }
    void UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string&,
                        DeviceOperationCallback* callback) override {
        KX_LOG_WARNING("DeviceManager: no accessory backend; firmware update refused\n");
        if (callback) callback->OperationCompleted(std::move(device), kStatusDeviceNotFound);
    }
};

NullDeviceManager g_nullManager;
std::atomic<DeviceManager*> g_manager{nullptr};

}  // namespace

DeviceManager& DeviceManager::getInstance() {
    DeviceManager* m = g_manager.load(std::memory_order_acquire);
    return m ? *m : g_nullManager;
}

void DeviceManager::setInstance(DeviceManager* manager) { g_manager.store(manager, std::memory_order_release); }
