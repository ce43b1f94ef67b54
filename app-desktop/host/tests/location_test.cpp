#include <vector>

#include "app-desktop/host/location.h"
#include "app-desktop/host/system_state.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"

namespace {

using KavexLocationUtil::KXLocation;
using KavexLocationUtil::KXLocationInfo;

struct Recorder : KavexLocationUtil::KXLocationCallback {
    std::vector<std::string> events;
    void locationChanged(KXLocationInfo i) override { events.push_back("country " + i.countryCode); }
    void lookupFinished(bool found) override { events.push_back(found ? "found" : "not found"); }
};

// Answers of successive look-ups: "" fails, else "CODE/Name".
KXLocation::Lookup scripted(std::vector<std::string> answers) {
    auto next = std::make_shared<size_t>(0);
    return [answers, next](KXLocationInfo* out) {
        std::string a = *next < answers.size() ? answers[(*next)++] : "";
        if (a.empty()) return false;
        out->countryCode = a.substr(0, a.find('/'));
        out->countryName = a.substr(a.find('/') + 1);
        return true;
    };
}

TEST(LocationTest, ReportsTable) {
    struct Row {
        const char* name;
        std::vector<std::string> answers;
        std::vector<bool> refreshes;  // online flag of each refresh
        std::vector<std::string> events;
    } rows[] = {
        {"first look-up succeeds", {"DE/Germany"}, {}, {"found", "country DE"}},
        {"failed first look-up made good by a refresh", {"", "DE/Germany"}, {true}, {"found", "country DE"}},
        {"same country again is not reported twice", {"DE/Germany", "DE/Germany"}, {true}, {"found", "country DE", "found"}},
        {"moved", {"DE/Germany", "FR/France"}, {true}, {"found", "country DE", "found", "country FR"}},
        {"offline refresh", {"DE/Germany"}, {false}, {"found", "country DE", "not found"}},
        {"answer without a name is no answer", {"DE/"}, {}, {}},
    };
    for (const auto& row : rows) {
        Recorder rec;
        KXLocation loc(&rec, scripted(row.answers));
        for (bool online : row.refreshes) loc.refresh(online);
        EXPECT_EQ(rec.events, row.events) << row.name;
    }
}

class LocationPublishTest : public hosttest::HostEnv {};

TEST_F(LocationPublishTest, FailedFirstCountryLookUpIsRetriedAndThenPublishedRetained) {
    hosttest::qtApp();
    int port = startBroker();
    ASSERT_GT(port, 0);
    KXMsgBus bus("zmr", "127.0.0.1", port);
    ASSERT_EQ(bus.connect(), 0);
    kztest::TempDir nobus;
    SystemStateMonitors monitors(&bus, QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(nobus.file("x")), "kavex-test-nobus"));
    monitors.startLocation(scripted({"", "", "NZ/New Zealand"}), 20);
    kztest::MqttObserver observer(port, {"kavex/system/status/location"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(hosttest::processUntil([&] { return !observer.messages().empty(); }, 5000));
    KXMessageBus::KXMsgSystemLocation loc;
    ASSERT_TRUE(loc.deserialize(observer.messages()[0].bytes));
    EXPECT_EQ(loc.getISOCountry(), "NZ");
    EXPECT_EQ(loc.getCountryName(), "New Zealand");
    kztest::MqttObserver late(port, {"kavex/system/status/location"}, hosttest::kUser, hosttest::kPassword);
    kztest::ObservedMessage retained;
    ASSERT_TRUE(late.waitForTopic("kavex/system/status/location", &retained));
    EXPECT_TRUE(retained.retain);
    bus.disconnect();
}

TEST_F(LocationPublishTest, CountryIsLookedUpFromTheFirstOnlineReportAndOnlyRefreshedLater) {
    hosttest::qtApp();
    kztest::TempDir nobus;
    SystemStateMonitors monitors(nullptr, QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(nobus.file("x")), "kavex-test-nobus2"));
    auto calls = std::make_shared<int>(0);
    auto lookup = [calls](KXLocationInfo* out) {
        ++*calls;
        out->countryCode = "NZ";
        out->countryName = "New Zealand";
        return true;
    };
    monitors.connectivityChanged(false, lookup);
    EXPECT_EQ(monitors.location(), nullptr);
    monitors.connectivityChanged(true, lookup);
    ASSERT_NE(monitors.location(), nullptr);
    EXPECT_EQ(*calls, 1);
    monitors.connectivityChanged(false, lookup);
    monitors.connectivityChanged(true, lookup);
    EXPECT_EQ(*calls, 2);
}

}  // namespace
