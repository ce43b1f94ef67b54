/*
 * Keeps the offload location, which starts as a "Kavex" child of the pictures directory when there
 * is one.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"

#include "sdk-core/platform/file_manager.h"

namespace KavexDevice {

KXCameraRules::KXCameraRules() {
    KavexFileManager_Win files;
    KavexFileURI pictures = files.picturesDirectory();
    if (pictures) m_offloadLocation = pictures->withChild("Kavex");
}

void KXCameraRules::SetOffloadLocation(KavexFileURI location) {
    // A null location is ignored, keeping the earlier one.
    if (location) m_offloadLocation = std::move(location);
}

}  // namespace KavexDevice
