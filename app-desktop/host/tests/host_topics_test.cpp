// The host window's own subscriptions on its connection: the services' readiness
// announcements, after which a first run's existing offload folder is indexed
// once, and the application's quit request.
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/analytics.h"
#include "sdk-core/messages/media_folder.h"
#include "testsupport/mqtt_observer.h"

namespace {

namespace fs = std::filesystem;

class HostTopicsTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        fs::copy_file(MSGBUS_PROGRAM, m_programs.file("KavexMsgBus"), fs::copy_options::overwrite_existing);
    }
    // A first run: the offload folder "Kavex" in pictures is indexed once when it exists already.
    std::unique_ptr<KavexHostImpl> startHost(const kztest::TempDir& settings, const kztest::TempDir& pictures) {
        KavexHostImpl::Options o;
        o.settingsFolder = QString::fromStdString(settings.path());
        o.picturesFolder = QString::fromStdString(pictures.path());
        o.startMonitors = false;
        o.identityWaitMs = 100;
        o.apiHost = "127.0.0.1";
        o.apiPort = kztest::freeTcpPort();
        auto host = std::make_unique<KavexHostImpl>(o);
        EXPECT_EQ(host->loadLauncher(), 0);
        host->requestServices();
        return host;
    }
    // The host handles its topics in order: once it has reported the application's start
    // for this status, sent last, it has handled every message before it, and what it
    // published for them came first.
    static void handledSoFar(kztest::MqttObserver& observer) {
        KXMessageBus::ZMR::KXMsgAnalyticsStatus status;
        status.setUuidText("");
        ASSERT_TRUE(observer.publish("kavex/analytics/status/status", status.serialize()));
        observer.waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
            return std::any_of(ms.begin(), ms.end(), [](auto& m) {
                return m.topic == "kavex/analytics/command/event" && m.bytes.find("application_ zmr") != std::string::npos;
            });
        });
    }
};

// Exactly once, whatever the order of the three announcements, and only for "true"
// announcements on a run whose offload folder existed.
TEST_F(HostTopicsTest, OffloadFolderIsIndexedOnceWhenAllThreeServicesAreReady) {
    const std::vector<std::string> ready = {"kavex/media/command/ready", "kavex/mediafolder/status/ready",
                                            "kavex/exporter/status/ready"};
    struct Row {
        std::vector<int> order;
        std::vector<std::string> payloads;
        bool folderExists;
        int expected;
    } rows[] = {
        {{0, 1, 2, 0}, {"true", "true", "true", "true"}, true, 1},
        {{2, 0, 1}, {"true", "true", "true"}, true, 1},
        {{1, 2, 0}, {"trueish", "true", "true"}, true, 1},
        {{0, 1, 2}, {"true", "false", "true"}, true, 0},
        {{0, 1, 2}, {"{\"ready\":true}", "true", "true"}, true, 0},
        {{0, 1, 2}, {"true", "true", "true"}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payloads[0] + (row.folderExists ? " folder exists" : " folder made"));
        kztest::TempDir settings, pictures;
        if (row.folderExists) fs::create_directories(pictures.file("Kavex"));
        std::unique_ptr<KavexHostImpl> host = startHost(settings, pictures);
        kztest::MqttObserver observer(host->brokerPort(),
                                      {"kavex/mediafolder/command/indexFolder", "kavex/analytics/command/event"},
                                      hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(observer.ok());
        for (size_t i = 0; i < row.order.size(); ++i)
            ASSERT_TRUE(observer.publish(ready[row.order[i]], row.payloads[i]));
        handledSoFar(observer);
        auto ms = observer.messages();
        int n = 0;
        for (auto& m : ms) {
            if (m.topic != "kavex/mediafolder/command/indexFolder") continue;
            ++n;
            KXMessageBus::MediaFolderService::KXIndexFolderMsg index;
            ASSERT_TRUE(index.deserialize(m.bytes));
            EXPECT_EQ(index.getFolder()->getPath(), pictures.file("Kavex"));
            EXPECT_TRUE(index.getPreventZeroAlert());
        }
        EXPECT_EQ(n, row.expected);
    }
}

// Only the application's quit request quits the host; its connection's own quit
// topic is not one. The quit goes to the application object queued: a filter takes
// it there, so the test's own application keeps running.
TEST_F(HostTopicsTest, OnlyTheAppQuitRequestQuits) {
    struct QuitCounter : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched != qApp || event->type() != QEvent::MetaCall) return false;
            ++quits;
            return true;
        }
        int quits = 0;
    } counter;
    kztest::TempDir settings, pictures;
    std::unique_ptr<KavexHostImpl> host = startHost(settings, pictures);
    kztest::MqttObserver observer(host->brokerPort(), {"kavex/analytics/command/event"}, hosttest::kUser,
                                  hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    hosttest::processUntil([] { return false; }, 200);  // what start-up queued goes first
    qApp->installEventFilter(&counter);
    ASSERT_TRUE(observer.publish("kavex/zmr/command/quit", "{}"));
    handledSoFar(observer);
    hosttest::processUntil([] { return false; }, 200);
    EXPECT_EQ(counter.quits, 0);
    observer.clear();
    ASSERT_TRUE(observer.publish("kavex/zmr/command/requestappquit", "{}"));
    EXPECT_TRUE(hosttest::processUntil([&] { return counter.quits == 1; }, 5000));
    qApp->removeEventFilter(&counter);
}

}  // namespace
