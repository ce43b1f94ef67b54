/*
 * Runs KXMusicServiceDAL on a new SQLite database for each fixture test, then once without opening
 * one. Calls report success as code 0 and hand results back through reference parameters, so the
 * tests check both. Rows added early in a test are read back by later steps, which makes the order
 * of calls matter.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app-desktop/musicservice/music_service_dal.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace {

class MusicTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Initialize(), which puts its database under this folder; line order
        // also keeps the tests off the user's own data folder.
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        ASSERT_EQ(m_dal.Initialize()->GetCode(), 0);
    }
    // Declared before m_dal so that it is destroyed after it: the folder outlives the object using
    // the database in it.
    kztest::TempDir m_dir;
    KXMusicServiceDAL m_dal;
};

TEST_F(MusicTablesTest, ValuesGetOneIdAndListsAsJson) {
    std::string json;
    EXPECT_EQ(m_dal.GetGenreList(json)->GetCode(), 0);
    EXPECT_EQ(json, R"({"genre_table":[]})");
    int64_t a = -1, b = -1;
    ASSERT_EQ(m_dal.GetGenreIDFromTable(a, "Rock'); DROP TABLE song_table;--")->GetCode(), 0);
    ASSERT_EQ(m_dal.GetGenreIDFromTable(b, "Rock'); DROP TABLE song_table;--")->GetCode(), 0);
    EXPECT_EQ(a, b);  // reused, not added again
    EXPECT_EQ(m_dal.GetGenreList(json)->GetCode(), 0);
    // Both a and b start at -1, so their being equal would not show that an ID was written. This
    // single row with ID 1 does, and shows the quote and the SQL words kept as plain text.
    EXPECT_EQ(json, R"({"genre_table":[{"genre_ID":1,"genre_text":"Rock'); DROP TABLE song_table;--"}]})");
    ASSERT_EQ(m_dal.AddVibesToTable(1, {"calm", "calm", "epic"})->GetCode(), 0);
    ASSERT_EQ(m_dal.AddDurationsToTable(1, {15, 30})->GetCode(), 0);
    EXPECT_EQ(m_dal.GetDurationList(json)->GetCode(), 0);
    EXPECT_EQ(json, R"({"duration_table":[{"duration_ID":1,"duration_secs":15},{"duration_ID":2,"duration_secs":30}]})");
    std::vector<std::string> vibes;
    ASSERT_EQ(m_dal.GetVibesListForSong(1, vibes)->GetCode(), 0);
    EXPECT_EQ(vibes, (std::vector<std::string>{"calm", "epic"}));  // one link for a vibe listed twice
    // A later list only adds the durations the song has not yet; a shorter
    // vibe list replaces the song's vibes.
    ASSERT_EQ(m_dal.AddDurationsToTable(1, {30, 45})->GetCode(), 0);
    std::vector<uint32_t> durations;
    ASSERT_EQ(m_dal.GetDurationsListForSong(1, durations)->GetCode(), 0);
    // 15 and 30 were linked first, then 30 and 45: the shared 30 appears once.
    EXPECT_EQ(durations, (std::vector<uint32_t>{15, 30, 45}));
    ASSERT_EQ(m_dal.AddVibesToTable(1, {"epic"})->GetCode(), 0);
    // Emptied so that the earlier "calm" and "epic" cannot take part in the next comparison.
    vibes.clear();
    ASSERT_EQ(m_dal.GetVibesListForSong(1, vibes)->GetCode(), 0);
    EXPECT_EQ(vibes, std::vector<std::string>{"epic"});
}

TEST_F(MusicTablesTest, LinkToMissingValueFailsTheRead) {
    const std::string db = m_dir.path() + "/Kavex/Databases/MusicService.db";
    // Written with the sqlite3 tool to get a link whose vibe does not exist: this test adds no
    // vibes, so 99 has no row.
    ASSERT_EQ(kztest::runCommand({"sqlite3", db, "INSERT INTO song_vibe_join (song_ID,vibe_ID) VALUES (4,99);"})
                  .exitCode,
              0);
    LogCapture log;
    std::vector<std::string> vibes;
    EXPECT_EQ(m_dal.GetVibesListForSong(4, vibes)->GetCode(), KXDBCode::kNoScalarRow);
    EXPECT_TRUE(log.contains("KXMusicServiceDAL: KXMusicServiceDAL::GetVibeNameFromTable did not find a record for "
                             "vibeID = 99 - bad database?"));
    int64_t seconds = -1;
    EXPECT_EQ(m_dal.GetDurationValueFromTable(seconds, 7)->GetCode(), KXDBCode::kNoScalarRow);
    // The failed lookup leaves the caller's -1 in place.
    EXPECT_EQ(seconds, -1);
    EXPECT_TRUE(log.contains("KXMusicServiceDAL: KXMusicServiceDAL::GetDurationValueFromTable did not find a record "
                             "for that ID - bad database?"));
}

TEST(MusicTablesClosed, ListsWithoutADatabaseLeaveTheTextAndSucceed) {
    KXMusicServiceDAL closed;
    using List = KXReturnCode (KXMusicServiceDAL::*)(std::string&);
    for (List list : {&KXMusicServiceDAL::GetGenreList, &KXMusicServiceDAL::GetVibeList,
                      &KXMusicServiceDAL::GetDurationList}) {
        // An opened but empty database gives {"genre_table":[]}, so a text still reading "kept"
        // shows that nothing was written.
        std::string json = "kept";
        EXPECT_EQ((closed.*list)(json)->GetCode(), 0);
        EXPECT_EQ(json, "kept");
    }
}

}  // namespace
