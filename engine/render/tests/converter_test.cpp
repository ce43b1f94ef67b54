/*
 * Checks the conversion of pool images to a requested pixel format at three levels: one image
 * through convertForRender, images queued to the stage's own thread, and the synchronous pass over
 * the nodes of a render info. Expected bytes come from a whole-image convert, from ffmpeg, or from
 * the CPU path when the GPU path is under test. Most tests note the pool's in-use count first and
 * compare it at the end, so an image that is leaked or returned twice shows up. This process is
 * switched to CPU mode before main, so the GPU checks run as a role of a child process and report
 * through its exit code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "compositor_fakes.h"
#include "engine/render/converter.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

namespace {

// Only the side effect of this initialiser matters, as the value is true on any path. With
// KZTEST_CHILD_ROLE set, the short circuit skips gil_set_runmode, which leaves a child process
// free to come up on the GPU; otherwise CPU mode is set during static initialisation, before a
// test can touch the context.
const bool g_converterCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

// Stands in for the renderer: it lends its pool to the stage and collects what the stage routes.
// It does not release the routed images, so a test has to hand them back before it compares the
// in-use count.
class ConverterRenderer : public TRMediaPlayerConverterRendererInterface {
public:
    ConverterRenderer() : pool(this) { pool.maxPooledImages = 16; }
    bool isSetUp() const override { return setUp; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    // The stage's thread calls this while the test thread polls routedCount, hence the lock on
    // both sides.
    TRStatus routeConvertedImage(TRMediaPlayerImageAsyncPipeline* image) override {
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
    // Tests clear this to make the renderer look as if it were not set up, while its pool stays
    // usable for building images.
    bool setUp = true;
};

// A pool image of the format whose chroma is constant over 16 x 16 blocks
// (random bytes otherwise), so sampling positions do not matter.
TRMediaPlayerImageAsyncPipeline* formatImage(TRMediaPlayerImageManager& pool, uint32_t w, uint32_t h,
                                             uint32_t format, unsigned seed) {
    // Every byte of the buffer, luma and chroma alike, is drawn from 16 to 235 (16 + 0..219). The
    // generator depends on the seed alone, so two calls with the same size, format and seed give
    // identical images. The result is null when the pool hands out no image.
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    if (pool.acquireImageChecked(&image, w, h) != kTROk) return nullptr;
    image->configureSquarePixels(w, h, format, 8, format == 6 || format == 3 ? 1 : 0);
    void* p = nullptr;
    image->getPixelsForWriting(&p, nullptr);
    auto* b = static_cast<uint8_t*>(p);
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < image->getPixelDataSize(); ++i) b[i] = uint8_t(16 + rng() % 220);
    return image;
}

// A result that lives in a texture is downloaded first, since the CPU buffer would not hold it
// yet. The bytes are copied out, so they stay valid after the image is converted again or
// released.
std::vector<uint8_t> convertedBytes(TRMediaPlayerImage* image) {
    if (image->getGPUTexture()) image->downloadFromGPU();
    const auto* b = static_cast<const uint8_t*>(image->getPixelData());
    return std::vector<uint8_t>(b, b + image->getPixelDataSize());
}

TEST(Converter, BandsOfTheWorkers) {
    using Bands = std::vector<std::pair<int32_t, int32_t>>;
    // Each band gets the height divided by the count, rounded down, and the last one also takes
    // the remainder: 1082 / 4 is 270, so the last band runs from 810 to 1082 with 272 rows, and 7
    // rows split into 1, 1, 1 and 4.
    EXPECT_EQ((Bands{{0, 270}, {270, 540}, {540, 810}, {810, 1080}}), converterBands(1080, 4));
    EXPECT_EQ((Bands{{0, 270}, {270, 540}, {540, 810}, {810, 1082}}), converterBands(1082, 4));
    EXPECT_EQ((Bands{{0, 1}, {1, 2}, {2, 3}, {3, 7}}), converterBands(7, 4));
    EXPECT_EQ((Bands{{0, 1080}}), converterBands(1080, 1));
}

TEST(Converter, ConvertsIntoTheTarget) {
    ConverterRenderer renderer;
    TRMediaPlayerConverterWorkers workers(4);
    ASSERT_TRUE(workers.isInitialized());
    const uint32_t start = renderer.pool.imagesInUseCount();

    TRMediaPlayerImageAsyncPipeline* ready = formatImage(renderer.pool, 8, 8, 6, 1);
    TRMediaPlayerImageAsyncPipeline* in = ready;
    // The image argument is both input and output: a conversion swaps in another image, whereas an
    // image already in format 6 must come back as the same pointer.
    EXPECT_EQ(kTROk, convertForRender(&renderer, &workers, nullptr, false, 6, 8, true, &ready));
    EXPECT_EQ(in, ready) << "already in the target";

    TRMediaPlayerImageAsyncPipeline* odd = formatImage(renderer.pool, 8, 8, 5, 2);
    // Format 5 has no conversion to 6. After the refusal the caller still owns the image, which is
    // why it is released at the end of the test.
    EXPECT_EQ(kTRNotSupported, convertForRender(&renderer, &workers, nullptr, false, 6, 8, true, &odd));

    // The source bytes must be saved now, because the next call replaces the image behind the
    // pointer.
    const std::vector<uint8_t> bgra = convertedBytes(ready);
    EXPECT_EQ(kTROk, convertForRender(&renderer, &workers, nullptr, false, 2, 8, false, &ready));
    const std::vector<uint8_t> rgb = convertedBytes(ready);
    ASSERT_EQ(rgb.size(), 8u * 8 * 3);
    // The colour order is reversed and the fourth byte dropped: for pixel 1 and b = 0, byte 4 + 2
    // = 6 of the source must equal byte 3 of the result.
    for (size_t px = 0; px < 64; ++px)
        for (size_t b = 0; b < 3; ++b) ASSERT_EQ(bgra[px * 4 + 2 - b], rgb[px * 3 + b]);

    for (uint32_t format : {11u, 12u, 13u, 14u}) {
        TRMediaPlayerImageAsyncPipeline* yuv = formatImage(renderer.pool, 32, 18, format, format);
        // A private copy converted in one piece is the reference for the call that is given four
        // workers. The height of 18 does not divide by four, so an error in sharing out the rows
        // would show as differing bytes.
        TRMediaPlayerImage whole;
        ASSERT_EQ(kTROk, whole.copyPixelsFrom(yuv));
        ASSERT_EQ(kTROk, whole.convert(6, 8));
        ASSERT_EQ(kTROk, convertForRender(&renderer, &workers, nullptr, false, 6, 8, true, &yuv));
        EXPECT_EQ(convertedBytes(&whole), convertedBytes(yuv)) << format;
        renderer.pool.releaseImage(yuv);
    }
    renderer.pool.releaseImage(odd);
    renderer.pool.releaseImage(ready);
    // One release per pointer is enough to get back to the start count, which holds only if
    // convertForRender returns each source it replaces to the pool.
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

TEST(Converter, StageRoutesConvertedImagesAndDropsTheRest) {
    ConverterRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        TRMediaPlayerConverterManager stage(&renderer);
        EXPECT_EQ(4u, stage.getWorkerCount());
        ASSERT_EQ(kTROk, stage.start());
        TRMediaPlayerImageAsyncPipeline* same = formatImage(renderer.pool, 4, 4, 6, 1);
        TRMediaPlayerImageAsyncPipeline* yuv = formatImage(renderer.pool, 16, 10, 11, 2);
        TRMediaPlayerImageAsyncPipeline* odd = formatImage(renderer.pool, 4, 4, 5, 3);
        // One wake goes with each submitted image. The last of the three is in format 5, which
        // cannot be converted, so only two can arrive at the renderer.
        for (auto* image : {same, yuv, odd}) {
            ASSERT_EQ(kTROk, stage.submitImage(image));
            stage.wake(1);
        }
        ASSERT_TRUE(kztest::eventually([&] { return renderer.routedCount() == 2; }));
        EXPECT_EQ(same, renderer.routed[0]);
        int32_t format = 0;
        renderer.routed[1]->getFormat(&format);
        EXPECT_EQ(6, format);
        // The rejected image may return to the pool after the second one was routed, so this has
        // to be polled too. The two images still in use are the routed ones, which the test holds
        // until the stage is gone.
        ASSERT_TRUE(kztest::eventually([&] { return renderer.pool.imagesInUseCount() == start + 2; }));
    }
    for (auto* image : renderer.routed) renderer.pool.releaseImage(image);
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

TEST(Converter, SynchronousPassConvertsTheNodes) {
    ConverterRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        auto info = comptest::renderInfo(renderer.pool, 16, 10, {{16, 10}, {16, 10}});
        info->lockNodes();
        // Returns the owning pointer itself, so that the test can swap the node's image. It is
        // used only between lockNodes and unlockNodes.
        auto eyeOf = [&](size_t n) -> std::unique_ptr<TRMediaPlayerImage>& {
            return dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(info->getNodes()[n].get())
                ->leftEyeImage;
        };
        // The image belongs to the pool, so it is detached from the unique_ptr and handed back
        // instead of being deleted by the reset that follows.
        renderer.pool.releaseImage(dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eyeOf(0).release()));
        eyeOf(0).reset(formatImage(renderer.pool, 16, 10, 12, 4));
        TRMediaPlayerImage* untouched = eyeOf(1).get();
        info->unlockNodes();
        // Only video layers are converted: the others are made in the working format.
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> colour =
            std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync>();
        // The same format 12 as the first node's new image, so a pass that went by format alone
        // would convert this one as well.
        TRMediaPlayerImage* generated = formatImage(renderer.pool, 16, 10, 12, 6);
        dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(colour.get())->leftEyeImage.reset(generated);
        ASSERT_EQ(kTROk, info->addTypedNode(colour));

        TRMediaPlayerConverterManager stage(&renderer);
        EXPECT_EQ(kTROk, stage.renderConversion(nullptr));
        // The refusal has to come before any node is touched: the first node must still be in
        // format 12 afterwards, and the same render info must convert once the flag is back.
        info->initialised = false;
        EXPECT_EQ(kTRNotValid, stage.renderConversion(info.get())) << "a render info not set up is refused";
        info->lockNodes();
        int32_t format = 0;
        eyeOf(0)->getFormat(&format);
        EXPECT_EQ(12, format);
        info->unlockNodes();
        info->initialised = true;
        ASSERT_EQ(kTROk, stage.renderConversion(info.get()));
        info->lockNodes();
        eyeOf(0)->getFormat(&format);
        EXPECT_EQ(6, format);
        // Comparing pointers is enough here, as a conversion puts a different image into the node.
        // Node 1 needed no conversion, and node 2 is the solid colour added above.
        EXPECT_EQ(untouched, eyeOf(1).get());
        EXPECT_EQ(generated, eyeOf(2).get());
        info->unlockNodes();
        renderer.pool.releaseNodeImages(info.get());
    }
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

// Planar YCbCr with chroma constant over 16 x 16 blocks, so chroma siting
// cannot matter: the kernels' BT.709 video range against ffmpeg's.
TEST(Converter, PlanarYuvAgreesWithFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    ConverterRenderer renderer;
    TRMediaPlayerConverterWorkers workers(4);
    kztest::TempDir dir;
    const uint32_t w = 64, h = 48;
    for (uint32_t format : {11u, 12u}) {
        TRMediaPlayerImageAsyncPipeline* image = formatImage(renderer.pool, w, h, format, 5);
        auto* b = static_cast<uint8_t*>(image->getPixelData());
        // Format 11 has half as many chroma rows as luma rows and format 12 has as many; both
        // halve the width. For 64 x 48 that makes planes of 32 x 24 or 32 x 48.
        const uint32_t chromaRows = format == 11 ? h / 2 : h, chromaW = w / 2;
        std::mt19937 rng(9);
        std::vector<uint8_t> blocks(64);
        for (auto& v : blocks) v = uint8_t(40 + rng() % 180);
        for (uint32_t plane = 0; plane < 2; ++plane)
            for (uint32_t y = 0; y < chromaRows; ++y)
                for (uint32_t x = 0; x < chromaW; ++x) {
                    // Chroma positions are scaled back to luma positions before the block is
                    // picked, so both formats share one grid. In format 11, y = 9 and x = 9 give
                    // 18 / 16 = 1 for by and bx, and the second plane then takes entry 16 + 4 + 1
                    // = 21. The largest index is 27, so no two blocks share an entry.
                    const uint32_t by = (format == 11 ? y * 2 : y) / 16, bx = x * 2 / 16;
                    b[w * h + plane * chromaW * chromaRows + y * chromaW + x] = blocks[(plane * 16 + by * 4 + bx) % 64];
                }
        const std::string in = dir.file("in.yuv"), out = dir.file("out.bgra");
        kztest::writeFile(in, std::string(reinterpret_cast<char*>(b), size_t(image->getPixelDataSize())));
        // Raw video carries no size or colour tags, so the size, layout, matrix and range must all
        // be given; with another matrix or range the reference would not be comparable.
        const auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                           format == 11 ? "yuv420p" : "yuv422p", "-s", "64x48", "-i", in, "-vf",
                                           "scale=in_color_matrix=bt709:in_range=tv,format=bgra", "-f", "rawvideo",
                                           out});
        ASSERT_EQ(0, r.exitCode) << r.output;
        const std::string reference = kztest::readFile(out);
        ASSERT_EQ(kTROk, convertForRender(&renderer, &workers, nullptr, false, 6, 8, true, &image));
        const std::vector<uint8_t> ours = convertedBytes(image);
        ASSERT_EQ(reference.size(), ours.size());
        int worst = 0;
        // The fourth byte of each pixel is left out, so only the three colour channels are held to
        // the limit.
        for (size_t i = 0; i < ours.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(ours[i]) - int(uint8_t(reference[i]))));
        // swscale's default fixed point truncates: up to 3 below the exact BT.709
        // result, where the kernels stay within 2 of it. A wrong matrix or range
        // is off by tens.
        EXPECT_LE(worst, 3) << "format " << format;
        renderer.pool.releaseImage(image);
    }
}

// The lowest per-channel PSNR of our conversion of a testsrc2 frame in
// format 11 or 12 against ffmpeg's BT.709 video-range conversion of it; a
// negative value when a step fails.
double testsrc2Psnr(ConverterRenderer& renderer, TRMediaPlayerConverterWorkers& workers, GilPipelineCache* cache,
                    bool gpu, uint32_t format) {
    const uint32_t w = 320, h = 240;
    const char* pixFmt = format == 11 ? "yuv420p" : "yuv422p";
    kztest::TempDir dir;
    const std::string in = dir.file("testsrc2.yuv"), out = dir.file("out.bgra");
    // The first command writes the frame and the second converts that same file, so both
    // converters start from identical bytes. If the first fails, the second is not run.
    if (kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v",
                            "1", "-pix_fmt", pixFmt, "-f", "rawvideo", in})
            .exitCode != 0 ||
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", pixFmt, "-s", "320x240", "-i",
                            in, "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=bgra", "-f", "rawvideo", out})
                .exitCode != 0)
        return -1;
    const std::string frame = kztest::readFile(in), reference = kztest::readFile(out);
    TRMediaPlayerImageAsyncPipeline* image = formatImage(renderer.pool, w, h, format, 1);
    // The file is copied over the whole buffer below, so the sizes must match exactly: 115200
    // bytes for format 11 and 153600 for format 12.
    if (!image || size_t(image->getPixelDataSize()) != frame.size()) return -2;
    std::memcpy(image->getPixelData(), frame.data(), frame.size());
    if (convertForRender(&renderer, &workers, cache, gpu, 6, 8, true, &image) != kTROk) return -3;
    const std::vector<uint8_t> ours = convertedBytes(image);
    renderer.pool.releaseImage(image);
    if (ours.size() != reference.size()) return -4;
    double worst = 1000;
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (size_t i = size_t(c); i < ours.size(); i += 4) {
            const double d = double(ours[i]) - double(uint8_t(reference[i]));
            sum += d * d;
        }
        const double mse = sum / double(w * h);
        // Identical channels would divide by zero, so they count as 99 dB. The limit of 40 dB used
        // by the callers corresponds to a mean squared error of about 6.5, or roughly 2.5 steps
        // per byte.
        worst = std::min(worst, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return worst;
}

TEST(Converter, PlanarYuvOfTestsrc2AtFortyDecibels) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    ConverterRenderer renderer;
    TRMediaPlayerConverterWorkers workers(4);
    // No pipeline cache is needed with the GPU flag off. The negative values for failed steps also
    // fall below 40, so they fail this check as well.
    for (uint32_t format : {11u, 12u}) EXPECT_GE(testsrc2Psnr(renderer, workers, nullptr, false, format), 40.0) << format;
}

int gpuConversionAgainstCpu() {
    ConverterRenderer renderer;
    TRMediaPlayerConverterWorkers workers(1);
    GilPipelineCache cache;
    // Each format has its own block of ten, from 10 for format 13 to 40 for format 12. Within a
    // block, 0 means the GPU conversion failed, 1 the CPU one, 2 a size mismatch and 3 too large a
    // difference.
    int code = 10;
    for (uint32_t format : {13u, 14u, 11u, 12u}) {
        // The same seed gives both paths the same input, so any difference comes from the
        // conversion.
        TRMediaPlayerImageAsyncPipeline* g = formatImage(renderer.pool, 64, 32, format, format);
        TRMediaPlayerImageAsyncPipeline* c = formatImage(renderer.pool, 64, 32, format, format);
        if (convertForRender(&renderer, &workers, &cache, true, 6, 8, true, &g) != kTROk) return code;
        if (convertForRender(&renderer, &workers, &cache, false, 6, 8, true, &c) != kTROk) return code + 1;
        const std::vector<uint8_t> a = convertedBytes(g), b = convertedBytes(c);
        if (a.size() != b.size()) return code + 2;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        // Formats 13 and 14 must match byte for byte, while the planar 11 and 12 may differ by 2.
        const int allowed = format == 13 || format == 14 ? 0 : 2;
        if (worst > allowed) {
            std::fprintf(stderr, "format %u differs by %d\n", format, worst);
            return code + 3;
        }
        renderer.pool.releaseImage(g);
        renderer.pool.releaseImage(c);
        code += 10;
    }
    for (uint32_t format : {11u, 12u})
        if (const double psnr = testsrc2Psnr(renderer, workers, &cache, true, format); psnr < 40.0) {
            std::fprintf(stderr, "format %u on testsrc2: %.1f dB\n", format, psnr);
            return code + int(format);
        }
    return 0;
}

// The synchronous pass in GPU mode: only a conversion that fails is passed
// over (5 at the end); a node image that gets no destination ends the pass
// with that step's status, here 1 for a renderer without its pool.
int gpuSyncPassEndsWhereNoDestination() {
    ConverterRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        auto info = comptest::renderInfo(renderer.pool, 16, 10, {{16, 10}, {16, 10}});
        info->lockNodes();
        // Both nodes get format 12 images, so each needs a destination from the pool; the old
        // images go back to it first.
        for (const auto& node : info->getNodes()) {
            auto& eye = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node.get())->leftEyeImage;
            renderer.pool.releaseImage(dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eye.release()));
            eye.reset(formatImage(renderer.pool, 16, 10, 12, 7));
        }
        info->unlockNodes();
        TRMediaPlayerConverterManager stage(&renderer);
        renderer.setUp = false;
        const TRStatus without = stage.renderConversion(info.get());
        renderer.setUp = true;
        if (without != kTRNotValid) {
            std::fprintf(stderr, "GPU pass without a pool answered %d\n", int(without));
            return 60;
        }
        // The same render info must convert once the renderer is set up again, so the failed pass
        // has to leave its node images usable.
        if (stage.renderConversion(info.get()) != kTROk) return 61;
        renderer.pool.releaseNodeImages(info.get());
    }
    return renderer.pool.imagesInUseCount() == start ? 0 : 62;
}

KZTEST_CHILD_ROLE(ConverterGpuAgainstCpu) {
    // Without a GPU context both paths would run on the CPU and the comparison would prove
    // nothing, so the role ends with a code of its own.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    if (const int code = gpuConversionAgainstCpu()) return code;
    return gpuSyncPassEndsWhereNoDestination();
}

TEST(ConverterGpu, PackedEqualAndPlanarWithinTwoOfTheCpu) {
    EXPECT_EQ(0, comptest::gpuChildExit("ConverterGpuAgainstCpu"));
}

}  // namespace
