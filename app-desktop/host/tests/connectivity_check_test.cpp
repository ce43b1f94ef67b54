#include <QTcpServer>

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

}  // namespace
