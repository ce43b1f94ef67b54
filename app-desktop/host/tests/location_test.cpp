/*
 * Checks the country look-up at two levels: KXLocation alone with scripted answers, and
 * SystemStateMonitors, whose result goes out as a retained message on the bus. The look-up is
 * passed in as a function, so most tests use a lambda while GeoIpHost uses the real one against a
 * loopback HTTPS fake. Look-ups run off the main thread, so the tests start one and then turn the
 * Qt event loop with processUntil until the wanted state shows.
 */
#include <atomic>
#include <memory>
#include <vector>

#include <QTimer>

#include "app-desktop/host/location.h"
#include "app-desktop/host/system_state.h"
#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"

namespace {

using KavexLocationUtil::KXLocation;
using KavexLocationUtil::KXLocationInfo;

// Puts both callbacks into one list, so a test checks their order as well as their content: a
// first success must give "found" before "country DE".
struct Recorder : KavexLocationUtil::KXLocationCallback {
    std::vector<std::string> events;
    void locationChanged(KXLocationInfo i) override { events.push_back("country " + i.countryCode); }
    void lookupFinished(bool found) override { events.push_back(found ? "found" : "not found"); }
};

// Answers of successive look-ups: "" fails, else "CODE/Name".
KXLocation::Lookup scripted(std::vector<std::string> answers) {
    // Copies of the returned lambda share this counter, so copying the look-up does not restart
    // the script. It is atomic because look-ups run on another thread.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    return [answers, next](KXLocationInfo* out, const std::atomic<bool>&) {
        const size_t i = (*next)++;
        // Past the end of the script the answer is "", so further look-ups fail instead of
        // repeating the last country.
        std::string a = i < answers.size() ? answers[i] : "";
        if (a.empty()) return false;
        // "DE/Germany" is cut at index 2 into "DE" and "Germany". "DE/" gives the code "DE" with
        // an empty name and still returns true, so turning it down is left to KXLocation.
        out->countryCode = a.substr(0, a.find('/'));
        out->countryName = a.substr(a.find('/') + 1);
        return true;
    };
}

// A failed ASSERT_TRUE here returns from this helper only; the calling test is marked failed but
// carries on.
void settle(KXLocation& loc) { ASSERT_TRUE(hosttest::processUntil([&] { return !loc.lookingUp(); }, 5000)); }

TEST(LocationTest, ReportsTable) {
    hosttest::qtApp();
    struct Row {
        const char* name;
        std::vector<std::string> answers;
        // The look-up begun by the constructor is not counted here, so {"", "DE/Germany"} with one
        // refresh uses both answers.
        std::vector<bool> refreshes;  // online flag of each refresh
        // A failed first look-up leaves no entry: the second row starts with "found". Only a later
        // failure, as in the offline row, is logged as "not found".
        std::vector<std::string> events;
    } rows[] = {
        {"first look-up succeeds", {"DE/Germany"}, {}, {"found", "country DE"}},
        {"failed first look-up made good by a refresh", {"", "DE/Germany"}, {true}, {"found", "country DE"}},
        {"same country again is not reported twice", {"DE/Germany", "DE/Germany"}, {true}, {"found", "country DE", "found"}},
        {"a new country is not reported again", {"DE/Germany", "FR/France"}, {true}, {"found", "country DE", "found"}},
        {"offline refresh", {"DE/Germany"}, {false}, {"found", "country DE", "not found"}},
        {"answer without a name is no answer", {"DE/"}, {}, {}},
    };
    for (const auto& row : rows) {
        // Declared before loc, which holds a pointer to it, so that it is destroyed after loc.
        Recorder rec;
        KXLocation loc(&rec, scripted(row.answers));
        // The first look-up must end before a refresh is asked for, since a refresh during a
        // running one starts nothing and the script would fall out of step.
        settle(loc);
        for (bool online : row.refreshes) {
            loc.refresh(online);
            settle(loc);
        }
        EXPECT_EQ(rec.events, row.events) << row.name;
    }
}

TEST(LocationTest, TheLookUpRunsOffTheMainThreadAndACancelEndsIt) {
    hosttest::qtApp();
    std::atomic<bool> release{false}, cancelledSeen{false};
    Recorder rec;
    // The look-up spins until it is told to stop. As release is never set here, only the cancel
    // flag can end the loop.
    auto loc = std::make_unique<KXLocation>(&rec, [&](KXLocationInfo*, const std::atomic<bool>& cancelled) {
        while (!release && !cancelled)
            std::this_thread::yield();
        cancelledSeen = cancelled.load();
        return false;
    });
    EXPECT_TRUE(loc->lookingUp());
    // A refresh while one runs starts no second look-up.
    loc->refresh(true);
    bool ticked = false;
    // A zero timer fires only when the event loop turns, so a tick while the look-up still spins
    // shows that the main thread is free.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(hosttest::processUntil([&] { return ticked; }, 5000));
    // Destroying the object has to cancel the look-up and also wait for it to return, because
    // cancelledSeen is read right afterwards.
    loc.reset();
    EXPECT_TRUE(cancelledSeen);
    // A cancelled look-up reports nothing, not even "not found".
    EXPECT_TRUE(rec.events.empty());
}

// The installed cloud configuration pointed at the loopback fake.
class GeoIpHost : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again here.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "python3 or openssl missing";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        const std::string file = configDir.file(KXSDKMorvane::CloudConfig::kFileName);
        kztest::writeFile(file, R"({"environments":{"production":{"api_base_url":")" + fake->url() +
                                    R"(","client_id":"prod-id","client_secret":"prod-secret"}},"ca_file":")" +
                                    fake->caFile() + R"("})");
        // The order matters: the path is set before load() reads the file, and the CA default is
        // applied from the loaded configuration.
        KXSDKMorvane::CloudConfig::setPath(file);
        KXSDKMorvane::CloudConfig config;
        ASSERT_TRUE(config.load());
        config.applyCaDefault();
    }
    void TearDown() override {
        // The path and the CA bundle are not members of the fixture and would outlast it, while
        // the file and the fake they refer to go away with it.
        KXSDKMorvane::CloudConfig::setPath("");
        kxsdk_morvane_set_default_ca_bundle(nullptr);
        HostEnv::TearDown();
    }
    std::vector<kztest::HttpsFakeRequest> geoIpRequests() const {
        std::vector<kztest::HttpsFakeRequest> out;
        for (const auto& r : fake->requests())
            if (r.target() == "/v1/locations/geoip.json") out.push_back(r);
        return out;
    }
    kztest::TempDir configDir;
    std::unique_ptr<kztest::HttpsFake> fake;
};

kztest::HttpsFakeAnswer geoAnswer(const std::string& body) {
    return kztest::HttpsFakeAnswer(200, body, {{"Content-Type", "application/json"}});
}

TEST_F(GeoIpHost, TheCountryIsPublishedRetainedOnlyOnceNameAndCodeAreSet) {
    hosttest::qtApp();
    // The answers are served in turn. The four requests expected below mean that none of the first
    // three may satisfy the look-up: a null name, an answer with name and code but no "phone", and
    // a server error.
    fake->route("GET", "/v1/locations/geoip.json",
                {geoAnswer(R"({"name":null,"code":"NZ","phone":"64","country":"NZL","dc":"ap1","currency":"NZD"})"),
                 geoAnswer(R"({"name":"New Zealand","code":"NZ","country":"NZL","dc":"ap1","currency":"NZD"})"),
                 kztest::HttpsFakeAnswer(500, "{}"),
                 geoAnswer(R"({"name":"New Zealand","code":"NZ","phone":"64","country":"NZL","dc":"ap1","currency":"NZD"})")});
    int port = startBroker();
    ASSERT_GT(port, 0);
    KXMsgBus bus("zmr", "127.0.0.1", port);
    ASSERT_EQ(bus.connect(), 0);
    kztest::MqttObserver observer(port, {"kavex/system/status/location"}, hosttest::kUser, hosttest::kPassword);
    kztest::TempDir nobus;
    {
        // The bus address names a socket that is never created, so the monitors run without a
        // system bus. Qt keeps connections by name, hence a different name in each test. The
        // monitors end with this block, before the requests are counted.
        SystemStateMonitors monitors(
            &bus, QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(nobus.file("x")), "kavex-geo-nobus"));
        monitors.startLocation(KavexLocationUtil::makeGeoIpLookup(), 20);
        ASSERT_TRUE(hosttest::processUntil([&] { return !observer.messages().empty(); }, 10000));
        EXPECT_TRUE(monitors.location()->hasCountry());
    }
    const auto sent = geoIpRequests();
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ("kxlib-external-shareservice-plugin", sent[0].header("User-Agent"));
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ("kxlib-location", sent[i].header("User-Agent"));
    const auto messages = observer.messages();
    // Four requests but one message: the failed look-ups publish nothing.
    ASSERT_EQ(1u, messages.size());
    KXMessageBus::KXMsgSystemLocation loc;
    ASSERT_TRUE(loc.deserialize(messages[0].bytes));
    EXPECT_EQ("NZ", loc.getISOCountry());
    EXPECT_EQ("New Zealand", loc.getCountryName());
    // This observer subscribes after the publish, so the broker can only hand it a retained
    // message, delivered with the retain flag set.
    kztest::MqttObserver late(port, {"kavex/system/status/location"}, hosttest::kUser, hosttest::kPassword);
    kztest::ObservedMessage retained;
    ASSERT_TRUE(late.waitForTopic("kavex/system/status/location", &retained));
    EXPECT_TRUE(retained.retain);
    bus.disconnect();
}

TEST_F(GeoIpHost, AStalledCloudDoesNotHoldTheEventLoop) {
    hosttest::qtApp();
    kztest::HttpsFakeAnswer stalled(200, R"({"name":"New Zealand","code":"NZ"})");
    stalled.stallAfter = 0;
    fake->route("GET", "/v1/locations/geoip.json", stalled);
    kztest::TempDir nobus;
    // Held by pointer so that the test can destroy it while the look-up is still stuck.
    auto monitors = std::make_unique<SystemStateMonitors>(
        nullptr, QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(nobus.file("x")), "kavex-geo-stall"));
    monitors->startLocation(KavexLocationUtil::makeGeoIpLookup(), 20);
    ASSERT_TRUE(kztest::eventually([&] { return !geoIpRequests().empty(); }, 10000));
    // The answer is stuck; the loop still turns.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(hosttest::processUntil([&] { return ticks >= 3; }, 5000));
    // Still looking up after three ticks, so the loop turned during the request and not after it.
    EXPECT_TRUE(monitors->location()->lookingUp());
    EXPECT_FALSE(monitors->location()->hasCountry());
    // Shutting down cancels the stuck look-up instead of waiting for it.
    monitors.reset();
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
    // It does not matter whether this subscription comes before or after the publish, because the
    // message is retained.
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
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto lookup = [calls](KXLocationInfo* out, const std::atomic<bool>&) {
        ++*calls;
        out->countryCode = "NZ";
        out->countryName = "New Zealand";
        return true;
    };
    // An offline report creates no location object; the first online report creates it and starts
    // the look-up.
    monitors.connectivityChanged(false, lookup);
    EXPECT_EQ(monitors.location(), nullptr);
    monitors.connectivityChanged(true, lookup);
    ASSERT_NE(monitors.location(), nullptr);
    ASSERT_TRUE(hosttest::processUntil([&] { return monitors.location()->hasCountry(); }, 5000));
    EXPECT_EQ(*calls, 1);
    monitors.connectivityChanged(false, lookup);
    // Going offline and online again adds exactly one call, from 1 to 2, so the offline report
    // must not run the look-up.
    monitors.connectivityChanged(true, lookup);
    ASSERT_TRUE(hosttest::processUntil([&] { return !monitors.location()->lookingUp(); }, 5000));
    EXPECT_EQ(*calls, 2);
}

}  // namespace
