/*
 * Plays scripted accessories against the DeviceManager interface. Tests fill a map keyed by serial
 * number, and each request reads or consumes that state under m_mutex, then posts a job holding
 * its own copies to m_queue. The outcome is therefore fixed when the request is made, not when the
 * callback runs. Callbacks are kept as raw pointers, so they must stay alive until the queue has
 * drained, for which waitIdle serves.
 */
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"

namespace {

class FakeAccessory : public DeviceIDType {
public:
    FakeAccessory(int32_t kind, bool dfuMode) : m_kind(kind), m_dfuMode(dfuMode) {}
    int32_t GetKind() const override { return m_kind; }
    bool IsInDfuMode() const override { return m_dfuMode; }

private:
    int32_t m_kind;
    bool m_dfuMode;
};

}  // namespace

FakeDfuManager::FakeDfuManager() = default;

// m_queue is declared last, so it is destroyed first, before the maps and the mutex.
FakeDfuManager::~FakeDfuManager() = default;

void FakeDfuManager::waitIdle() { m_queue.waitIdle(); }

// The pointer leads into m_accessories and is good only while the lock is held. An entry may have
// no device yet, when it was scripted before connect, so callers test a->device as well.
FakeDfuManager::Accessory* FakeDfuManager::find(const std::shared_ptr<DeviceIdentifier>& device) {
    if (!device) return nullptr;
    auto it = m_accessories.find(device->GetSerialNumber());
    return it == m_accessories.end() ? nullptr : &it->second;
}

void FakeDfuManager::connect(const std::string& serial, int32_t kind, bool dfuMode) {
    std::shared_ptr<DeviceIdentifier> device = std::make_shared<FakeAccessory>(kind, dfuMode);
    device->SetSerialNumber(serial);
    DeviceConnectionCallback* callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reconnecting a serial swaps the device but keeps its versions, scripts and request
        // count.
        m_accessories[serial].device = device;
        auto it = m_callbacks.find(kind);
        if (it != m_callbacks.end()) callback = it->second;
    }
    if (callback) post([callback, device, kind] { callback->DeviceConnected({device, kind}); });
}

void FakeDfuManager::disconnect(const std::string& serial) {
    std::shared_ptr<DeviceIdentifier> device;
    DeviceConnectionCallback* callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_accessories.find(serial);
        if (it == m_accessories.end()) return;
        device = it->second.device;
        // Versions, unused scripts and the request count go with the entry; the shared pointer
        // keeps the device alive for the posted job.
        m_accessories.erase(it);
        auto cb = m_callbacks.find(device->GetKind());
        if (cb != m_callbacks.end()) callback = cb->second;
    }
    if (callback) post([callback, device] { callback->DeviceDisconnected(device); });
}

void FakeDfuManager::setVersions(const std::string& serial, Status status, VersionMap versions) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the entry when missing, so versions can be set before the accessory connects.
    Accessory& a = m_accessories[serial];
    a.versionStatus = status;
    a.versions = std::move(versions);
}

void FakeDfuManager::scriptUpdate(const std::string& serial, UpdateScript script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accessories[serial].scripts.push_back(std::move(script));
}

std::vector<std::pair<std::string, std::string>> FakeDfuManager::updateRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
}

int FakeDfuManager::versionRequests(const std::string& serial) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_accessories.find(serial);
    return it == m_accessories.end() ? 0 : it->second.versionRequests;
}

void FakeDfuManager::RegisterConnectionCallback(int32_t kind, DeviceConnectionCallback* callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier callback; accessories already connected are not announced to the new
    // one.
    m_callbacks[kind] = callback;
}

void FakeDfuManager::GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) {
    Status status = kStatusDeviceNotFound;
    VersionMap versions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Accessory* a = find(device); a && a->device) {
            ++a->versionRequests;
            // DFU mode overrides the scripted status, and the answer then carries no versions.
            status = a->device->IsInDfuMode() ? kStatusWrongMode : a->versionStatus;
            if (status == kStatusOk || status == kStatusCorrupt) versions = a->versions;
        }
    }
    if (completion)
        post([completion = std::move(completion), device, status, versions] { completion(device, status, versions); });
}

void FakeDfuManager::UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath,
                                    DeviceOperationCallback* callback) {
    UpdateScript script;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before any check, so a null device (as an empty serial) or an unknown one shows
        // up too.
        m_updates.emplace_back(device ? device->GetSerialNumber() : std::string(), imagePath);
        if (Accessory* a = find(device); a && a->device) {
            known = true;
            if (!a->scripts.empty()) {
                // Consumed even when callback is null, since that check comes later.
                script = std::move(a->scripts.front());
                a->scripts.pop_front();
            }
        }
    }
    if (!callback) return;
    if (!known) {
        post([callback, device] { callback->OperationCompleted(device, kStatusDeviceNotFound); });
        return;
    }
    // The default script gives started, progress 0, 50 and 100, then completed with status 0.
    post([callback, device, script] {
        callback->OperationStarted(device);
        for (int32_t percent : script.progress) callback->OperationProgress(device, {1, percent});
        callback->OperationCompleted(device, script.status);
    });
}
