#include "app-desktop/shareservice/transcode_rules.h"

#include <cjson/cJSON.h>
#include <algorithm>
#include <climits>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {

int opCode(const std::string& token) {
    static const char* const kOps[] = {"<", "<=", "=", ">", ">="};
    for (int i = 0; i < 5; ++i)
        if (token == kOps[i])
            return i;
    return kOpNone;
}

template <typename T>
bool compareWith(int op, T a, T b) {
    switch (op) {
        case kOpLess:
            return a < b;
        case kOpLessEqual:
            return a <= b;
        case kOpEqual:
            return a == b;
        case kOpGreater:
            return a > b;
        case kOpGreaterEqual:
            return a >= b;
        default:
            return false;
    }
}

template <typename T>
bool matchValue(const TranscodeCompareMatch& c, T value, T low, T high) {
    if (c.op1 == kOpNone)
        return false;
    if (!c.isRange)
        return compareWith(c.op1, value, low);
    return compareWith(c.op1, low, value) && compareWith(c.op2, value, high);
}

}  // namespace

int TranscodeCompareMatch::set(const std::string& text) {
    static const char* fn = "TranscodeCompareMatch::set";
    if (text == "any") {
        isAny = isSet = true;
        return 0;
    }
    std::istringstream in(text);
    std::string first, second;
    in >> first >> second;
    isFloat = text.find('.') != std::string::npos;
    auto store = [&](const std::string& token, int32_t* i, float* f) {
        if (isFloat)
            *f = static_cast<float>(std::atof(token.c_str()));
        else
            *i = std::atoi(token.c_str());
    };
    if (opCode(first) != kOpNone) {
        op1 = opCode(first);
        store(second, &intLow, &floatLow);
        isSet = true;
        return 0;
    }
    isRange = true;
    op1 = opCode(second);
    if (op1 != kOpLess && op1 != kOpLessEqual) {
        KX_LOG_ERROR("%s: invalid rule match %s\n", fn, text.c_str());
        op1 = op2 = kOpNone;
        return -1;
    }
    std::string name, secondOp, high;
    in >> name >> secondOp >> high;
    op2 = opCode(secondOp);
    if (op2 != kOpLess && op2 != kOpLessEqual) {
        KX_LOG_ERROR("%s: invalid rule match %s\n", fn, text.c_str());
        op2 = kOpNone;
        return -1;
    }
    store(first, &intLow, &floatLow);
    store(high, &intHigh, &floatHigh);
    if (isFloat ? floatLow > floatHigh : intLow > intHigh) {
        KX_LOG_ERROR("%s: invalid rule match %s\n", fn, text.c_str());
        op1 = op2 = kOpNone;
        return -1;
    }
    isSet = true;
    return 0;
}

bool matchInt(const TranscodeCompareMatch& c, int value) {
    if (c.isAny)
        return true;
    if (c.isFloat)
        return false;
    return matchValue<int>(c, value, c.intLow, c.intHigh);
}

bool matchFloat(const TranscodeCompareMatch& c, float value) {
    if (c.isAny)
        return true;
    if (!c.isFloat)
        return false;
    return matchValue<float>(c, value, c.floatLow, c.floatHigh);
}

namespace {

const char* kParseRule = "TranscodeMatchRule::parseRule";

const cJSON* member(const cJSON* object, const char* key) { return cJSON_GetObjectItemCaseSensitive(object, key); }

// The string value of key, or null when it is absent or no string.
const char* stringOf(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// "source" gives -1, anything else its leading digits (times scale), read as
// atoi reads them. The rules come from the cloud: a number past the 32-bit
// range, before or after scaling, stands at the range's end instead of wrapping.
int32_t numberOrSource(const char* text, int32_t scale = 1) {
    if (!text)
        return 0;
    if (std::strcmp(text, "source") == 0)
        return -1;
    const auto clamp = [](long long v) {
        return std::min<long long>(std::max<long long>(v, INT32_MIN), INT32_MAX);
    };
    return int32_t(clamp(clamp(std::strtoll(text, nullptr, 10)) * scale));
}

void readNumber(const cJSON* object, const char* key, int32_t* out, int32_t scale = 1) {
    if (const char* text = stringOf(object, key))
        *out = numberOrSource(text, scale);
}

std::string unformatted(const cJSON* item) {
    std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(item), cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

int sizingPolicy(const char* text) {
    if (std::strcmp(text, "shrink_to_fit") == 0)
        return 0;
    if (std::strcmp(text, "resize_to_limit") == 0)
        return 1;
    return -1;
}

// The index of text in names, or -1.
int indexIn(const char* text, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (std::strcmp(text, n) == 0)
            return i;
        ++i;
    }
    return -1;
}

// The preset's "action": its index in names, the default kept when it is
// missing; -1 for another text (the rule is dropped).
// kind names the preset in the log ("video", "audio", "Image").
int readAction(const cJSON* object, std::initializer_list<const char*> names, int32_t* out, const char* kind) {
    const char* action = stringOf(object, "action");
    if (!action) {
        KX_LOG_WARNING("%s: %saction missing\n", kParseRule, std::strcmp(kind, "Image") == 0 ? "Image " : "");
        return 0;
    }
    const int code = indexIn(action, names);
    if (code < 0) {
        KX_LOG_ERROR("%s: %s action invalid '%s'\n", kParseRule, kind, action);
        return -1;
    }
    *out = code;
    return 0;
}

// "sizing_policy", when present: a known one stored, another logged.
void readSizingPolicy(const cJSON* object, int32_t* out, const char* kind) {
    if (const char* policy = stringOf(object, "sizing_policy")) {
        if (sizingPolicy(policy) >= 0)
            *out = sizingPolicy(policy);
        else
            KX_LOG_ERROR("%s: %s sizing_policy invalid '%s'\n", kParseRule, kind, policy);
    }
}

int parseVideo(const cJSON* video, TranscodeMatchRule* r) {
    if (!cJSON_IsObject(video)) {
        KX_LOG_ERROR("%s: video not an object\n", kParseRule);
        return -1;
    }
    if (readAction(video, {"transcode", "passthru", "remove", "extract_image"}, &r->videoAction, "video") != 0)
        return -1;
    if (const char* codec = stringOf(video, "codec")) {
        if (std::strcmp(codec, "H.264") == 0)
            r->videoCodec = 0;
        else
            KX_LOG_ERROR("%s: video codec invalid '%s'\n", kParseRule, codec);
    }
    readNumber(video, "bitrate", &r->videoBitrate, 1000);
    readNumber(video, "width", &r->videoWidth);
    readNumber(video, "height", &r->videoHeight);
    const cJSON* rate = member(video, "frame_rate");
    if (!rate) {
        KX_LOG_INFO("%s: No framerate obj\n", kParseRule);
    } else if (!cJSON_IsObject(rate)) {
        KX_LOG_ERROR("%s: framerate not an object\n", kParseRule);
        return -1;
    } else {
        if (const char* n = stringOf(rate, "numerator"))
            r->frameRateNumerator = std::strcmp(n, "source") == 0 ? 0 : std::atoi(n);
        else
            KX_LOG_ERROR("%s: framerate numerator missing\n", kParseRule);
        if (const char* d = stringOf(rate, "denominator")) {
            r->frameRateDenominator = std::strcmp(d, "source") == 0 ? 1 : std::atoi(d);
        } else {
            KX_LOG_ERROR("%s: framerate denominator missing\n", kParseRule);
            r->frameRateDenominator = 1;
        }
    }
    readSizingPolicy(video, &r->videoSizingPolicy, "video");
    if (const cJSON* options = member(video, "codec_options"))
        r->videoCodecOptions = unformatted(options);
    return 0;
}

int parseAudio(const cJSON* audio, TranscodeMatchRule* r) {
    if (!cJSON_IsObject(audio)) {
        KX_LOG_ERROR("%s: audio not an object\n", kParseRule);
        return -1;
    }
    if (readAction(audio, {"transcode", "passthru", "remove"}, &r->audioAction, "audio") != 0)
        return -1;
    if (const char* codec = stringOf(audio, "codec")) {
        const int code = indexIn(codec, {"AAC", "MP3"});
        if (code >= 0)
            r->audioCodec = code;
        else
            KX_LOG_ERROR("%s: audio codec invalid '%s'\n", kParseRule, codec);
    }
    readNumber(audio, "sample_rate", &r->audioSampleRate);
    readNumber(audio, "bitrate", &r->audioBitrate, 1000);
    readNumber(audio, "channels", &r->audioChannels);
    if (const cJSON* options = member(audio, "codec_options"))
        r->audioCodecOptions = unformatted(options);
    return 0;
}

int parseImage(const cJSON* image, TranscodeMatchRule* r) {
    if (!cJSON_IsObject(image)) {
        KX_LOG_ERROR("%s: image not an object\n", kParseRule);
        return -1;
    }
    if (readAction(image, {"transcode", "passthru", "remove"}, &r->imageAction, "Image") != 0)
        return -1;
    readNumber(image, "width", &r->imageWidth);
    readNumber(image, "height", &r->imageHeight);
    readSizingPolicy(image, &r->imageSizingPolicy, "Image");
    if (const cJSON* options = member(image, "codec_options"))
        r->imageCodecOptions = unformatted(options);
    return 0;
}

int parseCriteria(const cJSON* criteria, TranscodeMatchRule* r) {
    const cJSON* types = member(criteria, "media_types");
    if (!types) {
        KX_LOG_ERROR("%s: No media_types\n", kParseRule);
        return -1;
    }
    if (!cJSON_IsArray(types)) {
        KX_LOG_ERROR("%s: media_types array not an array\n", kParseRule);
        return -1;
    }
    int index = 0;
    for (const cJSON* t = types->child; t; t = t->next, ++index) {
        if (cJSON_IsNull(t))
            continue;
        if (!cJSON_IsString(t)) {
            KX_LOG_ERROR("%s: media_types item not a string %d\n", kParseRule, index);
            continue;
        }
        const int code = indexIn(t->valuestring, {"video", "photo", "burst", "timelapse"});
        if (code < 0)
            KX_LOG_ERROR("%s: media_types item not a valid string %d\n", kParseRule, index);
        else
            r->mediaTypes.push_back(code);
    }
    const struct {
        const char* key;
        TranscodeCompareMatch* criterion;
    } kCriteria[] = {{"v_res", &r->vRes},
                     {"aspect_ratio", &r->aspectRatio},
                     {"bitrate", &r->bitrate},
                     {"fps", &r->fps},
                     {"number_of_items", &r->numberOfItems}};
    // A criterion that does not parse stays absent.
    for (const auto& c : kCriteria)
        if (const char* text = stringOf(criteria, c.key))
            c.criterion->set(text);
    return 0;
}

int parsePreset(const cJSON* preset, TranscodeMatchRule* r) {
    const char* derivative = stringOf(preset, "derivative_type");
    if (!derivative) {
        KX_LOG_ERROR("%s: derivative_type missing\n", kParseRule);
        return -1;
    }
    if (std::strcmp(derivative, "proxy") != 0 && std::strcmp(derivative, "source") != 0) {
        KX_LOG_ERROR("%s: derivative_type invalid '%s'\n", kParseRule, derivative);
        return -1;
    }
    r->derivativeType = derivative;
    if (const char* container = stringOf(preset, "container")) {
        if (std::strcmp(container, "mp4") == 0) {
            r->container = 0;
            r->mTranscodeInto = 1;
        } else if (std::strcmp(container, "jpg") == 0) {
            r->container = 1;
            r->mTranscodeInto = 0;
        } else {
            r->container = 2;
            KX_LOG_ERROR("%s: container invalid '%s'\n", kParseRule, container);
        }
    }
    if (const cJSON* video = member(preset, "video"); video && parseVideo(video, r) != 0)
        return -1;
    if (const cJSON* audio = member(preset, "audio"); audio && parseAudio(audio, r) != 0)
        return -1;
    if (const cJSON* image = member(preset, "image"); image && parseImage(image, r) != 0)
        return -1;
    return 0;
}

}  // namespace

int TranscodeMatchRule::parseRule(const void* json) {
    const cJSON* rule = static_cast<const cJSON*>(json);
    if (!cJSON_IsObject(rule)) {
        KX_LOG_ERROR("%s: Invalid param\n", kParseRule);
        return -1;
    }
    const char* name = stringOf(rule, "rule_name");
    if (!name) {
        KX_LOG_ERROR("%s: can't parse rule_name\n", kParseRule);
        return -1;
    }
    ruleName = name;
    const cJSON* criteria = member(rule, "match_criteria");
    if (!criteria) {
        KX_LOG_ERROR("%s: No match_criteria object\n", kParseRule);
        return -1;
    }
    if (!cJSON_IsObject(criteria)) {
        KX_LOG_ERROR("%s: match_criteria not an object\n", kParseRule);
        return -1;
    }
    if (parseCriteria(criteria, this) != 0)
        return -1;
    const cJSON* task = member(rule, "task");
    if (!task) {
        KX_LOG_ERROR("%s: No task obj\n", kParseRule);
        return -1;
    }
    if (!cJSON_IsObject(task)) {
        KX_LOG_ERROR("%s: task not an object\n", kParseRule);
        return -1;
    }
    if (const char* type = stringOf(task, "task_type"))
        taskType = type;
    else
        KX_LOG_ERROR("%s: task_type missing\n", kParseRule);
    const cJSON* preset = member(task, "preset");
    if (!preset) {
        KX_LOG_ERROR("%s: No preset obj\n", kParseRule);
        return -1;
    }
    if (!cJSON_IsObject(preset)) {
        KX_LOG_ERROR("%s: preset not an object\n", kParseRule);
        return -1;
    }
    if (parsePreset(preset, this) != 0)
        return -1;
    const cJSON* labels = member(rule, "labels");
    if (!labels)
        return 0;
    if (!cJSON_IsObject(labels)) {
        KX_LOG_ERROR("%s: labels not an object\n", kParseRule);
        return -1;
    }
    if (const char* upload = stringOf(labels, "upload"))
        uploadLabel = upload;
    else
        KX_LOG_ERROR("%s: label missing\n", kParseRule);
    return 0;
}

int parseRuleset(const std::string& text, std::vector<TranscodeMatchRule>* rules) {
    static const char* fn = "parseRuleset";
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!root) {
        KX_LOG_ERROR("%s: cJSON_Parse returned NULL\n", fn);
        return -1;
    }
    if (!cJSON_IsObject(root.get())) {
        KX_LOG_ERROR("%s: root->type not cJSON_Object!\n", fn);
        return -1;
    }
    const cJSON* list = member(root.get(), "rules");
    if (!list) {
        KX_LOG_ERROR("%s: No rules array\n", fn);
        return -1;
    }
    if (!cJSON_IsArray(list)) {
        KX_LOG_ERROR("%s: Rules array not an array\n", fn);
        return -1;
    }
    for (const cJSON* element = list->child; element; element = element->next) {
        TranscodeMatchRule rule;
        if (rule.parseRule(element) == 0)
            rules->push_back(std::move(rule));
    }
    return 0;
}

}  // namespace kxshare
