// The cloud's transcode rules: rule sets the test writes, served by the
// cloud fake, turned into the media files of items built here.
#include <gtest/gtest.h>

#include <climits>

#include "kavex_cloud_fixture.h"

using namespace kxshare;
using kavextest::json;

namespace {

struct RuleSpec {
    std::string types;     // JSON array text
    std::string criteria;  // extra members of "match_criteria"
    std::string derivative = "proxy";
    std::string container = "mp4";
    std::string label = "proxy_mp4";  // "" leaves "labels" out
};

std::string ruleJson(const RuleSpec& r, int n) {
    std::string rule = R"({"rule_name":"r)" + std::to_string(n) + R"(","match_criteria":{"media_types":)" + r.types +
                       r.criteria + R"(},"task":{"task_type":"transcode","preset":{"derivative_type":")" +
                       r.derivative + R"(","container":")" + r.container +
                       R"(","video":{"action":"transcode","codec":"H.264","bitrate":"8000","width":"1280","height":"720",)"
                       R"("frame_rate":{"numerator":"source","denominator":"source"},"codec_options":{"profile":"high"}},)"
                       R"("image":{"action":"transcode","width":"640","height":"source"}}})";
    if (!r.label.empty())
        rule += R"(,"labels":{"upload":")" + r.label + R"("})";
    return rule + "}";
}

std::string ruleSet(const std::vector<RuleSpec>& rules) {
    std::string list;
    for (size_t i = 0; i < rules.size(); ++i)
        list += (i ? "," : "") + ruleJson(rules[i], int(i));
    return R"({"rules":[)" + list + "]}";
}

const RuleSpec kVideoSource{R"(["video"])", "", "source", "mp4", "source"};

class KavexRules : public kavextest::KavexCloud {
protected:
    int fill(const std::shared_ptr<KavexUploadItem>& item, MediaFileList* files) {
        return dest->getAndFillDerivativeList(item, files, nullptr);
    }
    int rulesFetches() const {
        int n = 0;
        for (const auto& r : api->requests())
            n += kavextest::line(r) == std::string("GET /pelorin/") + kavextest::kDeviceId + "/rules";
        return n;
    }
};

std::vector<std::string> paths(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back("/media/KAVX" + std::to_string(1000 + i) + ".JPG");
    return out;
}

}  // namespace

TEST_F(KavexRules, RuleSetsGiveTheirMediaFiles) {
    struct Case {
        const char* name;
        std::vector<RuleSpec> rules;
        int mediaType, height, files;
        int result;
        std::vector<std::string> formats;  // of the files made, in order
        std::vector<int> kinds;
    } cases[] = {
        {"source then proxy, 1080 lines", {kVideoSource, {R"(["video"])", R"(,"v_res":">= 1080")"}},
         kMediaType_Video, 1080, 1, 0, {"source", "proxy_mp4"}, {kDerivativeType_Video, kDerivativeType_Video}},
        {"source then proxy, 720 lines", {kVideoSource, {R"(["video"])", R"(,"v_res":">= 1080")"}},
         kMediaType_Video, 720, 1, 0, {"source"}, {kDerivativeType_Video}},
        {"integer fps never matches", {{R"(["video"])", R"(,"fps":">= 29")"}}, kMediaType_Video, 1080, 1, 30, {}, {}},
        {"float fps matches", {{R"(["video"])", R"(,"fps":">= 29.0")"}}, kMediaType_Video, 1080, 1, 0, {"proxy_mp4"},
         {kDerivativeType_Video}},
        {"range takes 720", {{R"(["video"])", R"(,"v_res":"720 <= v_res < 1440")"}}, kMediaType_Video, 720, 1, 0,
         {"proxy_mp4"}, {kDerivativeType_Video}},
        {"range takes 1080", {{R"(["video"])", R"(,"v_res":"720 <= v_res < 1440")"}}, kMediaType_Video, 1080, 1, 0,
         {"proxy_mp4"}, {kDerivativeType_Video}},
        {"range leaves 1440", {{R"(["video"])", R"(,"v_res":"720 <= v_res < 1440")"}}, kMediaType_Video, 1440, 1, 30,
         {}, {}},
        {"an invalid range is absent", {{R"(["video"])", R"(,"v_res":"1440 < x <= 720")"}}, kMediaType_Video, 1440, 1,
         0, {"proxy_mp4"}, {kDerivativeType_Video}},
        {"time lapse into one video", {{R"(["timelapse"])", ""}}, kMediaType_TimeLapse, 1080, 300, 0, {"proxy_mp4"},
         {kDerivativeType_Video}},
        {"time lapse into images", {{R"(["timelapse"])", "", "proxy", "jpg", "proxy_jpg"}}, kMediaType_TimeLapse, 1080,
         300, 0, std::vector<std::string>(300, "proxy_jpg"), std::vector<int>(300, kDerivativeType_Image)},
        {"no labels", {{R"(["photo"])", "", "proxy", "jpg", ""}}, kMediaType_Photo, 1080, 1, 0, {""},
         {kDerivativeType_Image}},
        {"burst sources", {{R"(["burst", 7, null, "gif"])", "", "source", "jpg", "source"}}, kMediaType_Burst, 1080, 3,
         0, {"source", "source", "source"}, std::vector<int>(3, kDerivativeType_Image)},
        {"no rule for photos", {kVideoSource}, kMediaType_Photo, 1080, 1, 30, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api->route("GET", std::string("/pelorin/") + kavextest::kDeviceId + "/rules", json(ruleSet(c.rules)));
        dest = makeDestination();
        auto item = makeItem(c.mediaType, paths(c.files));
        item->setHeight(c.height);
        item->setTelemetryJson(R"({"gauges":[]})");
        MediaFileList files;
        ASSERT_EQ(fill(item, &files), c.result);
        std::vector<std::string> formats;
        std::vector<int> kinds;
        for (const auto& f : files) {
            formats.push_back(f->getMediumFormat());
            kinds.push_back(f->getDerivativeType());
            ASSERT_TRUE(f->getTranscodeRule());
            EXPECT_EQ(f->getParentItem(), item);
        }
        EXPECT_EQ(formats, c.formats);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(item->getMediaFiles().size(), files.size());
    }
}

// What a matching rule gives its files: targets with "source" replaced by the
// item's values, the item's frame rate for a "source" frame rate, the overlay
// on video files (which then need a transcode) but not on a time-lapse video.
TEST_F(KavexRules, FilesTakeTheRuleTargets) {
    api->route("GET", std::string("/pelorin/") + kavextest::kDeviceId + "/rules",
               json(ruleSet({kVideoSource, {R"(["video", "timelapse"])", ""}, {R"(["photo"])", "", "proxy", "jpg"}})));
    auto video = makeItem(kMediaType_Video, {"/m/a.MP4", "/m/b.MP4"});
    video->setTelemetryJson(R"({"gauges":[1]})");
    MediaFileList files;
    ASSERT_EQ(fill(video, &files), 0);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]->getSourceFileIndex(), 0);
    EXPECT_EQ(files[1]->getSourceFileIndex(), 1);
    EXPECT_EQ(files[0]->needsTranscode(), 1) << "the overlay is drawn into the source too";
    EXPECT_EQ(files[0]->getWidth(), 1920);
    const auto& proxy = files[2];
    EXPECT_EQ(proxy->getWidth(), 1280);
    EXPECT_EQ(proxy->getHeight(), 720);
    EXPECT_EQ(proxy->getBitrate(), 8000000);
    int rate = 0, scale = 0;
    proxy->getFrameRate(&rate, &scale);
    EXPECT_EQ(rate, 30000);
    EXPECT_EQ(scale, 1001);
    EXPECT_EQ(proxy->getTelemetryJson(), R"({"gauges":[1]})");
    EXPECT_EQ(proxy->getTranscodeRule()->videoCodecOptions, R"({"profile":"high"})");

    auto lapse = makeItem(kMediaType_TimeLapse, paths(4));
    lapse->setTelemetryJson(R"({"gauges":[1]})");
    ASSERT_EQ(fill(lapse, &files), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->needsTranscode(), 1);
    EXPECT_EQ(files[0]->getTelemetryJson(), "");

    auto photo = makeItem(kMediaType_NightPhoto, paths(1));
    ASSERT_EQ(fill(photo, &files), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->getWidth(), 640);
    EXPECT_EQ(files[0]->getHeight(), 1080) << "\"source\" height";
    EXPECT_EQ(rulesFetches(), 1) << "the rules are fetched once";
}

TEST_F(KavexRules, SessionFilesNeedNoRules) {
    auto item = makeItem(kMediaType_SessionFile, {"/m/trip.ses"});
    MediaFileList files;
    ASSERT_EQ(fill(item, &files), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->getMediumFormat(), "source");
    EXPECT_EQ(files[0]->needsTranscode(), 0);
    EXPECT_EQ(files[0]->getWidth(), 0);
    EXPECT_EQ(rulesFetches(), 0);
}

TEST_F(KavexRules, FailuresLeaveTheCacheEmpty) {
    const std::string path = std::string("/pelorin/") + kavextest::kDeviceId + "/rules";
    auto item = makeItem(kMediaType_Video, {"/m/a.MP4"});
    MediaFileList files;
    api->route("GET", path, json(R"({"error":"down"})", 500));
    EXPECT_EQ(fill(item, &files), kUploadError_MissingVelmoRules);
    api->route("GET", path, json(R"({"regeln":[]})"));
    EXPECT_EQ(fill(item, &files), kUploadError_VelmoRulesError);
    EXPECT_TRUE(dest->cachedRules().empty());
    api->route("GET", path, json(R"({"rules":{"not":"a list"}})"));
    EXPECT_EQ(fill(item, &files), kUploadError_VelmoRulesError);
    api->route("GET", path, json(ruleSet({kVideoSource})));
    EXPECT_EQ(fill(item, &files), 0);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(rulesFetches(), 4) << "every item after a failure fetches again";
    EXPECT_EQ(fill(makeItem(kMediaType_Video, {"/m/b.MP4"}), &files), 0);
    EXPECT_EQ(rulesFetches(), 4);
    EXPECT_EQ(fill(makeItem(kMediaType_Video, {}), &files), kUploadError_MissingFilename);
}

// Rules that do not parse are dropped one by one; a broken criterion is absent.
TEST(TranscodeRules, ParserDropsBrokenRules) {
    std::vector<TranscodeMatchRule> rules;
    EXPECT_EQ(parseRuleset("not json", &rules), -1);
    EXPECT_EQ(parseRuleset("[1]", &rules), -1);
    EXPECT_EQ(parseRuleset(R"({"rules":3})", &rules), -1);
    const std::string good = ruleJson(kVideoSource, 0);
    const std::string set = std::string(R"({"rules":[)") + good + "," +
                            R"({"rule_name":"no task","match_criteria":{"media_types":["video"]}},)"
                            R"({"rule_name":"bad type","match_criteria":{"media_types":["video"]},"task":{"preset":)"
                            R"({"derivative_type":"thumbnail"}}},)"
                            R"({"rule_name":"bad action","match_criteria":{"media_types":["video"]},"task":{"preset":)"
                            R"({"derivative_type":"proxy","video":{"action":"blur"}}}},)"
                            R"({"rule_name":"labels","match_criteria":{"media_types":["photo"]},"task":{"preset":)"
                            R"({"derivative_type":"proxy"}},"labels":"x"},)"
                            R"({"rule_name":"odd","match_criteria":{"media_types":["photo"],"v_res":"<> 5","fps":7},)"
                            R"("task":{"preset":{"derivative_type":"proxy","container":"webm","audio":{"codec":"AAC",)"
                            R"("bitrate":"128","channels":"source"}}}})"
                            "]}";
    ASSERT_EQ(parseRuleset(set, &rules), 0);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].uploadLabel, "source");
    EXPECT_EQ(rules[0].videoBitrate, 8000000);
    EXPECT_EQ(rules[0].frameRateNumerator, 0);
    EXPECT_EQ(rules[0].frameRateDenominator, 1);
    EXPECT_EQ(rules[0].imageHeight, -1);
    const TranscodeMatchRule& odd = rules[1];
    EXPECT_FALSE(odd.vRes.isSet);
    EXPECT_FALSE(odd.fps.isSet);
    EXPECT_EQ(odd.container, 2);
    EXPECT_EQ(odd.audioBitrate, 128000);
    EXPECT_EQ(odd.audioChannels, -1);
    EXPECT_EQ(odd.audioCodec, 0);
}

// Bitrates are given in kbit/s: the value in bit/s stands at the end of the
// 32-bit range when the text or its product lies past it.
TEST(TranscodeRules, BitratesStayInRange) {
    const struct {
        const char* text;
        int32_t bitsPerSecond;
    } cases[] = {{"128", 128000},          {"12abc", 12000},       {"abc", 0},
                 {"2147483", 2147483000},  {"2147484", INT32_MAX}, {"99999999999999999999", INT32_MAX},
                 {"-2147484", INT32_MIN},  {"source", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string set = std::string(R"({"rules":[{"rule_name":"r","match_criteria":{"media_types":["video"]},)"
                                            R"("task":{"preset":{"derivative_type":"proxy","video":{"bitrate":")") +
                                c.text + R"("},"audio":{"bitrate":")" + c.text + R"("}}}}]})";
        std::vector<TranscodeMatchRule> rules;
        ASSERT_EQ(parseRuleset(set, &rules), 0);
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].videoBitrate, c.bitsPerSecond);
        EXPECT_EQ(rules[0].audioBitrate, c.bitsPerSecond);
    }
}

TEST(TranscodeRules, CriteriaMatch) {
    const struct {
        const char* text;
        int setResult;
        int intValue;
        bool intMatch;
        float floatValue;
        bool floatMatch;
    } cases[] = {
        {"any", 0, 5, true, 5.0f, true},
        {">= 1080", 0, 1080, true, 1080.0f, false},
        {"< 1080", 0, 1080, false, 1.0f, false},
        {"= 2", 0, 2, true, 2.0f, false},
        {"> 1.7", 0, 2, false, 1.78f, true},
        {"1.0 <= ar <= 1.5", 0, 1, false, 1.5f, true},
        {"720 < v < 1440", 0, 720, false, 0, false},
        {"720 >= v < 1440", -1, 1000, false, 0, false},
        {"720 < v > 1440", -1, 1000, false, 0, false},
        {"1440 < x <= 720", -1, 1000, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TranscodeCompareMatch m;
        EXPECT_EQ(m.set(c.text), c.setResult);
        EXPECT_EQ(m.isSet, c.setResult == 0);
        EXPECT_EQ(matchInt(m, c.intValue), c.intMatch);
        EXPECT_EQ(matchFloat(m, c.floatValue), c.floatMatch);
    }
}
