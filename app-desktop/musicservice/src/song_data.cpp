/*
 * Fills song, track and mark records from JSON by way of cJSON. The methods that take text parse
 * it, check it and delete the tree; those that take a node only borrow it. Track data passes each
 * element of "tracks" to a SongTrack, which passes each element of "marks" to a SongMark. Values
 * are copied out, so no record points into the tree once it is deleted. Fields that are missing or
 * of the wrong type mostly turn into defaults without an error, and the Init methods return
 * nothing, so a caller learns of trouble only from the log and the values.
 */
#include "app-desktop/musicservice/song_data.h"

#include <cerrno>
#include <cjson/cJSON.h>
#include <climits>
#include <cstdlib>

#include "sdk-core/gcore/logger.h"

// Lookups can be chained without checks: cJSON_GetObjectItem gives null for a null object or a
// missing name, and cJSON_IsString is false for null. A number is not converted, so 12 gives an
// empty string while "12" gives its text.
std::string JSONHelper::GetStringValue(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}

namespace {
// A decimal number at the start of a catalogue text; anything else is 0 and reported.
int32_t songLeadingDecimal(const std::string& text, const char* member) {
    // An empty text also stands for a missing field, so it gives 0 without a log entry.
    if (text.empty()) return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Rejects a text without leading digits, one too large for long long and one outside 32 bits:
    // "3000000000" parses but is reported and becomes 0. Text after the digits is accepted, so
    // "12abc" gives 12.
    if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        KX_LOG_ERROR("%s: \"%s\" is not a 32-bit decimal number: %s\n", "SongData::Init", member, text.c_str());
        return 0;
    }
    return static_cast<int32_t>(v);
}

// cJSON's valueint drops the fraction, so 96.7 gives 96. A number written as a string, such as
// "120", counts as missing.
int32_t songNumberOr(const cJSON* object, const char* name, int32_t missing) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? item->valueint : missing;
}
}  // namespace

void SongData::Init(const std::string& json) {
    KX_LOG_INFO("%s: Parsing song data JSON\n", "SongData::Init");
    if (json.empty()) {
        KX_LOG_ERROR("%s: Song data string is empty\n", "SongData::Init");
        return;
    }
    cJSON* root = cJSON_Parse(json.c_str());
    if (!root) {
        KX_LOG_ERROR("%s: Song data JSON has no root element\n", "SongData::Init");
        return;
    }
    InitFromObject(root);
    cJSON_Delete(root);
}

// Reads a node that the caller keeps and frees. Plain fields are overwritten, while vibes and
// durations are added to.
void SongData::InitFromObject(const cJSON* root) {
    id = songLeadingDecimal(GetStringValue(root, "id"), "id");
    packageURL = GetStringValue(root, "package_url");
    // Only the JSON literal true counts; the string "true" and the number 1 both give false.
    active = cJSON_IsTrue(cJSON_GetObjectItem(root, "active"));
    isDefault = cJSON_IsTrue(cJSON_GetObjectItem(root, "default"));
    // -1 keeps a missing number apart from a real 0.
    bpm = songNumberOr(root, "bpm", -1);
    version = songNumberOr(root, "version", -1);
    effectiveDate = GetStringValue(root, "effective_date");
    expiryDate = GetStringValue(root, "expiry_date");
    songBlob = GetStringValue(root, "song_blob");
    title = GetStringValue(root, "title");
    artist = GetStringValue(root, "artist");
    author = GetStringValue(root, "author");
    genre = GetStringValue(root, "genre");
    packageSize = songLeadingDecimal(GetStringValue(root, "package_size"), "package_size");
    songGUID = GetStringValue(root, "song_guid");
    songFilePath = GetStringValue(root, "song_file_path");
    const cJSON* item = nullptr;
    // A missing "vibes" gives a null array, over which cJSON_ArrayForEach runs no rounds.
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root, "vibes")) {
        if (cJSON_IsString(item) && item->valuestring) vibes.emplace_back(item->valuestring);
    }
    // Only numbers are lengths: any other element has no value to give, and a 0 in
    // its place would offer a 0-second length from a malformed catalogue.
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root, "durations")) {
        if (cJSON_IsNumber(item)) durations.push_back(item->valueint);
    }
}

namespace {
double songDouble(const cJSON* object, const char* name, double missing) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : missing;
}
}  // namespace

// Takes one element of "marks", itself a list of objects. An empty or null list returns before the
// clearing, so the earlier values stay.
void SongMark::Init(const cJSON* array) {
    KX_LOG_INFO("%s: Parsing song mark JSON\n", "SongMark::Init");
    if (cJSON_GetArraySize(array) == 0) {
        KX_LOG_ERROR("%s: Can not deserialize song mark JSON. Array size is 0.\n", "SongMark::Init");
        return;
    }
    versions.clear();
    musicSeconds.clear();
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array) {
        const cJSON* v = cJSON_GetObjectItem(item, "version");
        // The two lists fill independently: [{"version":1},{"music_seconds":2.5}] gives one entry
        // in each, although they come from different elements. Equal indexes therefore need not
        // belong together.
        if (cJSON_IsNumber(v)) versions.push_back(static_cast<int32_t>(v->valuedouble));
        const cJSON* s = cJSON_GetObjectItem(item, "music_seconds");
        if (cJSON_IsNumber(s)) musicSeconds.push_back(s->valuedouble);
    }
}

void SongTrack::Init(const cJSON* object) {
    KX_LOG_INFO("%s: Parsing song track JSON\n", "SongTrack::Init");
    // The type check is needed as well because cJSON_GetArraySize counts the children of arrays
    // and objects alike.
    if (!cJSON_IsObject(object) || cJSON_GetArraySize(object) == 0) {
        KX_LOG_ERROR("%s: Can not deserialize song track JSON. Array size is 0.\n", "SongTrack::Init");
        return;
    }
    version = songNumberOr(object, "version", 0);
    // Only the first element is used. A missing or empty array gives null, which fails the object
    // test below and leaves both precise fields as they were.
    const cJSON* precise = cJSON_GetArrayItem(cJSON_GetObjectItem(object, "beat_description_precise"), 0);
    if (cJSON_IsObject(precise)) {
        beatsPerMinutePrecise = songDouble(precise, "beats_per_minute_precise", 0.0);
        initialBeatOffsetSeconds = songDouble(precise, "initial_beat_offset_seconds", 0.0);
    }
    durationSeconds = songDouble(object, "duration_seconds", 0.0);
    KX_LOG_INFO("%s: duration_seconds = %f\n", "SongTrack::Init", durationSeconds);
    initialBeatOffset = songDouble(object, "initial_beat_offset", 0.0);
    inferredCutMethod = GetStringValue(object, "inferred_cut_method");
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(object, "marks")) {
        SongMark mark;
        mark.Init(item);
        // A mark is added even when its Init found nothing, so marks keeps the positions of the
        // JSON list.
        marks.push_back(mark);
    }
    musicFile = GetStringValue(object, "music_source_file_short_name");
    waveformFile = GetStringValue(object, "waveform_data_cache_file_short_name");
}

void SongTrackData::Init(const std::string& json) {
    KX_LOG_INFO("%s: Parsing song track data JSON\n", "SongTrackData::Init");
    if (json.empty()) {
        KX_LOG_ERROR("%s: Song track data string is empty\n", "SongTrackData::Init");
        return;
    }
    cJSON* root = cJSON_Parse(json.c_str());
    if (!root) {
        KX_LOG_ERROR("%s: Song track data JSON has no root element\n", "SongTrackData::Init");
        return;
    }
    // Catches {} and [] as well as a bare number or string, which have no children. The tree
    // already exists here, so this exit has to delete it.
    if (cJSON_GetArraySize(root) == 0) {
        KX_LOG_ERROR("%s: Can not deserialize song track data JSON. Array size is 0.\n", "SongTrackData::Init");
        cJSON_Delete(root);
        return;
    }
    version = songNumberOr(root, "version", 0);
    // Only the "en" entry of "music_title" is read; without it the title is empty.
    title = GetStringValue(cJSON_GetObjectItem(root, "music_title"), "en");
    // Both lists are cleared only after the checks above, so text that is rejected leaves the
    // earlier vibes and tracks in place.
    vibes.clear();
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root, "vibes")) {
        if (cJSON_IsString(item) && item->valuestring) vibes.emplace_back(item->valuestring);
    }
    genre = GetStringValue(root, "genre");
    beatsPerMinute = songDouble(root, "beats_per_minute", 0.0);
    tracks.clear();
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root, "tracks")) {
        SongTrack track;
        track.Init(item);
        tracks.push_back(track);
    }
    cJSON_Delete(root);
}
