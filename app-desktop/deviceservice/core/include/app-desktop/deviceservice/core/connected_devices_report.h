#pragma once
// What the connected-devices status (DeviceLogicController::
// SendConnectedDevicesMessage) reads of each device: plain snapshots that the
// controller takes from its state machines, so that the status can be built
// from snapshots a test gives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"

namespace KavexDeviceService {

struct CameraSnapshot {
    std::string deviceId;
    std::string type;  // "camera" or "card"
    std::string modelName;
    std::vector<std::string> firmwareVersionStrings;
    KavexDevice::KXCameraDeviceInfo deviceInfo;
    // The three below are read by the report itself, where it uses them
    // (DescribeCameraRules, CameraFilesOffloaded, CameraUpdateToDelete).
    KavexDevice::KXCameraRules rules;
    int state = 0;
    int previousState = 0;
    bool clockTimeLoaded = false;
    int clockSecondsOffset = 0;  // computer minus camera
    bool haveStorageInfo = false;
    uint64_t maxCapacity = 0;
    uint64_t freeSpaceInBytes = 0;
    uint32_t filesForImport = 0;  // records still Discovered
    uint32_t filesForDelete = 0;  // records offloaded
    std::optional<KXFirmwareInfo> firstFirmware;
    bool updateToDelete = false;  // an old VIRO3+ card camera
    int firmwareUpdateState = 0;
};

struct AccessorySnapshot {
    std::string deviceId;
    std::string type;         // "vuko", "aerolgrip" or empty
    std::string displayName;  // "Vuko", "Aerol Grip" or empty
    std::vector<std::string> firmwareVersionStrings;
    int state = 0;
    int previousState = 0;
    std::vector<KXFirmwareInfo> firmware;
};

// The device state controller's view for the report.
class IConnectedDevicesSource {
public:
    enum class Kind { Camera, Accessory, Other };
    struct Entry {
        Kind kind = Kind::Other;
        std::string type;                         // the machine's GetDeviceType
        KavexDevice::KXCamera* camera = nullptr;  // kept busy while its record is built
        bool destroying = false;
    };
    virtual ~IConnectedDevicesSource() = default;
    // Ascending.
    virtual std::vector<std::string> GetDeviceIds() = 0;
    // False when the device vanished since the listing.
    virtual bool FindDevice(const std::string& deviceId, Entry& entry) = 0;
    // All but the rules, the offloaded count and the VIRO3+ test, which the
    // report asks for in its own order (each logs as it is read).
    virtual void DescribeCamera(const std::string& deviceId, CameraSnapshot& snapshot) = 0;
    virtual void DescribeCameraRules(const std::string& deviceId, KavexDevice::KXCameraRules& rules) = 0;
    virtual uint32_t CameraFilesOffloaded(const std::string& deviceId) = 0;
    virtual bool CameraUpdateToDelete(const std::string& deviceId) = 0;
    virtual void DescribeAccessory(const std::string& deviceId, AccessorySnapshot& snapshot) = 0;
    // The report gave a nameless camera its model name; the machine keeps it.
    virtual void KeepCameraRules(const std::string& deviceId, const KavexDevice::KXCameraRules& rules) = 0;
};

}  // namespace KavexDeviceService
