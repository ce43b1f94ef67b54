// JPEG still reader against files written by ffmpeg, TurboJPEG and exiftool.
#include <gtest/gtest.h>

#include <cmath>

#include "qt_test_util.h"
#include "quicktime/jpeg_reader.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

std::string segment(uint8_t marker, const std::string& payload) {
    return std::string("\xFF", 1) + char(marker) + be16(uint16_t(payload.size() + 2)) + payload;
}

std::string exif(const std::string& path, const std::string& tag) {
    std::string v = kztest::runCommand({"exiftool", "-n", "-s3", "-" + tag, path}).output;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

}  // namespace

TEST(JpegReader, ExifValuesMatchExiftool) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) GTEST_SKIP() << "ffmpeg/exiftool missing";
    kztest::TempDir dir;
    const std::string path = dir.file("photo.jpg");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v",
                                  "1", path})
                  .exitCode,
              0);
    ASSERT_EQ(kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-Make=KAVEX", "-Model=Zuno Cam 9",
                                  "-Software=HD9.01.02.00  ", "-ModifyDate=2021:03:04 05:06:07",
                                  "-ImageDescription=DCIM test", "-GPSLatitude=47.5", "-GPSLatitudeRef=S",
                                  "-GPSLongitude=8.25", "-GPSLongitudeRef=W", "-GPSAltitude=400",
                                  "-FocalLengthIn35mmFormat=28", "-ExifImageWidth=320", path})
                  .exitCode,
              0);
    KXMediaFileReaderJPEG r;
    ASSERT_EQ(r.Open(path), 0u);
    EXPECT_EQ(r.Open(path), 10u);
    int32_t w = 0, h = 0;
    ASSERT_EQ(r.GetDimensions(&w, &h), 0u);
    EXPECT_EQ(std::to_string(w), exif(path, "ImageWidth"));
    EXPECT_EQ(std::to_string(h), exif(path, "ImageHeight"));
    EXPECT_EQ(r.dateText, exif(path, "ModifyDate"));
    EXPECT_TRUE(r.makerCamera);
    EXPECT_EQ(r.modelName, exif(path, "Model"));
    EXPECT_EQ(r.firmwareText, "HD9.01.02.00");
    EXPECT_EQ(std::string(r.description.begin(), r.description.end()).c_str(), exif(path, "ImageDescription"));
    ASSERT_TRUE(r.gpsValid) << "an altitude beside tags 1 to 4 does not matter";
    EXPECT_NEAR(r.latitude, std::stod(exif(path, "GPSLatitude")), 1e-6);
    EXPECT_NEAR(r.longitude, std::stod(exif(path, "GPSLongitude")), 1e-6);
    EXPECT_EQ(std::to_string(r.focalLength35mm), exif(path, "FocalLengthIn35mmFormat"));
    EXPECT_EQ(r.fieldOfViewClass, 2);
    EXPECT_GT(r.scanOffset, 0);
    EXPECT_EQ(r.ReadScreennail(), 18u) << "no Multi-Picture index";
}

TEST(JpegReader, DimensionsPreviewAndErrors) {
    const std::string baseline = kzmedia::encodeJpeg(64, 48, false), progressive = kzmedia::encodeJpeg(40, 30, true);
    kztest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t status;
        int32_t width, height;
    };
    const std::string soi = std::string("\xFF\xD8", 2);
    const Case cases[] = {
        {"baseline", baseline, 0, 64, 48},
        {"progressive", progressive, 0, 40, 30},
        {"bytes after the end marker", baseline + "trailing", 0, 64, 48},
        {"second start of image", soi + soi + baseline.substr(2), 14, -1, -1},
        {"TIFF number not 42", soi + segment(0xE1, std::string("Exif\0\0", 6) + "MM" + be16(43) + be32(8)) + baseline.substr(2), 15, -1, -1},
        {"bad byte order", soi + segment(0xE1, std::string("Exif\0\0", 6) + "XX" + be16(42) + be32(8)) + baseline.substr(2), 16, -1, -1},
        {"truncated scan", baseline.substr(0, baseline.size() - 50), 17, 64, 48},
        {"invalid marker", soi + std::string("\x12\x34", 2) + baseline.substr(2), 7, -1, -1},
        {"segment past the end", soi + std::string("\xFF\xE1\xFF\xF0", 4), 7, -1, -1},
        {"not a JPEG", "GIF89a", 7, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(dir.file("t.jpg"), c.bytes));
        KXMediaFileReaderJPEG r;
        EXPECT_EQ(r.Open(dir.file("t.jpg")), c.status);
        int32_t w = 0, h = 0;
        ASSERT_EQ(r.GetDimensions(&w, &h), 0u);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }

    // GPS with a zero denominator is refused; offsets beyond the segment are ignored.
    const std::string rational = be32(10) + be32(0) + be32(0) + be32(1) + be32(0) + be32(1);
    std::string ifd0 = be16(1) + be16(34853) + be16(4) + be32(1) + be32(26) + be32(0);
    std::string gps = be16(4) + be16(1) + be16(2) + be32(2) + std::string("N\0\0\0", 4) + be16(2) + be16(5) + be32(3) +
                      be32(26 + 2 + 48 + 4) + be16(3) + be16(2) + be32(2) + std::string("E\0\0\0", 4) + be16(4) + be16(5) +
                      be32(3) + be32(0x7FFFFFF0) + be32(0);
    const std::string tiff = "MM" + be16(42) + be32(8) + ifd0 + gps + rational;
    ASSERT_TRUE(writeBytes(dir.file("gps.jpg"), soi + segment(0xE1, std::string("Exif\0\0", 6) + tiff) + baseline.substr(2)));
    KXMediaFileReaderJPEG g;
    ASSERT_EQ(g.Open(dir.file("gps.jpg")), 0u);
    EXPECT_FALSE(g.gpsValid);

    // The Multi-Picture preview, checked against exiftool's extraction.
    std::string previewPath;
    const std::string mp = kzmedia::mpfJpeg(&previewPath);
    ASSERT_FALSE(mp.empty());
    const std::string preview = kztest::readFile(previewPath);
    ASSERT_FALSE(preview.empty());
    KXMediaFileReaderJPEG p;
    ASSERT_EQ(p.Open(mp), 0u);
    std::vector<uint8_t> copy;
    ASSERT_EQ(p.CopyScreennail(&copy), 0u);
    EXPECT_TRUE(std::string(copy.begin(), copy.end()) == preview);
    if (kztest::haveProgram("exiftool")) {
        const std::string extracted = kztest::runCommand({"exiftool", "-b", "-MPImage2", mp}).output;
        EXPECT_TRUE(extracted == preview) << "exiftool finds the same preview";
    }
    int32_t pw = 0, ph = 0;
    ASSERT_EQ(p.GetScreennailDimensions(&pw, &ph), 0u);
    EXPECT_EQ(pw, 32);
    EXPECT_EQ(ph, 24);

    // The older form: the preview split over two APP2 segments.
    const size_t half = preview.size() / 2;
    const std::string split = dir.file("split.jpg");
    ASSERT_TRUE(writeBytes(split, soi + segment(0xE2, preview.substr(0, half)) + segment(0xE2, preview.substr(half)) +
                                      baseline.substr(2)));
    KXMediaFileReaderJPEG q;
    ASSERT_EQ(q.Open(split), 0u);
    ASSERT_EQ(q.CopyScreennail(&copy), 0u);
    EXPECT_TRUE(std::string(copy.begin(), copy.end()) == preview);
}

TEST(JpegReader, MakerNoteSettings) {
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return be16(tag) + be16(type) + be32(count) + be32(value);
    };
    const uint32_t w0 = 0x1 | (2 << 8) | (14 << 12) | 0x20000;
    const uint32_t w1 = (1 << 1) | (1 << 16) | (3 << 9) | (12 << 12) | (2 << 6);
    const std::string note = std::string(1, char(13)) + std::string(1, '\0') + le(w0) + le(w1);
    const std::string tiff = "MM" + be16(42) + be32(8) + be16(3) + entry(271, 2, 6, 50) + entry(305, 2, 10, 56) +
                             entry(34665, 4, 1, 66) + be32(0) + std::string("Kavex\0", 6) +
                             std::string("HD5.01.02\0", 10) + be16(1) + entry(37500, 7, 10, 84) + be32(0) + note;
    const std::string baseline = kzmedia::encodeJpeg(16, 16, false);
    kztest::TempDir dir;
    ASSERT_TRUE(writeBytes(dir.file("n.jpg"), baseline.substr(0, 2) + segment(0xE1, std::string("Exif\0\0", 6) + tiff) +
                                                   baseline.substr(2)));
    KXMediaFileReaderJPEG r;
    ASSERT_EQ(r.Open(dir.file("n.jpg")), 0u);
    EXPECT_TRUE(r.makerCamera);
    EXPECT_EQ(r.family, 1);
    EXPECT_EQ(r.generation, 5);
    EXPECT_EQ(r.variant, 1);
    ASSERT_EQ(r.settingsWordCount, 2u);
    EXPECT_EQ(r.photoType, 1) << "first maker-note byte 13 on a generation-5 camera";
    EXPECT_EQ(r.photoInterval, 2);
    EXPECT_EQ(r.settingsCode, 4);
    EXPECT_EQ(r.exposureSeconds, 30);
    EXPECT_EQ(r.whiteBalance, 3);
    EXPECT_EQ(r.isoLimit, 800);
    EXPECT_DOUBLE_EQ(r.evCompensation, 1.0);
    EXPECT_EQ(r.sharpness, 3);
    EXPECT_TRUE(r.neutralColour);
    EXPECT_EQ(r.settingsFlag, 2);
}
