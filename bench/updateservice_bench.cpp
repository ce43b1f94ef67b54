// A 1 GiB installer download from the loopback HTTPS fake into a file, through
// DownloadHelper with a progress target (the desktop update's path) beside
// `curl -o` from the same server. Both are bound by the fake (one Python
// process encrypting); the figure that matters is the ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app-desktop/updateservice/download_helper.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int64_t kBytes = int64_t(1) << 30;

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
        DownloadHelper helper(settings);
        CountingTarget target;
        helper.setProgressTarget(&target);
        const std::string out = s.dir.file("ours.run");
        KXReturnCode rc = helper.Download(s.fake.url("/PC/installer.run"),
                                          std::make_shared<FileDataWriterObj>(makeFileURI(out), true));
        if (!rc->ok()) state.SkipWithError(rc->toString().c_str());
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

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
} g_curl;

BENCHMARK(BM_DownloadHelperToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
