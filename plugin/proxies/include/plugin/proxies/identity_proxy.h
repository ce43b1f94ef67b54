#pragma once
// The bus side of the identity service: requests go out as identity command
// messages (sign-in secrets in protected form), statuses come back through
// the callback on the proxy's event thread. Used by the pages' bridge, the
// host and the services that need the account's tokens.
#include <string>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/identity.h"

class IdentityServiceInterface {
public:
    virtual ~IdentityServiceInterface() = default;
    // 1 when the request could not be published, else 0.
    virtual int login(const std::string& username, const std::string& password) = 0;
    virtual int refreshToken(const std::string& refreshToken) = 0;
    virtual int logout() = 0;
    virtual int createUser(const std::string& firstName, const std::string& lastName, const std::string& username,
                           const std::string& password, bool newsletterSignup, const std::string& country,
                           const std::string& language, bool analyticsOpt) = 0;
    // -1 when the request could not be published, else 0.
    virtual int setExternalCredentials(const KXMessageBus::Authentication::KXSerializableExternCredentials& creds) = 0;
    virtual int clearExternalCredentials(const std::string& serviceName) = 0;
    virtual int updateAnalyticsOpt(bool analyticsOpt) = 0;
};

// Called on the proxy's event thread; the message lives for the call only.
class IdentityServiceCallbackInterface {
public:
    virtual ~IdentityServiceCallbackInterface() = default;
    virtual void onSocialLinkStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp&) {}
    virtual void onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp&) {}
    virtual void onCreateUserStatus(const KXMessageBus::Authentication::KXMsgCreateUserStatus&) {}
    virtual void onCredentialsStored(const KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored&) {}
    virtual void onInternetStatus(bool) {}
};

class IdentityMsgBusProxy : public KXServiceProxyClient, public IdentityServiceInterface {
public:
    static constexpr const char* kAuthenticationTopic = "kavex/identity/status/authentication";
    static constexpr const char* kSocialLinkTopic = "kavex/identity/status/socialLink";
    static constexpr const char* kCreateUserTopic = "kavex/identity/status/createUser";
    static constexpr const char* kCredentialsStoredTopic = "kavex/identity/status/isCredentialsStored";
    static constexpr const char* kInternetTopic = "kavex/system/status/internet";

    // callback is not owned and must outlive the proxy (may be null).
    IdentityMsgBusProxy(KXMsgBus* bus, IdentityServiceCallbackInterface* callback);
    ~IdentityMsgBusProxy() override;
    IdentityMsgBusProxy(const IdentityMsgBusProxy&) = delete;
    IdentityMsgBusProxy& operator=(const IdentityMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    int login(const std::string& username, const std::string& password) override;
    int loginViaSocial(const std::string& provider, const std::string& token, const std::string& expire);
    int refreshToken(const std::string& refreshToken) override;
    int logout() override;
    int createUser(const std::string& firstName, const std::string& lastName, const std::string& username,
                   const std::string& password, bool newsletterSignup, const std::string& country,
                   const std::string& language, bool analyticsOpt) override;
    int createUserViaSocial(const std::string& firstName, const std::string& lastName, const std::string& username,
                            const std::string& password, const std::string& provider, const std::string& token,
                            const std::string& expire, bool newsletterSignup, const std::string& country,
                            const std::string& language, bool analyticsOpt);
    int setExternalCredentials(const KXMessageBus::Authentication::KXSerializableExternCredentials& creds) override;
    int clearExternalCredentials(const std::string& serviceName) override;
    int updateAnalyticsOpt(bool analyticsOpt) override;

protected:
    // For a subclass that is its own callback (set before connecting).
    void setCallback(IdentityServiceCallbackInterface* callback) { m_callback = callback; }

    // Set once onConnect has subscribed the topics.
    bool subscribed = false;

private:
    IdentityServiceCallbackInterface* m_callback;
};

// Overwrites the text's bytes before releasing them (secrets held in memory).
void wipeSecret(std::string& text);
