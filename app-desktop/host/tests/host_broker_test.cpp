// The run's broker is watched: a broker that dies is started again on its
// port and the host's connection comes back; when that cannot be done the
// window says so.
#include <signal.h>

#include <QWidget>

#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"

namespace {

namespace fs = std::filesystem;

class HostBrokerTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        fs::copy_file(MSGBUS_PROGRAM, m_programs.file("KavexMsgBus"), fs::copy_options::overwrite_existing);
    }
    KavexHostImpl::Options hostOptions() {
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_hostSettings.path());
        options.startMonitors = false;
        options.identityWaitMs = 100;
        options.apiHost = "127.0.0.1";
        options.apiPort = kztest::freeTcpPort();
        return options;
    }
    kztest::TempDir m_hostSettings;
};

TEST_F(HostBrokerTest, BrokerThatDiesIsStartedAgainOnItsPortOrTheWindowSaysItIsGone) {
    KavexHostImpl host(hostOptions());
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    const int port = host.brokerPort();
    const int first = host.brokerPid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return host.bus()->isConnected(); }));

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return host.brokerPid() > 0 && host.brokerPid() != first; }, 30000));
    EXPECT_EQ(host.brokerPort(), port);
    {
        // The host is back on the bus by itself: its presence comes anew on the same port.
        kztest::MqttObserver observer(port, {"kavex/zmr/status/presence"}, hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(observer.ok());
        kztest::ObservedMessage presence;
        ASSERT_TRUE(hosttest::processUntil([&] { return observer.waitForTopic("kavex/zmr/status/presence", &presence, 50); }, 30000));
        EXPECT_NE(presence.bytes.find("\"present\":true"), std::string::npos) << presence.bytes;
    }
    EXPECT_EQ(host.brokerLostMessage(), nullptr);

    // Now the broker's program is broken: the next loss cannot be repaired.
    fs::remove(m_programs.file("KavexMsgBus"));
    fs::copy_file("/bin/false", m_programs.file("KavexMsgBus"));
    ASSERT_EQ(::kill(host.brokerPid(), SIGKILL), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return host.brokerLostMessage() != nullptr; }, 30000));
    EXPECT_TRUE(host.brokerLostMessage()->isVisible());
}

}  // namespace
