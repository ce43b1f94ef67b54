// The write-side media calls: a medium's record, collections, derivatives,
// uploads and the sending of one upload part. Every exchange with the API
// renews the token once on 401 and carries the handle's bearer; a part goes
// to its pre-authorized URL without either.
#include <cstddef>
#include <cstring>
#include <string>

#include "body_rows.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "media2_calls.h"
#include "sdk_private.h"

namespace {

// Complete header lines, with the name "Accept:" included, handed to the transport as they are.
// The media and derivative calls use lines shared through kxsdk instead.
const char* const kCollectionsAccept = "Accept: application/vnd.kavex.mq.collections+json; version=2.0.0";
const char* const kUploadsAccept = "Accept: application/vnd.kavex.mq.user-uploads+json; version=2.0.0";

using kxsdk::JsonValue;

// A local short name for the tables below, undefined after the last one. As with the readers'
// tables, the member's name is given once per row.
#define M2W_ROW(Type, name, kind) KX_BODY_ROW(Type, name, kind)

// type is the one required member. source_duration is text in this request, although the answer's
// record holds it as a number, so a value read from a medium has to be formatted before it can be
// sent back.
const kxsdk::BodyRow kMediaCreateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_create_request, camera_metadata, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, camera_model, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, captured_at, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, client_updated_at, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, composition, Composition),
    M2W_ROW(kxsdk_morvane_media2_create_request, content_description, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, content_source, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, content_title, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, content_type, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, external_url, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, file_extension, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, filename, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, location, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, location_name, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, music_track_artist, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, music_track_name, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, on_public_profile, Flag),
    M2W_ROW(kxsdk_morvane_media2_create_request, parent_id, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, products, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, revision_number, Number),
    M2W_ROW(kxsdk_morvane_media2_create_request, source_duration, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, tags, Text),
    M2W_ROW(kxsdk_morvane_media2_create_request, type, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_create_request, verticals, Text),
};

// Neither member is required. The collection update has no table because its body holds an array
// of ids and is written by hand.
const kxsdk::BodyRow kCollectionCreateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_collection_create_request, title, Text),
    M2W_ROW(kxsdk_morvane_media2_collection_create_request, type, Text),
};

// The kinds differ from the update table on purpose-bearing rows: item_count is AlwaysNumber here
// and Number there, height the other way round, and several texts are required only here. Rows
// should not be copied between the two tables without checking the kind.
const kxsdk::BodyRow kDerivativeCreateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, available, Flag),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, bitrate, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, camera_positions, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, client_updated_at, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, file_extension, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, fps, Real),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, zemi, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, height, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, item_count, AlwaysNumber),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, label, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, medium_id, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, profile, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, revision_number, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, transcode_source, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, type, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_derivative_create_request, width, Number),
};

// The id names the derivative in the path; it is not a member.
const kxsdk::BodyRow kDerivativeUpdateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, available, Flag),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, bitrate, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, camera_positions, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, client_updated_at, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, file_extension, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, fps, Real),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, zemi, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, height, AlwaysNumber),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, item_count, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, label, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, profile, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, revision_number, Number),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, transcode_source, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, type, Text),
    M2W_ROW(kxsdk_morvane_media2_derivative_update_request, width, Number),
};

// derivative_id is required and travels in the body, as the path of the create names no
// derivative.
const kxsdk::BodyRow kUploadCreateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_upload_create_request, derivative_id, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_upload_create_request, item_number, AlwaysNumber),
    M2W_ROW(kxsdk_morvane_media2_upload_create_request, camera_position, Text),
    M2W_ROW(kxsdk_morvane_media2_upload_create_request, transcode_source, Text),
};

// derivative_id goes into the body and also into the path of the update call. The upload's own id
// appears in the body alone.
const kxsdk::BodyRow kUploadUpdateRows[] = {
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, camera_position, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, complete, AlwaysFlag),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, derivative_id, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, file_size, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, id, RequiredText),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, item_number, AlwaysNumber),
    M2W_ROW(kxsdk_morvane_media2_upload_update_request, part_size, RequiredText),
};

#undef M2W_ROW

// A body from a table: written in full even when a row failed, so that the
// caller can log it; the OR of the rows' codes.
template <size_t N>
int writeRequestBody(const void* request, const kxsdk::BodyRow (&rows)[N], const char* fn, char** out) {
    // Checked before *out is cleared, since out itself may be the null argument. In this case the
    // caller's pointer is left as it was.
    if (!request || !out) {
        KX_MEDIA2_LOG("%s(request: %p, request_json: %p): request or request_json NULL!", fn, request,
               static_cast<const void*>(out));
        return KXSDK_ERR_PARAM;
    }
    *out = nullptr;
    kxsdk::JsonBody body;
    // Without a document there is nothing to print, so *out stays null and no row is visited.
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    // The row codes are held back and not returned at once, so the text is printed even for a
    // request with missing required members.
    const int rc = kxsdk::writeBodyRows(body, request, rows, fn);
    // A failed print is reported as KXSDK_ERR_GENERAL whatever code the printer gave. A nonzero
    // result can come with text in *out, so the caller has to deal with the text in both cases.
    return rc | (kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL);
}

// Runs a builder and takes its body; its code when it failed (nothing is sent).
template <class Req>
int takeBody(const char* fn, int (*builder)(const Req*, char**), const Req* request, std::string* out) {
    // Starts as null so that a builder that returns early leaves a recognisable "no text" for the
    // next step.
    char* written = nullptr;
    const int writerResult = builder(request, &written);
    kxsdk::CallRequest holder;
    // Receives the builder's code and its text together, because the builder may have failed and
    // still have written a body. The holder is needed just to receive the text.
    const int rc = kxsdk::takeWrittenBody(KXSDK_LOG_MEDIA, fn, writerResult, written, &holder);
    // Swapping hands the text over without copying it. On failure *out keeps what it had, which in
    // buildAndSend is an empty string.
    if (rc == KXSDK_OK)
        out->swap(holder.body);
    // No text from a builder that reported none of its codes: -2.
    return rc != KXSDK_OK && writerResult == KXSDK_OK ? KXSDK_ERR_ALLOC : rc;
}

using kxsdk::media2::allocate;
using kxsdk::media2::destroy;
using kxsdk::media2::embeddedOf;
using kxsdk::media2::requiredArray;
using kxsdk::media2::call;

// Where the body's "request" line goes: after the URL's line (the collection
// calls), before the URL is built (the media, derivative and upload creates
// and the upload update), or once the URL is built, before its line (the
// derivative update).
enum class BodyLine { AfterUrl, BeforeUrl, BeforeUrlLine };

// Builds the body, the URL (format with the escaped segment) and sends it.
// *sent tells whether the exchange took place, so that a create reads its
// answer whatever the transport's code.
template <class Req>
int buildAndSend(kxsdk_morvane_settings* settings, const char* fn, kxsdk::Method method, const char* format,
                 const char* segment, const char* accept, int (*builder)(const Req*, char**), const Req* request,
                 void* response, bool* sent = nullptr, BodyLine bodyLine = BodyLine::AfterUrl) {
    // Both strings belong to this call and are moved into the transport at the end.
    std::string body, url;
    // The body comes first, so a request with a missing required member ends here and no URL is
    // built.
    int rc = takeBody(fn, builder, request, &body);
    // Logged before the URL is attempted, so this line appears even when the URL then fails.
    if (rc == KXSDK_OK && bodyLine == BodyLine::BeforeUrl)
        kxsdk_log_json(KXSDK_LOG_MEDIA, body.c_str(), fn, "request");
    if (rc == KXSDK_OK && bodyLine == BodyLine::BeforeUrlLine) {
        // buildUrl is used in place of queryUrl so that the body's line can be placed between the
        // building of the URL and its log line. The failure line and the URL line therefore have
        // to be written here by hand.
        rc = kxsdk::buildUrl(settings, format, segment, &url);
        if (rc != KXSDK_OK) {
            KX_MEDIA2_LOG("%s: kxsdk_create_baseurl failed %d", fn, rc);
            return rc;
        }
        kxsdk_log_json(KXSDK_LOG_MEDIA, body.c_str(), fn, "request");
        kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_TRACE, "%s: url: %s", fn, url.c_str());
    } else if (rc == KXSDK_OK) {
        // Serves the other two orders. The empty braces mean that no query parameters are added.
        rc = kxsdk::queryUrl(settings, KXSDK_LOG_MEDIA, fn, format, segment, {}, &url);
    }
    if (rc != KXSDK_OK)
        return rc;
    // Set directly before the exchange. The earlier returns leave the caller's flag as it was,
    // which is why the create calls initialise it to false.
    if (sent)
        *sent = true;
    // The last argument is true for the two orders in which the body was logged above. When sent
    // is given, the name for the failure line is null, because createResult writes that line after
    // the answer has been read. Both strings are moved, so neither may be used after this call.
    return call(settings, fn, method, std::move(url), {accept}, std::move(body), response,
                sent ? nullptr : "kxsdk_http_x", bodyLine != BodyLine::AfterUrl);
}

// A create's result once its answer was read: the transport's code, logged
// after the reader's lines, else the reader's.
int createResult(const char* fn, int sent, int read) {
    // The reader has already run by now, as its result is an argument of this function; that is
    // what puts its log lines before the transport's. With a failed transport the reader's code is
    // dropped, but what it stored in the response stays available.
    if (sent == KXSDK_OK)
        return read;
    KX_MEDIA2_LOG("%s: kxsdk_http_x failed with %d!", fn, sent);
    return sent;
}

// Just these four codes count as success, not the whole 2xx range: 201 has its record read, while
// 203 would be read as an HTTP error.
bool successStatus(int status) { return status == 200 || status == 201 || status == 202 || status == 204; }

// Takes the answer of a create as a JSON object: 1 to read on, else the result.
constexpr int kObjectRead = 1;
// Shared by the create answers and by the collection, derivative and upload readers below. On
// success the parsed tree belongs to the response and its root is response->json.
int adoptCreateAnswer(const char* body, void* response, const char* fn) {
    if (!body || !response) {
        KX_MEDIA2_LOG("%s(response_json: %p, response: %p): response_string or response NULL!", fn,
               static_cast<const void*>(body), response);
        return KXSDK_ERR_PARAM;
    }
    // The status plays no part at this point: an error answer is adopted in the same way as a
    // record.
    if (kxsdk::adoptJsonObject(body, kxsdk::headOf(response)))
        return kObjectRead;
    KX_MEDIA2_LOG("%s: cJSON_Parse returned NULL or root->type not cJSON_Object!", fn);
    // A body that is no object counts as an empty answer. KXSDK_OK from a reader therefore does
    // not promise that the record was filled, and callers have to look at its members.
    return KXSDK_OK;
}

// A create's answer by status: ok reads the record, 422 the error list (from
// "_embedded" when asked and present), any other status the HTTP error record.
template <class R, class Ok>
int readCreateAnswer(const char* body, R* response, int status, const char* fn, bool embeddedErrors, Ok ok) {
    // Also rejects a null response, so the callers' lambdas, which take the address of a member of
    // it, run only when there is one.
    const int rc = adoptCreateAnswer(body, response, fn);
    if (rc != kObjectRead)
        return rc;
    const kxsdk_json* root = response->json;
    // The success reader alone differs between the creates, so it is passed in; the two error
    // forms are handled the same way for media, derivatives and uploads.
    if (successStatus(status))
        return ok(root);
    if (status == 422) {
        // The root is the fallback. With embeddedErrors set, an "_embedded" that is missing or is
        // no object leaves the search for the errors at the root and is not a failure of its own.
        const kxsdk_json* from = root;
        const JsonValue* embedded = kxsdk::member(*kxsdk::asValue(root), "_embedded");
        if (embeddedErrors && embedded && embedded->IsObject())
            from = reinterpret_cast<const kxsdk_json*>(embedded);
        // Drops a list from an earlier reading and clears the pointer before the next one is made,
        // so a failure in the reader cannot leave the freed array behind for the destroyer.
        kxsdk_free(response->errors);
        response->errors = nullptr;
        return json_parse_error_array(from, &response->errors, &response->error_count);
    }
    // Reached by any status that is neither one of the four successes nor 422, so 400 and 500 are
    // read alike. The result tells whether the error record could be read; it does not express the
    // HTTP failure itself.
    return json_parse_http_error(root, &response->http_error);
}

// Used by the collection create answer. Only the id is required. The bitwise ORs make sure that
// the remaining members are read even after one has failed.
int readCollection(const kxsdk_json* o, kxsdk_morvane_media2_collection_info* c) {
    return cjson_get_string(o, "created_at", &c->created_at, 0) |
           cjson_get_string(o, "kavex_user_id", &c->kavex_user_id, 0) | cjson_get_string(o, "id", &c->id, 1) |
           cjson_get_int(o, "media_count", &c->media_count, 0) | cjson_get_string(o, "token", &c->token, 0) |
           cjson_get_string(o, "title", &c->title, 0) | cjson_get_string(o, "type", &c->type, 0) |
           cjson_get_string(o, "updated_at", &c->updated_at, 0);
}

// Frees the array of message pointers but not the messages, which lie in the parsed answer.
// Pointer and count are reset together, so the record can be filled again or released a second
// time.
void releaseHttpError(kxsdk_http_error* e) {
    kxsdk_free(e->request);
    e->request = nullptr;
    e->request_count = 0;
}

}  // namespace

extern "C" {

// The collection update call passes this function to allocate, whereas the other calls here give
// allocate just a name. __func__ makes the exported name appear in the log.
int kxsdk_morvane_media2_collection_update_response_create(kxsdk_morvane_media2_collection_update_response** response) {
    return kxsdk::createNamedResponse(KXSDK_LOG_MEDIA, __func__, response);
}


// Reads {"error": ..., "error_description": ..., "errors": {"request": [...]}}. The two texts are
// required and the nested list is optional. Used for create answers whose status is neither a
// success nor 422.
int json_parse_http_error(const kxsdk_json* object, kxsdk_http_error* error) {
    static const char* fn = "json_parse_http_error";
    if (!object || !error)
        return KXSDK_ERR_PARAM;
    // Both texts are tried, so a description is kept even when "error" is missing.
    int rc = cjson_get_string(object, "error", &error->error, 1) |
             cjson_get_string(object, "error_description", &error->error_description, 1);
    const JsonValue* errors = kxsdk::member(*kxsdk::asValue(object), "errors");
    // An answer without details ends here with the code of the two texts, and a request list from
    // an earlier reading is left in place.
    if (!errors)
        return rc;
    // The request messages sit one level deeper, so "errors" has to be an object here, unlike the
    // "errors" arrays of the list answers.
    if (!errors->IsObject()) {
        KX_MEDIA2_LOG("%s: cJSON_Parse errors type not cJSON_Object!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    const JsonValue* request = kxsdk::member(*errors, "request");
    if (!request)
        return rc;
    if (!request->IsArray()) {
        KX_MEDIA2_LOG("%s: cJSON_Parse request type not cJSON_Array!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    // Done after the type checks, so the old list is given up only once a proper new array is at
    // hand. It also leaves the count at 0 for the empty and failed cases below.
    releaseHttpError(error);
    const rapidjson::SizeType n = request->Size();
    // An empty list needs no array: a zero-byte calloc may give NULL, which
    // would read as a failed allocation.
    if (n == 0)
        return rc;
    error->request = static_cast<const char**>(kxsdk_calloc(n, sizeof(const char*)));
    if (!error->request) {
        KX_MEDIA2_LOG("%s: calloc failed for error->request %d", fn, int(n));
        return KXSDK_ERR_ALLOC;
    }
    // Set after the allocation succeeded, so the count does not promise entries that are not
    // there.
    error->request_count = int32_t(n);
    // An entry that is no string becomes null and keeps its index: ["a", 5, "b"] gives {"a", null,
    // "b"} with a count of 3 and no error code. The pointers lead into the parsed tree, so they
    // are valid only as long as the response that holds it.
    for (rapidjson::SizeType i = 0; i < n; ++i)
        error->request[i] = (*request)[i].IsString() ? (*request)[i].GetString() : nullptr;
    return rc;
}

/* ---- Media create */

int json_create_media2_create_request(const kxsdk_morvane_media2_create_request* request, char** out) {
    // The function name is passed in so that log lines from the shared writer name the builder
    // that was called.
    return writeRequestBody(request, kMediaCreateRows, "json_create_media2_create_request", out);
}

// The status comes as an argument because the body alone does not say which of the three forms it
// has.
int json_parse_media2_create_response(const char* body, kxsdk_morvane_media2_create_response* response,
                                      int http_status) {
    // The flag true makes a 422 look for its errors under "_embedded" first.
    return readCreateAnswer(body, response, http_status, "json_parse_media2_create_response", true,
                            [&](const kxsdk_json* root) { return json_parse_media2_info(root, &response->media); });
}

// Creates a medium: allocates the response, writes and logs the body, posts it and reads the
// answer by its status. The response outlives the later failures, since nothing here frees it; the
// caller destroys it once the allocation has succeeded, whatever the result.
int kxsdk_morvane_media2_create_v2(kxsdk_morvane_settings* settings, const kxsdk_morvane_media2_create_request* request,
                                   kxsdk_morvane_media2_create_response** response) {
    static const char* fn = "kxsdk_morvane_media2_create_v2";
    // Comes before the argument check, so even a call with a null request hands the caller a
    // response.
    int rc = allocate(fn, "kxsdk_morvane_media2_create_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL!", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    bool sent = false;
    rc = buildAndSend(settings, fn, kxsdk::Method::Post, "%s/media", nullptr, kxsdk::kMediaAcceptLine, json_create_media2_create_request, request,
                      *response, &sent, BodyLine::BeforeUrl);
    // Nothing was exchanged, so there is no answer to read and rc is the code of the body or URL
    // step.
    if (!sent)
        return rc;
    // The answer is read whatever the transport reported, because a refused create carries its
    // reasons in the body. The caller finds them in errors or http_error, with the transport's
    // code as the result.
    return createResult(fn, rc,
                        json_parse_media2_create_response((*response)->body, *response, (*response)->http_status));
}

// The medium lies inside the response, so its metadata text is freed on its own, followed by the
// error list and the message array of the HTTP error.
int kxsdk_morvane_media2_create_response_destroy(kxsdk_morvane_media2_create_response* response) {
    return destroy(response, "kxsdk_morvane_media2_create_response_destroy", [](auto* r) {
        kxsdk_free(r->media.camera_metadata);
        kxsdk_free(r->errors);
        releaseHttpError(&r->http_error);
    });
}

/* ---- Collections */

int json_create_media2_collection_create_request(const kxsdk_morvane_media2_collection_create_request* request,
                                                 char** out) {
    return writeRequestBody(request, kCollectionCreateRows, "json_create_media2_collection_create_request", out);
}

// Written by hand because of the id array, but with the same outcome as the table writer: a bad
// entry yields an error code while the text is still printed for the log.
int json_create_media2_collection_update_request(const kxsdk_morvane_media2_collection_update_request* request,
                                                 char** out) {
    static const char* fn = "json_create_media2_collection_update_request";
    // A negative count is refused here, so the tests for a count above 0 further down need not
    // consider it. The log arguments guard against a null request for the same reason that the
    // test does.
    if (!request || !out || request->num_media_ids < 0) {
        KX_MEDIA2_LOG("%s(request: %p, request_json: %p): request or request_json NULL! or request->num_media_ids < 0 (%d)",
               fn, kxsdk::ptr(request), static_cast<const void*>(out), request ? int(request->num_media_ids) : 0);
        return KXSDK_ERR_PARAM;
    }
    *out = nullptr;
    // A null list is accepted as long as the count is 0, so an update that changes just the title
    // need not supply one.
    if (request->num_media_ids > 0 && !request->media_ids) {
        KX_MEDIA2_LOG("%s request->num_media_ids > 0 (%d) and request->media_ids == NULL", fn, int(request->num_media_ids));
        return KXSDK_ERR_PARAM;
    }
    kxsdk::JsonBody body;
    if (!body.ok())
        return KXSDK_ERR_GENERAL;
    // The title is optional; the flag 0 lets a null one pass without an error.
    int rc = cjson_add_string(body.json(), "title", request->title, 0);
    // With no ids the "media_ids" member is left out of the body altogether; it is not sent as an
    // empty array.
    if (request->num_media_ids > 0) {
        JsonValue& ids = kxsdk::JsonBody::addArray(body.root(), "media_ids");
        // For the list {"a", null, "b"} the body gets ["a", "b"] and the result is
        // KXSDK_ERR_PARAM. takeBody then fails, so the shortened list can be logged but is not
        // sent.
        for (int32_t i = 0; i < request->num_media_ids; ++i) {
            if (request->media_ids[i])
                kxsdk::JsonBody::appendString(ids, request->media_ids[i]);
            else
                rc |= KXSDK_ERR_PARAM;  // a hole in the caller's list is not sent as something else
        }
    }
    // The codes of the title and the ids are merged with the print result, so text in *out does
    // not by itself mean success.
    return rc | (kxsdk_json_print(body.json(), out) == KXSDK_OK ? KXSDK_OK : KXSDK_ERR_GENERAL);
}

int json_parse_media2_collection_create_response(const char* body,
                                                 kxsdk_morvane_media2_collection_create_response* response) {
    const int rc = adoptCreateAnswer(body, response, "json_parse_media2_collection_create_response");
    // The answer's root is the collection itself. A value other than kObjectRead is returned as it
    // stands, including KXSDK_OK for a body that is no object.
    return rc != kObjectRead ? rc : readCollection(response->json, &response->collection);
}

int json_parse_media2_collection_update_response(const char* body,
                                                 kxsdk_morvane_media2_collection_update_response* response) {
    static const char* fn = "json_parse_media2_collection_update_response";
    int rc = adoptCreateAnswer(body, response, fn);
    if (rc != kObjectRead)
        return rc;
    // Both "_embedded" and its "media" array are required in this answer; the checks come before
    // the old ids are freed, so a malformed answer leaves those in place.
    const JsonValue* embedded = embeddedOf(response, fn);
    if (!embedded)
        return KXSDK_ERR_JSON_MISSING;
    const JsonValue* media = requiredArray(*embedded, "media", fn);
    if (!media)
        return KXSDK_ERR_JSON_MISSING;
    // Pointer and count are cleared with the free, so a failed allocation below leaves an empty
    // list and not a freed one.
    kxsdk_free(response->media_ids);
    response->media_ids = nullptr;
    response->num_media_ids = 0;
    // rc still holds kObjectRead, which is 1 and would end up in the ORed result.
    rc = KXSDK_OK;
    if (media->Size() > 0) {  // no array for an empty list, as in json_parse_http_error
        response->media_ids = static_cast<const char**>(kxsdk_calloc(media->Size(), sizeof(const char*)));
        if (!response->media_ids) {
            KX_MEDIA2_LOG("%s: malloc failed for media array %d", fn, int(media->Size()));
            return KXSDK_ERR_ALLOC;
        }
        // Counts the elements of the answer, including those whose id could not be read, so that
        // indexes match the answer's order.
        response->num_media_ids = int32_t(media->Size());
        for (rapidjson::SizeType i = 0; i < media->Size(); ++i) {
            const JsonValue& item = (*media)[i];
            // A missing id is tolerated here, unlike in the media delete answer, because the flag
            // is 0. An element that is no object is reported with its own type code and leaves its
            // slot null from the calloc.
            if (item.IsObject())
                rc |= cjson_get_string(reinterpret_cast<const kxsdk_json*>(&item), "id", &response->media_ids[i], 0);
            else
                rc |= KXSDK_ERR_JSON_TYPE;
        }
    }
    // The error list under "_embedded" is read even when some ids failed. The old list goes first,
    // as in readCreateAnswer.
    kxsdk_free(response->errors);
    response->errors = nullptr;
    rc |= json_parse_error_array(reinterpret_cast<const kxsdk_json*>(embedded), &response->errors,
                                 &response->error_count);
    // The paging stands at the root beside "_embedded", so the response's tree is passed and not
    // the embedded object.
    return rc | json_parse_page_info(response->json, &response->page_info);
}

int kxsdk_morvane_media2_collection_create_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_collection_create_request* request,
                                              kxsdk_morvane_media2_collection_create_response** response) {
    static const char* fn = "kxsdk_morvane_media2_collection_create_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_collection_create_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // Tested after the allocation, so the caller has a response to destroy in this case too.
    if (!request || !settings) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL!", fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    // The defaults apply here: no sent flag, and the body is logged after the URL. The call
    // therefore logs its own transport failure.
    rc = buildAndSend(settings, fn, kxsdk::Method::Post, "%s/collections", nullptr, kCollectionsAccept,
                      json_create_media2_collection_create_request, request, *response);
    // Unlike the media create, a failed exchange ends the call and its body is not parsed for
    // error records.
    if (rc != KXSDK_OK)
        return rc;
    return json_parse_media2_collection_create_response((*response)->body, *response);
}

int kxsdk_morvane_media2_collection_update_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_collection_update_request* request,
                                              kxsdk_morvane_media2_collection_update_response** response) {
    static const char* fn = "kxsdk_morvane_media2_collection_update_v2";
    // Passes the creator function itself, the exported one above, where the other calls pass its
    // name.
    int rc = allocate(fn, kxsdk_morvane_media2_collection_update_response_create, response);
    if (rc != KXSDK_OK)
        return rc;
    // The id is a path segment of the URL, so the call cannot be made without it. The builder
    // checks the rest of the request.
    if (!request || !settings || !request->id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p request->id %p : NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    // The id goes into the path and not into the body, which carries the title and the media ids.
    rc = buildAndSend(settings, fn, kxsdk::Method::Put, "%s/collections/%s", request->id, kCollectionsAccept,
                      json_create_media2_collection_update_request, request, *response);
    if (rc != KXSDK_OK)
        return rc;
    return json_parse_media2_collection_update_response((*response)->body, *response);
}

// Deletes the collection on the server. It is not to be confused with the function ending in
// response_destroy, which just releases the local answer.
int kxsdk_morvane_media2_collection_destroy_v2(kxsdk_morvane_settings* settings,
                                               const kxsdk_morvane_media2_collection_destroy_request* request,
                                               kxsdk_morvane_media2_collection_destroy_response** response) {
    static const char* fn = "kxsdk_morvane_media2_collection_destroy_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_collection_destroy_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    if (!request || !settings || !request->id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p request->id %p is NULL!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    std::string url;
    // A delete has no body to build or log, so the URL and the exchange are done here without
    // buildAndSend.
    rc = kxsdk::queryUrl(settings, KXSDK_LOG_MEDIA, fn, "%s/collections/%s", request->id, {}, &url);
    if (rc != KXSDK_OK)
        return rc;
    // The transport's result is the result of the call. The answer is not parsed here; the
    // response holds what the exchange left in it.
    return call(settings, fn, kxsdk::Method::Delete, std::move(url), {kCollectionsAccept}, {}, *response);
}

int kxsdk_morvane_media2_collection_create_response_destroy(kxsdk_morvane_media2_collection_create_response* response) {
    // The reader makes no array or text of its own for a collection, so nothing has to be freed
    // besides what destroy handles.
    return destroy(response, "kxsdk_morvane_media2_collection_create_response_destroy", [](auto*) {});
}

int kxsdk_morvane_media2_collection_update_response_destroy(kxsdk_morvane_media2_collection_update_response* response) {
    return destroy(response, "kxsdk_morvane_media2_collection_update_response_destroy", [](auto* r) {
        // The two arrays are the reader's own allocations; the id strings are not freed with them.
        kxsdk_free(r->errors);
        kxsdk_free(r->media_ids);
    });
}

int kxsdk_morvane_media2_collection_destroy_response_destroy(
    kxsdk_morvane_media2_collection_destroy_response* response) {
    return destroy(response, "kxsdk_morvane_media2_collection_destroy_response_destroy", [](auto*) {});
}

/* ---- Derivatives */

int json_create_media2_derivative_create_request(const kxsdk_morvane_media2_derivative_create_request* request,
                                                 char** out) {
    return writeRequestBody(request, kDerivativeCreateRows, "json_create_media2_derivative_create_request", out);
}

int json_create_media2_derivative_update_request(const kxsdk_morvane_media2_derivative_update_request* request,
                                                 char** out) {
    return writeRequestBody(request, kDerivativeUpdateRows, "json_create_media2_derivative_update_request", out);
}

// Status decides between the derivative, the error list and the HTTP error, as for a media create.
// The caller has to pass the status of the same exchange that gave the body.
int json_parse_media2_derivative_create_response(const char* body,
                                                 kxsdk_morvane_media2_derivative_create_response* response,
                                                 int http_status) {
    return readCreateAnswer(body, response, http_status, "json_parse_media2_derivative_create_response", true,
                            [&](const kxsdk_json* root) {
                                return json_parse_media2_derivative_info(root, &response->derivative);
                            });
}

// Takes no status, because the update call comes here only after the exchange succeeded; the body
// is read as a derivative in any case.
int json_parse_media2_derivative_update_response(const char* body,
                                                 kxsdk_morvane_media2_derivative_update_response* response) {
    const int rc = adoptCreateAnswer(body, response, "json_parse_media2_derivative_update_response");
    // Reads into the derivative that lies inside the response, so there is no array to allocate or
    // free.
    return rc != kObjectRead ? rc : json_parse_media2_derivative_info(response->json, &response->derivative);
}

int kxsdk_morvane_media2_derivative_create_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_derivative_create_request* request,
                                              kxsdk_morvane_media2_derivative_create_response** response) {
    static const char* fn = "kxsdk_morvane_media2_derivative_create_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_derivative_create_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // At least one item is demanded before anything is built: 0 and negative counts end here with
    // KXSDK_ERR_PARAM. The required texts are left to the table.
    if (!request || !settings || request->item_count < 1) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->item_count < 1", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    bool sent = false;
    // Asks for the sent flag, so a refused create still has its answer read below.
    rc = buildAndSend(settings, fn, kxsdk::Method::Post, "%s/derivatives", nullptr, kxsdk::kDerivativesAcceptLine, json_create_media2_derivative_create_request, request,
                      *response, &sent, BodyLine::BeforeUrl);
    if (!sent)
        return rc;
    // The body and the status are both taken from the response that the exchange filled. The
    // transport's failure, if there was one, takes precedence over the reader's code.
    return createResult(fn, rc,
                        json_parse_media2_derivative_create_response((*response)->body, *response,
                                                                     (*response)->http_status));
}

int kxsdk_morvane_media2_derivative_update_v2(kxsdk_morvane_settings* settings,
                                              const kxsdk_morvane_media2_derivative_update_request* request,
                                              kxsdk_morvane_media2_derivative_update_response** response) {
    static const char* fn = "kxsdk_morvane_media2_derivative_update_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_derivative_update_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // The id is needed for the path. It has no row in the update table, so a null one would not be
    // noticed when the body is written.
    if (!request || !settings || !request->id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->id %p!", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    // The null stands for the sent flag and is given just to reach the last parameter. Without
    // that flag the transport logs its own failure and a failed exchange is not read.
    rc = buildAndSend(settings, fn, kxsdk::Method::Put, "%s/derivatives/%s", request->id, kxsdk::kDerivativesAcceptLine,
                      json_create_media2_derivative_update_request, request, *response, nullptr,
                      BodyLine::BeforeUrlLine);
    if (rc != KXSDK_OK)
        return rc;
    return json_parse_media2_derivative_update_response((*response)->body, *response);
}

int kxsdk_morvane_media2_derivative_create_response_destroy(kxsdk_morvane_media2_derivative_create_response* response) {
    return destroy(response, "kxsdk_morvane_media2_derivative_create_response_destroy", [](auto* r) {
        // The derivative record has no text of its own to free, unlike a medium with its metadata;
        // what remains are the two error forms.
        kxsdk_free(r->errors);
        releaseHttpError(&r->http_error);
    });
}

int kxsdk_morvane_media2_derivative_update_response_destroy(kxsdk_morvane_media2_derivative_update_response* response) {
    return destroy(response, "kxsdk_morvane_media2_derivative_update_response_destroy", [](auto*) {});
}

/* ---- Uploads */

int json_create_media2_upload_create_request(const kxsdk_morvane_media2_upload_create_request* request, char** out) {
    return writeRequestBody(request, kUploadCreateRows, "json_create_media2_upload_create_request", out);
}

int json_create_media2_upload_update_request(const kxsdk_morvane_media2_upload_update_request* request, char** out) {
    return writeRequestBody(request, kUploadUpdateRows, "json_create_media2_upload_update_request", out);
}

// A successful answer is read for the new upload's id and nothing else.
int json_parse_media2_upload_create_response(const char* body, kxsdk_morvane_media2_upload_create_response* response,
                                             int http_status) {
    // The flag false takes the errors of a 422 from the root, without looking into "_embedded" as
    // the media and derivative creates do.
    return readCreateAnswer(body, response, http_status, "json_parse_media2_upload_create_response", false,
                            [&](const kxsdk_json* root) { return cjson_get_string(root, "id", &response->id, 1); });
}

// Reads the authorizations under "_embedded", one per part, and the paging at the root. The number
// of parts is that of this answer, so with a paged request it may be less than the upload's total.
int json_parse_media2_upload_show_response(const char* body, kxsdk_morvane_media2_upload_show_response* response) {
    static const char* fn = "json_parse_media2_upload_show_response";
    int rc = adoptCreateAnswer(body, response, fn);
    if (rc != kObjectRead)
        return rc;
    const JsonValue* embedded = embeddedOf(response, fn, true);
    if (!embedded)
        return KXSDK_ERR_JSON_MISSING;
    const JsonValue* list = kxsdk::member(*embedded, "authorizations");
    // The array is required but is looked up directly and not through requiredArray, so that a
    // missing one and one of the wrong type share this log line.
    if (!list || !list->IsArray()) {
        KX_MEDIA2_LOG("%s: cJSON_Parse authorizations returned NULL or type not cJSON_Object!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    // Gives up the list of an earlier reading, with the count reset so that it matches the null
    // pointer.
    kxsdk_free(response->authorizations);
    response->authorizations = nullptr;
    response->num_parts = 0;
    // Replaces the kObjectRead left over from adopting the answer.
    rc = KXSDK_OK;
    if (list->Size() > 0) {  // no array for an empty list, as in json_parse_http_error
        response->authorizations = static_cast<kxsdk_morvane_upload_authorization*>(
            kxsdk_calloc(list->Size(), sizeof(kxsdk_morvane_upload_authorization)));
        if (!response->authorizations) {
            KX_MEDIA2_LOG("%s: malloc failed for authorizations num_parts %d", fn, int(list->Size()));
            return KXSDK_ERR_ALLOC;
        }
        // Set before the elements are read, so a part with missing members is still counted and
        // keeps its index.
        response->num_parts = int32_t(list->Size());
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            const auto* item = reinterpret_cast<const kxsdk_json*>(&(*list)[i]);
            kxsdk_morvane_upload_authorization& a = response->authorizations[i];
            // The readers answer -34 for an element that is no object, as for a missing field.
            rc |= cjson_get_string(item, "Content-Length", &a.content_length, 1) |
                  cjson_get_string(item, "url", &a.url, 1) | cjson_get_int(item, "part", &a.part, 1) |
                  cjson_get_string(item, "method", &a.method, 1);
        }
    }
    // The paging is read even if an authorization was incomplete or the list was empty; the codes
    // are merged.
    return rc | json_parse_page_info(response->json, &response->page_info);
}

int kxsdk_morvane_media2_upload_create_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_upload_create_request* request,
                                          kxsdk_morvane_media2_upload_create_response** response) {
    static const char* fn = "kxsdk_morvane_media2_upload_create_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_upload_create_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // Items are numbered from 1, so 0, the value of a request that was merely zeroed, is refused
    // here.
    if (!request || !settings || request->item_number < 1) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or request->item_number < 1 !", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    bool sent = false;
    // The derivative is named in the body and not in the path, hence the null segment.
    rc = buildAndSend(settings, fn, kxsdk::Method::Post, "%s/user-uploads", nullptr, kUploadsAccept, json_create_media2_upload_create_request, request,
                      *response, &sent, BodyLine::BeforeUrl);
    if (!sent)
        return rc;
    // As with the other creates, the answer is read whatever the transport said, so the reasons
    // for a refusal reach the caller.
    return createResult(fn, rc,
                        json_parse_media2_upload_create_response((*response)->body, *response,
                                                                 (*response)->http_status));
}

// Fetches the part authorizations of an upload. The request has no body, so its values travel as
// query parameters, and the numbers have to be turned into text first.
int kxsdk_morvane_media2_upload_show_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_upload_show_request* request,
                                        kxsdk_morvane_media2_upload_show_response** response) {
    static const char* fn = "kxsdk_morvane_media2_upload_show_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_upload_show_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // The five texts and the item number are mandatory. exp_minute may have at most eight digits:
    // 99999999 passes and 100000000 is refused. per_page, page and exp_minute may be 0 or
    // negative, which means not given.
    if (!request || !settings || !request->id || !request->derivative_id || !request->camera_position ||
        !request->file_size || !request->part_size || request->item_number < 1 || request->exp_minute > 99999999) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL or id, derivative_id, camera_position, file_size, "
               "part_size NULL or item_number < 1 or exp_minute above 8 digits",
               fn, kxsdk::ptr(request), kxsdk::ptr(settings));
        return KXSDK_ERR_PARAM;
    }
    const std::string item = std::to_string(request->item_number);
    // An empty string marks a value that was not given. With per_page 25, page 0 and exp_minute 0
    // the three strings are "25", "" and "".
    const std::string perPage = request->per_page >= 1 ? std::to_string(request->per_page) : std::string();
    const std::string page = request->page >= 1 ? std::to_string(request->page) : std::string();
    const std::string minutes = request->exp_minute > 0 ? std::to_string(request->exp_minute) : std::string();
    // Turns an empty string into null. It takes its argument by reference and returns a pointer
    // into it, so the strings must be named locals that outlive the queryUrl call; a temporary
    // would leave the pointer dangling.
    auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    std::string url;
    // The path holds the derivative's id, while the upload's own id is the query parameter "id".
    // Mixing up the two would address a different resource.
    rc = kxsdk::queryUrl(settings, KXSDK_LOG_MEDIA, fn, "%s/user-uploads/%s", request->derivative_id,
                         {{"camera_position", request->camera_position},
                          {"file_size", request->file_size},
                          {"id", request->id},
                          {"item_number", item.c_str()},
                          {"part_size", request->part_size},
                          {"per_page", opt(perPage)},
                          {"page", opt(page)},
                          {"exp_minute", opt(minutes)}},
                         &url);
    // The exchange takes place only with a finished URL; the test below then covers a failure of
    // either step.
    if (rc == KXSDK_OK)
        rc = call(settings, fn, kxsdk::Method::Get, std::move(url), {kUploadsAccept}, {}, *response);
    if (rc != KXSDK_OK)
        return rc;
    return json_parse_media2_upload_show_response((*response)->body, *response);
}

int kxsdk_morvane_media2_upload_update_v2(kxsdk_morvane_settings* settings,
                                          const kxsdk_morvane_media2_upload_update_request* request,
                                          kxsdk_morvane_media2_upload_update_response** response) {
    static const char* fn = "kxsdk_morvane_media2_upload_update_v2";
    int rc = allocate(fn, "kxsdk_morvane_media2_upload_update_response_create", response);
    if (rc != KXSDK_OK)
        return rc;
    // Only what the path needs is checked here. The upload's id, the sizes and the camera position
    // are required rows of the table, so their absence is found when the body is written.
    if (!request || !settings || !request->derivative_id) {
        KX_MEDIA2_LOG("%s: request: %p NULL or settings: %p NULL! or request->derivative_id %p", fn, kxsdk::ptr(request),
               kxsdk::ptr(settings), request ? kxsdk::ptr(request->derivative_id) : nullptr);
        return KXSDK_ERR_PARAM;
    }
    // The call ends with the transport's result and does not parse the answer. The body is logged
    // before the URL is built, as for the creates.
    return buildAndSend(settings, fn, kxsdk::Method::Put, "%s/user-uploads/%s", request->derivative_id, kUploadsAccept,
                        json_create_media2_upload_update_request, request, *response, nullptr,
                        BodyLine::BeforeUrl);
}

int kxsdk_morvane_media2_upload_create_response_destroy(kxsdk_morvane_media2_upload_create_response* response) {
    return destroy(response, "kxsdk_morvane_media2_upload_create_response_destroy", [](auto* r) {
        // The id in the response is not freed here; the reader allocates just the two error forms.
        kxsdk_free(r->errors);
        releaseHttpError(&r->http_error);
    });
}

int kxsdk_morvane_media2_upload_show_response_destroy(kxsdk_morvane_media2_upload_show_response* response) {
    return destroy(response, "kxsdk_morvane_media2_upload_show_response_destroy",
                        [](auto* r) { kxsdk_free(r->authorizations); });
}

int kxsdk_morvane_media2_upload_update_response_destroy(kxsdk_morvane_media2_upload_update_response* response) {
    return destroy(response, "kxsdk_morvane_media2_upload_update_response_destroy", [](auto*) {});
}

/* ---- One part */

int kxsdk_morvane_media2_upload_part_v2(kxsdk_morvane_settings* settings,
                                        const kxsdk_morvane_media2_upload_part_request* request, int* http_status) {
    static const char* fn = "kxsdk_morvane_media2_upload_part_v2";
    // The method is not tested here but below, where it gets a log line of its own.
    if (!settings || !request || !http_status || !request->authorization || !request->authorization->url) {
        KX_MEDIA2_LOG("%s: invalid params", fn);
        return KXSDK_ERR_PARAM;
    }
    *http_status = 0;
    // Compared exactly as given, so a lower-case "put" is refused like an unknown method.
    const char* method = request->authorization->method;
    if (!method || (std::strcmp(method, "PUT") != 0 && std::strcmp(method, "POST") != 0)) {
        KX_MEDIA2_LOG("%s: authorization->method not PUT or POST.", fn);
        return KXSDK_ERR_PARAM;
    }
    // A form POST would go out without the part's bytes and could still be
    // answered with success: only PUT is sent.
    if (std::strcmp(method, "PUT") != 0) {
        // This line tells a POST authorization apart from an unknown method in the log, since both
        // return KXSDK_ERR_PARAM.
        KX_MEDIA2_LOG("%s: a POST authorization would send none of the part's bytes; refused.", fn);
        return KXSDK_ERR_PARAM;
    }
    // Starts with a null text, so the search and the free below work even when the exchange
    // brought no answer.
    kxsdk_http_response_buffer answer{nullptr, 0};
    // The status and the answer text are written through the pointers, so both can be examined
    // whatever the returned code is. Progress reporting and the low speed limits are passed
    // through from the request.
    int rc = kxsdk_http_upload_file_multipart_direct(
        settings, KXSDK_REQUEST_PUT, request->authorization->url, request->bytes_to_send, request->read_callback,
        request->read_callback_data, http_status, &answer, request->progress_callback, request->progress_callback_data,
        request->low_speed_limit, request->low_speed_time);
    // A storage timeout arrives as status 400 with "RequestTimeout" in its text. It replaces the
    // transport's code with KXSDK_ERR_TIMEOUT, so the caller can tell it from other 400 answers;
    // *http_status still says 400. The text is tested for null before it is searched.
    if (*http_status == 400 && answer.text && std::strstr(answer.text, "RequestTimeout")) {
        KX_MEDIA2_LOG("%s: Network timeout.", fn);
        rc = KXSDK_ERR_TIMEOUT;
    }
    // The answer text is owned here and is released after the search, since the caller is given no
    // access to it.
    kxsdk_free(answer.text);
    return rc;
}

}  // extern "C"
