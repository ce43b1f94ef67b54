// The computer as a device of the signed-in user (Identity's device data).

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app-desktop/identityservice/credential_records.h"
#include "app-desktop/identityservice/identity.h"
#include "app-desktop/identityservice/identity_storage.h"
#include "cloudsdk/device.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "plugin/proxies/identity_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"

using KXMessageBus::Authentication::KXSerializableDeviceCredentials;

namespace {

const char* const kProvisionName = "Identity::provisionDevice";

// These three deleters let unique_ptr free the OpenSSL objects on early returns too.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioRelease {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct EncoderFree {
    void operator()(OSSL_ENCODER_CTX* c) const { OSSL_ENCODER_CTX_free(c); }
};

// The RSA public key as PKCS#1 PEM ("RSA PUBLIC KEY").
std::string publicKeyPkcs1(EVP_PKEY* key) {
    // "type-specific" asks for the key type's own structure, which is PKCS#1 for RSA;
    // "SubjectPublicKeyInfo" would give the "PUBLIC KEY" form instead.
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderFree> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
    std::unique_ptr<BIO, BioRelease> bio(BIO_new(BIO_s_mem()));
    if (!encoder || !bio || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
        return {};
    char* data = nullptr;
    // data points into the memory BIO's own buffer, so the text has to be copied before the BIO is
    // freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 && data ? std::string(data, size_t(length)) : std::string();
}

// Sets *text to the file's text up to its first NUL when the file opens
// (read into a buffer of the file's size and one zero byte more); else leaves it.
void readCertificate(const KavexFileManager& files, const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    // The additional byte stays zero, so the search below finds a NUL even when the file has none:
    // a file holding "abc" gives a buffer of 4 bytes, the NUL at index 3 and the text "abc".
    std::string buffer(size_t(files.fileSize(makeFileURI(path))) + 1, '\0');
    in.read(&buffer[0], std::streamsize(buffer.size() - 1));
    *text = buffer.substr(0, buffer.find('\0'));
}

// Drops each carriage return, whether or not a line feed follows: "a\r\nb" becomes "a\nb".
std::string withLfLineEnds(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

// Returns an empty string when there is no data directory; the callers here then leave the
// certificate files alone.
std::string Identity::certificatesFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const KavexFileURI data = files ? files->appDataDirectory() : nullptr;
    return data ? data->getAbsolutePath() + "/Certificates" : std::string();
}

// Gives the SHA-256 digest of the key, a hyphen and the device id as 64 upper-case hex digits, or
// an empty string when the digest fails.
std::string Identity::authenticationValue(const std::string& provisioningKey, const std::string& deviceId) {
    const std::string text = provisioningKey + "-" + deviceId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: the byte 0x3C gives '3' and then 'C'.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

// An id that is already set stays, whether it was made earlier in this run or loaded from the
// store, so provisioning again keeps the same device id.
void Identity::ensureDeviceId() {
    if (!m_deviceId.empty())
        return;
    // A new UUID in its 8-4-4-4-12 text form, from libuuid through the file manager.
    std::unique_ptr<KavexFileManager> files(newFileManager());
    // The 36 characters of the UUID lose their 4 hyphens below, so with the leading "K" the id has
    // 33 characters, all letters in upper case.
    std::string id = "K" + (files ? files->newGuidString() : std::string());
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    for (char& c : id)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    m_deviceId = id;
}

// Each call that gets a key pair replaces the key texts held in memory. The request is made with
// that same key, so a certificate issued for it fits only the private key left in m_privateKeyPem
// by this call. An empty result means that no request was made.
std::string Identity::createCSR(const std::string& commonName) {
    EVP_PKEY* made = nullptr;
    if (KXSDKMorvane::generateKeyPair(&made) != 0) {
        std::fputs("Failed to generate RSA key pair\n", stdout);
        return {};
    }
    // From here the key is freed on each way out of the method.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(made);
    m_publicKeyPem = publicKeyPkcs1(key.get());
    if (m_publicKeyPem.empty())
        KX_LOG_ERROR("%s: Public Encryption Key is not valid\n", "Identity::createCSR");
    if (KXSDKMorvane::privateKeyPem(key.get(), &m_privateKeyPem) != 0 || m_privateKeyPem.empty())
        KX_LOG_ERROR("%s: Private Encryption Key is not valid\n", "Identity::createCSR");
    char* pem = nullptr;
    int length = 0;
    const int rc = KXSDKMorvane::createCertificateRequest(key.get(), &pem, &length, commonName);
    if (rc != 0 || !pem) {
        KX_LOG_ERROR("%s: Create CSR certificate Failed retCode = %i\n", "Identity::createCSR", rc);
        kxsdk_free(pem);
        return {};
    }
    // Copied by its length first, because the SDK's buffer is released on the next line.
    std::string request(pem, size_t(length));
    kxsdk_free(pem);
    return request;
}

// True says that a stored text was found, not that it was usable: when it does not deserialize or
// has no device id, the members keep their values. provisionDevice therefore looks at the
// certificates as well before it settles for the stored state.
bool Identity::loadDeviceCredentials() {
    if (!deviceStore || !deviceStore->isStored())
        return false;
    std::string text = deviceStore->get();
    if (text.empty()) {
        // An entry that exists but gives no text is of no use, so it is cleared, and false sends
        // provisionDevice on to a new provisioning.
        deviceStore->clear();
        KX_LOG_ERROR("Error retrieving credentials\n");
        return false;
    }
    KXSerializableDeviceCredentials stored;
    if (stored.deserialize(text) && !stored.getDeviceId().empty()) {
        m_deviceId = stored.getDeviceId();
        // Wiped first, because the assignment may reuse or free the old buffer without erasing it.
        wipeSecret(m_privateKeyPem);
        m_privateKeyPem = stored.getPrivateEncryptionKey();
        m_iotEndpoint = stored.getIotEndpoint();
    }
    wipeSecret(text);
    return true;
}

bool Identity::storeDeviceCredentials() {
    if (!deviceStore)
        return false;
    // The record takes the id, the private key and the endpoint. The two certificates are not part
    // of it; writeCertificates puts them into files.
    KXSerializableDeviceCredentials record;
    record.setDeviceId(m_deviceId);
    record.setPrivateEncryptionKey(m_privateKeyPem);
    record.setIotEndpoint(m_iotEndpoint);
    std::string text = record.serialize();
    // A save the store refused is told: the caller then logs the storage
    // failure instead of counting on credentials that were not kept.
    const bool saved = deviceStore->save(text) == 0;
    wipeSecret(text);
    return saved;
}

void Identity::writeCertificates() {
    const std::string folder = certificatesFolder();
    if (folder.empty())
        return;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (files)
        files->createFolder(makeFileURI(folder));  // usually there already
    // Done on each write and not only for a new folder, so a folder that was there with wider
    // access is narrowed to its owner.
    chmod(folder.c_str(), 0700);
    // The pairs hold pointers to the members, so the certificate texts are not copied into the
    // list.
    for (const auto& [name, text] : {std::make_pair(kRootCertificateFile, &m_iotRootCertificate),
                                     std::make_pair(kCertificateFile, &m_iotCertificate)}) {
        const WriteFileResult r = replaceFileContents(folder + "/" + name, withLfLineEnds(*text), 0600);
        // The file is skipped, but the next start will not find the certificate
        // and provisions the device again; this line is the only trace of why.
        if (!r.ok())
            KX_LOG_ERROR("%s: %s\n", kProvisionName, r.message.c_str());
    }
}

// Removes the two files but leaves the folder, and the certificates held in memory, as they are.
void Identity::deleteCertificateFiles() {
    const std::string folder = certificatesFolder();
    if (folder.empty())
        return;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files)
        return;
    files->deletePath(makeFileURI(folder + "/" + kRootCertificateFile));
    files->deletePath(makeFileURI(folder + "/" + kCertificateFile));
}

// Returns 0 at once when the stored credentials and both certificates are at hand; otherwise
// provisions the device and then authorizes it. The id has to exist first, since the request and
// the authentication value are both built from it. The certificates and the endpoint are taken
// over only after both calls succeed, but createCSR has replaced the private key by then, even if
// a call fails. Failures return -1.
int Identity::provisionDevice() {
    if (loadDeviceCredentials()) {
        const std::string folder = certificatesFolder();
        if (std::unique_ptr<KavexFileManager> files(newFileManager()); files && !folder.empty()) {
            // A file that does not open leaves its member unchanged, so a certificate already held
            // from earlier in this run still counts.
            readCertificate(*files, folder + "/" + kRootCertificateFile, &m_iotRootCertificate);
            readCertificate(*files, folder + "/" + kCertificateFile, &m_iotCertificate);
        }
        KX_LOG_INFO("%s: Retrieved device credentials from credential store %s\n", kProvisionName, m_deviceId.c_str());
        // One missing certificate is enough to go on to a full provisioning, which then uses the
        // id just loaded.
        if (!m_iotRootCertificate.empty() && !m_iotCertificate.empty())
            return 0;
    }
    KX_LOG_INFO("%s: No device credentials available from credential store %s\n", kProvisionName, m_deviceId.c_str());
    ensureDeviceId();
    KXSDKMorvane::Device device;
    device.settings = m_settings;
    device.setDeviceId(m_deviceId);
    device.csr_pem = createCSR(m_deviceId) + "\n";
    device.sat = authenticationValue(m_provisioningKey, m_deviceId);
    KXSDKMorvane::CallResult result = device.provision();
    if (result.status != 0) {
        KX_LOG_ERROR("%s: Provision Failed retCode = %i HTTP code = %i\n", kProvisionName, int(result.status),
                     int(result.http_status));
        // The answer goes to the SDK's log, its secrets masked.
        if (!result.body.empty())
            kxsdk_log_json(KXSDK_LOG_DEVICE, result.body.c_str(), kProvisionName, "HTTP response");
        return -1;
    }
    // Runs only for a device that was provisioned; when it fails, the certificates and the
    // endpoint in memory keep their earlier values.
    result = device.authorize();
    if (result.status != 0) {
        KX_LOG_ERROR("%s: Authorize Failed retCode = %i\n", kProvisionName, int(result.status));
        return -1;
    }
    m_iotCertificate = device.getIotCertificate();
    m_iotRootCertificate = device.getRootCertificate();
    m_iotEndpoint = device.getMqttUrl();
    KX_LOG_INFO("%s: Provisioned device %s\n", kProvisionName, m_deviceId.c_str());
    // Kept only when the account was stored at start: a first sign-in keeps
    // everything in memory and provisions again in the next run.
    if (accountStore && accountStore->isStored()) {
        // The device is already provisioned and authorized here, so this -1 tells of the storage
        // alone. Leaving before writeCertificates keeps new certificate files from standing beside
        // a private key that was not saved.
        if (!storeDeviceCredentials()) {
            KX_LOG_ERROR("%s: Storage of device credentials Failed\n", kProvisionName);
            return -1;
        }
        KX_LOG_INFO("%s: Stored device credentials in credential store %s\n", kProvisionName, m_deviceId.c_str());
        writeCertificates();
    }
    return 0;
}

// Returns the status of the call as it is; logout logs a value other than 0 and carries on. The
// call works through m_settings, so logout makes it before it clears the tokens there.
int Identity::deauthorizeDevice() {
    KXSDKMorvane::Device device;
    device.settings = m_settings;
    device.setDeviceId(m_deviceId);
    return device.deauthorize().status;
}
