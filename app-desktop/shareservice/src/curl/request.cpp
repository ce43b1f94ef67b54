#include "curl/request.h"

#include <curl/curl.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <regex>

#include <cjson/cJSON.h>

#include "app-desktop/shareservice/media_file.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "curl/data_provider.h"
#include "quicktime/file_io.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

using http::HttpRequestSpec;
using http::TransferProgress;

namespace {

bool initCurlOnce() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

struct CurlHandleDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// What the body and progress callbacks of one exchange see.
struct ExchangeContext {
    IDataProvider* provider = nullptr;
    const TransferProgress* progress = nullptr;
};

bool cancelled(const TransferProgress* progress) {
    return progress && progress->cancelFlag && progress->cancelFlag->load();
}

// Rewinding would need the body's first byte again; a provider cannot promise
// that, so a redirect or authentication round that needs it fails instead.
int seekBody(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

size_t appendText(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string trimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Builds the multipart form; false when libcurl refuses a part.
bool buildForm(CURL* h, curl_mime* form, const HttpRequestSpec& plan,
               const std::map<std::string, std::string>& fields, ExchangeContext* ctx) {
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        if (!part || curl_mime_name(part, name.c_str()) != CURLE_OK)
            return false;
        const int64_t size = ctx->provider ? ctx->provider->size() : 0;
        // Only the field the destination names may become the file part: a
        // user's text that starts with "@" (a title, a description) goes as
        // text and never turns the streamed file into its value.
        const bool filePart = name == plan.fileField && value.size() > 1 && value[0] == '@' && size != 0;
        if (filePart) {
            const curl_off_t length = size < 0 ? 0 : size;
            if (curl_mime_filename(part, value.c_str() + 1) != CURLE_OK ||
                curl_mime_type(part, "application/octet-stream") != CURLE_OK ||
                curl_mime_data_cb(part, length, http::Request::readBody, seekBody, nullptr, ctx) != CURLE_OK)
                return false;
        } else if (curl_mime_data(part, value.data(), value.size()) != CURLE_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace http {

size_t Request::readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<ExchangeContext*>(user);
    // libcurl may read a large body many times between two progress calls; a
    // cancel stops the reading here rather than after the chunk has gone out.
    if (cancelled(ctx->progress))
        return CURL_READFUNC_ABORT;
    return ctx->provider ? ctx->provider->read(buffer, size, count) : 0;
}

int Request::onTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ctx = static_cast<ExchangeContext*>(user);
    if (cancelled(ctx->progress))
        return 1;
    if (ctx->progress && ctx->progress->file) {
        MediaFile& file = *ctx->progress->file;
        if (file.isUploadFileOpen() || file.openForUpload() == 0) {
            auto reader = file.getUploadFile();
            const uint64_t position = reader ? reader->Tell() : 0;
            file.reportUploadProgress(position);
            file.setBytesUploaded(position);
        }
    }
    return 0;
}

bool Response::isOAuthException() const {
    if (responseCode != 400)
        return false;
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    bool result = false;
    if (cJSON_IsObject(root)) {
        const cJSON* error = cJSON_GetObjectItemCaseSensitive(root, "error");
        const cJSON* type = cJSON_IsObject(error) ? cJSON_GetObjectItemCaseSensitive(error, "type") : nullptr;
        result = cJSON_IsString(type) && std::string(type->valuestring) == "OAuthException";
    }
    cJSON_Delete(root);
    return result;
}

std::string Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsNoCase(key, name))
            return value;
    return std::string();
}

Response Request::perform(const HttpRequestSpec& plan, const std::string& method, const std::string& postFields,
                          const std::vector<std::string>& headerLines, IDataProvider* provider,
                          const TransferProgress& progress, const std::map<std::string, std::string>& formFields) {
    Response response;
    if (!initCurlOnce()) {
        response.responseCode = CURLE_FAILED_INIT;
        return response;
    }
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        response.responseCode = CURLE_FAILED_INIT;
        return response;
    }
    CURL* h = handle.get();
    const RequestOptions& o = plan.options;
    ExchangeContext ctx{provider, &progress};

    curl_easy_setopt(h, CURLOPT_URL, plan.url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The requests carry tokens, and their URLs and redirects partly come
    // from the sites' answers: https only and a bounded redirect chain, so a
    // token never goes in the clear or to another scheme. The stall limit
    // ends a transfer that stopped moving (28, retried like a time-out)
    // instead of blocking the destination's worker for good; it sets no
    // overall time-out. A CA file is given only where one is configured.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.maxRedirects);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!o.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, o.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedLimit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, o.lowSpeedTimeSeconds);

    std::unique_ptr<curl_mime, CurlMimeDeleter> form;
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postFields.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, postFields.c_str());
        if (!formFields.empty()) {
            form.reset(curl_mime_init(h));
            if (!form || !buildForm(h, form.get(), plan, formFields, &ctx)) {
                response.responseCode = CURLE_OUT_OF_MEMORY;
                return response;
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
        }
    } else if (method == "PUT") {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    } else if (method == "DELETE") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        assert(method == "GET");
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    // Exactly the caller's lines; a failed append leaves the list as it was.
    curl_slist* list = nullptr;
    for (const std::string& line : headerLines) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (!longer)
            break;
        list = longer;
    }
    std::unique_ptr<curl_slist, CurlListDeleter> headerList(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    // A form carries its own body; other methods stream the provider.
    if (provider && !form) {
        const int64_t size = provider->size();
        if (size != 0) {
            curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
            curl_easy_setopt(h, CURLOPT_READDATA, &ctx);
            curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekBody);
            curl_easy_setopt(h, CURLOPT_SEEKDATA, &ctx);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? 0 : size));
        }
    }

    std::string headerText;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendText);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendText);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onTransferProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.responseCode = rc == CURLE_OK ? status : static_cast<long>(rc);
    response.headers = parseHeaders(headerText);
    // A failed exchange is logged (masked): the callers turn the answer into
    // an upload error code, which would hide which address failed and why.
    if (rc != CURLE_OK)
        KX_LOG_INFO("Request::perform: %s %s failed: %s (%d)\n", method.c_str(), maskSecrets(plan.url).c_str(),
                    curl_easy_strerror(rc), static_cast<int>(rc));
    else if (!response.isSuccess())
        KX_LOG_INFO("Request::perform: %s %s answered %ld: %.512s\n", method.c_str(), maskSecrets(plan.url).c_str(),
                    status, maskSecrets(response.body).c_str());
    return response;
}

Response Request::get(const HttpRequestSpec& plan, const TransferProgress& progress) {
    StringProvider body(plan.body);
    return perform(plan, "GET", std::string(), plan.headers, &body, progress, {});
}

Response Request::post(const HttpRequestSpec& plan, const TransferProgress& progress) {
    return perform(plan, "POST", plan.body, plan.headers, nullptr, progress, {});
}

Response Request::postForm(const HttpRequestSpec& plan, const TransferProgress& progress) {
    return perform(plan, "POST", std::string(), plan.headers, plan.provider, progress, plan.formFields);
}

Response Request::put(const HttpRequestSpec& plan, const TransferProgress& progress) {
    return perform(plan, "PUT", std::string(), plan.headers, plan.provider ? plan.provider : &nullProvider(),
                   progress, {});
}

Response Request::del(const HttpRequestSpec& plan, const TransferProgress& progress) {
    return perform(plan, "DELETE", std::string(), plan.headers, nullptr, progress, {});
}

Response Request::withRetry(int limit, const std::function<Response()>& send) {
    Response response = send();
    for (int repeats = 0; repeats < limit && (response.responseCode == 28 || response.responseCode == 400);
         ++repeats)
        response = send();
    return response;
}

Response Request::getWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress) {
    return withRetry(limit, [&] { return get(plan, progress); });
}

Response Request::postWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress) {
    return withRetry(limit, [&] { return post(plan, progress); });
}

Response Request::withRewind(int limit, const HttpRequestSpec& plan, const std::function<Response()>& send) {
    // A failed try has read part of the body, or all of it, from the provider:
    // each try starts again at the offset the first one started at.
    IDataProvider* provider = plan.provider;
    const int64_t start = provider ? provider->position() : -1;
    bool first = true;
    return withRetry(limit, [&] {
        if (!first && start >= 0)
            provider->seek(start);
        first = false;
        return send();
    });
}

Response Request::postFormWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress) {
    return withRewind(limit, plan, [&] { return postForm(plan, progress); });
}

Response Request::putWithRetry(int limit, const HttpRequestSpec& plan, const TransferProgress& progress) {
    return withRewind(limit, plan, [&] { return put(plan, progress); });
}

std::string Request::escape(const std::string& text) {
    char* encoded = nullptr;
    if (kxsdk_url_encode_string(&encoded, text.c_str()) != 0 || !encoded)
        return std::string();
    std::string result(encoded);
    kxsdk_free(encoded);
    return result;
}

std::string Request::buildQuery(const std::map<std::string, std::string>& params) {
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty())
            query += '&';
        query += escape(name) + "=" + escape(value);
    }
    return query;
}

std::string Request::toDecimal(uint64_t value) { return std::to_string(value); }

std::map<std::string, std::string> Request::parseHeaders(const std::string& text) {
    std::map<std::string, std::string> headers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string value = line.substr(colon + 1);
        // The carriage return ends the line; a last line that has none
        // keeps its last character.
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        headers[line.substr(0, colon)] = trimBlanks(value);
    }
    return headers;
}

}  // namespace http

std::string maskSecrets(const std::string& text) {
    static const std::regex kQuery("((?:access_token|refresh_token|client_secret|upload_id)=)[^&\\s\"]*");
    static const std::regex kJson("(\"(?:access_token|refresh_token|client_secret)\"\\s*:\\s*\")[^\"]*");
    static const std::regex kBearer("(Bearer\\s+)[^\\s\"]+");
    std::string out = std::regex_replace(text, kQuery, "$1***");
    out = std::regex_replace(out, kJson, "$1***");
    return std::regex_replace(out, kBearer, "$1***");
}

}  // namespace kxshare
