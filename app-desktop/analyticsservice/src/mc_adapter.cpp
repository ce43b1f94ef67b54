#include "app-desktop/analyticsservice/mc_adapter.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/text_utils.h"

namespace {

// Header values that must never reach a log.
bool isSecretHeader(const std::string& key) { return key == "access_token" || key == "user_id"; }

}  // namespace

MCAdapter::MCAdapter(std::string signingConstant, UploadLimits limits)
    : m_signingConstant(std::move(signingConstant)), m_limits(limits) {}

int MCAdapter::init(const std::string& certPath, const CollectorSettings& settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_certPath = certPath;
    m_settings = settings;
    return 0;
}

void MCAdapter::setSettings(const CollectorSettings& settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

void MCAdapter::setTester(const std::string& tester) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tester = tester;
}

void MCAdapter::setEnvironment(const std::string& environment) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_environment = environment;
}

std::string MCAdapter::environment() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_environment;
}

size_t MCAdapter::compressBound(size_t length) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return length + length / 8 + 64;
    const size_t bound = deflateBound(&z, static_cast<uLong>(length));
    deflateEnd(&z);
    return bound;
}

namespace {

// The gzip member of the input (level 9, window bits 31, memory level 9). The batch and the
// camera upload write their own lines under their own names (camera: the upload's). The output
// is sized here to the deflate bound; when that allocation fails the answer is Z_MEM_ERROR with
// *noMemory set, nothing logged: the allocating caller says so.
int deflateGzip(const uint8_t* input, size_t length, std::vector<uint8_t>& output, const char* method, bool camera,
                bool* noMemory) {
    *noMemory = false;
    z_stream z{};
    int rc = deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        if (camera)
            KX_LOG_ERROR("%s() - deflateInit2 returned: %d\n", method, rc);
        else
            KX_LOG_ERROR("%s() - deflateInit2 returned:  %d.\n", method, rc);
        return rc;
    }
    const uLong bound = deflateBound(&z, static_cast<uLong>(length));
    if (camera)
        std::printf("max out size is %ld", static_cast<long>(bound));
    else
        std::printf("max out size is %ld\n", static_cast<long>(bound));
    std::fflush(stdout);
    try {
        output.assign(bound, 0);
    } catch (const std::bad_alloc&) {
        deflateEnd(&z);
        output.clear();
        *noMemory = true;
        return Z_MEM_ERROR;
    }
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    do {
        rc = deflate(&z, Z_FINISH);
    } while (rc == Z_OK && z.avail_out > 0);
    if (rc == Z_STREAM_ERROR) KX_LOG_ERROR("%s() - deflate returned Z_STREAM_ERROR.\n", method);
    output.resize(z.total_out);
    deflateEnd(&z);
    if (!camera) KX_LOG_INFO("%s() - iOutputDataLenth: %d\n", method, static_cast<int>(output.size()));
    if (rc != Z_STREAM_END) output.clear();
    return rc;
}

}  // namespace

int MCAdapter::compressCachedAnalytics(const uint8_t* input, size_t length, std::vector<uint8_t>& output) {
    // The data as text: up to its first zero byte, never past its length.
    const std::string shown(reinterpret_cast<const char*>(input),
                            input ? strnlen(reinterpret_cast<const char*>(input), length) : 0);
    KX_LOG_INFO("%s() - data length: %d\n\tData to compress:%s\n", "MCAdapter::compressCachedAnalytics",
                static_cast<int>(length), shown.c_str());
    bool noMemory = false;
    return deflateGzip(input, length, output, "MCAdapter::compressCachedAnalytics", false, &noMemory);
}

int MCAdapter::decompressCachedAnalytics(const uint8_t* bytes, size_t count, std::string& out) {
    z_stream z{};
    int rc = inflateInit2(&z, 31);
    if (rc != Z_OK) {
        KX_LOG_ERROR("%s() - inflateInit returned:  %d.\n", "MCAdapter::decompressCachedAnalytics", rc);
        return rc;
    }
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(count);
    std::string text;
    unsigned char piece[1024];
    do {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
        if (rc < 0) break;
        text.append(reinterpret_cast<char*>(piece), sizeof piece - z.avail_out);
        if (text.size() > kMaxInflatedBytes) rc = Z_MEM_ERROR;
        // No progress and no end: the input is cut short.
        else if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        KX_LOG_ERROR("%s() - inflate returned an error.\n", "MCAdapter::decompressCachedAnalytics");
        return rc < 0 ? rc : Z_DATA_ERROR;
    }
    out = std::move(text);
    KX_LOG_INFO("%s() - sDataUncompressed length: %d, sDataUncompressed = \n %s",
                "MCAdapter::decompressCachedAnalytics", static_cast<int>(out.size()), out.c_str());
    return Z_STREAM_END;
}

std::string MCAdapter::makeNonce() {
    const size_t alphabet = std::strlen(kNonceAlphabet);
    // A secure generator, not the C library's seeded with the time: two requests in
    // one second would share a nonce, and the nonce could be guessed. Bytes at or
    // above the largest multiple of the alphabet size are drawn again, so every
    // character is equally likely.
    const unsigned limit = 256 - 256 % alphabet;
    std::string nonce;
    unsigned char buf[64];
    while (nonce.size() < kNonceLength) {
        if (RAND_bytes(buf, sizeof buf) != 1) return std::string();
        for (unsigned char b : buf) {
            if (b >= limit) continue;
            nonce.push_back(kNonceAlphabet[b % alphabet]);
            if (nonce.size() == kNonceLength) break;
        }
    }
    return nonce;
}

std::string MCAdapter::makeTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string MCAdapter::makeSignature(const std::string& nonce, const std::string& time) const {
    const std::string message = nonce + time + m_signingConstant;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha512(), nullptr) != 1) return std::string();
    return lowerHexText(digest, length);
}

int MCAdapter::sendCachedAnalytics(const uint8_t* batch, size_t count, const std::string& uuid,
                                   const std::string& userId, int optIn) {
    KX_LOG_INFO("%s() - pOutputDataCompressed 0x%X, iOutputDataLenth: %d)\n", "MCAdapter::sendCachedAnalytics",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(batch)), static_cast<int>(count));
    return upload("MCAdapter::sendCachedAnalytics", kBatchCategory, nullptr, batch, count, uuid, userId, optIn);
}

int MCAdapter::sendCameraAnalytics(const std::string& serial, const uint8_t* bytes, size_t count,
                                   const std::string& uuid, const std::string& userId, int optIn) {
    std::vector<uint8_t> compressed;
    bool noMemory = false;
    const int rc = deflateGzip(bytes, count, compressed, "MCAdapter::sendCameraAnalytics", true, &noMemory);
    if (noMemory) KX_LOG_ERROR("%s() - malloc returned NULL\n", "MCAdapter::sendCameraAnalytics");
    if (rc != Z_STREAM_END) return rc;
    return upload("MCAdapter::sendCameraAnalytics", kCameraCategory, &serial, compressed.data(), compressed.size(),
                  uuid, userId, optIn);
}

int MCAdapter::upload(const char* method, const char* category, const std::string* serial, const uint8_t* body,
                      size_t count, const std::string& uuid, const std::string& userId, int optIn) {
    // Refused before anything is built: a signature made without the constant
    // is one anybody could make, and the collector would drop the batch.
    if (m_signingConstant.empty()) {
        KX_LOG_ERROR("%s() - no signing constant is configured; nothing is sent\n", method);
        return UploadResult::kBadArgument;
    }
    std::string tester, environment, certPath;
    CollectorSettings settings;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tester = m_tester;
        environment = m_environment;
        certPath = m_certPath;
        settings = m_settings;
    }
    const std::string nonce = makeNonce();
    const std::string time = makeTime();
    if (nonce.empty()) {
        KX_LOG_ERROR("%s() - the random generator failed; nothing is sent\n", method);
        return UploadResult::kFailed;
    }
    CurlRequest request;
    request.setCertPath(certPath);
    request.setLimits(m_limits);

    std::vector<std::pair<std::string, std::string>> headers = {
        {"_xkxdatacategory_", category},
        {"Content-Type", "application/x-gzip"},
        {"Content-Length", std::to_string(count)},
    };
    if (serial) headers.emplace_back("camera_sn", *serial);
    headers.emplace_back("_xkxenvironment_", environment);
    headers.emplace_back("tester", tester);
    headers.emplace_back("uuid_text", uuid);
    headers.emplace_back("analytics_opt_in", std::to_string(optIn));
    headers.emplace_back("access_token", makeSignature(nonce, time));
    headers.emplace_back("r", nonce);
    headers.emplace_back("dt", time);
    if (!userId.empty()) headers.emplace_back("user_id", userId);
    for (const auto& h : headers) {
        // An empty tester tag is refused by setHttpHeader, which is how that header is left out.
        request.setHttpHeader(h.first, h.second);
        KX_LOG_INFO("%s() - curlRequest.setHttpHeader( key: %s, value: %s)\n", method, h.first.c_str(),
                    isSecretHeader(h.first) ? "(not logged)" : h.second.c_str());
    }
    if (serial)
        // The body is the camera's compressed bytes: not text, so not logged.
        KX_LOG_INFO("%s() - curlRequest.sendRequest(server_base_url: %s,\n...,\n data: %s, certPath: %s)\n ", method,
                    settings.serverUrl.c_str(), "(compressed bytes)", certPath.c_str());
    else
        KX_LOG_INFO("%s() - curlRequest.sendRequest(server_base_url: %s , user_agent_string: %s, Compressed paylaod "
                    "length: %d) ",
                    method, settings.serverUrl.c_str(), settings.userAgent.c_str(), static_cast<int>(count));
    const int rc = request.sendRequest(settings.serverUrl, settings.userAgent, body, count);
    if (!serial)
        KX_LOG_INFO("%s() - curlRequest.sendRequest returned %d\n ", method, rc);
    return rc;
}
