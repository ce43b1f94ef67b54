/*
 * Stands in for the device logic so that a test can check what an endpoint asked of it. The
 * recording overrides turn their arguments into one string and pass it to note(), which appends it
 * under a mutex and wakes waiters. Tests read the list through calls() or waitFor(), or receive it
 * when the controller is destroyed. Public flags and one special camera name choose the answers
 * given back. Bodies handed over for execution run at once on the calling thread, so no worker is
 * involved.
 */
#pragma once
// A device logic controller that records every call the endpoint makes, as
// "Name(arguments)", and answers what the information chain and removals ask.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "sdk-core/messages/device_service.h"

namespace devtest {

class RecordingController : public KavexDeviceService::DeviceLogicController {
public:
    // No endpoint interfaces and no database: every entry point is overridden.
    RecordingController() : DeviceLogicController(nullptr) {}

    // This and removalAnswer are read without the mutex, so set them before events start to
    // arrive.
    bool batteryAnswer = true;
    bool removalAnswer = true;
    int executed = 0;  // bodies run through Execute or Post
    // Null until the first DFUDeviceConnected, then the latest device; a disconnect does not clear
    // it.
    std::shared_ptr<DeviceIdentifier> lastAccessory;
    // Hears every call recorded, when the controller goes with its endpoint.
    std::function<void(const std::vector<std::string>&)> onDestroy;

    ~RecordingController() override {
        // Runs before the members are destroyed, so the list is still whole. The callback gets a
        // reference and must copy what it wants to keep.
        if (onDestroy) onDestroy(m_calls);
    }

    void Execute(const std::function<void()>& body) override {
        {
            // The lock covers only the counter. The body may call back into a recording method,
            // and note() takes the same non-recursive mutex, so holding it across body() would
            // deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++executed;
        }
        body();
    }
    // The posted body has finished by the time Post returns, and it is counted once, by Execute.
    void Post(std::function<void()> body) override { Execute(body); }
    KXReturnCode Initialize() override { return nullptr; }
    void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface*) override {}

    // Returns a copy, so the caller can walk it while other threads go on recording.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Waits (bounded) until a call with this text was recorded; the calls then.
    std::vector<std::string> waitFor(const std::string& call, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The list is checked before sleeping, so a call recorded earlier returns at once. The
        // wait's result is dropped: after a timeout the list comes back without the text, and the
        // caller has to look for it. The whole string must match, so "CancelDelete(7)" is not met
        // by "CancelDelete(70)".
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& c : m_calls)
                if (c == call) return true;
            return false;
        });
        return m_calls;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Needed before waiting for a repeat of the same text, which an older entry would
        // otherwise satisfy. The executed count and lastAccessory stay as they are.
        m_calls.clear();
    }

    void BeginOffloadAllDeviceMedia(const std::string& id, bool user) override {
        note("BeginOffloadAllDeviceMedia(" + id + "," + flag(user) + ")");
    }
    void BeginDeleteAllDeviceMedia(const std::string& id) override { note("BeginDeleteAllDeviceMedia(" + id + ")"); }
    void CancelOffload(const std::string& id) override { note("CancelOffload(" + id + ")"); }
    void CancelDelete(const std::string& id) override { note("CancelDelete(" + id + ")"); }
    KXReturnCode UpdateCameraRules(const std::string& id, const std::string& name, bool autoDelete,
                                   bool autoOffload) override {
        note("UpdateCameraRules(" + id + "," + name + ",delete=" + flag(autoDelete) + ",offload=" + flag(autoOffload) +
             ")");
        // The name "refused" makes a test's rule change fail with code 11057; other names get
        // null. The call is recorded either way.
        return name == "refused" ? makeReturnCode(11057, "refused") : nullptr;
    }
    void SendConnectedDevicesMessage() override { note("SendConnectedDevicesMessage()"); }
    void BeginFirmwareUpdate(const std::string& id) override { note("BeginFirmwareUpdate(" + id + ")"); }
    void UpdateFirmwareUpdateAvailable(const std::string& id, std::vector<KXFirmwareInfo> firmware) override {
        std::string list;
        // Entries are joined by ";", with none before the first. Version 1.0 with 1.2 available,
        // HasUpdate set and URL "u" gives "1.0>1.2 update u"; an empty vector leaves "[]".
        for (const auto& f : firmware)
            list += (list.empty() ? "" : ";") + f.CurrentFirmwareVersion + ">" + f.LatestFirmwareVersion +
                    (f.HasUpdate ? " update" : "") + (f.IsCritical ? " critical" : "") + " " + f.UpdateURL;
        note("UpdateFirmwareUpdateAvailable(" + id + ",[" + list + "])");
    }
    void ResetDTOStates() override { note("ResetDTOStates()"); }
    void UpdateFirmwareUpdateDownloadedState(const KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg& m) override {
        note("UpdateFirmwareUpdateDownloadedState(" + m.getFirmwareVersion() + "," + std::to_string(m.getError()) + ")");
    }
    void SetUIReady() override { note("SetUIReady()"); }

    void CameraConnected(Camera* c) override { note("CameraConnected(" + c->GetDeviceId() + ")"); }
    bool CameraDisconnected(Camera* c) override {
        // Recorded before the answer is given, so a removal answered with false still shows in the
        // list.
        note("CameraDisconnected(" + c->GetDeviceId() + ")");
        return removalAnswer;
    }
    void CameraItemsAdded(Camera*, Items items) override { note("CameraItemsAdded(" + std::to_string(items.size()) + ")"); }
    void ContentCatalogComplete(Camera*) override { note("ContentCatalogComplete()"); }
    void CameraDidGetDateTime(Camera*, const std::string& t) override { note("CameraDidGetDateTime(" + t + ")"); }
    bool CameraDidGetBatteryLevel(Camera*, float level) override {
        // Records a fraction as a whole percentage. Adding 0.5 before the truncating cast rounds
        // it: 0.756 becomes 76.1 and is noted as 76.
        note("CameraDidGetBatteryLevel(" + std::to_string(static_cast<int>(level * 100 + 0.5f)) + ")");
        return batteryAnswer;
    }
    void UpdateDeviceInfo(Camera*, KavexDevice::KXCameraDeviceInfo info) override {
        note("UpdateDeviceInfo(" + info.Model + "," + info.DeviceVersion + ")");
    }
    void UpdateStorageInfo(Camera*, KavexDevice::KXCameraStorageInfo) override { note("UpdateStorageInfo()"); }
    void UpdateFileCount(Camera*, uint64_t count) override { note("UpdateFileCount(" + std::to_string(count) + ")"); }
    void UpdateAnalyticsSizeForCamera(Camera*, uint32_t size) override {
        note("UpdateAnalyticsSizeForCamera(" + std::to_string(size) + ")");
    }
    void UpdateAnalyticsDataForCamera(Camera*, const uint8_t*, uint32_t length) override {
        // Only the length is used; the data pointer is never read.
        note("UpdateAnalyticsDataForCamera(" + std::to_string(length) + ")");
    }
    void ClearAnalyticsDataForCamera(Camera*) override { note("ClearAnalyticsDataForCamera()"); }
    // Answered without a note, as the endpoint's tests read no more of them.
    std::vector<Camera*> ClearDevicesInFirmwareUpdateState() override { return {}; }
    // The empty overrides from here on leave no trace, so waiting for one of their names runs to
    // the timeout.
    void CameraInfoChanged(Camera*) override {}
    void CameraEncounteredError(Camera*, KXReturnCode) override {}
    void CameraItemsRemoved(Camera*, Items) override {}
    void UpdateDeleteFilesComplete(Camera*, KXReturnCode) override {}
    void UpdateCameraCardLockState(Camera*, bool) override {}
    void UpdateFirmwareUpdateFileMetadataState(Camera*, uint32_t, bool) override {}
    void UpdateFirmwareUpdateFileTransferState(Camera*, bool) override {}
    void UpdateObjectInfoForFile(Camera*, KavexDevice::KXCameraItem*, const KavexMtp::ObjectInfo&) override {}
    void UpdateOffloadFileComplete(Camera*, KavexDevice::KXCameraItem*, KXReturnCode) override {}
    void UpdateOffloadProgress(Camera*, KavexDevice::KXCameraItem*, uint64_t) override {}

    void DFUDeviceConnected(const DeviceConnectionInfo& c) override {
        {
            // Stored before the note, so a test woken by the note already finds the device here.
            // The inner block releases the mutex before note() locks it again.
            std::lock_guard<std::mutex> lock(m_mutex);
            lastAccessory = c.device;
        }
        note("DFUDeviceConnected(" + c.device->GetSerialNumber() + "," + std::to_string(c.kind) + ")");
    }
    void DFUDeviceDisconnected(std::shared_ptr<DeviceIdentifier> d) override {
        note("DFUDeviceDisconnected(" + d->GetSerialNumber() + ")");
    }
    void UpdateDFUDeviceVersions(std::shared_ptr<DeviceIdentifier> d, const DeviceManager::VersionMap& v,
                                 bool recovery) override {
        std::string list;
        // Pairs follow the map's iteration order and each ends in ";", so one entry "app" with "2"
        // gives "app=2;". An empty map leaves nothing between the two commas.
        for (const auto& kv : v) list += kv.first + "=" + kv.second + ";";
        note("UpdateDFUDeviceVersions(" + d->GetSerialNumber() + "," + list + "," + flag(recovery) + ")");
    }
    void DFUOperationStarted(std::shared_ptr<DeviceIdentifier> d) override {
        note("DFUOperationStarted(" + d->GetSerialNumber() + ")");
    }
    void DFUOperationProgress(std::shared_ptr<DeviceIdentifier> d, DeviceOperationProgress p) override {
        note("DFUOperationProgress(" + d->GetSerialNumber() + "," + std::to_string(p.value) + ")");
    }
    void DFUOperationCompleted(std::shared_ptr<DeviceIdentifier> d, DeviceOperationStatus s) override {
        note("DFUOperationCompleted(" + d->GetSerialNumber() + "," + std::to_string(s) + ")");
    }

private:
    static std::string flag(bool b) { return b ? "true" : "false"; }
    // Must be called without m_mutex held. It wakes all waiters because each may be waiting for a
    // different text.
    void note(std::string call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

}  // namespace devtest
