// Analytics service speed: event ingest (cache insert plus the "db_size" read and
// write, each statement its own transaction) through AnalyticsTable beside the
// same statements run by the sqlite3 program; and compressing a 100-event batch
// beside gzip -9 on the same document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app-desktop/analyticsservice/analytics_manager.h"
#include "app-desktop/analyticsservice/analytics_table.h"
#include "testsupport/testsupport.h"

namespace {

// Holds no single quote, and must not gain one: BM_EventIngestSqlite3Program pastes it as it is
// between SQL quotes, where one would end the literal early.
const std::string kEvent =
    "{\"event\":{\"event_category\":\"player\",\"event_type\":\"view_start\",\"event_action_ts\":"
    "\"2024-01-02T03:04:05.123456Z\",\"session_id\":\"0b7e3c55-5d0e-4b7c-9d55-6a4f7a4c2a10\","
    "\"action_origin_id\":\"media_library\",\"media_id\":\"4f1c2b3a5d6e7f8091a2b3c4d5e6f708\"}}";

// The order of the members matters: table is built on handle, so handle comes first, and dir comes
// before both so that the folder is destroyed after them.
struct Database {
    kztest::TempDir dir;
    AnalyticsDatabaseHandle handle;
    AnalyticsTable table{handle};
    Database() {
        handle.open(dir.file("ZmrAnalytics.db"));
        table.createTablesTable();
        table.createNameValueTable();
        table.createCacheTable();
    }
};

void BM_EventIngest(benchmark::State& state) {
    Database db;
    int64_t events = 0;
    for (auto _ : state) {
        // Filled by the read and then written back larger by kEvent.size(), so "db_size" is a
        // running total of bytes. The || chain stops at the first statement that fails.
        int64_t size = 0;
        if (db.table.put_cache_entry(kEvent) != 0 || db.table.get_value_by_name("db_size", size) != 0 ||
            db.table.update_name_value("db_size", size + static_cast<int64_t>(kEvent.size())) != 0)
            state.SkipWithError("ingest failed");
        ++events;
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.SetLabel("AnalyticsTable, autocommit");
}
// The fixed 2000 rounds match kEvents in the sqlite3 case, so both add the same number of rows to
// a new database.
BENCHMARK(BM_EventIngest)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three statements per event, one process reading them all from a script.
void BM_EventIngestSqlite3Program(benchmark::State& state) {
    constexpr int kEvents = 2000;
    Database db;
    std::string script;
    for (int i = 0; i < kEvents; ++i) {
        script += "INSERT INTO cache (entry) VALUES ('" + kEvent + "');\n";
        script += "SELECT value FROM name_value WHERE name = 'db_size';\n";
        // A plain script cannot feed the SELECT's result into the next statement, so the total is
        // worked out here: the third event (i = 2) writes 3 * kEvent.size().
        script += "INSERT OR REPLACE INTO name_value (name, value) VALUES ('db_size', " +
                  std::to_string((i + 1) * kEvent.size()) + ");\n";
    }
    kztest::writeFile(db.dir.file("ingest.sql"), script);
    // The tables made by Database() stay in the file; the handle is closed so that the program
    // does not share it with an open connection.
    db.handle.close();
    int64_t events = 0;
    for (auto _ : state) {
        const auto r = kztest::runCommand(
            {"sh", "-c", "sqlite3 '" + db.dir.file("ZmrAnalytics.db") + "' < '" + db.dir.file("ingest.sql") + "' >/dev/null"});
        if (r.exitCode != 0) state.SkipWithError("sqlite3 failed");
        // One round runs the whole script, so it counts as 2000 events and the rate compares with
        // BM_EventIngest.
        events += kEvents;
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.SetLabel("sqlite3 program");
}
// A second round would insert into a cache already holding 2000 rows.
BENCHMARK(BM_EventIngestSqlite3Program)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ids run from 1 to 100 but the text is the same in each event, so the batch compresses far better
// than varied events would.
std::string hundredEventBatch() {
    std::vector<AnalyticsCacheEntry> events;
    for (int i = 0; i < 100; ++i) events.push_back(AnalyticsCacheEntry{i + 1, kEvent});
    BatchHeader h{"0b7e3c55-5d0e-4b7c-9d55-6a4f7a4c2a10", "linux", "12", "zmr", "1.2.3",
                  "Maker/Model/Debian GNU/Linux 12 (bookworm)/12/1.2.3", "Test CPU @ 2.00GHz", ""};
    return AnalyticsManager::makeBatchDocument("2024-01-02T03:04:05Z", h, events);
}

void BM_CompressBatch(benchmark::State& state) {
    const std::string doc = hundredEventBatch();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        MCAdapter::compressCachedAnalytics(doc, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["in_bytes"] = static_cast<double>(doc.size());
    state.counters["out_bytes"] = static_cast<double>(out.size());
    // In zlib, window bits 31 are 15 + 16: a 32 KiB window in a gzip wrapper, the same format as
    // the gzip program writes.
    state.SetLabel("zlib level 9, window bits 31, memory level 9");
}
BENCHMARK(BM_CompressBatch)->Unit(benchmark::kMicrosecond);

// gzip -9 on the same document, the program's start included.
void BM_CompressBatchGzipProgram(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string doc = hundredEventBatch();
    kztest::writeFile(dir.file("batch.json"), doc);
    for (auto _ : state) {
        // -n leaves the file name and time out of the header, so out_bytes depends on the document
        // alone.
        const auto r = kztest::runCommand({"sh", "-c", "gzip -9 -n -c '" + dir.file("batch.json") + "' > '" +
                                                           dir.file("batch.json.gz") + "'"});
        if (r.exitCode != 0) state.SkipWithError("gzip failed");
    }
    state.counters["in_bytes"] = static_cast<double>(doc.size());
    state.counters["out_bytes"] = static_cast<double>(kztest::readFile(dir.file("batch.json.gz")).size());
    state.SetLabel("gzip -9 program");
}
// The work is done in a child process, whose CPU time is not this thread's, so wall time is
// measured.
BENCHMARK(BM_CompressBatchGzipProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
