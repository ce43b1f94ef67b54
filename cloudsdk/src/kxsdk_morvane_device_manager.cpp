#include <cstring>
#include <memory>
#include <string>

#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace {

const char* kAuthenticate = "kxsdk_morvane_device_manager_authenticate";

#define DLOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_DEVICE, level, fmt, ##__VA_ARGS__)

struct GtlDeleter {
    void operator()(gtl_value* v) const { gtl_value_destroy(v); }
};

bool empty(const char* text) { return !text || !*text; }

}  // namespace

extern "C" {

int json_parse_device_manager_authenticate_response(const char* text,
                                                    kxsdk_morvane_device_manager_authenticate_response* response) {
    if (!text || !response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!",
             "json_parse_device_manager_authenticate_response", static_cast<const void*>(text),
             static_cast<void*>(response));
        return KXSDK_ERR_PARAM;
    }
    kxsdk_json* root = nullptr;
    if (kxsdk_json_parse(text, std::strlen(text), &root) != KXSDK_OK || !kxsdk_json_is_object(root)) {
        kxsdk_json_delete(root);
        DLOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!",
             "json_parse_device_manager_authenticate_response");
        return KXSDK_OK;
    }
    kxsdk_json_delete(response->json);
    response->json = root;
    return cjson_get_string(root, "access_token", &response->access_token, 1);
}

int kxsdk_morvane_device_manager_authenticate_v2_private(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_device_manager_authenticate_request* request,
    kxsdk_morvane_device_manager_authenticate_response** response) {
    if (!response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: invalid params!", kAuthenticate);
        return KXSDK_ERR_PARAM;
    }
    *response = static_cast<kxsdk_morvane_device_manager_authenticate_response*>(
        kxsdk_calloc(1, sizeof(kxsdk_morvane_device_manager_authenticate_response)));
    if (!*response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: response not allocated!", "kxsdk_morvane_device_manager_authenticate_response_create");
        DLOG(KXSDK_LEVEL_ERROR, "%s: response_create failed!", kAuthenticate);
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    if (!request || !settings || empty(request->device_id) || empty(request->device_token)) {
        DLOG(KXSDK_LEVEL_ERROR,
             "%s: request: %p NULL or settings: %p NULL or device id %p NULL or 0 length or device token %p NULL or 0 "
             "length!",
             kAuthenticate, static_cast<const void*>(request), static_cast<void*>(settings),
             request ? static_cast<const void*>(request->device_id) : nullptr,
             request ? static_cast<const void*>(request->device_token) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    char* id = nullptr;
    char* url = nullptr;
    int rc = kxsdk_url_encode_string(&id, request->device_id);
    if (rc == KXSDK_OK)
        rc = kxsdk_create_baseurl(&url, "%s/devices/%s/user", kxsdk::baseUrlOf(settings, kAuthenticate).c_str(),
                                  id);
    kxsdk_free(id);
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed for URL! %d", kAuthenticate, rc);
        return rc;
    }
    DLOG(KXSDK_LEVEL_TRACE, "%s: url: %s", kAuthenticate, url);

    std::unique_ptr<gtl_value, GtlDeleter> headers(gtl_list_new());
    const std::string tokenLine = std::string("Device-Access-Token: ") + request->device_token;
    if (!headers || gtl_list_append_string(headers.get(), "Content-Type: application/json; version=1.1.0") != 0 ||
        gtl_list_append_string(headers.get(), tokenLine.c_str()) != 0) {
        kxsdk_free(url);
        return KXSDK_ERR_ALLOC;
    }
    kxsdk_http_response_buffer answer{nullptr, 0};
    int status = 0;
    rc = kxsdk_http_get(settings, url, headers.get(), &status, nullptr, &answer, 0, nullptr, 1);
    kxsdk_free(url);
    (*response)->body = answer.text;
    (*response)->http_status = status;
    if (answer.text)
        kxsdk_log_json(KXSDK_LOG_DEVICE, answer.text, kAuthenticate, "response");

    // The service's refusals of a device have codes of their own.
    switch (status) {
    case 403: return KXSDK_ERR_DEVICE_FORBIDDEN;
    case 410: return KXSDK_ERR_DEVICE_GONE;
    case 401: return KXSDK_ERR_DEVICE_UNAUTHORIZED;
    default: break;
    }
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", kAuthenticate, rc);
        return rc;
    }
    return json_parse_device_manager_authenticate_response(answer.text ? answer.text : "", *response);
}

int kxsdk_morvane_device_manager_authenticate_response_destroy(
    kxsdk_morvane_device_manager_authenticate_response* response) {
    if (!response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: response pointer NULL!", "kxsdk_morvane_device_manager_authenticate_response_destroy");
        return KXSDK_ERR_PARAM;
    }
    kxsdk_response_head_release(reinterpret_cast<kxsdk_response_head*>(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // extern "C"
