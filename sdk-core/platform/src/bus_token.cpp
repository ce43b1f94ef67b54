#include "sdk-core/platform/bus_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "file_ops.h"
#include "sdk-core/platform/base64.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/set_aside.h"
#include "sdk-core/platform/text_utils.h"

namespace {

constexpr const char* kConfigName = "com.kavex.bustoken.json";
constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 16;
constexpr size_t kMaxConfigSize = 64 * 1024;

// Both directions and the key's first making, process-wide.
gcore::Mutex& tokenMutex() {
    static gcore::Mutex m;
    return m;
}

std::string& overridePath() {
    static std::string path;
    return path;
}

// Key material that wipes itself when the call ends.
struct KeyMaterial {
    unsigned char key[kKeySize];
    unsigned char iv[kIvSize];
    ~KeyMaterial() { OPENSSL_cleanse(this, sizeof *this); }
};

bool parseHex(const rapidjson::Value& v, unsigned char* out, size_t size) {
    if (!v.IsString() || v.GetStringLength() != size * 2) return false;
    const char* s = v.GetString();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// Caller holds tokenMutex(). *ownKey: the path is the user's own key file,
// which is made when it is missing.
std::string resolveConfigPath(bool* ownKey = nullptr);

// The user's key, made at the first start: written whole to a private temporary
// file and linked into place, so a reader never sees half a key and, when two
// programs start at once, the first link wins and the other reads it back.
void createUserKey(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (kzplatform::makeFolders(folder, 0700) == kzplatform::MakeFolders::Failed) {
        KX_LOG_ERROR("busToken: cannot create %s\n", folder.c_str());
        return;
    }
    KeyMaterial km;
    if (RAND_bytes(km.key, kKeySize) != 1 || RAND_bytes(km.iv, kIvSize) != 1) {
        KX_LOG_ERROR("busToken: no random source for the key\n");
        return;
    }
    std::string text = "{\"busTokenKey\": \"" + lowerHexText(km.key, kKeySize) + "\", \"busTokenIV\": \"" + lowerHexText(km.iv, kIvSize) + "\"}\n";
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, 0600);
        bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
        close(fd);
        if (written && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            KX_LOG_ERROR("busToken: cannot create %s: %s\n", path.c_str(), strerror(errno));
        unlink(temp.c_str());
    }
    OPENSSL_cleanse(&text[0], text.size());
}

bool readKey(const std::string& path, KeyMaterial* km) {
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        KX_LOG_ERROR("busToken: configuration %s not found\n", path.empty() ? kConfigName : path.c_str());
        return false;
    }
    std::string text(kMaxConfigSize + 1, '\0');
    in.read(&text[0], std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    rapidjson::Document doc;
    bool ok = text.size() <= kMaxConfigSize && !doc.Parse(text.c_str(), text.size()).HasParseError() &&
              doc.IsObject() && doc.HasMember("busTokenKey") && doc.HasMember("busTokenIV") &&
              parseHex(doc["busTokenKey"], km->key, kKeySize) && parseHex(doc["busTokenIV"], km->iv, kIvSize);
    OPENSSL_cleanse(&text[0], text.size());
    if (!ok) KX_LOG_ERROR("busToken: configuration %s is not valid\n", path.c_str());
    return ok;
}

// The user's own key file that no key can be read from is made again, like a
// missing one: what the old one protected could not be read back anyway. The
// old file is moved aside, never deleted; a lock beside it lets one program
// do this while the others read what it made.
void remakeUserKey(const std::string& path) {
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    KeyMaterial check;
    if (!readKey(path, &check)) {
        KX_LOG_WARNING("busToken: %s holds no key; a new key is made\n", path.c_str());
        if (access(path.c_str(), F_OK) != 0 || moveDamagedFileAside(path)) createUserKey(path);
    }
    if (lock >= 0) ::close(lock);
}

bool loadKey(KeyMaterial* km) {
    bool own = false;
    const std::string path = resolveConfigPath(&own);
    if (readKey(path, km)) return true;
    if (!own) return false;
    remakeUserKey(path);
    return readKey(path, km);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// OpenSSL 3 loads its error strings and default configuration by itself at first
// use, so nothing is loaded or freed here; the output needs one block more than the
// input at most.
bool runCipher(bool encrypt, const KeyMaterial& km, const unsigned char* in, size_t inLen,
               std::vector<unsigned char>* out) {
    if (inLen > size_t(INT32_MAX) - 32) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    out->assign(inLen + 32, 0);
    int n1 = 0, n2 = 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, km.key, km.iv, encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out->data(), &n1, in, int(inLen)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out->data() + n1, &n2) != 1) {
        OPENSSL_cleanse(out->data(), out->size());
        out->clear();
        return false;
    }
    out->resize(size_t(n1 + n2));
    return true;
}

}  // namespace

void setBusTokenConfigPath(const std::string& path) {
    gcore::AutoLock lock(tokenMutex());
    overridePath() = path;
}

std::string busTokenConfigPath() {
    gcore::AutoLock lock(tokenMutex());
    return resolveConfigPath();
}

namespace {

std::string resolveConfigPath(bool* ownKey) {
    if (ownKey) *ownKey = false;
    if (!overridePath().empty()) return overridePath();
    if (const char* env = std::getenv("KAVEX_BUS_TOKEN_CONFIG"); env && *env) return env;
    KavexFileManager_Win files;
    KavexFileURI folder = files.configDirectory();
    if (!folder || folder->getPath().empty()) return {};
    std::string path = folder->getPath() + "/" + kConfigName;
    if (access(path.c_str(), F_OK) != 0) createUserKey(path);
    if (ownKey) *ownKey = true;
    return path;
}

}  // namespace

bool encryptBusToken(const std::string& plain, std::string* protectedText) {
    if (!protectedText) return false;
    gcore::AutoLock lock(tokenMutex());
    if (plain.empty()) {
        protectedText->clear();
        return true;
    }
    KeyMaterial km;
    std::vector<unsigned char> cipher;
    if (!loadKey(&km) ||
        !runCipher(true, km, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), &cipher))
        return false;
    *protectedText = base64Encode(cipher.data(), cipher.size());
    return true;
}

bool decryptBusToken(const std::string& protectedText, std::string* plain) {
    if (!plain) return false;
    gcore::AutoLock lock(tokenMutex());
    if (protectedText.empty()) {
        plain->clear();
        return true;
    }
    KeyMaterial km;
    if (!loadKey(&km)) return false;
    std::vector<uint8_t> cipher;
    std::vector<unsigned char> clear;
    if (!base64Decode(protectedText, &cipher) || cipher.empty() || cipher.size() % 16 != 0 ||
        !runCipher(false, km, cipher.data(), cipher.size(), &clear))
        return false;
    // Every byte the decryption yields, a zero byte included, as the cloud sync's
    // readers take it: a text cut at its first zero would come back as another secret.
    plain->assign(reinterpret_cast<const char*>(clear.data()), clear.size());
    OPENSSL_cleanse(clear.data(), clear.size());
    return true;
}

// The text forms answer an unusable (empty) text, which callers send on as the field's value: these
// lines are the only trace of a cipher that failed, or of a protected text that is damaged or was made
// with another installation's key (the key loading logs only its own failures).
std::string encryptBusToken(const std::string& plain) {
    std::string out;
    if (!encryptBusToken(plain, &out)) {
        KX_LOG_ERROR("encryptBusToken failed\n");
        return {};
    }
    return out;
}

std::string decryptBusToken(const std::string& protectedText) {
    std::string out;
    if (!decryptBusToken(protectedText, &out)) {
        KX_LOG_ERROR("decryptBusToken failed: not a protected text for this installation\n");
        return {};
    }
    return out;
}
