#pragma once
// The device service's one bus endpoint and the hub every part of the service
// reports to. It subscribes the thirteen topics of its commands and statuses
// and the media service's two answers, hands each command to the device logic
// controller, is the delegate of the device browser, of every camera and
// of the accessory firmware manager, and publishes for the controller. It holds
// no device state beyond the list of connected cameras.
//
// A camera's first read-out is a chain: each answer asks the camera for the
// next item (date and time, battery, device, storage, file count, analytics
// information, analytics, clear); a camera that does not answer a step ends it.
//
// Threads: commands on the endpoint's event thread; browser reports on its add
// and remove threads; camera answers on whichever thread asked the camera;
// accessory reports on the firmware manager's threads. Every handler body runs
// through the controller's Execute. The camera list is guarded by its mutex.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_browser.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/messages/unanswered_adds.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

// {} gives the real service: the base controller, detection through udev and
// the mount table. The accessory firmware manager is always the process-wide
// one (DeviceManager::getInstance), installed before the endpoint is made.
struct DeviceServiceOptions {
    KavexDeviceService::DeviceLogicControllerFactory makeController;  // null: the device logic controller with its defaults
    KavexDevice::DeviceBrowserOptions browser;                         // its config is read when empty
    bool readInstalledConfig = true;  // load com.kavex.deviceservice.json into browser.access.config
};

class DeviceServiceMsgBusClient : public KXMsgBusClient,
                                  public KavexDevice::IKXCameraDelegate,
                                  public KavexDevice::IKXDeviceBrowserDelegate,
                                  public KavexDevice::IKXCameraDownloadDelegate,
                                  public IDeviceServiceClientSendDelegate,
                                  public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface,
                                  public DeviceConnectionCallback,
                                  public DeviceOperationCallback,
                                  public KavexDeviceService::IDeviceManagerCommandDelegate,
                                  public IDeviceBrowserDelegate {
public:
    using Camera = KavexDevice::KXCamera;
    static constexpr const char* kName = "device";
    static constexpr const char* kAnalyticsCategory = "deviceanalytics";
    // The subscribed topics, in subscription order.
    static const std::vector<std::string>& Topics();

    // Builds the controller, starts detection, the analytics proxy and the
    // accessory registrations (kinds 0 and 1). bus is not owned.
    explicit DeviceServiceMsgBusClient(KXMsgBus* bus, DeviceServiceOptions options = {});
    // Stops detection, then releases the controller, the analytics proxy and the browser.
    ~DeviceServiceMsgBusClient() override;

    KavexDeviceService::DeviceLogicController* controller() const { return m_controller.get(); }
    KavexDevice::KXDeviceBrowser* browser() const { return m_browser.get(); }
    std::vector<KavexDevice::KXCamera*> connectedCameras();

    // KXMsgBusClient
    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // IKXCameraDelegate
    void CameraDidOpenSessionWithError(Camera* camera, KXReturnCode error) override;
    void CameraDidBecomeReady(Camera* camera) override;
    void CameraDidOpenSession(Camera* camera) override;
    void CameraDidEncounterError(Camera* camera, KXReturnCode error) override;
    void CameraDidAddItems(Camera* camera, KavexDevice::KXCameraItemList items) override;
    void CameraDidRemoveItems(Camera* camera, KavexDevice::KXCameraItemList items) override;
    void CameraDidUpdateItems(Camera*, KavexDevice::KXCameraItemList) override {}
    void CameraDidDeleteFiles(Camera* camera, KXReturnCode result) override;
    void CameraDidBecomeReadyWithCompleteContentCatalog(Camera* camera) override;
    void cameraDidGetDateTime(Camera* camera, std::string dateTime) override;
    void cameraDidGetBatteryLevel(Camera* camera, float level) override;
    void CameraDidLoadStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info) override;
    void CameraDidLoadDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info) override;
    void CameraDidLoadFileCount(Camera* camera, uint32_t count) override;
    void CameraDidLoadAnalyticsInfo(Camera* camera, uint32_t size) override;
    void CameraDidLoadAnalytics(Camera* camera, const uint8_t* data, uint32_t length) override;
    void CameraDidClearAnalytics(Camera* camera) override;
    void CameraDidLockCard(Camera* camera) override;
    void CameraDidUnlockCard(Camera* camera) override;
    void CameraDidSendObjectInfoHandle(Camera* camera, uint32_t handle) override;
    void CameraDidSendObjectInfoHandleFailed(Camera* camera) override;
    void CameraDidSendObject(Camera* camera) override;
    void CameraDidSendObjectFailed(Camera* camera) override;
    void CameraDidLoadObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item,
                                        const KavexMtp::ObjectInfo& info) override;

    // IKXCameraDownloadDelegate
    void CameraDidDownloadFile(Camera* camera, KavexDevice::KXCameraItem* item, KXReturnCode result) override;
    void CameraDidUpdateDownloadProgress(Camera* camera, KavexDevice::KXCameraItem* item, uint64_t bytesSoFar,
                                         uint64_t totalBytes) override;

    // IKXDeviceBrowserDelegate
    void DeviceBrowserDidAddDevice(KavexDevice::KXDeviceBrowser* browser, Camera* camera) override;
    bool DeviceBrowserDidRemoveDevice(KavexDevice::KXDeviceBrowser* browser, Camera* camera) override;

    // IDeviceServiceClientSendDelegate
    void SendMessage(KXMessageBus::KXMsgBase* message, int retain) override;

    // IDeviceBrowserDelegate
    void ClearDevicesWithFirmwareUpdateStateAndRescan() override;

    // IDeviceManagerCommandDelegate
    void UpdateDeviceFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath) override;
    void RequestDeviceVersions(std::shared_ptr<DeviceIdentifier> device) override;

    // DeviceConnectionCallback
    void DeviceConnected(const DeviceConnectionInfo& connection) override;
    void DeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) override;

    // DeviceOperationCallback
    void OperationStarted(std::shared_ptr<DeviceIdentifier> device) override;
    void OperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress) override;
    void OperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status) override;

private:
    void run(const std::function<void()>& body) { m_controller->Execute(body); }
    // Queues a camera's report on the controller; it runs only while the camera is connected.
    void postForCamera(Camera* camera, std::function<void()> body);
    // The command branches; text is the message without its terminating NUL.
    void onAppQuit(const std::string& text);
    void onMediaReady(const std::string& text);
    void onMediaInfo(const std::string& text);
    void onInternet(const std::string& text);
    void onOffload(const std::string& text);
    void onDeleteMedia(const std::string& text);
    void onOffloadCancelled(const std::string& text);
    void onDeleteCancelled(const std::string& text);
    void onCameraSettingsUpdate(const std::string& text);
    void onFirmwareUpdate(const std::string& text);
    void onFirmwareDataInfo(const std::string& text);
    void onUpdateFirmwareToDeleteResponse(const std::string& text);
    void onSettingsUpdate(const std::string& text);
    void onFirmwareDownloaded(const std::string& text);
    void onUiReady(const std::string& text);

    struct Route;
    static const Route kRoutes[];

    std::unique_ptr<KavexDevice::KXDeviceBrowser> m_browser;
    std::mutex m_camerasMutex;  // guards m_cameras
    std::vector<Camera*> m_cameras;  // not owned: the browser's
    std::unique_ptr<KavexDeviceService::DeviceLogicController> m_controller;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    DeviceManager* m_dfu;
    KXUnansweredMediaAdds m_unansweredAdds;  // the offload's adds
};
