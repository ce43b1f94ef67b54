// The alerts of damaged files a program moved aside: none before the alert
// service is ready (its start would empty them away), then one per file, also
// for a file moved aside later.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/set_aside.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;

namespace {

// "code file_name" of each alert request seen so far.
std::vector<std::string> raised(kztest::MqttObserver& observer) {
    std::vector<std::string> out;
    for (const kztest::ObservedMessage& m : observer.messages()) {
        KXMsgAlertNewRequest request;
        if (m.topic == "kavex/alert/command/alertrequest" && request.deserialize(m.bytes))
            out.push_back(request.alert().getAlertId() + " " + request.alert().getAlertParameters().getParameter("file_name"));
    }
    return out;
}

TEST(SetAsideFileAlerts, WaitForTheAlertServiceThenTellEachFileOnce) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    takeSetAsideFiles();
    ASSERT_TRUE(kztest::writeFile(dir.file("kavexapp.json"), "{ oops"));
    ASSERT_TRUE(setAsideDamagedFile(dir.file("kavexapp.json")));
    kztest::MqttObserver observer(broker.port(), {"kavex/alert/command/alertrequest"});
    ASSERT_TRUE(observer.ok());
    KXMsgBus bus("host", "127.0.0.1", broker.port());
    SetAsideFileAlerts alerts(&bus);
    ASSERT_EQ(0, bus.connect());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(raised(observer).empty()) << "told before the alert service is ready";

    ASSERT_TRUE(observer.publish(SetAsideFileAlerts::kReadyTopic, "true", 2, true));
    observer.waitFor([](const std::vector<kztest::ObservedMessage>& m) { return !m.empty(); });
    EXPECT_EQ(std::vector<std::string>{"G123 kavexapp.json"}, raised(observer));

    ASSERT_TRUE(kztest::writeFile(dir.file("Devices.db"), "x"));
    ASSERT_TRUE(setAsideDamagedFile(dir.file("Devices.db")));
    observer.waitFor([](const std::vector<kztest::ObservedMessage>& m) { return m.size() >= 2; });
    EXPECT_EQ((std::vector<std::string>{"G123 kavexapp.json", "G122 Devices.db"}), raised(observer));
    bus.disconnect();
}

}  // namespace
