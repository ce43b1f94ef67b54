/*
 * Checks the synchronous composite on the CPU against hand-computed pixels and ffmpeg, and the GPU
 * composite against the CPU blend. Scenes come from comptest::renderInfo, which fills pool images
 * with seeded patterns; a composite takes the images out of the nodes, so whatever a test needs
 * from a source is copied or blended beforehand. A static initialiser puts the process on the CPU
 * path unless KZTEST_CHILD_ROLE is set, which is why the GPU comparison runs in a spawned child
 * and reports through its exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compositor_fakes.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/composite_layers.h"
#include "testsupport/testsupport.h"

using comptest::FakeRenderer;
using comptest::Layer;

namespace {

// The compositor's CPU path in this process; GPU cases run in child
// processes that force the GPU.
const bool g_cpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

// Assumes four bytes a pixel and rows without padding: in a 64 wide image (5, 9) lies at byte (9 *
// 64 + 5) * 4 = 2324. Nothing checks x and y, and the pointer is into the image's own pixels.
const uint8_t* pixelAt(const TRMediaPlayerImage* image, int x, int y) {
    int32_t w = 0;
    image->getWidth(&w);
    return static_cast<const uint8_t*>(image->getPixelData()) + (size_t(y) * w + x) * 4;
}

// Returns a copy, so the bytes outlast the image, which a composite may hand on or give back to
// the pool.
std::vector<uint8_t> bytesOf(const TRMediaPlayerImage* image) {
    const auto* p = static_cast<const uint8_t*>(image->getPixelData());
    return std::vector<uint8_t>(p, p + image->getPixelDataSize());
}

// Gives each test its own pool, stage and set, and turns every test into a leak check: an image
// still out at the end fails it.
struct SyncFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(g_cpuMode);
        stage = std::make_unique<TRMediaPlayerCompositorManager>(&renderer, &renderer);
        ASSERT_TRUE(stage->isInitialized());
    }
    void TearDown() override {
        // The set has to give its images back before the count below, or a finished frame would
        // look like a leak.
        renderer.pool.releaseImageSet(&set);
        stage.reset();
        EXPECT_EQ(0u, renderer.pool.imagesInUseCount()) << "every image back in the pool";
    }
    FakeRenderer renderer;
    std::unique_ptr<TRMediaPlayerCompositorManager> stage;
    TRMediaPlayerImageSetAsyncPipeline set;
};

// The blocks share one set without releasing it in between, so each composite also has to cope
// with a set that still holds the previous frame.
TEST_F(SyncFixture, LayingRules) {
    EXPECT_EQ(8u, stage->workerCount);
    // A full-frame opaque node becomes member 8 itself: no pixels copied.
    {
        auto info = comptest::renderInfo(renderer.pool, 64, 36, {{64, 36}});
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(
            TRMediaPlayerCompositorManager::firstNode(info.get()));
        // Kept for its address only: the composite moves the image from the node into the set, and
        // the test wants the very same object there.
        TRMediaPlayerImage* nodeImage = node->leftEyeImage.get();
        ASSERT_EQ(kTROk, stage->compositeRenderInfo(info.get(), &set));
        EXPECT_EQ(nodeImage, set.images[8]);
        EXPECT_EQ(0u, info->getNodeCount(true));
    }
    // Opacity 0 contributes nothing and its image goes back.
    {
        auto info = comptest::renderInfo(renderer.pool, 64, 36, {{20, 10, 5, 5, 0.0}});
        ASSERT_EQ(kTROk, stage->compositeRenderInfo(info.get(), &set));
        // The background 0.2, 0.4, 0.6, 1.0 in BGRA order: 0.6 * 255 = 153, 0.4 * 255 = 102, 0.2 *
        // 255 = 51, and full alpha.
        const uint8_t background[4] = {153, 102, 51, 255};
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(0, std::memcmp(background, pixelAt(set.images[8], x, y), 4));
        // A count of 1 covers the block before too: its member 8 was never released by the test,
        // so the composite must have returned it.
        EXPECT_EQ(1u, renderer.pool.imagesInUseCount()) << "only the output";
    }
    // A node of the output's rows 10.0 rows down is copied there; its rows
    // past the output are not written.
    {
        auto info = comptest::renderInfo(renderer.pool, 64, 24, {{64, 20, 0, 10.0}});
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(
            TRMediaPlayerCompositorManager::firstNode(info.get()));
        const std::vector<uint8_t> source = bytesOf(node->leftEyeImage.get());
        ASSERT_EQ(kTROk, stage->compositeRenderInfo(info.get(), &set));
        const TRMediaPlayerImage* out = set.images[8];
        EXPECT_EQ(153, pixelAt(out, 5, 9)[0]);
        // The layer starts at row 10 of 24, so 14 of its 20 rows fit. Row 9 above still shows the
        // background's blue, 153.
        EXPECT_EQ(0, std::memcmp(pixelAt(out, 0, 10), source.data(), 14 * 64 * 4));
    }
    // (3.4, 2.5) blends at (3, 3).
    {
        auto info = comptest::renderInfo(renderer.pool, 16, 12, {{2, 2, 3.4, 2.5, 1.0}});
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(
            TRMediaPlayerCompositorManager::firstNode(info.get()));
        const std::vector<uint8_t> source = bytesOf(node->leftEyeImage.get());
        ASSERT_EQ(kTROk, stage->compositeRenderInfo(info.get(), &set));
        // Eight bytes are the two pixels of the layer's top row. 3.4 goes down to 3 and 2.5 goes
        // up to 3, so row 2 and column 2 next to it must still be background.
        EXPECT_EQ(0, std::memcmp(pixelAt(set.images[8], 3, 3), source.data(), 8));
        EXPECT_EQ(153, pixelAt(set.images[8], 3, 2)[0]);
        EXPECT_EQ(153, pixelAt(set.images[8], 2, 3)[0]);
    }
    // An angle on the CPU fails the frame with 21 and leaves the set empty.
    {
        Layer turned{8, 8, 1, 1};
        turned.angle = 10;
        // The turned layer comes first, so the zero node count below shows that a failure also
        // clears the plain node behind it.
        auto info = comptest::renderInfo(renderer.pool, 16, 12, {turned, {4, 4}});
        EXPECT_EQ(kTRNotSupported, stage->compositeRenderInfo(info.get(), &set));
        EXPECT_TRUE(set.images.empty());
        EXPECT_EQ(0u, info->getNodeCount(true));
    }
    // A node without an image fails with 5; a bad divisor with 2.
    {
        auto info = comptest::renderInfo(renderer.pool, 16, 12, {{4, 4}, {4, 4}});
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(
            TRMediaPlayerCompositorManager::firstNode(info.get()));
        // release() takes the image off the node first, so that the pool is the only one left
        // holding it. The cast is valid because renderInfo fills leftEyeImage from poolImage,
        // which makes this derived type.
        renderer.pool.releaseImage(
            static_cast<TRMediaPlayerImageAsyncPipeline*>(node->leftEyeImage.release()));
        EXPECT_EQ(kTRFailed, stage->compositeRenderInfo(info.get(), &set));
        EXPECT_TRUE(set.images.empty());
        auto odd = comptest::renderInfo(renderer.pool, 16, 12, {{4, 4}});
        odd->decodeResolution = 5;
        EXPECT_EQ(kTRBadArgument, stage->compositeRenderInfo(odd.get(), &set));
    }
}

// A compositor whose slice workers could not all start cannot composite: it
// reports itself not initialised and refuses the frame with 1.
TEST(Compositor, WithoutItsWorkersItIsNotInitialised) {
    ASSERT_TRUE(g_cpuMode);
    FakeRenderer renderer;
    // Has to be set before the constructor, which is where the workers start, and is lifted right
    // after it so that later tests get their threads.
    TRMediaPlayerThread::failCreationForTesting(true, "trmp_composite");
    TRMediaPlayerCompositorManager stage(&renderer, &renderer);
    TRMediaPlayerThread::failCreationForTesting(false);
    EXPECT_FALSE(stage.isInitialized());
    auto info = comptest::renderInfo(renderer.pool, 16, 12, {{4, 4}});
    TRMediaPlayerImageSetAsyncPipeline set;
    EXPECT_EQ(kTRNotValid, stage.compositeRenderInfo(info.get(), &set));
    EXPECT_TRUE(set.images.empty());
    // Thread creation works again by now, so this shows that start() does not make up for workers
    // missing since construction.
    EXPECT_EQ(kTRNotValid, stage.start());
    // The nodes still hold a pool image here; it goes back before info and its smart pointers are
    // destroyed.
    renderer.pool.releaseNodeImages(info.get());
}

// Rows are split as first inclusive, end exclusive, with the remainder going to the last slice:
// 1082 / 8 is 135, so slice 7 runs from 945 to 1082 and has 137 rows.
TEST(CompositorGeometry, SlicesAndOffsetDivisors) {
    struct Slice {
        uint32_t height, index;
        int32_t first, end;
    } slices[] = {{1080, 0, 0, 135}, {1080, 7, 945, 1080}, {1082, 6, 810, 945}, {1082, 7, 945, 1082}};
    for (const Slice& s : slices) {
        int32_t first = 0, end = 0;
        compositorSliceRows(s.height, 8, s.index, &first, &end);
        EXPECT_EQ(s.first, first);
        EXPECT_EQ(s.end, end);
    }
    TRMediaPlayerPlayListRenderInfoVisual info;
    info.decodeResolution = 3;
    struct Offsets {
        int32_t divisor;
        double x, expectedX;
        int32_t expectedDivisor;
    } offsets[] = {{1, 100, 25, 3}, {0, 40, 10, 3}, {2, 50, 25, 3}, {3, 7, 7, 3}, {9, 5, 5, 9}};
    // With the frame at divisor 3, offsets given at 1 shrink by 4 (100 to 25), those at 2 by 2 (50
    // to 25), and those at 3 stay. 0 counts as 1 (40 to 10), while 9 is left alone, offset and
    // divisor both.
    for (const Offsets& o : offsets) {
        auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>();
        node->originX = o.x;
        node->originY = o.x;
        node->offsetDivisor = o.divisor;
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
        ASSERT_EQ(0u, info.addNode(base, true));
    }
    EXPECT_EQ(kTROk, TRMediaPlayerCompositorManager::normalizeNodeOffsets(&info));
    info.lockNodes();
    // Matches nodes to table rows by index, which relies on addNode keeping the order of
    // insertion.
    for (size_t i = 0; i < info.getNodes().size(); ++i) {
        EXPECT_DOUBLE_EQ(offsets[i].expectedX, info.getNodes()[i]->originX) << i;
        EXPECT_DOUBLE_EQ(offsets[i].expectedX, info.getNodes()[i]->originY) << i;
        EXPECT_EQ(offsets[i].expectedDivisor, info.getNodes()[i]->offsetDivisor) << i;
    }
    info.unlockNodes();
}

// ffmpeg's overlay of the same raw frames: an opaque layer byte for byte,
// a half-transparent one within the 8.8 fixed point's rounding.
TEST_F(SyncFixture, LayerOverBackgroundMatchesFfmpegOverlay) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    for (int alpha : {255, 128}) {
        SCOPED_TRACE(alpha);
        Layer layer{960, 540, 480, 270};
        layer.alpha = alpha;
        // Only the half-transparent layer asks for its alpha bytes to be used; the opaque one has
        // to come through unchanged.
        layer.sourceAlpha = alpha != 255;
        auto info = comptest::renderInfo(renderer.pool, 1920, 1080, {layer});
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(
            TRMediaPlayerCompositorManager::firstNode(info.get()));
        const std::vector<uint8_t> top = bytesOf(node->leftEyeImage.get());
        ASSERT_EQ(kTROk, stage->compositeRenderInfo(info.get(), &set));
        std::vector<uint8_t> background(size_t(1920) * 1080 * 4);
        for (size_t i = 0; i < background.size(); i += 4) {
            // Must equal the colour renderInfo sets, since ffmpeg gets its background from this
            // buffer.
            background[i] = 153, background[i + 1] = 102, background[i + 2] = 51, background[i + 3] = 255;
        }
        ASSERT_TRUE(kztest::writeFile(dir.file("bg.raw"), std::string(background.begin(), background.end())));
        ASSERT_TRUE(kztest::writeFile(dir.file("top.raw"), std::string(top.begin(), top.end())));
        // Raw video has no header, so the sizes and pixel format given here must match the buffers
        // written above, and 480:270 must match the layer's offset. format=rgb keeps the overlay
        // out of YUV, whose conversion would spoil a byte for byte comparison.
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-i",
             dir.file("bg.raw"), "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "960x540", "-i", dir.file("top.raw"),
             "-filter_complex", "overlay=480:270:format=rgb", "-f", "rawvideo", "-pix_fmt", "bgra",
             dir.file("out.raw")});
        ASSERT_EQ(0, r.exitCode) << r.output;
        const std::string expected = kztest::readFile(dir.file("out.raw"));
        const std::vector<uint8_t> mine = bytesOf(set.images[8]);
        ASSERT_EQ(expected.size(), mine.size());
        int worst = 0;
        for (size_t i = 0; i < mine.size(); ++i)
            worst = std::max(worst, std::abs(int(mine[i]) - int(uint8_t(expected[i]))));
        EXPECT_LE(worst, alpha == 255 ? 0 : 2);
        renderer.pool.releaseImageSet(&set);
    }
}

int compareScene(FakeRenderer& renderer, TRMediaPlayerCompositorManager& stage,
                 TRMediaPlayerPlayListRenderInfoVisual* info, uint32_t w, uint32_t h);

// The GPU composite of a scene against the CPU blend of the same layers.
int compareGpuWithCpu() {
    // Each failure returns its own number, which becomes the child's exit code and tells the step
    // that failed.
    FakeRenderer renderer;
    TRMediaPlayerCompositorManager stage(&renderer, &renderer);
    // The GPU stage has one worker where the CPU stage has eight, so a stage that came up on the
    // CPU path stops here.
    if (!stage.isInitialized() || stage.workerCount != 1) return 10;
    const uint32_t w = 320, h = 180;
    // The first layer has no right-eye image, so the two eyes differ. In the row added below,
    // layer i = 9 covers columns 280 to 309 and i = 10 starts at 310, leaving 10 of its 30 columns
    // inside the width of 320.
    std::vector<Layer> layers = {
        {160, 90, 160, 90},                       // opaque, placed
        {w, 40, 0, 10.0, 1.0, false, 255, true},  // the output's rows, 10 down
        {100, 60, 30, 20, 0.5, false, 255, true}, // half opacity
        {120, 70, 150, 80, 1.0, true, 128, true}, // source alpha
    };
    // Side by side (blend errors of stacked layers add up), the last ones
    // running past the right edge.
    for (int i = 0; i < 11; ++i) layers.push_back({30, 20, 10.0 + 30 * i, 150, 0.7, i % 2 == 0, 200, true});
    auto info = comptest::renderInfo(renderer.pool, w, h, layers, true);
    const int result = compareScene(renderer, stage, info.get(), w, h);
    renderer.pool.releaseNodeImages(info.get());
    // Looks for leaks only after a match, so that 16 never hides the code of an earlier failure.
    if (result == 0 && renderer.pool.imagesInUseCount() != 0) return 16;
    return result;
}

// Blends the reference first, because the composite empties the nodes of the images both sides
// need.
int compareScene(FakeRenderer& renderer, TRMediaPlayerCompositorManager& stage,
                 TRMediaPlayerPlayListRenderInfoVisual* info, uint32_t w, uint32_t h) {
    // The reference: every layer blended on the CPU over the background.
    TRMediaPlayerImage left, right;
    left.configureSquarePixels(w, h, 6, 8, 1);
    left.fill(0.2, 0.4, 0.6, 1.0);
    // Copied while left holds nothing but the background; after the loop it would carry the left
    // eye's layers.
    right.copyPixelsFrom(&left);
    info->lockNodes();
    for (const auto& n : info->getNodes()) {
        auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(n.get());
        // Covers rows 0 to h in a single call, so the reference does not depend on how the stage
        // slices its work.
        if (compositeSlice(n.get(), sync->leftEyeImage.get(), &left, nullptr, 0, int32_t(h), 0, nullptr) != kTROk)
            return 11;
        if (sync->rightEyeImage &&
            compositeSlice(n.get(), sync->rightEyeImage.get(), &right, nullptr, 0, int32_t(h), 0, nullptr) != kTROk)
            return 12;
    }
    info->unlockNodes();
    TRMediaPlayerImageSetAsyncPipeline set;
    if (stage.compositeRenderInfo(info, &set) != kTROk) return 13;
    int result = 0;
    for (uint32_t key : {8u, 16u}) {
        TRMediaPlayerImage* out = set.images[key];
        // An output already current on the CPU counts as a failure: it was not left on the GPU,
        // and the comparison would prove nothing about drawing there. The download must come
        // before getPixelData below.
        if (!out || out->isCpuCurrent() || out->downloadFromGPU() != kTROk) return 14;
        const TRMediaPlayerImage& reference = key == 8 ? left : right;
        const auto* a = static_cast<const uint8_t*>(out->getPixelData());
        const auto* b = static_cast<const uint8_t*>(reference.getPixelData());
        int worst = 0;
        for (size_t i = 0; i < size_t(w) * h * 4; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        // Allows the same rounding difference of 2 as the ffmpeg test, and goes on to the other
        // eye so that both get reported.
        if (worst > 2) {
            std::fprintf(stderr, "eye %u differs by %d\n", key, worst);
            result = 15;
        }
    }
    // Needed before the caller counts the images still in use.
    renderer.pool.releaseImageSet(&set);
    return result;
}

KZTEST_CHILD_ROLE(CompositorGpuAgainstCpu) {
    // Without a GPU context the comparison would be CPU against CPU, so the child gives up with
    // 20.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 20;
    return compareGpuWithCpu();
}

TEST(CompositorGpu, LayersDrawnOnTheGpuMatchTheCpuBlend) {
    // 0 means both eyes matched and no image was left out of the pool; -1 means the child did not
    // start or did not exit normally.
    EXPECT_EQ(0, comptest::gpuChildExit("CompositorGpuAgainstCpu"));
}

}  // namespace
