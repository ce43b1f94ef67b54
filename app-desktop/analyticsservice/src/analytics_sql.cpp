#include "analytics_sql.h"

#include <cstdio>
#include <memory>

#include "sdk-core/gcore/logger.h"

namespace analyticssql {
namespace {


struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Prepares and binds; SQLITE_OK or the failing code.
int prepare(sqlite3* db, const std::string& sql, const Binds& binds, Stmt* out) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, nullptr);
    out->reset(raw);
    if (rc != SQLITE_OK) return rc;
    if (!raw) return SQLITE_MISUSE;  // only white space or a comment
    int index = 1;
    for (const Bind& b : binds) {
        switch (b.kind) {
        case Bind::Text:
            rc = sqlite3_bind_text(raw, index, b.text.data(), static_cast<int>(b.text.size()), SQLITE_TRANSIENT);
            break;
        case Bind::Int:
            // sqlite3_bind_int64, not sqlite3_bind_int: row ids and "db_size" may
            // pass what a 32-bit bind would carry.
            rc = sqlite3_bind_int64(raw, index, b.integer);
            break;
        case Bind::Blob:
            rc = sqlite3_bind_blob(raw, index, b.bytes, b.size, SQLITE_STATIC);
            break;
        }
        // Said here: the caller's line gives only the code, this one what SQLite refused.
        if (rc != SQLITE_OK) {
            KX_LOG_ERROR("%s() - %s(): bind failed: %s\n", "prepare", kSource, sqlite3_errmsg(db));
            return rc;
        }
        ++index;
    }
    return SQLITE_OK;
}

std::string columnText(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

// Shared frame of the row readers: checks, prepares, steps; onRow sees each row. A last step
// that is not done is logged with two blanks before the number, or one for the blob reader.
template <class OnRow>
int readRows(const char* name, sqlite3* db, const std::string& sql, const Binds& binds, OnRow onRow,
             bool oneBlank = false) {
    if (!db) {
        KX_LOG_ERROR("%s() - %s(): db parameter is empty!\n", name, kSource);
        return -1;
    }
    if (sql.empty()) {
        KX_LOG_ERROR("%s() - %s(): query is invalid!\n", name, kSource);
        return -1;
    }
    Stmt stmt;
    int rc = prepare(db, sql, binds, &stmt);
    if (rc != SQLITE_OK) {
        KX_LOG_ERROR("%s() - %s(): sqlite3_prepare_v2 returned %d\n", name, kSource, rc);
        return -1;
    }
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) onRow(stmt.get());
    if (rc != SQLITE_DONE) {
        if (oneBlank)
            KX_LOG_ERROR("%s() - %s(): sqlite3_step returned %d\n", name, kSource, rc);
        else
            KX_LOG_ERROR("%s() - %s(): sqlite3_step returned  %d\n", name, kSource, rc);
        return -1;
    }
    return SQLITE_DONE;
}

}  // namespace

int sql_query(sqlite3* db, const std::string& sql, const Binds& binds) {
    if (!db || sql.empty()) return -1;
    Stmt stmt;
    int rc = prepare(db, sql, binds, &stmt);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) return 0;
    }
    const char* message = sqlite3_errmsg(db);
    if (message && *message)
        KX_LOG_ERROR("%s() ; Error: %s\n", kSource, message);
    else
        KX_LOG_ERROR("%s() ; sqlite3_exec failed.\n", kSource);
    return -1;
}

int sql_insert_blob(sqlite3* db, const std::string& sql, const void* bytes, int count, const char* name) {
    if (!db || sql.empty()) return -1;
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, nullptr);
    Stmt stmt(raw);
    if (prepared != SQLITE_OK || !raw) {
        KX_LOG_ERROR("%s() - %s(): sqlite3_prepare_v2 failed!\n", name, kSource);
        return -1;
    }
    if (sqlite3_bind_blob(raw, 1, bytes, count, SQLITE_STATIC) != SQLITE_OK) {
        const char* message = sqlite3_errmsg(db);
        std::fprintf(stderr, "bind failed: %s\n", message);
        KX_LOG_ERROR("%s() - %s(): bind failed: %s\n", name, kSource, message);
    }
    if (sqlite3_step(raw) != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - %s(): Should be SQLITE_DONE here unless there was a problem!\n", name, kSource);
        return -1;
    }
    return 0;
}

int sql_query_scalar(sqlite3* db, const std::string& sql, const Binds& binds, int64_t& value) {
    if (!db || sql.empty()) return -1;
    Stmt stmt;
    if (prepare(db, sql, binds, &stmt) != SQLITE_OK) {
        KX_LOG_ERROR("%s() - %s(): sqlite3_prepare_v2 failed!\n", "sql_query_scalar", kSource);
        return -1;
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) value = sqlite3_column_int64(stmt.get(), 0);
    if (rc != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - %s(): Should be SQLITE_DONE here unless there was a problem!\n", "sql_query_scalar",
                     kSource);
        return -1;
    }
    return 0;
}

int sql_query_event(sqlite3* db, const std::string& sql, const Binds& binds, std::string& text, int64_t& rowid) {
    return readRows("sql_query_event", db, sql, binds, [&](sqlite3_stmt* s) {
        if (sqlite3_column_type(s, 1) == SQLITE_NULL) return;
        text = columnText(s, 1);
        rowid = sqlite3_column_int64(s, 0);
    });
}

int sql_query_events(sqlite3* db, const std::string& sql, const Binds& binds, std::vector<AnalyticsCacheEntry>& out) {
    return readRows("sql_query_events", db, sql, binds, [&](sqlite3_stmt* s) {
        out.push_back(AnalyticsCacheEntry{sqlite3_column_int64(s, 0), columnText(s, 1)});
    });
}

// The blob into a vector, not a malloc'd buffer and count: the callers' early returns cannot leak it.
int sql_query_event_blob(sqlite3* db, const std::string& sql, const Binds& binds, std::vector<uint8_t>& out) {
    out.clear();
    return readRows(
        "sql_query_event_blob", db, sql, binds,
        [&](sqlite3_stmt* s) {
            const int n = sqlite3_column_bytes(s, 1);
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
            out.assign(p, p ? p + n : p);
        },
        true);
}

int sql_query_text(sqlite3* db, const std::string& sql, const Binds& binds, std::string& text) {
    if (!db) {
        KX_LOG_ERROR("%s(): No database!\n", "sql_query_text");
        return 0;
    }
    if (sql.empty()) {
        KX_LOG_ERROR("%s(): Query size less than 0 length!\n", "sql_query_text");
        return -1;
    }
    Stmt stmt;
    int rc = prepare(db, sql, binds, &stmt);
    if (rc != SQLITE_OK) {
        KX_LOG_ERROR("%s(): sqlite3_prepare_v2 returned error: %d!\n", "sql_query_text", rc);
        return -1;
    }
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) text = columnText(stmt.get(), 0);
    if (rc != SQLITE_DONE) {
        KX_LOG_ERROR("%s(): sqlite3_step returned error: %d\n", "sql_query_text", rc);
        return -1;
    }
    return 0;
}

}  // namespace analyticssql
