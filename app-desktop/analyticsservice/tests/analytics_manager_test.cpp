// The manager's identifiers, in process on a real database file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "app-desktop/analyticsservice/analytics_manager.h"
#include "testsupport/testsupport.h"

TEST(AnalyticsManager, AnonymousSerialsKeepTheLengthAndAreNeverShared) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    AnalyticsManager manager;
    ASSERT_EQ(0, manager.init(dir.file("ZmrAnalytics.db"), "linux", "12", "1.0", "", "", "", CollectorSettings{}));

    // Two characters leave ten anonymous serials: each goes to one serial only.
    std::set<std::string> given;
    for (int i = 0; i < 10; ++i) {
        std::string anonymous;
        ASSERT_EQ(0, manager.GetAnonymousCameraSN("S" + std::to_string(i), anonymous)) << i;
        EXPECT_TRUE(std::regex_match(anonymous, std::regex("C[0-9]"))) << anonymous;
        given.insert(anonymous);
    }
    EXPECT_EQ(10u, given.size());
    std::string none;
    EXPECT_EQ(-1, manager.GetAnonymousCameraSN("SX", none));
    EXPECT_EQ("", none);
    std::string again, first;
    manager.table().get_anonymous_id("S3", first);
    EXPECT_EQ(0, manager.GetAnonymousCameraSN("S3", again));
    EXPECT_EQ(first, again);

    // A stored anonymous serial of 15 or more characters is replaced by one of the serial's length.
    ASSERT_EQ(0, manager.table().put_anonymous_id("SERIAL-00000001", "C12345678901234567"));
    std::string replaced;
    EXPECT_EQ(0, manager.GetAnonymousCameraSN("SERIAL-00000001", replaced));
    EXPECT_TRUE(std::regex_match(replaced, std::regex("C[0-9]{14}"))) << replaced;
    std::string stored;
    manager.table().get_anonymous_id("SERIAL-00000001", stored);
    EXPECT_EQ(replaced, stored);

    // Media ids are 32 hex digits, user ids keep the dashes; both are stable.
    std::string media, media2, user;
    EXPECT_EQ(0, manager.GetAnonymousUUID("M1", media, true));
    EXPECT_EQ(0, manager.GetAnonymousUUID("M1", media2, true));
    EXPECT_TRUE(std::regex_match(media, std::regex("[0-9a-f]{32}"))) << media;
    EXPECT_EQ(media, media2);
    EXPECT_EQ(0, manager.GetAnonymousUUID("user", user, false));
    EXPECT_TRUE(std::regex_match(user, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"))) << user;
    std::string empty;
    EXPECT_EQ(-1, manager.GetAnonymousUUID("", empty, true));
}

// A signed-in user's anonymous id: a fresh one also when it cannot be stored; zeros only when
// the look-up itself fails.
TEST(AnalyticsManager, TheAnonymousUserIdIsZeroOnlyWhenItCannotBeLookedUp) {
    struct Case {
        const char* sql;
        bool zero;
    } const cases[] = {
        {"CREATE TRIGGER refuse BEFORE INSERT ON anonymization BEGIN SELECT RAISE(ABORT, 'refused'); END;", false},
        {"DROP TABLE anonymization;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        kztest::TempDir dir;
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        AnalyticsManager manager;
        ASSERT_EQ(0, manager.init(dir.file("ZmrAnalytics.db"), "linux", "12", "1.0", "", "", "", CollectorSettings{}));
        ASSERT_EQ(0, kztest::runCommand({"sqlite3", dir.file("ZmrAnalytics.db"), c.sql}).exitCode);
        manager.setPrivacyMode(true);
        manager.setKavexUserId("user-1");
        const std::string id = manager.getUserIdForSending();
        if (c.zero) {
            EXPECT_EQ("00000000-0000-0000-0000-000000000000", id);
        } else {
            EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"))) << id;
            EXPECT_NE("00000000-0000-0000-0000-000000000000", id);
        }
    }
}
