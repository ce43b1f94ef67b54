#include "app-desktop/identityservice/identity_msgbus.h"

#include <curl/curl.h>

#include <type_traits>

#include "cloudsdk/kxsdk.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "plugin/proxies/identity_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/bus_token.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/user_settings.h"

using namespace KXMessageBus::Authentication;
using KXMessageBus::KXMsgReturnCode;

namespace {

constexpr const char* kSocialLinkTopic = "kavex/identity/status/socialLink";

// Posted by the first onConnect, so that the set-up runs on the event thread
// ahead of every request of that connection.
struct IdentitySetUpEvent : MessageEvent {
    IdentitySetUpEvent() : MessageEvent(std::string(), nullptr, 0) {}
};

// Every set protected text of a record or message through the bus-token
// protection. A text that cannot be protected is emptied: it never goes out
// in clear. Only keys are logged.
template <class R>
void protectTexts(R& record, const char* what) {
    record.visitAllFields([&](const char* key, auto& field, unsigned flags) {
        using F = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<F, KXMessageBus::StringValueObj>) {
            if (!(flags & KXMessageBus::fields::kProtected) || !field.isSet())
                return;
            std::string out;
            if (!encryptBusToken(field.getValue(), &out)) {
                KX_LOG_ERROR("%s: \"%s\" could not be protected and goes out empty\n", what, key);
                out.clear();
            }
            field.setValue(out);
        }
    });
}

std::string protectedText(const std::string& plain, const char* what) {
    std::string out;
    if (!encryptBusToken(plain, &out)) {
        KX_LOG_ERROR("%s: a text could not be protected and goes out empty\n", what);
        out.clear();
    }
    return out;
}

// The outside-service entry as every program reads it: client values and the
// user's tokens protected, names and the usage in clear.
KXSerializableExternCredentialsInfo protectedInfo(const KXSerializableExternCredentialsInfo& info) {
    static const char* what = "IdentityMsgBus::getCurrentAuthStatus";
    KXSerializableExternCredentialsInfo out = info;
    out.setClientID(protectedText(info.getClientID(), what));
    out.setClientSecret(protectedText(info.getClientSecret(), what));
    KXSerializableExternCredentials credentials = info.getExternalCredentials();
    for (auto [get, set] :
         {std::make_pair(&KXSerializableExternCredentials::getUserID, &KXSerializableExternCredentials::setUserID),
          std::make_pair(&KXSerializableExternCredentials::getAccessToken,
                         &KXSerializableExternCredentials::setAccessToken),
          std::make_pair(&KXSerializableExternCredentials::getRefreshToken,
                         &KXSerializableExternCredentials::setRefreshToken)})
        (credentials.*set)(protectedText((credentials.*get)(), what));
    out.setExternalCredentials(credentials);
    return out;
}

std::string clearText(const std::string& protectedValue) { return decryptBusToken(protectedValue); }

void setFailure(KXMsgAuthenticationResp* state, int code, const char* text) {
    KXMsgReturnCode rc;
    rc.setCode(code);
    rc.setDebugMessage(text);
    state->setReturnCode(rc);
}

}  // namespace

IdentityMsgBus::IdentityMsgBus(KXMsgBus* bus) : KXMsgBusClient(bus, std::string()) {
    setName(kName);
    if (const LogSetup* logging = programLogSetup(KXProcessIdentity::kProcessName))
        setUpProgramLogging(*logging);
}

IdentityMsgBus::~IdentityMsgBus() { detach(); }

void IdentityMsgBus::onConnect(int resultCode) {
    KX_LOG_INFO("IDENTITY_SERVICE onConnect()\n");
    // A refused connection has no session to subscribe in.
    if (resultCode != 0)
        return;
    subscribe(kCommandTopics, 2);
    KX_LOG_INFO("Subcribed to topic [%s]\n", kCommandTopics);
    for (const char* topic : {kDeviceStatusTopics, kInternetTopic}) {
        subscribe(topic, 2);
        KX_LOG_INFO("Subscribed to topic [%s]\n", topic);
    }
    // Later connections only subscribe again.
    if (!credentialsInitialized.exchange(true))
        postPriorityEvent(new IdentitySetUpEvent());
}

void IdentityMsgBus::onDisconnect(int reason) { KX_LOG_INFO("IDENTITY_SERVICE onDisconnect(%d)\n", reason); }

void IdentityMsgBus::onPublish(int) { KX_LOG_INFO("IDENTITY_SERVICE onPublish()\n"); }

void IdentityMsgBus::handleEvent(MessageEvent* event) {
    if (dynamic_cast<IdentitySetUpEvent*>(event)) {
        delete event;
        initCredentials();
        return;
    }
    KXMsgBusClient::handleEvent(event);
}

void IdentityMsgBus::initCredentials() {
    KX_LOG_INFO("IDENTITY_SERVICE initCredentials\n");
    m_settings = std::make_unique<KXSDKMorvane::SettingsIdentityMsgBus>(this);
    std::string userAgent = "Kavex Desktop App/2.0.0 (IdentityService; Linux)";
    KXUserSettings userSettings = newUserSettings();
    if (userSettings && userSettings->ValueExistsForKey("KavexUserAgentString"))
        userAgent = userSettings->ValueForKeyString("KavexUserAgentString") + " IdentityService/" +
                    userSettings->ValueForKeyString("AppVersion");
    m_settings->setUserAgent(userAgent);
    m_identity.useSettings(m_settings.get());
    m_identity.initCredentialStores();

    publishCredentialsStored(m_identity.hasStoredCredentials());
    KXMsgAuthenticationResp state;
    publishState(&state, 0, kPreInitId);
}

void IdentityMsgBus::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("IDENTITY_SERVICE::onMessageReceipt, topic:%s\n", topic.c_str());
    using Handler = void (IdentityMsgBus::*)(const std::string&);
    static const struct {
        const char* topic;
        Handler handler;
    } kRoutes[] = {
        {"kavex/identity/command/login", &IdentityMsgBus::processLoginMsg},
        {"kavex/identity/command/logout", &IdentityMsgBus::processLogoutMsg},
        {"kavex/identity/command/refreshToken", &IdentityMsgBus::processRefreshTokenMsg},
        {"kavex/identity/command/createUser", &IdentityMsgBus::processCreateUserMsg},
        {"kavex/identity/command/analyticsOpt", &IdentityMsgBus::processAnalyticsOptMsg},
        {"kavex/identity/command/setExternalCredentials", &IdentityMsgBus::processSetExternalCredentialsMsg},
        {"kavex/identity/command/clearExternalCredentials", &IdentityMsgBus::processClearExternalCredentialsMsg},
        {"kavex/device/status/connectedDevices", &IdentityMsgBus::processConnectedDevicesMsg},
        {"kavex/system/status/internet", &IdentityMsgBus::processInternetStatusMsg},
    };
    if (!message)
        return;
    for (const auto& route : kRoutes) {
        if (topic == route.topic) {
            std::string text = message->getPayload();
            (this->*route.handler)(text);
            wipeSecret(text);
            return;
        }
    }
}

void IdentityMsgBus::getCurrentAuthStatus(KXMsgAuthenticationResp* status) {
    KXSDKMorvane::Settings* settings = m_identity.settings();
    status->setServerUrl(settings->getBaseUrl());
    status->setUserAgent(settings->getUserAgent());
    status->setClientId(settings->getClientId());
    status->setClientSecret(settings->getClientSecret());
    status->setAccessToken(settings->getAccessToken());
    status->setRefreshToken(settings->getRefreshToken());
    status->setKavexUserid(settings->getUserId());
    status->setEmail(settings->getEmail());
    status->setAvatarUrl(m_identity.avatarUrl());
    status->setFirstName(m_identity.firstName());
    status->setLastName(m_identity.lastName());
    status->setNickName(m_identity.nickName());
    status->setAnalyticsOpt(int(m_identity.analyticsOpt()));
    status->setAnalyticsOptDate(m_identity.analyticsOptDate());
    status->setLoggedIn(m_identity.loggedIn());
    status->setCredentialsPersistent(m_identity.credentialsPersistent());
    status->setPublicEncryptionKey(m_identity.publicKeyPem());
    // The private key never leaves the service.
    status->setPrivateEncryptionKey("");
    status->setIotCertificate(m_identity.iotCertificate());
    status->setIotRootCertificate(m_identity.iotRootCertificate());
    status->setDeviceId(m_identity.deviceId());
    status->setIotEndpoint(m_identity.iotEndpoint());
    std::vector<KXSerializableExternCredentialsInfo> infos;
    for (const KXSerializableExternCredentialsInfo& info : m_identity.externalServiceInfos())
        infos.push_back(protectedInfo(info));
    status->setExternalServicesCredentialsInfo(infos);
    protectTexts(*status, "IdentityMsgBus::getCurrentAuthStatus");
}

void IdentityMsgBus::publishState(KXMsgAuthenticationResp* status, int lastAction, const std::string& id) {
    getCurrentAuthStatus(status);
    status->setLastAction(lastAction);
    status->setId(id);
    publishMessage(status, true, 2);
}

void IdentityMsgBus::publishCredentialsStored(bool stored) {
    KXMsgAuthenticationCredentialsStored message;
    message.setCredentialsStored(stored);
    publishMessage(&message, true, 2);
}

void IdentityMsgBus::explainUnkeptCredentials() {
    if (m_identity.credentialsPersistent() || m_unkeptCredentialsExplained)
        return;
    m_unkeptCredentialsExplained = true;
    KXMessageBus::KXMsgAlertNewRequest alert;
    alert.alert().setUpStyle2Alert(kUnkeptCredentialsAlert);
    publishMessage(&alert, false, 2);
}

void IdentityMsgBus::onTokensRefreshed() {
    KXMsgAuthenticationResp state;
    publishState(&state, 3, std::string());
}

void IdentityMsgBus::processLoginMsg(const std::string& text) {
    KXMsgAuthentication request;
    if (!request.deserialize(text))
        return;
    const std::string id = request.getId();
    // Named by the request's id: the protected user name is turned back with the
    // installation's key, so the account never goes to the log in any form.
    KX_LOG_INFO("sign-in request [%s]\n", id.c_str());
    std::string username = clearText(request.getUsername());
    std::string password = clearText(request.getPassword());
    if (m_identity.loggedIn())
        m_identity.logout();
    const std::string provider = clearText(request.getProvider());
    std::string token = provider.empty() ? std::string() : clearText(request.getToken());
    int result = KXSDK_ERR_PARAM;
    KXMsgAuthenticationResp state;
    if (!provider.empty() && !token.empty()) {
        result = m_identity.loginWithSocialAccount(provider, token, clearText(request.getExpire()));
        state.setAccountType("facebook");
    } else {
        // Also a user name or password that is empty (or did not decipher):
        // the cloud answers for it.
        result = m_identity.login(username, password);
        state.setAccountType("kavex");
    }
    wipeSecret(password);
    wipeSecret(token);
    getCurrentAuthStatus(&state);
    state.setLastAction(1);
    state.setId(id);
    if (result == KXSDK_ERR_IDENTITY_REFUSED) {
        KXMsgAuthenticationResp notice;
        notice.setDefaultTopic(kSocialLinkTopic);
        notice.setId(id);
        KXMsgReturnCode code;
        code.setCode(result);
        notice.setReturnCode(code);
        publishMessage(&notice, true, 2);
    } else if (result != KXSDK_OK) {
        KX_LOG_INFO("error getting access token\n");
        // The request's id names the account here: its clear user name is
        // kept out of the log, as the service's log test asks.
        KX_LOG_INFO("Failed logging into Account [%s]\n", id.c_str());
        setFailure(&state, result, "Failed to Login");
    } else {
        KX_LOG_INFO("Successfully logged into Account [%s]\n", id.c_str());  // the id, as above
        KX_LOG_INFO("access token and refresh token obtained\n");
        // Filled again only after a provisioning that worked: a failed one
        // leaves the published device fields as they were.
        if (m_identity.provisionDevice() == 0)
            getCurrentAuthStatus(&state);
        publishCredentialsStored(true);
        explainUnkeptCredentials();
    }
    publishMessage(&state, true, 2);
}

void IdentityMsgBus::processLogoutMsg(const std::string& text) {
    KXMsgLogout request;
    if (!request.deserialize(text) || !m_identity.loggedIn())
        return;
    m_identity.logout();
    KX_LOG_INFO("Successfully logged out of current Account\n");
    publishCredentialsStored(false);
    KX_LOG_INFO("send msg to Delete all alerts\n");
    KXMessageBus::KXMsgAlertDeleteAll deleteAll;
    publishMessage(&deleteAll, false, 2);
    KXMsgAuthenticationResp state;
    publishState(&state, 2, request.getId());
}

void IdentityMsgBus::processRefreshTokenMsg(const std::string& text) {
    KXMsgTokenRefresh request;
    if (!request.deserialize(text))
        return;
    int result = m_identity.refreshToken(request.getRefreshToken());
    KXMsgAuthenticationResp state;
    if (result != KXSDK_OK) {
        KX_LOG_INFO("Failed to refresh Tokens\n");
        if (credentialsInitialized && internetConnected && m_identity.hasStoredCredentials()) {
            KX_LOG_INFO("Trying password flow because refresh failed\n");
            result = m_identity.loginWithStoredCredentials();
        }
        if (result != KXSDK_OK)
            setFailure(&state, result, "Failed to Refresh Tokens");
    } else {
        KX_LOG_INFO("Succesfully refreshed tokens!!\n");
        KX_LOG_INFO("the tokens are current\n");
    }
    publishState(&state, 3, request.getId());
}

void IdentityMsgBus::processCreateUserMsg(const std::string& text) {
    KXMsgCreateUser request;
    if (!request.deserialize(text))
        return;
    KXMsgCreateUserStatus reply;
    reply.setId(request.getId());
    const std::string provider = clearText(request.getProvider());
    std::string token = provider.empty() ? std::string() : clearText(request.getToken());
    std::string password = clearText(request.getPassword());
    int result;
    if (!provider.empty() && !token.empty()) {
        result = m_identity.createUserWithSocialAccount(
            clearText(request.getFirstName()), clearText(request.getLastName()), clearText(request.getUsername()),
            password, provider, token, clearText(request.getExpire()), request.getNewsletterSignup(),
            request.getCountry(), request.getLanguage(), request.getAnalyticsOpt());
        reply.setAccountType("facebook");
    } else {
        result = m_identity.createUser(clearText(request.getFirstName()), clearText(request.getLastName()),
                                       clearText(request.getUsername()), password, request.getNewsletterSignup(),
                                       request.getCountry(), request.getLanguage(), request.getAnalyticsOpt());
        reply.setAccountType("kavex");
    }
    wipeSecret(password);
    wipeSecret(token);
    if (result != KXSDK_OK) {
        KX_LOG_INFO("Failed to create user account\n");
        KXMsgReturnCode code;
        code.setCode(result);
        code.setDebugMessage("Failed to create user account");
        reply.setReturnCode(code);
    } else {
        reply.setFirstName(request.getFirstName());
        reply.setLastName(request.getLastName());
        reply.setUsername(request.getUsername());
        reply.setNewsletterSignup(request.getNewsletterSignup());
        if (KXUserSettings userSettings = newUserSettings())
            userSettings->SetValueForKey("ShowCreateAccountEmailNotification", true);
    }
    publishMessage(&reply, false, 2);
}

void IdentityMsgBus::processAnalyticsOptMsg(const std::string& text) {
    KXMsgUpdateAnalyticsOpt request;
    if (request.deserialize(text))
        m_identity.updateAnalyticsOpt(request.getAnalyticsOpt());
}

void IdentityMsgBus::processSetExternalCredentialsMsg(const std::string& text) {
    KX_LOG_INFO("Got IDENTITY_SET_EXTERNAL_CREDENTIALS_TOPIC\n");
    KXMessageBus::Authentication::SetExternalCredentials::KXMsgSetExternalCredentials request;
    if (!request.deserialize(text))
        return;
    m_identity.setExternalCredentials(request.getExternalCredentials());
    KXMsgAuthenticationResp state;
    publishState(&state, 4, std::string());
}

void IdentityMsgBus::processClearExternalCredentialsMsg(const std::string& text) {
    KXMessageBus::ClearExternalCredentials::KXMsgClearExternalCredentials request;
    if (!request.deserialize(text))
        return;
    m_identity.clearExternalCredentials(request.getServiceName());
    KXMsgAuthenticationResp state;
    publishState(&state, 5, std::string());
}

void IdentityMsgBus::processConnectedDevicesMsg(const std::string& text) {
    KXMessageBus::DeviceService::KXConnectedDevicesMsg devices;
    if (!devices.deserialize(text))
        return;
    std::vector<std::string> serials;
    for (const auto& device : devices.getDeviceArray())
        if (!device.getSerialNumber().empty())
            serials.push_back(device.getSerialNumber());
    m_identity.addConnectedDevices(std::move(serials));
}

void IdentityMsgBus::processInternetStatusMsg(const std::string& text) {
    KXMessageBus::KXMsgInternetConnected internet;
    if (!internet.deserialize(text))
        return;
    internetConnected = internet.getInternetConnected();
    if (!credentialsInitialized || !internetConnected || initialLoginAttempted ||
        !m_identity.hasStoredCredentials())
        return;
    initialLoginAttempted = true;
    std::string id = kInitId;
    const int login = m_identity.loginWithStoredCredentials();
    KX_LOG_INFO("%s: Login response %d\n", "IdentityMsgBus::processInternetStatusMsg", login);
    if (login == KXSDK_ERR_HTTP && !m_identity.loggedIn())
        id = kPreInitId;
    const int provisioned = m_identity.provisionDevice();
    KX_LOG_INFO("%s: Provision response %d\n", "IdentityMsgBus::processInternetStatusMsg", provisioned);
    KXMsgAuthenticationResp state;
    if (provisioned != 0) {
        KX_LOG_ERROR("%s: Provision Device Failed\n", "IdentityMsgBus::processInternetStatusMsg");
        setFailure(&state, provisioned, "Failed to Login");
    }
    publishState(&state, 0, id);
}

KXProcessIdentity::KXProcessIdentity() : m_bus(new KXMsgBus(IdentityMsgBus::kName, "127.0.0.1")) {}

KXProcessIdentity::~KXProcessIdentity() = default;

int KXProcessIdentity::doWork() {
    // Once, before any thread of the service sends a request.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A damaged settings file this program moves aside is told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<IdentityMsgBus>(m_bus.get());
    // The SDK writes into the program's log (its secrets masked), which the endpoint has opened; no
    // SDK call runs before the connection.
    if (gcore::Logger* logger = gcore::Logger::getInstance())
        kxsdk_log_use_sink(logger->sink());
    const int rc = connectAndRun(m_bus.get());
    if (rc == 0)
        m_bus->disconnect();
    endpoint.reset();
    kxsdk_log_use_sink(nullptr);
    return rc;
}

int KXProcessIdentity::doStop() { return stopBus(m_bus.get()); }

int identityServiceMain(int argc, char** argv) {
    auto* service = new KXProcessIdentity();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessIdentity::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
