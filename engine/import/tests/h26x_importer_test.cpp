// The H.264 and H.265 importers against ffmpeg's own decode of clips it made:
// raw frames of the same pixel format must match byte for byte (BGRA within
// one step per channel, where the scaler's set-up may differ).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <future>
#include <set>
#include <sstream>

#include "engine/entries/media_services.h"
#include "engine/import/audible_importer.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/import/gl_context.h"
#include "import_test_util.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using H26xBytes = std::vector<uint8_t>;

struct H26xClips {
    kztest::TempDir dir;
    std::string avc, cut, mov, hevc, hevc30, hevc120, truncated, tagged709, fullRange;
};

H26xClips* h26xClips() {
    static H26xClips* clips = [] {
        auto* c = new H26xClips;
        c->avc = c->dir.file("avc.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=30000/1001", "-t", "3", "-c:v", "libx264", "-bf",
                   "2", "-g", "24", "-pix_fmt", "yuv420p", c->avc});
        c->cut = c->dir.file("cut.mp4");
        makeMedia({"-ss", "0.5", "-i", c->avc, "-c", "copy", c->cut});
        c->mov = c->dir.file("avc.mov");
        makeMedia({"-i", c->avc, "-c", "copy", c->mov});
        c->hevc = c->dir.file("hevc.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=60", "-t", "1", "-c:v", "libx265", "-x265-params",
                   "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", c->hevc});
        c->hevc30 = c->dir.file("hevc30.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=30", "-t", "1", "-c:v", "libx265", "-x265-params",
                   "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", c->hevc30});
        c->hevc120 = c->dir.file("hevc120.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=120", "-t", "0.5", "-c:v", "libx265", "-x265-params",
                   "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", c->hevc120});
        c->tagged709 = c->dir.file("bt709.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=30", "-t", "1", "-vf", "scale=out_color_matrix=bt709",
                   "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "libx264",
                   "-pix_fmt", "yuv420p", c->tagged709});
        c->fullRange = c->dir.file("full.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=320x240:rate=30", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                   "yuvj420p", c->fullRange});
        c->truncated = c->dir.file("truncated.mp4");
        // Moov first, then cut the media data short.
        makeMedia({"-i", c->avc, "-c", "copy", "-movflags", "+faststart", c->dir.file("fast.mp4")});
        std::string bytes = kztest::readFile(c->dir.file("fast.mp4"));
        bytes.resize(bytes.size() * 2 / 3);
        kztest::writeFile(c->truncated, bytes);
        return c;
    }();
    return clips;
}

// ffmpeg's decode of the clip as raw frames of one pixel format.
H26xBytes ffmpegFrames(const std::string& clip, const std::string& pixFmt) {
    const std::string out = h26xClips()->dir.file("raw_" + pixFmt + "_" + std::to_string(std::hash<std::string>()(clip)));
    makeMedia({"-i", clip, "-pix_fmt", pixFmt, "-sws_flags", "bicubic", "-f", "rawvideo", out});
    const std::string bytes = kztest::readFile(out);
    return H26xBytes(bytes.begin(), bytes.end());
}

// Runs the body on its own thread; a hang fails the test instead of the run.
template <typename Body>
void withWatchdog(Body body) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
        ADD_FAILURE() << "importer hung";
        std::_Exit(3);
    }
    done.get();
}

class H26xImporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadMediaFoundation(); }

    template <typename Importer>
    std::unique_ptr<Importer> make(const std::string& clip) {
        return std::make_unique<Importer>(&images, &buffers, "source", clip, 2, 1);
    }

    // One frame through the importer: its status and the image's bytes.
    TRStatus fetch(TRMediaPlayerImporterH26xPseudoSync* importer, uint32_t frame, uint32_t format, uint32_t bits,
                   H26xBytes* bytes, uint32_t variant = 0, double scale = 1.0) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = frame;
        node.horizontalScale = node.verticalScale = scale;
        if (TRStatus s = importer->requestFrame(&node, format, variant, bits, 1, false); s != kTROk) return s;
        const TRStatus s = importer->waitForFrame();
        if (s == kTROk && bytes) {
            void* pixels = nullptr;
            node.leftEyeImage->getPixels(&pixels, nullptr);
            const int64_t size = node.leftEyeImage->getPixelDataSize();
            const auto* p = static_cast<const uint8_t*>(pixels);
            bytes->assign(p, p + size);
        }
        if (node.leftEyeImage) images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
        return s;
    }

    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
};

H26xBytes frameOf(const H26xBytes& all, size_t frameBytes, size_t n) {
    if ((n + 1) * frameBytes > all.size()) return {};
    return H26xBytes(all.begin() + n * frameBytes, all.begin() + (n + 1) * frameBytes);
}

// Frames asked in order, backwards and at random are ffmpeg's frames. A
// 30 fps HEVC clip keeps every frame, so it too is served exactly.
TEST_F(H26xImporterTest, FramesInAnyOrderMatchFfmpeg) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const size_t frameBytes = 320 * 240 * 3 / 2;
        const struct {
            std::string clip;
            bool hevc;
            uint32_t frames;
            std::vector<uint32_t> order;
        } cases[] = {
            {h26xClips()->avc, false, 90, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 40, 39, 38, 37, 20, 89, 3, 61, 62, 15}},
            {h26xClips()->hevc30, true, 30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25, 24, 23, 22, 12, 29, 3, 17, 18, 8}},
        };
        for (const auto& c : cases) {
            const H26xBytes yuv = ffmpegFrames(c.clip, "yuv420p");
            ASSERT_EQ(c.frames * frameBytes, yuv.size()) << c.clip;
            std::unique_ptr<TRMediaPlayerImporterH26xPseudoSync> importer;
            if (c.hevc) importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(c.clip);
            else importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(c.clip);
            ASSERT_TRUE(importer->isReady()) << c.clip;
            for (uint32_t n : c.order) {
                H26xBytes got;
                ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got)) << c.clip << " frame " << n;
                EXPECT_TRUE(got == frameOf(yuv, frameBytes, n)) << c.clip << " frame " << n;
            }
            // Past the end: no frame, no hang; the importer still serves.
            EXPECT_EQ(kTRNotValid, fetch(importer.get(), c.frames, 11, 8, nullptr)) << c.clip;
            H26xBytes got;
            ASSERT_EQ(kTROk, fetch(importer.get(), 12, 11, 8, &got)) << c.clip;
            EXPECT_TRUE(got == frameOf(yuv, frameBytes, 12)) << c.clip;
        }
    });
}

// Frames asked one after the other are all decoded; a jump ahead leaves the
// pictures between that nothing refers to undecoded, and serves the frame
// asked for as ffmpeg decodes it.
TEST_F(H26xImporterTest, AJumpAheadSkipsOnlyPicturesNothingNeeds) {
    REQUIRE_FFMPEG();
    // Only pictures not yet sent to the decoder can be skipped. With a frame
    // thread per core the worker may already have sent every packet up to
    // frame 27 (its eight ready frames plus one in flight per thread), as far
    // as its lead at the jump allows; one thread keeps the lead to the ready
    // frames and the reorder delay, well short of 27.
    ASSERT_TRUE(newUserSettings()->SetValueForKey("DecodeThreads", int32_t(1)));
    struct Restore {
        ~Restore() { newUserSettings()->RemoveValueForKey("DecodeThreads"); }
    } restore;
    withWatchdog([&] {
        const size_t frameBytes = 320 * 240 * 3 / 2;
        for (const auto& [clip, hevc] : {std::pair{h26xClips()->avc, false}, std::pair{h26xClips()->hevc30, true}}) {
            const H26xBytes yuv = ffmpegFrames(clip, "yuv420p");
            std::unique_ptr<TRMediaPlayerImporterH26xPseudoSync> importer;
            if (hevc) importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(clip);
            else importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(clip);
            ASSERT_TRUE(importer->isReady()) << clip;
            H26xBytes got;
            for (uint32_t n = 0; n < 6; ++n) ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got)) << clip;
            EXPECT_EQ(0u, importer->skippedPictureCount()) << clip;
            ASSERT_EQ(kTROk, fetch(importer.get(), 27, 11, 8, &got)) << clip;
            EXPECT_TRUE(got == frameOf(yuv, frameBytes, 27)) << clip;
            EXPECT_GT(importer->skippedPictureCount(), 0u) << clip;
            ASSERT_EQ(kTROk, fetch(importer.get(), 28, 11, 8, &got)) << clip;
            EXPECT_TRUE(got == frameOf(yuv, frameBytes, 28)) << clip;
        }
    });
}

TEST_F(H26xImporterTest, BgraAndWidenedRgbFollowFfmpegsScaler) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const H26xBytes bgra = ffmpegFrames(h26xClips()->avc, "bgra");
        const size_t frameBytes = 320 * 240 * 4;
        auto importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->avc);
        for (uint32_t n : {5u, 47u, 2u}) {
            H26xBytes got;
            ASSERT_EQ(kTROk, fetch(importer.get(), n, 6, 8, &got));
            const H26xBytes want = frameOf(bgra, frameBytes, n);
            ASSERT_EQ(want.size(), got.size());
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
            EXPECT_LE(worst, 1) << "frame " << n;

            H26xBytes wide;
            ASSERT_EQ(kTROk, fetch(importer.get(), n, 2, 16, &wide));
            ASSERT_EQ(size_t(320 * 240 * 6), wide.size());
            uint16_t first[3];
            std::memcpy(first, wide.data(), sizeof first);
            EXPECT_EQ(uint16_t(got[2] << 8), first[0]);
            EXPECT_EQ(uint16_t(got[1] << 8), first[1]);
            EXPECT_EQ(uint16_t(got[0] << 8), first[2]);
        }
        // 8-bit RGB is not a format the importer fills.
        EXPECT_EQ(kTRNotValid, fetch(importer.get(), 1, 2, 8, nullptr));
    });
}

TEST_F(H26xImporterTest, EditListPreRollIsNotAFrame) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const H26xBytes yuv = ffmpegFrames(h26xClips()->cut, "yuv420p");
        const size_t frameBytes = 320 * 240 * 3 / 2;
        auto importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->cut);
        for (uint32_t n : {0u, 1u, 30u, 0u}) {
            H26xBytes got;
            ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got));
            EXPECT_TRUE(got == frameOf(yuv, frameBytes, n)) << "frame " << n;
        }
    });
}

// Planes asked for in BT.709 limited range (what the export takes as they
// are): a BT.709 clip's own, an untagged (BT.601) clip's converted plane to
// plane, a full-range clip's through BGRA; at the clip's size and at half of
// it (the export's smaller size); each against ffmpeg's conversion.
TEST_F(H26xImporterTest, Bt709PlanesOfAnyClip) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const std::string toBt709 =
            "colorspace=ispace=smpte170m:iprimaries=bt709:itrc=bt709:irange=tv:space=bt709:primaries=bt709:trc=bt709:"
            "range=tv";
        const struct {
            std::string clip, filter;
            double scale;
            double psnr;  // at least, in dB over all three planes (99: the same bytes)
        } cases[] = {
            {h26xClips()->tagged709, "format=yuv420p", 1, 99},
            {h26xClips()->avc, "scale=in_color_matrix=bt601:out_color_matrix=bt709,format=yuv420p", 1, 40},
            {h26xClips()->fullRange,
             "scale=in_range=pc:out_range=tv:in_color_matrix=bt601:out_color_matrix=bt709,format=yuv420p", 1, 40},
            {h26xClips()->tagged709, "scale=160:120,format=yuv420p", 0.5, 40},
            {h26xClips()->avc, "scale=160:120," + toBt709 + ",format=yuv420p", 0.5, 40},
            {h26xClips()->fullRange,
             "scale=160:120:in_range=pc:out_range=tv:in_color_matrix=bt601:out_color_matrix=bt709,format=yuv420p", 0.5,
             35},
        };
        for (const auto& c : cases) {
            const size_t frameBytes = size_t(320 * c.scale) * size_t(240 * c.scale) * 3 / 2;
            const std::string raw =
                h26xClips()->dir.file("ref709_" + std::to_string(std::hash<std::string>()(c.clip + c.filter)));
            makeMedia({"-i", c.clip, "-vf", c.filter, "-f", "rawvideo", raw});
            const std::string ref = kztest::readFile(raw);
            auto importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(c.clip);
            ASSERT_TRUE(importer->isReady()) << c.clip;
            for (uint32_t n : {0u, 7u, 29u}) {
                H26xBytes got;
                ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got, kTRFormatVariantBt709Planes, c.scale))
                    << c.clip;
                ASSERT_EQ(frameBytes, got.size()) << c.filter;
                ASSERT_GE(ref.size(), (n + 1) * frameBytes) << c.clip;
                double squares = 0;
                for (size_t i = 0; i < frameBytes; ++i) {
                    const double d = double(got[i]) - double(uint8_t(ref[n * frameBytes + i]));
                    squares += d * d;
                }
                const double psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(frameBytes) / squares);
                EXPECT_GE(psnr, c.psnr) << c.filter << " frame " << n;
            }
        }
    });
}

// ffmpeg's MD5 of each decoded frame in yuv420p, in frame order.
std::vector<std::string> ffmpegFrameMd5s(const std::string& clip) {
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-v", "error", "-i", clip, "-pix_fmt", "yuv420p", "-f", "framemd5", "-"});
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::vector<std::string> md5s;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 2));
    return md5s;
}

std::string md5Of(const H26xBytes& bytes) {
    const std::string path = h26xClips()->dir.file("served.yuv");
    kztest::writeFile(path, std::string(bytes.begin(), bytes.end()));
    const kztest::CommandResult r = kztest::runCommand({"md5sum", path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return r.output.substr(0, 32);
}

// Stepping back one frame right after a frame, and jumping, is served by
// exactly the frame asked for at every rate, never by the one still ready.
TEST_F(H26xImporterTest, SteppingBackAndJumpingServeTheFrameAskedFor) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const std::vector<uint32_t> order = {10, 9, 8, 20, 19, 21, 20, 30, 29, 2, 1, 0, 1, 28, 27, 26, 25};
        for (const auto& [clip, frames] : {std::pair{h26xClips()->hevc30, 30u}, std::pair{h26xClips()->hevc, 60u},
                                           std::pair{h26xClips()->hevc120, 60u}}) {
            SCOPED_TRACE(clip);
            const std::vector<std::string> md5s = ffmpegFrameMd5s(clip);
            ASSERT_EQ(frames, md5s.size());
            auto importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(clip);
            ASSERT_TRUE(importer->isReady());
            std::vector<uint32_t> asked = order;
            asked.insert(asked.end(), {frames - 1, frames - 2, frames - 3, frames / 2, frames / 2 - 1});
            for (uint32_t n : asked) {
                if (n >= frames) continue;
                H26xBytes got;
                ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got)) << "frame " << n;
                EXPECT_EQ(md5s[n], md5Of(got)) << "frame " << n;
            }
        }
    });
}

// A 60 fps clip played at its own rate asks for every frame: each must be its
// own picture, not every second frame shown twice.
TEST_F(H26xImporterTest, HighFrameRateHevcServesEveryFrame) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        const H26xBytes yuv = ffmpegFrames(h26xClips()->hevc, "yuv420p");
        const size_t frameBytes = 320 * 240 * 3 / 2;
        ASSERT_EQ(60 * frameBytes, yuv.size());
        auto importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(h26xClips()->hevc);
        ASSERT_TRUE(importer->isReady());
        std::vector<uint32_t> order;
        for (uint32_t n = 0; n < 60; ++n) order.push_back(n);
        for (uint32_t n : {11u, 40u, 3u, 59u}) order.push_back(n);
        std::set<H26xBytes> distinct;
        for (uint32_t n : order) {
            H26xBytes got;
            ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got)) << "frame " << n;
            EXPECT_TRUE(got == frameOf(yuv, frameBytes, n)) << "frame " << n;
            distinct.insert(got);
        }
        EXPECT_EQ(60u, distinct.size());
        // An H.264 importer refuses the HEVC clip.
        EXPECT_FALSE(make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->hevc)->isReady());
    });
}

TEST_F(H26xImporterTest, UnusableClipsAndRequestsFailWithoutHanging) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        auto mov = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->mov);
        EXPECT_FALSE(mov->isReady());
        EXPECT_EQ(kTRNotValid, fetch(mov.get(), 0, 11, 8, nullptr));

        auto truncated = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->truncated);
        ASSERT_TRUE(truncated->isReady());
        EXPECT_EQ(kTROk, fetch(truncated.get(), 0, 11, 8, nullptr));
        EXPECT_EQ(kTRNotValid, fetch(truncated.get(), 89, 11, 8, nullptr));
        EXPECT_EQ(kTROk, fetch(truncated.get(), 1, 11, 8, nullptr));

        auto importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(h26xClips()->avc);
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = 4;
        // A prefetch first: the request waits for it and is still served.
        ASSERT_EQ(kTROk, importer->prefetchFrame(60, 11, 0, 8, 1, false));
        ASSERT_EQ(kTROk, importer->requestFrame(&node, 11, 0, 8, 1, false));
        EXPECT_EQ(kTRFailed, importer->requestFrame(&node, 11, 0, 8, 1, false));
        EXPECT_EQ(kTROk, importer->waitForFrame());
        EXPECT_TRUE(node.leftEyeImage != nullptr);
        images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
        // A node that holds an image already is refused.
        node.leftEyeImage = std::make_unique<TRMediaPlayerImage>();
        ASSERT_EQ(kTROk, importer->requestFrame(&node, 11, 0, 8, 1, false));
        EXPECT_EQ(kTRBadArgument, importer->waitForFrame());
        EXPECT_EQ(kTROk, importer->shutdown());
        EXPECT_NE(kTROk, fetch(importer.get(), 1, 11, 8, nullptr));
    });
}

// The clip with every byte of its media data zeroed: its samples hold no
// picture, so the decoder refuses them.
std::string blankedMediaData(const std::string& clip, const std::string& name) {
    std::string bytes = kztest::readFile(clip);
    const size_t mdat = bytes.find("mdat");
    if (mdat == std::string::npos || mdat < 4) return {};
    const uint32_t size = uint32_t(uint8_t(bytes[mdat - 4])) << 24 | uint32_t(uint8_t(bytes[mdat - 3])) << 16 |
                          uint32_t(uint8_t(bytes[mdat - 2])) << 8 | uint32_t(uint8_t(bytes[mdat - 1]));
    if (size < 8 || mdat - 4 + size > bytes.size()) return {};
    std::fill(bytes.begin() + long(mdat + 4), bytes.begin() + long(mdat - 4 + size), '\0');
    const std::string path = h26xClips()->dir.file(name);
    kztest::writeFile(path, bytes);
    return path;
}

// The H.264 importer writes every failing decoder call as its error line;
// the H.265 importer reports nothing.
TEST_F(H26xImporterTest, H264ImporterLogsAFailingDecoderCall) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        for (bool hevc : {false, true}) {
            SCOPED_TRACE(hevc ? "H.265" : "H.264");
            const std::string clip =
                blankedMediaData(hevc ? h26xClips()->hevc30 : h26xClips()->avc, hevc ? "blank265.mp4" : "blank264.mp4");
            ASSERT_FALSE(clip.empty());
            LogCapture log;
            std::unique_ptr<TRMediaPlayerImporterH26xPseudoSync> importer;
            if (hevc) importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(clip);
            else importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(clip);
            ASSERT_TRUE(importer->isReady());
            EXPECT_EQ(kTRNotValid, fetch(importer.get(), 0, 11, 8, nullptr));
            importer.reset();
            bool logged = false;
            for (const std::string& line : log.lines())
                logged = logged || (line.rfind("  [ERROR]: Error: -", 0) == 0 &&
                                    line.find(" at line 391 in file TRMediaPlayerImporterH264MediaFoundation") !=
                                        std::string::npos);
            EXPECT_EQ(!hevc, logged);
        }
    });
}

// The sample description's size in place: width and height of the first
// 'avc1' or 'hvc1' entry after 'stsd'.
void claimFrameSize(const std::string& from, const std::string& to, uint16_t width, uint16_t height) {
    std::string bytes = kztest::readFile(from);
    const size_t stsd = bytes.find("stsd");
    size_t entry = bytes.find("avc1", stsd);
    if (entry == std::string::npos) entry = bytes.find("hvc1", stsd);
    ASSERT_NE(std::string::npos, entry);
    // tag, 6 reserved, data reference index, 16 bytes of pre-defined fields
    const size_t at = entry + 4 + 6 + 2 + 16;
    bytes[at] = char(width >> 8), bytes[at + 1] = char(width & 0xff);
    bytes[at + 2] = char(height >> 8), bytes[at + 3] = char(height & 0xff);
    kztest::writeFile(to, bytes);
}

// Odd sizes, and sample descriptions whose size is not the stream's: the
// image takes the decoded frame's size and every format matches ffmpeg's
// decode of the stream (the 4:2:0 chroma planes and packed rows cut to the
// image's halves, rounded down).
TEST_F(H26xImporterTest, FrameSizeComesFromTheStreamNotTheContainer) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        kztest::TempDir dir;
        struct Clip {
            std::string name;
            int width, height;    // made
            bool hevc;
            std::string claims;   // WxH written into the sample description, or empty
            int shownW, shownH;   // what the decoder gives (a smaller claim crops)
        };
        const Clip clips[] = {
            {"1917x1079", 1917, 1079, false, "", 1917, 1079}, {"1x1", 1, 1, false, "", 1, 1},
            {"2x3", 2, 3, false, "", 2, 3},                   {"h1917x1079", 1917, 1079, true, "", 1917, 1079},
            {"larger", 64, 48, false, "640x480", 64, 48},     {"smaller", 64, 48, false, "63x47", 63, 47},
            {"hlarger", 64, 48, true, "1280x720", 64, 48},   {"sizeless", 64, 48, false, "0x0", 64, 48},
        };
        for (const Clip& c : clips) {
            const std::string made = dir.file(c.name + "_made.mp4"), clip = dir.file(c.name + ".mp4");
            const std::string size = std::to_string(c.width) + ":" + std::to_string(c.height);
            // 4:4:4 lets the encoders take odd sizes; the claimed ones are 4:2:0.
            std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=64x64:rate=25,scale=" + size, "-frames:v",
                                             "3", "-pix_fmt", c.claims.empty() ? "yuv444p" : "yuv420p"};
            if (c.hevc) args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"});
            else args.insert(args.end(), {"-c:v", "libx264"});
            args.push_back(made);
            makeMedia(args);
            if (c.claims.empty()) {
                ASSERT_EQ(0, std::rename(made.c_str(), clip.c_str()));
            } else {
                const size_t x = c.claims.find('x');
                claimFrameSize(made, clip, uint16_t(std::stoi(c.claims.substr(0, x))),
                               uint16_t(std::stoi(c.claims.substr(x + 1))));
            }
            const size_t w = size_t(c.shownW), h = size_t(c.shownH), cw = (w + 1) / 2, ch = (h + 1) / 2;
            const H26xBytes yuv = ffmpegFrames(clip, "yuv420p"), yuyv = ffmpegFrames(clip, "yuyv422"),
                            bgra = ffmpegFrames(clip, "bgra");
            ASSERT_EQ(3 * (w * h + 2 * cw * ch), yuv.size()) << c.name;
            std::unique_ptr<TRMediaPlayerImporterH26xPseudoSync> importer;
            if (c.hevc) importer = make<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(clip);
            else importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(clip);
            ASSERT_TRUE(importer->isReady()) << c.name;
            for (uint32_t n : {0u, 2u}) {
                H26xBytes got;
                ASSERT_EQ(kTROk, fetch(importer.get(), n, 11, 8, &got)) << c.name;
                const H26xBytes frame = frameOf(yuv, w * h + 2 * cw * ch, n);
                ASSERT_EQ(w * h + 2 * (w / 2) * (h / 2), got.size()) << c.name;
                H26xBytes want(frame.begin(), frame.begin() + long(w * h));
                for (size_t plane = 0; plane < 2; ++plane)
                    for (size_t y = 0; y < h / 2; ++y) {
                        const auto row = frame.begin() + long(w * h + plane * cw * ch + y * cw);
                        want.insert(want.end(), row, row + long(w / 2));
                    }
                EXPECT_TRUE(got == want) << c.name << " 4:2:0 frame " << n;

                ASSERT_EQ(kTROk, fetch(importer.get(), n, 13, 8, &got)) << c.name;
                ASSERT_EQ(2 * w * h, got.size()) << c.name;
                const H26xBytes packed = frameOf(yuyv, 4 * cw * h, n);
                want.clear();
                for (size_t y = 0; y < h; ++y)
                    want.insert(want.end(), packed.begin() + long(y * 4 * cw), packed.begin() + long(y * 4 * cw + 2 * w));
                EXPECT_TRUE(got == want) << c.name << " 4:2:2 frame " << n;

                ASSERT_EQ(kTROk, fetch(importer.get(), n, 6, 8, &got)) << c.name;
                want = frameOf(bgra, 4 * w * h, n);
                ASSERT_EQ(want.size(), got.size()) << c.name;
                int worst = 0;
                for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
                EXPECT_LE(worst, 1) << c.name << " BGRA frame " << n;

                H26xBytes wide;
                ASSERT_EQ(kTROk, fetch(importer.get(), n, 2, 16, &wide)) << c.name;
                ASSERT_EQ(6 * w * h, wide.size()) << c.name;
                uint16_t last[3];
                std::memcpy(last, wide.data() + wide.size() - 6, sizeof last);
                EXPECT_EQ(uint16_t(got[got.size() - 2] << 8), last[0]) << c.name;
            }
        }
    });
}

// Every layout of clips whose width is no multiple of the scaler's pixel
// groups, in a process whose allocator checks the bytes after each block
// when it is freed: the scaler's writes must stay inside the images.
KZTEST_CHILD_ROLE(H26xWritesStayInsideTheImage) {
    loadMediaFoundation();
    std::string clips = std::getenv("KZ_H26X_CLIPS");
    {
        TRMediaPlayerImageManager images(nullptr);
        TRMediaPlayerSampleBufferManager buffers;
        for (size_t at = 0; at < clips.size();) {
            const size_t end = std::min(clips.find('|', at), clips.size());
            TRMediaPlayerImporterH264MediaFoundationPseudoSync importer(&images, &buffers, "checked",
                                                                        clips.substr(at, end - at), 2, 1);
            at = end + 1;
            if (!importer.isReady()) return 2;
            const uint32_t layouts[][2] = {{11, 8}, {13, 8}, {6, 8}, {2, 16}};
            for (const auto& layout : layouts)
                for (uint32_t frame : {0u, 1u}) {
                    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
                    node.sourceFrameIndex = frame;
                    if (importer.requestFrame(&node, layout[0], 0, layout[1], 1, false) != kTROk ||
                        importer.waitForFrame() != kTROk)
                        return 3;
                    images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
                }
        }
    }
    return 0;
}

TEST_F(H26xImporterTest, ScalerWritesStayInsideTheImage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the checking allocator cannot stand in for a sanitizer's";
#endif
    REQUIRE_FFMPEG();
    const char* checking = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
    ASSERT_EQ(0, access(checking, R_OK)) << "libc6's checking allocator is missing";
    kztest::TempDir dir;
    std::string clips;
    for (const char* format : {"yuv420p", "yuv422p"}) {
        const std::string clip = dir.file(std::string(format) + ".mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=24x16:rate=25", "-frames:v", "2", "-c:v", "libx264", "-pix_fmt",
                   format, clip});
        clips += (clips.empty() ? "" : "|") + clip;
    }
    const int pid = kztest::spawnChildRole("H26xWritesStayInsideTheImage",
                                           {"LD_PRELOAD=" + std::string(checking), "MALLOC_CHECK_=3",
                                            "KZ_H26X_CLIPS=" + clips});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 120000);
    ASSERT_TRUE(WIFEXITED(status)) << "the allocator found a block written past its end (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// A clip with two video tracks decodes its first one, the track whose size
// and key frames the clip's information was read from, even when the second
// is marked the default and is larger.
TEST_F(H26xImporterTest, TheFirstOfTwoVideoTracksIsDecoded) {
    REQUIRE_FFMPEG();
    withWatchdog([&] {
        kztest::TempDir dir;
        const std::string clip = dir.file("two_tracks.mp4");
        makeMedia({"-f", "lavfi", "-i", "testsrc2=s=160x120:rate=25", "-f", "lavfi", "-i",
                   "testsrc2=s=320x240:rate=25", "-t", "1", "-map", "0:v", "-map", "1:v", "-c:v", "libx264",
                   "-pix_fmt", "yuv420p", "-b:v:1", "2M", "-disposition:v:0", "0", "-disposition:v:1", "default",
                   clip});
        const std::string first = dir.file("first.mp4");
        makeMedia({"-i", clip, "-map", "0:v:0", "-c", "copy", first});
        const H26xBytes yuv = ffmpegFrames(first, "yuv420p");
        auto importer = make<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(clip);
        ASSERT_TRUE(importer->isReady());
        H26xBytes got;
        ASSERT_EQ(kTROk, fetch(importer.get(), 3, 11, 8, &got));
        EXPECT_TRUE(got == frameOf(yuv, 160 * 120 * 3 / 2, 3)) << got.size() << " bytes";
    });
}

TEST_F(H26xImporterTest, FilePropertiesCountFramesAsFfprobe) {
    REQUIRE_FFMPEG();
    for (const std::string& clip : {h26xClips()->avc, h26xClips()->hevc}) {
        VideoFileProperties p;
        ASSERT_EQ(kTROk, getMediaFoundationFileProperties(clip, &p));
        EXPECT_EQ(std::to_string(p.frameCount), ffprobeStreams(clip).at(0).at("nb_frames"));
        EXPECT_EQ(1, p.channelCount);
    }
    // Only the frame count is read: a sample description that claims no
    // size (an importer refuses the clip) still counts its frames.
    const std::string sizeless = h26xClips()->dir.file("sizeless.mp4");
    claimFrameSize(h26xClips()->avc, sizeless, 0, 0);
    VideoFileProperties counted;
    ASSERT_EQ(kTROk, getMediaFoundationFileProperties(sizeless, &counted));
    EXPECT_EQ(std::to_string(counted.frameCount), ffprobeStreams(h26xClips()->avc).at(0).at("nb_frames"));
    EXPECT_TRUE(counted.hasChannelCount);
    EXPECT_EQ(kTRBadArgument, getMediaFoundationFileProperties(h26xClips()->avc, nullptr));
    VideoFileProperties p;
    EXPECT_EQ(kTRCannotOpen, getMediaFoundationFileProperties(h26xClips()->dir.file("none.mp4"), &p));
}

// A process held to a few cores (taskset, a container) decodes with that many
// threads, not one per core of the machine.
TEST(DecodeRuntime, DecodeThreadsFollowTheCoresTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    for (int wanted : {1, 2}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
            if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &some), ++taken;
        ASSERT_EQ(0, sched_setaffinity(0, sizeof some, &some));
        EXPECT_EQ(taken, decodeThreadCount()) << wanted;
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
    EXPECT_EQ(CPU_COUNT(&before), decodeThreadCount());
}

#ifdef H26X_IMPORTER_FUZZER
// The importers' libFuzzer target for a bounded time over small H.264 and
// H.265 clips; it aborts on any sanitizer finding.
TEST(H26xImporterFuzz, MutatedClipsRunClean) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string seeds = dir.file("seeds"), corpus = dir.file("corpus");
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", seeds, corpus}).exitCode);
    makeMedia({"-f", "lavfi", "-i", "testsrc2=s=32x32:rate=10", "-frames:v", "4", "-c:v", "libx264", "-pix_fmt",
               "yuv420p", seeds + "/avc.mp4"});
    makeMedia({"-f", "lavfi", "-i", "testsrc2=s=64x64:rate=10", "-frames:v", "4", "-c:v", "libx265", "-x265-params",
               "log-level=error", "-tag:v", "hvc1", "-pix_fmt", "yuv420p", seeds + "/hevc.mp4"});
    // A width the scaler writes past in whole pixel groups.
    makeMedia({"-f", "lavfi", "-i", "testsrc2=s=24x16:rate=10", "-frames:v", "2", "-c:v", "libx264", "-pix_fmt",
               "yuv422p", seeds + "/avc422.mp4"});
    const kztest::CommandResult r = kztest::runCommand({H26X_IMPORTER_FUZZER, "-max_total_time=8", "-rss_limit_mb=2048",
                                                        "-timeout=10", "-print_final_stats=0",
                                                        "-artifact_prefix=" + dir.path() + "/", corpus, seeds});
    EXPECT_EQ(0, r.exitCode) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
}
#endif

TEST(DecodeRuntime, LoadsAndShutdownsAreCountedAndTheNextUserLoadsItAgain) {
    REQUIRE_FFMPEG();
    h26xClips();
    // Runs in a child: the last release ends the runtime until the next load.
    const int code = kztest::runInBoundedChild(
        [] {
            loadMediaFoundation();
            loadMediaFoundation();
            if (!isMediaFoundationLoaded() || mediaFoundationUsers() < 2) return 1;
            const int32_t users = mediaFoundationUsers();
            // The audio start-up takes a share of its own.
            if (startMediaImport() != kTROk || mediaFoundationUsers() != users + 1) return 5;
            shutdownMediaFoundation();
            shutdownMediaFoundation();
            if (!isMediaFoundationLoaded() || mediaFoundationUsers() != users - 1) return 2;
            while (mediaFoundationUsers() > 0) shutdownMediaFoundation();
            if (isMediaFoundationLoaded()) return 3;
            // A plug-in opened again in the process: its importers are ready.
            TRMediaPlayerImageManager images(nullptr);
            TRMediaPlayerSampleBufferManager buffers;
            if (TRMediaPlayerImporterH264MediaFoundationPseudoSync(&images, &buffers, "gone", h26xClips()->avc, 2, 1)
                    .isReady())
                return 4;
            loadMediaFoundation();
            if (!isMediaFoundationLoaded() || mediaFoundationUsers() != 1) return 6;
            TRMediaPlayerImporterH264MediaFoundationPseudoSync again(&images, &buffers, "again", h26xClips()->avc, 2, 1);
            return again.isReady() ? 0 : 7;
        },
        uint64_t(1) << 30);
    EXPECT_EQ(0, code);
}

TEST(DecodeRuntime, GraphicsPathStartUpLoadsOnceOrClearsItsFlag) {
    const int code = kztest::runInBoundedChild(
        [] {
            // The child inherits the loads of the tests before it.
            const auto before = mediaFoundationUsers();
            setGpuPathMode(1);
            if (startMediaFoundationForGraphicsPath() != 0 || graphicsPathFlag() || mediaFoundationUsers() != before)
                return 1;
            setGpuPathMode(2);
            startMediaFoundationForGraphicsPath();
            startMediaFoundationForGraphicsPath();
            if (!isMediaFoundationLoaded() || mediaFoundationUsers() != before + 1) return 2;
            releaseMediaFoundationForGraphicsPath();
            releaseMediaFoundationForGraphicsPath();
            return isMediaFoundationLoaded() != (before > 0) || mediaFoundationUsers() != before ? 3 : 0;
        },
        uint64_t(1) << 30);
    EXPECT_EQ(0, code);
}

// GPU run mode on llvmpipe (its own process: the run mode is chosen once):
// the texture is current and holds what the CPU copy holds.
KZTEST_CHILD_ROLE(H26xGpuCopy) {
    TRMediaPlayerGLContext* gl = TRMediaPlayerGLContext::getInstance();
    if (!gl->isGPU()) return 10;
    loadMediaFoundation();
    TRMediaPlayerImageManager images(nullptr);
    TRMediaPlayerSampleBufferManager buffers;
    TRMediaPlayerImporterH264MediaFoundationPseudoSync importer(&images, &buffers, "gpu", std::getenv("KZ_H26X_CLIP"),
                                                                2, 1);
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
    node.sourceFrameIndex = 5;
    if (importer.requestFrame(&node, 6, 0, 8, 1, false) != kTROk || importer.waitForFrame() != kTROk) return 11;
    TRMediaPlayerImage* image = node.leftEyeImage.get();
    if (!image->getGPUTexture() || !image->isGpuCurrent()) return 12;
    const H26xBytes cpu(static_cast<uint8_t*>(image->getPixelData()),
                        static_cast<uint8_t*>(image->getPixelData()) + image->getPixelDataSize());
    std::memset(image->getPixelData(), 0, size_t(image->getPixelDataSize()));
    image->markGpuChanged();
    if (image->downloadFromGPU() != kTROk) return 13;
    const H26xBytes gpu(static_cast<uint8_t*>(image->getPixelData()),
                        static_cast<uint8_t*>(image->getPixelData()) + image->getPixelDataSize());
    images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
    return cpu == gpu ? 0 : 14;
}

TEST_F(H26xImporterTest, GpuModeLeavesTheTextureCurrent) {
    REQUIRE_FFMPEG();
    const int pid = kztest::spawnChildRole(
        "H26xGpuCopy", {"KAVEX_GIL_RUNMODE=gpu", "KZ_H26X_CLIP=" + h26xClips()->avc});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 120000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
