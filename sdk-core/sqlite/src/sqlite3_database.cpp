/*
 * Opens an SQLite database and tracks a version number per schema in tblDBVERSION. Opening first
 * sets a damaged file aside, then connects, makes the version table if it is absent and loads it
 * into m_versions. Version lookups read that map and not the table, so code that changes the table
 * has to keep both in step. UpdateSchema builds on this: it runs the steps that are newer than the
 * recorded version, each inside its own savepoint. Commands made here work on the same connection
 * handle.
 */
#include "sdk-core/sqlite/sqlite3_database.h"

#include <sqlite3.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/database_check.h"
#include "sdk-core/sqlite/sqlite3_command.h"

namespace {

// The schema name under which the version table records its own version; open writes it with
// version 1 when it has none.
constexpr const char* kSystemSchema = "KavexSystem";
constexpr const char* kCreateVersionTable =
    "CREATE TABLE [tblDBVERSION]([ID]             INTEGER PRIMARY KEY     AUTOINCREMENT,"
    "[SCHEMA_NAME]    TEXT    NOT NULL,[VERSION]        INT     NOT NULL);";
constexpr const char* kCreateVersionIndex = "CREATE INDEX [DBVERSION_IDX] ON [tblDBVERSION] (SCHEMA_NAME)";

}  // namespace

bool kxUseWriteAheadLog(sqlite3* handle, const std::string& path) {
    sqlite3_stmt* stmt = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        if (const unsigned char* text = sqlite3_column_text(stmt, 0)) mode = reinterpret_cast<const char*>(text);
    sqlite3_finalize(stmt);
    if (mode == "wal") return true;
    KX_LOG_WARNING("KXDB: %s stays in journal mode \"%s\": %s\n", path.c_str(), mode.c_str(), sqlite3_errmsg(handle));
    return false;
}

// A constructor cannot return a code, so the outcome goes into result. The object exists even
// after a failure, and callers have to look at result before using it.
KXSQLite3DatabaseObj::KXSQLite3DatabaseObj(const std::string& path, KXReturnCode& result, bool writeAheadLog) {
    open(path, result, writeAheadLog);
}

KXSQLite3DatabaseObj::KXSQLite3DatabaseObj(const KavexFileURI& file, KXReturnCode& result, bool writeAheadLog) {
    if (!file) {
        result = makeReturnCode(KXDBCode::kOpenFailed, "no database file given");
        return;
    }
    open(file->getAbsolutePath(), result, writeAheadLog);
}

void KXSQLite3DatabaseObj::open(const std::string& path, KXReturnCode& result, bool writeAheadLog) {
    KX_LOG_INFO("KXDB: Creating SQLite3 database object for %s\n", path.c_str());
    // A damaged file is moved aside and a new one made, rather than read and written on.
    kxSetAsideDamagedDatabase(path);
    // FULLMUTEX lets threads share this handle. Each command's own mutex guards only that command,
    // so two commands running at once rely on SQLite's lock on the connection.
    int rc = sqlite3_open_v2(path.c_str(), &m_handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied before the close, because it belongs to the handle. A failed open
        // can still return a handle, and that has to be closed too.
        std::string why = m_handle ? sqlite3_errmsg(m_handle) : sqlite3_errstr(rc);
        sqlite3_close(m_handle);
        m_handle = nullptr;
        result = makeReturnCode(KXDBCode::kOpenFailed, why);
        return;
    }
    // Another connection reading (a second service thread, the sqlite3 tool) would otherwise make a
    // write fail at once with "database is locked", and the service drop what it was storing.
    sqlite3_busy_timeout(m_handle, 5000);
    // The result is not used: if the switch fails, the database goes on in its present journal
    // mode.
    if (writeAheadLog) kxUseWriteAheadLog(m_handle, path);
    // Failures from here on leave the handle open, and the destructor closes it.
    bool exists = false;
    KXReturnCode r = DoKXTablesExist(exists);
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("KXDB: Validation of KX System tables failed.\n%s\n", r->toString().c_str());
        result = makeReturnCode(KXDBCode::kSystemTables, "Validation of KX System tables failed.", r);
        return;
    }
    if (!exists) {
        r = CreateKXTables();
        if (r->GetCode() != 0) {
            KX_LOG_ERROR("KXDB: Could not create KX System tables.\n%s\n", r->toString().c_str());
            result = makeReturnCode(KXDBCode::kSystemTables, "Could not create KX System tables.", r);
            return;
        }
    }
    // Has to run before the lookup below, which sees only m_versions. With the map still empty, an
    // existing system row would be inserted a second time.
    r = GetSchemaVersions(m_versions);
    if (r->GetCode() != 0) {
        KX_LOG_WARNING("KXDB: Could not get schema version data.\n%s\n", r->toString().c_str());
        result = makeReturnCode(KXDBCode::kSystemTables, "Could not get schema version information.", r);
        return;
    }
    // In a new table the lookup gives -1, so a row with version 1 is inserted. A stored 0 also
    // gets here but is updated in place.
    if (GetSchemaVersion(kSystemSchema) <= 0) {
        r = UpdateSchemaVersion(kSystemSchema, 1);
        if (r->GetCode() != 0) {
            KX_LOG_ERROR("KXDB: Could not update schema information.\n%s\n", r->toString().c_str());
            result = makeReturnCode(KXDBCode::kSystemTables, "Could not update schema.", r);
            return;
        }
    }
    KX_LOG_INFO("KXDB: %s - done.\n", "KXSQLite3DatabaseObj::KXSQLite3DatabaseObj");
    result = makeReturnCode(KXDBCode::kOk);
}

// Wraps a handle that belongs to someone else, and the destructor leaves it open. None of the
// steps in open run, so m_versions starts empty and lookups give -1 until versions are loaded or
// stored.
KXSQLite3DatabaseObj::KXSQLite3DatabaseObj(sqlite3* handle) : m_borrowed(true), m_handle(handle) {}

KXSQLite3DatabaseObj::~KXSQLite3DatabaseObj() {
    if (m_borrowed) return;
    // Close keeps m_handle when SQLite refuses to close, and the test below depends on that.
    Close();
    // Statements still open: let SQLite release the handle once they are finalised.
    if (m_handle) sqlite3_close_v2(m_handle);
}

// On failure *database still receives an object, so callers have to test the returned code and not
// the pointer. The cause is nested inside kInvalidDatabase.
KXReturnCode KXSQLite3DatabaseObj::CreateKXDatabase(const std::string& path,
                                                    std::shared_ptr<KXSQLite3DatabaseObj>* database, bool writeAheadLog) {
    KX_LOG_INFO("KXDB: %s %s\n", "KXSQLite3DatabaseObj::CreateKXDatabase", path.c_str());
    if (!database) return makeReturnCode(KXDBCode::kNoOutPlace);
    KXReturnCode outcome;
    *database = std::make_shared<KXSQLite3DatabaseObj>(path, outcome, writeAheadLog);
    // Each way out of open sets the result, so outcome can be read here without a null test.
    if (outcome->GetCode() != 0)
        return makeReturnCode(KXDBCode::kInvalidDatabase, "Error creating valid database instance.", outcome);
    return outcome;
}

KXReturnCode KXSQLite3DatabaseObj::CreateKXDatabase(const KavexFileURI& file,
                                                    std::shared_ptr<KXSQLite3DatabaseObj>* database, bool writeAheadLog) {
    KX_LOG_INFO("KXDB: %s %s\n", "KXSQLite3DatabaseObj::CreateKXDatabase", file ? file->getAbsolutePath().c_str() : "");
    if (!database) return makeReturnCode(KXDBCode::kNoOutPlace);
    KXReturnCode outcome;
    *database = std::make_shared<KXSQLite3DatabaseObj>(file, outcome, writeAheadLog);
    if (outcome->GetCode() != 0)
        return makeReturnCode(KXDBCode::kInvalidDatabase, "Error creating valid database instance.", outcome);
    return outcome;
}

KXReturnCode KXSQLite3DatabaseObj::exec(const char* sql) {
    if (!m_handle) return makeReturnCode(KXDBCode::kSqlError, "DB object is null");
    char* error = nullptr;
    int rc = sqlite3_exec(m_handle, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and then released with sqlite3_free.
        std::string why = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        return makeReturnCode(KXDBCode::kSqlError, why);
    }
    return makeReturnCode(KXDBCode::kOk);
}

// With the journal in memory a rollback still works, but a crash in the middle of a write can
// leave the file corrupt. Neither setting is write-ahead mode, so calling this on a database
// opened with it asks SQLite to leave that mode.
KXReturnCode KXSQLite3DatabaseObj::SetSafeties(bool on) {
    return exec(on ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = MEMORY");
}

// These do not nest: a second BEGIN inside an open transaction is an error. UpdateSchema uses
// savepoints for that reason.
KXReturnCode KXSQLite3DatabaseObj::BeginTransaction() { return exec("BEGIN TRANSACTION"); }
KXReturnCode KXSQLite3DatabaseObj::CommitTransaction() { return exec("COMMIT TRANSACTION"); }
KXReturnCode KXSQLite3DatabaseObj::RollbackTransaction() { return exec("ROLLBACK TRANSACTION"); }

// Nothing is compiled here, so mistakes in the text, or a null handle, show up at the first
// execution. The command keeps the raw handle and must not be run after the database is closed.
KXDBCommand KXSQLite3DatabaseObj::CreateCommand(const std::string& text) {
    return std::make_shared<KXSQLite3CommandObj>(m_handle, text);
}

KXReturnCode KXSQLite3DatabaseObj::GetLastInsertRowId(int64_t& rowId) {
    if (!m_handle) {
        KX_LOG_ERROR("KXDB: Database object is null\n");
        return makeReturnCode(KXDBCode::kOpenFailed, "DB object is null");
    }
    // The value belongs to the connection, not to a command: another insert through this handle
    // replaces it, so read it straight after the insert. It is 0 when nothing has been inserted
    // yet.
    rowId = sqlite3_last_insert_rowid(m_handle);
    return makeReturnCode(KXDBCode::kOk);
}

void KXSQLite3DatabaseObj::Close() {
    KX_LOG_INFO("KXDB: %s.\n", "KXSQLite3DatabaseObj::Close");
    if (!m_handle) return;
    // sqlite3_close refuses while statements are not finalized, and commands hold theirs until
    // they are destroyed. Release commands and readers first; otherwise the handle is kept for the
    // destructor.
    if (sqlite3_close(m_handle) != SQLITE_OK) {
        KX_LOG_ERROR("KXDB: Failed to release database. It will release as soon as it can.\n");
        return;
    }
    m_handle = nullptr;
}

int64_t KXSQLite3DatabaseObj::GetSchemaVersion(const std::string& name) const {
    auto it = m_versions.find(name);
    // The -1 keeps "never recorded" apart from a stored version 0, and UpdateSchemaVersion chooses
    // between INSERT and UPDATE by it.
    return it == m_versions.end() ? -1 : it->second;
}

KXReturnCode KXSQLite3DatabaseObj::DoKXTablesExist(bool& exists) {
    KX_LOG_INFO("KXDB: %s\n", "KXSQLite3DatabaseObj::DoKXTablesExist");
    KXDBCommand cmd =
        CreateCommand("SELECT name FROM sqlite_master WHERE TYPE = 'table' AND NAME = 'tblDBVERSION'");
    KXDBRow row;
    KXReturnCode r = cmd->ExecuteScalar(row);
    // No row is a regular answer here, meaning the table is absent. On other errors exists is left
    // unchanged.
    if (r->GetCode() == 0 || r->GetCode() == KXDBCode::kNoScalarRow) {
        exists = r->GetCode() == 0;
        return makeReturnCode(KXDBCode::kOk);
    }
    return makeReturnCode(KXDBCode::kSystemTables, "Error querying table 'sqlite_master'", r);
}

KXReturnCode KXSQLite3DatabaseObj::CreateKXTables() {
    const char* self = "KXSQLite3DatabaseObj::CreateKXTables";
    KX_LOG_INFO("KXDB: %s - Creating table\n", self);
    KXReturnCode r = CreateCommand(kCreateVersionTable)->ExecuteNonQuery();
    if (r->GetCode() != 0) return makeReturnCode(KXDBCode::kSystemTables, "Failed to create KX System tables.", r);
    KX_LOG_INFO("KXDB: %s - Creating index\n", self);
    r = CreateCommand(kCreateVersionIndex)->ExecuteNonQuery();
    if (r->GetCode() != 0)
        return makeReturnCode(KXDBCode::kSystemTables, "Failed to create KX System table indexes.", r);
    return r;
}

// Replaces the content of versions with what the table holds. A failure midway leaves the map
// partly filled, so UpdateSchema reads into a map of its own and takes it over only on success.
KXReturnCode KXSQLite3DatabaseObj::GetSchemaVersions(std::map<std::string, int64_t>& versions) {
    KX_LOG_INFO("KXDB: %s\n", "KXSQLite3DatabaseObj::GetSchemaVersions");
    KXDBCommand cmd = CreateCommand("SELECT [SCHEMA_NAME], [VERSION] FROM [tblDBVERSION]");
    KXDBReader reader;
    KXReturnCode r = cmd->ExecuteReader(reader);
    if (r->GetCode() != 0) return makeReturnCode(KXDBCode::kReadFailed, "Could not get schema versions", r);
    versions.clear();
    for (;;) {
        KXDBRow row;
        r = reader->Read(row);
        if (r->GetCode() == KXDBCode::kNoMoreRows) return makeReturnCode(KXDBCode::kOk);
        if (r->GetCode() != 0) {
            reader->Close();
            return makeReturnCode(KXDBCode::kReadFailed, "Failed to read schema version data", r);
        }
        KXDBRowEntity name = row->GetEntity("SCHEMA_NAME");
        KXDBRowEntity version = row->GetEntity("VERSION");
        if (!name || !version) continue;
        versions.emplace(name->GetStringValue(), version->GetInt64Value());  // first pair wins
    }
}

KXReturnCode KXSQLite3DatabaseObj::UpdateSchemaVersion(const std::string& name, int64_t version) {
    KX_LOG_INFO("KXDB: %s\n", "KXSQLite3DatabaseObj::UpdateSchemaVersion");
    KXDBCommand cmd;
    // The choice rests on m_versions, which therefore has to match the table. If the map held a
    // name whose row was gone, the UPDATE would match nothing and still succeed.
    if (GetSchemaVersion(name) < 0) {
        KX_LOG_INFO("KXDB: Inserting schema %s with version %lld.\n", name.c_str(), static_cast<long long>(version));
        cmd = CreateCommand("INSERT INTO [tblDBVERSION] (SCHEMA_NAME, VERSION) VALUES (@schema, @version);");
    } else {
        KX_LOG_INFO("KXDB: Updating schema %s to version %lld.\n", name.c_str(), static_cast<long long>(version));
        cmd = CreateCommand("UPDATE [tblDBVERSION] SET [VERSION] = @version WHERE [SCHEMA_NAME] = @schema;");
    }
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@schema", name));
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@version", version));
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (r->GetCode() != 0)
        return makeReturnCode(KXDBCode::kSchemaUpdate,
                              "Failed to update schema " + name + " to version " + std::to_string(version) + ".", r);
    // The map changes only after the write succeeded, so a failed write does not make a step look
    // done.
    StoreSchemaVersion(name, version);
    return r;
}

// Runs the steps in the order given, without sorting, and stops at the first failure; steps
// already released are not undone here. With version 2 stored, steps 1, 2, 3 and 4 run only 3 and
// 4. Listed as 4, 3, the last would be skipped, because 4 is recorded by then.
KXReturnCode KXSQLite3DatabaseObj::UpdateSchema(const std::vector<KXDBSchemaUpdate>& steps) {
    const char* self = "KXSQLite3DatabaseObj::UpdateSchema";
    KX_LOG_INFO("KXDB: %s\n", self);
    if (steps.empty()) {
        KX_LOG_INFO("KXDB: %s - no updates.\n", self);
        return makeReturnCode(KXDBCode::kNoUpdates);
    }
    for (const KXDBSchemaUpdate& step : steps) {
        if (!step || !step->command) continue;
        if (GetSchemaVersion(step->schemaName) >= step->version) continue;
        const std::string ver = std::to_string(step->version);
        // A savepoint works inside or outside a caller's transaction; the step
        // and its version record land together or not at all.
        KXReturnCode r = exec("SAVEPOINT kxdb_schema_step");
        if (r->GetCode() != 0)
            return makeReturnCode(KXDBCode::kSchemaUpdate,
                                  "Could not execute update for schema '" + step->schemaName + "' version " + ver + ".", r);
        std::string failure;
        // This runs as a NonQuery, so only the first statement of the step's text is executed, and
        // one that returns a row counts as failed.
        r = step->command->ExecuteNonQuery();
        if (r->GetCode() != 0) {
            failure = "Could not execute update for schema '" + step->schemaName + "' version " + ver + ".";
        } else {
            // A step may edit tblDBVERSION itself (a clean-up dropping an older
            // layout's rows): the later steps must see the table as it is now.
            std::map<std::string, int64_t> now;
            r = GetSchemaVersions(now);
            if (r->GetCode() == 0) {
                m_versions = now;
                r = UpdateSchemaVersion(step->schemaName, step->version);
            }
            if (r->GetCode() != 0)
                failure = "Could not update schema '" + step->schemaName + "' version number to " + ver + ".";
        }
        if (failure.empty()) {
            // Outside a caller's transaction this release is the actual commit and can fail, for
            // example on a lock. The savepoint then still exists, so control falls through to the
            // rollback.
            KXReturnCode c = exec("RELEASE SAVEPOINT kxdb_schema_step");
            if (c->GetCode() == 0) continue;
            r = c;
            failure = "Could not commit update for schema '" + step->schemaName + "' version " + ver + ".";
        }
        // Rolling back to a savepoint undoes its changes but keeps it open; the release after it
        // removes it, or the transaction would stay open. Their results are not examined, so the
        // caller gets the original cause.
        exec("ROLLBACK TRANSACTION TO SAVEPOINT kxdb_schema_step");
        exec("RELEASE SAVEPOINT kxdb_schema_step");
        // Back to the versions the rolled-back table holds.
        std::map<std::string, int64_t> stored;
        if (GetSchemaVersions(stored)->GetCode() == 0) m_versions = stored;
        return makeReturnCode(KXDBCode::kSchemaUpdate, failure, r);
    }
    KX_LOG_INFO("KXDB: %s - done.\n", self);
    return makeReturnCode(KXDBCode::kOk);
}
