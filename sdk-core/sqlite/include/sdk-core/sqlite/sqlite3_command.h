#pragma once
// SQLite commands and readers. A command borrows the connection's handle (it
// stays usable after a borrowed wrapper is gone, not after the handle is
// closed) and owns its prepared statement, which it reuses while the text is
// unchanged. One thread at a time per command: executions hold the command's
// mutex; a reader must not be used after its command ran again.
#include <mutex>

#include "sdk-core/sqlite/db.h"

struct sqlite3;
struct sqlite3_stmt;

class KXSQLite3CommandObj : public KXDBCommandObj,
                            public std::enable_shared_from_this<KXSQLite3CommandObj> {
public:
    KXSQLite3CommandObj(sqlite3* handle, std::string text);
    ~KXSQLite3CommandObj() override;

    // Done = success; a row or an error is a failure (10013), generation failures 10012.
    KXReturnCode ExecuteNonQuery() override;
    // First row into row (further rows are not read); 10003 when there is none.
    KXReturnCode ExecuteScalar(KXDBRow& row) override;
    // A reader over the statement; the reader keeps this command alive.
    KXReturnCode ExecuteReader(KXDBReader& reader) override;

    // Prepares (or resets and reuses) the statement and binds the parameters.
    // The caller holds m_mutex.
    KXReturnCode GenerateStatement();

    // Number of times the text was prepared (statement reuse is observable in tests).
    int PrepareCount() const { return m_prepareCount; }

private:
    friend class KXSQLite3ReaderObj;
    KXReturnCode readRow(KXDBRow& row);  // caller holds m_mutex
    void dropStatement();

    sqlite3* m_handle;
    sqlite3_stmt* m_statement = nullptr;
    std::mutex m_mutex;
    std::string m_preparedText;
    // Parameters whose text and blob storage the statement's bindings point into;
    // kept until the next generation even when ClearParameters drops them.
    std::vector<KXDBParameter> m_bound;
    uint64_t m_generation = 0;
    int m_prepareCount = 0;
};

class KXSQLite3ReaderObj : public KXDBReaderObj {
public:
    KXSQLite3ReaderObj(std::shared_ptr<KXSQLite3CommandObj> command, uint64_t generation);
    KXReturnCode Read(KXDBRow& row) override;
    KXReturnCode Close() override;

private:
    std::shared_ptr<KXSQLite3CommandObj> m_command;
    uint64_t m_generation;
};

// Copies the current row of a statement: 10005 without statement or columns,
// 10006 without an out place. NULL columns become empty text.
KXReturnCode KXSQLite3CopyRow(sqlite3_stmt* statement, KXDBRow* row);
