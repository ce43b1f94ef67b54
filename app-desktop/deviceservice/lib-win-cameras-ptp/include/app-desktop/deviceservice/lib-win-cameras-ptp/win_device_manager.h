#pragma once
// Stands between detection and the cameras: made by the device browser for each
// accepted device, it keeps the description, makes the camera of its kind (an
// MTP camera that chooses its USB device, or a card camera that reads its
// version file) and says whether an MTP device is one of the maker's cameras.
// Its fields do not change after construction.
#include <functional>
#include <memory>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_description.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"

namespace KavexMtp {
class UsbDeviceSource;
}

namespace KavexDevice {

// How cameras are reached; {} gives the real system's (libusb, built-in maker text).
struct CameraAccess {
    DeviceServiceConfig config;
    std::shared_ptr<KavexMtp::UsbDeviceSource> usbSource;  // null: libusb
    KavexMtp::TransportTimeouts timeouts;
    // When set, makes every camera in place of the kinds above (tests).
    std::function<KXCamera*(const KXDeviceDescription&)> makeCamera;
};

class KXWinDeviceManager {
public:
    KXWinDeviceManager(const KXDeviceDescription& description, const CameraAccess& access);
    // Does not delete the camera: the browser deletes it first.
    virtual ~KXWinDeviceManager();
    KXWinDeviceManager(const KXWinDeviceManager&) = delete;
    KXWinDeviceManager& operator=(const KXWinDeviceManager&) = delete;

    // Null when the kind matched no camera.
    KXCamera* GetCamera() const { return m_camera; }
    const KXDeviceDescription& GetDescription() const { return m_description; }
    // The maker's manufacturer text, exactly, and not a spherical camera.
    bool IsKavexDevice() const;
    bool IsMtpCamera() const { return m_description.kind == kKindMtpCamera; }

private:
    KXCamera* m_camera = nullptr;
    KXDeviceDescription m_description;
    DeviceServiceConfig m_config;
};

}  // namespace KavexDevice
