/*
 * Holds what is known about one camera: device and storage info, firmware version, file count,
 * battery level and analytics data. The store methods take in new values, write them under m_mutex
 * and, where needed, pass them on to the host, the message sender or the analytics interface. The
 * model checks combine the stored model name and version to answer questions such as whether
 * firmware can be updated. m_mutex is not recursive, so methods here release it before they call
 * each other or code outside the class.
 */
#include "app-desktop/deviceservice/core/camera_info_state.h"

#include <algorithm>

#include "app-desktop/deviceservice/core/device_log.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/firmware/version_numbers.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/user_settings.h"

namespace KavexDeviceService {

namespace {

// Log lines carry this class name instead of CameraInfoState, so that is the prefix to search for
// in a log.
constexpr const char* kInfoClass = "KavexDeviceService::CameraStateMachineObj::";

std::string infoFunction(const char* name) { return std::string(kInfoClass) + name; }

}  // namespace

// The other members read from m_links, not from links, which has been moved from by then. Members
// are initialized in the order of their declaration, so m_links has to stay declared ahead of
// them.
CameraInfoState::CameraInfoState(Links links)
    : m_links(std::move(links)),
      m_analytics(m_links.analytics),
      m_displayBatteryLevel(m_links.debug.displayBatteryLevel),
      m_batteryStartLevel(m_links.debug.batteryStartLevel),
      m_batteryIncrement(m_links.debug.batteryIncrement),
      m_simulateOldViro3Firmware(m_links.debug.simulateOldViro3Firmware),
      m_simulateReadOnlySDCard(m_links.debug.simulateReadOnlySDCard) {}

// The pointer is borrowed. storeAnalyticsData copies it under the lock and calls it after
// unlocking, so a replaced interface must stay alive until a report already under way has
// returned.
void CameraInfoState::SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_analytics = analytics;
}

void CameraInfoState::storeDeviceInfo(KavexDevice::KXCameraDeviceInfo info) {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "Set Device Info");
    {
        // This scope ends before isPellu() runs, because that locks the same mutex through
        // modelName() and GetVersion().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_version = KavexDevice::KXCameraVersion();
        // Has to come before info is moved into m_deviceInfo, which may leave DeviceVersion empty.
        m_version.Parse(info.DeviceVersion);
        m_deviceInfo = std::move(info);
        m_haveDeviceInfo = true;
    }
    if (isPellu())
        KX_LOG_INFO("CameraStateMachineObj::SetDeviceInfo New device %s is a Pellu camera \n",
                    m_links.deviceId.c_str());
}

void CameraInfoState::storeStorageInfo(KavexDevice::KXCameraStorageInfo info) {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "Set Storage Info");
    // A capacity of 0 is taken to mean that there is no card.
    const bool noCard = info.MaxCapacity == 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_storageInfo = std::move(info);
    }
    // Without a card there is nothing to discover, so a host still in Discovering goes straight to
    // Ready. The call is made with the mutex free, so the host can query this object while it
    // changes state.
    if (noCard && m_links.host && m_links.host->GetState() == DeviceState::Discovering)
        m_links.host->ChangeState(DeviceState::Ready);
    // The flag is raised after the state change: during a first load, HaveStorageInfo() still
    // answers false while ChangeState runs, although GetStorageInfo() already returns the new
    // values.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_haveStorageInfo = true;
}

void CameraInfoState::storeFileCount(uint64_t count) {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "Set File Count to %llu.", static_cast<unsigned long long>(count));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileCount = count;
}

// Reloads the storage info, but only when the host has its delete flag set and a camera is
// present; otherwise the call just logs.
void CameraInfoState::refresh() {
    const bool performDelete = m_links.host && m_links.host->GetPerformDelete();
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s (m_performDelete = %d)", infoFunction("RefreshCameraInfo").c_str(),
                       performDelete ? 1 : 0);
    if (!performDelete || !m_links.camera) return;
    m_links.camera->PrepareRefresh();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before LoadStorageInfo(), so that a result stored during that call is not marked
        // as absent again afterwards.
        m_haveStorageInfo = false;
        m_haveDeviceInfo = true;
    }
    if (m_links.host) m_links.host->SetContentCatalogComplete(true);
    m_links.camera->LoadStorageInfo();
}

std::string CameraInfoState::deviceType() {
    // A missing camera also counts as "camera"; "card" needs a camera object that is not PTP.
    return !m_links.camera || m_links.camera->IsPTP() ? "camera" : "card";
}

std::string CameraInfoState::modelName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceInfo.Model;
}

void CameraInfoState::syncModelName() {
    if (m_links.camera) m_links.camera->SetModelName(m_links.camera->GetModelName());
}

bool CameraInfoState::canDeleteMedia() {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s", infoFunction("CanDeleteMediaFromDevice").c_str());
    // The simulation flag makes a writable card look read-only; it cannot make a read-only one
    // writable.
    return m_links.camera && m_links.camera->IsWritable() && !m_simulateReadOnlySDCard;
}

// Refuses the models that match one of three checks and allows the rest. Each check is false
// without a camera, so the answer is then true.
bool CameraInfoState::canUpdateFirmware() {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s", infoFunction("CanUpdateFirmwareOnDevice").c_str());
    if (isViro3ZoveMsc()) return false;
    if (isViro3Msc()) return false;
    return !isHDViro2Msc();
}

// Upper-cases the model so that comparisons ignore case; the text to compare with must therefore
// be in upper case itself.
std::string CameraInfoState::upperModel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpperAscii(m_deviceInfo.Model);
}

// Logs the check with the model text as stored; false without a camera.
bool CameraInfoState::modelContains(const char* function, const char* what, const char* text) {
    if (!m_links.camera) return false;
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s: Checking if camera is %s against model name '%s'",
                       infoFunction(function).c_str(), what, modelName().c_str());
    return upperModel().find(text) != std::string::npos;
}

bool CameraInfoState::isHDViro2Msc() {
    if (!m_links.camera) return false;
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s: Checking if camera is HD VIRO2 against model name '%s'",
                       infoFunction("IsHDViro2MscCamera").c_str(), modelName().c_str());
    // An exact match, unlike the substring search in modelContains: a longer name that merely
    // contains VR2 does not count.
    return upperModel() == "VR2";
}

// The trailing dash matters: it keeps "VIRO3+" models out, which isViro3ZoveMsc handles together
// with their version.
bool CameraInfoState::isViro3Msc() { return modelContains("IsViro3MscCamera", "VIRO3", "VIRO3-"); }

bool CameraInfoState::isViro3ZoveMsc() {
    if (!m_links.camera) return false;
    // The simulation answers before model and version are looked at, so it applies to whatever
    // camera is connected.
    if (m_simulateOldViro3Firmware) return true;
    if (!modelContains("IsViro3ZoveMscCamera", "VIRO3+", "VIRO3+")) return false;
    const KavexDevice::KXCameraVersion version = GetVersion();
    // All zeros is treated as no known version. Without this test it would give 0.0 below and pass
    // as old firmware.
    if (version.major() == 0 && version.minor() == 0 && version.build() == 0 && version.kind() == 0) return false;
    // The minor number scaled below 1 (1.9 -> 1.9, 1.10 -> 2.0): old firmware is 2.0 and below.
    double d = version.minor();
    // Divides at least once, until the value is at most 1: 25 becomes 2.5, then 0.25, so version
    // 1.25 is compared as 1.25. A minor of 0 stays 0.
    do {
        d /= 10;
    } while (d > 1);
    const double v = version.major() + d;
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s: Version number reported is %d",
                       infoFunction("IsViro3ZoveMscCamera").c_str(), static_cast<int>(v));
    // 2.0 still counts as old; 2.1 gives 2.1 and does not.
    return v <= 2;
}

bool CameraInfoState::isPellu() {
    if (!m_links.camera) return false;
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s: Checking if camera is Pellu against model name '%s'",
                       infoFunction("IsPelluCamera").c_str(), modelName().c_str());
    // The version's kind alone decides; the model name is only logged. The answer is therefore
    // meaningful once storeDeviceInfo has parsed a version.
    return GetVersion().kind() == 17;
}

bool CameraInfoState::isViro5() { return modelContains("IsViro5Camera", "VIRO5", "VIRO5"); }

// Needs both a matching model and a first current firmware version equal to 01.01.00. If the host
// is absent or cannot supply a version, the answer is false.
bool CameraInfoState::isViro5TarvoWithMPFirmware() {
    if (!modelContains("IsViro5TarvoCameraWithMPFirmware", "VIRO5 Tarvo", "VIRO5 TARVO")) return false;
    std::string current;
    if (!m_links.host || !m_links.host->GetFirstCurrentFirmwareVersion(current)) return false;
    KXVersionNumbers have, mp;
    have.Parse(current);
    mp.Parse("01.01.00");
    return have == mp;
}

// Stores a level from 0 to 1 and sends it out. Debug settings, given in percent, can replace the
// reported value. With start 50 and increment 10, successive reports store 0.5, 0.6, 0.7 and so on
// up to 1, whatever the camera says. A negative start turns the simulation off.
void CameraInfoState::storeBatteryLevel(float reported) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double level = reported;
        bool clamp = true;
        // Applies to the first report only. If the increment is not positive, later reports use
        // the camera's real value.
        if (!m_haveBatteryLevel && m_batteryStartLevel >= 0) {
            level = m_batteryStartLevel / 100.0;
        } else if (m_batteryStartLevel >= 0 && m_batteryIncrement > 0) {
            // Builds on the stored level, which is already at least 0, so only the upper bound
            // needs a check and the clamping below is skipped.
            level = static_cast<double>(m_batteryLevel) + m_batteryIncrement / 100.0;
            if (level > 1) level = 1;
            clamp = false;
        }
        if (clamp && level < 0) {
            KX_LOG_INFO("Camera %s: %s(iBatteryLevel<0) clamped! [clk]\n", m_links.deviceId.c_str(),
                        infoFunction("SetCameraBatteryLevel").c_str());
            level = 0;
        } else if (clamp && level > 1) {
            KX_LOG_INFO("Camera %s: %s(iBatteryLevel>1) clamped! [clk]\n", m_links.deviceId.c_str(),
                        infoFunction("SetCameraBatteryLevel").c_str());
            level = 1;
        }
        m_batteryLevel = static_cast<float>(level);
        m_haveBatteryLevel = true;
    }
    // Called after the scope above has released the mutex, since sendBatteryLevel locks it again.
    sendBatteryLevel();
}

// Fills the message under the lock so that level and loaded flag belong together, then sends it
// unlocked. Before the first report it goes out with the loaded flag false.
void CameraInfoState::sendBatteryLevel() {
    if (!m_links.send) return;
    KXMessageBus::DeviceService::KXDeviceBatteryLevelMsg message;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        message.setDeviceId(m_links.deviceId);
        message.setCameraBatteryDisplayLevel(m_displayBatteryLevel);
        message.setCameraBatteryLevelLoaded(m_haveBatteryLevel);
        message.setCameraBatteryLevel(m_batteryLevel);
    }
    m_links.send->SendMessage(&message, 1);
}

bool CameraInfoState::autoSyncDateTimeFromSettings() {
    static const char* const kKey = "AutoSyncCameraDateTime";
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s", infoFunction("GetAutoSyncDateTimeFromSettings").c_str());
    const KXUserSettings settings = newUserSettings();
    // A stored value wins, even when it is false; with no settings object or no such key, syncing
    // defaults to on.
    if (settings && settings->ValueExistsForKey(kKey)) return settings->ValueForKeyBool(kKey);
    KX_DEVICE_LOG_INFO(m_links.deviceId, "No value exists for key: %s!", kKey);
    return true;
}

// Must be called before storeAnalyticsData, which ignores data while the size is 0.
void CameraInfoState::storeAnalyticsSize(uint32_t size) {
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s", infoFunction("SetCameraAnalyticsSize").c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_analyticsSize = size;
}

void CameraInfoState::storeAnalyticsData(const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> copy;
    Kavex::Analytics::Desktop::AnalyticsInterface* analytics;
    std::string serial;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_analyticsSize == 0) return;
        // The announced size can exceed what arrived: never read past the bytes received.
        const uint32_t take = std::min({m_analyticsSize, data ? length : 0u, kMaxAnalyticsBytes});
        if (take) copy.assign(data, data + take);
        // The smallest limit wins: 100 bytes announced and 60 received keep 60. Null data keeps
        // none, which replaces earlier data with an empty buffer.
        m_analyticsData = copy;
        analytics = m_analytics;
        serial = m_deviceInfo.SerialNumber;
    }
    // The data as text: up to its first zero byte, as a C string is printed.
    const std::string text(copy.begin(), std::find(copy.begin(), copy.end(), uint8_t(0)));
    KX_LOG_INFO("Thread %lu: Camera ID: %s: %s\nData: %s\n", static_cast<unsigned long>(LogThreadNumber()),
                m_links.deviceId.c_str(), infoFunction("SetCameraAnalyticsData").c_str(), text.c_str());
    // Works on the local copies, so the mutex is not held during the call. The full buffer is
    // passed, including what follows a zero byte, and an empty one is reported too.
    if (analytics) analytics->reportCameraAnalytics(serial, copy.data(), static_cast<uint32_t>(copy.size()));
}

void CameraInfoState::clearAnalyticsData() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A size announced without data yet is left in place, so the data that follows is still
    // accepted by storeAnalyticsData.
    if (m_analyticsSize == 0 || m_analyticsData.empty()) return;
    KX_DEVICE_LOG_INFO(m_links.deviceId, "%s", infoFunction("ClearCameraAnalyticsData").c_str());
    m_analyticsData.clear();
    m_analyticsSize = 0;
}

// Returns a copy made under the lock, so the caller's object does not change when new info is
// stored.
KavexDevice::KXCameraDeviceInfo CameraInfoState::GetDeviceInfo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceInfo;
}
KavexDevice::KXCameraStorageInfo CameraInfoState::GetStorageInfo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_storageInfo;
}
bool CameraInfoState::HaveDeviceInfo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_haveDeviceInfo;
}
bool CameraInfoState::HaveStorageInfo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_haveStorageInfo;
}
uint64_t CameraInfoState::GetFileCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileCount;
}
KavexDevice::KXCameraVersion CameraInfoState::GetVersion() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}
bool CameraInfoState::HaveBatteryLevel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_haveBatteryLevel;
}
float CameraInfoState::GetBatteryLevel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batteryLevel;
}
std::vector<uint8_t> CameraInfoState::GetAnalyticsData() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_analyticsData;
}

}  // namespace KavexDeviceService
