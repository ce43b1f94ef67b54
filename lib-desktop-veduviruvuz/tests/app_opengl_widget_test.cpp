// The engine's native OpenGL output window on a real X server (Xvfb with
// Mesa's software renderer): the engine draws a clip's frame into it through
// the visualizer bridge, the page places, shows and hides it, and the
// engine's GL lock is never left held. Cross-checked with xwininfo, import
// and ffmpeg.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QX11Info>

#include <thread>
#include <vector>

#include "engine/gil/gil_opengl.h"
#include "engine/import/gl_context.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "player_fixtures.h"
#include "served_view_fixture.h"
#include "testsupport/xvfb/x_window.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace outputwindowtest {

using playertest::processUntil;

// The host's shared context as the host makes it on X11, published to the
// engine before the engine's context exists (once per process).
gil_context* hostSharedContext() {
    // The initializer runs once per process and its result is kept, even a null one, so after a
    // failure each later test stops at the same assertion in SetUp. The run mode has to be set
    // before the engine is started at the end.
    static gil_context* shared = [] {
        setenv("KAVEX_GIL_RUNMODE", "gpu", 1);
        gil_context* c = gil_opengl_create_shared_context_on_display(QX11Info::display());
        if (c) publishPluginGLContext(gil_opengl_get_context(c), gil_opengl_get_display(c));
        playertest::engineReady();
        return c;
    }();
    return shared;
}

using XWindowInfo = kztest::XWindow;
using kztest::xwininfo;

// Gives each test a mapped host window with an output widget on it. The shared context outlives
// the fixture; the widget is declared after the host, so it is destroyed before the window it sits
// on.
class OutputWindowOnX11 : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A missing X server or tool skips the test, while a missing shared context fails it. A
        // skip in SetUp also keeps the test body from running.
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        for (const char* tool : {"ffmpeg", "xwininfo", "import"})
            if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " is missing";
        shared = hostSharedContext();
        ASSERT_NE(nullptr, shared) << "the host's shared context on Qt's X11 display";
        host = std::make_unique<outputtest::HostWindow>(1000, 700);
        host->window.move(0, 0);
        host->window.show();
        // Mapping happens in the server some time after show(). The host has to be viewable first,
        // because a child window is not reported as viewable while its parent is unmapped.
        ASSERT_TRUE(processUntil([&] { return xwininfo(host->window.winId()).mapState == "IsViewable"; }));
        // The page counts y from below the menu bar, X from the top of the window, so expected
        // positions add this height.
        menuBar = host->window.menuWidget()->height();
        widget = std::make_unique<AppOpenGLWidget>(&host->window, shared);
        widget->setServedWidget(host->view);
        // Asking for winId makes Qt create the native window if there is none yet; carrierInfo
        // needs that id.
        ASSERT_NE(0u, uintptr_t(widget->carrier()->winId()));
        ASSERT_TRUE(widget->getTouchMediator() && widget->getTouchMediator()->inherits("AppTouchMediator"));
    }
    XWindowInfo carrierInfo() { return xwininfo(uintptr_t(widget->carrier()->winId())); }
    // Asks the server rather than Qt, and polls because the change arrives there later.
    bool carrierMapped(bool mapped) {
        return processUntil([&] { return carrierInfo().mapState == (mapped ? "IsViewable" : "IsUnMapped"); });
    }

    gil_context* shared = nullptr;
    std::unique_ptr<outputtest::HostWindow> host;
    std::unique_ptr<AppOpenGLWidget> widget;
    int menuBar = 0;
};

TEST_F(OutputWindowOnX11, BeforeTheFirstMakeCurrentNothingDrawsAndVisibilityIsOnlyStored) {
    EXPECT_FALSE(widget->hasNativeContext());
    // In these calls 0 means success and 1 means failure.
    EXPECT_EQ(1, widget->swapBuffers());
    EXPECT_EQ(1, widget->doneCurrent());
    widget->setVisible(false);
    widget->setHidden(true);
    EXPECT_TRUE(widget->carrier()->isVisible()) << "without a context the page's wish is only stored";
    // Takes back setHidden(true) but not setVisible(false). That remaining wish is what the first
    // make current applies, so the carrier is expected to be unmapped further down.
    widget->setHidden(false);

    // The first make current makes the context and applies the stored wish.
    ASSERT_EQ(0, widget->makeCurrent());
    EXPECT_TRUE(widget->hasNativeContext());
    EXPECT_EQ(0, widget->swapBuffers()) << "nested inside make current";
    EXPECT_EQ(0, widget->doneCurrent());
    // One make current was answered by one done current, so a second has nothing to undo.
    EXPECT_EQ(1, widget->doneCurrent()) << "nothing left to release";
    EXPECT_TRUE(carrierMapped(false));
    widget->setVisible(true);
    EXPECT_TRUE(carrierMapped(true));
}

TEST_F(OutputWindowOnX11, TheEngineDrawsTheClipsFrameIntoTheWindow) {
    kztest::TempDir dir;
    // 1440x720 is exactly twice the 720x360 output, so the frame fills it without bars and
    // ffmpeg's plain halving can serve as the reference.
    const playertest::Clip clip = playertest::makeClip(dir.file("clip.mp4"), "1440x720", 0.5, false);
    ASSERT_TRUE(clip.made);
    const std::string reference = dir.file("reference.png");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", clip.path, "-frames:v", "1", "-vf",
                                     "scale=720:360", reference})
                     .exitCode);

    playertest::Page page;
    KavexEditQtVisualizer visualizer(page.frame(), widget->platformContext());
    KavexEditQtPlayer player(page.frame());
    ASSERT_TRUE(page.load());
    // Position and visibility are set before initialize, at a time when there is no output yet;
    // the checks on the placed window show that both were kept.
    page.js("KavexEditVisualizer.setPosition(40, 30, 720, 360); KavexEditVisualizer.setVisible(true);"
            "KavexEditVisualizer.initialize();");
    ASSERT_NE(nullptr, visualizer.videoOutput());
    EXPECT_TRUE(widget->hasNativeContext()) << "the output made its context current once";
    ASSERT_EQ(0, player.AddVisualizer(&visualizer));
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(playertest::document(clip.path)), false, 2, 1));
    ASSERT_EQ(std::make_pair(1440u, 720u), playertest::frameSize(player.mainPlayList()));
    ASSERT_EQ(0, player.RefreshVideo());

    const XWindowInfo placed = carrierInfo();
    EXPECT_EQ(40, placed.x);
    EXPECT_EQ(30 + menuBar, placed.y) << "below the host's menu bar";
    EXPECT_EQ(720, placed.width);
    EXPECT_EQ(360, placed.height);
    EXPECT_EQ("IsViewable", placed.mapState);

    const std::string shot = dir.file("shot.png");
    const std::string window = std::to_string(uintptr_t(widget->carrier()->winId()));
    double psnr = 0;
    // The server shows the swapped frame once it has read the picture from the connection.
    EXPECT_TRUE(processUntil([&] {
        // A failed capture counts as not yet and is tried again.
        if (kztest::xvfbCommand({"import", "-window", window, shot}).exitCode != 0) return false;
        // Kept outside the lambda so that the failure message can show the last value measured.
        psnr = kztest::psnr(shot, reference);
        // A threshold rather than equality, since two different scalers do not agree on every
        // pixel.
        return psnr >= 30;
    })) << "PSNR " << psnr << " dB against ffmpeg's scaled frame";
    // Detached while the player and the visualizer both still exist.
    ASSERT_EQ(0, player.RemoveVisualizer(&visualizer));
}

TEST_F(OutputWindowOnX11, ThePagePlacesTheWindowAndFullScreenCoversTheView) {
    widget->setGeometry(12, 0, 320, 180);
    // setGeometry raises this flag and the next make current clears it, which is how the engine
    // learns of a new size.
    EXPECT_TRUE(widget->geometryChanged());
    ASSERT_EQ(0, widget->makeCurrent());
    EXPECT_FALSE(widget->geometryChanged()) << "the engine has seen the new size";
    int w = 0, h = 0;
    EXPECT_TRUE(widget->getSize(&w, &h));
    EXPECT_EQ(320, w);
    EXPECT_EQ(180, h);
    ASSERT_EQ(0, widget->doneCurrent());
    // All four values come from one query, so a window that has moved but not yet been resized
    // does not pass.
    auto placedAt = [&](int x, int y, int width, int height) {
        return processUntil([&] {
            const XWindowInfo i = carrierInfo();
            return i.x == x && i.y == y && i.width == width && i.height == height;
        });
    };
    EXPECT_TRUE(placedAt(12, menuBar, 320, 180)) << "y 0 lies right under the menu bar";

    // Read before the switch, as earlier steps may already have caused refreshes.
    const int refreshes = host->view->refreshes;
    widget->setFullScreen(true);
    EXPECT_TRUE(widget->isFullScreen());
    EXPECT_GT(host->view->refreshes, refreshes) << "the plug-in redraws its output";
    // Full screen also covers the menu bar, so it starts at y 0 and is higher than the view by the
    // bar's height.
    const int fullWidth = host->view->width(), fullHeight = host->view->height() + menuBar;
    EXPECT_TRUE(placedAt(0, 0, fullWidth, fullHeight));
    // Stored while full screen lasts: getSize still answers the full width, and 200x100 at y 50
    // below the menu bar takes effect after full screen ends.
    widget->setGeometry(100, 50, 200, 100);
    EXPECT_TRUE(widget->getSize(&w, &h));
    EXPECT_EQ(fullWidth, w) << "a position set in full screen waits";
    widget->setFullScreen(false);
    EXPECT_TRUE(placedAt(100, 50 + menuBar, 200, 100));
}

TEST_F(OutputWindowOnX11, HidingUnmapsAtOnceAndShowingWaitsForTheEngineOrThePage) {
    // Creates the context, since without one the show and hide calls are only stored.
    ASSERT_EQ(0, widget->makeCurrent());
    ASSERT_EQ(0, widget->doneCurrent());
    ASSERT_TRUE(carrierMapped(true));

    widget->setHidden(true);
    // Checked before any events are processed: hiding takes effect within the call itself.
    EXPECT_FALSE(widget->carrier()->isVisible());
    EXPECT_TRUE(carrierMapped(false));
    widget->setHidden(false);
    // Gives a queued show the chance to run, so a carrier that is still hidden proves that none
    // was posted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget->carrier()->isVisible()) << "showing again waits";

    // The engine's render thread makes the context current: the carrier comes back on the GUI thread.
    std::thread render([&] {
        // Done current is called only after a success, so the pair stays balanced and this thread
        // ends without the engine's lock.
        if (widget->makeCurrent() == 0) widget->doneCurrent();
    });
    // The GUI thread is blocked here, so make current must not wait for it, or both would hang.
    // The show itself runs later, while carrierMapped processes events.
    render.join();
    EXPECT_TRUE(carrierMapped(true));

    // The second way back: hidden again, then shown by the page with no make current in between.
    widget->setHidden(true);
    EXPECT_TRUE(carrierMapped(false));
    widget->setHidden(false);
    widget->setVisible(true);
    EXPECT_TRUE(carrierMapped(true)) << "or the page shows it";
}

TEST_F(OutputWindowOnX11, AFailedReleaseStillLeavesTheEnginesLock) {
    TRMediaPlayerGLContext* engine = TRMediaPlayerGLContext::getInstance();
    // Tries the lock from a thread that cannot be its holder, because a try on the holding thread
    // would not show whether others are shut out. The thread gives back what it took, and the join
    // makes its result visible here.
    auto lockFreeElsewhere = [engine] {
        bool free = false;
        std::thread other([&] {
            free = engine->tryLock();
            if (free) engine->unlock();
        });
        other.join();
        return free;
    };
    ASSERT_EQ(0, widget->makeCurrent());
    // Shows that the probe can report a held lock, which gives the later check its meaning.
    EXPECT_FALSE(lockFreeElsewhere()) << "held while current";
    // Something released the context behind the output's back: releasing fails.
    ASSERT_EQ(0, gil_opengl_context_make_current(nullptr));
    // The failure is reported, yet the lock has to be given up all the same; otherwise other
    // threads would wait for it for good.
    EXPECT_EQ(1, widget->doneCurrent());
    EXPECT_TRUE(lockFreeElsewhere()) << "the render thread and the GUI go on";
}

// Offscreen there is no X11 window: make current answers 1, and the lock,
// the page's placing and the rest go on.
TEST(OutputWindowOffscreen, MakeCurrentFailsAndEverythingElseGoesOn) {
    playertest::qtApp();
    // A process has one Qt application, so if an earlier test started it on X11 this test cannot
    // run offscreen and is skipped.
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "this process's application runs on " << QGuiApplication::platformName().toStdString();
    playertest::engineReady();
    outputtest::HostWindow host(640, 480);
    host.window.show();
    AppOpenGLWidget widget(&host.window, nullptr);
    widget.setServedWidget(host.view);
    EXPECT_EQ(1, widget.makeCurrent());
    EXPECT_EQ(1, widget.makeCurrent()) << "and again, without a second attempt's log";
    TRMediaPlayerGLContext* engine = TRMediaPlayerGLContext::getInstance();
    bool free = false;
    std::thread other([&] {
        // Runs after two failed attempts, so a lock kept by either of them would show.
        free = engine->tryLock();
        if (free) engine->unlock();
    });
    other.join();
    EXPECT_TRUE(free) << "a failed make current keeps no lock";
    EXPECT_EQ(1, widget.swapBuffers());
    EXPECT_EQ(1, widget.doneCurrent());
    widget.setGeometry(5, 6, 70, 80);
    // Placing works without a context and takes effect at once; y is 6 plus the menu bar's height.
    EXPECT_EQ(QRect(5, 6 + host.window.menuWidget()->height(), 70, 80), widget.carrier()->geometry());

    // The carrier hands its mouse to the page through the output.
    std::vector<int> pressed;
    QObject::connect(&widget, &KavexNativeOutput::mousePress,
                     [&](int x, int y, int button, int modifiers) { pressed = {x, y, button, modifiers}; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 9), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    // sendEvent delivers before it returns, so pressed is already filled when it is compared.
    QCoreApplication::sendEvent(widget.carrier(), &press);
    // The position arrives as 4, 9, relative to the carrier, although the carrier itself sits at x
    // 5 below the menu bar.
    EXPECT_EQ((std::vector<int>{4, 9, int(Qt::LeftButton), int(Qt::ShiftModifier)}), pressed);
    EXPECT_EQ(nullptr, widget.carrier()->paintEngine()) << "Qt must not paint over the player";

    KavexEditQtVisualizer visualizer(nullptr, widget.platformContext());
    // Make current fails here, so initialize is expected to leave the visualizer without an
    // output.
    visualizer.initialize();
    EXPECT_EQ(nullptr, visualizer.videoOutput()) << "an output that cannot draw is not made";
}

}  // namespace outputwindowtest
