/*
 * Compares what the probing code reads from media files with what ffprobe, exiftool and mediainfo
 * report for the same files. Most tests make small clips in a temporary folder, probe them and
 * compare the fields as text or numbers. Others fix the status codes for bad names, damaged files
 * and missing outputs, and the rules that decide whether a codec can be decoded. The graphics path
 * mode and the decoder probe are set through free functions and outlast a single call, so the test
 * that changes them sets them again as it goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/render/image/image.h"
#include "import_test_util.h"
#include "quicktime/byte_io.h"
#include "testsupport/media/media_fixtures.h"

namespace {

using TessarinQuickTime64Atom::fourcc;

// Takes the highest byte first, so 0x61766331 reads "avc1", the form in which ffprobe prints a
// tag.
std::string tagText(uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

// r_frame_rate of ffprobe ("30000/1001") from a time base.
std::string frameRateText(const VideoFileProperties& p) {
    // Euclid's algorithm: a ends as the greatest common divisor, by which both numbers are
    // divided. 60000 over 2002 has the divisor 2 and becomes "30000/1001"; 12800 over 512 becomes
    // "25/1". A still has 0 for both fields, which would leave a divisor of 0, so this is for
    // movies only.
    uint32_t a = p.timeScale, b = p.frameDuration;
    while (b) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return std::to_string(p.timeScale / a) + "/" + std::to_string(p.frameDuration / a);
}

TEST(MediaFileType, FinalExtensionOfTheName) {
    // Upper and lower case count as the same, only the part after the last dot of the last path
    // component matters, and both JPEG spellings share type 8. None of these files exists, so the
    // answer comes from the name alone.
    const struct {
        const char* path;
        TRStatus status;
        uint32_t type;
    } cases[] = {
        {"/media/CLIP.MOV", kTROk, 1},
        {"a.avi", kTROk, 2},
        {"a.mp4", kTROk, 3},
        {"a.m2t", kTROk, 4},
        {"a.MTS", kTROk, 5},
        {"a.m2ts", kTROk, 6},
        {"a.mxf", kTROk, 7},
        {"a.jpg", kTROk, 8},
        {"a.JPEG", kTROk, 8},
        {"a.png", kTROk, 9},
        {"a.wav", kTRBadArgument, 0},
        {"/media/x.mov/clip.mp4", kTROk, 3},
        {"/media/x.mov/readme", kTRBadArgument, 0},  // a folder's name is not the file's type
        {"clip.mov.part", kTRBadArgument, 0},
        {"", kTRBadArgument, 0},
    };
    for (const auto& c : cases) {
        // Starts at 77, which no case expects, so the zeros in the table prove that a refused name
        // also writes the output.
        uint32_t type = 77;
        EXPECT_EQ(c.status, getMediaFileType(c.path, &type)) << c.path;
        EXPECT_EQ(c.type, type) << c.path;
    }
    EXPECT_EQ(kTRBadArgument, getMediaFileType("a.mov", nullptr));
}

// The video stream's properties equal ffprobe's for movies at two rates and
// for an AVI file.
TEST(VideoFileProperties, AgreeWithFfprobe) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const struct {
        const char* name;
        const char* rate;
        int frames;
    } files[] = {{"ntsc.mp4", "30000/1001", 30},
                 {"ntsc.mov", "30000/1001", 30},
                 {"pal.mp4", "25", 25},
                 {"clip.avi", "25", 20}};
    for (const auto& f : files) {
        const std::string path = dir.file(f.name);
        // The clips are made without sound, so ffprobe lists exactly one stream, as asserted
        // below.
        makeMedia({"-f", "lavfi", "-i", std::string("testsrc=size=96x64:rate=") + f.rate, "-frames:v",
                   std::to_string(f.frames), "-c:v", "libx264", "-preset", "ultrafast", path});
        VideoFileProperties p;
        ASSERT_EQ(kTROk, getVideoFileProperties(path, &p)) << f.name;
        const auto streams = ffprobeStreams(path);
        ASSERT_EQ(1u, streams.size());
        const auto& s = streams[0];
        // ffprobe's values are text, so the engine's numbers are turned into strings instead of
        // parsing the other side.
        EXPECT_EQ(s.at("nb_frames"), std::to_string(p.frameCount)) << f.name;
        // ffprobe prints the rate in lowest terms, while the probe keeps the file's own time base.
        // The helper reduces it before the comparison.
        EXPECT_EQ(s.at("r_frame_rate"), frameRateText(p)) << f.name;
        EXPECT_EQ(s.at("width"), std::to_string(p.width)) << f.name;
        EXPECT_EQ(s.at("height"), std::to_string(p.height)) << f.name;
        EXPECT_EQ(s.at("codec_tag_string"), tagText(p.codec)) << f.name;
        // frameRateText hides a common factor, so the raw fields are checked too: 60000 over 2002
        // would pass above but not here.
        if (std::string(f.rate) == "30000/1001" && p.codec == fourcc("avc1")) {
            // The track's own time base, not a reduced rate.
            EXPECT_EQ(30000u, p.timeScale) << f.name;
            EXPECT_EQ(1001u, p.frameDuration) << f.name;
        }
        // A decodable "avc1" movie has one picture stream; an AVI's "H264"
        // is not a code the engine decodes.
        EXPECT_EQ(p.codec == fourcc("avc1"), p.hasChannelCount) << f.name;
    }
}

// A JPEG still: its size as ffprobe reads it, one frame, no time base, and
// the size of the Multi-Picture preview that exiftool extracts.
TEST(VideoFileProperties, JpegStillAndItsPreview) {
    REQUIRE_FFMPEG();
    if (!kztest::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string still = kzmedia::mpfJpeg();
    ASSERT_FALSE(still.empty());
    VideoFileProperties p;
    // This call looks at the container only and leaves the size at zero. The second call, on the
    // same struct, goes on to fill in the size and the preview.
    ASSERT_EQ(kTROk, readVideoFileProperties(still, &p));
    EXPECT_EQ(fourcc("jpeg"), p.codec);
    EXPECT_EQ(0u, p.width);  // the container's view names the codec only
    ASSERT_EQ(kTROk, getVideoFileProperties(still, &p));
    const auto streams = ffprobeStreams(still);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("width"), std::to_string(p.width));
    EXPECT_EQ(streams[0].at("height"), std::to_string(p.height));
    EXPECT_EQ(1u, p.frameCount);
    EXPECT_EQ(0u, p.timeScale);
    EXPECT_EQ(0u, p.frameDuration);

    kztest::TempDir dir;
    // exiftool writes the second Multi-Picture image as raw bytes to its output. It is saved to a
    // file so that ffprobe can measure the preview as a picture of its own.
    const kztest::CommandResult preview = kztest::runCommand({"exiftool", "-b", "-MPImage2", still});
    ASSERT_EQ(0, preview.exitCode);
    const std::string previewPath = dir.file("preview.jpg");
    ASSERT_TRUE(kztest::writeFile(previewPath, preview.output));
    const auto previewStreams = ffprobeStreams(previewPath);
    ASSERT_FALSE(previewStreams.empty());
    EXPECT_TRUE(p.hasReducedImage);
    EXPECT_EQ(previewStreams[0].at("width"), std::to_string(p.reducedWidth));
    EXPECT_EQ(previewStreams[0].at("height"), std::to_string(p.reducedHeight));

    // A plain JPEG carries no preview.
    const std::string plain = dir.file("plain.jpg");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=40x30", "-frames:v", "1", plain});
    // A fresh struct, so the preview flag cannot be left over from the still above.
    VideoFileProperties q;
    ASSERT_EQ(kTROk, getVideoFileProperties(plain, &q));
    EXPECT_EQ(40u, q.width);
    EXPECT_FALSE(q.hasReducedImage);
}

TEST(VideoFileProperties, FilesThatCannotBeRead) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string whole = dir.file("whole.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "25", "-c:v", "libx264", "-preset",
               "ultrafast", whole});
    const std::string bytes = kztest::readFile(whole);
    const std::string cut = dir.file("cut.mp4");
    // ffmpeg writes the movie index of an MP4 at the end unless told otherwise, so the first half
    // has picture data but no index to read it by.
    ASSERT_TRUE(kztest::writeFile(cut, bytes.substr(0, bytes.size() / 2)));
    VideoFileProperties p;
    EXPECT_EQ(kTRCannotOpen, getVideoFileProperties(cut, &p));
    EXPECT_EQ(kTRCannotOpen, getVideoFileProperties(dir.file("missing.mov"), &p));
    // No song.wav was written, yet the status is not kTRCannotOpen: the extension is judged before
    // the file is opened.
    EXPECT_EQ(kTRBadArgument, getVideoFileProperties(dir.file("song.wav"), &p));
    EXPECT_EQ(kTRBadArgument, getVideoFileProperties(whole, nullptr));
    // Sound alone is no video.
    const std::string sound = dir.file("sound.mov");
    makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", "pcm_s16le", sound});
    // The movie opens and parses, but without a picture track it gets the same status as a file
    // that cannot be opened.
    EXPECT_EQ(kTRCannotOpen, getVideoFileProperties(sound, &p));
    // A name that says JPEG but holds something else.
    const std::string fake = dir.file("fake.jpg");
    ASSERT_TRUE(kztest::writeFile(fake, "not a picture"));
    EXPECT_EQ(kTRCannotOpen, getVideoFileProperties(fake, &p));
}

// A decoder probe that answers no for whichever codec it is asked about.
bool noDecoders(uint32_t) { return false; }

TEST(MediaDecoding, DecodersDecideWhatPlays) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "5", "-c:v", "libx264", "-preset",
               "ultrafast", clip});
    TRMediaPlayerImage image;
    EXPECT_TRUE(isCodecDecodable(fourcc("avc1")));
    // The codec passes here, and the call ends with kTRNotAllowed. The same call gives
    // kTRBadArgument further down, once avc1 is no longer decodable, so the two codes tell which
    // check stopped it.
    EXPECT_EQ(kTRNotAllowed, decodeFrameToImage(clip, 0, 64, 48, 6, 8, nullptr, &image));
    for (uint32_t code : {fourcc("TRHD"), fourcc("DHRT"), fourcc("dhrt")}) EXPECT_TRUE(isCodecDecodable(code));
    EXPECT_FALSE(isCodecDecodable(fourcc("mp4v")));
    // The H.264 path follows the graphics path; HEVC does not.
    setGpuPathMode(1);
    EXPECT_FALSE(isCodecDecodable(fourcc("avc1")));
    EXPECT_TRUE(isCodecDecodable(fourcc("hvc1")));
    EXPECT_EQ(kTRBadArgument, decodeFrameToImage(clip, 0, 64, 48, 6, 8, nullptr, &image));
    setGpuPathMode(2);
    VideoFileProperties counted;
    ASSERT_EQ(kTROk, getVideoFileProperties(clip, &counted));
    EXPECT_EQ(5u, counted.frameCount);
    // The flag follows the codec's decodability: with mode 2 it is set for the same clip that
    // loses it below, when the probe refuses all decoders.
    EXPECT_TRUE(counted.hasChannelCount);

    // From here on the replacement probe answers for H.264 and HEVC alike, whereas the mode above
    // switched off only H.264.
    setDecoderProbe(&noDecoders);
    EXPECT_FALSE(isCodecDecodable(fourcc("avc1")));
    EXPECT_FALSE(isCodecDecodable(fourcc("hvc1")));
    EXPECT_EQ(kTRBadArgument, decodeFrameToImage(clip, 0, 64, 48, 6, 8, nullptr, &image));
    VideoFileProperties p;
    // Reading the properties needs no decoder. The call still succeeds and only the flag changes.
    ASSERT_EQ(kTROk, getVideoFileProperties(clip, &p));
    EXPECT_FALSE(p.hasChannelCount);
    // Takes the replacement out again, since it would otherwise go on refusing codecs in the calls
    // and tests that follow.
    setDecoderProbe(nullptr);

    EXPECT_EQ(kTRBadArgument, decodeFrameToImage(clip, 0, 64, 48, 6, 8, nullptr, nullptr));
    // Neither file exists, but the results differ: a still's name is refused before opening, while
    // a movie's name gets as far as the failed open.
    EXPECT_EQ(kTRBadArgument, decodeFrameToImage(dir.file("a.jpg"), 0, 64, 48, 6, 8, nullptr, &image));
    EXPECT_EQ(kTRCannotOpen, decodeFrameToImage(dir.file("gone.mov"), 0, 64, 48, 6, 8, nullptr, &image));
    // A file that opens is asked for its codec alone: one without pictures
    // has no codec to decode (2), not a file that cannot be opened (7).
    const std::string sound = dir.file("sound.avi");
    makeMedia({"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le", sound});
    EXPECT_EQ(kTRBadArgument, decodeFrameToImage(sound, 0, 64, 48, 6, 8, nullptr, &image));
}

// The audio tracks of a movie with compressed and uncompressed sound, as
// ffprobe lists them.
TEST(AudioTracks, AgreeWithFfprobe) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string path = dir.file("two.mov");
    // Inputs 1 and 2 are the two tones, and the order of the map options fixes the track order:
    // first one second of AAC, then half a second of PCM. The different lengths and codecs make
    // swapped tracks show.
    makeMedia({"-f",     "lavfi",   "-i",        "testsrc=size=64x48:rate=30000/1001",
               "-f",     "lavfi",   "-i",        "sine=sample_rate=48000:duration=1",
               "-f",     "lavfi",   "-i",        "sine=frequency=300:sample_rate=48000:duration=0.5",
               "-map",   "0:v",     "-map",      "1:a",
               "-map",   "2:a",     "-frames:v", "30",
               "-c:v",   "libx264", "-preset",   "ultrafast",
               "-c:a:0", "aac",     "-c:a:1",    "pcm_s16le",
               path});
    std::vector<AudioTrackInfo> tracks;
    ASSERT_EQ(kTROk, TRMediaPlayerFileReader::probeFile(path, &tracks));
    std::vector<std::map<std::string, std::string>> audio;
    // Drops the picture stream but keeps the file's order, so index i means the same track in both
    // lists.
    for (const auto& s : ffprobeStreams(path))
        if (s.at("codec_type") == "audio") audio.push_back(s);
    ASSERT_EQ(2u, audio.size());
    ASSERT_EQ(audio.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(audio[i].at("codec_tag_string"), tagText(tracks[i].codec)) << i;
        EXPECT_EQ(audio[i].at("sample_rate"), std::to_string(tracks[i].sampleRate)) << i;
        // duration_ts counts ticks of the stream's time base. For sound in a MOV file that is one
        // tick per sample, so it equals the frame count: half a second at 48000 is 24000.
        EXPECT_EQ(audio[i].at("duration_ts"), std::to_string(tracks[i].frameCount)) << i;
    }
}

// Sound the engine does not run at natively, and files without a movie
// structure, are read through the decoding importer's header parser: one
// track, format "dflt", at the rate and length ffprobe and mediainfo give.
TEST(AudioTracks, DecodedWhenNotNative) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string cd = dir.file("cd.mov"), wav = dir.file("song.wav"), m4a = dir.file("song.m4a"),
                      mp3 = dir.file("song.mp3");
    // PCM in a MOV, but at 44100 Hz, so the rate and not the container is what sends this file to
    // the decoding path.
    makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.5", "-c:a", "pcm_s16le", cd});
    makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.25", wav});
    makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1.3", "-c:a", "aac", m4a});
    makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1.3", "-c:a", "libmp3lame", mp3});
    for (const std::string& path : {cd, wav, m4a, mp3}) {
        std::vector<AudioTrackInfo> tracks;
        ASSERT_EQ(kTROk, TRMediaPlayerFileReader::probeFile(path, &tracks)) << path;
        ASSERT_EQ(1u, tracks.size()) << path;
        EXPECT_EQ(fourcc("dflt"), tracks[0].codec) << path;
        const kztest::CommandResult probe =
            kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=sample_rate,duration", "-of", "default=nw=1", path});
        std::map<std::string, std::string> fields;
        std::istringstream lines(probe.output);
        // The probe prints plain lines such as "sample_rate=44100". Each is split at its first
        // equals sign, and lines without one are skipped.
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Checked before use, because indexing a map with a missing key would add an empty string,
        // on which stoi and stod throw.
        ASSERT_TRUE(fields.count("sample_rate") && fields.count("duration")) << probe.output;
        const int32_t rate = std::stoi(fields["sample_rate"]);
        EXPECT_EQ(rate, tracks[0].sampleRate) << path;
        // The duration is decimal text in seconds, so the product can miss a whole number slightly
        // and is rounded: 0.25 at 48000 gives 12000 samples.
        EXPECT_EQ(std::llround(std::stod(fields["duration"]) * rate), tracks[0].frameCount) << path;
        if (kztest::haveProgram("mediainfo")) {
            const kztest::CommandResult info =
                kztest::runCommand({"mediainfo", "--Inform=Audio;%SamplingCount%", path});
            // Cuts the line ending that mediainfo adds. If nothing else was printed,
            // find_last_not_of returns npos, and adding 1 wraps to 0, which leaves an empty
            // string.
            const std::string count = info.output.substr(0, info.output.find_last_not_of("\r\n") + 1);
            EXPECT_EQ(std::to_string(tracks[0].frameCount), count) << path;
        }
    }
    // An AVI file's one sound stream, by its headers.
    const std::string avi = dir.file("sound.avi");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25", "-f", "lavfi", "-i",
               "sine=sample_rate=48000:duration=1", "-frames:v", "25", "-c:v", "mjpeg", "-c:a", "pcm_s16le", avi});
    std::vector<AudioTrackInfo> tracks;
    ASSERT_EQ(kTROk, TRMediaPlayerFileReader::probeFile(avi, &tracks));
    ASSERT_EQ(1u, tracks.size());
    EXPECT_EQ(48000, tracks[0].sampleRate);
    EXPECT_EQ(1u, tracks[0].codec);  // PCM's format tag

    // The parser's own status for a file it cannot read.
    EXPECT_EQ(kTRFailed, TRMediaPlayerFileReader::probeFile(dir.file("gone.mp3"), &tracks));
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(kTRBadArgument, TRMediaPlayerFileReader::probeFile(wav, nullptr));
}

}  // namespace
