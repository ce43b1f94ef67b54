#pragma once
// SQLite connection of the access layer. A connection opened from a file owns
// its handle and keeps the schema registry tblDBVERSION in that file; a
// connection built around a foreign handle borrows it and never closes it.
//
// Thread-safety: the handle is opened in serialized mode, so commands may run
// from several threads; transactions are plain SQL on the shared handle, so
// callers that need isolation serialise whole transactions themselves. The
// version map is unguarded: open and UpdateSchema on one thread at start.
#include <map>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/sqlite/db.h"

struct sqlite3;

// Puts the connection's file in write-ahead-log mode: a writer killed in the
// middle of a transaction leaves no hot journal, so readers (read-only ones
// too) never wait on it or fail. False, logged, when the file stays as it was.
bool kxUseWriteAheadLog(sqlite3* handle, const std::string& path);

class KXSQLite3DatabaseObj : public KXDBObj {
public:
    // Opens or creates the file and prepares tblDBVERSION; outcome goes to
    // result. The file is put in write-ahead-log mode unless its owner sets
    // the journal mode itself (SetSafeties).
    KXSQLite3DatabaseObj(const std::string& path, KXReturnCode& result, bool writeAheadLog = true);
    // The same at the file URI's full local path; a null URI fails with 10010.
    KXSQLite3DatabaseObj(const KavexFileURI& file, KXReturnCode& result, bool writeAheadLog = true);
    // Wraps a handle opened elsewhere; nothing is read or created.
    explicit KXSQLite3DatabaseObj(sqlite3* handle);
    ~KXSQLite3DatabaseObj() override;
    KXSQLite3DatabaseObj(const KXSQLite3DatabaseObj&) = delete;
    KXSQLite3DatabaseObj& operator=(const KXSQLite3DatabaseObj&) = delete;

    // The factory services call; database is filled whatever the outcome,
    // 10011 wraps a failed open, 10006 when database is null.
    static KXReturnCode CreateKXDatabase(const std::string& path,
                                         std::shared_ptr<KXSQLite3DatabaseObj>* database, bool writeAheadLog = true);
    static KXReturnCode CreateKXDatabase(const KavexFileURI& file,
                                         std::shared_ptr<KXSQLite3DatabaseObj>* database, bool writeAheadLog = true);

    // On: "journal_mode = DELETE"; off: "journal_mode = MEMORY".
    KXReturnCode SetSafeties(bool on) override;
    // Runs every step whose version is above the stored one, in list order.
    // Each step and its version record commit together; a failing step is
    // rolled back (earlier steps stay) and reported as 10015.
    KXReturnCode UpdateSchema(const std::vector<KXDBSchemaUpdate>& steps) override;
    KXReturnCode GetLastInsertRowId(int64_t& rowId) override;
    KXReturnCode BeginTransaction() override;
    KXReturnCode CommitTransaction() override;
    KXReturnCode RollbackTransaction() override;
    KXDBCommand CreateCommand(const std::string& text) override;
    // Keeps the handle (and logs) while statements are still open.
    void Close() override;

    KXReturnCode UpdateSchemaVersion(const std::string& name, int64_t version);
    // Stored version of a schema, or -1.
    int64_t GetSchemaVersion(const std::string& name) const;
    void StoreSchemaVersion(const std::string& name, int64_t version) { m_versions[name] = version; }

    KXReturnCode DoKXTablesExist(bool& exists);
    KXReturnCode CreateKXTables();
    KXReturnCode GetSchemaVersions(std::map<std::string, int64_t>& versions);

    sqlite3* handle() const { return m_handle; }
    bool borrowed() const { return m_borrowed; }

private:
    void open(const std::string& path, KXReturnCode& result, bool writeAheadLog = true);
    KXReturnCode exec(const char* sql);

    bool m_borrowed = false;
    sqlite3* m_handle = nullptr;
    std::map<std::string, int64_t> m_versions;
};
