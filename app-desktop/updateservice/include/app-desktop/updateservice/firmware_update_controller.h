#pragma once
// Camera firmware: the update service's bus client hands this controller the
// connected devices, the internet state, the release-notes language and quit.
// Catalogue, checks and package downloads are not built yet, so every hook
// only records what it is told.
#include <atomic>
#include <mutex>
#include <string>

namespace KXMessageBus {
namespace DeviceService {
class KXConnectedDevicesMsg;
}
}  // namespace KXMessageBus
class IUpdateServiceSendDelegate;

class FirmwareUpdateController {
public:
    explicit FirmwareUpdateController(IUpdateServiceSendDelegate* sendDelegate) : m_sendDelegate(sendDelegate) {}
    virtual ~FirmwareUpdateController() = default;
    FirmwareUpdateController(const FirmwareUpdateController&) = delete;
    FirmwareUpdateController& operator=(const FirmwareUpdateController&) = delete;

    void Start() {}
    // Any thread.
    void Stop() { m_stopped = true; }
    void CheckForFirmwareUpdateAvailable(const KXMessageBus::DeviceService::KXConnectedDevicesMsg&) {}
    void SetReleaseNoteLanguage(const std::string& language) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_language = language;
    }
    void setInternetConnected(bool connected) { m_internetConnected = connected; }

    std::string releaseNoteLanguage() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_language;
    }
    bool internetConnected() const { return m_internetConnected; }
    bool stopped() const { return m_stopped; }

private:
    IUpdateServiceSendDelegate* m_sendDelegate;
    std::mutex m_mutex;
    std::string m_language = "en";
    std::atomic<bool> m_internetConnected{true};
    std::atomic<bool> m_stopped{false};
};
