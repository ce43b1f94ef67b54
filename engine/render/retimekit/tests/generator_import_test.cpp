// The pixel-generator stage in an export render with the real kit and the
// real H.264 importer: a 60000/1001 clip retimed to half speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/importer_manager.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/image/image.h"
#include "engine/render/importer_generator_source.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/pixel_generator_stage.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/kronos_binding.h"
#include "testsupport/testsupport.h"

namespace {

// Both sides are even, so the halved size of 160 x 90 is exact. Twelve source frames are enough
// for output frames 0 to 9, which reach position 4.5 at half speed.
constexpr int kClipWidth = 320;
constexpr int kClipHeight = 180;
constexpr int kClipFrames = 12;
constexpr uint32_t kClipAvc1 = 0x61766331;

using Bgra = std::vector<uint8_t>;
using GeneratorNode = TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync;

// Minimal renderer that hands out its own image pool and buffer manager, so a test can count the
// images in use in exactly the pool the stage works with.
class ExportRenderer : public TRMediaPlayerRendererVisualInterface {
public:
    ExportRenderer() : pool(this) { pool.maxPooledImages = 16; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }
    int32_t getRenderMode() const override { return 1; }
    TRMediaPlayerImageManager pool;
    TRMediaPlayerSampleBufferManager buffers;
};

// PSNR over B, G and R of an engine image (format 6) against a packed BGRA frame.
double psnrAgainst(TRMediaPlayerImage& image, const uint8_t* reference, int width, int height) {
    int32_t rowBytes = 0;
    image.getRowBytes(&rowBytes);
    void* pixels = nullptr;
    image.getPixels(&pixels, nullptr);
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        // The engine image may pad its rows, so its own stride is used; the reference is packed at
        // width * 4 bytes.
        const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(rowBytes);
        const uint8_t* ref = reference + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width * 4; ++x) {
            // Byte 3 of each pixel is alpha and is left out, which is why the mean below divides
            // by three samples per pixel.
            if (x % 4 == 3) continue;
            const double d = double(row[x]) - double(ref[x]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(width) * height * 3);
    // Identical pictures would divide by zero, so they get a fixed high score. The 40 dB the tests
    // ask for equals a mean squared error of about 6.5, or roughly 2.5 levels of 255.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every frame of the file as BGRA, made by ffmpeg with the HD matrix.
std::vector<Bgra> ffmpegBgra(const kztest::TempDir& dir, const std::string& file, int width, int height) {
    const std::string raw = dir.file("frames.bgra");
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", file, "-vf",
                            "scale=in_color_matrix=bt709:in_range=tv,format=bgra", "-f", "rawvideo", raw});
    // A failed command does not stop here; the frame count asserted in SetUp does that.
    EXPECT_EQ(0, r.exitCode) << r.output;
    const std::string bytes = kztest::readFile(raw);
    const size_t size = size_t(width) * height * 4;
    std::vector<Bgra> frames;
    // One frame is 320 * 180 * 4 = 230400 bytes. An incomplete frame at the end of the file is
    // dropped.
    for (size_t at = 0; at + size <= bytes.size(); at += size) frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    return frames;
}

// The node the play list makes for output frame n of a half-speed entry.
std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualSync> halfSpeedFrame(const std::string& clip, uint32_t n,
                                                                          const TRMediaPlayerUUID& guid) {
    auto node = std::make_unique<GeneratorNode>();
    node->nodeGuid = guid;
    node->frameNumber = n;
    node->generatorKind = 1;
    node->sourceKind = 1;
    node->sourceWidth = kClipWidth;
    node->sourceHeight = kClipHeight;
    // Half speed: output frame 6 sits at source position 3.0, output frame 5 at 2.5, between
    // source frames 2 and 3.
    node->frameFraction = float(n) * 0.5f;
    node->retimeScale = 1.f;
    node->retimeStrength = 1.f;
    node->retimeShutterSamples = 1.f;
    node->videoSource.fileName = clip;
    node->videoSource.codecFourCC = kClipAvc1;
    node->videoSource.sourceFrameCount = kClipFrames;
    node->videoSource.sourceWidth = kClipWidth;
    node->videoSource.sourceHeight = kClipHeight;
    auto info = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualSync>();
    info->decodeResolution = 1;
    info->frameNumber = n;
    // Ownership moves to a pointer of the base type, because a unique_ptr to the derived type
    // cannot be passed where an lvalue of the base one is expected. node is empty afterwards.
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
    info->addTypedNode(base);
    return info;
}

class RealImportGenerator : public ::testing::Test {
protected:
    // Runs once for the suite, before the first test, so the tests share one bound kit.
    static void SetUpTestSuite() {
        ASSERT_EQ(kronos::bindKronosLibrary(TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(KIT_LIBRARY_DIR)), 0);
        loadMediaFoundation();
    }
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        clip = dir.file("clip.mp4");
        // The clip is tagged bt709 to agree with the matrix ffmpegBgra names when it converts back
        // to BGRA.
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
             "testsrc2=s=320x180:rate=60000/1001,gblur=sigma=2", "-frames:v", std::to_string(kClipFrames),
             "-pix_fmt", "yuv420p", "-c:v", "libx264", "-crf", "12", "-colorspace", "bt709", "-color_primaries",
             "bt709", "-color_trc", "bt709", clip});
        ASSERT_EQ(0, r.exitCode) << r.output;
        // The reference is decoded from the encoded clip, not taken from the test pattern, so
        // compression loss does not count against the stage.
        reference = ffmpegBgra(dir, clip, kClipWidth, kClipHeight);
        ASSERT_EQ(size_t(kClipFrames), reference.size());
        // Baseline taken before any rendering; each test ends by comparing against it to show that
        // no image stayed in use.
        inUse = renderer.pool.imagesInUseCount();
    }

    kztest::TempDir dir;
    std::string clip;
    std::vector<Bgra> reference;
    ExportRenderer renderer;
    uint32_t inUse = 0;
};

TEST_F(RealImportGenerator, HalfSpeedExportKeepsTheSourceFramesAtWholePositions) {
    // Each of these objects refers to the one before it. Being locals they are destroyed in
    // reverse order, and before the fixture's renderer whose pool they use.
    TRMediaPlayerImporterManager importers(&renderer.pool, &renderer.buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&importers);
    TRMediaPlayerPixelGeneratorManager stage(&source, &renderer);
    // The same id goes into every node, and the test expects a single generator for all ten
    // frames.
    const TRMediaPlayerUUID guid;
    for (uint32_t n = 0; n < 10; ++n) {
        SCOPED_TRACE(testing::Message() << "output frame " << n);
        auto info = halfSpeedFrame(clip, n, guid);
        ASSERT_EQ(kTROk, stage.renderPixelGenerators(info.get()));
        auto* node = dynamic_cast<GeneratorNode*>(info->getNodes()[0].get());
        // An assertion rather than an expectation, since the image is dereferenced right after.
        ASSERT_TRUE(node->leftEyeImage);
        EXPECT_FALSE(node->rightEyeImage);
        int32_t w = 0, h = 0, format = 0, depth = 0;
        node->leftEyeImage->getDimensions(&w, &h);
        node->leftEyeImage->getFormat(&format);
        node->leftEyeImage->getBitDepth(&depth);
        EXPECT_EQ(kClipWidth, w);
        EXPECT_EQ(kClipHeight, h);
        EXPECT_EQ(6, format);
        EXPECT_EQ(8, depth);
        // Only even output frames fall on a source frame: n = 6 compares with reference[3]. Odd
        // ones are in-between pictures without a reference, so just their size and format are
        // checked.
        if (n % 2 == 0) {
            EXPECT_GE(psnrAgainst(*node->leftEyeImage, reference[n / 2].data(), w, h), 40.0);
        }
        // Done inside the loop while info still owns the node; images left here would show in the
        // final count.
        renderer.pool.releaseNodeImages(info.get());
    }
    EXPECT_EQ(1u, stage.generatorsMade());
    EXPECT_EQ(inUse, renderer.pool.imagesInUseCount());
}

TEST_F(RealImportGenerator, ReducedDecodeClassGivesTheScaledSize) {
    TRMediaPlayerImporterManager importers(&renderer.pool, &renderer.buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&importers);
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&source, &renderer);
    // Output frame 6 lies at position 3.0, so the result can be compared with source frame 3
    // alone.
    auto info = halfSpeedFrame(clip, 6, TRMediaPlayerUUID());
    auto* node = dynamic_cast<GeneratorNode*>(info->getNodes()[0].get());
    // Calls the generator directly, without the stage, and expects half of each side back.
    ASSERT_EQ(kTROk, generator.generate(node, 1, 6, 8, 2, false));
    ASSERT_TRUE(node->leftEyeImage);
    int32_t w = 0, h = 0, format = 0, depth = 0;
    node->leftEyeImage->getDimensions(&w, &h);
    node->leftEyeImage->getFormat(&format);
    node->leftEyeImage->getBitDepth(&depth);
    EXPECT_EQ(kClipWidth / 2, w);
    EXPECT_EQ(kClipHeight / 2, h);
    EXPECT_EQ(6, format);
    EXPECT_EQ(8, depth);
    // Source frame 3 reduced by ffmpeg's area average.
    const std::string half = dir.file("half.bgra");
    // The first scale converts to BGRA at full size and the second shrinks it, so the averaging is
    // done on RGB samples. The frame number in select counts from 0, like the generator's
    // positions.
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-i", clip, "-vf",
         "select=eq(n\\,3),scale=in_color_matrix=bt709:in_range=tv,format=bgra,scale=160:90:flags=area", "-frames:v",
         "1", "-f", "rawvideo", half});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const std::string bytes = kztest::readFile(half);
    // Exactly one frame of 160 * 90 * 4 = 57600 bytes. Checking it first keeps the comparison from
    // reading past the buffer.
    ASSERT_EQ(size_t(w) * h * 4, bytes.size());
    EXPECT_GE(psnrAgainst(*node->leftEyeImage, reinterpret_cast<const uint8_t*>(bytes.data()), w, h), 40.0);
    renderer.pool.releaseNodeImages(info.get());
    EXPECT_EQ(inUse, renderer.pool.imagesInUseCount());
}

}  // namespace
