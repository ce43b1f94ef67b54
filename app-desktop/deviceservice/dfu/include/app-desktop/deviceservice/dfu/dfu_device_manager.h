#pragma once
// The USB DFU backend of the accessory firmware interface. Accessories are
// found by a table (kind -> vendor and product ids in run-time and in DFU
// mode) through libusb hot-plug; without hot-plug support the manager logs
// once and knows no accessories. Requests and callbacks run on one worker
// thread of the manager, which holds no lock while it calls back, and every
// request completes exactly once.
//
// An update checks the image's DFU suffix and CRC (else status 6) and writes
// it (see dfu_download.h). A device in DFU mode answers a version request with
// 11 (recovery); how a kind reads its versions in run-time mode is a row of
// the readers table, none known yet (status 12).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/dfu/callback_queue.h"
#include "app-desktop/deviceservice/dfu/device_manager.h"
#include "app-desktop/deviceservice/dfu/dfu_download.h"

struct libusb_device;

namespace KavexDfu {

struct DfuAccessoryIds {
    int32_t kind = 0;
    uint16_t vendor = 0, product = 0;        // running its firmware
    uint16_t dfuVendor = 0, dfuProduct = 0;  // in its boot loader
};

// Reads a run-time accessory's component versions; a status of DeviceManager.
using DfuVersionReader = std::function<DeviceManager::Status(DfuControl& control, DeviceManager::VersionMap& versions)>;

class DfuDeviceManager : public DeviceManager {
public:
    using Opener = std::function<std::unique_ptr<DfuControl>()>;
    struct Options {
        std::vector<DfuAccessoryIds> table;
        std::map<int32_t, DfuVersionReader> versionReaders;  // by kind; none: status 12
        bool hotplug = true;                                 // watch USB through libusb
        size_t maxImageBytes = 64u << 20;
    };

    explicit DfuDeviceManager(Options options);
    ~DfuDeviceManager() override;
    DfuDeviceManager(const DfuDeviceManager&) = delete;
    DfuDeviceManager& operator=(const DfuDeviceManager&) = delete;

    // An accessory arrived (from hot-plug, or a test's scripted device); opener
    // reaches its DFU interface when a request needs it.
    void DeviceArrived(const std::string& serial, int32_t kind, bool dfuMode, Opener opener);
    void DeviceLeft(const std::string& serial);
    // Waits until every request and report queued so far has been delivered.
    void WaitIdle();
    // From now on nothing is reported to anyone (requests are dropped); returns
    // once a report under way has ended. For the shutdown of whoever listens.
    void Close();

    void RegisterConnectionCallback(int32_t kind, DeviceConnectionCallback* callback) override;
    void GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) override;
    void UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath,
                        DeviceOperationCallback* callback) override;

    // libusb's hot-plug state and its report of a device (on libusb's event thread).
    struct Hotplug;
    void UsbEvent(libusb_device* dev, bool arrived);

private:
    struct Accessory {
        std::shared_ptr<DeviceIdentifier> device;
        Opener opener;
    };
    bool find(const std::shared_ptr<DeviceIdentifier>& device, Accessory& out);
    int32_t writeImage(const Accessory& accessory, const std::string& imagePath, DeviceOperationCallback* callback);
    void startHotplug();
    void stopHotplug();

    const Options m_options;
    std::mutex m_mutex;  // guards the two maps
    std::map<int32_t, DeviceConnectionCallback*> m_callbacks;
    std::map<std::string, Accessory> m_accessories;
    std::atomic<bool> m_closed{false};
    DfuCallbackQueue m_queue;  // after what its jobs use: it goes first
    std::unique_ptr<Hotplug> m_hotplug;
};

}  // namespace KavexDfu
