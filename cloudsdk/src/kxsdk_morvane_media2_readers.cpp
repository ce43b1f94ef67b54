// Readers of the cloud's media answers and the destroyers of their responses.
// Only the JSON layer is used here, so that a fuzz target can take this file
// without the transport.
#include <cstddef>
#include <cstring>

#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "media2_common.h"

namespace {

using kxsdk::JsonValue;
using kxsdk::media2::destroy;
using kxsdk::media2::embeddedOf;
using kxsdk::media2::requiredArray;

// How readRows fetches one member. Text and RequiredText call the same getter, as do Int and
// RequiredInt; the pair differs only in the flag that makes a missing key an error. Size, Real and
// Flag have no required form because their getters are called without such a flag. The kind also
// fixes the C type that readRows casts the member's address to, so it has to match the record's
// declaration.
enum class FieldKind { Text, RequiredText, Int, RequiredInt, Size, Real, Flag };

// One field of a record: its key, how it is read and where it lies.
struct FieldRow {
    // A string literal made by M2_ROW from the member's name, so it lives as long as the program
    // and is not freed.
    const char* key;
    FieldKind kind;
    // Bytes from the start of the record. It is meaningful only for the struct named in the row,
    // so a table must be used with that record type and no other.
    size_t offset;
};

// The member's name serves as JSON key and as struct member at once: M2_ROW(kxsdk_morvane_moment,
// frame, Int) gives {"frame", FieldKind::Int, offsetof(kxsdk_morvane_moment, frame)}. A member
// spelled differently from its key cannot be described with this macro.
#define M2_ROW(Type, name, kind) {#name, FieldKind::kind, offsetof(Type, name)}

// Every field but camera_metadata, in the record's order.
const FieldRow kMediaRows[] = {
    M2_ROW(kxsdk_morvane_media2_info, camera_model, Text),
    M2_ROW(kxsdk_morvane_media2_info, captured_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, client_updated_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, composition, Text),
    M2_ROW(kxsdk_morvane_media2_info, content_description, Text),
    M2_ROW(kxsdk_morvane_media2_info, content_source, Text),
    M2_ROW(kxsdk_morvane_media2_info, content_title, Text),
    M2_ROW(kxsdk_morvane_media2_info, content_type, Text),
    M2_ROW(kxsdk_morvane_media2_info, created_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, external_url, Text),
    M2_ROW(kxsdk_morvane_media2_info, file_extension, Text),
    M2_ROW(kxsdk_morvane_media2_info, filename, Text),
    M2_ROW(kxsdk_morvane_media2_info, file_size, Size),
    M2_ROW(kxsdk_morvane_media2_info, item_count, Int),
    M2_ROW(kxsdk_morvane_media2_info, fov, Text),
    M2_ROW(kxsdk_morvane_media2_info, kavex_user_id, Text),
    M2_ROW(kxsdk_morvane_media2_info, zemi, Text),
    M2_ROW(kxsdk_morvane_media2_info, id, RequiredText),
    M2_ROW(kxsdk_morvane_media2_info, location, Text),
    M2_ROW(kxsdk_morvane_media2_info, location_name, Text),
    M2_ROW(kxsdk_morvane_media2_info, moments_count, Int),
    M2_ROW(kxsdk_morvane_media2_info, music_track_artist, Text),
    M2_ROW(kxsdk_morvane_media2_info, music_track_name, Text),
    M2_ROW(kxsdk_morvane_media2_info, on_public_profile, Flag),
    M2_ROW(kxsdk_morvane_media2_info, orientation, Int),
    M2_ROW(kxsdk_morvane_media2_info, parent_id, Text),
    M2_ROW(kxsdk_morvane_media2_info, play_as, Text),
    M2_ROW(kxsdk_morvane_media2_info, resolution, Text),
    M2_ROW(kxsdk_morvane_media2_info, products, Text),
    M2_ROW(kxsdk_morvane_media2_info, ready_to_view, Text),
    M2_ROW(kxsdk_morvane_media2_info, revision_number, Int),
    M2_ROW(kxsdk_morvane_media2_info, source_duration, Real),
    M2_ROW(kxsdk_morvane_media2_info, source_zemi, Text),
    M2_ROW(kxsdk_morvane_media2_info, submitted_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, tags, Text),
    M2_ROW(kxsdk_morvane_media2_info, token, Text),
    M2_ROW(kxsdk_morvane_media2_info, type, Text),
    M2_ROW(kxsdk_morvane_media2_info, updated_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, upload_completed_at, Text),
    M2_ROW(kxsdk_morvane_media2_info, verticals, Text),
    M2_ROW(kxsdk_morvane_media2_info, vimeo_id, Text),
    M2_ROW(kxsdk_morvane_media2_info, youtube_id, Text),
};

// The rows of one derivative, shared by the lists here and by the derivative create and update
// answers. file_size is Text in this record but Size in the media record, so rows cannot be copied
// from one table to the other. A missing id is the one absence that is asked to count as an error.
const FieldRow kDerivativeRows[] = {
    M2_ROW(kxsdk_morvane_media2_derivative_info, available, Flag),
    M2_ROW(kxsdk_morvane_media2_derivative_info, bitrate, Int),
    M2_ROW(kxsdk_morvane_media2_derivative_info, camera_positions, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, client_updated_at, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, created_at, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, file_extension, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, file_size, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, fps, Real),
    M2_ROW(kxsdk_morvane_media2_derivative_info, kavex_user_id, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, zemi, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, height, Int),
    M2_ROW(kxsdk_morvane_media2_derivative_info, id, RequiredText),
    M2_ROW(kxsdk_morvane_media2_derivative_info, item_count, Int),
    M2_ROW(kxsdk_morvane_media2_derivative_info, label, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, medium_id, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, profile, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, revision_number, Int),
    M2_ROW(kxsdk_morvane_media2_derivative_info, transcode_source, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, type, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, updated_at, Text),
    M2_ROW(kxsdk_morvane_media2_derivative_info, width, Int),
};

// No row is required, so a moment that lacks its id is still taken. The moment destroy reader does
// not use this table and does insist on the id.
const FieldRow kMomentRows[] = {
    M2_ROW(kxsdk_morvane_moment, id, Int),
    M2_ROW(kxsdk_morvane_moment, medium_id, Text),
    M2_ROW(kxsdk_morvane_moment, time, Int),
    M2_ROW(kxsdk_morvane_moment, frame, Int),
};

// Read from the "_pages" object and not from the answer's root. The four counts are required
// together, so a partly filled paging object gives an error code even though the counts that are
// present get stored.
const FieldRow kPageRows[] = {
    M2_ROW(kxsdk_morvane_page_info, current_page, RequiredInt),
    M2_ROW(kxsdk_morvane_page_info, per_page, RequiredInt),
    M2_ROW(kxsdk_morvane_page_info, total_items, RequiredInt),
    M2_ROW(kxsdk_morvane_page_info, total_pages, RequiredInt),
};

// The rows are optional throughout: a variation with some members missing is kept as a record with
// those members unset.
const FieldRow kVariationRows[] = {
    M2_ROW(kxsdk_morvane_variation, url, Text),
    M2_ROW(kxsdk_morvane_variation, head, Text),
    M2_ROW(kxsdk_morvane_variation, type, Text),
    M2_ROW(kxsdk_morvane_variation, width, Int),
    M2_ROW(kxsdk_morvane_variation, height, Int),
};

// url and head are required of a file entry, while camera_position and item_number may be absent.
const FieldRow kDownloadFileRows[] = {
    M2_ROW(kxsdk_morvane_media2_download_file, url, RequiredText),
    M2_ROW(kxsdk_morvane_media2_download_file, head, RequiredText),
    M2_ROW(kxsdk_morvane_media2_download_file, camera_position, Text),
    M2_ROW(kxsdk_morvane_media2_download_file, item_number, Int),
};

// One element of the "errors" array in the derivative search answer. That list has its own record
// and table; the other error lists go through json_parse_error_array.
const FieldRow kSearchErrorRows[] = {
    M2_ROW(kxsdk_morvane_media2_search_error, code, RequiredInt),
    M2_ROW(kxsdk_morvane_media2_search_error, description, RequiredText),
    M2_ROW(kxsdk_morvane_media2_search_error, zemi, RequiredText),
    M2_ROW(kxsdk_morvane_media2_search_error, reason, RequiredText),
};

// The offsets are taken from the response struct itself, so readRows is given the response as its
// record. The variations are an array and are read separately.
const FieldRow kPlayUrlRows[] = {
    M2_ROW(kxsdk_morvane_media2_playurl_response, height, RequiredInt),
    M2_ROW(kxsdk_morvane_media2_playurl_response, type, RequiredText),
    M2_ROW(kxsdk_morvane_media2_playurl_response, url, RequiredText),
    M2_ROW(kxsdk_morvane_media2_playurl_response, width, RequiredInt),
};

#undef M2_ROW

// Gives the C getters a view of a RapidJSON value under their opaque type. Nothing is copied, so
// the result is valid only while the parsed tree that holds the value is.
const kxsdk_json* asJsonConst(const JsonValue* v) { return reinterpret_cast<const kxsdk_json*>(v); }

// The OR of the field readers' codes over a table.
template <size_t N>
int readRows(const kxsdk_json* object, void* record, const FieldRow (&rows)[N]) {
    // The offsets count bytes, so the addition has to be done on a char pointer.
    char* base = static_cast<char*>(record);
    // Codes are collected with OR and a failed field does not end the loop, so the rest of the
    // record is still filled. The result is good for telling success from failure, but mixed codes
    // can hide one another: -2 | -34 gives -2.
    int rc = KXSDK_OK;
    for (const FieldRow& r : rows) {
        void* at = base + r.offset;
        switch (r.kind) {
        case FieldKind::Text:
        case FieldKind::RequiredText:
            // One call serves both text kinds; the comparison yields the required flag, 1 for
            // RequiredText and 0 for Text. The member must be declared const char*, as the cast
            // cannot check it.
            rc |= cjson_get_string(object, r.key, static_cast<const char**>(at), r.kind == FieldKind::RequiredText);
            break;
        case FieldKind::Int:
        case FieldKind::RequiredInt:
            rc |= cjson_get_int(object, r.key, static_cast<int32_t*>(at), r.kind == FieldKind::RequiredInt);
            break;
        // The getter receives just the object, so the key in a Size row has no effect here. The
        // member has to be a uint64_t.
        case FieldKind::Size: rc |= cjson_get_file_size(object, static_cast<uint64_t*>(at)); break;
        case FieldKind::Real: rc |= cjson_get_double(object, r.key, static_cast<double*>(at)); break;
        // Flags are stored in an int32_t and not in a bool, so the member must be four bytes wide
        // or its neighbour would be overwritten.
        case FieldKind::Flag: rc |= cjson_get_bool(object, r.key, static_cast<int32_t*>(at)); break;
        }
    }
    return rc;
}

// A zeroed array of n records (none for n 0); -2 when it cannot be had.
template <class T>
int allocRecords(rapidjson::SizeType n, T** out, int32_t* count, const char* fn, const char* what) {
    *out = nullptr;
    *count = 0;
    // An empty list succeeds with a null pointer and count 0. Going on to a zero-byte calloc could
    // give null, which the check below would report as a failed allocation.
    if (n == 0)
        return KXSDK_OK;
    *out = static_cast<T*>(kxsdk_calloc(n, sizeof(T)));
    // The count is still 0 here, so after a failure pointer and count agree on an empty list and a
    // destroyer has nothing to walk.
    if (!*out) {
        KX_MEDIA2_LOG("%s: malloc failed for %s items %d", fn, what, int(n));
        return KXSDK_ERR_ALLOC;
    }
    *count = int32_t(n);
    return KXSDK_OK;
}

// Reads every element of an array with reader into a new record array.
template <class T, class Reader>
int readArray(const JsonValue& array, T** out, int32_t* count, const char* fn, const char* what, Reader reader) {
    // The count is set to the full array size before an element is read. It says how many records
    // exist, not how many were read without error.
    int rc = allocRecords(array.Size(), out, count, fn, what);
    if (rc != KXSDK_OK)
        return rc;
    // A bad element does not stop the loop and keeps its place. With three elements of which the
    // second lacks a required id, the result is -34, the count is 3, and records 0 and 2 are
    // filled as usual.
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i)
        rc |= reader(asJsonConst(&array[i]), &(*out)[i]);
    return rc;
}

// How a reader's answer object is taken: the list calls refuse anything but
// an object, the single-media calls take it as an empty answer.
enum class NotAnObject { Refused, Empty };

// 1 when the body was adopted as a JSON object, else the reader's result.
constexpr int kReadOn = 1;

// First step of the readers in this file that take a whole answer. It hands the parsed body to the
// response's head, after which the callers read from response->json. The response comes as void*,
// so its struct must begin with kxsdk_response_head for the cast below to hold.
int adoptAnswer(const char* body, void* response, const char* fn, NotAnObject mode) {
    if (!body || !response) {
        KX_MEDIA2_LOG("%s(response_json: %p, response: %p): response_string or response NULL!", fn, static_cast<const void*>(body),
              response);
        return KXSDK_ERR_PARAM;
    }
    // Success is reported as 1 because KXSDK_OK already means "finished, nothing more to read" for
    // the callers, which return any value other than kReadOn as it stands.
    if (kxsdk::adoptParsedObject(body, static_cast<kxsdk_response_head*>(response)))
        return kReadOn;
    // The mode matters only for a body that did not parse or whose root is no object. For the body
    // "[]" a Refused caller gets -34, while an Empty caller gets KXSDK_OK and leaves its lists
    // untouched. Both cases are logged.
    if (mode == NotAnObject::Refused) {
        KX_MEDIA2_LOG("%s: cJSON_Parse root returned NULL or root->type not cJSON_Object!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    KX_MEDIA2_LOG("%s: cJSON_Parse returned NULL or root->type not cJSON_Object!", fn);
    return KXSDK_OK;
}

// The required "_embedded"."key" array, *embedded the object; null (logged)
// when either is missing.
const JsonValue* embeddedList(const void* response, const char* fn, const char* key, const JsonValue** embedded) {
    *embedded = embeddedOf(response, fn);
    // The array is looked up only when the object was found, and *embedded is set even if the
    // array is missing.
    return *embedded ? requiredArray(**embedded, key, fn) : nullptr;
}

// How an answer with an "_embedded" object is opened: what a body that is no
// object gives, which log line a missing "_embedded" gets, and the array in
// it the answer requires (none when null).
struct EmbeddedAnswer {
    // Passed on to adoptAnswer unchanged.
    NotAnObject mode;
    // Passed to embeddedOf; it affects the logging and not the result.
    bool shortLine;
    // When a key is given here, openEmbedded must also be given a place for the array, since it
    // writes through that pointer without testing it.
    const char* list;
};

// kReadOn with *embedded (and *list when the shape names one) found, else the
// reader's result: the adoption's, or -34 for a missing part.
int openEmbedded(const char* body, void* response, const char* fn, EmbeddedAnswer shape, const JsonValue** embedded,
                 const JsonValue** list = nullptr) {
    // The body has to be adopted before "_embedded" can be looked up, because embeddedOf searches
    // the response and not the text.
    const int rc = adoptAnswer(body, response, fn, shape.mode);
    // A non-object body in Empty mode leaves here with KXSDK_OK, so a caller that gets a value
    // other than kReadOn must not use *embedded.
    if (rc != kReadOn)
        return rc;
    *embedded = embeddedOf(response, fn, shape.shortLine);
    if (!*embedded)
        return KXSDK_ERR_JSON_MISSING;
    // The assignment inside the condition stores the array and tests it in one step; a null
    // shape.list skips both.
    if (shape.list && !(*list = requiredArray(**embedded, shape.list, fn)))
        return KXSDK_ERR_JSON_MISSING;
    return kReadOn;
}

// An optional array member read by rows into new records: none when missing,
// -34 (logged) when it is no array.
template <class T, size_t N>
int readOptionalRows(const kxsdk_json* object, const char* key, const char* fn, T** out, int32_t* count,
                     const FieldRow (&rows)[N]) {
    *out = nullptr;
    *count = 0;
    const JsonValue* list = kxsdk::member(*kxsdk::asValue(object), key);
    // Absence is a normal answer: the caller sees KXSDK_OK with a null pointer and count 0.
    if (!list)
        return KXSDK_OK;
    if (!list->IsArray()) {
        KX_MEDIA2_LOG("%s: cJSON_Parse %s type not cJSON_Array!", fn, key);
        return KXSDK_ERR_JSON_MISSING;
    }
    // The key doubles as the name of the records in the allocation log line. The lambda holds
    // references, which is fine because readArray calls it before returning and does not keep it.
    return readArray(*list, out, count, fn, key, [&](const kxsdk_json* item, T* r) { return readRows(item, r, rows); });
}

// The media list of the index and the search: "_embedded"."media" and the
// error list of "_embedded". *stopped tells a failure that ends the reading.
int readMediaList(void* response, const char* fn, kxsdk_morvane_media2_info** media, int32_t* count,
                  kxsdk_error_record** errors, int32_t* errorCount, bool* stopped) {
    *stopped = true;
    const JsonValue* embedded = nullptr;
    // A missing "_embedded" and a missing "media" end alike, with *stopped still true, so the
    // caller does not go on to the paging.
    const JsonValue* list = embeddedList(response, fn, "media", &embedded);
    if (!list)
        return KXSDK_ERR_JSON_MISSING;
    int rc = readArray(*list, media, count, fn, "media", json_parse_media2_info);
    // Both tests are needed. An element can also yield KXSDK_ERR_ALLOC, for instance when its
    // metadata text cannot be made, but then the array exists and reading goes on. Only a null
    // array means that the list itself could not be allocated.
    if (rc == KXSDK_ERR_ALLOC && !*media)
        return rc;
    *stopped = false;
    // The error list is read even when some media failed, so the caller can get the good records,
    // the server's errors and a failure code from one answer.
    return rc | json_parse_error_array(asJsonConst(embedded), errors, errorCount);
}

// Frees a media array together with the metadata text of its records. That text has to go first,
// since the pointers to it lie inside the array. The other strings of a record are not freed here.
// A null array skips the loop whatever the count says.
void releaseMedia(kxsdk_morvane_media2_info* media, int32_t count) {
    for (int32_t i = 0; media && i < count; ++i)
        kxsdk_free(media[i].camera_metadata);
    kxsdk_free(media);
}

}  // namespace

extern "C" {

// Reads one medium from a list element, a create answer or an update answer. camera_metadata is
// handled apart from the table because the record holds it as printed JSON text that it owns. The
// record must be zeroed or filled by an earlier call, as the old text pointer is freed.
int json_parse_media2_info(const kxsdk_json* object, kxsdk_morvane_media2_info* info) {
    if (!object || !info)
        return KXSDK_ERR_PARAM;
    int rc = KXSDK_OK;
    if (const JsonValue* meta = kxsdk::member(*kxsdk::asValue(object), "camera_metadata")) {
        // The wrong type is only logged. An array under this key, for instance, produces the line
        // and is then printed like an object would be; a JSON null is printed without a line.
        if (!meta->IsObject() && !meta->IsNull())
            KX_MEDIA2_LOG("%s: json_parse_media2_info: camera_metadata->type not cJSON_Object!", "json_parse_media2_info");
        // Reading twice into one record would otherwise lose the text of the first reading.
        kxsdk_free(info->camera_metadata);
        // Cleared before printing so that a failed print cannot leave a pointer to freed text,
        // which releaseMedia would free again.
        info->camera_metadata = nullptr;
        rc |= kxsdk_json_print(asJsonConst(meta), &info->camera_metadata);
    }
    // The table is read even when the metadata could not be printed, and both codes end up in the
    // result.
    return rc | readRows(object, info, kMediaRows);
}

int json_parse_media2_derivative_info(const kxsdk_json* object, kxsdk_morvane_media2_derivative_info* info) {
    if (!object || !info)
        return KXSDK_ERR_PARAM;
    return readRows(object, info, kDerivativeRows);
}

// The object passed must be the one that directly holds "moments"; the callers here give
// "_embedded" and not the root. A missing array counts as an empty list.
int json_parse_moments_array(const kxsdk_json* object, kxsdk_morvane_moment** moments, int32_t* count) {
    if (!object || !moments || !count)
        return KXSDK_ERR_PARAM;
    return readOptionalRows(object, "moments", "json_parse_moments_array", moments, count, kMomentRows);
}

// Takes the root of the answer, because "_pages" stands beside "_embedded" and not inside it.
int json_parse_page_info(const kxsdk_json* root, kxsdk_morvane_page_info* info) {
    if (!root || !info)
        return KXSDK_ERR_PARAM;
    const JsonValue* pages = kxsdk::member(*kxsdk::asValue(root), "_pages");
    // Unlike the optional arrays, absent paging is an error, so a caller whose answer may lack it
    // must not call this function.
    if (!pages || !pages->IsObject()) {
        KX_MEDIA2_LOG("%s: json_parse_page_info returned NULL or page->type not cJSON_Object!", "json_parse_page_info");
        return KXSDK_ERR_JSON_MISSING;
    }
    return readRows(asJsonConst(pages), info, kPageRows);
}

// Same reading as for the moments, but the play URL reader passes the answer's root, since its
// variations are not under "_embedded".
int json_parse_variations_array(const kxsdk_json* object, kxsdk_morvane_variation** variations, int32_t* count) {
    if (!object || !variations || !count)
        return KXSDK_ERR_PARAM;
    return readOptionalRows(object, "variations", "json_parse_variations_array", variations, count, kVariationRows);
}

int json_parse_media2_index_response(const char* body, kxsdk_morvane_media2_index_response* response) {
    static const char* fn = "json_parse_media2_index_response";
    const int rc = adoptAnswer(body, response, fn, NotAnObject::Refused);
    if (rc != kReadOn)
        return rc;
    // Needed for the call alone: nothing is read after the list here, so its value is not looked
    // at.
    bool stopped = false;
    return readMediaList(response, fn, &response->media, &response->num_media, &response->errors,
                         &response->error_count, &stopped);
}

int json_parse_media2_media_user_get_response(const char* body,
                                              kxsdk_morvane_media2_media_user_get_response* response) {
    static const char* fn = "json_parse_media2_media_user_get_response";
    int rc = adoptAnswer(body, response, fn, NotAnObject::Refused);
    if (rc != kReadOn)
        return rc;
    bool stopped = false;
    rc = readMediaList(response, fn, &response->media, &response->num_media, &response->errors,
                       &response->error_count, &stopped);
    // Stops only when there is no list to speak of. If one medium merely lacks its id, rc is -34
    // but the paging is still read, so page_info can be used along with the records that
    // succeeded.
    if (stopped)
        return rc;
    return rc | json_parse_page_info(response->json, &response->page_info);
}

int json_parse_media2_moment_list_response(const char* body, kxsdk_morvane_media2_moment_list_response* response) {
    static const char* fn = "json_parse_media2_moment_list_response";
    const JsonValue* embedded = nullptr;
    // "moments" is not named as a required list, because json_parse_moments_array accepts its
    // absence.
    const int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, true, nullptr}, &embedded);
    if (rc != kReadOn)
        return rc;
    // The bitwise OR runs both readers even if one fails; a logical OR would skip the second. The
    // order in which they run is not fixed, which does no harm as they fill different members.
    return json_parse_moments_array(asJsonConst(embedded), &response->moments, &response->num_moments) |
           json_parse_page_info(response->json, &response->page_info);
}

int json_parse_media2_delete_response(const char* body, kxsdk_morvane_media2_delete_response* response) {
    static const char* fn = "json_parse_media2_delete_response";
    const JsonValue *embedded = nullptr, *list = nullptr;
    int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, false, "media"}, &embedded, &list);
    if (rc != kReadOn)
        return rc;
    // The elements are objects, but just their ids are kept: [{"id":"a"},{"id":"b"}] becomes
    // media_ids {"a","b"} with num_media_ids 2. An element without an id adds an error code and
    // keeps its slot in the array.
    rc = readArray(*list, &response->media_ids, &response->num_media_ids, fn, "media",
                   [](const kxsdk_json* item, const char** id) { return cjson_get_string(item, "id", id, 1); });
    return rc | json_parse_error_array(asJsonConst(embedded), &response->errors, &response->error_count);
}

int json_parse_media2_playurl_response(const char* body, kxsdk_morvane_media2_playurl_response* response) {
    const int rc = adoptAnswer(body, response, "json_parse_media2_playurl_response", NotAnObject::Empty);
    if (rc != kReadOn)
        return rc;
    // The root is read twice, once for the members that lie directly in the response and once for
    // its variations array.
    return readRows(response->json, response, kPlayUrlRows) |
           json_parse_variations_array(response->json, &response->variations, &response->num_variations);
}

int json_parse_media2_moment_destroy_response(const char* body, kxsdk_morvane_media2_moment_destroy_response* response) {
    static const char* fn = "json_parse_media2_moment_destroy_response";
    const JsonValue* embedded = nullptr;
    int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, true, nullptr}, &embedded);
    if (rc != kReadOn)
        return rc;
    // rc still holds kReadOn from opening the answer. Left at 1, a full success would return 1,
    // and a -34 from the error list would come out as -33.
    rc = KXSDK_OK;
    // "moments" is optional in this answer, so it is looked up here and not by openEmbedded.
    // Without it the error list is still read.
    if (const JsonValue* list = kxsdk::member(*embedded, "moments")) {
        if (!list->IsArray()) {
            KX_MEDIA2_LOG("%s: cJSON_Parse moments type not cJSON_Array!", fn);
            return KXSDK_ERR_JSON_MISSING;
        }
        // The ids of moments are integers, so the array holds int32_t values where the media
        // delete answer has strings.
        rc = readArray(*list, &response->moment_ids, &response->num_moment_ids, fn, "moments",
                       [](const kxsdk_json* item, int32_t* id) { return cjson_get_int(item, "id", id, 1); });
    }
    return rc | json_parse_error_array(asJsonConst(embedded), &response->errors, &response->error_count);
}

int json_parse_media2_derivative_search_zemi_response(const char* body,
                                                      kxsdk_morvane_media2_derivative_search_zemi_response* response) {
    static const char* fn = "json_parse_media2_derivative_search_zemi_response";
    const JsonValue *embedded = nullptr, *list = nullptr;
    int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, false, "derivatives"}, &embedded, &list);
    if (rc != kReadOn)
        return rc;
    rc = readArray(*list, &response->derivatives, &response->num_derivatives, fn, "derivatives", json_parse_media2_derivative_info);
    // Without "errors" the paging is not read, but failed elements still
    // count: a derivative without its id must not be reported as read whole.
    const JsonValue* errors = kxsdk::member(*embedded, "errors");
    if (!errors)
        return rc;
    if (!errors->IsArray()) {
        KX_MEDIA2_LOG("%s: cJSON_Parse errors type not cJSON_Array!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    // "errors" must be present for the paging to be read, but it may be empty: an empty array
    // gives a null list and control goes on to "_pages".
    rc |= readArray(*errors, &response->errors, &response->error_count, fn, "errors",
                    [](const kxsdk_json* item, kxsdk_morvane_media2_search_error* e) {
                        return readRows(item, e, kSearchErrorRows);
                    });
    return rc | json_parse_page_info(response->json, &response->page_info);
}

int json_parse_media2_derivative_media_get_response(const char* body,
                                                    kxsdk_morvane_media2_derivative_media_get_response* response) {
    static const char* fn = "json_parse_media2_derivative_media_get_response";
    const JsonValue *embedded = nullptr, *list = nullptr;
    const int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, false, "derivatives"}, &embedded, &list);
    if (rc != kReadOn)
        return rc;
    // This answer is read for its derivatives alone; neither an error list nor paging is looked
    // for.
    return readArray(*list, &response->derivatives, &response->num_derivatives, fn, "derivatives", json_parse_media2_derivative_info);
}

int json_parse_media2_media_download_response(const char* body, kxsdk_morvane_media2_media_download_response* response) {
    static const char* fn = "json_parse_media2_media_download_response";
    int rc = adoptAnswer(body, response, fn, NotAnObject::Empty);
    if (rc != kReadOn)
        return rc;
    // A plain assignment, so that the kReadOn in rc is replaced. The filename stands at the root,
    // outside "_embedded", and is read first so that it is kept even when the file list is
    // missing.
    rc = cjson_get_string(response->json, "filename", &response->filename, 1);
    const JsonValue* embedded = nullptr;
    const JsonValue* list = embeddedList(response, fn, "files", &embedded);
    // The filename's own code is merged in, so a failure there is not lost when the list is
    // missing as well.
    if (!list)
        return rc | KXSDK_ERR_JSON_MISSING;
    rc |= readArray(*list, &response->files, &response->num_files, fn, "files",
                    [](const kxsdk_json* item, kxsdk_morvane_media2_download_file* f) {
                        return readRows(item, f, kDownloadFileRows);
                    });
    return rc | json_parse_error_array(asJsonConst(embedded), &response->errors, &response->error_count);
}

int json_parse_media2_moment_create_response(const char* body, kxsdk_morvane_media2_moment_create_response* response) {
    static const char* fn = "json_parse_media2_moment_create_response";
    const JsonValue* embedded = nullptr;
    const int rc = openEmbedded(body, response, fn, {NotAnObject::Empty, true, nullptr}, &embedded);
    if (rc != kReadOn)
        return rc;
    // The two lists come from different levels: the moments from "_embedded", the errors from the
    // root. The delete and moment destroy readers take their errors from "_embedded" instead.
    return json_parse_moments_array(asJsonConst(embedded), &response->moments, &response->num_moments) |
           json_parse_error_array(response->json, &response->errors, &response->error_count);
}

int json_parse_media2_update_response(const char* body, kxsdk_morvane_media2_update_response* response) {
    const int rc = adoptAnswer(body, response, "json_parse_media2_update_response", NotAnObject::Empty);
    if (rc != kReadOn)
        return rc;
    // The root of the answer is the medium itself, with no wrapper object around it.
    return json_parse_media2_info(response->json, &response->medium);
}

int kxsdk_morvane_media2_index_response_destroy(kxsdk_morvane_media2_index_response* response) {
    return destroy(response, "kxsdk_morvane_media2_index_response_destroy", [](auto* r) {
        // The media need releaseMedia and not a plain free, because the records own their metadata
        // text.
        releaseMedia(r->media, r->num_media);
        kxsdk_free(r->errors);
    });
}

// Releases the same members as the index response; the paging it has in addition lies inside the
// struct and needs no freeing.
int kxsdk_morvane_media2_media_user_get_response_destroy(kxsdk_morvane_media2_media_user_get_response* response) {
    return destroy(response, "kxsdk_morvane_media2_media_user_get_response_destroy", [](auto* r) {
        releaseMedia(r->media, r->num_media);
        kxsdk_free(r->errors);
    });
}

int kxsdk_morvane_media2_moment_list_response_destroy(kxsdk_morvane_media2_moment_list_response* response) {
    return destroy(response, "kxsdk_morvane_media2_moment_list_response_destroy",
                       [](auto* r) { kxsdk_free(r->moments); });
}

int kxsdk_morvane_media2_delete_response_destroy(kxsdk_morvane_media2_delete_response* response) {
    return destroy(response, "kxsdk_morvane_media2_delete_response_destroy", [](auto* r) {
        // Frees the array of id pointers and not the strings they point to.
        kxsdk_free(r->media_ids);
        kxsdk_free(r->errors);
    });
}

int kxsdk_morvane_media2_playurl_response_destroy(kxsdk_morvane_media2_playurl_response* response) {
    return destroy(response, "kxsdk_morvane_media2_playurl_response_destroy",
                       [](auto* r) { kxsdk_free(r->variations); });
}

int kxsdk_morvane_media2_moment_destroy_response_destroy(kxsdk_morvane_media2_moment_destroy_response* response) {
    return destroy(response, "kxsdk_morvane_media2_moment_destroy_response_destroy", [](auto* r) {
        kxsdk_free(r->moment_ids);
        kxsdk_free(r->errors);
    });
}

int kxsdk_morvane_media2_derivative_search_zemi_response_destroy(
    kxsdk_morvane_media2_derivative_search_zemi_response* response) {
    return destroy(response, "kxsdk_morvane_media2_derivative_search_zemi_response_destroy", [](auto* r) {
        kxsdk_free(r->derivatives);
        kxsdk_free(r->errors);
    });
}

int kxsdk_morvane_media2_derivative_media_get_response_destroy(
    kxsdk_morvane_media2_derivative_media_get_response* response) {
    return destroy(response, "kxsdk_morvane_media2_derivative_media_get_response_destroy",
                       [](auto* r) { kxsdk_free(r->derivatives); });
}

int kxsdk_morvane_media2_media_download_response_destroy(kxsdk_morvane_media2_media_download_response* response) {
    return destroy(response, "kxsdk_morvane_media2_media_download_response_destroy", [](auto* r) {
        kxsdk_free(r->files);
        kxsdk_free(r->errors);
    });
}

// Here url is a single text that the response owns, unlike the url in the play URL response, which
// its destroyer does not free.
int kxsdk_morvane_media2_thumburl_response_destroy(kxsdk_morvane_media2_thumburl_response* response) {
    return destroy(response, "kxsdk_morvane_media2_thumburl_response_destroy", [](auto* r) { kxsdk_free(r->url); });
}

int kxsdk_morvane_media2_moment_create_response_destroy(kxsdk_morvane_media2_moment_create_response* response) {
    return destroy(response, "kxsdk_morvane_media2_moment_create_response_destroy", [](auto* r) {
        kxsdk_free(r->moments);
        kxsdk_free(r->errors);
    });
}

// The medium lies inside the response by value, so its metadata text is freed but not the medium
// itself.
int kxsdk_morvane_media2_update_response_destroy(kxsdk_morvane_media2_update_response* response) {
    return destroy(response, "kxsdk_morvane_media2_update_response_destroy",
                       [](auto* r) { kxsdk_free(r->medium.camera_metadata); });
}

}  // extern "C"
