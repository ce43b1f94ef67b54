/*
 * Writes small override files and checks the mode number read back from each. A helper turns a
 * list of records into bytes, and a table of cases feeds it, rewriting one path before each read.
 * The second test gets there through a folder name stored in the user settings. Where no usable
 * file is found, the expected answer is 8.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/pipeline/stereo_override.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/testsupport.h"

namespace {

struct OverrideRecord {
    std::string tag;
    uint32_t size;  // value bytes
    int32_t value;
};

// Each record is the tag, a little-endian size word and a four-byte value; size 8 goes out as 08
// 00 00 02. The tag carries no length, so it must be four characters to keep the fields aligned.
std::string overrideBytes(const std::vector<OverrideRecord>& records) {
    std::string out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    for (const auto& r : records) {
        out += r.tag;
        put32(r.size | 0x02000000u);  // a type byte on top, not used
        put32(uint32_t(r.value));
        // Pads only sizes above 4. Sizes 0 to 3 still carry four value bytes, so such a record
        // takes 12 bytes, like one of size 4.
        for (uint32_t i = 4; i < r.size; ++i) out.push_back('\x7f');
    }
    return out;
}

TEST(StereoOverride, RecordsGiveTheMode) {
    kztest::TempDir dir;
    const std::string path = dir.path() + "/override.colr";
    const struct {
        const char* name;
        std::vector<OverrideRecord> records;
        std::string tail;
        uint32_t mode;
    } cases[] = {
        {"both views side by side", {{"CACT", 4, 3}, {"CMIX", 4, 2}}, "", 65536},
        {"right view", {{"CACT", 4, 2}}, "", 16},
        {"right view with a mix", {{"CACT", 4, 2}, {"CMIX", 4, 5}}, "", 8},
        {"difference", {{"CMIX", 4, 5}, {"CACT", 4, 3}}, "", 16384},
        {"unknown mix", {{"CACT", 4, 3}, {"CMIX", 4, 6}}, "", 8},
        {"left view", {{"CACT", 4, 1}, {"CMIX", 4, 2}}, "", 8},
        {"a 4-byte foreign value", {{"XXXX", 4, 0}, {"CACT", 4, 3}, {"CMIX", 4, 22}}, "", 128},
        {"an 8-byte foreign value skips 4 more", {{"XXXX", 8, 0}, {"CACT", 4, 3}, {"CMIX", 4, 1}}, "", 32768},
        {"tags after the third are not read",
         {{"CMVL", 4, 0}, {"CACT", 4, 3}, {"CMIX", 4, 3}, {"CMIX", 4, 4}},
         "",
         4096},
        {"sizes 0 to 3 never move back",
         {{"AAAA", 0, 0}, {"BBBB", 1, 0}, {"CCCC", 2, 0}, {"DDDD", 3, 0}, {"CACT", 4, 3}, {"CMIX", 4, 7}},
         "",
         131072},
        {"a record past the end stops the read", {{"CACT", 4, 3}, {"XXXX", 1000, 0}}, "", 8},
        {"a short last record is ignored", {{"CACT", 4, 2}}, "CMIX\x04", 16},
        {"empty file", {}, "", 8},
    };
    for (const auto& c : cases) {
        std::string bytes = overrideBytes(c.records) + c.tail;
        // The two records make 12 + 1008 = 1020 bytes; the cut leaves 24, so four of the 1000
        // declared value bytes remain.
        if (std::string(c.name) == "a record past the end stops the read")
            bytes.resize(bytes.size() - 1000 + 4);  // the declared value runs past the file
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(c.mode, readStereoOverrideFile(path)) << c.name;
    }
    EXPECT_EQ(8u, readStereoOverrideFile(dir.path() + "/missing.colr"));
}

TEST(StereoOverride, TheSettingNamesTheFolder) {
    kztest::TempDir settings;
    kztest::TempDir colour;
    EXPECT_EQ(8u, readColorProcessingOverridePath(settings.path()));  // no setting
    std::ofstream(colour.path() + "/override.colr", std::ios::binary)
        << overrideBytes({{"CACT", 4, 3}, {"CMIX", 4, 2}});
    ASSERT_TRUE(newUserSettings(settings.path())->SetValueForKey("ColorProcessingOverridePath", colour.path()));
    EXPECT_EQ(65536u, readColorProcessingOverridePath(settings.path()));
    // With 5000 characters added the folder no longer leads to the file written above, and the
    // answer falls back to 8.
    ASSERT_TRUE(newUserSettings(settings.path())
                    ->SetValueForKey("ColorProcessingOverridePath", colour.path() + std::string(5000, 'x')));
    EXPECT_EQ(8u, readColorProcessingOverridePath(settings.path()));
}

}  // namespace
