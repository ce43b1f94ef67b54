#pragma once
/* The settings handle: connection settings and credentials that every SDK call
 * takes first. One handle may be shared by many threads: its recursive lock
 * guards every setter and getter and the reading of the tokens; a token
 * renewal holds it while it talks to the service.
 *
 * Every operation returns 0 or a code of kxsdk.h; a NULL handle gives -3. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kxsdk_morvane_settings kxsdk_morvane_settings;
typedef struct kxsdk_http_backend kxsdk_http_backend;

/* Asked for new tokens when the service refuses a request; refused_token is the
 * token that request carried (or NULL). Nonzero means it failed. Called on the
 * refused request's thread, without the handle's lock. */
typedef int (*kxsdk_morvane_refresh_callback)(void* user, const char* refused_token, kxsdk_morvane_settings* settings);
/* Told whenever the SDK itself installs new tokens (refresh_token NULL when it did not change). */
typedef int (*kxsdk_morvane_tokens_changed_callback)(void* user, const char* access_token, const char* refresh_token,
                                                     int32_t expiry);

enum {
    KXSDK_REFRESH_MODE_REFRESH_TOKEN = 1,
    KXSDK_REFRESH_MODE_DEVICE = 2
};

/* out, base_url and user_agent are required; the client id and secret may be
 * NULL. The handle takes the process's default CA bundle. On failure *out stays NULL. */
int kxsdk_morvane_settings_create(kxsdk_morvane_settings** out, const char* base_url, const char* client_id,
                                  const char* client_secret, const char* user_agent);
int kxsdk_morvane_settings_destroy(kxsdk_morvane_settings* settings);

/* A NULL token leaves that token unchanged; the expiry becomes 0 (unknown). */
int kxsdk_morvane_settings_set_oauth2_tokens(kxsdk_morvane_settings* settings, const char* access_token,
                                             const char* refresh_token);
/* Forgets both tokens and the expiry (sign-out). */
int kxsdk_morvane_settings_clear_oauth2_tokens(kxsdk_morvane_settings* settings);
int kxsdk_morvane_settings_get_oauth2_tokens_len(kxsdk_morvane_settings* settings, int32_t* access_len,
                                                 int32_t* refresh_len);
/* A buffer is served when given with a size above 0; a present token needs
 * length + 1 bytes (-2 otherwise, and nothing after it is served); an absent one
 * gives "". */
int kxsdk_morvane_settings_get_oauth2_tokens(kxsdk_morvane_settings* settings, char* access, int32_t access_size,
                                             char* refresh, int32_t refresh_size);
int kxsdk_morvane_settings_get_token_expiry(kxsdk_morvane_settings* settings, int32_t* expiry);

int kxsdk_morvane_settings_set_device_id(kxsdk_morvane_settings* settings, const char* device_id);
int kxsdk_morvane_settings_set_device_token(kxsdk_morvane_settings* settings, const char* device_token);
int kxsdk_morvane_settings_set_client_id(kxsdk_morvane_settings* settings, const char* client_id);
int kxsdk_morvane_settings_set_client_secret(kxsdk_morvane_settings* settings, const char* client_secret);
int kxsdk_morvane_settings_set_useragentstring(kxsdk_morvane_settings* settings, const char* user_agent);
int kxsdk_morvane_settings_set_baseurl(kxsdk_morvane_settings* settings, const char* base_url);
/* A bit set of KXSDK_REFRESH_MODE_*; 0 turns the SDK's own renewal off. */
int kxsdk_morvane_settings_set_refresh_modes(kxsdk_morvane_settings* settings, int32_t modes);
void kxsdk_morvane_settings_set_refresh_callback(kxsdk_morvane_settings* settings,
                                                 kxsdk_morvane_refresh_callback callback, void* user);
void kxsdk_morvane_settings_set_callback(kxsdk_morvane_settings* settings,
                                         kxsdk_morvane_tokens_changed_callback callback, void* user);
/* Seconds; 0 or less means 300. */
void kxsdk_morvane_settings_set_timeouts(kxsdk_morvane_settings* settings, int32_t connect_timeout);
/* A transfer slower than limit bytes per second for seconds is aborted (-21);
 * the defaults are 2000 and 180. */
int kxsdk_morvane_settings_set_low_speed(kxsdk_morvane_settings* settings, int32_t limit, int32_t seconds);
/* Hands every request to a back-end of the program's own (copied; NULL: libcurl). */
int kxsdk_morvane_settings_set_request_backend(kxsdk_morvane_settings* settings, const kxsdk_http_backend* backend);

int kxsdk_morvane_settings_get_client_id_secret(kxsdk_morvane_settings* settings, char* client_id, int32_t id_size,
                                                char* client_secret, int32_t secret_size);
int kxsdk_morvane_settings_get_user_agent_string_len(kxsdk_morvane_settings* settings, int32_t* length);
int kxsdk_morvane_settings_get_user_agent_string(kxsdk_morvane_settings* settings, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif
