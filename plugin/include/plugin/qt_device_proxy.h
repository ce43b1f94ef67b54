#pragma once
// "KavexDeviceService": connected cameras, offload, delete and firmware for
// the pages. While offloads started here run, the computer is kept awake
// (sdk-core/platform/keep_awake.h); SignalSleepOnMain carries each change to the GUI thread.
//
// Threads: slots on the GUI thread; callbacks on the device proxy's event
// thread. m_mutex guards the firmware session id.
#include <QString>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/kavex_js_interop.h"
#include "sdk-core/platform/keep_awake.h"
#include "plugin/proxies/device_proxy.h"

class QWebFrame;

class QtDeviceServiceMsgBusProxy : public KavexJSInteropQt,
                                   public KXDeviceServiceCallback,
                                   public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
public:
    // Creates its device proxy and, unless one is given (not owned), its
    // analytics proxy "deviceanalytics", both on bus.
    QtDeviceServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                               Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr);
    ~QtDeviceServiceMsgBusProxy() override;

    DeviceServiceMsgBusProxy* busProxy() { return m_proxy.get(); }
    int keepAwakeCount() const { return m_keepAwake.count(); }

    void connectedDevices(const KXMessageBus::DeviceService::KXConnectedDevicesMsg& m) override;
    void offloadProgress(const KXMessageBus::DeviceService::KXOffloadProgressMsg& m) override;
    void offloadFinished(const KXMessageBus::DeviceService::KXOffloadCompleteMsg& m) override;
    void deleteProgress(const KXMessageBus::DeviceService::KXDeleteProgressMsg& m) override;
    void deleteFinished(const KXMessageBus::DeviceService::KXDeleteCompletedMsg& m) override;
    void firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg& m) override;
    void firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg& m) override;
    void cameraTimeSyncRequested(const KXMessageBus::DeviceService::KXCameraTimeSyncDialog& m) override;
    void enumerationProgress(const KXMessageBus::DeviceService::KXEnumerationProgressMsg& m) override;
    void powerLevelChanged(const KXMessageBus::DeviceService::KXDeviceBatteryLevelMsg& m) override;
    void firmwareDownloadedStatus(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedStatusMsg& m) override;

    // The page JSON of one device record and of a device list.
    static std::string deviceJson(const KXMessageBus::DeviceService::KXDeviceInfo& device);
    static std::string devicesJson(const KXMessageBus::DeviceService::KXConnectedDevicesMsg& m);
    static std::string importFinishJson(const KXMessageBus::DeviceService::KXOffloadCompleteMsg& m);

signals:
    void ConnectedDevices(QString jsonResult);
    void ImportProgress(QString jsonResult);
    void ImportFinish(QString jsonResult);
    void DeleteProgress(QString jsonResult);
    void DeleteFinish(QString jsonResult);
    void FirmwareUpdateProgress(QString jsonResult);
    void FirmwareUpdateFinish(QString jsonResult);
    void CameraSyncMessage(QString jsonResult);
    void EnumerationProgress(QString jsonResult);
    void DevicePowerLevelChange(QString jsonResult);
    void FirmwareUpdateDownloadedStatus(QString jsonResult);
    void SignalSleepOnMain(bool sleep);

public slots:
    void ImportAll(QString deviceId);
    void DeleteAll(QString deviceId);
    void CancelImport(QString deviceId);
    void CancelDelete(QString deviceId);
    void CameraSettingsUpdate(QString deviceId, QString friendlyName, QString offloadDirectory, bool autoImport,
                              bool autoDelete);
    void UpdateFirmware(QString deviceId, QString sessionId);
    void UpgradeFirmwareToDeleteResponse(QString deviceId, bool upgrade);
    void SleepOnMain(bool sleep);

private:
    enum class FirmwareStep { SendCommand, Finish, Error };
    void reportFirmware(const std::string& cameraTypeName, FirmwareStep step, const std::string& errorText);

    std::unique_ptr<DeviceServiceMsgBusProxy> m_proxy;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsInterface> m_ownAnalytics;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    std::mutex m_mutex;
    std::string m_firmwareSession;
    KeepAwakeCounter m_keepAwake;  // GUI thread only
};
