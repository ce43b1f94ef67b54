// Account creation and the link of an outside identity to an account.
#include <cstring>

#include "call_skeleton.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "sdk_private.h"

namespace {

const char* kCreateUser = "kxsdk_morvane_oauth2_create_user_2";
const char* kIdentityLink = "kxsdk_morvane_oauth2_identity_link";
const char* kUserAccept = "Accept: application/vnd.kavex.mq.oauth-identity+json; version=2.0.0";

#define ULOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_SETTINGS, level, fmt, ##__VA_ARGS__)

// Adds a text member; a missing required one is logged and gives -34.
int addText(kxsdk::JsonValue& o, const char* key, const char* value, bool required) {
    if (value) {
        kxsdk::JsonBody::addString(o, key, value);
        return KXSDK_OK;
    }
    if (!required)
        return KXSDK_OK;
    kxsdk_log(KXSDK_LOG_JSON_REQUEST, KXSDK_LEVEL_ERROR, "%s: Missing required parameter: %s", "cjson_add_string", key);
    return KXSDK_ERR_JSON_MISSING;
}

void releaseUser(kxsdk_morvane_oauth2_user_response* r) {
    for (int32_t i = 0; r->roles && i < r->role_count; ++i)
        kxsdk_free(r->roles[i].description);
    kxsdk_free(r->roles);
    kxsdk_free(r->errors);
    r->roles = nullptr;
    r->errors = nullptr;
}

// Returns what ends the read at once (a missing or mistyped "roles", no
// memory); the items' own results go to *items.
int readRoles(const kxsdk_json* root, kxsdk_morvane_oauth2_user_response* r, int* items) {
    const kxsdk::JsonValue* roles = kxsdk::member(*kxsdk::asValue(root), "roles");
    if (!roles)
        return KXSDK_ERR_JSON_MISSING;
    if (roles->IsNull())
        return KXSDK_OK;
    if (!roles->IsArray())
        return KXSDK_ERR_JSON_TYPE;
    const rapidjson::SizeType n = roles->Size();
    if (n == 0)
        return KXSDK_OK;
    r->roles = static_cast<kxsdk_morvane_oauth2_role*>(kxsdk_calloc(n, sizeof(kxsdk_morvane_oauth2_role)));
    if (!r->roles)
        return KXSDK_ERR_ALLOC;
    r->role_count = int32_t(n);
    int& rc = *items;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const auto* item = reinterpret_cast<const kxsdk_json*>(&(*roles)[i]);
        kxsdk_morvane_oauth2_role& role = r->roles[i];
        rc |= cjson_get_int(item, "id", &role.id, 1);
        rc |= cjson_get_string(item, "name", &role.name, 1);
        if (const kxsdk::JsonValue* d = (*roles)[i].IsObject() ? kxsdk::member((*roles)[i], "description") : nullptr)
            kxsdk_json_print(reinterpret_cast<const kxsdk_json*>(d), &role.description);
    }
    return KXSDK_OK;
}

int parseUser(const char* fn, const char* body, kxsdk_morvane_oauth2_user_response* r, bool withLocked) {
    if (!body || !r) {
        ULOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!", fn, kxsdk::ptr(body),
             kxsdk::ptr(r));
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(r))) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!", fn);
        return KXSDK_OK;
    }
    const kxsdk_json* root = r->json;
    int rc = cjson_get_string(root, "id", &r->id, 1);
    rc |= cjson_get_string(root, "email", &r->email, 1);
    rc |= kxsdk::getRequiredBool(root, "guest", &r->guest);
    rc |= kxsdk::getRequiredBool(root, "confirmed", &r->confirmed);
    rc |= kxsdk::getRequiredBool(root, "suspended", &r->suspended);
    if (withLocked)
        rc |= kxsdk::getRequiredBool(root, "locked", &r->locked);
    int items = KXSDK_OK;
    if (const int fatal = readRoles(root, r, &items); fatal != KXSDK_OK)
        return fatal;
    return rc | items;
}

int parseUserErrors(const char* fn, const char* body, kxsdk_morvane_oauth2_user_response* r) {
    if (!body || !r) {
        ULOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!", fn, kxsdk::ptr(body),
             kxsdk::ptr(r));
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(r))) {
        ULOG(8, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object! This may be okay", fn);
        return KXSDK_OK;
    }
    const kxsdk_json* root = r->json;
    kxsdk_free(r->errors);
    r->errors = nullptr;
    r->error_count = 0;
    return json_parse_error_array(root, &r->errors, &r->error_count);
}

// The part both calls share once the body is written: POST, then the reader
// on success or the error reader on failure.
int postUser(kxsdk_morvane_settings* settings, kxsdk::CallRequest& call, kxsdk_morvane_oauth2_user_response* r,
             bool withLocked) {
    ULOG(KXSDK_LEVEL_TRACE, "%s: url: %s", call.name, call.url.c_str());
    call.category = KXSDK_LOG_SETTINGS;
    call.method = kxsdk::Method::Post;
    call.headers = {kUserAccept};
    call.retry = true;
    const int rc = kxsdk::perform(settings, call, kxsdk::headOf(r));
    // An answer without a body reaches the readers as none: -3.
    const char* body = r->body;
    if (rc != KXSDK_OK) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", call.name, rc);
        parseUserErrors(call.name, body, r);
        return rc;
    }
    return parseUser(call.name, body, r, withLocked);
}

int destroyUser(kxsdk_morvane_oauth2_user_response* r, const char* fn) {
    if (!r) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: response pointer NULL!", fn);
        return KXSDK_ERR_PARAM;
    }
    releaseUser(r);
    kxsdk_response_head_release(kxsdk::headOf(r));
    kxsdk_free(r);
    return KXSDK_OK;
}

int allocUser(const char* fn, const char* createName, kxsdk_morvane_oauth2_user_response** response) {
    return kxsdk::allocateResponse(KXSDK_LOG_SETTINGS, fn, createName, response);
}

// Prints the writer's body into the call; the writer's code otherwise.
template <class Request, class Writer>
int writeBody(const char* fn, const Request* request, Writer writer, kxsdk::CallRequest* call) {
    char* body = nullptr;
    const int written = writer(request, &body);
    return kxsdk::takeWrittenBody(KXSDK_LOG_SETTINGS, fn, written, body, call);
}

}  // namespace

extern "C" {

int json_create_oauth2_create_user_2_request(const kxsdk_morvane_oauth2_create_user_2_request* request, char** out) {
    static const char* fn = "json_create_oauth2_create_user_2_request";
    if (!request || !out) {
        ULOG(KXSDK_LEVEL_ERROR, "%s(request: %p, request_json: %p): request or request_json NULL!", fn, kxsdk::ptr(request),
             kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    kxsdk::JsonValue& user = kxsdk::JsonBody::addObject(body.root(), "user");
    int rc = addText(user, "email", request->email, true);
    addText(user, "password", request->password, false);
    addText(user, "password_confirmation", request->password_confirmation, false);
    kxsdk::JsonBody::addBool(user, "guest", request->guest != 0);
    addText(user, "first_name", request->first_name, false);
    addText(user, "last_name", request->last_name, false);
    addText(user, "country", request->country, false);
    addText(user, "language", request->language, false);
    addText(user, "legal_country", request->legal_country, false);
    kxsdk::JsonBody::addBool(user, "newsletter_signup", request->newsletter_signup != 0);
    if (request->analytics_opt_in == 1 || request->analytics_opt_in == 2)
        kxsdk::JsonBody::addBool(user, "analytics_opt_in", request->analytics_opt_in == 1);
    if (request->role_count > 0) {
        kxsdk::JsonValue& roles = kxsdk::JsonBody::addArray(user, "roles");
        for (int32_t i = 0; i < request->role_count; ++i) {
            const char* role = request->roles ? request->roles[i] : nullptr;
            if (!role) {
                ULOG(KXSDK_LEVEL_ERROR, "%s(request->roles: %p, request->roles[%d]: %p): roles or roles[i] NULL!", fn,
                     kxsdk::ptr(request->roles), int(i), kxsdk::ptr(role));
                return KXSDK_ERR_GENERAL;
            }
            kxsdk::JsonBody::appendString(roles, role);
        }
    }
    if (rc != KXSDK_OK)
        return rc;
    return kxsdk_json_print(body.json(), out);
}

int json_parse_oauth2_create_user_2_response(const char* body, kxsdk_morvane_oauth2_create_user_2_response* response) {
    return parseUser("json_parse_oauth2_create_user_2_response", body, response, false);
}

int json_parse_oauth2_create_user_2_response_error_response(const char* body,
                                                            kxsdk_morvane_oauth2_create_user_2_response* response) {
    return parseUserErrors("json_parse_oauth2_create_user_2_response_error_response", body, response);
}

int kxsdk_morvane_oauth2_create_user_2_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_oauth2_create_user_2_request* request,
                                          kxsdk_morvane_oauth2_create_user_2_response** response) {
    int rc = allocUser(kCreateUser, "kxsdk_morvane_oauth2_create_user_2_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL!", kCreateUser, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kCreateUser;
    rc = writeBody(kCreateUser, request, json_create_oauth2_create_user_2_request, &call);
    if (rc != KXSDK_OK)
        return rc;
    rc = kxsdk::buildUrl(settings, "%s/v1/users", nullptr, &call.url);
    if (rc != KXSDK_OK) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", kCreateUser, rc);
        return rc;
    }
    call.auth = true;
    return postUser(settings, call, *response, false);
}

int kxsdk_morvane_oauth2_create_user_2_response_destroy(kxsdk_morvane_oauth2_create_user_2_response* response) {
    return destroyUser(response, "kxsdk_morvane_oauth2_create_user_2_response_destroy");
}

int json_create_oauth2_identity_link_request(const kxsdk_morvane_oauth2_identity_link_request* request, char** out) {
    static const char* fn = "json_create_oauth2_identity_link_request";
    if (!request || !out) {
        ULOG(KXSDK_LEVEL_ERROR, "%s(request: %p, request_json: %p): request or request_json NULL!", fn, kxsdk::ptr(request),
             kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    int rc = addText(body.root(), "token", request->token, true);
    rc |= addText(body.root(), "provider", request->provider, true);
    if (const kxsdk_morvane_oauth2_identity_link_user* u = request->user) {
        kxsdk::JsonValue& user = kxsdk::JsonBody::addObject(body.root(), "user");
        for (const auto& m : {std::make_pair("password", u->password), std::make_pair("first_name", u->first_name),
                              std::make_pair("last_name", u->last_name), std::make_pair("country", u->country),
                              std::make_pair("language", u->language),
                              std::make_pair("legal_country", u->legal_country)})
            addText(user, m.first, m.second, false);
    }
    if (rc != KXSDK_OK)
        return rc;
    return kxsdk_json_print(body.json(), out);
}

int json_parse_oauth2_identity_link_response(const char* body, kxsdk_morvane_oauth2_identity_link_response* response) {
    return parseUser("json_parse_oauth2_identity_link_response", body, response, true);
}

int json_parse_oauth2_identity_link_response_error_response(const char* body,
                                                            kxsdk_morvane_oauth2_identity_link_response* response) {
    return parseUserErrors("json_parse_oauth2_identity_link_response_error_response", body, response);
}

int kxsdk_morvane_oauth2_identity_link_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_oauth2_identity_link_request* request,
                                          kxsdk_morvane_oauth2_identity_link_response** response) {
    int rc = allocUser(kIdentityLink, "kxsdk_morvane_oauth2_identity_link_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->token || !request->provider) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL or token: %p NULL or provider: %p NULL!",
             kIdentityLink, kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->token) : nullptr,
             request ? kxsdk::ptr(request->provider) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    if (request->user && !request->user->password) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: request->user: %p NULL or user->password: %p NULL!", kIdentityLink,
             kxsdk::ptr(request->user), nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kIdentityLink;
    rc = writeBody(kIdentityLink, request, json_create_oauth2_identity_link_request, &call);
    if (rc != KXSDK_OK)
        return rc;
    // The link lives outside the versioned API.
    rc = kxsdk::buildUrl(settings, "%s/auth/link", nullptr, &call.url);
    if (rc != KXSDK_OK) {
        ULOG(KXSDK_LEVEL_ERROR, "%s: malloc failed for URL! %s", kIdentityLink, "/auth/link");
        return KXSDK_ERR_ALLOC;
    }
    return postUser(settings, call, *response, true);
}

int kxsdk_morvane_oauth2_identity_link_response_destroy(kxsdk_morvane_oauth2_identity_link_response* response) {
    return destroyUser(response, "kxsdk_morvane_oauth2_identity_link_response_destroy");
}

}  // extern "C"
