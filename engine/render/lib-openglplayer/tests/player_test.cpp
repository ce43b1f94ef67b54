/*
 * Drives the 2D player over an offscreen view and judges it by the pixels read back, the swaps
 * counted, the messages logged and the values returned. In the picture tests, bytes are wrapped in
 * an Image, drawn by showFrame, and fetched from the view as RGBA. Input is blue-first except
 * where a test picks another type, so a literal such as {255, 0, 0, 255} handed to show means
 * blue, while the colour constants are in read-back order. The geometry test needs no picture. The
 * clock test replaces the timer with one fired by hand, then finishes on the player's own timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using openglplayer::Image;

namespace {

// Pixels of one colour, four bytes a pixel unless said.
std::vector<uint8_t> solidPixels(uint32_t width, uint32_t height, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> out;
    // Widening to size_t before multiplying keeps a large width times height from wrapping in 32
    // bits. The length of pixel sets the bytes per pixel, so three-byte formats work too.
    out.reserve(size_t(width) * height * pixel.size());
    for (size_t i = 0; i < size_t(width) * height; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// RGBA of a read-back pixel.
std::vector<uint8_t> pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    // Row 0 is the top of the view. In a view 8 wide, pixel (3, 7) starts at byte (7 * 8 + 3) * 4
    // = 236. Nothing is range checked, so callers check the buffer or the player first.
    const size_t at = (size_t(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

const std::vector<uint8_t> kRed = {255, 0, 0, 255};
const std::vector<uint8_t> kBlue = {0, 0, 255, 255};
// Alpha 0 sets untouched view background apart from a drawn black pixel, which reads back as {0,
// 0, 0, 255}.
const std::vector<uint8_t> kNothing = {0, 0, 0, 0};

struct PlayerOnView {
    explicit PlayerOnView(int width, int height) : view(width, height) {
        OpenGLPlayerCreateInfo info;
        info.view = &view;
        // The unique_ptr takes over the raw pointer. Creation can give null, so tests assert
        // player before using it.
        player.reset(createOpenGLPlayerStandard2D(info));
    }
    // Shows a BGRA picture (blue-first, type 6) and reads the view back.
    std::vector<uint8_t> show(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height,
                              bool bottomUp = false) {
        Image image;
        // The image refers to the caller's bytes without copying them, so bgra has to outlive
        // showFrame. The const_cast is there only because wrapPixels takes a mutable pointer. The
        // closing 8 and 1 mean eight bits a sample and a fourth byte in each pixel.
        EXPECT_TRUE(image.wrapPixels(const_cast<uint8_t*>(bgra.data()), width, height, 6, 8, 1));
        image.setBottomUp(bottomUp);
        EXPECT_TRUE(player->showFrame(&image, nullptr));
        return view.readPixels();
    }
    // Declared before player so that it is destroyed after it: the player is given this view's
    // address and must not outlast it.
    OpenGLPbufferView view;
    std::unique_ptr<OpenGLPlayer> player;
};

TEST(OpenGLPlayer, VersionRule) {
    struct Case {
        const char* version;
        bool meets;
    };
    // The major number decides first, so 2.0 meets 1.2 although its minor number is lower. Text
    // before or after the number does not matter, and a null version counts as not meeting the
    // rule.
    for (const Case& c : {Case{"1.1", false}, Case{"1.0 Mesa", false}, Case{"1.2", true}, Case{"1.5", true},
                          Case{"2.0", true}, Case{"OpenGL ES 3.2 Mesa 22.3.6", true}, Case{nullptr, false}})
        EXPECT_EQ(openGLVersionMeets(c.version, 1, 2), c.meets) << (c.version ? c.version : "null");
}

TEST(OpenGLPlayer, MadeOverAViewOnlyAndHasNoWindow) {
    OpenGLPlayerCreateInfo noView;
    EXPECT_EQ(createOpenGLPlayerStandard2D(noView), nullptr);
    EXPECT_EQ(createOpenGLPlayerActivePageFlip3D(noView), nullptr);

    // Compared as a difference, so players alive elsewhere in the process do not upset the test.
    // The inner scope destroys this player before the final count.
    const int before = OpenGLPlayer::liveCount();
    {
        PlayerOnView p(64, 32);
        ASSERT_TRUE(p.player);
        EXPECT_EQ(p.player->kind(), 1);
        EXPECT_EQ(OpenGLPlayer::liveCount(), before + 1);
        int maxSize = 0, width = 0, height = 0;
        EXPECT_TRUE(p.player->getMaxTextureSize(&maxSize));
        EXPECT_GE(maxSize, 2048);
        EXPECT_TRUE(p.player->getViewSize(&width, &height));
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        EXPECT_FALSE(p.player->showWindow());
        EXPECT_FALSE(p.player->maximizeWindow());
        EXPECT_FALSE(p.player->minimizeWindow());
        EXPECT_FALSE(p.player->moveWindow(0, 0, 100, 100));
        int32_t rect[4] = {};
        EXPECT_FALSE(p.player->getWindowRect(rect));
        // hideWindow returns false for want of a window, yet it still swaps once, so the count is
        // taken just before it.
        const int swaps = p.view.swapCount();
        EXPECT_FALSE(p.player->hideWindow());
        EXPECT_EQ(p.view.swapCount(), swaps + 1) << "hiding presents first";
        // Deferred presenting: present flushes without swapping.
        p.player->setSwapOnPresent(false);
        EXPECT_TRUE(p.player->present());
        EXPECT_EQ(p.view.swapCount(), swaps + 1);
        // A disabled player refuses to present, whatever the swap setting.
        p.player->setEnabled(false);
        EXPECT_FALSE(p.player->present());
    }
    EXPECT_EQ(OpenGLPlayer::liveCount(), before);
}

// A 720 x 720 testsrc2 picture in a 1920 x 1080 view: black columns of exactly
// 420 pixels each side, and between them the picture scaled by the texture's
// filtering, close to ffmpeg's bilinear scale of it.
TEST(OpenGLPlayer, PillarboxedPictureMatchesABilinearScale) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    const std::string source = dir.file("testsrc2.png");
    // Both the raw bytes shown and the reference picture are made from this one PNG, so any
    // difference measured at the end comes from the scaling alone.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x720",
                                  "-frames:v", "1", source})
                  .exitCode,
              0);
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-i", source, "-pix_fmt", "bgra", "-f", "rawvideo",
                                  dir.file("testsrc2.bgra")})
                  .exitCode,
              0);
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-i", source, "-vf", "scale=1080:1080:flags=bilinear",
                                  dir.file("reference.png")})
                  .exitCode,
              0);
    const std::string raw = kztest::readFile(dir.file("testsrc2.bgra"));
    // Checked before wrapping, because the player would otherwise read past a short buffer.
    ASSERT_EQ(raw.size(), size_t(720) * 720 * 4);
    const std::vector<uint8_t> bgra(raw.begin(), raw.end());

    PlayerOnView p(1920, 1080);
    ASSERT_TRUE(p.player);
    const std::vector<uint8_t> shown = p.show(bgra, 720, 720);
    ASSERT_EQ(shown.size(), size_t(1920) * 1080 * 4);
    int barPixels = 0, barFaults = 0, pictureFaults = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // The height limits the fit: 1080 / 720 = 1.5, so the picture is 1080 wide. That
            // leaves (1920 - 1080) / 2 = 420 columns on the left, and the right bar starts at 420
            // + 1080 = 1500.
            const bool bar = x < 420 || x >= 1500;
            const std::vector<uint8_t> px = pixelAt(shown, 1920, x, y);
            if (bar) {
                ++barPixels;
                // The comparison adds 0 or 1. Counting faults gives one failure at the end in
                // place of up to two million separate ones.
                barFaults += px != kNothing;
            } else {
                // Only alpha is tested here, which proves the pixel was covered; the colours are
                // left to the PSNR below.
                pictureFaults += px[3] != 255;
            }
        }
    EXPECT_EQ(barPixels, 2 * 420 * 1080);
    EXPECT_EQ(barFaults, 0);
    EXPECT_EQ(pictureFaults, 0);

    // The middle 1080 x 1080 as a PPM for ffmpeg's PSNR.
    std::ofstream ppm(dir.file("shown.ppm"), std::ios::binary);
    ppm << "P6\n1080 1080\n255\n";
    // A binary PPM holds three bytes a pixel, so each write takes red, green and blue and leaves
    // out the alpha.
    for (int y = 0; y < 1080; ++y)
        for (int x = 420; x < 1500; ++x) ppm.write(reinterpret_cast<const char*>(&shown[(size_t(y) * 1920 + x) * 4]), 3);
    // Closing flushes the stream; without it psnr could read a truncated file.
    ppm.close();
    // A floor of 30 dB and not equality, since texture filtering and a software scaler need not
    // round alike.
    EXPECT_GE(kztest::psnr(dir.file("shown.ppm"), dir.file("reference.png")), 30.0);
}

TEST(OpenGLPlayer, FillsTheViewAndFlipsBottomUpPictures) {
    {
        // 1280 x 720 fills a 1920 x 1080 view; so does 960 x 1080 at a pixel
        // aspect of 2:1.
        PlayerOnView p(1920, 1080);
        ASSERT_TRUE(p.player);
        const std::vector<uint8_t> allBlue = solidPixels(1920, 1080, kBlue);
        std::vector<uint8_t> shown = p.show(solidPixels(1280, 720, {255, 0, 0, 255}), 1280, 720);  // BGRA blue
        EXPECT_TRUE(shown == allBlue);
        // A zero aspect is refused and must leave the earlier 1:1 in place, which the read-back
        // below confirms.
        EXPECT_FALSE(p.player->setPixelAspect(0, 1));
        double ax = 0, ay = 0;
        EXPECT_TRUE(p.player->getPixelAspect(&ax, &ay));
        EXPECT_EQ(ax, 1.0);
        EXPECT_EQ(ay, 1.0);
        // 960 stored columns at 2:1 count as 1920 units, the same shape as the view, so no bars
        // remain.
        ASSERT_TRUE(p.player->setPixelAspect(2, 1));
        shown = p.show(solidPixels(960, 1080, {255, 0, 0, 255}), 960, 1080);
        EXPECT_TRUE(shown == allBlue);
    }
    // Stored rows: red first, then blue. Top-down shows red on top; bottom-up
    // turns the picture over.
    PlayerOnView p(8, 8);
    ASSERT_TRUE(p.player);
    // Four blue-first red rows, with four blue rows appended below to complete the 8 x 8 picture.
    std::vector<uint8_t> rows = solidPixels(8, 4, {0, 0, 255, 255});
    const std::vector<uint8_t> blueRows = solidPixels(8, 4, {255, 0, 0, 255});
    rows.insert(rows.end(), blueRows.begin(), blueRows.end());
    // One player shows both orders in turn, so the row order has to follow each image and not
    // stick from the one before.
    for (bool bottomUp : {false, true}) {
        const std::vector<uint8_t> shown = p.show(rows, 8, 8, bottomUp);
        EXPECT_EQ(pixelAt(shown, 8, 3, 0), bottomUp ? kBlue : kRed);
        EXPECT_EQ(pixelAt(shown, 8, 3, 7), bottomUp ? kRed : kBlue);
    }
}

// A picture shown one to one is copied rather than drawn when it is opaque;
// one translucent pixel makes it drawn. Both show the same colours, opaque,
// in either row order, filling the view or between bars of whole pixels.
TEST(OpenGLPlayer, OneToOnePictureShowsTheSameCopiedOrDrawn) {
    struct Case {
        int viewWidth, viewHeight;
        uint32_t width, height;
    };
    // The cases are a full view, bars of (36 - 20) / 2 = 8 rows above and below, and bars of (64 -
    // 40) / 2 = 12 columns at the sides.
    for (const Case& c : {Case{64, 36, 64, 36}, Case{64, 36, 64, 20}, Case{64, 36, 40, 36}}) {
        PlayerOnView p(c.viewWidth, c.viewHeight);
        ASSERT_TRUE(p.player);
        std::vector<uint8_t> opaque(size_t(c.width) * c.height * 4);
        // Every fourth byte is an opaque alpha. The i * 37 term repeats every 256 bytes, exactly
        // one row of a 64-wide picture, so i >> 5 adds 8 per row there; without it all rows would
        // be equal and a flip would go unnoticed.
        for (size_t i = 0; i < opaque.size(); ++i) opaque[i] = i % 4 == 3 ? 255 : uint8_t(i * 37 + (i >> 5));
        std::vector<uint8_t> translucent = opaque;
        // The alpha of the first stored pixel. One value below 255 is enough to leave the copying
        // path, and the colours stay the same.
        translucent[3] = 128;
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.viewWidth << "x"
                                            << c.viewHeight << (bottomUp ? " bottom-up" : " top-down"));
            const std::vector<uint8_t> copied = p.show(opaque, c.width, c.height, bottomUp);
            const std::vector<uint8_t> drawn = p.show(translucent, c.width, c.height, bottomUp);
            ASSERT_EQ(copied.size(), drawn.size());
            // Equality covers alpha as well, so the pixel stored with alpha 128 must also read
            // back as 255.
            EXPECT_TRUE(copied == drawn);
            const int left = (c.viewWidth - int(c.width)) / 2, top = (c.viewHeight - int(c.height)) / 2;
            // The picture's first stored pixel, blue-first, lands top-left (bottom-left when bottom-up).
            const int firstRow = bottomUp ? top + int(c.height) - 1 : top;
            EXPECT_EQ(pixelAt(copied, c.viewWidth, left, firstRow),
                      std::vector<uint8_t>({opaque[2], opaque[1], opaque[0], 255}));
            // With no bars, pixel (0, 0) belongs to the picture, so the background is checked only
            // when there is a margin.
            if (left > 0 || top > 0) EXPECT_EQ(pixelAt(copied, c.viewWidth, 0, 0), kNothing);
        }
    }
}

// A picture at exactly twice the view's size is halved on the CPU and copied:
// within one level of what the linear filter draws, and the two by two mean.
TEST(OpenGLPlayer, PictureAtTwiceTheViewShowsItsDrawnHalf) {
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        PlayerOnView p(64, 36);
        ASSERT_TRUE(p.player);
        std::vector<uint8_t> opaque(size_t(128) * 72 * 4);
        // A row is 512 bytes here, again a multiple of the 256-byte repeat, so i >> 7 adds 4 per
        // row to keep rows distinct.
        for (size_t i = 0; i < opaque.size(); ++i) opaque[i] = i % 4 == 3 ? 255 : uint8_t(i * 37 + (i >> 7));
        std::vector<uint8_t> translucent = opaque;
        translucent[3] = 128;
        const std::vector<uint8_t> copied = p.show(opaque, 128, 72, bottomUp);
        const std::vector<uint8_t> drawn = p.show(translucent, 128, 72, bottomUp);
        ASSERT_EQ(copied.size(), drawn.size());
        int apart = 0;
        // One level of difference is allowed because the CPU mean and the linear filter may round
        // differently.
        for (size_t i = 0; i < copied.size(); ++i) apart += std::abs(int(copied[i]) - int(drawn[i])) > 1;
        EXPECT_EQ(apart, 0);
        // View pixel (1, 0): stored pixels (2..3, 0..1) of a top-down picture,
        // (2..3, 70..71) of a bottom-up one, blue-first.
        const size_t row = bottomUp ? 70 : 0;
        for (int c = 0; c < 3; ++c) {
            // c counts red, green, blue as read back, while the stored bytes are blue-first, so 2
            // - c picks the matching byte.
            const size_t at = (row * 128 + 2) * 4 + size_t(2 - c);
            // The offsets 4, 512 and 516 reach the next pixel, the next row and the pixel diagonal
            // to it; adding 2 rounds to nearest. For red in the top-down picture, at is 10 and the
            // samples are 114, 6, 118 and 10, so (248 + 2) / 4 = 62.
            const int mean = (opaque[at] + opaque[at + 4] + opaque[at + 512] + opaque[at + 516] + 2) / 4;
            EXPECT_EQ(pixelAt(copied, 64, 1, 0)[size_t(c)], mean) << "sample " << c;
        }
    }
}

TEST(OpenGLPlayer, PixelTypesShowTheirRed) {
    struct Case {
        uint32_t type, extra;
        std::vector<uint8_t> pixel;
        bool shown;
    };
    // Each pixel is written in its stored order, so every supported row describes the same red. An
    // extra of 1 adds the fourth byte.
    const Case cases[] = {
        {3, 1, {255, 0, 0, 255}, true},  // red first
        {6, 1, {0, 0, 255, 255}, true},  // blue first
        {6, 0, {0, 0, 255}, true},       // blue first, three bytes a pixel
        {3, 0, {255, 0, 0}, true},
        {5, 0, {0, 0, 255}, false},      // no shader for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " extra " << c.extra);
        LogCapture log;
        PlayerOnView p(4, 4);
        ASSERT_TRUE(p.player);
        std::vector<uint8_t> pixels = solidPixels(4, 4, c.pixel);
        Image image;
        ASSERT_TRUE(image.wrapPixels(pixels.data(), 4, 4, c.type, 8, c.extra));
        // An unsupported type still counts as shown; only the log and the black result tell it
        // apart.
        EXPECT_TRUE(p.player->showFrame(&image, nullptr));
        const std::vector<uint8_t> shown = p.view.readPixels();
        // Nothing uploaded: the empty texture samples black.
        EXPECT_EQ(pixelAt(shown, 4, 1, 1), c.shown ? kRed : std::vector<uint8_t>({0, 0, 0, 255}));
        EXPECT_EQ(log.contains("visualizer unsupported colorspace!"), !c.shown);
    }
}

TEST(OpenGLPlayer, OverWideFrameWarnsOnceAndStillDraws) {
    LogCapture log;
    PlayerOnView p(32, 8);
    ASSERT_TRUE(p.player);
    // The limit is below the width of 32 but above the height of 8, so the width alone exceeds it.
    p.player->setMaxTextureSize(16);
    const std::vector<uint8_t> red = solidPixels(32, 8, {0, 0, 255, 255});
    // The second pass goes through the same player, which must draw again without repeating the
    // warning.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(p.show(red, 32, 8), solidPixels(32, 8, kRed));
    int warnings = 0;
    for (const std::string& m : log.messages())
        if (m.find("The maximum video resolution") != std::string::npos) {
            ++warnings;
            EXPECT_NE(m.find("Maximum frame Width and/or Height dimension: 16\nWidth or Height of the exceeding "
                             "attempt: 32"),
                      std::string::npos)
                << m;
        }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(p.player->sizeWarningShown());
}

TEST(OpenGLPlayer, FitSizeAndViewToImage) {
    PlayerOnView square(1000, 1000);
    ASSERT_TRUE(square.player);
    int width = 0, height = 0;
    EXPECT_TRUE(square.player->fitSize(1280, 720, &width, &height));
    EXPECT_EQ(width, 1000);
    // 1000 / 1280 * 720 is 562.5, which rounds up to 563.
    EXPECT_EQ(height, 563);
    EXPECT_FALSE(square.player->fitSize(0, 720, &width, &height));
    EXPECT_FALSE(square.player->fitSize(1280, 720, nullptr, &height));

    PlayerOnView wide(1920, 1080);
    ASSERT_TRUE(wide.player);
    struct Case {
        double x, y, u, v;
    };
    // 720 x 720 shows as 1080 x 1080 from x = 420 to 1500.
    for (const Case& c : {Case{960, 540, 0.5, 0.5}, Case{420, 0, 0, 0}, Case{1500, 1080, 1, 1},
                          Case{0, 540, -420.0 / 1080, 0.5}}) {
        // Starting values that no case expects, so a result left unwritten fails the comparison.
        double u = -9, v = -9;
        // Results are fractions of the shown picture and are not clamped: x = 0 lies 420 pixels
        // left of a 1080-wide picture, giving u = -420 / 1080.
        ASSERT_TRUE(wide.player->viewToImage(c.x, c.y, 720, 720, 1.0, &u, &v));
        EXPECT_DOUBLE_EQ(u, c.u) << c.x;
        EXPECT_DOUBLE_EQ(v, c.v) << c.y;
    }
    // The width is divided by the squeeze: 720 x 720 at 0.5 is 1440 x 720
    // units, shown as 1920 x 960.
    double u = 0, v = 0;
    // The fit is limited by the width, 1920 / 1440, so the bars above and below are (1080 - 960) /
    // 2 = 60 rows and (0, 60) is the picture's corner.
    ASSERT_TRUE(wide.player->viewToImage(0, 60, 720, 720, 0.5, &u, &v));
    EXPECT_DOUBLE_EQ(u, 0);
    EXPECT_DOUBLE_EQ(v, 0);
    EXPECT_FALSE(wide.player->viewToImage(0, 0, 720, 720, 0.0, &u, &v));
    EXPECT_FALSE(wide.player->viewToImage(0, 0, 0, 720, 1.0, &u, &v));
    EXPECT_FALSE(wide.player->viewToImage(0, 0, 720, 720, 1.0, nullptr, &v));
}

// A timer service the test fires by hand.
class FiredTimers : public OpenGLPlayerTimerService {
public:
    uint32_t startPeriodic(unsigned periodMs, Callback callback, void* user) override {
        period = periodMs;
        m_callback = callback;
        m_user = user;
        // Ids count up from 1, so started is also the id of the newest timer.
        return ++started;
    }
    void kill(uint32_t id) override {
        killed.push_back(id);
        // Dropping the callback, whichever id is given, makes a later fire do nothing.
        m_callback = nullptr;
    }
    void fire() {
        if (m_callback) m_callback(m_user);
    }
    unsigned period = 0;
    uint32_t started = 0;
    std::vector<uint32_t> killed;

private:
    Callback m_callback = nullptr;
    void* m_user = nullptr;
};

TEST(OpenGLPlayer, FrameClockCountsTicksAndWakesWaiters) {
    // Declared outside the inner scope because the player's destructor still calls kill on it, and
    // the list of kills is read afterwards.
    FiredTimers timers;
    {
        PlayerOnView p(8, 8);
        ASSERT_TRUE(p.player);
        p.player->setTimerService(&timers);
        // The period is 1000 / fps rounded to the nearest millisecond: 33.3 gives 33, 41.7 gives
        // 42 and 16.7 gives 17.
        for (auto c : {std::pair<double, unsigned>{30, 33}, {24, 42}, {60, 17}}) {
            ASSERT_TRUE(p.player->startFrameClock(c.first));
            EXPECT_EQ(timers.period, c.second) << c.first << " fps";
        }
        EXPECT_EQ(timers.killed.size(), 2u) << "each start stops the running clock";
        EXPECT_FALSE(p.player->startFrameClock(0));

        ASSERT_TRUE(p.player->startFrameClock(30));
        for (int i = 0; i < 3; ++i) timers.fire();
        // Returns at once, since the ticks fired above have already set the event.
        EXPECT_TRUE(p.player->waitFrameTick());
        int count = -1;
        EXPECT_TRUE(p.player->takeTickCount(&count));
        EXPECT_EQ(count, 3);
        // Taking the count resets it, so a second take succeeds with 0.
        EXPECT_TRUE(p.player->takeTickCount(&count));
        EXPECT_EQ(count, 0);

        // The waiter blocks until stopFrameClock sets the frame event.
        std::atomic<bool> woke{false};
        std::thread waiter([&] {
            p.player->waitFrameTick();
            woke = true;
        });
        // The thread may reach its wait before or after this call, so the event has to stay set
        // for a late waiter or join would hang.
        EXPECT_TRUE(p.player->stopFrameClock());
        waiter.join();
        EXPECT_TRUE(woke);
        EXPECT_EQ(p.player->frameClockTimer(), 0u);
        // Left running on purpose, so that leaving the scope exercises the destructor.
        ASSERT_TRUE(p.player->startFrameClock(25));
    }
    // The destructor stops a running clock.
    EXPECT_EQ(timers.killed.back(), timers.started);

    // The real timer wakes the waiter and counts what passed.
    PlayerOnView p(8, 8);
    ASSERT_TRUE(p.player);
    ASSERT_TRUE(p.player->startFrameClock(500));
    int total = 0;
    // Several ticks can pass during one wake, so the counts are summed and the wakes are not
    // counted.
    while (total < 10) {
        p.player->waitFrameTick();
        int count = 0;
        p.player->takeTickCount(&count);
        total += count;
    }
    EXPECT_TRUE(p.player->stopFrameClock());
}

}  // namespace
