/*
 * Tests reading and changing the orientation of movies and JPEG photos, with the GPS position read
 * from the photos too. Sample media come from ffmpeg in a temporary directory, and helpers splice
 * an Exif segment into a JPEG either through libexif or byte by byte, so a test controls the
 * layout it needs. Results are checked from outside as well as through the API: exiftool and
 * ffprobe read the tags, framemd5 compares decoded pictures, and file sizes or bytes show whether
 * a change was made in place. Several tests also match the text printed to standard output, so the
 * wording and order of those messages are part of what is checked.
 */
#include <gtest/gtest.h>

#include <libexif/exif-data.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/import/media_file_utilities.h"
#include "import_test_util.h"
#include "quicktime/movie_file_ops.h"

using namespace TRMediaPlayerFileUtilities;

namespace {

// Runs exiftool for one tag and returns its bare value: -s3 drops the tag name and -n keeps
// numbers, so an orientation comes back as "6" and not as a phrase. The line ending is stripped so
// that callers can compare the string directly.
std::string exiftoolValue(const std::string& path, const char* tag) {
    const kztest::CommandResult r = kztest::runCommand({"exiftool", "-s3", "-n", std::string("-") + tag, path});
    std::string v = r.output;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Fingerprints the decoded frames, so two files compare equal when their pictures match even if
// their metadata differs. Without -noautorotate ffmpeg would turn the picture by its orientation
// tag, and a photo would stop matching itself after a change of orientation.
std::string framemd5(const std::string& path) {
    const kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-v", "error", "-noautorotate", "-i", path, "-f", "framemd5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The data rows begin with the stream index and a comma, so the cut leaves out the header
    // lines, which describe the tool and stream and not the picture.
    return r.output.substr(r.output.find("0,"));
}

// A photo with JFIF APP0 and an Exif APP1 of its own (Motorola order), made by libexif.
std::string photoWithExif(const kztest::TempDir& dir, const std::string& jpeg, bool withOrientation,
                          bool withGps, ExifFormat gpsFormat = EXIF_FORMAT_RATIONAL) {
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_MOTOROLA);
    // Fills in the entries that the Exif standard requires, so the block is a realistic one with
    // more than the entries set below.
    exif_data_fix(data);
    // With the flag the photo carries orientation 3. Without it, an entry already in the directory
    // is removed, so the saved APP1 is sure to lack one.
    if (withOrientation) {
        ExifEntry* e = getOrCreateExifEntry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, 3);
    } else if (ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        exif_content_remove_entry(data->ifd[EXIF_IFD_0], e);
    }
    if (withGps) {
        ExifMem* mem = exif_mem_new_default();
        // Adds a one-letter hemisphere reference. The two bytes copied are the letter and its
        // terminating NUL, which Exif counts as part of an ASCII value.
        auto text = [&](int tag, const char* value) {
            ExifEntry* e = exif_entry_new_mem(mem);
            e->tag = ExifTag(tag);
            e->format = EXIF_FORMAT_ASCII;
            e->components = 2;
            e->size = 2;
            e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 2));
            std::memcpy(e->data, value, 2);
            exif_content_add_entry(data->ifd[EXIF_IFD_GPS], e);
            // The directory took its own reference when the entry was added, so this only gives up
            // the local one; the entry lives until the ExifData is released.
            exif_entry_unref(e);
        };
        // Adds an angle as three rationals of 8 bytes each, 24 in all: degrees, minutes and
        // seconds. Seconds are passed in hundredths, so 5678 is stored as 5678/100 = 56.78. The
        // values are small and positive, so the same bytes are valid whether gpsFormat names
        // signed or unsigned rationals.
        auto degrees = [&](int tag, uint32_t d, uint32_t m, uint32_t s100) {
            ExifEntry* e = exif_entry_new_mem(mem);
            e->tag = ExifTag(tag);
            e->format = gpsFormat;
            e->components = 3;
            e->size = 24;
            e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 24));
            exif_set_rational(e->data, EXIF_BYTE_ORDER_MOTOROLA, {d, 1});
            exif_set_rational(e->data + 8, EXIF_BYTE_ORDER_MOTOROLA, {m, 1});
            exif_set_rational(e->data + 16, EXIF_BYTE_ORDER_MOTOROLA, {s100, 100});
            exif_content_add_entry(data->ifd[EXIF_IFD_GPS], e);
            exif_entry_unref(e);
        };
        // Exif stores the angles without a sign; the references S and W are what make both
        // coordinates negative when read back.
        text(EXIF_TAG_GPS_LATITUDE_REF, "S");
        degrees(EXIF_TAG_GPS_LATITUDE, 33, 52, 1234);
        text(EXIF_TAG_GPS_LONGITUDE_REF, "W");
        degrees(EXIF_TAG_GPS_LONGITUDE, 70, 40, 5678);
        exif_mem_unref(mem);
    }
    // libexif allocates the block and hands it to the caller, so it is freed here once copied. It
    // already starts with the Exif identifier, so only the marker and length have to be put in
    // front.
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &block, &length);
    exif_data_unref(data);
    std::string segment = "\xFF\xE1";
    // A JPEG segment length is stored high byte first and counts its own two bytes but not the
    // marker, hence length + 2.
    segment.push_back(char((length + 2) >> 8));
    segment.push_back(char((length + 2) & 0xFF));
    segment.append(reinterpret_cast<char*>(block), length);
    free(block);
    // After SOI and the JFIF APP0.
    const size_t app0End = 4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5]));
    // The name encodes the options, for example exifog.jpg and exifogs.jpg, so one test can hold
    // several variants in the same directory without overwriting any.
    const std::string path = dir.file(std::string("exif") + (withOrientation ? "o" : "") + (withGps ? "g" : "") +
                                      (gpsFormat == EXIF_FORMAT_RATIONAL ? "" : "s") + ".jpg");
    EXPECT_TRUE(kztest::writeFile(path, jpeg.substr(0, app0End) + segment + jpeg.substr(app0End)));
    return path;
}

}  // namespace

// Checks that a movie's orientation, given as an Exif value, ends up in the display matrix that
// ffprobe reports, and that quarter turns build on the value stored before.
TEST(MovieOrientation, SetAndReadThroughTheMatrix) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("clip.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-frames:v", "2", "-c:v", "mjpeg", file});
    // The rows run in order on one file, so each must replace what the last one left. Row 2
    // follows a real rotation: the mirrored value 2 has to clear it, giving no rotation in ffprobe
    // and 1 on reading. The last row leaves the movie upright for the turns below.
    struct Row {
        int32_t exif;
        const char* rotation;  // ffprobe's display matrix
        int32_t readBack;
    } rows[] = {{6, "-90", 6}, {3, "-180", 3}, {8, "90", 8}, {2, "", 1}, {1, "", 1}};
    for (const Row& r : rows) {
        ASSERT_EQ(MediaFiles::SetOrientation(file, r.exif), kTROk) << r.exif;
        const kztest::CommandResult p = kztest::runCommand(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
             "default=nw=1:nk=1", file});
        std::string rotation = p.output;
        while (!rotation.empty() && rotation.back() == '\n') rotation.pop_back();
        EXPECT_EQ(rotation, r.rotation) << "exif " << r.exif;
        int32_t value = 0;
        ASSERT_EQ(MediaFiles::GetOrientation(file, &value), kTROk);
        EXPECT_EQ(value, r.readBack);
    }
    // Starting from 1, one clockwise turn gives 6. The two counter-clockwise turns that follow go
    // from 6 back to 1 and then to 8, so the second one wraps past upright.
    ASSERT_EQ(MediaFiles::IncreaseOrientation90CW(file), kTROk);
    int32_t value = 0;
    ASSERT_EQ(MediaFiles::GetOrientation(file, &value), kTROk);
    EXPECT_EQ(value, 6);
    ASSERT_EQ(MediaFiles::IncreaseOrientation90CCW(file), kTROk);
    ASSERT_EQ(MediaFiles::IncreaseOrientation90CCW(file), kTROk);
    ASSERT_EQ(MediaFiles::GetOrientation(file, &value), kTROk);
    EXPECT_EQ(value, 8);
    // Setting and getting refuse a PNG with different codes, kTRNotAllowed and kTRBadArgument,
    // while setting on a WAV is a bad argument. Callers that tell these apart depend on the
    // difference.
    EXPECT_EQ(MediaFiles::SetOrientation(dir.file("a.wav"), 6), kTRBadArgument);
    EXPECT_EQ(MediaFiles::SetOrientation(dir.file("a.png"), 6), kTRNotAllowed);
    EXPECT_EQ(MediaFiles::GetOrientation(dir.file("a.png"), &value), kTRBadArgument);
    EXPECT_EQ(MediaFiles::GetOrientation(file, nullptr), kTRBadArgument);
}

// The lower-level QuickTime call uses a numbering of its own: its code 4 is read back through
// MediaFiles as Exif 6, not as the Exif value 4, which is a mirrored one.
TEST(MovieOrientation, QuarterTurnCodeFourReadsAsSix) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("clip.mov");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-frames:v", "2", "-c:v", "mjpeg", file});
    ASSERT_EQ(TessarinQuickTime64Atom::QuickTimeFileSetVideoOrientation(file, 4), 0u);
    int32_t value = 0;
    ASSERT_EQ(MediaFiles::GetOrientation(file, &value), kTROk);
    EXPECT_EQ(value, 6);
}

// Follows a JPEG without Exif through two turns. The first has to add a segment and so lengthens
// the file; the second finds the entry that the first one made and must keep the length.
TEST(JpegOrientation, InsertsExifIntoAPhotoWithoutIt) {
    REQUIRE_FFMPEG();
    if (!kztest::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
    kztest::TempDir dir;
    const std::string file = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", file});
    // The bytes and the picture are recorded before any change, because the later checks compare
    // the same file against its former state.
    const std::string before = kztest::readFile(file);
    const std::string pixels = framemd5(file);

    JpegOrientation record;
    ASSERT_EQ(getJpegOrientation(file, &record), kTROk);
    // A photo without Exif still reads successfully, as upright and without a position; a missing
    // tag is not an error.
    EXPECT_EQ(record.orientation, 1);
    EXPECT_FALSE(record.hasLocation);

    ASSERT_EQ(MediaFiles::IncreaseOrientation90CW(file), kTROk);
    const std::string after = kztest::readFile(file);
    EXPECT_EQ(exiftoolValue(file, "Orientation"), "6");
    EXPECT_EQ(exiftoolValue(file, "ExifByteOrder"), "II");
    const size_t app1 = after.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    // The full size of the segment is the stored length plus the two marker bytes that the length
    // leaves out. The size check after it shows that nothing else was added or dropped.
    const size_t segment = 2 + (uint8_t(after[app1 + 2]) << 8 | uint8_t(after[app1 + 3]));
    EXPECT_EQ(after.size(), before.size() + segment) << "the file grows by the new segment";
    EXPECT_EQ(framemd5(file), pixels) << "the picture is unchanged";

    // Turning again rewrites the entry in place.
    ASSERT_EQ(MediaFiles::IncreaseOrientation90CW(file), kTROk);
    EXPECT_EQ(exiftoolValue(file, "Orientation"), "3");
    EXPECT_EQ(kztest::readFile(file).size(), after.size());
    int32_t value = 0;
    ASSERT_EQ(MediaFiles::GetOrientation(file, &value), kTROk);
    EXPECT_EQ(value, 3);
}

// Covers photos that already have an APP1: one with the orientation entry, one without it, and one
// whose second APP0 hides the APP1 from the marker walk. The position must be readable in all of
// them.
TEST(JpegOrientation, ExistingExifAndGps) {
    REQUIRE_FFMPEG();
    if (!kztest::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string jpeg = kztest::readFile(plain);

    // APP0 then an APP1 holding the entry: rewritten in place, same size.
    const std::string withEntry = photoWithExif(dir, jpeg, true, true);
    const size_t size = kztest::readFile(withEntry).size();
    JpegOrientation record;
    // A read says its steps and the position on standard output too.
    testing::internal::CaptureStdout();
    ASSERT_EQ(getJpegOrientation(withEntry, &record), kTROk);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Found orientation: 3.\n"), std::string::npos) << said;
    // The message puts longitude first, so the -70 of the western longitude follows the opening
    // bracket directly.
    EXPECT_NE(said.find(withEntry + " has GPS coordinates (long,lat): ( -70."), std::string::npos) << said;
    testing::internal::CaptureStdout();
    // The same record is passed in again while it still holds the position of the previous photo.
    // The check on hasLocation below shows that a read clears old results when the new photo has
    // no position.
    ASSERT_EQ(getJpegOrientation(plain, &record), kTROk);
    const std::string saidPlain = testing::internal::GetCapturedStdout();
    EXPECT_NE(saidPlain.find("libexif cannot find exif data in " + plain + ".\n"), std::string::npos) << saidPlain;
    // The markers are still walked, and the default is said.
    EXPECT_NE(saidPlain.find("Orientation not present in jpeg, defaulting to orientation = 1.\n"),
              std::string::npos)
        << saidPlain;
    EXPECT_FALSE(record.hasLocation);
    ASSERT_EQ(getJpegOrientation(withEntry, &record), kTROk);
    EXPECT_EQ(record.orientation, 3);
    ASSERT_TRUE(record.hasLocation);
    // The Composite tags of exiftool already have the hemisphere applied, so they carry the sign;
    // the plain GPS tags would give the angles without it.
    EXPECT_NEAR(record.latitude, std::stod(exiftoolValue(withEntry, "Composite:GPSLatitude")), 1e-6);
    EXPECT_NEAR(record.longitude, std::stod(exiftoolValue(withEntry, "Composite:GPSLongitude")), 1e-6);
    EXPECT_LT(record.latitude, 0);
    EXPECT_LT(record.longitude, 0);
    // Worked out from the parts: 70 + 40/60 + 56.78/3600 is about 70.68244, negative because the
    // reference is W.
    EXPECT_NEAR(record.longitude, -(70 + 40 / 60.0 + 56.78 / 3600), 1e-9);
    // A position written as signed rationals reads the same.
    const std::string signedGps = photoWithExif(dir, jpeg, true, true, EXIF_FORMAT_SRATIONAL);
    JpegOrientation fromSigned;
    ASSERT_EQ(getJpegOrientation(signedGps, &fromSigned), kTROk);
    ASSERT_TRUE(fromSigned.hasLocation);
    EXPECT_DOUBLE_EQ(fromSigned.latitude, record.latitude);
    EXPECT_DOUBLE_EQ(fromSigned.longitude, record.longitude);
    // This also changes withEntry for the rest of the test: the photo built from it further down
    // holds 8, not 3.
    ASSERT_EQ(setJpegOrientation(withEntry, 8), kTROk);
    EXPECT_EQ(exiftoolValue(withEntry, "Orientation"), "8");
    EXPECT_EQ(kztest::readFile(withEntry).size(), size);

    // An APP1 without the entry is replaced by one with it; GPS stays.
    const std::string withoutEntry = photoWithExif(dir, jpeg, false, true);
    ASSERT_EQ(getJpegOrientation(withoutEntry, &record), kTROk);
    EXPECT_EQ(record.orientation, 1);
    ASSERT_EQ(setJpegOrientation(withoutEntry, 6), kTROk);
    EXPECT_EQ(exiftoolValue(withoutEntry, "Orientation"), "6");
    EXPECT_EQ(exiftoolValue(withoutEntry, "GPSLatitudeRef"), "S");
    EXPECT_EQ(framemd5(withoutEntry), framemd5(plain));

    // Two APP0 segments before the APP1: only one is skipped, so no Exif APP1.
    std::string twoApp0 = kztest::readFile(withEntry);
    const size_t app0End = 4 + (uint8_t(twoApp0[4]) << 8 | uint8_t(twoApp0[5]));
    // Copies the APP0, marker included, to just after SOI. With an APP0 ending at 20 that is the
    // 18 bytes from offset 2, and the original APP0 and the APP1 move back by the same amount.
    twoApp0.insert(2, twoApp0.substr(2, app0End - 2));
    const std::string twice = dir.file("twice.jpg");
    ASSERT_TRUE(kztest::writeFile(twice, twoApp0));
    // The position is read all the same.
    JpegOrientation refused;
    // The status reports only that the orientation could not be reached. The record is still
    // filled in, with orientation 1 and the position, so a failed status does not mean an empty
    // record.
    EXPECT_EQ(getJpegOrientation(twice, &refused), kTRFailed);
    EXPECT_EQ(refused.orientation, 1);
    EXPECT_TRUE(refused.hasLocation);
    EXPECT_LT(refused.latitude, 0);
    // Writing fails on the same layout, and the bytes must stay as they were, with no second Exif
    // segment added.
    EXPECT_EQ(setJpegOrientation(twice, 6), kTRFailed);
    EXPECT_EQ(kztest::readFile(twice), twoApp0);
}

// Makes a rewrite stop partway and checks that the photo keeps its bytes, that nothing is left
// beside it, and that a later attempt succeeds.
TEST(JpegOrientation, FailedRewriteLeavesThePhoto) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("plain.jpg");
    // Noise at the highest quality compresses badly, which gives a small picture a file large
    // enough to need several copy steps.
    makeMedia({"-f", "lavfi", "-i", "color=c=gray:s=640x480", "-vf", "noise=alls=100:allf=t", "-frames:v", "1",
               "-q:v", "1", file});
    const std::string before = kztest::readFile(file);
    ASSERT_GT(before.size(), 70000u) << "more than one copy buffer";
    // The head and the new segment are written, then the first buffer of the rest.
    setRewriteFaultAfterWrites(3);
    EXPECT_EQ(setJpegOrientation(file, 6), kTRFailed);
    // The fault has to be switched off before the last call, which must succeed. The check above
    // is an EXPECT and not an ASSERT, so this line is reached even when that check fails.
    setRewriteFaultAfterWrites(-1);
    EXPECT_EQ(kztest::readFile(file), before);
    size_t entries = 0;
    // The comparison adds 1 for each directory entry other than the photo itself, so a leftover is
    // counted whatever its name.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path() != file;
    EXPECT_EQ(entries, 0u) << "no temporary file left";
    EXPECT_EQ(setJpegOrientation(file, 6), kTROk);
}

// Breaks one header field at a time and checks that reading gives a valid value or fails, and that
// writing never costs the picture. Despite the test's name, some damage may still be answered with
// true.
TEST(JpegOrientation, DamagedExifAnswersFalse) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string good = kztest::readFile(photoWithExif(dir, kztest::readFile(plain), true, false));
    const size_t app1 = good.find("\xFF\xE1");
    // The TIFF header follows the marker (2 bytes), the length (2) and the Exif identifier (6).
    // Offsets in the table count from here: 0 is the byte order, 4 to 7 the offset of the first
    // directory, and 8 the entry count, as that directory directly follows the header.
    const size_t tiff = app1 + 10;
    // The photo is in Motorola order, so the lowest address is the high byte. Writing 0x7F at tiff
    // + 4 makes an offset of over two billion, and at tiff + 8 a count of at least 0x7F00 = 32512
    // entries. Writing 2 at tiff + 7 points the directory into the 8-byte header. An APP1 length
    // of 9 cannot hold the 2 + 6 + 8 bytes that come before any directory.
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    } damages[] = {
        {"APP1 shorter than its TIFF header", [&](std::string& b) { b[app1 + 2] = 0, b[app1 + 3] = 9; }},
        {"first IFD past the segment", [&](std::string& b) { b[tiff + 4] = 0x7F; }},
        {"first IFD before the header's end", [&](std::string& b) { b[tiff + 7] = 2; }},
        {"entry count past the segment", [&](std::string& b) { b[tiff + 8] = 0x7F; }},
        {"bad byte order", [&](std::string& b) { b[tiff] = 'X'; }},
        {"APP1 longer than the file", [&](std::string& b) { b[app1 + 2] = char(0xFF); }},
    };
    for (const Damage& d : damages) {
        // Each case starts from a fresh copy, so damage does not add up and a failure points to a
        // single field.
        std::string bytes = good;
        d.apply(bytes);
        const std::string path = dir.file("damaged.jpg");
        ASSERT_TRUE(kztest::writeFile(path, bytes));
        int32_t value = 5;
        // libexif may refuse the data first (then the photo reads as upright);
        // the walk itself never reads past the segment.
        const bool read = accessExifOrientation(path, &value, false);
        if (read) {
            EXPECT_TRUE(value >= 1 && value <= 8) << d.what;
        }
        // A write either fails and leaves the bytes, or leaves a photo that
        // decodes to the same picture.
        value = 6;
        if (accessExifOrientation(path, &value, true)) {
            EXPECT_EQ(framemd5(path), framemd5(plain)) << d.what;
        } else {
            EXPECT_EQ(kztest::readFile(path), bytes) << d.what;
        }
    }
    // A value outside 1 to 8 turns into 1. Within the range, a clockwise turn followed by a
    // counter-clockwise one must give back the same value, the mirrored ones included.
    EXPECT_EQ(exifOrientationAfterTurn(9, true), 1);
    for (int32_t v = 1; v <= 8; ++v) EXPECT_EQ(exifOrientationAfterTurn(exifOrientationAfterTurn(v, true), false), v);
    // This comes last because plain is the reference picture for the loop above and cannot be
    // decoded once cut to 10 bytes.
    EXPECT_TRUE(truncateFile(plain, 10));
    EXPECT_EQ(kztest::readFile(plain).size(), 10u);
}

// A photo whose file ends inside its Exif APP1: an orientation entry before
// the cut is read and rewritten in place; one the cut took cannot be put back
// by replacing the segment, which needs all of it.
TEST(JpegOrientation, APhotoCutInsideItsExifSegment) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string whole = kztest::readFile(photoWithExif(dir, kztest::readFile(plain), true, false));
    const size_t app1 = whole.find("\xFF\xE1");
    // The explicit length of 4 is needed because the pattern contains a zero byte, where a plain C
    // string would end.
    const size_t entry = whole.find(std::string("\x01\x12\x00\x03", 4), app1);  // tag 274, SHORT, Motorola
    ASSERT_NE(entry, std::string::npos);
    // A directory entry takes 12 bytes: tag 2, type 2, count 4 and value 4. The first cut keeps
    // the whole entry and two bytes more; the second ends one byte before the entry begins. Both
    // fall inside the APP1, whose stored length still promises the full segment.
    const struct {
        const char* what;
        size_t cut;
        bool found;
    } cuts[] = {
        {"after the orientation entry", entry + 12 + 2, true},
        {"before the orientation entry", entry - 1, false},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        const std::string bytes = whole.substr(0, c.cut);
        const std::string path = dir.file("cut.jpg");
        ASSERT_TRUE(kztest::writeFile(path, bytes));
        int32_t value = 0;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(accessExifOrientation(path, &value, false));
        std::string said = testing::internal::GetCapturedStdout();
        // The helper stored 3. When the entry is gone the read still succeeds and gives the
        // default 1, without the complaint about the APP1 size that a write makes.
        EXPECT_EQ(value, c.found ? 3 : 1) << said;
        EXPECT_EQ(said.find("APP1 size"), std::string::npos) << said;

        testing::internal::CaptureStdout();
        const TRStatus status = setJpegOrientation(path, 8);
        said = testing::internal::GetCapturedStdout();
        if (c.found) {
            EXPECT_EQ(status, kTROk) << said;
            std::string expected = bytes;
            // The value field starts 8 bytes into the entry. A Motorola SHORT fills its first two
            // bytes, high byte first, so 00 03 00 00 becomes 00 08 00 00.
            expected.replace(entry + 8, 4, std::string("\x00\x08\x00\x00", 4));
            EXPECT_EQ(kztest::readFile(path), expected) << "only the value field changes";
            ASSERT_TRUE(accessExifOrientation(path, &value, false));
            EXPECT_EQ(value, 8);
        } else {
            EXPECT_EQ(status, kTRFailed);
            EXPECT_NE(said.find("APP1 size larger than entire jpeg!\n"), std::string::npos) << said;
            EXPECT_EQ(kztest::readFile(path), bytes);
        }
    }
}

namespace {
// A photo whose only Exif entry is the orientation, as some cameras write it:
// a SHORT or a BYTE, in either byte order; count values of the type, the
// value in the last byte that holds the entry's data (Motorola) or the first.
std::string photoWithOrientationEntry(const kztest::TempDir& dir, const std::string& jpeg, bool intel, uint16_t type,
                                      uint8_t value, uint32_t count = 1) {
    // Both writers append in the byte order of the header. For 274, which is 0x0112, Intel gives
    // 12 01 and Motorola 01 12.
    auto u16 = [&](std::string& b, uint16_t v) {
        b.push_back(char(intel ? v & 0xFF : v >> 8));
        b.push_back(char(intel ? v >> 8 : v & 0xFF));
    };
    auto u32 = [&](std::string& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(intel ? v >> (8 * i) : v >> (8 * (3 - i))));
    };
    std::string tiff = intel ? "II" : "MM";
    u16(tiff, 42);
    // The offset 8 places the directory right after the 8-byte TIFF header, so no gap has to be
    // filled.
    u32(tiff, 8);
    u16(tiff, 1);  // one entry
    u16(tiff, 274);
    u16(tiff, type);
    u32(tiff, count);
    // Type 3 is a SHORT of 2 bytes, type 4 a LONG of 4, and anything else counts as 1 byte.
    const uint32_t size = count * (type == 3 ? 2 : type == 4 ? 4 : 1);
    std::string field(4, '\0');
    // Places the value so that the used bytes, read as one number, give it back. A Motorola SHORT
    // of 6 becomes 00 06 00 00, three Motorola BYTEs 00 00 06 00, and in Intel order the value is
    // the first byte. Data over 4 bytes does not fit the field, which then stays zero.
    if (size <= 4) field[intel ? 0 : size - 1] = char(value);
    tiff += field;
    u32(tiff, 0);  // no next directory
    const std::string block = std::string("Exif\0\0", 6) + tiff;
    std::string segment = "\xFF\xE1";
    // The block is 6 bytes of identifier and 26 of TIFF data, so the stored length is 34.
    segment.push_back(char((block.size() + 2) >> 8));
    segment.push_back(char((block.size() + 2) & 0xFF));
    const std::string path =
        dir.file(std::string(intel ? "ii" : "mm") + std::to_string(type) + "x" + std::to_string(count) + ".jpg");
    // Goes in directly after SOI and ahead of any APP0, unlike photoWithExif, so the marker walk
    // is also tested with the APP1 first.
    EXPECT_TRUE(kztest::writeFile(path, jpeg.substr(0, 2) + segment + block + jpeg.substr(2)));
    return path;
}
}  // namespace

// Covers the four combinations of byte order and type, each of which needs the new value in the
// right byte with the file length unchanged. The last part gives a text file a JPEG name and
// expects a refusal.
TEST(JpegOrientation, AnEntryOfEitherTypeInEitherByteOrderIsRewrittenInPlace) {
    REQUIRE_FFMPEG();
    if (!kztest::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string jpeg = kztest::readFile(plain);
    for (const bool intel : {true, false}) {
        for (const uint16_t type : {uint16_t(3), uint16_t(1)}) {
            SCOPED_TRACE(std::string(intel ? "Intel" : "Motorola") + (type == 3 ? " SHORT" : " BYTE"));
            const std::string path = photoWithOrientationEntry(dir, jpeg, intel, type, 1);
            // Confirms with an independent reader that the hand-built photo is well formed, so a
            // later failure points to the update and not to the sample.
            ASSERT_EQ(exiftoolValue(path, "Orientation"), "1");
            const size_t size = kztest::readFile(path).size();
            testing::internal::CaptureStdout();
            EXPECT_EQ(setJpegOrientation(path, 6), kTROk);
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(exiftoolValue(path, "Orientation"), "6");
            EXPECT_EQ(kztest::readFile(path).size(), size);
            int32_t value = 0;
            ASSERT_EQ(MediaFiles::GetOrientation(path, &value), kTROk);
            EXPECT_EQ(value, 6);
            // The update's own account, on standard output.
            EXPECT_NE(said.find("Found orientation: 1.\n"), std::string::npos) << said;
            EXPECT_NE(said.find("JPEG orientation changed to: 6.\n"), std::string::npos) << said;
        }
    }
    // Not a JPEG: said, refused, untouched.
    const std::string text = dir.file("notes.jpg");
    ASSERT_TRUE(kztest::writeFile(text, "not a photo"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(setJpegOrientation(text, 6), kTRFailed);
    const std::string said = testing::internal::GetCapturedStdout();
    // What it set out to do comes before the marker walk that stopped it.
    const size_t attempt = said.find("Attempting to add exif data containing orientation.\n");
    const size_t soi = said.find("JPEG does not begin with SOI (Start of Image) marker.");
    ASSERT_NE(soi, std::string::npos) << said;
    // This also fails if the first message is missing: find then returns npos, the largest size_t,
    // which is not below soi.
    EXPECT_LT(attempt, soi) << said;
    EXPECT_EQ(kztest::readFile(text), "not a photo");
}

// The orientation entry's data is the first count x type-size bytes of its
// value field in the header's byte order; 3 and 4 bytes are read whole (4
// also said to be odd), and a longer entry is an invalid value.
TEST(JpegOrientation, EntrySizesAreReadAsTheirBytes) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string jpeg = kztest::readFile(plain);
    // All cases store 6. Sizes in order are 3, 3, 4, 4 and 6 bytes. Two SHORTs in Intel order are
    // 06 00 00 00, which read whole as one number is 6; three SHORTs need 6 bytes, more than the
    // value field holds, so that read must fail.
    const struct {
        bool intel;
        uint16_t type;
        uint32_t count;
        bool read;
        bool oddSize;  // "Invalid orientation size" is said
    } cases[] = {
        {false, 1, 3, true, false},
        {true, 1, 3, true, false},
        {false, 4, 1, true, true},
        {true, 3, 2, true, true},
        {false, 3, 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.intel ? "Intel" : "Motorola") + " type " + std::to_string(c.type) + " count " +
                     std::to_string(c.count));
        const std::string path = photoWithOrientationEntry(dir, jpeg, c.intel, c.type, 6, c.count);
        int32_t value = 0;
        testing::internal::CaptureStdout();
        const bool read = accessExifOrientation(path, &value, false);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(read, c.read) << said;
        if (c.read) {
            EXPECT_EQ(value, 6);
            EXPECT_NE(said.find("Found orientation: 6.\n"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("Found invalid orientation value in JPEG "), std::string::npos) << said;
        }
        // Comparing the two booleans checks both directions: the message must appear for the odd
        // sizes and must be absent for the others.
        EXPECT_EQ(said.find("Invalid orientation size \n") != std::string::npos, c.oddSize) << said;
    }
}

// Once the orientation is rewritten the walk reads the rest of its IFD, and
// says what it finds there after the change; the photo stays changed.
TEST(JpegOrientation, TheRestOfTheOrientationsDirectoryIsReadAfterTheChange) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain});
    const std::string jpeg = kztest::readFile(plain);
    // Appends the lowest bytes of v, highest first, so be(b, 274, 2) gives 01 12.
    auto be = [](std::string& b, uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) b.push_back(char(v >> (8 * i)));
    };
    // Motorola: the orientation (1), an entry of an unknown type, then the tail.
    auto photo = [&](uint16_t count, const std::string& tail) {
        std::string tiff = "MM";
        be(tiff, 42, 2), be(tiff, 8, 4), be(tiff, count, 2);
        be(tiff, 274, 2), be(tiff, 3, 2), be(tiff, 1, 4), be(tiff, 1, 2), be(tiff, 0, 2);
        be(tiff, 0x0100, 2), be(tiff, 99, 2), be(tiff, 1, 4), be(tiff, 0, 4);
        const std::string block = std::string("Exif\0\0", 6) + tiff + tail;
        std::string segment = "\xFF\xE1";
        be(segment, uint32_t(block.size() + 2), 2);
        const std::string path = dir.file("rest" + std::to_string(count) + ".jpg");
        EXPECT_TRUE(kztest::writeFile(path, jpeg.substr(0, 2) + segment + block + jpeg.substr(2)));
        return path;
    };
    std::string oddNext;
    // Used as the tail, these four bytes stand where the offset of the next directory belongs. The
    // value 1 is odd, which the walk reports.
    be(oddNext, 1, 4);
    const struct {
        const char* what;
        std::string path;
        std::vector<std::string> after;  // said after the change, in order
    } cases[] = {
        {"an unknown type, then an odd next offset", photo(2, oddNext),
         {"Invalid TIFF tag type: 99\n", "IFD offset is odd, must begin on a 16 bit word boundary.\n"}},
        {"fewer entries than counted", photo(3, ""),
         {"Invalid TIFF tag type: 99\n", "Could not read all 3 IFD entries.\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        // The status must be success although the walk goes on to meet bad data, since the
        // orientation was written before that.
        EXPECT_EQ(setJpegOrientation(c.path, 6), kTROk);
        const std::string said = testing::internal::GetCapturedStdout();
        int32_t value = 0;
        ASSERT_TRUE(accessExifOrientation(c.path, &value, false)) << said;
        EXPECT_EQ(value, 6);
        // The search for the later messages starts here and moves on with each one found, so a
        // line printed before the change, or out of order, does not count.
        size_t at = said.find("JPEG orientation changed to: 6.\n");
        ASSERT_NE(at, std::string::npos) << said;
        for (const std::string& line : c.after) {
            at = said.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << said;
        }
    }
}
