/*
 * Checks how KXMusicServiceDAL::Initialize builds and upgrades the music database, and how its
 * transaction calls answer. A version number in tblDBVERSION records how many schema steps are
 * done, and Initialize runs those that are left, up to 15. The upgrade tests first let a DAL build
 * a full database, then wind the file back with the sqlite3 program and initialize a new DAL on
 * it. The results are read with sqlite3 too, so they show what was really committed to the file.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app-desktop/musicservice/music_service_dal.h"
#include "testsupport/testsupport.h"

namespace {

// Each case gets its own application-data folder, so the database lands in a
// temporary "<data>/Kavex/Databases".
class MusicSchemaTest : public ::testing::Test {
protected:
    // The "data" folder is not made here, so Initialize has to create the whole path itself.
    void SetUp() override { setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1); }
    std::string dbPath() const { return m_dir.file("data") + "/Kavex/Databases/MusicService.db"; }
    std::string sql(const std::string& statement) {
        kztest::CommandResult r = kztest::runCommand({"sqlite3", dbPath(), statement});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    kztest::TempDir m_dir;
};

TEST_F(MusicSchemaTest, FirstStartCreatesFolderFileAndAllStepsWithExactTexts) {
    KXMusicServiceDAL dal;
    KXReturnCode rc = dal.Initialize();
    ASSERT_EQ(rc->GetCode(), 0) << rc->toString();
    EXPECT_EQ(dal.GetDatabasePath()->getAbsolutePath(), dbPath());
    EXPECT_EQ(sql("SELECT VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='MusicSchema1';"), "15\n");
    // SQLite keeps the text of CREATE TABLE and appends each column added later. That is why the
    // last three columns are spaced differently, and why changing the spacing of a step breaks
    // this comparison.
    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name='song_table';"),
              "CREATE TABLE [song_table] (song_ID INTEGER PRIMARY KEY AUTOINCREMENT,song_catID TEXT NOT NULL,"
              "song_package TEXT NOT NULL,song_active INTEGER NOT NULL,song_default INTEGER NOT NULL,"
              "song_beats INTEGER NOT NULL,song_create DATE NOT NULL,song_expire DATE NOT NULL,"
              "song_blob TEXT NOT NULL,title_key TEXT NOT NULL,artist_key TEXT NOT NULL,author_key TEXT NOT NULL,"
              "genre_ID INTEGER NOT NULL,song_version INTEGER NOT NULL, song_catNumID INTEGER, song_size INTEGER,"
              " song_GUID TEXT)\n");
    const char* expected[][2] = {
        {"title_table", "CREATE TABLE [title_table] (title_ID INTEGER PRIMARY KEY AUTOINCREMENT,title_key TEXT NOT "
                        "NULL,title_locale TEXT NOT NULL,title_text TEXT NOT NULL)"},
        {"author_table", "CREATE TABLE [author_table] (author_ID INTEGER PRIMARY KEY AUTOINCREMENT,author_key TEXT "
                         "NOT NULL,author_locale TEXT NOT NULL,author_text TEXT NOT NULL)"},
        {"song_vibe_join", "CREATE TABLE [song_vibe_join] (song_vibe_ID INTEGER PRIMARY KEY AUTOINCREMENT,song_ID "
                           "INTEGER NOT NULL,vibe_ID INTEGER NOT NULL)"},
        {"duration_table", "CREATE TABLE [duration_table] (duration_ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                           "duration_secs INTEGER NOT NULL)"},
        {"song_ID_index", "CREATE INDEX song_ID_index ON [song_table] (song_catNumID)"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(sql(std::string("SELECT sql FROM sqlite_master WHERE name='") + row[0] + "';"),
                  std::string(row[1]) + "\n");
    // Indexes on the version table are left out, so the one counted is song_ID_index.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name!='tblDBVERSION';"), "1\n");
    // Opening again is a no-op.
    EXPECT_EQ(dal.Initialize()->GetCode(), 0);
}

TEST_F(MusicSchemaTest, VersionNineDatabaseGetsOnlyTheLaterSteps) {
    {
        // The inner scope closes this DAL before sqlite3 rewrites the file under it.
        KXMusicServiceDAL dal;
        ASSERT_EQ(dal.Initialize()->GetCode(), 0);
    }
    // Rebuild the file as an older release left it: steps 1 to 9 and two rows.
    std::string script;
    const std::vector<std::string> steps = KXMusicServiceDAL::SchemaStatements();
    // Dropping the table also drops song_ID_index, so the later steps can add it again. Clearing
    // sqlite_sequence restarts the automatic row ids.
    script += "DROP TABLE song_table; DELETE FROM sqlite_sequence;";
    script += steps[0];
    // Only song_table is rebuilt; the other tables stay. With the version at 9, Initialize
    // continues with step 10.
    script += "UPDATE tblDBVERSION SET VERSION=9 WHERE SCHEMA_NAME='MusicSchema1';";
    script += "INSERT INTO song_table (song_catID,song_package,song_active,song_default,song_beats,song_create,"
              "song_expire,song_blob,title_key,artist_key,author_key,genre_ID,song_version) VALUES "
              "('17','p',1,0,120,'d','e','','t','a','u',1,2),('x9','p',1,0,120,'d','e','','t','a','u',1,2);";
    sql(script);
    KXMusicServiceDAL dal;
    ASSERT_EQ(dal.Initialize()->GetCode(), 0);
    // The new number column is filled from the text id: '17' becomes 17, and 'x9', which does not
    // start with a digit, becomes 0. The size starts at 0 and the GUID stays NULL, shown as 1.
    EXPECT_EQ(sql("SELECT song_catID, song_catNumID, song_size, song_GUID IS NULL FROM song_table ORDER BY song_ID;"),
              "17|17|0|1\nx9|0|0|1\n");
    EXPECT_EQ(sql("SELECT VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='MusicSchema1';"), "15\n");
}

TEST_F(MusicSchemaTest, FailedStepLeavesEarlierStepsAndClosesThenResumes) {
    {
        KXMusicServiceDAL dal;
        ASSERT_EQ(dal.Initialize()->GetCode(), 0);
    }
    // Back to version 12 with step 13's column already there: step 13 fails.
    sql("DROP INDEX song_ID_index; DROP TABLE song_table;" + KXMusicServiceDAL::SchemaStatements()[0] +
        "ALTER TABLE [song_table] ADD COLUMN song_catNumID INTEGER;"
        "CREATE INDEX song_ID_index ON [song_table] (song_catNumID);"
        "ALTER TABLE [song_table] ADD COLUMN song_size INTEGER;"
        "UPDATE tblDBVERSION SET VERSION=12 WHERE SCHEMA_NAME='MusicSchema1';");
    KXMusicServiceDAL dal;
    KXReturnCode rc = dal.Initialize();
    // Step 13 adds song_size, which is already there, and SQLite refuses a duplicate column. The
    // version therefore stays at 12, so the next run begins with the same step.
    EXPECT_EQ(rc->GetCode(), KXDBCode::kSchemaUpdate);
    EXPECT_FALSE(dal.IsOpen());
    EXPECT_NE(dal.BeginTransaction()->GetCode(), 0);  // closed: nothing runs
    EXPECT_EQ(sql("SELECT VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='MusicSchema1';"), "12\n");
    // Repaired by hand, the next start finishes steps 13 to 15.
    sql("ALTER TABLE song_table DROP COLUMN song_size;");
    // The same object is used again: a failed Initialize closes the database but does not prevent
    // another try.
    ASSERT_EQ(dal.Initialize()->GetCode(), 0);
    EXPECT_EQ(sql("SELECT VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='MusicSchema1';"), "15\n");
}

TEST_F(MusicSchemaTest, SafetiesAndTransactions) {
    KXMusicServiceDAL dal;
    ASSERT_EQ(dal.Initialize()->GetCode(), 0);
    EXPECT_EQ(dal.SetSafeties(false)->GetCode(), 0);
    // Asking twice for the same setting is allowed and succeeds both times.
    EXPECT_EQ(dal.SetSafeties(false)->GetCode(), 0);
    EXPECT_EQ(dal.BeginTransaction()->GetCode(), 0);
    // SQLite does not nest transactions. The refused second begin leaves the first one open, so
    // the rollback after it still succeeds.
    EXPECT_EQ(dal.BeginTransaction()->GetCode(), KXDBCode::kSqlError);
    EXPECT_EQ(dal.RollbackTransaction()->GetCode(), 0);
    EXPECT_EQ(dal.CommitTransaction()->GetCode(), KXDBCode::kSqlError);  // none open
    EXPECT_EQ(dal.SetSafeties(true)->GetCode(), 0);
}

}  // namespace
