// The media calls: listing (by id, or the user's search), moments,
// derivatives, download files, play and thumbnail addresses, deletion and the
// metadata update. Every exchange renews the token once on 401 and carries
// the handle's bearer.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include "body_rows.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "media2_calls.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace {


const char* const kMediaAccept = kxsdk::kMediaAcceptLine;
const char* const kMomentsAccept = "Accept: application/vnd.kavex.mq.moments+json; version=2.0.0";
const char* const kDerivativesAccept = kxsdk::kDerivativesAcceptLine;
const char* const kPlayUrlAccept = "Accept: application/vnd.kavex.mq.playurl+json; version=1.0.0";

using kxsdk::QueryParam;

// Page numbers go out only when above 0, in decimal.
struct PageText {
    explicit PageText(int32_t n) : text(n > 0 ? std::to_string(n) : std::string()) {}
    const char* value() const { return text.empty() ? nullptr : text.c_str(); }
    std::string text;
};

int mediaUrl(kxsdk_morvane_settings* settings, const char* fn, const char* format, const char* segment,
             std::initializer_list<QueryParam> params, std::string* out) {
    return kxsdk::queryUrl(settings, KXSDK_LOG_MEDIA, fn, format, segment, params, out);
}

// The exchange every call shares; the answer is read only after a success.
template <class R, class Reader>
int exchange(kxsdk_morvane_settings* settings, const char* fn, kxsdk::Method method, std::string url,
             std::initializer_list<const char*> headers, std::string body, R* response, Reader reader,
             const char* verb = "kxsdk_http_x") {
    const int rc = kxsdk::media2::call(settings, fn, method, std::move(url), headers, std::move(body), response, verb);
    if (rc != KXSDK_OK)
        return rc;
    // An answer without a body is read as an empty text, not as none: the
    // empty answer of a successful DELETE counts as success, and the list
    // readers refuse it as no object all the same.
    return reader(response->body ? response->body : "", response);
}

using kxsdk::media2::allocate;

// Members of the update body in the order the cloud documents them.
#define M2_UPDATE(name, kind) KX_BODY_ROW(kxsdk_morvane_media2_update_request, name, kind)
const kxsdk::BodyRow kUpdateRows[] = {
    M2_UPDATE(camera_metadata, Text),     M2_UPDATE(camera_model, Text),
    M2_UPDATE(captured_at, Text),         M2_UPDATE(client_updated_at, Text),
    M2_UPDATE(composition, Composition),  M2_UPDATE(content_description, Text),
    M2_UPDATE(content_source, Text),      M2_UPDATE(content_title, Text),
    M2_UPDATE(content_type, Text),        M2_UPDATE(external_url, Text),
    M2_UPDATE(file_extension, Text),      M2_UPDATE(filename, Text),
    M2_UPDATE(location, Text),            M2_UPDATE(location_name, Text),
    M2_UPDATE(music_track_artist, Text),  M2_UPDATE(music_track_name, Text),
    M2_UPDATE(on_public_profile, Flag),   M2_UPDATE(parent_id, Text),
    M2_UPDATE(products, Text),            M2_UPDATE(revision_number, Number),
    M2_UPDATE(source_duration, Text),     M2_UPDATE(tags, Text),
    M2_UPDATE(upload_complete, Flag),     M2_UPDATE(orientation, PositiveNumber),
    M2_UPDATE(upload_completed_at, Text), M2_UPDATE(verticals, Text),
};
#undef M2_UPDATE

// Takes the body over and frees it in every case.
int run_http(kxsdk_morvane_settings* settings, char* body, const char* mediumId,
              kxsdk_morvane_media2_update_response** response) {
    static const char* fn = "run_http";
    std::string text = body ? body : "";
    kxsdk::freeSecret(body);
    int rc = allocate(fn, kxsdk_morvane_media2_update_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (text.empty() || !settings || !mediumId) {
        KX_MEDIA2_LOG("%s: request_json: %p NULL or settings: %p NULL or medium_id %p!", fn,
               kxsdk::ptr(text.empty() ? nullptr : text.c_str()), kxsdk::ptr(settings), kxsdk::ptr(mediumId));
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media/%s", mediumId, {}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Put, std::move(url), {kMediaAccept}, std::move(text), *response,
                    json_parse_media2_update_response, "kxsdk_http_put");
}

}  // namespace

extern "C" {

int kxsdk_morvane_media2_update_response_create(kxsdk_morvane_media2_update_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MEDIA, __func__, response);
}

int kxsdk_morvane_media2_index_response_create(kxsdk_morvane_media2_index_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MEDIA, __func__, response);
}

int kxsdk_morvane_media2_thumburl_response_create(kxsdk_morvane_media2_thumburl_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MEDIA, __func__, response);
}


int kxsdk_morvane_media2_index_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_index_request* request,
                                  kxsdk_morvane_media2_index_response** response) {
    static const char* fn = "kxsdk_morvane_media2_index";
    int rc = allocate(fn, kxsdk_morvane_media2_index_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->ids || !request->fields) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL request->ids %p request->fields %p NULL!", fn,
               kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->ids) : nullptr,
               request ? kxsdk::ptr(request->fields) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media", nullptr, {{"ids", request->ids}, {"fields", request->fields}}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_index_response);
}

int kxsdk_morvane_media2_media_user_get_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_media_user_get_request* request,
                                           kxsdk_morvane_media2_media_user_get_response** response) {
    static const char* fn = "kxsdk_morvane_media2_media_user_get";
    int rc = allocate(fn, "kxsdk_morvane_media2_media_user_get_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    const PageText perPage(request->per_page), page(request->page);
    const char* lumitaged = nullptr;
    if (request->lumitaged && (request->lumitaged[0] == 'T' || request->lumitaged[0] == 't'))
        lumitaged = "true";
    else if (request->lumitaged && (request->lumitaged[0] == 'F' || request->lumitaged[0] == 'f'))
        lumitaged = "false";
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media/search", nullptr,
                  {{"fields", request->fields ? request->fields : KXSDK_MEDIA2_SEARCH_DEFAULT_FIELDS},
                   {"order_by", request->order_by},
                   {"search_text", request->search_text},
                   {"type", request->type},
                   {"per_page", perPage.value()},
                   {"page", page.value()},
                   {"lumitaged", lumitaged}},
                  &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_media_user_get_response);
}

int kxsdk_morvane_media2_moment_list_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_moment_list_request* request,
                                        kxsdk_morvane_media2_moment_list_response** response) {
    static const char* fn = "kxsdk_morvane_media2_moment_list";
    int rc = allocate(fn, "kxsdk_morvane_media2_moment_list_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->medium_id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->medium_id %p NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->medium_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    const PageText perPage(request->per_page), page(request->page);
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media/%s/moments", request->medium_id,
                  {{"fields", request->fields}, {"per_page", perPage.value()}, {"page", page.value()}}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_moment_list_response);
}

int kxsdk_morvane_media2_delete_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_delete_request* request,
                                   kxsdk_morvane_media2_delete_response** response) {
    static const char* fn = "kxsdk_morvane_media2_delete";
    int rc = allocate(fn, "kxsdk_morvane_media2_delete_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->media_ids) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->media_ids %p NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->media_ids) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media", nullptr, {{"ids", request->media_ids}}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Delete, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_delete_response);
}

int kxsdk_morvane_media2_playurl_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_playurl_request* request,
                                    kxsdk_morvane_media2_playurl_response** response) {
    static const char* fn = "kxsdk_morvane_media2_playurl";
    int rc = allocate(fn, "kxsdk_morvane_media2_playurl_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->token) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL!", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    // One header line only: a line break would smuggle in further headers.
    if (request->extra_header && kxsdk::holdsLineBreak(request->extra_header)) {
        KX_MEDIA2_LOG("%s: extra_header holds a line break!", fn);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/playurl/%s", request->token, {}, &url);
    if (rc != KXSDK_OK)
        return rc;
    if (request->extra_header)
        return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kPlayUrlAccept, request->extra_header}, {},
                        *response, json_parse_media2_playurl_response);
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kPlayUrlAccept}, {}, *response,
                    json_parse_media2_playurl_response);
}

int kxsdk_morvane_media2_moment_destroy_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_moment_destroy_request* request,
                                           kxsdk_morvane_media2_moment_destroy_response** response) {
    static const char* fn = "kxsdk_morvane_media2_moment_destroy";
    int rc = allocate(fn, "kxsdk_morvane_media2_moment_destroy_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->moment_ids) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->moment_ids %p NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->moment_ids) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/moments", nullptr, {{"ids", request->moment_ids}}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Delete, std::move(url), {kMomentsAccept}, {}, *response,
                    json_parse_media2_moment_destroy_response);
}

int kxsdk_morvane_media2_derivative_search_zemi_v2(kxsdk_morvane_settings* settings,
                                                   const kxsdk_morvane_media2_derivative_search_zemi_request* request,
                                                   kxsdk_morvane_media2_derivative_search_zemi_response** response) {
    static const char* fn = "kxsdk_morvane_media2_derivative_search_zemi";
    int rc = allocate(fn, "kxsdk_morvane_media2_derivative_search_zemi_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->fields || !request->zemis) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p or fields %p or zemis %p NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->fields) : nullptr,
               request ? kxsdk::ptr(request->zemis) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    const PageText perPage(request->per_page), page(request->page);
    std::string url;
    rc = mediaUrl(settings, fn, "%s/derivatives/search", nullptr,
                  {{"fields", request->fields},
                   {"zemis", request->zemis},
                   {"per_page", perPage.value()},
                   {"page", page.value()}},
                  &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kDerivativesAccept}, {}, *response,
                    json_parse_media2_derivative_search_zemi_response);
}

int kxsdk_morvane_media2_derivative_media_get_v2(kxsdk_morvane_settings* settings,
                                                 const kxsdk_morvane_media2_derivative_media_get_request* request,
                                                 kxsdk_morvane_media2_derivative_media_get_response** response) {
    static const char* fn = "kxsdk_morvane_media2_derivative_media_get";
    int rc = allocate(fn, "kxsdk_morvane_media2_derivative_media_get_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->medium_id || !request->fields) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL!", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media/%s/derivatives", request->medium_id, {{"fields", request->fields}}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_derivative_media_get_response);
}

int kxsdk_morvane_media2_media_download_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_media_download_request* request,
                                           kxsdk_morvane_media2_media_download_response** response) {
    static const char* fn = "kxsdk_morvane_media2_media_download";
    int rc = allocate(fn, "kxsdk_morvane_media2_media_download_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->medium_id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p or medium_id %p NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->medium_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    rc = mediaUrl(settings, fn, "%s/media/%s/download", request->medium_id, {}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Get, std::move(url), {kMediaAccept}, {}, *response,
                    json_parse_media2_media_download_response);
}

int kxsdk_morvane_media2_thumburl_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_thumburl_request* request,
                                     kxsdk_morvane_media2_thumburl_response** response) {
    static const char* fn = "kxsdk_morvane_media2_thumburl";
    int rc = allocate(fn, kxsdk_morvane_media2_thumburl_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->token || request->width < 0 || request->height < 0) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or token null or width/height < 0 !", fn,
               kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    char* token = nullptr;
    rc = kxsdk_url_encode_string(&token, request->token);
    if (rc != KXSDK_OK) {
        KX_MEDIA2_LOG("%s: kxsdk_url_encode_string failed %d", fn, rc);
        return rc;
    }
    const std::string base = kxsdk::baseUrlOf(settings, fn);
    char* url = nullptr;
    rc = kxsdk_create_baseurl(&url, "%s/thumbnails/kxtoken/fit-in/%dx%d/%s", base.c_str(), int(request->width),
                              int(request->height), token);
    kxsdk_free(token);
    if (rc != KXSDK_OK) {
        KX_MEDIA2_LOG("%s: kxsdk_create_baseurl failed %d", fn, rc);
        return rc;
    }
    kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_TRACE, "%s: url: %s", fn, url);
    (*response)->http_status = 200;
    (*response)->url = url;
    return KXSDK_OK;
}

int json_create_media2_moment_create_request(const kxsdk_morvane_media2_moment_create_request* request, char** out) {
    static const char* fn = "json_create_media2_moment_create_request";
    if (!request || !out) {
        KX_MEDIA2_LOG("%s(request: %p, request_json: %p): request or request_json NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    *out = nullptr;
    if (request->num_times > 0 && request->num_frames > 0) {
        KX_MEDIA2_LOG("%s(request->num_times: %d, request->num_frames: %d): Cannot pass in both times and frames!", fn,
               int(request->num_times), int(request->num_frames));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    int rc = cjson_add_string(body.json(), "medium_id", request->medium_id, 1);
    const bool byTime = request->num_times > 0;
    const int32_t count = byTime ? request->num_times : request->num_frames;
    const int32_t* values = byTime ? request->times : request->frames;
    if (count <= 0) {
        KX_MEDIA2_LOG("%s: Error, num_times(%d) or num_frames(%d) is <= 0, we need data to create moments for", fn,
               int(request->num_times), int(request->num_frames));
        return rc | KXSDK_ERR_JSON_MISSING;
    }
    if (!values) {
        KX_MEDIA2_LOG("%s: Error creating %s array", fn, byTime ? "time" : "frame");
        return rc | KXSDK_ERR_JSON_MISSING;
    }
    kxsdk::JsonValue& array = kxsdk::JsonBody::addArray(body.root(), byTime ? "time" : "frame");
    for (int32_t i = 0; i < count; ++i)
        kxsdk::JsonBody::appendInt(array, values[i]);
    if (rc != KXSDK_OK)
        return rc;
    return kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

int kxsdk_morvane_media2_moment_create_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_moment_create_request* request,
                                          kxsdk_morvane_media2_moment_create_response** response) {
    static const char* fn = "kxsdk_morvane_media2_moment_create";
    int rc = allocate(fn, "kxsdk_morvane_media2_moment_create_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL!", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    char* written = nullptr;
    const int writerResult = json_create_media2_moment_create_request(request, &written);
    kxsdk::CallRequest body;
    rc = kxsdk::takeWrittenBody(KXSDK_LOG_MEDIA, fn, writerResult, written, &body);
    if (rc != KXSDK_OK)
        return rc;
    std::string url;
    rc = mediaUrl(settings, fn, "%s/moments", nullptr, {}, &url);
    if (rc != KXSDK_OK)
        return rc;
    return exchange(settings, fn, kxsdk::Method::Post, std::move(url), {kMomentsAccept}, body.body, *response,
                    json_parse_media2_moment_create_response);
}

int json_create_media2_update_request(const kxsdk_morvane_media2_update_request* request, char** out) {
    static const char* fn = "json_create_media2_update_request";
    if (!request || !out) {
        KX_MEDIA2_LOG("%s(request: %p, request_json: %p): request or request_json NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    *out = nullptr;
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    const int rc = kxsdk::writeBodyRows(body, request, kUpdateRows, fn);
    if (rc != KXSDK_OK)
        return rc;
    return kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

int kxsdk_morvane_media2_update_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_update_request* request,
                                   kxsdk_morvane_media2_update_response** response) {
    static const char* fn = "kxsdk_morvane_media2_update";
    if (response)
        *response = nullptr;
    if (!request || !settings || !request->medium_id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->medium_id %p!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->medium_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    char* body = nullptr;
    const int rc = json_create_media2_update_request(request, &body);
    if (rc != KXSDK_OK || !body) {
        KX_MEDIA2_LOG("%s: create_request failed with %d or request_json NULL!", fn, rc);
        kxsdk::freeSecret(body);
        return rc != KXSDK_OK ? rc : KXSDK_ERR_GENERAL;
    }
    return run_http(settings, body, request->medium_id, response);
}

}  // extern "C"
