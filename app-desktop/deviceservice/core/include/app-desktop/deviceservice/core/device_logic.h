#pragma once
// The device logic: what happens to each connected camera. It keeps one state
// machine per camera (DeviceStateController), applies the camera's rules
// (automatic offload once the devices page is ready), checks the camera clock,
// starts and cancels offloads and deletes, and republishes the retained
// connected-devices status whenever something visible changed.
//
// Threads: every entry point runs on one strand, the logic's event thread.
// Post queues a body there; Execute runs one there and waits (run inline when
// already on it). The endpoint posts the cameras' reports, so a camera may
// report while it holds its own lock; only the device browser's add and remove
// threads wait. A camera's removal answers once its operation is cancelled, its
// machine's device thread joined and the camera forgotten.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_state_controller.h"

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

class DeviceLogic : public DeviceLogicController,
                    public IDeviceServiceSendConnectedDevicesDelegate,
                    public DeviceLogicControllerCallback,
                    public IConnectedDevicesSource {
public:
    static constexpr int64_t kSpaceReserve = 209715200;  // 200 MiB kept free

    DeviceLogic(const DeviceServiceDelegates& delegates, DeviceLogicOptions options = {});
    // Stops the strand (bodies still queued do not run), then drops the machines.
    ~DeviceLogic() override;
    static DeviceLogicControllerFactory Factory(DeviceLogicOptions options = {});

    void Execute(const std::function<void()>& body) override;
    void Post(std::function<void()> body) override;
    // Waits until every body posted so far has run.
    void Drain();

    KXReturnCode Initialize() override;
    void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics) override;

    void BeginOffloadAllDeviceMedia(const std::string& deviceId, bool userRequested) override;
    void BeginDeleteAllDeviceMedia(const std::string& deviceId) override;
    void CancelOffload(const std::string& deviceId) override;
    void CancelDelete(const std::string& deviceId) override;
    KXReturnCode UpdateCameraRules(const std::string& deviceId, const std::string& friendlyName, bool autoDelete,
                                   bool autoOffload) override;
    void SendConnectedDevicesMessage() override;
    void BeginFirmwareUpdate(const std::string& deviceId) override;
    void UpdateFirmwareUpdateAvailable(const std::string& deviceId, std::vector<KXFirmwareInfo> firmware) override;
    void ResetDTOStates() override;
    void UpdateFirmwareUpdateDownloadedState(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg&) override;
    void SetUIReady() override;

    void CameraConnected(Camera* camera) override;
    bool CameraDisconnected(Camera* camera) override;
    std::vector<Camera*> ClearDevicesInFirmwareUpdateState() override;

    void CameraInfoChanged(Camera* camera) override;
    void CameraEncounteredError(Camera* camera, KXReturnCode error) override;
    void CameraItemsAdded(Camera* camera, Items items) override;
    void CameraItemsRemoved(Camera* camera, Items items) override;
    void UpdateDeleteFilesComplete(Camera* camera, KXReturnCode result) override;
    void ContentCatalogComplete(Camera* camera) override;
    void CameraDidGetDateTime(Camera* camera, const std::string& dateTime) override;
    bool CameraDidGetBatteryLevel(Camera* camera, float level) override;
    void UpdateDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info) override;
    void UpdateStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info) override;
    void UpdateFileCount(Camera* camera, uint32_t count) override;
    void UpdateAnalyticsSizeForCamera(Camera* camera, uint32_t size) override;
    void UpdateAnalyticsDataForCamera(Camera* camera, const uint8_t* data, uint32_t length) override;
    void ClearAnalyticsDataForCamera(Camera* camera) override;
    void UpdateObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item, const KavexMtp::ObjectInfo& info) override;
    void UpdateOffloadFileComplete(Camera* camera, KavexDevice::KXCameraItem* item, KXReturnCode result) override;
    void UpdateOffloadProgress(Camera* camera, KavexDevice::KXCameraItem* item, uint64_t bytes) override;
    void UpdateCameraCardLockState(Camera* camera, bool unlocked) override;
    void DFUDeviceConnected(const DeviceConnectionInfo& connection) override;
    void DFUDeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) override;
    void UpdateDFUDeviceVersions(std::shared_ptr<DeviceIdentifier> device, const DeviceManager::VersionMap& versions,
                                 bool inRecovery) override;
    void DFUOperationStarted(std::shared_ptr<DeviceIdentifier> device) override;
    void DFUOperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress) override;
    void DFUOperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status) override;
    void UpdateFirmwareUpdateFileMetadataState(Camera* camera, uint32_t handle, bool ok) override;
    void UpdateFirmwareUpdateFileTransferState(Camera* camera, bool ok) override;

    // DeviceLogicControllerCallback
    int64_t GetProjectedFreeSpace(KavexFileURI offloadFolder) override;

    // IConnectedDevicesSource
    std::vector<std::string> GetDeviceIds() override;
    bool FindDevice(const std::string& deviceId, Entry& entry) override;
    void DescribeCamera(const std::string& deviceId, CameraSnapshot& snapshot) override;
    void DescribeAccessory(const std::string& deviceId, AccessorySnapshot& snapshot) override;
    void KeepCameraRules(const std::string& deviceId, const KavexDevice::KXCameraRules& rules) override;

    // Decides when a camera is ready and starts its rules.
    void ContentCatalogCompleteAndHaveAllMetadata(Camera* camera);
    void ProcessDeviceRules(Camera* camera);
    void SendClockSyncMessage(Camera* camera, int seconds);
    DeviceStateController* StateController() { return m_deviceStateController.get(); }

private:
    std::shared_ptr<CameraStateMachineObj> cameraMachine(Camera* camera);
    std::shared_ptr<AccessoryStateMachineObj> accessoryMachine(const std::string& deviceId);

    // Not owned: the bus endpoint, seen through each of its interfaces.
    IDeviceServiceClientSendDelegate* m_sendDelegate;
    IDeviceManagerCommandDelegate* m_commandDelegate;
    IDeviceBrowserDelegate* m_browserDelegate;
    DeviceLogicOptions m_options;
    std::unique_ptr<gcore::TaskThread> m_strand;
    std::string m_analyticsSessionId;
    DeviceDAL m_deviceDAL;
    std::unique_ptr<DeviceStateController> m_deviceStateController;
    std::unique_ptr<ConnectedDevicesReport> m_report;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics = nullptr;
    bool m_uiReady = false;
    // Removes what copies cut off by an earlier run of the service left in the offload folder.
    std::thread m_sweeper;
};

}  // namespace KavexDeviceService
