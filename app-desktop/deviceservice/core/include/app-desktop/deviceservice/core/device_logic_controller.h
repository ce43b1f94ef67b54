#pragma once
// The device logic controller: what happens to each connected device. The bus
// endpoint owns one and hands it every command from the bus and every report
// of the device browser, the cameras and the accessory firmware manager; it
// publishes what the controller sends (IDeviceServiceClientSendDelegate).
// It keeps one state machine per device (DeviceStateController), applies the
// camera's rules (automatic offload once the devices page is ready), checks
// the camera clock, starts and cancels offloads, deletes and firmware updates,
// and republishes the retained connected-devices status whenever something
// visible changed. The endpoint's tests derive a recording controller from it.
//
// Threads: every entry point runs on one strand, the controller's event
// thread. Post queues a body there; Execute runs one there and waits (run
// inline when already on it). The endpoint posts the cameras' reports, so a
// camera may report while it holds its own lock; only the device browser's add
// and remove threads wait. A camera's removal answers once its operation is
// cancelled, its machine's device thread joined and the camera forgotten.
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/core/device_state_controller.h"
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

}  // namespace KavexDeviceService

namespace gcore {
class TaskThread;
}

namespace KavexDeviceService {

class AccessoryStateMachineObj;

struct DeviceLogicOptions {
    DeviceDALOptions database;
    std::function<time_t()> now;               // null: the system clock
    std::function<bool()> hevcProbe;           // null: the FFmpeg probe
    std::shared_ptr<KavexFileManager> files;   // null: the local file manager
    std::shared_ptr<WatchClock> clock;         // battery thread clock; null: the system's
    bool batteryThreads = true;
};

class DeviceLogicController;
// Makes the endpoint's controller with the endpoint as its send delegate.
using DeviceLogicControllerFactory =
    std::function<std::unique_ptr<DeviceLogicController>(IDeviceServiceClientSendDelegate* sendDelegate)>;

class DeviceLogicController : public IDeviceServiceSendConnectedDevicesDelegate,
                              public DeviceLogicControllerCallback,
                              public IConnectedDevicesSource {
public:
    using Camera = KavexDevice::KXCamera;
    using Items = KavexDevice::KXCameraItemList;
    static constexpr int64_t kSpaceReserve = 209715200;  // 200 MiB kept free

    // The browser and accessory-command delegates are the send delegate's
    // interfaces of those kinds (none when it has not got them).
    explicit DeviceLogicController(IDeviceServiceClientSendDelegate* sendDelegate, DeviceLogicOptions options = {});
    // Stops the strand (bodies still queued do not run), then drops the machines.
    ~DeviceLogicController() override;
    static DeviceLogicControllerFactory Factory(DeviceLogicOptions options = {});

    // Runs one handler body of the endpoint on the strand and waits for it.
    virtual void Execute(const std::function<void()>& body);
    // Queues one handler body on the strand and returns at once.
    virtual void Post(std::function<void()> body);
    // Waits until every body posted so far has run.
    void Drain();

    // Opens the device database and makes the device state controller; an
    // error is logged by the endpoint and the service runs on.
    virtual KXReturnCode Initialize();
    virtual void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics);

    // Commands from the bus.
    virtual void BeginOffloadAllDeviceMedia(const std::string& deviceId, bool userRequested);
    virtual void BeginDeleteAllDeviceMedia(const std::string& deviceId);
    virtual void CancelOffload(const std::string& deviceId);
    virtual void CancelDelete(const std::string& deviceId);
    virtual KXReturnCode UpdateCameraRules(const std::string& deviceId, const std::string& friendlyName,
                                           bool autoDelete, bool autoOffload);
    // Publishes the connected-devices status, retained; stores every reported
    // camera's rules on the way. Built anew each time; a failure while building
    // is logged and publishes nothing.
    void SendConnectedDevicesMessage() override;
    virtual void BeginFirmwareUpdate(const std::string& deviceId);
    virtual void UpdateFirmwareUpdateAvailable(const std::string& deviceId, std::vector<KXFirmwareInfo> firmware);
    virtual void ResetDTOStates();
    virtual void UpdateFirmwareUpdateDownloadedState(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg&);
    virtual void SetUIReady();

    // The device browser.
    virtual void CameraConnected(Camera* camera);
    // False keeps the camera's machine (a camera rebooting during a firmware update).
    virtual bool CameraDisconnected(Camera* camera);
    virtual std::vector<Camera*> ClearDevicesInFirmwareUpdateState();

    // The cameras.
    virtual void CameraInfoChanged(Camera* camera);
    virtual void CameraEncounteredError(Camera* camera, KXReturnCode error);
    virtual void CameraItemsAdded(Camera* camera, Items items);
    virtual void CameraItemsRemoved(Camera* camera, Items items);
    virtual void UpdateDeleteFilesComplete(Camera* camera, KXReturnCode result);
    virtual void ContentCatalogComplete(Camera* camera);
    virtual void CameraDidGetDateTime(Camera* camera, const std::string& dateTime);
    // True when the camera's information is to be read on (the machine is
    // discovering or updating firmware).
    virtual bool CameraDidGetBatteryLevel(Camera* camera, float level);
    virtual void UpdateDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info);
    virtual void UpdateStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info);
    virtual void UpdateFileCount(Camera* camera, uint64_t count);
    virtual void UpdateAnalyticsSizeForCamera(Camera* camera, uint32_t size);
    virtual void UpdateAnalyticsDataForCamera(Camera* camera, const uint8_t* data, uint32_t length);
    virtual void ClearAnalyticsDataForCamera(Camera* camera);
    virtual void UpdateObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item,
                                         const KavexMtp::ObjectInfo& info);
    virtual void UpdateOffloadFileComplete(Camera* camera, KavexDevice::KXCameraItem* item, KXReturnCode result);
    virtual void UpdateOffloadProgress(Camera* camera, KavexDevice::KXCameraItem* item, uint64_t bytes);
    virtual void UpdateCameraCardLockState(Camera* camera, bool unlocked);
    virtual void UpdateFirmwareUpdateFileMetadataState(Camera* camera, uint32_t handle, bool ok);
    virtual void UpdateFirmwareUpdateFileTransferState(Camera* camera, bool ok);

    // The accessory firmware manager.
    virtual void DFUDeviceConnected(const DeviceConnectionInfo& connection);
    virtual void DFUDeviceDisconnected(std::shared_ptr<DeviceIdentifier> device);
    virtual void UpdateDFUDeviceVersions(std::shared_ptr<DeviceIdentifier> device,
                                         const DeviceManager::VersionMap& versions, bool inRecovery);
    virtual void DFUOperationStarted(std::shared_ptr<DeviceIdentifier> device);
    virtual void DFUOperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress);
    virtual void DFUOperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status);

    // DeviceLogicControllerCallback
    int64_t GetProjectedFreeSpace(KavexFileURI offloadFolder) override;
    bool IsOffloadAllowed() override { return true; }

    // IConnectedDevicesSource: the machines as the connected-devices status reads them.
    std::vector<std::string> GetDeviceIds() override;
    bool FindDevice(const std::string& deviceId, Entry& entry) override;
    void DescribeCamera(const std::string& deviceId, CameraSnapshot& snapshot) override;
    void DescribeCameraRules(const std::string& deviceId, KavexDevice::KXCameraRules& rules) override;
    uint32_t CameraFilesOffloaded(const std::string& deviceId) override;
    bool CameraUpdateToDelete(const std::string& deviceId) override;
    void DescribeAccessory(const std::string& deviceId, AccessorySnapshot& snapshot) override;
    void KeepCameraRules(const std::string& deviceId, const KavexDevice::KXCameraRules& rules) override;

    // Decides when a camera is ready and starts its rules.
    void ContentCatalogCompleteAndHaveAllMetadata(Camera* camera);
    void ProcessDeviceRules(Camera* camera);
    void SendClockSyncMessage(Camera* camera, int seconds);
    DeviceStateController* StateController() { return m_deviceStateController.get(); }

protected:
    // What the connected-devices status describes: this controller's machines
    // (a test gives snapshots of its own).
    virtual IConnectedDevicesSource& ConnectedDevicesSource() { return *this; }

private:
    std::shared_ptr<CameraStateMachineObj> cameraMachine(Camera* camera);
    std::shared_ptr<AccessoryStateMachineObj> accessoryMachine(const std::string& deviceId);

    // In the order of construction: the endpoint's interfaces and the strand
    // first, what runs on the strand after them. The destructor stops the
    // strand and drops the machines before anything else goes, so teardown
    // does not depend on this order.
    // Not owned: the bus endpoint, seen through each of its interfaces.
    IDeviceServiceClientSendDelegate* m_sendDelegate;
    IDeviceManagerCommandDelegate* m_commandDelegate;
    IDeviceBrowserDelegate* m_browserDelegate;
    DeviceLogicOptions m_options;
    std::unique_ptr<gcore::TaskThread> m_strand;
    std::string m_analyticsSessionId;
    DeviceDAL m_deviceDAL;
    std::unique_ptr<DeviceStateController> m_deviceStateController;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics = nullptr;
    bool m_uiReady = false;
    // Removes what copies cut off by an earlier run of the service left in the offload folder.
    std::thread m_sweeper;
};

}  // namespace KavexDeviceService
