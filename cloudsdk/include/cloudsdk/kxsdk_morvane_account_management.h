#pragma once
/* The user's cloud profile: read it, and write changed fields back. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kxsdk_morvane_account_get_by_id_request {
    const char* id; /* the cloud user id */
} kxsdk_morvane_account_get_by_id_request;

typedef struct kxsdk_morvane_account_link {
    const char* name;
    const char* value;
} kxsdk_morvane_account_link;

/* Texts point into the response's JSON tree. */
typedef struct kxsdk_morvane_account {
    int32_t id;
    const char* kavex_user_id;
    const char* first_name;
    const char* last_name;
    const char* last_initial;
    const char* country;
    const char* tagline;
    const char* nickname;
    int32_t newsletter_signup;
    const char* profile_photo_id;
    const char* cover_photo_id;
    int32_t created_at;
    int32_t updated_at;
    const char* live_broadcast_privacy;
    int32_t twitter_broadcast_auto_notify;
    int32_t facebook_broadcast_auto_notify;
    int32_t email_broadcast_auto_notify;
    int32_t analytics_opt_in;
    const char* analytics_opt_in_date;
    int32_t geo_privacy;
    const char* units;
    const char* personal_site;
    const char* bio;
    const char* facebook_handle;
    const char* twitter_handle;
    const char* instagram_handle;
    const char* youtube_handle;
    int32_t link_count;
    kxsdk_morvane_account_link* links; /* members of the object "links", in order */
    int32_t interest_count;
    const char** interests; /* values of the object "interests", in order */
} kxsdk_morvane_account;

typedef struct kxsdk_morvane_account_get_by_id_response {
    KXSDK_RESPONSE_HEAD;
    char* cache_control; /* the answer's Cache-Control value; NULL when absent */
    kxsdk_morvane_account* account;
} kxsdk_morvane_account_get_by_id_response;

/* GET <base>/v1/accounts/<escaped id> with the bearer and one renewal on 401. */
int kxsdk_morvane_account_management_account_get_by_id_v2(kxsdk_morvane_settings* settings,
                                                          const kxsdk_morvane_account_get_by_id_request* request,
                                                          kxsdk_morvane_account_get_by_id_response** response);
int kxsdk_morvane_account_management_account_get_by_id_response_create(
    kxsdk_morvane_account_get_by_id_response** response);
int kxsdk_morvane_account_management_account_get_by_id_response_destroy(
    kxsdk_morvane_account_get_by_id_response* response);
/* "id" and "kavex_user_id" are required; the field results are OR-combined. */
int json_parse_account_management_account_get_by_id_response(const char* body,
                                                             kxsdk_morvane_account_get_by_id_response* response);

typedef struct kxsdk_morvane_account_update_request {
    const char* kavex_user_id; /* required */
    int32_t analytics_opt_in;  /* 1 sends 1, 2 sends 0, else not sent */
    int32_t geo_privacy;       /* the same */
    const char* first_name;    /* the texts are sent when not NULL */
    const char* last_name;
    const char* country;
    const char* profile_photo_id;
} kxsdk_morvane_account_update_request;

typedef struct kxsdk_morvane_account_update_response {
    KXSDK_RESPONSE_HEAD;
} kxsdk_morvane_account_update_response;

/* PUT <base>/v1/accounts/<escaped id>; the answer's body is not read. */
int kxsdk_morvane_account_management_account_update_v2(kxsdk_morvane_settings* settings,
                                                       const kxsdk_morvane_account_update_request* request,
                                                       kxsdk_morvane_account_update_response** response);
int kxsdk_morvane_account_management_account_update_response_destroy(kxsdk_morvane_account_update_response* response);
int json_create_account_management_account_update_request(const kxsdk_morvane_account_update_request* request,
                                                          char** out);

#ifdef __cplusplus
}
#endif
