/*
 * Checks the scaling and turning of images in three ways: by direct calls to scaleAndTurn, through
 * a started stage that takes submitted images, and through renderScaling, which works on the
 * images of a render info's nodes. A fake renderer supplies the image pool and collects what the
 * stage routes. The pool's count of images in use is compared before and after, since an image
 * taken in must be matched by one handed out or returned. GPU results are compared byte by byte
 * with the CPU's in a child process, because this process is set to CPU mode.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "compositor_fakes.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/image_scaler.h"
#include "testsupport/testsupport.h"

namespace {

// With KZTEST_CHILD_ROLE set the call is skipped, so the child that compares GPU and CPU is not
// forced into CPU mode here.
const bool g_scalerCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

class ScalerRenderer : public TRMediaPlayerScalerRendererInterface {
public:
    ScalerRenderer() : pool(this) { pool.maxPooledImages = 16; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    // Keeps the pointer without releasing the image, so the test has to give each routed image
    // back to the pool. The lock is needed because the stage may route while the test polls
    // routedCount.
    TRStatus routeScaledImage(TRMediaPlayerImageAsyncPipeline* image) override {
        std::lock_guard<std::mutex> hold(lock);
        routed.push_back(image);
        return kTROk;
    }
    size_t routedCount() {
        std::lock_guard<std::mutex> hold(lock);
        return routed.size();
    }
    TRMediaPlayerImageManager pool;
    std::mutex lock;
    std::vector<TRMediaPlayerImageAsyncPipeline*> routed;
};

// A smooth pattern: sampling differences stay small.
TRMediaPlayerImageAsyncPipeline* gradientImage(TRMediaPlayerImageManager& pool, uint32_t w, uint32_t h) {
    // The image comes from the pool and the caller has to release it there; null means the pool
    // could not supply one.
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    if (pool.acquireImageChecked(&image, w, h) != kTROk) return nullptr;
    image->configureSquarePixels(w, h, 6, 8, 1);
    void* p = nullptr;
    image->getPixelsForWriting(&p, nullptr);
    auto* b = static_cast<uint8_t*>(p);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are written without padding at four bytes a pixel: in an image 64 wide, pixel
            // (2, 1) starts at byte (64 + 2) * 4 = 264.
            uint8_t* px = b + (size_t(y) * w + x) * 4;
            // As x stays below w, the value never passes 255 and the ramp does not wrap: for a
            // width of 64 the last column is 63 * 255 / 64 = 251.
            px[0] = uint8_t(x * 255 / w);
            px[1] = uint8_t(y * 255 / h);
            px[2] = uint8_t((x + y) * 127 / (w + h));
            px[3] = 255;
        }
    return image;
}

std::vector<uint8_t> pixelsOf(TRMediaPlayerImage* image) {
    // An image with a texture is downloaded first, so that the bytes read are those of the GPU
    // result. The vector is a copy and does not change when the image is later turned in place.
    if (image->getGPUTexture()) image->downloadFromGPU();
    const auto* b = static_cast<const uint8_t*>(image->getPixelData());
    return std::vector<uint8_t>(b, b + image->getPixelDataSize());
}

// The turn counts quarter turns, and outW and outH are the sides after both scaling and turning.
// sameObject tells whether the caller's pointer must still be the image it passed in.
struct ScaleCase {
    uint32_t w, h;
    double scale;
    int32_t turn;
    uint32_t depth;
    TRStatus status;
    uint32_t outW, outH;
    bool sameObject;
};

TEST(ImageScaler, CpuScalesAndTurns) {
    // Sides are rounded, not cut: 3840 * 0.3333 is 1279.87 and gives 1280. A turn comes on top of
    // the scale: 8x4 at 0.5 is 4x2, and three quarter turns make it 2x4. The 0.01 case rounds 0.08
    // down to 0 and is refused.
    const ScaleCase cases[] = {
        {1, 1, 1.0, 0, 8, kTROk, 1, 1, true},
        {6, 4, 1.0, 2, 8, kTROk, 6, 4, true},  // only turned in place
        {6, 4, 1.0, 1, 8, kTROk, 4, 6, true},
        {3840, 2160, 0.5, 0, 8, kTROk, 1920, 1080, false},
        {3840, 2160, 0.3333, 0, 8, kTROk, 1280, 720, false},
        {8, 4, 0.5, 3, 8, kTROk, 2, 4, false},
        {8, 8, 0.5, 0, 16, kTRBadArgument, 0, 0, false},
        {8, 8, 0.01, 0, 8, kTRBadArgument, 0, 0, false},  // a side of 0 pixels
    };
    for (int32_t mode : {kTRRenderModeFinal, kTRRenderModePreview}) {
        ScalerRenderer renderer;
        TRMediaPlayerScalerTools tools(mode);
        for (const ScaleCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale << " turn " << c.turn
                                            << " mode " << mode);
            TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(renderer.pool, c.w, c.h, 3);
            ASSERT_TRUE(image);
            if (c.depth != 8) {
                ASSERT_EQ(kTROk, image->configureSquarePixels(c.w, c.h, 6, c.depth, 1));
            }
            const uint32_t inUse = renderer.pool.imagesInUseCount();
            const std::vector<uint8_t> before = pixelsOf(image);
            TRMediaPlayerImageAsyncPipeline* in = image;
            // The image's own rotation is set to match the argument, so the later check for 0
            // shows that scaleAndTurn cleared it.
            image->cardinalRotation = c.turn;
            ASSERT_EQ(c.status, scaleAndTurn(&renderer, &tools, false, c.scale, c.scale, c.turn, &image));
            // This holds for the refused cases too: the caller still has one image, which the
            // release at the end of the loop relies on.
            EXPECT_EQ(inUse, renderer.pool.imagesInUseCount()) << "one image in, one out";
            if (c.status == kTROk) {
                EXPECT_EQ(c.sameObject, image == in);
                int32_t w = 0, h = 0;
                image->getDimensions(&w, &h);
                EXPECT_EQ(c.outW, uint32_t(w));
                EXPECT_EQ(c.outH, uint32_t(h));
                EXPECT_EQ(0, image->cardinalRotation);
                // A half turn moves the last pixel to the first place, so the first four bytes
                // must equal the last four of the copy taken before.
                if (c.turn == 2 && c.sameObject) {
                    const std::vector<uint8_t> after = pixelsOf(image);
                    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4, before.end() - 4));
                }
            }
            renderer.pool.releaseImage(image);
        }
    }
}

TEST(ImageScaler, StageRoutesScaledImagesAndDropsTheRest) {
    ScalerRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        // The stage lives in an inner scope so that it is gone before the routed images are
        // released and the pool is counted for the last time.
        TRMediaPlayerImageScaler stage(&renderer, kTRRenderModePreview);
        ASSERT_EQ(kTROk, stage.start());
        TRMediaPlayerImageAsyncPipeline* same = comptest::poolImage(renderer.pool, 4, 4, 1);
        TRMediaPlayerImageAsyncPipeline* half = comptest::poolImage(renderer.pool, 64, 32, 2);
        // The stage takes its factors from the pixel aspect ratio: 0.5 brings 64x32 down to 32x16,
        // while the image left alone is routed as the same object.
        half->setPixelAspectRatio(0.5, 0.5);
        TRMediaPlayerImageAsyncPipeline* deep = comptest::poolImage(renderer.pool, 8, 8, 3);
        // A 16-bit image that needs scaling is refused, as in the direct calls. It is never
        // routed, which is why the wait below is for two images and not three.
        deep->configure(8, 8, 6, 16, 1, 0.5, 0.5);
        for (auto* image : {same, half, deep}) {
            ASSERT_EQ(kTROk, stage.submitImage(image));
            stage.wake(1);
        }
        ASSERT_TRUE(kztest::eventually([&] { return renderer.routedCount() == 2; }));
        EXPECT_EQ(same, renderer.routed[0]);
        int32_t w = 0, h = 0;
        renderer.routed[1]->getDimensions(&w, &h);
        EXPECT_EQ(32, w);
        EXPECT_EQ(16, h);
        // Polled because the return of the deep image need not be over when the second image is
        // routed. The two still in use are the routed ones, which the test holds.
        ASSERT_TRUE(kztest::eventually([&] { return renderer.pool.imagesInUseCount() == start + 2; }))
            << "the deep image went back";
        // A mode the stage does not take is reported by start, not by the constructor.
        EXPECT_EQ(TRMediaPlayerImageScaler(&renderer, 3).start(), kTRNotValid);
    }
    for (auto* image : renderer.routed) renderer.pool.releaseImage(image);
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

int worstDifference(TRMediaPlayerImage* g, TRMediaPlayerImage* p) {
    int32_t gw = 0, gh = 0, pw = 0, ph = 0;
    g->getDimensions(&gw, &gh);
    p->getDimensions(&pw, &ph);
    // 1000 and 1001 lie above 255, the largest difference two bytes can have, so a mismatch in
    // size fails the tolerances used here and is plain in the printed number.
    if (gw != pw || gh != ph) return 1000;
    const std::vector<uint8_t> a = pixelsOf(g), b = pixelsOf(p);
    if (a.size() != b.size()) return 1001;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

int gpuScalerAgainstCpu() {
    ScalerRenderer renderer;
    TRMediaPlayerScalerTools gpuTools(kTRRenderModePreview);
    TRMediaPlayerScalerTools cpuTools(kTRRenderModePreview);
    // The CPU's bilinear rows sample half a source pixel on from the GPU's
    // texel centres, so scaled fixtures rise by at most a level a pixel; a
    // crop, a shift or a wrong turn is off by tens.
    struct {
        double scale;
        int32_t turn;
        uint32_t w, h, outW, outH;
    } cases[] = {{1.0, 1, 1920, 1080, 1080, 1920}, {1.0, 2, 64, 48, 64, 48},     {1.0, 1, 64, 48, 48, 64},
                 {1.0, 3, 64, 48, 48, 64},         {0.5, 0, 256, 192, 128, 96},  {0.5, 1, 256, 192, 96, 128},
                 {0.5, 3, 384, 192, 96, 192},      {0.5, 0, 3840, 2160, 1920, 1080}};
    // Each case has its own ten: the first returns 10 to 13 and the eighth 80 to 83, the last
    // digit naming the step that failed.
    int code = 10;
    for (auto c : cases) {
        // Each side gets its own copy of the gradient, since scaleAndTurn may turn the image in
        // place or put another in the pointer.
        TRMediaPlayerImageAsyncPipeline* g = gradientImage(renderer.pool, c.w, c.h);
        TRMediaPlayerImageAsyncPipeline* p = gradientImage(renderer.pool, c.w, c.h);
        if (scaleAndTurn(&renderer, &gpuTools, true, c.scale, c.scale, c.turn, &g) != kTROk) return code;
        if (scaleAndTurn(&renderer, &cpuTools, false, c.scale, c.scale, c.turn, &p) != kTROk) return code + 1;
        int32_t w = 0, h = 0;
        g->getDimensions(&w, &h);
        if (uint32_t(w) != c.outW || uint32_t(h) != c.outH) return code + 2;
        if (const int worst = worstDifference(g, p); worst > 2) {
            std::fprintf(stderr, "%ux%u at %.2f turn %d differs by %d\n", c.w, c.h, c.scale, c.turn, worst);
            return code + 3;
        }
        renderer.pool.releaseImage(g);
        renderer.pool.releaseImage(p);
        code += 10;
    }
    return 0;
}

// The synchronous pass of the final mode on the GPU scales by the node's
// factors over the whole source (not a crop), as the CPU's Lanczos does.
int gpuSyncPassAgainstCpu() {
    ScalerRenderer renderer;
    auto info = comptest::renderInfo(renderer.pool, 64, 32, {{96, 64}});
    info->lockNodes();
    auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(info->getNodes()[0].get());
    // The node's image belongs to the pool, so it is taken out of its smart pointer and handed
    // back before the gradient takes its place; a plain reset would go past the pool's accounts.
    renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node->leftEyeImage.release()));
    node->leftEyeImage.reset(gradientImage(renderer.pool, 96, 64));
    // The 96x64 source becomes 48x32 and then, after a quarter turn, 32x48, whatever the 64x32 of
    // the render info.
    info->getNodes()[0]->horizontalScale = info->getNodes()[0]->verticalScale = 0.5;
    info->getNodes()[0]->cardinalRotation = 1;
    info->unlockNodes();
    TRMediaPlayerImageScaler stage(&renderer, kTRRenderModeFinal);
    if (stage.renderScaling(info.get()) != kTROk) return 50;
    TRMediaPlayerScalerTools cpuTools(kTRRenderModeFinal);
    TRMediaPlayerImageAsyncPipeline* p = gradientImage(renderer.pool, 96, 64);
    if (scaleAndTurn(&renderer, &cpuTools, false, 0.5, 0.5, 1, &p) != kTROk) return 51;
    info->lockNodes();
    const int worst = worstDifference(node->leftEyeImage.get(), p);
    info->unlockNodes();
    // Two Lanczos filters (the matrix filter's 4 x 4 taps, the scaler's
    // windows) on a smooth ramp; a crop or a wrong factor is off by tens.
    if (worst > 4) {
        std::fprintf(stderr, "sync final-mode GPU against the CPU: %d\n", worst);
        return 52;
    }
    renderer.pool.releaseImage(p);
    // The node's image has to go back through the pool before the render info is destroyed.
    renderer.pool.releaseNodeImages(info.get());
    return 0;
}

KZTEST_CHILD_ROLE(ScalerGpuAgainstCpu) {
    // 99 lies outside the codes of both comparisons, so a child that came up without a GPU is not
    // taken for a wrong picture.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    if (const int code = gpuScalerAgainstCpu()) return code;
    return gpuSyncPassAgainstCpu();
}

TEST(ImageScalerGpu, TurnsAsTheCpuDoes) {
    EXPECT_EQ(0, comptest::gpuChildExit("ScalerGpuAgainstCpu"));
}

}  // namespace

namespace {

TEST(ImageScaler, SynchronousPassScalesAndTurnsTheNodes) {
    ScalerRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    // Both modes: the preview's pictures are those of the saved file.
    for (int32_t mode : {kTRRenderModeFinal, kTRRenderModePreview}) {
        SCOPED_TRACE(mode);
        auto info = comptest::renderInfo(renderer.pool, 64, 32, {{64, 32}, {64, 32}});
        const uint32_t withNodes = renderer.pool.imagesInUseCount();
        info->lockNodes();
        std::vector<TRMediaPlayerImage*> before;
        for (const auto& node : info->getNodes()) {
            // The pointers are kept for comparing identity later, not for reading the images.
            before.push_back(dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node.get())
                                 ->leftEyeImage.get());
        }
        auto& turned = *info->getNodes()[0];
        turned.horizontalScale = turned.verticalScale = 0.5;
        turned.cardinalRotation = 1;
        info->unlockNodes();

        TRMediaPlayerImageScaler stage(&renderer, mode);
        EXPECT_EQ(kTRBadArgument, stage.renderScaling(nullptr));
        // The refusal must leave the node as it was: its rotation is still 1 afterwards, so the
        // valid pass below has the whole work to do.
        info->initialised = false;
        EXPECT_EQ(kTRNotValid, stage.renderScaling(info.get())) << "a render info not set up is refused";
        EXPECT_EQ(1, turned.cardinalRotation);
        info->initialised = true;
        ASSERT_EQ(kTROk, stage.renderScaling(info.get()));
        EXPECT_EQ(withNodes, renderer.pool.imagesInUseCount());
        info->lockNodes();
        auto eye = [&](size_t n) {
            return dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(info->getNodes()[n].get())
                ->leftEyeImage.get();
        };
        int32_t w = 0, h = 0;
        eye(0)->getDimensions(&w, &h);
        // 64x32 at 0.5 is 32x16, and the quarter turn swaps the sides.
        EXPECT_EQ(16, w);
        EXPECT_EQ(32, h);
        EXPECT_NE(before[0], eye(0));
        EXPECT_EQ(before[1], eye(1)) << "an unscaled, unturned node keeps its image";
        EXPECT_EQ(0, turned.cardinalRotation);
        info->unlockNodes();
        // Released within the loop, so that the second mode starts from the same pool count as the
        // first.
        renderer.pool.releaseNodeImages(info.get());
    }
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

}  // namespace
