#pragma once
// The analytics service's database "ZmrAnalytics.db": a registry of the
// service's tables, named integers ("db_version", "db_size"), named identifiers
// ("uuid", "privacy_uuid"), the cache of events waiting to be batched, the
// gzip batches waiting to be uploaded, and the map from real identifiers to
// anonymous ones. Row order is SQLite's rowid: the highest is the newest.
//
// Statement texts are made of fixed words, the six table names below and
// decimal integers; every other value is bound. An operation given any other
// table name fails without running a statement.
//
// Thread-safety: every statement runs under the handle's recursive lock; an
// operation of several statements is not atomic unless the caller holds a
// Transaction (which keeps the lock for its whole life).
#include <cstdint>
#include <string>
#include <vector>

#include "sdk-core/gcore/thread.h"

struct sqlite3;

// The connection AnalyticsTable works on; owned by the analytics manager.
struct AnalyticsDatabaseHandle {
    AnalyticsDatabaseHandle() = default;
    ~AnalyticsDatabaseHandle() { close(); }
    AnalyticsDatabaseHandle(const AnalyticsDatabaseHandle&) = delete;
    AnalyticsDatabaseHandle& operator=(const AnalyticsDatabaseHandle&) = delete;

    // Opens (read-write, create, full mutex) after closing a previous connection.
    // SQLITE_OK (0), else SQLite's code with its message in *error.
    int open(const std::string& path, std::string* error = nullptr);
    void close();

    gcore::Mutex lock;
    sqlite3* connection = nullptr;
};

// One cached event as read back.
struct AnalyticsCacheEntry {
    int64_t rowid = -1;
    std::string text;
};

class AnalyticsTable {
public:
    // The six table names are class constants: every table object and the
    // checked-name list share the same fixed texts.
    static constexpr const char* kTablesTable = "tables";
    static constexpr const char* kNameValueTable = "name_value";
    static constexpr const char* kUuidTable = "uuid";
    static constexpr const char* kCacheTable = "cache";
    static constexpr const char* kBatchTable = "cache_batch_retry";
    static constexpr const char* kAnonymizationTable = "anonymization";
    static constexpr int kDone = 101;  // SQLITE_DONE, the success of the batch reads

    explicit AnalyticsTable(AnalyticsDatabaseHandle& handle) : m_handle(handle) {}
    AnalyticsTable(const AnalyticsTable&) = delete;
    AnalyticsTable& operator=(const AnalyticsTable&) = delete;

    // True for the six names above.
    static bool isTableName(const std::string& name);

    // All return 0 or -1. The five tables after the registry register themselves in it.
    int createTablesTable();
    int createNameValueTable();
    int createUUIDTable();
    int createCacheTable();
    int createCacheBatchRetryTable();
    int createAnonymizationTable();

    // Drops every registered table, then the registry. Registry rows that are not
    // one of the five service tables are taken out but drop nothing. -1 when the
    // registry cannot be counted, else the status of the last registry row taken.
    int removeAllTables();
    int removeTable(const std::string& table);
    // Row count, or -1 (also for a missing table).
    int size(const std::string& table);
    bool exists(const std::string& table);

    // The out-value is left unchanged when there is no such row (still 0).
    int get_value_by_name(const std::string& name, int64_t& value);
    int update_name_value(const std::string& name, int64_t value);
    int get_uuid(const std::string& name, std::string& value);
    int update_uuid(const std::string& name, const std::string& value);

    // The oldest row, taken out; empty text (and 0) when the table is empty.
    int get_and_remove_entry(const std::string& table, std::string& text);
    // The oldest row; rowid -1 and empty text when the table is empty.
    int get_entry(const std::string& table, std::string& text, int64_t& rowid);
    // Empty text when no row has that rowid.
    int get_entry_with_rowid(const std::string& table, std::string& text, int64_t rowid);
    // Up to limit rows with rowid >= firstRowid, oldest first, in one query.
    int get_entries(const std::string& table, int64_t firstRowid, int limit, std::vector<AnalyticsCacheEntry>& out);
    // Both ends included.
    int remove_range_of_entries(const std::string& table, int64_t first, int64_t last);

    // The out-text is left unchanged when the identifier is unknown (still 0).
    int get_anonymous_id(const std::string& id, std::string& anonymousId);
    int put_anonymous_id(const std::string& id, const std::string& anonymousId);
    // Whether some identifier other than id already maps to anonymousId.
    int anonymous_id_taken(const std::string& anonymousId, const std::string& id, bool& taken);

    // 0 also when the registry is missing (logged).
    int put_tables(const std::string& table);
    int put_cache_entry(const std::string& entry);
    int put_batch(const uint8_t* bytes, size_t count);
    // kDone or -1; out is empty when the table is empty. A vector rather than a malloc'd buffer and
    // count: the batch sender has several early returns, each of which would leak such a buffer.
    int get_batch_newest(const std::string& table, std::vector<uint8_t>& out);
    int get_batch_oldest(const std::string& table, std::vector<uint8_t>& out);
    int remove_batch_newest(const std::string& table);
    int remove_batch_oldest(const std::string& table);

    // Holds the handle's lock and one SQLite transaction; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(AnalyticsTable& table);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool began() const { return m_status == 0; }
        // 0 when committed.
        int commit();

    private:
        AnalyticsTable& m_table;
        int m_status;
        bool m_done = false;
    };

    AnalyticsDatabaseHandle& handle() { return m_handle; }

private:
    // operation: the qualified name that opens the error lines; step: the name inside them.
    int createTable(const char* table, const char* columns, const char* operation, const char* step,
                    bool registerIt);
    int getBatch(const std::string& table, bool newest, std::vector<uint8_t>& out);
    int removeBatch(const std::string& table, bool newest);
    // False when the table is not there; exists logs that, and with didNotFind the
    // operation adds its "Did not find Table" line.
    bool checkedTable(const std::string& table, const char* operation, bool didNotFind = true);

    AnalyticsDatabaseHandle& m_handle;
};
