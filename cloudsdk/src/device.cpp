#include "cloudsdk/device.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/settings.h"
#include "sdk_private.h"

namespace KXSDKMorvane {

namespace {

template <class R>
void takeResponse(const R* response, int sdkResult, CallResult* result) {
    result->sdk_result = sdkResult;
    if (response) {
        result->http_status = response->http_status;
        result->aux_text = response->aux_text ? response->aux_text : "";
        result->body = response->body ? response->body : "";
    }
    if (sdkResult != 0)
        result->status = Device::kCallFailed;
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct ReqFree {
    void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
struct ExtensionsFree {
    void operator()(STACK_OF(X509_EXTENSION) * s) const { sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free); }
};

int failWith(const char* message) {
    std::fputs(message, stderr);
    return -1;
}

}  // namespace

Device::~Device() {
    for (std::string* secret : {&device_access_token, &sat})
        kxsdk::wipeText(secret);
}

void Device::setDeviceId(const std::string& id) {
    device_id = id;
    if (!id.empty() && settings)
        settings->setDeviceId(id);
}

int32_t Device::precheck() const {
    if (device_id.empty())
        return kNoDeviceId;
    if (device_id.size() > kMaxDeviceIdBytes)
        return kDeviceIdTooLong;
    if (!settings || !settings->handle())
        return kNoSettings;
    return kOk;
}

CallResult Device::provision() {
    CallResult result;
    result.status = precheck();
    if (result.status != kOk)
        return result;
    kxsdk_morvane_device_manager_provision_request request{};
    request.device_id = device_id.c_str();
    request.iot_csr = csr_pem.empty() ? nullptr : csr_pem.c_str();
    const kxsdk_morvane_device_sat satRecord{sat.c_str()};
    kxsdk_morvane_device_hardware_auth hardware{};
    const kxsdk_morvane_device_hardware_signature signature{device_soc_id.c_str(), fixed_challenge_random.c_str(),
                                                            device_signature.c_str(), device_pub_key.c_str()};
    if (!sat.empty()) {
        request.sat = &satRecord;
    } else if (mac_addresses.empty()) {
        result.status = kNoAuthentication;
        return result;
    } else {
        const size_t n = std::min<size_t>(mac_addresses.size(), KXSDK_DEVICE_MAX_MACS);
        for (size_t i = 0; i < n; ++i)
            hardware.mac_addresses[i] = mac_addresses[i].c_str();
        hardware.mac_address_count = int32_t(mac_addresses.size());
        if (!device_signature.empty())
            hardware.signature = &signature;
        request.hardware_auth = &hardware;
    }
    kxsdk_morvane_device_manager_provision_response* response = nullptr;
    const int rc = kxsdk_morvane_device_manager_provision_v2(settings->handle(), &request, &response);
    takeResponse(response, rc, &result);
    if (rc == 0 && response) {
        const bool withCsr = request.iot_csr != nullptr;
        if (response->device_access_token) {
            device_access_token = response->device_access_token;
            settings->setDeviceId(device_id);
            settings->setDeviceToken(device_access_token);
        } else {
            result.status = kNoDeviceToken;
        }
        if (response->iot_certificate_pem)
            iot_certificate_pem = response->iot_certificate_pem;
        else if (withCsr)
            result.status = kNoCertificate;
        if (response->root_certificate)
            root_certificate = response->root_certificate;
        else if (withCsr)
            result.status = kNoRootCertificate;
        if (response->mqtt_url)
            mqtt_url = response->mqtt_url;
        else if (withCsr)
            result.status = kNoMqttUrl;
    } else if (rc == 0) {
        result.status = kCallFailed;
    }
    if (response)
        kxsdk_morvane_device_manager_provision_response_destroy(response);
    return result;
}

CallResult Device::authorize() {
    CallResult result;
    result.status = precheck();
    if (result.status != kOk)
        return result;
    std::string accessToken = settings->getAccessToken();
    if (accessToken.empty()) {
        result.status = kNoAccessToken;
        return result;
    }
    const kxsdk_morvane_device_manager_authorize_request request{device_id.c_str(), accessToken.c_str(),
                                                                 device_access_token.c_str(), nullptr};
    kxsdk_morvane_device_manager_authorize_response* response = nullptr;
    const int rc = kxsdk_morvane_device_manager_authorize_v2(settings->handle(), &request, &response);
    kxsdk::wipeText(&accessToken);
    takeResponse(response, rc, &result);
    if (response)
        kxsdk_morvane_device_manager_authorize_response_destroy(response);
    else if (rc == 0)
        result.status = kCallFailed;
    return result;
}

CallResult Device::deauthorize() {
    CallResult result;
    result.status = precheck();
    if (result.status != kOk)
        return result;
    const kxsdk_morvane_device_manager_deauthorize_request request{device_id.c_str()};
    kxsdk_morvane_device_manager_deauthorize_response* response = nullptr;
    const int rc = kxsdk_morvane_device_manager_deauthorize_v2(settings->handle(), &request, &response);
    takeResponse(response, rc, &result);
    if (response)
        kxsdk_morvane_device_manager_deauthorize_response_destroy(response);
    else if (rc == 0)
        result.status = kCallFailed;
    return result;
}

int generateKeyPair(evp_pkey_st** key) {
    if (!key)
        return -1;
    *key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!ctx)
        return failWith("Unable to create EVP_PKEY structure\n");
    std::unique_ptr<BIGNUM, BnFree> exponent(BN_new());
    if (!exponent)
        return failWith("Unable to allocate public exponent memory\n");
    if (BN_set_word(exponent.get(), RSA_F4) != 1)
        return failWith("Unable to set public exponent value\n");
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0)
        return failWith("Unable to create new RSA key\n");
    EVP_PKEY* made = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &made) <= 0 || !made)
        return failWith("Unable to generate RSA key\n");
    *key = made;
    return 0;
}

int privateKeyPem(evp_pkey_st* key, std::string* pem) {
    if (!key || !pem)
        return -1;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return -1;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || !data)
        return -1;
    kxsdk::wipeText(pem);
    pem->assign(data, size_t(length));
    return 0;
}

int createCertificateRequest(evp_pkey_st* key, char** pem, int* length, const std::string& commonName) {
    if (!key || !pem || !length)
        return -1;
    *pem = nullptr;
    *length = 0;
    std::unique_ptr<X509_REQ, ReqFree> request(X509_REQ_new());
    if (!request)
        return failWith("Failed to create an X509 REQ object\n");
    if (X509_REQ_set_pubkey(request.get(), key) != 1)
        return failWith("Failed to create an X509 REQ object\n");

    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    const struct {
        const char* field;
        const char* longName;
        std::string value;
    } entries[] = {
        {"C", "countryName", "US"},
        {"O", "organizationName", "Kavex, Inc."},
        {"OU", "organizationalUnitName", "TNB"},
        {"ST", "stateOrProvinceName", "CA"},
        {"CN", "commonName", commonName},
    };
    for (const auto& e : entries) {
        if (X509_NAME_add_entry_by_txt(subject, e.field, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(e.value.c_str()), -1, -1, 0) != 1) {
            std::fprintf(stderr, "Could not set attribute %s\n", e.longName);
            return -1;
        }
    }
    // The device manager expects the stored version 2.
    if (X509_REQ_set_version(request.get(), 2) != 1)
        return failWith("Could not set version to v3\n");

    std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsFree> extensions(sk_X509_EXTENSION_new_null());
    const struct {
        int nid;
        const char* value;
    } wanted[] = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "critical,clientAuth"},
    };
    for (const auto& w : wanted) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, w.nid, w.value);
        if (!ext || !extensions || sk_X509_EXTENSION_push(extensions.get(), ext) <= 0) {
            X509_EXTENSION_free(ext);
            std::fputs("unable to create x509 extension\n", stderr);
            return failWith("Could not set X509 REQ extension\n");
        }
    }
    if (X509_REQ_add_extensions(request.get(), extensions.get()) != 1)
        return failWith("Could not set X509 REQ extension\n");
    if (X509_REQ_sign(request.get(), key, EVP_sha256()) <= 0)
        return failWith("Error signing REQ certificate request\n");

    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_REQ(bio.get(), request.get()) != 1)
        return failWith("Error converting REQ certificate to PEM\n");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || !data)
        return failWith("Error converting REQ certificate to PEM\n");
    *pem = static_cast<char*>(kxsdk_malloc(size_t(size)));
    if (!*pem)
        return failWith("Cannot allocate memory for REQ PEM file\n");
    std::memcpy(*pem, data, size_t(size));
    *length = int(size);
    return 0;
}

}  // namespace KXSDKMorvane
