#include "app-desktop/analyticsservice/curl_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk-core/gcore/logger.h"

namespace {

constexpr const char* kMethod = "CurlRequest::sendRequest";

struct BodyReader {
    const uint8_t* data;
    size_t sent;
    size_t length;
};

CURL* handleOf(void* p) { return static_cast<CURL*>(p); }

}  // namespace

size_t CurlRequest::readCallback(char* out, size_t size, size_t count, void* user) {
    auto* body = static_cast<BodyReader*>(user);
    const size_t asked = size * count;
    if (asked == 0 || !body || body->sent >= body->length) return 0;
    const size_t n = std::min(asked, body->length - body->sent);
    std::memcpy(out, body->data + body->sent, n);
    body->sent += n;
    return n;
}

// The answer is read for the log only; it is kept short.
size_t CurlRequest::writeCallback(char* in, size_t size, size_t count, void* user) {
    auto* response = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (response && response->size() < 4096) response->append(in, std::min(n, 4096 - response->size()));
    return n;
}

CurlRequest::CurlRequest() : m_curl(curl_easy_init()) {
    if (!m_curl) std::printf("ERROR m_curl NULL!!\n");
}

CurlRequest::~CurlRequest() {
    if (m_curl) curl_easy_cleanup(handleOf(m_curl));
    curl_slist_free_all(m_headers);
}

std::string CurlRequest::escape(const std::string& value) {
    char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!escaped) return std::string();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

int CurlRequest::setHttpHeader(const std::string& key, const std::string& value) {
    if (key.empty() || value.empty()) return UploadResult::kBadArgument;
    const std::string encoded = escape(value);
    if (encoded.empty()) return -1;
    const std::string line = key + ": " + encoded;
    curl_slist* grown = curl_slist_append(m_headers, line.c_str());
    if (!grown) return -1;
    m_headers = grown;
    return 0;
}

// Only a 2xx is a delivery: a 5xx or an unknown status counted as delivered would
// delete a batch the collector never took. A 4xx the collector will never accept
// is refused, so that one bad batch does not block every later pass; it has a
// code of its own so that the dropped batch is logged as refused, not taken for
// a delivered one.
int CurlRequest::resultForStatus(long status) {
    if (status >= 200 && status < 300) return UploadResult::kDelivered;
    if (status == 404) return UploadResult::kNotFound;
    // Worth another try later: the sender's credentials or clock, the collector's load.
    if (status == 401 || status == 403 || status == 406 || status == 408 || status == 429) return UploadResult::kFailed;
    if (status >= 400 && status < 500) return UploadResult::kRefused;
    return UploadResult::kFailed;
}

int CurlRequest::sendRequest(const std::string& endpoint, const std::string& userAgent, const uint8_t* body,
                             size_t length) {
    if (endpoint.empty() || userAgent.empty() || !body) return UploadResult::kBadArgument;
    // A handle that could not be made fails at the option step below, after
    // the request is printed (curl_easy_setopt refuses a null handle).
    CURL* h = handleOf(m_curl);

    // The body up to its first zero byte, never past its length.
    const std::string shown(reinterpret_cast<const char*>(body), strnlen(reinterpret_cast<const char*>(body), length));
    std::printf("Queueing: \n\t- %s\n\t- %s\n\t- %s\n", endpoint.c_str(), userAgent.c_str(), shown.c_str());
    std::fflush(stdout);
    BodyReader reader{body, 0, length};
    std::string response;
    const std::string agent = escape(userAgent);
    curl_slist* headers = nullptr;
    bool built = true;
    for (curl_slist* s = m_headers; s; s = s->next) {
        curl_slist* grown = curl_slist_append(headers, s->data);
        if (!grown) {
            curl_slist_free_all(headers);
            headers = nullptr;
            built = false;
            break;
        }
        headers = grown;
    }
    if (!built) {
        // This and the option failure below are logged here: they end the request, and the SDK
        // log that would report them is not kept by this service.
        KX_LOG_ERROR("%s: the header list could not be built\n", kMethod);
        return UploadResult::kFailed;
    }

    CURLcode set = CURLE_OK;
    auto opt = [&](CURLcode rc) {
        if (set == CURLE_OK) set = rc;
    };
    // Verbose output would print the identifiers and the signature.
    opt(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L));
    opt(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers));
    opt(curl_easy_setopt(h, CURLOPT_URL, endpoint.c_str()));
    // HTTPS only, no redirects: the headers carry the identifiers and the signature.
    opt(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    opt(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    opt(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    opt(curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()));
    opt(curl_easy_setopt(h, CURLOPT_POST, 1L));
    opt(curl_easy_setopt(h, CURLOPT_READFUNCTION, readCallback));
    opt(curl_easy_setopt(h, CURLOPT_READDATA, &reader));
    opt(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback));
    opt(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response));
    opt(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length)));
    opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!m_certPath.empty()) opt(curl_easy_setopt(h, CURLOPT_CAINFO, m_certPath.c_str()));
    // Bounded: a collector that stalls would otherwise hold the worker, or the bus
    // thread during a camera upload, for good.
    opt(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_limits.connectTimeoutSeconds));
    opt(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_limits.lowSpeedTimeSeconds));
    opt(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedLimitBytes));
    opt(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    if (set != CURLE_OK) {
        curl_slist_free_all(headers);
        KX_LOG_ERROR("%s: setting an option failed: %d\n", kMethod, static_cast<int>(set));
        return UploadResult::kFailed;
    }

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT:
        KX_LOG_ERROR("%s: http_request_perform() ERROR network timeout\n", kMethod);
        return UploadResult::kTimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        KX_LOG_ERROR("%s: http_request_perform() ERROR aborted by callback\n", kMethod);
        return UploadResult::kAborted;
    default:
        KX_LOG_ERROR("%s: http_request_perform() unknown error.  libcurl error: %02x\n", kMethod,
                     static_cast<unsigned>(rc));
        return UploadResult::kFailed;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    m_responseCode = status;
    KX_LOG_INFO("%s: http_resp_code = %ld -- raw response = %s\n", kMethod, status, response.c_str());
    return resultForStatus(status);
}
