// The generators' frame source over the importer manager with the real
// H.264 and JPEG importers, against ffmpeg's own 16-bit RGB decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/importer_manager.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/image/image.h"
#include "engine/render/importer_generator_source.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

namespace {

constexpr uint32_t kSourceAvc1 = 0x61766331, kSourceJpeg = 0x6A706567;
// The size must match the testsrc2 size given in SetUp. Both sides divide evenly by 4, so the
// smallest decode class still gives whole pixels, 24x16.
constexpr int kClipW = 96, kClipH = 64;

// A fatal assertion ends only this helper, not its caller, so after a failed ffmpeg run the test
// goes on to its own checks. It also needs a void function, which is why ffmpegRgb48 leaves the
// assertion to this one.
void runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-y", "-v", "error"});
    const kztest::CommandResult r = kztest::runCommand(args);
    ASSERT_EQ(0, r.exitCode) << r.output;
}

// ffmpeg's rgb48le decode of every frame of a file; video range with the
// given matrix unless it is empty.
std::vector<uint16_t> ffmpegRgb48(const kztest::TempDir& dir, const std::string& file,
                                  const std::string& matrix = "") {
    // The name is the same on each call in a directory; the -y passed to ffmpeg lets a later
    // decode overwrite an earlier one.
    const std::string raw = dir.file("frames.rgb48");
    std::vector<std::string> args = {"-i", file};
    if (!matrix.empty()) args.insert(args.end(), {"-vf", "scale=in_color_matrix=" + matrix + ":in_range=tv"});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb48le", raw});
    runFfmpeg(args);
    const std::string bytes = kztest::readFile(raw);
    // Two bytes make a sample. They are copied as they stand, so the values are right on a
    // little-endian host, matching rgb48le.
    std::vector<uint16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Largest difference, in 8-bit steps, between an imported format 2 image and
// the reference pixels (reference rows of w pixels, averaged over f x f).
int largestDifference(TRMediaPlayerImage& image, const uint16_t* reference, int w, int f) {
    int32_t iw = 0, ih = 0, rowBytes = 0;
    image.getDimensions(&iw, &ih);
    image.getRowBytes(&rowBytes);
    void* pixels = nullptr;
    image.getPixels(&pixels, nullptr);
    int worst = 0;
    for (int y = 0; y < ih; ++y) {
        // Rows are found through the image's own row bytes, as these may be more than the width
        // needs, while the reference is packed tightly.
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes);
        // x counts samples, not pixels: x / 3 is the pixel and x % 3 the channel. With f = 2, x =
        // 4 in row 0 is channel 1 of pixel 1 and averages reference samples 7 and 10 of rows 0 and
        // 1.
        for (int x = 0; x < iw * 3; ++x) {
            uint32_t sum = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    sum += reference[size_t(y * f + dy) * w * 3 + size_t((x / 3) * f + dx) * 3 + x % 3];
            // The mean is taken at 16 bits and only then cut to 8, so a mean of 0x1280 is compared
            // as 0x12. At f = 4 the sum of 16 samples is at most 1048560, well within 32 bits.
            worst = std::max(worst, std::abs(int(row[x] >> 8) - int(sum / (f * f) >> 8)));
        }
    }
    return worst;
}

// Gives each test a fresh directory with a 12-frame clip, and pools that outlive the manager and
// source a test creates on its stack. inUse is the pool count before an import, which the tests
// expect to find again at their end.
class ImporterGeneratorSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadMediaFoundation(); }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on without its
        // clip.
        if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        clip = dir.file("clip.mp4");
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:rate=30", "-frames:v", "12", "-pix_fmt", "yuv420p", "-c:v",
                   "libx264", clip});
        inUse = images.imagesInUseCount();
    }
    // Describes one frame of a file without opening it, so a missing file or a frame past the end
    // shows up only at the import. Frames count from 0.
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNodeVideo> videoNode(const std::string& file, uint32_t frame) {
        auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>();
        node->fileName = file;
        node->codecFourCC = kSourceAvc1;
        node->sourceFrameIndex = frame;
        node->sourceWidth = kClipW;
        node->sourceHeight = kClipH;
        return node;
    }

    kztest::TempDir dir;
    std::string clip;
    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
    uint32_t inUse = 0;
};

TEST_F(ImporterGeneratorSource, VideoFrameEqualsFfmpegAtEachDecodeClass) {
    const std::vector<uint16_t> reference = ffmpegRgb48(dir, clip, "bt601");
    const size_t frameSamples = size_t(kClipW) * kClipH * 3;
    // Twelve frames of 96 * 64 * 3 = 18432 samples. Checked first, because the comparison below
    // indexes the reference by frame and would otherwise read past its end.
    ASSERT_EQ(12 * frameSamples, reference.size());
    TRMediaPlayerImporterManager manager(&images, &buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&manager);
    // Class 1 is full size, and each class above it halves both sides: 96x64, 48x32, 24x16. The
    // frames are out of order, so the second import has to go back from frame 7 to frame 2.
    for (auto [frame, decodeClass] : {std::pair{7u, 1}, std::pair{2u, 2}, std::pair{9u, 3}}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " class " << decodeClass);
        auto node = videoNode(clip, frame);
        TRMediaPlayerImageAsyncPipeline* first = nullptr;
        TRMediaPlayerImageAsyncPipeline* second = nullptr;
        ASSERT_EQ(kTROk, source.importVideoFrame(node.get(), decodeClass, false, &first, &second));
        ASSERT_NE(nullptr, first);
        // With the flag false only the first pointer is filled; the still test passes true and
        // gets both.
        EXPECT_EQ(nullptr, second);
        // alpha starts at -1, so the expected 0 must have been written by the call.
        int32_t w = 0, h = 0, format = 0, depth = 0, alpha = -1;
        first->getDimensions(&w, &h);
        first->getFormat(&format);
        first->getBitDepth(&depth);
        first->getAlphaChannels(&alpha);
        EXPECT_EQ(kClipW >> (decodeClass - 1), w);
        EXPECT_EQ(kClipH >> (decodeClass - 1), h);
        EXPECT_EQ(2, format);
        EXPECT_EQ(16, depth);
        EXPECT_EQ(0, alpha);
        // A reduced image is held against the mean of each block of 1, 2 or 4 reference pixels a
        // side.
        EXPECT_LE(largestDifference(*first, &reference[frame * frameSamples], kClipW, 1 << (decodeClass - 1)), 3);
        images.releaseImage(first);
    }
    EXPECT_EQ(inUse, images.imagesInUseCount());
}

// A clip tagged BT.709 is turned into RGB with its own matrix.
TEST_F(ImporterGeneratorSource, TaggedClipsKeepTheirColourMatrix) {
    const std::string tagged = dir.file("tagged.mp4");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64", "-frames:v", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264",
               "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", tagged});
    // The untagged clip is compared with a bt601 reference and this one with bt709, so one fixed
    // matrix for both clips would not match both references.
    const std::vector<uint16_t> reference = ffmpegRgb48(dir, tagged, "bt709");
    TRMediaPlayerImporterManager manager(&images, &buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&manager);
    auto node = videoNode(tagged, 0);
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    TRMediaPlayerImageAsyncPipeline* second = nullptr;
    ASSERT_EQ(kTROk, source.importVideoFrame(node.get(), 1, false, &first, &second));
    EXPECT_LE(largestDifference(*first, reference.data(), kClipW, 1), 3);
    images.releaseImage(first);
    EXPECT_EQ(inUse, images.imagesInUseCount());
}

TEST_F(ImporterGeneratorSource, StillFrameAndFailuresLeaveNothingBehind) {
    const std::string jpeg = dir.file("still.jpg");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", "-pix_fmt", "yuvj444p", "-q:v", "2", jpeg});
    const std::vector<uint16_t> reference = ffmpegRgb48(dir, jpeg);
    TRMediaPlayerImporterManager manager(&images, &buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&manager);

    // The set holds a single picture, yet two images are asked for below; both must match the same
    // reference.
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync still;
    still.fileName = jpeg;
    still.fileType = kSourceJpeg;
    still.imageCount = 1;
    still.sourceWidth = 64;
    still.sourceHeight = 48;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    TRMediaPlayerImageAsyncPipeline* second = nullptr;
    ASSERT_EQ(kTROk, source.importStillFrame(&still, 1, true, &first, &second));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_LE(largestDifference(*first, reference.data(), 64, 1), 3);
    EXPECT_LE(largestDifference(*second, reference.data(), 64, 1), 3);
    // The imported images go to the caller alone. Had the node kept one, the caller's release
    // would leave it pointing at an image back in the pool.
    EXPECT_FALSE(still.leftEyeImage || still.rightEyeImage);
    images.releaseImage(first);
    images.releaseImage(second);

    // A frame past the end fails the export-mode import: nothing is handed out or kept.
    auto late = videoNode(clip, 40);
    // The pointers still hold the released images, so they are cleared first; only then do the
    // null checks show that the failed import handed nothing out.
    first = second = nullptr;
    EXPECT_NE(kTROk, source.importVideoFrame(late.get(), 1, false, &first, &second));
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(nullptr, second);
    auto missing = videoNode(dir.file("none.mp4"), 0);
    EXPECT_NE(kTROk, source.importVideoFrame(missing.get(), 1, false, &first, &second));
    // Class 5 is reported as a bad argument although the file is missing too, so the class fault
    // takes precedence over the file's.
    EXPECT_EQ(kTRBadArgument, source.importVideoFrame(missing.get(), 5, false, &first, &second));
    EXPECT_EQ(nullptr, first);
    // Counted while the manager still exists, so images held back by it after a failed import
    // would show here.
    EXPECT_EQ(inUse, images.imagesInUseCount());
}

}  // namespace
