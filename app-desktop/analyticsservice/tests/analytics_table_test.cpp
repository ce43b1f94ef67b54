// The analytics database's operations on a real file, cross-checked with sqlite3.
#include <gtest/gtest.h>

#include <functional>

#include "app-desktop/analyticsservice/analytics_table.h"
#include "testsupport/testsupport.h"

namespace {

const char* const kAll[] = {"tables", "name_value", "uuid", "cache", "cache_batch_retry", "anonymization"};

class Database {
public:
    Database() { EXPECT_EQ(0, handle.open(dir.file("ZmrAnalytics.db"))); }
    int createAll() {
        int rc = table.createTablesTable();
        for (auto create : {&AnalyticsTable::createNameValueTable, &AnalyticsTable::createUUIDTable,
                            &AnalyticsTable::createCacheTable, &AnalyticsTable::createCacheBatchRetryTable,
                            &AnalyticsTable::createAnonymizationTable})
            rc |= (table.*create)();
        return rc;
    }
    std::string sqlite3(const std::string& statement) {
        std::string out = kztest::runCommand({"sqlite3", "-cmd", ".timeout 2000", dir.file("ZmrAnalytics.db"), statement})
                              .output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    kztest::TempDir dir;
    AnalyticsDatabaseHandle handle;
    AnalyticsTable table{handle};
};

}  // namespace

TEST(AnalyticsTable, AFreshFileHasNoTablesAndFailsCleanly) {
    Database db;
    for (const char* t : kAll) EXPECT_FALSE(db.table.exists(t)) << t;
    int64_t value = 77;
    EXPECT_EQ(-1, db.table.get_value_by_name("db_version", value));
    EXPECT_EQ(77, value);
    EXPECT_EQ(-1, db.table.size("tables"));
    EXPECT_EQ(-1, db.table.removeAllTables());
    EXPECT_EQ("", db.sqlite3("SELECT name FROM sqlite_master"));
}

TEST(AnalyticsTable, CreatingRegistersTheFiveTablesOnceAndWipingDropsOnlyThem) {
    Database db;
    ASSERT_EQ(0, db.createAll());
    ASSERT_EQ(0, db.createAll());  // again: nothing changes
    EXPECT_EQ("anonymization\ncache\ncache_batch_retry\nname_value\nuuid",
              db.sqlite3("SELECT name FROM tables ORDER BY name"));
    for (const char* t : kAll) EXPECT_TRUE(db.table.exists(t)) << t;

    // Names read from the file drop nothing outside the service's own tables.
    ASSERT_EQ("", db.sqlite3("CREATE TABLE keepme (x); INSERT INTO tables VALUES ('keepme'), ('sqlite_master'),"
                             " ('cache; DROP TABLE keepme');"));
    EXPECT_EQ(0, db.table.removeAllTables());
    for (const char* t : kAll) EXPECT_FALSE(db.table.exists(t)) << t;
    EXPECT_EQ("keepme", db.sqlite3("SELECT name FROM sqlite_master"));
    // Other names are refused before any statement is made of them.
    EXPECT_EQ(-1, db.table.removeTable("keepme"));
    EXPECT_EQ(-1, db.table.size("keepme"));
}

TEST(AnalyticsTable, EdgeCasesOfTheOperations) {
    struct Case {
        const char* name;
        std::function<void(Database&)> run;
    };
    const Case cases[] = {
        {"get_entry on an empty cache",
         [](Database& db) {
             std::string text = "stale";
             int64_t rowid = 5;
             EXPECT_EQ(0, db.table.get_entry("cache", text, rowid));
             EXPECT_EQ(-1, rowid);
             EXPECT_EQ("", text);
         }},
        {"get_and_remove_entry on an empty table",
         [](Database& db) {
             std::string text = "stale";
             EXPECT_EQ(0, db.table.get_and_remove_entry("cache", text));
             EXPECT_EQ("", text);
         }},
        {"rowid ranges include both ends",
         [](Database& db) {
             for (int i = 1; i <= 9; ++i) ASSERT_EQ(0, db.table.put_cache_entry("e" + std::to_string(i)));
             EXPECT_EQ(0, db.table.remove_range_of_entries("cache", 5, 7));
             EXPECT_EQ("1 2 3 4 8 9", db.sqlite3("SELECT group_concat(rowid, ' ') FROM cache"));
             std::string text;
             int64_t rowid = 0;
             EXPECT_EQ(0, db.table.get_entry("cache", text, rowid));
             EXPECT_EQ("e1", text);
             EXPECT_EQ(1, rowid);
             EXPECT_EQ(0, db.table.get_entry_with_rowid("cache", text, 8));
             EXPECT_EQ("e8", text);
             EXPECT_EQ(0, db.table.get_entry_with_rowid("cache", text, 6));
             EXPECT_EQ("", text);
             std::vector<AnalyticsCacheEntry> run;
             EXPECT_EQ(0, db.table.get_entries("cache", 3, 3, run));
             ASSERT_EQ(3u, run.size());
             EXPECT_EQ(3, run[0].rowid);
             EXPECT_EQ("e8", run[2].text);
             EXPECT_EQ(0, db.table.get_and_remove_entry("cache", text));
             EXPECT_EQ("e1", text);
             EXPECT_EQ(5, db.table.size("cache"));
         }},
        {"newest and oldest batch",
         [](Database& db) {
             for (const char* b : {"A", "B", "C"}) ASSERT_EQ(0, db.table.put_batch(db.bytes(b).data(), 1));
             std::vector<uint8_t> out;
             EXPECT_EQ(AnalyticsTable::kDone, db.table.get_batch_newest("cache_batch_retry", out));
             EXPECT_EQ(db.bytes("C"), out);
             EXPECT_EQ(AnalyticsTable::kDone, db.table.get_batch_oldest("cache_batch_retry", out));
             EXPECT_EQ(db.bytes("A"), out);
             EXPECT_EQ(0, db.table.remove_batch_newest("cache_batch_retry"));
             EXPECT_EQ(0, db.table.remove_batch_oldest("cache_batch_retry"));
             EXPECT_EQ("B", db.sqlite3("SELECT CAST(entries_batch AS TEXT) FROM cache_batch_retry"));
             // One batch: both ends are the same row.
             EXPECT_EQ(AnalyticsTable::kDone, db.table.get_batch_oldest("cache_batch_retry", out));
             EXPECT_EQ(db.bytes("B"), out);
             EXPECT_EQ(0, db.table.remove_batch_newest("cache_batch_retry"));
             EXPECT_EQ(AnalyticsTable::kDone, db.table.get_batch_newest("cache_batch_retry", out));
             EXPECT_TRUE(out.empty());
             EXPECT_EQ(0, db.table.remove_batch_oldest("cache_batch_retry"));
         }},
        {"batches keep every byte",
         [](Database& db) {
             std::vector<uint8_t> blob(1000);
             for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i);
             ASSERT_EQ(0, db.table.put_batch(blob.data(), blob.size()));
             std::vector<uint8_t> out;
             EXPECT_EQ(AnalyticsTable::kDone, db.table.get_batch_newest("cache_batch_retry", out));
             EXPECT_EQ(blob, out);
             EXPECT_EQ("1000", db.sqlite3("SELECT length(entries_batch) FROM cache_batch_retry"));
         }},
        {"quotes, apostrophes and semicolons are values",
         [](Database& db) {
             const std::string nasty = "it's \"quoted\"; DROP TABLE cache; --";
             ASSERT_EQ(0, db.table.put_cache_entry(nasty));
             ASSERT_EQ(0, db.table.update_uuid(nasty, nasty));
             ASSERT_EQ(0, db.table.put_anonymous_id(nasty, nasty + "'"));
             ASSERT_EQ(0, db.table.update_name_value(nasty, 3));
             std::string text;
             int64_t rowid = 0, value = 0;
             EXPECT_EQ(0, db.table.get_entry("cache", text, rowid));
             EXPECT_EQ(nasty, text);
             EXPECT_EQ(0, db.table.get_uuid(nasty, text));
             EXPECT_EQ(nasty, text);
             text.clear();
             EXPECT_EQ(0, db.table.get_anonymous_id(nasty, text));
             EXPECT_EQ(nasty + "'", text);
             EXPECT_EQ(0, db.table.get_value_by_name(nasty, value));
             EXPECT_EQ(3, value);
             for (const char* t : kAll) EXPECT_TRUE(db.table.exists(t)) << t;
         }},
        {"unknown identifiers and names leave the out-values alone",
         [](Database& db) {
             std::string text = "kept";
             int64_t value = 42;
             EXPECT_EQ(0, db.table.get_anonymous_id("unknown", text));
             EXPECT_EQ("kept", text);
             EXPECT_EQ(0, db.table.get_uuid("unknown", text));
             EXPECT_EQ("kept", text);
             EXPECT_EQ(0, db.table.get_value_by_name("unknown", value));
             EXPECT_EQ(42, value);
         }},
        {"update_name_value keeps one row with the last value",
         [](Database& db) {
             ASSERT_EQ(0, db.table.update_name_value("db_size", 10));
             ASSERT_EQ(0, db.table.update_name_value("db_size", 25));
             EXPECT_EQ("db_size|25", db.sqlite3("SELECT * FROM name_value"));
         }},
        {"a taken anonymous identifier is seen",
         [](Database& db) {
             ASSERT_EQ(0, db.table.put_anonymous_id("SN1", "C123"));
             bool taken = false;
             EXPECT_EQ(0, db.table.anonymous_id_taken("C123", "SN2", taken));
             EXPECT_TRUE(taken);
             EXPECT_EQ(0, db.table.anonymous_id_taken("C123", "SN1", taken));
             EXPECT_FALSE(taken);
         }},
        {"a rolled-back transaction leaves nothing",
         [](Database& db) {
             {
                 AnalyticsTable::Transaction tx(db.table);
                 ASSERT_TRUE(tx.began());
                 ASSERT_EQ(0, db.table.put_cache_entry("gone"));
             }
             EXPECT_EQ(0, db.table.size("cache"));
             AnalyticsTable::Transaction tx(db.table);
             ASSERT_EQ(0, db.table.put_cache_entry("kept"));
             EXPECT_EQ(0, tx.commit());
             EXPECT_EQ(1, db.table.size("cache"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db;
        ASSERT_EQ(0, db.createAll());
        c.run(db);
    }
}
