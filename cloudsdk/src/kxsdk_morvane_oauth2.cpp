#include <cstdio>
#include <cstring>
#include <ctime>

#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "call_skeleton.h"
#include "oauth2_private.h"
#include "json_tree.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace {

const char* kRefreshFlow = "kxsdk_morvane_oauth2_request_access_token_via_refresh_flow";

// Seconds since 1970 at which a token of this lifetime expires; 0 when that
// does not fit a positive 32-bit value.
int32_t expiryFrom(int32_t expiresIn) {
    const int64_t at = int64_t(std::time(nullptr)) + expiresIn;
    return at > 0 && at <= INT32_MAX ? int32_t(at) : 0;
}

// New tokens the SDK installed itself, told to the owner once the handle's
// lock is released: the owner's callback takes locks of its own, and under the
// handle's lock it would deadlock against an owner thread that holds its own
// lock and calls a setter of the handle.
struct TokensChanged {
    bool pending = false;
    char* access = nullptr;
    char* refresh = nullptr;  // NULL when it did not change
    int32_t expiry = 0;
    void set(const char* a, const char* r, int32_t e) {
        pending = true;
        access = kxsdk::copyText(a);
        refresh = kxsdk::copyText(r);
        expiry = e;
    }
    ~TokensChanged() {
        kxsdk::freeSecret(access);
        kxsdk::freeSecret(refresh);
    }
};

// *storeFailed tells that the flow answered but its tokens could not be kept.
int renewWithRefreshToken(kxsdk_morvane_settings* s, bool* renewed, bool* storeFailed, TokensChanged* changed) {
    kxsdk_morvane_oauth2_refresh_flow_request request{s->client_id, s->client_secret, s->refresh_token};
    kxsdk_morvane_oauth2_access_token_response* response = nullptr;
    int rc = kxsdk_morvane_oauth2_request_access_token_via_refresh_flow_v2_private(s, &request, &response);
    if (rc == KXSDK_OK) {
        rc = kxsdk::private_set_oauth2_tokens(s, response->access_token, response->refresh_token,
                                              expiryFrom(response->expires_in));
        if (rc == KXSDK_OK) {
            changed->set(s->access_token, s->refresh_token, s->token_expiry);
            *renewed = true;
        } else {
            *storeFailed = true;
        }
    }
    kxsdk_morvane_oauth2_access_token_response_destroy(response);
    return rc;
}

int renewWithDevice(kxsdk_morvane_settings* s, TokensChanged* changed) {
    kxsdk_morvane_device_manager_authenticate_request request{s->device_id, s->device_token};
    kxsdk_morvane_device_manager_authenticate_response* response = nullptr;
    int rc = kxsdk_morvane_device_manager_authenticate_v2_private(s, &request, &response);
    if (rc == KXSDK_OK) {
        // The refresh token stays; the new access token's expiry is unknown.
        rc = kxsdk::private_set_oauth2_tokens(s, response->access_token, nullptr, 0);
        if (rc == KXSDK_OK)
            changed->set(response->access_token, nullptr, 0);
    }
    kxsdk_morvane_device_manager_authenticate_response_destroy(response);
    return rc;
}

}  // namespace

extern "C" {

int http_refresh_token(kxsdk_morvane_settings* s, const char* refused_token) {
    if (!s)
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_refresh_callback refreshCallback;
    void* refreshData;
    kxsdk_morvane_tokens_changed_callback changedCallback;
    void* changedData;
    {
        kxsdk::HandleLock lock(s, "http_refresh_token");
        refreshCallback = s->refresh_callback;
        refreshData = s->refresh_callback_data;
        changedCallback = s->changed_callback;
        changedData = s->changed_callback_data;
    }
    if (refreshCallback) {
        // The owner renews; no SDK lock is held while it does.
        if (refreshCallback(refreshData, refused_token, s) != 0)
            return KXSDK_ERR_REFRESH;
        if (changedCallback) {
            char* access = nullptr;
            char* refresh = nullptr;
            int32_t expiry = 0;
            {
                kxsdk::HandleLock lock(s, "http_refresh_token");
                access = kxsdk::copyText(s->access_token);
                refresh = kxsdk::copyText(s->refresh_token);
                expiry = s->token_expiry;
            }
            const int rc = changedCallback(changedData, access, refresh, expiry);
            kxsdk::freeSecret(access);
            kxsdk::freeSecret(refresh);
            if (rc != 0)
                return KXSDK_ERR_REFRESH;
        }
        return KXSDK_OK;
    }

    int result = KXSDK_ERR_GENERAL;
    TokensChanged changed;
    {
        // Held while talking to the service: other requests wait for the new token.
        kxsdk::HandleLock lock(s, "http_refresh_token");
        if (refused_token && s->access_token && std::strcmp(refused_token, s->access_token) != 0)
            return KXSDK_OK;  // another thread renewed meanwhile
        bool renewed = false, storeFailed = false;
        if ((s->refresh_modes & KXSDK_REFRESH_MODE_REFRESH_TOKEN) && s->refresh_token) {
            result = renewWithRefreshToken(s, &renewed, &storeFailed, &changed);
            if (storeFailed)
                return result;
        }
        if ((s->refresh_modes & KXSDK_REFRESH_MODE_DEVICE) && !renewed && s->device_token && s->device_id)
            result = renewWithDevice(s, &changed);
    }
    if (changed.pending && changedCallback)
        changedCallback(changedData, changed.access, changed.refresh, changed.expiry);
    return result;
}

int json_create_request_access_token_via_refresh_flow_request(const kxsdk_morvane_oauth2_refresh_flow_request* request,
                                                              char** out) {
    if (!request || !out) {
        std::fprintf(stderr, "json_create_request_access_token_via_refresh_flow_request: invalid param\n");
        return KXSDK_ERR_PARAM;
    }
    if (!request->client_id || !request->client_secret || !request->refresh_token) {
        std::fprintf(stderr, "json_create_request_access_token_via_refresh_flow_request: missing element in request\n");
        return KXSDK_ERR_JSON_MISSING;
    }
    kxsdk_json* body = kxsdk_json_object_new();
    if (!body)
        return KXSDK_ERR_ALLOC;
    int rc = cjson_add_string(body, "client_id", request->client_id, 1);
    rc |= cjson_add_string(body, "client_secret", request->client_secret, 1);
    rc |= cjson_add_string(body, "grant_type", "refresh_token", 1);
    rc |= cjson_add_string(body, "refresh_token", request->refresh_token, 1);
    if (rc == KXSDK_OK)
        rc = kxsdk_json_print(body, out);
    kxsdk_json_delete(body);
    return rc;
}

int json_parse_request_access_token_via_refresh_flow_response(const char* text,
                                                              kxsdk_morvane_oauth2_access_token_response* response) {
    if (!text || !response) {
        std::fprintf(stderr, "json_parse_request_access_token_via_refresh_flow_response: invalid param\n");
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::takeJsonObject(text, kxsdk::headOf(response), "json_parse_request_access_token_via_refresh_flow_response"))
        return KXSDK_ERR_GENERAL;
    return kxsdk::readTokenAnswer(response->json, response);
}

int kxsdk_morvane_oauth2_request_access_token_via_refresh_flow_v2_private(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_refresh_flow_request* request,
    kxsdk_morvane_oauth2_access_token_response** response) {
    if (!response) {
        std::printf("%s: invalid params\n", kRefreshFlow);
        return KXSDK_ERR_PARAM;
    }
    if (kxsdk::createResponse(response) != KXSDK_OK)
        return KXSDK_ERR_RESPONSE_ALLOC;
    if (!request || !settings) {
        std::printf("%s: invalid params\n", kRefreshFlow);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kRefreshFlow;
    char* body = nullptr;
    if (json_create_request_access_token_via_refresh_flow_request(request, &body) != KXSDK_OK) {
        std::fprintf(stderr, "%s: failed building json req\n", kRefreshFlow);
        return KXSDK_ERR_GENERAL;
    }
    call.body = body;
    kxsdk::freeSecret(body);
    int rc = kxsdk::postToTokenEndpoint(settings, call, kxsdk::headOf(*response));
    // An answer without a body reaches the reader as none: -3.
    if (rc == KXSDK_OK)
        rc = json_parse_request_access_token_via_refresh_flow_response((*response)->body, *response);
    return rc;
}

int kxsdk_morvane_oauth2_access_token_response_destroy(kxsdk_morvane_oauth2_access_token_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_response_head_release(reinterpret_cast<kxsdk_response_head*>(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // extern "C"
