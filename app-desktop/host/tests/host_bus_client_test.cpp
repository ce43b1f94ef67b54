#include <algorithm>
#include <atomic>

#include "app-desktop/host/host_bus_client.h"
#include "host_fixture.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"

namespace {

class HostBusClientTest : public hosttest::HostEnv {};

// The offload folder is indexed exactly once, whatever the order of the three
// announcements, and only for "true" announcements on a run that asked for it.
TEST_F(HostBusClientTest, OffloadFolderIsIndexedOnceWhenAllThreeServicesAreReady) {
    int port = startBroker();
    ASSERT_GT(port, 0);
    const std::vector<std::string> ready = {"kavex/media/command/ready", "kavex/mediafolder/status/ready",
                                            "kavex/exporter/status/ready"};
    struct Row {
        std::vector<int> order;
        std::vector<std::string> payloads;
        bool pending;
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
        KXMsgBus bus("zmr", "127.0.0.1", port);
        // The marker goes through the client under test: once it has handled the analytics status
        // sent last, it has handled every announcement before it, and what it publishes then
        // follows anything it published for them.
        HostBusClient::Handlers handlers;
        handlers.analyticsStatus = [&bus] { bus.publish("kavex/test/done", KXMsgBusMessage("x", 2, 0)); };
        HostBusClient client(&bus, handlers);
        if (row.pending) client.indexOffloadFolderOnce("/home/u/Pictures/Kavex");
        ASSERT_EQ(bus.connect(), 0);
        kztest::MqttObserver observer(port, {"kavex/mediafolder/command/indexFolder", "kavex/test/done"},
                                      hosttest::kUser, hosttest::kPassword);
        for (size_t i = 0; i < row.order.size(); ++i)
            ASSERT_TRUE(observer.publish(ready[row.order[i]], row.payloads[i]));
        ASSERT_TRUE(observer.publish("kavex/analytics/status/status", "{}"));
        ASSERT_TRUE(observer.waitForTopic("kavex/test/done"));
        auto ms = observer.messages();
        int n = int(std::count_if(ms.begin(), ms.end(), [](auto& m) { return m.topic == "kavex/mediafolder/command/indexFolder"; }));
        EXPECT_EQ(n, row.expected) << row.payloads[0] << " pending=" << row.pending;
        for (auto& m : ms)
            if (m.topic == "kavex/mediafolder/command/indexFolder") {
                KXMessageBus::MediaFolderService::KXIndexFolderMsg index;
                ASSERT_TRUE(index.deserialize(m.bytes));
                EXPECT_EQ(index.getFolder()->getPath(), "/home/u/Pictures/Kavex");
                EXPECT_TRUE(index.getPreventZeroAlert());
            }
        bus.disconnect();
    }
}

// Only the application's quit request quits the host; its connection's own quit
// topic is not one.
TEST_F(HostBusClientTest, OnlyTheAppQuitRequestQuits) {
    int port = startBroker();
    ASSERT_GT(port, 0);
    KXMsgBus bus("zmr", "127.0.0.1", port);
    std::atomic<int> quits{0};
    HostBusClient::Handlers handlers;
    handlers.quitRequested = [&] { ++quits; };
    handlers.analyticsStatus = [&bus] { bus.publish("kavex/test/done", KXMsgBusMessage("x", 2, 0)); };
    HostBusClient client(&bus, handlers);
    ASSERT_EQ(bus.connect(), 0);
    kztest::MqttObserver observer(port, {"kavex/test/done"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.publish("kavex/zmr/command/quit", "{}"));
    ASSERT_TRUE(observer.publish("kavex/zmr/command/requestappquit", "{}"));
    ASSERT_TRUE(observer.publish("kavex/analytics/status/status", "{}"));
    ASSERT_TRUE(observer.waitForTopic("kavex/test/done"));
    EXPECT_EQ(quits, 1);
    bus.disconnect();
}

}  // namespace
