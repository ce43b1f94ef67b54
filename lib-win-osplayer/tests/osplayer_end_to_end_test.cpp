// The OS player's whole road on a real X server (Xvfb): the host's window
// shows the plug-in for a cloud video; its page asks the media service for
// the video's address, which the media service's cloud sync gets from the
// loopback cloud (HTTPS with a throw-away CA, named by the cloud
// configuration); the session plays it into the video widget to the end.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/mediaservice/media_service_process.h"
#include "app-desktop/mediaservice/sync/sync_client.h"
#include "cloudsdk/kxsdk.h"
#include "lib-win-osplayer/app_web_view.h"
#include "lib-win-osplayer/app_widget.h"
#include "loopback_cloud_video.h"
#include "osplayer_fixtures.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"
#include "testsupport/xvfb/xvfb_application.h"
#include "page_host.h"
#include "qt_fixture.h"

namespace {

namespace kxm = KXMessageBus;

class OSPlayerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        if (!osptest::ready()) GTEST_SKIP() << "GStreamer or ffmpeg missing";
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "python3 or openssl missing";
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_cloud.running()) << m_cloud.error();
        newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
        newUserSettings()->SetValueForKey("LoopMediaPlayback", false);
    }
    void TearDown() override {
        m_host.reset();
        if (m_media) m_media->shutdown();
        if (m_bus) m_bus->disconnect();
        m_sync.reset();
        m_media.reset();
        m_bus.reset();
        kxsdk_morvane_set_default_ca_bundle(nullptr);
        unsetenv("KAVEX_CLOUD_CONFIG");
    }

    // The media service with its cloud sync, as its process runs them, signed in to the loopback cloud.
    void startMediaService() {
        // The sync's SDK handles trust the loopback cloud's CA, as the installed configuration would make them.
        kxsdk_morvane_set_default_ca_bundle(m_cloud.caFile().c_str());
        m_bus = std::make_unique<KXMsgBus>("media", "127.0.0.1", m_broker.port());
        MediaServiceOptions options;
        options.databasePath = m_dir.file("media.db");
        options.cacheFolder = m_dir.file("cache");
        m_media = std::make_unique<MediaServiceMsgBusClient>(m_bus.get(), std::move(options));
        m_sync = std::make_unique<SyncServiceMsgBusClient>(m_bus.get());
        ASSERT_EQ(0, m_bus->connect());
        // The media library's request, which lets the sync take the local media after sign-in.
        kztest::MqttObserver identity(m_broker.port(), {"kavex/media/command/mediainfo"});
        ASSERT_TRUE(identity.ok());
        kxm::MediaService::KXMsgMediaRequest library;
        library.setRequestid(SyncServiceMsgBusClient::kMediaModelRequestId);
        library.filter().setFilterID(SyncServiceMsgBusClient::kMediaModelRequestId);
        ASSERT_TRUE(kztest::eventually([&] {
            identity.publish(library.getDefaultTopic(), library.serialize());
            return !identity.waitFor([](const auto& all) { return !all.empty(); }, 1000).empty();
        }, 30000)) << "the media service answers the library";
        kxm::Authentication::KXMsgAuthenticationResp status;
        ASSERT_TRUE(synctest::signedInStatus(m_cloud.url(), &status));
        ASSERT_TRUE(identity.publish(status.getDefaultTopic(), status.serialize()));
        ASSERT_TRUE(kztest::eventually([&] { return m_sync->service()->tableSnapshot().count("ZE2E") == 1; }, 30000))
            << "the sync signed in and listed the cloud";
    }

    // The host's window with the OS player module, its bus on the test broker; the cloud
    // configuration names the loopback cloud's CA.
    void startHost() {
        const std::string config = m_dir.file("com.kavex.cloudsdk.json");
        ASSERT_TRUE(kztest::writeFile(config, R"({"environments": {"production": {"api_base_url": ")" + m_cloud.url() +
                                                  R"(", "client_id": "cid", "client_secret": "csecret"}}, "ca_file": ")" +
                                                  m_cloud.caFile() + "\"}"));
        setenv("KAVEX_CLOUD_CONFIG", config.c_str(), 1);
        m_host = hosttest::makePageHost(m_programs, m_settings, m_broker.port(),
                                        {{"KavexOSPlayerPlugin", OSPLAYER_PLUGIN}});
        m_plugin = m_host->getPlugin("KavexOSPlayerPlugin");
        ASSERT_NE(m_plugin, nullptr);
        m_view = qobject_cast<QWebView*>(m_plugin->getWidget());
        ASSERT_NE(m_view, nullptr);
        m_host->resize(1000, 700);
        m_host->move(0, 0);
        m_host->show();
    }
    QVariant eval(const QString& script) { return m_view->page()->mainFrame()->evaluateJavaScript(script); }

    kztest::TempDir m_dir, m_programs, m_settings;
    kztest::MosquittoBroker m_broker;
    kztest::HttpsFake m_cloud;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<MediaServiceMsgBusClient> m_media;
    std::unique_ptr<SyncServiceMsgBusClient> m_sync;
    std::unique_ptr<KavexHostImpl> m_host;
    KavexPlugin* m_plugin = nullptr;
    QWebView* m_view = nullptr;
};

TEST_F(OSPlayerEndToEnd, ACloudVideoPlaysFromTheAddressTheCloudSyncGaveToTheEnd) {
    const std::string clip = m_dir.file("served.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 3.0, 320, 240, 30, true));
    // The cloud knows one video, zemi ZE2E, whose download address is that file on the same server.
    synctest::routeOneCloudVideo(m_cloud, clip, 320, 240);
    ASSERT_NO_FATAL_FAILURE(startMediaService());
    kztest::MqttObserver answers(m_broker.port(), {"kavex/sync/command/downloadurl"});
    ASSERT_TRUE(answers.ok());
    ASSERT_NO_FATAL_FAILURE(startHost());

    // As the player hands a cloud video over.
    const QString record = QString::fromStdString(R"({"zemi": "ZE2E", "type": "video", "subtype": "video", "file_path": ")" +
                                                   m_cloud.url("/stream/M7") +
                                                   R"(", "duration": 3, "width": 320, "height": 240})");
    ASSERT_EQ(0, m_host->showPluginWidget("KavexOSPlayerPlugin",
                                          "{\"zemi\": \"ZE2E\", \"current_context_zemis\": [\"ZE2E\"], "
                                          "\"current_context_metadata\": [" + record + "], \"autoplay\": true}",
                                          false));
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("!!(window.KavexApp && KavexApp.controller && KavexApp.controller.models.player)").toBool();
    }, 60000)) << "the page started";
    eval("window.kzHeads = []; window.kzEnded = 0;"
         "KavexApp.subscribe('modelSetPlayhead', function (d) { kzHeads.push(d.position); });"
         "KavexOSPlayer.onOSPlayerVideoEnded.connect(function () { kzEnded++; });");

    // The media service's answer: an https address of the loopback cloud, which the page opened.
    ASSERT_TRUE(hosttest::processUntil([&] { return !answers.messages().empty(); }, 30000));
    const std::string answer = answers.messages().front().bytes;
    EXPECT_NE(answer.find(m_cloud.url("/f/0")), std::string::npos) << answer;
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("KavexApp.controller.models.player.opened").toBool();
    }, 60000)) << "the first buffering ended";
    EXPECT_EQ(eval("KavexApp.controller.models.player.source.file_path").toString().toStdString(), m_cloud.url("/f/0"));
    auto* shell = m_view->inherits("AppWebView") ? static_cast<AppWebView*>(m_view) : nullptr;
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(shell->videoWidget(), nullptr);
    EXPECT_TRUE(shell->videoWidget()->carrier()->isVisible()) << "the page showed the video widget";
    // Over the page's video area: the page's full width, between its top bar and its control bar.
    const QRect placed = shell->videoWidget()->carrier()->geometry();
    EXPECT_EQ(placed.width(), m_view->width());
    EXPECT_GT(placed.top(), m_view->mapTo(m_host.get(), QPoint(0, 0)).y());
    EXPECT_GT(placed.height(), m_view->height() / 2);
    EXPECT_LT(placed.bottom(), m_view->mapTo(m_host.get(), QPoint(0, m_view->height())).y());

    // Autoplay: the play head advances, and the end comes.
    EXPECT_TRUE(hosttest::processUntil([&] { return eval("Math.max.apply(null, [0].concat(kzHeads))").toDouble() > 0.3; },
                                       60000))
        << eval("JSON.stringify(kzHeads)").toString().toStdString();
    EXPECT_TRUE(hosttest::processUntil([&] { return eval("kzEnded").toInt() == 1; }, 60000));
    EXPECT_FALSE(eval("document.getElementById('osplayer-play').classList.contains('playing')").toBool())
        << "paused at the end without the loop setting";
    bool read = false;
    for (const auto& r : m_cloud.requests())
        read |= r.target() == "/f/0";
    EXPECT_TRUE(read) << "the session read the file from the cloud";
}

// The real page in the host's web view: a medium the context does not hold is refused.
TEST_F(OSPlayerEndToEnd, AMediumMissingFromTheContextAlertsAndAsksForNothing) {
    kztest::MqttObserver asks(m_broker.port(), {"kavex/sync/command/getdownloadurl"});
    ASSERT_TRUE(asks.ok());
    hosttest::captureQtMessages();
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_EQ(0, m_host->showPluginWidget("KavexOSPlayerPlugin",
                                          "{\"zemi\": \"missing\", \"current_context_zemis\": [\"other\"], "
                                          "\"current_context_metadata\": [{\"zemi\": \"other\", \"type\": \"video\"}]}",
                                          false));
    const bool alerted = hosttest::processUntil(
        [] { return !hosttest::capturedMessages().filter("PAGE ALERT: ERROR! zemi not in context").isEmpty(); }, 60000);
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(alerted) << hosttest::capturedMessages().join("\n").toStdString();
    EXPECT_EQ(eval("KavexApp.controller.models.player.source").toString(), "");
    EXPECT_TRUE(asks.messages().empty()) << "no address was asked for";
}

}  // namespace
