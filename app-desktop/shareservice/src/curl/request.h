#pragma once
// The small HTTP client of the video-site destinations: one blocking exchange
// per call over a libcurl easy handle, bodies streamed from a data provider,
// multipart forms with one streamed file part, upload progress reported into
// the media file being sent, and a cancel flag that ends a transfer (code 42).
//
// Thread-safe: every call makes its own handle; the only shared state is
// libcurl's one global initialisation. Calls block for the whole transfer.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxshare {

class IDataProvider;
class MediaFile;

// Its own namespace: the share worker's sources call their queued upload a
// Request, and unity batches may put them beside this module.
namespace http {

// Transport limits of every exchange. Redirects stay on https and never carry
// credentials to another host.
struct RequestOptions {
    std::string caFile;             // empty: the system's CA store
    long connectTimeoutSeconds = 60;
    long lowSpeedLimit = 100;       // bytes per second ...
    long lowSpeedTimeSeconds = 30;  // ... over this long ends the transfer with 28
    long maxRedirects = 5;
};

struct HttpRequestSpec {
    std::string url;                   // query included
    std::vector<std::string> headers;  // complete "Name: value" lines
    std::string body;                  // GET, plain POST
    IDataProvider* provider = nullptr;
    std::map<std::string, std::string> formFields;
    // The one form field whose "@name" value becomes the file part; every
    // other value goes as plain text, whatever it starts with.
    std::string fileField;
    RequestOptions options;
};

struct TransferProgress {
    const std::atomic<bool>* cancelFlag = nullptr;
    std::shared_ptr<MediaFile> file;  // progress goes here; none for other requests
};

struct Response {
    // The HTTP status, or libcurl's result code (below 100) when the transfer
    // failed; 0 when neither exists.
    long responseCode = 0;
    std::string body;
    std::map<std::string, std::string> headers;

    // 400 with {"error": {"type": "OAuthException"}}.
    bool isOAuthException() const;
    void assign(const Response& other) { *this = other; }
    // The value of a header, the name compared without case (HTTP/2 servers
    // send lower-case names); empty when absent.
    std::string header(const std::string& name) const;
    bool isSuccess() const { return responseCode >= 200 && responseCode < 300; }
};

class Request {
public:
    static Response perform(const HttpRequestSpec& plan, const std::string& method, const std::string& postFields,
                            const std::vector<std::string>& headers, IDataProvider* provider,
                            const TransferProgress& progress, const std::map<std::string, std::string>& formFields);

    static Response get(const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response post(const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response postForm(const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response put(const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response del(const HttpRequestSpec& plan, const TransferProgress& progress);

    // Sends once, then again at once while the answer is 28 or 400, at most
    // limit more times; the last answer is returned.
    static Response withRetry(int limit, const std::function<Response()>& send);
    // withRetry for a body read from plan's provider: every try's body starts
    // at the provider's position before the first.
    static Response withRewind(int limit, const HttpRequestSpec& plan, const std::function<Response()>& send);
    static Response getWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response postWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response postFormWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress);
    static Response putWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress);

    // Letters, digits and -._~ stay; every other byte becomes %XX.
    static std::string escape(const std::string& text);
    // name=value pairs in name order, both escaped, joined with "&".
    static std::string buildQuery(const std::map<std::string, std::string>& params);
    static std::string toDecimal(uint64_t value);
    static std::map<std::string, std::string> parseHeaders(const std::string& text);

    // libcurl's progress callback of every exchange (user: the exchange's
    // context): 1 (abort) once the cancel flag is set, else it reports the
    // position reached in the media file being sent and answers 0.
    static int onTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // libcurl's read callback of a body or file part (user: the exchange's context): the provider's
    // next bytes, 0 at its end or without one, and an abort once the cancel flag is set.
    static size_t readBody(char* buffer, size_t size, size_t count, void* user);
};

}  // namespace http

// The text with access and refresh tokens, client secrets and bearer
// credentials replaced by "***", for log lines.
std::string maskSecrets(const std::string& text);

}  // namespace kxshare
