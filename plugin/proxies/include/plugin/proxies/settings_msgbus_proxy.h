#pragma once
// The bus half of the settings object: update checks, camera settings and
// firmware commands out; update answers, remote settings, firmware progress
// and the account's authentication status in. Client name "settings". Payloads are never
// logged (authentication statuses carry account data and credentials).
#include <string>

#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/msgbus/msgbus_client.h"

class SettingsServiceInterface {
public:
    virtual ~SettingsServiceInterface() = default;
    virtual int checkForUpdates(const std::string& version, bool autoDownload) = 0;
    virtual int cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                                     const std::string& offloadDirectory, bool autoImport, bool autoDelete) = 0;
    virtual int updateFirmware(const std::string& deviceId) = 0;
    virtual int cloudSettingChanged(const std::string& key) = 0;
};

// Called on the bus client's event thread.
class SettingsServiceCallback {
public:
    virtual ~SettingsServiceCallback() = default;
    virtual void updateCheckAnswered(const std::string& serverVersion) = 0;
    // The update service's remote settings (a JSON text); nothing reads them by default.
    virtual void remoteSettingsReceived(const std::string& /*remoteSettings*/) {}
    virtual void firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg& msg) = 0;
    virtual void firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg& msg) = 0;
    virtual void authenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& msg) = 0;
};

class SettingsMsgBusProxy : public KXMsgBusClient, public SettingsServiceInterface {
public:
    static constexpr const char* kReadyTopic = "kavex/settings/command/ready";

    // callback is not owned and must outlive the proxy.
    SettingsMsgBusProxy(KXMsgBus* bus, SettingsServiceCallback* callback);
    ~SettingsMsgBusProxy() override;
    SettingsMsgBusProxy(const SettingsMsgBusProxy&) = delete;
    SettingsMsgBusProxy& operator=(const SettingsMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // Each returns the publish result (0 = handed to the connection).
    int checkForUpdates(const std::string& version, bool autoDownload) override;
    int cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                             const std::string& offloadDirectory, bool autoImport, bool autoDelete) override;
    int updateFirmware(const std::string& deviceId) override;
    int cloudSettingChanged(const std::string& key) override;
    virtual int offloadSettingChanged(const std::string& key);
    // Retained, so programs that start later learn the language too.
    virtual int sendSystemLanguage(const std::string& language);

private:
    SettingsServiceCallback* m_callback;
};
