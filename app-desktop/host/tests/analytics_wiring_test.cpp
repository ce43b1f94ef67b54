#include <QMenuBar>
#include <QTcpServer>

#include <atomic>
#include <filesystem>
#include <string>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/analytics.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the analytics service: answers its quit request.
class FakeAnalyticsService : public KXMsgBusClient {
public:
    explicit FakeAnalyticsService(KXMsgBus* bus) : KXMsgBusClient(bus, "analytics") {}
    ~FakeAnalyticsService() override { detach(); }
    void onConnect(int) override { subscribe("kavex/analytics/command/quit", 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        KXMessageBus::ZMR::KXMsgAnalyticsQuit quit;
        if (!message || !quit.deserialize(message->getPayload())) return;
        KXMessageBus::ZMR::KXMsgAnalyticsResponse answer;
        if (reply(&quit, &answer) == 0) ++answered;
    }
    std::atomic<int> answered{0};
};

int countEvents(const std::vector<kztest::ObservedMessage>& ms, const std::string& type) {
    int n = 0;
    for (const auto& m : ms) {
        if (m.topic != "kavex/analytics/command/event") continue;
        if (m.bytes.find("application_ zmr") != std::string::npos &&
            m.bytes.find("\\\"event_type\\\":\\\"" + type + "\\\"") != std::string::npos)
            ++n;
    }
    return n;
}

int countInstallEvents(const std::vector<kztest::ObservedMessage>& ms) {
    int n = 0;
    for (const auto& m : ms)
        n += m.topic == "kavex/analytics/command/event" && m.bytes.find("zmr_new_install") != std::string::npos;
    return n;
}

class AnalyticsWiringTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        fs::copy_file(MSGBUS_PROGRAM, m_programs.file("KavexMsgBus"), fs::copy_options::overwrite_existing);
    }
    // A host with its own settings, no system monitors, a short identity wait and a
    // connectivity probe that stays on this machine (nobody listens on the port).
    KavexHostImpl::Options hostOptions() {
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_hostSettings.path());
        options.startMonitors = false;
        options.identityWaitMs = 100;
        options.apiHost = "127.0.0.1";
        options.apiPort = kztest::freeTcpPort();
        // Shutdown waits for the analytics service's answers to the finish and the quit.
        options.analyticsWaitMs = 200;
        return options;
    }
    kztest::TempDir m_hostSettings;
};

// The host's proxy reports the start once per process when the service
// announces itself, the finish at shutdown, and the service's quit request is
// answered before the services are asked to quit.
TEST_F(AnalyticsWiringTest, StartOnceOnStatusFinishAndQuitRequestAtShutdown) {
    KavexHostImpl::Options options = hostOptions();
    options.shutdownPollMs = 10;
    KavexHostImpl host(options);
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    const std::string session = host.appSessionId();
    ASSERT_FALSE(session.empty());

    kztest::MqttObserver observer(host.brokerPort(), {"kavex/analytics/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    KXMsgBus serviceBus("analytics", "127.0.0.1", host.brokerPort());
    FakeAnalyticsService service(&serviceBus);
    ASSERT_EQ(serviceBus.connect(), 0);

    // The installer counted one new install since the last look.
    newUserSettings(m_hostSettings.path())->SetValueForKey("NewInstall", int32_t(1));
    KXMessageBus::ZMR::KXMsgAnalyticsStatus status;
    status.setUuidText("3f2b6a52-0000-4000-8000-000000000001");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(observer.publish("kavex/analytics/status/status", status.serialize()));
    auto ms = observer.waitFor([](auto& list) { return countEvents(list, "start") >= 1; });
    bool carriesSession = false;
    for (const auto& m : ms)
        if (m.topic == "kavex/analytics/command/event" && m.bytes.find(session) != std::string::npos)
            carriesSession = true;
    EXPECT_TRUE(carriesSession);

    host.shutDown();
    ms = observer.waitFor([](auto& list) { return countEvents(list, "finish") >= 1; });
    EXPECT_EQ(countEvents(ms, "start"), 1);
    EXPECT_EQ(countEvents(ms, "finish"), 1);
    // The finish is a request: shutdown waits for the service's answer.
    for (const auto& m : ms) {
        if (countEvents({m}, "finish") == 1) {
            EXPECT_NE(m.bytes.find("kavex/applicationanalytics/response/"), std::string::npos) << m.bytes;
        }
    }
    EXPECT_EQ(countInstallEvents(ms), 1);
    EXPECT_EQ(service.answered.load(), 1);
    serviceBus.disconnect();
}

// The host watches the analytics status itself: a status without an identity
// text, which its analytics proxy passes over, still reports the start, once.
TEST_F(AnalyticsWiringTest, HostsOwnStatusSubscriptionReportsTheStart) {
    KavexHostImpl host(hostOptions());
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    kztest::MqttObserver observer(host.brokerPort(), {"kavex/analytics/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    KXMessageBus::ZMR::KXMsgAnalyticsStatus status;
    status.setUuidText("");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(observer.publish("kavex/analytics/status/status", status.serialize()));
    auto ms = observer.waitFor([](auto& list) { return countEvents(list, "start") >= 1; });
    EXPECT_GE(countEvents(ms, "start"), 1);
}

// The page object's menu calls build the window's own menu bar, and a plug-in's
// triggerMenuItem reaches the page as MenuSelected.
TEST(HostMenusTest, PageMenusBuildTheWindowsMenuBar) {
    hosttest::qtApp();
    KavexHostImpl::Options options;
    options.startMonitors = false;
    KavexHostImpl host(options);
    std::vector<QString> created, selected;
    QObject::connect(&host, &KavexHostImpl::MenusCreated, [&](QString r) { created.push_back(r); });
    QObject::connect(&host, &KavexHostImpl::MenuSelected, [&](QString r) { selected.push_back(r); });
    host.createMenus(R"([{"type":"menu","id":"fileMenu","label":"File","children":[
        {"type":"action","id":"importMediaMenuItem","label":"Import"}]}])", "KavexCatalogPlugin");
    ASSERT_EQ(created.size(), 1u);
    QStringList titles;
    for (QAction* a : host.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList{"File"});
    host.triggerMenuItem(std::string("importMediaMenuItem"));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(selected[0].contains("importMediaMenuItem")) << selected[0].toStdString();
}

// A marker left while the media service is not ready stays in the folder and is taken in
// once the service announces itself.
TEST_F(AnalyticsWiringTest, ExportMarkersReachTheMediaServiceOnceItIsReady) {
    const std::string exports = KavexHostImpl::exportsFolder().toStdString();
    fs::create_directories(exports);
    const std::string marker = exports + "clip.zmrscfile";
    kztest::writeFile(marker, "/home/u/Videos/clip.mp4\n");
    KavexHostImpl host(hostOptions());
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    kztest::MqttObserver observer(host.brokerPort(), {"kavex/media/#"}, hosttest::kUser, hosttest::kPassword);
    host.ParseExportsDirectory(KavexHostImpl::exportsFolder());
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_TRUE(fs::exists(marker)) << "nobody has taken the clip yet";
    ASSERT_TRUE(observer.publish("kavex/media/command/ready", "true"));
    EXPECT_TRUE(hosttest::processUntil([&] { return !fs::exists(marker); }));
    auto ms = observer.waitFor([](auto& list) {
        for (auto& m : list)
            if (m.topic != "kavex/media/command/ready" && m.bytes.find("clip.mp4") != std::string::npos) return true;
        return false;
    });
    bool sent = false;
    for (auto& m : ms)
        if (m.topic == "kavex/media/command/mediaadd" && m.bytes.find("clip.mp4") != std::string::npos) sent = true;
    EXPECT_TRUE(sent);
}

// Requesting the services starts the host's connectivity probe: its first
// result reaches the pages and the retained bus status.
TEST_F(AnalyticsWiringTest, ServicesStartTheConnectivityProbe) {
    QTcpServer api;
    ASSERT_TRUE(api.listen(QHostAddress::LocalHost, 0));
    KavexHostImpl::Options options = hostOptions();
    options.shutdownPollMs = 10;
    options.apiPort = api.serverPort();
    KavexHostImpl host(options);
    std::vector<bool> pages;
    QObject::connect(&host, &KavexHostImpl::networkAvailabilityChanged, [&pages](bool online) { pages.push_back(online); });
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    ASSERT_TRUE(hosttest::processUntil([&] { return !pages.empty(); }));
    EXPECT_TRUE(pages.back());
    EXPECT_TRUE(host.isNetworkAvailable());
    kztest::MqttObserver observer(host.brokerPort(), {"kavex/system/status/internet"}, hosttest::kUser,
                                  hosttest::kPassword);
    // The host's own retained "false" of its connect may still arrive first; the probe's "true" follows.
    auto seen = observer.waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        return !ms.empty() && ms.back().bytes.find("\"InternetConnected\":\ttrue") != std::string::npos;
    }, 5000);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back().bytes.find("\"InternetConnected\":\ttrue"), std::string::npos) << seen.back().bytes;
}

// Handing media to the older editor reports start (with the file count) and
// finish of one sequence once the editor has been started.
TEST_F(AnalyticsWiringTest, OpenInTheOlderEditorIsReportedAsOneSequence) {
    kztest::TempDir install;
    const std::string editor = install.file("Kavex Vestra");
    kztest::writeFile(editor, "#!/bin/sh\ntouch '" + install.file("started") + "'\n");
    fs::permissions(editor, fs::perms::owner_all);
    KavexHostImpl::Options options = hostOptions();
    options.vestraFolder = QString::fromStdString(install.path());
    KavexHostImpl host(options);
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    kztest::MqttObserver observer(host.brokerPort(), {"kavex/analytics/command/event"}, hosttest::kUser,
                                  hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    host.openVestra(R"([{"file_path":"/v/a.mp4"},{"path":"/v/b.mp4"},{"path":"/v/c.mp4"}])");
    auto vestra = [](const std::vector<kztest::ObservedMessage>& list) {
        std::vector<std::string> events;
        for (const auto& m : list)
            if (m.bytes.find("open_in_vestra") != std::string::npos) events.push_back(m.bytes);
        return events;
    };
    auto events = vestra(observer.waitFor([&](auto& list) { return vestra(list).size() >= 2; }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find(R"(\"event_category\":\"open_in_vestra\",\"event_type\":\"start\")"), std::string::npos)
        << events[0];
    EXPECT_NE(events[0].find(R"(,\"action_origin_id\":\"nav_bar_menu\",\"total_media_object_metric\":3})"),
              std::string::npos) << events[0];
    EXPECT_NE(events[1].find(R"(\"event_category\":\"open_in_vestra\",\"event_type\":\"finish\")"),
              std::string::npos) << events[1];
    const auto session = [](const std::string& e) {
        const std::string key = R"(\"session_id\":\")";
        const size_t at = e.find(key);
        const size_t end = at == std::string::npos ? at : e.find(R"(\")", at + key.size());
        return end == std::string::npos ? std::string() : e.substr(at + key.size(), end - at - key.size());
    };
    EXPECT_FALSE(session(events[0]).empty());
    EXPECT_EQ(session(events[0]), session(events[1]));
    EXPECT_TRUE(hosttest::processUntil([&] { return fs::exists(install.file("started")); }));
}

}  // namespace
