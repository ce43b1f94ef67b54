#include "app-desktop/deviceservice/core/device_logic_controller.h"

#include <algorithm>

#include "app-desktop/deviceservice/core/accessory_state_machine.h"
#include "app-desktop/deviceservice/core/clock_check.h"
#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/object_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/gcore/task_thread.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"
#include "sdk-core/platform/user_settings.h"

namespace KavexDeviceService {

namespace {
const char* const kLogic = "KavexDeviceService::DeviceLogicController::";

std::string logicName(const char* op) { return std::string(kLogic) + op; }
std::string idOf(KavexDevice::KXCamera* camera) { return camera ? camera->GetDeviceId() : std::string(); }

// The entry line of an operation that has no text of its own.
void logEntry(const std::string& deviceId, const char* op) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName(op).c_str());
}

// An offloaded file or a delete has come back from the camera.
void logTransferEnd(KavexDevice::KXCamera* camera, const char* op, const KXReturnCode& result) {
    if (result && result->GetCode() > 0)
        KX_LOG_INFO("Camera %s: %s, error code = %d\n", idOf(camera).c_str(), logicName(op).c_str(), result->GetCode());
    else
        KX_LOG_INFO("Camera %s: %s\n", idOf(camera).c_str(), logicName(op).c_str());
}
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

DeviceLogicController::DeviceLogicController(IDeviceServiceClientSendDelegate* sendDelegate, DeviceLogicOptions options)
    : m_sendDelegate(sendDelegate),
      m_commandDelegate(dynamic_cast<IDeviceManagerCommandDelegate*>(sendDelegate)),
      m_browserDelegate(dynamic_cast<IDeviceBrowserDelegate*>(sendDelegate)),
      m_options(std::move(options)), m_strand(std::make_unique<gcore::TaskThread>("DeviceLogic")) {}

DeviceLogicController::~DeviceLogicController() {
    if (m_sweeper.joinable()) m_sweeper.join();
    m_strand->stop();
    m_deviceStateController.reset();
    m_strand.reset();
}

DeviceLogicControllerFactory DeviceLogicController::Factory(DeviceLogicOptions options) {
    return [options](IDeviceServiceClientSendDelegate* sendDelegate) -> std::unique_ptr<DeviceLogicController> {
        return std::make_unique<DeviceLogicController>(sendDelegate, options);
    };
}

void DeviceLogicController::Post(std::function<void()> body) { m_strand->post(std::move(body)); }

void DeviceLogicController::Execute(const std::function<void()>& body) { m_strand->runAndWait(body); }

void DeviceLogicController::Drain() {
    Execute([] {});
}

KXReturnCode DeviceLogicController::Initialize() {
    KXReturnCode result = makeReturnCode(0);
    Execute([&] {
        m_deviceDAL = std::make_shared<DeviceDALObj>(m_options.database);
        KXReturnCode dbError = m_deviceDAL->Initialize();
        MachineLinks links;
        links.send = m_sendDelegate;
        links.connected = this;
        links.dal = m_deviceDAL;
        links.analytics = m_analytics;
        gcore::TaskThread* strand = m_strand.get();
        links.post = [strand](std::function<void()> body) { strand->post(std::move(body)); };
        links.onStrand = [strand] { return strand->isCurrentThread(); };
        links.hevcProbe = m_options.hevcProbe;
        links.files = m_options.files;
        links.clock = m_options.clock;
        links.batteryThread = m_options.batteryThreads;
        m_deviceStateController = std::make_unique<DeviceStateController>(links, m_browserDelegate);
        if (dbError && dbError->GetCode() != 0)
            result = makeReturnCode(11001, "Could not initialize database layer.", dbError);
    });
    if (!m_sweeper.joinable()) {
        m_sweeper = std::thread([] {
            const KXUserSettings settings = newUserSettings();
            const std::string chosen =
                settings && settings->ValueExistsForKey("OffloadDirectoryURI") ? settings->ValueForKeyString("OffloadDirectoryURI")
                                                                                : std::string();
            const KavexFileURI folder =
                chosen.empty() ? CameraStateMachineObj::GetDefaultOffloadLocation() : makeFileURI(chosen);
            if (!folder) return;
            const size_t removed = removeStaleTemporaries(folder->getAbsolutePath());
            if (removed)
                KX_LOG_INFO("DeviceLogic: removed %zu unfinished copies left in %s\n", removed, folder->getAbsolutePath().c_str());
        });
    }
    return result;
}

void DeviceLogicController::SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics) {
    if (!analytics) return;
    Execute([&] {
        m_analytics = analytics;
        m_analyticsSessionId = analytics->newUuidText();
        if (m_deviceStateController) m_deviceStateController->SetAnalyticsInterface(analytics);
    });
}

std::shared_ptr<CameraStateMachineObj> DeviceLogicController::cameraMachine(Camera* camera) {
    if (!camera || !m_deviceStateController) return nullptr;
    return m_deviceStateController->FindCameraMachine(camera->GetDeviceId());
}

// ---- status -----------------------------------------------------------------------

std::vector<std::string> DeviceLogicController::GetDeviceIds() {
    return m_deviceStateController ? m_deviceStateController->GetDeviceIds() : std::vector<std::string>();
}

std::shared_ptr<AccessoryStateMachineObj> DeviceLogicController::accessoryMachine(const std::string& deviceId) {
    if (!m_deviceStateController) return nullptr;
    return std::dynamic_pointer_cast<AccessoryStateMachineObj>(m_deviceStateController->FindStateMachineForId(deviceId));
}

void DeviceLogicController::DescribeAccessory(const std::string& deviceId, AccessorySnapshot& snapshot) {
    if (auto machine = accessoryMachine(deviceId)) machine->Describe(snapshot);
}

bool DeviceLogicController::FindDevice(const std::string& deviceId, Entry& entry) {
    if (auto accessory = accessoryMachine(deviceId)) {
        entry.kind = Kind::Accessory;
        entry.type = accessory->GetDeviceType();
        entry.camera = nullptr;
        entry.destroying = false;
        return true;
    }
    auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr;
    if (!machine) return false;
    entry.kind = Kind::Camera;
    entry.type = machine->GetDeviceType();
    entry.camera = machine->GetCamera();
    // Only the destructor sets the machine's m_destroying, and the shared
    // pointer held here keeps this one alive: a machine found in the map is
    // never being destroyed.
    entry.destroying = false;
    return true;
}

void DeviceLogicController::DescribeCamera(const std::string& deviceId, CameraSnapshot& snapshot) {
    if (auto machine = m_deviceStateController->FindCameraMachine(deviceId)) machine->Describe(snapshot);
}

void DeviceLogicController::DescribeCameraRules(const std::string& deviceId, KavexDevice::KXCameraRules& rules) {
    if (auto machine = m_deviceStateController->FindCameraMachine(deviceId)) rules = *machine->GetCameraRules();
}

uint32_t DeviceLogicController::CameraFilesOffloaded(const std::string& deviceId) {
    auto machine = m_deviceStateController->FindCameraMachine(deviceId);
    return machine ? machine->GetTotalFilesOffloaded() : 0;
}

bool DeviceLogicController::CameraUpdateToDelete(const std::string& deviceId) {
    auto machine = m_deviceStateController->FindCameraMachine(deviceId);
    return machine && machine->IsViro3ZoveMscCamera();
}

void DeviceLogicController::KeepCameraRules(const std::string& deviceId, const KavexDevice::KXCameraRules& rules) {
    if (auto machine = m_deviceStateController->FindCameraMachine(deviceId)) machine->KeepRules(rules);
}

int64_t DeviceLogicController::GetProjectedFreeSpace(KavexFileURI offloadFolder) {
    const int64_t freeBytes = m_deviceStateController->GetProjectedFreeSpace(offloadFolder);
    KX_LOG_NOISE("%s: Free space = %lld, Buffered free space = %lld\n", logicName("GetProjectedFreeSpace").c_str(),
                 static_cast<long long>(freeBytes), static_cast<long long>(freeBytes - kSpaceReserve));
    return freeBytes - kSpaceReserve;
}

// ---- the device browser ----------------------------------------------------------------

void DeviceLogicController::CameraConnected(Camera* camera) {
    if (!camera || !m_deviceStateController) return;
    KX_LOG_INFO("Camera connected: %s\n", idOf(camera).c_str());
    auto machine = m_deviceStateController->GetStateMachineForDevice(camera);
    if (!camera->IsKavexCamera()) {
        KX_LOG_INFO("Camera connected is not a Kavex camera: %s\n", idOf(camera).c_str());
        return;
    }
    if (!machine) return;
    std::string type = machine->GetDeviceType();
    if (type == "camera") type += "PTP";
    if (m_analytics) m_analytics->reportCameraConnect("camera_connected", m_analyticsSessionId, type);
    if (machine->GetDeviceState() != DeviceState::UpdatingFirmware) machine->SetDeviceState(DeviceState::Discovering);
    KX_LOG_INFO("%s: State Machine is %d\n", "KavexDeviceService::CameraStateMachineObj::HandleCameraConnected",
                machine->GetDeviceState());
    machine->CleanUpDeviceItems();
}

bool DeviceLogicController::CameraDisconnected(Camera* camera) {
    bool gone = true;
    Execute([&] {
        KX_LOG_INFO("%s: %s\n", logicName("CameraDisconnected").c_str(), idOf(camera).c_str());
        auto machine = cameraMachine(camera);
        if (!machine) return;
        const int state = machine->GetDeviceState();
        if (state == DeviceState::Offloading || state == DeviceState::Deleting) machine->HandleCameraDisconnected();
        KX_LOG_INFO("%s: Camera %s - firmware update state is %d\n", logicName("CameraDisconnected").c_str(),
                    idOf(camera).c_str(), static_cast<int>(machine->GetFirmwareUpdateState()));
        if (machine->IsFrozen()) {
            // A late removal of the object the machine held before the camera came
            // back must not stop the time-out that its return started.
            if (machine->GetCamera() == camera) machine->StopRebootTimeout();
            gone = false;
        } else {
            // A card pulled in the middle of its update (or a camera gone before its
            // reboot) ends the update for the pages too.
            if (machine->GetDeviceState() == DeviceState::UpdatingFirmware)
                machine->CancelCameraOperation(true, false, false, makeReturnCode(FirmwareCode::kRefused));
            machine->Detach();
            m_deviceStateController->RemoveStateMachineForDevice(camera);
        }
        SendConnectedDevicesMessage();
    });
    return gone;
}

std::vector<DeviceLogicController::Camera*> DeviceLogicController::ClearDevicesInFirmwareUpdateState() {
    std::vector<Camera*> cameras;
    Execute([&] {
        if (!m_deviceStateController) return;
        std::vector<std::string> ids;
        for (auto& m : m_deviceStateController->GetStateMachines()) {
            auto camera = std::dynamic_pointer_cast<CameraStateMachineObj>(m);
            if (!camera || camera->GetDeviceState() != DeviceState::UpdatingFirmware) continue;
            camera->ClearFrozen();
            if (camera->GetCamera()) cameras.push_back(camera->GetCamera());
            ids.push_back(camera->GetDeviceId());
        }
        KX_LOG_INFO("%s: Removing %d cameras in UpdatingFirmware state\n", logicName("ClearDevicesInFirmwareUpdateState").c_str(),
                    static_cast<int>(ids.size()));
        for (const std::string& id : ids) {
            KX_LOG_INFO("%s\n", "KavexDeviceService::DeviceStateController::RemoveStateMachineForDevice");
            if (auto m = m_deviceStateController->FindCameraMachine(id)) m->Detach();
            m_deviceStateController->RemoveStateMachineForId(id);
        }
    });
    return cameras;
}

// ---- camera reports ---------------------------------------------------------------------

void DeviceLogicController::CameraInfoChanged(Camera* camera) {
    logEntry(idOf(camera), "CameraInfoChanged");
    if (auto machine = cameraMachine(camera)) machine->SyncModelName();
}

void DeviceLogicController::CameraEncounteredError(Camera* camera, KXReturnCode) {
    logEntry(idOf(camera), "CameraEncounteredError");
    if (!m_deviceStateController) return;
    if (auto machine = m_deviceStateController->FindStateMachineForDevice(camera)) machine->SetDeviceState(DeviceState::Ready);
}

void DeviceLogicController::CameraItemsAdded(Camera* camera, Items items) {
    KX_LOG_INFO("Adding %d camera item(s)\n", static_cast<int>(items.size()));
    auto machine = cameraMachine(camera);
    if (!machine) return;
    std::vector<KavexDevice::KXCameraItem*> taken;
    for (auto& item : items) taken.push_back(item.get());
    machine->TakeItems(std::move(items));
    for (KavexDevice::KXCameraItem* item : taken) {
        auto* file = dynamic_cast<KavexDevice::KXCameraFile*>(item);
        if (!file) continue;
        const std::string type = file->GetContentType();
        const std::string name = file->GetName();
        const std::string ext = lowerAscii(name.size() >= 3 ? name.substr(name.size() - 3) : name);
        const bool media = type == "public.image" || type == "public.movie" ||
                           (type == "public.data" && (ext == "ses" || ext == "kxr")) || ext == "wav";
        if (media) {
            const std::string p = lowerAscii(name.substr(0, 4));
            if (p != "kxfr" && p != "kxbk" && p.rfind("kf", 0) != 0 && p.rfind("kb", 0) != 0) machine->AddMediaInfo(file);
        }
        machine->AddMediaInfoToDeleteList(file);
        if (m_uiReady) machine->SendEnumerationProgress();
    }
    if (!camera->IsPTP()) {
        machine->SetFileCount(static_cast<uint64_t>(machine->GetTotalDiscoveredCount()));
        if (machine->Info().HaveStorageInfo() && machine->Info().HaveDeviceInfo()) SendConnectedDevicesMessage();
    }
}

void DeviceLogicController::CameraItemsRemoved(Camera* camera, Items items) {
    KX_LOG_INFO("Removing %d camera item(s)\n", static_cast<int>(items.size()));
    auto machine = cameraMachine(camera);
    if (!machine) return;
    for (auto& item : items) {
        if (!dynamic_cast<KavexDevice::KXCameraFile*>(item.get())) continue;
        machine->RemoveMediaInfo(machine->FindHeldItem(item.get()));
        if (machine->GetDeviceState() == DeviceState::Deleting) machine->SendDeleteProgress();
    }
}

void DeviceLogicController::UpdateDeleteFilesComplete(Camera* camera, KXReturnCode result) {
    logTransferEnd(camera, "UpdateDeleteFilesComplete", result);
    auto machine = cameraMachine(camera);
    if (!machine) return;
    machine->DeleteFilesComplete(result);
    if (camera) camera->LoadStorageInfo();
}

void DeviceLogicController::ContentCatalogComplete(Camera* camera) {
    KX_LOG_INFO("Camera %s: Content Catalog Complete\n", idOf(camera).c_str());
    if (!camera) return;
    camera->ContentCatalogComplete();
    if (!camera->HasAllMetadata()) return;
    if (auto machine = cameraMachine(camera)) machine->m_contentCatalogComplete = true;
    ContentCatalogCompleteAndHaveAllMetadata(camera);
}

void DeviceLogicController::UpdateObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item, const KavexMtp::ObjectInfo& info) {
    KX_LOG_INFO("Camera %s: %s\n", idOf(camera).c_str(), logicName("UpdateObjectInfoForFile").c_str());
    auto machine = cameraMachine(camera);
    // The capture date is kept in the items' own form (year-month-day, T, hours:minutes:seconds),
    // whose first ten characters name the offload's day folder; the object gives it without separators.
    if (machine && item)
        if (KavexDevice::KXCameraItem* held = machine->FindHeldItem(item)) {
            KavexMtp::SystemTime captured{};
            if (KavexMtp::ParseMtpDateTime(info.DateCreated, &captured)) held->SetCreationDate(KavexMtp::FormatIsoDateTime(captured));
        }
    if (!camera) return;
    camera->ContentCatalogComplete();
    if (!camera->HasAllMetadata()) return;
    if (machine) machine->m_contentCatalogComplete = true;
    ContentCatalogCompleteAndHaveAllMetadata(camera);
}

void DeviceLogicController::ContentCatalogCompleteAndHaveAllMetadata(Camera* camera) {
    auto machine = cameraMachine(camera);
    if (!machine || machine->m_refreshedAfterDelete) return;
    const std::string id = idOf(camera);
    const bool connectionInfo = machine->Info().HaveStorageInfo() && machine->Info().HaveDeviceInfo();
    if (!connectionInfo || !machine->m_contentCatalogComplete || !m_uiReady) {
        KX_LOG_INFO("Camera %s: %s (ConnectionInfo %d, ContentCatalog %d, UI Ready %d)\n", id.c_str(),
                    logicName("ContentCatalogCompleteAndHaveAllMetadata").c_str(), connectionInfo,
                    machine->m_contentCatalogComplete, m_uiReady);
        return;
    }
    KX_LOG_INFO("Camera %s: Content Catalog Complete and Have All Metadata\n", id.c_str());
    machine->SetFileCount(static_cast<uint64_t>(machine->GetTotalDiscoveredCount()));
    KX_LOG_INFO("Camera %s: Files count to report: %d\n", id.c_str(),
                machine->GetDiscoveredCountExcluding({"SES", "KXR", "WAV"}));
    if (machine->GetDeviceState() == DeviceState::UpdatingFirmware) {
        KX_LOG_INFO("Camera %s: %s ; Camera is rebooting - nothing to do\n", id.c_str(),
                    logicName("ContentCatalogCompleteAndHaveAllMetadata").c_str());
        return;
    }
    // A running import or delete ends on its own: turning the camera Ready under it would drop
    // the answer of the file in flight.
    if (machine->GetDeviceState() == DeviceState::Offloading || machine->GetDeviceState() == DeviceState::Deleting) {
        KX_LOG_INFO("Camera %s: %s ; an operation is running - nothing to do\n", id.c_str(),
                    logicName("ContentCatalogCompleteAndHaveAllMetadata").c_str());
        return;
    }
    // What is already at its destination is not new: only what is left counts, and starts an automatic import.
    machine->MarkFilesAlreadyImported();
    machine->SetDeviceState(DeviceState::Ready);
    std::vector<KXFirmwareInfo*> firmware = machine->GetFirmwareInfo();
    if (firmware.empty()) {
        // A card imports whatever its firmware: only a camera waits for the update service's answer.
        if (!camera->IsPTP()) ProcessDeviceRules(camera);
        return;
    }
    machine->SetDeviceState(DeviceState::Ready);
    if (firmware.front()->IsCritical && machine->GetDeviceType() == "camera") {
        KX_LOG_WARNING("Critical update - cannot offload!/n\n");
        return;
    }
    ProcessDeviceRules(camera);
}

void DeviceLogicController::ProcessDeviceRules(Camera* camera) {
    const std::string id = idOf(camera);
    KX_LOG_INFO("Processing device rules for camera %s\n", id.c_str());
    auto machine = cameraMachine(camera);
    if (machine) {
        KavexDevice::KXCameraRules* rules = machine->GetCameraRules();
        if (rules && rules->m_autoOffload && !machine->m_refreshedAfterDelete &&
            machine->GetCountInState(FileState::Discovered) > 0) {
            KX_LOG_INFO("Beginning automatic offload of camera %s\n", id.c_str());
            BeginOffloadAllDeviceMedia(id, false);
        }
    }
    KX_LOG_INFO("Done processing rules for camera %s\n", id.c_str());
}

void DeviceLogicController::CameraDidGetDateTime(Camera* camera, const std::string& dateTime) {
    const std::string id = idOf(camera);
    KX_LOG_INFO("[clk] -- Camera '%s' connected - camera time is: %s\n", id.c_str(), dateTime.c_str());
    auto machine = cameraMachine(camera);
    if (camera && !dateTime.empty()) {
        const time_t now = m_options.now ? m_options.now() : std::time(nullptr);
        const ClockCheck check = CheckCameraClock(dateTime, now);
        if (!check.valid) {
            KX_LOG_WARNING("[clk] !! Camera '%s' connected - camera time '%s' is not usable, skipping time check\n",
                           id.c_str(), dateTime.c_str());
        } else {
            KX_LOG_INFO("[clk] -- Camera '%s' connected - camera time inaccurate by %ld hours, or %g seconds.\n", id.c_str(),
                        static_cast<long>(check.difference / 3600), check.difference);
            if (machine) {
                machine->m_clockSecondsOffset = check.secondsOffset;
                machine->m_clockTimeLoaded = true;
            }
            if (check.askToSync)
                SendClockSyncMessage(camera, check.secondsOffset);
            else
                KX_LOG_INFO("[clk] --   Clock is good enough, don't show TimeSync dialog\n");
        }
    } else {
        KX_LOG_INFO("[clk] !! Camera '%s' connected - did not get camera-time response, skipping time check\n", id.c_str());
    }
    if (machine && machine->GetAutoSyncDateTimeFromSettings()) {
        KX_LOG_INFO("[clk] -- Camera '%s' connected - AutoSyncing camera time/date\n", id.c_str());
        camera->SetDateTime();
    }
    KX_LOG_INFO("[clk] << %s << exit\n", logicName("CameraDidGetDateTime").c_str());
}

void DeviceLogicController::SendClockSyncMessage(Camera* camera, int seconds) {
    KX_LOG_INFO("[clk] %s(%ld) - sending...\n", logicName("SendClockSyncMessage").c_str(), static_cast<long>(seconds));
    if (!camera || !m_sendDelegate) return;
    KXMessageBus::DeviceService::KXCameraTimeSyncDialog m;
    m.setDeviceId(camera->GetDeviceId());
    m.setTimeDiffSecs(seconds);
    m_sendDelegate->SendMessage(&m, 1);
}

bool DeviceLogicController::CameraDidGetBatteryLevel(Camera* camera, float level) {
    KX_LOG_INFO("[clk] -- %s(%s,%g) - \n", logicName("CameraDidGetBatteryLevel").c_str(), idOf(camera).c_str(),
                static_cast<double>(level));
    auto machine = cameraMachine(camera);
    if (!machine) return false;
    machine->SetCameraBatteryLevel(level);
    const int state = machine->GetDeviceState();
    KX_LOG_INFO("[DeviceState]:%d\n", state);
    const bool readOn = state == DeviceState::Discovering || state == DeviceState::UpdatingFirmware;
    KX_LOG_INFO("[clk] << %s:%d << exit\n", logicName("CameraDidGetBatteryLevel").c_str(), readOn);
    return readOn;
}

void DeviceLogicController::UpdateDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info) {
    logEntry(idOf(camera), "UpdateDeviceInfo");
    auto machine = cameraMachine(camera);
    if (!machine) return;
    machine->Rebind(camera);
    machine->SetDeviceInfo(info);
    if (machine->IsFrozen()) {
        KX_LOG_INFO("Reboot Count: %d, IsViro5: %d, IsViro5TarvoWithMPFW: %d, IsPellu: %d\n",
                    static_cast<int>(machine->GetFirmwareRebootCount()), machine->IsViro5Camera(),
                    machine->IsViro5TarvoCameraWithMPFirmware(), machine->IsPelluCamera());
        if (machine->ThawStateMachine(info.DeviceVersion)) {
            machine->SetDeviceState(DeviceState::Ready);
            machine->SetFirmwareUpdateState(0);
            machine->SendFirmwareUpdateCompleted(0);
        }
    } else {
        machine->GetCameraRules()->m_cameraType = info.Model;
        // With its type the rules of a new camera can be stored, and it gets its number.
        machine->EnsureRulesStored();
    }
    if (machine->Info().HaveDeviceInfo()) {
        if (!machine->Info().HaveStorageInfo()) machine->SetDeviceState(DeviceState::Ready);
        SendConnectedDevicesMessage();
    }
    // The last of catalogue, device and storage information to come makes the camera ready:
    // a card's catalogue is complete before its information arrives, and it would else wait
    // for an answer of the update service that never comes for a card.
    if (machine->m_contentCatalogComplete && machine->Info().HaveStorageInfo() && machine->Info().HaveDeviceInfo())
        ContentCatalogCompleteAndHaveAllMetadata(camera);
}

void DeviceLogicController::UpdateStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info) {
    logEntry(idOf(camera), "UpdateStorageInfo");
    auto machine = cameraMachine(camera);
    if (!machine) return;
    machine->SetStorageInfo(info);
    if (machine->Info().HaveStorageInfo() && machine->Info().HaveDeviceInfo()) {
        SendConnectedDevicesMessage();
        // As in UpdateDeviceInfo: whichever comes last makes the camera ready.
        if (machine->m_contentCatalogComplete) ContentCatalogCompleteAndHaveAllMetadata(camera);
    }
}

void DeviceLogicController::UpdateFileCount(Camera* camera, uint64_t count) {
    KX_LOG_INFO("Camera %s: %s [%d]\n", idOf(camera).c_str(), logicName("UpdateFileCount").c_str(), static_cast<int>(count));
    auto machine = cameraMachine(camera);
    if (!machine) return;
    machine->SetFileCount(count);
    if (machine->Info().HaveStorageInfo() && machine->Info().HaveDeviceInfo()) SendConnectedDevicesMessage();
}

void DeviceLogicController::UpdateAnalyticsSizeForCamera(Camera* camera, uint32_t size) {
    logEntry(idOf(camera), "UpdateAnalyticsSizeForCamera");
    if (auto machine = cameraMachine(camera)) machine->SetCameraAnalyticsSize(size);
}
void DeviceLogicController::UpdateAnalyticsDataForCamera(Camera* camera, const uint8_t* data, uint32_t length) {
    logEntry(idOf(camera), "UpdateAnalyticsDataForCamera");
    if (auto machine = cameraMachine(camera)) machine->SetCameraAnalyticsData(data, length);
}
void DeviceLogicController::ClearAnalyticsDataForCamera(Camera* camera) {
    logEntry(idOf(camera), "ClearAnalyticsDataForCamera");
    if (auto machine = cameraMachine(camera)) machine->ClearCameraAnalyticsData();
}

void DeviceLogicController::UpdateOffloadFileComplete(Camera* camera, KavexDevice::KXCameraItem* item, KXReturnCode result) {
    logTransferEnd(camera, "UpdateOffloadFileComplete", result);
    if (auto machine = cameraMachine(camera)) machine->OffloadFileComplete(item, result);
}

// No entry line: the camera reports every block it copies.
void DeviceLogicController::UpdateOffloadProgress(Camera* camera, KavexDevice::KXCameraItem* item, uint64_t bytes) {
    if (auto machine = cameraMachine(camera)) machine->SendOffloadProgress(item, bytes);
}

// ---- commands -----------------------------------------------------------------------------

void DeviceLogicController::BeginOffloadAllDeviceMedia(const std::string& deviceId, bool userRequested) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName("BeginOffloadAllDeviceMedia").c_str());
    auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr;
    if (!machine) return;
    KavexDevice::KXCameraRules* rules = machine->GetCameraRules();
    if (!rules) return;
    const KavexFileURI folder = rules->GetOffloadLocation();
    std::shared_ptr<KavexFileManager> files = m_options.files;
    if (!files) files = std::make_shared<KavexFileManager_Win>();
    if (folder && !files->VolumeExists(folder)) {
        machine->SendOffloadCompleted(OffloadCode::kNoDestination);
        return;
    }
    machine->SetOffloadCallback(this);
    if (m_analytics) m_analytics->reportCameraImportStart(m_analyticsSessionId);
    machine->SetAutomaticOffload(!userRequested);
    machine->BeginCameraOperation(false, userRequested || rules->m_autoOffload, rules->m_autoDelete);
}

void DeviceLogicController::CancelOffload(const std::string& deviceId) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName("CancelOffload").c_str());
    auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr;
    if (!machine) return;
    if (m_analytics) m_analytics->reportCameraImportError(m_analyticsSessionId, "User canceled Camera offload operation.");
    machine->CancelCameraOperation(false, true, false, nullptr);
}

void DeviceLogicController::BeginDeleteAllDeviceMedia(const std::string& deviceId) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName("BeginDeleteAllDeviceMedia").c_str());
    if (auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr)
        machine->BeginCameraOperation(false, false, true);
}

void DeviceLogicController::CancelDelete(const std::string& deviceId) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName("CancelDelete").c_str());
    if (auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr)
        machine->CancelCameraOperation(false, false, true, nullptr);
}

void DeviceLogicController::UpdateCameraCardLockState(Camera* camera, bool unlocked) {
    // The line gives the lock state itself: the flag says unlocked, and logged as it is
    // it would read "locked is 1" for a card just unlocked.
    KX_LOG_INFO("Camera %s: %s (locked is %d)\n", idOf(camera).c_str(), logicName("UpdateCameraCardLockState").c_str(),
                unlocked ? 0 : 1);
    auto machine = cameraMachine(camera);
    if (!machine || !unlocked || machine->GetFirmwareUpdateState() != FirmwareStep::kWaitingForCard) return;
    machine->SetFirmwareUpdateState(FirmwareStep::kReadyToTransfer);
    camera->CreateFirmwareUpdateFolder();
}

void DeviceLogicController::UpdateFirmwareUpdateFileMetadataState(Camera* camera, uint32_t handle, bool ok) {
    KX_LOG_INFO("Camera %s: %s (isOK = %d)\n", idOf(camera).c_str(), logicName("UpdateFirmwareUpdateFileMetadataState").c_str(),
                ok);
    auto machine = cameraMachine(camera);
    if (!machine) return;
    if (ok)
        machine->ReceivedFirmwareUpdateMetadataResponse(handle);
    else
        machine->ReceivedFirmwareUpdateMetadataFailed();
}

void DeviceLogicController::UpdateFirmwareUpdateFileTransferState(Camera* camera, bool ok) {
    KX_LOG_INFO("Camera %s: %s\n", idOf(camera).c_str(), logicName("UpdateFirmwareUpdateFileTransferState").c_str());
    auto machine = cameraMachine(camera);
    if (!machine) return;
    if (ok)
        machine->ReceivedFirmwareUpdateDataResponse();
    else
        machine->ReceivedFirmwareUpdateDataFailed();
}

void DeviceLogicController::BeginFirmwareUpdate(const std::string& deviceId) {
    KX_LOG_INFO("Camera %s: %s\n", deviceId.c_str(), logicName("BeginFirmwareUpdate").c_str());
    if (auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr)
        machine->BeginCameraOperation(true, false, false);
    else if (auto accessory = accessoryMachine(deviceId))
        accessory->BeginFirmwareUpdate();
    else
        KX_LOG_ERROR("%s : No state machine found for device with id %s\n", logicName("BeginFirmwareUpdate").c_str(),
                     deviceId.c_str());
}

KXReturnCode DeviceLogicController::UpdateCameraRules(const std::string& deviceId, const std::string& friendlyName, bool autoDelete,
                                            bool autoOffload) {
    auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr;
    if (!machine) return makeReturnCode(0);
    KavexDevice::KXCameraRules* rules = machine->GetCameraRules();
    if (!rules) return makeReturnCode(0);
    rules->m_usbId = deviceId;
    rules->m_autoDelete = autoDelete;
    rules->m_autoOffload = autoOffload;
    rules->m_friendlyName = friendlyName;
    KX_LOG_INFO("Camera %s: Updating rules for camera.\n", deviceId.c_str());
    KXReturnCode stored = m_deviceDAL->PutRulesForDeviceId(*rules);
    if (stored && stored->GetCode() != 0 && stored->GetCode() != DeviceDBCode::kIncompleteRules)
        return makeReturnCode(11015, "Could not set camera rules.", stored);
    // Rules stored only now give the machine its row number.
    machine->EnsureRulesStored();
    return makeReturnCode(0);
}

void DeviceLogicController::UpdateFirmwareUpdateAvailable(const std::string& deviceId, std::vector<KXFirmwareInfo> firmware) {
    logEntry(deviceId, "UpdateFirmwareUpdateAvailable");
    auto machine = m_deviceStateController ? m_deviceStateController->FindCameraMachine(deviceId) : nullptr;
    if (!machine) {
        if (auto accessory = accessoryMachine(deviceId)) accessory->SetFirmwareInfo(firmware);
        return;
    }
    machine->SetFirmwareInfo(firmware);
    ContentCatalogCompleteAndHaveAllMetadata(machine->GetCamera());
}

void DeviceLogicController::ResetDTOStates() {
    KX_LOG_INFO("%s\n", logicName("ResetDTOStates").c_str());
    if (m_deviceStateController) m_deviceStateController->ResetDTOStates();
}

void DeviceLogicController::UpdateFirmwareUpdateDownloadedState(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg& message) {
    const std::string fw = message.getFirmwareVersion();
    const int code = message.getError();
    KX_LOG_INFO("%s: Firmware %s: Code = %d\n", logicName("UpdateFirmwareUpdateDownloadedState").c_str(), fw.c_str(), code);
    if (!m_deviceStateController) return;
    bool changed = false;
    KavexDevice::KXCameraVersion downloaded;
    downloaded.Parse(fw);
    for (const std::string& id : m_deviceStateController->GetDeviceIds()) {
        auto machine = m_deviceStateController->FindStateMachineForId(id);
        if (!machine) continue;
        std::vector<KXFirmwareInfo*> records = machine->GetFirmwareInfo();
        const std::vector<std::string> versions = machine->GetFirmwareVersionStrings();
        for (size_t i = 0; i < records.size() && i < versions.size(); ++i) {
            KXFirmwareInfo* record = records[i];
            if (!record) continue;
            KavexDevice::KXCameraVersion current;
            current.Parse(versions[i]);
            record->DownloadStatus = static_cast<uint32_t>(code);
            if (current.GetModelCode() != downloaded.GetModelCode() ||
                record->LatestFirmwareVersion != downloaded.GetVersionNumberString())
                continue;
            KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedStatusMsg status;
            status.setFirmwareVersion(fw);
            status.setDeviceId(machine->GetDeviceId());
            status.setError(code);
            if (m_sendDelegate) m_sendDelegate->SendMessage(&status, 0);
            if (code == (record->IsDownloaded ? 1 : 0)) {
                record->IsDownloaded = code == 0;
                changed = true;
            }
        }
    }
    if (changed) SendConnectedDevicesMessage();
}

void DeviceLogicController::SetUIReady() {
    m_uiReady = true;
    if (!m_deviceStateController) return;
    for (const std::string& id : m_deviceStateController->GetDeviceIds())
        if (auto machine = m_deviceStateController->FindCameraMachine(id))
            if (machine->GetCamera()) ContentCatalogCompleteAndHaveAllMetadata(machine->GetCamera());
}

// ---- accessories ---------------------------------------------------------------------------

void DeviceLogicController::DFUDeviceConnected(const DeviceConnectionInfo& connection) {
    const std::string id = connection.device ? connection.device->GetSerialNumber() : std::string();
    const std::string kind = AccessoryKindName(connection.kind);
    KX_LOG_INFO("%s Device Connected\n", logicName("DFUDeviceConnected").c_str());
    if (kind == "aerolgrip")
        KX_LOG_INFO("%s Aerol Grip %s Device Connected\n", logicName("DFUDeviceConnected").c_str(), id.c_str());
    else if (kind == "vuko")
        KX_LOG_INFO("%s Vuko %s Device Connected\n", logicName("DFUDeviceConnected").c_str(), id.c_str());
    else
        KX_LOG_INFO("%s Unknown Device Connected\n", logicName("DFUDeviceConnected").c_str());
    if (id.empty() || !m_deviceStateController) return;
    auto accessory =
        std::dynamic_pointer_cast<AccessoryStateMachineObj>(m_deviceStateController->GetStateMachineForDeviceID(connection.device));
    if (!accessory) return;
    accessory->SetCommandDelegate(m_commandDelegate);
    // A report that comes during an update (the device re-enumerates) changes nothing.
    if (accessory->GetDeviceState() == DeviceState::UpdatingFirmware) return;
    accessory->SetDeviceType(kind);
    accessory->SetDeviceState(DeviceState::Discovering);
}

void DeviceLogicController::UpdateDFUDeviceVersions(std::shared_ptr<DeviceIdentifier> device, const DeviceManager::VersionMap& versions,
                                          bool inRecovery) {
    auto accessory = device ? accessoryMachine(device->GetSerialNumber()) : nullptr;
    if (!accessory) return;
    accessory->ClearFirmwareVersions();
    const AccessoryVersions built = BuildAccessoryVersions(accessory->GetDeviceType(), versions, inRecovery);
    // Versions read as they should be end a recovery: left on, a recovered accessory
    // would go on choosing its recovery images only.
    accessory->SetRecoveryMode(built.recovery);
    for (const std::string& identifier : built.identifiers) accessory->AddFirmwareVersion(identifier);
    SendConnectedDevicesMessage();
}

void DeviceLogicController::DFUDeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) {
    KX_LOG_INFO("%s Device disconnected\n", logicName("DFUDeviceDisconnected").c_str());
    const std::string id = device ? device->GetSerialNumber() : std::string();
    if (!accessoryMachine(id)) return;
    m_deviceStateController->RemoveStateMachineForId(id);
    SendConnectedDevicesMessage();
}

void DeviceLogicController::DFUOperationStarted(std::shared_ptr<DeviceIdentifier> device) {
    if (auto accessory = device ? accessoryMachine(device->GetSerialNumber()) : nullptr) accessory->DFUStarted();
}

void DeviceLogicController::DFUOperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress) {
    if (auto accessory = device ? accessoryMachine(device->GetSerialNumber()) : nullptr) accessory->DFUProgress(progress);
}

void DeviceLogicController::DFUOperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status) {
    if (auto accessory = device ? accessoryMachine(device->GetSerialNumber()) : nullptr) accessory->DFUCompleted(status);
}

}  // namespace KavexDeviceService
