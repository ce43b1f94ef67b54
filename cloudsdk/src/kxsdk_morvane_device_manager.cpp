#include <cstring>
#include <new>
#include <string>

#include "call_skeleton.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace {

const char* kAuthenticate = "kxsdk_morvane_device_manager_authenticate";
const char* kAuthorize = "kxsdk_morvane_device_manager_authorize";
const char* kProvision = "kxsdk_morvane_device_manager_provision";
const char* kDeauthorize = "kxsdk_morvane_device_manager_deauthorize";

#define DLOG(level, fmt, ...) kxsdk_log(KXSDK_LOG_DEVICE, level, fmt, ##__VA_ARGS__)

bool empty(const char* text) { return !text || !*text; }

template <class R>
int allocDeviceResponse(const char* fn, const char* createName, R** response) {
    return kxsdk::allocateResponse(KXSDK_LOG_DEVICE, fn, createName, response);
}

template <class R>
int destroyDeviceResponse(R* response, const char* fn) {
    if (!response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: response pointer NULL!", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

// The call's first header line, with room for count lines: -2 when it cannot be had.
int startHeaders(kxsdk::CallRequest& call, const char* first, size_t count) {
    try {
        call.headers.reserve(count);
        call.headers.emplace_back(first);
    } catch (const std::bad_alloc&) {
        return KXSDK_ERR_ALLOC;
    }
    return KXSDK_OK;
}

// Appends prefix followed by token: -2, logged as "<fn>: malloc <what> hdr
// failed!", when the line cannot be made.
int appendTokenHeader(kxsdk::CallRequest& call, const char* prefix, const char* token, const char* fn,
                      const char* what) {
    try {
        call.headers.push_back(std::string(prefix) + token);
    } catch (const std::bad_alloc&) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: malloc %s hdr failed!", fn, what);
        return KXSDK_ERR_ALLOC;
    }
    return KXSDK_OK;
}

// "%s/devices/<escaped id><suffix>".
int deviceUrl(kxsdk_morvane_settings* s, const char* id, bool user, const char* fn, std::string* url) {
    const int rc = kxsdk::buildUrl(s, user ? "%s/devices/%s/user" : "%s/devices/%s", id, url);
    if (rc != KXSDK_OK)
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed for URL! %d", fn, rc);
    else
        DLOG(KXSDK_LEVEL_TRACE, "%s: url: %s", fn, url->c_str());
    return rc;
}

// Read under the handle's lock and written back through the handle's setter;
// the lock is recursive, so the setter takes it again.
void changeRefreshModes(kxsdk_morvane_settings* s, bool withDevice) {
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_refresh_modes");
    const int32_t modes = withDevice ? s->refresh_modes | KXSDK_REFRESH_MODE_DEVICE
                                     : s->refresh_modes & ~KXSDK_REFRESH_MODE_DEVICE;
    kxsdk_morvane_settings_set_refresh_modes(s, modes);
}

// Up to ten addresses, stopping at the first NULL slot.
void addMacs(kxsdk::JsonValue& object, const char* const* macs) {
    kxsdk::JsonValue& array = kxsdk::JsonBody::addArray(object, "mac_addresses");
    for (int i = 0; i < KXSDK_DEVICE_MAX_MACS && macs[i]; ++i)
        kxsdk::JsonBody::appendString(array, macs[i]);
}

int missing(const char* key) {
    kxsdk_log(KXSDK_LOG_JSON_REQUEST, KXSDK_LEVEL_ERROR, "%s: Missing required parameter: %s", "cjson_add_string", key);
    return KXSDK_ERR_JSON_MISSING;
}

int addAuthentication(kxsdk::JsonValue& root, const kxsdk_morvane_device_manager_provision_request* r) {
    if (const kxsdk_morvane_device_hardware_auth* hw = r->hardware_auth) {
        kxsdk::JsonValue& auth = kxsdk::JsonBody::addObject(root, "authentication");
        addMacs(auth, hw->mac_addresses);
        const kxsdk_morvane_device_hardware_signature* sig = hw->signature;
        if (!sig)
            return KXSDK_OK;
        if (!sig->device_soc_id || !sig->fixed_challenge_random || !sig->device_signature || !sig->device_pub_key) {
            DLOG(KXSDK_LEVEL_ERROR,
                 "%s: Missing required hardware auth parameter: device_soc_id: %p, fixed_challenge_random: %p, "
                 "device_signature: %p, devices_pub_key: %p",
                 "json_create_device_manager_provision_request", kxsdk::ptr(sig->device_soc_id),
                 kxsdk::ptr(sig->fixed_challenge_random), kxsdk::ptr(sig->device_signature), kxsdk::ptr(sig->device_pub_key));
            return KXSDK_ERR_JSON_MISSING;
        }
        kxsdk::JsonValue& s = kxsdk::JsonBody::addObject(auth, "signature");
        kxsdk::JsonBody::addString(s, "device_soc_id", sig->device_soc_id);
        kxsdk::JsonBody::addString(s, "fixed_challenge_random", sig->fixed_challenge_random);
        kxsdk::JsonBody::addString(s, "device_signature", sig->device_signature);
        kxsdk::JsonBody::addString(s, "device_pub_key", sig->device_pub_key);
        return KXSDK_OK;
    }
    if (r->sat) {
        kxsdk::JsonValue& auth = kxsdk::JsonBody::addObject(root, "authentication");
        if (!r->sat->sat)
            return missing("sat");
        kxsdk::JsonBody::addString(auth, "sat", r->sat->sat);
    }
    return KXSDK_OK;
}

}  // namespace

extern "C" {

int kxsdk_morvane_device_manager_authenticate_response_create(kxsdk_morvane_device_manager_authenticate_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_DEVICE, __func__, response);
}


int json_parse_device_manager_authenticate_response(const char* text,
                                                    kxsdk_morvane_device_manager_authenticate_response* response) {
    if (!text || !response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!",
             "json_parse_device_manager_authenticate_response", kxsdk::ptr(text), kxsdk::ptr(response));
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::adoptParsedObject(text, kxsdk::headOf(response))) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!",
             "json_parse_device_manager_authenticate_response");
        return KXSDK_OK;
    }
    const kxsdk_json* root = response->json;
    return cjson_get_string(root, "access_token", &response->access_token, 1);
}

int kxsdk_morvane_device_manager_authenticate_v2_private(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_device_manager_authenticate_request* request,
    kxsdk_morvane_device_manager_authenticate_response** response) {
    int rc = kxsdk::allocateResponse(KXSDK_LOG_DEVICE, kAuthenticate, kxsdk_morvane_device_manager_authenticate_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || empty(request->device_id) || empty(request->device_token)) {
        DLOG(KXSDK_LEVEL_ERROR,
             "%s: request: %p NULL or settings: %p NULL or device id %p NULL or 0 length or device token %p NULL or 0 "
             "length!",
             kAuthenticate, kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->device_id) : nullptr,
             request ? kxsdk::ptr(request->device_token) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kAuthenticate;
    call.category = KXSDK_LOG_DEVICE;
    call.method = kxsdk::Method::Get;
    call.auth = true;
    rc = deviceUrl(settings, request->device_id, true, kAuthenticate, &call.url);
    if (rc != KXSDK_OK)
        return rc;
    rc = startHeaders(call, "Content-Type: application/json; version=1.1.0", 2);
    if (rc == KXSDK_OK)
        rc = appendTokenHeader(call, "Device-Access-Token: ", request->device_token, kAuthenticate, "device token");
    if (rc != KXSDK_OK)
        return rc;
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    // The service's refusals of a device have codes of their own.
    switch ((*response)->http_status) {
    case 403: return KXSDK_ERR_DEVICE_FORBIDDEN;
    case 410: return KXSDK_ERR_DEVICE_GONE;
    case 401: return KXSDK_ERR_DEVICE_UNAUTHORIZED;
    default: break;
    }
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", kAuthenticate, rc);
        return rc;
    }
    // An answer without a body reaches the reader as none: -3.
    return json_parse_device_manager_authenticate_response((*response)->body, *response);
}

int kxsdk_morvane_device_manager_authenticate_response_destroy(
    kxsdk_morvane_device_manager_authenticate_response* response) {
    return destroyDeviceResponse(response, "kxsdk_morvane_device_manager_authenticate_response_destroy");
}

int json_create_device_manager_authorize_request(const kxsdk_morvane_device_manager_authorize_request* request,
                                                 char** out) {
    if (!request || !out) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(request: %p, request_json: %p): request or request_json NULL!",
             "json_create_device_manager_authorize_request", kxsdk::ptr(request), kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    if (request->friendly_name)
        kxsdk::JsonBody::addString(body.root(), "friendly_name", request->friendly_name);
    return kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

int kxsdk_morvane_device_manager_authorize_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_device_manager_authorize_request* request,
                                              kxsdk_morvane_device_manager_authorize_response** response) {
    int rc = allocDeviceResponse(kAuthorize, "kxsdk_morvane_device_manager_authorize_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->device_id || !request->device_token || !request->access_token) {
        DLOG(KXSDK_LEVEL_ERROR,
             "%s: request: %p NULL or settings: %p NULL or device id %p NULL or device_token %p NULL or access_token %p "
             "NULL!",
             kAuthorize, kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->device_id) : nullptr,
             request ? kxsdk::ptr(request->device_token) : nullptr, request ? kxsdk::ptr(request->access_token) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kAuthorize;
    call.category = KXSDK_LOG_DEVICE;
    call.method = kxsdk::Method::Put;
    call.retry = true;
    char* body = nullptr;
    const int written = json_create_device_manager_authorize_request(request, &body);
    rc = kxsdk::takeWrittenBody(KXSDK_LOG_DEVICE, kAuthorize, written, body, &call);
    if (rc != KXSDK_OK)
        return rc;
    rc = deviceUrl(settings, request->device_id, true, kAuthorize, &call.url);
    if (rc != KXSDK_OK)
        return rc;
    // The request carries its own bearer: the user's token, not the handle's.
    rc = startHeaders(call, "Accept: application/json; version=1.0.0", 3);
    if (rc == KXSDK_OK)
        rc = appendTokenHeader(call, "Authorization: Bearer ", request->access_token, kAuthorize, "access token");
    if (rc == KXSDK_OK)
        rc = appendTokenHeader(call, "Device-Access-Token: ", request->device_token, kAuthorize, "device token");
    if (rc != KXSDK_OK)
        return rc;
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if ((*response)->http_status == 410)
        return KXSDK_ERR_DEVICE_GONE;
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_x failed with %d!", kAuthorize, rc);
        return rc;
    }
    kxsdk_morvane_settings_set_device_id(settings, request->device_id);
    kxsdk_morvane_settings_set_device_token(settings, request->device_token);
    changeRefreshModes(settings, true);
    return KXSDK_OK;
}

int kxsdk_morvane_device_manager_authorize_response_destroy(kxsdk_morvane_device_manager_authorize_response* response) {
    return destroyDeviceResponse(response, "kxsdk_morvane_device_manager_authorize_response_destroy");
}

int json_create_device_manager_provision_request(const kxsdk_morvane_device_manager_provision_request* request,
                                                 char** out) {
    if (!request || !out) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(request: %p, request_json: %p): request or request_json NULL!",
             "json_create_device_manager_provision_request", kxsdk::ptr(request), kxsdk::ptr(out));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    kxsdk::JsonValue& root = body.root();
    int rc = KXSDK_OK;
    if (request->iot_csr)
        kxsdk::JsonBody::addString(root, "iot_csr", request->iot_csr);
    rc |= addAuthentication(root, request);
    if (request->model_type) {
        kxsdk::JsonBody::addString(root, "model_type", request->model_type);
        addMacs(root, request->mac_addresses);
        if (request->slave_device_count > 0 && request->slave_devices) {
            kxsdk::JsonValue& slaves = kxsdk::JsonBody::addArray(root, "slave_devices");
            for (int32_t i = 0; i < request->slave_device_count; ++i) {
                const kxsdk_morvane_device_slave& slave = request->slave_devices[i];
                kxsdk::JsonValue& item = kxsdk::JsonBody::appendObject(slaves);
                if (slave.model_type)
                    kxsdk::JsonBody::addString(item, "model_type", slave.model_type);
                else
                    rc |= missing("model_type");
                addMacs(item, slave.mac_addresses);
            }
        }
    }
    if (rc != KXSDK_OK)
        return rc;
    return kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

int json_parse_device_manager_provision_response(const char* body,
                                                 kxsdk_morvane_device_manager_provision_response* response) {
    if (!body || !response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(response_json: %p, response: %p): response_string or response NULL!",
             "json_parse_device_manager_provision_response", kxsdk::ptr(body), kxsdk::ptr(response));
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(response))) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!",
             "json_parse_device_manager_provision_response");
        return KXSDK_OK;
    }
    const kxsdk_json* root = response->json;
    int rc = cjson_get_string(root, "device_access_token", &response->device_access_token, 1);
    rc |= cjson_get_string(root, "iot_certificate_pem", &response->iot_certificate_pem, 0);
    rc |= cjson_get_string(root, "mqtt_url", &response->mqtt_url, 0);
    rc |= cjson_get_string(root, "root_certificate", &response->root_certificate, 0);
    return rc;
}

int kxsdk_morvane_device_manager_provision_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_device_manager_provision_request* request,
                                              kxsdk_morvane_device_manager_provision_response** response) {
    int rc = allocDeviceResponse(kProvision, "kxsdk_morvane_device_manager_provision_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->device_id) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL or request->device_id %p NULL!", kProvision,
             kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->device_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kProvision;
    call.category = KXSDK_LOG_DEVICE;
    call.method = kxsdk::Method::Post;
    char* body = nullptr;
    const int written = json_create_device_manager_provision_request(request, &body);
    rc = kxsdk::takeWrittenBody(KXSDK_LOG_DEVICE, kProvision, written, body, &call);
    if (rc != KXSDK_OK)
        return rc;
    rc = deviceUrl(settings, request->device_id, false, kProvision, &call.url);
    if (rc != KXSDK_OK)
        return rc;
    call.headers = {"Content-Type: application/json; version=1.1.0"};
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_post failed with %d!", kProvision, rc);
        return rc;
    }
    // An answer without a body reaches the reader as none: -3.
    return json_parse_device_manager_provision_response((*response)->body, *response);
}

int kxsdk_morvane_device_manager_provision_response_destroy(kxsdk_morvane_device_manager_provision_response* response) {
    return destroyDeviceResponse(response, "kxsdk_morvane_device_manager_provision_response_destroy");
}

int json_parse_device_manager_deauthorize_response(const char* body,
                                                   kxsdk_morvane_device_manager_deauthorize_response* response) {
    if (!response) {
        DLOG(KXSDK_LEVEL_ERROR, "%s(response: %p): response NULL!", "json_parse_device_manager_deauthorize_response",
             kxsdk::ptr(response));
        return KXSDK_ERR_PARAM;
    }
    if (!body || !*body)
        return KXSDK_OK;
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(response))) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: cJSON_Parse returned NULL or root->type not cJSON_Object!",
             "json_parse_device_manager_deauthorize_response");
        return KXSDK_OK;
    }
    const kxsdk_json* root = response->json;
    kxsdk_free(response->errors);
    response->errors = nullptr;
    response->error_count = 0;
    return json_parse_error_array(root, &response->errors, &response->error_count);
}

int kxsdk_morvane_device_manager_deauthorize_v2(kxsdk_morvane_settings* settings,
                                                const kxsdk_morvane_device_manager_deauthorize_request* request,
                                                kxsdk_morvane_device_manager_deauthorize_response** response) {
    int rc = allocDeviceResponse(kDeauthorize, "kxsdk_morvane_device_manager_deauthorize_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->device_id) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: request: %p NULL or settings: %p NULL or request->device_id: %p!", kDeauthorize,
             kxsdk::ptr(request), kxsdk::ptr(settings), request ? kxsdk::ptr(request->device_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kDeauthorize;
    call.category = KXSDK_LOG_DEVICE;
    call.method = kxsdk::Method::Delete;
    call.retry = true;
    call.auth = true;
    rc = deviceUrl(settings, request->device_id, true, kDeauthorize, &call.url);
    if (rc != KXSDK_OK)
        return rc;
    call.headers = {"Accept: application/json; version=1.0.0"};
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK) {
        DLOG(KXSDK_LEVEL_ERROR, "%s: kxsdk_http_delete failed with %d!", kDeauthorize, rc);
        return rc;
    }
    rc = json_parse_device_manager_deauthorize_response((*response)->body, *response);
    if (rc == KXSDK_OK) {
        kxsdk_morvane_settings_set_device_token(settings, nullptr);
        changeRefreshModes(settings, false);
    }
    return rc;
}

int kxsdk_morvane_device_manager_deauthorize_response_destroy(
    kxsdk_morvane_device_manager_deauthorize_response* response) {
    if (response)
        kxsdk_free(response->errors);
    return destroyDeviceResponse(response, "kxsdk_morvane_device_manager_deauthorize_response_destroy");
}

}  // extern "C"
