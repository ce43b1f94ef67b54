// The music catalogue calls: cookies from the API, then the catalogue and the
// song packages from the content-delivery host.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "body_rows.h"
#include "call_skeleton.h"
#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_music.h"
#include "response_release.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace {

#define MUSICLOG(fmt, ...) kxsdk_log(KXSDK_LOG_MUSIC, KXSDK_LEVEL_ERROR, fmt, ##__VA_ARGS__)

const char* const kMusicAccept = "Accept: application/vnd.kavex.mq.music+json; version=2.0.0";

bool isHttps(const char* url) { return url && strncasecmp(url, "https://", 8) == 0 && url[8] != '\0'; }

// "Cookie: " lines for the three cookies; -46 for a missing one.
int cookieLines(const char* fn, const char* const* cookies, std::vector<std::string>* lines) {
    for (int i = 0; i < KXSDK_MUSIC_COOKIES; ++i) {
        if (!cookies[i] || !*cookies[i]) {
            MUSICLOG("%s: missing cookie (%d)", fn, i);
            return KXSDK_ERR_MISSING_COOKIE;
        }
        lines->push_back(std::string("Cookie: ") + cookies[i]);
    }
    return KXSDK_OK;
}

// The installed catalogue address of the environment the base URL names.
std::string catalogueUrl(kxsdk_morvane_settings* settings, const char* fn) {
    const std::string base = kxsdk::baseUrlOf(settings, fn);
    const char* name = base.find("qa") != std::string::npos        ? "qa"
                       : base.find("staging") != std::string::npos ? "staging"
                                                                   : "production";
    KXSDKMorvane::CloudConfig config;
    std::string error;
    if (!config.load(&error))
        MUSICLOG("%s: no cloud configuration: %s", fn, error.c_str());
    const KXSDKMorvane::CloudEnvironment* env = config.environment(name);
    return env ? env->musicCatalogueUrl : std::string();
}

// Where a package goes, and what has been handed to it.
struct DownloadSink {
    void* file;
    const kxsdk_file_ops* ops;
    int32_t count;
    bool failed;  // a write took fewer bytes than given
};

void* stdioOpen(const char* path, const char* mode) { return std::fopen(path, mode); }
int64_t stdioRead(void* f, void* buffer, size_t bytes) {
    return int64_t(std::fread(buffer, 1, bytes, static_cast<FILE*>(f)));
}
int64_t stdioWrite(void* f, const void* buffer, size_t bytes) {
    return int64_t(std::fwrite(buffer, 1, bytes, static_cast<FILE*>(f)));
}
int stdioSeek(void* f, int64_t offset, int whence) { return fseeko(static_cast<FILE*>(f), off_t(offset), whence); }
int64_t stdioTell(void* f) { return int64_t(ftello(static_cast<FILE*>(f))); }
int stdioClose(void* f) { return std::fclose(static_cast<FILE*>(f)); }
const kxsdk_file_ops kStdioOps = {stdioOpen, stdioRead, stdioWrite, stdioSeek, stdioTell, stdioClose};

size_t template_download_response_callback(const void* data, size_t size, size_t count, void* user, int reset) {
    auto* sink = static_cast<DownloadSink*>(user);
    if (!sink || !sink->file) {
        MUSICLOG("%s: save file struct or KXSDK_FILE is NULL!", "template_download_response_callback");
        return 0;
    }
    const size_t n = size * count;
    if (reset) {
        // The transport repeats the request: start the file over.
        sink->count = 0;
        sink->ops->seek(sink->file, 0, SEEK_SET);
        return n;
    }
    if (n == 0)
        return 0;
    const int64_t written = sink->ops->write(sink->file, data, n);
    if (written < 0 || size_t(written) != n || n > size_t(INT32_MAX - sink->count)) {
        MUSICLOG("%s: short write (%lld of %zu bytes)", "template_download_response_callback",
                 static_cast<long long>(written), n);
        sink->failed = true;
        return 0;  // aborts the transfer
    }
    sink->count += int32_t(n);
    return n;
}

void releaseCookies(kxsdk_morvane_music_cookie_get_response* r) {
    for (char*& c : r->cookies) {
        kxsdk::freeSecret(c);
        c = nullptr;
    }
}

int readTemplate(const kxsdk_json* o, kxsdk_morvane_music_template* t) {
    int rc = cjson_get_string(o, "package_url", &t->package_url, 1) |
             cjson_get_int(o, "package_size", &t->package_size, 1) | cjson_get_string(o, "id", &t->id, 1) |
             cjson_get_int(o, "version", &t->version, 1) | cjson_get_string(o, "title", &t->title, 1) |
             cjson_get_string(o, "artist", &t->artist, 0) | kxsdk::getRequiredBool(o, "active", &t->active) |
             kxsdk::getRequiredBool(o, "default", &t->is_default) | cjson_get_string(o, "genre", &t->genre, 1);
    const kxsdk::JsonValue& object = *kxsdk::asValue(o);
    if (const kxsdk::JsonValue* vibes = kxsdk::member(object, "vibes"); vibes && vibes->IsArray() && vibes->Size()) {
        t->vibes = static_cast<const char**>(kxsdk_calloc(vibes->Size(), sizeof(const char*)));
        if (!t->vibes)
            return rc | KXSDK_ERR_ALLOC;
        t->num_vibes = int32_t(vibes->Size());
        for (rapidjson::SizeType i = 0; i < vibes->Size(); ++i)
            t->vibes[i] = (*vibes)[i].IsString() ? (*vibes)[i].GetString() : nullptr;
    }
    rc |= cjson_get_int(o, "bpm", &t->bpm, 1);
    if (const kxsdk::JsonValue* d = kxsdk::member(object, "durations"); d && d->IsArray() && d->Size()) {
        t->durations = static_cast<int32_t*>(kxsdk_calloc(d->Size(), sizeof(int32_t)));
        if (!t->durations)
            return rc | KXSDK_ERR_ALLOC;
        t->num_durations = int32_t(d->Size());
        for (rapidjson::SizeType i = 0; i < d->Size(); ++i)
            t->durations[i] = (*d)[i].IsInt() ? (*d)[i].GetInt() : 0;
    }
    return rc | cjson_get_string(o, "effective_date", &t->effective_date, 1) |
           cjson_get_string(o, "expiry_date", &t->expiry_date, 1);
}

void releaseTemplates(kxsdk_morvane_music_catalogue_get_response* r) {
    for (int32_t i = 0; r->templates && i < r->num_templates; ++i) {
        kxsdk_free(r->templates[i].vibes);
        kxsdk_free(r->templates[i].durations);
    }
    kxsdk_free(r->templates);
    r->templates = nullptr;
    r->num_templates = 0;
}

}  // namespace

extern "C" {

int kxsdk_morvane_music_cookie_get_response_create(kxsdk_morvane_music_cookie_get_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MUSIC, __func__, response);
}

int kxsdk_morvane_music_catalogue_get_response_create(kxsdk_morvane_music_catalogue_get_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MUSIC, __func__, response);
}

int kxsdk_morvane_music_template_download_response_create(kxsdk_morvane_music_template_download_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MUSIC, __func__, response);
}


int kxsdk_morvane_music_cookie_get_v2(kxsdk_morvane_settings* settings,
                                      kxsdk_morvane_music_cookie_get_response** response, int use_get) {
    static const char* fn = "kxsdk_morvane_music_cookie_get_v2";
    int rc = kxsdk::allocateResponse(KXSDK_LOG_MUSIC, fn, kxsdk_morvane_music_cookie_get_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!settings) {
        MUSICLOG("%s: settings: %p NULL!", fn, kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    std::unique_ptr<gtl_value, void (*)(gtl_value*)> capture(gtl_list_new(), [](gtl_value* v) { gtl_value_destroy(v); });
    if (!capture)
        return KXSDK_ERR_ALLOC;
    kxsdk::CallRequest call;
    call.name = fn;
    call.category = KXSDK_LOG_MUSIC;
    const std::string nonce = std::to_string(std::rand() % 9999);
    rc = kxsdk::queryUrl(settings, KXSDK_LOG_MUSIC, fn, "%s/music/authorize", nullptr,
                         {{"foo", use_get ? nonce.c_str() : nullptr}}, &call.url);
    if (rc != KXSDK_OK)
        return rc;
    call.method = use_get ? kxsdk::Method::Get : kxsdk::Method::Post;
    if (!use_get)
        call.body = " ";
    call.headers.emplace_back(kMusicAccept);
    call.retry = true;
    call.auth = true;
    call.capture = capture.get();
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        MUSICLOG("%s: kxsdk_http_get failed with %d!", fn, rc);
        return rc;
    }
    int32_t lines = 0;
    if (gtl_value_count(capture.get(), &lines) != 0) {
        MUSICLOG("%s: cannot read the header list", fn);
        return KXSDK_ERR_GENERAL;
    }
    static const char kName[] = "Set-Cookie:";
    int found = 0;
    for (int32_t i = 0; i < lines && found < KXSDK_MUSIC_COOKIES; ++i) {
        const gtl_value* item = gtl_list_get(capture.get(), i);
        // HTTP/2 delivers header names in lower case.
        if (!item || item->type != GTL_STRING || !item->data.s ||
            strncasecmp(item->data.s, kName, sizeof kName - 1) != 0)
            continue;
        const char* start = item->data.s + sizeof kName - 1;
        while (*start == ' ' || *start == '\t')
            ++start;
        size_t length = std::strlen(start);
        while (length > 0 && std::strchr(" \t\r\n", start[length - 1]))
            --length;
        char* cookie = static_cast<char*>(kxsdk_malloc(length + 1));
        if (!cookie)
            return KXSDK_ERR_ALLOC;
        std::memcpy(cookie, start, length);
        cookie[length] = '\0';
        (*response)->cookies[found++] = cookie;
    }
    return KXSDK_OK;
}

int kxsdk_morvane_music_cookie_get_response_destroy(kxsdk_morvane_music_cookie_get_response* response) {
    return kxsdk::destroyResponse(response, KXSDK_LOG_MUSIC, "kxsdk_morvane_music_cookie_get_response_destroy",
                                  releaseCookies);
}

int json_parse_music_catalogue_get_response(const char* body, kxsdk_morvane_music_catalogue_get_response* response) {
    static const char* fn = "json_parse_music_catalogue_get_response";
    if (!body || !response)
        return KXSDK_ERR_PARAM;
    if (!kxsdk::adoptJsonObject(body, kxsdk::headOf(response))) {
        MUSICLOG("%s: cJSON_Parse returned NULL or root->type not cJSON_Object!", fn);
        return KXSDK_OK;
    }
    int rc = cjson_get_string(response->json, "version", &response->version, 1);
    const kxsdk::JsonValue* list = kxsdk::member(*kxsdk::asValue(response->json), "templates");
    if (!list)
        return rc;
    // Members of an object are no templates: read as such they would fill
    // records from whatever the object holds.
    if (!list->IsArray()) {
        MUSICLOG("%s: templates is not an array", fn);
        return rc | KXSDK_ERR_JSON_MISSING;
    }
    releaseTemplates(response);
    if (list->Size() == 0)
        return rc;
    response->templates =
        static_cast<kxsdk_morvane_music_template*>(kxsdk_calloc(list->Size(), sizeof(kxsdk_morvane_music_template)));
    if (!response->templates)
        return KXSDK_ERR_ALLOC;
    response->num_templates = int32_t(list->Size());
    for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
        if ((*list)[i].IsObject())
            rc |= readTemplate(reinterpret_cast<const kxsdk_json*>(&(*list)[i]), &response->templates[i]);
        else
            rc |= KXSDK_ERR_JSON_MISSING;  // none of its required keys is there
    }
    return rc;
}

int kxsdk_morvane_music_catalogue_get_v2(kxsdk_morvane_settings* settings, const char* const* cookies,
                                         kxsdk_morvane_music_catalogue_get_response** response) {
    static const char* fn = "kxsdk_morvane_music_catalogue_get_v2";
    int rc =
        kxsdk::allocateResponse(KXSDK_LOG_MUSIC, fn, kxsdk_morvane_music_catalogue_get_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!cookies || !settings) {
        MUSICLOG("%s: request: %p NULL or settings: %p NULL!", fn, static_cast<const void*>(cookies),
                 kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = fn;
    call.category = KXSDK_LOG_MUSIC;
    call.method = kxsdk::Method::Get;
    call.url = catalogueUrl(settings, fn);
    // The cookies go with the request: never to an address without TLS.
    if (!isHttps(call.url.c_str())) {
        MUSICLOG("%s: catalogue address \"%s\" is not https", fn, call.url.c_str());
        return KXSDK_ERR_PARAM;
    }
    kxsdk_log(KXSDK_LOG_MUSIC, KXSDK_LEVEL_TRACE, "%s: url: %s", fn, call.url.c_str());
    // The catalogue is asked for without a body.
    kxsdk_log(KXSDK_LOG_MUSIC, KXSDK_LEVEL_TRACE, "%s: json_req: %s", fn, "");
    rc = cookieLines(fn, cookies, &call.headers);
    if (rc != KXSDK_OK)
        return rc;
    // The transport keeps the bearer to the API's own host.
    call.retry = true;
    call.auth = true;
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        MUSICLOG("%s: kxsdk_http_x failed with %d!", fn, rc);
        return rc;
    }
    return json_parse_music_catalogue_get_response((*response)->body ? (*response)->body : "", *response);
}

int kxsdk_morvane_music_catalogue_get_response_destroy(kxsdk_morvane_music_catalogue_get_response* response) {
    return kxsdk::destroyResponse(response, KXSDK_LOG_MUSIC, "kxsdk_morvane_music_catalogue_get_response_destroy",
                                  releaseTemplates);
}

int kxsdk_morvane_music_template_download_v2(kxsdk_morvane_settings* settings,
                                             const kxsdk_morvane_music_template_download_request* request,
                                             kxsdk_morvane_music_template_download_response** response) {
    static const char* fn = "kxsdk_morvane_music_template_download_v2";
    int rc = kxsdk::allocateResponse(KXSDK_LOG_MUSIC, fn, kxsdk_morvane_music_template_download_response_create,
                                     response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->url || !request->output_path || !request->cookies[0] ||
        !request->cookies[1] || !request->cookies[2]) {
        MUSICLOG("%s: request: %p NULL or settings: %p NULL or bad request param!", fn, kxsdk::ptr(request),
                 kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    // As for the catalogue: the cookies go only over TLS.
    if (!isHttps(request->url)) {
        MUSICLOG("%s: package address is not https", fn);
        return KXSDK_ERR_PARAM;
    }
    std::vector<std::string> headers;
    rc = cookieLines(fn, request->cookies, &headers);
    if (rc != KXSDK_OK)
        return rc;
    std::unique_ptr<gtl_value, void (*)(gtl_value*)> list(gtl_list_new(), [](gtl_value* v) { gtl_value_destroy(v); });
    bool listed = list != nullptr;
    for (const std::string& line : headers)
        listed = listed && gtl_list_append_string(list.get(), line.c_str()) == 0;
    for (std::string& line : headers)
        kxsdk::wipeText(&line);
    if (!listed)
        return KXSDK_ERR_ALLOC;
    const kxsdk_file_ops* ops = request->file_ops ? request->file_ops : &kStdioOps;
    DownloadSink sink{ops->open(request->output_path, "wb"), ops, 0, false};
    if (!sink.file) {
        MUSICLOG("%s: failed to open output file %s!", fn, request->output_path);
        return KXSDK_ERR_FILE;
    }
    kxsdk_log(KXSDK_LOG_MUSIC, KXSDK_LEVEL_TRACE, "%s: url: %s", fn, request->url);
    int status = 0;
    rc = request->should_abort
             ? kxsdk_http_get_abortable(settings, request->url, list.get(), &status, template_download_response_callback,
                                        &sink, nullptr, 0, request->should_abort, request->abort_user)
             : kxsdk_http_get(settings, request->url, list.get(), &status, template_download_response_callback, &sink,
                              0, nullptr, 0);
    const bool closed = ops->close(sink.file) == 0;
    (*response)->http_status = status;
    (*response)->bytes_written = sink.count;
    if (sink.failed || !closed) {
        // A truncated package must not pass for a whole one.
        MUSICLOG("%s: writing %s failed; removed", fn, request->output_path);
        ::unlink(request->output_path);
        return KXSDK_ERR_FILE;
    }
    if (rc != KXSDK_OK) {
        MUSICLOG("%s: kxsdk_http_get failed with %d!", fn, rc);
        return rc;
    }
    if (request->expected_size != 0 && request->expected_size != sink.count) {
        MUSICLOG("%s: kxsdk_http_get failed expeced bytes %d != actual bytes %d", fn, int(request->expected_size),
                 int(sink.count));
        return KXSDK_ERR_SIZE_MISMATCH;
    }
    return KXSDK_OK;
}

int kxsdk_morvane_music_template_download_response_destroy(kxsdk_morvane_music_template_download_response* response) {
    return kxsdk::destroyResponse(response, KXSDK_LOG_MUSIC, "kxsdk_morvane_music_template_download_response_destroy",
                                  [](auto*) {});
}

}  // extern "C"
