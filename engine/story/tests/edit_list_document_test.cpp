/*
 * Pins down the small parts a document is read with, without building a storyboard: the name
 * tables, the member lookups, the track and file numbering and the generated one-file document.
 * Literal JSON goes through parseDoc, and the lookups are then asked for values, including wrong
 * types and missing keys. The last test closes the circle by reading a generated document back
 * with those same lookups.
 */
#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "engine/story/edit_list_json.h"
#include "engine/story/edit_list_keys.h"
#include "engine/story/numbered_path.h"
#include "engine/story/single_media_document.h"

namespace {

using namespace kz::story;
using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Malformed text gives a null pointer, for which unique_ptr does not call the deleter; tests of
// longer texts therefore assert the result before using it.
JsonPtr parseDoc(const char* text) {
    return JsonPtr(cJSON_Parse(text), cJSON_Delete);
}

TEST(EditListKeys, EveryTableRoundTripsAndRefusesOtherCase) {
    const EnumTable* tables[] = {&kInterpretationMethods, &kEntryTypes, &kEffectTypes,
                                 &kTemplateRestrictions, &kVisualEdgeBehaviors, &kAudioEdgeBehaviors,
                                 &kAutoFits, &kCardinalRotations, &kTemplateLockStates, &kFlipModes};
    for (const EnumTable* table : tables) {
        // An empty table would pass the loop below without checking anything.
        ASSERT_GT(table->count, 0u);
        for (size_t i = 0; i < table->count; ++i) {
            const EnumRow& row = table->rows[i];
            EXPECT_EQ(table->find(row.text), row.value) << row.text;
            // Going back from value to text also catches two rows with the same value: name() can
            // return one text only, so the other row fails.
            EXPECT_STREQ(table->name(row.value), row.text);
            std::string upper = row.text;
            // Works on ASCII names that begin with a small letter, as in "fill_and_center_crop" to
            // "Fill_and_center_crop".
            upper[0] = char(upper[0] - 'a' + 'A');
            EXPECT_FALSE(table->find(upper)) << upper;
        }
    }
}

TEST(EditListKeys, ValuesAreTheEnginesAndAudioEdgesAreOnlyShiftAndClip) {
    // Literal numbers are needed here, since a table whose values had all shifted by one would
    // still pass the round trip.
    EXPECT_EQ(kTemplateRestrictions.find("replacement_optional_template_source"), 4);
    EXPECT_EQ(kVisualEdgeBehaviors.find("repeat_absolute"), 5);
    EXPECT_EQ(kVisualEdgeBehaviors.find("clamp_relative"), 4);
    EXPECT_EQ(kAudioEdgeBehaviors.find("clip"), 2);
    EXPECT_FALSE(kAudioEdgeBehaviors.find("clamp_absolute"));
    EXPECT_EQ(kCardinalRotations.find("two_hundred_seventy_degrees"), 3);
    EXPECT_EQ(kAutoFits.find("fill_and_center_crop"), 2);
    EXPECT_FALSE(kEffectTypes.find("kavex_unknown"));
}

TEST(EditListJson, LookupsFollowTheDocumentRules) {
    JsonPtr doc = parseDoc(R"({
        "VERSION": 1, "version": 2,
        "on": "true", "off": "false", "bad": "True", "num": 1,
        "fit": "letter_or_pillar_box", "fitBad": "Letter_or_pillar_box", "fitNum": 3,
        "two": [1, 0.5], "five": [0.1, 0.2, 0.3, 0.4, 0.9], "mixed": ["x", 1],
        "whole": 3, "half": 2.5, "huge": 1e12, "text": "abc"})");
    ASSERT_TRUE(doc);
    const cJSON* o = doc.get();

    int found = 0;
    EXPECT_EQ(checkVersion(o, &found), VersionCheck::Ok);  // the first match counts
    JsonPtr wrong = parseDoc(R"({"Version": 2})");
    EXPECT_EQ(checkVersion(wrong.get(), &found), VersionCheck::Wrong);
    EXPECT_EQ(found, 2);
    // A version of the wrong type is Wrong, not Missing: the key is there, only its value does not
    // count as 1.
    JsonPtr text = parseDoc(R"({"version": "1"})");
    EXPECT_EQ(checkVersion(text.get()), VersionCheck::Wrong);
    JsonPtr none = parseDoc("{}");
    EXPECT_EQ(checkVersion(none.get()), VersionCheck::Missing);

    EXPECT_EQ(flagMember(o, "ON"), FlagState::True);
    EXPECT_EQ(flagMember(o, "off"), FlagState::False);
    std::string seen;
    // Keys match in any case but flag texts do not, so "True" is Invalid, and the refused text is
    // handed back for a message.
    EXPECT_EQ(flagMember(o, "bad", &seen), FlagState::Invalid);
    EXPECT_EQ(seen, "True");
    // A number under a flag's key looks the same to the caller as no key at all; enumMember treats
    // fitNum below alike.
    EXPECT_EQ(flagMember(o, "num"), FlagState::Absent);
    EXPECT_EQ(flagMember(o, "missing"), FlagState::Absent);

    int32_t value = -1;
    EXPECT_EQ(enumMember(o, "fit", kAutoFits, &value), EnumState::Found);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(enumMember(o, "fitBad", kAutoFits, &value), EnumState::Invalid);
    EXPECT_EQ(enumMember(o, "fitNum", kAutoFits, &value), EnumState::Absent);

    // Slots without a number keep their default from 0, 0, 0, 1 and a fifth element is dropped. In
    // "mixed" the text leaves slot 0 at 0 while the 1 still lands in slot 1.
    EXPECT_EQ(colourMember(o, "two"), (std::array<double, 4>{1, 0.5, 0, 1}));
    EXPECT_EQ(colourMember(o, "five"), (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(colourMember(o, "mixed"), (std::array<double, 4>{0, 1, 0, 1}));
    EXPECT_FALSE(colourMember(o, "text"));

    EXPECT_EQ(integerMember(o, "whole"), 3);
    EXPECT_FALSE(integerMember(o, "half"));
    // 1e12 is whole but does not fit 32 bits, so it is refused rather than cut down.
    EXPECT_FALSE(integerMember(o, "huge"));
    EXPECT_EQ(numberMember(o, "half"), 2.5);
    EXPECT_FALSE(numberMember(o, "text"));
    EXPECT_EQ(stringMember(o, "TEXT"), "abc");
    EXPECT_FALSE(stringMember(o, "whole"));
    // Accepting a null object lets lookups be nested, as with video_tracks and "0" in the last
    // test.
    EXPECT_EQ(member(nullptr, "x"), nullptr);
}

// 63 is the highest track number. Text without digits falls back to track 0, whereas a negative,
// too high or overflowing number gives no track.
TEST(EditListJson, TrackNumbersAreSmallAndNonNumbersCountAsZero) {
    struct Case { const char* name; std::optional<int32_t> want; };
    const Case cases[] = {
        {"0", 0}, {"1", 1}, {"63", 63}, {"abc", 0}, {"", 0},
        {"64", std::nullopt}, {"1000000000", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(trackNumberOf(c.name), c.want) << c.name;
}

TEST(NumberedPath, NextNumberKeepsWidthAndStaysInTheFileName) {
    struct Row { std::string path; uint32_t status; std::string next; };
    // Zero padding is kept (0099 to 0100) and the number grows when it must (999 to 1000). Digits
    // in the last extension do not count: v2.tar.gz1 steps the 2. Digits in folder names are not
    // used either, and a dot in a folder's name with none in the file's gives status 2.
    const std::vector<Row> rows = {
        {"/m/IMG_0099.JPG", 0, "/m/IMG_0100.JPG"},
        {"/m/A9.JPG", 0, "/m/A10.JPG"},
        {"C:\\pics\\shot_999.tiff", 0, "C:\\pics\\shot_1000.tiff"},
        {"/m/frame7", 0, "/m/frame8"},
        {"/m/IMG_0041_x.JPG", 0, "/m/IMG_0042_x.JPG"},
        {"/m/v2.tar.gz", 0, "/m/v3.tar.gz"},
        {"/m/v2.tar.gz1", 0, "/m/v3.tar.gz1"},
        {"/m/00.jpg", 0, "/m/01.jpg"},
        {"/m/photo.jpg", 2, ""},
        {"/m2/photo.jpg", 2, ""},
        {"C:\\m2\\photo", 2, ""},
        {"/dir.2/photo", 2, ""},
        {"/photos.d/IMG_0099", 2, ""},
        {"C:\\shots.2\\frame7", 2, ""},
        {"", 2, ""},
    };
    for (const Row& row : rows) {
        std::string next;
        EXPECT_EQ(nextNumberedPath(row.path, &next), row.status) << row.path;
        // A refused path must leave the output empty.
        EXPECT_EQ(next, row.next) << row.path;
    }
    // The path has a number to step, so the status 2 comes from the missing output alone.
    EXPECT_EQ(nextNumberedPath("/m/1.jpg", nullptr), 2u);
}

TEST(SingleMediaDocument, PlaysTheWholeFileWithForwardSlashes) {
    // The path holds backslashes and quotes, both special in JSON; unescaped quotes would end the
    // string early and the parse below would fail.
    const std::string text = singleMediaDocument("C:\\Users\\me\\My \"Clip\".MP4");
    JsonPtr doc = parseDoc(text.c_str());
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(checkVersion(doc.get()), VersionCheck::Ok);
    EXPECT_EQ(stringMember(doc.get(), "playlist_interpretation_method"), "reinterpret");
    const cJSON* playlist = member(doc.get(), "playlist");
    EXPECT_EQ(checkVersion(playlist), VersionCheck::Ok);
    EXPECT_EQ(numberMember(playlist, "playhead_location_normalized"), 0.0);
    EXPECT_EQ(colourMember(playlist, "background_color_normalized"), (std::array<double, 4>{0, 0, 0, 1}));
    const cJSON* track = member(member(playlist, "video_tracks"), "0");
    EXPECT_EQ(checkVersion(track), VersionCheck::Ok);
    EXPECT_EQ(flagMember(track, "has_attached_audio_track"), FlagState::True);
    const cJSON* entries = member(track, "entries");
    ASSERT_EQ(cJSON_GetArraySize(entries), 1);
    const cJSON* entry = cJSON_GetArrayItem(entries, 0);
    EXPECT_EQ(checkVersion(entry), VersionCheck::Ok);
    EXPECT_EQ(stringMember(entry, "type"), "video");
    EXPECT_EQ(stringMember(entry, "file_path"), "C:/Users/me/My \"Clip\".MP4");
    EXPECT_EQ(numberMember(entry, "point_in_seconds"), 0.0);
    // The function gets only a path and so cannot know the length. It asks for 1000000 seconds,
    // more than eleven days, paired with "clip" as the behaviour at the end.
    EXPECT_EQ(numberMember(entry, "playback_duration_seconds"), 1000000.0);
    EXPECT_EQ(stringMember(entry, "terminal_point_edge_behavior"), "clip");
}

}  // namespace
