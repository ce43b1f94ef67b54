#include <cstring>
#include <memory>

#include "call_skeleton.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_account_management.h"

namespace {

const char* kGetById = "kxsdk_morvane_account_management_account_get_by_id";
const char* kUpdate = "kxsdk_morvane_account_management_account_update";
const char* kReader = "json_parse_account_management_account_get_by_id_response";

#define ALOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_SETTINGS, level, fmt, ##__VA_ARGS__)

struct ListDeleter {
    void operator()(gtl_value* v) const { gtl_value_destroy(v); }
};

void releaseAccountArrays(kxsdk_morvane_account* a) {
    kxsdk_free(a->links);
    kxsdk_free(a->interests);
    a->links = nullptr;
    a->interests = nullptr;
    a->link_count = 0;
    a->interest_count = 0;
}

// The string value of a member, or NULL.
const char* stringOf(const kxsdk::JsonValue& v) { return v.IsString() ? v.GetString() : nullptr; }

// "links" and "interests": objects whose members become arrays. -2 when one
// cannot be allocated.
int readObjectsAsArrays(const kxsdk::JsonValue& root, kxsdk_morvane_account* a) {
    int rc = KXSDK_OK;
    const kxsdk::JsonValue* links = kxsdk::member(root, "links");
    if (links && links->IsObject() && links->MemberCount() > 0) {
        a->links = static_cast<kxsdk_morvane_account_link*>(
            kxsdk_calloc(links->MemberCount(), sizeof(kxsdk_morvane_account_link)));
        if (!a->links) {
            ALOG(KXSDK_LEVEL_ERROR, "%s: links field NULL!", kReader);
            rc = KXSDK_ERR_ALLOC;
        } else {
            for (const auto& m : links->GetObject()) {
                a->links[a->link_count].name = m.name.GetString();
                a->links[a->link_count].value = stringOf(m.value);
                ++a->link_count;
            }
        }
    }
    const kxsdk::JsonValue* interests = kxsdk::member(root, "interests");
    if (interests && interests->IsObject() && interests->MemberCount() > 0) {
        a->interests = static_cast<const char**>(kxsdk_calloc(interests->MemberCount(), sizeof(const char*)));
        if (!a->interests) {
            ALOG(KXSDK_LEVEL_ERROR, "%s: interests field NULL!", kReader);
            rc = KXSDK_ERR_ALLOC;
        } else {
            for (const auto& m : interests->GetObject())
                a->interests[a->interest_count++] = stringOf(m.value);
        }
    }
    return rc;
}

}  // namespace

extern "C" {

int kxsdk_morvane_account_management_account_get_by_id_response_create(
    kxsdk_morvane_account_get_by_id_response** response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    if (kxsdk::createResponse(response) != KXSDK_OK)
        return KXSDK_ERR_RESPONSE_ALLOC;
    (*response)->account = static_cast<kxsdk_morvane_account*>(kxsdk_calloc(1, sizeof(kxsdk_morvane_account)));
    if (!(*response)->account) {
        kxsdk_free(*response);
        *response = nullptr;
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    return KXSDK_OK;
}

int kxsdk_morvane_account_management_account_get_by_id_response_destroy(
    kxsdk_morvane_account_get_by_id_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    if (response->account)
        releaseAccountArrays(response->account);
    kxsdk_free(response->account);
    kxsdk_free(response->cache_control);
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

int json_parse_account_management_account_get_by_id_response(const char* body,
                                                             kxsdk_morvane_account_get_by_id_response* response) {
    if (!body || !response || !response->account) {
        ALOG(KXSDK_LEVEL_ERROR, "%s(response_string: %p, response: %p): response_string or response NULL!", kReader,
             kxsdk::ptr(body), kxsdk::ptr(response));
        return KXSDK_ERR_PARAM;
    }
    kxsdk_json* root = nullptr;
    if (kxsdk_json_parse(body, std::strlen(body), &root) != KXSDK_OK) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: JSON root NULL!", kReader);
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk_json_is_object(root)) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: root->type: 0x%02x): root->type != cJSON_Object!", kReader,
             unsigned(kxsdk::asValue(root)->GetType()));
        kxsdk_json_delete(root);
        return KXSDK_ERR_PARAM;
    }
    kxsdk_json_delete(response->json);
    response->json = root;
    kxsdk_morvane_account* a = response->account;
    releaseAccountArrays(a);

    const struct {
        const char* key;
        const char** out;
    } texts[] = {
        {"first_name", &a->first_name},
        {"last_name", &a->last_name},
        {"last_initial", &a->last_initial},
        {"country", &a->country},
        {"tagline", &a->tagline},
        {"nickname", &a->nickname},
        {"profile_photo_id", &a->profile_photo_id},
        {"cover_photo_id", &a->cover_photo_id},
        {"live_broadcast_privacy", &a->live_broadcast_privacy},
        {"analytics_opt_in_date", &a->analytics_opt_in_date},
        {"units", &a->units},
        {"personal_site", &a->personal_site},
        {"bio", &a->bio},
        {"facebook_handle", &a->facebook_handle},
        {"twitter_handle", &a->twitter_handle},
        {"instagram_handle", &a->instagram_handle},
        {"youtube_handle", &a->youtube_handle},
    };
    const struct {
        const char* key;
        int32_t* out;
    } numbers[] = {
        {"newsletter_signup", &a->newsletter_signup},
        {"created_at", &a->created_at},
        {"updated_at", &a->updated_at},
        {"twitter_broadcast_auto_notify", &a->twitter_broadcast_auto_notify},
        {"facebook_broadcast_auto_notify", &a->facebook_broadcast_auto_notify},
        {"email_broadcast_auto_notify", &a->email_broadcast_auto_notify},
        {"analytics_opt_in", &a->analytics_opt_in},
        {"geo_privacy", &a->geo_privacy},
    };
    int rc = cjson_get_int(root, "id", &a->id, 1);
    rc |= cjson_get_string(root, "kavex_user_id", &a->kavex_user_id, 1);
    for (const auto& t : texts)
        rc |= cjson_get_string(root, t.key, t.out, 0);
    for (const auto& n : numbers)
        rc |= cjson_get_int(root, n.key, n.out, 0);
    return rc | readObjectsAsArrays(*kxsdk::asValue(root), a);
}

int kxsdk_morvane_account_management_account_get_by_id_v2(kxsdk_morvane_settings* settings,
                                                          const kxsdk_morvane_account_get_by_id_request* request,
                                                          kxsdk_morvane_account_get_by_id_response** response) {
    // Created first; without it the call goes on without reading the header.
    std::unique_ptr<gtl_value, ListDeleter> capture(gtl_list_new());
    if (!response) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: response pointer NULL!", kGetById);
        return KXSDK_ERR_PARAM;
    }
    if (kxsdk_morvane_account_management_account_get_by_id_response_create(response) != KXSDK_OK) {
        ALOG(KXSDK_LEVEL_ERROR, "%s_response_create: response_create failed!", kGetById);
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    if (!request || !request->id || !settings) {
        ALOG(KXSDK_LEVEL_ERROR, "%s(settings: %p, request: %p): settings or request NULL, or request->id NULL!",
             kGetById, kxsdk::ptr(settings), kxsdk::ptr(request));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kGetById;
    call.category = KXSDK_LOG_SETTINGS;
    call.method = kxsdk::Method::Get;
    call.retry = true;
    call.auth = true;
    call.capture = capture.get();
    int rc = kxsdk::buildUrl(settings, "%s/v1/accounts/%s", request->id, &call.url);
    if (rc != KXSDK_OK) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed for URL! %d", kGetById, rc);
        return rc;
    }
    ALOG(KXSDK_LEVEL_TRACE, "%s: url: %s", kGetById, call.url.c_str());
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_get failed with %d!", kGetById, rc);
        return rc;
    }
    if (capture)
        kxsdk_http_extract_header(capture.get(), &(*response)->cache_control);
    // An answer without a body reaches the reader as none.
    return json_parse_account_management_account_get_by_id_response((*response)->body, *response);
}

int json_create_account_management_account_update_request(const kxsdk_morvane_account_update_request* request,
                                                          char** out) {
    if (!request || !out) {
        ALOG(KXSDK_LEVEL_ERROR, "%s(request: %p, request_json: %p): request or request_json NULL!",
             "json_create_account_management_account_update_request", kxsdk::ptr(request), kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    kxsdk::JsonValue& o = body.root();
    for (const auto& flag : {std::make_pair("analytics_opt_in", request->analytics_opt_in),
                             std::make_pair("geo_privacy", request->geo_privacy)})
        if (flag.second == 1 || flag.second == 2)
            kxsdk::JsonBody::addInt(o, flag.first, flag.second == 1 ? 1 : 0);
    for (const auto& text : {std::make_pair("first_name", request->first_name),
                             std::make_pair("last_name", request->last_name), std::make_pair("country", request->country),
                             std::make_pair("profile_photo_id", request->profile_photo_id)})
        if (text.second)
            kxsdk::JsonBody::addString(o, text.first, text.second);
    return kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

int kxsdk_morvane_account_management_account_update_v2(kxsdk_morvane_settings* settings,
                                                       const kxsdk_morvane_account_update_request* request,
                                                       kxsdk_morvane_account_update_response** response) {
    const int allocated = kxsdk::allocateResponse(KXSDK_LOG_SETTINGS, kUpdate,
                                                  "kxsdk_morvane_account_management_account_update_response_create", response);
    if (allocated != KXSDK_OK)
        return allocated;
    if (!request || !settings || !request->kavex_user_id) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL or kavex_user_id: %p NULL!", kUpdate,
             kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->kavex_user_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kUpdate;
    call.category = KXSDK_LOG_SETTINGS;
    call.method = kxsdk::Method::Put;
    call.retry = true;
    call.auth = true;
    call.headers = {"Accept: application/vnd.kavex.mq.oauth-identity+json; version=2.0.0"};
    char* body = nullptr;
    const int written = json_create_account_management_account_update_request(request, &body);
    int rc = kxsdk::takeWrittenBody(KXSDK_LOG_SETTINGS, kUpdate, written, body, &call);
    if (rc != KXSDK_OK)
        return rc;
    rc = kxsdk::buildUrl(settings, "%s/v1/accounts/%s", request->kavex_user_id, &call.url);
    if (rc != KXSDK_OK) {
        ALOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", kUpdate, rc);
        return rc;
    }
    ALOG(KXSDK_LEVEL_TRACE, "%s: url: %s", kUpdate, call.url.c_str());
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK)
        ALOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", kUpdate, rc);
    return rc;
}

int kxsdk_morvane_account_management_account_update_response_destroy(kxsdk_morvane_account_update_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // extern "C"
