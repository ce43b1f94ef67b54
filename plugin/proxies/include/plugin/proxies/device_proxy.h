#pragma once
// The bus side of the device service for a page: offload, delete, settings
// and firmware requests out; device lists, progress and ends back through
// the callback. Answers are broadcasts that every plug-in's pages receive.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <string>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/device_service.h"

class KXDeviceServiceInterface {
public:
    virtual ~KXDeviceServiceInterface() = default;
    virtual void offloadAll(const std::string& deviceId) = 0;
    virtual void deleteAll(const std::string& deviceId) = 0;
    virtual void cancelOffload(const std::string& deviceId) = 0;
    virtual void cancelDelete(const std::string& deviceId) = 0;
    virtual void cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                                      const std::string& offloadDirectory, bool autoImport, bool autoDelete) = 0;
    virtual void updateFirmware(const std::string& deviceId) = 0;
};

// Called on the proxy's event thread with the message as read.
class KXDeviceServiceCallback {
public:
    virtual void connectedDevices(const KXMessageBus::DeviceService::KXConnectedDevicesMsg&) {}
    virtual void offloadProgress(const KXMessageBus::DeviceService::KXOffloadProgressMsg&) {}
    virtual void offloadFinished(const KXMessageBus::DeviceService::KXOffloadCompleteMsg&) {}
    virtual void deleteProgress(const KXMessageBus::DeviceService::KXDeleteProgressMsg&) {}
    virtual void deleteFinished(const KXMessageBus::DeviceService::KXDeleteCompletedMsg&) {}
    virtual void firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg&) {}
    virtual void firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg&) {}
    virtual void cameraTimeSyncRequested(const KXMessageBus::DeviceService::KXCameraTimeSyncDialog&) {}
    virtual void enumerationProgress(const KXMessageBus::DeviceService::KXEnumerationProgressMsg&) {}
    virtual void powerLevelChanged(const KXMessageBus::DeviceService::KXDeviceBatteryLevelMsg&) {}
    virtual void firmwareDownloadedStatus(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedStatusMsg&) {}

protected:
    ~KXDeviceServiceCallback() = default;
};

class DeviceServiceMsgBusProxy : public KXServiceProxyClient, public KXDeviceServiceInterface {
public:
    // callback is not owned and must outlive the proxy.
    DeviceServiceMsgBusProxy(KXMsgBus* bus, KXDeviceServiceCallback* callback);
    ~DeviceServiceMsgBusProxy() override;
    DeviceServiceMsgBusProxy(const DeviceServiceMsgBusProxy&) = delete;
    DeviceServiceMsgBusProxy& operator=(const DeviceServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void offloadAll(const std::string& deviceId) override;
    void deleteAll(const std::string& deviceId) override;
    void cancelOffload(const std::string& deviceId) override;
    void cancelDelete(const std::string& deviceId) override;
    void cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                              const std::string& offloadDirectory, bool autoImport, bool autoDelete) override;
    void updateFirmware(const std::string& deviceId) override;
    virtual void updateFirmwareToDeleteResponse(const std::string& deviceId, bool upgrade);
    // Tells the device service that the devices page is up: the connection's
    // client id as bare text on "kavex/device/command/uiready", retained.
    int announceUiReady();
    static constexpr const char* kUiReadyTopic = "kavex/device/command/uiready";

private:
    void send(KXMessageBus::KXMsgBase& message);
    KXDeviceServiceCallback* m_callback;
};
