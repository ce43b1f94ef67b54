#pragma once
/* The geo-IP call: which country the request's address is in. */
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texts point into the response's JSON tree; NULL when absent or null. */
typedef struct kxsdk_morvane_location {
    const char* name;     /* country name */
    const char* code;     /* country code */
    const char* phone;    /* telephone prefix */
    const char* country;  /* the cloud's country identifier */
    const char* dc;       /* data centre */
    const char* currency;
} kxsdk_morvane_location;

typedef struct kxsdk_morvane_locations_get_geoip_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_location* location; /* allocated with the response */
} kxsdk_morvane_locations_get_geoip_response;

/* GET <base>/v1/locations/geoip.json with the bearer and one renewal on 401.
 * 0 also for an answer that is no JSON object (every text NULL); a missing key
 * gives -34. The response is handed out as soon as it is allocated. */
int kxsdk_morvane_locations_get_geoip_v2(kxsdk_morvane_settings* settings,
                                         kxsdk_morvane_locations_get_geoip_response** response);
int json_parse_locations_get_geoip_response(const char* body, kxsdk_morvane_locations_get_geoip_response* response);
/* Frees the response, its tree and its location record (NULL gives -3). */
int kxsdk_morvane_locations_get_geoip_response_destroy(kxsdk_morvane_locations_get_geoip_response* response);

#ifdef __cplusplus
}
#endif
