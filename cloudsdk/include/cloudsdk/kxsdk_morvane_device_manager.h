#pragma once
/* Device manager calls: authentication of the computer as a registered device. */
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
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
int kxsdk_morvane_device_manager_authenticate_response_create(kxsdk_morvane_device_manager_authenticate_response** response);
int kxsdk_morvane_device_manager_authenticate_response_destroy(
    kxsdk_morvane_device_manager_authenticate_response* response);
int json_parse_device_manager_authenticate_response(const char* text,
                                                    kxsdk_morvane_device_manager_authenticate_response* response);

/* ---- Registration of the computer as a device of the signed-in user. Every
 * call hands its response out as soon as it is allocated (-33 otherwise). */

typedef struct kxsdk_morvane_device_manager_authorize_request {
    const char* device_id;     /* required */
    const char* access_token;  /* the user's access token; required */
    const char* device_token;  /* the device access token; required */
    const char* friendly_name; /* optional */
} kxsdk_morvane_device_manager_authorize_request;

typedef struct kxsdk_morvane_device_manager_authorize_response {
    KXSDK_RESPONSE_HEAD;
} kxsdk_morvane_device_manager_authorize_response;

/* PUT <base>/devices/<escaped id>/user with the request's own bearer. HTTP 410
 * gives -45. On success the handle takes the device id and token and the
 * device-authentication refresh mode. */
int kxsdk_morvane_device_manager_authorize_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_device_manager_authorize_request* request,
                                              kxsdk_morvane_device_manager_authorize_response** response);
int kxsdk_morvane_device_manager_authorize_response_destroy(kxsdk_morvane_device_manager_authorize_response* response);
int json_create_device_manager_authorize_request(const kxsdk_morvane_device_manager_authorize_request* request,
                                                 char** out);

#define KXSDK_DEVICE_MAX_MACS 10

typedef struct kxsdk_morvane_device_hardware_signature {
    const char* device_soc_id;
    const char* fixed_challenge_random;
    const char* device_signature;
    const char* device_pub_key;
} kxsdk_morvane_device_hardware_signature;

typedef struct kxsdk_morvane_device_hardware_auth {
    const kxsdk_morvane_device_hardware_signature* signature; /* NULL: none */
    const char* mac_addresses[KXSDK_DEVICE_MAX_MACS];          /* read up to the first NULL */
    int32_t mac_address_count;
} kxsdk_morvane_device_hardware_auth;

typedef struct kxsdk_morvane_device_sat {
    const char* sat;
} kxsdk_morvane_device_sat;

typedef struct kxsdk_morvane_device_slave {
    const char* model_type;
    const char* mac_addresses[KXSDK_DEVICE_MAX_MACS];
    int32_t mac_address_count;
} kxsdk_morvane_device_slave;

typedef struct kxsdk_morvane_device_manager_provision_request {
    const kxsdk_morvane_device_hardware_auth* hardware_auth; /* wins over sat */
    const kxsdk_morvane_device_sat* sat;
    const char* iot_csr;   /* PEM certificate signing request, or NULL */
    const char* device_id; /* required */
    const char* model_type;
    const char* mac_addresses[KXSDK_DEVICE_MAX_MACS];
    int32_t mac_address_count;
    const kxsdk_morvane_device_slave* slave_devices;
    int32_t slave_device_count;
} kxsdk_morvane_device_manager_provision_request;

typedef struct kxsdk_morvane_device_manager_provision_response {
    KXSDK_RESPONSE_HEAD;
    const char* device_access_token;
    const char* iot_certificate_pem;
    const char* root_certificate;
    const char* mqtt_url;
} kxsdk_morvane_device_manager_provision_response;

/* POST <base>/devices/<escaped id> without a bearer. */
int kxsdk_morvane_device_manager_provision_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_device_manager_provision_request* request,
                                              kxsdk_morvane_device_manager_provision_response** response);
int kxsdk_morvane_device_manager_provision_response_destroy(kxsdk_morvane_device_manager_provision_response* response);
/* The body, compact; -34 when a required text is missing (OR-combined with -1
 * for allocation failures). */
int json_create_device_manager_provision_request(const kxsdk_morvane_device_manager_provision_request* request,
                                                 char** out);
int json_parse_device_manager_provision_response(const char* body,
                                                 kxsdk_morvane_device_manager_provision_response* response);

typedef struct kxsdk_morvane_device_manager_deauthorize_request {
    const char* device_id; /* required */
} kxsdk_morvane_device_manager_deauthorize_request;

typedef struct kxsdk_morvane_device_manager_deauthorize_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_device_manager_deauthorize_response;

/* DELETE <base>/devices/<escaped id>/user with the bearer. On success the
 * handle forgets its device token and the device-authentication refresh mode. */
int kxsdk_morvane_device_manager_deauthorize_v2(kxsdk_morvane_settings* settings,
                                                const kxsdk_morvane_device_manager_deauthorize_request* request,
                                                kxsdk_morvane_device_manager_deauthorize_response** response);
int kxsdk_morvane_device_manager_deauthorize_response_destroy(
    kxsdk_morvane_device_manager_deauthorize_response* response);
int json_parse_device_manager_deauthorize_response(const char* body,
                                                   kxsdk_morvane_device_manager_deauthorize_response* response);

#ifdef __cplusplus
}
#endif
