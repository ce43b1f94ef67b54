// 100 MB sent as 5,345,280-byte parts through kxsdk_morvane_media2_upload_part_v2
// to the loopback storage fake, beside the curl program sending the same bytes
// with -T to the same endpoint. Compare the bytes per second of the two rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int64_t kFileSize = 100 * 1000 * 1000;
constexpr int64_t kPartSize = 5345280;

struct Setup {
    kztest::TempDir dir;
    kztest::HttpsFake storage;
    std::string file;
    Setup() {
        storage.route("PUT", "/part/*", kztest::HttpsFakeAnswer(200));
        file = dir.file("upload.bin");
        std::mt19937_64 random(100);
        std::string bytes(size_t(kFileSize), '\0');
        for (auto& b : bytes)
            b = char(random());
        kztest::writeFile(file, bytes);
    }
};

Setup& setup() {
    static Setup* s = new Setup();
    return *s;
}

struct Reader {
    FILE* file;
    int64_t left;
    static size_t read(char* buffer, size_t size, size_t count, void* user) {
        auto* r = static_cast<Reader*>(user);
        const size_t want = size_t(std::min<int64_t>(int64_t(size * count), r->left));
        const size_t got = want ? std::fread(buffer, 1, want, r->file) : 0;
        r->left -= int64_t(got);
        return got;
    }
};

void BM_SdkPartUpload(benchmark::State& state) {
    Setup& s = setup();
    if (!s.storage.running()) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    kxsdk_morvane_set_default_ca_bundle(s.storage.caFile().c_str());
    kxsdk_morvane_settings* settings = nullptr;
    kxsdk_morvane_settings_create(&settings, "https://api.invalid", "id", "secret", "KavexBench/1.0");
    for (auto _ : state) {
        FILE* f = std::fopen(s.file.c_str(), "rb");
        for (int64_t offset = 0, k = 1; offset < kFileSize; offset += kPartSize, ++k) {
            const std::string url = s.storage.url("/part/" + std::to_string(k), "localhost");
            const kxsdk_morvane_upload_authorization a{"", url.c_str(), int32_t(k), "PUT"};
            Reader reader{f, std::min(kPartSize, kFileSize - offset)};
            kxsdk_morvane_media2_upload_part_request r{};
            r.bytes_to_send = int32_t(reader.left);
            r.authorization = &a;
            r.read_callback = Reader::read;
            r.read_callback_data = &reader;
            r.low_speed_limit = 100;
            r.low_speed_time = 30;
            int status = 0;
            if (kxsdk_morvane_media2_upload_part_v2(settings, &r, &status) != 0)
                state.SkipWithError("part failed");
        }
        std::fclose(f);
        state.PauseTiming();
        s.storage.clearRequests();
        state.ResumeTiming();
    }
    kxsdk_morvane_settings_destroy(settings);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SdkPartUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlProgramUpload(benchmark::State& state) {
    Setup& s = setup();
    if (!s.storage.running() || !kztest::haveProgram("curl")) {
        state.SkipWithError("HTTPS fake or curl missing");
        return;
    }
    const std::string url = s.storage.url("/part/1", "localhost");
    for (auto _ : state) {
        const auto r = kztest::runCommand({"curl", "-sS", "-o", "/dev/null", "--cacert", s.storage.caFile(), "-T",
                                           s.file, url});
        if (r.exitCode != 0)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        s.storage.clearRequests();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CurlProgramUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
