// JPEG still reader against files written by ffmpeg, TurboJPEG and exiftool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "qt_test_util.h"
#include "quicktime/camera_models.h"
#include "quicktime/jpeg_reader.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

// Makes JPEG files with tools or byte by byte, opens them with KXMediaFileReaderJPEG and checks
// status codes, decoded fields and the embedded preview. Hand-made files are a start-of-image
// marker, segments from segment(), then an encoded image without its first two bytes. Their Exif
// blocks are big-endian TIFF whose offsets count from the "MM", so adding an entry or changing a
// text length moves the offsets after it. The last test needs no file and checks the camera model
// list alone.
std::string segment(uint8_t marker, const std::string& payload) {
    // The length field counts its own two bytes but not the marker, so a 10-byte payload writes
    // 12. A payload over 65533 bytes would not fit the 16-bit field.
    return std::string("\xFF", 1) + char(marker) + be16(uint16_t(payload.size() + 2)) + payload;
}

// An Exif block naming a Kavex camera with the firmware text.
std::string firmwareExif(const std::string& software) {
    const std::string make("Kavex\0", 6), text = software + std::string(1, '\0');
    // The values follow the 8-byte header, the entry count, two 12-byte entries and the
    // next-directory offset, so they start at 38. The make takes 6 bytes there and the firmware
    // text starts at 44.
    const uint32_t data = 8 + 2 + 2 * 12 + 4;
    // Both texts are stored by offset, which TIFF requires for values longer than four bytes. A
    // firmware text of three characters or fewer would have to sit in the entry itself.
    const std::string tiff = "MM" + be16(42) + be32(8) + be16(2) + be16(271) + be16(2) + be32(uint32_t(make.size())) +
                             be32(data) + be16(305) + be16(2) + be32(uint32_t(text.size())) +
                             be32(data + uint32_t(make.size())) + be32(0) + make + text;
    return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

std::string exif(const std::string& path, const std::string& tag) {
    // With -n exiftool prints plain numbers instead of words, and with -s3 the value without its
    // tag name, so the result compares directly with the reader's fields.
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
    // Taken in 2016, edited in 2021: the capture date is the original's.
    ASSERT_EQ(kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-Make=KAVEX", "-Model=Zuno Cam 9",
                                  "-Software=HD9.01.02.00  ", "-ModifyDate=2021:03:04 05:06:07",
                                  "-DateTimeOriginal=2016:05:06 07:08:09", "-CreateDate=2016:05:06 07:08:10",
                                  "-ImageDescription=DCIM test", "-GPSLatitude=47.5", "-GPSLatitudeRef=S",
                                  "-GPSLongitude=8.25", "-GPSLongitudeRef=W", "-GPSAltitude=400",
                                  "-FocalLengthIn35mmFormat=28", "-ExifImageWidth=320", "-Orientation#=6", path})
                  .exitCode,
              0);
    KXMediaFileReaderJPEG r;
    ASSERT_EQ(r.Open(path), 0u);
    // A second Open on a reader that already has a file is refused with 10. The checks below show
    // that the values of the first Open survive it.
    EXPECT_EQ(r.Open(path), 10u);
    int32_t w = 0, h = 0;
    ASSERT_EQ(r.GetDimensions(&w, &h), 0u);
    EXPECT_EQ(std::to_string(w), exif(path, "ImageWidth"));
    EXPECT_EQ(std::to_string(h), exif(path, "ImageHeight"));
    EXPECT_EQ(r.dateText, exif(path, "ModifyDate"));
    EXPECT_EQ(r.dateTimeDigitized, exif(path, "CreateDate"));
    EXPECT_EQ(r.captureDateText(), exif(path, "DateTimeOriginal"));
    EXPECT_EQ(std::to_string(r.orientation), exif(path, "Orientation"));
    // The make was written in capitals here and as "Kavex" in the maker-note test; both count as
    // the maker's camera.
    EXPECT_TRUE(r.makerCamera);
    EXPECT_EQ(r.modelName, "Kavex Zuno Cam 9") << "named from the model list";
    EXPECT_EQ(r.modelShortName, "Zuno 9");
    // The tag was written with two trailing blanks, and the expected text has none.
    EXPECT_EQ(r.firmwareText, "HD9.01.02.00");
    // Going through c_str() ends the text at the first zero byte, so a terminator kept in the
    // description does not affect the comparison.
    EXPECT_EQ(std::string(r.description.begin(), r.description.end()).c_str(), exif(path, "ImageDescription"));
    ASSERT_TRUE(r.gpsValid) << "an altitude beside tags 1 to 4 does not matter";
    // The references S and W make both values negative, near -47.5 and -8.25. The tolerance covers
    // the rounding of the stored fractions.
    EXPECT_NEAR(r.latitude, std::stod(exif(path, "GPSLatitude")), 1e-6);
    EXPECT_NEAR(r.longitude, std::stod(exif(path, "GPSLongitude")), 1e-6);
    EXPECT_EQ(std::to_string(r.focalLength35mm), exif(path, "FocalLengthIn35mmFormat"));
    EXPECT_EQ(r.fieldOfViewClass, 2);
    EXPECT_GT(r.scanOffset, 0);
    EXPECT_EQ(r.ReadScreennail(), 18u) << "no Multi-Picture index";
}

TEST(JpegReader, DimensionsPreviewAndErrors) {
    // The baseline image gives dimensions from its frame header; the progressive one gives none,
    // which several cases below depend on.
    const std::string baseline = kzmedia::encodeJpeg(64, 48, false), progressive = kzmedia::encodeJpeg(40, 30, true);
    kztest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t status;
        // -1 stands for dimensions the reader did not find.
        int32_t width, height;
    };
    const std::string soi = std::string("\xFF\xD8", 2);
    // Status and dimensions are independent. A walk that fails after the frame header still leaves
    // 64 x 48, as with the truncated scan, while the progressive file opens with 0 and has no
    // dimensions. The Exif cases differ in what is broken: a wrong TIFF number gives 15, a bad
    // byte order or missing zero bytes give 16.
    const Case cases[] = {
        {"baseline", baseline, 0, 64, 48},
        {"no start of image first", baseline.substr(2), 0, 64, 48},
        {"progressive: no baseline frame", progressive, 0, -1, -1},
        {"bytes after the end marker", baseline + "trailing", 7, 64, 48},
        {"second start of image", soi + soi + baseline.substr(2), 14, -1, -1},
        {"TIFF number not 42", soi + segment(0xE1, std::string("Exif\0\0", 6) + "MM" + be16(43) + be32(8)) + baseline.substr(2), 15, -1, -1},
        {"Exif without its two zero bytes", soi + segment(0xE1, "ExifXXXX" + be16(42) + be32(8)) + baseline.substr(2), 16, -1, -1},
        {"segment of length 0", soi + std::string("\xFF\xE0\0\0", 4) + baseline.substr(2), 0, 64, 48},
        {"bad byte order", soi + segment(0xE1, std::string("Exif\0\0", 6) + "XX" + be16(42) + be32(8)) + baseline.substr(2), 16, -1, -1},
        {"truncated scan", baseline.substr(0, baseline.size() - 50), 7, 64, 48},
        {"ends inside a segment header", soi + std::string("\xFF\xE1", 2), 7, -1, -1},
        {"invalid marker", soi + std::string("\x12\x34", 2) + baseline.substr(2), 7, -1, -1},
        {"segment past the end", soi + std::string("\xFF\xE1\xFF\xF0", 4), 7, -1, -1},
        {"not a JPEG", "GIF89a", 7, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(dir.file("t.jpg"), c.bytes));
        KXMediaFileReaderJPEG r;
        // GoogleTest allows one capture of a stream at a time, so each pass must collect its text
        // before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.Open(dir.file("t.jpg")), c.status);
        const std::string said = testing::internal::GetCapturedStderr();
        // The texts are compared byte for byte, so new wording in the reader has to be carried
        // over here. In the trailing case 0x6e67 is "ng", the last of the four letter pairs in
        // "trailing", which begins 6 bytes after the end of the image.
        const std::map<std::string, std::string> messages = {
            {"invalid marker", "Invlaid Marker: 0x1234 at file offset:2!\n"},
            {"second start of image", "SOI not the first marker Found!\n"},
            {"ends inside a segment header", "File Read EOF error @ line:602\n"},
            {"segment past the end", "File Read EOF error @ line:602\n"},
            {"bytes after the end marker",
             "Invlaid Marker: 0x6e67 at file offset:" + std::to_string(baseline.size() + 6) + "!\n"}};
        // Only the cases in the map have their message checked; for the others the captured text
        // is dropped.
        if (messages.count(c.name)) {
            EXPECT_EQ(said, messages.at(c.name));
        }
        int32_t w = 0, h = 0;
        // GetDimensions returns 0 even after a failed Open and when nothing was found, so callers
        // have to look at the values as well.
        ASSERT_EQ(r.GetDimensions(&w, &h), 0u);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }

    // GPS: latitude 10.5 S and longitude 8.25 W. A coordinate that reads is kept
    // unsigned; only the whole position (both references) is valid and signed.
    struct GpsCase {
        const char* name;
        // Goes under the latitude's minutes: 30/1 reads as half a degree, while 30/0 makes the
        // whole latitude unreadable.
        uint32_t denominator;
        const char *latRef, *lonRef;  // null: no such entry
        bool valid;
        double latitude, longitude;
        const char* said;  // on standard output
    } gpsCases[] = {
        {"whole", 1, "S", "W", true, -10.5, -8.25, ""},
        {"latitude unreadable", 0, "S", "W", false, 0, 8.25, ""},
        {"no longitude reference", 1, "S", nullptr, false, 10.5, 8.25, ""},
        {"a foreign letter", 1, "X", "W", false, 10.5, 8.25, "Error, only North/South compass directions allowed.\n"},
    };
    for (const GpsCase& c : gpsCases) {
        SCOPED_TRACE(c.name);
        // Degrees, minutes and seconds as three fractions: 10 + 30/60 + 0 = 10.5, and below 8 +
        // 15/60 + 0 = 8.25.
        const std::string latitude = be32(10) + be32(1) + be32(30) + be32(c.denominator) + be32(0) + be32(1);
        const std::string longitude = be32(8) + be32(1) + be32(15) + be32(1) + be32(0) + be32(1);
        const uint16_t entries = c.lonRef ? 4 : 3;
        // The GPS directory starts at 26, after the header and a one-entry first directory. With
        // four entries the coordinates start at 26 + 2 + 48 + 4 = 80, with three at 68.
        const uint32_t gpsAt = 8 + 2 + 12 + 4, values = gpsAt + 2 + entries * 12 + 4;
        const std::string ifd0 = be16(1) + be16(34853) + be16(4) + be32(1) + be32(gpsAt) + be32(0);
        // A reference is a text of two bytes, the letter and its zero, and so lies in the entry's
        // own four-byte value field, padded with zeros.
        std::string gps = be16(entries) + be16(1) + be16(2) + be32(2) + c.latRef + std::string(3, '\0') + be16(2) +
                          be16(5) + be32(3) + be32(values);
        if (c.lonRef) gps += be16(3) + be16(2) + be32(2) + c.lonRef + std::string(3, '\0');
        // The longitude lies 24 bytes after the latitude, which takes three fractions of 8 bytes.
        gps += be16(4) + be16(5) + be32(3) + be32(values + 24) + be32(0);
        const std::string tiff = "MM" + be16(42) + be32(8) + ifd0 + gps + latitude + longitude;
        // Guards the hand-counted offsets: after them come exactly two coordinates of 24 bytes. A
        // miscounted entry stops the test here instead of looking like a reader error.
        ASSERT_EQ(tiff.size(), values + 48u);
        ASSERT_TRUE(writeBytes(dir.file("gps.jpg"), soi + segment(0xE1, std::string("Exif\0\0", 6) + tiff) + baseline.substr(2)));
        KXMediaFileReaderJPEG g;
        testing::internal::CaptureStdout();
        EXPECT_EQ(g.Open(dir.file("gps.jpg")), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        EXPECT_EQ(g.gpsValid, c.valid);
        // Exact comparison works because 10.5 and 8.25 have exact binary forms. An unreadable
        // latitude stays 0 and does not stop the longitude from being read.
        EXPECT_DOUBLE_EQ(g.latitude, c.latitude);
        EXPECT_DOUBLE_EQ(g.longitude, c.longitude);
    }

    // The Multi-Picture preview of a newer camera, checked against exiftool's extraction.
    std::string previewPath;
    const std::string mpFixture = kzmedia::mpfJpeg(&previewPath);
    ASSERT_FALSE(mpFixture.empty());
    const std::string preview = kztest::readFile(previewPath);
    ASSERT_FALSE(preview.empty());
    const std::string mp = mpFixture;
    const std::string bare = kzmedia::jpegWithPreview(kzmedia::encodeJpeg(64, 48, false), preview, "");
    KXMediaFileReaderJPEG p;
    ASSERT_EQ(p.Open(mp), 0u);
    // Returns an empty string on failure, which never equals the non-empty previews it is compared
    // with. The bytes are copied before the buffer goes back to the reader that handed it out.
    const auto copied = [](KXMediaFileReaderJPEG& reader) {
        ScreennailBuffer* buffer = nullptr;
        if (reader.CopyScreennail(&buffer) != 0 || !buffer) return std::string();
        std::string bytes(buffer->bytes.begin(), buffer->bytes.end());
        EXPECT_EQ(buffer->length(), bytes.size());
        EXPECT_EQ(reader.FreeBuffer(buffer), 0u);
        return bytes;
    };
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary strings.
    EXPECT_TRUE(copied(p) == preview);
    if (kztest::haveProgram("exiftool")) {
        const std::string extracted = kztest::runCommand({"exiftool", "-b", "-MPImage2", mp}).output;
        EXPECT_TRUE(extracted == preview) << "exiftool finds the same preview";
    }
    int32_t pw = 0, ph = 0;
    ASSERT_EQ(p.GetScreennailDimensions(&pw, &ph), 0u);
    EXPECT_EQ(pw, 32);
    EXPECT_EQ(ph, 24);
    // The preview's own Exif pixel dimensions count only while the image has none of its own.
    {
        // The Exif directory follows the one-entry first directory at 26. Its pixel dimensions,
        // 999 x 888, are deliberately unlike the real 32 x 24, so the result tells which source
        // was used.
        const uint32_t exifAt = 8 + 2 + 12 + 4;
        const std::string tiff = "MM" + be16(42) + be32(8) + be16(1) + be16(34665) + be16(4) + be32(1) + be32(exifAt) +
                                 be32(0) + be16(2) + be16(40962) + be16(4) + be32(1) + be32(999) + be16(40963) +
                                 be16(4) + be32(1) + be32(888) + be32(0);
        const std::string small = kzmedia::encodeJpeg(32, 24, false);
        const std::string previewWithExif = soi + segment(0xE1, std::string("Exif\0\0", 6) + tiff) + small.substr(2);
        // The baseline image has dimensions of its own, so the preview's frame header decides and
        // gives 32 x 24. The progressive image has none, so the preview's Exif gives 999 x 888.
        struct Row {
            const char* what;
            std::string main;
            int32_t width, height;
        } rows[] = {{"image with dimensions", baseline, 32, 24}, {"image without", progressive, 999, 888}};
        for (const Row& row : rows) {
            ASSERT_TRUE(writeBytes(dir.file("pre.jpg"),
                                   kzmedia::jpegWithPreview(row.main, previewWithExif, kzmedia::kNewerFirmware)));
            KXMediaFileReaderJPEG e;
            ASSERT_EQ(e.Open(dir.file("pre.jpg")), 0u) << row.what;
            ASSERT_EQ(e.GetScreennailDimensions(&pw, &ph), 0u) << row.what;
            EXPECT_EQ(pw, row.width) << row.what;
            EXPECT_EQ(ph, row.height) << row.what;
        }
    }

    // The older form: the preview split over two APP2 segments.
    const size_t half = preview.size() / 2;
    // Neither segment is a complete JPEG; the preview exists only once both payloads are joined in
    // file order. With an odd size the second one holds the extra byte.
    const std::string splitSegments = segment(0xE2, preview.substr(0, half)) + segment(0xE2, preview.substr(half));
    const std::string split = dir.file("split.jpg");
    ASSERT_TRUE(writeBytes(split, soi + firmwareExif("HD3.02.00") + splitSegments + baseline.substr(2)));
    KXMediaFileReaderJPEG q;
    ASSERT_EQ(q.Open(split), 0u);
    EXPECT_TRUE(copied(q) == preview);
    // A stray byte between the two segments is an invalid marker: the file's
    // walk fails on it, the preview's steps over it by one byte.
    const std::string stray = dir.file("stray.jpg");
    // The firmware block has to stand before the stray byte, since the file's walk stops there and
    // the form of the preview depends on the firmware text.
    ASSERT_TRUE(writeBytes(stray, soi + firmwareExif("HD3.02.00") + segment(0xE2, preview.substr(0, half)) + "\x12" +
                                      segment(0xE2, preview.substr(half)) + baseline.substr(2)));
    KXMediaFileReaderJPEG strayReader;
    EXPECT_EQ(strayReader.Open(stray), 7u);
    EXPECT_TRUE(copied(strayReader) == preview);
    // A preview whose last segment the file cuts short is no preview.
    ASSERT_TRUE(writeBytes(stray, soi + firmwareExif("HD3.02.00") + splitSegments.substr(0, splitSegments.size() - 4)));
    KXMediaFileReaderJPEG cut;
    EXPECT_EQ(cut.Open(stray), 7u);
    // Reading the preview and asking for its dimensions report the same status, 18, and
    // previewParsed stays false.
    EXPECT_EQ(cut.ReadScreennail(), 18u);
    EXPECT_EQ(cut.GetScreennailDimensions(&pw, &ph), 18u);
    EXPECT_FALSE(cut.previewParsed) << "no preview, no walk of it";
    // Close frees the buffers, not the preview flags or a file the reader was lent.
    FileIO lent;
    ASSERT_EQ(lent.Open(split), 0u);
    // Declared after the lent file and so destroyed before it, which keeps the file alive for as
    // long as the reader may refer to it.
    KXMediaFileReaderJPEG borrower;
    ASSERT_EQ(borrower.ParseFile(&lent), 0u);
    ASSERT_NE(borrower.GetScreennail(), nullptr);
    ASSERT_TRUE(borrower.previewLoaded);
    EXPECT_EQ(borrower.Close(), 0u);
    // After Close this flag no longer means that a preview buffer is held.
    EXPECT_TRUE(borrower.previewLoaded);
    EXPECT_EQ(borrower.Open(split), 10u) << "the lent file is still attached";
    // The lender still owns the file: Close on the reader leaves it open and readable.
    EXPECT_TRUE(lent.IsReadable());

    // The firmware text decides the form; without one there is no form to read.
    struct Form {
        const char* name;
        std::string bytes;
        // The status of ReadScreennail. Open succeeds for every row, because a preview in the
        // wrong form does not harm the image itself.
        uint32_t status;
    } const forms[] = {
        {"no firmware text", bare, 13},
        {"an older camera's Multi-Picture file", soi + firmwareExif("HD3.02.00") + bare.substr(2), 18},
        {"a newer camera's split preview", soi + firmwareExif("HD4.01.00") + splitSegments + baseline.substr(2), 18},
        {"the second family", soi + firmwareExif("HX1.01.00") + bare.substr(2), 0},
    };
    for (const Form& f : forms) {
        ASSERT_TRUE(writeBytes(dir.file("form.jpg"), f.bytes));
        KXMediaFileReaderJPEG r;
        ASSERT_EQ(r.Open(dir.file("form.jpg")), 0u) << f.name;
        EXPECT_EQ(r.ReadScreennail(), f.status) << f.name;
    }

    // A preview with an Exif block of its own: its dimensions and field of view come from it.
    const std::string previewExif = "MM" + be16(42) + be32(8) + be16(3) + be16(256) + be16(3) + be32(1) +
                                    be32(uint32_t(320) << 16) + be16(257) + be16(4) + be32(1) + be32(240) + be16(34665) +
                                    be16(4) + be32(1) + be32(8 + 2 + 36 + 4) + be32(0) + be16(1) + be16(41989) +
                                    be16(3) + be32(1) + be32(uint32_t(16) << 16) + be32(0);
    // The Exif segment goes in right after the preview's start-of-image marker, its first two
    // bytes.
    const std::string withExif =
        preview.substr(0, 2) + segment(0xE1, std::string("Exif\0\0", 6) + previewExif) + preview.substr(2);
    // The cut still uses half of the shorter preview. Any cut will do, since the reader joins the
    // two payloads again.
    ASSERT_TRUE(writeBytes(split, soi + firmwareExif("HD3.02.00") + segment(0xE2, withExif.substr(0, half)) +
                                      segment(0xE2, withExif.substr(half)) + baseline.substr(2)));
    KXMediaFileReaderJPEG e;
    ASSERT_EQ(e.Open(split), 0u);
    ASSERT_EQ(e.GetScreennailDimensions(&pw, &ph), 0u);
    EXPECT_EQ(pw, 320);
    EXPECT_EQ(ph, 240);
    // The 28 mm photo in the first test gives class 2, so this value can't be a fixed default.
    EXPECT_EQ(e.fieldOfViewClass, 1) << "16 mm from the preview's Exif";
    int32_t w = 0, h = 0;
    ASSERT_EQ(e.GetDimensions(&w, &h), 0u);
    EXPECT_EQ(w, 64) << "the image's own dimensions stay";

    // The still-reader interface: the slots a JPEG does not answer say so.
    KXMediaFileReaderStill& still = e;
    // Called through the base class, so this checks the overrides that users of the interface
    // reach.
    EXPECT_EQ(still.ReservedQuery1(), 9u);
    EXPECT_EQ(still.ReservedQuery2(), 9u);
    // The length covers the whole joined preview, including the Exif segment put into it.
    EXPECT_EQ(e.GetScreennail()->length(), withExif.size());
}

TEST(JpegReader, MakerNoteSettings) {
    // The settings words are little-endian although the TIFF block around them is big-endian, so
    // be32 can't be used for them.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return be16(tag) + be16(type) + be32(count) + be32(value);
    };
    // The terms use separate bits, so joining them with OR loses nothing: the first word is
    // 0x2E201 and the second 0x1C682. A changed field has to stay within its own bits or it alters
    // a neighbour.
    const uint32_t w0 = 0x1 | (2 << 8) | (14 << 12) | 0x20000;
    const uint32_t w1 = (1 << 1) | (1 << 16) | (3 << 9) | (12 << 12) | (2 << 6);
    // One type byte, one zero byte and two 4-byte words make 10 bytes, the count given in the
    // maker-note entry below.
    const std::string note = std::string(1, char(13)) + std::string(1, '\0') + le(w0) + le(w1);
    // The fixed offsets follow from the sizes: three entries end at 50, the make takes 6 bytes to
    // 56, the firmware text 10 to 66, and the one-entry Exif directory 18 to 84, where the note
    // starts. Changing any text means counting them again.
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
    // Family, generation and variant come from the firmware text HD5.01.02: HD gives 1, then 5 and
    // 01 follow.
    EXPECT_EQ(r.family, 1);
    EXPECT_EQ(r.generation, 5);
    EXPECT_EQ(r.variant, 1);
    // The 8 bytes left after the note's first two hold two words.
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
    EXPECT_EQ(r.getStillSubtype(), 1);
    EXPECT_EQ(r.getCameraModelName(), "Zuno 5") << "the short name of the firmware's row";
}

// The sub-type from the settings words when the note carries no type byte, and
// the model name: the table's short name, else the Exif text as it stands.
TEST(JpegReader, StillSubtypeAndModelName) {
    // The notes start with two zero bytes, so the first settings word has to decide. The two first
    // words, 0x02 and 0x12, differ in a single bit, 0x10, and that turns sub-type 2 into 3. The
    // all-zero note gives 0.
    const std::string burst = std::string(2, '\0') + std::string("\x02\0\0\0", 4) + std::string(4, '\0');
    const std::string timeLapse = std::string(2, '\0') + std::string("\x12\0\0\0", 4) + std::string(4, '\0');
    const std::string none(10, '\0');
    // "Zuno Cam 7" is shortened through the table. The VIRO3 texts come back unchanged, and the
    // trailing blank in one of them shows that nothing is trimmed.
    struct Case {
        std::string note, model;
        int subtype;
        std::string name;
    } cases[] = {{burst, "Zuno Cam 7", 2, "Zuno 7"}, {timeLapse, "VIRO3 Black", 3, "VIRO3 Black"}, {none, "VIRO3 ", 0, "VIRO3 "}};
    for (const Case& c : cases) {
        const std::string path = kzmedia::makerNoteJpeg("Kavex", c.note, c.model);
        ASSERT_FALSE(path.empty());
        KXMediaFileReaderJPEG r;
        ASSERT_EQ(r.Open(path), 0u);
        EXPECT_EQ(r.getStillSubtype(), c.subtype) << c.model;
        EXPECT_EQ(r.getCameraModelName(), c.name);
    }
}

// Every row of the camera model list: a well-formed code that names that row
// (no earlier row shadows it), an Exif model text that names it, and names
// that fit the 29 characters callers keep.
TEST(CameraModels, EveryRowIsReachable) {
    size_t n = 0;
    const CameraModel* rows = cameraModels(&n);
    // A lower bound, so new rows can be added without touching the test.
    ASSERT_GE(n, 15u);
    for (size_t i = 0; i < n; ++i) {
        const CameraModel& m = rows[i];
        SCOPED_TRACE(m.code);
        const std::string code = m.code;
        // A code is either three characters or six with a point in the fourth place, the second
        // form naming a variant as well.
        ASSERT_TRUE(code.size() == 3 || (code.size() == 6 && code[3] == '.'));
        EXPECT_LE(std::strlen(m.name), 29u);
        EXPECT_LE(std::strlen(m.shortName), 29u);
        std::string name, shortName;
        // Completes the code to a full firmware text, as the lookup receives it. A row listed
        // after a more general one would return the earlier row's name here and fail.
        const std::string firmware = code.size() == 6 ? code + ".01.51.00" : code + ".07.01.00.00";
        ASSERT_TRUE(cameraModelShortName(firmware, &name, &shortName));
        EXPECT_EQ(name, m.name);
        EXPECT_EQ(shortName, m.shortName);
        ASSERT_TRUE(cameraModelFromExifModel(m.exifModel, &name, &shortName));
        EXPECT_EQ(name, m.name);
    }
    // Starts non-empty so that the check below proves a failed lookup clears the name. The null
    // short name shows that this output may be left out.
    std::string name = "x";
    EXPECT_FALSE(cameraModelShortName("QQ1.01.00", &name, nullptr));
    EXPECT_EQ(name, "");
    // Two characters are shorter than any code in the list, so nothing can match.
    EXPECT_FALSE(cameraModelShortName("HD", &name, nullptr));
}
