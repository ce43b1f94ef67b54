/*
 * Writes songs through KXMusicServiceDAL into a real SQLite file and checks the JSON and the
 * default-song choice read back from it. The fixture points XDG_DATA_HOME at a temporary folder
 * before Initialize, because the database path follows from it. Songs go in through add(), and
 * jq() picks single values out of the answers. The last test does without the fixture and uses a
 * DAL that was never initialized.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "testsupport/testsupport.h"

namespace {

class MusicQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        ASSERT_EQ(m_dal.Initialize()->GetCode(), 0);
    }
    void add(int32_t id, bool isDefault, const std::string& expiry) {
        KXMusicInfo s;
        s.id = id;
        s.version = 3;
        s.bpm = 120;
        s.title = "Surf";
        s.package_url = "https://cdn.example/surf.zip";
        s.isDefault = isDefault;
        s.expiry_date = expiry;
        s.vibes = id == 1 ? std::vector<std::string>{"calm"} : std::vector<std::string>{};
        bool download = false;
        ASSERT_EQ(m_dal.AddSongToTable(s, download)->GetCode(), 0);
    }
    // The filter runs in the external jq program on a file that each call overwrites. With -c the
    // result is one compact line, which is why the expected texts end in a newline.
    std::string jq(const std::string& json, const char* filter) {
        const std::string file = m_dir.file("q.json");
        kztest::writeFile(file, json);
        return kztest::runCommand({"jq", "-c", filter, file}).output;
    }
    kztest::TempDir m_dir;
    KXMusicServiceDAL m_dal;
};

TEST_F(MusicQueriesTest, SongInformationJson) {
    add(1, false, "2099-01-01");
    std::string json;
    ASSERT_EQ(m_dal.GetSongTrackData(1, json)->GetCode(), 0);
    // keys_unsorted keeps the order of the text, so this fixes the order of the keys as well as
    // their names.
    EXPECT_EQ(jq(json, "keys_unsorted"),
              "[\"id\",\"package_url\",\"song_file_path\",\"song_blob\",\"title\",\"version\",\"artist\",\"genre\","
              "\"package_size\",\"bpm\",\"active\",\"default\",\"effective_date\",\"expiry_date\",\"song_guid\","
              "\"vibes\"]\n");
    EXPECT_NE(json.find("\"version\":3,"), std::string::npos);  // no fraction
    // The version is added when reading, not when storing: the song was saved as "Surf" with
    // version 3 and now reads "Surf (v.3)", also in the song list.
    m_dal.SetShowVersion(true);
    ASSERT_EQ(m_dal.GetSongTrackData(1, json)->GetCode(), 0);
    EXPECT_EQ(jq(json, ".title"), "\"Surf (v.3)\"\n");
    // An unknown id gives kNoMoreRows and resets the text to "{}", while storing track data for
    // the same id reports success.
    EXPECT_EQ(m_dal.GetSongTrackData(9, json)->GetCode(), KXDBCode::kNoMoreRows);
    EXPECT_EQ(json, "{}");
    EXPECT_EQ(m_dal.AddSongTrackData(9, "{}")->GetCode(), 0);
    ASSERT_EQ(m_dal.GetSongList(json, false)->GetCode(), 0);
    EXPECT_EQ(jq(json, "[.templates[].title]"), "[\"Surf (v.3)\"]\n");
}

TEST_F(MusicQueriesTest, DefaultSong) {
    std::string json;
    EXPECT_FALSE(m_dal.HasDefaultSong());
    add(1, true, "2000-01-01");  // expired
    add(2, true, "");
    // An empty or unreadable expiry date counts as expired, so songs 1, 2 and 6 do not qualify,
    // and song 3 lacks the flag.
    add(6, true, "not a date");
    add(3, false, "2099-01-01");
    EXPECT_FALSE(m_dal.HasDefaultSong());
    add(4, true, "2099-01-01");
    add(5, true, "2099-01-01");
    EXPECT_TRUE(m_dal.HasDefaultSong());
    ASSERT_EQ(m_dal.GetDefaultSongInfo(json)->GetCode(), 0);
    // Songs 4 and 5 both qualify and 4 is given. The id is a JSON string, hence the inner quotes.
    EXPECT_EQ(jq(json, ".id"), "\"4\"\n");
    // add() takes a bool and cannot store a 2, so the flag is changed from outside through
    // sqlite3.
    kztest::runCommand({"sqlite3", m_dir.path() + "/Kavex/Databases/MusicService.db",
                        "UPDATE song_table SET song_default=2 WHERE song_catNumID IN (4,5);"});
    EXPECT_FALSE(m_dal.HasDefaultSong());  // 2 is not set
}

}  // namespace

namespace {

TEST_F(MusicQueriesTest, ExpiredCatalogueListsNoTemplates) {
    add(1, false, "2000-01-01");
    add(2, false, "not a date");
    std::string json;
    ASSERT_EQ(m_dal.GetSongList(json, false)->GetCode(), 0);
    EXPECT_EQ(json, R"({"templates":[]})");
}

// Before Initialize nothing runs: results are empty and no file is made.
TEST(MusicClosedDatabase, RunsNoStatement) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    KXMusicServiceDAL dal;
    // The starting values are chosen to show who writes: GetSongList leaves the text alone, while
    // AddSongToTable sets the flag to false.
    std::string json = "unchanged";
    bool download = true;
    KXMusicInfo song;
    song.id = 1;
    EXPECT_EQ(dal.AddSongToTable(song, download)->GetCode(), 0);
    EXPECT_FALSE(download);
    EXPECT_EQ(dal.GetSongList(json, false)->GetCode(), 0);
    EXPECT_EQ(json, "unchanged");
    EXPECT_FALSE(dal.HasDefaultSong());
    EXPECT_EQ(dal.GetSongRecordCount(), 0);
    EXPECT_NE(dal.BeginTransaction()->GetCode(), 0);
    EXPECT_FALSE(kztest::runCommand({"test", "-e", dir.path() + "/Kavex/Databases/MusicService.db"}).exitCode == 0);
}

}  // namespace
