/*
 * Runs SQL for the media database on prepared statements that are kept by their SQL text and used
 * again. A Statement locks the database and takes a statement from the cache, the caller binds
 * values by name and steps through the rows, and the destructor gives the statement back before
 * unlocking. The cache has no lock of its own and relies on that order. A failed prepare leaves a
 * null statement, on which binding does nothing and stepping returns the prepare's code.
 */
#include "statement.h"

#include <cstdio>

namespace KavexDatabase {
namespace detail {

StatementCache::~StatementCache() {
    // Free statements are in m_cached too, so this one pass finalises each exactly once.
    for (sqlite3_stmt* s : m_cached) sqlite3_finalize(s);
}

sqlite3_stmt* StatementCache::acquire(sqlite3* handle, const std::string& sql, int* status, bool quiet) {
    if (reuse) {
        auto it = m_free.find(sql);
        if (it != m_free.end()) {
            sqlite3_stmt* s = it->second;
            // Taken out while in use, so a nested request for the same text prepares its own
            // statement instead of resetting this one mid-row.
            m_free.erase(it);
            *status = SQLITE_OK;
            return s;
        }
    }
    sqlite3_stmt* s = nullptr;
    *status = handle ? sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr)
                     : SQLITE_MISUSE;
    if (*status != SQLITE_OK) {
        // Printed as ExecuteQuery prints its errors; the operations report through their status and log nothing.
        if (!quiet && handle)
            std::printf("error: %s\n", sqlite3_errmsg(handle));
        else if (!quiet)
            std::printf("db NULL\n");
        sqlite3_finalize(s);
        return nullptr;
    }
    if (reuse) m_cached.insert(s);
    return s;
}

void StatementCache::release(const std::string& sql, sqlite3_stmt* stmt) {
    if (!stmt) return;
    // One free statement is kept per text: if two with the same SQL were in use, the first
    // released is kept and the second finalised. One prepared while reuse was off is not in
    // m_cached and is finalised as well.
    if (m_cached.count(stmt) && reuse && !m_free.count(sql)) {
        sqlite3_reset(stmt);
        // A reset alone keeps the bound values, which the next user would inherit.
        sqlite3_clear_bindings(stmt);
        m_free.emplace(sql, stmt);
        return;
    }
    m_cached.erase(stmt);
    sqlite3_finalize(stmt);
}

void StatementCache::clear() {
    for (auto& kv : m_free) {
        m_cached.erase(kv.second);
        sqlite3_finalize(kv.second);
    }
    m_free.clear();
}

}  // namespace detail

Statement::Statement(KXDatabase& db, const std::string& sql, Errors errors)
    : m_db(db), m_sql(sql), m_quiet(errors == Errors::Quiet) {
    m_db.m_mutex.lock();
    m_stmt = m_db.m_cache->acquire(m_db.m_handle, m_sql, &m_status, m_quiet);
    // SQLite prepares empty or comment-only SQL as a null statement with SQLITE_OK.
    if (!m_stmt && m_status == SQLITE_OK) m_status = SQLITE_ERROR;
}

Statement::~Statement() {
    m_db.m_cache->release(m_sql, m_stmt);
    m_db.m_mutex.unlock();
}

Statement& Statement::bind(const char* name, const std::string& v) {
    if (m_stmt) {
        int i = sqlite3_bind_parameter_index(m_stmt, name);
        // SQLITE_TRANSIENT makes SQLite copy the text, so v may end before the step. Index 0 means
        // the SQL has no such parameter, and the value is skipped.
        if (i > 0) sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::bind(const char* name, int64_t v) {
    if (m_stmt) {
        int i = sqlite3_bind_parameter_index(m_stmt, name);
        if (i > 0) sqlite3_bind_int64(m_stmt, i, v);
    }
    return *this;
}

Statement& Statement::bindDouble(const char* name, double v) {
    if (m_stmt) {
        int i = sqlite3_bind_parameter_index(m_stmt, name);
        if (i > 0) sqlite3_bind_double(m_stmt, i, v);
    }
    return *this;
}

Statement& Statement::bind(const MediaFilterClause& clause) {
    for (const MediaFilterClause::Value& v : clause.values) {
        if (v.isText)
            bind(v.name.c_str(), v.text);
        else
            bind(v.name.c_str(), v.integer);
    }
    return *this;
}

int Statement::step() {
    if (!m_stmt) return failure(*this);
    int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (!m_quiet) std::printf("error: %s\n", sqlite3_errmsg(m_db.m_handle));
        sqlite3_reset(m_stmt);
    }
    return rc;
}

int Statement::run() {
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    // SQLITE_DONE is 101, not 0, so it is mapped here for callers that test for 0.
    return rc == SQLITE_DONE ? 0 : rc;
}

std::string Statement::text(int col) const {
    const unsigned char* t = sqlite3_column_text(m_stmt, col);
    if (!t) return std::string();
    // The byte count is read after the text conversion it describes, and keeps embedded zero
    // bytes.
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}

int32_t GetColumnInt(const Statement& statement, const char* name) {
    const int col = statement.column(name);
    return col < 0 ? 0 : static_cast<int32_t>(sqlite3_column_int(statement.get(), col));
}

double GetColumnDouble(const Statement& statement, const char* name) {
    const int col = statement.column(name);
    return col < 0 ? 0.0 : statement.real(col);
}

std::string GetColumnText(const Statement& statement, const char* name) {
    const int col = statement.column(name);
    return col < 0 ? std::string() : statement.text(col);
}

int Statement::column(const char* name) const {
    if (!m_stmt) return -1;
    int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(m_stmt, i);
        if (c && std::string(c) == name) return i;
    }
    return -1;
}

}  // namespace KavexDatabase
