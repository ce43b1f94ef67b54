#pragma once
/* The transport every SDK call ends in: six verbs that send one HTTPS request
 * through a request back-end (libcurl unless the handle names its own), hand the
 * body to a callback, map the status to the SDK's codes and, on 401, renew the
 * tokens once and retry.
 *
 * Header lists are gtl list values of text items, one complete line each
 * ("Accept: application/json"); the caller owns them. A line that holds CR or LF
 * is refused with -3. The SDK adds "Authorization: Bearer <token>" itself (auth
 * flag set, a token in the handle, no such line from the caller) only to URLs of
 * the same scheme, host and port as the handle's base URL. */
#include <stddef.h>
#include <stdint.h>

#include "cloudsdk/kxsdk_morvane_settings.h"
#include "sdk-core/platform/gtl_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes one piece of the body (reset 0) and returns the bytes consumed (fewer
 * aborts the transfer); with no data and reset 1 it forgets what it collected. */
typedef size_t (*kxsdk_http_response_callback)(const void* data, size_t size, size_t count, void* user, int reset);

/* The default callback's buffer: the caller starts it zeroed and takes the text afterwards. */
typedef struct kxsdk_http_response_buffer {
    char* text; /* NUL-terminated after every piece; release with kxsdk_free */
    uint32_t length;
} kxsdk_http_response_buffer;

size_t default_response_callback(const void* data, size_t size, size_t count, void* buffer, int reset);

/* File operations of a POST_FILE source; NULL selects standard I/O on a FILE*. */
typedef struct kxsdk_file_ops {
    void* (*open)(const char* path, const char* mode);
    int64_t (*read)(void* file, void* buffer, size_t bytes); /* negative on error */
    int64_t (*write)(void* file, const void* buffer, size_t bytes);
    int (*seek)(void* file, int64_t offset, int whence);
    int64_t (*tell)(void* file);
    int (*close)(void* file);
} kxsdk_file_ops;

typedef struct kxsdk_http_file_source {
    void* file;
    const kxsdk_file_ops* ops;
    int64_t remaining; /* bytes still to send; announced as the Content-Length */
} kxsdk_http_file_source;

/* Returns 0 or a code of kxsdk.h; the status of a completed exchange goes to
 * *http_status (may be NULL). A NULL callback collects the body into the
 * kxsdk_http_response_buffer given as user data. Success is 200, 201, 202, 204
 * (and 206 for GET); 401 renews and retries once when retry is set. */
int kxsdk_http_post(kxsdk_morvane_settings* settings, const char* url, const char* body, int32_t body_length,
                    gtl_value* headers, int* http_status, kxsdk_http_response_callback callback, void* user,
                    int retry, gtl_value* header_capture, int auth);
int kxsdk_http_post_file(kxsdk_morvane_settings* settings, const char* url, kxsdk_http_file_source* file,
                         gtl_value* headers, int* http_status, kxsdk_http_response_callback callback, void* user,
                         int unused, int auth);
/* body is NUL-terminated and goes out chunked. */
int kxsdk_http_put(kxsdk_morvane_settings* settings, const char* url, const char* body, gtl_value* headers,
                   int* http_status, kxsdk_http_response_callback callback, void* user, int retry,
                   gtl_value* header_capture, int auth);
/* body is not sent. */
int kxsdk_http_delete(kxsdk_morvane_settings* settings, const char* url, const char* body, gtl_value* headers,
                      int* http_status, kxsdk_http_response_callback callback, void* user, int retry, int auth);
int kxsdk_http_get(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status,
                   kxsdk_http_response_callback callback, void* user, int retry, gtl_value* header_capture,
                   int auth);
/* kxsdk_http_get without retry whose transfer ends (-1000) once should_abort(abort_user)
 * answers non-zero; asked while data flows and while the transfer stalls. */
int kxsdk_http_get_abortable(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status,
                             kxsdk_http_response_callback callback, void* user, gtl_value* header_capture, int auth,
                             int (*should_abort)(void*), void* abort_user);
int kxsdk_http_head(kxsdk_morvane_settings* settings, const char* url, gtl_value* headers, int* http_status,
                    void* unused, gtl_value* header_capture, int auth);

/* The value of the first "Cache-Control" line (name in any case) of a captured
 * header list, without the colon, surrounding blanks and the line end, as a new
 * text (release with kxsdk_free); NULL and 0 when there is none. -3 for a NULL
 * list or out-pointer, -1 when the list cannot be read. */
int kxsdk_http_extract_header(gtl_value* headers, char** value);

/* Request back-end. A request is whatever the back-end's create returns. */
typedef struct kxsdk_http_request kxsdk_http_request;

enum {
    KXSDK_REQUEST_GET = 1000,
    KXSDK_REQUEST_HEAD = 1001,
    KXSDK_REQUEST_POST = 1002,
    KXSDK_REQUEST_PUT = 1003,
    KXSDK_REQUEST_DELETE = 1004,
    KXSDK_REQUEST_FORM_POST = 1007,
    KXSDK_REQUEST_UPLOAD = 1008
};

/* Options of setopt; numbers travel as (void*)(intptr_t)n. */
enum {
    KXSDK_OPT_REQUEST_TYPE = 100,
    KXSDK_OPT_URL = 101,
    KXSDK_OPT_HEADER_LINE = 102,
    KXSDK_OPT_WRITE_FUNCTION = 105,
    KXSDK_OPT_READ_FUNCTION = 106,
    KXSDK_OPT_PROGRESS_FUNCTION = 107, /* libcurl's xferinfo signature */
    KXSDK_OPT_READ_DATA = 108,
    KXSDK_OPT_WRITE_DATA = 109,
    KXSDK_OPT_PROGRESS_DATA = 110,
    KXSDK_OPT_POST_SIZE = 111,
    KXSDK_OPT_VERBOSE = 112,
    KXSDK_OPT_USER_AGENT = 113,
    KXSDK_OPT_VERIFY_PEER = 114,
    KXSDK_OPT_VERIFY_HOST = 115,
    KXSDK_OPT_POST_SIZE_LARGE = 116,
    KXSDK_OPT_CUSTOM_REQUEST = 117,
    KXSDK_OPT_LOW_SPEED_LIMIT = 118, /* above 0, else 100 */
    KXSDK_OPT_LOW_SPEED_TIME = 119,  /* above 0, else 300 */
    KXSDK_OPT_RESUME_FROM = 120,
    KXSDK_OPT_FILE_SIZE = 121,
    KXSDK_OPT_CONNECT_TIMEOUT = 122, /* above 0, else 300 */
    KXSDK_OPT_STDERR = 123,
    KXSDK_OPT_HEADER_CAPTURE = 124, /* a gtl list receiving the response's header lines */
    KXSDK_OPT_CA_PATH = 125,
    KXSDK_OPT_CLIENT_CERT = 126,
    KXSDK_OPT_CLIENT_CERT_TYPE = 127,
    KXSDK_OPT_CLIENT_KEY = 128,
    KXSDK_OPT_CLIENT_KEY_TYPE = 129,
    KXSDK_OPT_KEY_PASSWORD = 130,
    KXSDK_OPT_CA_BUNDLE = 131,
    KXSDK_OPT_NO_BODY = 132,
    KXSDK_OPT_HEADER = 133
};

enum { KXSDK_INFO_EFFECTIVE_URL = 500, KXSDK_INFO_RESPONSE_CODE = 501 };

/* Form options of formadd (libcurl's numbers). The first option chooses the
 * part's shape; its values follow as (value, option, value, ...) where only the
 * first option number is looked at:
 *   COPYNAME: name, contents, contents length (long);
 *   FILENAME: file name, stream, part name, contents length (long), content type;
 *   the stream is read with the request's read function (fread when none).
 * The form goes out with request type KXSDK_REQUEST_FORM_POST. */
enum { KXSDK_FORM_COPYNAME = 1, KXSDK_FORM_FILENAME = 16 };

struct kxsdk_http_backend {
    kxsdk_http_request* (*request_create)(void);
    int (*request_destroy)(kxsdk_http_request* request);
    int (*request_setopt)(kxsdk_http_request* request, int option, void* value);
    int (*request_getinfo)(kxsdk_http_request* request, int info, void* out);
    int (*request_formadd)(kxsdk_http_request* request, int option, ...);
    char* (*request_escape)(kxsdk_http_request* request, const char* text, int length);
    int (*request_perform)(kxsdk_http_request* request);
};

/* The libcurl back-end. perform gives -21 on a time-out, -37 when the
 * connection was reset, -1000 when a progress callback aborted, -1 otherwise. */
const kxsdk_http_backend* kxsdk_http_curl_backend(void);
kxsdk_http_request* kxsdk_morvane_http_request_create_curl(void);
int kxsdk_morvane_http_request_destroy_curl(kxsdk_http_request* request);
int kxsdk_morvane_http_request_setopt_curl(kxsdk_http_request* request, int option, void* value);
int kxsdk_morvane_http_request_getinfo_curl(kxsdk_http_request* request, int info, void* out);
int kxsdk_morvane_http_request_formadd_curl(kxsdk_http_request* request, int option, ...);
/* A new encoded copy (release with kxsdk_free); length 0 means up to the NUL. */
char* kxsdk_morvane_http_request_escape_curl(kxsdk_http_request* request, const char* text, int length);
int kxsdk_morvane_http_request_perform_curl(kxsdk_http_request* request);

#ifdef __cplusplus
}
#endif
