/*
 * Runs the database layer against real files in temporary folders and compares the rows with what
 * the separate sqlite3 program reads from them. That checks the stored form itself, not just that
 * the layer can read back its own writes. The cases cover creating and reopening the file, loading
 * with a damaged row, updates and deletes by id and by code, and the answers of a database that
 * did not open. The sqlite3 program must be available for all but the last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app-desktop/alertservice/alert_database.h"
#include "sdk-core/sqlite/sqlite3_database.h"
#include "testsupport/testsupport.h"

using KXMessageBus::KXSerializableAlertData;

namespace {

namespace fs = std::filesystem;

// The style goes in as the raw value, so a test can pass an unknown one such as 17. The generated
// time is fixed, which lets expected rows be written out literally.
KXSerializableAlertData makeAlert(uint64_t id, const std::string& code, int style, bool resolved = false) {
    KXSerializableAlertData a;
    a.setId(id);
    a.setAlertId(code);
    a.setAlertStyleValue(style);
    a.setGenerated(1700000000);
    a.setResponseRequired(false);
    a.setResolved(resolved);
    return a;
}

// The rows as sqlite3 prints them, one "a|b|..." line each.
std::string sql(const std::string& db, const std::string& statement) {
    // The check is an EXPECT because the fatal ASSERT macros need a function that returns void.
    kztest::CommandResult r = kztest::runCommand({"sqlite3", db, statement});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return r.output;
}

const uint64_t kBigId = (uint64_t(1) << 63) + 5;  // stored as -9223372036854775803

}  // namespace

TEST(AlertDatabase, NewFileGetsItsFolderAndSchemaOnce) {
    kztest::TempDir dir;
    // Several levels are missing here, so Initialize has to create the parents as well.
    const std::string folder = dir.file("data/Kavex/Databases");
    const std::string db = folder + "/Alerts.db";
    {
        // The inner scope closes the database before sqlite3 reads the file and before it is
        // opened again below.
        KXAlertServiceDAL dal(folder);
        ASSERT_TRUE(dal.Initialize()->ok());
        ASSERT_TRUE(fs::is_directory(folder));
        ASSERT_TRUE(dal.InsertAlert(makeAlert(kBigId, "MFS127", 3))->ok());
    }
    EXPECT_EQ("Alert2Schema|1\n",
              sql(db, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME = 'Alert2Schema';"));
    std::string create = KXAlertServiceDAL::kCreateTable;
    create.pop_back();  // SQLite keeps the statement without its ';'
    EXPECT_EQ(create + "\n", sql(db, "SELECT sql FROM sqlite_master WHERE name = 'tblAlerts2';"));
    // The id 2^63 + 5 does not fit a signed 64-bit column as it is; it is stored as the negative
    // number with the same bits.
    EXPECT_EQ("-9223372036854775803|MFS127|3|1700000000|0\n",
              sql(db, "SELECT AlertUUID, AlertID, AlertStyle, Generated, Resolved FROM tblAlerts2;"));

    // AlertData is the indented {"alert": {...}} that any JSON reader takes.
    const std::string data = sql(db, "SELECT AlertData FROM tblAlerts2;");
    EXPECT_NE(std::string::npos, data.find("{\n\t\"alert\":\t{\n")) << data;
    // Skipped without jq; the text check above still covers the start of the record.
    if (kztest::haveProgram("jq")) {
        kztest::writeFile(dir.file("data.json"), data);
        EXPECT_EQ("-9223372036854775803 MFS127 3 false\n",
                  kztest::runCommand({"jq", "-r", ".alert | \"\\(.id) \\(.alert_id) \\(.alert_style) \\(.resolved)\"",
                                      dir.file("data.json")})
                      .output);
    }

    // Opened again: no schema step runs (it would fail on the existing table) and the row stays.
    KXAlertServiceDAL again(folder);
    ASSERT_TRUE(again.Initialize()->ok());
    std::vector<KXSerializableAlertData> alerts;
    ASSERT_TRUE(again.GetAllAlerts(alerts)->ok());
    ASSERT_EQ(1u, alerts.size());
    // The negative column value has to come back as the unsigned id.
    EXPECT_EQ(kBigId, alerts[0].getId());
    // Still a single line: reopening recorded no second schema entry.
    EXPECT_EQ("Alert2Schema|1\n",
              sql(db, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME = 'Alert2Schema';"));
}

// A prepared file: unresolved rows load newest id first; a resolved row is
// skipped; a row whose AlertData is no JSON object ends the load, keeping the
// rows before it.
TEST(AlertDatabase, LoadStopsAtTheFirstRowThatDoesNotHydrate) {
    // The first text is valid JSON but an array, the second is no JSON; both must end the load in
    // the same way.
    for (const char* broken : {"[1, 2]", "not json"}) {
        SCOPED_TRACE(broken);
        kztest::TempDir dir;
        const std::string db = dir.file("Alerts.db");
        {
            // Used only to create the table. The rows are then written through sqlite3, because
            // InsertAlert serializes a real alert and could not store a broken record.
            KXAlertServiceDAL dal(dir.path());
            ASSERT_TRUE(dal.Initialize()->ok());
        }
        // The values are pasted into the statement between single quotes, so code and data must
        // not contain one.
        auto row = [&](int64_t uuid, const std::string& code, int resolved, const std::string& data) {
            sql(db, "INSERT INTO tblAlerts2 (AlertUUID, AlertID, AlertStyle, Generated, Resolved, AlertData) VALUES (" +
                        std::to_string(uuid) + ", '" + code + "', 2, 1, " + std::to_string(resolved) + ", '" + data +
                        "');");
        };
        auto json = [](uint64_t id, const std::string& code) { return makeAlert(id, code, 2).toJSONText(); };
        // Inserted first, and also read first: the column sorts as signed, which puts this id
        // below 1.
        row(static_cast<int64_t>(kBigId), "BIG", 0, json(kBigId, "BIG"));
        row(1, "ONE", 0, json(1, "ONE"));
        row(2, "RESOLVED", 1, json(2, "RESOLVED"));
        row(3, "THREE", 0, json(3, "THREE"));
        row(4, "BROKEN", 0, broken);
        row(5, "AFTER", 0, json(5, "AFTER"));

        // A new object, so the load starts from a freshly opened file as it does when the store
        // starts.
        KXAlertServiceDAL dal(dir.path());
        ASSERT_TRUE(dal.Initialize()->ok());
        std::vector<KXSerializableAlertData> alerts;
        // Success is expected although a row failed; the shortened list is the only sign in the
        // result.
        EXPECT_TRUE(dal.GetAllAlerts(alerts)->ok());
        std::vector<std::string> loaded;
        for (const auto& a : alerts)
            loaded.push_back(std::to_string(a.getId()) + ":" + a.getAlertId());
        // Read order is the big id, 1, 3, then the broken 4, which ends the load before 5; the
        // resolved 2 is not selected. Each row goes to the front, so the big id ends up last.
        EXPECT_EQ((std::vector<std::string>{"3:THREE", "1:ONE", std::to_string(kBigId) + ":BIG"}), loaded);
    }
}

TEST(AlertDatabase, WritesFindEveryRowOfAnId) {
    kztest::TempDir dir;
    const std::string db = dir.file("Alerts.db");
    KXAlertServiceDAL dal(dir.path());
    ASSERT_TRUE(dal.Initialize()->ok());
    ASSERT_TRUE(dal.InsertAlert(makeAlert(7, "A", 2))->ok());
    ASSERT_TRUE(dal.InsertAlert(makeAlert(7, "B", 2))->ok());
    ASSERT_TRUE(dal.InsertAlert(makeAlert(kBigId, "C", 17))->ok());
    ASSERT_TRUE(dal.InsertAlert(makeAlert(9, "C", 1))->ok());
    // Ordered by the automatic row number, which gives insertion order however the alert ids
    // compare.
    const std::string query = "SELECT AlertUUID, AlertID, AlertStyle, Resolved FROM tblAlerts2 ORDER BY ID;";
    // Style 17 was passed for the big id and arrives as 2, the value unknown styles count as.
    EXPECT_EQ("7|A|2|0\n7|B|2|0\n-9223372036854775803|C|2|0\n9|C|1|0\n", sql(db, query));

    // Only the id selects rows, so the row with code B changes too, and its AlertID column keeps
    // B.
    ASSERT_TRUE(dal.UpdateAlert(makeAlert(7, "A", 5, true))->ok());
    ASSERT_TRUE(dal.UpdateAlert(makeAlert(kBigId, "C", 4))->ok());
    // An id without a row is no failure, and neither is deleting one below.
    ASSERT_TRUE(dal.UpdateAlert(makeAlert(12345, "NONE", 4))->ok());
    EXPECT_EQ("7|A|5|1\n7|B|5|1\n-9223372036854775803|C|4|0\n9|C|1|0\n", sql(db, query));

    // The id is bound as the text of its signed value here; a match shows that the column compares
    // it as a number.
    ASSERT_TRUE(dal.DeleteAlertByUUID(kBigId)->ok());
    ASSERT_TRUE(dal.DeleteAlertByUUID(12345)->ok());
    EXPECT_EQ("7|A|5|1\n7|B|5|1\n9|C|1|0\n", sql(db, query));
    ASSERT_TRUE(dal.DeleteAlertByUUID(7)->ok());
    EXPECT_EQ("9|C|1|0\n", sql(db, query));
    ASSERT_TRUE(dal.DeleteAlertsByAlertID("C")->ok());
    EXPECT_EQ("", sql(db, query));
    // Puts a row back, so that the emptying has something to remove.
    ASSERT_TRUE(dal.InsertAlert(makeAlert(1, "D", 2))->ok());
    ASSERT_TRUE(dal.DeleteAllAlerts()->ok());
    EXPECT_EQ("", sql(db, query));

    // Values are bound, never part of the statement.
    ASSERT_TRUE(dal.InsertAlert(makeAlert(3, "x'); DROP TABLE tblAlerts2; --", 2))->ok());
    // Pasted into the statement, this text would make the condition true for every row. Bound, it
    // is a code that no row has, so the row stays and the call succeeds.
    ASSERT_TRUE(dal.DeleteAlertsByAlertID("x' OR '1'='1")->ok());
    EXPECT_EQ("3|x'); DROP TABLE tblAlerts2; --|2|0\n", sql(db, query));
}

TEST(AlertDatabase, ClosedDatabaseRefusesEveryOperation) {
    kztest::TempDir dir;
    // "Databases" is a file here, so nothing can be created inside it.
    ASSERT_TRUE(kztest::writeFile(dir.file("Databases"), "x"));
    KXAlertServiceDAL dal(dir.file("Databases"));
    KXReturnCode r = dal.Initialize();
    EXPECT_EQ(KXAlertDBCode::kCannotOpen, r->GetCode());
    EXPECT_EQ("Could not instantiate database: Alerts.db", r->GetMessage());
    // The access layer's own failure stays attached beneath 16011.
    EXPECT_NE(nullptr, r->GetInner());

    std::vector<KXSerializableAlertData> alerts;
    // The braces run all six calls before the first check, each on the same unopened database.
    for (KXReturnCode closed : {dal.GetAllAlerts(alerts), dal.InsertAlert(makeAlert(1, "A", 2)),
                                dal.UpdateAlert(makeAlert(1, "A", 2)), dal.DeleteAlertsByAlertID("A"),
                                dal.DeleteAlertByUUID(1), dal.DeleteAllAlerts()}) {
        EXPECT_EQ(KXAlertDBCode::kNotInitialized, closed->GetCode());
        EXPECT_EQ("Database Alerts.db not initialized. You must call 'KXAlertServiceDAL::Initialize()' before using "
                  "the database!",
                  closed->GetMessage());
    }
    // A refused load must leave the caller's vector as it was.
    EXPECT_TRUE(alerts.empty());
    KXSerializableAlertData hydrated;
    EXPECT_EQ(KXAlertDBCode::kNotInitialized, dal.HydrateAlert(KXDBRowObj(), &hydrated)->GetCode());
    // Not 16012: the check for an open database comes before the one for the destination.
    EXPECT_EQ(KXAlertDBCode::kNotInitialized, dal.HydrateAlert(KXDBRowObj(), nullptr)->GetCode());
}
