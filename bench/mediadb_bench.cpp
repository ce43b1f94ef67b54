// Media database speed: AddMedia with kept statements against re-preparing
// every statement, and listing 10,000 items with GetMediaList against one
// equivalent JOIN run by the sqlite3 program on the same file.
#include <benchmark/benchmark.h>

#include <memory>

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
    Library() {
        db = std::make_unique<KXMediaServiceDatabase>(path);
        db->Initialise();
        db->ExecuteQuery("BEGIN");
        for (int64_t i = 0; i < 10000; ++i) {
            KXSerializableMedia m = makeItem(i);
            db->AddMedia(m);
        }
        db->ExecuteQuery("COMMIT");
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_GetMediaList(benchmark::State& state) {
    Library& lib = library();
    KXMessageBus::KXMsgMediaFilter filter;
    filter.ignoreParent.set(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<KXSerializableMedia> out;
        if (lib.db->GetMediaList(filter, out) != 0 || out.size() != 10000) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(state.range(0) ? "without group totals" : "with group totals");
}
BENCHMARK(BM_GetMediaList)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same rows, thumbnails, Lumitags, copies and upload rows in one query, including
// the cost of starting the program.
void BM_SqliteCliJoin(benchmark::State& state) {
    Library& lib = library();
    const std::string join =
        "SELECT m.*, (SELECT group_concat(path) FROM media_derivatives d WHERE d.media_id=m.media_id AND d.type='thumb'),"
        " (SELECT group_concat(lumitag) FROM media_lumitags l WHERE l.zemi=m.zemi),"
        " (SELECT group_concat(path) FROM media_derivatives d WHERE d.media_id=m.media_id AND d.type='copy'),"
        " (SELECT group_concat(kavex_user_id || ':' || upload_status) FROM media_uploaded u WHERE u.media_id=m.media_id)"
        " FROM media m WHERE (state=0 OR state=1) ORDER BY creation_date DESC, filename DESC";
    for (auto _ : state) {
        kztest::CommandResult r = kztest::runCommand({"sqlite3", lib.path, join});
        if (r.exitCode != 0) state.SkipWithError("sqlite3 failed");
        benchmark::DoNotOptimize(r.output.data());
    }
}
BENCHMARK(BM_SqliteCliJoin)->Unit(benchmark::kMillisecond);

}  // namespace
