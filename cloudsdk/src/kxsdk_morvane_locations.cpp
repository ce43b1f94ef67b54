#include <cstdio>
#include <cstring>

#include "call_skeleton.h"
#include "cloudsdk/kxsdk_morvane_locations.h"

namespace {
const char* kGeoIp = "kxsdk_morvane_locations_get_geoip";
}

extern "C" {

int json_parse_locations_get_geoip_response(const char* body, kxsdk_morvane_locations_get_geoip_response* response) {
    if (!body || !response || !response->location) {
        std::fprintf(stderr, "json_parse_locations_get_geoip_response: invalid param\n");
        return KXSDK_ERR_PARAM;
    }
    if (!kxsdk::adoptParsedObject(body, kxsdk::headOf(response))) {
        std::fprintf(stderr, "json_parse_locations_get_geoip_response: invalid json\n");
        return KXSDK_OK;
    }
    const kxsdk_json* root = response->json;
    kxsdk_morvane_location* l = response->location;
    int rc = cjson_get_string(root, "code", &l->code, 1);
    rc |= cjson_get_string(root, "country", &l->country, 1);
    rc |= cjson_get_string(root, "currency", &l->currency, 1);
    rc |= cjson_get_string(root, "dc", &l->dc, 1);
    rc |= cjson_get_string(root, "name", &l->name, 1);
    rc |= cjson_get_string(root, "phone", &l->phone, 1);
    return rc;
}

int kxsdk_morvane_locations_get_geoip_v2(kxsdk_morvane_settings* settings,
                                         kxsdk_morvane_locations_get_geoip_response** response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    if (kxsdk::createResponse(response) != KXSDK_OK)
        return KXSDK_ERR_RESPONSE_ALLOC;
    (*response)->location = static_cast<kxsdk_morvane_location*>(kxsdk_calloc(1, sizeof(kxsdk_morvane_location)));
    if (!(*response)->location) {
        kxsdk_free(*response);
        *response = nullptr;
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    if (!settings) {
        std::printf("kxsdk_morvane_locations_get_geoip: invalid params\n");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::CallRequest call;
    call.name = kGeoIp;
    call.category = KXSDK_LOG_LOCATION;
    call.method = kxsdk::Method::Get;
    call.retry = true;
    call.auth = true;
    int rc = kxsdk::buildUrl(settings, "%s/v1/locations/geoip.json", nullptr, &call.url);
    if (rc != KXSDK_OK) {
        kxsdk_log(KXSDK_LOG_LOCATION, KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", kGeoIp, rc);
        return rc;
    }
    rc = kxsdk::perform(settings, call, kxsdk::headOf(*response));
    if (rc != KXSDK_OK)
        return rc;
    // An answer without a body reaches the reader as none: -3.
    return json_parse_locations_get_geoip_response((*response)->body, *response);
}

// Beyond the flat interface's own calls: one place that frees the body, the
// tree, the location record and the response, for owners done with the texts.
int kxsdk_morvane_locations_get_geoip_response_destroy(kxsdk_morvane_locations_get_geoip_response* response) {
    if (!response)
        return KXSDK_ERR_PARAM;
    kxsdk_free(response->location);
    kxsdk_response_head_release(kxsdk::headOf(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // extern "C"
