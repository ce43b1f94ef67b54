#pragma once
// The account logic of the identity service: sign-in with a password or an
// outside identity's token, token renewal, sign-out, account creation, the
// analytics consent, the sign-in with stored credentials, the cloud
// environment, the outside services' credentials and the computer's device.
// Operations return 0 or a negative code (the SDK's codes of kxsdk.h, -1 for
// the refusals named below).
//
// Used by the identity service's bus thread only; every cloud call blocks it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/identityservice/device_provisioning.h"
#include "app-desktop/identityservice/external_credentials.h"

class IdentityStorage;
class IdentityExternSvcStorage;
class IdentityDeviceStorage;
namespace KXSDKMorvane {
class Settings;
}

class Identity {
public:
    // The scope of every sign-in.
    static constexpr const char* kScope = "public me upload live";
    static constexpr int32_t kSignInConnectTimeout = 20;

    Identity();
    // Virtual, as the operations are: an object of a derived class deleted
    // through Identity* is destroyed whole.
    virtual ~Identity();
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    // From now on every call goes through this object (not owned), instead of
    // the default one Identity made for itself.
    void useSettings(KXSDKMorvane::Settings* settings);
    KXSDKMorvane::Settings* settings() const { return m_settings; }

    virtual int login(std::string username, std::string password);
    // 0 without a call when the token is no longer the current one; -1 while signed out.
    virtual int refreshToken(const std::string& refreshToken);
    // Nothing while signed out. Deauthorises the device, forgets the tokens,
    // the user, the profile names and every stored credential.
    virtual int logout();
    // -1 while signed in. A new account is not signed in.
    virtual int createUser(const std::string& firstName, const std::string& lastName, std::string username,
                           std::string password, bool newsletter, const std::string& country,
                           const std::string& language, bool analyticsOpt);
    virtual int setExternalCredentials(KXMessageBus::Authentication::KXSerializableExternCredentials record);
    virtual int clearExternalCredentials(const std::string& serviceName);
    // The consent is taken in every case; -1 (not sent) while signed out.
    virtual int updateAnalyticsOpt(bool optIn);
    virtual int loginWithSocialAccount(const std::string& provider, std::string token, const std::string& expiry);
    // An identity that already has an account signs in instead (tokens kept,
    // not signed in, outside credentials stored).
    virtual int createUserWithSocialAccount(const std::string& firstName, const std::string& lastName,
                                            const std::string& username, std::string password,
                                            const std::string& provider, std::string token,
                                            const std::string& expiry, bool newsletter, const std::string& country,
                                            const std::string& language, bool analyticsOpt);

    // Run once, at the first connection: environment, outside services, stores.
    void initCredentialStores();
    // The stored password first, else a stored facebook token meant for
    // sign-in; -1 without either. Refused credentials (-17, -38, -39, -51)
    // are forgotten.
    int loginWithStoredCredentials();
    bool hasStoredCredentials() const;
    // False when no Secret Service answered: credentials last for this run only.
    bool credentialsPersistent() const { return m_credentialsPersistent; }
    void addConnectedDevices(std::vector<std::string> serialNumbers);
    // The environment of "com.kavex.cloud.json" in the debug folder
    // ("StagingEnvironment": staging or qa, any letter case), else production,
    // with its base URL and client credentials from the installed cloud settings.
    void setDebug();
    int provisionDevice();

    bool loggedIn() const { return m_loggedIn; }
    const std::string& avatarUrl() const { return m_avatarUrl; }
    const std::string& firstName() const { return m_firstName; }
    const std::string& lastName() const { return m_lastName; }
    const std::string& nickName() const { return m_nickName; }
    uint32_t analyticsOpt() const { return m_analyticsOpt; }
    const std::string& analyticsOptDate() const { return m_analyticsOptDate; }
    const ExternalCredentials& external() const { return m_external; }
    const DeviceProvisioning& device() const { return m_device; }
    const std::map<std::string, bool>& connectedDevices() const { return m_connectedDevices; }

private:
    // The sign-in steps after the tokens: user id, then the profile.
    int readAccount(bool withConsent);
    // A token call with the sign-in connect time-out.
    template <class Call>
    int withSignInTimeout(Call call);
    void storeSocialCredentials(const std::string& provider, const std::string& token, const std::string& expiry);

    KXSDKMorvane::Settings* m_settings;
    // True while m_settings is the default object made here, deleted with it.
    bool ownsSettings;
    bool m_loggedIn = false;
    std::string m_avatarUrl, m_firstName, m_lastName, m_nickName;
    uint32_t m_analyticsOpt = 0;
    std::string m_analyticsOptDate;
    std::unique_ptr<IdentityStorage> accountStore;
    std::unique_ptr<IdentityExternSvcStorage> externalStore;
    std::unique_ptr<IdentityDeviceStorage> deviceStore;
    ExternalCredentials m_external;
    DeviceProvisioning m_device;
    std::map<std::string, bool> m_connectedDevices;
    std::string m_provisioningKey;
    bool m_credentialsPersistent = false;
};
