#pragma once
/* Token renewal and the OAuth2 refresh-token flow. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the transport on a 401 with the token the refused request carried
 * (or NULL). With a refresh callback installed, it asks that (-36 on failure);
 * otherwise, under the handle's lock, it returns 0 at once when another thread
 * already installed a different token, else renews by the handle's refresh
 * modes: the refresh-token flow, then device authentication. -1 when nothing
 * renewed. */
int http_refresh_token(kxsdk_morvane_settings* settings, const char* refused_token);

typedef struct kxsdk_morvane_oauth2_refresh_flow_request {
    const char* client_id;
    const char* client_secret;
    const char* refresh_token;
} kxsdk_morvane_oauth2_refresh_flow_request;

typedef struct kxsdk_morvane_oauth2_access_token_response {
    KXSDK_RESPONSE_HEAD;
    const char* access_token;
    const char* refresh_token;
    const char* token_type;
    int32_t expires_in; /* seconds; 0 when absent */
    const char* scope;
} kxsdk_morvane_oauth2_access_token_response;

/* POST <base>/v1/oauth2/token without Authorization. *response is handed out as
 * soon as it is allocated; release it with the destroyer whatever the result. */
int kxsdk_morvane_oauth2_request_access_token_via_refresh_flow_v2_private(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_refresh_flow_request* request,
    kxsdk_morvane_oauth2_access_token_response** response);
int kxsdk_morvane_oauth2_access_token_response_destroy(kxsdk_morvane_oauth2_access_token_response* response);

/* The flow's body: {"client_id", "client_secret", "grant_type": "refresh_token",
 * "refresh_token"} in that order (release with kxsdk_free). */
int json_create_request_access_token_via_refresh_flow_request(const kxsdk_morvane_oauth2_refresh_flow_request* request,
                                                              char** out);
int json_parse_request_access_token_via_refresh_flow_response(const char* text,
                                                              kxsdk_morvane_oauth2_access_token_response* response);

#ifdef __cplusplus
}
#endif
