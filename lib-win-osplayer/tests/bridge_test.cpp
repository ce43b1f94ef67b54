#include <QWebFrame>
#include <QWebPage>

#include <gst/gst.h>

#include <tuple>

#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"
#include "lib-win-osplayer/os_player_message_loop.h"
#include "osplayer_fixtures.h"
#include "qt_fixture.h"

namespace {

using Bridge = KavexSimpleMFQtPlayer;

// Generous: a sanitizer build on a busy machine plays many times slower.
bool until(const std::function<bool()>& pred, int timeoutMs = 60000) { return hosttest::processUntil(pred, timeoutMs); }

// The arguments of every emission of one signal, as delivered on the GUI thread.
template <typename... Args>
class Emissions {
public:
    template <typename Signal>
    Emissions(Bridge* bridge, Signal signal) {
        QObject::connect(bridge, signal, &m_context, [this](Args... args) { m_calls.push_back({args...}); });
    }
    int count() const { return int(m_calls.size()); }
    const std::vector<std::tuple<Args...>>& calls() const { return m_calls; }

private:
    QObject m_context;
    std::vector<std::tuple<Args...>> m_calls;
};

class OSPlayerBridge : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        if (!osptest::ready())
            GTEST_SKIP() << "GStreamer or ffmpeg missing";
        if (!osptest::server().running())
            GTEST_FAIL() << osptest::server().error();
        OSPlayerOptions options;
        options.caFile = osptest::server().caFile();
        m_sinks.addTo(options);
        m_bridge.setOptions(options);
    }
    void TearDown() override { m_bridge.Shutdown(); }

    int loops() {
        int running = 0;
        for (OSPlayerMessageLoop* loop : m_bridge.findChildren<OSPlayerMessageLoop*>())
            running += loop->isRunning();
        return running;
    }

    osptest::ProgramLog m_log;
    osptest::SinkSet m_sinks;
    Bridge m_bridge{nullptr};
};

TEST_F(OSPlayerBridge, CreatePlayerMakesOneThreadAndOneSessionUntilShutdown) {
    EXPECT_EQ(m_bridge.Play(), Bridge::kNoPlayer);
    EXPECT_FALSE(m_bridge.playerExist());
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    EXPECT_EQ(loops(), 1);
    int made = 0;
    for (const std::string& m : m_log.lines())
        made += m.find("OS Player created and initialized") != std::string::npos;
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(m_bridge.playerExist());

    EXPECT_EQ(m_bridge.Shutdown(), Bridge::kSuccess);
    EXPECT_EQ(m_bridge.Play(), Bridge::kNoPlayer);
    EXPECT_EQ(m_bridge.OpenUrl(QString::fromStdString(osptest::clips().plain)), Bridge::kNoPlayer);
    EXPECT_FALSE(m_bridge.playerExist());
    EXPECT_EQ(m_bridge.currentTime(), 0u);
    EXPECT_EQ(m_bridge.Shutdown(), Bridge::kNoPlayer);

    // A new session and thread; the old thread goes once the loop runs.
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    EXPECT_TRUE(m_bridge.playerExist());
    EXPECT_EQ(loops(), 1);
    Emissions<> loaded(&m_bridge, &Bridge::onOSPlayerSourceLoaded);
    ASSERT_EQ(m_bridge.OpenUrl(QString::fromStdString(osptest::clips().plain)), Bridge::kSuccess);
    EXPECT_TRUE(until([&] { return loaded.count() == 1; }));
}

TEST_F(OSPlayerBridge, PageCallsReachTheSession) {
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    Emissions<> loaded(&m_bridge, &Bridge::onOSPlayerSourceLoaded);
    Emissions<> timeChanged(&m_bridge, &Bridge::currentTimeChanged);
    Emissions<> volumeChanged(&m_bridge, &Bridge::volumeChanged);
    // A path alone: no autoplay, the first frame shown.
    ASSERT_EQ(m_bridge.OpenUrl(QString::fromStdString(osptest::clips().plain)), Bridge::kSuccess);
    ASSERT_TRUE(until([&] { return loaded.count() == 1; }));
    EXPECT_EQ(m_sinks.frames(), 1);
    EXPECT_EQ(m_bridge.Pause(), Bridge::kPlayerFailed);  // paused already

    m_bridge.setCurrentTime(12);
    EXPECT_EQ(timeChanged.count(), 1);
    EXPECT_EQ(m_bridge.currentTime(), 12u);
    EXPECT_TRUE(until([&] { return m_log.contains("SetPositionInternal to 120000000"); }));
    EXPECT_TRUE(until([&] { return m_bridge.currentTime() == 12u; }));

    m_bridge.setFullscreen(0.5f);
    EXPECT_EQ(m_bridge.fullscreen(), 1.0f);
    m_bridge.setFullscreen(0.0f);
    EXPECT_EQ(m_bridge.fullscreen(), 0.0f);

    m_bridge.setVolume(1.7f);
    EXPECT_EQ(m_bridge.volume(), 1.0f);
    EXPECT_TRUE(until([&] { return volumeChanged.count() > 0; }));

    EXPECT_EQ(m_bridge.ResizeVideo(70000, 200), Bridge::kSuccess);
    EXPECT_EQ(osptest::renderSize(m_sinks.video()), std::make_pair(65535, 200));
    EXPECT_EQ(m_bridge.Repaint(), Bridge::kSuccess);
    EXPECT_EQ(m_bridge.GetNormCachePos(), 0.0f);  // a local file keeps no cache

    ASSERT_EQ(m_bridge.Play(), Bridge::kSuccess);
    EXPECT_TRUE(until([&] { return m_bridge.currentTime() >= 13u; }));
    EXPECT_EQ(m_bridge.Stop(), Bridge::kSuccess);
    EXPECT_EQ(m_bridge.OpenUrl("ftp://127.0.0.1/plain.mp4"), Bridge::kPlayerFailed);

    // The session's lines in the program log, each with its level's prefix.
    const auto hasLine = [&](const std::string& prefix, const std::string& text) {
        for (const std::string& l : m_log.lines())
            if (l.find(prefix + "TRMediaPlayerMediaFoundation::") != std::string::npos &&
                l.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(hasLine("   [INFO]: ", "OpenURL called with Autoplay = 0, PlayFirstFrame = 1"));
    EXPECT_TRUE(hasLine("[WARNING]: ", "Pause called in a wrong state"));
    EXPECT_TRUE(hasLine("  [ERROR]: ", "CreateMediaSource failed"));
}

TEST_F(OSPlayerBridge, PageHearsBufferingAndTheEnd) {
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    Emissions<bool> buffering(&m_bridge, &Bridge::onOSPlayerBufferingStatus);
    Emissions<> ended(&m_bridge, &Bridge::onOSPlayerVideoEnded);
    Emissions<> loaded(&m_bridge, &Bridge::onOSPlayerSourceLoaded);
    ASSERT_EQ(m_bridge.OpenUrl(QString::fromStdString(osptest::server().url("/brief.mp4")), true), Bridge::kSuccess);
    ASSERT_TRUE(until([&] { return ended.count() == 1; }));
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_GE(buffering.count(), 2);
    EXPECT_TRUE(std::get<0>(buffering.calls().front()));
    EXPECT_FALSE(std::get<0>(buffering.calls().back()));
    EXPECT_TRUE(m_log.contains("   [INFO]: Buffering started"));
    EXPECT_TRUE(m_log.contains("   [INFO]: Buffering stoped"));
}

TEST_F(OSPlayerBridge, PageFindsTheBridgeAsKavexOSPlayer) {
    QWebPage page;
    Bridge onPage(page.mainFrame());
    page.mainFrame()->setHtml("<html><body></body></html>");
    EXPECT_TRUE(until([&] {
        return page.mainFrame()->evaluateJavaScript("typeof KavexOSPlayer").toString() == "object";
    }));
    QWebFrame* frame = page.mainFrame();
    EXPECT_EQ(frame->evaluateJavaScript("KavexOSPlayer.Play()").toInt(), Bridge::kNoPlayer);
    EXPECT_EQ(frame->evaluateJavaScript("KavexOSPlayer.playerExist").toBool(), false);
    EXPECT_EQ(frame->evaluateJavaScript("typeof KavexOSPlayer.OpenUrl").toString(), "function");
    EXPECT_EQ(frame->evaluateJavaScript("typeof KavexOSPlayer.CreatePlayer").toString(), "undefined");
    IFMediaPlayerMediaFoundationLogger* logger = qobject_cast<IFMediaPlayerMediaFoundationLogger*>(&onPage);
    EXPECT_EQ(logger, static_cast<IFMediaPlayerMediaFoundationLogger*>(&onPage));
}

TEST_F(OSPlayerBridge, HttpsOpensBesideAWebViewThatPlaysMedia) {
    // A page that asks about media makes the web view register its own HTTP
    // source, which loads on the GUI thread: the one the open waits on.
    QWebPage page;
    page.mainFrame()->setHtml("<html><body></body></html>");
    page.mainFrame()->evaluateJavaScript("document.createElement('video').canPlayType('video/mp4')");
    GstPluginFeature* webSource = gst_registry_lookup_feature(gst_registry_get(), "webkitwebsrc");
    if (!webSource)
        GTEST_SKIP() << "this web view registers no HTTP source";
    gst_object_unref(webSource);
    ASSERT_EQ(m_bridge.CreatePlayer(0), Bridge::kSuccess);
    Emissions<> loaded(&m_bridge, &Bridge::onOSPlayerSourceLoaded);
    ASSERT_EQ(m_bridge.OpenUrl(QString::fromStdString(osptest::server().url("/plain.mp4"))), Bridge::kSuccess);
    EXPECT_TRUE(until([&] { return loaded.count() == 1; }));
    EXPECT_EQ(m_sinks.frames(), 1);
}

}  // namespace
