#pragma once
/* Conventions shared by every call of the cloud SDK: return codes, the
 * allocator entry points, the common head of every response, the parsed JSON
 * type, the diagnostic log and the process-wide TLS set-up.
 *
 * Calls return 0 or one negative code of the table below. Memory the SDK hands
 * out (URLs, texts, responses) comes from kxsdk_malloc and friends and goes back
 * through kxsdk_free or the call's own destroyer. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KXSDK_OK = 0,
    KXSDK_ERR_GENERAL = -1,
    KXSDK_ERR_ALLOC = -2, /* also a caller's buffer that is too small */
    KXSDK_ERR_PARAM = -3,
    KXSDK_ERR_FILE = -10, /* an output file that cannot be opened or written */
    KXSDK_ERR_UNAUTHORIZED = -17, /* 401 without retry, or refused again */
    KXSDK_ERR_NOT_FOUND = -18,
    KXSDK_ERR_HTTP = -19, /* a status of no other row */
    KXSDK_ERR_TIMEOUT = -21,
    KXSDK_ERR_RESPONSE_ALLOC = -33,
    KXSDK_ERR_JSON_MISSING = -34, /* required field missing, or container of the wrong type */
    KXSDK_ERR_JSON_TYPE = -35,    /* value of a type that does not convert, or out of range */
    KXSDK_ERR_REFRESH = -36,
    KXSDK_ERR_CONNECTION_RESET = -37,
    KXSDK_ERR_DEVICE_FORBIDDEN = -43,
    KXSDK_ERR_DEVICE_GONE = -45,
    KXSDK_ERR_MISSING_COOKIE = -46,
    KXSDK_ERR_SIZE_MISMATCH = -47, /* a download of other than the expected size */
    KXSDK_ERR_DEVICE_UNAUTHORIZED = -58,
    KXSDK_ERR_UNPROCESSABLE = -70, /* HTTP 422: the body carries the error list */
    KXSDK_ERR_FORBIDDEN = -80,

    /* Sign-in and account results chosen from the service's error codes. */
    KXSDK_ERR_SIGNIN_REFUSED = -38,          /* 4003 */
    KXSDK_ERR_ACCOUNT_SUSPENDED = -39,       /* 4002, or a suspended account */
    KXSDK_ERR_IDENTITY_REFUSED = -40,        /* identity link: 5006 or 5010 */
    KXSDK_ERR_EMAIL_INVALID = -41,           /* e-mail 5010 */
    KXSDK_ERR_ACCOUNT_EXISTS = -42,          /* e-mail 5005, or an identity already linked */
    KXSDK_ERR_ACCOUNT_LOCKED = -51,          /* 4005, or a locked account */
    KXSDK_ERR_EMAIL_MISSING = -52,           /* e-mail 5001 */
    KXSDK_ERR_PASSWORD_REFUSED = -53,        /* password 5006 */
    KXSDK_ERR_PASSWORD_INVALID = -54,        /* password 5010 */
    KXSDK_ERR_CONFIRMATION_INVALID = -55,    /* password confirmation 5010 */
    KXSDK_ERR_COUNTRY_INVALID = -56,         /* country or legal country 5010 */
    KXSDK_ERR_LANGUAGE_INVALID = -57,        /* language 5010 */
    KXSDK_ERR_IDENTITY_PROVIDER = -78,       /* identity link: 6501 */
    KXSDK_ERR_ABORTED = -1000 /* a progress callback stopped the transfer */
};

/* Log categories and levels of kxsdk_log. */
enum {
    KXSDK_LOG_TRANSPORT = 2,
    KXSDK_LOG_MEDIA = 4,
    KXSDK_LOG_SETTINGS = 8,
    KXSDK_LOG_DEVICE = 16,
    KXSDK_LOG_JSON_REQUEST = 512,
    KXSDK_LOG_MUSIC = 4096,
    KXSDK_LOG_LOCATION = 32768
};
enum {
    KXSDK_LEVEL_ERROR = 1,
    KXSDK_LEVEL_RESPONSE = 4, /* response codes and bodies */
    KXSDK_LEVEL_DETAIL = 8,
    KXSDK_LEVEL_TRACE = 32, /* entry into transport functions, options, URLs */
    KXSDK_LEVEL_TIMING = 64
};

void* kxsdk_malloc(size_t size);
void* kxsdk_calloc(size_t count, size_t size);
void* kxsdk_realloc(void* block, size_t size);
void kxsdk_free(void* block);

/* A value inside a parsed JSON tree. A tree's root (kxsdk_json_parse,
 * kxsdk_json_object_new) is owned by whoever made it and released with
 * kxsdk_json_delete; the values inside it and their texts live as long as the root. */
typedef struct kxsdk_json kxsdk_json;

/* The first four members of every response structure. */
#define KXSDK_RESPONSE_HEAD                                                        \
    char* body;          /* the response text as received, owned */               \
    kxsdk_json* json;    /* its parsed tree, owned; none until parsed */          \
    int32_t http_status; /* 0 when no exchange took place */                      \
    char* aux_text       /* owned; released by every destroyer */

typedef struct kxsdk_response_head {
    KXSDK_RESPONSE_HEAD;
} kxsdk_response_head;

/* Releases body, json and aux_text of a response head and zeroes them. */
void kxsdk_response_head_release(kxsdk_response_head* head);

/* Writes one printf-style line when the SDK's log sink lets the category and
 * level through. Until a program hands the SDK a sink, nothing is written. */
void kxsdk_log(int category, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* The CA bundle every handle created from now on takes (a file of PEM
 * certificates); NULL or "" selects the system's trust store. Set once at start. */
void kxsdk_morvane_set_default_ca_bundle(const char* path);

/* Kept for callers written for OpenSSL 1.0: OpenSSL 3 locks by itself, so both
 * only return 0, however often they are called. */
int kxsdk_morvane_multithread_safe_openssl(void);
int kxsdk_morvane_multithread_safe_openssl_cleanup(void);

#ifdef __cplusplus
}

namespace gcore {
struct LogSink;
}
/* Points the SDK's log at a sink the program owns (NULL: back to the silent
 * default). The sink must outlive every SDK call made while it is set. */
void kxsdk_log_use_sink(gcore::LogSink* sink);
#endif
