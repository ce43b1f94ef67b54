// A 1 GB file through the cloud destination (records, part authorisations,
// 5,345,280-byte parts, completion marks) to the loopback fakes, beside the
// curl program sending the same file with -T to the same storage endpoint.
// Rows report MB/s; the curl row also the ratio destination / curl, and the
// destination row the growth of resident memory while it uploaded (flat:
// parts are streamed from the file, never read whole).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

constexpr uint64_t kFileSize = 1000ull * 1000 * 1000;
constexpr uint64_t kPart = kxshare::KavexSharePluginImpl::kPartSize;

kztest::HttpsFakeAnswer jsonAnswer(const std::string& body) {
    return kztest::HttpsFakeAnswer(200, body, {{"Content-Type", "application/json"}});
}

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

struct Setup {
    kztest::TempDir dir;
    kztest::HttpsFake api, storage;
    std::string file, bundle;
    double destinationMBps = 0;
    Setup() {
        file = dir.file("upload.bin");
        kztest::runCommand({"sh", "-c", "head -c " + std::to_string(kFileSize) + " /dev/urandom > '" + file + "'"});
        bundle = dir.file("cas.pem");
        kztest::writeFile(bundle, kztest::readFile(api.caFile()) + kztest::readFile(storage.caFile()));
        kztest::HttpsFakeAnswer discard(200);
        discard.discard = true;
        storage.route("PUT", "/store/*", discard);
        api.route("GET", "/derivatives/search", jsonAnswer(R"({"_embedded":{"derivatives":[]}})"));
        api.route("POST", "/media", jsonAnswer(R"({"id":"m1","token":"t"})"));
        api.route("POST", "/derivatives", jsonAnswer(R"({"id":"d1"})"));
        api.route("POST", "/user-uploads", jsonAnswer(R"({"id":"u1"})"));
        api.route("PUT", "/user-uploads/*", jsonAnswer("{}"));
        api.route("PUT", "/derivatives/*", jsonAnswer(R"({"id":"d1"})"));
        std::string list;
        const uint64_t parts = (kFileSize + kPart - 1) / kPart;
        for (uint64_t k = 1; k <= parts; ++k)
            list += std::string(k > 1 ? "," : "") + R"({"Content-Length":")" +
                    std::to_string(std::min(kPart, kFileSize - (k - 1) * kPart)) + R"(","url":")" +
                    storage.url("/store/d1/" + std::to_string(k), "localhost") + R"(","part":)" + std::to_string(k) +
                    R"(,"method":"PUT"})";
        api.route("GET", "/user-uploads/d1",
                  jsonAnswer(R"({"_embedded":{"authorizations":[)" + list +
                             R"(]},"_pages":{"current_page":1,"per_page":10000,"total_items":)" +
                             std::to_string(parts) + R"(,"total_pages":1}})"));
    }
};

Setup& setup() {
    static Setup* s = new Setup();
    return *s;
}

void BM_CloudDestination1GB(benchmark::State& state) {
    Setup& s = setup();
    if (!s.api.running() || !s.storage.running()) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    kxsdk_morvane_set_default_ca_bundle(s.bundle.c_str());
    long before = 0, highest = 0;
    for (auto _ : state) {
        kxshare::KavexSharePluginImpl destination;
        destination.setClientInfo(s.api.url(), "cid", "csecret", "bench", "KavexZuno");
        destination.setCredentials("access", "refresh", false);
        ShareMediaRecord record({s.file}, kxshare::kMediaType_Video, "BENCHZEMI");
        auto item = std::make_shared<kxshare::KavexUploadItem>(0, "", "", "", "", "", 1, record);
        item->setCaptureDate("2020-01-01T00:00:00");
        item->setDuration("1000");
        auto file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 0, "source");
        file->setNeedsTranscode(0);
        file->setUploadPath(s.file);
        file->setZemi("BENCHZEMI");
        item->addMediaFile(file);
        // Resident memory sampled every 4 MB of progress.
        double sampledAt = -1e9;
        GlobalCallerCallType_double_double_string progress([&](double done, double, const std::string&) {
            if (done - sampledAt < 4e6)
                return;
            sampledAt = done;
            highest = std::max(highest, residentKb());
        });
        UploadCallbacks callbacks;
        callbacks.progress = &progress;
        file->setCallbacks(callbacks);
        before = residentKb();
        highest = before;
        const auto started = std::chrono::steady_clock::now();
        const int result = destination.uploadFile(file, "", "", "", "", "", 1, "", "");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        s.destinationMBps = double(kFileSize) / 1e6 / seconds;
        if (result != 0 || file->getBytesUploaded() != kFileSize)
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
    state.counters["MB_per_s"] = s.destinationMBps;
    state.counters["rss_growth_MB"] = double(highest - before) / 1024.0;
    kxsdk_morvane_set_default_ca_bundle(nullptr);
}

void BM_CurlUpload1GB(benchmark::State& state) {
    Setup& s = setup();
    if (!s.storage.running() || !kztest::haveProgram("curl")) {
        state.SkipWithError("HTTPS fake or curl missing");
        return;
    }
    double mbps = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto r = kztest::runCommand({"curl", "-sS", "--cacert", s.storage.caFile(), "-T", s.file, "-o",
                                           "/dev/null", s.storage.url("/store/curl", "localhost")});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        mbps = double(kFileSize) / 1e6 / seconds;
        if (r.exitCode != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
    state.counters["MB_per_s"] = mbps;
    // Run after the destination's row (registration order).
    if (s.destinationMBps > 0 && mbps > 0)
        state.counters["destination_over_curl"] = s.destinationMBps / mbps;
}

}  // namespace

BENCHMARK(BM_CloudDestination1GB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlUpload1GB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
