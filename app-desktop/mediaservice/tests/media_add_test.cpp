#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app-desktop/mediaservice/kinetrax_telemetry_engine.h"
#include "app-desktop/mediaservice/media_service.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

struct Added : KXMediaServiceCallbackDummy {
    void onMediaAdded(int code, const Media& m, const std::string& debug) override {
        events.push_back("added " + std::to_string(code) + " " + debug);
        last = m;
    }
    void onMediaUpdatedWithReason(int code, const MediaList& m, const std::string&) override {
        events.push_back("updated " + std::to_string(code) + " " + (m.empty() ? "" : m[0].getZemi()));
        if (!m.empty()) updated = m[0];
    }
    std::vector<std::string> events;
    Media last, updated;
};

KXMsgAddMediaReq request(const std::string& path, const std::string& type, const std::string& parent = "") {
    KXMsgAddMediaReq r;
    r.setPath(path);
    r.setType(type);
    r.setParentzemi(parent);
    return r;
}

std::string probe(const std::string& path, const std::string& entries) {
    return kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                               "default=noprint_wrappers=1:nokey=1", path})
        .output;
}

std::string line(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string sql(const std::string& db, const std::string& query) { return kztest::runCommand({"sqlite3", db, query}).output; }

// The local time zone for one scope, the process's own again after it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

// A library and a picture cache of their own in the folder.
MediaServiceOptions optionsIn(const kztest::TempDir& dir) {
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    return options;
}

}  // namespace

// Adding a video stores what ffprobe sees; the same file again is answered as
// already there with its earlier place kept as a copy; a group member adds
// its duration to its parent once; requests without a type, unreadable files
// and HEVC without a decoder get their codes and store nothing.
TEST(MediaAdd, VideosDuplicatesMembersAndRefusals) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
    kztest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), member = dir.file("member.mp4"), hevc = dir.file("hevc.mp4");
    auto make = [](const std::string& out, const std::vector<std::string>& codec, const char* seconds) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                         "-i", std::string("testsrc=d=") + seconds + ":s=320x240:r=25"};
        argv.insert(argv.end(), codec.begin(), codec.end());
        argv.push_back(out);
        return kztest::runCommand(argv).exitCode == 0;
    };
    ASSERT_TRUE(make(clip, {"-c:v", "libx264"}, "2"));
    // 2.96 s: the library's whole seconds are the nearest, 3.
    ASSERT_TRUE(make(member, {"-c:v", "libx264"}, "2.96"));
    const bool haveHevc = make(hevc, {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=none"}, "1");
    const std::string db = dir.file("media.db");
    Added answers;
    int probes = 0;
    MediaServiceOptions options;
    options.databasePath = db;
    options.cacheFolder = dir.file("cache");
    options.hevcDecoderProbe = [&] {
        ++probes;
        return false;
    };
    KXMediaService service(&answers, &answers, std::move(options));

    service.AddMedia(request(clip, "video"));
    ASSERT_EQ(answers.events.back(), "added 0 ");
    const std::string zemi = answers.last.getZemi();
    ASSERT_EQ(answers.last.getThumbnails().size(), 4u);
    EXPECT_EQ(answers.last.getThumbnail().getUrl(), dir.file("cache/" + zemi + "_0.500000_270x480.jpg"));
    EXPECT_EQ(sql(db, "SELECT width, height, duration, codec FROM media;"),
              line(probe(clip, "stream=width")) + "|" + line(probe(clip, "stream=height")) + "|2|" +
                  probe(clip, "stream=codec_tag_string"));

    // Copied elsewhere and added again.
    const std::string copy = dir.file("copy.mp4");
    ASSERT_EQ(kztest::runCommand({"cp", clip, copy}).exitCode, 0);
    answers.events.clear();
    service.AddMedia(request(copy, "video"));
    EXPECT_EQ(answers.events, (std::vector<std::string>{"updated 0 " + zemi, "added 1 Media already existed in database"}));
    EXPECT_EQ(sql(db, "SELECT filename FROM media;"), copy + "\n");
    EXPECT_EQ(answers.last.getState(), 3);
    EXPECT_EQ(sql(db, "SELECT path FROM media_derivatives WHERE type='copy';"), clip + "\n");

    // A member: added, then its parent announced with the summed duration, 4.96 s to the nearest second.
    answers.events.clear();
    service.AddMedia(request(member, "video", zemi));
    ASSERT_EQ(answers.events.size(), 2u);
    EXPECT_EQ(answers.events[0], "added 0 ");
    EXPECT_EQ(answers.events[1], "updated 0 " + zemi);
    EXPECT_EQ(sql(db, "SELECT duration FROM media WHERE zemi='" + zemi + "';"), "5\n");
    EXPECT_EQ(sql(db, "SELECT duration FROM media WHERE filename='" + member + "';"), "3\n");
    // The same member again is a duplicate: the parent's duration stays.
    service.AddMedia(request(member, "video", zemi));
    EXPECT_EQ(sql(db, "SELECT duration FROM media WHERE zemi='" + zemi + "';"), "5\n");

    KXMsgAddMediaReq untyped;
    untyped.setPath(clip);
    for (const KXMsgAddMediaReq& r : {untyped, request(dir.file("missing.mp4"), "video")}) {
        service.AddMedia(r);
        EXPECT_EQ(answers.events.back(), "added 2 Could not open media") << r.getPath();
        EXPECT_EQ(answers.last.getZemi(), "");
    }
    if (haveHevc) {
        service.AddMedia(request(hevc, "video"));
        service.AddMedia(request(hevc, "video"));
        EXPECT_EQ(answers.events.back(), "added 7 HEVC is not supported by OS");
        EXPECT_EQ(probes, 1) << "the decoder is asked once per run";
    }
    // An empty "type" still names the file: it is found as the item already there.
    service.AddMedia(request(clip, ""));
    EXPECT_EQ(answers.events.back(), "added 1 Media already existed in database");
    EXPECT_EQ(sql(db, "SELECT count(*) FROM media;"), "2\n");
    service.stop();
}

// A later chapter that arrives with no parent named (as the camera offload
// sends it) joins the recording of its first chapter beside it: one item whose
// length spans both files (3.6 s, to the nearest second as a single file's) and
// whose pictures come from both; a chapter whose first file the library does
// not hold stays an item of its own.
TEST(MediaAdd, ALaterChapterJoinsItsRecordingWhoseLengthAndPicturesSpanBothFiles) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
    kztest::TempDir dir;
    const std::string day = dir.file("day"), first = day + "/KAVX0001.MP4", second = day + "/KX010001.MP4",
                      stray = day + "/KX010002.MP4";
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", day}).exitCode, 0);
    auto make = [](const std::string& out, const char* source) {
        return kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", out})
                   .exitCode == 0;
    };
    ASSERT_TRUE(make(first, "color=c=red:s=320x180:r=25:d=1.6"));
    ASSERT_TRUE(make(second, "color=c=blue:s=320x180:r=25:d=2"));
    ASSERT_TRUE(make(stray, "color=c=green:s=320x180:r=25:d=1"));
    const std::string db = dir.file("media.db");
    Added answers;
    MediaServiceOptions options;
    options.databasePath = db;
    options.cacheFolder = dir.file("cache");
    KXMediaService service(&answers, &answers, std::move(options));
    service.AddMedia(request(first, "video"));
    const std::string zemi = answers.last.getZemi();
    ASSERT_FALSE(zemi.empty());
    answers.events.clear();
    service.AddMedia(request(second, "video", ""));
    EXPECT_EQ(answers.events, (std::vector<std::string>{"added 0 ", "updated 0 " + zemi}));
    service.AddMedia(request(stray, "video", ""));
    EXPECT_EQ(sql(db, "SELECT filename, parent_zemi, duration FROM media ORDER BY filename;"),
              first + "||4\n" + second + "|" + zemi + "|2\n" + stray + "||1\n");
    EXPECT_EQ(sql(db, "SELECT count(*) FROM media_derivatives d JOIN media m ON m.media_id = d.media_id "
                      "WHERE m.filename = '" + second + "';"),
              "0\n")
        << "a member has no pictures of its own";
    // A quarter in is the first file; from halfway on, the second.
    ASSERT_EQ(answers.updated.getThumbnails().size(), 4u);
    for (const auto& t : answers.updated.getThumbnails()) {
        const bool late = t.getPosition() >= 0.5;
        const std::string reference = dir.file(late ? "blue.png" : "red.png");
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", late ? second : first,
                                      "-frames:v", "1", "-vf", "scale=480:270", reference})
                      .exitCode,
                  0);
        EXPECT_GE(kztest::psnr(t.getUrl(), reference), 30.0) << t.getPosition();
    }
    // Added again (the folder indexer at a start, a second import): the recording keeps its whole
    // length and its pictures, each chapter its own.
    const std::string before = sql(db, "SELECT filename, parent_zemi, duration FROM media ORDER BY filename;");
    const std::string pictures = sql(db, "SELECT count(*) FROM media_derivatives;");
    for (const std::string& again : {first, second}) {
        SCOPED_TRACE(again);
        service.AddMedia(request(again, "video"));
        EXPECT_EQ(sql(db, "SELECT filename, parent_zemi, duration FROM media ORDER BY filename;"), before);
        EXPECT_EQ(sql(db, "SELECT count(*) FROM media_derivatives;"), pictures);
    }
    service.stop();
}

// A later chapter that an earlier version kept as an item of its own joins its
// recording at a start only when both files are there: with their folder away
// (a drive unplugged) the library stays as it is, and the start after it is
// back makes one item of the whole length.
TEST(MediaAdd, AChapterKeptApartJoinsAtAStartOnlyWithBothFilesThere) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
    kztest::TempDir dir;
    const std::string day = dir.file("day"), away = dir.file("away"), db = dir.file("media.db");
    std::filesystem::create_directories(day);
    for (const auto& [name, seconds] : {std::pair{"KAVX0001.MP4", "2"}, std::pair{"KX010001.MP4", "1"}})
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      std::string("testsrc=s=320x180:r=25:d=") + seconds, "-c:v", "libx264",
                                      "-pix_fmt", "yuv420p", day + "/" + name})
                      .exitCode,
                  0);
    auto options = [&] {
        MediaServiceOptions o;
        o.databasePath = db;
        o.cacheFolder = dir.file("cache");
        return o;
    };
    Added answers;
    {
        KXMediaService service(&answers, &answers, options());
        // The old way: the later chapter first, with no first chapter to join.
        service.AddMedia(request(day + "/KX010001.MP4", "video"));
        service.AddMedia(request(day + "/KAVX0001.MP4", "video"));
        service.stop();
    }
    const std::string rows = "SELECT filename, parent_zemi <> '', duration FROM media ORDER BY filename;";
    const std::string apart = day + "/KAVX0001.MP4|0|2\n" + day + "/KX010001.MP4|0|1\n";
    ASSERT_EQ(sql(db, rows), apart);
    std::filesystem::rename(day, away);
    {
        KXMediaService service(&answers, &answers, options());
        service.stop();
    }
    EXPECT_EQ(sql(db, rows), apart) << "nothing changes while the files are away";
    std::filesystem::rename(away, day);
    {
        KXMediaService service(&answers, &answers, options());
        EXPECT_TRUE(kztest::eventually([&] { return sql(db, rows) == day + "/KAVX0001.MP4|0|3\n" + day + "/KX010001.MP4|1|1\n"; },
                                       20000))
            << sql(db, rows);
        service.stop();
    }
}

// A photo's date and position are those exiftool reads; the date is the
// capture date, which a later edit does not change.
TEST(MediaAdd, PhotoDateAndPosition) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) GTEST_SKIP() << "tools missing";
    kztest::TempDir dir;
    const std::string photo = dir.file("p.jpg");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v",
                                  "1", photo})
                  .exitCode,
              0);
    ASSERT_EQ(kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-ModifyDate=2019:01:02 03:04:05",
                                  "-DateTimeOriginal=2016:05:06 12:00:00", "-GPSLatitude=37.7749",
                                  "-GPSLatitudeRef=N", "-GPSLongitude=122.4194", "-GPSLongitudeRef=W", photo})
                  .exitCode,
              0);
    const std::string original = kztest::runCommand({"exiftool", "-s3", "-DateTimeOriginal", photo}).output;
    ASSERT_EQ(original, "2016:05:06 12:00:00\n");
    Added answers;
    KXMediaService service(&answers, &answers, optionsIn(dir));
    service.AddMedia(request(photo, "photo"));
    ASSERT_EQ(answers.events.back(), "added 0 ");
    EXPECT_EQ(answers.last.getCreationDate(), "2016-05-06T12:00:00") << "the capture date, not the edit's";
    const std::string lat = kztest::runCommand({"exiftool", "-n", "-s3", "-GPSLatitude", photo}).output;
    const std::string lon = kztest::runCommand({"exiftool", "-n", "-s3", "-GPSLongitude", photo}).output;
    EXPECT_NEAR(std::stod(answers.last.getLatMin()), std::stod(lat), 1e-6);
    EXPECT_NEAR(std::stod(answers.last.getLonMax()), std::stod(lon), 1e-6);
    EXPECT_EQ(answers.last.getWidth(), 64);
    service.stop();
}

// A movie header's creation time counts from 1904 and is read as UTC: one before
// 1970 is a date too; only 0 leaves the date to the file.
TEST(MediaAdd, MovieCreationTimeBefore1970IsTheDate) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string base = dir.file("base.mp4");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=25",
                                  "-c:v", "libx264", base})
                  .exitCode,
              0);
    const std::string bytes = kztest::readFile(base);
    const size_t mvhd = bytes.find("mvhd");
    ASSERT_NE(mvhd, std::string::npos);
    ASSERT_EQ(bytes[mvhd + 4], 0) << "a version-0 header";
    struct Case {
        uint32_t created;
        const char* date;
    } cases[] = {{2082844800u - 86400u, "1969-12-31T00:00:00"}, {2082844800u + 86400u + 3661u, "1970-01-02T01:01:01"}};
    Added answers;
    KXMediaService service(&answers, &answers, optionsIn(dir));
    int n = 0;
    for (const Case& c : cases) {
        std::string patched = bytes;
        for (int i = 0; i < 4; ++i) patched[mvhd + 8 + i] = char(c.created >> (24 - 8 * i));
        // Each file its own item: the picture stays, so a byte of free space tells them apart.
        patched += std::string("\0\0\0\x09free", 8) + char(n);
        const std::string clip = dir.file("clip" + std::to_string(n++) + ".mp4");
        ASSERT_TRUE(kztest::writeFile(clip, patched));
        service.AddMedia(request(clip, "video"));
        ASSERT_EQ(answers.events.back(), "added 0 ") << c.date;
        EXPECT_EQ(answers.last.getCreationDate(), c.date);
    }
    service.stop();
}

// Without a capture date a photo takes its file's creation time, in local time.
TEST(MediaAdd, PhotoWithoutCaptureDateTakesTheFileCreationInLocalTime) {
    kztest::TempDir dir;
    const std::string photo = dir.file("plain.jpg");
    ASSERT_TRUE(kztest::writeFile(photo, kzmedia::encodeJpeg(32, 24, false)));
    const char* zone = "<+0530>-5:30";  // far from UTC, with a half hour
    Added answers;
    {
        LocalZone local(zone);
        KXMediaService service(&answers, &answers, optionsIn(dir));
        service.AddMedia(request(photo, "photo"));
        service.stop();
    }
    ASSERT_EQ(answers.events.back(), "added 0 ");
    std::string seconds = line(kztest::runCommand({"stat", "-c", "%W", photo}).output);
    if (seconds == "0" || seconds == "-") seconds = line(kztest::runCommand({"stat", "-c", "%Y", photo}).output);
    EXPECT_EQ(answers.last.getCreationDate(),
              line(kztest::runCommand({"env", std::string("TZ=") + zone, "date", "-d", "@" + seconds, "+%Y-%m-%dT%H:%M:%S"})
                       .output));
}

// A photo taken off a card keeps the card's time as its modification time: it is dated by
// that time, not by the day of the copy.
TEST(MediaAdd, APhotoCopiedWithItsCardTimeIsDatedByIt) {
    kztest::TempDir dir;
    const std::string photo = dir.file("KAVX0001.JPG");
    ASSERT_TRUE(kztest::writeFile(photo, kzmedia::encodeJpeg(32, 24, false)));
    const struct timespec card[2] = {{0, UTIME_OMIT}, {1562577011, 0}};  // 2019-07-08 09:10:11 UTC
    ASSERT_EQ(0, utimensat(AT_FDCWD, photo.c_str(), card, 0));
    Added answers;
    {
        LocalZone utc("UTC0");
        KXMediaService service(&answers, &answers, optionsIn(dir));
        service.AddMedia(request(photo, "photo"));
        service.stop();
    }
    ASSERT_EQ(answers.events.back(), "added 0 ");
    EXPECT_EQ(answers.last.getCreationDate(), "2019-07-08T09:10:11");
}

// A photo's camera settings come from the JPEG reader's decoded maker note: the
// 1-based codes stored from 0, the EV compensation truncated, and the rest from
// the two raw settings words.
TEST(MediaAdd, PhotoCameraSettingsFromTheMakerNote) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // Word 0: a photo (low nibble 1), exposure code 4 (20 s), metering 3, 3D mode 1, RAW.
    const uint32_t w0 = 0x1 | (4u << 12) | (3u << 17) | (1u << 28) | (1u << 31);
    // Word 1: broadcast range, interval code 1, low light, sharpness code 1, ISO code 4 (400),
    // EV code 7 (-1.5), white balance code 2.
    const uint32_t w1 = 0x1 | (1u << 1) | (1u << 4) | (1u << 6) | (4u << 9) | (7u << 12) | (2u << 16);
    const std::string photo = kzmedia::makerNoteJpeg("Kavex", std::string(2, '\0') + le(w0) + le(w1), "Zuno Cam 7");
    ASSERT_FALSE(photo.empty());
    kztest::TempDir dir;
    Added answers;
    KXMediaService service(&answers, &answers, optionsIn(dir));
    service.AddMedia(request(photo, "photo"));
    ASSERT_EQ(answers.events.back(), "added 0 ");
    const auto& m = answers.last;
    struct Field {
        const char* name;
        int got, want;
    } fields[] = {
        {"PhotoType", m.getPhotoType(), 0},
        {"PhotoInterval", m.getPhotoInterval(), 1},
        {"ExposureSeconds", m.getExposureSeconds(), 20},
        {"Clarisk", m.getClarisk(), 0},
        {"ClariskSharpness", m.getClariskSharpness(), 1},
        {"ClariskNeutralColor", m.getClariskNeutralColor(), 1},
        {"ClariskISOLimit", m.getClariskISOLimit(), 400},
        {"ClariskEVCompensation", m.getClariskEVCompensation(), -1},
        {"ClariskWhiteBalance", m.getClariskWhiteBalance(), 3},
        {"MeteringMode", m.getMeteringMode(), 3},
        {"Mode3D", m.getMode3D(), 1},
        {"CameraRAW", m.getCameraRAW(), 1},
        {"BroadcastRange", m.getBroadcastRange(), 1},
        {"LowLight", m.getLowLight(), 1},
        {"FieldOfView", m.getFieldOfView(), 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
    EXPECT_EQ(sql(dir.file("media.db"), "SELECT photo_type, photo_interval, exposure_seconds, clarisk_iso_limit, "
                                        "clarisk_ev_compensation, clarisk_white_balance FROM media;"),
              "0|1|20|400|-1|3\n");
    service.stop();
}

// Four pictures at 0, 1/4, 1/2, 3/4 of the duration agree with ffmpeg's own
// grab at those times; a 4:3 source is cut to its middle band first.
TEST(MediaAdd, VideoThumbnailsMatchFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    struct Case {
        const char* name;
        const char* size;
        const char* filter;  // what ffmpeg does to get the same picture
    } cases[] = {
        {"wide", "640x360", "scale=480:270"},
        {"four by three", "640x480", "crop=640:360:0:60,scale=480:270"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = dir.file(std::string(c.size) + ".mp4");
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      std::string("testsrc2=d=4:r=25:s=") + c.size, "-c:v", "libx264", "-g", "30",
                                      "-pix_fmt", "yuv420p", clip})
                      .exitCode,
                  0);
        Added answers;
        KXMediaService service(&answers, &answers, optionsIn(dir));
        std::vector<KXMediaService::ThumbnailEntry> entries;
        ASSERT_EQ(service.CreateVideoThumbnails(clip, c.size, &entries), 0);
        ASSERT_EQ(entries.size(), 4u);
        for (const auto& e : entries) {
            const std::string reference = dir.file("ref.png");
            const std::string at = std::to_string(4.0 * e.position);
            ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", at, "-i", clip, "-frames:v", "1",
                                          "-vf", c.filter, reference})
                          .exitCode,
                      0);
            EXPECT_EQ(probe(e.path, "stream=width,height"), "480\n270\n");
            EXPECT_GE(kztest::psnr(e.path, reference), 30.0) << e.path;
        }
        service.stop();
    }
}

// The telemetry data folder the build installs beside the tests.
static std::string shippedTelemetryFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->InstallDirectoryFor(1)->getPath();
}

// A camera movie's track of GPS fixes gives the stored bounds, with six
// decimals; a movie without the track keeps them empty.
TEST(MediaAdd, TelemetryBoundsOfTheCameraTrack) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
    kztest::TempDir dir;
    const std::string video = dir.file("video.mp4"), camera = dir.file("camera.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(video, 3.0));
    kzmedia::MetadataTrack track;
    track.samples = {kzmedia::gpsSample({{37.25, -122.4, 10, 1, 1}, {37.3, -122.45, 11, 1, 1}}),
                     kzmedia::gpsSample({{37.5, -122.41, 12, 1, 1}}),
                     kzmedia::gpsSample({{37.4, -122.42, 13, 1, 1}, {37.35, -122.43, 14, 1, 1}})};
    ASSERT_TRUE(kzmedia::addMetadataTrack(video, camera, track));

    KinetraxTelemetryEngine engine;
    Added answers;
    const std::string db = dir.file("media.db");
    MediaServiceOptions options;
    options.databasePath = db;
    options.cacheFolder = dir.file("cache");
    options.telemetry = &engine;
    options.telemetryDataFolder = shippedTelemetryFolder();
    KXMediaService service(&answers, &answers, std::move(options));
    service.AddMedia(request(camera, "video"));
    ASSERT_EQ(answers.events.back(), "added 0 ");
    EXPECT_EQ(answers.last.getLatMin(), "37.250000");
    EXPECT_EQ(answers.last.getLonMax(), "-122.400000");
    EXPECT_EQ(sql(db, "SELECT latMin, latMax, lonMin, lonMax FROM media;"),
              "37.250000|37.500000|-122.450000|-122.400000\n");

    // Another clip: the same one would be known by its identifier already.
    const std::string plain = dir.file("plain.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(plain, 2.0));
    service.AddMedia(request(plain, "video"));
    ASSERT_EQ(answers.events.back(), "added 0 ");
    EXPECT_EQ(sql(db, "SELECT latMin || latMax || lonMin || lonMax FROM media WHERE filename='" + plain + "';"), "\n");
    service.stop();
}

// The service's log lines while it starts with the telemetry engine on a folder.
static std::vector<std::string> telemetryStartLines(const std::string& folder, const kztest::TempDir& dir) {
    struct Logs : Added {
        void log(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    };
    KinetraxTelemetryEngine engine;
    Logs answers;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    options.telemetry = &engine;
    options.telemetryDataFolder = folder;
    KXMediaService service(&answers, &answers, std::move(options));
    service.stop();
    return answers.lines;
}

// The engine starts once per process, so the broken folder gets a process of its own.
KZTEST_CHILD_ROLE(TelemetryStartOnBrokenData) {
    kztest::TempDir dir;
    kztest::runCommand({"mkdir", "-p", dir.file("broken/Settings")});
    kztest::writeFile(dir.file("broken/Settings/DataTypes.xml"), "<DataTypes><Category");
    return telemetryStartLines(dir.file("broken"), dir) == std::vector<std::string>{"Error Starting Kinetrax"} ? 0 : 1;
}

// The engine starts on the shipped data folder; a broken data-types file is
// reported once on the bus log and the library still works.
TEST(MediaAdd, TelemetryEngineStartsOnTheShippedData) {
    kztest::TempDir dir;
    EXPECT_EQ(telemetryStartLines(shippedTelemetryFolder(), dir), std::vector<std::string>{});
    const int pid = kztest::spawnChildRole("TelemetryStartOnBrokenData");
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
