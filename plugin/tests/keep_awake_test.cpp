// Keep-awake against a mocked systemd-logind on a private bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "plugin/qt_device_proxy.h"
#include "plugin/qt_media_folder_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"

extern char** environ;

namespace {

pid_t spawnTo(const std::vector<std::string>& argv, const std::string& out, const std::string& systemBus = "") {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0)
            envText.push_back(*e);
    if (!systemBus.empty())
        envText.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

class LogindKeepAwake : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0 ||
            kztest::runCommand({"/usr/bin/python3", "-c", "import dbusmock"}).exitCode != 0)
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        plugintest::app();
        m_children.push_back(spawnTo({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                                      "--nofork", "--print-address=1"},
                                     m_dir.path() + "/bus.out"));
        ASSERT_TRUE(kztest::eventually([&] {
            std::string text = kztest::readFile(m_dir.path() + "/bus.out");
            if (text.find('\n') == std::string::npos)
                return false;
            m_address = text.substr(0, text.find('\n'));
            return true;
        }));
        m_children.push_back(spawnTo({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"},
                                     m_dir.path() + "/logind.out", m_address));
        ASSERT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }, 10000));
    }
    void TearDown() override {
        KeepAwake::instance().setInhibitor(std::make_unique<NullInhibitor>());
        for (pid_t p : m_children) {
            ::kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
    struct NullInhibitor : KeepAwakeInhibitor {
        bool acquire() override { return false; }
        void release() override {}
    };
    // The number of inhibitors logind holds; -1 when it does not answer.
    int inhibitors() {
        const std::string code = "import dbus\nb = dbus.bus.BusConnection('" + m_address +
                                 "')\n"
                                 "m = b.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                                 "print(len(m.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager')))\n";
        auto r = kztest::runCommand({"/usr/bin/python3", "-c", code});
        return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
    }
    kztest::TempDir m_dir;
    std::string m_address;
    std::vector<pid_t> m_children;
};

TEST_F(LogindKeepAwake, TwoImportsAndOneIndexingHoldOneInhibitorUntilTheLastEnds) {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_address), "kz-keepawake-test");
    ASSERT_TRUE(bus.isConnected());
    KeepAwake::instance().setInhibitor(std::make_unique<LogindInhibitor>(bus));
    {
        QtDeviceServiceMsgBusProxy devices(nullptr, nullptr);
        QtMediaFolderServiceMsgBusProxy folders(nullptr, nullptr);
        devices.ImportAll("D1");
        devices.ImportAll("D2");
        folders.IndexWatchFolder("/media/stick");
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 1; }));
        devices.SleepOnMain(true);
        folders.SleepOnMain(true);
        EXPECT_EQ(1, inhibitors());
        devices.SleepOnMain(true);
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }));
        // A page torn down mid-import gives its share back.
        devices.ImportAll("D3");
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 1; }));
    }
    EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }));
    EXPECT_EQ(0, KeepAwake::instance().count());
}

TEST(KeepAwakeWithoutBus, AnUnconnectedBusIsRefusedQuietly) {
    LogindInhibitor none{QDBusConnection("not-connected")};
    EXPECT_FALSE(none.acquire());
    none.release();
}

}  // namespace
