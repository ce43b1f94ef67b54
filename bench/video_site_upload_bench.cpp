// A 1 GB clip through the social network's chunked upload (8 MiB chunks) and
// through the video site's resumable upload, each to the loopback HTTPS fake,
// beside the curl program sending the same file with -T to the same fake.
// Compare the bytes per second of the rows; max_rss_mb stays near its start
// value when the uploads stream (the fake runs in its own process).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "sdk-core/messages/share.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

// A decimal gigabyte, not a multiple of the chunk size: 1,000,000,000 bytes make 119 chunks of
// 8,388,608 bytes and a last one of 1,755,648, so the short final chunk is exercised too.
constexpr int64_t kFileSize = 1000LL * 1000 * 1000;
constexpr int64_t kChunk = 8 << 20;
using A = kztest::HttpsFakeAnswer;

// On Linux ru_maxrss is in KiB, hence the division by 1024. It is the peak of the whole process
// and never falls, so a row also carries the peak of whatever ran before it.
double maxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Setup {
    kztest::TempDir dir;
    kztest::HttpsFake fake;
    std::string file;
    bool ready = false;
    // Leaves ready false when the fake is not running, and sets it only after the clip and the
    // settings file are written; the benchmarks test it before they use any other member.
    Setup() {
        if (!fake.running())
            return;
        file = dir.file("clip.mp4");
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(84);
        std::string block(1 << 20, '\0');
        for (auto& b : block)
            b = char(random());
        // Written in 1 MiB blocks, with the last write cut to what is left: 953 full blocks reach
        // 999,292,928 bytes, and the 954th adds 707,072.
        for (int64_t written = 0; written < kFileSize; written += int64_t(block.size())) {
            block[0] = char(written >> 20);  // no two blocks alike
            out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), kFileSize - written)));
        }
        out.close();
        // The destinations read their addresses from the installed share settings.
        const std::string config = dir.file("com.kavex.share.json");
        kztest::writeFile(config, "{\"facebook_graph_url\": \"" + fake.url("/graph/v2.5/") +
                                      "\", \"facebook_video_url\": \"" + fake.url("/video/v2.5/") +
                                      "\", \"facebook_web_host\": \"www.social.test\", \"youtube_api_url\": \"" +
                                      fake.url() + "\", \"youtube_web_url\": \"https://watch.test\", \"ca_file\": \"" +
                                      fake.caFile() + "\"}");
        // Has to be set before a share plugin is created, which holds because the benchmark calls
        // setup() first. The final 1 replaces a value inherited from the shell.
        setenv("KAVEX_SHARE_CONFIG", config.c_str(), 1);
        ready = true;
    }
};

Setup& setup() {
    // Built on the first call and shared by both benchmarks, which call it ahead of their timing
    // loops, so writing the clip is not counted in any row.
    static Setup* s = new Setup();
    return *s;
}

std::string range(int64_t a, int64_t b, const std::string& extra = "") {
    // The offsets go out as JSON strings, not numbers. A non-empty extra must end with its own
    // comma, as the start answer in routeFacebook does.
    return "{" + extra + "\"start_offset\":\"" + std::to_string(a) + "\",\"end_offset\":\"" + std::to_string(b) + "\"}";
}

void routeFacebook(kztest::HttpsFake& fake) {
    // Answers are listed in the order of the requests: one for the start with the ids and the
    // first range, 119 naming the next chunk, one whose equal offsets say nothing is left, and one
    // for the finish, 122 in all. A change to kFileSize or kChunk changes the count with it.
    std::vector<A> answers = {A(200, range(0, kChunk, R"("video_id":"v1","upload_session_id":"s1",)"))};
    for (int64_t start = kChunk; start < kFileSize; start += kChunk)
        answers.push_back(A(200, range(start, std::min(start + kChunk, kFileSize))));
    answers.push_back(A(200, range(kFileSize, kFileSize)));
    answers.push_back(A(200, "{}"));
    fake.route("POST", "/video/v2.5/me/videos", answers);
    fake.route("POST", "/video/v2.5/v1", A(200, "{}"));
    fake.route("GET", "/video/v2.5/v1",
               {A(200, R"({"permalink_url":"/v/1"})"), A(200, R"({"id":"v1","status":{"video_status":"ready"}})")});
}

void routeYoutube(kztest::HttpsFake& fake) {
    fake.route("POST", "/upload/youtube/v3/videos", A(200, "", {{"Location", fake.url("/up/s1")}}));
    // In the resumable protocol an empty PUT to the session address asks how much has arrived; 308
    // without a Range header means nothing yet. The PUT that carries the clip gets the 200 with
    // the video id.
    fake.routeWhen("Content-Length", "0", "PUT", "/up/s1", {A(308)});
    fake.route("PUT", "/up/s1", A(200, R"({"id":"vid1"})"));
    fake.route("GET", "/youtube/v3/videos",
               A(200, R"({"items":[{"id":"vid1","processingDetails":{"processingStatus":"succeeded"}}]})"));
}

void BM_VideoSiteUpload(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    const int kind = int(state.range(0));
    for (auto _ : state) {
        // Routes, plugin and media file are prepared with the clock stopped, so the row times
        // uploadFile alone. Clearing the routes drops the other site's answers and restarts the
        // answer sequence for this run.
        state.PauseTiming();
        s.fake.clearRequests();
        s.fake.clearRoutes();
        kind == kShareFacebook ? routeFacebook(s.fake) : routeYoutube(s.fake);
        auto destination = kxshare::createSharePluginImpl(kind);
        destination->setCredentials("token", "refresh", false);
        auto file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 0, "source");
        file->setUploadPath(s.file);
        state.ResumeTiming();
        if (destination->uploadFile(file, "bench", "", "", "", "", 2, "", "") != 0)
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["max_rss_mb"] = maxRssMb();
    s.fake.clearRequests();
}
BENCHMARK(BM_VideoSiteUpload)
    ->Arg(kShareFacebook)
    ->Arg(kShareYouTube)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CurlProgramPut(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    // The path differs from those of the upload routes, so routes left by the earlier benchmark do
    // not matter here.
    s.fake.route("PUT", "/curl", A(200, "{}"));
    for (auto _ : state) {
        const auto r = kztest::runCommand(
            {"curl", "-sS", "--cacert", s.fake.caFile(), "-T", s.file, s.fake.url("/curl")});
        if (r.exitCode != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    s.fake.clearRequests();
}
// Wall time is needed because curl runs as a child process, whose work does not show in this
// process's CPU time.
BENCHMARK(BM_CurlProgramPut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
