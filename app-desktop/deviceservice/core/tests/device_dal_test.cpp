/*
 * Runs the device database layer against a real SQLite file in a fresh temporary folder and checks
 * the result from outside with the sqlite3 program. The fixture opens the file through the layer,
 * the tests store and read rules through it, and a helper runs SQL on the same file over a second
 * connection to look at rows or to prepare odd ones. Two measures show that nothing was written:
 * the row counts in the tables and the change counter of the layer's own connection. Tests that
 * need an older or broken file make it before they open it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/core/device_schema.h"
#include "sdk-core/sqlite/sqlite3_database.h"
#include "testsupport/testsupport.h"

using KavexDevice::KXCameraRules;
using KavexDeviceService::DeviceDALObj;
using KavexDeviceService::DeviceDALOptions;

namespace {

// The program prints one line per row with the columns joined by "|", so expected texts read like
// "1|VIRO5|VR5.03\n". A failing statement marks the test as failed but still returns the output.
std::string sqlite(const std::string& db, const std::string& sql) {
    kztest::CommandResult r = kztest::runCommand({"sqlite3", db, sql});
    EXPECT_EQ(r.exitCode, 0) << sql << "\n" << r.output;
    return r.output;
}

// `.schema` without the access layer's own version table and SQLite's sequence
// table (whose place depends on which AUTOINCREMENT table came first).
std::string deviceSchema(const std::string& db) {
    std::string out;
    std::string all = sqlite(db, ".schema");
    size_t start = 0;
    // Goes line by line, and a last line without a line end counts too: its end is then the text's
    // size, and start = end + 1 passes the size and ends the loop.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.find("tblDBVERSION") == std::string::npos && line.find("sqlite_sequence") == std::string::npos)
            out += line + "\n";
        start = end + 1;
    }
    return out;
}

// The row id and the new flag keep their defaults, because the database gives them and a caller
// does not.
KXCameraRules rules(const std::string& id, const std::string& type, const std::string& model, const std::string& name,
                    bool offload = false, bool del = false) {
    KXCameraRules r;
    r.m_usbId = id;
    r.m_cameraType = type;
    r.m_modelCode = model;
    r.m_friendlyName = name;
    r.m_autoOffload = offload;
    r.m_autoDelete = del;
    return r;
}

}  // namespace

class DeviceDatabase : public ::testing::Test {
protected:
    // The order matters: path is made from dir, and dal, declared last, is destroyed first, so the
    // database is closed before its folder object goes.
    kztest::TempDir dir;
    std::string path = dir.file("Devices.db");
    std::unique_ptr<DeviceDALObj> dal;

    // May be called again after dal.reset(), to act as a second start on the same file. A failed
    // ASSERT leaves only this function, not the test that called it.
    void open() {
        DeviceDALOptions options;
        options.databasePath = makeFileURI(path);
        options.enumeratorRetryDelay = std::chrono::milliseconds(1);
        dal = std::make_unique<DeviceDALObj>(options);
        KXReturnCode r = dal->Initialize();
        ASSERT_EQ(r->GetCode(), 0) << r->toString();
    }
    // SQLite counts the rows changed since this connection was opened, so writes by the sqlite3
    // program do not show here, and a newly opened layer starts from 0.
    int changes() { return sqlite3_total_changes(dal->database()->handle()); }
    KXCameraRules get(const std::string& id) {
        KXCameraRules out;
        KXReturnCode r = dal->GetRulesForDeviceId(id, out);
        EXPECT_EQ(r->GetCode(), 0) << r->toString();
        return out;
    }
};

TEST_F(DeviceDatabase, FreshFileHasTheSchemaTheSqliteProgramMakesOfTheThirteenSteps) {
    open();
    std::string script;
    for (const char* statement : KavexDeviceService::kDeviceSchemaStatements) script += std::string(statement) + ";\n";
    for (const char* statement : KavexDeviceService::kDeviceImportsStatements) script += std::string(statement) + ";\n";
    const std::string reference = dir.file("reference.db");
    // The reference file is made by the sqlite3 program from the same statement lists, so a
    // difference in the schemas comes from how the layer runs the steps, not from their text.
    sqlite(reference, script);
    EXPECT_EQ(deviceSchema(path), deviceSchema(reference));
    EXPECT_NE(deviceSchema(path).find("vwCAMERAS_WITH_ID"), std::string::npos);
    EXPECT_EQ(sqlite(path, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME LIKE 'Device%' "
                           "ORDER BY SCHEMA_NAME;"),
              "Device|13\nDeviceImports|1\n");

    // A second start finds nothing to do.
    dal.reset();
    // The counter belongs to the new connection, so 0 means that this second Initialize changed no
    // row. The count below also rules out a second version row for the same schema.
    open();
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(sqlite(path, "SELECT COUNT(*) FROM tblDBVERSION WHERE SCHEMA_NAME = 'Device';"), "1\n");
}

TEST_F(DeviceDatabase, VersionNineFileGainsTheModelCodeAndTheFinalViews) {
    std::string script =
        "CREATE TABLE [tblDBVERSION]([ID]             INTEGER PRIMARY KEY     AUTOINCREMENT,"
        "[SCHEMA_NAME]    TEXT    NOT NULL,[VERSION]        INT     NOT NULL);"
        "CREATE INDEX [DBVERSION_IDX] ON [tblDBVERSION] (SCHEMA_NAME);"
        "INSERT INTO tblDBVERSION (SCHEMA_NAME, VERSION) VALUES ('KavexSystem', 1), ('Device', 9);";
    // Version v is the statement at index v - 1, so this runs indexes 0 to 8 and leaves the steps
    // from 10 on for the layer. The version rows above must agree with that, as they tell it where
    // to go on.
    for (int v = 1; v <= 9; ++v) script += std::string(KavexDeviceService::kDeviceSchemaStatements[v - 1]) + ";";
    // The first camera type gets ID 1, and the camera row names it by that 1. The values stand in
    // column order: id, type, offload location, name, automatic offload, automatic delete.
    script +=
        "INSERT INTO tblCAMERA_TYPES (CameraType) VALUES ('VIRO3');"
        "INSERT INTO tblCAMERAS VALUES ('KXIDOLD', 1, 0, 'Old one', 1, 0);";
    sqlite(path, script);
    open();
    EXPECT_EQ(sqlite(path, "SELECT VERSION FROM tblDBVERSION WHERE SCHEMA_NAME = 'Device';"), "13\n");
    // quote() prints '' for an empty text and NULL for a missing one, so this shows that the new
    // column holds an empty text in the old row.
    EXPECT_EQ(sqlite(path, "SELECT quote(ModelCode) FROM tblCAMERA_TYPES;"), "''\n");
    KXCameraRules old = get("KXIDOLD");
    EXPECT_FALSE(old.m_isNew);
    EXPECT_EQ(old.m_id, 1);
    EXPECT_EQ(old.m_cameraType, "VIRO3");
    EXPECT_EQ(old.m_modelCode, "");
    EXPECT_EQ(old.m_friendlyName, "Old one");
    EXPECT_TRUE(old.m_autoOffload);
    EXPECT_FALSE(old.m_autoDelete);
}

TEST_F(DeviceDatabase, StoresRulesOnceKeepsTheRowIdAndTakesTextVerbatim) {
    open();
    // An unknown camera is no error: the code is 0, and the answer carries the asked id, the new
    // flag and row id -1.
    KXCameraRules fresh = get("KXIDC3124");
    EXPECT_TRUE(fresh.m_isNew);
    EXPECT_EQ(fresh.m_id, -1);
    EXPECT_EQ(fresh.m_usbId, "KXIDC3124");

    // The quotes, the semicolon and the comment dashes would end or change a statement put
    // together from text, so the name comes back whole only if it is passed as a value.
    const std::string tricky = "Bob's \"cam\"; DROP TABLE tblCAMERAS;--";
    ASSERT_EQ(dal->PutRulesForDeviceId(rules("KXIDC3124", "VIRO5", "VR5.02", tricky, true))->GetCode(), 0);
    KXCameraRules stored = get("KXIDC3124");
    EXPECT_FALSE(stored.m_isNew);
    EXPECT_EQ(stored.m_id, 1);
    EXPECT_EQ(stored.m_friendlyName, tricky);
    EXPECT_EQ(stored.m_cameraType, "VIRO5");
    EXPECT_EQ(stored.m_modelCode, "VR5.02");
    EXPECT_TRUE(stored.m_autoOffload);
    EXPECT_FALSE(stored.m_autoDelete);

    // The same rules again write nothing.
    const int before = changes();
    ASSERT_EQ(dal->PutRulesForDeviceId(rules("KXIDC3124", "VIRO5", "VR5.02", tricky, true))->GetCode(), 0);
    EXPECT_EQ(changes(), before);

    // A second camera gets the next number; renaming the first keeps its number.
    ASSERT_EQ(dal->PutRulesForDeviceId(rules("KXIDOTHER", "VIRO5", "VR5.02", "Other"))->GetCode(), 0);
    ASSERT_EQ(dal->PutRulesForDeviceId(rules("KXIDC3124", "VIRO5", "VR5.02", "Renamed", true, true))->GetCode(), 0);
    KXCameraRules renamed = get("KXIDC3124");
    EXPECT_EQ(renamed.m_id, 1);
    EXPECT_EQ(renamed.m_friendlyName, "Renamed");
    EXPECT_TRUE(renamed.m_autoDelete);
    EXPECT_EQ(get("KXIDOTHER").m_id, 2);

    // Another model code for a known type replaces the type row's code.
    ASSERT_EQ(dal->PutRulesForDeviceId(rules("KXIDC3124", "VIRO5", "VR5.03", "Renamed", true, true))->GetCode(), 0);
    // ID is still 1, so the row was updated in place. Both cameras are of type VIRO5 and share
    // this one row.
    EXPECT_EQ(sqlite(path, "SELECT ID, CameraType, ModelCode FROM tblCAMERA_TYPES;"), "1|VIRO5|VR5.03\n");
    EXPECT_EQ(sqlite(path, "SELECT COUNT(*) FROM tblCAMERAS;"), "2\n");

    // Only a stored 1 means true.
    sqlite(path, "UPDATE tblCAMERAS SET AutoOffload = 2 WHERE USBID = 'KXIDOTHER';");
    EXPECT_FALSE(get("KXIDOTHER").m_autoOffload);
}

TEST_F(DeviceDatabase, IncompleteRulesAreRefusedWithoutWriting) {
    open();
    // The counter is taken before both calls, so it also shows that the second one, with a valid
    // type but no camera id, left no type row behind.
    const int before = changes();
    EXPECT_EQ(dal->PutRulesForDeviceId(rules("KXID1", "", "VR5.02", "x"))->GetCode(), 11057);
    EXPECT_EQ(dal->PutRulesForDeviceId(rules("", "VIRO5", "VR5.02", "x"))->GetCode(), 11057);
    EXPECT_EQ(changes(), before);
}

// There is no transaction: the type row written before the camera's failed stays.
TEST_F(DeviceDatabase, FailedCameraWriteKeepsTheTypeRowWrittenBeforeIt) {
    open();
    // The trigger lets the camera insert fail inside SQLite, after the type row has been written.
    sqlite(path,
           "CREATE TRIGGER refuse BEFORE INSERT ON tblCAMERAS BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    KXReturnCode r = dal->PutRulesForDeviceId(rules("KXID1", "VIRO6", "VR6.01", "x"));
    EXPECT_EQ(r->GetCode(), 11015) << r->toString();
    EXPECT_EQ(sqlite(path, "SELECT CameraType, ModelCode FROM tblCAMERA_TYPES;"), "VIRO6|VR6.01\n");
    EXPECT_EQ(sqlite(path, "SELECT COUNT(*) FROM tblCAMERAS;"), "0\n");
    // The connection is usable afterwards.
    sqlite(path, "DROP TRIGGER refuse;");
    EXPECT_EQ(dal->PutRulesForDeviceId(rules("KXID1", "VIRO6", "VR6.01", "x"))->GetCode(), 0);
    EXPECT_EQ(get("KXID1").m_id, 1);
}

TEST_F(DeviceDatabase, RowIdZeroIsAnErrorNotATimeOfDay) {
    open();
    // SQLite allows rowid 0 when it is given by hand. The layer answers such a row with 11012
    // instead of returning rules.
    sqlite(path,
           "INSERT INTO tblCAMERA_TYPES (CameraType) VALUES ('VIRO5');"
           "INSERT INTO tblCAMERAS (rowid, USBID, CameraTypeId, OffloadLocationId, CameraFriendlyName, AutoOffload, "
           "AutoDelete) VALUES (0, 'KXIDZERO', 1, 0, 'zero', 0, 0);");
    KXCameraRules out;
    KXReturnCode r = dal->GetRulesForDeviceId("KXIDZERO", out);
    EXPECT_EQ(r->GetCode(), 11012);
}

TEST_F(DeviceDatabase, EveryOperationWithoutADatabaseAnswers11010) {
    DeviceDALOptions options;
    kztest::writeFile(dir.file("file"), "");
    options.databasePath = makeFileURI(dir.file("file/Devices.db"));  // below a file: SQLite cannot open it
    DeviceDALObj broken(options);
    EXPECT_EQ(broken.Initialize()->GetCode(), 11011);
    // One object failed to open its file and the other was never initialized. Both must answer
    // 11010, while 11011 is the failed opening itself.
    DeviceDALObj never;
    for (DeviceDALObj* d : {&broken, &never}) {
        KXCameraRules out;
        EXPECT_EQ(d->GetRulesForDeviceId("KXID1", out)->GetCode(), 11010);
        EXPECT_EQ(d->PutRulesForDeviceId(rules("KXID1", "VIRO5", "", "x"))->GetCode(), 11010);
    }
}

TEST_F(DeviceDatabase, ConcurrentWritersMakeOneTypeRowAndARowEach) {
    open();
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            // The ids differ by thread and round, such as KXID3-24, so 4 times 25 makes 100 camera
            // rows, while the threads compete for the single VIRO5 type row.
            for (int i = 0; i < 25; ++i) {
                const std::string id = "KXID" + std::to_string(t) + "-" + std::to_string(i);
                if (dal->PutRulesForDeviceId(rules(id, "VIRO5", "VR5.02", id))->GetCode() != 0) ++failures;
                KXCameraRules back;
                if (dal->GetRulesForDeviceId(id, back)->GetCode() != 0 || back.m_friendlyName != id) ++failures;
            }
        });
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sqlite(path, "SELECT COUNT(*), COUNT(DISTINCT rowid) FROM tblCAMERAS;"), "100|100\n");
    EXPECT_EQ(sqlite(path, "SELECT COUNT(*) FROM tblCAMERA_TYPES;"), "1\n");
}

// What imports took is remembered per camera, each file once.
TEST_F(DeviceDatabase, ImportedFilesAreRememberedPerCameraOnce) {
    open();
    using KavexDeviceService::ImportedFile;
    const ImportedFile clip{"KAVX0001.MP4", 1234, "2022-01-02T03:04:05"};
    const ImportedFile photo{"KAVX0002.JPG", 99, "2022-01-02T03:04:06"};
    for (const ImportedFile& f : {clip, photo, clip}) EXPECT_EQ(dal->RememberImportedFile("KXIDA", f)->GetCode(), 0);
    // The same name on another card, or reused with another size, is another file.
    EXPECT_EQ(dal->RememberImportedFile("KXIDB", clip)->GetCode(), 0);
    std::set<ImportedFile> taken;
    ASSERT_EQ(dal->GetImportedFiles("KXIDA", &taken)->GetCode(), 0);
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.count(clip), 1u);
    EXPECT_EQ(taken.count(ImportedFile{"KAVX0001.MP4", 1235, clip.created}), 0u);
    // The set still holds two files from the call before, so an empty one afterwards proves that
    // the call replaces the content instead of adding to it.
    ASSERT_EQ(dal->GetImportedFiles("KXIDC", &taken)->GetCode(), 0);
    EXPECT_TRUE(taken.empty());
    // Two files for KXIDA and one for KXIDB: remembering the clip twice added one row, and asking
    // about KXIDC added none.
    EXPECT_EQ(sqlite(path, "SELECT count(*) FROM tblIMPORTED_FILES;"), "3\n");
}
