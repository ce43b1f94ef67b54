// Power and sleep from a private D-Bus with mocked UPower and logind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include <QDBusConnection>

#include <QThread>

#include <cstring>
#include <mutex>
#include <thread>

#include "app-desktop/host/system_state.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mock_system_bus.h"
#include "testsupport/mqtt_observer.h"


namespace {

// Each test gets its own message bus with mocked services, so nothing depends on the power state
// of the machine running it.
class SystemStateTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        // A skip here leaves SetUp and the test body does not run, so a machine without the tools
        // reports a skip and no failure.
        if (!kztest::MockSystemBus::available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        hosttest::qtApp();
        ASSERT_TRUE(m_bus.start());
        // Starting a template does not mean its service is on the bus yet. The wait for both names
        // keeps a test from asking a service that is not there.
        for (const char* t : {"upower", "logind"}) ASSERT_TRUE(m_bus.startTemplate(t));
        for (const char* name : {"org.freedesktop.UPower", "org.freedesktop.login1"})
            ASSERT_TRUE(m_bus.waitForName(name)) << name;
    }
    bool python(const std::string& body) { return m_bus.python(body); }
    kztest::MockSystemBus m_bus;
};

// Bytes that do not parse give a text no test expects, so the failure message shows what went
// wrong.
std::string powerOf(const kztest::ObservedMessage& m) {
    KXMessageBus::KXMsgSystemPowerSource p;
    return p.deserialize(m.bytes) ? p.getPowerSource() : "(unreadable)";
}

// -1 stands for a message that does not parse or lacks the flag, which keeps both apart from a
// real 0 or 1.
int didWakeOf(const kztest::ObservedMessage& m) {
    KXMessageBus::KXMsgSleepStateChanged s;
    return s.deserialize(m.bytes) && s.hasDidWake() ? int(s.getDidWake()) : -1;
}

// Keeps the order of arrival, so index 0 is the first message seen on that topic.
std::vector<kztest::ObservedMessage> onTopic(const std::vector<kztest::ObservedMessage>& ms, const std::string& t) {
    std::vector<kztest::ObservedMessage> out;
    for (auto& m : ms)
        if (m.topic == t) out.push_back(m);
    return out;
}

TEST_F(SystemStateTest, PowerSourceIsPublishedRetainedOnChangeAndSleepResumeAsMessages) {
    int port = startBroker();
    ASSERT_GT(port, 0);
    KXMsgBus bus("zmr", "127.0.0.1", port);
    ASSERT_EQ(bus.connect(), 0);
    // Subscribed before the monitors exist: sleep messages are not retained, so an observer that
    // came later would miss them.
    kztest::MqttObserver observer(port, {"kavex/system/status/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    const std::string power = "kavex/system/status/powersource", sleep = "kavex/system/status/sleep";

    QDBusConnection dbus = QDBusConnection::connectToBus(QString::fromStdString(m_bus.address()), "kavex-test-system");
    ASSERT_TRUE(dbus.isConnected());
    // Declared after bus, whose address it is given, so it is destroyed first.
    SystemStateMonitors monitors(&bus, dbus);
    // Nothing has changed on the mock yet, so this message is the starting state, published
    // without waiting for a change.
    ASSERT_TRUE(hosttest::processUntil([&] { return !onTopic(observer.messages(), power).empty(); }));
    EXPECT_EQ(powerOf(onTopic(observer.messages(), power)[0]), "AC");

    ASSERT_TRUE(python("o = b.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower')\n"
                       "o.Set('org.freedesktop.UPower', 'OnBattery', True, dbus_interface='org.freedesktop.DBus.Properties')"));
    ASSERT_TRUE(hosttest::processUntil([&] { return onTopic(observer.messages(), power).size() == 2; }));
    EXPECT_EQ(powerOf(onTopic(observer.messages(), power)[1]), "BATTERY");
    {
        // This observer subscribes after the change, so it can only get the broker's stored copy,
        // which arrives with the retain flag set.
        kztest::MqttObserver late(port, {power}, hosttest::kUser, hosttest::kPassword);
        kztest::ObservedMessage retained;
        ASSERT_TRUE(late.waitForTopic(power, &retained));
        EXPECT_TRUE(retained.retain);
        EXPECT_EQ(powerOf(retained), "BATTERY");
    }

    // logind sends True before sleeping and False after waking, the reverse of the published flag:
    // True gives a didWake of 0 and False gives 1.
    for (const char* start : {"True", "False"})
        ASSERT_TRUE(python(std::string("o = b.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                                       "o.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [") +
                           start + "], dbus_interface='org.freedesktop.DBus.Mock')"));
    ASSERT_TRUE(hosttest::processUntil([&] { return onTopic(observer.messages(), sleep).size() == 2; }));
    auto sleeps = onTopic(observer.messages(), sleep);
    EXPECT_EQ(didWakeOf(sleeps[0]), 0);
    EXPECT_EQ(didWakeOf(sleeps[1]), 1);
    EXPECT_FALSE(sleeps[0].retain);
    // Sleeping and waking add no power message: there are still the two from before.
    EXPECT_EQ(onTopic(observer.messages(), power).size(), 2u);
    bus.disconnect();
}

// Reports arrive from more than one thread, so the list is guarded by a mutex. Each entry also
// notes whether it was made on the main thread, judged at the moment of the call.
struct PowerRecorder : KavexSystemStateUtility::KXPowerCallback {
    std::mutex lock;
    std::vector<std::pair<int, bool>> reports;  // state, made on the main thread
    void powerSourceChanged(int state) override {
        std::lock_guard<std::mutex> g(lock);
        reports.emplace_back(state, QThread::currentThread() == qApp->thread());
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return reports.size();
    }
};

TEST_F(SystemStateTest, PowerIsWatchedOnItsOwnThreadAndNothingIsReportedAfterTheCallbackIsCleared) {
    // Qt returns the existing connection when a name is already in use, so this test needs a name
    // different from the other one's to reach its own bus.
    QDBusConnection dbus = QDBusConnection::connectToBus(QString::fromStdString(m_bus.address()), "kavex-test-system-thread");
    ASSERT_TRUE(dbus.isConnected());
    // Declared before the monitoring object, so it outlives the object that calls it.
    PowerRecorder rec;
    KavexSystemStateUtility::KXPowerMonitoring power(dbus);
    EXPECT_EQ(power.setCallback(&rec), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return rec.count() == 2; }));
    // The first report comes on the main thread and the second from another one, in that order.
    EXPECT_EQ(rec.reports, (std::vector<std::pair<int, bool>>{{0, true}, {2, false}}));

    EXPECT_EQ(power.setCallback(nullptr), 0);
    ASSERT_TRUE(python("o = b.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower')\n"
                       "o.Set('org.freedesktop.UPower', 'OnBattery', True, dbus_interface='org.freedesktop.DBus.Properties')"));
    // Runs the event loop for the full 300 ms, giving a report that should not come the time to
    // arrive. The count must stay at the two from before.
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_EQ(rec.count(), 2u);
    QDBusConnection::disconnectFromBus("kavex-test-system-thread");
}

}  // namespace
