#pragma once
// Prepared statement of the media database, taken from and returned to the
// database's statement cache. Use only while holding the database lock.
#include <sqlite3.h>

#include <set>
#include <unordered_map>
#include <string>

#include "app-desktop/mediaservice/media_database.h"

namespace KavexDatabase {

namespace detail {
class StatementCache {
public:
    ~StatementCache();
    // A failed prepare prints SQLite's text unless quiet.
    sqlite3_stmt* acquire(sqlite3* handle, const std::string& sql, int* status, bool quiet = false);
    void release(const std::string& sql, sqlite3_stmt* stmt);
    // Finalises every statement not in use.
    void clear();
    bool reuse = true;

private:
    std::unordered_map<std::string, sqlite3_stmt*> m_free;
    std::set<sqlite3_stmt*> m_cached;  // statements owned by the cache (free or in use)
};
}  // namespace detail

class Statement {
public:
    // Prepare and step errors print SQLite's text on standard output, as ExecuteQuery
    // prints its own; a quiet statement reports them through its results alone.
    enum class Errors { Printed, Quiet };
    Statement(KXDatabase& db, const std::string& sql, Errors errors = Errors::Printed);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    // SQLITE_OK when prepared, else the prepare's code (never 0 then).
    int status() const { return m_status; }

    Statement& bind(const char* name, const std::string& v);
    Statement& bind(const char* name, int64_t v);
    Statement& bindDouble(const char* name, double v);
    Statement& bind(const MediaFilterClause& clause);

    // SQLITE_ROW, SQLITE_DONE or the error code (printed unless quiet).
    int step();
    // Runs to completion: 0, or the SQLite error code.
    int run();
    // Ready to be bound and run again (a kept statement between uses).
    void reset() {
        if (m_stmt) sqlite3_reset(m_stmt);
    }

    sqlite3_stmt* get() const { return m_stmt; }
    int64_t int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }
    std::string text(int col) const;
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    // Index of the first result column with exactly this name, or -1.
    int column(const char* name) const;

private:
    KXDatabase& m_db;
    std::string m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    int m_status = SQLITE_OK;
    bool m_quiet = false;
};

// The value of the current row's first result column of exactly that name;
// 0, 0.0 or "" without such a column or for NULL. GetColumnDouble also
// converts integers and numeric text.
int32_t GetColumnInt(const Statement& statement, const char* name);
double GetColumnDouble(const Statement& statement, const char* name);
std::string GetColumnText(const Statement& statement, const char* name);

// The error code of a failed prepare (never 0: a missing handle is SQLITE_MISUSE).
inline int failure(const Statement& s) { return s.status() != SQLITE_OK ? s.status() : SQLITE_ERROR; }

}  // namespace KavexDatabase

namespace KavexDatabase {

// A nestable transaction (SQLite savepoint): rolled back unless committed.
// The media operations run in one so that a crash or a failed step part-way
// never leaves a half-written item (a media row without its pictures, a
// re-pointed row whose new item was never made).
// Works inside or outside an outer transaction. An operation that never
// rolls back after its first write only needs one for crash safety, which an
// outer transaction already gives: it passes writesOnlyAtomically and skips
// the savepoint (and its sub-journal) there.
class Savepoint {
public:
    explicit Savepoint(KXDatabase& db, bool writesOnlyAtomically = false) : m_db(db) {
        m_skip = writesOnlyAtomically && m_db.handle() && !sqlite3_get_autocommit(m_db.handle());
        m_status = m_skip ? 0 : exec("SAVEPOINT kxmedia");
    }
    ~Savepoint() {
        if (m_status == 0 && !m_done && !m_skip) {
            exec("ROLLBACK TO SAVEPOINT kxmedia");
            exec("RELEASE SAVEPOINT kxmedia");
        }
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    // 0 when the savepoint began.
    int status() const { return m_status; }
    // 0 when committed; a failed release is rolled back and its code returned.
    int commit() {
        m_done = true;
        if (m_skip) return 0;
        int rc = exec("RELEASE SAVEPOINT kxmedia");
        if (rc != 0) {
            exec("ROLLBACK TO SAVEPOINT kxmedia");
            exec("RELEASE SAVEPOINT kxmedia");
        }
        return rc;
    }

private:
    int exec(const char* sql) {
        Statement s(m_db, sql);
        return s.ok() ? s.run() : failure(s);
    }
    KXDatabase& m_db;
    int m_status;
    bool m_done = false;
    bool m_skip = false;
};

}  // namespace KavexDatabase
