#pragma once
// What device detection knows of one camera-like device: its id, the maker and
// model texts and the kind of camera to make for it. A USB camera's id is
// "USB\VID_xxxx&PID_yyyy\<serial>" (upper case, the bus-port path standing in
// for a serial it cannot use); a card's id is its mount point, as mounted.
#include <atomic>
#include <string>

namespace KavexDevice {

constexpr const char* kKindMtpCamera = "MtpCamera";
constexpr const char* kKindMscCard = "MscCard";

struct KXDeviceDescription {
    KXDeviceDescription() = default;
    KXDeviceDescription(const KXDeviceDescription& o)
        : deviceId(o.deviceId), manufacturer(o.manufacturer), modelName(o.modelName), kind(o.kind), key(o.key) {}
    KXDeviceDescription& operator=(const KXDeviceDescription& o) {
        deviceId = o.deviceId;
        manufacturer = o.manufacturer;
        modelName = o.modelName;
        kind = o.kind;
        key = o.key;
        return *this;
    }

    // Set once the device has left; copies start with it clear.
    std::atomic<bool> m_removed{false};
    std::string deviceId;
    std::string manufacturer;  // empty for cards
    std::string modelName;     // the USB product text; empty for cards
    std::string kind;          // kKindMtpCamera, kKindMscCard or empty
    std::string key;           // the device id: the key of the browser's device-manager map
};

}  // namespace KavexDevice
