#pragma once
// The account logic of the identity service: sign-in with a password or an
// outside identity's token, token renewal, sign-out, account creation, the
// analytics consent, the sign-in with stored credentials, the cloud
// environment, the outside services' credentials and the computer's device.
// Operations return 0 or a negative code (the SDK's codes of kxsdk.h, -1 for
// the refusals named below).
//
// Outside services (YouTube, then Facebook): the application's client
// identifier and secret for each (from the installed share settings) and the
// user's tokens once a page or a social sign-in has them. The tokens also live
// in the outside-service credential entry as a KXSerializableExtCredArray, at
// most one record per service name (compared ignoring case), in the order they
// were last set.
//
// The device: its id, an RSA key pair and certificate request, the device
// manager's provisioning and authorisation, and what is kept afterwards: the
// device id, private key and MQTT endpoint in the device credential entry, the
// device and root certificates in "Certificates" under the application-data
// folder (folder 0700, files 0600). The private key stays inside the service.
//
// Used by the identity service's bus thread only; every cloud call blocks it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/messages/identity.h"

class IdentityStorage;
class IdentityExternSvcStorage;
class IdentityDeviceStorage;
namespace KXSDKMorvane {
class Settings;
}

// ASCII case ignored.
bool sameServiceName(const std::string& a, const std::string& b);

class Identity {
public:
    using ExternCredentials = KXMessageBus::Authentication::KXSerializableExternCredentials;
    using ExternCredentialsInfo = KXMessageBus::Authentication::KXSerializableExternCredentialsInfo;

    // The scope of every sign-in.
    static constexpr const char* kScope = "public me upload live";
    static constexpr int32_t kSignInConnectTimeout = 20;
    static constexpr const char* kRootCertificateFile = "KXNS_root_cert.crt";
    static constexpr const char* kCertificateFile = "KXNS_cert.crt";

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
    // Stores one service's credentials (nothing without an access token); 0.
    virtual int setExternalCredentials(ExternCredentials record);
    // Forgets one service's credentials; its entry keeps the client values,
    // loses the tokens and moves to the end. 0.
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

    // Appends the "youtube" and "facebook" records with empty credentials.
    void registerExternalServices();
    // The record replaces the credentials of the entry of its service name,
    // which moves to the end of the list; unknown services change nothing.
    void mergeExternalCredentials(ExternCredentials record);

    // 0 when the device is provisioned (now or in an earlier run), -1 otherwise.
    int provisionDevice();
    // A new key pair (kept in the public and private key texts) and a
    // certificate request for the common name; empty on failure.
    std::string createCSR(const std::string& commonName);
    // "K" and the 32 hexadecimal digits of a new UUID, upper case (33 characters).
    void ensureDeviceId();
    bool loadDeviceCredentials();
    // False when there is no device store or it refused the save.
    bool storeDeviceCredentials();
    void deleteCertificateFiles();
    // SHA-256 of "<key>-<device id>" as 64 upper-case hexadecimal digits.
    static std::string authenticationValue(const std::string& provisioningKey, const std::string& deviceId);
    // <appData>/Certificates
    static std::string certificatesFolder();

    bool loggedIn() const { return m_loggedIn; }
    const std::string& avatarUrl() const { return m_avatarUrl; }
    const std::string& firstName() const { return m_firstName; }
    const std::string& lastName() const { return m_lastName; }
    const std::string& nickName() const { return m_nickName; }
    uint32_t analyticsOpt() const { return m_analyticsOpt; }
    const std::string& analyticsOptDate() const { return m_analyticsOptDate; }
    const std::vector<ExternCredentialsInfo>& externalServiceInfos() const { return m_externalServiceInfos; }
    const std::string& deviceId() const { return m_deviceId; }
    const std::string& publicKeyPem() const { return m_publicKeyPem; }
    const std::string& iotCertificate() const { return m_iotCertificate; }
    const std::string& iotRootCertificate() const { return m_iotRootCertificate; }
    const std::string& iotEndpoint() const { return m_iotEndpoint; }
    const std::map<std::string, bool>& connectedDevices() const { return m_connectedDevices; }

private:
    // The sign-in steps after the tokens: user id, then the profile.
    int readAccount(bool withConsent);
    // A token call with the sign-in connect time-out.
    template <class Call>
    int withSignInTimeout(Call call);
    void storeSocialCredentials(const std::string& provider, const std::string& token, const std::string& expiry);
    // The stored outside-service records (none when the text does not read as the array).
    std::vector<ExternCredentials> storedExternalRecords() const;
    // Tells the device manager the device no longer belongs to the user; the SDK's status.
    int deauthorizeDevice();
    void writeCertificates();

    std::vector<ExternCredentialsInfo> m_externalServiceInfos;
    struct ServiceClient {
        std::string id, secret;
    };
    ServiceClient m_youtubeClient, m_facebookClient;  // empty ones stay empty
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
    std::string m_deviceId, m_publicKeyPem, m_privateKeyPem, m_iotCertificate, m_iotRootCertificate, m_iotEndpoint;
    std::map<std::string, bool> m_connectedDevices;
    std::string m_provisioningKey;
    bool m_credentialsPersistent = false;
};
