// Recursive listing of 100,000 files beside find(1) over the same tree.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "sdk-core/platform/file_manager.h"
#include "testsupport/testsupport.h"

namespace {

// Times the library's recursive folder listing against a find process over one shared tree of 100
// x 1000 = 100,000 empty files. Both benchmarks fetch the path through tree() before their timed
// loops, so whichever runs first builds the tree at no cost to its result. Each reports the size
// of its last listing as a counter, which shows whether the two did comparable work.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// Built once for the run: 100 folders of 1000 empty files.
const kztest::TempDir& tree() {
    // The lambda runs on the first call only. The object is never deleted, so the returned
    // reference holds until the process ends.
    static kztest::TempDir* dir = [] {
        auto* d = new kztest::TempDir();
        for (int f = 0; f < kFolders; ++f) {
            std::string folder = d->path() + "/folder" + std::to_string(f);
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i)
                if (FILE* fp = std::fopen((folder + "/clip" + std::to_string(i) + ".mp4").c_str(), "w"))
                    std::fclose(fp);
        }
        return d;
    }();
    return *dir;
}

void BM_ListFolderRecursive(benchmark::State& state) {
    KavexFileManager_Win fm;
    KavexFileURI root = makeFileURI(tree().path());
    size_t n = 0;
    for (auto _ : state) {
        n = fm.listFolderRecursive(root).size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["entries"] = double(n);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_ListFolderRecursive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
    std::string root = tree().path();
    size_t n = 0;
    for (auto _ : state) {
        kztest::CommandResult r = kztest::runCommand({"find", root, "-mindepth", "1"});
        n = 0;
        // One line per entry, so newlines give the count: 100 folders plus 100,000 files make
        // 100,100, the root itself being left out by -mindepth 1.
        for (char c : r.output)
            n += c == '\n';
    }
    state.counters["entries"] = double(n);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
