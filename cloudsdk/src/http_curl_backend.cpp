#include <curl/curl.h>
#include <strings.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cloudsdk/kxsdk_http.h"
#include "http_private.h"
#include "sdk_private.h"

namespace {

struct FormPart {
    bool file = false;
    std::string name, fileName, contentType;
    const char* contents = nullptr;  // the caller's, read at perform time
    void* stream = nullptr;
    long length = 0;
};

}  // namespace

struct kxsdk_http_request {
    CURL* curl = nullptr;
    std::string url;
    bool hasUrl = false;
    int32_t type = KXSDK_REQUEST_GET;
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    std::vector<FormPart> parts;
    curl_read_callback readFunction = nullptr;
    char error[CURL_ERROR_SIZE] = {0};
};

namespace {

#define BLOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_TRANSPORT, level, fmt, ##__VA_ARGS__)

enum class Kind { Pointer, Long, OffT, Flag, HostFlag, PositiveElse, Capture };

struct OptionRow {
    int option;
    CURLoption curl;
    Kind kind;
    long fallback;  // PositiveElse: used when the value is not above 0
};

// The back-end's option numbers, mapped to current libcurl options.
// CURLOPT_PROGRESSFUNCTION and CURLOPT_PROGRESSDATA are deprecated: their
// xferinfo successors serve 107 and 110 (callers pass the xferinfo signature).
// CURLOPT_RESUME_FROM and CURLOPT_INFILESIZE take a long; their _LARGE forms
// take a curl_off_t, so 120 and 121 carry any file size whatever long's width.
const OptionRow kOptions[] = {
    {KXSDK_OPT_WRITE_FUNCTION, CURLOPT_WRITEFUNCTION, Kind::Pointer, 0},
    {KXSDK_OPT_READ_FUNCTION, CURLOPT_READFUNCTION, Kind::Pointer, 0},
    {KXSDK_OPT_PROGRESS_FUNCTION, CURLOPT_XFERINFOFUNCTION, Kind::Pointer, 0},
    {KXSDK_OPT_READ_DATA, CURLOPT_READDATA, Kind::Pointer, 0},
    {KXSDK_OPT_WRITE_DATA, CURLOPT_WRITEDATA, Kind::Pointer, 0},
    {KXSDK_OPT_PROGRESS_DATA, CURLOPT_XFERINFODATA, Kind::Pointer, 0},
    {KXSDK_OPT_POST_SIZE, CURLOPT_POSTFIELDSIZE, Kind::Long, 0},
    {KXSDK_OPT_VERBOSE, CURLOPT_VERBOSE, Kind::Long, 0},
    {KXSDK_OPT_USER_AGENT, CURLOPT_USERAGENT, Kind::Pointer, 0},
    {KXSDK_OPT_VERIFY_PEER, CURLOPT_SSL_VERIFYPEER, Kind::Flag, 0},
    {KXSDK_OPT_VERIFY_HOST, CURLOPT_SSL_VERIFYHOST, Kind::HostFlag, 0},
    {KXSDK_OPT_POST_SIZE_LARGE, CURLOPT_POSTFIELDSIZE_LARGE, Kind::OffT, 0},
    {KXSDK_OPT_CUSTOM_REQUEST, CURLOPT_CUSTOMREQUEST, Kind::Pointer, 0},
    {KXSDK_OPT_LOW_SPEED_LIMIT, CURLOPT_LOW_SPEED_LIMIT, Kind::PositiveElse, 100},
    {KXSDK_OPT_LOW_SPEED_TIME, CURLOPT_LOW_SPEED_TIME, Kind::PositiveElse, 300},
    {KXSDK_OPT_RESUME_FROM, CURLOPT_RESUME_FROM_LARGE, Kind::OffT, 0},
    {KXSDK_OPT_FILE_SIZE, CURLOPT_INFILESIZE_LARGE, Kind::OffT, 0},
    {KXSDK_OPT_CONNECT_TIMEOUT, CURLOPT_CONNECTTIMEOUT, Kind::PositiveElse, 300},
    {KXSDK_OPT_STDERR, CURLOPT_STDERR, Kind::Pointer, 0},
    {KXSDK_OPT_HEADER_CAPTURE, CURLOPT_HEADERDATA, Kind::Capture, 0},
    {KXSDK_OPT_CA_PATH, CURLOPT_CAPATH, Kind::Pointer, 0},
    {KXSDK_OPT_CLIENT_CERT, CURLOPT_SSLCERT, Kind::Pointer, 0},
    {KXSDK_OPT_CLIENT_CERT_TYPE, CURLOPT_SSLCERTTYPE, Kind::Pointer, 0},
    {KXSDK_OPT_CLIENT_KEY, CURLOPT_SSLKEY, Kind::Pointer, 0},
    {KXSDK_OPT_CLIENT_KEY_TYPE, CURLOPT_SSLKEYTYPE, Kind::Pointer, 0},
    {KXSDK_OPT_KEY_PASSWORD, CURLOPT_KEYPASSWD, Kind::Pointer, 0},
    {KXSDK_OPT_CA_BUNDLE, CURLOPT_CAINFO, Kind::Pointer, 0},
    {KXSDK_OPT_NO_BODY, CURLOPT_NOBODY, Kind::Long, 0},
    {KXSDK_OPT_HEADER, CURLOPT_HEADER, Kind::Long, 0},
};

// Header lines whose values are secrets; libcurl's trace shows them masked.
bool secretHeader(const std::string& line) {
    static const char* const kNames[] = {"authorization:", "proxy-authorization:", "device-access-token:", "cookie:",
                                         "set-cookie:"};
    for (const char* name : kNames)
        if (strncasecmp(line.c_str(), name, std::strlen(name)) == 0)
            return true;
    return false;
}

// libcurl's trace, written to the SDK log: header lines with secret values
// masked, informational text, and never a body or TLS data.
int traceToLog(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* mark = type == CURLINFO_HEADER_OUT ? "> " : type == CURLINFO_HEADER_IN ? "< " : "* ";
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    const std::string block(data, size);
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        std::string line = block.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (type != CURLINFO_TEXT && secretHeader(line))
            line = line.substr(0, line.find(':') + 1) + " **********";
        if (!line.empty())
            BLOG(KXSDK_LEVEL_RESPONSE, "curl: %s%s", mark, line.c_str());
        start = end + 1;
    }
    return 0;
}

size_t freadCallback(char* buffer, size_t size, size_t count, void* stream) {
    return std::fread(buffer, size, count, static_cast<FILE*>(stream));
}

int applyRequestType(kxsdk_http_request* r) {
    switch (r->type) {
    case KXSDK_REQUEST_GET: return curl_easy_setopt(r->curl, CURLOPT_HTTPGET, 1L);
    case KXSDK_REQUEST_HEAD: return curl_easy_setopt(r->curl, CURLOPT_NOBODY, 1L);
    case KXSDK_REQUEST_POST: return curl_easy_setopt(r->curl, CURLOPT_POST, 1L);
    // CURLOPT_PUT is deprecated; CURLOPT_UPLOAD is the same PUT. A form goes
    // with CURLOPT_MIMEPOST, as CURLOPT_HTTPPOST and its form calls are deprecated.
    case KXSDK_REQUEST_PUT:
    case KXSDK_REQUEST_UPLOAD: return curl_easy_setopt(r->curl, CURLOPT_UPLOAD, 1L);
    case KXSDK_REQUEST_DELETE: return curl_easy_setopt(r->curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    case KXSDK_REQUEST_FORM_POST: return curl_easy_setopt(r->curl, CURLOPT_MIMEPOST, r->form);
    default:
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error request_type (%d) not recognized, continuing", "http_request_perform",
             r->type);
        return CURLE_OK;
    }
}

int buildForm(kxsdk_http_request* r) {
    curl_mime_free(r->form);
    r->form = curl_mime_init(r->curl);
    if (!r->form)
        return CURLE_OUT_OF_MEMORY;
    for (const FormPart& p : r->parts) {
        curl_mimepart* part = curl_mime_addpart(r->form);
        if (!part)
            return CURLE_OUT_OF_MEMORY;
        int rc = curl_mime_name(part, p.name.c_str());
        if (rc == CURLE_OK && !p.file)
            rc = curl_mime_data(part, p.contents, size_t(p.length));
        if (rc == CURLE_OK && p.file) {
            rc = curl_mime_filename(part, p.fileName.c_str());
            if (rc == CURLE_OK && !p.contentType.empty())
                rc = curl_mime_type(part, p.contentType.c_str());
            if (rc == CURLE_OK)
                rc = curl_mime_data_cb(part, curl_off_t(p.length), r->readFunction ? r->readFunction : freadCallback,
                                       nullptr, nullptr, p.stream);
        }
        if (rc != CURLE_OK)
            return rc;
    }
    return CURLE_OK;
}

// libcurl's own words for a failed transfer, on a line of their own: the
// numeric code alone does not tell a refused certificate from a name that did
// not resolve or a proxy that said no.
void logCurlError(const char* fn, const char* error) {
    if (error && *error)
        BLOG(KXSDK_LEVEL_ERROR, "%s: %s", fn, error);
}

}  // namespace

const kxsdk_http_backend* kxsdk_http_curl_backend(void) {
    static const kxsdk_http_backend backend = {
        kxsdk_morvane_http_request_create_curl,  kxsdk_morvane_http_request_destroy_curl,
        kxsdk_morvane_http_request_setopt_curl,  kxsdk_morvane_http_request_getinfo_curl,
        kxsdk_morvane_http_request_formadd_curl, kxsdk_morvane_http_request_escape_curl,
        kxsdk_morvane_http_request_perform_curl,
    };
    return &backend;
}

kxsdk_http_request* kxsdk_morvane_http_request_create_curl(void) {
    // Once per process, whichever thread sends the first request.
    static std::once_flag once;
    static CURLcode initResult = CURLE_OK;
    std::call_once(once, [] { initResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initResult != CURLE_OK)
        return nullptr;
    auto* r = new (std::nothrow) kxsdk_http_request();
    if (!r)
        return nullptr;
    r->curl = curl_easy_init();
    if (!r->curl) {
        delete r;
        return nullptr;
    }
    // Threads of a service must not get signals from name look-ups.
    curl_easy_setopt(r->curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(r->curl, CURLOPT_ERRORBUFFER, r->error);
    // Installed always, so that even a verbose request never prints a bearer.
    curl_easy_setopt(r->curl, CURLOPT_DEBUGFUNCTION, traceToLog);
    return r;
}

int kxsdk_morvane_http_request_destroy_curl(kxsdk_http_request* r) {
    if (!r)
        return KXSDK_ERR_PARAM;
    curl_easy_cleanup(r->curl);
    curl_mime_free(r->form);
    curl_slist_free_all(r->headers);
    delete r;
    return KXSDK_OK;
}

int kxsdk_morvane_http_request_setopt_curl(kxsdk_http_request* r, int option, void* value) {
    if (!r) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: req is NULL!", "http_request_setopt");
        return KXSDK_ERR_PARAM;
    }
    BLOG(KXSDK_LEVEL_TRACE, "http_request_setopt(%p,%d,%p)", static_cast<void*>(r), option, value);
    const long number = long(reinterpret_cast<intptr_t>(value));
    switch (option) {
    case KXSDK_OPT_REQUEST_TYPE:
        r->type = int32_t(number);
        return KXSDK_OK;
    case KXSDK_OPT_URL:
        if (!value)
            return KXSDK_ERR_PARAM;
        try {
            r->url = static_cast<const char*>(value);
        } catch (const std::bad_alloc&) {
            BLOG(KXSDK_LEVEL_ERROR, "%s: out of mem", "http_request_setopt");
            return KXSDK_ERR_ALLOC;
        }
        r->hasUrl = true;
        return KXSDK_OK;
    case KXSDK_OPT_HEADER_LINE: {
        const char* line = static_cast<const char*>(value);
        if (!line)
            return KXSDK_ERR_PARAM;
        // A line break would let the data end the header and start another.
        if (kxsdk::holdsLineBreak(line)) {
            BLOG(KXSDK_LEVEL_ERROR, "http_request_setopt(%p, %d) ERROR header line holds a line break",
                 static_cast<void*>(r), option);
            return KXSDK_ERR_PARAM;
        }
        curl_slist* grown = curl_slist_append(r->headers, line);
        if (!grown) {
            // The line itself stays out of the log: it may be the bearer line.
            BLOG(KXSDK_LEVEL_ERROR, "%s: opt %d curl_slist_append error", "http_request_setopt", option);
            return KXSDK_ERR_GENERAL;
        }
        r->headers = grown;
        return KXSDK_OK;
    }
    default: break;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& o : kOptions)
        if (o.option == option)
            row = &o;
    if (!row) {
        BLOG(KXSDK_LEVEL_ERROR, "http_request_setopt(%p, %d, %p) ERROR invalid option", static_cast<void*>(r), option,
             value);
        return KXSDK_ERR_PARAM;
    }
    // A line break in the User-Agent would end its header and start another,
    // as in a header line.
    if (option == KXSDK_OPT_USER_AGENT && value && kxsdk::holdsLineBreak(static_cast<const char*>(value)))
        return KXSDK_ERR_PARAM;
    if (option == KXSDK_OPT_READ_FUNCTION)
        r->readFunction = reinterpret_cast<curl_read_callback>(value);
    CURLcode rc = CURLE_OK;
    switch (row->kind) {
    case Kind::Pointer: rc = curl_easy_setopt(r->curl, row->curl, value); break;
    case Kind::Long: rc = curl_easy_setopt(r->curl, row->curl, number); break;
    case Kind::OffT: rc = curl_easy_setopt(r->curl, row->curl, curl_off_t(reinterpret_cast<intptr_t>(value))); break;
    case Kind::Flag: rc = curl_easy_setopt(r->curl, row->curl, number ? 1L : 0L); break;
    case Kind::HostFlag: rc = curl_easy_setopt(r->curl, row->curl, number ? 2L : 0L); break;
    case Kind::PositiveElse: rc = curl_easy_setopt(r->curl, row->curl, number > 0 ? number : row->fallback); break;
    case Kind::Capture:
        rc = curl_easy_setopt(r->curl, CURLOPT_HEADERDATA, value);
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(r->curl, CURLOPT_HEADERFUNCTION,
                                  value ? kxsdk::http_header_capture_callback : static_cast<curl_write_callback>(nullptr));
        break;
    }
    if (rc == CURLE_OK && option == KXSDK_OPT_PROGRESS_FUNCTION)
        rc = curl_easy_setopt(r->curl, CURLOPT_NOPROGRESS, 0L);
    if (rc != CURLE_OK) {
        // Pointers are written with %p (glibc prints them as 0x...): %x would
        // cut a 64-bit pointer and is undefined for one.
        BLOG(KXSDK_LEVEL_ERROR, "%s: %d curl_easy_setopt opt %d, curl error %d val(%p)", "http_request_setopt",
             __LINE__, option, int(rc), value);
        return KXSDK_ERR_GENERAL;
    }
    return KXSDK_OK;
}

int kxsdk_morvane_http_request_getinfo_curl(kxsdk_http_request* r, int info, void* out) {
    if (!r) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error req == NULL", "http_request_getinfo");
        return KXSDK_ERR_PARAM;
    }
    CURLINFO which;
    if (info == KXSDK_INFO_EFFECTIVE_URL)
        which = CURLINFO_EFFECTIVE_URL;
    else if (info == KXSDK_INFO_RESPONSE_CODE)
        which = CURLINFO_RESPONSE_CODE;
    else {
        BLOG(KXSDK_LEVEL_ERROR, "http_request_getinfo(%p,%d,%p) ERROR invalid parameter", static_cast<void*>(r), info,
             out);
        return KXSDK_ERR_PARAM;
    }
    if (!out)
        return KXSDK_ERR_PARAM;
    const CURLcode rc = curl_easy_getinfo(r->curl, which, out);
    if (rc != CURLE_OK) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error curl_easy_getinfo %d info %d val (%p)", "http_request_getinfo", int(rc),
             info, out);
        return KXSDK_ERR_GENERAL;
    }
    return KXSDK_OK;
}

// Only records the part: the option numbers are those of CURLFORM_COPYNAME and
// CURLFORM_FILENAME, but libcurl's form call is deprecated, so the MIME form is
// assembled in perform (buildForm, curl_mime_name and curl_mime_filename),
// where a libcurl failure is logged as a request-type failure. A name part
// without contents would send bytes from a null pointer, so it is refused here.
int kxsdk_morvane_http_request_formadd_curl(kxsdk_http_request* r, int option, ...) {
    if (!r)
        return KXSDK_ERR_PARAM;
    FormPart part;
    va_list args;
    va_start(args, option);
    // Values alternate with option numbers that only libcurl's old form call needed.
    auto skipOption = [&] { (void)va_arg(args, int); };
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    if (option == KXSDK_FORM_COPYNAME) {
        part.name = text(va_arg(args, const char*));
        skipOption();
        part.contents = va_arg(args, const char*);
        skipOption();
        part.length = va_arg(args, long);
    } else if (option == KXSDK_FORM_FILENAME) {
        part.file = true;
        part.fileName = text(va_arg(args, const char*));
        skipOption();
        part.stream = va_arg(args, void*);
        skipOption();
        part.name = text(va_arg(args, const char*));
        skipOption();
        part.length = va_arg(args, long);
        skipOption();
        part.contentType = text(va_arg(args, const char*));
    } else {
        va_end(args);
        BLOG(KXSDK_LEVEL_ERROR, "http_request_formadd(%p) ERROR bad option", static_cast<void*>(r));
        return KXSDK_ERR_PARAM;
    }
    va_end(args);
    if (!part.file && !part.contents)
        return KXSDK_ERR_PARAM;
    r->parts.push_back(std::move(part));
    return KXSDK_OK;
}

char* kxsdk_morvane_http_request_escape_curl(kxsdk_http_request* r, const char* text, int length) {
    if (!r || !text)
        return nullptr;
    char* escaped = curl_easy_escape(r->curl, text, length);
    char* copy = kxsdk::copyText(escaped);
    curl_free(escaped);
    return copy;
}

int kxsdk_morvane_http_request_perform_curl(kxsdk_http_request* r) {
    static const char* fn = "http_request_perform";
    if (!r || !r->hasUrl)
        return KXSDK_ERR_PARAM;
    CURLcode rc = curl_easy_setopt(r->curl, CURLOPT_HTTPHEADER, r->headers);
    if (rc != CURLE_OK) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: curl_easy_setopt curl error %d req->curl_headers(%p)", fn, int(rc),
             static_cast<void*>(r->headers));
        return KXSDK_ERR_GENERAL;
    }
    if (r->type == KXSDK_REQUEST_FORM_POST)
        rc = CURLcode(buildForm(r));
    if (rc == CURLE_OK)
        rc = CURLcode(applyRequestType(r));
    if (rc != CURLE_OK) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error setting request type, curl_easy_setopt error %d request_type (%d)", fn,
             int(rc), r->type);
        return KXSDK_ERR_GENERAL;
    }
    rc = curl_easy_setopt(r->curl, CURLOPT_URL, r->url.c_str());
    if (rc != CURLE_OK) {
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error setting URL error %d url (%s)", fn, int(rc), r->url.c_str());
        return KXSDK_ERR_GENERAL;
    }
    r->error[0] = '\0';
    rc = curl_easy_perform(r->curl);
    switch (rc) {
    case CURLE_OK: return KXSDK_OK;
    case CURLE_OPERATION_TIMEDOUT:
        BLOG(KXSDK_LEVEL_ERROR, "http_request_perform() ERROR network timeout");
        return KXSDK_ERR_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK: return KXSDK_ERR_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error connection reset %d", fn, int(rc));
        logCurlError(fn, r->error);
        return KXSDK_ERR_CONNECTION_RESET;
    default:
        BLOG(KXSDK_LEVEL_ERROR, "%s: Error curl_easy_perform error (%d)", fn, int(rc));
        logCurlError(fn, r->error);
        return KXSDK_ERR_GENERAL;
    }
}
