/*
 * Exercises the SQLite layer against real files in temporary directories and reads most results
 * back through the separate sqlite3 tool, so assertions see what was committed to the file and not
 * only what one connection reports. The fixture gives each of its tests a fresh svc.db and an open
 * connection; the tests outside it make their own files because they need damaged, missing or
 * borrowed databases. Outcomes travel as return objects whose code is 0 on success, and failures
 * may wrap an inner cause. Tests that reopen a file drop the first connection before they do so.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "sdk-core/platform/set_aside.h"
#include "sdk-core/sqlite/guid.h"
#include "sdk-core/sqlite/sqlite3_command.h"
#include "sdk-core/sqlite/sqlite3_database.h"
#include "testsupport/testsupport.h"

namespace {

using Db = std::shared_ptr<KXSQLite3DatabaseObj>;

// Runs as its own process with its own connection, so uncommitted work is invisible to it. The
// tool prints columns joined by "|" and ends each row with a newline, hence expected strings such
// as "s|3\n". A non-zero exit is recorded, but the caller still goes on with whatever was printed.
std::string cli(const std::string& file, const std::string& sql) {
    kztest::CommandResult r = kztest::runCommand({"sqlite3", file, sql});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return r.output;
}

// A file that cannot be examined counts as 0 bytes, the same as an empty one.
off_t fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// One page of the file (4096 bytes at offset) overwritten with a pattern.
void overwrite(const std::string& path, off_t offset) {
    const std::string junk(4096, '\xa5');
    // Opened without O_CREAT or O_TRUNC: the file must already exist, and everything outside the
    // 4096 bytes keeps its content. An ASSERT that fails here leaves only this helper, not the
    // test that called it.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ssize_t(junk.size()), ::pwrite(fd, junk.data(), junk.size(), offset));
    ::close(fd);
}

KXDBParameter text(const char* name, const std::string& v) { return std::make_shared<KXDBParameterObj>(name, v); }
KXDBParameter integer(const char* name, int64_t v) { return std::make_shared<KXDBParameterObj>(name, v); }

class SqliteLayer : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so tests may use db without
    // checking it.
    void SetUp() override {
        path = dir.file("svc.db");
        ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(path, &db)->GetCode());
    }
    // Keeps no reference to the command. That matters for the Close test, where a command still
    // held keeps the connection open.
    int run(const std::string& sql) { return db->CreateCommand(sql)->ExecuteNonQuery()->GetCode(); }
    // The command is created at once but its SQL is not run here, so a step may refer to a table
    // that an earlier step in the same list creates. The command belongs to the connection db
    // holds at this moment.
    KXDBSchemaUpdate step(const char* schema, int version, const std::string& sql) {
        return std::make_shared<KXDBSchemaUpdateObj>(schema, version, db->CreateCommand(sql));
    }
    // Declared before db because members are destroyed in reverse order: the connection is
    // released before the directory holding its file is removed.
    kztest::TempDir dir;
    std::string path;
    Db db;
};

TEST_F(SqliteLayer, NewFileHoldsVersionTableAndReopenWritesNothing) {
    std::string schema = cli(path, ".schema tblDBVERSION");
    // SQLite keeps the text of a CREATE statement as it was written, so the column spacing is part
    // of what is compared.
    EXPECT_NE(std::string::npos, schema.find("CREATE TABLE [tblDBVERSION]([ID]             INTEGER PRIMARY KEY     "
                                             "AUTOINCREMENT,[SCHEMA_NAME]    TEXT    NOT NULL,[VERSION]        INT     NOT NULL);"));
    EXPECT_NE(std::string::npos, schema.find("CREATE INDEX [DBVERSION_IDX] ON [tblDBVERSION] (SCHEMA_NAME)"));
    EXPECT_EQ(1, db->GetSchemaVersion("KavexSystem"));
    db.reset();
    Db again;
    ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(path, &again)->GetCode());
    EXPECT_EQ(1, again->GetSchemaVersion("KavexSystem"));
    // A second insert on reopening would show up as another row, with ID 2 because of
    // AUTOINCREMENT.
    EXPECT_EQ("1|KavexSystem|1\n", cli(path, "SELECT * FROM tblDBVERSION"));
}

TEST_F(SqliteLayer, UpdateSchemaAppliesStepsInOrderAndRecordsOneRow) {
    // An empty list is answered with kNoUpdates, whereas a list whose steps have all been applied
    // before gives 0, as the rebuild test below expects.
    EXPECT_EQ(KXDBCode::kNoUpdates, db->UpdateSchema({})->GetCode());
    ASSERT_EQ(0, db->UpdateSchema({step("s", 2, "CREATE TABLE a (x)"), step("s", 3, "CREATE TABLE b (x)")})->GetCode());
    EXPECT_EQ("s|3\n", cli(path, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='s'"));
    // At 3, steps 2..5: only 4 and 5 run (2 and 3 would fail: the tables exist).
    ASSERT_EQ(0, db->UpdateSchema({step("s", 2, "CREATE TABLE a (x)"), step("s", 3, "CREATE TABLE b (x)"),
                                   step("s", 4, "CREATE TABLE c (x)"), step("s", 5, "CREATE TABLE d (x)")})
                     ->GetCode());
    EXPECT_EQ(5, db->GetSchemaVersion("s"));
    // The one-letter filter keeps the version table, its index and SQLite's own sequence table out
    // of the list.
    EXPECT_EQ("a\nb\nc\nd\n", cli(path, "SELECT name FROM sqlite_master WHERE length(name)=1 ORDER BY name"));
}

TEST_F(SqliteLayer, FailingStepKeepsEarlierStepsAndItsOldVersion) {
    // Step 3 fails because step 1 already made table a. Steps 1 and 2 must stay committed, which
    // the single row in a proves, and step 4 must not be tried.
    KXReturnCode r = db->UpdateSchema({step("s", 1, "CREATE TABLE a (x)"), step("s", 2, "INSERT INTO a VALUES (1)"),
                                       step("s", 3, "CREATE TABLE a (x)"), step("s", 4, "CREATE TABLE z (x)")});
    ASSERT_EQ(KXDBCode::kSchemaUpdate, r->GetCode());
    EXPECT_NE(std::string::npos, r->GetMessage().find("'s' version 3")) << r->GetMessage();
    EXPECT_EQ(2, db->GetSchemaVersion("s"));
    EXPECT_EQ("s|2\n", cli(path, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='s'"));
    EXPECT_EQ("1\n", cli(path, "SELECT count(*) FROM a"));
    EXPECT_EQ("", cli(path, "SELECT name FROM sqlite_master WHERE name='z'"));
    // The connection is still usable and no transaction is left open.
    EXPECT_EQ(0, db->UpdateSchema({step("s", 3, "CREATE TABLE y (x)")})->GetCode());
    // The failed step did not use up its number: version 3 is still above the stored 2, so a
    // different step 3 can run.
    EXPECT_EQ("s|3\n", cli(path, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME='s'"));
}

TEST_F(SqliteLayer, StepThatClearsVersionRowsLetsLaterStepsRebuild) {
    // An older layout of schema "old": its table and version row go in a clean-up
    // step, then the same schema name is built again from version 1.
    ASSERT_EQ(0, db->UpdateSchema({step("old", 4, "CREATE TABLE t (x)")})->GetCode());
    const std::vector<KXDBSchemaUpdate> steps = {step("Cleanup", 1, "DROP TABLE IF EXISTS t"),
                                                 step("Cleanup", 2, "DELETE FROM tblDBVERSION WHERE SCHEMA_NAME = 'old'"),
                                                 step("old", 1, "CREATE TABLE t (y)"), step("old", 2, "CREATE TABLE u (y)")};
    // "old" stands at 4 when the call starts, so its steps 1 and 2 would be skipped if versions
    // were read once up front. They run only if the stored version is looked up after Cleanup step
    // 2 has deleted the row.
    ASSERT_EQ(0, db->UpdateSchema(steps)->GetCode());
    EXPECT_EQ(2, db->GetSchemaVersion("old"));
    EXPECT_EQ("Cleanup|2\nold|2\n", cli(path, "SELECT SCHEMA_NAME, VERSION FROM tblDBVERSION WHERE SCHEMA_NAME != "
                                               "'KavexSystem' ORDER BY SCHEMA_NAME"));
    // Column y instead of x shows that t was really dropped and built again.
    EXPECT_EQ("t|CREATE TABLE t (y)\nu|CREATE TABLE u (y)\n",
              cli(path, "SELECT name, sql FROM sqlite_master WHERE name IN ('t','u') ORDER BY name"));
    db.reset();
    Db again;
    ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(path, &again)->GetCode());
    // The steps still carry commands made by the first connection. None is needed here, because
    // the file already records version 2 for both "Cleanup" and "old".
    EXPECT_EQ(0, again->UpdateSchema(steps)->GetCode()) << "nothing left to run";
}

TEST_F(SqliteLayer, NamedParametersAreBoundNeverSpliced) {
    ASSERT_EQ(0, run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b BLOB)"));
    KXDBCommand ins = db->CreateCommand("INSERT INTO t (name, n, r, b) VALUES (@name, @n, @r, @b)");
    const std::string evil = "x'); DROP TABLE t; --";
    ins->AddParameterObj(text("@name", evil));
    // 1 << 40 does not fit in 32 bits, so any narrowing on the way in or out would change the
    // value.
    ins->AddParameterObj(integer("@n", int64_t(1) << 40));
    ins->AddParameterObj(KXDBParameterObj::Real("@r", 0.5));
    // The leading zero byte would cut the value to nothing if it were handled as a C string.
    ins->AddParameterObj(KXDBParameterObj::Blob("@b", {0, 1, 2}));
    // A parameter without a matching placeholder must be ignored, not turned into an error.
    ins->AddParameterObj(text("@unused", "ignored"));
    ASSERT_EQ(0, ins->ExecuteNonQuery()->GetCode());
    // Reuse with a missing parameter: its placeholder is NULL, and no new prepare happens.
    ins->ClearParameters();
    // SQLite keeps bindings across a statement reset, so the old ones have to be cleared
    // explicitly; otherwise this row would inherit @n, @r and @b from the first.
    ins->AddParameterObj(text("@name", "second"));
    ASSERT_EQ(0, ins->ExecuteNonQuery()->GetCode());
    EXPECT_EQ(1, std::static_pointer_cast<KXSQLite3CommandObj>(ins)->PrepareCount());
    int64_t last = 0;
    ASSERT_EQ(0, db->GetLastInsertRowId(last)->GetCode());
    EXPECT_EQ(2, last);

    KXDBCommand sel = db->CreateCommand("SELECT name, n, r, b FROM t ORDER BY id");
    KXDBReader reader;
    ASSERT_EQ(0, sel->ExecuteReader(reader)->GetCode());
    KXDBRow row;
    ASSERT_EQ(0, reader->Read(row)->GetCode());
    EXPECT_EQ(evil, row->GetEntity("name")->GetStringValue());
    EXPECT_EQ(int64_t(1) << 40, row->GetEntity("n")->GetInt64Value());
    EXPECT_EQ(kKXDBReal, row->GetEntity("r")->GetType());
    EXPECT_EQ(0.5, row->GetEntity("r")->GetDoubleValue());
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2}), row->GetEntity("b")->GetBlob());
    EXPECT_EQ(nullptr, row->GetEntity("NAME"));  // names compare case-sensitively
    ASSERT_EQ(0, reader->Read(row)->GetCode());
    EXPECT_EQ(kKXDBText, row->GetEntity("n")->GetType());  // NULL reads as empty text
    EXPECT_EQ("", row->GetEntity("n")->GetStringValue());
    EXPECT_EQ(KXDBCode::kNoMoreRows, reader->Read(row)->GetCode());
    // The table surviving shows that the quote and the DROP inside the name were stored as data.
    EXPECT_EQ("t\n", cli(path, "SELECT name FROM sqlite_master WHERE name='t'"));
}

TEST_F(SqliteLayer, ExecutionOutcomes) {
    ASSERT_EQ(0, run("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
    ASSERT_EQ(0, run("INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')"));  // first statement only
    KXDBRow row;
    ASSERT_EQ(0, db->CreateCommand("SELECT v FROM t ORDER BY k")->ExecuteScalar(row)->GetCode());
    EXPECT_EQ("a", row->GetEntity("v")->GetStringValue());
    // Key 2 is still free only because the second INSERT above was not run; had it been, this
    // would break the primary key.
    ASSERT_EQ(0, run("INSERT INTO t VALUES (2, 'b')"));
    ASSERT_EQ(0, db->CreateCommand("SELECT v FROM t ORDER BY k")->ExecuteScalar(row)->GetCode());
    EXPECT_EQ("a", row->GetEntity("v")->GetStringValue());  // several rows: the first

    KXDBRow none;
    EXPECT_EQ(KXDBCode::kNoScalarRow, db->CreateCommand("SELECT v FROM t WHERE k = 9")->ExecuteScalar(none)->GetCode());
    // The out pointer stays null when there is no row, so callers must check the code before using
    // it.
    EXPECT_EQ(nullptr, none);
    KXReturnCode row1 = db->CreateCommand("SELECT v FROM t")->ExecuteNonQuery();  // a row is not "done"
    EXPECT_EQ(KXDBCode::kSqlError, row1->GetCode());
    EXPECT_EQ("Error: Executing NonQuery 'SELECT v FROM t' resulted in: 'another row available'.", row1->GetMessage());
    // A statement that cannot be prepared gives kCommandFailed with the cause as inner code, while
    // one that fails when stepped gives kSqlError.
    KXReturnCode bad = db->CreateCommand("SELEC nonsense")->ExecuteNonQuery();
    EXPECT_EQ(KXDBCode::kCommandFailed, bad->GetCode());
    ASSERT_NE(nullptr, bad->GetInner());
    EXPECT_NE(std::string::npos, bad->toString().find("Preparing command 'SELEC nonsense'"));

    // A failed run does not poison the next reuse of the same command.
    KXDBCommand ins = db->CreateCommand("INSERT INTO t VALUES (@k, 'x')");
    // Key 1 is taken, so this run fails on the primary key. The statement must be reset
    // afterwards, or SQLite would refuse the new binding for key 3.
    ins->AddParameterObj(integer("@k", 1));
    EXPECT_EQ(KXDBCode::kSqlError, ins->ExecuteNonQuery()->GetCode());
    ins->ClearParameters();
    ins->AddParameter("@k", 3);
    EXPECT_EQ(0, ins->ExecuteNonQuery()->GetCode());
}

TEST_F(SqliteLayer, ReaderIsStaleAfterItsCommandRunsAgain) {
    ASSERT_EQ(0, run("CREATE TABLE t (v)"));
    ASSERT_EQ(0, run("INSERT INTO t VALUES (1),(2)"));
    KXDBCommand sel = db->CreateCommand("SELECT v FROM t");
    KXDBReader first, second;
    ASSERT_EQ(0, sel->ExecuteReader(first)->GetCode());
    // Both readers share one prepared statement, and this run restarts it. If the first reader
    // could still step it, it would take rows away from the second.
    ASSERT_EQ(0, sel->ExecuteReader(second)->GetCode());
    KXDBRow row;
    EXPECT_EQ(KXDBCode::kReadFailed, first->Read(row)->GetCode());
    EXPECT_EQ(0, second->Read(row)->GetCode());
    sel.reset();  // the reader keeps its command alive
    EXPECT_EQ(0, second->Read(row)->GetCode());
    // Value 2 shows that the refused read used up no row: the second reader got 1, then 2.
    EXPECT_EQ(2, row->GetEntity("v")->GetInt64Value());
}

TEST_F(SqliteLayer, TransactionsAndCloseWithOpenStatement) {
    ASSERT_EQ(0, run("CREATE TABLE t (v)"));
    ASSERT_EQ(0, db->BeginTransaction()->GetCode());
    ASSERT_EQ(0, run("INSERT INTO t VALUES (1)"));
    ASSERT_EQ(0, db->RollbackTransaction()->GetCode());
    EXPECT_EQ(KXDBCode::kSqlError, db->CommitTransaction()->GetCode());  // nothing open
    EXPECT_EQ("0\n", cli(path, "SELECT count(*) FROM t"));
    EXPECT_EQ(0, db->SetSafeties(false)->GetCode());
    EXPECT_EQ(0, db->SetSafeties(true)->GetCode());

    KXDBCommand kept = db->CreateCommand("SELECT v FROM t");
    KXDBRow row;
    // The table is empty after the rollback, so the result does not matter; the call is there to
    // leave a prepared statement behind.
    kept->ExecuteScalar(row);
    db->Close();
    // sqlite3_close refuses while statements are not finalized. The handle must be kept in that
    // case so that a later Close can succeed.
    EXPECT_NE(nullptr, db->handle());  // refused: a statement is still prepared
    kept.reset();
    db->Close();
    EXPECT_EQ(nullptr, db->handle());
}

TEST_F(SqliteLayer, WriteWaitsForAnotherConnectionsReadToEnd) {
    ASSERT_EQ(0, run("CREATE TABLE t (v)"));
    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &reader));
    sqlite3_stmt* open = nullptr;
    // BEGIN alone takes no lock; the count that follows is what starts the read and holds it for
    // the transaction.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader, "SELECT v FROM t", -1, &open, nullptr));
    sqlite3_step(open);  // the read lock stays while the transaction is open
    // The reader finishes a moment later, as a short outside query does.
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The statement is finalized before COMMIT because a read still in progress would keep its
        // lock past the commit.
        sqlite3_finalize(open);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Must wait out roughly 300 ms of a held read; a busy error handed straight back would fail
    // here.
    EXPECT_EQ(0, run("INSERT INTO t VALUES (1)"));
    // The thread uses reader and open by reference, so it has to end before the connection is
    // closed.
    finish.join();
    sqlite3_close(reader);
    EXPECT_EQ("1\n", cli(path, "SELECT count(*) FROM t"));
}

// A service killed in the middle of a write: a read-only reader (a tool, or
// another program looking before the service runs again) still opens the
// file and sees what was committed, and the next writer carries on.
TEST_F(SqliteLayer, ReadOnlyOpenWorksAfterAWriterWasKilledMidTransaction) {
    ASSERT_EQ(0, run("CREATE TABLE t (v)"));
    ASSERT_EQ(0, run("INSERT INTO t VALUES ('kept')"));
    // An SQLite connection must not be carried into a child process, so the fixture's is dropped
    // first and the child opens its own.
    db.reset();
    ASSERT_TRUE(kztest::killChildAfter([&] {
        // Left open for the kill: closing it would roll the write back.
        Db& own = *new Db;
        KXSQLite3DatabaseObj::CreateKXDatabase(path, &own);
        // Never committed. The insert below writes 200000 rows of 128 hex digits, about 25 MB, so
        // the kill leaves plenty of unfinished work on disk.
        own->BeginTransaction();
        // More than the page cache holds, so pages reach the file's journal or log.
        own->CreateCommand("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                           "INSERT INTO t SELECT hex(randomblob(64)) FROM n")->ExecuteNonQuery();
    }));

    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* count = nullptr;
    // Opening reads little or nothing of the file. Trouble left by the killed writer would first
    // appear here or in the step below, hence the error text on both.
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader, "SELECT count(*) FROM t", -1, &count, nullptr))
        << sqlite3_errmsg(reader);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(count)) << sqlite3_errmsg(reader);
    // Only 'kept' was committed; none of the child's rows may be counted.
    EXPECT_EQ(1, sqlite3_column_int(count, 0));
    sqlite3_finalize(count);
    sqlite3_close(reader);

    ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(path, &db)->GetCode());
    EXPECT_EQ(0, run("INSERT INTO t VALUES ('after')"));
    EXPECT_EQ("2\n", cli(path, "SELECT count(*) FROM t"));
    EXPECT_EQ("ok\n", cli(path, "PRAGMA integrity_check"));
}

// A damaged file is moved aside whole, with its log, under a dated name beside
// it; the service gets a new, sound database in its place and the move is
// listed for the user to be told. A sound file and its log stay as they are.
TEST(SqliteLayerOpen, DamagedFileIsMovedAsideAndANewOneMade) {
    const struct {
        const char* name;
        // Runs on a finished database file. SQLite numbers pages from 1, so page 3 begins at 2 *
        // 4096 = 8192.
        std::function<void(const std::string&)> damage;
    } cases[] = {
        {"truncated to half", [](const std::string& p) { ASSERT_EQ(0, ::truncate(p.c_str(), fileSize(p) / 2)); }},
        {"page 1 overwritten", [](const std::string& p) { overwrite(p, 0); }},
        {"page 3 overwritten", [](const std::string& p) { overwrite(p, 2 * 4096); }},
        {"a folder in its place", [](const std::string& p) {
             ASSERT_EQ(0, ::rename(p.c_str(), (p + ".old").c_str()));
             ASSERT_EQ(0, ::mkdir(p.c_str(), 0700));
             kztest::writeFile(p + "/inside", "kept");
         }},
        {"sound", [](const std::string&) {}},
    };
    // Empties the list of anything earlier tests left there, so that each case counts only its own
    // move.
    takeSetAsideFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kztest::TempDir dir;
        const std::string path = dir.file("svc.db");
        // 2000 values of 100 characters, stored in the table and again in the index, make the file
        // far longer than the pages that get damaged. The WAL setting is kept in the file itself.
        cli(path, "PRAGMA journal_mode = WAL; CREATE TABLE t (x TEXT); CREATE INDEX tx ON t (x);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                  "INSERT INTO t SELECT printf('%0100d', i) FROM n;");
        // Written after the tool has exited, since the last connection to close normally folds the
        // real log into the file and deletes it.
        kztest::writeFile(path + "-wal", "a log the damaged file takes along");
        c.damage(path);
        // Taken after the damage, because the moved file must match the damaged bytes and not the
        // original ones.
        const std::string before = kztest::readFile(path);
        Db db;
        ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(path, &db)->GetCode());
        const std::vector<SetAsideFile> moved = takeSetAsideFiles();
        if (std::string(c.name) == "sound") {
            EXPECT_TRUE(moved.empty());
            EXPECT_EQ("2000\n", cli(path, "SELECT count(*) FROM t"));
            continue;
        }
        ASSERT_EQ(1u, moved.size());
        EXPECT_TRUE(std::regex_match(moved[0].movedTo, std::regex(path + "\\.damaged-[0-9]{8}-[0-9]{6}")))
            << moved[0].movedTo;
        EXPECT_EQ(before, kztest::readFile(moved[0].movedTo));
        // The log moves under the same new base name, so the pair stays together and no old log
        // lies beside the new database.
        EXPECT_EQ("a log the damaged file takes along", kztest::readFile(moved[0].movedTo + "-wal"));
        EXPECT_EQ("ok\n", cli(path, "PRAGMA integrity_check"));
        // The replacement starts empty; nothing is carried over from the damaged file.
        EXPECT_EQ("", cli(path, "SELECT name FROM sqlite_master WHERE name = 't'"));
        EXPECT_EQ(1, db->GetSchemaVersion("KavexSystem"));
        if (std::string(c.name) == "a folder in its place") {
            EXPECT_EQ("kept", kztest::readFile(moved[0].movedTo + "/inside"));
        }
    }
}

TEST(SqliteLayerOpen, FailedOpenIsReportedAndObjectStillExists) {
    kztest::TempDir dir;
    Db db;
    // SQLite creates a missing file but not missing folders, so this open has to fail.
    KXReturnCode r = KXSQLite3DatabaseObj::CreateKXDatabase(dir.file("missing/dir/x.db"), &db);
    ASSERT_EQ(KXDBCode::kInvalidDatabase, r->GetCode());
    ASSERT_NE(nullptr, r->GetInner());
    EXPECT_EQ(KXDBCode::kOpenFailed, r->GetInner()->GetCode());
    // An object is handed out even when opening fails, so a non-null pointer does not mean
    // success; only the code tells. Calls on it must return errors, as checked below.
    ASSERT_NE(nullptr, db);
    int64_t id = 0;
    KXReturnCode last = db->GetLastInsertRowId(id);
    EXPECT_EQ(KXDBCode::kOpenFailed, last->GetCode());
    EXPECT_EQ("DB object is null", last->GetMessage());
    EXPECT_EQ(KXDBCode::kCommandFailed, db->CreateCommand("SELECT 1")->ExecuteNonQuery()->GetCode());
    EXPECT_EQ(KXDBCode::kNoOutPlace, KXSQLite3DatabaseObj::CreateKXDatabase(dir.file("y.db"), nullptr)->GetCode());
    EXPECT_EQ(KXDBCode::kInvalidDatabase, KXSQLite3DatabaseObj::CreateKXDatabase(KavexFileURI(), &db)->GetCode());
    ASSERT_EQ(0, KXSQLite3DatabaseObj::CreateKXDatabase(makeFileURI(dir.file("uri.db")), &db)->GetCode());
    EXPECT_EQ(1, db->GetSchemaVersion("KavexSystem"));
}

TEST(SqliteLayerOpen, BorrowedConnectionLeavesHandleOpen) {
    kztest::TempDir dir;
    sqlite3* h = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.file("b.db").c_str(), &h));
    {
        KXSQLite3DatabaseObj borrowed(h);
        // Without a version table the answer is -1, not a version.
        EXPECT_EQ(-1, borrowed.GetSchemaVersion("KavexSystem"));
        EXPECT_EQ(0, borrowed.CreateCommand("CREATE TABLE t (v)")->ExecuteNonQuery()->GetCode());
    }
    // No system table was made, and the handle still works.
    EXPECT_EQ("t\n", cli(dir.file("b.db"), "SELECT name FROM sqlite_master"));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(h, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr));
    // sqlite3_close would report busy if the borrowing object had left a statement prepared.
    EXPECT_EQ(SQLITE_OK, sqlite3_close(h));
}

TEST(KXGUID, TextFormAndRandomness) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        KXGUIDObj g;
        g.Generate();
        std::string s = g.ToString();
        // The fixed 4 marks a random GUID, and 8, 9, a or b is the digit whose top two bits are
        // 10, the standard variant.
        EXPECT_TRUE(std::regex_match(s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << s;
        seen.insert(s);
    }
    EXPECT_EQ(50u, seen.size());
    // Until Generate is called, a GUID is all zeros.
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", KXGUIDObj().ToString());
}

}  // namespace
