#pragma once
// What the device service's bus endpoint drives: the device logic controller.
// The endpoint hands it every command from the bus and every report of the
// device browser, the cameras and the accessory firmware manager, and publishes
// what it sends (IDeviceServiceClientSendDelegate).
//
// This base does nothing: it accepts every camera and lets every camera go,
// runs the information chain to its end and keeps no state. The device logic
// derives from it.
//
// Threads: calls arrive on the endpoint's event thread (commands), the device
// browser's add and remove threads, the threads that drive a camera and the
// firmware manager's threads; a controller serialises its own state. Every
// handler body of the endpoint runs through Execute.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/dfu/device_manager.h"
#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "sdk-core/platform/return_code.h"

namespace KXMessageBus {
class KXMsgBase;
namespace DeviceService {
class KXFirmwareUpdateDownloadedMsg;
}
}  // namespace KXMessageBus

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsInterface;
}
}  // namespace Analytics
}  // namespace Kavex

// Publishing for the controller and the state machines.
class IDeviceServiceClientSendDelegate {
public:
    virtual ~IDeviceServiceClientSendDelegate() = default;
    // Publishes on the message's default topic (QoS 2) as "device", retained
    // when retain is non-zero; null does nothing. The caller keeps the message.
    virtual void SendMessage(KXMessageBus::KXMsgBase* message, int retain) = 0;
};

// The firmware-update clean-up: cameras the controller gives back go to the
// device browser, which deletes them and lists the devices again.
class IDeviceBrowserDelegate {
public:
    virtual ~IDeviceBrowserDelegate() = default;
    virtual void ClearDevicesWithFirmwareUpdateStateAndRescan() = 0;
};

namespace KavexDeviceService {

// Commands to the accessory firmware manager for the accessory state machines.
class IDeviceManagerCommandDelegate {
public:
    virtual ~IDeviceManagerCommandDelegate() = default;
    virtual void UpdateDeviceFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath) = 0;
    virtual void RequestDeviceVersions(std::shared_ptr<DeviceIdentifier> device) = 0;
};

// What the controller is given when it is made.
struct DeviceServiceDelegates {
    IDeviceServiceClientSendDelegate* send = nullptr;
    IDeviceBrowserDelegate* browser = nullptr;
    IDeviceManagerCommandDelegate* accessories = nullptr;
};

class DeviceLogicController {
public:
    using Camera = KavexDevice::KXCamera;
    using Items = KavexDevice::KXCameraItemList;

    virtual ~DeviceLogicController() = default;

    // Runs one handler body of the endpoint and returns when it has run (here,
    // on the calling thread).
    virtual void Execute(const std::function<void()>& body) { body(); }
    // Queues one handler body and returns at once (here, it runs before returning).
    virtual void Post(std::function<void()> body) { body(); }
    // Opens what the controller keeps (the device database); an error is logged
    // by the endpoint and the service runs on.
    virtual KXReturnCode Initialize() { return nullptr; }
    virtual void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface*) {}

    // Commands from the bus.
    virtual void BeginOffloadAllDeviceMedia(const std::string& deviceId, bool userRequested) {}
    virtual void BeginDeleteAllDeviceMedia(const std::string& deviceId) {}
    virtual void CancelOffload(const std::string& deviceId) {}
    virtual void CancelDelete(const std::string& deviceId) {}
    virtual KXReturnCode UpdateCameraRules(const std::string& deviceId, const std::string& friendlyName,
                                           bool autoDelete, bool autoOffload) {
        return nullptr;
    }
    virtual void SendConnectedDevicesMessage() {}
    virtual void BeginFirmwareUpdate(const std::string& deviceId) {}
    virtual void UpdateFirmwareUpdateAvailable(const std::string& deviceId, std::vector<KXFirmwareInfo> firmware) {}
    virtual void ResetDTOStates() {}
    virtual void UpdateFirmwareUpdateDownloadedState(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg&) {}
    virtual void SetUIReady() {}

    // The device browser.
    virtual void CameraConnected(Camera* camera) {}
    // False keeps the camera's machine (a camera rebooting during a firmware update).
    virtual bool CameraDisconnected(Camera* camera) { return true; }
    virtual std::vector<Camera*> ClearDevicesInFirmwareUpdateState() { return {}; }

    // The cameras.
    virtual void CameraInfoChanged(Camera* camera) {}
    virtual void CameraEncounteredError(Camera* camera, KXReturnCode error) {}
    virtual void CameraItemsAdded(Camera* camera, Items items) {}
    virtual void CameraItemsRemoved(Camera* camera, Items items) {}
    virtual void UpdateDeleteFilesComplete(Camera* camera, KXReturnCode result) {}
    virtual void ContentCatalogComplete(Camera* camera) {}
    virtual void CameraDidGetDateTime(Camera* camera, const std::string& dateTime) {}
    // True when the camera's information is to be read on (the machine is
    // discovering or updating firmware).
    virtual bool CameraDidGetBatteryLevel(Camera* camera, float level) { return true; }
    virtual void UpdateDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info) {}
    virtual void UpdateStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info) {}
    virtual void UpdateFileCount(Camera* camera, uint32_t count) {}
    virtual void UpdateAnalyticsSizeForCamera(Camera* camera, uint32_t size) {}
    virtual void UpdateAnalyticsDataForCamera(Camera* camera, const uint8_t* data, uint32_t length) {}
    virtual void ClearAnalyticsDataForCamera(Camera* camera) {}
    virtual void UpdateCameraCardLockState(Camera* camera, bool unlocked) {}
    virtual void UpdateFirmwareUpdateFileMetadataState(Camera* camera, uint32_t handle, bool ok) {}
    virtual void UpdateFirmwareUpdateFileTransferState(Camera* camera, bool ok) {}
    virtual void UpdateObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item,
                                         const KavexMtp::ObjectInfo& info) {}
    virtual void UpdateOffloadFileComplete(Camera* camera, KavexDevice::KXCameraItem* item, KXReturnCode result) {}
    virtual void UpdateOffloadProgress(Camera* camera, KavexDevice::KXCameraItem* item, uint64_t bytes) {}

    // The accessory firmware manager.
    virtual void DFUDeviceConnected(const DeviceConnectionInfo& connection) {}
    virtual void DFUDeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) {}
    virtual void UpdateDFUDeviceVersions(std::shared_ptr<DeviceIdentifier> device,
                                         const DeviceManager::VersionMap& versions, bool inRecovery) {}
    virtual void DFUOperationStarted(std::shared_ptr<DeviceIdentifier> device) {}
    virtual void DFUOperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress) {}
    virtual void DFUOperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status) {}
};

using DeviceLogicControllerFactory =
    std::function<std::unique_ptr<DeviceLogicController>(const DeviceServiceDelegates& delegates)>;

}  // namespace KavexDeviceService
