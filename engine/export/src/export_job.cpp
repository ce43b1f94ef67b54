/*
 * Turns the JSON text of an export job into a TRExportJob and checks it. readExportJob walks the
 * text in a fixed order, so a job with several errors reports the first one met; the format found
 * in the preset decides which later members are needed, optional or refused. For formats that
 * render a play list, the format properties wait for a separate call of
 * readExportFormatProperties. The two path checks at the end work on the filled job and look at
 * the file system. preset, properties and playList point into job->document and live only as long
 * as it does.
 */
#include "engine/export/export_job.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/export/export_paths.h"
#include "sdk-core/platform/user_folders.h"

namespace {

constexpr const char* kCadenceSet = "discontiguous_cadence_export_file_path_set";
constexpr const char* kPreset = "export_preset";
constexpr const char* kProperties = "export_format_properties";

// Pairs a word of the JSON with the number used for it in the job.
struct NamedCode {
    const char* name;
    int32_t code;
};

// Read in both directions: lookup goes from name to code and exportFormatName from code to name,
// so codes have to be unique here as well as names.
constexpr NamedCode kFormats[] = {
    {"mp4", kTRExportFormatMP4},
    {"tessarin_mov", kTRExportFormatTessarinMOV},
    {"animated_gif", kTRExportFormatAnimatedGif},
    {"single_jpeg", kTRExportFormatSingleJpeg},
    {"multiple_jpeg", kTRExportFormatMultipleJpeg},
    {"single_image_auto_comp_jpeg", kTRExportFormatAutoCompJpeg},
    {"single_source_audio_waveform_data", kTRExportFormatWaveform},
    {"single_source_audio_waveform_data_test", kTRExportFormatWaveformTest},
    {"analysis", kTRExportFormatAnalysis},
    {"single_source_orientation_update", kTRExportFormatOrientation},
};

// The numbers agree with the image keys the TRHD encoder looks up, where the eyes of a stereo pair
// are 8 and 16 too. A number changed here has to change there.
constexpr NamedCode kRenderRequirements[] = {
    {"left_eye", 8},
    {"right_eye", 16},
    {"anaglyph_red_cyan", 32},
    {"anaglyph_red_cyan_bw", 64},
    {"anaglyph_optimized", 128},
    {"anaglyph_amber_blue", 256},
    {"anaglyph_amber_blue_bw", 512},
    {"anaglyph_green_magenta", 1024},
    {"anaglyph_green_magenta_bw", 2048},
    {"line_interleaved", 4096},
    {"onion_skin", 8192},
    {"difference", 16384},
    {"over_under", 32768},
    {"side_by_side", 65536},
};

// Only the names count: readPresetSettings refuses an unknown quality but keeps no code.
constexpr NamedCode kQualities[] = {{"export", 1}, {"preview", 2}};
constexpr NamedCode kFlags[] = {{"true", 1}, {"false", 0}};
constexpr NamedCode kJpegResolutions[] = {{"full", 1}, {"screennail", 6}};
constexpr NamedCode kRunModes[] = {{"autodetermine", kTRExportRunModeAuto},
                                   {"cpu", kTRExportRunModeCPU},
                                   {"opengl", kTRExportRunModeOpenGL},
                                   {"opencl", kTRExportRunModeOpenCL}};
constexpr NamedCode kAffinities[] = {{"autodetermine", 0}, {"cpu", 1}, {"gpu", 2}};
// placebo is 0, so a preset code of 0 is a real choice and not a sign that none was given.
constexpr NamedCode kPresetsVideo[] = {{"ultra_fast", 1}, {"super_fast", 2}, {"very_fast", 3},
                                       {"faster", 4},     {"fast", 5},       {"medium", 6},
                                       {"slow", 7},       {"very_slow", 8},  {"placebo", 0}};
constexpr NamedCode kEncodingQualities[] = {{"low", 1},         {"medium", 2},      {"high", 3},
                                            {"film_scan_1", 4}, {"film_scan_2", 5}, {"film_scan_3", 6}};
// The codes match the EXIF orientation values, which do not rise with the angle: ninety degrees is
// 6 and one hundred eighty is 3.
constexpr NamedCode kOrientations[] = {{"zero_degrees", 1},
                                       {"ninety_degrees", 6},
                                       {"one_hundred_eighty_degrees", 3},
                                       {"two_hundred_seventy_degrees", 8}};

// The array's length is part of its type, so a new row needs no count. The match is exact and case
// counts. An unknown name gives nullopt and not 0, because 0 is a valid code in several tables.
template <size_t N>
std::optional<int32_t> lookup(const NamedCode (&table)[N], const std::string& name) {
    for (const NamedCode& row : table)
        if (name == row.name) return row.code;
    return std::nullopt;
}

// kMissing mostly marks absent or malformed members and kBreach values that break a rule. For
// members that exclude each other the code depends on the pair: a file path beside a cadence set
// gives kMissing, a frame_index beside a normalized_location gives kBreach.
constexpr TRStatus kMissing = TRStatus(5);
constexpr TRStatus kBreach = TRStatus(1);

// The attribute lets the compiler check the values against the format string; 3 is the position of
// the format and 4 that of the first value.
TRStatus fail(TRExportJob* job, TRStatus code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Stores message and code in the job and returns the code, so a caller can refuse in a single
// return statement.
TRStatus fail(TRExportJob* job, TRStatus code, const char* format, ...) {
    // vsnprintf cuts a longer message at 2047 characters and still ends it with a zero.
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    job->message = line;
    job->failure = code;
    if (job->verbose) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    return code;
}

// Accepts a null or non-object parent, so lookups can be chained without tests in between.
// cJSON_GetObjectItem ignores case and returns the first match: Width is found for width, and of a
// repeated key the first one counts.
const cJSON* member(const cJSON* object, const char* key) {
    if (!object || !cJSON_IsObject(object)) return nullptr;
    return cJSON_GetObjectItem(object, key);
}

// A member of another type is treated as absent here and in the two readers below, so the messages
// call it missing.
const cJSON* objectMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    return cJSON_IsObject(item) ? item : nullptr;
}

std::optional<std::string> stringMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

std::optional<double> numberMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    if (!cJSON_IsNumber(item)) return std::nullopt;
    return item->valuedouble;
}

// A number read as a signed 32-bit integer: the fraction is dropped, values
// beyond the range saturate.
int64_t truncatedInteger(double value) {
    // The special values are handled before the cast, because converting a double outside the
    // target's range is undefined. 29.97 gives 29, -2.9 gives -2, 3000000000 gives 2147483647 and
    // a NaN gives 0.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(value);
}

std::optional<int32_t> integerMember(const cJSON* object, const char* key) {
    std::optional<double> value = numberMember(object, key);
    if (!value) return std::nullopt;
    // The value already fits 32 bits, so this cast loses nothing.
    return static_cast<int32_t>(truncatedInteger(*value));
}

// A version member's value as the messages show it (0 when not a number).
long long versionValue(const cJSON* item) {
    return cJSON_IsNumber(item) ? truncatedInteger(item->valuedouble) : 0;
}

// The fraction is dropped before the comparison: 1 and 1.5 pass, while 0.9 and the string "1" do
// not.
bool isVersionOne(const cJSON* item) { return cJSON_IsNumber(item) && versionValue(item) == 1; }

// A string setting checked against its table: 0, or the breach with the
// standard line; an absent or non-string member leaves *code alone.
template <size_t N>
TRStatus readSetting(TRExportJob* job, const cJSON* object, const char* objectName, const char* key,
                     const NamedCode (&table)[N], int32_t* code) {
    // Flags are words and not JSON booleans: a bare true is no string and leaves the default in
    // place.
    std::optional<std::string> text = stringMember(object, key);
    if (!text) return kTROk;
    std::optional<int32_t> found = lookup(table, *text);
    if (!found)
        return fail(job, kBreach, "Error - unsupported %s setting in %s - setting:%s\n", key, objectName,
                    text->c_str());
    // A null code asks for the check alone.
    if (code) *code = *found;
    return kTROk;
}

// Both ends belong to the range: for 1 to 2147483647, 1 passes and 0 is refused.
TRStatus checkRange(TRExportJob* job, const char* key, const char* objectName, int64_t value, int64_t low,
                    int64_t high) {
    if (value >= low && value <= high) return kTROk;
    return fail(job, kBreach, "Error - %s in %s out of range %lld to %lld - value:%lld\n", key, objectName,
                static_cast<long long>(low), static_cast<long long>(high), static_cast<long long>(value));
}

// Appends one node for each element, in the order of the array. A bad element ends the reading
// while the nodes before it stay in the job, so the list is complete only when this returns kTROk.
TRStatus readCadenceSet(TRExportJob* job, const cJSON* set) {
    int index = 0;
    // An empty array passes here; checkPathRules refuses it for multiple_jpeg.
    for (const cJSON* element = set->child; element; element = element->next, ++index) {
        if (!cJSON_IsObject(element))
            return fail(job, kMissing, "Error - malformed file path JSON object in %s with index:%d\n", kCadenceSet,
                        index);
        const cJSON* version = member(element, "version");
        if (!version)
            return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kCadenceSet,
                        "version");
        if (!isVersionOne(version))
            return fail(job, kBreach, "Error - invalid version in %s - version:%lld\n", kCadenceSet,
                        versionValue(version));
        std::optional<std::string> path = stringMember(element, "file_path");
        if (!path)
            return fail(job, kMissing, "Error finding JSON object contained in %s, index:%d with key:%s\n",
                        kCadenceSet, index, "file_path");
        // The index drops its fraction like other integers, so 4.7 is frame 4 and -0.5 is frame 0.
        std::optional<int32_t> frame = integerMember(element, "frame_index");
        std::optional<double> location = numberMember(element, "normalized_location");
        if (!frame && !location)
            return fail(job, kMissing,
                        "Error finding any of the following top level JSON objects in "
                        "discontiguous_cadence_file_path_set index:%d (must have one...)- key:frame_index, "
                        "key:normalized_location\n",
                        index);
        if (frame && location)
            return fail(job, kBreach,
                        "Error - cannot have both of these objects defined in discontiguous_cadence_file_path_set "
                        "index:%d key:frame_index, key:normalized_location\n",
                        index);
        TRMediaPlayerExporterCadenceNode node;
        node.filePath = *path;
        if (frame) {
            // A frame before the first cannot be rendered: refused like a
            // location outside the play list.
            if (*frame < 0)
                return fail(job, kBreach, "Error - frame_index in %s index:%d out of range - value:%d\n",
                            kCadenceSet, index, *frame);
            node.kind = TRMediaPlayerExporterCadenceNode::kFrameIndex;
            node.frameIndex = static_cast<uint32_t>(*frame);
        } else {
            // Written as a negation so that a NaN, for which both comparisons are false, is
            // refused too. 0.0 and 1.0 themselves are allowed.
            if (!(*location >= 0.0 && *location <= 1.0))
                return fail(job, kBreach,
                            "Error inserting path:%s normalizedLocation:%f into discontiguousCadenceExportNotes for "
                            "index:%d\n",
                            path->c_str(), *location, index);
            node.kind = TRMediaPlayerExporterCadenceNode::kNormalizedLocation;
            node.normalizedLocation = *location;
        }
        job->cadenceNodes.push_back(std::move(node));
    }
    return kTROk;
}

// Reads the members a preset must have. The numbers and the format are looked for before the sizes
// are judged, so an absent export_format is reported ahead of a width of 0.
TRStatus readPreset(TRExportJob* job) {
    const cJSON* preset = job->preset;
    const cJSON* version = member(preset, "version");
    if (!version)
        return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kPreset, "version");
    if (!isVersionOne(version))
        return fail(job, kBreach, "Error - invalid version in %s - version:%lld\n", kPreset, versionValue(version));
    // Ties each key to the field it fills; a further required number needs a row here and, if it
    // has limits, a checkRange below.
    struct {
        const char* key;
        int32_t* out;
    } numbers[] = {{"height", &job->height},
                   {"width", &job->width},
                   {"frame_rate", &job->frameRate},
                   {"frame_scale", &job->frameScale},
                   {"audio_sample_rate", &job->audioSampleRate}};
    for (auto& n : numbers) {
        std::optional<int32_t> value = integerMember(preset, n.key);
        if (!value) return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kPreset, n.key);
        *n.out = *value;
    }
    std::optional<std::string> format = stringMember(preset, "export_format");
    if (!format)
        return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kPreset,
                    "export_format");
    std::optional<int32_t> code = lookup(kFormats, *format);
    if (!code)
        return fail(job, kBreach, "Error - unsupported file format in %s - format:%s\n", kPreset, format->c_str());
    job->format = *code;
    job->formatName = *format;

    // The renderer and the writers size buffers by these numbers.
    if (TRStatus s = checkRange(job, "width", kPreset, job->width, 1, kTRExportMaxFrameSide)) return s;
    if (TRStatus s = checkRange(job, "height", kPreset, job->height, 1, kTRExportMaxFrameSide)) return s;
    // The H.264 writer's 4:2:0 frames take only even sides; an odd one would fail the job after its writer started.
    if (job->format == kTRExportFormatMP4 && (job->width % 2 || job->height % 2))
        return fail(job, kBreach, "Error - width and height in %s must be even for %s - size:%dx%d\n", kPreset,
                    format->c_str(), job->width, job->height);
    // The loop above has returned if one of these was absent, so the optional holds a value.
    // integerMember saturates at 2147483647, so in effect this refuses 0 and negative numbers.
    for (const char* key : {"frame_rate", "frame_scale", "audio_sample_rate"}) {
        const int32_t value = *integerMember(preset, key);
        if (TRStatus s = checkRange(job, key, kPreset, value, 1, 2147483647)) return s;
    }
    return kTROk;
}

// Needs the format and the cadence nodes, so it follows readPreset and readCadenceSet.
// multiple_jpeg takes its paths from the set, analysis may come with or without a path, the
// orientation update refuses both kinds, and the remaining formats need export_file_path.
TRStatus checkPathRules(TRExportJob* job) {
    // An empty string is present in the JSON but counts as no path.
    const bool hasPath = job->hasExportFilePath && !job->exportFilePath.empty();
    switch (job->format) {
        case kTRExportFormatMultipleJpeg:
            if (job->cadenceNodes.empty())
                return fail(job, kMissing,
                            "Error - multiple_jpeg export requested, however there were no file paths set into a "
                            "discontiguous_cadence_export_file_path_set\n");
            return kTROk;
        case kTRExportFormatAnalysis:
            return kTROk;
        case kTRExportFormatOrientation:
            if (hasPath || !job->cadenceNodes.empty())
                return fail(job, kMissing,
                            "Error - export_format given does NOT support export_file_path or "
                            "discontiguous_cadence_export_file_path_set\n");
            return kTROk;
        default:
            if (!hasPath)
                return fail(job, kMissing, "Error - no export_file_path given in when an export_file_path is required\n");
            return kTROk;
    }
}

// The members read here are optional: an absent one keeps its default, and a word outside its
// table refuses the job.
TRStatus readPresetSettings(TRExportJob* job) {
    const cJSON* preset = job->preset;
    // nullopt keeps an absent point apart from one given as 0.
    job->pointIn = numberMember(preset, "point_in_normalized");
    job->pointOut = numberMember(preset, "point_out_normalized");
    if (std::optional<std::string> when = stringMember(preset, "date_time_original")) job->captureTime = *when;
    if (std::optional<std::string> hint = stringMember(preset, "3D_hint")) {
        std::optional<int32_t> bits = lookup(kRenderRequirements, *hint);
        if (!bits) return fail(job, kBreach, "Error - unsupported 3D_hint in %s - setting:%s\n", kPreset, hint->c_str());
        job->renderRequirements = *bits;
    }
    if (std::optional<std::string> quality = stringMember(preset, "quality"); quality && !lookup(kQualities, *quality))
        return fail(job, kBreach, "Error - unsupported quality setting in %s - setting:%s\n", kPreset,
                    quality->c_str());
    // Telemetry stays on unless the preset says "false".
    int32_t telemetry = 1;
    // -1 is none of the codes, so an absent importer_affinity is kept apart from autodetermine,
    // which is 0 and alone sets importerAffinityAuto.
    int32_t affinity = -1;
    // No target is passed: the word is checked and its value dropped, as with the duration patch
    // setting below.
    if (TRStatus s = readSetting(job, preset, kPreset, "optically_flow_conform", kFlags, nullptr)) return s;
    if (TRStatus s = readSetting(job, preset, kPreset, "enable_telemetry_rendering", kFlags, &telemetry)) return s;
    if (TRStatus s = readSetting(job, preset, kPreset, "enable_ffmpeg_mp4_file_duration_patch", kFlags, nullptr))
        return s;
    if (TRStatus s = readSetting(job, preset, kPreset, "jpeg_import_resolution_hint", kJpegResolutions,
                                 &job->jpegImportResolution))
        return s;
    // Jobs without a play list always run on the CPU: their run mode is not read.
    if (job->rendersPlayList())
        if (TRStatus s = readSetting(job, preset, kPreset, "gil_runmode", kRunModes, &job->runMode)) return s;
    if (TRStatus s = readSetting(job, preset, kPreset, "importer_affinity", kAffinities, &affinity)) return s;
    job->wantTelemetry = telemetry == 1;
    job->importerAffinityAuto = affinity == 0;
    return kTROk;
}

// Both members are required for formats that render a play list and refused for the others. A
// playlist that is not an object counts as absent: it is passed over for a waveform job and
// reported as missing for an mp4 job.
TRStatus readPlayListMembers(TRExportJob* job) {
    const cJSON* root = job->document.get();
    std::optional<std::string> method = stringMember(root, "playlist_interpretation_method");
    const cJSON* list = objectMember(root, "playlist");
    if (!job->rendersPlayList()) {
        if (method)
            return fail(job, kMissing,
                        "Error - playListInterpretation JSON Found, but exportFileFormat:%d specifically does not take "
                        "a playlist\n",
                        job->format);
        if (list)
            return fail(job, kMissing,
                        "Error - playlist JSON Found, but exportFileFormat:%d specifically does not take a playlist\n",
                        job->format);
        return kTROk;
    }
    if (!method)
        return fail(job, kMissing, "Error finding top level JSON object - key:%s\n", "playlist_interpretation_method");
    if (!list) return fail(job, kMissing, "Error finding top level JSON object - key:%s\n", "playlist");
    job->interpretationMethod = *method;
    job->playList = list;
    return kTROk;
}

// The version of the format's properties: 0, or the failure.
TRStatus readPropertiesVersion(TRExportJob* job) {
    const cJSON* version = member(job->properties, "version");
    if (!version)
        return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kProperties, "version");
    if (isVersionOne(version)) return kTROk;
    // The two messages print alike, since the value already fits 32 bits; only the format
    // specifier differs.
    if (job->format == kTRExportFormatMP4)
        return fail(job, kBreach, "Error - invalid version in %s - version:%d\n", kProperties,
                    static_cast<int>(versionValue(version)));
    return fail(job, kBreach, "Error - invalid version in %s - version:%lld\n", kProperties, versionValue(version));
}

// Serves the two waveform formats and the orientation update, which work on one source file in
// place of a play list. The orientation branch returns early, so the bins and channels below
// concern waveforms only.
TRStatus readSingleSourceProperties(TRExportJob* job) {
    const cJSON* p = job->properties;
    // Points into job->formatName, which must not change while this function runs.
    const char* name = job->formatName.c_str();
    auto required = [&](const char* key) {
        return fail(job, kMissing, "Error - could not find required property:%s in export properties for:%s\n", key,
                    name);
    };
    // Also catches absent properties, which readExportJob lets through for the plain waveform
    // format: member answers null and version is reported missing.
    if (TRStatus s = readPropertiesVersion(job)) return s;
    std::optional<std::string> source = stringMember(p, "single_source_path_name");
    if (!source) return required("single_source_path_name");
    job->sourcePath = *source;

    if (job->format == kTRExportFormatOrientation) {
        std::optional<std::string> orientation = stringMember(p, "orientation");
        if (!orientation) return required("orientation");
        std::optional<int32_t> code = lookup(kOrientations, *orientation);
        if (!code)
            return fail(job, kBreach, "Error - invalid value:%s for property:%s in export properties for:%s\n",
                        orientation->c_str(), "orientation", name);
        job->orientation = *code;
        return kTROk;
    }

    std::optional<int32_t> bins = integerMember(p, "number_of_output_bins");
    if (!bins) return required("number_of_output_bins");
    job->outputBins = *bins;
    if (TRStatus s = checkRange(job, "number_of_output_bins", kProperties, *bins, 1, kTRExportMaxWaveformBins))
        return s;
    // This setting and the next have one accepted value each and may be left out; another string
    // is refused and not ignored.
    if (std::optional<std::string> v = stringMember(p, "output_format"); v && *v != "binary_cache")
        return fail(job, kBreach, "Error - default property:%s in export properties for:%s has invalid value:%s\n",
                    "output_format", name, v->c_str());
    if (std::optional<std::string> v = stringMember(p, "normalize_output"); v && *v != "true")
        return fail(job, kBreach, "Error - default property:%s in export properties for:%s has invalid value:%s\n",
                    "normalize_output", name, v->c_str());
    // A list has to name channels 0 and 1, while other numbers and non-numbers are passed over.
    // [0, 1, 5] is accepted, [0] is refused, and a member that is no array is not looked at.
    if (const cJSON* channels = member(p, "audio_channels"); cJSON_IsArray(channels)) {
        bool left = false, right = false;
        for (const cJSON* c = channels->child; c; c = c->next) {
            if (!cJSON_IsNumber(c)) continue;
            const int64_t channel = truncatedInteger(c->valuedouble);
            // Once found, a channel stays found, so order and repeats do not matter.
            left = left || channel == 0;
            right = right || channel == 1;
        }
        if (!left || !right)
            return fail(job, kBreach, "Error - default property:%s in export properties for:%s has invalid values\n",
                        "audio_channels", name);
    }
    // The test format needs a second path and bin count on top of what the plain waveform format
    // needs.
    if (job->format == kTRExportFormatWaveformTest) {
        std::optional<std::string> jsonPath = stringMember(p, "json_output_text_file_path");
        if (!jsonPath) return required("json_output_text_file_path");
        job->jsonOutputPath = *jsonPath;
        std::optional<int32_t> jsonBins = integerMember(p, "number_of_json_output_bins");
        if (!jsonBins) return required("number_of_json_output_bins");
        job->jsonOutputBins = *jsonBins;
        if (TRStatus s =
                checkRange(job, "number_of_json_output_bins", kProperties, *jsonBins, 1, kTRExportMaxWaveformBins))
            return s;
    }
    return kTROk;
}

// Gathers each non-empty string that names an existing regular file, whatever its key. The loop
// goes along the siblings and the recursion goes down, so nested arrays and objects are covered.
// Strings that name no file, such as a title, drop out through stat, which follows links.
void collectFiles(const cJSON* item, std::vector<std::string>* out) {
    for (; item; item = item->next) {
        if (cJSON_IsString(item) && item->valuestring && *item->valuestring) {
            struct stat st;
            if (::stat(item->valuestring, &st) == 0 && S_ISREG(st.st_mode)) out->push_back(item->valuestring);
        }
        if (item->child) collectFiles(item->child, out);
    }
}

}  // namespace

// An unknown code gives an empty string, not null. The names are literals, so the caller frees
// nothing.
const char* exportFormatName(int32_t format) {
    for (const NamedCode& row : kFormats)
        if (row.code == format) return row.name;
    return "";
}

// Depends on format alone, so the answer counts only after readPreset has set it. A new format is
// taken to render a play list unless it is added here.
bool TRExportJob::rendersPlayList() const {
    return format != kTRExportFormatWaveform && format != kTRExportFormatWaveformTest &&
           format != kTRExportFormatOrientation;
}

// Both path checks below go by this list, so a new kind of output has to be added here to be
// checked.
std::vector<std::string> TRExportJob::outputPaths() const {
    std::vector<std::string> paths;
    if (!exportFilePath.empty()) paths.push_back(exportFilePath);
    for (const TRMediaPlayerExporterCadenceNode& node : cadenceNodes) paths.push_back(node.filePath);
    if (!jsonOutputPath.empty()) paths.push_back(jsonOutputPath);
    // The word null stands for no progress file. An empty progress path does stay in the list, and
    // checkOutputsAreConfined refuses it.
    if (hasProgressFile && progressFilePath != "null") paths.push_back(progressFilePath);
    return paths;
}

std::vector<std::string> TRExportJob::mediaPaths() const {
    std::vector<std::string> paths;
    // Starts at the child because collectFiles also walks the siblings of its argument, which for
    // the play list itself would be other top-level members.
    if (playList && playList->child) collectFiles(playList->child, &paths);
    // Added without a look at the disk, unlike the files of the play list.
    if (!sourcePath.empty()) paths.push_back(sourcePath);
    return paths;
}

// Returns 0 or the first failure, whose message is then in the job. The other fields are only
// partly filled after a failure.
TRStatus readExportJob(const std::string& text, bool verbose, TRExportJob* job) {
    job->verbose = verbose;
    job->document.reset(cJSON_Parse(text.c_str()));
    const cJSON* root = job->document.get();
    // Null for text that is no JSON. An array as root does parse and is refused next, because
    // member finds no version in it.
    if (!root) return fail(job, kMissing, "Error parsing json dump\n");

    // (1) to (6): presence first, the top-level version's value last.
    const cJSON* version = member(root, "version");
    if (!version) return fail(job, kMissing, "Error finding top level JSON object - key:%s\n", "version");
    job->preset = objectMember(root, kPreset);
    if (!job->preset) return fail(job, kMissing, "Error finding top level JSON object - key:%s\n", kPreset);
    std::optional<std::string> path = stringMember(root, "export_file_path");
    const cJSON* set = member(root, kCadenceSet);
    // A set of another type counts as absent, so it does not clash with export_file_path.
    if (!cJSON_IsArray(set)) set = nullptr;
    if (path && set)
        return fail(job, kMissing, "Error - cannot have both of these objects defined: key:%s, key:%s\n",
                    "export_file_path", kCadenceSet);
    job->hasExportFilePath = path.has_value();
    job->exportFilePath = path.value_or(std::string());
    job->hasCadenceSet = set != nullptr;
    // Read before the format is known, so a malformed element refuses the job whatever its format.
    if (set)
        if (TRStatus s = readCadenceSet(job, set)) return s;
    if (std::optional<std::string> progress = stringMember(root, "export_progress_file_path")) {
        job->hasProgressFile = true;
        job->progressFilePath = *progress;
    }
    if (!isVersionOne(version))
        return fail(job, kBreach, "Error - invalid version in top level object - version:%lld\n",
                    versionValue(version));

    // (7) to (13).
    if (TRStatus s = readPreset(job)) return s;
    if (TRStatus s = checkPathRules(job)) return s;
    job->properties = objectMember(job->preset, kProperties);
    // Formats left out here may come without properties. readExportFormatProperties then accepts
    // that, as for single_image_auto_comp_jpeg, or reports version as missing, as for
    // single_source_audio_waveform_data.
    const bool propertiesRequired = job->format == kTRExportFormatMP4 || job->format == kTRExportFormatTessarinMOV ||
                                    job->format == kTRExportFormatWaveformTest ||
                                    job->format == kTRExportFormatAnalysis ||
                                    job->format == kTRExportFormatOrientation;
    if (propertiesRequired && !job->properties)
        return fail(job, kMissing, "Error finding top level JSON object - key:%s\n", kProperties);
    if (TRStatus s = readPresetSettings(job)) return s;
    if (TRStatus s = readPlayListMembers(job)) return s;
    // Only the presence is noted; the entry's content is not looked at.
    job->hasTelemetryEntry = member(job->preset, "telemetry_entry") != nullptr;
    // Formats without a play list are fully read after this call. For the others, kTROk from this
    // function does not yet cover the format properties.
    if (!job->rendersPlayList()) return readExportFormatProperties(job);
    return kTROk;
}

TRStatus readExportFormatProperties(TRExportJob* job) {
    // A second call reads nothing and returns job->failure, the field in which fail stores its
    // code, so no message is written twice.
    if (job->propertiesRead) return job->failure;
    job->propertiesRead = true;
    const cJSON* p = job->properties;
    auto missing = [&](const char* key) {
        return fail(job, kMissing, "Error finding JSON object contained in %s with key:%s\n", kProperties, key);
    };
    switch (job->format) {
        case kTRExportFormatWaveform:
        case kTRExportFormatWaveformTest:
        case kTRExportFormatOrientation:
            return readSingleSourceProperties(job);
        case kTRExportFormatMP4: {
            if (TRStatus s = readPropertiesVersion(job)) return s;
            struct {
                const char* key;
                int32_t* out;
            } numbers[] = {{"video_bit_rate", &job->videoBitRate},
                           {"gop_size", &job->gopSize},
                           {"audio_bit_rate", &job->audioBitRate}};
            // All three must be present before a value is judged, so a missing gop_size is
            // reported ahead of a video bit rate of 0.
            for (auto& n : numbers) {
                std::optional<int32_t> v = integerMember(p, n.key);
                if (!v) return missing(n.key);
                *n.out = *v;
            }
            std::optional<std::string> pixels = stringMember(p, "encoding_pixel_format");
            if (!pixels) return missing("encoding_pixel_format");
            // One value is accepted, so there is nothing to store in the job.
            if (*pixels != "yuv_420p")
                return fail(job, kBreach, "Error - unsupported encoding_pixel_format setting in %s - format:%s\n",
                            kProperties, pixels->c_str());
            std::optional<std::string> preset = stringMember(p, "encoding_preset_video");
            if (!preset) return missing("encoding_preset_video");
            std::optional<int32_t> code = lookup(kPresetsVideo, *preset);
            if (!code)
                return fail(job, kBreach, "Error - unsupported encoding_preset_video setting in %s - preset:%s\n",
                            kProperties, preset->c_str());
            job->presetCode = *code;
            if (TRStatus s = readOptimizedTrimWish(job)) return s;
            // The encoder divides by both.
            if (TRStatus s = checkRange(job, "video_bit_rate", kProperties, job->videoBitRate, 1, 2147483647)) return s;
            return checkRange(job, "gop_size", kProperties, job->gopSize, 1, 2147483647);
        }
        case kTRExportFormatTessarinMOV: {
            if (TRStatus s = readPropertiesVersion(job)) return s;
            std::optional<std::string> encoded = stringMember(p, "encoded_format");
            if (!encoded) return missing("encoded_format");
            if (*encoded != "yuv_422p")
                return fail(job, kBreach, "Error - unsupported encoded_format setting in %s - format:%s\n", kProperties,
                            encoded->c_str());
            std::optional<std::string> quality = stringMember(p, "encoding_quality");
            if (!quality) return missing("encoding_quality");
            std::optional<int32_t> code = lookup(kEncodingQualities, *quality);
            if (!code)
                return fail(job, kBreach, "Error - unsupported encoding_quality setting in %s - quality:%s\n",
                            kProperties, quality->c_str());
            job->encodingQuality = *code;
            return kTROk;
        }
        case kTRExportFormatAutoCompJpeg:
            // Without properties the job keeps the values it has. With them, a member left out
            // gets the value given here, so properties holding only the version yield 0.01, 5000
            // and 0.5.
            if (!p) return kTROk;
            if (TRStatus s = readPropertiesVersion(job)) return s;
            job->backgroundLearningRate = numberMember(p, "background_learning_rate").value_or(0.01);
            job->objectSizeThreshold = integerMember(p, "object_size_threshold").value_or(5000);
            job->overlapFactor = numberMember(p, "overlap_factor").value_or(0.5);
            return kTROk;
        case kTRExportFormatAnalysis: {
            // Kept as text: it is not parsed here, and this format's properties need no version.
            std::optional<std::string> analysis = stringMember(p, "analysis_json");
            if (!analysis) return missing("analysis_json");
            job->analysisJson = *analysis;
            return kTROk;
        }
        // The GIF and the plain single and multiple JPEG formats have no properties to read.
        default:
            return kTROk;
    }
}

TRStatus readOptimizedTrimWish(TRExportJob* job) {
    // Off unless the properties say "true". Absent properties also read as off, since member
    // accepts a null object.
    int32_t trim = 0;
    if (TRStatus s = readSetting(job, job->properties, kProperties, "use_optimized_trim_when_possible", kFlags, &trim))
        return s;
    job->useOptimizedTrim = trim == 1;
    return kTROk;
}

// Refuses an output that is one of the files the job reads. Device and inode are compared in place
// of the text, so another spelling, a symbolic link or a hard link to the medium is recognised.
TRStatus checkOutputsAreNotMedia(TRExportJob* job) {
    std::vector<std::pair<std::string, struct stat>> media;
    for (const std::string& path : job->mediaPaths()) {
        struct stat st;
        // A medium that stat cannot find has no inode to compare and is left out.
        if (::stat(path.c_str(), &st) == 0) media.emplace_back(path, st);
    }
    for (const std::string& out : job->outputPaths()) {
        struct stat st;
        // An output that does not exist yet cannot be one of the media.
        if (::stat(out.c_str(), &st) != 0) continue;
        for (const auto& [path, m] : media)
            if (m.st_dev == st.st_dev && m.st_ino == st.st_ino)
                return fail(job, kBreach, "Error - output path:%s is the medium:%s of this job\n", out.c_str(),
                            path.c_str());
    }
    return kTROk;
}

namespace {

// The path with every link resolved; empty when some part does not exist.
std::string resolved(const std::string& path) {
    // realpath may write up to PATH_MAX bytes into a buffer it is given.
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The prefix must end at a path boundary: /a/exports/x lies in /a/exports, while /a/exports2 does
// not, because the character after the prefix is 2 and not a slash. root must not end in a slash
// itself.
bool inside(const std::string& path, const std::string& root) {
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

// Lets an output through only as a name not yet taken, in a folder that lies in one of the roots.
// Roots that do not resolve are dropped, and if none is left each output is refused. The first
// refused path ends the check.
TRStatus checkOutputsAreConfined(TRExportJob* job, const std::vector<std::string>& roots) {
    std::vector<std::string> real;
    // "/" confines nothing: it is no root.
    for (const std::string& root : roots)
        if (std::string r = resolved(root); !r.empty() && r != "/") real.push_back(r);
    for (const std::string& out : job->outputPaths()) {
        bool dotDot = false;
        // Looks at each part between slashes: /a/../b splits into an empty part, a, .. and b and
        // is refused, while a name such as a..b passes. For the last part min turns npos into the
        // end of the text, so the next start lies beyond it and ends the loop.
        for (size_t start = 0; start <= out.size();) {
            const size_t end = std::min(out.find('/', start), out.size());
            dotDot = dotDot || out.compare(start, end - start, "..") == 0;
            start = end + 1;
        }
        // For a path without a slash this is npos, but such a path already fails the test on its
        // first character. A slash in last place means there is no file name.
        const size_t slash = out.rfind('/');
        if (out.empty() || out[0] != '/' || dotDot || slash + 1 == out.size())
            return fail(job, kBreach, "Error - output path:%s is not a plain absolute file path\n", out.c_str());
        // The folder as its descriptor sees it: what the writer's open must find again.
        const std::string folderText = slash == 0 ? "/" : out.substr(0, slash);
        struct stat seen;
        // An empty result matches no root and so leads to the refusal below.
        const std::string folder = openedFolderPath(folderText, &seen);
        // Inside a root and in none of the user's hidden folders below it.
        bool allowed = false;
        for (const std::string& root : real)
            allowed = allowed || (!folder.empty() && inside(folder, root) && !liesInHiddenFolderBelow(folder, root));
        if (!allowed)
            return fail(job, kBreach, "Error - output path:%s is outside the folders exports are written to\n",
                        out.c_str());
        // A hidden name is no export in any root: in the home it would be a
        // login file such as .bash_login, in ~/.ssh one of the user's keys.
        if (out[slash + 1] == '.')
            return fail(job, kBreach, "Error - output path:%s is a hidden name; exports write none\n", out.c_str());
        // Reached only by a folder that passed, and stored under the path as given together with
        // the stat data seen above. Folders of earlier outputs stay remembered if a later output
        // is refused.
        rememberCheckedExportFolder(folderText, seen);
        struct stat st;
        // lstat does not follow links, so a symbolic link whose target is gone also counts as an
        // existing file.
        if (::lstat(out.c_str(), &st) == 0)
            return fail(job, kBreach, "Error - output path:%s exists; an export does not replace a file\n",
                        out.c_str());
    }
    return kTROk;
}
