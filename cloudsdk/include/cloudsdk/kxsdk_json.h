#pragma once
/* URL building and the JSON field readers shared by the SDK's call families.
 * JSON trees keep 64-bit integers exact and members in the order received;
 * texts read out of a tree point into it and live as long as its root. */
#include <stddef.h>
#include <stdint.h>

#include "cloudsdk/kxsdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* printf-style into a new text of exactly the size needed (release with kxsdk_free). */
int kxsdk_create_baseurl(char** out, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* A new copy with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX. */
int kxsdk_url_encode_string(char** out, const char* text);
/* Appends "?name=value" (or "&..." once the URL has a query), both encoded; on
 * failure *url is left as it was. */
int kxsdk_baseurl_add_param(char** url, const char* name, const char* value);

/* Parses length bytes (nesting is bounded). 0, -1 when the text is not JSON,
 * -2 without memory, -3 for NULL arguments. */
int kxsdk_json_parse(const char* text, size_t length, kxsdk_json** out);
kxsdk_json* kxsdk_json_object_new(void);
/* Releases a root made by kxsdk_json_parse or kxsdk_json_object_new (NULL is fine). */
void kxsdk_json_delete(kxsdk_json* root);
int kxsdk_json_is_object(const kxsdk_json* value);
/* The value printed without spaces into a new text (release with kxsdk_free). */
int kxsdk_json_print(const kxsdk_json* value, char** out);

/* Readers: -3 for a NULL object, key or out; a missing key or null as the table
 * of each says; -35 for a type that does not convert or a value out of range. */
int cjson_get_string(const kxsdk_json* object, const char* key, const char** out, int required);
int cjson_get_int(const kxsdk_json* object, const char* key, int32_t* out, int required);
int cjson_get_file_size(const kxsdk_json* object, uint64_t* out);
int cjson_get_double(const kxsdk_json* object, const char* key, double* out);
int cjson_get_bool(const kxsdk_json* object, const char* key, int32_t* out);

/* Adds a text member to an object of a tree. -1 for a NULL object or key; a NULL
 * value gives -34 when required (logged) and adds nothing otherwise. */
int cjson_add_string(kxsdk_json* object, const char* key, const char* value, int required);

/* One entry of the service's error list; the texts point into the tree. */
typedef struct kxsdk_error_record {
    int32_t code;
    const char* description;
    const char* id;
    const char* reason;
} kxsdk_error_record;

/* Reads "errors" (or "_errors") of an object into a new array (release with
 * kxsdk_free). 0 when absent or every item complete; otherwise the OR of the item
 * results, with the records filled as far as they go. */
int json_parse_error_array(const kxsdk_json* object, kxsdk_error_record** out, int32_t* count);

/* Writes a JSON body to the log with the values of every key that names a
 * password, e-mail, user name, token, assertion or secret (and the key "sat") masked, at
 * any depth. -1 when the text is not JSON (nothing is written). */
int kxsdk_log_json(int category, const char* json, const char* name, const char* label);

#ifdef __cplusplus
}
#endif
