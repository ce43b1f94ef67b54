// A cloud download of one medium of ten 100 MB files (ten workers) from nginx
// on loopback over TLS, beside `curl --parallel --parallel-max 10` fetching the
// same ten URLs into the same kind of folder. The aim: the download within 10 %
// of curl. Run it on two reserved cores, with the files in memory:
//   TMPDIR=/dev/shm taskset -c 0-1 build-bench/bench/sync_download_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "testsupport/https_fake.h"
#include "testsupport/nginx_server.h"
#include "testsupport/testsupport.h"

namespace {

// Downloads the same ten files with CloudSync and with curl and reports the throughput of both.
// Site is built once and holds what they share: the files on disk, nginx serving them, and an
// HTTPS fake answering the cloud's API. CloudSync asks the fake about medium "Z" and is given
// nginx URLs, while curl gets those URLs directly. Both benchmarks call siteReady before touching
// the site, and both delete their downloads with the timer paused.
constexpr int kFiles = 10;
// 100 * 1048576 = 104857600 bytes, a whole number of the 1 MiB blocks written below.
constexpr size_t kFileBytes = 100u << 20;

class QuietCallback : public CloudSyncCallbackInterface {
public:
    void onDownloadProgress(const std::string&, uint64_t, uint64_t, int32_t, int32_t) override {}
    void onDownloadPaused(const std::string&) override {}
};

// Everything both sides share, made once: the files, nginx, the cloud fake.
struct Site {
    // The order matters: nginx has to exist before its URLs can go into the download answer, and
    // the CA bundle and settings are in place before cloud is given its credentials.
    Site() {
        std::string block(1 << 20, '\0');
        // The cast keeps the low byte. i * 131 alone would repeat every 256 bytes; i / 4093 shifts
        // the pattern as it goes, so byte 0 is 0 but byte 4096 is 1.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + i / 4093);
        for (int f = 0; f < kFiles; ++f) {
            FILE* out = std::fopen(files.file("c" + std::to_string(f) + ".mp4").c_str(), "wb");
            for (size_t done = 0; out && done < kFileBytes; done += block.size()) {
                // Marks the block with its file and its position, so no two blocks are alike:
                // block 42 of file 3 starts with 3, 42.
                block[0] = static_cast<char>(f);
                block[1] = static_cast<char>(done >> 20);
                std::fwrite(block.data(), 1, block.size(), out);
            }
            if (out)
                std::fclose(out);
        }
        // nginx uses the fake's certificate and key, so one CA file covers both servers, for
        // CloudSync and for curl.
        nginx = std::make_unique<kztest::NginxServer>(files.path(), fake.serverCertFile(), fake.serverKeyFile());
        kxsdk_morvane_set_default_ca_bundle(fake.caFile().c_str());
        auto json = [](const std::string& body) {
            return kztest::HttpsFakeAnswer(200, body, {{"Content-Type", "application/json"}});
        };
        // The ids in the answers have to agree: source_zemi "Z", which the benchmark asks for,
        // belongs to medium M1, and M1 is also in the path of the download route.
        fake.route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M1"}]}})"));
        fake.route("GET", "/media",
                   json(R"({"_embedded":{"media":[{"id":"M1","ready_to_view":"ready","source_zemi":"Z"}]},)"
                        R"("_pages":{"current_page":1,"per_page":100,"total_items":1,"total_pages":1}})"));
        std::string list;
        for (int f = 0; f < kFiles; ++f) {
            urls.push_back(nginx->url("/c" + std::to_string(f) + ".mp4"));
            // The same nginx address serves as "url" and as "head".
            list += std::string(f ? "," : "") + R"({"url":")" + urls.back() + R"(","head":")" + urls.back() + R"("})";
        }
        fake.route("GET", "/media/M1/download",
                   json(R"({"filename":"KAVX0001.mp4","_embedded":{"files":[)" + list + "]}}"));
        settings = std::make_unique<KXSDKMorvane::SettingsMsgBus>(nullptr);
        settings->setBaseUrl(fake.url());
        settings->setUserAgent("SyncDownloadBench/1.0");
        settings->setClientCredentials("cid", "csecret");
        settings->setOAuth2Tokens("access", "refresh");
        cloud = std::make_unique<CloudSync>(&callback);
        cloud->setAuthentication(fake.url(), "cid", "csecret", "access", "refresh", settings.get());
    }

    // files and fake are plain members, so they are ready before the constructor body, which needs
    // their paths and certificates to fill the pointers below.
    kztest::TempDir files;
    kztest::HttpsFake fake;
    std::unique_ptr<kztest::NginxServer> nginx;
    std::vector<std::string> urls;
    QuietCallback callback;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> settings;
    std::unique_ptr<CloudSync> cloud;
};

Site* site() {
    static Site* s = new Site;  // lives to the end: nginx and the fake stop with the process
    return s;
}

bool siteReady(benchmark::State& state) {
    // Checked before the first call of site(), which would otherwise write about 1 GB and start
    // servers that cannot run.
    if (!kztest::NginxServer::available() || !kztest::HttpsFake::available() || !kztest::haveProgram("curl")) {
        state.SkipWithError("nginx, python3, openssl or curl missing");
        return false;
    }
    if (!site()->nginx->running() || !site()->fake.running()) {
        state.SkipWithError(("servers did not start: " + site()->nginx->error() + site()->fake.error()).c_str());
        return false;
    }
    return true;
}

void BM_CloudDownloadTenFiles(benchmark::State& state) {
    if (!siteReady(state))
        return;
    for (auto _ : state) {
        kztest::TempDir out;
        CloudMediaRecord record;
        std::vector<std::string> files;
        const int rc = site()->cloud->download("Z", out.path(), &files, record);
        // The count is checked too, because the throughput below assumes that all ten files
        // arrived.
        if (rc != 0 || files.size() != static_cast<size_t>(kFiles)) {
            state.SkipWithError(("download failed: " + std::to_string(rc)).c_str());
            return;
        }
        state.PauseTiming();
        // Deletes about 1 GB outside the timing, which also frees the space before the next
        // iteration.
        std::filesystem::remove_all(out.path() + "/Cloud Media");
        state.ResumeTiming();
    }
    // One iteration is 1048576000 bytes; three are 3145728000, more than a 32-bit int holds, hence
    // the 64-bit casts.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}

void BM_CurlParallelTenFiles(benchmark::State& state) {
    if (!siteReady(state))
        return;
    for (auto _ : state) {
        kztest::TempDir out;
        // --fail turns an HTTP error into a nonzero exit code, so an error page is not counted as
        // a download.
        std::vector<std::string> argv = {"curl", "-s", "--fail", "--parallel", "--parallel-max", "10",
                                         "--cacert", site()->fake.caFile()};
        for (int f = 0; f < kFiles; ++f) {
            // Each -o names the output for one URL, so they are added in pairs.
            argv.push_back("-o");
            argv.push_back(out.file("c" + std::to_string(f) + ".mp4"));
            argv.push_back(site()->urls[static_cast<size_t>(f)]);
        }
        const kztest::CommandResult r = kztest::runCommand(argv);
        if (r.exitCode != 0) {
            state.SkipWithError(("curl failed: " + r.output).c_str());
            return;
        }
        state.PauseTiming();
        for (int f = 0; f < kFiles; ++f)
            std::remove(out.file("c" + std::to_string(f) + ".mp4").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileBytes));
}

// Real time, because the transfers run in worker threads here and in a separate process for curl,
// outside this thread's CPU time.
BENCHMARK(BM_CloudDownloadTenFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlParallelTenFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
