/*
 * Runs one camera through a firmware update, an import of its media and a deletion, and reports
 * progress and results as messages. BeginCameraOperation turns the wanted parts into three done
 * flags; ResumeDeviceOperation reads those flags and the device state, starts the next step and is
 * entered again when OffloadFileComplete or DeleteFilesComplete brings an answer. Copies and
 * deletes are queued on the device thread, while offload answers that arrive off the strand are
 * posted back to it before they touch the records. The file records live in m_media behind its
 * lock; the offload folders point at those records and the records at the camera items, so they
 * are dropped in that order.
 */
#include "app-desktop/deviceservice/core/camera_state_machine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "app-desktop/deviceservice/core/camera_index_counts.h"
#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_log.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_thread.h"
#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/core/parent_zemi_cache.h"
#include "app-desktop/deviceservice/core/watch_threads.h"
#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/hevcprobe/hevc_probe.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

namespace KavexDeviceService {

namespace {

// Passed to the counts that exclude extensions, so that the file numbers in progress messages and
// alerts leave these files out. The byte sum in SendOffloadProgress still runs over every record.
const std::vector<std::string> kSidecarLike = {"SES", "KXR", "WAV"};
// The largest 32-bit value, 4294967295, one byte short of 4 GiB.
constexpr uint64_t kObjectSize32Ceiling = 0xFFFFFFFFu;
constexpr const char* kOffloadKey = "OffloadDirectoryURI";

// A camera without the 64-bit object size gives a file of 4 GiB or more the
// 32-bit ceiling as its size: any copy of at least that size may be the file.
bool copyFitsCameraSize(uint64_t copy, uint64_t cameraSize) {
    // With a camera size of 4294967295, a copy of 5000000000 bytes fits and one of 4000000000 does
    // not. With a camera size of 1000, just a copy of exactly 1000 bytes fits.
    return cameraSize == kObjectSize32Ceiling ? copy >= kObjectSize32Ceiling : copy == cameraSize;
}

// A record without an item gives an empty name, so that log lines, summaries and messages can be
// built without a test at each place.
std::string itemNameOf(const KavexDevice::KXCameraItem* item) { return item ? item->GetName() : std::string(); }

// A whole percentage held between 0 and 100: 1 of 3 gives 33, 2 of 3 gives 67, and 5 of 4 gives
// 100. The total must not be 0; both callers return before the call in that case.
uint32_t roundedPercent(double done, double total) {
    const double p = std::round(done / total * 100.0);
    return static_cast<uint32_t>(std::min(100.0, std::max(0.0, p)));
}

// True for a record without a parent and for one whose parent is itself. AddOffloadNextMediaTask
// makes the first file of a group its own parent, so a burst of 30 files adds 1 to the burst
// count: the first file passes this test and the other 29, which carry the first one's name as
// parent, do not.
bool isOwnGroupStart(const KXCameraFileDTO* record) {
    if (!record->parentFile) return true;
    return record->parentFile->getFileName() == record->destinationName;
}

}  // namespace

// ---- base -----------------------------------------------------------------------

DeviceStateMachineObj::DeviceStateMachineObj(std::string deviceId, MachineLinks links)
    : m_deviceId(std::move(deviceId)),
      m_links(std::move(links)),
      m_sendDelegate(m_links.send),
      m_connectedDevicesDelegate(m_links.connected),
      m_fileManager(m_links.files),
      m_deviceThread(std::make_unique<DeviceThread>()) {
    // A file manager given in the links is used as it is; without one the machine makes its own,
    // since destination checks, free space and folder creation all go through it.
    if (!m_fileManager) m_fileManager = std::make_shared<KavexFileManager_Win>();
    m_forceFirmwareUpdate = LoadDeviceDebugSettings("KavexDeviceService::DeviceStateMachineObj", false).forceFirmwareUpdate;
    SetAnalyticsInterface(m_links.analytics);
}

// A derived destructor has finished by the time this one runs. A derived class whose queued work
// calls back into it must therefore stop the thread in its own destructor, as
// CameraStateMachineObj does.
DeviceStateMachineObj::~DeviceStateMachineObj() { m_deviceThread.reset(); }

// With a post link the body is handed to it and may run later; without one it runs here, on the
// caller's thread, before this method returns. Callers must be correct either way.
void DeviceStateMachineObj::post(std::function<void()> body) {
    if (m_links.post)
        m_links.post(std::move(body));
    else
        body();
}

// The new state is stored before the notification, so a listener that reads it back sees the new
// value. The notification also goes out when the state does not change, which
// AddOffloadNextMediaTask uses to announce Ready twice. One earlier state is remembered: setting
// the same state twice makes it equal to the current one.
void DeviceStateMachineObj::SetDeviceState(int state) {
    m_previousState = m_state;
    m_state = static_cast<uint32_t>(state);
    NotifyStateChanged();
}

void DeviceStateMachineObj::NotifyStateChanged() {
    if (m_connectedDevicesDelegate) m_connectedDevicesDelegate->SendConnectedDevicesMessage();
}

// A null interface leaves the present one in place. Each interface set draws a new id, and the
// import report sent later carries that id.
void DeviceStateMachineObj::SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics) {
    if (!analytics) return;
    m_links.analytics = analytics;
    m_analytics = analytics;
    m_analyticsId = analytics->newUuidText();
}

// Replaces the records with copies of the given ones, in their order. The order matters, because
// the front record is the one read and written as the camera's current firmware. Pointers handed
// out earlier by GetFirmwareInfo are dangling after this call.
void DeviceStateMachineObj::SetFirmwareInfo(const std::vector<KXFirmwareInfo>& records) {
    m_firmwareInfo.clear();
    for (const KXFirmwareInfo& r : records) m_firmwareInfo.push_back(std::make_unique<KXFirmwareInfo>(r));
}

// The records stay owned by the machine: the pointers hold until the next SetFirmwareInfo or the
// machine's end.
std::vector<KXFirmwareInfo*> DeviceStateMachineObj::GetFirmwareInfo() {
    std::vector<KXFirmwareInfo*> out;
    for (auto& r : m_firmwareInfo) out.push_back(r.get());
    return out;
}

// ---- construction ------------------------------------------------------------------

CameraStateMachineObj::CameraStateMachineObj(KavexDevice::KXCamera* camera, MachineLinks links)
    : DeviceStateMachineObj(camera ? camera->GetDeviceId() : std::string(), std::move(links)),
      m_camera(camera),
      m_deviceDAL(m_links.dal),
      m_media(m_deviceId, m_sendDelegate, m_destroying, m_doneDeletingMedia) {
    KX_DEVICE_LOG_INFO(m_deviceId, "CTOR Device State Machine");
    // Set before the lookup, so that a camera the store does not know yet still carries its id
    // when its rules are saved below.
    m_cameraRules.m_usbId = m_deviceId;
    if (m_deviceDAL) {
        KXReturnCode error = m_deviceDAL->GetRulesForDeviceId(m_deviceId, m_cameraRules);
        if (error && error->GetCode() != 0) {
            KX_DEVICE_LOG_ERROR(m_deviceId, "Could not get rules for Device. Error chain is:\n%s",
                                error->toString().c_str());
            // A failed read may have left the rules partly filled. They start afresh, and the USB
            // id, which goes with the old object, is set once more.
            m_cameraRules = KavexDevice::KXCameraRules();
            m_cameraRules.m_usbId = m_deviceId;
        }
        if (m_cameraRules.m_id < 0) {
            // A failed store keeps the rules unsaved, so that they are stored once
            // the camera's device information arrives (EnsureRulesStored), rather than
            // taking the number 1: that names the first stored camera's folder, and
            // this camera's files would be put among its files.
            KXReturnCode saved = SaveRulesForNewCamera();
            if (saved && saved->GetCode() != 0)
                KX_DEVICE_LOG_ERROR(m_deviceId, "Failed to save and reload camera rules. Error chain is:\n%s",
                                    saved->toString().c_str());
            KX_DEVICE_LOG_INFO(m_deviceId, "ID enumerator is now %d", m_cameraRules.m_id);
        }
    }
    // The counts sit in one shared instance under the device id, so numbers left by an earlier
    // connection of this camera would otherwise be added to.
    KXCameraIndexCounts::instance().ResetCounts(m_deviceId);
    m_cameraRules.SetOffloadLocation(GetOffloadLocationFromSettings());
    const DeviceDebugSettings debug =
        LoadDeviceDebugSettings("KavexDeviceService::CameraStateMachineObj::CameraStateMachineObj");
    m_simulateOldViro3Firmware = debug.simulateOldViro3Firmware;
    m_simulateOffloadFailurePercentage = debug.simulateOffloadFailurePercentage;
    m_simulateNotEnoughSpaceForFWUpdate = debug.simulateNotEnoughSpaceForFWUpdate;
    m_simulateInterfaceFailure = debug.simulateInterfaceFailure;
    m_batteryCheckFrequency = debug.batteryCheckFrequency;
    // The information part gets this machine as its host and is owned by it. GetDeviceType and the
    // other forwarding methods use m_info without a test, so nothing earlier in the constructor
    // may call them.
    CameraInfoState::Links info;
    info.deviceId = m_deviceId;
    info.camera = camera;
    info.host = this;
    info.send = m_sendDelegate;
    info.analytics = m_links.analytics;
    info.debug = debug;
    m_info = std::make_unique<CameraInfoState>(info);
}

CameraStateMachineObj::~CameraStateMachineObj() {
    // Set before anything else: loops over the records leave early on it, and
    // ResumeDeviceOperation queues nothing more on the thread that is joined at the end.
    m_destroying = true;
    // Leaves the records to the list's own destruction while a copy or a
    // delete still runs on the device thread (joined below).
    CleanUpDeviceItems();
    // CleanUpDeviceItems returns early during a copy or delete and then leaves the folders
    // standing. They are dropped here in either case, while the records they point at still exist.
    ResetFolderData();
    StopFirmwareTimeouts();
    // The battery thread was given a pointer to this machine, so it has to end while the machine
    // is still whole.
    if (m_batteryThread) m_batteryThread->AbortAndJoin();
    m_batteryThread.reset();
    StopDeviceThread();
}

// Starts the battery thread for a PTP camera when the links ask for it; a second call finds the
// thread and does nothing. Call it once a shared pointer owns the machine: RefreshBatteryLevel
// goes through weak_from_this, which is empty until then, and its request would be dropped.
void CameraStateMachineObj::Start() {
    if (m_camera && m_camera->IsPTP() && m_links.batteryThread && !m_batteryThread) {
        m_batteryThread = std::make_unique<RefreshBatteryLevelThread>(this, m_links.clock);
        m_batteryThread->start(nullptr);
    }
}

// Both threads end before the camera pointer is cleared, because queued copy and delete workers
// hold that pointer themselves. Afterwards the battery refresh and the cancel calls find no camera
// and skip it.
void CameraStateMachineObj::Detach() {
    if (m_batteryThread) m_batteryThread->AbortAndJoin();
    m_batteryThread.reset();
    StopDeviceThread();
    m_camera = nullptr;
}

// Makes a new thread object when StopDeviceThread has dropped the old one, and starts it once.
// When the start fails the flag stays false, so the next operation tries again.
void CameraStateMachineObj::StartDeviceThread() {
    if (!m_deviceThread) m_deviceThread = std::make_unique<DeviceThread>();
    if (!m_deviceThreadStarted) m_deviceThreadStarted = m_deviceThread->start(nullptr) == 0;
}

void CameraStateMachineObj::StopDeviceThread() {
    // A thread that never ran has no operation to end or resume.
    if (!m_deviceThread || !m_deviceThreadStarted) return;
    m_deviceThread->stop();
    m_deviceThread.reset();
    m_deviceThreadStarted = false;
}

std::string CameraStateMachineObj::WithId(const char* function) const {
    return std::string("KavexDeviceService::CameraStateMachineObj::") + function;
}

// ---- rules ------------------------------------------------------------------------------

KXReturnCode CameraStateMachineObj::SaveRulesForNewCamera() {
    // Stores the rules and reads them back to learn the number the store gave them. The result is
    // 0 also when the rules were still too incomplete to store; the number is then missing and
    // EnsureRulesStored makes the next attempt.
    KX_DEVICE_LOG_INFO(m_deviceId, "New camera detected. Saving rules and reloading.");
    if (!m_deviceDAL) return makeReturnCode(11010, "Device DAL is invalid");
    KXReturnCode stored = m_deviceDAL->PutRulesForDeviceId(m_cameraRules);
    if (stored && stored->GetCode() != 0) {
        // Rules without a camera type are stored once the device information arrives.
        if (stored->GetCode() != DeviceDBCode::kIncompleteRules)
            return makeReturnCode(11053, "Could not save rules object", stored);
        return makeReturnCode(0);
    }
    KavexDevice::KXCameraRules reread;
    KXReturnCode read = m_deviceDAL->GetRulesForDeviceId(m_deviceId, reread);
    // Just the number is taken over; all other fields keep the values held in memory. When the
    // second read fails or brings no positive number, m_id stays as it was.
    if ((!read || read->GetCode() == 0) && reread.m_id > 0) m_cameraRules.m_id = reread.m_id;
    return makeReturnCode(0);
}

// Does nothing once the rules carry a positive number. Otherwise the camera type is filled from
// the device information, by its Model or, when that is empty, by kUnknownCameraType. Without
// device information the type stays empty, the store answers kIncompleteRules and a later import
// tries again.
void CameraStateMachineObj::EnsureRulesStored() {
    if (m_cameraRules.m_id > 0 || !m_deviceDAL) return;
    if (m_cameraRules.m_cameraType.empty() && m_info && m_info->HaveDeviceInfo()) m_cameraRules.m_cameraType = m_info->GetDeviceInfo().Model;
    // A card whose version file names no camera type still gets its row, and so its number.
    if (m_cameraRules.m_cameraType.empty() && m_info && m_info->HaveDeviceInfo()) m_cameraRules.m_cameraType = kUnknownCameraType;
    SaveRulesForNewCamera();
}

// The offload location is read anew just while the machine is Ready. During an import the rules
// keep the folder the import began with, even if the setting changes meanwhile. The pointer is to
// the machine's own rules, not to a copy.
KavexDevice::KXCameraRules* CameraStateMachineObj::GetCameraRules() {
    if (m_state == DeviceState::Ready) {
        m_cameraRules.SetOffloadLocation(GetOffloadLocationFromSettings());
        if (m_cameraRules.GetOffloadLocation())
            KX_DEVICE_LOG_INFO(m_deviceId, "Updated offload dir to %s", m_cameraRules.GetOffloadLocation()->getAbsolutePath().c_str());
    }
    return &m_cameraRules;
}

void CameraStateMachineObj::KeepRules(const KavexDevice::KXCameraRules& rules) {
    // Both values are saved first, because the assignment below overwrites them.
    const KavexFileURI location = m_cameraRules.GetOffloadLocation();
    const int32_t id = m_cameraRules.m_id;
    m_cameraRules = rules;
    // New rules without a number must not lose the stored one, which names the camera's folder.
    // With 7 held, incoming rules numbered 0 end up as 7, and incoming rules numbered 9 end up as
    // 9.
    if (m_cameraRules.m_id <= 0) m_cameraRules.m_id = id;
    if (!m_cameraRules.GetOffloadLocation()) m_cameraRules.SetOffloadLocation(location);
}

// A child of the user's pictures folder, or null when the platform names no such folder. With a
// null location the import ends with kNoDestination.
KavexFileURI CameraStateMachineObj::GetDefaultOffloadLocation() {
    KavexFileManager_Win local;
    const KavexFileURI pictures = local.picturesDirectory();
    return pictures ? pictures->withChild("Kavex") : nullptr;
}

KavexFileURI CameraStateMachineObj::GetOffloadLocationFromSettings() {
    // A non-empty value in the settings wins. With no settings, no such key or an empty value, the
    // default folder is returned, which may be null.
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", WithId("GetOffloadLocationFromSettings").c_str());
    const KXUserSettings settings = newUserSettings();
    if (settings && settings->ValueExistsForKey(kOffloadKey)) {
        const std::string text = settings->ValueForKeyString(kOffloadKey);
        KX_DEVICE_LOG_INFO(m_deviceId, "Offload location from Settings returned %s", text.c_str());
        // An empty URI's children are bare names: the offload would land in
        // paths relative to the service's working folder.
        if (!text.empty()) return makeFileURI(text);
    } else {
        KX_DEVICE_LOG_INFO(m_deviceId, "No value exists for key: %s!", kOffloadKey);
    }
    return GetDefaultOffloadLocation();
}

// ---- information ------------------------------------------------------------------------

std::string CameraStateMachineObj::GetDeviceType() { return m_info->deviceType(); }
bool CameraStateMachineObj::CanUpdateFirmwareOnDevice() { return m_info->canUpdateFirmware(); }
void CameraStateMachineObj::SyncModelName() { m_info->syncModelName(); }
std::string CameraStateMachineObj::GetModelName() { return m_info->modelName(); }
// The setters here hand their value to m_info, which holds the camera's information. The machine
// keeps no second copy, so Describe and the progress messages read it back from there.
void CameraStateMachineObj::SetDeviceInfo(KavexDevice::KXCameraDeviceInfo info) {
    m_info->storeDeviceInfo(std::move(info));
}
void CameraStateMachineObj::SetStorageInfo(KavexDevice::KXCameraStorageInfo info) {
    m_info->storeStorageInfo(std::move(info));
}
void CameraStateMachineObj::SetFileCount(uint64_t count) { m_info->storeFileCount(count); }
void CameraStateMachineObj::RefreshCameraInfo() { m_info->refresh(); }
bool CameraStateMachineObj::CanDeleteMediaFromDevice() { return m_info->canDeleteMedia(); }
bool CameraStateMachineObj::IsHDViro2MscCamera() { return m_info->isHDViro2Msc(); }
bool CameraStateMachineObj::IsViro3MscCamera() { return m_info->isViro3Msc(); }
bool CameraStateMachineObj::IsViro3ZoveMscCamera() { return m_info->isViro3ZoveMsc(); }
bool CameraStateMachineObj::IsPelluCamera() { return m_info->isPellu(); }
bool CameraStateMachineObj::IsViro5Camera() { return m_info->isViro5(); }
bool CameraStateMachineObj::IsViro5TarvoCameraWithMPFirmware() { return m_info->isViro5TarvoWithMPFirmware(); }
void CameraStateMachineObj::SetCameraBatteryLevel(float level) { m_info->storeBatteryLevel(level); }
void CameraStateMachineObj::SendCameraBatteryLevel() { m_info->sendBatteryLevel(); }
bool CameraStateMachineObj::GetAutoSyncDateTimeFromSettings() { return m_info->autoSyncDateTimeFromSettings(); }
void CameraStateMachineObj::SetCameraAnalyticsSize(uint32_t size) { m_info->storeAnalyticsSize(size); }
void CameraStateMachineObj::SetCameraAnalyticsData(const uint8_t* data, uint32_t length) {
    m_info->storeAnalyticsData(data, length);
}
void CameraStateMachineObj::ClearCameraAnalyticsData() { m_info->clearAnalyticsData(); }
// One entry, the version the camera itself reported. It is separate from the m_firmwareInfo
// records, whose front entry ThawStateMachine updates.
std::vector<std::string> CameraStateMachineObj::GetFirmwareVersionStrings() {
    return {m_info->GetDeviceInfo().DeviceVersion};
}

// Without records the result is false and the caller's string is left untouched.
bool CameraStateMachineObj::GetFirstCurrentFirmwareVersion(std::string& version) {
    if (m_firmwareInfo.empty()) return false;
    version = m_firmwareInfo.front()->CurrentFirmwareVersion;
    return true;
}

// Copies the machine's data into the snapshot, so that its reader need not come back to the
// machine.
void CameraStateMachineObj::Describe(CameraSnapshot& s) {
    s.deviceId = m_deviceId;
    s.type = GetDeviceType();
    s.modelName = GetModelName();
    s.firmwareVersionStrings = GetFirmwareVersionStrings();
    s.deviceInfo = m_info->GetDeviceInfo();
    s.state = m_state;
    s.previousState = m_previousState;
    s.clockTimeLoaded = m_clockTimeLoaded;
    s.clockSecondsOffset = m_clockSecondsOffset;
    s.haveStorageInfo = m_info->HaveStorageInfo();
    // Taken once, so that capacity and free space come from the same reading.
    const KavexDevice::KXCameraStorageInfo storage = m_info->GetStorageInfo();
    s.maxCapacity = storage.MaxCapacity;
    s.freeSpaceInBytes = storage.FreeSpaceInBytes;
    // Not the Discovered records alone: a file that failed is still to import, and the
    // pages count only what an Import would take.
    s.filesForImport = FilesLeftToImport();
    // Without firmware records the snapshot keeps whatever the caller had in this field.
    if (!m_firmwareInfo.empty()) s.firstFirmware = *m_firmwareInfo.front();
    s.firmwareUpdateState = static_cast<int>(m_firmwareUpdateState);
}

void CameraStateMachineObj::RefreshBatteryLevel() {
    // The weak pointer lets a request wait in the queue without keeping the machine alive, and a
    // request that outlives the machine does nothing. The camera is tested when the body runs,
    // since Detach may have cleared it after the request was posted.
    std::weak_ptr<CameraStateMachineObj> weak = weak_from_this();
    post([weak] {
        if (auto m = weak.lock())
            if (m->m_camera) m->m_camera->LoadBatteryLevel();
    });
}

// ---- freezing ------------------------------------------------------------------------------

bool CameraStateMachineObj::IsFrozen() const {
    KX_DEVICE_LOG_INFO(m_deviceId, "State machine is frozen = %d.", m_frozen ? 1 : 0);
    return m_frozen;
}

// Records the lowest version that ThawStateMachine will accept. Freezing again replaces the
// earlier target.
void CameraStateMachineObj::FreezeStateMachine(const std::string& targetVersion) {
    KX_DEVICE_LOG_INFO(m_deviceId, "Converting version %s to object for freeze.", targetVersion.c_str());
    KXVersionNumbers numbers;
    numbers.Parse(targetVersion);
    KX_DEVICE_LOG_INFO(m_deviceId, "Freezing state machine with target version %s.", numbers.ToString().c_str());
    m_frozen = true;
    m_frozenTargetVersion = numbers;
}

// Called after a successful thaw and also on a cancel, so that a cancelled operation does not
// leave the machine waiting for a version that may not come.
void CameraStateMachineObj::ClearFrozen() {
    m_frozen = false;
    m_frozenTargetVersion = KXVersionNumbers();
}

// Returns false and stays frozen while the given version is below the target. An equal or higher
// version is written into the front firmware record and lifts the freeze.
bool CameraStateMachineObj::ThawStateMachine(const std::string& version) {
    KX_DEVICE_LOG_INFO(m_deviceId, "Converting version %s to object for thaw.", version.c_str());
    KavexDevice::KXCameraVersion parsed;
    parsed.Parse(version);
    // The given version has three numbers and counts as 0 in the fourth place. A target whose
    // fourth number is above 0 is therefore reached just by a version that is higher in one of the
    // first three.
    const int64_t got[4] = {parsed.major(), parsed.minor(), parsed.build(), 0};
    const int64_t want[4] = {m_frozenTargetVersion.a, m_frozenTargetVersion.b, m_frozenTargetVersion.c,
                             m_frozenTargetVersion.d};
    int order = 0;
    // Compares number by number and stops at the first difference. For a target of 1.20.0 and a
    // version of 1.9.5 the first numbers are equal and 9 is below 20, so the order is -1 and the
    // thaw is refused. Compared as text, 1.9 would wrongly come after 1.20.
    for (int i = 0; i < 4 && order == 0; ++i) order = got[i] < want[i] ? -1 : (got[i] > want[i] ? 1 : 0);
    if (order < 0) {
        KX_DEVICE_LOG_INFO(m_deviceId, "Cannot thaw state machine (expected v. %s, got %s)",
                           m_frozenTargetVersion.ToString().c_str(), version.c_str());
        return false;
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Thawing state machine (version is %s, expected %s).", version.c_str(),
                       m_frozenTargetVersion.ToString().c_str());
    UpdateDeviceFirmwareInfo(parsed.GetVersionNumberString());
    ClearFrozen();
    return true;
}

void CameraStateMachineObj::UpdateDeviceFirmwareInfo(const std::string& version) {
    // There is no record to write to until SetFirmwareInfo has supplied one; the version is then
    // logged as lost rather than kept.
    if (m_firmwareInfo.empty()) {
        KX_LOG_ERROR("Thread %lu: Camera %s: %s: No firmware information to update!",
                     static_cast<unsigned long>(LogThreadNumber()), m_deviceId.c_str(),
                     WithId("UpdateDeviceFirmwareInfo").c_str());
        return;
    }
    m_firmwareInfo.front()->CurrentFirmwareVersion = version;
}

// ---- media list -----------------------------------------------------------------------------

void CameraStateMachineObj::TakeItems(KavexDevice::KXCameraItemList items) {
    // The machine becomes the owner of the items, and null entries are dropped. The file records
    // refer to items by plain pointer, so an item must stay in this list for as long as its record
    // exists.
    for (auto& item : items)
        if (item) m_items.push_back(std::move(item));
}

// Looks for the same object first, through the whole list, so that the exact item wins over
// another that merely looks alike. After that the identifier and the name must both match. The
// argument has to be a live item, because its text is read in the second pass. Null means that
// nothing is held for it.
KavexDevice::KXCameraItem* CameraStateMachineObj::FindHeldItem(const KavexDevice::KXCameraItem* like) {
    if (!like) return nullptr;
    for (auto& held : m_items)
        if (held.get() == like) return held.get();
    const std::string id = like->GetIdentifier();
    const std::string name = like->GetName();
    for (auto& held : m_items)
        if (held->GetIdentifier() == id && held->GetName() == name) return held.get();
    return nullptr;
}

// Clears from the pointing side to the pointed-at side: folders refer to records, and records
// refer to items. Another order would leave pointers to objects that are already gone.
void CameraStateMachineObj::CleanUpDeviceItems() {
    const std::string fn = WithId("CleanUpDeviceItems");
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", fn.c_str());
    // A running copy or delete still refers to the items: those end first.
    if (m_state == DeviceState::Offloading || m_state == DeviceState::Deleting) return;
    // The offload folders point at the records about to go.
    ResetFolderData();
    KX_DEVICE_LOG_INFO(m_deviceId, "%s - failed files array", fn.c_str());
    // The failed-file and delete lists go with the records, in one step under the list's lock.
    m_media.Clear();
    // The items the camera handed over (TakeItems) go with their records.
    m_items.clear();
}

void CameraStateMachineObj::SendEnumerationProgress() {
    const KavexDevice::KXCameraStorageInfo storage = m_info->GetStorageInfo();
    m_media.sendEnumerationProgress(m_info->GetFileCount(), storage.MaxCapacity, storage.FreeSpaceInBytes);
}

void CameraStateMachineObj::AddMediaInfo(KavexDevice::KXCameraItem* item) { m_media.add(item); }
void CameraStateMachineObj::AddMediaInfoToDeleteList(KavexDevice::KXCameraItem* item) { m_media.addToDeleteList(item); }
void CameraStateMachineObj::RemoveMediaInfo(KavexDevice::KXCameraItem* item) { m_media.markRemoved(item); }
void CameraStateMachineObj::ResetMediaStates() { m_media.resetStates(); }
int64_t CameraStateMachineObj::GetTotalDiscoveredCount() { return m_media.discoveredCount(); }
int64_t CameraStateMachineObj::GetTotalDiscoveredOrTransferredCount() { return m_media.discoveredOrTransferredCount(); }
int64_t CameraStateMachineObj::GetTotalDiscoveredMediaSize() { return m_media.discoveredMediaSize(); }
int64_t CameraStateMachineObj::GetTotalMediaSizeToOffload() { return m_media.mediaSizeToOffload(); }
uint32_t CameraStateMachineObj::GetTotalFilesOffloaded() { return m_media.filesOffloaded(); }
uint32_t CameraStateMachineObj::GetTotalFilesDeleted() { return m_media.filesDeleted(); }
uint32_t CameraStateMachineObj::GetCountInState(int32_t state) { return m_media.countInState(state); }
// The pointers are to records that m_media owns. They end with CleanUpDeviceItems, so they should
// not be kept beyond an operation.
std::vector<KXCameraFileDTO*> CameraStateMachineObj::GetFilesInStateExcluding(int32_t state,
                                                                             const std::vector<std::string>& extensions) {
    return m_media.filesInStateExcluding(state, extensions);
}
uint32_t CameraStateMachineObj::GetCountInStateExcluding(int32_t state, const std::vector<std::string>& extensions) {
    return m_media.countInStateExcluding(state, extensions);
}
uint32_t CameraStateMachineObj::GetDiscoveredCountExcluding(const std::vector<std::string>& extensions) {
    return m_media.discoveredCountExcluding(extensions);
}
uint32_t CameraStateMachineObj::GetTransferredCountExcluding(const std::vector<std::string>& extensions) {
    return m_media.transferredCountExcluding(extensions);
}
uint32_t CameraStateMachineObj::GetFileCountExcluding(const std::vector<std::string>& extensions) {
    return m_media.fileCountExcluding(extensions);
}
uint32_t CameraStateMachineObj::GetTransferredVideoCount() { return m_media.transferredVideoCount(); }
std::vector<KXCameraFileDTO*> CameraStateMachineObj::GetTransferredVideos() { return m_media.transferredVideos(); }
void CameraStateMachineObj::SortFileList() { m_media.sort(); }

// ---- operation control -----------------------------------------------------------------------

std::vector<uint32_t> CameraStateMachineObj::BuildSimulatedFailureIndexes(int percentage, uint64_t fileCount) {
    // Spreads the failures evenly over the files. The share of one file is added per file, and an
    // index is taken each time the rounded-up sum reaches a new whole number. For 25 percent of 8
    // files the sum runs 0.25, 0.5 up to 2.0; it first rounds up to 1 at index 0 and to 2 at index
    // 4, so files 0 and 4 fail.
    std::vector<uint32_t> out;
    const double p = percentage / 100.0;
    if (p == 0) return out;
    double sum = 0;
    long last = 0;
    for (uint64_t i = 0; i < fileCount; ++i) {
        sum += p;
        const long c = static_cast<long>(std::ceil(sum));
        if (c != last) {
            out.push_back(static_cast<uint32_t>(i));
            last = c;
        }
    }
    return out;
}

// Used twice: BeginCameraOperation turns a delete-only request away with it, and
// ResumeDeviceOperation asks again when the delete part is due after an import.
bool CameraStateMachineObj::CanDelete() { return CanDeleteMediaFromDevice() && !IsViro3ZoveMscCamera(); }

// Starts from Ready alone; in another state the request is logged and dropped without a message. A
// part that is asked for begins with its done flag false and one that is not asked for counts as
// done from the start, so one stepping routine serves every combination. An import with delete,
// for instance, begins with firmware done and the other two open.
void CameraStateMachineObj::BeginCameraOperation(bool updateFirmware, bool offloadMedia, bool deleteMedia) {
    KX_DEVICE_LOG_INFO(m_deviceId, "Begin Camera Operation (Update Firmware = %d, Offload Media = %d, Delete Media = %d)",
                       updateFirmware, offloadMedia, deleteMedia);
    if (m_state != DeviceState::Ready) {
        KX_DEVICE_LOG_INFO(m_deviceId, "Device state is not IDLE (actual %d) - exiting!", m_state);
        return;
    }
    // An empty card leaves nothing to import or delete, but a firmware update needs no media and
    // goes ahead.
    if (m_media.Records().empty() && !updateFirmware) {
        KX_DEVICE_LOG_INFO(m_deviceId, "No media on device - exiting!");
        return;
    }
    if (deleteMedia && !offloadMedia && !CanDelete()) {
        // The state passes through Deleting and back, so that listeners see a delete begin and end
        // around the error message.
        SetDeviceState(DeviceState::Deleting);
        SendDeleteCompleted(OffloadCode::kCannotDelete);
        SetDeviceState(DeviceState::Ready);
        return;
    }
    m_performUpdate = updateFirmware;
    m_performOffload = offloadMedia;
    m_performDelete = deleteMedia;
    // The value -1 makes the file count 0 differ from the last logged one, so the first file gets
    // its log line. With the percentage and count at 0, the first progress message goes out when
    // the rounded percentage leaves 0 or five files are done.
    m_lastProgressFileIndex = -1;
    m_lastProgressCount = 0;
    m_lastProgressPercent = 0;
    m_currentFolderIndex = m_currentFileIndex = 0;
    // Both are used up once per operation: the free space is asked for before the first file, and
    // the delete list is handed to the camera a single time.
    m_checkFreeSpace = m_firstDeleteTask = true;
    m_doneUpdatingFirmware = !updateFirmware;
    m_doneOffloadingMedia = !offloadMedia;
    m_doneDeletingMedia = !deleteMedia;
    m_offloadCancelled = false;
    if (offloadMedia) {
        m_simulatedFailureIndexes.clear();
        if (m_simulateOffloadFailurePercentage > 0)
            m_simulatedFailureIndexes = BuildSimulatedFailureIndexes(m_simulateOffloadFailurePercentage, m_info->GetFileCount());
        // The states are reset before the two marking calls below, because both of them mark just
        // records that are in the Discovered state.
        ResetMediaStates();
        // Every offload reports its own counts: the end of an offload deletes them, and
        // counted only from the machine's creation, a second import would report none.
        KXCameraIndexCounts::instance().ResetCounts(m_deviceId);
        // One id for the whole import. It goes into each library message and into the closing
        // alert, which ties the files of one import together.
        m_batchId = files().newGuidString();
        // Rules a new camera could not store yet (it had no camera type then) are stored
        // now, so that the camera folder carries the camera's number.
        EnsureRulesStored();
        // Read now, while the state is still Ready, and kept until the import ends.
        m_cameraRules.SetOffloadLocation(GetOffloadLocationFromSettings());
        // Runs before the look into the device table. A file that is still at its destination
        // becomes PreviouslyTransferred, and MarkImportedBefore then touches just those that are
        // no longer there.
        MarkPreviouslyTransferred();
        if (m_automaticOffload) MarkImportedBefore();
        if (m_cameraRules.GetOffloadLocation())
            KX_DEVICE_LOG_INFO(m_deviceId, "Offload Destination set to %s.", m_cameraRules.GetOffloadLocation()->getAbsolutePath().c_str());
    }
    // Holds for one operation: the next import also takes files deleted from the library unless
    // the flag is set again.
    m_automaticOffload = false;
    if (updateFirmware && !BeginFirmwarePart()) return;
    // The thread must run before the first step, which may post a worker to it.
    StartDeviceThread();
    ResumeDeviceOperation();
}

// The one place that decides what comes next: firmware, then offload, then delete. It works from
// the flags and the state and is entered again after each answer, so whatever is added here must
// tolerate being reached many times in one operation.
void CameraStateMachineObj::ResumeDeviceOperation() {
    KX_DEVICE_LOG_INFO(m_deviceId, "Resuming Device Operation");
    // A machine being destroyed queues nothing more on the thread it is about to join.
    if (m_destroying) return;
    bool skipOffload = false;
    if (!m_doneUpdatingFirmware) {
        if (m_state != DeviceState::UpdatingFirmware) SetDeviceState(DeviceState::UpdatingFirmware);
        ContinueFirmwareUpdate();
        // The call above may finish the firmware part within itself; the import then begins in
        // this same pass. Otherwise the import waits for a later resume.
        if (!m_doneUpdatingFirmware) skipOffload = true;
    }
    if (!skipOffload && !m_doneOffloadingMedia) {
        if (m_state != DeviceState::Offloading) SetDeviceState(DeviceState::Offloading);
        AddOffloadNextMediaTask();
    }
    // Tested after the offload step on purpose. When that step finds no file left it sets the
    // offload flag itself, and the delete part starts in the same pass, with no further answer to
    // wait for.
    if (m_doneOffloadingMedia && !m_doneDeletingMedia) {
        if (m_state != DeviceState::Deleting) SetDeviceState(DeviceState::Deleting);
        if (CanDelete()) {
            // Once per operation: a resume while the camera deletes must not hand it the files again.
            if (m_firstDeleteTask) AddDeleteMediaTask();
        } else {
            m_doneDeletingMedia = true;
            SendDeleteCompleted(OffloadCode::kCannotDelete);
            SetDeviceState(DeviceState::Ready);
        }
    }
    // A part that has already published Ready at its own end, as the offload does, does not enter
    // this block.
    if (m_doneUpdatingFirmware && m_doneOffloadingMedia && m_doneDeletingMedia && m_state != DeviceState::Ready) {
        KX_DEVICE_LOG_INFO(m_deviceId, "Camera Operations Complete - resetting states");
        m_performUpdate = m_performOffload = false;
        SetDeviceState(DeviceState::Ready);
        if (m_performDelete) {
            m_refreshedAfterDelete = true;
            RefreshCameraInfo();
            m_performDelete = false;
        }
        KX_DEVICE_LOG_INFO(m_deviceId, "State Reset done.");
    }
}

// Ends the first part asked for, in the order firmware, offload, delete, and closes the parts that
// would follow it, so that cancelling an import also gives up the deletion after it. An error
// passed in replaces the usual cancel code: a lost camera is reported as kDisconnected rather than
// kOffloadCancelled.
void CameraStateMachineObj::CancelCameraOperation(bool updateFirmware, bool offloadMedia, bool deleteMedia,
                                                  KXReturnCode error) {
    KX_DEVICE_LOG_INFO(m_deviceId, "Cancel Camera Operation (Update Firmware = %d, Offload Media = %d, Delete Media = %d)",
                       updateFirmware, offloadMedia, deleteMedia);
    if (updateFirmware) {
        if (m_camera) m_camera->LockCard();
        m_firmwareUpdateState = 6;
        m_doneUpdatingFirmware = m_doneOffloadingMedia = true;
        m_doneDeletingMedia = true;
        m_firmwareFiles.clear();
        SendFirmwareUpdateCompleted(error ? error->GetCode() : OffloadCode::kFirmwareCancelled);
    } else if (offloadMedia) {
        m_offloadCancelled = true;
        if (m_camera) m_camera->CancelDownload();
        m_doneOffloadingMedia = true;
        m_doneDeletingMedia = true;
        SendOffloadCompleted(error ? error->GetCode() : OffloadCode::kOffloadCancelled);
    } else if (deleteMedia) {
        if (m_camera) m_camera->CancelDelete();
        m_doneDeletingMedia = true;
        RefreshCameraInfo();
        SendDeleteCompleted(error ? error->GetCode() : OffloadCode::kDeleteCancelled);
    }
    ClearFrozen();
    SetDeviceState(DeviceState::Ready);
    ResetFolderData();
    ResumeDeviceOperation();
}

// Ends an import or a delete under way with kDisconnected. In the other states nothing is
// cancelled; a firmware update in particular goes on when the camera disappears.
void CameraStateMachineObj::HandleCameraDisconnected() {
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", WithId("HandleCameraDisconnected").c_str());
    if (m_state == DeviceState::Offloading)
        CancelCameraOperation(false, true, true, makeReturnCode(OffloadCode::kDisconnected));
    else if (m_state == DeviceState::Deleting)
        CancelCameraOperation(false, false, true, makeReturnCode(OffloadCode::kDisconnected));
}

// ---- offload stepping -------------------------------------------------------------------------

OffloadFolder* CameraStateMachineObj::GetActiveFolder() {
    // Moves the two cursors past used-up and empty folders, and returns the folder that holds the
    // next file. With folders of 2, 0 and 3 files, the cursors at folder 0, file 2 go on to folder
    // 2, file 0. Null means that every file has been handed out.
    while (m_currentFolderIndex < m_offloadFolders.size()) {
        OffloadFolder* folder = m_offloadFolders[m_currentFolderIndex].get();
        if (m_currentFileIndex < folder->files.size()) {
            KX_DEVICE_LOG_INFO(m_deviceId, "%s - Active Folder is %s", WithId("GetActiveFolder").c_str(),
                               folder->GetFolderName().c_str());
            return folder;
        }
        ++m_currentFolderIndex;
        m_currentFileIndex = 0;
    }
    return nullptr;
}

KXCameraFileDTO* CameraStateMachineObj::GetNextFileToOffload() {
    KX_DEVICE_LOG_INFO(m_deviceId, "Getting next file for offload");
    // After the offload has ended, by a cancel for instance, no more files are given out even if
    // some remain in the folders.
    if (m_doneOffloadingMedia) return nullptr;
    OffloadFolder* folder = GetActiveFolder();
    if (!folder) return nullptr;
    KX_DEVICE_LOG_INFO(m_deviceId, "%s - Using file %d", WithId("GetNextFileToOffload").c_str(),
                       static_cast<int>(m_currentFileIndex));
    // The cursor is already one past the returned file. The file in flight is therefore at
    // m_currentFileIndex - 1, which AddOffloadNextMediaTask relies on to put a file back and
    // OffloadFileComplete to test for a simulated failure.
    return folder->files[m_currentFileIndex++];
}

void CameraStateMachineObj::SetRemainingMediaState(KXReturnCode error) {
    // Works through the offload's own cursors, so files handed out earlier keep their results and
    // each remaining one fails with the given error.
    while (OffloadFolder* folder = GetActiveFolder()) {
        KXCameraFileDTO* record = folder->files[m_currentFileIndex++];
        FailRecord(record, error);
    }
}

// State, error and list entry change under one lock, so that a reader holding it finds them in
// agreement. A null error keeps the one the record already has. Each call adds an entry, so a
// record must be failed once per operation, or it would be listed twice in the end message.
void CameraStateMachineObj::FailRecord(KXCameraFileDTO* record, KXReturnCode error) {
    auto lock = m_media.Lock();
    record->state = FileState::Failed;
    if (error) record->error = error;
    m_media.FailedFiles().push_back(record);
}

KavexFileURI CameraStateMachineObj::BuildDestinationFolder(OffloadFolder* folder, KXCameraFileDTO* record) {
    // Without an item the date is empty. The number in the rules goes into the camera folder's
    // name, which is why BeginCameraOperation makes sure of it before any path is built.
    const std::string date = record->item ? record->item->GetCreationDate() : std::string();
    return BuildDestinationPath(m_cameraRules.GetOffloadLocation(), date, CameraFolderName(m_cameraRules.m_friendlyName, m_cameraRules.m_id),
                                folder ? folder->GetFolderName() : std::string());
}

// Gives the record a folder and a name of its own in it, or neither: when no name can be chosen
// the folder is cleared too, and the result is false. A record that already has a parent file goes
// into the parent's folder, and the others get a folder built from date, camera and group.
bool CameraStateMachineObj::SetDestinationFolder(OffloadFolder* folder, KXCameraFileDTO* record) {
    const KavexFileURI destination =
        record->parentFile ? record->parentFile->getParent() : BuildDestinationFolder(folder, record);
    const uint64_t size = CameraItemSize(record->item);
    // The record's own file is one of its size: one an earlier import left there.
    auto look = [this, size](const KavexFileURI& file) {
        bool isFolder = false;
        if (!files().pathExists(file, &isFolder)) return DestinationNames::Found::Nothing;
        // A folder of that name, or a file whose size does not fit, counts as Other: the name is
        // in use by something that is not this record's file.
        return !isFolder && copyFitsCameraSize(files().fileSize(file), size) ? DestinationNames::Found::Same
                                                                             : DestinationNames::Found::Other;
    };
    record->destinationName = destination ? m_destinationNames.Choose(destination, record, look) : std::string();
    record->destinationFolder = record->destinationName.empty() ? nullptr : destination;
    return record->destinationFolder != nullptr;
}

// Folders and chosen names belong to the same look at the card and go together. Names kept from an
// earlier look would still be held when the folders are built anew.
void CameraStateMachineObj::ResetFolderData() {
    KX_DEVICE_LOG_NOISE(m_deviceId, "%s", WithId("ResetFolderData").c_str());
    m_offloadFolders.clear();
    m_destinationNames.Clear();
}

void CameraStateMachineObj::AddOffloadNextMediaTask() {
    // Queues the work for one file, or ends the offload when no file is left, the destination is
    // gone or the space is short. The loop goes round again just for files that need no worker:
    // one without a usable destination and one marked ImportedBefore. One file is in flight at a
    // time, and its answer leads back here through ResumeDeviceOperation.
    KX_DEVICE_LOG_INFO(m_deviceId, "Add Offload Next Media Task");
    if (m_state != DeviceState::Offloading) {
        KX_DEVICE_LOG_INFO(m_deviceId, "Camera State is incorrect (not Processing or Offloading Media) - exiting");
        return;
    }
    const KavexFileURI location = m_cameraRules.GetOffloadLocation();
    bool checked = false;
    int64_t freeSpace = 0;
    if (m_checkFreeSpace) {
        m_checkFreeSpace = false;
        // Without the callback the check is left out; the flag checked stays false, so the
        // starting value 0 of freeSpace is not taken for a full disk.
        if (m_offloadCallback) {
            freeSpace = m_offloadCallback->GetProjectedFreeSpace(location);
            checked = true;
            // The projection has this import's own bytes and the reserve taken off already.
            const int64_t own = GetTotalDiscoveredMediaSize();
            const int64_t reserve = DeviceLogicController::kSpaceReserve;
            // Turns the projection back into figures to show. With 10 units to import, a reserve
            // of 1 and a projection of -3, the need is 11 and the free space is -3 + 10 + 1 = 8,
            // which is 3 short.
            m_spaceShort = {own + reserve, freeSpace + own + reserve, reserve};
        }
    }
    while (true) {
        // Fetched before the file. Taking the last file of a folder moves the cursor past its end,
        // and a later look would return the next folder instead of this file's own.
        OffloadFolder* folder = GetActiveFolder();
        KXCameraFileDTO* record = GetNextFileToOffload();
        // Looked at for each file, so that a drive removed halfway ends the import at once, rather
        // than letting every remaining copy fail by itself.
        const bool volumeGone = !location || !files().VolumeExists(location);
        if (!folder || !record || volumeGone || (checked && freeSpace <= 0)) {
            // Not handed out after all: a full destination fails it with the rest.
            if (record) --m_currentFileIndex;
            SetDeviceState(DeviceState::Ready);
            m_doneOffloadingMedia = true;
            if (m_links.analytics) {
                // All figures are read before DeleteCounts below removes them.
                KXCameraIndexCounts& counts = KXCameraIndexCounts::instance();
                const uint64_t transferredBytes = counts.GetTransferredBytes(m_deviceId);
                const int32_t photos = counts.GetPhotos(m_deviceId);
                const int32_t videos = counts.GetVideos(m_deviceId);
                const int32_t bursts = counts.GetBursts(m_deviceId);
                const int32_t timeLapses = counts.GetTimeLapses(m_deviceId);
                const int32_t chapteredVideos = counts.GetChapteredVideos(m_deviceId);
                const int32_t groupedVideos = counts.GetGroupedVideos(m_deviceId);
                const int32_t audioFiles = counts.GetAudioFiles(m_deviceId);
                const int32_t rawPhotos = counts.GetRawPhotos(m_deviceId);
                const int32_t sesFiles = counts.GetSesFiles(m_deviceId);
                const uint64_t previouslyTransferredBytes = counts.GetPreviouslyTransferredBytes(m_deviceId);
                const int32_t previouslyTransferredFiles = counts.GetPreviouslyTransferredFiles(m_deviceId);
                m_links.analytics->reportCameraImportFinish(m_analyticsId, transferredBytes, photos, videos, bursts,
                                                            timeLapses, chapteredVideos, groupedVideos, audioFiles,
                                                            rawPhotos, sesFiles, previouslyTransferredBytes,
                                                            previouslyTransferredFiles);
                KXCameraIndexCounts::instance().DeleteCounts(m_deviceId);
            }
            int32_t code = 0;
            if (volumeGone) {
                // Announced once more: the pages hear of the lost destination on its own.
                SetDeviceState(DeviceState::Ready);
                m_doneOffloadingMedia = true;
                KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Destination is no longer available", WithId("AddOffloadNextMediaTask").c_str());
                // For this code SendOffloadCompleted fails the files still marked Discovered, and
                // AddDeleteMediaTask refuses to delete as long as there are failed files.
                code = OffloadCode::kNoDestination;
            } else if (checked && freeSpace <= 0) {
                // The remaining files were not copied, so the deletion that was to follow is given
                // up.
                m_doneDeletingMedia = true;
                SetRemainingMediaState(makeReturnCode(OffloadCode::kNoSpace, "Not enough free space in destination"));
                code = OffloadCode::kNoSpace;
            }
            // The figures are kept for a lack of space alone; with another code the end message
            // must not carry them.
            if (code != OffloadCode::kNoSpace) m_spaceShort = {};
            SendOffloadCompleted(code);
            ResetFolderData();
            return;
        }
        // The check has passed, so its figures must not turn up in the end message of a later
        // error.
        m_spaceShort = {};
        // Without a name of its own in its folder (a name of nothing but unsafe characters,
        // every numbered name taken) the file is never copied: it fails, and nothing is deleted.
        if (!SetDestinationFolder(folder, record)) {
            KX_DEVICE_LOG_ERROR(m_deviceId, "%s: No safe destination for %s", WithId("AddOffloadNextMediaTask").c_str(),
                                itemNameOf(record->item).c_str());
            FailRecord(record, makeReturnCode(OffloadCode::kNoFileName, "No safe destination for the file"));
            m_doneDeletingMedia = true;
            continue;
        }
        if (folder->GetKind() == MediaKind::MultiShot || folder->GetKind() == MediaKind::TimeLapse ||
            folder->GetKind() == MediaKind::Burst) {
            KX_DEVICE_LOG_INFO(m_deviceId, "Adding parent info to dtofile");
            // On the first round this is the record itself, which makes it its own parent;
            // isOwnGroupStart depends on that to count the group once. If the first file has no
            // destination, the records get no parent here.
            KXCameraFileDTO* first = folder->files.front();
            if (first->destinationFolder) record->parentFile = first->DestinationFile();
        } else if (folder->GetKind() == MediaKind::Video &&
                   (record->kind == MediaKind::Chapter || record->kind == MediaKind::GroupedVideo) &&
                   record->parentIndex >= 0 && static_cast<size_t>(record->parentIndex) < folder->files.size()) {
            KX_DEVICE_LOG_INFO(m_deviceId, "Adding parent info to dtofile");
            // The parent index is a position within this same folder, tested against its range
            // above. A parent that has no destination is not taken.
            KXCameraFileDTO* parent = folder->files[record->parentIndex];
            if (parent->destinationFolder) record->parentFile = parent->DestinationFile();
        }
        // Taken by an earlier import and deleted from the library since: an automatic import leaves it.
        if (record->state == FileState::ImportedBefore) continue;
        const int32_t stateBefore = record->state;
        // The disk is asked again here, whatever the earlier marking said, because the file may
        // have come, changed or gone since.
        if (IsPreviouslyTransferred(record)) {
            // A file that needs no copy is answered through the device thread too. It ends by the
            // same route as a copy, and a card full of such files is worked off in separate steps
            // instead of ever deeper nested calls.
            m_deviceThread->postEvent(new NotifyAlreadyDownloadedWorker(this, record->item,
                                                                        stateBefore == FileState::PreviouslyTransferred));
        } else {
            // A file marked as already there that changed or vanished since is copied afresh.
            if (stateBefore == FileState::PreviouslyTransferred) record->state = FileState::Discovered;
            bool isFolder = false;
            // A folder that could not be created shows up later: EnsureMediaTransferred looks for
            // it before it accepts a copy.
            if (!files().pathExists(record->destinationFolder, &isFolder)) files().createFolder(record->destinationFolder);
            // Armed here, on the strand that cancels: a cancel that lands while the copy waits
            // on the device thread stops it when it starts, instead of being cleared by it.
            m_camera->PrepareDownload();
            m_deviceThread->postEvent(
                new OffloadWorker(m_camera, record->item, record->destinationFolder, record->destinationName));
        }
        m_doneOffloadingMedia = false;
        return;
    }
}

// ---- destinations -----------------------------------------------------------------------------

bool CameraStateMachineObj::IsPreviouslyTransferred(KXCameraFileDTO* record) {
    if (!record) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Error, no DTO", WithId("IsPreviouslyTransferred").c_str());
        return false;
    }
    const KavexFileURI file = record->DestinationFile();
    // Until SetDestinationFolder has chosen a place, the record counts as not transferred.
    if (!file) return false;
    bool isFolder = false;
    // Name and size decide; the contents are not compared. A folder at that path does not count as
    // the file.
    return files().pathExists(file, &isFolder) && !isFolder &&
           copyFitsCameraSize(files().fileSize(file), CameraItemSize(record->item));
}

// Rebuilds the offload folders and works in two passes. The first gives burst and time-lapse
// folders numbers that do not run into folders of an earlier import. The second, which needs those
// final numbers, gives each record its destination and marks the files already there.
void CameraStateMachineObj::MarkPreviouslyTransferred() {
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", WithId("MarkPreviouslyTransferred").c_str());
    auto lock = m_media.Lock();
    SortFileList();
    // Folders an earlier look left would otherwise hold every record twice.
    ResetFolderData();
    BuildOffloadFolderList(m_offloadFolders, m_media.Records());
    std::map<std::string, std::pair<int32_t, int32_t>> offsets;  // day -> (bursts, time lapses)
    for (auto& folder : m_offloadFolders) {
        if (m_destroying) return;
        if (folder->GetKind() != MediaKind::Burst && folder->GetKind() != MediaKind::TimeLapse) continue;
        KXCameraFileDTO* first = folder->files.front();
        KavexFileURI d = BuildDestinationFolder(folder.get(), first);
        if (!d) continue;
        // The path runs day, camera, group, so the day is two levels above the group folder.
        const std::string key = d->getParent()->getParent()->getFileName();
        auto& pair = offsets[key];
        // Bursts and time lapses are numbered apart, each with its own shift per day.
        int32_t& offset = folder->GetKind() == MediaKind::Burst ? pair.first : pair.second;
        // A shift found for one group applies to the later groups of that day. Say the day's
        // folder already holds bursts 1 and 2 of other files, and the camera has its own 1 and 2:
        // the first moves to 3, which makes the shift 2, and the second starts at 2 + 2 = 4.
        folder->SetNumber(folder->GetNumber() + offset);
        d = BuildDestinationFolder(folder.get(), first);
        bool isFolder = false;
        // The search stops at a number whose folder is missing, is empty or already holds this
        // group's first file. The last case is the same group from an earlier import: it keeps its
        // number, so that its files are found again rather than copied into a new folder.
        while (d && files().pathExists(d, &isFolder)) {
            // Only whether D holds anything counts: its first level answers that.
            if (files().listFolder(d).empty()) break;
            if (files().pathExists(d->withChild(safePathComponent(itemNameOf(first->item)).value_or(std::string()))))
                break;
            ++offset;
            folder->SetNumber(folder->GetNumber() + 1);
            // The number is part of the path, so the path must be built again after each change.
            d = BuildDestinationFolder(folder.get(), first);
        }
    }
    for (auto& folder : m_offloadFolders) {
        for (KXCameraFileDTO* record : folder->files) {
            if (m_destroying) return;
            // A parent file from an earlier offload would place the record beside it.
            record->parentFile = nullptr;
            // Only a file not yet dealt with is marked: one this camera's last import copied stays Transferred.
            if (SetDestinationFolder(folder.get(), record) && record->state == FileState::Discovered &&
                IsPreviouslyTransferred(record))
                record->state = FileState::PreviouslyTransferred;
        }
    }
}

void CameraStateMachineObj::MarkFilesAlreadyImported() {
    // Refused in other states, because the marking rebuilds the offload folders that a running
    // import steps through.
    if (m_state != DeviceState::Ready && m_state != DeviceState::Discovering) return;
    m_cameraRules.SetOffloadLocation(GetOffloadLocationFromSettings());
    MarkPreviouslyTransferred();
    MarkImportedBefore();
    // The marks stay on the records and the folders are no longer needed: the next import builds
    // its own.
    ResetFolderData();
    KX_DEVICE_LOG_INFO(m_deviceId, "%s: %u files left to import", WithId("MarkFilesAlreadyImported").c_str(),
                       FilesLeftToImport());
}

namespace {
// What the device table remembers of an imported file.
ImportedFile importedFileOf(const KXCameraFileDTO& record) {
    // Name, size and creation date together identify a file. The record must have an item; both
    // callers test that first.
    return ImportedFile{record.item->GetName(), CameraItemSize(record.item), record.item->GetCreationDate()};
}
}  // namespace

void CameraStateMachineObj::MarkImportedBefore() {
    std::set<ImportedFile> taken;
    if (!m_deviceDAL) return;
    // Read before the list's lock is taken, so that other users of the list do not wait for the
    // store.
    const KXReturnCode r = m_deviceDAL->GetImportedFiles(m_deviceId, &taken);
    // When the table cannot be read nothing is marked: an automatic import may then copy a file
    // again, but it does not pass one over.
    if (r && r->GetCode() != 0) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s: %s", WithId("MarkImportedBefore").c_str(), r->toString().c_str());
        return;
    }
    if (taken.empty()) return;
    auto lock = m_media.Lock();
    for (auto& record : m_media.Records()) {
        if (m_destroying) return;
        // Records that already have a result, such as PreviouslyTransferred, keep it.
        if (record->state != FileState::Discovered || !record->item) continue;
        if (taken.count(importedFileOf(*record)))
            record->state = FileState::ImportedBefore;
    }
}

// A failed write is logged and the import goes on. The cost is that a later automatic import may
// copy this file again after it was deleted from the library.
void CameraStateMachineObj::RememberImported(const KXCameraFileDTO* record) {
    if (!m_deviceDAL || !record->item) return;
    const KXReturnCode r = m_deviceDAL->RememberImportedFile(m_deviceId, importedFileOf(*record));
    if (r && r->GetCode() != 0)
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s: %s", WithId("RememberImported").c_str(), r->toString().c_str());
}

// Of ten files with 6 Transferred, 2 Discovered, 1 Failed and 1 ImportedBefore, 3 are left.
uint32_t CameraStateMachineObj::FilesLeftToImport() {
    return GetCountInState(FileState::Discovered) + GetCountInState(FileState::Failed);
}

// ---- one file's result ---------------------------------------------------------------------------

KXCameraFileDTO* CameraStateMachineObj::FindFileDTO(KavexDevice::KXCameraItem* item) {
    // A null item cancels the whole operation with kNoRecord, so a caller has to look at the state
    // again afterwards. An item that is merely unknown is logged and gives null, and the operation
    // goes on. The debug setting makes every call take the null path.
    if (!item || m_simulateInterfaceFailure) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s : file parameter is NULL", WithId("FindFileDTO").c_str());
        CancelCameraOperation(m_performUpdate, m_performOffload, m_performDelete, makeReturnCode(OffloadCode::kNoRecord));
        return nullptr;
    }
    auto lock = m_media.Lock();
    for (auto& record : m_media.Records()) {
        if (m_destroying) break;
        // Matches the object itself, not its name. The pointer is used after the lock is released;
        // that holds during an import because CleanUpDeviceItems refuses to clear the records
        // while the state is Offloading.
        if (record->item == item) return record.get();
    }
    KX_DEVICE_LOG_ERROR(m_deviceId, "%s : DTO for %s not found", WithId("FindFileDTO").c_str(), item->GetName().c_str());
    return nullptr;
}

// On the strand it returns false and the caller does the work itself. Elsewhere it posts the same
// call, returns true, and the caller must leave at once. The posted call passes this test when it
// runs on the strand. Without the detour, worker threads would change records, flags and cursors
// at the same time as the strand. A machine that has gone by then is skipped.
template <typename Call>
bool CameraStateMachineObj::QueuedOffStrand(Call call) {
    if (onStrand()) return false;
    std::weak_ptr<CameraStateMachineObj> weak = weak_from_this();
    post([weak, call] {
        if (auto m = weak.lock()) call(*m);
    });
    return true;
}

void CameraStateMachineObj::SendOffloadProgress(KavexDevice::KXCameraItem* item, uint64_t bytes) {
    if (QueuedOffStrand([item, bytes](CameraStateMachineObj& m) { m.SendOffloadProgress(item, bytes); })) return;
    KXCameraFileDTO* record = FindFileDTO(item);
    if (!record) return;
    // The value is the file's total so far, not an increase, so repeated reports do not add up.
    record->bytesTransferred = bytes;
    const uint64_t total = static_cast<uint64_t>(GetTotalMediaSizeToOffload());
    uint64_t done = 0;
    size_t failed = 0;
    {
        auto lock = m_media.Lock();
        for (auto& r : m_media.Records()) done += r->bytesTransferred;
        failed = m_media.FailedFiles().size();
    }
    const uint32_t filesDone = GetTransferredCountExcluding(kSidecarLike);
    // With 2 files counted as transferred, 7 as discovered and 1 failed, the total is 10 and the
    // message says file 3 of 10: the file in flight is the one after those done.
    const uint32_t filesTotal = GetDiscoveredCountExcluding(kSidecarLike) + filesDone + static_cast<uint32_t>(failed);
    KX_DEVICE_LOG_NOISE(m_deviceId, "%s: Bytes: %llu/%llu Files: %d/%d", WithId("SendOffloadProgress").c_str(),
                        static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), filesDone, filesTotal);
    // There is nothing to divide by when no bytes are due.
    if (total == 0) return;
    const double percent = roundedPercent(static_cast<double>(done), static_cast<double>(total));
    // Limits the messages: one goes out when the whole percentage changes or at least five more
    // files are done. After 40 percent at 10 files, the next comes at a different percentage or at
    // file 15, so many small files in a large import still show movement.
    if (percent == m_lastProgressPercent && filesDone < m_lastProgressCount + 5) return;
    m_lastProgressPercent = percent;
    m_lastProgressCount = filesDone;
    KXMessageBus::DeviceService::KXOffloadProgressMsg m;
    m.setDeviceId(m_deviceId);
    m.setFileNumber(static_cast<int>(filesDone + 1));
    m.setTotalFiles(static_cast<int>(filesTotal));
    m.setProgressPercent(static_cast<int>(percent));
    // Progress arrives many times per file; the log gets one line for each new file number.
    if (static_cast<int32_t>(filesDone) != m_lastProgressFileIndex) {
        KX_DEVICE_LOG_INFO(m_deviceId, "OffloadProgress: File %s File number %d", itemNameOf(item).c_str(), filesDone);
        m_lastProgressFileIndex = static_cast<int32_t>(filesDone);
    }
    if (m_sendDelegate) m_sendDelegate->SendMessage(&m, 0);
}

// Takes the result of one file and leads to the next. The order of the cases matters: a failure
// comes first, then a file that was already there, then the check of the copy on disk, and a file
// that passes all of these counts as transferred.
void CameraStateMachineObj::OffloadFileComplete(KavexDevice::KXCameraItem* item, KXReturnCode result) {
    if (QueuedOffStrand([item, result](CameraStateMachineObj& m) { m.OffloadFileComplete(item, result); })) return;
    // No result object means success.
    const int32_t code = result ? result->GetCode() : 0;
    const std::string fn = WithId("OffloadFileComplete");
    if (code == OffloadCode::kDisconnected) {
        KX_LOG_INFO("Camera disconnected during offload\n");
        // Once only: the camera's removal may have ended the offload already. The offload
        // and delete parts end here, so that no later resume copies or deletes on a camera
        // that is gone, and the folders go as at any end of an offload.
        if (m_state != DeviceState::Offloading) return;
        m_doneOffloadingMedia = true;
        m_doneDeletingMedia = true;
        SendOffloadCompleted(OffloadCode::kDisconnected);
        SetDeviceState(DeviceState::Ready);
        ResetFolderData();
        return;
    }
    // A late answer after the offload ended (cancel, camera gone) changes nothing more.
    if (m_state != DeviceState::Offloading) return;
    KXCameraFileDTO* record = nullptr;
    if (!item) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s - File is null!", fn.c_str());
    } else {
        KX_DEVICE_LOG_INFO(m_deviceId, "%s: %s", fn.c_str(), item->GetName().c_str());
        record = FindFileDTO(item);
        if (m_state != DeviceState::Offloading) return;  // FindFileDTO cancelled
    }
    if (record) {
        if (result) record->error = result;
        // The already-downloaded code is a good end. After a cancel even a good answer counts as a
        // failure.
        const bool failed = (code != 0 && code != kAlreadyDownloadedCode) || m_offloadCancelled;
        bool addMedia = false;
        if (failed) {
            KX_DEVICE_LOG_ERROR(m_deviceId, "%s: [%s], failed for reason other than DEVICE_COPY_FAILED_DUPLICATE_NAME",
                                fn.c_str(), item->GetName().c_str());
            // Counted among the failed files at once: the end message the checks below may
            // send lists the failed files, and this one would else be missing from it.
            FailRecord(record, nullptr);
            // One failed file gives up the deletion for the whole operation, so that nothing is
            // removed from the camera after an incomplete import.
            m_doneDeletingMedia = true;
            const KavexFileURI location = m_cameraRules.GetOffloadLocation();
            const bool volume = location && files().VolumeExists(location);
            const int64_t freeBytes = volume ? static_cast<int64_t>(files().freeSpace(location)) : 0;
            const int64_t reserve = DeviceLogicController::kSpaceReserve;
            // Looks for a cause that would stop the following files as well: a lost drive, or too
            // little room for this file once the reserve is set aside. With 5 units free, a
            // reserve of 1 and a file of 4.5, 4 is less than 4.5 and the import ends. Otherwise
            // this file alone fails and the import goes on.
            if (!volume || freeBytes - reserve < static_cast<int64_t>(record->size)) {
                SetDeviceState(DeviceState::Ready);
                m_doneOffloadingMedia = true;
                KX_DEVICE_LOG_ERROR(m_deviceId, "%s: %s", fn.c_str(),
                                    volume ? "Not enough free space on destination" : "Destination is no longer available");
                if (volume) m_spaceShort = {static_cast<int64_t>(record->size) + reserve, freeBytes, reserve};
                SendOffloadCompleted(volume ? OffloadCode::kNoSpace : OffloadCode::kNoDestination);
                ResetFolderData();
            }
            const KavexFileURI target = record->DestinationFile();
            KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Failed to transfer %s with target %s", fn.c_str(), itemNameOf(item).c_str(),
                                target ? target->getAbsolutePath().c_str() : "");
            // What is at the target is never deleted here: the back-ends write under a
            // temporary name and never replace a file, so a file there is someone else's
            // (a file of that name and another size) and deleting it would lose it.
        } else if (code == kAlreadyDownloadedCode) {
            KX_DEVICE_LOG_INFO(m_deviceId, "%s: [%s], completed for existing file at destination", fn.c_str(),
                               item->GetName().c_str());
            record->state = FileState::PreviouslyTransferred;
            // Counted apart from the files copied now, though the file is remembered and sent to
            // the library just like them.
            KXCameraIndexCounts::instance().IncrementPreviouslyTransferredFiles(m_deviceId);
            KXCameraIndexCounts::instance().AddPreviouslyTransferredBytes(m_deviceId, CameraItemSize(item));
            RememberImported(record);
            addMedia = true;
        } else if (!EnsureMediaTransferred(record)) {
            // The camera reported success but the disk does not bear it out, so the file fails
            // like any other and the deletion is given up.
            FailRecord(record, makeReturnCode(OffloadCode::kIncompleteCopy, "The copy is not whole"));
            m_doneDeletingMedia = true;
        } else if (std::find(m_simulatedFailureIndexes.begin(), m_simulatedFailureIndexes.end(),
                             static_cast<uint32_t>(m_currentFileIndex - 1)) != m_simulatedFailureIndexes.end()) {
            KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Simulated offload failure triggered for file %s", fn.c_str(),
                                item->GetName().c_str());
            FailRecord(record, makeReturnCode(-1, "Simulated transfer failure"));
            m_doneDeletingMedia = true;
        } else {
            KX_DEVICE_LOG_INFO(m_deviceId, "%s, [%s], completed OK", fn.c_str(), item->GetName().c_str());
            record->state = FileState::Transferred;
            KXCameraIndexCounts::instance().AddTransferredBytes(m_deviceId, record->bytesTransferred);
            CountTransferred(record);
            RememberImported(record);
            addMedia = true;
        }
        // Only a copy that is verified at its destination (Transferred) or was
        // already there (PreviouslyTransferred) goes to the library (issue
        // w2-05a): adding every file that reached this point would also add
        // those that failed verification or the simulated failure.
        if (addMedia) SendAddMedia(record);
    }
    // A different state means that one of the checks above has ended the offload and sent its
    // message already.
    if (m_state == DeviceState::Offloading) ResumeDeviceOperation();
}

bool CameraStateMachineObj::EnsureMediaTransferred(KXCameraFileDTO* record) {
    // Looks at the disk instead of relying on the reported success: first the folder, then the
    // file, then its size. A file of the wrong size is removed. This runs right after a copy was
    // reported complete, so the file at that path is taken to be that copy.
    const std::string fn = WithId("EnsureMediaTransferred");
    bool isFolder = false;
    if (!record->destinationFolder || !files().pathExists(record->destinationFolder, &isFolder)) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Download target folder %s was not found.", fn.c_str(),
                            record->destinationFolder ? record->destinationFolder->getAbsolutePath().c_str() : "");
        return false;
    }
    const KavexFileURI file = record->DestinationFile();
    if (!file || !files().pathExists(file, &isFolder) || isFolder) {
        KX_DEVICE_LOG_ERROR(m_deviceId, "%s: Destination file %s was not found.", fn.c_str(),
                            file ? file->getAbsolutePath().c_str() : "");
        return false;
    }
    const uint64_t size = files().fileSize(file);
    // Without the camera's own size of a large file, the completed transfer's count of bytes is the size.
    const bool sizeUnknown = record->size == kObjectSize32Ceiling && size >= kObjectSize32Ceiling;
    const uint64_t expected = sizeUnknown ? record->bytesTransferred : record->size;
    if (size != expected) {
        KX_DEVICE_LOG_ERROR(m_deviceId,
                            "%s: Destination file %s is missing %ld bytes (source = %ld, destination = %ld). Deleting incomplete file.",
                            fn.c_str(), file->getAbsolutePath().c_str(), static_cast<long>(expected) - static_cast<long>(size),
                            static_cast<long>(expected), static_cast<long>(size));
        files().deletePath(file);
        return false;
    }
    return true;
}

void CameraStateMachineObj::CountTransferred(KXCameraFileDTO* record) {
    KXCameraIndexCounts& counts = KXCameraIndexCounts::instance();
    const std::string name = itemNameOf(record->item);
    switch (record->kind) {
    case MediaKind::Video: counts.IncrementVideos(m_deviceId); break;
    case MediaKind::Chapter:
        // Turns a plain video into a chaptered one. The main file has added 1 to the videos; its
        // KX01 chapter adds 1 to the chaptered videos and takes that 1 back, and further chapters
        // change nothing. A recording in several parts thus counts once.
        if (name.rfind("KX01", 0) == 0) {
            counts.IncrementChapteredVideos(m_deviceId);
            counts.DecrementVideos(m_deviceId);
        }
        break;
    case MediaKind::GroupedVideo:
        if (isOwnGroupStart(record)) counts.IncrementGroupedVideos(m_deviceId);
        break;
    case MediaKind::Photo: counts.IncrementPhotos(m_deviceId); break;
    case MediaKind::MultiShot:
    case MediaKind::TimeLapse:
        // Multi-shot series count as time lapses, in line with the subtype SendAddMedia gives
        // them.
        if (isOwnGroupStart(record)) counts.IncrementTimeLapses(m_deviceId);
        break;
    case MediaKind::Burst:
        if (isOwnGroupStart(record)) counts.IncrementBursts(m_deviceId);
        break;
    case MediaKind::SesFile: counts.IncrementSesFiles(m_deviceId); break;
    case MediaKind::RawPhoto: counts.IncrementRawPhotos(m_deviceId); break;
    case MediaKind::Audio: counts.IncrementAudioFiles(m_deviceId); break;
    // Kinds not named above, LowResVideo among them, raise no count.
    default: break;
    }
}

void CameraStateMachineObj::SendAddMedia(KXCameraFileDTO* record) {
    const KavexFileURI dest = record->DestinationFile();
    // Without a destination there is no path to add, so no message is sent.
    if (!dest) return;
    KXMessageBus::MediaService::KXMsgAddMediaReq m;
    m.setPath(dest->getAbsolutePath());
    m.setFolder(record->destinationFolder->getAbsolutePath());
    // The first file of a group is its own parent and must not be reported as belonging to itself.
    if (record->parentFile && record->parentFile->getAbsolutePath() != dest->getAbsolutePath()) {
        const std::string zemi = ParentZemiCache::instance().Get(m_deviceId, record->parentFile->getAbsolutePath());
        // Chapters and grouped videos carry an empty value here; the other kinds carry the
        // parent's zemi from the cache.
        m.setParentzemi(record->kind == MediaKind::Chapter || record->kind == MediaKind::GroupedVideo ? std::string() : zemi);
    }
    switch (record->kind) {
    case MediaKind::Video:
    case MediaKind::LowResVideo:
    case MediaKind::Chapter:
    case MediaKind::GroupedVideo:
        m.setType("video");
        m.setSubtype("video");
        break;
    case MediaKind::Photo:
        m.setType("photo");
        m.setSubtype("still");
        break;
    case MediaKind::MultiShot:
    case MediaKind::TimeLapse:
        m.setType("photo");
        m.setSubtype("timelapse");
        break;
    case MediaKind::Burst:
        m.setType("photo");
        m.setSubtype("burst");
        break;
    // Kinds not named above, such as SesFile, RawPhoto and Audio, are sent without a type and
    // subtype.
    default: break;
    }
    m.setBatchid(m_batchId);
    if (m_sendDelegate) {
        KX_DEVICE_LOG_INFO(m_deviceId, "%s, [%s], sending add media message", WithId("OffloadFileComplete").c_str(),
                           itemNameOf(record->item).c_str());
        m_sendDelegate->SendMessage(&m, 0);
    }
}

// Ends an import towards the outside in three steps: the complete message with the failed files,
// an alert if at least one file was copied, and a summary in the log. It reads the records'
// states, so the caller must have settled them, apart from the two cut-off codes dealt with first.
void CameraStateMachineObj::SendOffloadCompleted(int32_t code) {
    // A cut-off import names what it did not copy: the file in flight and those not reached.
    if (code == OffloadCode::kDisconnected || code == OffloadCode::kNoDestination) {
        const KXReturnCode why = makeReturnCode(code, code == OffloadCode::kDisconnected
                                                          ? "The camera went away before the import ended"
                                                          : "The import folder is no longer available");
        for (KXCameraFileDTO* r : GetFilesInStateExcluding(FileState::Discovered, {})) {
            // The copy in flight may have been published just before the cut: it is in.
            if (r->item && IsPreviouslyTransferred(r)) {
                // Does here what OffloadFileComplete does for a good copy, because that method
                // turns the late answer away once the state is no longer Offloading.
                r->state = FileState::Transferred;
                CountTransferred(r);
                RememberImported(r);
                SendAddMedia(r);
                continue;
            }
            FailRecord(r, why);
        }
    }
    std::vector<KXCameraFileDTO*> failed;
    {
        auto lock = m_media.Lock();
        // Copied under the lock, so that the list can be walked below without holding it.
        failed = m_media.FailedFiles();
    }
    if (m_sendDelegate) {
        KXMessageBus::DeviceService::KXOffloadCompleteMsg m;
        m.setDeviceId(m_deviceId);
        m.setFilesOffloaded(GetCountInState(FileState::Transferred));
        // What is left to import: failed files too, and not the files an earlier import
        // took that an automatic import leaves on the camera.
        m.setFilesRemainingorOffload(FilesLeftToImport());
        m.setFilesRemainingForDelete(GetTotalDiscoveredOrTransferredCount());
        for (KXCameraFileDTO* r : failed) m.addErrorFile(itemNameOf(r->item), r->error ? r->error->GetCode() : 0);
        // An import that ran to its end but has failed files does not report 0. A more specific
        // code given by the caller stays.
        if (!failed.empty() && code == 0) code = OffloadCode::kSomeFilesFailed;
        m.setErrorCode(code);
        bool hasHevc = false;
        for (KXCameraFileDTO* r : GetTransferredVideos()) {
            const std::string name = itemNameOf(r->item);
            // Files whose names begin with KY are treated as HEVC videos.
            if (name.rfind("KY", 0) != 0) continue;
            hasHevc = true;
            // The value -1 means not asked yet. The decoder is probed at the first such video and
            // the answer is kept for the machine's life.
            if (m_hevcSupported == -1) {
                const bool supported = m_links.hevcProbe ? m_links.hevcProbe() : isHevcDecoderAvailable();
                m_hevcSupported = supported ? 1 : 0;
                KX_LOG_INFO("HEVC is%s supported.\n", supported ? "" : " NOT");
            }
            if (m_hevcSupported == 0 && r->DestinationFile()) {
                KX_LOG_INFO("%s has been add to unsupported files (hevc not supported).\n", name.c_str());
                m.addUnsupportedFile(r->DestinationFile()->getAbsolutePath());
            }
        }
        m.setHasHevcFiles(hasHevc);
        // Without any HEVC video the value may still be -1, which is reported as supported.
        m.setHasHevcSupported(m_hevcSupported != 0);
        if (code == OffloadCode::kNoSpace && m_spaceShort.needed > 0) {
            m.setBytesNeeded(m_spaceShort.needed);
            // The figure can fall below 0 after a projection; the message then says 0.
            m.setBytesFree(std::max<int64_t>(0, m_spaceShort.free));
            m.setBytesReserved(m_spaceShort.reserved);
        }
        // Used up with this message, so that the next import does not report old figures.
        m_spaceShort = {};
        m_sendDelegate->SendMessage(&m, 0);
        const uint32_t success = GetTransferredCountExcluding(kSidecarLike);
        // An import that copied none of the counted files shows no alert; the complete message
        // above is all that is sent.
        if (success != 0) {
            KXMessageBus::KXMsgAlertNewRequest alert;
            alert.alert().setUpStyle2Alert("DS114");
            alert.alert().setIntParameter("total_videos", static_cast<int32_t>(GetTransferredVideoCount()));
            alert.alert().setIntParameter("success_count", static_cast<int32_t>(success));
            // With 3 files still discovered, 6 copied and 1 failed the total is 10.
            alert.alert().setIntParameter(
                "total_count", static_cast<int32_t>(GetDiscoveredCountExcluding(kSidecarLike) + success + failed.size()));
            alert.alert().setStringParameter("camera_id", m_cameraRules.m_friendlyName);
            alert.alert().setStringParameter("batch_id", m_batchId);
            m_sendDelegate->SendMessage(&alert, 0);
        }
    }
    std::ostringstream summary;
    summary << "**** NOT AN ERROR MESSAGE!! : OFFLOAD RESULTS ****\n"
            << "Total Files on Camera: " << m_media.Records().size() << "\n"
            << "Files Previously Imported (name and size match): "
            << GetCountInStateExcluding(FileState::PreviouslyTransferred, {"SES"}) << "\n"
            << "Files Imported: " << GetCountInState(FileState::Transferred) << "\n"
            << "Files in Error: " << failed.size() << "\n";
    // A failed file that was never given a destination is listed with an empty one.
    for (KXCameraFileDTO* r : failed) {
        summary << itemNameOf(r->item) << "   Destination: "
                << (r->destinationFolder ? r->destinationFolder->getAbsolutePath() : std::string());
        if (r->error) summary << "   Code: " << r->error->GetCode() << "   Error: " << r->error->GetMessage();
        summary << "\n";
    }
    summary << "**** END OFFLOAD RESULTS ****";
    if (m_camera) KX_DEVICE_LOG_WARNING(m_deviceId, "%s\n%s", WithId("SendOffloadCompleted").c_str(), summary.str().c_str());
}

// ---- delete ---------------------------------------------------------------------------------------

void CameraStateMachineObj::AddDeleteMediaTask() {
    KX_DEVICE_LOG_INFO(m_deviceId, "Add Delete Media Task");
    if (m_state != DeviceState::Deleting) {
        KX_DEVICE_LOG_WARNING(m_deviceId, "State is not Deleting!");
        return;
    }
    bool anyFailed = false;
    bool anyToDelete = false;
    {
        auto lock = m_media.Lock();
        // Both lists are read under one lock, so the two answers belong to the same moment.
        anyFailed = !m_media.FailedFiles().empty();
        anyToDelete = !m_media.DeleteList().empty();
    }
    if (anyFailed) {
        // A single failed file blocks the deletion of all, because the import has not brought
        // everything over.
        KX_DEVICE_LOG_ERROR(m_deviceId, "Some files are in an error state - preventing delete operation!");
        m_doneDeletingMedia = true;
        SetDeviceState(DeviceState::Ready);
        SendDeleteCompleted(OffloadCode::kSomeFilesFailed);
        return;
    }
    if (anyToDelete) {
        // Cleared when the files are handed over; a later resume in this operation then leaves
        // them to the camera. The worker gets the whole list and is answered once, through
        // DeleteFilesComplete.
        m_firstDeleteTask = false;
        m_deviceThread->postEvent(new DeleteAllMediaWorker(m_camera, &m_media));
        return;
    }
    // The flag is set before Ready is published: a command let in by that publication
    // would otherwise have its own new operation's flag overwritten here.
    m_doneDeletingMedia = true;
    // With nothing to delete no delete message goes out: the change of state is what tells the
    // listeners.
    SetDeviceState(DeviceState::Ready);
}

void CameraStateMachineObj::SendDeleteProgress() {
    // Reports that come in after a cancel or after the end are dropped.
    if (m_doneDeletingMedia) return;
    const uint32_t total = GetFileCountExcluding(kSidecarLike);
    if (total == 0) return;
    const uint32_t deleted = GetCountInStateExcluding(FileState::Deleted, kSidecarLike);
    const double percent = roundedPercent(deleted, total);
    // The same limit as for the import, on the same two fields: a new whole percentage or at least
    // five more files.
    if (percent == m_lastProgressPercent && deleted < m_lastProgressCount + 5) return;
    m_lastProgressPercent = percent;
    m_lastProgressCount = deleted;
    KXMessageBus::DeviceService::KXDeleteProgressMsg m;
    m.setDeviceId(m_deviceId);
    // The number of files already deleted, whereas the import names the file it is working on.
    m.setFileNumber(static_cast<int>(deleted));
    m.setTotalFiles(static_cast<int>(total));
    m.setProgressPercent(static_cast<int>(percent));
    if (m_sendDelegate) m_sendDelegate->SendMessage(&m, 0);
}

// One answer for the whole list, not one per file; a null result means success.
void CameraStateMachineObj::DeleteFilesComplete(KXReturnCode result) {
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", WithId("DeleteFilesComplete").c_str());
    // Cancelled before the camera's answer: the cancel has sent the step's end already.
    if (m_state != DeviceState::Deleting) return;
    SetDeviceState(DeviceState::Ready);
    m_doneDeletingMedia = true;
    SendDeleteCompleted(result ? result->GetCode() : 0);
    ResumeDeviceOperation();
}

void CameraStateMachineObj::SendDeleteCompleted(int32_t code) {
    if (!m_sendDelegate) return;
    KXMessageBus::DeviceService::KXDeleteCompletedMsg m;
    m.setDeviceId(m_deviceId);
    m.setTotalFiles(static_cast<int>(GetTotalFilesDeleted()));
    const uint32_t discovered = GetCountInState(FileState::Discovered);
    m.setFilesForImport(static_cast<int>(discovered));
    // Files not yet imported are on the camera as well as the imported ones: 3 discovered and 5
    // offloaded give 8.
    m.setFilesForDelete(static_cast<int>(discovered + GetTotalFilesOffloaded()));
    m.setErrorCode(code);
    m_sendDelegate->SendMessage(&m, 0);
    KX_LOG_INFO("Thread %lu: Camera %s: Sending DeleteCompleteMsg: DeviceID=%s, TotalFiles=%d, ToImport=%d, ToDelete=%d",
                static_cast<unsigned long>(LogThreadNumber()), m_deviceId.c_str(), m_deviceId.c_str(), m.getTotalFiles(),
                m.getFilesForImport(), m.getFilesForDelete());
    // After a cancel or a lost camera some files may be gone already, so the alert tells how many.
    // The refusals, kCannotDelete and kSomeFilesFailed, come before any deletion starts and show
    // no alert.
    if (code == 0 || code == OffloadCode::kDisconnected || code == OffloadCode::kDeleteCancelled) {
        KXMessageBus::KXMsgAlertNewRequest alert;
        alert.alert().setUpStyle2Alert("DS113");
        alert.alert().setIntParameter("total_count",
                                      static_cast<int32_t>(GetCountInStateExcluding(FileState::Deleted, kSidecarLike)));
        alert.alert().setStringParameter("camera_id", m_cameraRules.m_friendlyName);
        m_sendDelegate->SendMessage(&alert, 0);
    }
}

}  // namespace KavexDeviceService
