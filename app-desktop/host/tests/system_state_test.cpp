// Power and sleep from a private D-Bus with mocked UPower and logind.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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
#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace {

// systemBus: the address the child takes as its system bus, when given.
pid_t spawnTo(const std::vector<std::string>& argv, const std::string& out, const std::string& systemBus = "") {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0) envText.push_back(*e);
    if (!systemBus.empty()) envText.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
    std::vector<char*> env;
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, cargs[0], &fa, nullptr, cargs.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

class SystemStateTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        if (access("/usr/bin/dbus-daemon", X_OK) != 0 ||
            kztest::runCommand({"/usr/bin/python3", "-c", "import dbusmock"}).exitCode != 0)
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        hosttest::qtApp();
        m_children.push_back(spawnTo({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                                      "--nofork", "--print-address=1"},
                                     m_dir.file("bus.out")));
        for (int i = 0; i < 500 && m_address.empty(); ++i) {
            std::string text = kztest::readFile(m_dir.file("bus.out"));
            if (text.find('\n') != std::string::npos) m_address = text.substr(0, text.find('\n'));
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(m_address.empty());
        for (const char* t : {"upower", "logind"})
            m_children.push_back(spawnTo({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", t},
                                         m_dir.file(std::string(t) + ".out"), m_address));
        for (const char* name : {"org.freedesktop.UPower", "org.freedesktop.login1"})
            ASSERT_TRUE(waitForName(name)) << name;
    }
    void TearDown() override {
        for (pid_t p : m_children) {
            ::kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        HostEnv::TearDown();
    }
    bool waitForName(const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            if (python("import sys; sys.exit(0 if b.name_has_owner('" + name + "') else 1)")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool python(const std::string& body) {
        std::string code = "import dbus\nb = dbus.bus.BusConnection('" + m_address + "')\n" + body + "\n";
        return kztest::runCommand({"/usr/bin/python3", "-c", code}).exitCode == 0;
    }
    kztest::TempDir m_dir;
    std::string m_address;
    std::vector<pid_t> m_children;
};

std::string powerOf(const kztest::ObservedMessage& m) {
    KXMessageBus::KXMsgSystemPowerSource p;
    return p.deserialize(m.bytes) ? p.getPowerSource() : "(unreadable)";
}

int didWakeOf(const kztest::ObservedMessage& m) {
    KXMessageBus::KXMsgSleepStateChanged s;
    return s.deserialize(m.bytes) && s.hasDidWake() ? int(s.getDidWake()) : -1;
}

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
    kztest::MqttObserver observer(port, {"kavex/system/status/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    const std::string power = "kavex/system/status/powersource", sleep = "kavex/system/status/sleep";

    QDBusConnection dbus = QDBusConnection::connectToBus(QString::fromStdString(m_address), "kavex-test-system");
    ASSERT_TRUE(dbus.isConnected());
    SystemStateMonitors monitors(&bus, dbus);
    ASSERT_TRUE(hosttest::processUntil([&] { return !onTopic(observer.messages(), power).empty(); }));
    EXPECT_EQ(powerOf(onTopic(observer.messages(), power)[0]), "AC");

    ASSERT_TRUE(python("o = b.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower')\n"
                       "o.Set('org.freedesktop.UPower', 'OnBattery', True, dbus_interface='org.freedesktop.DBus.Properties')"));
    ASSERT_TRUE(hosttest::processUntil([&] { return onTopic(observer.messages(), power).size() == 2; }));
    EXPECT_EQ(powerOf(onTopic(observer.messages(), power)[1]), "BATTERY");
    {
        kztest::MqttObserver late(port, {power}, hosttest::kUser, hosttest::kPassword);
        kztest::ObservedMessage retained;
        ASSERT_TRUE(late.waitForTopic(power, &retained));
        EXPECT_TRUE(retained.retain);
        EXPECT_EQ(powerOf(retained), "BATTERY");
    }

    for (const char* start : {"True", "False"})
        ASSERT_TRUE(python(std::string("o = b.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                                       "o.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [") +
                           start + "], dbus_interface='org.freedesktop.DBus.Mock')"));
    ASSERT_TRUE(hosttest::processUntil([&] { return onTopic(observer.messages(), sleep).size() == 2; }));
    auto sleeps = onTopic(observer.messages(), sleep);
    EXPECT_EQ(didWakeOf(sleeps[0]), 0);
    EXPECT_EQ(didWakeOf(sleeps[1]), 1);
    EXPECT_FALSE(sleeps[0].retain);
    EXPECT_EQ(onTopic(observer.messages(), power).size(), 2u);
    bus.disconnect();
}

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
    QDBusConnection dbus = QDBusConnection::connectToBus(QString::fromStdString(m_address), "kavex-test-system-thread");
    ASSERT_TRUE(dbus.isConnected());
    PowerRecorder rec;
    KavexSystemStateUtility::KXPowerMonitoring power(dbus);
    EXPECT_EQ(power.setCallback(&rec), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return rec.count() == 2; }));
    EXPECT_EQ(rec.reports, (std::vector<std::pair<int, bool>>{{0, true}, {2, false}}));

    EXPECT_EQ(power.setCallback(nullptr), 0);
    ASSERT_TRUE(python("o = b.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower')\n"
                       "o.Set('org.freedesktop.UPower', 'OnBattery', True, dbus_interface='org.freedesktop.DBus.Properties')"));
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_EQ(rec.count(), 2u);
    QDBusConnection::disconnectFromBus("kavex-test-system-thread");
}

}  // namespace
