#pragma once
/* The cloud's media records and the calls that read and maintain them: listing
 * media (by id, or searching the user's library page by page), moments,
 * derivatives, download files, play and thumbnail addresses, deletion and the
 * metadata update.
 *
 * Every call hands its response out as soon as it is allocated (-33 otherwise)
 * and the caller releases it with the call's destroyer whatever the result
 * (the update alone may hand out none). Texts of a record point into the
 * response's JSON tree and live as long as the response; only the media
 * record's camera_metadata and the thumbnail URL are texts of their own.
 *
 * Readers fill a record as far as they can and return the bitwise OR of every
 * failed field's code: only whether the result is 0 means anything. */
#include <stdint.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One cloud medium; each field is read from the key of its name. */
typedef struct kxsdk_morvane_media2_info {
    char* camera_metadata; /* the member's value as compact JSON ("null" for null); owned by the response */
    const char* camera_model;
    const char* captured_at;
    const char* client_updated_at;
    const char* composition;
    const char* content_description;
    const char* content_source;
    const char* content_title;
    const char* content_type;
    const char* created_at;
    const char* external_url;
    const char* file_extension;
    const char* filename;
    uint64_t file_size; /* a number or a decimal text */
    int32_t item_count;
    const char* fov;
    const char* kavex_user_id;
    const char* zemi;
    const char* id; /* required */
    const char* location;
    const char* location_name;
    int32_t moments_count;
    const char* music_track_artist;
    const char* music_track_name;
    int32_t on_public_profile; /* 0 or 1 */
    int32_t orientation;
    const char* parent_id;
    const char* play_as;
    const char* resolution;
    const char* products;
    const char* ready_to_view;
    int32_t revision_number;
    double source_duration;
    const char* source_zemi;
    const char* submitted_at;
    const char* tags;
    const char* token;
    const char* type;
    const char* updated_at;
    const char* upload_completed_at;
    const char* verticals;
    const char* vimeo_id;
    const char* youtube_id;
} kxsdk_morvane_media2_info;

/* A stored rendition of a medium. */
typedef struct kxsdk_morvane_media2_derivative_info {
    int32_t available;
    int32_t bitrate;
    const char* camera_positions;
    const char* client_updated_at;
    const char* created_at;
    const char* file_extension;
    const char* file_size; /* a text here: a JSON number gives -35 */
    double fps;
    const char* kavex_user_id;
    const char* zemi;
    int32_t height;
    const char* id; /* required */
    int32_t item_count;
    const char* label;
    const char* medium_id;
    const char* profile;
    int32_t revision_number;
    const char* transcode_source;
    const char* type;
    const char* updated_at;
    int32_t width;
} kxsdk_morvane_media2_derivative_info;

/* A marked instant of a video. */
typedef struct kxsdk_morvane_moment {
    int32_t id;
    const char* medium_id;
    int32_t time;
    int32_t frame;
} kxsdk_morvane_moment;

/* The paging of a list answer ("_pages"); all four are required. */
typedef struct kxsdk_morvane_page_info {
    int32_t current_page;
    int32_t per_page;
    int32_t total_items;
    int32_t total_pages;
} kxsdk_morvane_page_info;

typedef struct kxsdk_morvane_variation {
    const char* url;
    const char* head;
    const char* type;
    int32_t width;
    int32_t height;
} kxsdk_morvane_variation;

typedef struct kxsdk_morvane_media2_download_file {
    const char* url;  /* required */
    const char* head; /* required */
    const char* camera_position;
    int32_t item_number;
} kxsdk_morvane_media2_download_file;

/* An error item of the derivative search; all four keys are required. */
typedef struct kxsdk_morvane_media2_search_error {
    int32_t code;
    const char* description;
    const char* zemi;
    const char* reason;
} kxsdk_morvane_media2_search_error;

/* ---- Records out of JSON objects of a tree */

int json_parse_media2_info(const kxsdk_json* object, kxsdk_morvane_media2_info* info);
int json_parse_media2_derivative_info(const kxsdk_json* object, kxsdk_morvane_media2_derivative_info* info);
/* The "moments" member of object: absent gives 0 records and 0; not an array -34. */
int json_parse_moments_array(const kxsdk_json* object, kxsdk_morvane_moment** moments, int32_t* count);
/* The root's "_pages": not an object gives -34. */
int json_parse_page_info(const kxsdk_json* root, kxsdk_morvane_page_info* info);
/* The "variations" member of object: absent gives none; not an array -34. */
int json_parse_variations_array(const kxsdk_json* object, kxsdk_morvane_variation** variations, int32_t* count);

/* ---- Media of given ids */

typedef struct kxsdk_morvane_media2_index_request {
    const char* ids;    /* required; passed through escaped */
    const char* fields; /* required; comma-separated keys the cloud is to fill */
} kxsdk_morvane_media2_index_request;

typedef struct kxsdk_morvane_media2_index_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_info* media;
    int32_t num_media;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_media2_index_response;

/* GET <base>/media?ids=..&fields=.. */
int kxsdk_morvane_media2_index_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_index_request* request,
                                  kxsdk_morvane_media2_index_response** response);
int kxsdk_morvane_media2_index_response_create(kxsdk_morvane_media2_index_response** response);
int kxsdk_morvane_media2_index_response_destroy(kxsdk_morvane_media2_index_response* response);
/* A body that is not a JSON object, or lacks "_embedded"."media", gives -34. */
int json_parse_media2_index_response(const char* body, kxsdk_morvane_media2_index_response* response);

/* ---- The signed-in user's media, searched page by page */

/* The fields sent when a search names none. */
#define KXSDK_MEDIA2_SEARCH_DEFAULT_FIELDS                                                                          \
    "content_title,kavex_user_id,updated_at,captured_at,token,type,source_duration,content_description,moments_count," \
    "on_public_profile,camera_metadata,ready_to_view,item_count,file_size,play_as,resolution,composition"

typedef struct kxsdk_morvane_media2_media_user_get_request {
    const char* fields;    /* NULL: the default list */
    const char* lumitaged; /* "t..."/"T..." sends true, "f..."/"F..." false, anything else nothing */
    const char* order_by;
    const char* search_text;
    const char* type;
    int32_t page;     /* sent when 1 or more */
    int32_t per_page; /* sent when 1 or more */
} kxsdk_morvane_media2_media_user_get_request;

typedef struct kxsdk_morvane_media2_media_user_get_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_info* media;
    int32_t num_media;
    kxsdk_error_record* errors;
    int32_t error_count;
    kxsdk_morvane_page_info page_info;
} kxsdk_morvane_media2_media_user_get_response;

/* GET <base>/media/search with fields, order_by, search_text, type, per_page,
 * page and lumitaged, in that order, each only when given. */
int kxsdk_morvane_media2_media_user_get_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_media_user_get_request* request,
                                           kxsdk_morvane_media2_media_user_get_response** response);
int kxsdk_morvane_media2_media_user_get_response_destroy(kxsdk_morvane_media2_media_user_get_response* response);
int json_parse_media2_media_user_get_response(const char* body, kxsdk_morvane_media2_media_user_get_response* response);

/* ---- Calls on single media. A reader given a body that is not a JSON object
 * returns 0 with the response's fields empty (an empty answer to a DELETE is a
 * success). Page parameters are sent only when above 0. */

typedef struct kxsdk_morvane_media2_moment_list_request {
    const char* fields; /* optional */
    const char* medium_id; /* required */
    int32_t page;
    int32_t per_page;
} kxsdk_morvane_media2_moment_list_request;

typedef struct kxsdk_morvane_media2_moment_list_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_moment* moments;
    int32_t num_moments;
    kxsdk_morvane_page_info page_info;
} kxsdk_morvane_media2_moment_list_response;

/* GET <base>/media/<id>/moments?fields&per_page&page */
int kxsdk_morvane_media2_moment_list_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_moment_list_request* request,
                                        kxsdk_morvane_media2_moment_list_response** response);
int kxsdk_morvane_media2_moment_list_response_destroy(kxsdk_morvane_media2_moment_list_response* response);
int json_parse_media2_moment_list_response(const char* body, kxsdk_morvane_media2_moment_list_response* response);

typedef struct kxsdk_morvane_media2_delete_request {
    const char* media_ids; /* required */
} kxsdk_morvane_media2_delete_request;

typedef struct kxsdk_morvane_media2_delete_response {
    KXSDK_RESPONSE_HEAD;
    const char** media_ids; /* the ids the cloud deleted */
    int32_t num_media_ids;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_media2_delete_response;

/* DELETE <base>/media?ids=..; never sent without its ids. */
int kxsdk_morvane_media2_delete_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_delete_request* request,
                                   kxsdk_morvane_media2_delete_response** response);
int kxsdk_morvane_media2_delete_response_destroy(kxsdk_morvane_media2_delete_response* response);
int json_parse_media2_delete_response(const char* body, kxsdk_morvane_media2_delete_response* response);

typedef struct kxsdk_morvane_media2_playurl_request {
    const char* token;        /* required: the medium's token from its record */
    const char* extra_header; /* optional: one complete header line; CR or LF in it gives -3 */
} kxsdk_morvane_media2_playurl_request;

typedef struct kxsdk_morvane_media2_playurl_response {
    KXSDK_RESPONSE_HEAD;
    const char* url;
    int32_t width;
    int32_t height;
    const char* type;
    kxsdk_morvane_variation* variations;
    int32_t num_variations;
} kxsdk_morvane_media2_playurl_response;

/* GET <base>/playurl/<token> */
int kxsdk_morvane_media2_playurl_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_playurl_request* request,
                                    kxsdk_morvane_media2_playurl_response** response);
int kxsdk_morvane_media2_playurl_response_destroy(kxsdk_morvane_media2_playurl_response* response);
int json_parse_media2_playurl_response(const char* body, kxsdk_morvane_media2_playurl_response* response);

typedef struct kxsdk_morvane_media2_moment_destroy_request {
    const char* moment_ids; /* required */
} kxsdk_morvane_media2_moment_destroy_request;

typedef struct kxsdk_morvane_media2_moment_destroy_response {
    KXSDK_RESPONSE_HEAD;
    int32_t* moment_ids;
    int32_t num_moment_ids;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_media2_moment_destroy_response;

/* DELETE <base>/moments?ids=..; never sent without its ids. */
int kxsdk_morvane_media2_moment_destroy_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_moment_destroy_request* request,
                                           kxsdk_morvane_media2_moment_destroy_response** response);
int kxsdk_morvane_media2_moment_destroy_response_destroy(kxsdk_morvane_media2_moment_destroy_response* response);
int json_parse_media2_moment_destroy_response(const char* body, kxsdk_morvane_media2_moment_destroy_response* response);

typedef struct kxsdk_morvane_media2_derivative_search_zemi_request {
    const char* zemis;  /* required */
    const char* fields; /* required */
    int32_t page;
    int32_t per_page;
} kxsdk_morvane_media2_derivative_search_zemi_request;

typedef struct kxsdk_morvane_media2_derivative_search_zemi_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_derivative_info* derivatives;
    int32_t num_derivatives;
    kxsdk_morvane_media2_search_error* errors;
    int32_t error_count;
    kxsdk_morvane_page_info page_info; /* read only when the answer has "errors" */
} kxsdk_morvane_media2_derivative_search_zemi_response;

/* GET <base>/derivatives/search?fields&zemis&per_page&page */
int kxsdk_morvane_media2_derivative_search_zemi_v2(kxsdk_morvane_settings* settings,
                                                   const kxsdk_morvane_media2_derivative_search_zemi_request* request,
                                                   kxsdk_morvane_media2_derivative_search_zemi_response** response);
int kxsdk_morvane_media2_derivative_search_zemi_response_destroy(
    kxsdk_morvane_media2_derivative_search_zemi_response* response);
int json_parse_media2_derivative_search_zemi_response(const char* body,
                                                      kxsdk_morvane_media2_derivative_search_zemi_response* response);

typedef struct kxsdk_morvane_media2_derivative_media_get_request {
    const char* medium_id; /* required */
    const char* fields;    /* required */
} kxsdk_morvane_media2_derivative_media_get_request;

typedef struct kxsdk_morvane_media2_derivative_media_get_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_derivative_info* derivatives;
    int32_t num_derivatives;
} kxsdk_morvane_media2_derivative_media_get_response;

/* GET <base>/media/<id>/derivatives?fields */
int kxsdk_morvane_media2_derivative_media_get_v2(kxsdk_morvane_settings* settings,
                                                 const kxsdk_morvane_media2_derivative_media_get_request* request,
                                                 kxsdk_morvane_media2_derivative_media_get_response** response);
int kxsdk_morvane_media2_derivative_media_get_response_destroy(
    kxsdk_morvane_media2_derivative_media_get_response* response);
int json_parse_media2_derivative_media_get_response(const char* body,
                                                    kxsdk_morvane_media2_derivative_media_get_response* response);

typedef struct kxsdk_morvane_media2_media_download_request {
    const char* medium_id; /* required */
} kxsdk_morvane_media2_media_download_request;

typedef struct kxsdk_morvane_media2_media_download_response {
    KXSDK_RESPONSE_HEAD;
    const char* filename;
    kxsdk_morvane_media2_download_file* files;
    int32_t num_files;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_media2_media_download_response;

/* GET <base>/media/<id>/download */
int kxsdk_morvane_media2_media_download_v2(kxsdk_morvane_settings* settings,
                                           const kxsdk_morvane_media2_media_download_request* request,
                                           kxsdk_morvane_media2_media_download_response** response);
int kxsdk_morvane_media2_media_download_response_destroy(kxsdk_morvane_media2_media_download_response* response);
int json_parse_media2_media_download_response(const char* body, kxsdk_morvane_media2_media_download_response* response);

typedef struct kxsdk_morvane_media2_thumburl_request {
    int32_t width;  /* 0 or more */
    int32_t height; /* 0 or more */
    const char* token; /* required */
} kxsdk_morvane_media2_thumburl_request;

typedef struct kxsdk_morvane_media2_thumburl_response {
    KXSDK_RESPONSE_HEAD;
    char* url; /* owned */
} kxsdk_morvane_media2_thumburl_response;

/* No exchange: <base>/thumbnails/kxtoken/fit-in/<w>x<h>/<escaped token>, status 200. */
int kxsdk_morvane_media2_thumburl_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_thumburl_request* request,
                                     kxsdk_morvane_media2_thumburl_response** response);
int kxsdk_morvane_media2_thumburl_response_create(kxsdk_morvane_media2_thumburl_response** response);
int kxsdk_morvane_media2_thumburl_response_destroy(kxsdk_morvane_media2_thumburl_response* response);

typedef struct kxsdk_morvane_media2_moment_create_request {
    const char* medium_id;
    const int32_t* times; /* milliseconds */
    int32_t num_times;
    const int32_t* frames;
    int32_t num_frames; /* times or frames, never both */
} kxsdk_morvane_media2_moment_create_request;

typedef struct kxsdk_morvane_media2_moment_create_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_moment* moments;
    int32_t num_moments;
    kxsdk_error_record* errors;
    int32_t error_count;
} kxsdk_morvane_media2_moment_create_response;

/* POST <base>/moments with {"medium_id":..,"time":[..]} or "frame". */
int kxsdk_morvane_media2_moment_create_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_moment_create_request* request,
                                          kxsdk_morvane_media2_moment_create_response** response);
int kxsdk_morvane_media2_moment_create_response_destroy(kxsdk_morvane_media2_moment_create_response* response);
/* Compact body through *out (release with kxsdk_free). -3 for times and frames
 * together, -34 without either or without medium_id. */
int json_create_media2_moment_create_request(const kxsdk_morvane_media2_moment_create_request* request, char** out);
int json_parse_media2_moment_create_response(const char* body, kxsdk_morvane_media2_moment_create_response* response);

/* Only the fields that are set are sent: NULL texts are left out, and so are
 * on_public_profile, revision_number and upload_complete at -1 (else the flags
 * go out as true for any value but 0) and an orientation of 0 or less. */
typedef struct kxsdk_morvane_media2_update_request {
    const char* camera_metadata; /* the caller's JSON text, sent as a string */
    const char* camera_model;
    const char* captured_at;
    const char* client_updated_at;
    const char* composition; /* "clip", "edit", "zuno" or "auto_edit"; anything else gives -3 */
    const char* content_description;
    const char* content_source;
    const char* content_title;
    const char* content_type;
    const char* external_url;
    const char* filename;
    const char* file_extension;
    const char* location;
    const char* location_name;
    const char* medium_id; /* required; names the medium, not sent in the body */
    const char* music_track_artist;
    const char* music_track_name;
    int32_t on_public_profile;
    int32_t orientation;
    const char* parent_id;
    const char* products;
    int32_t revision_number;
    const char* source_duration; /* sent as text */
    const char* tags;
    int32_t upload_complete;
    const char* upload_completed_at;
    const char* verticals;
} kxsdk_morvane_media2_update_request;

typedef struct kxsdk_morvane_media2_update_response {
    KXSDK_RESPONSE_HEAD;
    kxsdk_morvane_media2_info medium;
} kxsdk_morvane_media2_update_response;

/* PUT <base>/media/<id>. A missing handle or medium_id, or a refused body,
 * returns its code with *response NULL and nothing sent. */
int kxsdk_morvane_media2_update_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_update_request* request,
                                   kxsdk_morvane_media2_update_response** response);
int kxsdk_morvane_media2_update_response_create(kxsdk_morvane_media2_update_response** response);
int kxsdk_morvane_media2_update_response_destroy(kxsdk_morvane_media2_update_response* response);
/* 0, -3 for a refused composition, -1 when the body cannot be made. */
int json_create_media2_update_request(const kxsdk_morvane_media2_update_request* request, char** out);
int json_parse_media2_update_response(const char* body, kxsdk_morvane_media2_update_response* response);

#ifdef __cplusplus
}
#endif
