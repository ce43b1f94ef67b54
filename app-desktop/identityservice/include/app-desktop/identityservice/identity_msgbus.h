#pragma once
// KavexIDService's bus endpoint. Requests arrive on "kavex/identity/command/#"
// (sign-in, sign-out, token renewal, account creation, analytics consent,
// outside-service credentials); each is answered by publishing the whole
// authentication state, retained, on "kavex/identity/status/authentication"
// ("last_action" says what produced it, "id" repeats the request's), except
// account creation, which has a status of its own. It also follows the
// connected cameras and the internet state: the first time the internet is
// there with credentials stored, it signs in with them once.
//
// Who may ask rests on the authenticated local broker: every process of a run
// holds the per-run credential, and the broker keeps no retained state on disk.
//
// Threads: the first connection's set-up and every request run on the
// endpoint's event thread, one at a time, cloud calls included; onConnect only
// subscribes and posts the set-up ahead of any request. Identity and the flags
// are touched on that thread only.
#include <atomic>
#include <memory>
#include <string>

#include "app-desktop/identityservice/identity.h"
#include "cloudsdk/settings_identity.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

namespace KXMessageBus {
namespace Authentication {
class KXMsgAuthenticationResp;
}
}  // namespace KXMessageBus

class IdentityMsgBus : public KXMsgBusClient, public KXSDKMorvane::SettingsIdentityOwner {
public:
    static constexpr const char* kName = "identity";
    static constexpr const char* kCommandTopics = "kavex/identity/command/#";
    static constexpr const char* kDeviceStatusTopics = "kavex/device/status/#";
    static constexpr const char* kInternetTopic = "kavex/system/status/internet";
    static constexpr const char* kPreInitId = "IdentityPreInitCredentials";
    static constexpr const char* kInitId = "IdentityInitCredentials";
    // Shown once per run at the first sign-in when no Secret Service keeps the
    // credentials: the user will have to sign in again next time.
    static constexpr const char* kUnkeptCredentialsAlert = "I140";

    explicit IdentityMsgBus(KXMsgBus* bus);
    // Stops the event thread before identity and the settings go.
    ~IdentityMsgBus() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int reason) override;
    void onPublish(int messageId) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // A renewal made by the service's own cloud calls: the state goes out
    // with "last_action" 3 and no id.
    void onTokensRefreshed() override;

    // The state as every program reads it, protected texts protected; a text
    // that cannot be protected goes out empty, never in clear.
    void getCurrentAuthStatus(KXMessageBus::Authentication::KXMsgAuthenticationResp* status);

protected:
    void handleEvent(MessageEvent* event) override;

private:
    void initCredentials();
    void processLoginMsg(const std::string& text);
    void processLogoutMsg(const std::string& text);
    void processRefreshTokenMsg(const std::string& text);
    void processCreateUserMsg(const std::string& text);
    void processAnalyticsOptMsg(const std::string& text);
    void processSetExternalCredentialsMsg(const std::string& text);
    void processClearExternalCredentialsMsg(const std::string& text);
    void processConnectedDevicesMsg(const std::string& text);
    void processInternetStatusMsg(const std::string& text);
    void publishCredentialsStored(bool stored);
    void explainUnkeptCredentials();
    // Fills the state, sets "last_action" and the id and publishes it retained.
    void publishState(KXMessageBus::Authentication::KXMsgAuthenticationResp* status, int lastAction,
                      const std::string& id);

    Identity m_identity;
    std::unique_ptr<KXSDKMorvane::SettingsIdentityMsgBus> m_settings;
    std::atomic<bool> credentialsInitialized{false};  // set on the network thread by the first onConnect
    bool initialLoginAttempted = false;
    bool internetConnected = false;
    bool m_unkeptCredentialsExplained = false;
};

class KXProcessIdentity : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexIDService";

    KXProcessIdentity();
    ~KXProcessIdentity() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexIDService.
int identityServiceMain(int argc, char** argv);
