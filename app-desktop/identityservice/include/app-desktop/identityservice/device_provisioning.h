#pragma once
// The computer as a device of the signed-in user: its device id, an RSA key
// pair and certificate request, the device manager's provisioning and
// authorisation, and what is kept afterwards: the device id, private key and
// MQTT endpoint in the device credential entry, the device and root
// certificates in "Certificates" under the application-data folder (folder
// 0700, files 0600). The private key stays inside the identity service.
//
// Used by the identity service's bus thread only.
#include <string>

class IdentityDeviceStorage;
class IdentityStorage;
namespace KXSDKMorvane {
class Settings;
}

class DeviceProvisioning {
public:
    static constexpr const char* kRootCertificateFile = "KXNS_root_cert.crt";
    static constexpr const char* kCertificateFile = "KXNS_cert.crt";

    DeviceProvisioning();
    ~DeviceProvisioning();
    DeviceProvisioning(const DeviceProvisioning&) = delete;
    DeviceProvisioning& operator=(const DeviceProvisioning&) = delete;

    // The device entry (may be null) and the account entry whose presence at
    // start decides whether anything is kept (neither owned).
    void attachStores(IdentityDeviceStorage* device, IdentityStorage* account);

    // 0 when the device is provisioned (now or in an earlier run), -1 otherwise.
    int provisionDevice(KXSDKMorvane::Settings* settings, const std::string& provisioningKey);
    // Tells the device manager the device no longer belongs to the user; the
    // SDK's status (0 when it did).
    int deauthorize(KXSDKMorvane::Settings* settings);
    // Deletes the device entry and both certificate files (sign-out); the
    // texts in memory stay until the process ends.
    void forgetStored();

    // A new key pair (kept in the public and private key texts) and a
    // certificate request for the common name; empty on failure.
    std::string createCSR(const std::string& commonName);
    // "K" and the 32 hexadecimal digits of a new UUID, upper case (33 characters).
    void ensureDeviceId();
    bool loadDeviceCredentials();
    bool storeDeviceCredentials();
    void deleteCertificateFiles();

    // SHA-256 of "<key>-<device id>" as 64 upper-case hexadecimal digits.
    static std::string authenticationValue(const std::string& provisioningKey, const std::string& deviceId);
    // <appData>/Certificates
    static std::string certificatesFolder();

    const std::string& deviceId() const { return m_deviceId; }
    const std::string& publicKeyPem() const { return m_publicKeyPem; }
    const std::string& iotCertificate() const { return m_iotCertificate; }
    const std::string& iotRootCertificate() const { return m_iotRootCertificate; }
    const std::string& iotEndpoint() const { return m_iotEndpoint; }
    void setDeviceId(std::string id) { m_deviceId = std::move(id); }

private:
    void writeCertificates();

    IdentityDeviceStorage* deviceStore = nullptr;
    IdentityStorage* accountStore = nullptr;
    std::string m_deviceId, m_publicKeyPem, m_privateKeyPem;
    std::string m_iotCertificate, m_iotRootCertificate, m_iotEndpoint;
};
