#include "plugin/proxies/identity_proxy.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/system_status.h"

using namespace KXMessageBus::Authentication;

namespace {
constexpr const char* kProxyId = "IdentityProxy";

// Secrets never go out in clear: a message whose protection fails is not sent.
template <class M>
int publishProtected(KXMsgBusClient* client, M& msg, const char* method) {
    if (!protectFields(msg)) {
        KX_LOG_ERROR("IdentityMsgBusProxy::%s: cannot protect the request; not sent\n", method);
        return 1;
    }
    return client->publishMessage(&msg, false, 2) == 0 ? 0 : 1;
}
}  // namespace

void wipeSecret(std::string& text) {
    volatile char* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
    text.shrink_to_fit();
}

IdentityMsgBusProxy::IdentityMsgBusProxy(KXMsgBus* bus, IdentityServiceCallbackInterface* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

IdentityMsgBusProxy::~IdentityMsgBusProxy() { detach(); }

void IdentityMsgBusProxy::onConnect(int) {
    for (const char* t : {kSocialLinkTopic, kAuthenticationTopic, kCreateUserTopic, kCredentialsStoredTopic,
                          "kavex/launcher/command/servicesRequired", kLauncherReadyTopic, kInternetTopic})
        subscribe(t, 2);
    subscribed = true;
}

void IdentityMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - topic: %s\n", "IdentityMsgBusProxy::onMessageReceipt", topic.c_str());
    if (topic == kLauncherReadyTopic) {
        handleLauncherReady(message, {"identity"}, "login");
        return;
    }
    if (!m_callback)
        return;
    if (topic == kAuthenticationTopic || topic == kSocialLinkTopic) {
        KXMsgAuthenticationResp status;
        status.setDefaultTopic(topic);
        if (!readMessage(message, status))
            return;
        if (topic == kAuthenticationTopic)
            m_callback->onAuthenticationStatus(status);
        else
            m_callback->onSocialLinkStatus(status);
    } else if (topic == kCreateUserTopic) {
        KXMsgCreateUserStatus status;
        if (readMessage(message, status))
            m_callback->onCreateUserStatus(status);
    } else if (topic == kCredentialsStoredTopic) {
        KXMsgAuthenticationCredentialsStored stored;
        if (readMessage(message, stored))
            m_callback->onCredentialsStored(stored);
    } else if (topic == kInternetTopic) {
        KXMessageBus::KXMsgInternetConnected internet;
        if (readMessage(message, internet))
            m_callback->onInternetStatus(internet.getInternetConnected());
    }
}

int IdentityMsgBusProxy::login(const std::string& username, const std::string& password) {
    KXMsgAuthentication msg;
    msg.setUsername(username);
    msg.setPassword(password);
    msg.setId(kProxyId);
    return publishProtected(this, msg, "login");
}

int IdentityMsgBusProxy::loginViaSocial(const std::string& provider, const std::string& token,
                                        const std::string& expire) {
    KXMsgAuthentication msg;
    msg.setProvider(provider);
    msg.setToken(token);
    msg.setExpire(expire);
    msg.setId(kProxyId);
    return publishProtected(this, msg, "loginViaSocial");
}

int IdentityMsgBusProxy::refreshToken(const std::string& refreshToken) {
    KXMsgTokenRefresh msg;
    msg.setRefreshToken(refreshToken);
    msg.setId(kProxyId);
    return publishMessage(&msg, false, 2) == 0 ? 0 : 1;
}

int IdentityMsgBusProxy::logout() {
    KXMsgLogout msg;
    msg.setId(kProxyId);
    return publishMessage(&msg, false, 2) == 0 ? 0 : 1;
}

int IdentityMsgBusProxy::createUser(const std::string& firstName, const std::string& lastName,
                                    const std::string& username, const std::string& password, bool newsletterSignup,
                                    const std::string& country, const std::string& language, bool analyticsOpt) {
    // The names go out protected along with the password: the message marks all four as
    // protected and the identity service deciphers each of them before it creates the account.
    KXMsgCreateUser msg;
    msg.setFirstName(firstName);
    msg.setLastName(lastName);
    msg.setUsername(username);
    msg.setPassword(password);
    msg.setNewsletterSignup(newsletterSignup);
    msg.setCountry(country);
    msg.setLanguage(language);
    msg.setAnalyticsOpt(analyticsOpt);
    msg.setId(kProxyId);
    return publishProtected(this, msg, "createUser");
}

int IdentityMsgBusProxy::createUserViaSocial(const std::string& firstName, const std::string& lastName,
                                             const std::string& username, const std::string& password,
                                             const std::string& provider, const std::string& token,
                                             const std::string& expire, bool newsletterSignup,
                                             const std::string& country, const std::string& language,
                                             bool analyticsOpt) {
    KXMsgCreateUser msg;
    msg.setFirstName(firstName);
    msg.setLastName(lastName);
    msg.setUsername(username);
    msg.setPassword(password);
    msg.setProvider(provider);
    msg.setToken(token);
    msg.setExpire(expire);
    msg.setNewsletterSignup(newsletterSignup);
    msg.setCountry(country);
    msg.setLanguage(language);
    msg.setAnalyticsOpt(analyticsOpt);
    msg.setId(kProxyId);
    return publishProtected(this, msg, "createUserViaSocial");
}

int IdentityMsgBusProxy::setExternalCredentials(const KXSerializableExternCredentials& creds) {
    KXMessageBus::Authentication::SetExternalCredentials::KXMsgSetExternalCredentials msg;
    msg.setExternalCredentials(creds);
    return publishMessage(&msg, false, 2) == 0 ? 0 : -1;
}

int IdentityMsgBusProxy::clearExternalCredentials(const std::string& serviceName) {
    KXMessageBus::ClearExternalCredentials::KXMsgClearExternalCredentials msg;
    msg.setServiceName(serviceName);
    return publishMessage(&msg, false, 2) == 0 ? 0 : -1;
}

int IdentityMsgBusProxy::updateAnalyticsOpt(bool analyticsOpt) {
    KXMsgUpdateAnalyticsOpt msg;
    msg.setAnalyticsOpt(analyticsOpt);
    return publishMessage(&msg, false, 2) == 0 ? 0 : -1;
}
