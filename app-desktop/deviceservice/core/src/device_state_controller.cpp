#include "app-desktop/deviceservice/core/device_state_controller.h"

#include "app-desktop/deviceservice/core/accessory_state_machine.h"

#include "app-desktop/deviceservice/core/media_kind.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace KavexDeviceService {

namespace {

// The update has been sent: the record no longer offers it.
void ClearOfferedUpdate(KXFirmwareInfo& record) {
    record.HasUpdate = false;
    record.IsDownloaded = true;
    record.ReleaseNotes.clear();
    record.ReleaseDate.clear();
    record.License.clear();
    record.IsCritical = false;
}

}  // namespace

DeviceStateController::DeviceStateController(MachineLinks links, IDeviceBrowserDelegate* browser)
    : m_links(std::move(links)), m_browserDelegate(browser) {}

DeviceStateController::~DeviceStateController() {
    // Each machine joins its threads on its way out.
    m_machines.clear();
}

std::shared_ptr<CameraStateMachineObj> DeviceStateController::GetStateMachineForDevice(KavexDevice::KXCamera* camera) {
    static const char* fn = "KavexDeviceService::DeviceStateController::GetStateMachineForDevice";
    KX_LOG_INFO("%s\n", fn);
    if (!camera) return nullptr;
    const std::string id = camera->GetDeviceId();
    auto it = m_machines.find(id);
    if (it == m_machines.end()) {
        auto machine = std::make_shared<CameraStateMachineObj>(camera, m_links);
        machine->Start();
        m_machines[id] = machine;
        KX_LOG_INFO("%s ; returning state machine\n", fn);
        return machine;
    }
    auto machine = std::dynamic_pointer_cast<CameraStateMachineObj>(it->second);
    if (machine && machine->IsFrozen()) {
        KX_LOG_INFO("%s ; state machine is frozen\n", fn);
        // The machine talks to the camera's new object from here on: the reboot's time-out
        // and the information chain that follows are this object's.
        machine->Rebind(camera);
        std::vector<KXFirmwareInfo*> records = machine->GetFirmwareInfo();
        if (records.empty()) {
            KX_LOG_ERROR("%s: Expected firmware information to be available.\n", fn);
        } else {
            machine->SetFirmwareUpdateState(5);
            machine->IncrementFirmwareRebootCounter();
            ClearOfferedUpdate(*records.front());
        }
    }
    return machine;
}

std::shared_ptr<DeviceStateMachineObj> DeviceStateController::GetStateMachineForDeviceID(
    const std::shared_ptr<DeviceIdentifier>& device) {
    static const char* fn = "KavexDeviceService::DeviceStateController::GetStateMachineForDeviceID";
    KX_LOG_INFO("%s\n", fn);
    if (!device) return nullptr;
    const std::string id = device->GetSerialNumber();
    auto it = m_machines.find(id);
    if (it != m_machines.end()) {
        auto camera = std::dynamic_pointer_cast<CameraStateMachineObj>(it->second);
        if (camera && camera->IsFrozen()) PrepareFrozenCameraForAccessoryLookup(*camera, fn);
        return it->second;
    }
    auto machine = std::make_shared<AccessoryStateMachineObj>(id, m_links, device);
    m_machines[id] = machine;
    KX_LOG_INFO("%s ; returning state machine\n", fn);
    return machine;
}

// A camera mid-update answers under its serial number too: its firmware records stop offering the
// update and the camera reports its device information again, which thaws or keeps the machine.
void DeviceStateController::PrepareFrozenCameraForAccessoryLookup(CameraStateMachineObj& machine, const char* fn) {
    KX_LOG_INFO("%s ; state machine is frozen\n", fn);
    std::vector<KXFirmwareInfo*> records = machine.GetFirmwareInfo();
    if (records.empty()) {
        KX_LOG_ERROR("%s: Expected firmware information to be available.\n", fn);
        return;
    }
    machine.SetFirmwareUpdateState(5);
    for (KXFirmwareInfo* record : records) ClearOfferedUpdate(*record);
    KX_LOG_INFO("%s ; zeroing out firmware info during upgrade\n", fn);
    if (KavexDevice::KXCamera* camera = machine.GetCamera()) camera->LoadDeviceInfo();
}

std::shared_ptr<DeviceStateMachineObj> DeviceStateController::FindStateMachineForDevice(KavexDevice::KXCamera* camera) {
    return camera ? FindStateMachineForId(camera->GetDeviceId()) : nullptr;
}

std::shared_ptr<DeviceStateMachineObj> DeviceStateController::FindStateMachineForId(const std::string& id) {
    auto it = m_machines.find(id);
    return it == m_machines.end() ? nullptr : it->second;
}

std::shared_ptr<CameraStateMachineObj> DeviceStateController::FindCameraMachine(const std::string& id) {
    return std::dynamic_pointer_cast<CameraStateMachineObj>(FindStateMachineForId(id));
}

void DeviceStateController::RemoveStateMachineForDevice(KavexDevice::KXCamera* camera) {
    KX_LOG_INFO("%s\n", "KavexDeviceService::DeviceStateController::RemoveStateMachineForDevice");
    if (camera) RemoveStateMachineForId(camera->GetDeviceId());
}

void DeviceStateController::RemoveStateMachineForId(const std::string& id) { m_machines.erase(id); }

int64_t DeviceStateController::GetProjectedFreeSpace(KavexFileURI folder) {
    if (!folder || folder->getPath().empty()) return 0;
    std::shared_ptr<KavexFileManager> files = m_links.files;
    if (!files) files = std::make_shared<KavexFileManager_Win>();
    bool isFolder = false;
    if (!files->pathExists(folder, &isFolder)) files->createFolder(folder);
    int64_t freeBytes = static_cast<int64_t>(files->freeSpace(folder));
    KX_LOG_INFO("%s - %s free space is %lld\n", "KavexDeviceService::DeviceStateController::GetProjectedFreeSpace",
                folder->getAbsolutePath().c_str(), static_cast<long long>(freeBytes));
    for (auto& entry : m_machines) {
        auto camera = std::dynamic_pointer_cast<CameraStateMachineObj>(entry.second);
        // Only imports under way will copy their files: a connected card that is not importing
        // (imported before, say) keeps all its records Discovered and would refuse an import
        // that fits.
        if (!camera || camera->GetDeviceState() != DeviceState::Offloading) continue;
        const KavexFileURI location = camera->GetCameraRules()->GetOffloadLocation();
        if (location && files->onSameVolume(location, folder)) freeBytes -= camera->GetTotalDiscoveredMediaSize();
    }
    return freeBytes;
}

std::vector<std::string> DeviceStateController::GetDeviceIds() {
    std::vector<std::string> ids;
    for (auto& entry : m_machines) ids.push_back(entry.first);
    return ids;
}

std::vector<std::shared_ptr<DeviceStateMachineObj>> DeviceStateController::GetStateMachines() {
    std::vector<std::shared_ptr<DeviceStateMachineObj>> out;
    for (auto& entry : m_machines) out.push_back(entry.second);
    return out;
}

void DeviceStateController::ResetDTOStates() {
    for (auto& entry : m_machines) {
        auto camera = std::dynamic_pointer_cast<CameraStateMachineObj>(entry.second);
        if (!camera) continue;
        // A running offload or delete keeps its records: reset under it, they would
        // change the kinds and counts it reports. The next offload regroups them.
        if (camera->GetDeviceState() == DeviceState::Offloading || camera->GetDeviceState() == DeviceState::Deleting) continue;
        camera->ResetMediaStates();
    }
}

}  // namespace KavexDeviceService
