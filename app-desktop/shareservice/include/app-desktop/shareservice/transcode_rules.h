#pragma once
// The cloud's transcode rules: which files (the sources, proxies made by
// transcoding, or both) the cloud gets for a medium. A rule set is JSON whose
// numbers are all strings; each rule names media types, match criteria and
// the rendition to make. Plain records, copied into every media file a rule
// produces; not shared between threads.
#include <cstdint>
#include <string>
#include <vector>

namespace kxshare {

// Comparison codes of a criterion.
enum CompareOp : int32_t { kOpLess = 0, kOpLessEqual = 1, kOpEqual = 2, kOpGreater = 3, kOpGreaterEqual = 4, kOpNone = 5 };

// One match criterion: "any", a comparison (">= 1080") or a range
// ("720 <= v_res < 1440"). A text with a "." anywhere is a floating-point
// criterion and never matches an integer value (and the reverse).
struct TranscodeCompareMatch {
    int32_t op1 = kOpNone, op2 = kOpNone;
    int32_t intLow = 0, intHigh = 0;
    float floatLow = 0, floatHigh = 0;
    bool isRange = false, isAny = false, isSet = false, isFloat = false;

    // 0, or -1 for a text that is no criterion (which stays unset).
    int set(const std::string& text);
};

bool matchInt(const TranscodeCompareMatch& criterion, int value);
bool matchFloat(const TranscodeCompareMatch& criterion, float value);

enum RuleMediaType : int32_t { kRuleVideo = 0, kRulePhoto = 1, kRuleBurst = 2, kRuleTimeLapse = 3 };

struct TranscodeMatchRule {
    std::string ruleName;
    std::string uploadLabel;
    std::vector<int32_t> mediaTypes;
    TranscodeCompareMatch vRes, aspectRatio, bitrate, fps, numberOfItems;
    std::string taskType;
    int32_t mTranscodeInto = 1;  // 1 video, 0 image
    std::string derivativeType;  // "proxy" or "source"
    int32_t container = 2;       // 0 mp4, 1 jpg, 2 none
    int32_t videoAction = 4;     // 0 transcode, 1 passthru, 2 remove, 3 extract_image, 4 none
    int32_t videoWidth = 0, videoHeight = 0;  // -1: as the source
    int32_t videoBitrate = 0;                 // bits per second; -1: as the source
    int32_t videoCodec = 1;                   // 0 H.264, 1 none
    std::string videoCodecOptions;
    int32_t frameRateNumerator = 0, frameRateDenominator = 1;
    int32_t videoSizingPolicy = 2;  // 0 shrink_to_fit, 1 resize_to_limit, 2 none
    int32_t audioAction = 4;        // 0 transcode, 1 passthru, 2 remove, 4 none
    int32_t audioCodec = 2;         // 0 AAC, 1 MP3, 2 none
    std::string audioCodecOptions;
    int32_t audioSampleRate = 0, audioBitrate = 0, audioChannels = 0;  // -1: as the source
    int32_t imageAction = 4;
    int32_t imageWidth = 0, imageHeight = 0;
    std::string imageCodecOptions;
    int32_t imageSizingPolicy = 2;

    bool isProxy() const { return derivativeType != "source"; }
    // Reads one rule object (a cJSON pointer); 0, or -1 when the rule is unusable.
    int parseRule(const void* json);
};

// Appends the rules of a rule set that parse (dropping the others); -1 with
// nothing added when the text is not a rule set.
int parseRuleset(const std::string& text, std::vector<TranscodeMatchRule>* rules);

}  // namespace kxshare
