// Keep-awake against a mocked systemd-logind on a private bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "plugin/qt_device_proxy.h"
#include "plugin/qt_media_folder_proxy.h"
#include "plugin_test_support.h"
#include "testsupport/mock_system_bus.h"
#include "proxy_test_util.h"


namespace {

class LogindKeepAwake : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::MockSystemBus::available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        plugintest::app();
        ASSERT_TRUE(m_bus.start());
        ASSERT_TRUE(m_bus.startTemplate("logind"));
        // Waits for exactly 0, so an answer of -1 from a service that is not up yet keeps the loop
        // going, for up to 10 s.
        ASSERT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }, 10000));
    }
    void TearDown() override {
        // KeepAwake is shared through instance() and outlives the fixture. The do-nothing
        // inhibitor takes the place of the one tied to this test's private bus, which ends with
        // the fixture.
        KeepAwake::instance().setInhibitor(std::make_unique<NullInhibitor>());
    }
    struct NullInhibitor : KeepAwakeInhibitor {
        bool acquire() override { return false; }
        void release() override {}
    };
    // The number of inhibitors logind holds; -1 when it does not answer.
    int inhibitors() {
        std::string out;
        return m_bus.python("m = b.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                            "print(len(m.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager')))",
                            &out)
                   ? std::atoi(out.c_str())
                   : -1;
    }
    kztest::MockSystemBus m_bus;
};

TEST_F(LogindKeepAwake, TwoImportsAndOneIndexingHoldOneInhibitorUntilTheLastEnds) {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_bus.address()), "kz-keepawake-test");
    ASSERT_TRUE(bus.isConnected());
    KeepAwake::instance().setInhibitor(std::make_unique<LogindInhibitor>(bus));
    {
        QtDeviceServiceMsgBusProxy devices(nullptr, nullptr);
        QtMediaFolderServiceMsgBusProxy folders(nullptr, nullptr);
        // Three shares are taken: two by the device proxy, one by the folder proxy. Logind must
        // still see a single inhibitor, because the shares are counted in KeepAwake and not passed
        // on one by one.
        devices.ImportAll("D1");
        devices.ImportAll("D2");
        folders.IndexWatchFolder("/media/stick");
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 1; }));
        // Each SleepOnMain(true) gives back one share. After these two calls one of the three is
        // left, so the inhibitor must still be held; the third call further down lets it go.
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
    // A QDBusConnection made from a name that was never connected is not usable. Acquire has to
    // report false, and a release without a held inhibitor must do no harm.
    LogindInhibitor none{QDBusConnection("not-connected")};
    EXPECT_FALSE(none.acquire());
    none.release();
}

}  // namespace
