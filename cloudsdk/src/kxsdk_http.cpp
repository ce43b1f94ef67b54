/*
 * Carries the SDK's HTTP calls from the public C functions to a pluggable back-end. The verb
 * functions pack their arguments into a Call; transport checks it, snapshots the settings, lets
 * exchange run one request and maps the status to an SDK code. On a 401 it may renew the token and
 * send the call once more through http_retry. Direct part uploads skip that path and use
 * uploadDirect. Bodies flow through the read callbacks on the way out and the response callback on
 * the way in. The back-end gets raw pointers to stack objects, so these must outlive
 * request_perform.
 */
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "http_private.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace kxsdk {
namespace {

#define TLOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_TRANSPORT, level, fmt, ##__VA_ARGS__)

// The values index kVerbs and are range-checked against kVerbCount in http_retry, so a new verb
// needs its row at the same position and a higher count.
enum class Verb { Post, PostFile, Put, Delete, Get, Head };

// What differs between the six verbs.
struct VerbInfo {
    // The trace name starts most log lines of a call; the function name appears in the timing
    // line.
    const char* trace;     // "http_get"
    const char* function;  // "kxsdk_http_get"
    int requestType;
    // Sent as a complete header line when the caller's list holds no line of the same kind.
    const char* defaultHeader;
    const char* defaultKind;  // a caller's line holding this suppresses the default
    bool partialContentOk;    // 206 is success
    bool retries;             // renews and retries on 401 when asked
    bool capturesHeaders;
    bool readsBody;
};

// Rows stand in the order of Verb. A streamed file is not retried, since reading it lowers its
// remaining count and a second send would start where the first stopped.
const VerbInfo kVerbs[] = {
    {"http_post", "kxsdk_http_post", KXSDK_REQUEST_POST, "Content-Type: application/json", "Content-Type:", false,
     true, true, true},
    {"http_post_file", "kxsdk_http_post_file", KXSDK_REQUEST_POST,
     "Content-Type: application/octet-stream; charset=UTF-8", "Content-Type:", false, false, false, true},
    {"http_put", "kxsdk_http_put", KXSDK_REQUEST_PUT, "Content-Type: application/json", "Content-Type:", false, true,
     true, true},
    {"http_delete", "kxsdk_http_delete", KXSDK_REQUEST_DELETE, "Accept: application/json", "Accept:", false, true,
     false, true},
    {"http_get", "kxsdk_http_get", KXSDK_REQUEST_GET, "Accept: application/json", "Accept:", true, true, true, true},
    {"http_head", "kxsdk_http_head", KXSDK_REQUEST_HEAD, "Accept: application/json", "Accept:", false, false, true,
     false},
};

// Statuses that have a code of their own. Those mapped to 0 count as success; a status not listed
// becomes KXSDK_ERR_HTTP in mapStatus.
const struct {
    int status;
    int code;
} kStatusCodes[] = {
    {200, 0},    {201, 0},    {202, 0},    {204, 0},    {301, -59},  {304, -60},  {307, -61},
    {308, -62},  {400, -63},  {401, KXSDK_ERR_UNAUTHORIZED},          {403, KXSDK_ERR_FORBIDDEN},
    {404, KXSDK_ERR_NOT_FOUND},           {405, -64},  {406, -65},  {408, -66},  {409, -67},
    {410, -68},  {415, -69},  {422, -70},  {429, -71},  {431, -72},  {500, -73},  {501, -74},
    {502, -75},  {504, -76},
};

// For example, 206 is success for a GET, but for a POST it is in no row and gives KXSDK_ERR_HTTP.
// A 401 gives KXSDK_ERR_UNAUTHORIZED whether or not a retry follows.
int mapStatus(int status, bool partialContentOk) {
    if (status == 206 && partialContentOk)
        return KXSDK_OK;
    for (const auto& row : kStatusCodes)
        if (row.status == status)
            return row.code;
    return KXSDK_ERR_HTTP;
}

// One call's arguments, all borrowed from the caller for the length of the call. The public
// functions fill it by position, so a field inserted in the middle shifts the values after it; add
// new ones at the end with a default, as shouldAbort has.
struct Call {
    Verb verb;
    kxsdk_morvane_settings* settings;
    const char* url;
    const char* body;
    uint32_t bodyLength;
    gtl_value* headers;
    kxsdk_http_file_source* file;
    // May be null on entry; transport then points its own copy at a local int, so exchange can
    // write through it unchecked.
    int* status;
    kxsdk_http_response_callback callback;
    void* user;
    bool retry;
    // List that receives the response header lines; null when the caller wants none.
    gtl_value* capture;
    bool auth;
    int (*shouldAbort)(void*) = nullptr;  // non-zero ends the transfer, also while it stalls
    void* abortUser = nullptr;
};

// The write target handed to libcurl.
struct ResponseRecord {
    void* user;
    kxsdk_http_response_callback callback;
};

// Adapts libcurl's four-argument write function to the SDK's five-argument callback, passing 0 as
// the reset argument. The callback's return value goes back to libcurl, which fails the transfer
// when it differs from size * count.
size_t kxsdk_http_response_callback_helper(char* data, size_t size, size_t count, void* record) {
    auto* r = static_cast<ResponseRecord*>(record);
    if (!r || !r->callback) {
        TLOG(KXSDK_LEVEL_ERROR,
             "%s: Error, callback not set! contents (%p) size*nmemb (%d) userp (%p) userp->userp (%p) "
             "userp->user_callback (%p)",
             "kxsdk_http_response_callback_helper", static_cast<void*>(data), int(size * count), record,
             r ? r->user : nullptr, r ? reinterpret_cast<void*>(r->callback) : nullptr);
        // Claims the bytes as consumed, so that a missing callback drops the body instead of
        // failing the transfer.
        return size * count;
    }
    return r->callback(data, size, count, r->user, 0);
}

// Which kinds of line the caller's list already holds (case-sensitive, anywhere in a line).
struct CallerHeaders {
    bool contentType = false, accept = false, bearer = false, userAgent = false;
};

using Backend = kxsdk_http_backend;

// The option call takes a plain void* for every kind of value, so constness is cast away here in
// one place.
int setPointer(const Backend& b, kxsdk_http_request* r, int option, const void* value) {
    return b.request_setopt(r, option, const_cast<void*>(value));
}

// The number travels inside the pointer argument itself: 300 arrives as the address 0x12c and the
// curl back-end casts it back. Nothing is ever read through that pointer.
int setNumber(const Backend& b, kxsdk_http_request* r, int option, int64_t value) {
    return b.request_setopt(r, option, reinterpret_cast<void*>(intptr_t(value)));
}

// Passes the caller's header lines on and notes which kinds they contain, so that exchange knows
// which default lines to leave out. A null or non-list value counts as no headers; items that are
// not strings are skipped. The first refused line ends the walk with its error.
int http_add_request_headers(const Backend& b, kxsdk_http_request* r, gtl_value* list, CallerHeaders* found) {
    if (!list || list->type != GTL_LIST || !list->data.list)
        return KXSDK_OK;
    for (gtl_node* n = list->data.list->first; n; n = n->next) {
        auto* item = static_cast<gtl_value*>(n->item);
        if (!item || item->type != GTL_STRING || !item->data.s)
            continue;
        const char* line = item->data.s;
        // The flags are or-ed, so a later line cannot clear what an earlier one set.
        found->contentType |= std::strstr(line, "Content-Type:") != nullptr;
        found->accept |= std::strstr(line, "Accept:") != nullptr;
        found->bearer |= std::strstr(line, "Authorization: Bearer ") != nullptr;
        found->userAgent |= std::strstr(line, "User-Agent:") != nullptr;
        const int rc = setPointer(b, r, KXSDK_OPT_HEADER_LINE, line);
        if (rc != KXSDK_OK)
            return rc;
    }
    return KXSDK_OK;
}

// A trust setting that the back-end refuses stops the request: it must not go
// out under other trust settings than the handle's (another CA store, no
// client certificate).
int set_ssl_settings(const Backend& b, kxsdk_http_request* r, const RequestSettings& s) {
    // The rows refer to the strings inside s without copying them, so this table must not outlive
    // s.
    const struct {
        int option;
        const std::string& value;
    } texts[] = {
        {KXSDK_OPT_CA_PATH, s.caFolder},       {KXSDK_OPT_CA_BUNDLE, s.caBundle},
        {KXSDK_OPT_CLIENT_CERT, s.clientCert}, {KXSDK_OPT_CLIENT_CERT_TYPE, s.certType},
        {KXSDK_OPT_CLIENT_KEY, s.clientKey},   {KXSDK_OPT_CLIENT_KEY_TYPE, s.keyType},
        {KXSDK_OPT_KEY_PASSWORD, s.keyPassphrase},
    };
    for (const auto& t : texts) {
        // An unset text is not passed on, which leaves the back-end's own default in force.
        if (t.value.empty())
            continue;
        const int rc = setPointer(b, r, t.option, t.value.c_str());
        if (rc != KXSDK_OK)
            return rc;
    }
    // The curl back-end turns a non-zero host flag into 2, the value with which libcurl checks the
    // certificate's name, so a plain 1 is enough here. The host flag is not set if the peer flag
    // was refused.
    int rc = setNumber(b, r, KXSDK_OPT_VERIFY_PEER, s.verifyPeer);
    if (rc == KXSDK_OK)
        rc = setNumber(b, r, KXSDK_OPT_VERIFY_HOST, s.verifyHost);
    return rc;
}

// Declared early because transport and http_retry call each other.
int transport(const Call& c);

// libcurl's own trace, when the transport log asks for details. It reaches the
// log through the back-end's debug function, which masks secret header lines,
// never as raw output into the log file.
void http_request_set_debug(const Backend& b, kxsdk_http_request* r) {
    // The result is ignored: a request whose trace cannot be switched on still goes out.
    if (verboseOn())
        setNumber(b, r, KXSDK_OPT_VERBOSE, 1);
}

enum { kVerbCount = 6 };

// Sends the call again as the verb of that index, with no further retry, once
// the response callback has forgotten the refused answer.
int http_retry(int verb, const Call& call, const ResponseRecord* record) {
    // Checked before the cast to Verb, since transport uses the value as an index into kVerbs
    // without a check.
    if (verb < 0 || verb >= kVerbCount)
        return KXSDK_ERR_REFRESH;
    if (!record || !record->callback) {
        TLOG(KXSDK_LEVEL_ERROR,
             "%s: response_cb_helper_struct NULL (%p) or response_cb_helper_struct->usercallback NULL (%p)!",
             "http_retry", static_cast<const void*>(record),
             record ? reinterpret_cast<void*>(record->callback) : nullptr);
        return KXSDK_ERR_GENERAL;
    }
    // The final 1 asks the callback to drop what it gathered. Without it the body of the 401
    // answer would stand in front of the body of the second answer.
    record->callback(nullptr, 0, 0, record->user, 1);
    Call again = call;
    again.verb = Verb(verb);
    // Ends the recursion: a second 401 is returned as KXSDK_ERR_UNAUTHORIZED, so a call is sent at
    // most twice.
    again.retry = false;
    return transport(again);
}

// Lets unique_ptr hand the request back to the back-end that created it, on every return path. It
// keeps only a pointer, so the settings snapshot holding the back-end must be declared before the
// request and so be destroyed after it.
struct RequestDeleter {
    const Backend* backend;
    void operator()(kxsdk_http_request* r) const { backend->request_destroy(r); }
};

// libcurl's transfer-progress hook of an abortable call.
int abortProgress(void* call, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Call* c = static_cast<const Call*>(call);
    return c->shouldAbort(c->abortUser) ? 1 : 0;
}

// Sets up and performs one request; the status of a completed exchange goes to *status.
int exchange(const Call& c, const RequestSettings& s, std::string* refusedToken) {
    const VerbInfo& v = kVerbs[int(c.verb)];
    const Backend& b = s.backend;
    std::unique_ptr<kxsdk_http_request, RequestDeleter> request(b.request_create(), RequestDeleter{&b});
    kxsdk_http_request* r = request.get();
    if (!r) {
        TLOG(KXSDK_LEVEL_ERROR, "%s(%p,%s) ERROR null http_request", v.trace, static_cast<void*>(c.settings), c.url);
        return KXSDK_ERR_GENERAL;
    }
    int rc = set_ssl_settings(b, r, s);
    if (rc != KXSDK_OK) {
        TLOG(KXSDK_LEVEL_ERROR, "set_ssl_settings(%p,%s) ERROR (%d)", static_cast<void*>(c.settings), c.url, rc);
        return rc;
    }
    // Sent even when it is 0 or below; the curl back-end then uses 300 seconds.
    setNumber(b, r, KXSDK_OPT_CONNECT_TIMEOUT, s.connectTimeout);

    CallerHeaders found;
    rc = http_add_request_headers(b, r, c.headers, &found);
    // defaultKind is either "Accept:" or "Content-Type:" in kVerbs, so two flags are enough. A
    // POST with the caller's own "Content-Type: text/plain" therefore gets no JSON line beside it.
    const bool hasDefaultKind = std::strcmp(v.defaultKind, "Accept:") == 0 ? found.accept : found.contentType;
    if (rc == KXSDK_OK && !hasDefaultKind)
        rc = setPointer(b, r, KXSDK_OPT_HEADER_LINE, v.defaultHeader);
    // The bearer goes only to the base URL's origin: a URL the cloud hands out
    // (a download, a pre-authorized part) must not receive the user's token.
    if (rc == KXSDK_OK && c.auth && !s.accessToken.empty() && !found.bearer && sameOrigin(c.url, s.baseUrl.c_str())) {
        // Only a token really put into this request is copied to *refusedToken. After a 401,
        // transport passes it on to the renewal as the token that was turned down.
        std::string line;
        try {
            line = "Authorization: Bearer " + s.accessToken;
            *refusedToken = s.accessToken;
        } catch (const std::bad_alloc&) {
            TLOG(KXSDK_LEVEL_ERROR, "http_post(%p,%s) ERROR oauth string malloc", static_cast<void*>(c.settings),
                 c.url);
            return KXSDK_ERR_GENERAL;
        }
        rc = setPointer(b, r, KXSDK_OPT_HEADER_LINE, line.c_str());
    }
    // A refused line (one holding a line break would have split the request)
    // stops the call and is said here: without the line the request would go
    // out without a header its caller relies on.
    if (rc != KXSDK_OK) {
        TLOG(KXSDK_LEVEL_ERROR, "%s(%p,%s) ERROR header line refused (%d)", v.trace, static_cast<void*>(c.settings),
             c.url, rc);
        return rc;
    }
    setNumber(b, r, KXSDK_OPT_REQUEST_TYPE, v.requestType);
    setPointer(b, r, KXSDK_OPT_URL, c.url);

    // Made anew for each exchange, so a retried POST or PUT reads its body from position 0 again.
    BodySource source{c.body, 0, c.bodyLength};
    // GET, HEAD and DELETE install no read function. For POST and PUT the source stays on this
    // stack frame, which is enough because request_perform returns only when the transfer is over.
    if (c.verb == Verb::Post || c.verb == Verb::Put) {
        setPointer(b, r, KXSDK_OPT_READ_FUNCTION, reinterpret_cast<void*>(default_request_callback));
        setPointer(b, r, KXSDK_OPT_READ_DATA, &source);
        // PUT announces no length, so its body goes out chunked.
        if (c.verb == Verb::Post)
            setNumber(b, r, KXSDK_OPT_POST_SIZE, c.bodyLength);
    } else if (c.verb == Verb::PostFile) {
        setPointer(b, r, KXSDK_OPT_READ_FUNCTION, reinterpret_cast<void*>(default_file_request_callback));
        setPointer(b, r, KXSDK_OPT_READ_DATA, c.file);
        // The count is taken before the transfer starts, as default_file_request_callback lowers
        // it with each read.
        setNumber(b, r, KXSDK_OPT_FILE_SIZE, c.file->remaining);
        // libcurl sizes a POST by this one; with it the body is not sent chunked.
        setNumber(b, r, KXSDK_OPT_POST_SIZE_LARGE, c.file->remaining);
    }
    http_request_set_debug(b, r);

    // The same fallback as in transport, so that a retry resets the very callback which received
    // the first body.
    ResponseRecord record{c.user, c.callback ? c.callback : default_response_callback};
    // HEAD installs no write function, since its answer has no body.
    if (v.readsBody) {
        setPointer(b, r, KXSDK_OPT_WRITE_FUNCTION, reinterpret_cast<void*>(kxsdk_http_response_callback_helper));
        setPointer(b, r, KXSDK_OPT_WRITE_DATA, &record);
    }
    if (!found.userAgent)
        rc = setPointer(b, r, KXSDK_OPT_USER_AGENT, s.userAgent.c_str());
    // Refused only when it holds a line break, which would have split the
    // request: the call stops rather than send it without its User-Agent.
    if (rc != KXSDK_OK)
        return rc;
    // The capture list is filled by http_header_capture_callback, one item per header line. Verbs
    // without capturesHeaders leave the list untouched.
    if (c.capture && v.capturesHeaders)
        setPointer(b, r, KXSDK_OPT_HEADER_CAPTURE, c.capture);
    // The back-end also switches libcurl's progress meter on when it gets the function; without
    // that libcurl would not call it. The Call is only read there, so casting away const is
    // harmless.
    if (c.shouldAbort) {
        setPointer(b, r, KXSDK_OPT_PROGRESS_FUNCTION, reinterpret_cast<void*>(abortProgress));
        setPointer(b, r, KXSDK_OPT_PROGRESS_DATA, const_cast<Call*>(&c));
    }
    // Set only as a pair. Passing a 0 would not mean "no limit": the curl back-end replaces it
    // with 100 bytes per second or 300 seconds.
    if (s.lowSpeedLimit > 0 && s.lowSpeedTime > 0) {
        setNumber(b, r, KXSDK_OPT_LOW_SPEED_LIMIT, s.lowSpeedLimit);
        setNumber(b, r, KXSDK_OPT_LOW_SPEED_TIME, s.lowSpeedTime);
    }
    // Comes after the caller's headers and is formatted before the first read, so the number is
    // the full size: 1048576 bytes left give "Content-Length: 1048576".
    if (c.verb == Verb::PostFile) {
        char line[64];
        std::snprintf(line, sizeof line, "Content-Length: %lld", static_cast<long long>(c.file->remaining));
        setPointer(b, r, KXSDK_OPT_HEADER_LINE, line);
    }

    // Read once, before the transfer, so a change of the setting meanwhile cannot affect this
    // call. The time is logged for failed transfers too.
    const bool timing = timingOn();
    const auto started = std::chrono::steady_clock::now();
    rc = b.request_perform(r);
    if (timing) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_TIMING, "%s on endpoint [%s] took %4.3lf milliseconds", v.function,
                  c.url, took.count());
    }
    if (rc != KXSDK_OK) {
        TLOG(KXSDK_LEVEL_ERROR, "%s(%p,%s) ERROR failed to connect (%d)", v.trace, static_cast<void*>(c.settings),
             c.url, rc);
        return rc;
    }
    // Must be a long: libcurl writes a long through this pointer, and a narrower variable would be
    // overrun where long is 64 bits.
    long status = 0;
    rc = b.request_getinfo(r, KXSDK_INFO_RESPONSE_CODE, &status);
    if (rc != KXSDK_OK) {
        TLOG(KXSDK_LEVEL_ERROR, "%s(%p,%s) ERROR failed to get connection info (%d)", v.trace,
             static_cast<void*>(c.settings), c.url, rc);
        return KXSDK_ERR_GENERAL;
    }
    *c.status = int(status);
    // Logged for whatever status came back, error statuses included, since the exchange itself has
    // succeeded.
    TLOG(KXSDK_LEVEL_RESPONSE, "%s(%p,%s) http response code = %d", v.trace, static_cast<void*>(c.settings), c.url,
         int(status));
    return KXSDK_OK;
}

// Runs a call from check to final result. The caller's status is written only once an exchange has
// completed, and on a retry it ends up holding the second answer's status.
int transport(const Call& call) {
    const VerbInfo& v = kVerbs[int(call.verb)];
    TLOG(KXSDK_LEVEL_TRACE, "%s(%p,%s)", v.trace, static_cast<void*>(call.settings), call.url ? call.url : "");
    if (!call.settings) {
        TLOG(KXSDK_LEVEL_ERROR, "%s(%p,%s) ERROR null settings", v.trace, static_cast<void*>(call.settings),
             call.url ? call.url : "");
        return KXSDK_ERR_GENERAL;
    }
    // A file source with nothing remaining is accepted and sends an empty body; only a negative
    // count is refused.
    if (!call.url || (call.verb == Verb::PostFile && (!call.file || call.file->remaining < 0)))
        return KXSDK_ERR_PARAM;
    int localStatus = 0;
    // Works on a copy because the status pointer may have to be replaced.
    Call c = call;
    if (!c.status)
        c.status = &localStatus;

    // Stays empty when exchange added no bearer itself: auth off, no token, another origin, or a
    // bearer line from the caller. The renewal then gets a null pointer.
    std::string refusedToken;
    RequestSettings s;
    try {
        // The request works on this copy, so later changes to the handle do not reach it. A retry
        // passes through here again and takes a fresh snapshot, which is how it picks up a renewed
        // token.
        s = snapshot(c.settings);
    } catch (const std::bad_alloc&) {
        // The snapshot is where the access token is copied under the handle
        // lock, so its failure is the bearer line's.
        TLOG(KXSDK_LEVEL_ERROR, "http_post(%p,%s) ERROR oauth string malloc", static_cast<void*>(c.settings), c.url);
        return KXSDK_ERR_GENERAL;
    }
    const int rc = exchange(c, s, &refusedToken);
    // No status is available here, as the transfer itself failed, so there is nothing to map or
    // retry.
    if (rc != KXSDK_OK)
        return rc;
    const int mapped = mapStatus(*c.status, v.partialContentOk);
    // All three conditions must hold for a second try: the answer was 401, the caller asked for a
    // retry, and the verb permits one. A HEAD with 401 returns at once.
    if (*c.status != 401 || !c.retry || !v.retries)
        return mapped;

    // The renewal's result is not looked at: the retry reports for both.
    http_refresh_token(c.settings, refusedToken.empty() ? nullptr : refusedToken.c_str());
    const ResponseRecord record{c.user, c.callback ? c.callback : default_response_callback};
    // A GET appends the second answer's header lines to the capture list, after those of the
    // first. The other verbs leave the list as the first answer filled it.
    Call again = c;
    if (c.verb != Verb::Get)
        again.capture = nullptr;
    return http_retry(int(c.verb), again, &record);
}

// The caller's progress function takes its amounts as doubles.
struct ProgressRelay {
    kxsdk_upload_progress_callback function;
    void* user;
};

// Passes the amounts on in libcurl's order, download before upload. A non-zero result from the
// caller's function ends the transfer.
int relayProgress(void* relay, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* r = static_cast<ProgressRelay*>(relay);
    return r->function(r->user, double(downTotal), double(downNow), double(upTotal), double(upNow));
}

// Uses the local names settings and url, so it works only where both exist, and fmt must be a
// literal because it is joined to the prefix.
#define DLOG(level, fmt, ...) TLOG(level, "http_post_file_multipart_direct(%p,%s) " fmt, static_cast<void*>(settings), url, ##__VA_ARGS__)

// One part straight to a pre-authorized URL: no bearer, no renewal, no
// headers but the length, the bytes streamed from the read function.
int uploadDirect(kxsdk_morvane_settings* settings, const char* url, int32_t bytes, curl_read_callback read,
                 void* readData, int* status, kxsdk_http_response_buffer* collector, ProgressRelay* progress,
                 int32_t lowSpeedLimit, int32_t lowSpeedTime) {
    const RequestSettings s = snapshot(settings);
    const Backend& b = s.backend;
    std::unique_ptr<kxsdk_http_request, RequestDeleter> request(b.request_create(), RequestDeleter{&b});
    kxsdk_http_request* r = request.get();
    if (!r) {
        DLOG(KXSDK_LEVEL_ERROR, "ERROR null http_request");
        return KXSDK_ERR_GENERAL;
    }
    int rc = set_ssl_settings(b, r, s);
    if (rc != KXSDK_OK) {
        TLOG(KXSDK_LEVEL_ERROR, "set_ssl_settings(%p,%s) ERROR (%d)", static_cast<void*>(settings), url, rc);
        return rc;
    }
    setNumber(b, r, KXSDK_OPT_CONNECT_TIMEOUT, s.connectTimeout);
    // Empty values keep libcurl from sending these headers at all.
    char length[48];
    std::snprintf(length, sizeof length, "Content-Length: %ld", long(bytes));
    // After the first refusal the rc check skips the remaining lines, and the call stops below
    // before anything is sent.
    for (const char* line : {"Content-Type:", "Accept:", "Expect:", "Transfer-Encoding:", static_cast<const char*>(length)})
        if (rc == KXSDK_OK)
            rc = setPointer(b, r, KXSDK_OPT_HEADER_LINE, line);
    if (rc != KXSDK_OK)
        return rc;
    // The request goes out as a PUT. The file size tells libcurl the body's length, which must
    // agree with the Content-Length line above.
    setNumber(b, r, KXSDK_OPT_REQUEST_TYPE, KXSDK_REQUEST_UPLOAD);
    setNumber(b, r, KXSDK_OPT_FILE_SIZE, bytes);
    setPointer(b, r, KXSDK_OPT_URL, url);
    // Without a read function of the caller's, readData must point to a kxsdk_http_file_source, as
    // that is what the default one casts it to.
    setPointer(b, r, KXSDK_OPT_READ_FUNCTION,
               reinterpret_cast<void*>(read ? read : static_cast<curl_read_callback>(default_file_request_callback)));
    setPointer(b, r, KXSDK_OPT_READ_DATA, readData);
    http_request_set_debug(b, r);
    // The answer is appended to whatever the collector already holds; nothing is reset here.
    ResponseRecord record{collector, default_response_callback};
    setPointer(b, r, KXSDK_OPT_WRITE_FUNCTION, reinterpret_cast<void*>(kxsdk_http_response_callback_helper));
    setPointer(b, r, KXSDK_OPT_WRITE_DATA, &record);
    rc = setPointer(b, r, KXSDK_OPT_USER_AGENT, s.userAgent.c_str());
    if (rc != KXSDK_OK)
        return rc;
    if (progress) {
        setPointer(b, r, KXSDK_OPT_PROGRESS_FUNCTION, reinterpret_cast<void*>(relayProgress));
        setPointer(b, r, KXSDK_OPT_PROGRESS_DATA, progress);
    }
    // These limits come from the caller's arguments, not from the settings as in exchange; again
    // both must be above 0.
    if (lowSpeedLimit > 0 && lowSpeedTime > 0) {
        setNumber(b, r, KXSDK_OPT_LOW_SPEED_LIMIT, lowSpeedLimit);
        setNumber(b, r, KXSDK_OPT_LOW_SPEED_TIME, lowSpeedTime);
    }
    const bool timing = timingOn();
    const auto started = std::chrono::steady_clock::now();
    rc = b.request_perform(r);
    if (timing) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_TIMING, "%s on endpoint [%s] took %4.3lf milliseconds",
                  "kxsdk_http_upload_file_multipart_direct", url, took.count());
    }
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "ERROR failed to connect (%d)", rc);
        return rc;
    }
    long code = 0;
    // Kept apart from rc, so the log shows the back-end's own code while the caller gets the
    // general one.
    if (const int info = b.request_getinfo(r, KXSDK_INFO_RESPONSE_CODE, &code); info != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "ERROR failed to get connection info (%d)", info);
        return KXSDK_ERR_GENERAL;
    }
    *status = int(code);
    DLOG(KXSDK_LEVEL_RESPONSE, "http response code = %d", int(code));
    // 401 is final here: the URL carries its own authorization.
    return mapStatus(int(code), false);
}

#undef DLOG

}  // namespace

size_t http_header_capture_callback(char* data, size_t size, size_t count, void* list) {
    const size_t n = size * count;
    // Returns the full count even when nothing is stored, because any other value makes libcurl
    // fail the transfer.
    if (!data || !list)
        return n;
    std::string line(data, n);
    // Turns "ETag: abc\r\n" into "ETag: abc", and the bare "\r\n" after the last header into an
    // empty string.
    while (!line.empty() && std::strchr("\t\n\r ", line.back()))
        line.pop_back();
    // The blank line that ends the headers is kept too.
    gtl_list_append_string(static_cast<gtl_value*>(list), line.c_str());
    return n;
}

// Copies the next piece of the body and moves the position on. Returning 0 tells libcurl that the
// body is complete, so a null source sends an empty one.
size_t default_request_callback(char* destination, size_t size, size_t count, void* source) {
    auto* s = static_cast<BodySource*>(source);
    if (!s || !destination)
        return 0;
    const size_t left = s->position < s->length ? s->length - s->position : 0;
    if (left == 0) {
        TLOG(KXSDK_LEVEL_DETAIL, "%s: no more to read!", "default_request_callback");
        return 0;
    }
    // With a length of 10, a position of 8 and room for 16384 bytes, 2 bytes are copied and the
    // next call returns 0.
    const size_t n = std::min(size * count, left);
    std::memcpy(destination, s->body + s->position, n);
    s->position += uint32_t(n);
    return n;
}

// Streams from the source's own read function if it has one, or else from a stdio FILE*. No more
// than remaining bytes are delivered, even when the file is longer, so the body cannot exceed the
// announced length.
size_t default_file_request_callback(char* destination, size_t size, size_t count, void* fileSource) {
    auto* f = static_cast<kxsdk_http_file_source*>(fileSource);
    if (!f || !destination || f->remaining <= 0)
        return 0;
    const size_t want = size_t(std::min<int64_t>(int64_t(size * count), f->remaining));
    int64_t got = 0;
    if (f->ops && f->ops->read)
        got = f->ops->read(f->file, destination, want);
    else
        got = int64_t(std::fread(destination, 1, want, static_cast<FILE*>(f->file)));
    if (got <= 0)
        return 0;
    // Lowered by what was really read, so a short read simply leads to another call for the rest.
    f->remaining -= got;
    return size_t(got);
}

// Decides whether exchange may add the bearer. Anything that cannot be compared, such as a null or
// unparsable URL, counts as a different origin, so the token is withheld.
bool sameOrigin(const char* url, const char* base) {
    struct Origin {
        std::string scheme, host, port;
    };
    auto origin = [](const char* text, Origin* out) {
        CURLU* u = curl_url();
        if (!u)
            return false;
        bool ok = curl_url_set(u, CURLUPART_URL, text, 0) == CURLUE_OK;
        // Starts as nulls because the && chain may stop early, and the loop below frees all three
        // entries either way; curl_free accepts null.
        char* parts[3] = {nullptr, nullptr, nullptr};
        // The default-port flag fills in a port the text leaves out, so an https URL without a
        // port equals the same one with :443, but not one with :8443.
        ok = ok && curl_url_get(u, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
             curl_url_get(u, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
             curl_url_get(u, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK;
        if (ok) {
            // Copied into strings here, since the parts are freed before the lambda returns.
            out->scheme = parts[0];
            out->host = parts[1];
            out->port = parts[2];
            // Host names ignore case. The cast to unsigned char is needed because tolower is
            // undefined for negative values.
            for (char& ch : out->host)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
        }
        for (char* p : parts)
            curl_free(p);
        curl_url_cleanup(u);
        return ok;
    };
    Origin a, b;
    return url && base && origin(url, &a) && origin(base, &b) && a.scheme == b.scheme && a.host == b.host &&
           a.port == b.port;
}

}  // namespace kxsdk

using kxsdk::Call;
using kxsdk::Verb;

extern "C" {

// Gathers the body in a growing buffer that is NUL-terminated after each piece, so text can be
// used as a C string. The text is allocated with kxsdk_realloc and belongs to the buffer's owner,
// who releases it with kxsdk_free.
size_t default_response_callback(const void* data, size_t size, size_t count, void* buffer, int reset) {
    auto* b = static_cast<kxsdk_http_response_buffer*>(buffer);
    const size_t n = size * count;
    if (!b) {
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR, "%s: mem is NULL!", "default_response_callback");
        return 0;
    }
    // http_retry sends 1 here between the two attempts. Only the exact value 1 resets; the normal
    // path passes 0.
    if (reset == 1) {
        kxsdk_free(b->text);
        b->text = nullptr;
        b->length = 0;
        return n;
    }
    // The length is 32 bits: a piece past its limit would wrap it and the
    // buffer would be written beyond its end.
    if (n > UINT32_MAX - 1 - b->length) {
        // With 4294967290 bytes held, 4 more still fit and 5 are refused, which keeps one byte for
        // the terminator. Returning 0 for a non-empty piece makes libcurl fail the transfer.
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR, "%s: body too large", "default_response_callback");
        return 0;
    }
    // On failure realloc leaves the old block alone, so b->text stays valid and is replaced only
    // after success. A null text makes this a first allocation.
    char* grown = static_cast<char*>(kxsdk_realloc(b->text, b->length + n + 1));
    if (!grown) {
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR, "%s: failed to realloc %ld bytes!",
                  "default_response_callback", long(b->length + n + 1));
        return 0;
    }
    // An empty piece may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (n)
        std::memcpy(grown + b->length, data, n);
    b->length += uint32_t(n);
    grown[b->length] = '\0';
    b->text = grown;
    kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_DETAIL, "%s: response buffer now %u bytes", "default_response_callback",
              b->length);
    return n;
}

int kxsdk_http_post(kxsdk_morvane_settings* settings, const char* url, const char* body, int32_t body_length,
                    gtl_value* headers, int* http_status, kxsdk_http_response_callback callback, void* user, int retry,
                    gtl_value* header_capture, int auth) {
    // A null body is fine with length 0 and sends an empty POST. The check also keeps a negative
    // length from turning into a huge unsigned one.
    if (body_length < 0 || (body_length > 0 && !body))
        return KXSDK_ERR_PARAM;
    return kxsdk::transport(Call{Verb::Post, settings, url, body, uint32_t(body_length), headers, nullptr, http_status,
                                 callback, user, retry != 0, header_capture, auth != 0});
}

// The unnamed int has no effect: a file is sent once, without retry or header capture.
int kxsdk_http_post_file(kxsdk_morvane_settings* settings, const char* url, kxsdk_http_file_source* file,
                         gtl_value* headers, int* http_status, kxsdk_http_response_callback callback, void* user, int,
                         int auth) {
    return kxsdk::transport(Call{Verb::PostFile, settings, url, nullptr, 0, headers, file, http_status, callback, user,
                                 false, nullptr, auth != 0});
}

int kxsdk_http_put(kxsdk_morvane_settings* settings, const char* url, const char* body, gtl_value* headers,
                   int* http_status, kxsdk_http_response_callback callback, void* user, int retry,
                   gtl_value* header_capture, int auth) {
    // The length is measured up to the first NUL, so a body with NUL bytes inside would be cut
    // there. A null body is sent as an empty one.
    const size_t length = body ? std::strlen(body) : 0;
    if (length > UINT32_MAX)
        return KXSDK_ERR_PARAM;
    return kxsdk::transport(Call{Verb::Put, settings, url, body, uint32_t(length), headers, nullptr, http_status,
                                 callback, user, retry != 0, header_capture, auth != 0});
}

int kxsdk_http_delete(kxsdk_morvane_settings* settings, const char* url, const char* body, gtl_value* headers,
                      int* http_status, kxsdk_http_response_callback callback, void* user, int retry, int auth) {
    return kxsdk::transport(Call{Verb::Delete, settings, url, body, 0, headers, nullptr, http_status, callback, user,
                                 retry != 0, nullptr, auth != 0});
}

// Looks for the first Cache-Control line in a captured header list and returns its value in a new
// block, to be freed with kxsdk_free. When no line matches, the result is still KXSDK_OK and
// *value is null, so callers must check the pointer.
int kxsdk_http_extract_header(gtl_value* headers, char** value) {
    static const char* fn = "kxsdk_http_extract_header";
    static const char kName[] = "Cache-Control";
    if (!headers || !value)
        return KXSDK_ERR_PARAM;
    *value = nullptr;
    int32_t count = 0;
    if (gtl_value_count(headers, &count) != 0) {
        TLOG(KXSDK_LEVEL_ERROR, "%s: cannot get the size of the header list", fn);
        return KXSDK_ERR_GENERAL;
    }
    for (int32_t i = 0; i < count; ++i) {
        gtl_value* item = gtl_list_get(headers, i);
        if (!item) {
            TLOG(KXSDK_LEVEL_ERROR, "%s: cannot get header item %d", fn, int(i));
            return KXSDK_ERR_GENERAL;
        }
        // HTTP/2 delivers header names in lower case.
        if (item->type != GTL_STRING || !item->data.s || strncasecmp(item->data.s, kName, sizeof kName - 1) != 0)
            continue;
        // Skips the 13 characters of the name; sizeof also counts the terminator, hence the minus
        // 1.
        const char* start = item->data.s + sizeof kName - 1;
        if (*start && *start != ':' && *start != ' ' && *start != '\t')
            continue;  // a longer name that begins the same
        while (*start == ':' || *start == ' ' || *start == '\t')
            ++start;
        // Trailing blanks are left out by length alone, as the list's own string must not be
        // changed. A line "cache-control: no-store " gives "no-store", and one without a value
        // gives an empty string.
        size_t length = std::strlen(start);
        while (length > 0 && std::strchr(" \t\r\n", start[length - 1]))
            --length;
        *value = static_cast<char*>(kxsdk_malloc(length + 1));
        if (!*value)
            return KXSDK_ERR_ALLOC;
        std::memcpy(*value, start, length);
        (*value)[length] = '\0';
        return KXSDK_OK;
    }
    return KXSDK_OK;
}

int kxsdk_http_get(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status,
                   kxsdk_http_response_callback callback, void* user, int retry, gtl_value* header_capture, int auth) {
    return kxsdk::transport(Call{Verb::Get, settings, url, nullptr, 0, headers, nullptr, http_status, callback, user,
                                 retry != 0, header_capture, auth != 0});
}

// A GET that the caller can stop through should_abort. It does not retry, so a 401 comes straight
// back; with a null should_abort it runs to its end like a plain GET.
int kxsdk_http_get_abortable(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status,
                             kxsdk_http_response_callback callback, void* user, gtl_value* header_capture, int auth,
                             int (*should_abort)(void*), void* abort_user) {
    Call call{Verb::Get, settings, url, nullptr, 0, headers, nullptr, http_status, callback, user,
              false, header_capture, auth != 0};
    call.shouldAbort = should_abort;
    call.abortUser = abort_user;
    return kxsdk::transport(call);
}

// No callback is passed, since a HEAD installs no write function. Its results are the status and
// the captured headers, and the unnamed pointer is ignored.
int kxsdk_http_head(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status, void*,
                    gtl_value* header_capture, int auth) {
    return kxsdk::transport(Call{Verb::Head, settings, url, nullptr, 0, headers, nullptr, http_status, nullptr,
                                 nullptr, false, header_capture, auth != 0});
}

// Sends one part to a URL that carries its own authorization, and blocks until the transfer ends.
// The checks here are the ones uploadDirect relies on; http_status is written only when an answer
// arrived.
int kxsdk_http_upload_file_multipart_direct(kxsdk_morvane_settings* settings, int method, const char* url,
                                            int32_t bytes_to_send, kxsdk_upload_read_callback read_callback,
                                            void* read_data, int* http_status, kxsdk_http_response_buffer* collector,
                                            kxsdk_upload_progress_callback progress_callback, void* progress_data,
                                            int32_t low_speed_limit, int32_t low_speed_time) {
    kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_TRACE, "http_post_file_multipart_direct(%p,%s)",
              static_cast<void*>(settings), url ? url : "");
    if (!settings) {
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR, "http_post_file_multipart(%p,%s) ERROR null settings",
                  static_cast<void*>(settings), url ? url : "");
        return KXSDK_ERR_GENERAL;
    }
    // Nothing could be sent to, reported or collected without these.
    if (!url || !http_status || !collector)
        return KXSDK_ERR_PARAM;
    if (bytes_to_send < 0) {
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR,
                  "http_post_file_multipart_direct(%p,%s) ERROR bytes_to_send < 0!", static_cast<void*>(settings), url);
        return KXSDK_ERR_PARAM;
    }
    // A multipart form would carry none of the part's bytes, so it is refused
    // like a method the transfer does not know.
    if (method != KXSDK_REQUEST_PUT) {
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR, "http_post_file_multipart_direct: invalid send method %d",
                  method);
        return KXSDK_ERR_GENERAL;
    }
    // Can live on the stack because the upload is finished before this function returns. It is
    // passed on only when there is a function to call, which is why relayProgress does not check
    // for null.
    kxsdk::ProgressRelay relay{progress_callback, progress_data};
    return kxsdk::uploadDirect(settings, url, bytes_to_send, read_callback, read_data, http_status, collector,
                               progress_callback ? &relay : nullptr, low_speed_limit, low_speed_time);
}

}  // extern "C"
