#pragma once
// The connected-devices status: one record per camera and accessory, built
// from snapshots the state machines give, published retained, and every
// reported camera's rules stored in the device database on the way.
// Stateless between calls; each call publishes once (or, when building fails,
// logs and publishes nothing). Safe to call from several threads when the
// source is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"

class IDeviceServiceClientSendDelegate;

namespace KavexDeviceService {

struct CameraSnapshot {
    std::string deviceId;
    std::string type;  // "camera" or "card"
    std::string modelName;
    std::vector<std::string> firmwareVersionStrings;
    KavexDevice::KXCameraDeviceInfo deviceInfo;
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
    virtual void DescribeCamera(const std::string& deviceId, CameraSnapshot& snapshot) = 0;
    virtual void DescribeAccessory(const std::string& deviceId, AccessorySnapshot& snapshot) = 0;
    // The report gave a nameless camera its model name; the machine keeps it.
    virtual void KeepCameraRules(const std::string& deviceId, const KavexDevice::KXCameraRules& rules) = 0;
};

class ConnectedDevicesReport {
public:
    // dal may be null (no rules are stored); send is not owned.
    ConnectedDevicesReport(DeviceDAL dal, IDeviceServiceClientSendDelegate* send);
    // Builds and publishes the status; false when nothing was published.
    bool SendConnectedDevicesMessage(IConnectedDevicesSource& source);

private:
    DeviceDAL m_dal;
    IDeviceServiceClientSendDelegate* m_send;
};

}  // namespace KavexDeviceService
