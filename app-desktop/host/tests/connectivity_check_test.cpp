#include <QTcpServer>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "app-desktop/host/connectivity_check.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"

namespace {

class ConnectivityCheckTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost));
        // The listener accepts and drops connections; a connect is all the check needs.
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_listener.nextPendingConnection()) s->deleteLater();
        });
    }
    ConnectivityCheck::Options options(quint16 port) {
        ConnectivityCheck::Options o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = port;
        o.checkDelayMs = 50;
        o.watchSystem = false;
        return o;
    }
    quint16 closedPort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost);
        return s.serverPort();  // closed again when s goes
    }
    QTcpServer m_listener;
};

TEST_F(ConnectivityCheckTest, FirstResultIsAlwaysReportedThenOnlyChanges) {
    int port = startBroker();
    ASSERT_GT(port, 0);
    KXMsgBus bus("zmr", "127.0.0.1", port);
    ASSERT_EQ(bus.connect(), 0);

    struct Located : KavexSystemStateUtility::KXNetworkReachabilityCallback {
        std::vector<bool> states;
        void networkReachabilityChanged(bool reachable) override { states.push_back(reachable); }
    } locatedCallback;
    const std::vector<bool>& located = locatedCallback.states;
    ConnectivityCheck check(&bus, options(closedPort()), /*initialOnline=*/false);
    check.setReachabilityCallback(&locatedCallback);
    std::vector<bool> spy;
    QObject::connect(&check, &ConnectivityCheck::networkAvailabilityChanged, [&](bool s) { spy.push_back(s); });
    ASSERT_TRUE(hosttest::processUntil([&] { return spy.size() == 1u; }));
    EXPECT_FALSE(spy.at(0));
    EXPECT_EQ(located, std::vector<bool>{false});

    // A late subscriber sees the retained state (once the broker has it: the publish is asynchronous).
    {
        kztest::MqttObserver first(port, {"kavex/system/status/internet"}, hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(first.waitForTopic("kavex/system/status/internet", nullptr));
    }
    kztest::MqttObserver late(port, {"kavex/system/status/internet"}, hosttest::kUser, hosttest::kPassword);
    kztest::ObservedMessage m;
    ASSERT_TRUE(late.waitForTopic("kavex/system/status/internet", &m));
    EXPECT_TRUE(m.retain);
    std::string compact;
    for (char c : m.bytes) if (!isspace(static_cast<unsigned char>(c)) && c != '\0') compact += c;
    EXPECT_NE(compact.find("\"InternetConnected\":false"), std::string::npos) << compact;

    // Same result again: nothing reported.
    check.doConnectionTest();
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_EQ(spy.size(), 1u);
}

// The first test needs no check request, and the state follows the cloud by itself: it goes and comes back
// without any request (the period, not the two-second delay of a request, drives it).
TEST_F(ConnectivityCheckTest, FirstTestRunsAtOnceAndTheStateFollowsTheCloud) {
    ConnectivityCheck::Options o = options(m_listener.serverPort());
    o.checkDelayMs = 600000;
    o.periodMs = ConnectivityCheck::Options().periodMs;
    ASSERT_LE(o.periodMs, 5000) << "a few seconds";
    ConnectivityCheck check(nullptr, o, /*initialOnline=*/false);
    std::vector<bool> spy;
    QObject::connect(&check, &ConnectivityCheck::networkAvailabilityChanged, [&](bool s) { spy.push_back(s); });
    ASSERT_TRUE(hosttest::processUntil([&] { return spy.size() == 1u; }, 20000)) << "no first result";
    EXPECT_TRUE(spy.at(0));
    const quint16 port = m_listener.serverPort();
    m_listener.close();
    ASSERT_TRUE(hosttest::processUntil([&] { return spy.size() == 2u; }, 30000)) << "the lost cloud is not noticed";
    EXPECT_FALSE(spy.at(1));
    ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(hosttest::processUntil([&] { return spy.size() == 3u; }, 30000)) << "the cloud's return is not noticed";
    EXPECT_TRUE(spy.at(2));
}

TEST_F(ConnectivityCheckTest, BurstOfRequestsGivesOneTestAndOfflineIsImmediate) {
    ConnectivityCheck check(nullptr, options(m_listener.serverPort()));
    std::vector<bool> spy;
    QObject::connect(&check, &ConnectivityCheck::networkAvailabilityChanged, [&](bool s) { spy.push_back(s); });
    int accepted = 0;
    QObject::connect(&m_listener, &QTcpServer::newConnection, [&] { ++accepted; });
    check.checkConnectionToExternalServer();  // already scheduled: only marks pending
    ASSERT_TRUE(hosttest::processUntil([&] { return spy.size() == 1u; }));
    EXPECT_TRUE(check.isOnline());
    hosttest::processUntil([] { return false; }, 300);
    // The pending request dropped the first result and scheduled a second test; both reported online once.
    EXPECT_EQ(spy.size(), 1u);
    EXPECT_EQ(accepted, 2);

    check.onlineStateListener(false);
    ASSERT_EQ(spy.size(), 2u);
    EXPECT_FALSE(spy.at(1));
    check.onlineStateListener(false);
    EXPECT_EQ(spy.size(), 2u);
    EXPECT_FALSE(check.isNetworkAvailable());
    EXPECT_EQ(spy.size(), 3u);
}

// Before a test answers, the flag is the system's: an interface other than loopback
// that is up and has an address (a network namespace of the test's own).
TEST(ConnectivitySystemState, OnlineWithAnInterfaceUpBesidesLoopback) {
    if (!std::getenv("KZ_OWN_NETWORK")) {
        if (!kztest::haveProgram("ip")) GTEST_SKIP() << "ip is missing";
        const std::string whyNot = kztest::runCurrentTestInNetworkNamespace("KZ_OWN_NETWORK");
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
        return;
    }
    const struct {
        const char* step;
        std::vector<std::string> ip;
        bool online;
    } steps[] = {
        {"nothing up", {}, false},
        {"loopback up", {"link set lo up"}, false},
        {"a link without an address", {"link add v0 type veth peer name v1", "link set v0 up", "link set v1 up"},
         false},
        {"an address on it", {"addr add 10.9.0.1/24 dev v0"}, true},
        {"the link down", {"link set v0 down", "link set v1 down"}, false},
    };
    for (const auto& step : steps) {
        for (const std::string& command : step.ip) {
            std::vector<std::string> argv = {"ip"};
            std::istringstream words(command);
            for (std::string w; words >> w;) argv.push_back(w);
            ASSERT_EQ(kztest::runCommand(argv).exitCode, 0) << command;
        }
        EXPECT_EQ(ConnectivityCheck::systemOnline(), step.online) << step.step;
    }
}

}  // namespace
