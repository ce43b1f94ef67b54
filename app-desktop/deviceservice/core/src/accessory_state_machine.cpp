#include "app-desktop/deviceservice/core/accessory_state_machine.h"

#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/firmware_folder.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace KavexDeviceService {

namespace {

const char* const kAccessoryCompleted = "KavexDeviceService::AccessoryStateMachineObj::DFUCompleted";

bool hasComponentPrefix(const std::string& value) {
    for (const char* prefix : {"QMT.", "QGB.", "QGS.", "QVR."})
        if (value.compare(0, 4, prefix) == 0) return true;
    return false;
}

struct DfuStatusRow {
    const char* text;
    uint32_t code;
};

// Statuses 1 to 16 of a firmware write.
const DfuStatusRow kDfuStatuses[] = {
    {"In progress", FirmwareCode::kRefused},
    {"Unknown failure reason", FirmwareCode::kFailed},
    {"Device not found", FirmwareCode::kRefused},
    {"Unknown device type", FirmwareCode::kRefused},
    {"File not accessible", FirmwareCode::kFileNotAccessible},
    {"Invalid file image", FirmwareCode::kRefused},
    {"Operation not supported", FirmwareCode::kFailed},
    {"Device busy", FirmwareCode::kRefused},
    {"device not accessible", FirmwareCode::kRefused},
    {"Device not responding", FirmwareCode::kRefused},
    {"Device mode incorrect", FirmwareCode::kRefused},
    {"Information not available", FirmwareCode::kFailed},
    {"Device corrupt", FirmwareCode::kFailed},
    {"System error", FirmwareCode::kFailed},
    {"Device error", FirmwareCode::kFailed},
    {"Unknown", FirmwareCode::kFailed},
};

}  // namespace

std::string InternalVersionIdentifier(const std::string& dotted) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = dotted.find('.', start);
        parts.push_back(dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::string id = "QVR";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.size() == 1)
            id += ".0" + part;
        else if (last && part == "99" && id == "QVR.01.01.00")
            id += ".00";
        else
            id += "." + part;
    }
    return id;
}

AccessoryVersions BuildAccessoryVersions(const std::string& kind, const DeviceManager::VersionMap& versions, bool inRecovery) {
    AccessoryVersions out;
    out.recovery = versions.empty() || inRecovery;
    if (out.recovery) {
        if (kind == "vuko") out.identifiers.push_back("QVR.01.00.00.00");
        if (kind == "aerolgrip") {
            out.identifiers.push_back("QGS.00.00.00.00");
            out.identifiers.push_back("QGB.00.00.00.00");
        }
    }
    for (const auto& entry : versions) {  // std::map: ascending key order
        if (hasComponentPrefix(entry.second))
            out.identifiers.push_back(entry.second);
        else if (entry.first == "Internal Version")
            out.identifiers.push_back(InternalVersionIdentifier(entry.second));
    }
    return out;
}

std::string AccessoryKindName(int32_t kind) {
    if (kind == 0) return "aerolgrip";
    if (kind == 1) return "vuko";
    return {};
}

AccessoryStateMachineObj::AccessoryStateMachineObj(std::string deviceId, MachineLinks links,
                                                   std::shared_ptr<DeviceIdentifier> device)
    : DeviceStateMachineObj(std::move(deviceId), std::move(links)), m_dfuDevice(std::move(device)) {}

std::string AccessoryStateMachineObj::GetDisplayName() const {
    if (m_kind == "vuko") return "Vuko";
    if (m_kind == "aerolgrip") return "Aerol Grip";
    return {};
}

std::vector<std::string> AccessoryStateMachineObj::GetFirmwareVersionStrings() {
    std::vector<std::string> out;
    for (const KavexDevice::KXCameraVersion& v : m_firmwareVersions) out.push_back(v.GetFirmwareIdentifier());
    return out;
}

void AccessoryStateMachineObj::AddFirmwareVersion(const std::string& identifier) {
    KavexDevice::KXCameraVersion version;
    version.Parse(identifier);
    m_firmwareVersions.push_back(version);
}

void AccessoryStateMachineObj::Describe(AccessorySnapshot& s) {
    s.deviceId = m_deviceId;
    s.type = m_kind;
    s.displayName = GetDisplayName();
    s.firmwareVersionStrings = GetFirmwareVersionStrings();
    s.state = m_state;
    s.previousState = m_previousState;
    for (auto& record : m_firmwareInfo) s.firmware.push_back(*record);
}

void AccessoryStateMachineObj::SendFirmwareUpdateProgress(uint32_t phase, uint32_t percent) {
    PublishFirmwareProgress(m_kind, GetDisplayName(), phase, percent);
}

void AccessoryStateMachineObj::SendFirmwareUpdateCompleted(uint32_t errorCode) {
    PublishFirmwareCompleted(m_kind, GetDisplayName(), errorCode, false);
}

// Every file of the newest version's folder when the device is offered it.
void AccessoryStateMachineObj::AppendVersionFiles(const KavexDevice::KXCameraVersion& version) {
    const KavexFileURI firmware = files().firmwareDirectory();
    // A version that did not parse names no model: its model folder would be
    // the firmware folder itself, and a forced update would write every file
    // of every model to the accessory.
    if (!firmware || version.GetModelCode().empty()) return;
    const KavexFileURI modelFolder = firmware->withChild(version.GetModelCode());
    const KavexDevice::KXCameraVersion newest = FindLatestFirmwareVersion(version, modelFolder);
    if (!FirmwareUpdateOffered(version, newest, m_forceFirmwareUpdate)) return;
    const KavexFileURI folder = FirmwareVersionFolder(modelFolder, newest);
    if (m_kind == "vuko") {
        const std::vector<KavexFileURI> all = ListFirmwareFiles(folder, false);
        // Written last chosen first: the "dfu" images go last.
        for (const KavexFileURI& f : all)
            if (f->getExtension() == "dfu") m_firmwareFiles.push_back(f);
        if (!m_recoveryMode)
            for (const KavexFileURI& f : all)
                if (f->getExtension() != "dfu") m_firmwareFiles.push_back(f);
    } else {
        for (const KavexFileURI& f : ListFirmwareFiles(folder, false)) m_firmwareFiles.push_back(f);
    }
    m_imageFolders.resize(m_firmwareFiles.size(), folder);
}

void AccessoryStateMachineObj::GetFilesForFirmwareUpdate() {
    m_firmwareFiles.clear();
    m_imageFolders.clear();
    if (m_kind == "vuko") {
        if (!m_firmwareVersions.empty()) AppendVersionFiles(m_firmwareVersions.front());
    } else if (m_kind == "aerolgrip") {
        const std::vector<std::string> codes =
            m_recoveryMode ? std::vector<std::string>{"QGS.01"} : std::vector<std::string>{"QMT.01", "QGS.01", "QGB.01"};
        for (const std::string& code : codes)
            for (const KavexDevice::KXCameraVersion& v : m_firmwareVersions)
                if (v.GetModelCode() == code) AppendVersionFiles(v);
    }
}

bool AccessoryStateMachineObj::WriteLastImage(bool first) {
    const KavexFileURI image = m_firmwareFiles.back();
    // An image that is not a regular file inside its version folder (a link out of it,
    // say) is refused like one without a path: the manager would write what it points at.
    FirmwareFile checked;
    if (image->getPath().empty() || !checked.Open(image, m_imageFolders.back())) {
        KX_LOG_ERROR("%s: firmware image %s refused (%s)\n", "KavexDeviceService::AccessoryStateMachineObj",
                     image->getPath().c_str(), checked.error().c_str());
        return false;
    }
    // The update is announced once its first image goes to the manager.
    if (first) SendFirmwareUpdateProgress(1, 0);
    m_commandDelegate->UpdateDeviceFirmware(m_dfuDevice, image->getAbsolutePath());
    return true;
}

void AccessoryStateMachineObj::EndUpdate(uint32_t code) {
    m_updating = false;
    m_previousState = m_state;
    m_state = DeviceState::Ready;
    SendFirmwareUpdateCompleted(code);
    m_firmwareInfo.clear();
    m_firmwareFiles.clear();
    m_imageFolders.clear();
    if (m_commandDelegate) m_commandDelegate->RequestDeviceVersions(m_dfuDevice);
}

void AccessoryStateMachineObj::BeginFirmwareUpdate() {
    // A second request while images are written would start a second write to the device.
    if (m_updating) {
        KX_LOG_WARNING("%s: an update of %s is already running\n", "KavexDeviceService::AccessoryStateMachineObj",
                       m_deviceId.c_str());
        return;
    }
    m_state = DeviceState::UpdatingFirmware;
    GetFilesForFirmwareUpdate();
    m_firmwareFileCount = static_cast<uint32_t>(m_firmwareFiles.size());
    if (!m_commandDelegate || m_firmwareFiles.empty()) {
        SendFirmwareUpdateCompleted(FirmwareCode::kFailed);
        SetDeviceState(DeviceState::Ready);
        return;
    }
    m_updating = true;
    if (!WriteLastImage(true)) {
        m_updating = false;
        SendFirmwareUpdateCompleted(FirmwareCode::kFailed);
        SetDeviceState(DeviceState::Ready);
    }
}

void AccessoryStateMachineObj::DFUStarted() {
    SetDeviceState(DeviceState::UpdatingFirmware);
    SendFirmwareUpdateProgress(1, 0);
}

void AccessoryStateMachineObj::DFUProgress(DeviceOperationProgress progress) {
    if (progress.kind != 1) return;
    if (progress.value == 100)
        SendFirmwareUpdateProgress(3, 100);
    else
        SendFirmwareUpdateProgress(1, static_cast<uint32_t>(progress.value));
}

void AccessoryStateMachineObj::DFUCompleted(DeviceOperationStatus status) {
    // A completion nobody asked for (or a second one) ends nothing.
    if (!m_updating) {
        KX_LOG_WARNING("%s: completion %d without an update of %s\n", kAccessoryCompleted, status,
                       m_deviceId.c_str());
        return;
    }
    if (status == 0) {
        if (!m_firmwareFiles.empty()) {
            m_firmwareFiles.pop_back();
            m_imageFolders.pop_back();
        }
        if (!m_firmwareFiles.empty()) {
            if (!WriteLastImage(false)) {
                // The next image cannot be written: the update ends there, the
                // pages are told, and the versions are read again.
                m_updating = false;
                SendFirmwareUpdateCompleted(FirmwareCode::kFailed);
                SetDeviceState(DeviceState::Ready);
                m_firmwareFiles.clear();
                m_imageFolders.clear();
                if (m_commandDelegate) m_commandDelegate->RequestDeviceVersions(m_dfuDevice);
            }
            return;
        }
        EndUpdate(FirmwareCode::kDone);
        return;
    }
    if (status >= 1 && status <= 16) {
        KX_LOG_ERROR("%s %s\n", kAccessoryCompleted, kDfuStatuses[status - 1].text);
        EndUpdate(kDfuStatuses[status - 1].code);
        return;
    }
    // A status the table does not know is no success: taken as one, it would end an
    // update with images still unwritten as done.
    KX_LOG_ERROR("%s Unknown status %d\n", kAccessoryCompleted, status);
    EndUpdate(FirmwareCode::kFailed);
}

}  // namespace KavexDeviceService
