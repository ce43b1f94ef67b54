// The upload rules of a client device type, handed on as formatted JSON text.
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstring>
#include <string>

#include "body_rows.h"
#include "call_skeleton.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "response_release.h"
#include "sdk_private.h"

namespace {

constexpr int kRulesCategory = 32;
#define RULESLOG(level, fmt, ...) kxsdk_log(kRulesCategory, level, fmt, ##__VA_ARGS__)

const char* const kRulesAccept = "Accept: application/vnd.kavex.mq.preset+json; version=2.0";

}  // namespace

extern "C" {

int kxsdk_morvane_rules_get_response_create(kxsdk_morvane_rules_get_response** response) {
    return kxsdk::createNamedResponse(kRulesCategory, __func__, response);
}


int json_parse_rules_get_response(const char* body, kxsdk_morvane_rules_get_response* response) {
    static const char* fn = "json_parse_rules_get_response";
    if (!body || !response) {
        RULESLOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!", fn,
                 static_cast<const void*>(body), static_cast<void*>(response));
        return KXSDK_ERR_PARAM;
    }
    // The parsed tree stays in json even when its root is no object.
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(response))) {
        RULESLOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!", fn);
        return KXSDK_OK;
    }
    rapidjson::StringBuffer text;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
    kxsdk::asValue(response->json)->Accept(writer);
    kxsdk_free(response->rules);
    response->rules = kxsdk::copyText(text.GetString());
    // A copy that failed is told as -2: 0 with no rules would read as an
    // answer that held no object.
    return response->rules ? KXSDK_OK : KXSDK_ERR_ALLOC;
}

int kxsdk_morvane_rules_get_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_rules_get_request* request,
                               kxsdk_morvane_rules_get_response** response) {
    static const char* fn = "kxsdk_morvane_rules_get_v2";
    int rc = kxsdk::allocateResponse(kRulesCategory, fn, kxsdk_morvane_rules_get_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->client_device_type) {
        RULESLOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL or request->client_device_type %p!", fn,
                 kxsdk::ptr(request), kxsdk::ptr(settings),
                 request ? kxsdk::ptr(request->client_device_type) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = fn;
    call.category = kRulesCategory;
    call.method = kxsdk::Method::Get;
    rc = kxsdk::queryUrl(settings, kRulesCategory, fn, "%s/pelorin/%s/rules", request->client_device_type, {},
                         &call.url);
    if (rc != KXSDK_OK)
        return rc;
    RULESLOG(KXSDK_LEVEL_TRACE, "%s: header: %s", fn, kRulesAccept);
    call.headers.emplace_back(kRulesAccept);
    call.retry = true;
    call.auth = true;
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        RULESLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", fn, rc);
        return rc;
    }
    // An answer without a body reaches the reader as none: -3.
    return json_parse_rules_get_response((*response)->body, *response);
}

int kxsdk_morvane_rules_get_response_destroy(kxsdk_morvane_rules_get_response* response) {
    return kxsdk::destroyResponse(response, kRulesCategory, "kxsdk_morvane_rules_get_response_destroy",
                                  [](auto* r) { kxsdk_free(r->rules); });
}

}  // extern "C"
