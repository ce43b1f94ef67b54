/*
 * Checks how a media database file is created, opened and brought up to date, and tests the small
 * SQL, text and date helpers beside it. Older files are built by olderSchema() and cli(), opened
 * with KXMediaServiceDatabase and upgraded by Initialise(); cli() then reads the result from the
 * file. Versions are kept per table in table_version, and an upgrade goes step by step: finished
 * steps stay when a later one fails, and a step that is cut short leaves nothing behind.
 */
#include <cstdint>

#include "../src/statement.h"
#include "media_db_fixture.h"

namespace mediatest {
namespace {

// A media.db as an older release left it, built from that release's schema.
std::string olderSchema(int version) {
    // The tables below are the version 9 base, and the later columns are added by the blocks that
    // follow. Any version under 15 therefore gets the same tables and differs only in its version
    // rows.
    std::string sql =
        "CREATE TABLE `media_collection` ( `collection_id`\tINTEGER, `media_id`\tINTEGER, PRIMARY KEY(collection_id, media_id) );"
        "CREATE TABLE `collections` (`collection_id`\tINTEGER PRIMARY KEY AUTOINCREMENT,`collection_guid`\tTEXT NOT NULL,"
        "`name`\tTEXT,`creation_date`\tTEXT,`modified_date`\tTEXT);"
        "CREATE TABLE `media` (`media_id` INTEGER PRIMARY KEY AUTOINCREMENT,`zemi` TEXT default '',`filename` TEXT default '',"
        "`type` TEXT default '',`subtype` TEXT default '',`creation_date` TEXT default '',`import_date` TEXT default '',"
        "`size` INTEGER,`camera_model` TEXT default '',`managed_folder` INTEGER,`parent_zemi` TEXT default '',"
        "`watch_folder` INTEGER,`height` INTEGER,`width` INTEGER,`duration` INTEGER,`lumitag_tags` INTEGER,"
        "`state` INTEGER DEFAULT 0,`activity` TEXT,`title` TEXT,`location` TEXT,`equipment` TEXT,"
        "`rotation` TEXT default '',`batch_id` TEXT default '',`created_at` TEXT default '',`updated_at` TEXT default '');"
        "CREATE TABLE `table_version` (`table_id`\tINTEGER PRIMARY KEY AUTOINCREMENT,`table_name`\tTEXT,`version`\tINTEGER);"
        "CREATE TABLE `media_derivatives` (`media_id` INTEGER,`location_id` INTEGER,`type` TEXT default '',"
        "`path` TEXT default '',`resolution` TEXT default '',`position` REAL default 0);"
        "CREATE TABLE `media_lumitags` (`zemi` TEXT NOT NULL,`lumitag` INTEGER,PRIMARY KEY(zemi, lumitag));"
        "CREATE TABLE `media_uploaded` (`media_id` INTEGER NOT NULL, `kavex_user_id` TEXT NOT NULL, `upload_status` TEXT default '');"
        "CREATE INDEX zemi_idx ON media(zemi);CREATE INDEX filename_idx ON media(filename);"
        "CREATE INDEX parent_zemi_idx ON media(parent_zemi);CREATE INDEX zemi_file_idx ON media(zemi, filename);"
        "CREATE INDEX media_id_idx ON media_derivatives(media_id);CREATE INDEX media_zemi_idx ON media_lumitags(zemi);";
    if (version >= 15) {
        sql += "ALTER TABLE media ADD COLUMN revision_number INTEGER DEFAULT 0;";
        for (const char* c : {"camera_firmware_version", "camera_lens_model"})
            sql += std::string("ALTER TABLE media ADD COLUMN ") + c + " TEXT default '';";
        for (const char* c : {"frame_scale", "frame_rate", "bitrate", "photo_type", "photo_interval", "exposure_seconds",
                              "metering_mode", "mode_3d", "clarisk", "camera_raw", "broadcast_range", "field_of_view",
                              "low_light", "broad_lens", "clarisk_sharpness", "clarisk_neutral_color",
                              "clarisk_iso_limit", "clarisk_ev_compensation", "clarisk_white_balance"})
            sql += std::string("ALTER TABLE media ADD COLUMN ") + c + " INTEGER DEFAULT 0;";
        for (const char* c : {"latMin", "latMax", "lonMin", "lonMax"})
            sql += std::string("ALTER TABLE media ADD COLUMN ") + c + " TEXT default '';";
        sql += "CREATE INDEX media_id_uploaded_idx ON media_uploaded(media_id);"
               "CREATE TABLE `media_operations` (`id` INTEGER PRIMARY KEY AUTOINCREMENT,`operation` INTEGER,"
               "`data` TEXT default '',`web_delete` INTEGER default 0);";
    }
    // Not even version 16 gets the codec column here; it must come from the upgrade to 17.
    if (version >= 16) sql += "ALTER TABLE media ADD COLUMN telemetry_metadata TEXT default '';";
    // The size and duration are chosen for the bitrate the upgrade has to derive: 1000 * 8 / 2 =
    // 4000. Columns without a default, such as activity, stay NULL, which the upgrade test relies
    // on.
    sql += "INSERT INTO media (zemi, filename, type, size, duration, state) VALUES ('z1', '/m/a.mp4', 'video', 1000, 2, 0);";
    // Each of the seven names gets a version row, whether or not this schema creates a table of
    // that name.
    for (const char* t : {"media_collection", "collections", "media", "media_derivatives", "watchfolders", "devices",
                          "media_operations"})
        sql += std::string("INSERT INTO table_version (table_name, version) VALUES ('") + t + "'," +
               std::to_string(version) + ");";
    return sql;
}

// The names come in table order, so comparing two files also finds columns that are the same but
// placed differently.
std::string columnsOf(const std::string& file) { return cli(file, "SELECT name FROM pragma_table_info('media')"); }

// The schema's last line, the index on import_date that serves the recent media page by page, is made
// at every open outside the versions: older programs open the file as before.
TEST_F(MediaDb, NewFileMatchesTheSchemaAndVersionRows) {
    std::string golden = kztest::readFile(std::string(KZ_MEDIASERVICE_TEST_DIR) + "/golden/media_schema.sql");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, sql(".schema"));
    EXPECT_EQ("media_collection|16\ncollections|16\nmedia|17\nmedia_derivatives|16\nwatchfolders|16\ndevices|16\n"
              "media_operations|16\n",
              sql("SELECT table_name, version FROM table_version ORDER BY table_id"));
    EXPECT_EQ("ok\n", sql("PRAGMA integrity_check"));
    // The schema counts as version 17 although six of the seven rows say 16; only the media table
    // has moved on in a new file.
    EXPECT_EQ(17, db->SchemaVersion());

    // A second start finds the schema and changes nothing.
    db.reset();
    KXMediaServiceDatabase again(path);
    // -100 is the answer for a file that already has its tables. UpdateTables then has nothing to
    // do and leaves the rows at 16 as they are.
    EXPECT_EQ(-100, again.CreateTables());
    EXPECT_EQ(0, again.UpdateTables());
    EXPECT_EQ(golden, sql(".schema"));
    EXPECT_EQ("16\n17\n", sql("SELECT DISTINCT version FROM table_version ORDER BY version"));
}

TEST(MediaSchemaOpen, UnopenableFileFailsEveryOperation) {
    kztest::TempDir dir;
    // SQLite creates a missing file but not missing folders, so this open is sure to fail.
    KXMediaServiceDatabase db(dir.file("no/such/dir/media.db"));
    EXPECT_FALSE(db.isOpen());
    EXPECT_NE(0, db.Initialise());
    EXPECT_EQ(-1, db.ExecuteQuery("SELECT 1"));
    EXPECT_EQ(-1, db.QueryInt("SELECT 1"));
    KXSerializableMedia m = media("z", "/a.mp4");
    // For the calls on records only failure is required, not a certain code; an empty list with
    // status 0 would look like a database without media.
    EXPECT_NE(0, db.AddMedia(m));
    std::vector<KXSerializableMedia> out;
    EXPECT_NE(0, db.GetMediaList(KXMsgMediaFilter(), out));
}

TEST(MediaSchemaUtilities, QueryIntAndDates) {
    kztest::TempDir dir;
    // The file is opened without Initialise, which is enough here because none of the queries
    // needs a table.
    KXMediaServiceDatabase db(dir.file("u.db"));
    // Failures are told by the result alone: only the missing text is printed.
    const struct {
        const char* sql;
        int64_t result;
        const char* printed;
    } queries[] = {
        {"", -2, "query size <= 0\n"},
        {"SELEC", -3, ""},
        {"SELECT 1 WHERE 0", -4, ""},
        {"SELECT abs(-9223372036854775807 - 1)", -4, ""},  // fails when stepped
        {"SELECT NULL", 0, ""},
        {"SELECT 1 << 40", int64_t(1) << 40, ""},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.sql);
        testing::internal::CaptureStdout();
        const int64_t wide = db.QueryInt64(q.sql);
        const int narrow = db.QueryInt(q.sql);
        // The text is expected twice because QueryInt64 and QueryInt each print it.
        EXPECT_EQ(std::string(q.printed) + q.printed, testing::internal::GetCapturedStdout());
        EXPECT_EQ(q.result, wide);
        // QueryInt gives the low 32 bits of the wide result, so 1 << 40 becomes 0.
        EXPECT_EQ(static_cast<int>(q.result), narrow);
    }
    EXPECT_EQ("2016-05-04T10:11:12", KavexDatabase::NormalizeDateText("2016:05:04 10:11:12"));
    // A date without a time is left as it is, colons included.
    EXPECT_EQ("2016:05:04", KavexDatabase::NormalizeDateText("2016:05:04"));
    // The slash is added only where it is missing. Ending the prefix with it keeps /media from
    // matching a neighbour such as /media2.
    EXPECT_EQ("/media/", KavexDatabase::FolderPrefix("/media"));
    EXPECT_EQ("/media/", KavexDatabase::FolderPrefix("/media/"));
    EXPECT_EQ("it''s", KavexDatabase::EscapeQuotes("it's"));
    EXPECT_EQ("/o''neil/", KavexDatabase::EscapeFolderPath("/o'neil"));
    EXPECT_EQ("/media/", KavexDatabase::EscapeFolderPath("/media/"));
    EXPECT_EQ("/", KavexDatabase::EscapeFolderPath(""));
    EXPECT_EQ("-7", KavexDatabase::IntToString(-7));
    EXPECT_EQ("2.500000", KavexDatabase::DoubleToString(2.5));
    EXPECT_EQ("18446744073709551615", KavexDatabase::UInt64ToString(UINT64_MAX));
    {
        // Columns by exact name: the first of that name; NULL and a missing name give the zero value.
        KavexDatabase::Statement row(db, "SELECT 7 AS a, 2.5 AS b, 'x' AS c, NULL AS d, '3.5' AS e, 9 AS a");
        // Columns have values only after a step that returned a row.
        ASSERT_EQ(row.step(), SQLITE_ROW);
        // The query names two columns "a", with 7 and 9; the first one wins.
        EXPECT_EQ(7, KavexDatabase::GetColumnInt(row, "a"));
        EXPECT_EQ(2.5, KavexDatabase::GetColumnDouble(row, "b"));
        EXPECT_EQ(7.0, KavexDatabase::GetColumnDouble(row, "a"));
        // SQLite converts on reading: the text '3.5' gives 3.5, as the integer 7 gave 7.0 above.
        EXPECT_EQ(3.5, KavexDatabase::GetColumnDouble(row, "e"));
        EXPECT_EQ("x", KavexDatabase::GetColumnText(row, "c"));
        EXPECT_EQ(0, KavexDatabase::GetColumnInt(row, "d"));
        EXPECT_EQ("", KavexDatabase::GetColumnText(row, "d"));
        EXPECT_EQ(0, KavexDatabase::GetColumnInt(row, "A")) << "names compare exactly";
        EXPECT_EQ(0.0, KavexDatabase::GetColumnDouble(row, "none"));
    }
    EXPECT_EQ(19u, KavexDatabase::GetCurrentLocalTime().size());
    std::string utc = KavexDatabase::GetCurrentUtcTime();
    // One character more than the local time, for the Z at the end.
    EXPECT_EQ(20u, utc.size());
    EXPECT_EQ('Z', utc.back());
}

// The flag removes the version row of media_collection, to cover a file in which one table has no
// version recorded.
struct UpgradeCase {
    int version;
    bool withoutCollectionRow;
};

class MediaUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(MediaUpgrade, OlderFileReachesCurrentVersionInOneStart) {
    kztest::TempDir dir;
    const std::string old = dir.file("old.db"), fresh = dir.file("fresh.db");
    std::string setup = olderSchema(GetParam().version);
    if (GetParam().withoutCollectionRow) setup += "DELETE FROM table_version WHERE table_name='media_collection';";
    ASSERT_EQ("", cli(old, setup));
    // The unnamed object is destroyed at the end of the statement, so the file is closed before
    // its columns are read for comparison.
    KXMediaServiceDatabase(fresh).Initialise();

    KXMediaServiceDatabase db(old);
    ASSERT_EQ(0, db.Initialise());
    EXPECT_EQ(17, db.SchemaVersion());
    // After an upgrade all rows say 17, whereas a new file has 16 in most of them. In the case
    // without the media_collection row the remaining rows have to get there just the same.
    EXPECT_EQ("17\n", cli(old, "SELECT DISTINCT version FROM table_version"));
    EXPECT_EQ(columnsOf(fresh), columnsOf(old));
    EXPECT_EQ("ok\n", cli(old, "PRAGMA integrity_check"));
    EXPECT_EQ("media_operations\n", cli(old, "SELECT name FROM sqlite_master WHERE name='media_operations'"));
    EXPECT_EQ("media_id_uploaded_idx\n", cli(old, "SELECT name FROM sqlite_master WHERE name='media_id_uploaded_idx'"));
    // Version 9 has no bitrate yet: the upgrade derives it from size and duration.
    EXPECT_EQ(GetParam().version < 11 ? "4000\n" : "0\n", cli(old, "SELECT bitrate FROM media WHERE zemi='z1'"));

    // Columns the old release left NULL read as empty texts; the row works as any other.
    KXSerializableMedia m;
    // The row was written before some of these columns existed, so this read covers both stored
    // NULLs and the columns just added.
    ASSERT_EQ(0, db.GetMediaByZemiOrFilename("z1", m));
    EXPECT_TRUE(m.activity.isSet());
    EXPECT_EQ("", m.activity.get());
    EXPECT_EQ("", m.codec.get());
    m.codec.set("hevc");
    EXPECT_EQ(0, db.UpdateMedia(m));
    EXPECT_EQ("hevc\n", cli(old, "SELECT codec FROM media WHERE zemi='z1'"));

    // A second start finds nothing to do.
    KXMediaServiceDatabase again(old);
    EXPECT_EQ(0, again.Initialise());
    EXPECT_EQ(columnsOf(fresh), columnsOf(old));
}

INSTANTIATE_TEST_SUITE_P(Versions, MediaUpgrade,
                         ::testing::Values(UpgradeCase{9, false}, UpgradeCase{15, false}, UpgradeCase{16, false},
                                           UpgradeCase{16, true}),
                         [](const auto& p) {
                             // The names become v9, v15, v16 and v16NoCollectionRow. GoogleTest
                             // needs them unique, and without the suffix the two cases of version
                             // 16 would clash.
                             return "v" + std::to_string(p.param.version) +
                                    (p.param.withoutCollectionRow ? "NoCollectionRow" : "");
                         });

TEST(MediaUpgradeFailure, FailingStepKeepsTheVersionBeforeIt) {
    kztest::TempDir dir;
    const std::string old = dir.file("old.db");
    // A stray table makes the step that creates media_operations (14 to 15) fail.
    ASSERT_EQ("", cli(old, olderSchema(9) + "CREATE TABLE media_operations (x);"));
    KXMediaServiceDatabase db(old);
    // The database's own error code is handed on to the caller.
    EXPECT_EQ(SQLITE_ERROR, db.Initialise());
    // The steps from 9 to 14 were each completed and stay; the version rows stop exactly where the
    // step to 15 failed.
    EXPECT_EQ("14\n", cli(old, "SELECT DISTINCT version FROM table_version"));
    EXPECT_EQ(14, db.SchemaVersion());
    std::string cols = columnsOf(old);
    EXPECT_NE(std::string::npos, cols.find("lonMax\n"));  // steps before it are kept
    // This column belongs to version 16, so its absence shows that no step was tried after the
    // failing one.
    EXPECT_EQ(std::string::npos, cols.find("telemetry_metadata"));
    // The stray table still has its single column x: the failed step neither replaced nor changed
    // it.
    EXPECT_EQ("x\n", cli(old, "SELECT name FROM pragma_table_info('media_operations')"));
    EXPECT_EQ("ok\n", cli(old, "PRAGMA integrity_check"));

    // Once the stray table is gone, the next start finishes the upgrade.
    ASSERT_EQ("", cli(old, "DROP TABLE media_operations"));
    KXMediaServiceDatabase again(old);
    // The upgrade resumes at 14 and does not repeat the earlier steps, whose columns are already
    // there.
    EXPECT_EQ(0, again.Initialise());
    EXPECT_EQ("17\n", cli(old, "SELECT DISTINCT version FROM table_version"));
}

TEST(MediaUpgradeFailure, StepInterruptedBeforeCommitLeavesNoTrace) {
    kztest::TempDir dir;
    const std::string old = dir.file("old.db");
    ASSERT_EQ("", cli(old, olderSchema(16)));
    {
        // The inner block closes the connection before the file is read again, so what was not
        // committed is gone by then.
        KXMediaServiceDatabase db(old);
        // The hook is called with the name of each point reached. Throwing at this one leaves
        // Initialise after the step has done its work but before it is committed.
        db.SetFaultHook([](const char* point) {
            if (std::string(point) == "upgrade-before-commit") throw std::runtime_error("power cut");
        });
        EXPECT_THROW(db.Initialise(), std::runtime_error);
    }
    // The version rows and the new column belong to one transaction: neither may be there without
    // the other, or the next start would skip the step or run it twice.
    EXPECT_EQ("16\n", cli(old, "SELECT DISTINCT version FROM table_version"));
    EXPECT_EQ(std::string::npos, columnsOf(old).find("codec"));
}

}  // namespace
}  // namespace mediatest
