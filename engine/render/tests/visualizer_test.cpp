/*
 * Draws small generated images through the OpenGL visualizer into offscreen views, then checks the
 * pixels read back, the status codes and the swap counts. An image goes from the visualizer to its
 * player, which paints into the view; recording players stand in that path to show what was handed
 * on. The views take the engine's GL lock through hooks, and one test probes that lock from a
 * second thread during a frame. Cases that need a GPU texture run in a child process, since this
 * one is set to CPU mode.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/image/gl_section.h"
#include "engine/render/image/image.h"
#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/visualizer_opengl.h"
#include "testsupport/testsupport.h"

namespace visualizer_test {

// CPU mode in this process, as the other engine_render tests; the texture
// case runs in a child that forces the GPU.
const bool g_visualizerCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

// The lambdas capture nothing and fetch the holder on each call, so the hooks stay usable after
// this function returns.
OpenGLViewLockHooks engineLockHooks() {
    TRMediaPlayerGLContext::getInstance();
    OpenGLViewLockHooks hooks;
    hooks.lock = [](void*) { TRMediaPlayerGLContext::getInstance()->lock(); };
    hooks.unlock = [](void*) { TRMediaPlayerGLContext::getInstance()->unlock(); };
    return hooks;
}

// A view sharing the engine's context when it has one, taking its lock.
std::unique_ptr<OpenGLPbufferView> engineView(int width, int height) {
    const OpenGLViewLockHooks hooks = engineLockHooks();
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // The engine's context is dereferenced only in GPU mode. Otherwise both handles go in as null,
    // while the lock hooks are passed either way.
    if (holder->isGPU())
        return std::make_unique<OpenGLPbufferView>(width, height, gil_opengl_get_display(holder->context),
                                                   holder->context->egl_context, hooks);
    return std::make_unique<OpenGLPbufferView>(width, height, nullptr, nullptr, hooks);
}

// A BGRA engine image filled row by row by fill(x, y, pixel).
template <class Fill>
std::unique_ptr<TRMediaPlayerImage> bgraImage(int width, int height, uint32_t depth, Fill fill) {
    auto image = std::make_unique<TRMediaPlayerImage>();
    // EXPECT and not ASSERT: a fatal gtest assertion needs a function returning void, and this one
    // returns the image.
    EXPECT_EQ(image->configureSquarePixels(uint32_t(width), uint32_t(height), 6, depth, 1), kTROk);
    void* pixels = nullptr;
    EXPECT_EQ(image->getPixelsForWriting(&pixels, nullptr), kTROk);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Not initialised, so fill must set all four channels, in the order blue, green, red,
            // alpha.
            uint16_t px[4];
            fill(x, y, px);
            for (int c = 0; c < 4; ++c) {
                // Counts components, not bytes, with rows packed without padding. At width 8,
                // pixel (2, 1), channel 3 gives (8 + 2) * 4 + 3 = 43, which is byte 43 at depth 8
                // and byte 86 in 16-bit storage.
                const size_t at = (size_t(y) * width + x) * 4 + c;
                // Any depth but 8 is stored as 16-bit words, with the value unshifted: full scale
                // at 10 bits is 1023.
                if (depth == 8)
                    static_cast<uint8_t*>(pixels)[at] = uint8_t(px[c]);
                else
                    static_cast<uint16_t*>(pixels)[at] = px[c];
            }
        }
    return image;
}

// Row 0 is the first row in the buffer. x and y must lie inside the picture, as nothing checks
// them here.
std::vector<uint8_t> rgbaAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const size_t at = (size_t(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Records what the visualizer hands a 2D player before drawing it.
class Recording2D : public OpenGLPlayerStandard2D {
public:
    using OpenGLPlayerStandard2D::OpenGLPlayerStandard2D;
    // Notes the descriptor first and then lets the base class draw, so one test can check both
    // what was handed over and what was painted.
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override {
        handedBottomUp.push_back(left->isBottomUp());
        uint32_t depth = 0;
        left->getBitDepth(&depth);
        handedDepth.push_back(depth);
        return OpenGLPlayerStandard2D::showFrame(left, right);
    }
    std::vector<bool> handedBottomUp;
    std::vector<uint32_t> handedDepth;
};

// Keeps the pixel pointers given to each eye and does not call the base drawEyes. Tests compare
// the pointers with those of the images, so a swap shows without reading pixels back.
class RecordingFlip : public OpenGLPlayerActivePageFlip3D {
public:
    using OpenGLPlayerActivePageFlip3D::OpenGLPlayerActivePageFlip3D;
    // One pair per drawEyes call, left eye first; the second pointer is null when no right image
    // came.
    std::vector<std::pair<void*, void*>> eyes;

protected:
    void drawEyes(const Eyes& e) override {
        void* left = nullptr;
        void* right = nullptr;
        e.left->getPixels(&left, nullptr);
        if (e.right) e.right->getPixels(&right, nullptr);
        eyes.emplace_back(left, right);
    }
};

// A standard player of kind 2 with (or without) the explicit codec setting.
class ExplicitCodec2D : public OpenGLPlayerStandard2D, public OpenGLPlayerStandard2DExplicitCodecSetting {
public:
    using OpenGLPlayerStandard2D::OpenGLPlayerStandard2D;
    int kind() const override { return 2; }
    uint32_t getExplicitCodecSetting() const override { return setting; }
    void setExplicitCodecSetting(uint32_t value) override { setting = value; }
    uint32_t setting = 0x40100000;
};
// Reports kind 2 but lacks the setting interface, which separates what a player says it is from
// what it can do.
class Plain2DOfKind2 : public OpenGLPlayerStandard2D {
public:
    using OpenGLPlayerStandard2D::OpenGLPlayerStandard2D;
    int kind() const override { return 2; }
};

// Kind 2 is served through the explicit-codec interface when its player has it.
TEST(OpenGLVisualizer, ExplicitCodecKindGoesThroughItsSetting) {
    // Declared before the visualizers, so it is destroyed after them; their players draw into it.
    auto view = engineView(32, 16);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    // The plain pointer is kept to look into the player once the visualizer has it; the test does
    // not delete it.
    auto* player = new ExplicitCodec2D(&info);
    TRMediaPlayerVisualizerOpenGL visualizer(player);
    EXPECT_EQ(visualizer.getOutputFlags(), outputKeyForCodecSetting(0x40100000));
    EXPECT_EQ(visualizer.setCodecSetting(3), kTROk);
    EXPECT_EQ(player->setting, 3u);
    EXPECT_EQ(visualizer.getOutputFlags(), 8u) << "no view bits: the left eye";

    // Without the interface the flags fall back to 1, and the setting is refused with kTRFailed,
    // not with the kTRNotAllowed that other kinds give.
    TRMediaPlayerVisualizerOpenGL plain(new Plain2DOfKind2(&info));
    EXPECT_EQ(plain.getOutputFlags(), 1u);
    EXPECT_EQ(plain.setCodecSetting(3), kTRFailed);
}

TEST(OpenGLVisualizer, KindsAndOutputFlags) {
    auto view = engineView(32, 16);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    struct Case {
        int kind;
        bool made;
        uint32_t flags;
    };
    // Kind 2 cannot be made by create, though the visualizer accepts such a player when built by
    // hand. 0 and 6 lie just outside the known range.
    for (const Case& c : {Case{1, true, 1}, Case{2, false, 0}, Case{3, true, 2}, Case{4, true, 2}, Case{5, true, 2},
                          Case{0, false, 0}, Case{6, false, 0}}) {
        std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(c.kind, info));
        ASSERT_EQ(visualizer != nullptr, c.made) << "kind " << c.kind;
        if (!visualizer) continue;
        EXPECT_EQ(visualizer->player()->kind(), c.kind);
        EXPECT_EQ(visualizer->getOutputFlags(), c.flags);
        // Only the explicit-codec kind takes a codec setting.
        EXPECT_EQ(visualizer->setCodecSetting(3), kTRNotAllowed);
        EXPECT_EQ(visualizer->show(), kTRFailed) << "a view has no window";
        EXPECT_EQ(visualizer->maximize(), kTRFailed);
        EXPECT_EQ(visualizer->minimize(), kTRFailed);
        EXPECT_EQ(visualizer->hide(), kTRFailed);
    }
    // Kind 1 is valid, so the null result comes from the missing view alone.
    OpenGLPlayerCreateInfo noView;
    EXPECT_EQ(TRMediaPlayerVisualizerOpenGL::create(1, noView), nullptr);

    TRMediaPlayerVisualizerOpenGL empty(nullptr);
    // The missing player is reported before the missing image: with a player, a null left image
    // gives kTRBadArgument instead.
    EXPECT_EQ(empty.draw(nullptr, nullptr), kTRNotValid);
    EXPECT_EQ(empty.present(), kTRNotValid);
    EXPECT_EQ(empty.setSwapEyes(true), kTRNotValid);
    EXPECT_EQ(empty.setCodecSetting(1), kTRNotValid);
    EXPECT_FALSE(empty.isPresentDeferred());
}

TEST(OpenGLVisualizer, OutputKeyForCodecSetting) {
    struct Case {
        uint32_t setting, key;
    };
    // Combined view bits are not added up: 0x20000 alone gives 16, but 0x60000 and 0x8020000,
    // which contain it, both fall back to 8. Low bits do not count, as 0x8000ffff shows.
    // 0x40000000 adds 0x100000 to the key, whether the rest is 8 or 0x80.
    for (const Case& c : {Case{0x40100000, 0x100080}, Case{0, 8}, Case{0x20000, 16}, Case{0x8000000, 0x4000},
                          Case{0x20000000, 0x10000}, Case{0x40000000, 0x100008}, Case{0x10000, 8},
                          Case{0x60000, 8}, Case{0x8020000, 8}, Case{0x8000ffff, 8}})
        EXPECT_EQ(outputKeyForCodecSetting(c.setting), c.key) << std::hex << c.setting;
}

TEST(OpenGLVisualizer, HandsOverDeepFlippedImagesAndPairs) {
    auto view = engineView(8, 8);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    auto* player = new Recording2D(&info);
    ASSERT_TRUE(player->isValid());
    TRMediaPlayerVisualizerOpenGL visualizer(player);

    // 10 bits: stored rows red first, then blue.
    auto deep = bgraImage(8, 8, 10, [](int, int y, uint16_t* px) {
        const bool red = y < 4;
        px[0] = red ? 0 : 1023;
        px[1] = 0;
        px[2] = red ? 1023 : 0;
        px[3] = 1023;
    });
    const std::vector<uint8_t> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    // The stored pixels stay the same and only their row order is relabelled. With order 2 the
    // first stored row is the bottom one, so the red half ends up at row 7 and blue at row 0;
    // order 1 shows them the other way round.
    for (int32_t order : {2, 1}) {
        ASSERT_EQ(deep->setRowOrder(order), kTROk);
        ASSERT_EQ(visualizer.draw(deep.get(), nullptr), kTROk);
        ASSERT_EQ(player->handedBottomUp.back(), order == 2);
        // The 10-bit picture reaches the player at its own depth, not reduced to 8 bits
        // beforehand.
        EXPECT_EQ(player->handedDepth.back(), 10u);
        const std::vector<uint8_t> shown = view->readPixels();
        EXPECT_EQ(rgbaAt(shown, 8, 2, 0), order == 2 ? blue : red) << "row order " << order;
        EXPECT_EQ(rgbaAt(shown, 8, 2, 7), order == 2 ? red : blue) << "row order " << order;
    }
    EXPECT_EQ(visualizer.draw(nullptr, deep.get()), kTRBadArgument);

    // A stereo kind without a right image draws the left one for both eyes.
    auto* flip = new RecordingFlip(&info);
    ASSERT_TRUE(flip->isValid());
    TRMediaPlayerVisualizerOpenGL stereo(flip);
    auto leftImage = bgraImage(8, 4, 8, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 9; });
    auto rightImage = bgraImage(8, 4, 8, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 7; });
    // Swapping stays on for both draws. With no right image it must not leave the left eye empty,
    // so both eyes get the left picture.
    EXPECT_EQ(stereo.setSwapEyes(true), kTROk);
    EXPECT_EQ(stereo.draw(leftImage.get(), nullptr), kTROk);
    EXPECT_EQ(stereo.draw(leftImage.get(), rightImage.get()), kTROk);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(flip->eyes.size(), 2u);
    EXPECT_EQ(flip->eyes[0].first, leftImage->getPixelData());
    EXPECT_EQ(flip->eyes[0].second, leftImage->getPixelData());
    EXPECT_EQ(flip->eyes[1].first, rightImage->getPixelData()) << "swapped eyes";
    EXPECT_EQ(flip->eyes[1].second, leftImage->getPixelData());
    // Eyes that differ in size are not drawn, and draw still answers 0.
    auto other = bgraImage(8, 6, 8, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 0; });
    // 8x4 against 8x6: the count of recorded pairs staying at 2 is the only sign that the frame
    // was dropped.
    EXPECT_EQ(stereo.draw(leftImage.get(), other.get()), kTROk);
    EXPECT_EQ(flip->eyes.size(), 2u);
    // A 13-bit image has no descriptor: nothing is drawn.
    auto odd = bgraImage(8, 4, 13, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 0; });
    EXPECT_EQ(stereo.draw(odd.get(), nullptr), kTROk);
    EXPECT_EQ(flip->eyes.size(), 2u);
}

TEST(OpenGLVisualizer, PresentSizesAndMapping) {
    auto view = engineView(1000, 1000);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(1, info));
    ASSERT_TRUE(visualizer);
    auto image = bgraImage(16, 9, 8, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 200; });

    // Immediate presenting swaps with every frame; deferred only on present.
    int swaps = view->swapCount();
    EXPECT_EQ(visualizer->draw(image.get(), nullptr), kTROk);
    // The expected count is advanced inside the comparison, so each such line demands exactly one
    // more swap than before.
    EXPECT_EQ(view->swapCount(), ++swaps);
    EXPECT_EQ(visualizer->setPresentDeferred(true), kTROk);
    EXPECT_TRUE(visualizer->isPresentDeferred());
    EXPECT_EQ(visualizer->draw(image.get(), nullptr), kTROk);
    EXPECT_EQ(visualizer->clear(), kTROk);
    // Neither the deferred draw nor the clear may have swapped.
    EXPECT_EQ(view->swapCount(), swaps);
    EXPECT_EQ(visualizer->present(), kTROk);
    EXPECT_EQ(view->swapCount(), ++swaps);
    EXPECT_EQ(visualizer->beginPresenting(), kTROk);
    EXPECT_EQ(visualizer->endPresenting(), kTROk);
    // GL objects given up are made again by the next frame.
    EXPECT_EQ(visualizer->draw(image.get(), nullptr), kTROk);
    // Presenting is still deferred, so this reads a frame that was drawn but not presented. The
    // 16:9 picture covers the full width and about 563 rows of the square view, so the centre lies
    // within it. Alpha was stored as 200 but reads back as 255.
    EXPECT_EQ(rgbaAt(view->readPixels(), 1000, 500, 500), (std::vector<uint8_t>{200, 200, 200, 255}));

    int32_t width = 0, height = 0;
    EXPECT_EQ(visualizer->getViewSize(&width, &height), kTROk);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(visualizer->getViewSize(nullptr, &height), kTRBadArgument);
    struct Case {
        int32_t w, h;
        TRStatus status;
        int32_t outW, outH;
    };
    // The picture is fitted into 1000x1000 with its shape kept: 1280x720 gives 1000 * 720 / 1280 =
    // 562.5, rounded to 563. A negative side is a bad argument, whereas a zero side is a failure.
    for (const Case& c : {Case{1280, 720, kTROk, 1000, 563}, Case{720, 1280, kTROk, 563, 1000},
                          Case{333, 1000, kTROk, 333, 1000}, Case{-1, 5, kTRBadArgument, 0, 0},
                          Case{0, 5, kTRFailed, 0, 0}}) {
        int32_t outW = 0, outH = 0;
        EXPECT_EQ(visualizer->getDisplayedSize(c.w, c.h, &outW, &outH), c.status) << c.w << "x" << c.h;
        if (c.status != kTROk) continue;
        EXPECT_EQ(outW, c.outW);
        EXPECT_EQ(outH, c.outH);
    }
    double x = 0, y = 0;
    // The result is a fraction of the image, not a pixel position: the middle of the view gives
    // 0.5 in both directions.
    EXPECT_EQ(visualizer->mapViewPointToImage(500, 500, 1280, 720, 1.0, &x, &y), kTROk);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.5);
    EXPECT_EQ(visualizer->mapViewPointToImage(500, 500, 1280, 720, 0.0, &x, &y), kTRFailed);
}

// A BGRA picture at 1:1 reads back as it is (ffmpeg's PSNR over the two).
TEST(OpenGLVisualizer, OneToOnePictureReadsBackAsItIs) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v",
                                  "1", "-pix_fmt", "bgra", "-f", "rawvideo", dir.file("src.bgra")})
                  .exitCode,
              0);
    const std::string raw = kztest::readFile(dir.file("src.bgra"));
    // Makes sure of all 307200 bytes before the fill below indexes them.
    ASSERT_EQ(raw.size(), size_t(320) * 240 * 4);
    auto image = bgraImage(320, 240, 8, [&raw](int x, int y, uint16_t* px) {
        // The cast keeps channel values within 0 to 255 even where char is signed.
        for (int c = 0; c < 4; ++c) px[c] = uint8_t(raw[(size_t(y) * 320 + x) * 4 + c]);
    });
    // ffmpeg writes raw video from the top row down, which is what row order 1 means.
    ASSERT_EQ(image->setRowOrder(1), kTROk);
    // The same size as the picture, so no scaling blurs the comparison.
    auto view = engineView(320, 240);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(1, info));
    ASSERT_TRUE(visualizer);
    ASSERT_EQ(visualizer->draw(image.get(), nullptr), kTROk);
    const std::vector<uint8_t> shown = view->readPixels();
    std::ofstream a(dir.file("shown.ppm"), std::ios::binary), b(dir.file("source.ppm"), std::ios::binary);
    a << "P6\n320 240\n255\n";
    b << "P6\n320 240\n255\n";
    for (size_t i = 0; i < size_t(320) * 240; ++i) {
        a.write(reinterpret_cast<const char*>(&shown[i * 4]), 3);
        // PPM wants red, green, blue without alpha. The source is BGRA and has to be turned round,
        // while the readback is RGBA and its first three bytes can be written as they are.
        const char rgb[3] = {raw[i * 4 + 2], raw[i * 4 + 1], raw[i * 4]};
        b.write(rgb, 3);
    }
    // Both files must be closed, and so flushed, before psnr reads them.
    a.close();
    b.close();
    // 50 dB leaves room for rounding only: it equals a mean squared error of about 0.65 on the 0
    // to 255 scale.
    EXPECT_GE(kztest::psnr(dir.file("shown.ppm"), dir.file("source.ppm")), 50.0);
}

// The GPU mirror is drawn without an upload while it holds the current
// picture: CPU pixels changed behind its back do not show until the image
// says they are current again.
KZTEST_CHILD_ROLE(VisualizerDrawsTheGpuMirror) {
    // Each check returns its own code, which the parent sees as the exit status and so learns
    // which step failed.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 20;
    auto image = bgraImage(64, 32, 8, [](int x, int y, uint16_t* px) {
        // The largest values are 252, 248 and 188, so nothing wraps at 8 bits and neighbouring
        // pixels differ.
        px[0] = uint16_t(x * 4);
        px[1] = uint16_t(y * 8);
        px[2] = uint16_t((x + y) * 2);
        px[3] = 255;
    });
    image->setRowOrder(1);
    auto view = engineView(64, 32);
    OpenGLPlayerCreateInfo info;
    info.view = view.get();
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(1, info));
    if (!visualizer) return 21;
    visualizer->draw(image.get(), nullptr);
    // The reference picture, taken from CPU pixels before the image has a texture.
    const std::vector<uint8_t> fromPixels = view->readPixels();
    if (image->createGPUTexture() != kTROk || !image->getGPUTexture() || image->uploadToGPU() != kTROk) return 22;
    void* pixels = nullptr;
    image->getPixels(&pixels, nullptr);
    // The write goes through getPixels, which does not announce a change, so the mirror still
    // counts as current and the next draw must match the reference.
    std::memset(pixels, 0, size_t(64) * 32 * 4);
    visualizer->draw(image.get(), nullptr);
    if (view->readPixels() != fromPixels) return 23;
    // Asking for the pixels for writing is what makes the CPU side current again. They are already
    // zero, so the next frame has to be black.
    image->getPixelsForWriting(&pixels, nullptr);
    visualizer->draw(image.get(), nullptr);
    const std::vector<uint8_t> black = view->readPixels();
    if (rgbaAt(black, 64, 10, 10) != std::vector<uint8_t>({0, 0, 0, 255})) return 24;
    image->destroyGPUTexture();
    return 0;
}

TEST(OpenGLVisualizer, DrawsTheGpuMirrorAsThePixelPath) {
    // The run mode is passed in the environment of a fresh process, because this one has already
    // chosen the CPU.
    const int pid = kztest::spawnChildRole("VisualizerDrawsTheGpuMirror", {"KAVEX_GIL_RUNMODE=gpu"});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 60000);
    // The exit code means something only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A view that, in the middle of a frame, has another thread try the engine's
// GL lock.
class ProbingView : public OpenGLPbufferView {
public:
    // Shares no GL context with the engine, only its lock, which is all this test looks at.
    ProbingView() : OpenGLPbufferView(16, 16, nullptr, nullptr, engineLockHooks()) {}
    void beforeDraw() override {
        bool taken = true;
        // The try has to come from another thread, since the question is whether others are kept
        // out while this one draws. Joining before the result is read makes the captured reference
        // safe to use.
        std::thread other([&taken] {
            TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
            taken = holder->tryLock();
            if (taken) holder->unlock();
        });
        other.join();
        // Sticky: finding the lock free in a single frame is enough to fail the test, whatever
        // later frames show.
        lockFreeDuringDraw = lockFreeDuringDraw || taken;
        ++draws;
    }
    bool lockFreeDuringDraw = false;
    int draws = 0;
};

TEST(OpenGLVisualizer, AFrameHoldsTheEngineGLLock) {
    ProbingView view;
    OpenGLPlayerCreateInfo info;
    info.view = &view;
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(1, info));
    ASSERT_TRUE(visualizer);
    auto image = bgraImage(16, 16, 8, [](int, int, uint16_t* px) { px[0] = px[1] = px[2] = px[3] = 50; });
    // Other threads enter and leave the engine's GL section meanwhile.
    std::atomic<bool> stop{false};
    std::atomic<int> sections{0};
    std::thread worker([&] {
        while (!stop) {
            // Lives for one round of the loop, so the section is left and entered again each time.
            TRGLSection section;
            ++sections;
        }
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(visualizer->draw(image.get(), nullptr), kTROk);
    while (sections.load() == 0) std::this_thread::yield();
    // Set only after the worker has been through at least one section, so the test cannot pass
    // without it having run.
    stop = true;
    worker.join();
    // Shows that the probe ran in every frame; otherwise the flag below could be false merely
    // because nothing was tried.
    EXPECT_EQ(view.draws, 20);
    EXPECT_FALSE(view.lockFreeDuringDraw);
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // The worker has been joined by now, so a failed try would mean that a frame kept the lock.
    ASSERT_TRUE(holder->tryLock()) << "released after the frame";
    holder->unlock();
}

}  // namespace visualizer_test
