// The music database against the sqlite3 CLI doing the same work: a catalogue
// of 2,000 songs written in one transaction, and the song list read back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "testsupport/testsupport.h"

namespace {
// Both sides use this count: the loop of inserts through the DAL and the loop that builds the CLI
// script.
constexpr int kSongs = 2000;

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ids start at 1 while titles and genres count from 0: i = 12 gives id 13, "Song 12" and "Genre
// 2", so 2,000 songs share ten genres.
KXMusicInfo benchSong(int i) {
    KXMusicInfo s;
    s.id = i + 1;
    s.version = 1;
    s.bpm = 120;
    s.title = "Song " + std::to_string(i);
    s.genre = "Genre " + std::to_string(i % 10);
    s.expiry_date = "2099-01-01";
    s.vibes = {"calm", "epic"};
    s.durations = {15, 30};
    return s;
}

void BM_CatalogueWriteAndListVsCli(benchmark::State& state) {
    double ourWrite = 0, cliWrite = 0, ourList = 0, cliList = 0;
    for (auto _ : state) {
        kztest::TempDir dir;
        // Set before the DAL is constructed, so that it starts with the data home in this
        // iteration's new folder.
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        KXMusicServiceDAL dal;
        dal.Initialize();
        // The clock starts after Initialize, which leaves the opening of the database out of the
        // write time.
        auto t = std::chrono::steady_clock::now();
        // Safeties go off before the transaction opens and back on after it commits; both switches
        // count towards the write time.
        dal.SetSafeties(false);
        dal.BeginTransaction();
        bool download = false;
        for (int i = 0; i < kSongs; ++i) dal.AddSongToTable(benchSong(i), download);
        dal.CommitTransaction();
        dal.SetSafeties(true);
        ourWrite += secondsOf(t);
        t = std::chrono::steady_clock::now();
        std::string json;
        dal.GetSongList(json, false);
        ourList += secondsOf(t);
        benchmark::DoNotOptimize(json);

        const std::string cliDb = dir.file("cli.db");
        std::string script = "CREATE TABLE s (id INTEGER PRIMARY KEY, n INTEGER, title TEXT, genre INTEGER, "
                             "expire DATE); CREATE TABLE g (id INTEGER PRIMARY KEY, t TEXT); CREATE TABLE v (s "
                             "INTEGER, t TEXT); BEGIN;";
        for (int i = 0; i < 10; ++i) script += "INSERT INTO g (t) VALUES ('Genre " + std::to_string(i) + "');";
        // Genre rows are numbered from 1 in insertion order, hence the + 1: song 12 refers to
        // genre 3, the row holding 'Genre 2'. The vibe insert must directly follow its song,
        // because last_insert_rowid() names the latest insert.
        for (int i = 0; i < kSongs; ++i)
            script += "INSERT INTO s (n,title,genre,expire) VALUES (" + std::to_string(i + 1) + ",'Song " +
                      std::to_string(i) + "'," + std::to_string(i % 10 + 1) +
                      ",'2099-01-01');INSERT INTO v VALUES (last_insert_rowid(),'calm');";
        script += "COMMIT;";
        t = std::chrono::steady_clock::now();
        kztest::runCommand({"sqlite3", cliDb, script});
        cliWrite += secondsOf(t);
        t = std::chrono::steady_clock::now();
        kztest::runCommand({"sqlite3", cliDb,
                            "SELECT s.*, g.t, v.t FROM s JOIN g ON g.id = s.genre LEFT JOIN v ON v.s = s.id WHERE "
                            "julianday(expire) > julianday('now');"});
        cliList += secondsOf(t);
    }
    // A ratio of summed times over the iterations, where 0.5 means half the CLI's time. A zero
    // divisor gives 0.
    state.counters["write_ratio_vs_cli"] = cliWrite > 0 ? ourWrite / cliWrite : 0;
    state.counters["list_ratio_vs_cli"] = cliList > 0 ? ourList / cliList : 0;
}
// The row's own time covers setup and both contenders, so the two counters carry the comparison.
BENCHMARK(BM_CatalogueWriteAndListVsCli)->Iterations(2)->Unit(benchmark::kMillisecond);
}  // namespace
