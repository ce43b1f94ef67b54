#pragma once
/* The music catalogue: three cookies from the API's music authorisation, then
 * the catalogue and the song packages from the content-delivery host, each
 * request carrying the cookies. The catalogue address is the installed one of
 * the environment the handle's base URL names ("qa", else "staging", else
 * production); it and every package URL must be https (-3, nothing sent).
 * The user's bearer goes only to the API host. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KXSDK_MUSIC_COOKIES = 3 };

typedef struct kxsdk_morvane_music_cookie_get_response {
    KXSDK_RESPONSE_HEAD;
    char* cookies[KXSDK_MUSIC_COOKIES]; /* owned copies; NULL when fewer came */
} kxsdk_morvane_music_cookie_get_response;

/* GET (with a throw-away "foo" parameter) or POST " " to <base>/music/authorize;
 * the first three "Set-Cookie" lines (name in any case) become the cookies.
 * 0 even when fewer than three came. */
int kxsdk_morvane_music_cookie_get_v2(kxsdk_morvane_settings* settings,
                                      kxsdk_morvane_music_cookie_get_response** response, int use_get);
int kxsdk_morvane_music_cookie_get_response_create(kxsdk_morvane_music_cookie_get_response** response);
int kxsdk_morvane_music_cookie_get_response_destroy(kxsdk_morvane_music_cookie_get_response* response);

/* One song of the catalogue; texts point into the response's tree. */
typedef struct kxsdk_morvane_music_template {
    const char* package_url; /* required */
    int32_t package_size;    /* required */
    const char* id;          /* required */
    int32_t version;         /* required */
    const char* title;       /* required */
    const char* artist;
    int32_t active;     /* required; a null gives -34 */
    int32_t is_default; /* the key "default"; required */
    const char* genre;  /* required */
    const char** vibes; /* owned array; a non-text element gives NULL */
    int32_t num_vibes;
    int32_t bpm;        /* required */
    int32_t* durations; /* owned */
    int32_t num_durations;
    const char* effective_date; /* required */
    const char* expiry_date;    /* required */
} kxsdk_morvane_music_template;

typedef struct kxsdk_morvane_music_catalogue_get_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_music_template* templates;
    int32_t num_templates;
    const char* version;
} kxsdk_morvane_music_catalogue_get_response;

/* GET the catalogue with one "Cookie: " line per cookie (-46 for a missing one). */
int kxsdk_morvane_music_catalogue_get_v2(kxsdk_morvane_settings* settings, const char* const* cookies,
                                         kxsdk_morvane_music_catalogue_get_response** response);
int kxsdk_morvane_music_catalogue_get_response_create(kxsdk_morvane_music_catalogue_get_response** response);
int kxsdk_morvane_music_catalogue_get_response_destroy(kxsdk_morvane_music_catalogue_get_response* response);
int json_parse_music_catalogue_get_response(const char* body, kxsdk_morvane_music_catalogue_get_response* response);

typedef struct kxsdk_morvane_music_template_download_request {
    const char* cookies[KXSDK_MUSIC_COOKIES]; /* all required */
    const char* url;                          /* required, https */
    int32_t expected_size;                    /* 0: no size check */
    const char* output_path;                  /* required */
    const kxsdk_file_ops* file_ops;           /* NULL: standard I/O */
    int (*should_abort)(void* user);          /* NULL: never; non-zero ends the transfer */
    void* abort_user;
} kxsdk_morvane_music_template_download_request;

typedef struct kxsdk_morvane_music_template_download_response {
    KXSDK_RESPONSE_HEAD;
    int32_t bytes_written;
} kxsdk_morvane_music_template_download_response;

/* GET url into output_path, without bearer or renewal. A short write fails with
 * -10 and removes the file; a size other than the expected one gives -47. */
int kxsdk_morvane_music_template_download_v2(kxsdk_morvane_settings* settings,
                                             const kxsdk_morvane_music_template_download_request* request,
                                             kxsdk_morvane_music_template_download_response** response);
int kxsdk_morvane_music_template_download_response_create(kxsdk_morvane_music_template_download_response** response);
int kxsdk_morvane_music_template_download_response_destroy(kxsdk_morvane_music_template_download_response* response);

#ifdef __cplusplus
}
#endif
