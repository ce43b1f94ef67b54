#pragma once
// The computer as a device of the signed-in user: provisioning (key pair,
// certificate request, device token and certificates), authorising and
// deauthorising, through one settings object's handle.
#include <cstdint>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace KXSDKMorvane {

class Settings;

// One item of a call's error list.
struct CallError {
    int32_t code = 0;
    int32_t index = 0;  // its place in the answer's list
    std::string text;
};

// The outcome of a wrapper operation.
struct CallResult {
    int32_t status = 0;      // the wrapper's own outcome (see Device)
    int32_t sdk_result = 0;  // the SDK call's code
    int32_t http_status = 0;
    std::vector<CallError> errors;
    std::string aux_text;
    std::string body;
};

class Device {
public:
    // Outcomes in CallResult::status.
    enum Status : int32_t {
        kOk = 0,
        kCallFailed = 1,          // the SDK call returned non-zero, or no response
        kNoSettings = 2,          // no settings object or no handle
        kNoAccessToken = 3,       // authorize without an access token
        kDeviceIdTooLong = 4,     // more than kMaxDeviceIdBytes
        kNoDeviceId = 5,
        kNoDeviceToken = 9,       // provision: no device access token in the answer
        kNoCertificate = 13,      // provision with a CSR: no certificate in the answer
        kNoRootCertificate = 15,  // provision with a CSR: no root certificate
        kNoMqttUrl = 17,          // provision with a CSR: no MQTT address
        kNoAuthentication = 18,   // provision: neither sat nor a MAC address
    };
    static constexpr size_t kMaxDeviceIdBytes = 1024;

    virtual ~Device();

    // Stores the id and, when not empty and settings is set, passes it on.
    void setDeviceId(const std::string& id);
    CallResult provision();
    CallResult authorize();
    CallResult deauthorize();
    std::string getIotCertificate() const { return iot_certificate_pem; }
    std::string getRootCertificate() const { return root_certificate; }
    std::string getMqttUrl() const { return mqtt_url; }

    // Filled by the identity service before provision.
    Settings* settings = nullptr;  // not owned
    std::string device_id;
    std::string device_access_token;  // sent by authorize, written by provision
    std::string csr_pem;              // may be empty
    std::string iot_certificate_pem, root_certificate, mqtt_url;  // written by provision
    std::string sat;
    std::string device_soc_id, fixed_challenge_random, device_signature, device_pub_key;
    std::vector<std::string> mac_addresses;

private:
    // Status 5, 4 or 2 when the operation cannot start, else 0.
    int32_t precheck() const;
};

// A new 2048-bit RSA key pair with the exponent 65537 in *key (the caller
// frees it with EVP_PKEY_free). 0 or -1.
int generateKeyPair(evp_pkey_st** key);
// The key's private part as PKCS#1 PEM ("RSA PRIVATE KEY"). 0 or -1.
int privateKeyPem(evp_pkey_st* key, std::string* pem);
// A certificate request signed with the key (SHA-256), subject C=US,
// O=Kavex, Inc., OU=TNB, ST=CA, CN=commonName, with critical basic
// constraints (CA:FALSE), key usage (digital signature, key encipherment) and
// extended key usage (client authentication). *pem receives a new buffer of
// exactly *length bytes without a terminating NUL (release with kxsdk_free).
int createCertificateRequest(evp_pkey_st* key, char** pem, int* length, const std::string& commonName);

}  // namespace KXSDKMorvane
