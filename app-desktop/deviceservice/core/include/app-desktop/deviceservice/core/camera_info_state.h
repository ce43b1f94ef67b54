#pragma once
// What a camera reports about itself (device and storage information, file
// count, battery level, its own analytics data) and what the service decides
// from it: the kind of camera, whether media can be deleted and firmware
// updated, the battery message and the clock-sync setting.
//
// Thread-safe: one mutex guards the fields; the machine's state hooks, the
// camera, the send delegate and the analytics interface are called after it
// is released.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_debug_settings.h"
#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"

class IDeviceServiceClientSendDelegate;

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsInterface;
}
}  // namespace Analytics
}  // namespace Kavex

namespace KavexDeviceService {

// The device state numbers (DeviceStateName prints them).
namespace DeviceState {
constexpr int Unknown = 0;
constexpr int Discovering = 1;
constexpr int Ready = 2;
constexpr int Offloading = 3;
constexpr int Deleting = 4;
constexpr int UpdatingFirmware = 5;
}  // namespace DeviceState

// What the information needs of its state machine.
class ICameraInfoHost {
public:
    virtual ~ICameraInfoHost() = default;
    virtual int GetState() = 0;
    // previous := current, current := state, then the connected-devices status.
    virtual void ChangeState(int state) = 0;
    // The CurrentFirmwareVersion of the first firmware record; false without one.
    virtual bool GetFirstCurrentFirmwareVersion(std::string& version) = 0;
    // The machine's content-catalogue flag, which the controller reads.
    virtual void SetContentCatalogComplete(bool complete) = 0;
    // The machine's m_performDelete: a delete is part of the operation.
    virtual bool GetPerformDelete() = 0;
};

// What a camera reports about itself and what follows from it are
// CameraStateMachineObj's fields and operations (SetDeviceInfo ...
// ClearCameraAnalyticsData there call the bodies below). They live here,
// behind a lock of their own, so that they are tested without a machine; the
// machine's own flags are read and set through ICameraInfoHost.

class CameraInfoState {
public:
    // Announced analytics beyond this are not copied.
    static constexpr uint32_t kMaxAnalyticsBytes = 16u << 20;

    struct Links {
        std::string deviceId;
        KavexDevice::KXCamera* camera = nullptr;  // null: no camera (kind checks answer false)
        ICameraInfoHost* host = nullptr;
        IDeviceServiceClientSendDelegate* send = nullptr;
        Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr;
        DeviceDebugSettings debug;
    };
    explicit CameraInfoState(Links links);
    CameraInfoState(const CameraInfoState&) = delete;
    CameraInfoState& operator=(const CameraInfoState&) = delete;

    void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics);
    // The camera came back as a new object (after a firmware reboot).
    void SetCamera(KavexDevice::KXCamera* camera) { m_links.camera = camera; }

    void storeDeviceInfo(KavexDevice::KXCameraDeviceInfo info);
    // Capacity 0 while discovering: no card, so the camera is Ready at once.
    void storeStorageInfo(KavexDevice::KXCameraStorageInfo info);
    void storeFileCount(uint64_t count);
    // After a delete: reloads the storage information through the camera.
    void refresh();

    std::string deviceType();
    std::string modelName();
    void syncModelName();
    bool canDeleteMedia();
    bool canUpdateFirmware();
    bool isHDViro2Msc();
    bool isViro3Msc();
    bool isViro3ZoveMsc();
    bool isPellu();
    bool isViro5();
    bool isViro5TarvoWithMPFirmware();

    // level 0 to 1; clamped, or replaced by the simulated level of the debug settings.
    void storeBatteryLevel(float level);
    // A retained KXDeviceBatteryLevelMsg.
    void sendBatteryLevel();
    // "AutoSyncCameraDateTime" of the user settings; true when absent.
    bool autoSyncDateTimeFromSettings();

    void storeAnalyticsSize(uint32_t size);
    // Copies at most the bytes received, the announced size and 16 MiB, and
    // reports them with the device information's serial number.
    void storeAnalyticsData(const uint8_t* data, uint32_t length);
    void clearAnalyticsData();

    // Copies for the status message and the offload.
    KavexDevice::KXCameraDeviceInfo GetDeviceInfo();
    KavexDevice::KXCameraStorageInfo GetStorageInfo();
    bool HaveDeviceInfo();
    bool HaveStorageInfo();
    uint64_t GetFileCount();
    KavexDevice::KXCameraVersion GetVersion();
    bool HaveBatteryLevel();
    float GetBatteryLevel();
    std::vector<uint8_t> GetAnalyticsData();

private:
    bool modelContains(const char* function, const char* what, const char* text);
    std::string upperModel();

    Links m_links;
    std::mutex m_mutex;  // guards every field below
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    KavexDevice::KXCameraDeviceInfo m_deviceInfo;
    KavexDevice::KXCameraStorageInfo m_storageInfo;
    uint64_t m_fileCount = 0;
    bool m_haveDeviceInfo = false;
    bool m_haveStorageInfo = false;
    KavexDevice::KXCameraVersion m_version;
    bool m_haveBatteryLevel = false;
    float m_batteryLevel = 0;
    uint32_t m_analyticsSize = 0;
    std::vector<uint8_t> m_analyticsData;
    // Debug settings (read by the machine's constructor; constant afterwards).
    bool m_displayBatteryLevel = false;
    int32_t m_batteryStartLevel = -1;
    int32_t m_batteryIncrement = -1;
    bool m_simulateOldViro3Firmware = false;
    bool m_simulateReadOnlySDCard = false;
};

}  // namespace KavexDeviceService
