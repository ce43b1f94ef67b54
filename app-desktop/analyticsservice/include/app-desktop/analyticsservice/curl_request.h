#pragma once
// One HTTPS POST to the analytics collector over libcurl. Only https is
// spoken, the peer and its host name are always verified, redirects are not
// followed, and every transfer is bounded by a connect time-out and a
// low-speed limit, so a dead collector cannot hold the caller for ever.
// Header values travel percent-encoded. A request object is used by one
// thread for one transfer.
#include <cstddef>
#include <cstdint>
#include <string>

struct curl_slist;

// Results of sendRequest (and so of both uploads).
namespace UploadResult {
constexpr int kDelivered = 0;       // the collector answered 2xx
constexpr int kFailed = -1;         // network or libcurl error, 401, 403, 406, 408, 429, 5xx, anything else kept
constexpr int kBadArgument = -3;    // endpoint, user agent or body missing; a header key or value empty
constexpr int kRefused = -4;        // another 4xx: the collector will never take this body
constexpr int kNotFound = -18;      // 404
constexpr int kTimedOut = -21;      // connect time-out or the transfer stalled
constexpr int kAborted = -1000;     // a callback aborted the transfer
}  // namespace UploadResult

// Bounds of one transfer; {} gives the defaults.
struct UploadLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedTimeSeconds = 60;  // a transfer below lowSpeedLimitBytes per second this long is a stall
    long lowSpeedLimitBytes = 1;
};

class CurlRequest {
public:
    CurlRequest();
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // 0 when added; -1 when the list could not grow; -3 (nothing added) for an empty key or value.
    int setHttpHeader(const std::string& key, const std::string& value);
    // The trusted authorities; empty uses the system store.
    void setCertPath(const std::string& path) { m_certPath = path; }
    void setLimits(const UploadLimits& limits) { m_limits = limits; }

    // POSTs the body (streamed from the caller's buffer). See UploadResult.
    int sendRequest(const std::string& endpoint, const std::string& userAgent, const uint8_t* body, size_t length);
    // The HTTP status of the last completed transfer, 0 before one.
    long responseCode() const { return m_responseCode; }

    // The value as it travels: letters, digits and "-._~" kept, every other byte %XX.
    static std::string escape(const std::string& value);
    // The result for a completed transfer's HTTP status.
    static int resultForStatus(long status);

private:
    // libcurl's body reader (user: the transfer's body record) and response
    // writer (user: the response text).
    static size_t readCallback(char* out, size_t size, size_t count, void* user);
    static size_t writeCallback(char* in, size_t size, size_t count, void* user);

    void* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_certPath;
    UploadLimits m_limits;
    long m_responseCode = 0;
};
