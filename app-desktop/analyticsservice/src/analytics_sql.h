#pragma once
// Statement functions of the analytics database: one prepared statement each,
// values bound in order (?1, ?2, ...), finalized on every path. The caller
// holds the handle's lock.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/analyticsservice/analytics_table.h"

namespace analyticssql {

// The class name the table's log lines carry.
inline constexpr const char* kSource = "AnalyticsTable";

// One bound value; a blob is bound without a copy (the bytes outlive the call).
struct Bind {
    enum Kind { Text, Int, Blob } kind;
    std::string text;
    int64_t integer = 0;
    const void* bytes = nullptr;
    int size = 0;

    static Bind str(std::string v) { return Bind{Text, std::move(v)}; }
    static Bind num(int64_t v) {
        Bind b{Int, {}};
        b.integer = v;
        return b;
    }
    static Bind blob(const void* p, int n) {
        Bind b{Blob, {}};
        b.bytes = p;
        b.size = n;
        return b;
    }
};
using Binds = std::vector<Bind>;

// A statement that returns no rows: 0, or -1 (missing connection, empty text, failure).
int sql_query(sqlite3* db, const std::string& sql, const Binds& binds = {});
// Column 0 of each row as an integer (the last row wins): 0 when the steps end done.
int sql_query_scalar(sqlite3* db, const std::string& sql, const Binds& binds, int64_t& value);
// For each row whose column 1 is not null: column 1 as text, column 0 as rowid.
// SQLITE_DONE or -1.
int sql_query_event(sqlite3* db, const std::string& sql, const Binds& binds, std::string& text, int64_t& rowid);
// Every row (column 0 rowid, column 1 text; a null text reads as empty). SQLITE_DONE or -1.
int sql_query_events(sqlite3* db, const std::string& sql, const Binds& binds, std::vector<AnalyticsCacheEntry>& out);
// At most one row: column 1 as bytes. SQLITE_DONE or -1.
int sql_query_event_blob(sqlite3* db, const std::string& sql, const Binds& binds, std::vector<uint8_t>& out);
// Inserts one row with a single blob parameter, bound without a copy. A failed
// bind is written to standard error and logged under name; the statement is
// still stepped. 0, or -1 when it cannot be prepared or does not end done.
int sql_insert_blob(sqlite3* db, const std::string& sql, const void* bytes, int count, const char* name);
// Column 0 of each row as text (the last row wins). 0 or -1; 0 also without a connection.
int sql_query_text(sqlite3* db, const std::string& sql, const Binds& binds, std::string& text);

}  // namespace analyticssql
