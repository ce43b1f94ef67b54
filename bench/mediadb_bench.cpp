// Media database speed: AddMedia with kept statements against re-preparing
// every statement, and listing 10,000 and 100,000 items with GetMediaList
// against one equivalent JOIN through the sqlite3 library on the same file
// (the fair anchor) and, process start included, by the sqlite3 program.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/media_database.h"
#include "testsupport/testsupport.h"

namespace {

using KavexDatabase::KXMediaServiceDatabase;
using KXMessageBus::KXSerializableMedia;

KXSerializableMedia makeItem(int64_t i) {
    KXSerializableMedia m;
    m.zemi.set("zemi" + std::to_string(i));
    m.url.set("/media/cam/" + std::to_string(i) + ".mp4");
    m.mediaType.set("video");
    m.creationDate.set("2016:05:04 10:11:12");
    m.size.set("123456789");
    m.cameraModel.set("CAM");
    KXMessageBus::KXSerializableThumbnail t;
    t.url.set("/cache/" + std::to_string(i) + ".jpg");
    t.position.set(0.5);
    m.thumbnails.edit().push_back(t);
    return m;
}

void BM_AddMedia(benchmark::State& state) {
    kztest::TempDir dir;
    KXMediaServiceDatabase db(dir.file("media.db"));
    db.Initialise();
    db.setStatementReuse(state.range(0) != 0);
    // Keep the whole file in the page cache so the numbers show the statement path, not spills.
    db.ExecuteQuery("PRAGMA cache_size = -262144");
    db.SetUserId("user");
    db.ExecuteQuery("BEGIN");
    int64_t i = 0;
    for (auto _ : state) {
        KXSerializableMedia m = makeItem(i++);
        if (db.AddMedia(m) != 0) state.SkipWithError("AddMedia failed");
    }
    db.ExecuteQuery("COMMIT");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) ? "kept statements" : "re-prepared");
}
BENCHMARK(BM_AddMedia)->Arg(1)->Arg(0)->Iterations(100000)->Unit(benchmark::kMillisecond);

struct Library {
    kztest::TempDir dir;
    std::string path = dir.file("media.db");
    std::unique_ptr<KXMediaServiceDatabase> db;
    explicit Library(int64_t count) {
        db = std::make_unique<KXMediaServiceDatabase>(path);
        db->Initialise();
        db->ExecuteQuery("BEGIN");
        for (int64_t i = 0; i < count; ++i) {
            KXSerializableMedia m = makeItem(i);
            db->AddMedia(m);
        }
        db->ExecuteQuery("COMMIT");
    }
};

// Libraries of 10,000 and 100,000 items, made once each.
Library& library(int64_t count = 10000) {
    static Library small(10000);
    if (count == 10000) return small;
    static Library large(100000);
    return large;
}

// Args: without group totals (1) or with them (0), item count.
void BM_GetMediaList(benchmark::State& state) {
    Library& lib = library(state.range(1));
    KXMessageBus::KXMsgMediaFilter filter;
    filter.ignoreParent.set(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<KXSerializableMedia> out;
        if (lib.db->GetMediaList(filter, out) != 0 || out.size() != size_t(state.range(1)))
            state.SkipWithError("list failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(state.range(0) ? "without group totals" : "with group totals");
}
BENCHMARK(BM_GetMediaList)->Args({1, 10000})->Args({0, 10000})->Args({1, 100000})->Unit(benchmark::kMillisecond);

// The same rows, thumbnails, Lumitags, copies and upload rows in one query.
const char kJoin[] =
    "SELECT m.*, (SELECT group_concat(path) FROM media_derivatives d WHERE d.media_id=m.media_id AND d.type='thumb'),"
    " (SELECT group_concat(lumitag) FROM media_lumitags l WHERE l.zemi=m.zemi),"
    " (SELECT group_concat(path) FROM media_derivatives d WHERE d.media_id=m.media_id AND d.type='copy'),"
    " (SELECT group_concat(kavex_user_id || ':' || upload_status) FROM media_uploaded u WHERE u.media_id=m.media_id)"
    " FROM media m WHERE (state=0 OR state=1) ORDER BY creation_date DESC, filename DESC";

// The fair anchor: that JOIN through the sqlite3 library on a connection of its own,
// every column of every row read (numbers as numbers, text copied out).
void BM_SqliteLibraryJoin(benchmark::State& state) {
    Library& lib = library(state.range(0));
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(lib.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, kJoin, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot prepare the join");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        int64_t rows = 0, numbers = 0;
        std::vector<std::string> texts;
        texts.reserve(size_t(state.range(0)) * 8);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: numbers += sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: numbers += int64_t(sqlite3_column_double(stmt, c)); break;
                case SQLITE_NULL: break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    texts.emplace_back(text, size_t(sqlite3_column_bytes(stmt, c)));
                }
                }
            }
        }
        sqlite3_reset(stmt);
        if (rows != state.range(0)) state.SkipWithError("unexpected row count");
        benchmark::DoNotOptimize(numbers);
        benchmark::DoNotOptimize(texts.data());
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteLibraryJoin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same JOIN run by the sqlite3 program: includes a process start.
void BM_SqliteCliJoin(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        kztest::CommandResult r = kztest::runCommand({"sqlite3", lib.path, kJoin});
        if (r.exitCode != 0) state.SkipWithError("sqlite3 failed");
        benchmark::DoNotOptimize(r.output.data());
    }
}
BENCHMARK(BM_SqliteCliJoin)->Unit(benchmark::kMillisecond);

}  // namespace
