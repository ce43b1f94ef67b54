#pragma once
/* Token renewal and the OAuth2 refresh-token flow. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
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

/* ---- Sign-in flows. Every call hands its response out as soon as it is
 * allocated (-33 otherwise); release it with its destroyer whatever the result.
 * Texts of a response point into its JSON tree. */

typedef struct kxsdk_morvane_oauth2_password_flow_request {
    const char* client_id; /* required */
    const char* client_secret; /* required */
    const char* scope;     /* optional */
    const char* username;  /* required */
    const char* password;  /* required */
} kxsdk_morvane_oauth2_password_flow_request;

typedef struct kxsdk_morvane_oauth2_password_flow_response {
    KXSDK_RESPONSE_HEAD;
    const char* access_token;
    const char* refresh_token;
    const char* token_type;
    int32_t expires_in;
    const char* scope;
    kxsdk_error_record* errors; /* of a refused sign-in (-17); owned */
    int32_t error_count;
} kxsdk_morvane_oauth2_password_flow_response;

/* POST <base>/v1/oauth2/token with grant "password", no bearer, no retry. On
 * 401 (-17) a body that is a JSON object without a string "error" has its
 * error list read. */
int kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_password_flow_request* request,
    kxsdk_morvane_oauth2_password_flow_response** response);
int kxsdk_morvane_oauth2_password_flow_response_destroy(kxsdk_morvane_oauth2_password_flow_response* response);
/* {"client_id","client_secret","grant_type":"password",["scope"],"username","password"}
 * compact (release with kxsdk_free); -3 when a required text is missing. */
int json_create_request_access_token_via_password_flow_request(const kxsdk_morvane_oauth2_password_flow_request* request,
                                                               char** out);
int json_parse_request_access_token_via_password_flow_response(const char* body,
                                                               kxsdk_morvane_oauth2_password_flow_response* response);

typedef struct kxsdk_morvane_oauth2_assertion_flow_request {
    const char* client_id;     /* required */
    const char* client_secret; /* required */
    const char* assertion;     /* the outside provider's token */
    const char* reserved;      /* not read */
    const char* provider;      /* "<provider>:oauth2:token-bearer" */
    const char* scope;         /* optional */
} kxsdk_morvane_oauth2_assertion_flow_request;

typedef struct kxsdk_morvane_oauth2_assertion_flow_response {
    KXSDK_RESPONSE_HEAD;
    const char* access_token;
    const char* refresh_token;
    int32_t expires_in;
    const char* scope;
    const char* token_type;
} kxsdk_morvane_oauth2_assertion_flow_response;

/* POST <base>/v1/oauth2/token with grant "assertion"; every answer field is required. */
int kxsdk_morvane_oauth2_request_access_token_via_assertion_flow_v2(
    kxsdk_morvane_settings* settings, const kxsdk_morvane_oauth2_assertion_flow_request* request,
    kxsdk_morvane_oauth2_assertion_flow_response** response);
int kxsdk_morvane_oauth2_assertion_flow_response_destroy(kxsdk_morvane_oauth2_assertion_flow_response* response);
int json_create_request_access_token_via_assertion_flow_request(
    const kxsdk_morvane_oauth2_assertion_flow_request* request, char** out);
int json_parse_request_access_token_via_assertion_flow_response(const char* body,
                                                                kxsdk_morvane_oauth2_assertion_flow_response* response);

typedef struct kxsdk_morvane_oauth2_user_id_response {
    KXSDK_RESPONSE_HEAD;
    const char* kavex_user_id;
    const char* email;
} kxsdk_morvane_oauth2_user_id_response;

/* GET <base>/v1/oauth2/me with the bearer and one renewal on 401. *body (may
 * be NULL) receives the response's own body text. */
int kxsdk_morvane_oauth2_get_kavex_user_id_v2(kxsdk_morvane_settings* settings,
                                              kxsdk_morvane_oauth2_user_id_response** response, const char** body);
int kxsdk_morvane_oauth2_user_id_response_destroy(kxsdk_morvane_oauth2_user_id_response* response);
int json_parse_get_kavex_user_id_response(const char* body, kxsdk_morvane_oauth2_user_id_response* response);

/* ---- Account creation and the link of an outside identity. */

typedef struct kxsdk_morvane_oauth2_create_user_2_request {
    const char* email; /* required */
    const char* password;
    const char* password_confirmation;
    int32_t guest; /* always sent, as a JSON truth value */
    const char* const* roles;
    int32_t role_count;
    const char* first_name;
    const char* last_name;
    const char* country;
    const char* language;
    const char* legal_country;
    int32_t newsletter_signup; /* always sent */
    int32_t analytics_opt_in;  /* 1 true, 2 false, else not sent */
} kxsdk_morvane_oauth2_create_user_2_request;

typedef struct kxsdk_morvane_oauth2_identity_link_user {
    const char* password; /* required when the record is given */
    const char* first_name;
    const char* last_name;
    const char* country;
    const char* language;
    const char* legal_country;
} kxsdk_morvane_oauth2_identity_link_user;

typedef struct kxsdk_morvane_oauth2_identity_link_request {
    const char* token;    /* the outside provider's access token */
    const char* provider; /* the provider's name */
    const kxsdk_morvane_oauth2_identity_link_user* user; /* NULL: link only */
} kxsdk_morvane_oauth2_identity_link_request;

typedef struct kxsdk_morvane_oauth2_role {
    int32_t id;
    const char* name;
    char* description; /* "description" printed as compact JSON; owned */
} kxsdk_morvane_oauth2_role;

/* The answer of both calls. */
typedef struct kxsdk_morvane_oauth2_user_response {
    KXSDK_RESPONSE_HEAD;
    const char* id;
    const char* email;
    int32_t guest;
    int32_t confirmed;
    int32_t suspended;
    int32_t locked; /* read by the identity link only */
    kxsdk_morvane_oauth2_role* roles;
    int32_t role_count;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_oauth2_user_response;
typedef kxsdk_morvane_oauth2_user_response kxsdk_morvane_oauth2_create_user_2_response;
typedef kxsdk_morvane_oauth2_user_response kxsdk_morvane_oauth2_identity_link_response;

/* POST <base>/v1/users with the bearer; a failure (422: -70) has its error list read. */
int kxsdk_morvane_oauth2_create_user_2_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_oauth2_create_user_2_request* request,
                                          kxsdk_morvane_oauth2_create_user_2_response** response);
int kxsdk_morvane_oauth2_create_user_2_response_destroy(kxsdk_morvane_oauth2_create_user_2_response* response);
int json_create_oauth2_create_user_2_request(const kxsdk_morvane_oauth2_create_user_2_request* request, char** out);
int json_parse_oauth2_create_user_2_response(const char* body, kxsdk_morvane_oauth2_create_user_2_response* response);
int json_parse_oauth2_create_user_2_response_error_response(const char* body,
                                                            kxsdk_morvane_oauth2_create_user_2_response* response);

/* POST <base>/auth/link (no version segment), no bearer. */
int kxsdk_morvane_oauth2_identity_link_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_oauth2_identity_link_request* request,
                                          kxsdk_morvane_oauth2_identity_link_response** response);
int kxsdk_morvane_oauth2_identity_link_response_destroy(kxsdk_morvane_oauth2_identity_link_response* response);
int json_create_oauth2_identity_link_request(const kxsdk_morvane_oauth2_identity_link_request* request, char** out);
int json_parse_oauth2_identity_link_response(const char* body, kxsdk_morvane_oauth2_identity_link_response* response);
int json_parse_oauth2_identity_link_response_error_response(const char* body,
                                                            kxsdk_morvane_oauth2_identity_link_response* response);

#ifdef __cplusplus
}
#endif
