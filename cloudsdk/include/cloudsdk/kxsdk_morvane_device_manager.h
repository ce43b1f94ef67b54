#pragma once
/* Device manager calls: authentication of the computer as a registered device. */
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kxsdk_morvane_device_manager_authenticate_request {
    const char* device_id;
    const char* device_token;
} kxsdk_morvane_device_manager_authenticate_request;

typedef struct kxsdk_morvane_device_manager_authenticate_response {
    KXSDK_RESPONSE_HEAD;
    const char* access_token;
} kxsdk_morvane_device_manager_authenticate_response;

/* GET <base>/devices/<encoded id>/user with the device token in
 * "Device-Access-Token". A refusal gives -43 (403), -45 (410) or -58 (401); a
 * body that is not a JSON object gives 0 without a token. */
int kxsdk_morvane_device_manager_authenticate_v2_private(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_device_manager_authenticate_request* request,
    kxsdk_morvane_device_manager_authenticate_response** response);
int kxsdk_morvane_device_manager_authenticate_response_destroy(
    kxsdk_morvane_device_manager_authenticate_response* response);
int json_parse_device_manager_authenticate_response(const char* text,
                                                    kxsdk_morvane_device_manager_authenticate_response* response);

#ifdef __cplusplus
}
#endif
