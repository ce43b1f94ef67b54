#pragma once
// What the device thread's workers and the watch threads ask of their camera
// state machine. The machine implements it; tests record the calls.
// Calls arrive on the device thread (workers) or on a watch thread.
#include <cstdint>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_item.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"

namespace KavexDeviceService {

class ICameraMachine {
public:
    virtual ~ICameraMachine() = default;
    // A file's copy ended (12002: it was already at the destination).
    virtual void OffloadFileComplete(KavexDevice::KXCameraItem* item, KXReturnCode result) = 0;
    virtual void SendOffloadProgress(KavexDevice::KXCameraItem* item, uint64_t bytes) = 0;
    virtual void CopyFirmwareFileToCard(KavexFileURI firmwareFile) = 0;
    // A firmware watch thread expired: the machine cancels the update and
    // sends exactly one firmware-completed message carrying errorCode.
    virtual void FirmwareUpdateTimedOut(uint32_t errorCode) = 0;
    // Asks the camera for its battery level (the battery watch thread).
    virtual void RefreshBatteryLevel() = 0;
    // The BatteryCheckFrequency debug setting (-1 when unset).
    virtual int BatteryCheckFrequency() const = 0;
};

}  // namespace KavexDeviceService
