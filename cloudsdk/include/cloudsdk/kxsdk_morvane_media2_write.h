#pragma once
/* The write-side cloud calls: a medium's record, collections, derivatives and
 * uploads, and the transfer of one upload part to its pre-authorized URL.
 *
 * Request bodies follow one set of rules: a NULL text is left out (a required
 * one makes the builder return -34, the body is not sent), a number or flag of
 * -1 and a real of -1.0 are left out unless the field is always written, flags
 * go out as true for any value but 0, members keep the request's field order.
 *
 * Creates read their answer whatever the status: the record on 200/201/202/204,
 * the error list on 422, the HTTP error record on any other status. Every call
 * hands its response out once allocated; the caller destroys it. */
#include <stddef.h>
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A failed answer's "error", "error_description" and "errors"."request". */
typedef struct kxsdk_http_error {
    const char* error;
    const char* error_description;
    const char** request; /* owned array; texts point into the tree; a non-text element gives NULL */
    int32_t request_count;
} kxsdk_http_error;

int json_parse_http_error(const kxsdk_json* object, kxsdk_http_error* error);

/* Device token and device id together, under the handle's lock; NULL keeps a value. */
int kxsdk_morvane_settings_set_device_credentials(kxsdk_morvane_settings* settings, const char* device_token,
                                                  const char* device_id);

/* ---- Media create */

typedef struct kxsdk_morvane_media2_create_request {
    const char* camera_metadata;
    const char* camera_model;
    const char* captured_at;
    const char* client_updated_at;
    const char* composition; /* "clip", "edit", "zuno" or "auto_edit"; "" sends nothing; else -3 */
    const char* content_description;
    const char* content_source;
    const char* content_title;
    const char* content_type;
    const char* external_url;
    const char* file_extension;
    const char* filename;
    const char* location;
    const char* location_name;
    const char* music_track_artist;
    const char* music_track_name;
    int32_t on_public_profile;
    const char* parent_id;
    const char* products;
    int32_t revision_number;
    const char* source_duration;
    const char* tags;
    const char* type; /* required */
    const char* verticals;
} kxsdk_morvane_media2_create_request;

typedef struct kxsdk_morvane_media2_create_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_info media;
    kxsdk_error_record* errors;
    int32_t error_count;
    kxsdk_http_error http_error;
} kxsdk_morvane_media2_create_response;

/* POST <base>/media */
int kxsdk_morvane_media2_create_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_create_request* request,
                                   kxsdk_morvane_media2_create_response** response);
int kxsdk_morvane_media2_create_response_destroy(kxsdk_morvane_media2_create_response* response);
int json_create_media2_create_request(const kxsdk_morvane_media2_create_request* request, char** out);
int json_parse_media2_create_response(const char* body, kxsdk_morvane_media2_create_response* response,
                                      int http_status);

/* ---- Collections */

typedef struct kxsdk_morvane_media2_collection_info {
    const char* created_at;
    const char* kavex_user_id;
    const char* id; /* required */
    int32_t media_count;
    const char* token;
    const char* title;
    const char* type;
    const char* updated_at;
} kxsdk_morvane_media2_collection_info;

typedef struct kxsdk_morvane_media2_collection_create_request {
    const char* title;
    const char* type;
} kxsdk_morvane_media2_collection_create_request;

typedef struct kxsdk_morvane_media2_collection_create_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_collection_info collection;
} kxsdk_morvane_media2_collection_create_response;

typedef struct kxsdk_morvane_media2_collection_update_request {
    const char* id; /* required */
    const char** media_ids;
    int32_t num_media_ids;
    const char* title;
} kxsdk_morvane_media2_collection_update_request;

typedef struct kxsdk_morvane_media2_collection_update_response {
    KXSDK_RESPONSE_HEAD;
    const char** media_ids; /* owned array */
    int32_t num_media_ids;
    kxsdk_error_record* errors;
    int32_t error_count;
    kxsdk_morvane_page_info page_info;
} kxsdk_morvane_media2_collection_update_response;

typedef struct kxsdk_morvane_media2_collection_destroy_request {
    const char* id; /* required */
} kxsdk_morvane_media2_collection_destroy_request;

typedef struct kxsdk_morvane_media2_collection_destroy_response {
    KXSDK_RESPONSE_HEAD;
} kxsdk_morvane_media2_collection_destroy_response;

/* POST <base>/collections; PUT and DELETE <base>/collections/<escaped id>. */
int kxsdk_morvane_media2_collection_create_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_collection_create_request* request,
                                              kxsdk_morvane_media2_collection_create_response** response);
int kxsdk_morvane_media2_collection_update_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_collection_update_request* request,
                                              kxsdk_morvane_media2_collection_update_response** response);
int kxsdk_morvane_media2_collection_destroy_v2(kxsdk_morvane_settings* settings,
                                               const kxsdk_morvane_media2_collection_destroy_request* request,
                                               kxsdk_morvane_media2_collection_destroy_response** response);
int kxsdk_morvane_media2_collection_create_response_destroy(kxsdk_morvane_media2_collection_create_response* response);
int kxsdk_morvane_media2_collection_update_response_create(kxsdk_morvane_media2_collection_update_response** response);
int kxsdk_morvane_media2_collection_update_response_destroy(kxsdk_morvane_media2_collection_update_response* response);
int kxsdk_morvane_media2_collection_destroy_response_destroy(
    kxsdk_morvane_media2_collection_destroy_response* response);
int json_create_media2_collection_create_request(const kxsdk_morvane_media2_collection_create_request* request,
                                                 char** out);
int json_create_media2_collection_update_request(const kxsdk_morvane_media2_collection_update_request* request,
                                                 char** out);
int json_parse_media2_collection_create_response(const char* body,
                                                 kxsdk_morvane_media2_collection_create_response* response);
int json_parse_media2_collection_update_response(const char* body,
                                                 kxsdk_morvane_media2_collection_update_response* response);

/* ---- Derivatives */

typedef struct kxsdk_morvane_media2_derivative_create_request {
    int32_t available;
    int32_t bitrate;
    const char* camera_positions; /* required */
    const char* client_updated_at;
    const char* file_extension; /* required */
    double fps;
    const char* zemi;
    int32_t height;
    int32_t item_count; /* always written; below 1 is refused */
    const char* label;     /* required */
    const char* medium_id; /* required */
    const char* profile;
    int32_t revision_number;
    const char* transcode_source;
    const char* type; /* required */
    int32_t width;
} kxsdk_morvane_media2_derivative_create_request;

typedef struct kxsdk_morvane_media2_derivative_create_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_derivative_info derivative;
    kxsdk_error_record* errors;
    int32_t error_count;
    kxsdk_http_error http_error;
} kxsdk_morvane_media2_derivative_create_response;

typedef struct kxsdk_morvane_media2_derivative_update_request {
    int32_t available;
    int32_t bitrate;
    const char* camera_positions;
    const char* client_updated_at;
    const char* file_extension;
    double fps;
    const char* zemi;
    int32_t height; /* always written */
    const char* id; /* required; the path, not the body */
    int32_t item_count;
    const char* label;
    const char* profile;
    int32_t revision_number;
    const char* transcode_source;
    const char* type;
    int32_t width;
} kxsdk_morvane_media2_derivative_update_request;

typedef struct kxsdk_morvane_media2_derivative_update_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_derivative_info derivative;
} kxsdk_morvane_media2_derivative_update_response;

/* POST <base>/derivatives; PUT <base>/derivatives/<escaped id>. */
int kxsdk_morvane_media2_derivative_create_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_derivative_create_request* request,
                                              kxsdk_morvane_media2_derivative_create_response** response);
int kxsdk_morvane_media2_derivative_update_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_derivative_update_request* request,
                                              kxsdk_morvane_media2_derivative_update_response** response);
int kxsdk_morvane_media2_derivative_create_response_destroy(kxsdk_morvane_media2_derivative_create_response* response);
int kxsdk_morvane_media2_derivative_update_response_destroy(kxsdk_morvane_media2_derivative_update_response* response);
int json_create_media2_derivative_create_request(const kxsdk_morvane_media2_derivative_create_request* request,
                                                 char** out);
int json_create_media2_derivative_update_request(const kxsdk_morvane_media2_derivative_update_request* request,
                                                 char** out);
int json_parse_media2_derivative_create_response(const char* body,
                                                 kxsdk_morvane_media2_derivative_create_response* response,
                                                 int http_status);
int json_parse_media2_derivative_update_response(const char* body,
                                                 kxsdk_morvane_media2_derivative_update_response* response);

/* ---- Uploads */

typedef struct kxsdk_morvane_media2_upload_create_request {
    const char* derivative_id; /* required */
    int32_t item_number;       /* always written; 1-based; below 1 is refused */
    const char* camera_position;
    const char* transcode_source;
} kxsdk_morvane_media2_upload_create_request;

typedef struct kxsdk_morvane_media2_upload_create_response {
    KXSDK_RESPONSE_HEAD;
    const char* id;
    kxsdk_error_record* errors;
    int32_t error_count;
    kxsdk_http_error http_error;
} kxsdk_morvane_media2_upload_create_response;

typedef struct kxsdk_morvane_media2_upload_show_request {
    const char* id;              /* required: query "id" */
    const char* derivative_id;   /* required: the path */
    int32_t item_number;         /* at least 1 */
    const char* camera_position; /* required */
    const char* file_size;       /* required, decimal */
    const char* part_size;       /* required, decimal */
    int32_t page;                /* sent when at least 1 */
    int32_t per_page;            /* sent when at least 1 */
    int32_t exp_minute;          /* sent when above 0; at most 8 digits */
} kxsdk_morvane_media2_upload_show_request;

/* One part's pre-authorized target. */
typedef struct kxsdk_morvane_upload_authorization {
    const char* content_length;
    const char* url;
    int32_t part; /* counted from 1 */
    const char* method; /* "PUT" */
} kxsdk_morvane_upload_authorization;

typedef struct kxsdk_morvane_media2_upload_show_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_upload_authorization* authorizations; /* owned */
    int32_t num_parts;
    kxsdk_morvane_page_info page_info;
} kxsdk_morvane_media2_upload_show_response;

typedef struct kxsdk_morvane_media2_upload_update_request {
    const char* camera_position; /* required */
    int32_t complete;            /* always written */
    const char* derivative_id;   /* required; also the path */
    const char* file_size;       /* required */
    const char* id;              /* required */
    int32_t item_number;         /* always written */
    const char* part_size;       /* required */
} kxsdk_morvane_media2_upload_update_request;

typedef struct kxsdk_morvane_media2_upload_update_response {
    KXSDK_RESPONSE_HEAD;
} kxsdk_morvane_media2_upload_update_response;

/* POST <base>/user-uploads; GET and PUT <base>/user-uploads/<escaped derivative id>. */
int kxsdk_morvane_media2_upload_create_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_upload_create_request* request,
                                          kxsdk_morvane_media2_upload_create_response** response);
int kxsdk_morvane_media2_upload_show_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_upload_show_request* request,
                                        kxsdk_morvane_media2_upload_show_response** response);
int kxsdk_morvane_media2_upload_update_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_upload_update_request* request,
                                          kxsdk_morvane_media2_upload_update_response** response);
int kxsdk_morvane_media2_upload_create_response_destroy(kxsdk_morvane_media2_upload_create_response* response);
int kxsdk_morvane_media2_upload_show_response_destroy(kxsdk_morvane_media2_upload_show_response* response);
int kxsdk_morvane_media2_upload_update_response_destroy(kxsdk_morvane_media2_upload_update_response* response);
int json_create_media2_upload_create_request(const kxsdk_morvane_media2_upload_create_request* request, char** out);
int json_create_media2_upload_update_request(const kxsdk_morvane_media2_upload_update_request* request, char** out);
int json_parse_media2_upload_create_response(const char* body, kxsdk_morvane_media2_upload_create_response* response,
                                             int http_status);
int json_parse_media2_upload_show_response(const char* body, kxsdk_morvane_media2_upload_show_response* response);

/* ---- One part, straight to its authorization's URL */

/* libcurl's read contract: bytes placed (at most size x count), 0 at the end,
 * CURL_READFUNC_ABORT to abort (-1000). */
typedef size_t (*kxsdk_upload_read_callback)(char* buffer, size_t size, size_t count, void* user);
/* Amounts in bytes of this transfer; non-zero aborts (-1000). */
typedef int (*kxsdk_upload_progress_callback)(void* user, double download_total, double downloaded,
                                              double upload_total, double uploaded);

typedef struct kxsdk_morvane_media2_upload_part_request {
    const char* upload_id; /* informative */
    const char* file_path; /* informative */
    int32_t bytes_to_send;
    const kxsdk_morvane_upload_authorization* authorization; /* required */
    kxsdk_upload_read_callback read_callback; /* NULL: a kxsdk_http_file_source in read_callback_data */
    void* read_callback_data;
    kxsdk_upload_progress_callback progress_callback; /* may be NULL */
    void* progress_callback_data;
    int32_t low_speed_limit; /* bytes per second; with low_speed_time both above 0 */
    int32_t low_speed_time;  /* seconds */
} kxsdk_morvane_media2_upload_part_request;

/* Sends the part with "PUT"; any other method (a "POST" form included, which
 * would carry no bytes) is refused with -3 before any traffic. A 400 whose
 * text names "RequestTimeout" gives -21; 401 gives -17 without renewal. */
int kxsdk_morvane_media2_upload_part_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_upload_part_request* request, int* http_status);

/* The transfer: method KXSDK_REQUEST_PUT only (-1 otherwise), an announced
 * Content-Length, no Content-Type, Accept, Expect, Transfer-Encoding or
 * Authorization header. The answer's text goes to collector (zeroed by the caller). */
int kxsdk_http_upload_file_multipart_direct(kxsdk_morvane_settings* settings, int method, const char* url,
                                            int32_t bytes_to_send, kxsdk_upload_read_callback read_callback,
                                            void* read_data, int* http_status,
                                            kxsdk_http_response_buffer* collector,
                                            kxsdk_upload_progress_callback progress_callback, void* progress_data,
                                            int32_t low_speed_limit, int32_t low_speed_time);

/* ---- The upload rules of a client device type */

typedef struct kxsdk_morvane_rules_get_request {
    const char* client_device_type; /* required */
} kxsdk_morvane_rules_get_request;

typedef struct kxsdk_morvane_rules_get_response {
    KXSDK_RESPONSE_HEAD;
    char* rules; /* the answer's object, formatted; NULL when the answer was no object */
} kxsdk_morvane_rules_get_response;

/* GET <base>/pelorin/<escaped type>/rules */
int kxsdk_morvane_rules_get_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_rules_get_request* request,
                               kxsdk_morvane_rules_get_response** response);
int kxsdk_morvane_rules_get_response_create(kxsdk_morvane_rules_get_response** response);
int kxsdk_morvane_rules_get_response_destroy(kxsdk_morvane_rules_get_response* response);
int json_parse_rules_get_response(const char* body, kxsdk_morvane_rules_get_response* response);

#ifdef __cplusplus
}
#endif
