#include <cstdlib>

#include <gtest/gtest.h>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "testsupport/testsupport.h"

namespace {

class MusicSongsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        ASSERT_EQ(m_dal.Initialize()->GetCode(), 0);
    }
    std::string sql(const std::string& s) {
        return kztest::runCommand({"sqlite3", m_dir.path() + "/Kavex/Databases/MusicService.db", s}).output;
    }
    static KXMusicInfo song(int32_t version) {
        KXMusicInfo s;
        s.id = 42;
        s.version = version;
        s.title = "Surf'); DROP TABLE song_table;--";
        s.genre = "Rock";
        s.expiry_date = "2099-01-01";
        s.vibes = {"calm", "epic"};
        s.durations = {15, 30};
        return s;
    }
    kztest::TempDir m_dir;
    KXMusicServiceDAL m_dal;
};

TEST_F(MusicSongsTest, NewSameAndHigherVersions) {
    bool download = false;
    ASSERT_EQ(m_dal.AddSongToTable(song(2), download)->GetCode(), 0);
    EXPECT_TRUE(download);
    EXPECT_EQ(sql("SELECT song_catID, song_blob, title_key, length(song_GUID), song_GUID = lower(song_GUID) "
                  "FROM song_table;"),
              "42||Surf'); DROP TABLE song_table;--|36|1\n");
    const std::string guid = sql("SELECT song_GUID FROM song_table;");
    // Same version: not rewritten; download only while the template is empty.
    sql("UPDATE song_table SET title_key='kept', song_GUID=NULL;");
    ASSERT_EQ(m_dal.AddSongToTable(song(2), download)->GetCode(), 0);
    EXPECT_TRUE(download);
    EXPECT_EQ(sql("SELECT title_key, length(song_GUID) FROM song_table;"), "kept|36\n");
    sql("UPDATE song_table SET song_blob='{}';");
    ASSERT_EQ(m_dal.AddSongToTable(song(1), download)->GetCode(), 0);  // lower: left alone
    EXPECT_FALSE(download);
    // Higher version: rewritten, template and GUID kept, links redone.
    const std::string guid2 = sql("SELECT song_GUID FROM song_table;");
    KXMusicInfo v3 = song(3);
    v3.vibes = {"epic"};
    v3.durations = {30};
    ASSERT_EQ(m_dal.AddSongToTable(v3, download)->GetCode(), 0);
    EXPECT_TRUE(download);
    EXPECT_EQ(sql("SELECT song_version, song_blob, title_key FROM song_table;"),
              "3|{}|Surf'); DROP TABLE song_table;--\n");
    EXPECT_EQ(sql("SELECT song_GUID FROM song_table;"), guid2);
    // The vibes are replaced; the durations only gain what is new.
    EXPECT_EQ(sql("SELECT count(*) FROM song_vibe_join; SELECT count(*) FROM song_duration_join;"), "1\n2\n");
    EXPECT_EQ(m_dal.GetSongVersionNum(42), 3);
    EXPECT_EQ(m_dal.GetSongVersionNum(7), -1);
    int64_t rowId = 0;
    EXPECT_EQ(m_dal.GetRowIDForSong(7, rowId)->GetCode(), 0);
    EXPECT_EQ(rowId, -1);
}

// An update that finds no row (the row id is bad) reports success but asks
// for no download: nothing was written for the song.
TEST_F(MusicSongsTest, UpdateWithoutARowNeedsNoDownload) {
    bool download = false;
    ASSERT_EQ(m_dal.UpdateSongDataInTable(song(3), download)->GetCode(), 0);
    EXPECT_FALSE(download);
    EXPECT_EQ(sql("SELECT count(*) FROM song_table;"), "0\n");
}

// A song without a version or a tempo (-1) is stored with 4294967295, and a
// later versioned catalogue does not rewrite it.
TEST_F(MusicSongsTest, MissingVersionAndTempoAreUnsignedAndVersionCut) {
    bool download = false;
    KXMusicInfo unversioned = song(-1);
    ASSERT_EQ(m_dal.AddSongToTable(unversioned, download)->GetCode(), 0);
    EXPECT_EQ(sql("SELECT song_version, song_beats FROM song_table;"), "4294967295|4294967295\n");
    ASSERT_EQ(m_dal.AddSongToTable(song(3), download)->GetCode(), 0);
    EXPECT_EQ(sql("SELECT song_version FROM song_table;"), "4294967295\n");
    ASSERT_EQ(m_dal.RemoveSongFromDatabase(42)->GetCode(), 0);
    KXMusicInfo older = song(3), other = song(7);
    other.id = 43;
    ASSERT_EQ(m_dal.AddSongToTable(older, download)->GetCode(), 0);
    ASSERT_EQ(m_dal.AddSongToTable(other, download)->GetCode(), 0);
    EXPECT_EQ(m_dal.GetSongRecordCount(), 2);
    ASSERT_EQ(m_dal.RemoveSongsFromDatabaseByVersion(5)->GetCode(), 0);
    EXPECT_EQ(sql("SELECT song_catNumID FROM song_table;"), "43\n");
    ASSERT_EQ(m_dal.RemoveSongFromDatabase(43)->GetCode(), 0);
    EXPECT_EQ(m_dal.GetSongRecordCount(), 0);
}

}  // namespace
