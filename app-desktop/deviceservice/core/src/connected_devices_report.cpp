// The connected-devices status of the device logic controller.
#include <cmath>
#include <exception>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/firmware/device_state_name.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/device_service.h"

namespace KavexDeviceService {

namespace {

using KXMessageBus::DeviceService::KXConnectedDevicesMsg;
using KXMessageBus::DeviceService::KXDeviceInfo;
using KXMessageBus::DeviceService::KXFirmwareInfoMsg;

constexpr const char* kReportName = "KavexDeviceService::DeviceLogicController::SendConnectedDevicesMessage";

// Clears the camera's busy flag however the record's building ends.
class CameraBusyScope {
public:
    // A null camera is accepted, and both the constructor and the destructor then do nothing.
    explicit CameraBusyScope(KavexDevice::KXCamera* camera) : m_camera(camera) {
        if (m_camera) m_camera->SetBusy(true);
    }
    ~CameraBusyScope() {
        if (m_camera) m_camera->SetBusy(false);
    }
    // A copy would clear the flag when the first of the two scopes ends, while the other still
    // counts on it.
    CameraBusyScope(const CameraBusyScope&) = delete;
    CameraBusyScope& operator=(const CameraBusyScope&) = delete;

private:
    // Not owned. The camera has to outlive the scope, since the destructor calls it once more.
    KavexDevice::KXCamera* m_camera;
};

// Whole megabytes, halves away from zero.
double wholeMegabytes(double megabytes) { return static_cast<double>(static_cast<uint64_t>(std::round(megabytes))); }

// The caller decides hasUpdate, and f.HasUpdate is not read here. A camera's value also depends on
// its card, while an accessory passes its own flag through.
KXFirmwareInfoMsg firmwareRecord(const KXFirmwareInfo& f, bool hasUpdate, bool updateToDelete) {
    KXFirmwareInfoMsg r;
    r.setHasUpdate(hasUpdate);
    r.setIsDownloaded(f.IsDownloaded);
    r.setIsCritical(f.IsCritical);
    r.setCurrentFirmwareVersion(f.CurrentFirmwareVersion);
    r.setLatestFirmwareVersion(f.LatestFirmwareVersion);
    r.setReleaseNotes(f.ReleaseNotes);
    r.setReleaseDate(f.ReleaseDate);
    r.setLicense(f.License);
    r.setUpdateType(f.UpdateType);
    r.setUpdateURL(f.UpdateURL);
    r.setUpdateToDelete(updateToDelete);
    return r;
}

void setVersionStrings(KXDeviceInfo& record, const std::vector<std::string>& versions) {
    record.setCameraVersionString(versions);
}

}  // namespace

// Gathers all devices into one message and sends it after the loop. An exception from any device
// therefore ends the whole report: it is logged, and nothing is sent, not even the records already
// built.
void DeviceLogicController::SendConnectedDevicesMessage() {
    KX_LOG_INFO("%s", kReportName);
    try {
        IConnectedDevicesSource& source = ConnectedDevicesSource();
        KXConnectedDevicesMsg message;
        for (const std::string& id : source.GetDeviceIds()) {
            IConnectedDevicesSource::Entry entry;
            // An id from the list that can no longer be found is left out, and the rest are still
            // reported.
            if (!source.FindDevice(id, entry)) continue;
            // Type and kind must agree. A "card" entry of kind Camera takes the first branch, but
            // a "camera" entry of kind Accessory matches neither branch and is missing from the
            // message.
            const bool cameraType = entry.type == "camera" || entry.type == "card";
            if (cameraType && entry.kind == IConnectedDevicesSource::Kind::Camera) {
                // Tested before the camera pointer is touched, so a camera being torn down is
                // neither marked busy nor queried.
                if (entry.destroying) continue;
                // Lives to the end of this branch, so the flag also covers the database write and
                // is cleared if a later step throws.
                CameraBusyScope busy(entry.camera);
                CameraSnapshot s;
                source.DescribeCamera(id, s);
                KX_LOG_INFO("%s: DeviceInfo:\n\tManufacturer = %s\n\tModel = %s\n\tDeviceVersion = %s\n"
                            "\tSerialNumber = %s\n",
                            kReportName, s.deviceInfo.Manufacturer.c_str(), s.deviceInfo.Model.c_str(),
                            s.deviceInfo.DeviceVersion.c_str(), s.deviceInfo.SerialNumber.c_str());
                source.DescribeCameraRules(id, s.rules);
                // An empty friendly name means no name has been chosen yet, so defaults are filled
                // in and handed back to the source. With model name "M" and version strings {"A",
                // "B"}, the name becomes "M" and the model code "A". This must come before the
                // rules are stored and copied into the record, so that both carry the defaults.
                if (s.rules.m_friendlyName.empty()) {
                    s.rules.m_friendlyName = s.modelName;
                    s.rules.m_modelCode = s.firmwareVersionStrings.empty() ? std::string() : s.firmwareVersionStrings[0];
                    source.KeepCameraRules(id, s.rules);
                }
                // Storing is optional and its failure does not stop the report. Incomplete rules,
                // which the store refuses when the USB id or camera type is empty, are not logged
                // as an error.
                if (m_deviceDAL) {
                    const KXReturnCode rc = m_deviceDAL->PutRulesForDeviceId(s.rules);
                    if (rc && rc->GetCode() != 0 && rc->GetCode() != DeviceDBCode::kIncompleteRules)
                        KX_LOG_ERROR("%s: Failed to set rules for device! Error chain is:\n%s\n", kReportName,
                                     rc->toString().c_str());
                }

                KXDeviceInfo record;
                record.setDeviceId(s.deviceId);
                record.setIsNew(s.rules.m_isNew);
                record.setDeviceIsPTP(s.type == "camera");
                record.setType(s.type);
                record.setFriendlyName(s.rules.m_friendlyName);
                record.setCameraTypeName(s.modelName);
                setVersionStrings(record, s.firmwareVersionStrings);
                record.setSerialNumber(s.deviceInfo.SerialNumber);
                // The location may be null, and the record then carries an empty path.
                const KavexFileURI location = s.rules.GetOffloadLocation();
                record.setOffloadLocation(location ? location->getPath() : std::string());
                record.setAutoOffload(s.rules.m_autoOffload);
                record.setAutoDelete(s.rules.m_autoDelete);
                record.setPreviousDeviceState(DeviceStateName(s.previousState));
                record.setDeviceState(DeviceStateName(s.state));
                record.setCameraClockTimeLoaded(s.clockTimeLoaded);
                record.setCameraClockSecondsOffset(s.clockSecondsOffset);
                if (s.haveStorageInfo) {
                    auto& card = record.cardInfo();
                    // 1048576 is 1024 * 1024. A card of 64000000000 bytes gives 61035.16, which is
                    // reported as 61035.
                    const double capacityMB = static_cast<double>(s.maxCapacity) / 1048576.0;
                    const double freeMB = static_cast<double>(s.freeSpaceInBytes) / 1048576.0;
                    card.setDeviceId(s.deviceId);
                    card.setCapacityMB(wholeMegabytes(capacityMB));
                    // Subtracts first and rounds once. With 100.4 MB capacity and 50.6 MB free the
                    // result is 49.8, shown as 50; subtracting the rounded values would give 49.
                    card.setUsedMB(wholeMegabytes(capacityMB - freeMB));
                    card.setFilesForImport(static_cast<int>(s.filesForImport));
                    s.filesForDelete = source.CameraFilesOffloaded(id);
                    card.setFilesForDelete(static_cast<int>(s.filesForDelete));
                }
                // Storage information is required as well, because the capacity decides whether
                // the update is offered. Only the first firmware entry is reported for a camera.
                if (s.firstFirmware && s.haveStorageInfo) {
                    record.setHasFirmwareInfo(true);
                    // No card, no update offered.
                    const bool hasUpdate = s.maxCapacity != 0 && s.firstFirmware->HasUpdate;
                    s.updateToDelete = source.CameraUpdateToDelete(id);
                    record.addFirmwareInfo(firmwareRecord(*s.firstFirmware, hasUpdate, s.updateToDelete));
                } else {
                    record.setHasFirmwareInfo(false);
                }
                if (s.firmwareUpdateState == 5)
                    KX_LOG_INFO("Camera connected - Firmware Update State is \"FirmwareReboot\"");
                message.addDevice(record);
            } else if (!cameraType && entry.kind == IConnectedDevicesSource::Kind::Accessory) {
                // Accessories have no rules, busy flag or database row here, so the fields that
                // come from rules get fixed values below.
                AccessorySnapshot s;
                source.DescribeAccessory(id, s);
                KXDeviceInfo record;
                record.setDeviceId(s.deviceId);
                record.setIsNew(false);
                record.setDeviceIsPTP(false);
                record.setType(s.type);
                record.setFriendlyName(s.displayName);
                record.setCameraTypeName(std::string());
                setVersionStrings(record, s.firmwareVersionStrings);
                // The device id doubles as the serial number.
                record.setSerialNumber(s.deviceId);
                record.setOffloadLocation(std::string());
                record.setAutoOffload(false);
                record.setAutoDelete(false);
                record.setPreviousDeviceState(DeviceStateName(s.previousState));
                record.setDeviceState(DeviceStateName(s.state));
                // Adds a record for each firmware entry, unlike the camera branch. With no entries
                // the firmware flag is not set here and keeps the record's default.
                for (const KXFirmwareInfo& f : s.firmware) {
                    record.setHasFirmwareInfo(true);
                    record.addFirmwareInfo(firmwareRecord(f, f.HasUpdate, false));
                }
                message.addDevice(record);
            }
        }
        // The message goes out even if no device was added, so an empty list is reported too.
        // Without a delegate it is dropped.
        if (m_sendDelegate) m_sendDelegate->SendMessage(&message, 1);
    } catch (const std::exception& e) {
        KX_LOG_ERROR("DeviceLogicController: SendDeviceConnectedMessage failed! Error is:\n%s\n", e.what());
    } catch (...) {
        KX_LOG_ERROR("DeviceLogicController: SendDeviceConnectedMessage failed! Error is:\n%s\n", "unknown exception");
    }
}

}  // namespace KavexDeviceService
