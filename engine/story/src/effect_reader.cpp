/*
 * Turns the JSON effect list of one playlist entry into settings on that entry. readEntryEffects
 * checks the version and type of an element and passes it to the reader for its kind. Chain, raw
 * and enumerated effects are first built in local objects and set on the entry as importer user
 * data in the last step, while optical flow calls the entry's setters directly. The chain parser
 * fills a TRMetaData2 in the order its fxorder array gives, then reads the camera block. Failures
 * travel up as false, as a nonzero result or through an error flag, and the messages are printed
 * only when verbose is set. The same chain parser is registered for previews by
 * installEffectReader.
 */
#include "engine/story/effect_reader.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/entries/effects_interface.h"
#include "engine/entries/importer_user_data.h"
#include "engine/playlist/effect_metadata.h"
#include "engine/story/codec_metadata_block.h"
#include "engine/story/edit_list_json.h"
#include "engine/story/edit_list_keys.h"

namespace kz::story {

namespace {

using Chain = TRMetaData2;
using Value = TRMetaData2::AnimatedValue;

// Longest names the effect fields hold.
constexpr size_t kMaxLut3DNameBytes = 255;
// The decoder's effect refuses longer shader texts before compiling them; a document holding one is refused
// while it is read, with the node named, instead of playing without that step.
constexpr size_t kMaxFragmentShaderBytes = 64 * 1024;

// Runs a step that allocates; false when memory runs out, so that the reading ends with the step's own
// message instead of the exception leaving the reader.
template <typename Step>
bool allocated(Step&& step) {
    // Only std::bad_alloc becomes false; any other exception still passes through. Whatever the
    // step had changed before it threw stays changed, so callers let the step write to locals and
    // publish them afterwards.
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The attribute makes the compiler check the arguments against the format string: parameter 2 is
// the format and the variable arguments start at 3.
void effectSay(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));
void effectSay(bool verbose, const char* format, ...) {
    if (!verbose) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// The numbers are what the value fields store. readKeyframedValue writes its defaults as bare
// numbers from these tables (0 for seconds, 1 for linear, 2 for source and 2 for normalized), so a
// renumbered row needs the same change there.
const EnumRow kKeyTimeUnitRows[] = {{"seconds", 0}, {"frames", 1}, {"normalized", 2}};
const EnumRow kInterpolatorRows[] = {
    {"constant", 0}, {"linear", 1}, {"easein", 2}, {"easeout", 3}, {"easeinout", 4}};
const EnumRow kBasisRows[] = {{"playlist_relative", 0}, {"playlist_absolute", 1}, {"source", 2}};
// Serves both lensKavex and srcLens of the camera block.
const EnumRow kLensRows[] = {{"rectilinear", 0}, {"fisheye", 1},   {"viro3black", 2}, {"viro3plusblack", 3},
                             {"viro4", 4},       {"hyperhemi", 5}, {"equirect", 6}};
// Serves the lut and the lutRGB nodes, which both read their name through readLutNode.
const EnumRow kCurveRows[] = {
    {"videoGamma", 0},    {"clarisk", 1},      {"cineon95-685", 2}, {"cineon95-985", 3}, {"linearLight", 4},
    {"customLog", 5},     {"customGamma", 6},  {"customCineon", 7}, {"customCineon985", 8}, {"si2klog", 9},
    {"r-space", 10},      {"dlsr-log", 11},    {"s-log", 12},       {"log-c", 13}};
const EnumRow kColorMatrixRows[] = {
    {"neutral", 0}, {"source", 1}, {"viro3silver", 2}, {"viro3black", 3}, {"custom", 4}};
const EnumRow kMaskRows[] = {{"none", 0},   {"4:3", 1},    {"3:2", 2},   {"16:9", 3},
                             {"1.85:1", 4}, {"2.39:1", 5}, {"custom", 6}};

// The row count is deduced from the array type, so adding a row to a table needs no count to be
// updated elsewhere.
template <size_t N>
EnumTable effectTable(const EnumRow (&rows)[N]) {
    return EnumTable{rows, N};
}

// A number or JSON boolean; none otherwise.
std::optional<bool> truthOf(const cJSON* item) {
    // A missing item and one of another type, such as the string "true", both give no value. Each
    // caller decides what that means: a flip flag keeps its default, while an enable attribute
    // counts as off.
    if (!item) return std::nullopt;
    if (cJSON_IsBool(item)) return cJSON_IsTrue(item) != 0;
    // Any nonzero number is true, so 0.5 and -1 count as true as well as 1.
    if (cJSON_IsNumber(item)) return item->valuedouble != 0.0;
    return std::nullopt;
}

// Clamps before converting, because casting a double beyond the float range is undefined
// behaviour. For example 1e300 becomes the largest float and -1e300 its negative. NaN fails both
// comparisons and stays NaN.
float toFloat(double v) {
    const double limit = std::numeric_limits<float>::max();
    return static_cast<float>(v > limit ? limit : v < -limit ? -limit : v);
}

// Saturates at the ends of the range and drops the fraction toward zero: 2.9 gives 2, -2.9 gives
// -2 and 3e9 gives 2147483647. The tests must come before the cast, which is undefined for NaN and
// for values out of range.
int32_t toInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// An array of exactly `count` numbers.
bool numberArray(const cJSON* item, size_t count, double* out) {
    // The length is compared before anything is written, so out needs room for exactly count
    // numbers and is never overrun.
    if (!item || !cJSON_IsArray(item) || static_cast<size_t>(cJSON_GetArraySize(item)) != count) return false;
    size_t i = 0;
    for (const cJSON* e = item->child; e; e = e->next, ++i) {
        // The elements before this one are already in out. Callers therefore pass a local array
        // and drop it when the result is false.
        if (!cJSON_IsNumber(e)) return false;
        out[i] = e->valuedouble;
    }
    return true;
}

// An absent key is a success that leaves *value as it was, so the caller must have put the default
// there beforehand. A value that is not a string, or a name not in the table, gives false and also
// leaves *value alone.
bool readEnumName(const cJSON* node, const char* key, const EnumTable& table, int32_t* value) {
    const cJSON* item = member(node, key);
    if (!item) return true;
    if (!cJSON_IsString(item) || !item->valuestring) return false;
    std::optional<int32_t> found = table.find(item->valuestring);
    if (!found) return false;
    *value = *found;
    return true;
}

// A lutname that is missing or not a string keeps the curve without an error; only a string that
// the table does not know is reported.
void readLutNode(const cJSON* node, const char* name, bool verbose, bool* error, int32_t* curve, double* custom) {
    const cJSON* lut = member(node, "lutname");
    if (lut && cJSON_IsString(lut)) {
        std::optional<int32_t> found = effectTable(kCurveRows).find(lut->valuestring);
        if (found) {
            *curve = *found;
        } else {
            effectSay(verbose, "Error - parseMetaData2Effect:invalid lutname attribute - %s effectType:kavex_metadata_2\n",
                      name);
            *error = true;
        }
    }
    // Read even after a bad lutname, and whichever curve was chosen.
    if (std::optional<double> v = numberMember(node, "custom")) *custom = *v;
}

// Does not stop at a bad value. The shared flag is only ever set to true, so one pass prints the
// messages for all bad values of the node and the caller tests the flag once at the end.
void readNamedValues(const cJSON* node, bool verbose, bool* error, std::initializer_list<std::pair<const char*, Value*>> values) {
    for (const auto& [key, value] : values) readKeyframedValue(node, key, verbose, error, value);
}

// One uniform setting: the name and `count` components (x, y, z, w), or "value".
bool readUniform(const cJSON* setting, size_t count, std::string* name, double* components) {
    // The name is stored before the components are checked, so on false both outputs may be partly
    // filled and must not be used.
    const cJSON* n = member(setting, "name");
    if (!n || !cJSON_IsString(n) || !n->valuestring) return false;
    *name = n->valuestring;
    static const char* const kComponentKeys[] = {"x", "y", "z", "w"};
    for (size_t i = 0; i < count; ++i) {
        // A single component is read from "value"; with more, the first count letters are used, so
        // a count of 3 needs x, y and z. All of them are required. The key table has four entries,
        // which makes 4 the largest valid count.
        std::optional<double> v = numberMember(setting, count == 1 ? "value" : kComponentKeys[i]);
        if (!v) return false;
        components[i] = *v;
    }
    return true;
}

// Two kinds of failure come back separately: false means that the fx type is unknown, while bad
// attributes set *error and still return true, so a caller has to test both. The effect is added
// to the chain before its attributes are read, which means that a chain with an error holds a
// half-read effect and should not be used.
bool readFxNode(Chain* chain, const std::string& fx, const cJSON* node, const char* name, bool verbose, bool* error) {
    if (fx == "geometry") {
        auto* g = chain->addGeometryFx();
        readNamedValues(node, verbose, error,
                        {{"zoom", &g->zoom}, {"horizontal", &g->horizontal}, {"horizontal2", &g->horizontal2},
                         {"vertical", &g->vertical}, {"rotation", &g->rotation}, {"hzoom", &g->hzoom},
                         {"hdynamic", &g->hdynamic}, {"center", &g->center}});
        // A flag that is neither a number nor a boolean is passed over without an error.
        if (std::optional<bool> f = truthOf(member(node, "flipvertical"))) g->flipVertical = *f;
        if (std::optional<bool> f = truthOf(member(node, "fliphorizontal"))) g->flipHorizontal = *f;
    } else if (fx == "lut") {
        auto* l = chain->addLutFx();
        readLutNode(node, name, verbose, error, &l->curve, &l->custom);
    } else if (fx == "lutRGB") {
        auto* l = chain->addLutRgbFx();
        readLutNode(node, name, verbose, error, &l->curve, &l->custom);
    } else if (fx == "whiteBalance") {
        auto* w = chain->addWhiteBalanceFx();
        readNamedValues(node, verbose, error,
                        {{"temp", &w->temp}, {"tint", &w->tint}, {"red", &w->red}, {"green", &w->green},
                         {"blue", &w->blue}});
    } else if (fx == "exposure") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addExposureFx()->amount);
    } else if (fx == "shadows") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addShadowsFx()->amount);
    } else if (fx == "brightness") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addBrightnessFx()->amount);
    } else if (fx == "vibrance") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addVibranceFx()->amount);
    } else if (fx == "saturation") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addSaturationFx()->amount);
    } else if (fx == "contrast") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addContrastFx()->amount);
    } else if (fx == "colormatrix") {
        auto* m = chain->addColorMatrixFx();
        // A node without colormatrixname keeps the kind the new effect starts with.
        if (!readEnumName(node, "colormatrixname", effectTable(kColorMatrixRows), &m->kind)) {
            effectSay(verbose,
                      "Error - parseMetaData2Effect:invalid colormatrixname attribute - %s effectType:kavex_metadata_2\n",
                      name);
            *error = true;
        }
        // Checked whatever the kind is, so a custom array of the wrong length fails the node even
        // when colormatrixname picks a built-in matrix.
        if (const cJSON* custom = member(node, "custom")) {
            // Read into a local first, so that an array with a bad element does not leave the
            // effect's matrix half replaced.
            double values[12];
            if (numberArray(custom, 12, values)) {
                std::copy(values, values + 12, m->custom.begin());
            } else {
                effectSay(verbose,
                          "Error - parseMetaData2Effect:invalid custom attribute, wrong dimensions - %s "
                          "effectType:kavex_metadata_2\n",
                          name);
                *error = true;
            }
        }
    } else if (fx == "cdl") {
        auto* c = chain->addCdlFx();
        readNamedValues(node, verbose, error,
                        {{"rgain", &c->rgain}, {"ggain", &c->ggain}, {"bgain", &c->bgain}, {"rgamma", &c->rgamma},
                         {"ggamma", &c->ggamma}, {"bgamma", &c->bgamma}, {"rlift", &c->rlift},
                         {"glift", &c->glift}, {"blift", &c->blift}});
    } else if (fx == "lut3d") {
        auto* l = chain->addLut3DFx();
        // A missing or non-string lutname is not an error; the effect is then added without a look
        // name being set.
        const cJSON* lut = member(node, "lutname");
        if (lut && cJSON_IsString(lut)) {
            // The name field holds 255 bytes: a longer name is refused, never cut.
            if (std::string(lut->valuestring).size() > kMaxLut3DNameBytes) {
                effectSay(verbose,
                          "Error - parseMetaData2Effect:invalid lutname attribute - %s effectType:kavex_metadata_2\n",
                          name);
                *error = true;
            } else {
                l->setLookName(lut->valuestring);
            }
        }
    } else if (fx == "sharpen") {
        readKeyframedValue(node, "amount", verbose, error, &chain->addSharpenFx()->amount);
    } else if (fx == "vignette") {
        auto* v = chain->addVignetteFx();
        readNamedValues(node, verbose, error, {{"vignette", &v->vignette}, {"width", &v->width}, {"level", &v->level}});
    } else if (fx == "mask") {
        auto* m = chain->addMaskFx();
        if (!readEnumName(node, "type", effectTable(kMaskRows), &m->maskType)) {
            effectSay(verbose, "Error - parseMetaData2Effect:invalid type attribute - %s effectType:kavex_metadata_2\n",
                      name);
            *error = true;
        }
        // As with the color matrix, the two numbers are checked even when the mask type is not
        // custom. The first is the width and the second the height.
        if (const cJSON* custom = member(node, "custom")) {
            double values[2];
            if (numberArray(custom, 2, values)) {
                m->customWidth = values[0];
                m->customHeight = values[1];
            } else {
                effectSay(verbose,
                          "Error - parseMetaData2Effect:invalid custom attribute, wrong dimensions - %s "
                          "effectType:kavex_metadata_2\n",
                          name);
                *error = true;
            }
        }
    } else if (fx == "shader") {
        // The shader parser adds the effect to the chain itself, so adding one here as well would
        // give the chain two.
        if (parseShaderFxMetaData2(chain, node, name, verbose) != 0) *error = true;
    } else {
        // Nothing has been added to the chain at this point; the caller prints the message, since
        // it has the fx text at hand.
        return false;
    }
    return true;
}

}  // namespace

// Accepts a plain number or an object with "keys" and "values" arrays of equal length. The result
// is built in a local and moved into *value at the very end, so every failure leaves *value as it
// was. An absent key does so too, without setting the error.
void readKeyframedValue(const cJSON* node, const char* key, bool verbose, bool* error, Value* value) {
    const cJSON* item = member(node, key);
    if (!item) return;
    auto cannotAllocate = [&] {
        effectSay(verbose, "Error - parseMetaData2Effect:cannot allocate keyframes - %s effectType:kavex_metadata_2\n",
                  key);
        *error = true;
    };
    if (cJSON_IsNumber(item)) {
        // A constant becomes a curve with one key: 0.8 is stored as key time 0.0 with key value
        // 0.8. Copying *value first keeps any field that is not set here.
        Value single;
        if (!allocated([&] {
                single = *value;
                single.keyTimes = {0.0};
                single.keyValues = {item->valuedouble};
            }))
            return cannotAllocate();
        // These are the defaults the object form uses below as well; the two places must stay
        // equal so that both forms of a value read alike.
        single.keyTimeUnits = 0;
        single.interpolator = 1;
        single.basis = 2;
        single.originTimeUnits = 2;
        single.origin = 0.0;
        *value = std::move(single);
        return;
    }
    if (!cJSON_IsObject(item)) {
        effectSay(verbose, "Error - parseMetaData2Effect:cannot find keys - %s effectType:kavex_metadata_2\n", key);
        *error = true;
        return;
    }
    const cJSON* keys = member(item, "keys");
    const cJSON* values = member(item, "values");
    if (!keys || !values || !cJSON_IsArray(keys) || !cJSON_IsArray(values)) {
        effectSay(verbose, "Error - parseMetaData2Effect:cannot find keys - %s effectType:kavex_metadata_2\n", key);
        *error = true;
        return;
    }
    // Times and values are paired by position, so arrays of different lengths are refused rather
    // than cut to the shorter one.
    if (cJSON_GetArraySize(keys) != cJSON_GetArraySize(values)) {
        effectSay(verbose,
                  "Error - parseMetaData2Effect:keys and values array do not match - %s effectType:kavex_metadata_2\n",
                  key);
        *error = true;
        return;
    }
    Value read;
    // The copy also duplicates the old key arrays, which can run out of memory; they are cleared
    // further down before the new keys go in.
    if (!allocated([&] { read = *value; })) return cannotAllocate();
    bool failed = false;
    // Ties each name to its table, to the field it fills and to its message. The targets point
    // into the local read, so this array must not be used once read has been moved from.
    struct EnumKey {
        const char* name;
        EnumTable table;
        int32_t* target;
        const char* message;
    } enums[] = {
        {"keyTimeUnits", effectTable(kKeyTimeUnitRows), &read.keyTimeUnits,
         "Error - parseMetaData2Effect:invalid keyTimeUnits for - %s effectType:kavex_metadata_2\n"},
        {"interpolator", effectTable(kInterpolatorRows), &read.interpolator,
         "Error - parseMetaData2Effect:invalid interpolator for - %s effectType:kavex_metadata_2\n"},
        {"basis", effectTable(kBasisRows), &read.basis,
         "Error - parseMetaData2Effect:invalid basis for - %s effectType:kavex_metadata_2\n"},
        {"originTimeUnits", effectTable(kKeyTimeUnitRows), &read.originTimeUnits,
         "Error - parseMetaData2Effect:invalid originTimeUnitsNode for - %s effectType:kavex_metadata_2\n"},
    };
    // The defaults have to be set before the loop below, because readEnumName leaves the field
    // alone for an absent key. Without them the settings copied from *value would show through.
    read.keyTimeUnits = 0;
    read.interpolator = 1;
    read.basis = 2;
    read.originTimeUnits = 2;
    read.origin = numberMember(item, "origin").value_or(0.0);
    // Goes on after a bad name, so that all invalid names of this value are reported at once.
    for (EnumKey& e : enums) {
        if (!readEnumName(item, e.name, e.table, e.target)) {
            effectSay(verbose, e.message, key);
            failed = true;
        }
    }
    read.keyTimes.clear();
    read.keyValues.clear();
    const size_t count = static_cast<size_t>(cJSON_GetArraySize(keys));
    // Reserving the full count here keeps the push_back calls below from allocating, so running
    // out of memory can only happen inside this guarded step.
    if (!allocated([&] {
            read.keyTimes.reserve(count);
            read.keyValues.reserve(count);
        }))
        return cannotAllocate();
    int index = 0;
    // Follows the sibling links of both lists in step, since fetching cJSON elements by index
    // walks from the start each time. Keys are kept in document order. Two empty arrays are
    // accepted and give a value without keys.
    for (const cJSON *k = keys->child, *v = values->child; k && v; k = k->next, v = v->next, ++index) {
        if (!cJSON_IsNumber(k) || !cJSON_IsNumber(v)) {
            effectSay(verbose, "Error accessing data element:%d for %s effectType:kavex_metadata_2\n", index, key);
            failed = true;
            break;
        }
        read.keyTimes.push_back(k->valuedouble);
        read.keyValues.push_back(v->valuedouble);
    }
    // A separate flag is needed because *error may already be true from an earlier value of the
    // same node, which says nothing about this one.
    if (failed) {
        *error = true;
        return;
    }
    *value = std::move(read);
}

// Returns 0 on success and 1 on any error, but reads to the end either way, so that one run
// reports every bad part. Settings that were read correctly are stored in the shader even when the
// result is 1.
uint32_t parseShaderFxMetaData2(Chain* chain, const cJSON* node, const char* name, bool verbose) {
    if (!chain) return 1;
    auto* shader = chain->addShaderFx();
    bool error = false;
    const cJSON* text = member(node, "fragmentShader");
    // The limit counts bytes, not characters, and a text of exactly 65536 bytes still passes.
    if (!text || !cJSON_IsString(text) || std::string(text->valuestring).size() > kMaxFragmentShaderBytes) {
        effectSay(verbose, "Error - parseShaderFxMetaData2 type attribute - %s effectType:kavex_metadata_2\n", name);
        error = true;
    } else {
        shader->fragmentShader = text->valuestring;
    }
    // The position in this list drives both the component count and the switch below, so a new key
    // must be matched in both.
    static const char* const kUniformKeys[] = {"uniforms1f", "uniforms1i", "uniforms2f", "uniforms3f", "uniforms4f"};
    for (int kind = 0; kind < 5; ++kind) {
        const cJSON* list = member(node, kUniformKeys[kind]);
        // A missing list, or one that is not an array, is skipped without an error.
        if (!list || !cJSON_IsArray(list)) continue;
        // Kinds 0 and 1 hold one number per setting; from kind 2 on the index equals the count, so
        // uniforms3f at index 3 reads three components.
        const size_t count = kind < 2 ? 1 : static_cast<size_t>(kind);
        for (const cJSON* setting = list->child; setting; setting = setting->next) {
            std::string uniform;
            double c[4] = {};
            // The name and components are new locals for each setting, so nothing from a failed
            // setting reaches the next one.
            if (!readUniform(setting, count, &uniform, c)) {
                effectSay(verbose, "Error - parseShaderFxMetaData2 type attribute - %s effectType:kavex_metadata_2\n",
                          name);
                error = true;
                continue;
            }
            switch (kind) {
            // A name that appears twice in the same list keeps its last setting. The same name may
            // also stand in lists of different kinds, as each kind has its own container.
            case 0: shader->uniforms1f[uniform] = toFloat(c[0]); break;
            case 1: shader->uniforms1i[uniform] = toInt32(c[0]); break;
            // Numbers outside the target type's range are clamped by toFloat and toInt32 instead
            // of being refused.
            case 2: shader->uniforms2f[uniform] = {toFloat(c[0]), toFloat(c[1])}; break;
            case 3: shader->uniforms3f[uniform] = {toFloat(c[0]), toFloat(c[1]), toFloat(c[2])}; break;
            default: shader->uniforms4f[uniform] = {toFloat(c[0]), toFloat(c[1]), toFloat(c[2]), toFloat(c[3])};
            }
        }
    }
    return error ? 1 : 0;
}

// Works on locals and stores them in the chain only when everything was read without an error, so
// on a result of 1 the chain's camera and source matrix are unchanged.
uint32_t parseCameraMetaData2(Chain* chain, const cJSON* camera, bool verbose) {
    if (!chain) return 1;
    TRMetaData2::CameraInfo info;
    // Default for a camera without sourceColorMatrix: read as three rows of four, it is the
    // identity with a zero last column.
    std::array<double, 12> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    bool error = false;
    if (std::optional<bool> f = truthOf(member(camera, "fill"))) info.fill = *f;
    if (std::optional<bool> f = truthOf(member(camera, "spherical"))) info.spherical = *f;
    if (std::optional<double> crop = numberMember(camera, "sensorCrop")) info.sensorCrop = *crop;
    if (!readEnumName(camera, "lensKavex", effectTable(kLensRows), &info.lensKavex)) {
        // Fetched only for the message; without a text value the message shows an empty name.
        std::optional<std::string> text = stringMember(camera, "lensKavex");
        effectSay(verbose, "Error - parseCameraMetaData2 lensKavex attribute - %s effectType:kavex_metadata_2\n",
                  text ? text->c_str() : "");
        error = true;
    }
    if (!readEnumName(camera, "srcLens", effectTable(kLensRows), &info.srcLens)) {
        std::optional<std::string> text = stringMember(camera, "srcLens");
        effectSay(verbose, "Error - parseCameraMetaData2 srcLens attribute - %s effectType:kavex_metadata_2\n",
                  text ? text->c_str() : "");
        error = true;
    }
    if (const cJSON* m = member(camera, "sourceColorMatrix")) {
        // A bad element may leave part of the new numbers in matrix, but the error return below
        // comes before matrix is stored.
        if (!numberArray(m, 12, matrix.data())) {
            effectSay(verbose,
                      "Error - parseCameraMetaData2 sourceColorMatrix attribute, wrong dimensions  "
                      "effectType:kavex_metadata_2\n");
            error = true;
        }
    }
    if (error) return 1;
    // Has to run after the matrix is final and before info is copied, so that the flag in the
    // stored camera belongs to the matrix stored beside it.
    info.updateMatrixFlag(matrix);
    chain->camera = info;
    chain->sourceMatrix = matrix;
    return 0;
}

// Returns 0 on success and 1 on failure. The chain follows the fxorder array, not the order of the
// nodes in the object: a node not named there is ignored, and an enabled node named twice is added
// twice. After a failure the chain keeps the nodes read so far, so the caller should discard it.
uint32_t parseMetaData2Effect(Chain* chain, const cJSON* effect, bool verbose) {
    if (!chain) return 1;
    const cJSON* order = member(effect, "fxorder");
    if (!order || !cJSON_IsArray(order)) {
        effectSay(verbose, "Error - parseMetaData2Effect:cannot find fxorder attribute\n");
        return 1;
    }
    // Counts elements only for the message about an entry that is not a name.
    int position = 0;
    for (const cJSON* item = order->child; item; item = item->next, ++position) {
        if (!cJSON_IsString(item) || !item->valuestring) {
            effectSay(verbose, "Error - parseMetaData2Effect:fxorder element %d is not a node name\n", position);
            return 1;
        }
        const char* name = item->valuestring;
        const cJSON* node = member(effect, name);
        if (!node || !cJSON_IsObject(node)) {
            effectSay(verbose, "Error - parseMetaData2Effect:cannot find fx node '%s'\n", name);
            return 1;
        }
        // Tested before enable, so a node that is switched off still needs a string fx attribute.
        const cJSON* fx = member(node, "fx");
        if (!fx || !cJSON_IsString(fx)) {
            effectSay(verbose, "Error - parseMetaData2Effect:fx node '%s' has no fx attribute\n", name);
            return 1;
        }
        const cJSON* enable = member(node, "enable");
        if (!enable) {
            // Stored documents rely on this ending the chain with success.
            effectSay(verbose, "Error - parseMetaData2Effect:cannot find enable - %s effectType:kavex_metadata_2\n",
                      name);
            // Nodes already read stay in the chain; the later nodes and the camera block are not
            // read.
            return 0;
        }
        // Off for false, for 0 and for any value that is neither a number nor a boolean. The fx
        // type and attributes of such a node are not looked at, so errors in them go unnoticed
        // until it is enabled.
        if (!truthOf(enable).value_or(false)) continue;
        bool error = false;
        if (!readFxNode(chain, fx->valuestring, node, name, verbose, &error)) {
            effectSay(verbose, "Error - parseMetaData2Effect:fx node '%s' has invalid fx type attribute '%s'\n", name,
                      fx->valuestring);
            return 1;
        }
        // Tested once the whole node has been read, so its messages are complete before the chain
        // is given up.
        if (error) return 1;
    }
    // The camera is read after all nodes, and its result becomes the result of the whole chain.
    if (const cJSON* camera = member(effect, "camera")) return parseCameraMetaData2(chain, camera, verbose);
    return 0;
}

namespace {

// Ignores the caller's verbosity flag and always prints the messages. The unnamed parameter is
// there to match the parser signature.
uint32_t parseForPreview(TRMetaData2* chain, const cJSON* effect, bool) {
    return parseMetaData2Effect(chain, effect, true);
}

// Sets the reader's user data on the entry, which keeps its own copy.
bool setUserDataOnEntry(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry,
                        TRMediaPlayerImporterUserDataTRHD* userData, const char* effectType, const EntrySite& s, int k,
                        bool verbose) {
    // The pointer is only lent for this call: the callers own the object through a unique_ptr,
    // which frees it when they return, whether or not the entry accepted it.
    if (entry->setImporterUserData(userData) != kTROk) {
        effectSay(verbose,
                  "Error setting importer user data into video entry for %s%d entryIndex:%d effectIndex:%d "
                  "effectType:%s\n",
                  s.context, s.track, s.entry, k, effectType);
        return false;
    }
    return true;
}

// Creation can fail by an exception or by a null result; the callers bring both cases here.
void cannotCreateUserData(const char* effectType, const EntrySite& s, int k, bool verbose) {
    effectSay(verbose,
              "Error creating TRMediaPlayerImporterUserDataTRHD object for %s%d entryIndex:%d effectIndex:%d "
              "effectType:%s\n",
              s.context, s.track, s.entry, k, effectType);
}

bool readChainEffect(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effect,
                     const EntrySite& s, int k, bool verbose) {
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> userData;
    std::unique_ptr<TRMetaData2> chain;
    // The null test stands after the guarded step because create can also return null without
    // throwing.
    if (!allocated([&] {
            userData = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
            chain = std::make_unique<TRMetaData2>();
        }) ||
        !userData) {
        cannotCreateUserData("kavex_metadata_2", s, k, verbose);
        return false;
    }
    // Parsing is finished before the entry is touched, so a document that is refused leaves the
    // entry's user data alone.
    if (parseMetaData2Effect(chain.get(), effect, verbose) != 0) {
        effectSay(verbose, "Error parsing effect chain for %s%d entryIndex:%d effectIndex:%d effectType:kavex_metadata_2\n",
                  s.context, s.track, s.entry, k);
        return false;
    }
    // Ownership of the chain passes to the user data here; the local pointer is empty afterwards.
    // This must come before the user data is set on the entry, or the entry would receive it
    // without the chain.
    userData->setChain(std::move(chain));
    return setUserDataOnEntry(entry, userData.get(), "kavex_metadata_2", s, k, verbose);
}

bool readRawEffect(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effect, const EntrySite& s,
                   int k, bool verbose) {
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> userData;
    if (!allocated([&] {
            userData = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
        }) ||
        !userData) {
        cannotCreateUserData("kavex_tessarin_metadata_raw", s, k, verbose);
        return false;
    }
    const cJSON* data = member(effect, "data");
    if (!data || !cJSON_IsArray(data)) {
        effectSay(verbose, "Error finding JSON object contained in %s%d entryIndex:%d effectIndex:%d with key:%s\n",
                  s.context, s.track, s.entry, k, "data");
        return false;
    }
    // The bytes go straight into the user data's buffer, one per element.
    const int size = cJSON_GetArraySize(data);
    uint8_t* buffer = nullptr;
    // An empty array is valid: nothing is reserved and the user data is set without bytes. The
    // buffer then stays null, which the loop below never touches because there is no element to
    // visit.
    if (size > 0) {
        // The space must be reserved before the writable pointer is asked for, as the loop writes
        // size bytes through it.
        if (userData->reserve(static_cast<uint64_t>(size)) != kTROk) {
            effectSay(verbose,
                      "Error allocating buffer of size:%d for %s%d entryIndex:%d effectIndex:%d "
                      "effectType:kavex_tessarin_metadata_raw\n",
                      size, s.context, s.track, s.entry, k);
            return false;
        }
        buffer = userData->getWritableData();
        if (!buffer) {
            effectSay(verbose,
                      "Error accessing buffer of data for %s%d entryIndex:%d effectIndex:%d "
                      "effectType:kavex_tessarin_metadata_raw\n",
                      s.context, s.track, s.entry, k);
            return false;
        }
    }
    int index = 0;
    for (const cJSON* e = data->child; e && index < size; e = e->next, ++index) {
        // Infinity and NaN have to be refused here: fmod would turn them into NaN, and casting
        // that to a byte is undefined. Returning now drops the partly filled buffer with the user
        // data.
        if (!cJSON_IsNumber(e) || !std::isfinite(e->valuedouble)) {
            effectSay(verbose,
                      "Error accessing data element:%d for %s%d entryIndex:%d effectIndex:%d "
                      "effectType:kavex_tessarin_metadata_raw\n",
                      index, s.context, s.track, s.entry, k);
            return false;
        }
        // The low 8 bits of the integer value.
        double low = std::fmod(std::trunc(e->valuedouble), 256.0);
        // fmod keeps the sign of its first argument, so negative numbers are shifted up. For
        // example -1 becomes 255, while 300 gives 44 and 7.9 gives 7.
        if (low < 0) low += 256.0;
        buffer[index] = static_cast<uint8_t>(low);
    }
    return setUserDataOnEntry(entry, userData.get(), "kavex_tessarin_metadata_raw", s, k, verbose);
}

// Builds a byte block from the optional flip list and look name, then creates the user data from
// it. Both members may be absent; the block is then still built and set.
bool readEnumeratedEffect(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effect,
                          const EntrySite& s, int k, bool verbose) {
    std::vector<uint8_t> block;
    if (!allocated([&] { block.reserve(kEnumeratedBlockStartBytes); })) {
        effectSay(verbose,
                  "Error creating memory TRMediaPlayerImporterUserDataTRHD object for %s%d entryIndex:%d "
                  "effectIndex:%d effectType:kavex_tessarin_metadata_enumerated\n",
                  s.context, s.track, s.entry, k);
        return false;
    }
    // The optional keeps a missing flip list apart from a list whose flags come out as zero.
    std::optional<uint32_t> flip;
    if (const cJSON* list = member(effect, "flip")) {
        // A value that is not an array counts as 0 elements, so the range test below refuses it
        // together with an empty list.
        const int count = cJSON_IsArray(list) ? cJSON_GetArraySize(list) : 0;
        // Two bits per channel in one 32-bit word.
        if (count < 1 || count > 16) {
            effectSay(verbose,
                      "Error  JSON object contained in %s%d entryIndex:%d effectIndex:%d with key:%s has improper "
                      "number of array elements\n",
                      s.context, s.track, s.entry, k, "flip");
            return false;
        }
        std::vector<int32_t> modes;
        for (const cJSON* e = list->child; e; e = e->next) {
            if (!cJSON_IsString(e)) {
                effectSay(verbose,
                          "Error - object contained in %s%d entryIndex:%d effectIndex:%d with key:%s must have a "
                          "value that is a string\n",
                          s.context, s.track, s.entry, k, "flip");
                return false;
            }
            // An unknown mode name counts as mode 0 rather than failing. It still takes its place
            // in the list, so the modes after it stay with their own channels.
            modes.push_back(kFlipModes.find(e->valuestring).value_or(0));
        }
        flip = flipFlags(modes);
    }
    bool look = false;
    if (std::optional<std::string> name = stringMember(effect, "look")) {
        // Unlike an unknown flip mode, an unknown look refuses the whole effect.
        if (*name != "ClariskLook") {
            effectSay(verbose,
                      "Error unsupported look type:%s for %s%d entryIndex:%d effectIndex:%d "
                      "effectType:kavex_tessarin_metadata_enumerated\n",
                      name->c_str(), s.context, s.track, s.entry, k);
            return false;
        }
        look = true;
    }
    if (!allocated([&] { appendEnumeratedMetadata(&block, flip, look); })) {
        effectSay(verbose,
                  "Error allocating memory during TR metadata processing for %s%d entryIndex:%d effectIndex:%d "
                  "effectType:kavex_tessarin_metadata_enumerated\n",
                  s.context, s.track, s.entry, k);
        return false;
    }
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> userData;
    // block was declared at the top and lives until this method returns, so the pointer handed
    // over is valid for the whole call and for the setting that follows.
    if (!allocated([&] { userData = TRMediaPlayerImporterUserDataTRHD::createFromData(block.data(), block.size()); }) ||
        !userData) {
        cannotCreateUserData("kavex_tessarin_metadata_enumerated", s, k, verbose);
        return false;
    }
    return setUserDataOnEntry(entry, userData.get(), "kavex_tessarin_metadata_enumerated", s, k, verbose);
}

// Needs no user data, since the settings go straight to the entry. There is no rollback: after a
// failure, optical flow stays engaged and the numbers set before it remain.
bool readOpticalFlowEffect(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effect,
                           const EntrySite& s, int k, bool verbose) {
    if (entry->setEngageKronos(true) != kTROk) {
        effectSay(verbose, "Error engaging optical flow on %s%d entryIndex:%d effectIndex:%dn", s.context, s.track,
                  s.entry, k);
        return false;
    }
    using Setter = TRStatus (TRMediaPlayerPlayListEntryVisualEffectsInterface::*)(double);
    // Pairs each JSON key with the setter it feeds; another number whose setter takes a double
    // needs only a new row. The setters run in this order.
    const std::pair<const char*, Setter> numbers[] = {
        {"scale", &TRMediaPlayerPlayListEntryVisualEffectsInterface::setKronosScale},
        {"strength", &TRMediaPlayerPlayListEntryVisualEffectsInterface::setKronosStrength},
        {"shutter_time", &TRMediaPlayerPlayListEntryVisualEffectsInterface::setKronosShutterTime},
        {"shutter_samples", &TRMediaPlayerPlayListEntryVisualEffectsInterface::setKronosShutterSamples},
    };
    for (const auto& [key, setter] : numbers) {
        std::optional<double> v = numberMember(effect, key);
        // The test of v comes first so that an absent key skips the setter and leaves the entry's
        // present setting.
        if (v && (entry->*setter)(*v) != kTROk) {
            effectSay(verbose, "Error setting optical flow %s:%f on %s%d entryIndex:%d effectIndex:%dn", key, *v,
                      s.context, s.track, s.entry, k);
            return false;
        }
    }
    std::string text;
    // Three outcomes matter: absent keeps the entry's setting, invalid fails the effect, and for
    // the remaining state the text filled in by flagMember decides, with "true" turning it on and
    // anything else turning it off.
    switch (flagMember(effect, "auto_shutter_time", &text)) {
    case FlagState::Absent: break;
    case FlagState::Invalid:
        effectSay(verbose, "Error accessing optical flow %s on %s%d entryIndex:%d effectIndex:%dn",
                  "auto_shutter_time", s.context, s.track, s.entry, k);
        return false;
    default:
        if (entry->setKronosAutoShutterTime(text == "true") != kTROk) {
            effectSay(verbose, "Error setting optical flow %s on %s%d entryIndex:%d effectIndex:%dn",
                      "auto_shutter_time", s.context, s.track, s.entry, k);
            return false;
        }
    }
    return true;
}

}  // namespace

// Needed only by the preview path; readEntryEffects calls the chain parser directly and works
// without this registration.
void installEffectReader() { registerMetaData2Parser(&parseForPreview); }

bool readEntryEffects(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effects,
                      const EntrySite& s, bool verbose) {
    if (!entry) return false;
    // Optical flow is switched off before the list is read, so an entry whose list has no such
    // effect does not keep it from an earlier reading. readOpticalFlowEffect turns it on again.
    entry->setEngageKronos(false);
    // An entry without effects is normal, and a value that is not an array is treated the same
    // way: success with nothing applied.
    if (!effects || !cJSON_IsArray(effects)) return true;
    // Counts every element, skipped ones included, so the effectIndex in a message is the position
    // in the document, starting at 0.
    int k = 0;
    for (const cJSON* effect = effects->child; effect; effect = effect->next, ++k) {
        if (!cJSON_IsObject(effect)) {
            effectSay(verbose, "Error - could not access effect %d of %s%d entryIndex:%d\n", k, s.context, s.track,
                      s.entry);
            return false;
        }
        int version = 0;
        // The version is tested before the type, so even an effect of a type that would be skipped
        // must carry a valid version.
        switch (checkVersion(effect, &version)) {
        case VersionCheck::Missing:
            effectSay(verbose, "Error finding JSON object contained in %s%d entryIndex:%d effectIndex:%d with key:%s\n",
                      s.context, s.track, s.entry, k, "version");
            return false;
        case VersionCheck::Wrong:
            effectSay(verbose, "Error - invalid version in %s%d entryIndex:%d effectIndex:%d - version:%d\n",
                      s.context, s.track, s.entry, k, version);
            return false;
        case VersionCheck::Ok: break;
        }
        const cJSON* type = member(effect, "type");
        if (!type) {
            effectSay(verbose, "Error finding JSON object contained in %s%d entryIndex:%d effectIndex:%d with key:%s\n",
                      s.context, s.track, s.entry, k, "type");
            return false;
        }
        if (!cJSON_IsString(type)) {
            effectSay(verbose,
                      "Error - JSON object contained in %s%d entryIndex:%d effectIndex:%d with key:%s must have a "
                      "string as the value\n",
                      s.context, s.track, s.entry, k, "type");
            return false;
        }
        std::optional<int32_t> kind = kEffectTypes.find(type->valuestring);
        if (!kind) continue;  // effects of other writers
        // Starts as true so that a kind without a case below counts as handled.
        bool ok = true;
        switch (static_cast<EffectType>(*kind)) {
        case EffectType::Metadata2: ok = readChainEffect(entry, effect, s, k, verbose); break;
        case EffectType::TessarinRaw: ok = readRawEffect(entry, effect, s, k, verbose); break;
        case EffectType::TessarinEnumerated: ok = readEnumeratedEffect(entry, effect, s, k, verbose); break;
        case EffectType::OpticalFlow: ok = readOpticalFlowEffect(entry, effect, s, k, verbose); break;
        }
        // The first failure ends the reading. Effects before it stay applied to the entry, so
        // false does not mean that the entry is unchanged.
        if (!ok) return false;
    }
    return true;
}

}  // namespace kz::story
