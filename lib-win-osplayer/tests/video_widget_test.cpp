// The OS player module's video widget on a real X server (Xvfb), its view in
// a host-like window with a menu bar: where the page places it, full screen,
// the host's hiding, and a clip's picture drawn into it by the real session.
// Cross-checked with xwininfo and import.
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>

#include <gst/gst.h>


#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"
#include "osplayer_fixtures.h"
#include "osplayer_plugin_fixture.h"
#include "testsupport/xvfb/x_window.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace {

using kztest::XWindow;
using kztest::xwininfo;

// Holds the plug-in's view in a real main window and compares what the X server reports about the
// video window with what the page asked for. Tests call start() first, then act through the page's
// script objects.
class OSPlayerVideoOnX11 : public ::testing::Test, public osptest::PluginFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        for (const char* tool : {"xwininfo", "import"})
            if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " is missing";
        if (!osptest::ready()) GTEST_SKIP() << "GStreamer or ffmpeg missing";
        ASSERT_TRUE(brokerRunning());
    }
    // The plug-in goes first, while its view still exists: setCentralWidget gave the view to the
    // window, which deletes it when it is destroyed.
    void TearDown() override {
        unload();
        m_window.reset();
    }
    // The plug-in's view in a main window with a menu bar at the screen's corner, its page shown.
    void start(bool fakeSinks) {
        // A failed assertion returns only from start(), so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(load(), nullptr);
        // The recording sinks let a test read the picture's size; without them the session draws
        // into the window. They are set before the page opens a medium.
        if (fakeSinks) {
            OSPlayerOptions options;
            m_sinks.addTo(options);
            shell()->setPlayerOptions(options);
        }
        m_window = std::make_unique<QMainWindow>();
        m_window->menuBar()->addMenu("File");
        m_window->setCentralWidget(m_plugin->getWidget());
        m_window->resize(1000, 700);
        m_window->move(0, 0);
        m_window->show();
        // Asks the X server rather than Qt, since a widget can count as visible in Qt before its
        // window is mapped.
        ASSERT_TRUE(hosttest::processUntil([&] { return xwininfo(m_window->winId()).mapState == "IsViewable"; }));
        ASSERT_TRUE(showPage());
        // Measured once the window is shown, because the height depends on style and font.
        // Expected window positions add it to the page's y.
        m_menuBar = m_window->menuWidget()->height();
        ASSERT_GT(m_menuBar, 0);
        ASSERT_NE(0u, video()->nativeHandle());
        QObject::connect(shell()->osPlayer(), &KavexSimpleMFQtPlayer::onOSPlayerSourceLoaded, &m_context,
                         [this] { ++m_loaded; });
    }
    AppWidget* video() { return shell()->videoWidget(); }
    // Polls, because moves and mapping reach the X server with a delay. The last window seen is
    // kept for the failure message.
    bool carrierIs(const XWindow& wanted) {
        XWindow seen;
        const bool met = hosttest::processUntil([&] { return (seen = xwininfo(video()->nativeHandle())) == wanted; });
        if (!met) ADD_FAILURE() << "the window is " << seen << ", not " << wanted;
        return met;
    }
    bool open(const std::string& path) {
        // Taken before the call, so a load that completes while the script still runs is counted
        // too.
        const int before = m_loaded;
        if (eval(QString("KavexOSPlayer.OpenUrl('%1')").arg(QString::fromStdString(path))).toInt() != 0) return false;
        return hosttest::processUntil([&] { return m_loaded > before; }, 60000);
    }

    std::unique_ptr<QMainWindow> m_window;
    osptest::SinkSet m_sinks;
    // Receiver for the connection made in start(); destroying it disconnects the lambda that
    // captures this fixture.
    QObject m_context;
    int m_loaded = 0;
    int m_menuBar = 0;
};

TEST_F(OSPlayerVideoOnX11, ThePageRectangleLiesUnderTheMenuBarAndFullScreenKeepsItWhileThePictureResizes) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(open(osptest::clips().plain));
    // Fractions are cut off, not rounded: 12.6 gives 12 and 320.9 gives 320.
    EXPECT_TRUE(eval("KavexHandleVideo.setWindowPos(12.6, 0, 320.9, 180)").toBool());
    eval("KavexHandleVideo.setVisible(true)");
    EXPECT_TRUE(carrierIs({12, m_menuBar, 320, 180, "IsViewable"})) << "y 0 lies right under the menu bar";
    EXPECT_EQ(osptest::renderSize(m_sinks.video()), std::make_pair(320, 180));

    ASSERT_TRUE(eval("KavexOSPlayerPlugin.toggleFullScreenPlayer(); KavexOSPlayerPlugin.isFullScreenPlayer()").toBool());
    // Full screen starts at the window's top left corner, so its height is the view's plus that of
    // the menu bar it covers.
    const XWindow full{0, 0, m_plugin->getWidget()->width(), m_plugin->getWidget()->height() + m_menuBar, "IsViewable"};
    EXPECT_TRUE(carrierIs(full)) << "the view and the menu bar";
    eval("KavexHandleVideo.setWindowPos(100, 50, 200, 100)");
    EXPECT_TRUE(carrierIs(full)) << "the rectangle stays";
    EXPECT_EQ(osptest::renderSize(m_sinks.video()), std::make_pair(200, 100)) << "the picture follows the page";
    eval("KavexOSPlayerPlugin.toggleFullScreenPlayer()");
    // The rectangle given during full screen was remembered for the window and takes effect on
    // leaving it.
    EXPECT_TRUE(carrierIs({100, 50 + m_menuBar, 200, 100, "IsViewable"}));
}

TEST_F(OSPlayerVideoOnX11, AWidgetTheHostHidWaitsForThePageAfterTheNextShow) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    eval("KavexHandleVideo.setWindowPos(0, 0, 160, 90); KavexHandleVideo.setVisible(true)");
    ASSERT_TRUE(carrierIs({0, m_menuBar, 160, 90, "IsViewable"}));
    eval("KavexHandleVideo.setVisible(false)");
    // Hiding unmaps the window and keeps its place and size, so the next show needs no new
    // rectangle.
    EXPECT_TRUE(carrierIs({0, m_menuBar, 160, 90, "IsUnMapped"}));

    // The host hides the plug-in, as when another is shown.
    m_plugin->hidePlugin();
    m_plugin->getWidget()->hide();
    eval("KavexHandleVideo.setVisible(true)");
    // Lets a wrongly accepted show take effect first: the check below returns as soon as the state
    // matches, and the window is unmapped already.
    QCoreApplication::processEvents();
    EXPECT_TRUE(carrierIs({0, m_menuBar, 160, 90, "IsUnMapped"})) << "the host's hiding wins";
    m_plugin->showPlugin("{}");
    m_plugin->getWidget()->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(carrierIs({0, m_menuBar, 160, 90, "IsUnMapped"})) << "showing again waits for the page";
    // The request made while the host had the plug-in hidden is not kept, so the page has to ask
    // again.
    eval("KavexHandleVideo.setVisible(true)");
    EXPECT_TRUE(carrierIs({0, m_menuBar, 160, 90, "IsViewable"}));
}

TEST_F(OSPlayerVideoOnX11, ARedClipDrawsRedIntoTheWidget) {
    kztest::TempDir dir;
    const std::string clip = dir.file("red.mp4");
    // Two seconds of plain red at 320x240, the size of the rectangle used below, so the picture
    // can fill the window without borders.
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=red:s=320x240:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                                     "-pix_fmt", "yuv420p", clip})
                     .exitCode);
    ASSERT_NO_FATAL_FAILURE(start(false));
    // As the page does it: hidden while the medium opens, shown once it has its first frame.
    eval("KavexHandleVideo.setWindowPos(40, 30, 320, 240); KavexHandleVideo.setVisible(false)");
    ASSERT_TRUE(carrierIs({40, 30 + m_menuBar, 320, 240, "IsUnMapped"}));
    ASSERT_TRUE(open(clip)) << "the first frame is taken without playing";
    eval("KavexHandleVideo.setVisible(true)");
    ASSERT_TRUE(carrierIs({40, 30 + m_menuBar, 320, 240, "IsViewable"}));

    const std::string shot = dir.file("shot.png");
    const std::string window = std::to_string(video()->nativeHandle());
    // Start values that cannot pass, so a run that never gets a picture prints a mean that is
    // clearly not red.
    double red = 0, green = 1, blue = 1;
    // The sink draws on its own thread; the server shows it once it has read the picture.
    EXPECT_TRUE(hosttest::processUntil([&] {
        if (kztest::xvfbCommand({"import", "-window", window, shot}).exitCode != 0) return false;
        const QImage image = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        // A capture that cannot be read counts as not ready yet and is tried again.
        if (image.isNull()) return false;
        double r = 0, g = 0, b = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                r += qRed(p), g += qGreen(p), b += qBlue(p);
            }
        // Scales the sums to a mean from 0 to 1: at 320x240 the divisor is 255 * 76800 = 19584000,
        // which a fully red picture's red sum equals.
        const double n = 255.0 * image.width() * image.height();
        red = r / n, green = g / n, blue = b / n;
        // The margins allow for colour shifts from lossy YUV encoding. As the mean covers the
        // whole window, a black area of more than 15 percent would fail as well.
        return red > 0.85 && green < 0.15 && blue < 0.15;
    }, 60000)) << "mean colour " << red << " " << green << " " << blue;
}

}  // namespace
