// A 1 GiB installer download from the loopback HTTPS fake into a file, through
// DownloadHelper with a progress target (the desktop update's path) beside
// `curl -o` from the same server. Both are bound by the fake (one Python
// process encrypting); the figure that matters is the ratio.
// Camera firmware packages: the SHA-1 check of a 1 GiB package beside
// `sha1sum` of the same file, and unpacking a large package through the file
// manager's checked unzip beside `unzip` of the same file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app-desktop/updateservice/download_helper.h"
#include "app-desktop/updateservice/firmware_packages.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

// Two fixtures built on first use feed three pairs of benchmarks: served() offers a file of this
// size over HTTPS, and packages() holds a large file and a zip. Each pair runs the application's
// own code and a command-line tool on the same input and reports its rate from the same byte
// count, so the two rates can be divided directly. A benchmark skips itself when its fixture's ok
// is false or its tool is not installed.
constexpr int64_t kBytes = int64_t(1) << 30;

// Members are built before the constructor body runs, so dir and fake are ready there. dir is
// declared before fake, so the server is destroyed before the directory it serves from.
struct Served {
    Served() {
        // Sparse: the fake reads zeros without a GiB on disk.
        const int fd = open(dir.file("installer.run").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok = fd >= 0 && ftruncate(fd, kBytes) == 0;
        if (fd >= 0) close(fd);
        kztest::HttpsFakeAnswer answer(200);
        answer.bodyFile = dir.file("installer.run");
        fake.route("GET", "/PC/installer.run", answer);
        ok = ok && fake.running();
    }
    kztest::TempDir dir;
    kztest::HttpsFake fake;
    bool ok = false;
};

// Built on first use, so a run filtered to the package cases starts no server.
Served& served() {
    static Served s;
    return s;
}

struct CountingTarget : DownloadProgressCallbackBase {
    int DownloadProgressCallback(int64_t, int64_t, int64_t, int64_t, double, double) override {
        ++calls;
        return 0;
    }
    int64_t calls = 0;
};

void BM_DownloadHelperToFile(benchmark::State& state) {
    Served& s = served();
    if (!s.ok) {
        state.SkipWithError("no HTTPS fake");
        return;
    }
    DownloadSettings settings;
    settings.caFile = s.fake.caFile();
    for (auto _ : state) {
        // The helper is new in each iteration, so nothing it holds carries over to the next
        // download, just as each curl run is a new process.
        DownloadHelper helper(settings);
        CountingTarget target;
        helper.setProgressTarget(&target);
        const std::string out = s.dir.file("ours.run");
        KXReturnCode rc = helper.Download(s.fake.url("/PC/installer.run"),
                                          std::make_shared<FileDataWriterObj>(makeFileURI(out), true));
        if (!rc->ok()) state.SkipWithError(rc->toString().c_str());
        // Removing the file lets the next download start without an earlier output and keeps a
        // single copy on disk. It falls inside the timed loop, as it does in BM_CurlToFile.
        unlink(out.c_str());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CurlToFile(benchmark::State& state) {
    Served& s = served();
    if (!s.ok || !kztest::haveProgram("curl")) {
        state.SkipWithError("no HTTPS fake or curl");
        return;
    }
    for (auto _ : state) {
        const std::string out = s.dir.file("curl.run");
        if (kztest::runCommand({"curl", "-sS", "--cacert", s.fake.caFile(), "-o", out, s.fake.url("/PC/installer.run")})
                .exitCode != 0)
            state.SkipWithError("curl failed");
        unlink(out.c_str());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// A 1 GiB package of real bytes (not sparse: the digest must read every page)
// and a zip of four 64 MiB files of random bytes, deflated; made once.
struct Packages {
    Packages() {
        const std::string big = dir.file("package.bin");
        // Sixteen copies of a 64 MiB random part make 1 GiB, exactly the kBytes that the digest
        // cases report per iteration. The single quotes keep a path with spaces in one piece in
        // the shell.
        const std::string script = "head -c 64M /dev/urandom > '" + dir.file("part") + "' && for i in 1 2 3 4 5 6 7 8 "
                                   "9 10 11 12 13 14 15 16; do cat '" + dir.file("part") + "'; done > '" + big + "'";
        ok = kztest::runCommand({"sh", "-c", script}).exitCode == 0;
        for (int i = 0; ok && i < 4; ++i)
            ok = kztest::runCommand({"sh", "-c", "head -c 64M /dev/urandom > '" + dir.file("fw" + std::to_string(i) +
                                                                                        ".bin") + "'"})
                     .exitCode == 0;
        // The cd makes zip store bare names, so fw0.bin to fw3.bin unpack straight into the output
        // directory and not below a copy of the temp path.
        ok = ok && kztest::runCommand({"sh", "-c", "cd '" + dir.path() + "' && zip -q -1 package.zip fw0.bin fw1.bin "
                                                   "fw2.bin fw3.bin"})
                           .exitCode == 0;
    }
    std::string bigFile() const { return dir.file("package.bin"); }
    std::string zipFile() const { return dir.file("package.zip"); }
    kztest::TempDir dir;
    bool ok = false;
};

Packages& packages() {
    static Packages p;
    return p;
}

void BM_Sha1OfPackage(benchmark::State& state) {
    if (!packages().ok) {
        state.SkipWithError("no package");
        return;
    }
    // A SHA-1 digest is 20 bytes, hence 40 hex digits; a result of another length is taken as a
    // failure.
    for (auto _ : state)
        if (sha1HexOfFile(packages().bigFile()).size() != 40) state.SkipWithError("digest failed");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Sha1sumOfPackage(benchmark::State& state) {
    if (!packages().ok || !kztest::haveProgram("sha1sum")) {
        state.SkipWithError("no package or sha1sum");
        return;
    }
    for (auto _ : state)
        if (kztest::runCommand({"sha1sum", packages().bigFile()}).exitCode != 0) state.SkipWithError("sha1sum failed");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// 4 x 64 MiB = 268,435,456 bytes, the size after unpacking. It must follow the file count and size
// in Packages, since both unpacking rates are computed from it.
constexpr int64_t kUnpackedBytes = int64_t(256) << 20;

void BM_UnpackPackage(benchmark::State& state) {
    if (!packages().ok) {
        state.SkipWithError("no package");
        return;
    }
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    const std::string out = packages().dir.file("ours");
    for (auto _ : state) {
        // Clearing the old output is kept out of the measured time, and each unpacking starts from
        // an empty directory.
        state.PauseTiming();
        kztest::runCommand({"rm", "-rf", out});
        kztest::runCommand({"mkdir", out});
        state.ResumeTiming();
        if (!fm->unzipArchive(makeFileURI(packages().zipFile()), makeFileURI(out))) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * kUnpackedBytes);
}

void BM_UnzipToolPackage(benchmark::State& state) {
    if (!packages().ok || !kztest::haveProgram("unzip")) {
        state.SkipWithError("no package or unzip");
        return;
    }
    const std::string out = packages().dir.file("theirs");
    for (auto _ : state) {
        state.PauseTiming();
        // unzip creates the -d directory itself, so no mkdir follows. The old files must go first,
        // since without -o unzip asks before it overwrites them.
        kztest::runCommand({"rm", "-rf", out});
        state.ResumeTiming();
        if (kztest::runCommand({"unzip", "-q", packages().zipFile(), "-d", out}).exitCode != 0)
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * kUnpackedBytes);
}

// The global object's constructor runs before main, and so before a benchmark can start a
// transfer. served() is built later, during a benchmark, and is therefore destroyed before the
// cleanup here.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
} g_curl;

// The wall clock is used because the server and the command-line tools work in other processes,
// whose time this thread's CPU time does not include.
BENCHMARK(BM_DownloadHelperToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1OfPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1sumOfPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipToolPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
