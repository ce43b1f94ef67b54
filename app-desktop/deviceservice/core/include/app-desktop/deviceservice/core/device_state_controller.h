#pragma once
// The device state machines, one per connected device, keyed by the device id
// text, and what spans them: the projected free space of an offload folder
// and the reset of every camera's file records. Runs on the logic strand.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/dfu/device_manager.h"

class IDeviceBrowserDelegate;

namespace KavexDeviceService {

class DeviceStateController {
public:
    // links are handed to every machine made here; the browser delegate is
    // only kept: a camera machine's constructor takes none, and no machine calls it.
    explicit DeviceStateController(MachineLinks links, IDeviceBrowserDelegate* browser = nullptr);
    virtual ~DeviceStateController();

    // The camera's machine, made when missing; a frozen machine is prepared for
    // the camera's return from its firmware reboot.
    std::shared_ptr<CameraStateMachineObj> GetStateMachineForDevice(KavexDevice::KXCamera* camera);
    // The accessory's machine (keyed by its serial number), made when missing;
    // an entry of another kind is returned as it is (a frozen camera machine
    // first stops offering its update and asks for its device information).
    std::shared_ptr<DeviceStateMachineObj> GetStateMachineForDeviceID(const std::shared_ptr<DeviceIdentifier>& device);
    std::shared_ptr<DeviceStateMachineObj> FindStateMachineForDevice(KavexDevice::KXCamera* camera);
    std::shared_ptr<DeviceStateMachineObj> FindStateMachineForId(const std::string& id);
    std::shared_ptr<CameraStateMachineObj> FindCameraMachine(const std::string& id);
    void RemoveStateMachineForDevice(KavexDevice::KXCamera* camera);
    void RemoveStateMachineForId(const std::string& id);

    // Free bytes of the folder's volume less what every camera offloading to
    // that volume still has to copy; 0 for no folder.
    int64_t GetProjectedFreeSpace(KavexFileURI folder);
    std::vector<std::string> GetDeviceIds();
    std::vector<std::shared_ptr<DeviceStateMachineObj>> GetStateMachines();
    void ResetDTOStates();
    void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics) { m_links.analytics = analytics; }

private:
    void PrepareFrozenCameraForAccessoryLookup(CameraStateMachineObj& machine, const char* fn);

    MachineLinks m_links;
    std::map<std::string, std::shared_ptr<DeviceStateMachineObj>> m_machines;
    IDeviceBrowserDelegate* m_browserDelegate;  // not owned
};

}  // namespace KavexDeviceService
