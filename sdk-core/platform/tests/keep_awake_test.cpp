// Keep-awake against a mocked systemd-logind on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "sdk-core/platform/keep_awake.h"
#include "testsupport/mock_system_bus.h"
#include "testsupport/testsupport.h"

namespace {

// Refuses every acquire, so setting it puts the shared KeepAwake on an inhibitor that talks to no
// bus.
struct RefusingInhibitor : KeepAwakeInhibitor {
    bool acquire() override { return false; }
    void release() override {}
};

class LogindKeepAwake : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::MockSystemBus::available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        ASSERT_TRUE(m_bus.start());
        ASSERT_TRUE(m_bus.startTemplate("logind"));
        // inhibitors() gives -1 until logind answers, so waiting for exactly 0 covers both the
        // service being up and the test starting with nothing held.
        ASSERT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }, 10000));
    }
    // KeepAwake is shared by the whole process, while the bus address handed to it belongs to
    // m_bus; the swap happens before that member is destroyed.
    void TearDown() override { KeepAwake::instance().setInhibitor(std::make_unique<RefusingInhibitor>()); }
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

TEST_F(LogindKeepAwake, ThreeActivitiesOfTwoOwnersHoldOneInhibitorUntilTheLastEnds) {
    KeepAwake::instance().setInhibitor(std::make_unique<LogindInhibitor>(m_bus.address()));
    {
        KeepAwakeCounter imports;
        KeepAwakeCounter indexing;
        // change(false) begins an activity and change(true) ends one. Here imports has two and
        // indexing one, yet logind must see a single inhibitor.
        imports.change(false);
        imports.change(false);
        indexing.change(false);
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 1; }));
        imports.change(true);
        indexing.change(true);
        indexing.change(true);  // a stray end of one owner leaves the other's activity alone
        // Three begins and two matching ends leave one activity. Were the stray end subtracted
        // from the shared total, the count would be 0 and the inhibitor already gone.
        EXPECT_EQ(1, inhibitors());
        EXPECT_EQ(1, KeepAwake::instance().count());
        imports.change(true);
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }));
        // An owner torn down mid-work gives its share back.
        imports.change(false);
        EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 1; }));
    }
    EXPECT_TRUE(kztest::eventually([&] { return inhibitors() == 0; }));
    EXPECT_EQ(0, KeepAwake::instance().count());
}

TEST(KeepAwakeWithoutBus, AnUnreachableBusIsRefusedQuietly) {
    kztest::TempDir dir;
    LogindInhibitor none("unix:path=" + dir.path() + "/no-bus");
    EXPECT_FALSE(none.acquire());
    // A refused acquire must not count as held, so the second try is refused as well, and
    // release() has to cope with nothing being held.
    EXPECT_FALSE(none.acquire());
    none.release();
}

}  // namespace
