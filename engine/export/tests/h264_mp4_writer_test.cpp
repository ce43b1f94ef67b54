// The H.264 MP4 writer: files checked with ffprobe and ffmpeg (streams, tags,
// frame counts, key frame spacing, a clean decode, PSNR), the sound against
// its source PCM through numpy, the refusals and what each leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/export/h264_mp4_writer.h"
#include "export_fixtures.h"
#include "testsupport/media/media_fixtures.h"

namespace h264test {

using Writer = TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation;

// The comma expression drops whatever the load returns and makes the value true, so the variable
// exists for its side effect: the decode runtime is loaded during static initialization, before a
// test makes its first writer. Without it the writers here would be made invalid, since validity
// is settled in the constructor.
const bool g_runtime = (loadMediaFoundation(), true);

// Follows symbolic links, and takes a failing stat for an absent file, so a path whose parent
// folder is missing also counts as not there.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A BGRA picture that is neither left-right nor up-down symmetric: the frame
// number moves a bright block along the top, the bottom rows are dark.
void paint(TRMediaPlayerImage* image, uint32_t frame, bool bottomFirst) {
    int32_t w = 0, h = 0, rowBytes = 0;
    void* pixels = nullptr;
    image->getDimensions(&w, &h);
    image->getRowBytes(&rowBytes);
    image->getPixelsForWriting(&pixels, nullptr);
    for (int32_t y = 0; y < h; ++y) {
        // The picture stays the same and only its place in memory changes: with h = 64 and
        // bottomFirst set, picture row 0 goes to memory row 63 and row 63 to memory row 0.
        const int32_t row = bottomFirst ? h - 1 - y : y;
        // Rows are found through the image's own row length and not through w * 4, so padded rows
        // would be painted correctly too.
        uint8_t* p = static_cast<uint8_t*>(pixels) + size_t(row) * size_t(rowBytes);
        for (int32_t x = 0; x < w; ++x, p += 4) {
            // The block is a quarter of the width and moves 8 pixels a frame, starting again at
            // the left after w pixels. At w = 96 frame 3 covers columns 24 to 47. Near the right
            // edge the block is cut off, not wrapped round.
            const bool block = y < h / 4 && x >= int32_t(frame * 8 % uint32_t(w)) && x < int32_t(frame * 8 % uint32_t(w)) + w / 4;
            // Outside the block blue grows from left to right and green from top to bottom, so a
            // mirrored or flipped picture differs from the right one nearly everywhere and not
            // just around the block.
            p[0] = uint8_t(block ? 240 : (x * 255 / w));
            p[1] = uint8_t(block ? 240 : (y * 160 / h));
            // With h = 64 the rows from 49 on get the low red value. The block lies in the top
            // quarter, so the two never meet.
            p[2] = uint8_t(y > h * 3 / 4 ? 20 : 200 - x * 100 / w);
            p[3] = 255;
        }
    }
    // Must agree with the row mapping in the loop: 2 goes with the bottom row first in memory, 1
    // with the top row first. A mismatch would show the picture upside down.
    image->setRowOrder(bottomFirst ? 2 : 1);
}

// Feeds a writer frame by frame from one image and one sound chunk that are refilled for each
// frame, so a frame's contents last only until the next feed. m_samples counts the samples handed
// out so far. Frames with sound must be fed in rising order at one duration and scale: a lower end
// position than the last would make the unsigned sample count wrap to a huge number.
class Feeder {
public:
    Feeder(int32_t width, int32_t height, int32_t sampleRate = 48000) : m_rate(sampleRate) {
        m_image.configureSquarePixels(uint32_t(width), uint32_t(height), 6, 8, 1);
    }
    TRMediaPlayerImage* image() { return &m_image; }
    // One frame's picture and, when rate is set, its share of a noise signal
    // (kept for comparison) at frameDuration / timeScale seconds a frame.
    TRStatus feed(Writer& w, uint32_t frame, bool audio, bool bottomFirst = false, int32_t duration = 1001,
                  int32_t scale = 30000) {
        paint(&m_image, frame, bottomFirst);
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        set->images[8] = &m_image;
        TRMediaPlayerAudioChunk* chunk = nullptr;
        if (audio) {
            // The end of the frame is worked out from the start of the file, so the rounding never
            // adds up. At 48000 Hz and 1001/30000 s a frame lasts 1601.6 samples: the ends are
            // 1601, 3203, 4804, 6406 and 8008, which gives chunks of 1601, 1602, 1601, 1602 and
            // 1602 samples.
            const uint64_t end = (uint64_t(frame) + 1) * uint64_t(m_rate) * uint64_t(duration) / uint64_t(scale);
            const uint32_t n = uint32_t(end - m_samples);
            m_chunk.configure(n, 2, m_rate, 16, 1, kTRAudioLayoutStereo, true);
            int16_t* pcm = reinterpret_cast<int16_t*>(m_chunk.data());
            for (uint32_t i = 0; i < n * 2; ++i) {
                // Noise resembles itself at no other offset, so the later search for the lag has
                // one clear peak, which a tone would repeat at each period. A deviation of 4000
                // keeps the values far inside the 16-bit range.
                pcm[i] = int16_t(m_noise(m_random));
                m_pcm.push_back(pcm[i]);
            }
            // Moves on before the writer has answered, so a refused frame has used up its samples
            // too. Feeding frame 0 a second time, as the refusal test does, gives a chunk of 0
            // samples.
            m_samples = end;
            chunk = &m_chunk;
        }
        const TRStatus s = w.EncodeAndWrite(set, chunk, 0);
        // A set that was accepted belongs to the writer; a refused one stays with the caller and
        // has to be deleted here. Deleting it after kTROk would free it twice.
        if (s != kTROk) delete set;
        return s;
    }
    const std::vector<int16_t>& pcm() const { return m_pcm; }

private:
    TRMediaPlayerImageAsyncPipeline m_image;
    TRMediaPlayerAudioChunk m_chunk;
    int32_t m_rate;
    uint64_t m_samples = 0;
    std::vector<int16_t> m_pcm;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 m_random{7};
    std::normal_distribution<double> m_noise{0.0, 4000.0};
};

// The setters have to come before Start, because a started writer refuses them. The ASSERT macros
// return from this function and not from the test that called it, so a failed setter is reported
// while the test carries on. With sound, the duration and scale given here must be the ones passed
// to feed, or the chunks would not match the frame length.
void configure(Writer& w, const std::string& path, int32_t width, int32_t height, bool audio,
               int32_t sampleRate = 48000, int32_t duration = 1001, int32_t scale = 30000) {
    ASSERT_EQ(kTROk, w.SetFileName(path));
    ASSERT_EQ(kTROk, w.SetFrameSize(width, height));
    ASSERT_EQ(kTROk, w.SetFrameRate(duration, scale));
    ASSERT_EQ(kTROk, w.SetHasAudio(audio));
    ASSERT_EQ(kTROk, w.SetAudioSampleRate(sampleRate));
}

// The caller owns the parsed tree, and the cJSON pointers taken from it die with it, so the result
// has to be kept in a variable while they are used. Output that is not JSON gives a null tree;
// stream then finds nothing and text answers "?".
std::unique_ptr<cJSON, decltype(&cJSON_Delete)> probe(const std::vector<std::string>& extra, const std::string& path) {
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    const kztest::CommandResult r = kztest::runCommand(argv);
    return {cJSON_Parse(r.output.c_str()), cJSON_Delete};
}

// ffprobe writes some values as JSON strings (bit_rate, duration) and others as numbers (width,
// level), and both come back as text here. Numbers go through valueint and lose any fraction. A
// missing key gives "?", which shows up readably in a failed comparison but makes std::stod throw.
std::string text(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItem(o, key);
    return v && cJSON_IsString(v) ? v->valuestring : (v && cJSON_IsNumber(v) ? std::to_string(v->valueint) : "?");
}

// Gives the first stream of the type, or null if there is none. The pointer goes into the probed
// tree and is not the caller's to free.
const cJSON* stream(const cJSON* probed, const char* type) {
    const cJSON* s = nullptr;
    cJSON_ArrayForEach(s, cJSON_GetObjectItem(probed, "streams")) if (text(s, "codec_type") == type) return s;
    return nullptr;
}

// An empty text means a clean decode. Messages are returned even at exit code 0, because ffmpeg
// can report a damaged frame and still carry on to the end.
std::string decodeErrors(const std::string& path) {
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    return r.exitCode == 0 ? r.output : "exit " + std::to_string(r.exitCode) + ": " + r.output;
}

// Largest gap between key frames of the video stream, in frames.
int keyFrameGap(const std::string& path) {
    auto packets = probe({"-select_streams", "v:0", "-show_packets", "-show_entries", "packet=flags"}, path);
    // Starting at -1 puts the first packet at 0, so a key frame there gives no gap. With 60 frames
    // and key frames at 0 and 30, the second sets the gap to 30 and the last packet leaves since
    // at 29.
    int gap = 0, since = -1;
    const cJSON* p = nullptr;
    cJSON_ArrayForEach(p, cJSON_GetObjectItem(packets.get(), "packets")) {
        ++since;
        if (text(p, "flags").find('K') != std::string::npos) {
            gap = std::max(gap, since);
            since = 0;
        }
    }
    // The frames after the last key frame count as a gap of their own, as if another key frame
    // followed the file. Without this, 300 frames with a single key frame at the start would give
    // 0 and not 300. A file without packets gives 0.
    return std::max(gap, since + 1);
}

// The lag (in frames, within +-window) at which the decoded sound of the file
// best matches the PCM, through numpy; a text on failure.
std::string bestLag(const std::string& path, const std::string& pcmPath, int window, size_t from = 0,
                    size_t length = 0) {
    // Slides a stretch of the left channel of the PCM over the decoded sound and takes the offset
    // with the largest dot product; a positive lag means the decoded sound is late. Offsets that
    // would leave the decoded sound score -1e300, so with start 0 the negative ones are ruled out.
    // A length of 0 takes what both signals share after start, less twice the window.
    const std::string script = R"(
import subprocess, sys, numpy as np
path, pcm, window, start, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
out = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-f', 's16le', '-ac', '2', '-'],
                     capture_output=True, check=True).stdout
a = np.frombuffer(out, dtype='<i2').reshape(-1, 2)[:, 0].astype(np.float64)
b = np.fromfile(pcm, dtype='<i2').reshape(-1, 2)[:, 0].astype(np.float64)
length = length or min(len(a), len(b)) - start - 2 * window
ref = b[start:start + length]
best = max(range(-window, window + 1), key=lambda lag: float(np.dot(a[start + lag:start + lag + length], ref))
           if start + lag >= 0 and start + lag + length <= len(a) else -1e300)
print(best)
)";
    const kztest::CommandResult r =
        kztest::runCommand({"/usr/bin/python3", "-c", script, path, pcmPath, std::to_string(window),
                            std::to_string(from), std::to_string(length)});
    // The line end that print adds has to go, so that the result can be compared with "0". A
    // failed script leaves its error text here, which matches no number.
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Writes the samples as they lie in memory, which is the little-endian layout the numpy script
// reads on a little-endian host.
bool writePcm(const std::string& path, const std::vector<int16_t>& pcm) {
    return kztest::writeFile(path, std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end the helper and let the test run on.
#define REQUIRE_TOOLS()                                                                  \
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) {            \
        kztest::reportMissingTool("ffmpeg");                                             \
        GTEST_SKIP();                                                                    \
    }

TEST(H264Mp4Writer, RefusalsAndWhatTheyLeaveOnDisk) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    Feeder feeder(64, 48);
    {
        Writer w(30, 1);
        ASSERT_TRUE(w.IsValid());
        configure(w, dir.file("a.mp4"), 64, 48, true);
        // The refused feed has already used up frame 0's samples, so the accepted one further down
        // hands over an empty chunk.
        EXPECT_EQ(kTRNotAllowed, feeder.feed(w, 0, true)) << "not started";
        EXPECT_EQ(kTRBadArgument, w.SetRenderRequirements(2));
        EXPECT_EQ(kTROk, w.SetRenderRequirements(8));
        ASSERT_EQ(kTROk, w.Start());
        EXPECT_EQ(kTRAlreadySetUp, w.Start());
        EXPECT_EQ(kTRWriterStarted, w.SetFrameSize(32, 32)) << "the format is fixed while writing";
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        set->images[8] = feeder.image();
        // SetHasAudio(true) makes the chunk compulsory. The refusal leaves the set with the test,
        // which deletes it.
        EXPECT_EQ(kTRBadArgument, w.EncodeAndWrite(set, nullptr, 0)) << "sound expected";
        delete set;
        EXPECT_EQ(kTROk, feeder.feed(w, 0, true));
        // Cancel: the export ended early, the file goes.
        EXPECT_EQ(kTROk, w.Cancel());
        EXPECT_FALSE(exists(dir.file("a.mp4")));
        EXPECT_EQ(kTRNotAllowed, feeder.feed(w, 1, true)) << "stopped";
    }
    {
        // A size one pixel off the export's is refused and nothing is written.
        Writer w(30, 1);
        // SetFrameSize accepts the odd width and Start refuses it: 4:2:0 colour planes have half
        // the width, which 65 does not divide into. The same writer can then be configured again
        // and started.
        configure(w, dir.file("odd.mp4"), 65, 48, false);
        EXPECT_EQ(kTRFailed, w.Start());
        EXPECT_FALSE(exists(dir.file("odd.mp4")));
        configure(w, dir.file("b.mp4"), 66, 48, false);
        ASSERT_EQ(kTROk, w.Start());
        EXPECT_EQ(kTRFailed, feeder.feed(w, 0, false)) << "a 64x48 image in a 66x48 export";
        // The driver's pool takes back only its own images.
        TRMediaPlayerImage foreign;
        // Size and format are those of the export, so the class of the image is the one thing left
        // to refuse: it is a plain TRMediaPlayerImage and not the pipeline's own.
        ASSERT_EQ(kTROk, foreign.configureSquarePixels(66, 48, 6, 8, 1));
        auto* foreignSet = new TRMediaPlayerImageSetAsyncPipeline();
        foreignSet->images[8] = &foreign;
        const TRStatus refused = w.EncodeAndWrite(foreignSet, nullptr, 0);
        if (refused != kTROk) delete foreignSet;
        EXPECT_EQ(kTRBadArgument, refused) << "not the render pipeline's image";
        // Neither refused frame ends the session, and a file without a single frame can still be
        // stopped normally.
        EXPECT_EQ(kTROk, w.Stop());
    }
    {
        Writer w(30, 1);
        configure(w, dir.file("missing/c.mp4"), 64, 48, false);
        EXPECT_EQ(kTRFailed, w.Start());
        // Start must not make the missing folder on its way to failing.
        EXPECT_FALSE(exists(dir.file("missing")));
        // Nobody can create files in /proc, not even root, so this case holds whichever user runs
        // the tests.
        configure(w, "/proc/c.mp4", 64, 48, false);
        EXPECT_EQ(kTRFailed, w.Start()) << "an unwritable folder";
        EXPECT_FALSE(exists("/proc/c.mp4"));
    }
    {
        // Abort leaves nothing: neither the file nor its temporary.
        kztest::TempDir out;
        // A folder of its own is needed here, since the check that it is empty would trip over
        // files left by the blocks above.
        Writer w(30, 1);
        configure(w, out.file("d.mp4"), 64, 48, false);
        ASSERT_EQ(kTROk, w.Start());
        for (uint32_t f = 0; f < 5; ++f) ASSERT_EQ(kTROk, feeder.feed(w, f, false));
        EXPECT_FALSE(exists(out.file("d.mp4"))) << "the name is taken only when the file is whole";
        EXPECT_EQ(kTROk, w.Abort(kTRFailed));
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        EXPECT_EQ(kTRFailed, w.DeleteOutputFile()) << "nothing to delete";
    }
}

// Validity is settled when the writer is made: one made while the decode
// runtime is loaded stays valid after its shut-down, one made after it is not.
TEST(H264Mp4Writer, ValidityIsFixedWhenMade) {
    Writer before(30, 1);
    ASSERT_TRUE(before.IsValid());
    // The runtime counts its users, so it takes as many shut-downs as there were loads to bring it
    // down, and the same number of loads to put it back for the tests that follow.
    const int32_t users = mediaFoundationUsers();
    for (int32_t i = 0; i < users; ++i) shutdownMediaFoundation();
    Writer after(30, 1);
    // The answers are only stored here and checked after the reload. An ASSERT at this point could
    // leave the test with the runtime still down.
    const bool beforeValid = before.IsValid(), afterValid = after.IsValid();
    const TRStatus afterStart = after.Start();
    for (int32_t i = 0; i < users; ++i) loadMediaFoundation();
    EXPECT_TRUE(beforeValid);
    EXPECT_FALSE(afterValid);
    EXPECT_EQ(kTRNotValid, afterStart);
    EXPECT_FALSE(after.IsValid()) << "loading again does not make it valid";
}

// The driver's export of a clip into the writer: streams and tags, frame count,
// key frames, a clean decode, PSNR against the source and the sound in place.
TEST(H264Mp4Writer, ExportOfAClipMatchesItsSource) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    // Tagged BT.709 like the export, so that the two compare plane by plane.
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001:duration=10.01",
                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10.01", "-vf",
                                 "scale=out_color_matrix=bt709", "-colorspace", "bt709", "-color_primaries", "bt709",
                                 "-color_trc", "bt709", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10",
                                 "-pix_fmt", "yuv420p", "-c:a",
                                 "pcm_s16le", "-shortest", dir.file("clip.mov")}));
    // The video is copied, so clip.mp4 and clip.mov hold the same pictures. The export reads the
    // first; the second, with its uncompressed sound, serves as the reference.
    ASSERT_TRUE(kzmedia::ffmpeg({"-i", dir.file("clip.mov"), "-c:v", "copy", "-c:a", "aac", "-b:a", "320k", clip}));
    exporttest::Format f;
    f.width = 1920;
    f.height = 1080;
    // 300 frames of 1001/30000 s make 10.01 s, the length of the generated clip.
    auto list = exporttest::readPlayList(exporttest::trackDocument(exporttest::clipEntry(clip, 300 * 1001 / 30000.0)), f);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(300u, exporttest::frameCount(list.get()));

    Writer w(30, 3);
    ASSERT_EQ(kTROk, w.SetVideoBitRate(15000000));
    ASSERT_EQ(kTROk, w.SetFileName(dir.file("out.mp4")));
    // Declared after the writer, and so destroyed before it: the exporter holds a plain pointer to
    // w. The test sets just the name and the bit rate, so the size, frame rate and sample rate
    // checked below must have reached the writer through the exporter.
    TRMediaPlayerExporter exporter;
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&w));
    ASSERT_EQ(kTROk, exporter.Export());
    ASSERT_EQ(kTROk, exporter.Wait());

    const std::string out = dir.file("out.mp4");
    auto probed = probe({"-count_frames", "-show_streams", "-show_format"}, out);
    const cJSON* v = stream(probed.get(), "video");
    const cJSON* a = stream(probed.get(), "audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ("h264", text(v, "codec_name"));
    EXPECT_EQ("Main", text(v, "profile"));
    EXPECT_EQ("51", text(v, "level")) << "level 5.1 whatever the size";
    EXPECT_EQ("yuv420p", text(v, "pix_fmt"));
    EXPECT_EQ("1920", text(v, "width"));
    EXPECT_EQ("1080", text(v, "height"));
    EXPECT_EQ("30000/1001", text(v, "r_frame_rate"));
    EXPECT_EQ("300", text(v, "nb_read_frames"));
    EXPECT_EQ("bt709", text(v, "color_space"));
    EXPECT_EQ("bt709", text(v, "color_primaries"));
    EXPECT_EQ("bt709", text(v, "color_transfer"));
    EXPECT_EQ("aac", text(a, "codec_name"));
    EXPECT_EQ("48000", text(a, "sample_rate"));
    EXPECT_EQ("2", text(a, "channels"));
    EXPECT_NEAR(128000, std::stod(text(a, "bit_rate")), 16000);
    // One frame of tolerance, about 0.033 s in 10.01 s.
    EXPECT_NEAR(300 * 1001 / 30000.0, std::stod(text(v, "duration")), 1001 / 30000.0);
    EXPECT_LE(keyFrameGap(out), 30);
    EXPECT_EQ("", decodeErrors(out));
    const kztest::CommandResult psnr = kztest::runCommand(
        {"ffmpeg", "-nostdin", "-i", out, "-i", dir.file("clip.mov"), "-lavfi", "psnr", "-f", "null", "-"});
    const size_t at = psnr.output.find("average:");
    ASSERT_NE(std::string::npos, at) << psnr.output;
    // "average:" is 8 characters long, and std::stod stops at the blank after the number.
    EXPECT_GE(std::stod(psnr.output.substr(at + 8)), 35.0) << psnr.output.substr(at);

    // A 440 Hz tone repeats every 109 samples: the lag is looked for within
    // less than half of that.
    ASSERT_TRUE(kzmedia::ffmpeg({"-i", dir.file("clip.mov"), "-f", "s16le", "-ac", "2", dir.file("clip.pcm")}));
    // Starting one second in leaves room for the negative lags, so early sound would be noticed as
    // well as late sound.
    EXPECT_EQ("0", bestLag(out, dir.file("clip.pcm"), 40, 48000));
}

// A clip's own 4:2:0 planes are taken as they are, between BGRA frames of the
// same file: the planar frames come out as their source within the codec's loss.
TEST(H264Mp4Writer, PlanarFramesAreTakenAsTheyAre) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    constexpr int32_t kW = 320, kH = 240, kFrames = 8;
    // One luma plane of 76800 bytes and two colour planes of 19200 each: 115200 bytes a frame.
    const size_t planeBytes = size_t(kW) * kH * 3 / 2;
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-frames:v",
                                 std::to_string(kFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo", dir.file("src.yuv")}));
    const std::string yuv = kztest::readFile(dir.file("src.yuv"));
    ASSERT_EQ(planeBytes * kFrames, yuv.size());
    Writer w(30, 3);
    configure(w, dir.file("planar.mp4"), kW, kH, false, 48000, 1, 30);
    ASSERT_EQ(kTROk, w.SetVideoBitRate(8000000));
    ASSERT_EQ(kTROk, w.Start());
    TRMediaPlayerImageAsyncPipeline planes;
    // 11 selects the planar format here, where the BGRA images in these tests are configured with
    // 6.
    ASSERT_EQ(kTROk, planes.configureSquarePixels(kW, kH, 11, 8, 0));
    Feeder feeder(kW, kH);
    for (int32_t f = 0; f < kFrames; ++f) {
        void* pixels = nullptr;
        planes.getPixelsForWriting(&pixels, nullptr);
        // One copy fills all three planes, which relies on them lying one after another without
        // row padding, as they do in the raw file.
        std::memcpy(pixels, yuv.data() + planeBytes * size_t(f), planeBytes);
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        set->images[8] = &planes;
        ASSERT_EQ(kTROk, w.EncodeAndWrite(set, nullptr, 0)) << f;
    }
    // Four BGRA frames follow the eight planar ones, so the writer has to change its input format
    // in the middle of a file.
    for (uint32_t f = 0; f < 4; ++f) ASSERT_EQ(kTROk, feeder.feed(w, f, false));
    ASSERT_EQ(kTROk, w.Stop());
    auto probed = probe({"-count_frames", "-show_streams"}, dir.file("planar.mp4"));
    EXPECT_EQ(std::to_string(kFrames + 4), text(stream(probed.get(), "video"), "nb_read_frames"));
    // FFV1 is lossless, so the comparison measures the writer's loss alone. The frame limit leaves
    // out the BGRA frames, which have no counterpart in the source.
    ASSERT_TRUE(kzmedia::ffmpeg({"-i", dir.file("planar.mp4"), "-frames:v", std::to_string(kFrames), "-c:v", "ffv1",
                                 dir.file("out.mkv")}));
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x240", "-r", "30", "-i",
                                 dir.file("src.yuv"), "-c:v", "ffv1", dir.file("src.mkv")}));
    EXPECT_GE(kztest::psnr(dir.file("out.mkv"), dir.file("src.mkv")), 40.0);
}

TEST(H264Mp4Writer, FedFramesAndNoiseStayInPlace) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    Feeder feeder(64, 64, 44100);
    Writer w(30, 1);
    configure(w, dir.file("long.mp4"), 64, 64, true, 44100, 1, 30);
    ASSERT_EQ(kTROk, w.Start());
    // 18000 frames of exactly 1470 samples each. Over ten minutes even a small error per frame
    // would add up to a lag that can be measured.
    const uint32_t frames = 10 * 60 * 30;
    for (uint32_t f = 0; f < frames; ++f) ASSERT_EQ(kTROk, feeder.feed(w, f, true, false, 1, 30)) << f;
    ASSERT_EQ(kTROk, w.Stop());
    ASSERT_TRUE(writePcm(dir.file("long.pcm"), feeder.pcm()));
    EXPECT_EQ("0", bestLag(dir.file("long.mp4"), dir.file("long.pcm"), 2048, 0, 44100)) << "at the start";
    const size_t total = feeder.pcm().size() / 2;
    // Starting three seconds before the end leaves room for the one-second stretch and the window
    // of 2048 samples on either side.
    EXPECT_EQ("0", bestLag(dir.file("long.mp4"), dir.file("long.pcm"), 2048, total - 3 * 44100, 44100))
        << "ten minutes on";
}

TEST(H264Mp4Writer, BottomFirstRowsGiveTheSamePicture) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    Feeder feeder(96, 64);
    for (bool bottomFirst : {false, true}) {
        Writer w(30, 0);
        const std::string path = dir.file(bottomFirst ? "b.mp4" : "t.mp4");
        configure(w, path, 96, 64, false);
        ASSERT_EQ(kTROk, w.SetVideoBitRate(4000000));
        ASSERT_EQ(kTROk, w.Start());
        // Frame 3 is painted both times, so the two files differ in nothing but the order of the
        // rows in memory.
        ASSERT_EQ(kTROk, feeder.feed(w, 3, false, bottomFirst));
        ASSERT_EQ(kTROk, w.Stop());
        ASSERT_TRUE(kzmedia::ffmpeg({"-i", path, "-frames:v", "1", dir.file(bottomFirst ? "b.png" : "t.png")}));
    }
    // The top-first image as a picture file of its own, for the orientation.
    paint(feeder.image(), 3, false);
    void* pixels = nullptr;
    feeder.image()->getPixels(&pixels, nullptr);
    // 96 * 64 * 4 = 24576 bytes, taken as rows without padding. The image had to be painted again
    // top first, as the loop left it bottom first.
    ASSERT_TRUE(kztest::writeFile(dir.file("src.bgra"), std::string(static_cast<const char*>(pixels), 96 * 64 * 4)));
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "96x64", "-i", dir.file("src.bgra"),
                                 dir.file("src.png")}));
    EXPECT_GE(kztest::psnr(dir.file("t.png"), dir.file("b.png")), 60.0);
    // The check above would also pass if both files were upside down; this one would not. Its
    // limit is lower because the source has been through neither the codec nor the conversion to
    // 4:2:0.
    EXPECT_GE(kztest::psnr(dir.file("t.png"), dir.file("src.png")), 30.0);
}

// 3000 lines are 187.5 macroblocks of 16, so this height does not fill whole macroblocks, unlike
// the width of 4000, which is exactly 250 of them.
TEST(H264Mp4Writer, LargeCustomSizeDecodes) {
    REQUIRE_TOOLS();
    kztest::TempDir dir;
    Feeder feeder(4000, 3000);
    Writer w(30, 1);
    configure(w, dir.file("big.mp4"), 4000, 3000, false);
    ASSERT_EQ(kTROk, w.SetVideoBitRate(20000000));
    ASSERT_EQ(kTROk, w.Start());
    for (uint32_t f = 0; f < 3; ++f) ASSERT_EQ(kTROk, feeder.feed(w, f, false));
    ASSERT_EQ(kTROk, w.Stop());
    EXPECT_EQ("", decodeErrors(dir.file("big.mp4")));
    auto probed = probe({"-count_frames", "-show_streams"}, dir.file("big.mp4"));
    const cJSON* v = stream(probed.get(), "video");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ("4000", text(v, "width"));
    EXPECT_EQ("3", text(v, "nb_read_frames"));
}

}  // namespace h264test
