/*
 * Picks the camera object that fits a device description and decides whether the device counts as
 * a Kavex one. The camera is built and primed with the device id in the constructor, while the
 * brand check uses just the description and the configuration.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/win_device_manager.h"

#include "app-desktop/deviceservice/lib-win-cameras-ptp/msc_camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp_camera.h"
#include "sdk-core/gcore/logger.h"

namespace KavexDevice {

KXWinDeviceManager::KXWinDeviceManager(const KXDeviceDescription& description, const CameraAccess& access)
    : m_description(description), m_config(access.config) {
    KX_LOG_INFO("KXWinDeviceManager::KXWinDeviceManager()\n");
    // A supplied factory takes precedence over the kind, so the built-in classes are not
    // constructed at all.
    if (access.makeCamera) {
        m_camera = access.makeCamera(m_description);
    } else if (m_description.kind == kKindMtpCamera) {
        auto* camera = new KXMtpCamera(access.usbSource, access.timeouts);
        camera->UpdateDevice(m_description.deviceId);
        m_camera = camera;
    } else if (m_description.kind == kKindMscCard) {
        auto* camera = new KXMscCamera();
        camera->ReadVersionFile(m_description.deviceId);
        m_camera = camera;
    }
}

KXWinDeviceManager::~KXWinDeviceManager() = default;

bool KXWinDeviceManager::IsKavexDevice() const {
    // The manufacturer must match exactly, including case. A listed spherical product id then
    // overrules that match.
    if (m_description.manufacturer != m_config.manufacturer) return false;
    for (const std::string& spherical : m_config.sphericalProductIds) {
        if (deviceIdHasProductId(m_description.deviceId, spherical)) {
            KX_LOG_INFO("KXWinDeviceManager : Sphera Camera detected : act as if it was not a Kavex camera\n");
            return false;
        }
    }
    return true;
}

}  // namespace KavexDevice
