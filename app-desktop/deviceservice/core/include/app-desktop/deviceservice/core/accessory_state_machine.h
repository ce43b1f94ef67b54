#pragma once
// The accessories updated over USB DFU (the grip of the drone, kind 0, and the
// voice remote, kind 1): one state machine each. It keeps the versions of the
// accessory's firmware components, chooses the image files to write, writes
// them one after another through the firmware manager (last chosen first) and
// reports progress and completion like a camera update.
//
// Threads: every operation runs on the device logic's strand; the manager's
// callbacks reach it only through the logic, which posts them there.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/dfu/device_manager.h"

namespace KavexDeviceService {

class IDeviceManagerCommandDelegate;
struct AccessorySnapshot;

// The firmware identifiers of an accessory from what the manager read of it:
// the placeholders of a device whose versions cannot be read (empty or in
// recovery), then every version text the map holds in key order ("QMT.",
// "QGB.", "QGS.", "QVR." texts as they are; "Internal Version" in the voice
// remote's dotted form turned into an identifier).
struct AccessoryVersions {
    bool recovery = false;
    std::vector<std::string> identifiers;
};
AccessoryVersions BuildAccessoryVersions(const std::string& kind, const DeviceManager::VersionMap& versions, bool inRecovery);
// "1.2.3.4" -> "QVR.01.02.03.04" (and the one quirk of 1.1.0.99 -> "QVR.01.01.00.00").
std::string InternalVersionIdentifier(const std::string& dotted);

// The kind text of a manager's accessory kind: "aerolgrip", "vuko" or empty.
std::string AccessoryKindName(int32_t kind);

class AccessoryStateMachineObj : public DeviceStateMachineObj {
public:
    AccessoryStateMachineObj(std::string deviceId, MachineLinks links, std::shared_ptr<DeviceIdentifier> device);

    std::string GetDeviceType() override { return m_kind; }
    void SetDeviceType(std::string kind) override { m_kind = std::move(kind); }
    std::vector<std::string> GetFirmwareVersionStrings() override;
    std::vector<KavexDevice::KXCameraVersion> GetFirmwareVersions() override { return m_firmwareVersions; }
    void SendFirmwareUpdateProgress(uint32_t phase, uint32_t percent) override;
    void SendFirmwareUpdateCompleted(uint32_t errorCode) override;
    void GetFilesForFirmwareUpdate() override;

    // The operations this kind adds.
    virtual void SetCommandDelegate(IDeviceManagerCommandDelegate* delegate) { m_commandDelegate = delegate; }
    virtual void ClearFirmwareVersions() { m_firmwareVersions.clear(); }
    virtual void AddFirmwareVersion(const std::string& identifier);
    virtual std::string GetDisplayName() const;
    virtual void BeginFirmwareUpdate();
    virtual void DFUStarted();
    virtual void DFUProgress(DeviceOperationProgress progress);
    virtual void DFUCompleted(DeviceOperationStatus status);
    virtual void SetRecoveryMode(bool recovery) { m_recoveryMode = recovery; }
    virtual bool IsInRecoveryMode() const { return m_recoveryMode; }

    std::shared_ptr<DeviceIdentifier> GetDevice() const { return m_dfuDevice; }

    void Describe(AccessorySnapshot& snapshot);

private:
    void AppendVersionFiles(const KavexDevice::KXCameraVersion& version);
    // Asks the manager to write the last chosen image (the update's first one
    // announced with progress (1, 0)); false when the image was refused.
    bool WriteLastImage(bool first);
    void EndUpdate(uint32_t code);

    std::vector<KavexDevice::KXCameraVersion> m_firmwareVersions;
    std::string m_kind;
    IDeviceManagerCommandDelegate* m_commandDelegate = nullptr;
    std::shared_ptr<DeviceIdentifier> m_dfuDevice;
    bool m_recoveryMode = false;
    bool m_updating = false;                   // an update runs: its completion has not been sent
    std::vector<KavexFileURI> m_imageFolders;  // the version folder of each chosen file
};

}  // namespace KavexDeviceService
