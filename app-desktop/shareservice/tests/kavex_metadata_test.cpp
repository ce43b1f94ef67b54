// What the cloud is told about a medium: capture dates, durations and
// Lumitags, read from files made here and checked against ffprobe and exiftool.
#include <gtest/gtest.h>

#include <cmath>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "kavex_media_fixtures.h"
#include "testsupport/log_capture.h"

using namespace kxshare;

namespace {

std::string probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = kztest::runCommand(argv).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Whole milliseconds of the video stream, as ffprobe reads it.
uint64_t probedMs(const std::string& path) {
    const std::string text = probe({"-select_streams", "v:0", "-show_entries", "stream=duration", "-of",
                                    "default=noprint_wrappers=1:nokey=1", path});
    // From the digits: 2.002000 read as a double and scaled lands just below 2002.
    const size_t dot = text.find('.');
    const std::string fraction = (dot == std::string::npos ? std::string() : text.substr(dot + 1)) + "000";
    return std::stoull(text.substr(0, dot)) * 1000 + std::stoull(fraction.substr(0, 3));
}

std::string plainJpeg(kztest::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", path});
    return path;
}

// A JPEG whose metadata block carries the Lumitag flag.
std::string taggedJpeg(kztest::TempDir& dir, const std::string& name) {
    const std::string plain = plainJpeg(dir, name + ".plain.jpg"), path = dir.file(name);
    const std::string jpeg = kztest::readFile(plain);
    const std::string block = kzmedia::kxmfItem("DEVC", '\0', 1, 12, kzmedia::kxmfItem("LFLG", 'B', 1, 1, "\x01"));
    const std::string app6 =
        "\xFF\xE6" + kzmedia::be16(uint16_t(2 + 6 + block.size())) + std::string("Kavex\0", 6) + block;
    kztest::writeFile(path, jpeg.substr(0, 2) + app6 + jpeg.substr(2));
    return path;
}

}  // namespace

TEST(CaptureDates, Normalised) {
    const char* cases[][2] = {
        {"2016-5-3T7:8:9", "2016-05-03T07:08:09"},
        {"2015-02-30T25:61:61", "2015-02-28T23:59:59"},
        {"2016-02-29T00:00:00", "2016-02-29T00:00:00"},
        {"2016-04-31T10:00:00", "2016-04-30T10:00:00"},
        {"2016-13-40T10:00:00", "2016-12-31T10:00:00"},
        {"2016-07-00T10:00:00", "2016-07-01T10:00:00"},
        {"", ""},
        {"0000-00-00T00:00:00", "0000-00-00T00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeCaptureDate(c[0]), c[1]) << c[0];
    EXPECT_EQ(utcDateFrom1904(1), "1970-01-01T00:00:00");
    EXPECT_EQ(utcDateFrom1904(2082844800u), "1970-01-01T00:00:00");
    EXPECT_EQ(utcDateFrom1904(kavextest::kCreation1904), "2021-06-15T08:30:00");
    const std::string stamp = currentTimestampUtc();
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp.back(), 'Z');
}

TEST(CaptureDates, VideoDateIsTheMovieCreationTimeInUtc) {
    kztest::TempDir dir;
    const std::string clip = dir.file("KAVX0001.MP4"), undated = dir.file("KAVX0002.MP4");
    ASSERT_TRUE(kavextest::cameraChapter(clip, 1.0, kavextest::kCreation1904, {}));
    ASSERT_TRUE(kavextest::cameraChapter(undated, 1.0, 0, {}));
    const std::string probed =
        probe({"-show_entries", "format_tags=creation_time", "-of", "default=noprint_wrappers=1:nokey=1", clip});
    ASSERT_GE(probed.size(), 19u);
    // Whatever zone the process runs in.
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, clip, kMediaType_Video), probed.substr(0, 19));
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, undated, kMediaType_LoopedVideo), "");
    EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, dir.file("missing.mp4"), kMediaType_Video), "");
    EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, clip, 11), "");
}

TEST(CaptureDates, PhotoDateIsTheExifDateNormalised) {
    kztest::TempDir dir;
    const struct {
        const char* written;  // by exiftool, as given; null writes none
        const char* expected;
    } cases[] = {
        {"2016:05:03 07:08:09", "2016-05-03T07:08:09"},
        {"2015:02:30 25:61:61", "2015-02-28T23:59:59"},
        {nullptr, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = plainJpeg(dir, "p" + std::to_string(n++) + ".jpg");
        if (c.written) {
            const auto r = kztest::runCommand(
                {"exiftool", "-q", "-overwrite_original", std::string("-ModifyDate#=") + c.written, path});
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, path, kMediaType_Burst), c.expected)
            << (c.written ? c.written : "none");
    }
    EXPECT_EQ(KavexSharePluginImpl::getCaptureDate(nullptr, dir.file("none.jpg"), kMediaType_Photo), "");
}

TEST(MediaMetadata, ChaptersAddTheirDurationsAndLumitags) {
    kztest::TempDir dir;
    const std::string first = dir.file("KAVX0001.MP4"), second = dir.file("KAVX0002.MP4");
    ASSERT_TRUE(kavextest::cameraChapter(first, 2.0, kavextest::kCreation1904, {2000}));
    ASSERT_TRUE(kavextest::cameraChapter(second, 1.0, kavextest::kCreation1904, {1000, 1500}));
    const uint64_t firstMs = probedMs(first), secondMs = probedMs(second);
    ASSERT_GT(firstMs, 1000u);
    EXPECT_EQ(KavexSharePluginImpl::getVideoDuration(nullptr, {first, second}), std::to_string(firstMs + secondMs));
    EXPECT_EQ(KavexSharePluginImpl::getVideoDuration(nullptr, {}), "0");

    std::vector<int32_t> tags;
    KavexSharePluginImpl::extractLumitags(nullptr, {first, second}, true, &tags);
    EXPECT_EQ(tags, (std::vector<int32_t>{2000, int32_t(firstMs) + 1000, int32_t(firstMs) + 1500}));

    // At most 500, the warning once, nothing read after the full chapter.
    const std::string many = dir.file("KAVX0003.MP4");
    std::vector<uint32_t> times;
    for (uint32_t i = 0; i < 600; ++i)
        times.push_back(i);
    ASSERT_TRUE(kavextest::cameraChapter(many, 1.0, kavextest::kCreation1904, times));
    LogCapture log;
    KavexSharePluginImpl::extractLumitags(nullptr, {first, many, second}, true, &tags);
    ASSERT_EQ(tags.size(), 500u);
    EXPECT_EQ(tags[0], 2000);
    EXPECT_EQ(tags[1], int32_t(firstMs));
    EXPECT_EQ(tags[499], int32_t(firstMs) + 498);
    int warnings = 0;
    for (const auto& m : log.messages())
        warnings += m.find("Only 500 lumitag tags max") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST(MediaMetadata, PhotoLumitagsAreFileNumbers) {
    kztest::TempDir dir;
    std::vector<std::string> burst;
    for (int i = 1; i <= 5; ++i)
        burst.push_back(i == 2 || i == 5 ? taggedJpeg(dir, "b" + std::to_string(i) + ".jpg")
                                         : plainJpeg(dir, "b" + std::to_string(i) + ".jpg"));
    std::vector<int32_t> tags;
    KavexSharePluginImpl::extractLumitags(nullptr, burst, false, &tags);
    EXPECT_EQ(tags, (std::vector<int32_t>{2, 5}));
}
