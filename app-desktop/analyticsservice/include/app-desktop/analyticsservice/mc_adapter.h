#pragma once
// The collector adapter: gzip compression of event batches (zlib level 9,
// window bits 31, memory level 9), the header list and signature of every
// request, and the two uploads (a stored event batch; a camera blob, which is
// compressed and sent at once). The signature is the SHA-512 hex digest of a
// fresh nonce, the UTC time and the configured signing constant; the nonce
// comes from the system's cryptographic generator.
//
// Thread-safety: the uploads may run on two threads at once; the tester tag,
// environment and collector settings are guarded by m_mutex and copied once
// when an upload starts building its headers.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/analyticsservice/curl_request.h"

// Where and as what the uploads go: the endpoint of the current environment and
// the HTTP user agent.
struct CollectorSettings {
    std::string serverUrl;
    std::string userAgent;
};

class MCAdapter {
public:
    static constexpr const char* kBatchCategory = "desktop-zmr-analytics";
    static constexpr const char* kCameraCategory = "zmr-camera-analytics";
    static constexpr size_t kNonceLength = 24;
    static constexpr const char* kNonceAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&*+-";

    // signingConstant: the configured constant; without one nothing is uploaded (-3).
    explicit MCAdapter(std::string signingConstant = std::string(), UploadLimits limits = {});
    MCAdapter(const MCAdapter&) = delete;
    MCAdapter& operator=(const MCAdapter&) = delete;

    // certPath: the trusted authorities (empty: the system store). Always 0.
    int init(const std::string& certPath, const CollectorSettings& settings);
    void setSettings(const CollectorSettings& settings);
    void setTester(const std::string& tester);
    void setEnvironment(const std::string& environment);
    std::string environment() const;

    // At least the bytes compressCachedAnalytics may produce for length bytes.
    static size_t compressBound(size_t length);
    // Z_STREAM_END (1) with the whole gzip member in output; else the failing zlib status
    // (Z_MEM_ERROR also when output cannot take the bound). output is sized here rather than by
    // the caller: a buffer of the caller's could be short of the bound, and every return path
    // frees it. Prints "max out size is <bound>" and a line end on standard output.
    static int compressCachedAnalytics(const uint8_t* input, size_t length, std::vector<uint8_t>& output);
    static int compressCachedAnalytics(const std::string& input, std::vector<uint8_t>& output) {
        return compressCachedAnalytics(reinterpret_cast<const uint8_t*>(input.data()), input.size(), output);
    }
    // Z_STREAM_END (1) with the text in out; a negative zlib status (out untouched)
    // for a damaged or truncated stream, or one that inflates past kMaxInflatedBytes.
    static int decompressCachedAnalytics(const uint8_t* bytes, size_t count, std::string& out);
    static constexpr size_t kMaxInflatedBytes = 256u << 20;

    // UploadResult codes. userId may be empty (no "user_id" header); optIn is 0 or 1.
    int sendCachedAnalytics(const uint8_t* batch, size_t count, const std::string& uuid, const std::string& userId,
                            int optIn);
    // Compresses first; a zlib failure returns its status.
    int sendCameraAnalytics(const std::string& serial, const uint8_t* bytes, size_t count, const std::string& uuid,
                            const std::string& userId, int optIn);

    // 24 characters of kNonceAlphabet; empty only when the generator fails.
    static std::string makeNonce();
    // Now in UTC as "%Y-%m-%dT%H:%M:%SZ".
    static std::string makeTime();
    // 128 lower-case hex digits of SHA-512(nonce + time + signing constant).
    std::string makeSignature(const std::string& nonce, const std::string& time) const;

private:
    int upload(const char* method, const char* category, const std::string* serial, const uint8_t* body,
               size_t count, const std::string& uuid, const std::string& userId, int optIn);

    const std::string m_signingConstant;
    const UploadLimits m_limits;
    // The adapter keeps its own copy of the collector settings under its own
    // lock (the manager hands every change over through setSettings): an upload
    // reads one whole record, never one half replaced.
    mutable std::mutex m_mutex;  // guards the four fields below
    std::string m_tester;
    std::string m_environment = "production";
    std::string m_certPath;
    CollectorSettings m_settings;
};
