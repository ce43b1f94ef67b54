// The OAuth2 sign-in flows (password, assertion) and the call that names the
// user behind the current access token.
#include <cstdio>
#include <cstring>

#include "call_skeleton.h"
#include "oauth2_private.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "sdk_private.h"

namespace {

const char* kPasswordFlow = "kxsdk_morvane_oauth2_request_access_token_via_password_flow";
const char* kAssertionFlow = "kxsdk_morvane_oauth2_request_access_token_via_assertion_flow";
const char* kUserId = "kxsdk_morvane_oauth2_get_kavex_user_id";
const char* kIdentityAccept = "Accept: application/vnd.kavex.mq.oauth-identity+json; version=2.0.0";

#define OLOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_SETTINGS, level, fmt, ##__VA_ARGS__)

// A refused password sign-in carries the service's error list unless it is
// the plain OAuth2 form {"error": "..."}.
void readRefusal(kxsdk_morvane_oauth2_password_flow_response* r) {
    kxsdk_json* root = nullptr;
    if (!r->body || kxsdk_json_parse(r->body, std::strlen(r->body), &root) != KXSDK_OK || !kxsdk_json_is_object(root)) {
        kxsdk_json_delete(root);
        return;
    }
    const char* error = nullptr;
    if (cjson_get_string(root, "error", &error, 0) == KXSDK_OK && error) {
        kxsdk_json_delete(root);
        return;
    }
    kxsdk_json_delete(r->json);
    r->json = root;
    json_parse_error_array(root, &r->errors, &r->error_count);
}

}  // namespace

extern "C" {

int json_create_request_access_token_via_password_flow_request(const kxsdk_morvane_oauth2_password_flow_request* request,
                                                               char** out) {
    static const char* fn = "json_create_request_access_token_via_password_flow_request";
    if (!request || !out) {
        std::fprintf(stderr, "%s: invalid param\n", fn);
        return KXSDK_ERR_PARAM;
    }
    if (!request->client_id || !request->client_secret || !request->username || !request->password) {
        std::fprintf(stderr, "%s: missing element in request\n", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_ALLOC;
    kxsdk::JsonValue& o = body.root();
    kxsdk::JsonBody::addString(o, "client_id", request->client_id);
    kxsdk::JsonBody::addString(o, "client_secret", request->client_secret);
    kxsdk::JsonBody::addString(o, "grant_type", "password");
    if (request->scope)
        kxsdk::JsonBody::addString(o, "scope", request->scope);
    kxsdk::JsonBody::addString(o, "username", request->username);
    kxsdk::JsonBody::addString(o, "password", request->password);
    return kxsdk_json_print(body.json(), out);
}

int json_parse_request_access_token_via_password_flow_response(const char* body,
                                                               kxsdk_morvane_oauth2_password_flow_response* response) {
    static const char* fn = "json_parse_request_access_token_via_password_flow_response";
    if (!body || !response) {
        std::fprintf(stderr, "%s: invalid param\n", fn);
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::takeJsonObject(body, kxsdk::headOf(response), fn))
        return KXSDK_ERR_GENERAL;
    return kxsdk::readTokenAnswer(response->json, response);
}

int kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_password_flow_request* request,
    kxsdk_morvane_oauth2_password_flow_response** response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    if (kxsdk::createResponse(response) != KXSDK_OK)
        return KXSDK_ERR_RESPONSE_ALLOC;
    if (!request || !settings) {
        std::printf("%s: invalid params\n", kPasswordFlow);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kPasswordFlow;
    char* body = nullptr;
    int rc = json_create_request_access_token_via_password_flow_request(request, &body);
    if (rc != KXSDK_OK) {
        OLOG(KXSDK_LEVEL_ERROR, "%s: create JSON request failed!", kPasswordFlow);
        return rc;
    }
    call.body = body;
    kxsdk::freeSecret(body);
    // The service expects this line without a blank after the colon.
    call.headers = {"Accept:application/vnd.kavex.mq.oauth-identity+json; version=2.0.0"};
    rc = kxsdk::postToTokenEndpoint(settings, call, kxsdk::headOf(*response));
    if (rc == KXSDK_ERR_UNAUTHORIZED)
        readRefusal(*response);
    if (rc != KXSDK_OK)
        return rc;
    // An answer without a body reaches the reader as none: -3.
    return json_parse_request_access_token_via_password_flow_response((*response)->body, *response);
}

int kxsdk_morvane_oauth2_password_flow_response_destroy(kxsdk_morvane_oauth2_password_flow_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_free(response->errors);
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

int json_create_request_access_token_via_assertion_flow_request(
    const kxsdk_morvane_oauth2_assertion_flow_request* request, char** out) {
    static const char* fn = "json_create_request_access_token_via_assertion_flow_request";
    if (!request || !out) {
        std::fprintf(stderr, "%s: invalid param\n", fn);
        return KXSDK_ERR_PARAM;
    }
    if (!request->client_id || !request->client_secret) {
        std::fprintf(stderr, "%s: missing element in request\n", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_ALLOC;
    kxsdk::JsonValue& o = body.root();
    kxsdk::JsonBody::addString(o, "client_id", request->client_id);
    kxsdk::JsonBody::addString(o, "client_secret", request->client_secret);
    kxsdk::JsonBody::addString(o, "grant_type", "assertion");
    for (const auto& m : {std::make_pair("assertion", request->assertion), std::make_pair("provider", request->provider),
                          std::make_pair("scope", request->scope)})
        if (m.second)
            kxsdk::JsonBody::addString(o, m.first, m.second);
    return kxsdk_json_print(body.json(), out);
}

int json_parse_request_access_token_via_assertion_flow_response(const char* body,
                                                                kxsdk_morvane_oauth2_assertion_flow_response* response) {
    static const char* fn = "json_parse_request_access_token_via_assertion_flow_response";
    if (!body || !response) {
        std::fprintf(stderr, "%s: invalid param\n", fn);
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::takeJsonObject(body, kxsdk::headOf(response), fn))
        return KXSDK_ERR_GENERAL;
    const kxsdk_json* root = response->json;
    int rc = cjson_get_string(root, "access_token", &response->access_token, 1);
    rc |= cjson_get_string(root, "refresh_token", &response->refresh_token, 1);
    rc |= cjson_get_int(root, "expires_in", &response->expires_in, 1);
    rc |= cjson_get_string(root, "scope", &response->scope, 1);
    rc |= cjson_get_string(root, "token_type", &response->token_type, 1);
    return rc;
}

int kxsdk_morvane_oauth2_request_access_token_via_assertion_flow_v2(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_assertion_flow_request* request,
    kxsdk_morvane_oauth2_assertion_flow_response** response) {
    if (!response) {
        std::printf("%s: invalid params\n", kAssertionFlow);
        return KXSDK_ERR_PARAM;
    }
    if (kxsdk::createResponse(response) != KXSDK_OK) {
        std::printf("%s: invalid params\n", kAssertionFlow);
        return KXSDK_ERR_PARAM;
    }
    if (!request || !settings) {
        std::printf("%s: invalid params\n", kAssertionFlow);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kAssertionFlow;
    char* body = nullptr;
    if (json_create_request_access_token_via_assertion_flow_request(request, &body) != KXSDK_OK) {
        std::fprintf(stderr, "%s: failed building json req\n", kAssertionFlow);
        return KXSDK_ERR_GENERAL;
    }
    call.body = body;
    kxsdk::freeSecret(body);
    call.headers = {kIdentityAccept};
    const int rc = kxsdk::postToTokenEndpoint(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK)
        return rc;
    // An answer without a body reaches the reader as none: -3.
    return json_parse_request_access_token_via_assertion_flow_response((*response)->body, *response);
}

int kxsdk_morvane_oauth2_assertion_flow_response_destroy(kxsdk_morvane_oauth2_assertion_flow_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

int json_parse_get_kavex_user_id_response(const char* body, kxsdk_morvane_oauth2_user_id_response* response) {
    static const char* fn = "json_parse_get_kavex_user_id_response";
    if (!body || !response) {
        std::fprintf(stderr, "%s: invalid param\n", fn);
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::takeJsonObject(body, kxsdk::headOf(response), fn))
        return KXSDK_ERR_GENERAL;
    int rc = cjson_get_string(response->json, "kavex_user_id", &response->kavex_user_id, 1);
    rc |= cjson_get_string(response->json, "email", &response->email, 1);
    return rc;
}

int kxsdk_morvane_oauth2_get_kavex_user_id_v2(kxsdk_morvane_settings* settings,
                                              kxsdk_morvane_oauth2_user_id_response** response, const char** body) {
    if (body)
        *body = nullptr;
    if (!response)
        return KXSDK_ERR_PARAM;
    if (kxsdk::createResponse(response) != KXSDK_OK)
        return KXSDK_ERR_RESPONSE_ALLOC;
    if (!settings) {
        std::printf("%s: invalid params\n", kUserId);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kUserId;
    call.category = KXSDK_LOG_SETTINGS;
    call.method = kxsdk::Method::Get;
    call.retry = true;
    call.auth = true;
    int rc = kxsdk::buildUrl(settings, "%s/v1/oauth2/me", nullptr, &call.url);
    if (rc != KXSDK_OK) {
        OLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", kUserId, rc);
        return rc;
    }
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (body)
        *body = (*response)->body;
    if (rc != KXSDK_OK) {
        OLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_get failed with %d!", kUserId, rc);
        return rc;
    }
    // An answer without a body reaches the reader as none: -3.
    return json_parse_get_kavex_user_id_response((*response)->body, *response);
}

int kxsdk_morvane_oauth2_user_id_response_destroy(kxsdk_morvane_oauth2_user_id_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // extern "C"
