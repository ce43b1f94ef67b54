#include "app-desktop/analyticsservice/analytics_table.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "analytics_sql.h"
#include "sdk-core/sqlite/database_check.h"
#include "sdk-core/sqlite/sqlite3_database.h"
#include "sdk-core/gcore/logger.h"

using namespace analyticssql;

namespace {

// The five tables the registry may name; the registry itself is dropped last, by name.
const char* const kServiceTables[] = {AnalyticsTable::kNameValueTable, AnalyticsTable::kUuidTable,
                                      AnalyticsTable::kCacheTable, AnalyticsTable::kBatchTable,
                                      AnalyticsTable::kAnonymizationTable};

bool isServiceTable(const std::string& name) {
    for (const char* t : kServiceTables)
        if (name == t) return true;
    return false;
}

}  // namespace

int AnalyticsDatabaseHandle::open(const std::string& path, std::string* error) {
    gcore::AutoLock guard(lock);
    close();
    // A damaged file is moved aside and a new one made, rather than read and written on.
    kxSetAsideDamagedDatabase(path);
    int rc = sqlite3_open_v2(path.c_str(), &connection,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
        sqlite3_close(connection);
        connection = nullptr;
        return rc;
    }
    // The worker and the bus thread share this connection; a busy file (another
    // tool reading it) makes statements wait a little instead of failing at once.
    sqlite3_busy_timeout(connection, 2000);
    kxUseWriteAheadLog(connection, path);
    return SQLITE_OK;
}

void AnalyticsDatabaseHandle::close() {
    gcore::AutoLock guard(lock);
    if (connection) sqlite3_close(connection);
    connection = nullptr;
}

bool AnalyticsTable::isTableName(const std::string& name) { return name == kTablesTable || isServiceTable(name); }

bool AnalyticsTable::checkedTable(const std::string& table, const char* operation, bool didNotFind) {
    if (!isTableName(table)) {
        KX_LOG_ERROR("%s() - %s: %s is not a table of this database.\n", operation, kSource, table.c_str());
        return false;
    }
    if (!exists(table)) {
        if (didNotFind) KX_LOG_ERROR("%s() - Did not find Table: %s.\n", operation, table.c_str());
        return false;
    }
    return true;
}

int AnalyticsTable::createTable(const char* table, const char* columns, const char* operation, const char* step,
                                bool registerIt) {
    int rc;
    {
        gcore::AutoLock guard(m_handle.lock);
        rc = sql_query(m_handle.connection, std::string("CREATE TABLE IF NOT EXISTS ") + table + columns);
    }
    if (rc != 0) {
        KX_LOG_ERROR("%s() - %s - %s failed with %d\n", operation, kSource, step, rc);
        return -1;
    }
    if (!registerIt) return 0;
    rc = put_tables(table);
    if (rc != 0) {
        KX_LOG_ERROR("%s() - %s: insert %s failed with %d\n", operation, kSource, table, rc);
        return -1;
    }
    return 0;
}

int AnalyticsTable::createTablesTable() {
    return createTable(kTablesTable, " (name TEXT PRIMARY KEY);", "AnalyticsTable::createTablesTable",
                       "createTablesTable", false);
}
int AnalyticsTable::createNameValueTable() {
    return createTable(kNameValueTable, " (name TEXT PRIMARY KEY, value INTEGER);",
                       "AnalyticsTable::createNameValueTable", "createNameValueTable", true);
}
int AnalyticsTable::createUUIDTable() {
    return createTable(kUuidTable, " (name TEXT PRIMARY KEY, value TEXT);", "AnalyticsTable::createUUIDTable",
                       "createUUIDTable", true);
}
int AnalyticsTable::createCacheTable() {
    return createTable(kCacheTable, " (entry TEXT);", "AnalyticsTable::createCacheTable", "createCacheTable", true);
}
int AnalyticsTable::createCacheBatchRetryTable() {
    return createTable(kBatchTable, " (entries_batch BLOB);", "AnalyticsTable::createCacheBatchRetryTable",
                       "createCacheBatchRetryTable", true);
}
int AnalyticsTable::createAnonymizationTable() {
    return createTable(kAnonymizationTable, " (id TEXT PRIMARY KEY, anonymous_id TEXT);",
                       "AnalyticsTable::createAnonymizationTable", "anonymizationTableName", true);
}

int AnalyticsTable::removeAllTables() {
    const int n = size(kTablesTable);
    if (n < 0) {
        KX_LOG_ERROR("%s() - %s: size() returned failure.\n", "AnalyticsTable::removeAllTables", kSource);
        return -1;
    }
    int status = 0;
    for (int i = 0; i < n; ++i) {
        std::string name;
        status = get_and_remove_entry(kTablesTable, name);
        if (status != 0) {
            KX_LOG_ERROR("%s() - %s: get_and_remove_entry() returned: %d\n", "AnalyticsTable::removeAllTables",
                         kSource, status);
            continue;
        }
        // The registry is file content: only the service's own tables may be dropped through it.
        if (isServiceTable(name))
            removeTable(name);
        else
            KX_LOG_WARNING("%s(): registry row is not a table of this service; nothing dropped\n",
                           "AnalyticsTable::removeAllTables");
    }
    removeTable(kTablesTable);
    return status;
}

int AnalyticsTable::removeTable(const std::string& table) {
    if (!isTableName(table)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    return sql_query(m_handle.connection, "DROP TABLE IF EXISTS " + table);
}

int AnalyticsTable::size(const std::string& table) {
    if (!isTableName(table) || !exists(table)) return -1;
    int64_t count = 0;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_scalar(m_handle.connection, "SELECT COUNT(*) FROM " + table, {}, count) != 0) return -1;
    return static_cast<int>(count);
}

bool AnalyticsTable::exists(const std::string& table) {
    int64_t count = 0;
    int rc;
    {
        gcore::AutoLock guard(m_handle.lock);
        rc = sql_query_scalar(m_handle.connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1",
                              {Bind::str(table)}, count);
    }
    if (rc == 0 && count > 0) return true;
    KX_LOG_ERROR("%s() - %s: table %s does not exist.\n", "AnalyticsTable::exists", kSource, table.c_str());
    return false;
}

int AnalyticsTable::get_value_by_name(const std::string& name, int64_t& value) {
    if (!checkedTable(kNameValueTable, "AnalyticsTable::get_value_by_name", false)) {
        KX_LOG_ERROR("%s() - %s: table %s does not exist.\n", "AnalyticsTable::get_value_by_name", kSource,
                     kNameValueTable);
        return -1;
    }
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_scalar(m_handle.connection, "SELECT value FROM name_value WHERE name = ?1", {Bind::str(name)},
                         value) != 0) {
        KX_LOG_ERROR("%s() - %s: get_value_by_name: sql_query_scalar failed!\n", "AnalyticsTable::get_value_by_name",
                     kSource);
        return -1;
    }
    return 0;
}

int AnalyticsTable::update_name_value(const std::string& name, int64_t value) {
    if (!checkedTable(kNameValueTable, "AnalyticsTable::update_name_value", false)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query(m_handle.connection, "INSERT OR REPLACE INTO name_value (name, value) VALUES (?1, ?2)",
                  {Bind::str(name), Bind::num(value)}) != 0) {
        KX_LOG_ERROR("%s() - %s: : update_name_value: sql_query() failed.\n", "AnalyticsTable::update_name_value",
                     kSource);
        return -1;
    }
    return 0;
}

int AnalyticsTable::get_uuid(const std::string& name, std::string& value) {
    if (!checkedTable(kUuidTable, "AnalyticsTable::get_uuid", false)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_text(m_handle.connection, "SELECT value FROM uuid WHERE name = ?1", {Bind::str(name)}, value) != 0) {
        KX_LOG_ERROR("%s() - get_uuid: sql_query_text failed!\n", "AnalyticsTable::get_uuid");
        return -1;
    }
    return 0;
}

int AnalyticsTable::update_uuid(const std::string& name, const std::string& value) {
    if (!checkedTable(kUuidTable, "AnalyticsTable::update_uuid", false)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query(m_handle.connection, "INSERT OR REPLACE INTO uuid (name, value) VALUES (?1, ?2)",
                  {Bind::str(name), Bind::str(value)}) != 0) {
        KX_LOG_ERROR("%s() - %s: update_uuid: sql_query() failed.\n", "AnalyticsTable::update_uuid", kSource);
        return -1;
    }
    return 0;
}

int AnalyticsTable::get_and_remove_entry(const std::string& table, std::string& text) {
    if (!checkedTable(table, "AnalyticsTable::get_and_remove_entry", false)) return -1;
    // One lock over the read and the delete: another reader between them would
    // hand out the same row twice. ORDER BY names the oldest row; SQLite's
    // order without it is unspecified. No row read, nothing to delete.
    gcore::AutoLock guard(m_handle.lock);
    int64_t rowid = -1;
    std::string read;
    if (sql_query_event(m_handle.connection, "SELECT rowid, * FROM " + table + " ORDER BY rowid LIMIT 1", {}, read,
                        rowid) != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - sql_query_event failed!\n", "AnalyticsTable::get_and_remove_entry");
        return -1;
    }
    text = read;
    if (rowid == -1) return 0;
    if (sql_query(m_handle.connection, "DELETE FROM " + table + " WHERE rowid = ?1", {Bind::num(rowid)}) != 0) {
        KX_LOG_ERROR("%s() - %s - : get_and_remove_entry: delete event from  %s table failed.\n",
                     "AnalyticsTable::get_and_remove_entry", kSource, table.c_str());
        return -1;
    }
    return 0;
}

int AnalyticsTable::get_entry(const std::string& table, std::string& text, int64_t& rowid) {
    rowid = -1;
    if (!checkedTable(table, "AnalyticsTable::get_entry")) return -1;
    std::string read;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_event(m_handle.connection, "SELECT rowid, * FROM " + table + " ORDER BY rowid LIMIT 1", {}, read,
                        rowid) != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - sql_query_event failed!\n", "AnalyticsTable::get_entry");
        return -1;
    }
    text = read;
    return 0;
}

int AnalyticsTable::get_entry_with_rowid(const std::string& table, std::string& text, int64_t rowid) {
    if (!checkedTable(table, "AnalyticsTable::get_entry_with_rowid")) return -1;
    std::string read;
    int64_t ignored = -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_event(m_handle.connection, "SELECT rowid, * FROM " + table + " WHERE rowid = ?1 LIMIT 1",
                        {Bind::num(rowid)}, read, ignored) != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - sql_query_event failed!\n", "AnalyticsTable::get_entry_with_rowid");
        return -1;
    }
    text = read;
    return 0;
}

int AnalyticsTable::get_entries(const std::string& table, int64_t firstRowid, int limit,
                                std::vector<AnalyticsCacheEntry>& out) {
    out.clear();
    if (!checkedTable(table, "AnalyticsTable::get_entries")) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_events(m_handle.connection,
                         "SELECT rowid, * FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2",
                         {Bind::num(firstRowid), Bind::num(limit)}, out) != SQLITE_DONE) {
        KX_LOG_ERROR("%s() - sql_query_event failed!\n", "AnalyticsTable::get_entries");
        out.clear();
        return -1;
    }
    return 0;
}

int AnalyticsTable::remove_range_of_entries(const std::string& table, int64_t first, int64_t last) {
    if (!checkedTable(table, "AnalyticsTable::remove_range_of_entries")) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query(m_handle.connection, "DELETE FROM " + table + " WHERE rowid BETWEEN ?1 AND ?2",
                  {Bind::num(first), Bind::num(last)}) != 0) {
        KX_LOG_ERROR("%s() - %s : remove_range_of_entries: delete event from %s table failed.\n",
                     "AnalyticsTable::remove_range_of_entries", kSource, table.c_str());
        return -1;
    }
    return 0;
}

int AnalyticsTable::get_anonymous_id(const std::string& id, std::string& anonymousId) {
    if (!checkedTable(kAnonymizationTable, "AnalyticsTable::get_anonymous_id")) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_text(m_handle.connection, "SELECT anonymous_id FROM anonymization WHERE id = ?1", {Bind::str(id)},
                       anonymousId) != 0) {
        KX_LOG_ERROR("%s() - sql_query_text failed!\n", "AnalyticsTable::get_anonymous_id");
        return -1;
    }
    return 0;
}

int AnalyticsTable::put_anonymous_id(const std::string& id, const std::string& anonymousId) {
    if (!checkedTable(kAnonymizationTable, "AnalyticsTable::put_anonymous_id")) return -1;
    gcore::AutoLock guard(m_handle.lock);
    static const char* const statement = "INSERT OR REPLACE INTO anonymization (id, anonymous_id) VALUES (?1, ?2)";
    if (sql_query(m_handle.connection, statement, {Bind::str(id), Bind::str(anonymousId)}) != 0) {
        KX_LOG_ERROR("%s() - %s failed\n", "AnalyticsTable::put_anonymous_id", statement);
        return -1;
    }
    return 0;
}

int AnalyticsTable::anonymous_id_taken(const std::string& anonymousId, const std::string& id, bool& taken) {
    if (!checkedTable(kAnonymizationTable, "AnalyticsTable::anonymous_id_taken")) return -1;
    int64_t count = 0;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_scalar(m_handle.connection, "SELECT COUNT(*) FROM anonymization WHERE anonymous_id = ?1 AND id <> ?2",
                         {Bind::str(anonymousId), Bind::str(id)}, count) != 0)
        return -1;
    taken = count > 0;
    return 0;
}

int AnalyticsTable::put_tables(const std::string& table) {
    if (!exists(kTablesTable)) {
        KX_LOG_ERROR("%s() - %s - :: put_tables failed to insert: %s into tablesTable\n", "AnalyticsTable::put_tables",
                     kSource, table.c_str());
        return 0;
    }
    gcore::AutoLock guard(m_handle.lock);
    static const char* const statement = "INSERT OR REPLACE INTO tables (name) VALUES (?1)";
    std::printf("Query: %s\n", statement);
    std::fflush(stdout);
    return sql_query(m_handle.connection, statement, {Bind::str(table)});
}

int AnalyticsTable::put_cache_entry(const std::string& entry) {
    if (!exists(kCacheTable)) {
        KX_LOG_ERROR("%s() - %s : put_cache_entry failed to insert entry: %s\n", "AnalyticsTable::put_cache_entry",
                     kSource, entry.c_str());
        return -1;
    }
    gcore::AutoLock guard(m_handle.lock);
    return sql_query(m_handle.connection, "INSERT INTO cache (entry) VALUES (?1)", {Bind::str(entry)});
}

int AnalyticsTable::put_batch(const uint8_t* bytes, size_t count) {
    // The bind takes an int count; a null or empty batch would be stored as a row
    // that reads back as no batch at all.
    if (!bytes || count == 0 || count > 0x7fffffff) return -1;
    if (!exists(kBatchTable)) {
        // The bytes as text up to their first zero byte, never past the batch.
        const char* text = reinterpret_cast<const char*>(bytes);
        const std::string shown(text, strnlen(text, count));
        KX_LOG_ERROR("%s() - %s : put_cache_batch_retry failed to insert batch: %s.\n", "AnalyticsTable::put_batch",
                     kSource, shown.c_str());
        return -1;
    }
    gcore::AutoLock guard(m_handle.lock);
    return sql_insert_blob(m_handle.connection, "INSERT INTO cache_batch_retry (entries_batch) VALUES (?1)", bytes,
                           static_cast<int>(count), "AnalyticsTable::put_batch");
}

int AnalyticsTable::getBatch(const std::string& table, bool newest, std::vector<uint8_t>& out) {
    out.clear();
    const char* op = newest ? "AnalyticsTable::get_batch_newest" : "AnalyticsTable::get_batch_oldest";
    if (!checkedTable(table, op)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query_event_blob(m_handle.connection,
                             "SELECT rowid, * FROM " + table + " ORDER BY rowid " + (newest ? "DESC" : "ASC") +
                                 " LIMIT 1",
                             {}, out) != SQLITE_DONE) {
        // The oldest batch's line names the event reader, as the newest's names the blob reader.
        if (newest)
            KX_LOG_ERROR("%s() - sql_query_event_blob failed!\n", op);
        else
            KX_LOG_ERROR("%s() - sql_query_event failed!\n", op);
        return -1;
    }
    return kDone;
}

int AnalyticsTable::get_batch_newest(const std::string& table, std::vector<uint8_t>& out) {
    return getBatch(table, true, out);
}
int AnalyticsTable::get_batch_oldest(const std::string& table, std::vector<uint8_t>& out) {
    return getBatch(table, false, out);
}

int AnalyticsTable::removeBatch(const std::string& table, bool newest) {
    const char* op = newest ? "AnalyticsTable::remove_batch_newest" : "AnalyticsTable::remove_batch_oldest";
    if (!checkedTable(table, op)) return -1;
    gcore::AutoLock guard(m_handle.lock);
    if (sql_query(m_handle.connection, "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                                           " ORDER BY rowid " + (newest ? "DESC" : "ASC") + " LIMIT 1)") != 0) {
        KX_LOG_ERROR("%s() - %s : remove_entry: delete event from %s table failed.\n", op, kSource, table.c_str());
        return -1;
    }
    return 0;
}

int AnalyticsTable::remove_batch_newest(const std::string& table) { return removeBatch(table, true); }
int AnalyticsTable::remove_batch_oldest(const std::string& table) { return removeBatch(table, false); }

AnalyticsTable::Transaction::Transaction(AnalyticsTable& table) : m_table(table) {
    m_table.m_handle.lock.lock();
    m_status = sql_query(m_table.m_handle.connection, "BEGIN IMMEDIATE");
}

AnalyticsTable::Transaction::~Transaction() {
    if (m_status == 0 && !m_done) sql_query(m_table.m_handle.connection, "ROLLBACK");
    m_table.m_handle.lock.unlock();
}

int AnalyticsTable::Transaction::commit() {
    if (m_status != 0 || m_done) return -1;
    m_done = true;
    if (sql_query(m_table.m_handle.connection, "COMMIT") == 0) return 0;
    sql_query(m_table.m_handle.connection, "ROLLBACK");
    return -1;
}
