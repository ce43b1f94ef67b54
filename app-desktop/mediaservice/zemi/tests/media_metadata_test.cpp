/*
 * Checks the movie reader against two sources of truth: ffprobe's answers on files made by ffmpeg,
 * and values planted in small built movies. The ffmpeg tests skip when the tools are missing. The
 * maker tests go through the same steps for each table row: write a fresh movie, put in user data
 * through rewriteMovie, then open a reader and compare. Statuses are compared as plain numbers,
 * and many outputs start at a telltale value, so that a cleared one can be told from one left
 * untouched.
 */
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "built_movie.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using kzmedia::be32;
using kzmedia::devcItem;
using kzmedia::kxmfItem;
using kzmedia::lumitagEntry;

namespace {

// Returns ffprobe's bare values, one a line, each with its line break; the comparisons therefore
// add a line break to what the reader says.
std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
    auto r = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                                 "default=noprint_wrappers=1:nokey=1", path});
    return r.output;
}

template <class A>
CopyPtr<A> payloadAtom(const std::string& bytes) {
    CopyPtr<A> a(new A);
    // Goes by the string's length, so payloads may hold null bytes, as the big-endian numbers do.
    a->setPayload(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return a;
}


}  // namespace

// What the reader says of ffmpeg's files agrees with ffprobe.
TEST(MediaFileReaderMOV, AgreesWithFfprobe) {
    if (!kztest::haveProgram("ffprobe") || !kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string mp4 = dir.file("clip.mp4"), mov = dir.file("clip.mov");
    // Stereo: an MP4 sound description always says two channels.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", mp4})
                  .exitCode,
              0);
    // The second file differs in size, rate, length and sound format, and has the timecode that is
    // checked after the loop.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", "-timecode", "01:00:00:00", mov})
                  .exitCode,
              0);
    for (const std::string& path : {mp4, mov}) {
        SCOPED_TRACE(path);
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(reader.GetDimensions(&width, &height), 0);
        EXPECT_EQ(std::to_string(width) + "\n" + std::to_string(height) + "\n", probe(path, "v:0", "stream=width,height"));
        uint32_t duration = 0, scale = 0;
        ASSERT_EQ(reader.GetFrameDuration(&duration, &scale), 0);
        int num = 0, den = 1;
        std::sscanf(probe(path, "v:0", "stream=r_frame_rate").c_str(), "%d/%d", &num, &den);
        // Compared by cross-multiplying, which avoids rounding: a scale of 15360 and a duration of
        // 512 match 30/1, as 15360 * 1 = 512 * 30.
        EXPECT_EQ(uint64_t(scale) * den, uint64_t(duration) * num) << "frame rate " << num << "/" << den;
        double seconds = 0;
        ASSERT_EQ(reader.GetDuration(&seconds), 0);
        EXPECT_NEAR(seconds, std::stod(probe(path, "v:0", "stream=duration")), 0.001);
        uint32_t codec = 0;
        ASSERT_EQ(reader.GetVideoCodec(&codec), 0);
        // The code holds its four characters high byte first, so 0x61766331 reads "avc1".
        const std::string tag = {char(codec >> 24), char(codec >> 16), char(codec >> 8), char(codec)};
        EXPECT_EQ(tag + "\n", probe(path, "v:0", "stream=codec_tag_string"));
        uint32_t channels = 0, rate = 0, frames = 0;
        ASSERT_EQ(reader.GetSoundChannelCount(0, &channels), 0);
        ASSERT_EQ(reader.GetSoundSampleRate(0, &rate), 0);
        EXPECT_EQ(std::to_string(channels) + "\n", probe(path, "a:0", "stream=channels"));
        EXPECT_EQ(std::to_string(rate) + "\n", probe(path, "a:0", "stream=sample_rate"));
        ASSERT_EQ(reader.GetFrameCount(&frames), 0);
        EXPECT_EQ(std::to_string(frames) + "\n", probe(path, "v:0", "stream=nb_frames"));
        EXPECT_TRUE(reader.IsConstantFrameRate());
        // Not the maker's file: its atoms are absent, not errors.
        std::string firmware = "x";
        // The "x" must go: a missing atom gives status 0 and an empty string.
        EXPECT_EQ(reader.GetFirmware(&firmware), 0);
        EXPECT_EQ(firmware, "");
        uint32_t count = 0;
        EXPECT_EQ(reader.GetLumitagCount(&count), 7);
        // Here the output is set to 0 although the status is 11, and the -1 proves that it was
        // written.
        int kind = -1;
        EXPECT_EQ(reader.GetMediaType(&kind), 11);
        EXPECT_EQ(kind, 0);
    }
    KXMediaFileReaderMOV reader;
    ASSERT_EQ(reader.Open(mov), 0);
    TimecodeInfo tc;
    ASSERT_EQ(reader.GetTimecode(&tc, false), 0);
    EXPECT_EQ(tc.hours, 1);
    EXPECT_EQ(tc.minutes + tc.seconds + tc.frames, 0);
    // One hour at 25 frames a second: 3600 * 25 = 90000.
    EXPECT_EQ(tc.totalFrames, 90000u);
    EXPECT_EQ(probe(mov, "v:0", "stream_tags=timecode"), "01:00:00:00\n");
}

// A drop-frame timecode sample counts real frames; the labels skip two numbers
// per 30 frames a second at every minute start but each tenth.
TEST(MediaFileReaderMOV, DropFrameTimecode) {
    if (!kztest::haveProgram("ffprobe") || !kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string mov = dir.file("df.mov");
    // The rows sit on both sides of the skipped labels. At 30000/1001, 00:01:00;02 is the label
    // right after 00:00:59;29, so it is real frame 1800, and 00:10:00;00 is 18000 - 2 * 9 = 17982.
    // At 60000/1001 four labels are skipped and at 120000/1001 eight, which is why those rows
    // start the minute at ;04 and ;08.
    struct Case {
        const char* rate;
        const char* timecode;
        const char* probed;  // ffprobe writes three frame digits from 100 frames a second
        int hours, minutes, seconds, frames;
    } cases[] = {
        {"30000/1001", "01:00:00;00", "01:00:00;00", 1, 0, 0, 0},
        {"30000/1001", "00:01:00;02", "00:01:00;02", 0, 1, 0, 2},
        {"30000/1001", "00:09:59;29", "00:09:59;29", 0, 9, 59, 29},
        {"30000/1001", "00:10:00;00", "00:10:00;00", 0, 10, 0, 0},
        {"30000/1001", "10:23:17;14", "10:23:17;14", 10, 23, 17, 14},
        {"60000/1001", "00:01:00;04", "00:01:00;04", 0, 1, 0, 4},
        {"60000/1001", "01:00:00;00", "01:00:00;00", 1, 0, 0, 0},
        {"60000/1001", "10:23:17;44", "10:23:17;44", 10, 23, 17, 44},
        {"120000/1001", "00:01:00;08", "00:01:00;008", 0, 1, 0, 8},
        {"120000/1001", "01:00:00;00", "01:00:00;000", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.timecode);
        // A tenth of a second is enough, since only the starting timecode is read. The same file
        // is overwritten for each row.
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                      std::string("testsrc=size=64x48:rate=") + c.rate + ":duration=0.1", "-c:v",
                                      "mpeg4", "-timecode", c.timecode, mov})
                      .exitCode,
                  0);
        // Checks the made file first, so a failure further down points at the reader and not at
        // ffmpeg.
        ASSERT_EQ(probe(mov, "v:0", "stream_tags=timecode"), std::string(c.probed) + "\n");
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(mov), 0);
        TimecodeInfo tc;
        ASSERT_EQ(reader.GetTimecode(&tc, false), 0);
        EXPECT_EQ(int(tc.hours), c.hours);
        EXPECT_EQ(int(tc.minutes), c.minutes);
        EXPECT_EQ(int(tc.seconds), c.seconds);
        EXPECT_EQ(int(tc.frames), c.frames);
    }
}

// The maker's user data, written into an ffmpeg file with the atom library.
TEST(MediaFileReaderMOV, MakerFields) {
    kztest::TempDir dir;
    const std::string path = dir.file("KAVX0001.MP4");
    // Five LMMT times are 100 to 500, so a first lumitag of 100 shows they came from that atom. In
    // "metadata lumitags" the LTMT list wins: of 1500, 1600 and 2500 the AUTO entry is left out,
    // giving a count of 2 starting at 1500. With only an AUTO entry the LMMT times are used after
    // all. With neither, the count is 0 and the status 7.
    struct Case {
        const char* name;
        std::string firmware, settings, fov, kxmf;
        uint32_t lmmt;  // times in the LMMT atom
        int fovExpect, kindResult, kindExpect;
        uint32_t lumitagCount, firstLumitag;
        int lumitagResult;
    } cases[] = {
        {"old firmware", "HD4.01.02.00.00", be32(0) + be32(4), "", "", 5, 2, 11, 0, 5, 100, 0},
        {"new firmware", "HD5.02.01.51.00", be32(0) + be32(4) + be32(1), "", "", 0, 4, 0, 5, 0, 0, 7},
        {"fov atom", "HD5.02.01.51.00", be32(0) + be32(4), "\x07", "", 0, -1, 11, 0, 0, 0, 7},
        {"metadata lumitags", "HD9.01.01.51.00", "", "",
         devcItem(kxmfItem("MTYP", 'B', 1, 1, "\x09") +
              kxmfItem("LTMT", 'L', 36, 3, lumitagEntry(1500, "MANL") + lumitagEntry(1600, "AUTO") + lumitagEntry(2500, "MANL"))),
         5, -1, 0, 3, 2, 1500, 0},
        {"no manual entries", "HD9.01.01.51.00", "", "", devcItem(kxmfItem("LTMT", 'L', 36, 1, lumitagEntry(1600, "AUTO"))), 5,
         -1, 0, 0, 5, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new movie, so no atom is left over from the row before.
        ASSERT_TRUE(zemitest::writeMovie(path, zemitest::MovieSpec{}));
        ASSERT_TRUE(kzmedia::rewriteMovie(path, "", [&](MovieAtom& movie, uint64_t) {
            UserDataAtom udta;
            udta.Firmware = payloadAtom<KavexFirmwareAtom>(c.firmware);
            if (!c.settings.empty()) udta.CameraSettings = payloadAtom<KavexCameraSettingsAtom>(c.settings);
            if (!c.fov.empty()) udta.CameraFOV = payloadAtom<KavexCameraFOVAtom>(c.fov);
            if (!c.kxmf.empty()) udta.KXMF = payloadAtom<KavexKXMFAtom>(c.kxmf);
            if (c.lmmt) {
                udta.LumitagTags = CopyPtr<KavexLumitagTagAtom>(new KavexLumitagTagAtom);
                udta.LumitagTags->Count = c.lmmt;
                for (uint32_t i = 0; i < c.lmmt; ++i) udta.LumitagTags->Times[i] = 100 * (i + 1);
            }
            movie.setUserData(udta);
        }));
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        // No row expects 99, so an output the reader leaves alone fails the comparison.
        int fov = 99, kind = 99;
        EXPECT_EQ(reader.GetFieldOfView(&fov), 0);
        EXPECT_EQ(fov, c.fovExpect);
        EXPECT_EQ(reader.GetMediaType(&kind), c.kindResult);
        EXPECT_EQ(kind, c.kindExpect);
        uint32_t count = 0, time = 0;
        EXPECT_EQ(reader.GetLumitagCount(&count), c.lumitagResult);
        EXPECT_EQ(count, c.lumitagCount);
        if (count) {
            EXPECT_EQ(reader.GetLumitag(0, &time), 0);
            EXPECT_EQ(time, c.firstLumitag);
            // The larger of the two counts is past the end of both lists: with 2 metadata entries
            // and 5 LMMT times, index 5 is asked for.
            EXPECT_EQ(reader.GetLumitag(std::max(count, c.lmmt), &time), 7) << "one past the end";
        }
        // A model name from the camera list, not the firmware's prefix.
        static const std::map<std::string, std::string> kModels = {{"HD4", "Kavex Zuno Cam 4 Core"},
                                                                   {"HD5", "Kavex Zuno Cam 5 Lite"},
                                                                   {"HD9", "Kavex Zuno Cam 9"}};
        // The map's at() throws for a prefix it lacks, so a row with a new firmware needs an entry
        // there.
        std::string model;
        EXPECT_EQ(reader.GetCameraModel(&model), 0);
        EXPECT_EQ(model, kModels.at(c.firmware.substr(0, 3)));
        int maker = 0;
        EXPECT_EQ(reader.IsMakerContent(&maker), 0);
        EXPECT_EQ(maker, 1);
    }
}

// The camera's KURI and KUSI values: read from the payload (zeros for bytes it lacks);
// without the atom only the first 32-bit value and the 16-bit ones are cleared.
TEST(MediaFileReaderMOV, KuriAndKusiValues) {
    kztest::TempDir dir;
    const std::string path = dir.file("KAVX0002.MP4");
    // Three 32-bit values and two 16-bit ones, 16 bytes in all. The explicit length 4 keeps the
    // null bytes that would end a plain literal.
    const std::string full = be32(0x01020304) + be32(5) + be32(6) + std::string("\x00\x07\x00\x08", 4);
    struct Case {
        const char* name;
        const char* payload;  // null: no atoms
        uint32_t v[3];
        uint16_t s[2];
    } cases[] = {
        {"whole payloads", full.c_str(), {0x01020304, 5, 6}, {7, 8}},
        {"no atoms", nullptr, {0, 88, 99}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zemitest::writeMovie(path, zemitest::MovieSpec{}));
        ASSERT_TRUE(kzmedia::rewriteMovie(path, "", [&](MovieAtom& movie, uint64_t) {
            UserDataAtom udta;
            udta.Firmware = payloadAtom<KavexFirmwareAtom>("HD9.01.01.51.00");
            // The column is only tested for null. The bytes come from full, because a C string
            // would end at its first zero byte.
            if (c.payload) {
                udta.CameraKURI = payloadAtom<KavexCameraKURIAtom>(full);
                // The first 14 bytes leave three 32-bit values and one 16-bit value, the 7.
                udta.CameraKUSI = payloadAtom<KavexCameraKUSIAtom>(full.substr(0, 14));
            }
            movie.setUserData(udta);
        }));
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        // The 88 and 99 come back in the second row's expected values, so these starting numbers
        // and that row must change together.
        uint32_t v[3] = {77, 88, 99};
        uint16_t s[2] = {11, 22};
        EXPECT_EQ(reader.GetKURI(v, s), 0);
        EXPECT_EQ(std::vector<uint32_t>(v, v + 3), std::vector<uint32_t>(c.v, c.v + 3));
        EXPECT_EQ(s[0], c.s[0]);
        EXPECT_EQ(s[1], c.s[1]);
        uint32_t w[3] = {77, 88, 99};
        uint16_t t = 33;
        EXPECT_EQ(reader.GetKUSI(w, &t), 0);
        EXPECT_EQ(std::vector<uint32_t>(w, w + 3), std::vector<uint32_t>(c.v, c.v + 3));
        EXPECT_EQ(t, c.s[0]);
    }
}

TEST(MediaFileReaderMOV, NotAMovie) {
    kztest::TempDir dir;
    // The length 16 is given because the text starts with null bytes. They form a well-formed size
    // of 16, but "junk" is no type a movie starts with.
    kztest::writeFile(dir.file("x.mp4"), std::string("\0\0\0\x10junkjunkjunk", 16));
    KXMediaFileReaderMOV reader;
    EXPECT_EQ(reader.Open(dir.file("x.mp4")), 7);
    EXPECT_EQ(reader.Open(dir.file("missing.mp4")), 7);
    uint32_t w = 0, h = 0;
    // A reader whose open failed answers 7, but a null output is refused first, with 3.
    EXPECT_EQ(reader.GetDimensions(&w, &h), 7);
    EXPECT_EQ(reader.GetDimensions(nullptr, &h), 3);
    double seconds = -1;
    EXPECT_EQ(reader.GetDuration(&seconds), 7);
}

// A reader attached to the caller's open file answers what a reader that
// opened the path answers, reads through that file, and leaves it open.
TEST(MediaFileReaderMOV, OpenFileOnTheCallersFile) {
    const std::string clip = kzmedia::cameraClip(1.0);
    ASSERT_FALSE(clip.empty());
    KXMediaFileReaderMOV byPath, byFile;
    ASSERT_EQ(byPath.Open(clip), 0);
    {
        FileIO file;
        ASSERT_EQ(file.Open(clip), 0u);
        ASSERT_EQ(byFile.OpenFile(&file), 0);
        // Puts each status and value into one string, so a single comparison covers them all and a
        // mismatch shows which differs. Calls share a and b, so the order has to stay the same for
        // both readers; one lambda sees to that.
        auto answers = [](KXMediaFileReaderMOV& r) {
            std::ostringstream out;
            uint32_t a = 0, b = 0;
            out << r.GetDimensions(&a, &b) << ":" << a << "x" << b << " ";
            out << r.GetFrameDuration(&a, &b) << ":" << a << "/" << b << " ";
            out << r.GetMetadataFrameCount(&a) << ":" << a << " ";
            std::string firmware;
            out << r.GetFirmware(&firmware) << ":" << firmware << " ";
            TimecodeInfo tc;
            out << r.GetTimecode(&tc, false) << ":" << int(tc.hours) << "h" << tc.totalFrames << " ";
            out << r.HasMakerMetadataTrack();
            return out.str();
        };
        EXPECT_EQ(answers(byFile), answers(byPath));
        // The reader is closed while file still exists, since it reads through the caller's object
        // and does not own it.
        EXPECT_EQ(byFile.Close(), 0);
        EXPECT_TRUE(file.isOpen()) << "the caller's file stays open";
    }
    EXPECT_EQ(byFile.OpenFile(nullptr), 3);
    kztest::TempDir dir;
    kztest::writeFile(dir.file("x.mp4"), "not a movie at all");
    FileIO junk;
    ASSERT_EQ(junk.Open(dir.file("x.mp4")), 0u);
    EXPECT_EQ(byFile.OpenFile(&junk), 7);
    // This reader has read a good clip before; a failed open must not leave that movie's answers
    // behind.
    EXPECT_FALSE(byFile.HasMakerMetadataTrack());
}
