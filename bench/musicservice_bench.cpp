// The music service's heavy paths beside command-line tools doing the same
// work (their rows include process starts):
// - one catalogue check pass through the bus endpoint that installs 20 song
//   packages of 1 MB from the loopback HTTPS fake, timed from the identity
//   status to the twentieth song update; beside one curl run fetching the
//   catalogue and the 20 packages and an unzip run for each package;
// - the 10,000-value waveform of a 4-minute mp3 song beside `ffmpeg -i song.mp3
//   -f null -` (decoding alone).
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/musicservice/music_endpoint.h"
#include "app-desktop/musicservice/music_waveform.h"
#include "cloudsdk/kxsdk.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

#include "signed_in_status.h"

namespace {

// The zip script, the routes, the curl command and the wait for updates all use this count, so
// they change together.
constexpr int kPackages = 20;
constexpr const char* kReady = "kavex/music/command/ready";
constexpr const char* kUpdate = "kavex/music/command/songinfoupdate";

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Shared surroundings of the four benchmarks: a broker, an HTTPS server with the catalogue and its
// packages, and a song file. The folder is declared first, so it is created before the members
// after it and removed after they are gone.
struct MusicBench {
    kztest::TempDir dir;
    kztest::MosquittoBroker broker;
    kztest::HttpsFake cloud;
    std::vector<std::string> packageUrls;
    std::string catalogUrl, song;
    bool packagesMade = false;

    MusicBench() {
        // Everything the endpoint writes stays in the temporary folder.
        setenv("HOME", dir.file("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("home/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", dir.file("home/cache").c_str(), 1);
        setenv("KAVEX_INSTALL_DIR", dir.file("install").c_str(), 1);
        // The script below writes into the packages folder and does not create it, so this has to
        // come first.
        kztest::runCommand({"mkdir", "-p", dir.file("packages"), dir.file("home/config")});
        // Stored zips of one template and 1 MB of incompressible bytes each.
        packagesMade = kztest::runCommand({"/usr/bin/python3", "-c",
                                           "import os, sys, zipfile\n"
                                           "for n in range(int(sys.argv[2])):\n"
                                           "    name = 'song%02d' % n\n"
                                           "    with zipfile.ZipFile(os.path.join(sys.argv[1], name + '.zip'), 'w') as z:\n"
                                           "        z.writestr(name + '.json', '{\"version\":1,\"tracks\":[]}')\n"
                                           "        z.writestr('stems.bin', os.urandom(1000000))\n",
                                           dir.file("packages"), std::to_string(kPackages)})
                           .exitCode == 0;
        std::string templates;
        for (int n = 0; n < kPackages; ++n) {
            // Must produce the same names as the script's 'song%02d': 7 becomes song07 and 12
            // becomes song12.
            const std::string name = std::string(n < 10 ? "song0" : "song") + std::to_string(n);
            kztest::HttpsFakeAnswer package(200);
            package.bodyFile = dir.file("packages/" + name + ".zip");
            cloud.route("GET", "/cdn/" + name + ".zip", package);
            packageUrls.push_back(cloud.url("/cdn/" + name + ".zip"));
            // Catalogue entries are joined as text, with a comma before each one but the first.
            // Ids count from 1, so n = 3 becomes id "4" with title song03, and its package_url is
            // the route registered just above.
            templates += std::string(n ? "," : "") + R"({"id":")" + std::to_string(n + 1) + R"(","title":")" + name +
                         R"(","version":1,"genre":"Rock","active":true,"default":false,"vibes":["calm"],"bpm":120,)"
                         R"("package_size":0,"effective_date":"2020-01-01","expiry_date":"2099-01-01",)"
                         R"("durations":[30],"package_url":")" + packageUrls.back() + R"("})";
        }
        catalogUrl = cloud.url("/cdn/catalog.json");
        // Registered after the loop because the answer holds the finished list of templates.
        cloud.route("GET", "/cdn/catalog.json",
                    kztest::HttpsFakeAnswer(200, R"({"version":"2","templates":[)" + templates + "]}",
                                            {{"Content-Type", "application/json"}}));
        // The headers are a list of pairs, so the same header name can be sent three times in one
        // answer.
        cloud.route("GET", "/music/authorize",
                    kztest::HttpsFakeAnswer(200, "{}", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
                                                        {"Set-Cookie", "c=3"}}));
        const std::string config = dir.file("com.kavex.cloudsdk.json");
        // The file can only be written once the fake is up, since it holds the fake's base URL,
        // the catalogue URL and the path of its CA file.
        kztest::writeFile(config, R"({"environments":{"production":{"api_base_url":")" + cloud.url() +
                                      R"(","client_id":"cid","client_secret":"cs","music_catalogue_url":")" +
                                      catalogUrl + R"("}},"ca_file":")" + cloud.caFile() + R"("})");
        // Has to be in place before a benchmark creates an endpoint.
        setenv("KAVEX_CLOUD_CONFIG", config.c_str(), 1);
        // Runs once per process, since this constructor runs only for the single static instance.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // The loopback server's certificate is checked against its own CA file, which the system's
        // certificate store would not normally contain.
        kxsdk_morvane_set_default_ca_bundle(cloud.caFile().c_str());

        song = dir.file("song.mp3");
        // Two mono sine tones of 240 seconds are merged into one stereo track. At 192 kbit/s that
        // is about 5.8 MB of mp3. The result is not part of cloudReady(), so the two song
        // benchmarks report a failure themselves.
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=240", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=44100:duration=240", "-filter_complex",
                            "[0:a][1:a]amerge=inputs=2", "-b:a", "192k", song});
    }
    // Covers what the package benchmarks need from the fixture; the song file is not looked at.
    bool cloudReady() const { return broker.running() && cloud.running() && packagesMade; }

    // The status refers to the fake cloud's URL. The check pass treats an empty string as a reason
    // to skip.
    std::string identityStatus() const { return kzbench::signedInStatus(cloud.url()); }
};

// Built on the first call and kept until the program exits. The benchmarks call it ahead of their
// loops, so the cost of building zips and the song stays out of the measured times.
MusicBench& bench() {
    static MusicBench b;
    return b;
}

// Each iteration starts a new endpoint on empty folders, waits for its ready message, publishes
// the identity status and counts song updates until twenty have arrived. Only the stretch from
// that publish to the last update is reported as time.
void BM_CheckPassTwentyPackages(benchmark::State& state) {
    MusicBench& b = bench();
    const std::string identity = b.identityStatus();
    if (!b.cloudReady() || identity.empty()) {
        state.SkipWithError("broker, HTTPS fake, python3 or the identity protection missing");
        return;
    }
    bool allInstalled = true;
    for (auto _ : state) {
        // A fresh data folder each time: every package is new to the endpoint.
        kztest::TempDir data;
        kztest::useServiceFolders(data);
        // Subscribed before the endpoint exists, so its ready message cannot slip by.
        kztest::MqttObserver observer(b.broker.port(), {kReady, kUpdate});
        auto bus = std::make_unique<KXMsgBus>("music", "127.0.0.1", b.broker.port());
        // The endpoint holds a plain pointer to the bus. It is declared after the bus and
        // therefore destroyed before it.
        auto endpoint = std::make_unique<MusicServiceMsgBusClient>(bus.get());
        // The order matters: the observer must be listening, then the bus connects (0 is success),
        // and only then can ready arrive, within 20 seconds. A failure at any step ends the loop
        // and is reported after it.
        if (!observer.ok() || bus->connect() != 0 || !observer.waitForTopic(kReady, nullptr, 20000)) {
            allInstalled = false;
            break;
        }
        // Drops the messages of the start-up, so the count below begins from nothing.
        observer.clear();
        // Taken before the publish, so that the endpoint's whole reaction to the status is inside
        // the measurement.
        const auto started = std::chrono::steady_clock::now();
        observer.publish(KXMessageBus::Authentication::KXMsgAuthenticationResp::kTopic, identity);
        // Counts messages by topic alone and does not look at which song each one names.
        auto updates = [](const std::vector<kztest::ObservedMessage>& all) {
            int n = 0;
            for (const auto& m : all) n += m.topic == kUpdate;
            return n;
        };
        // Waits at most ten minutes. The returned messages are counted again, so a timeout shows
        // up as a number below twenty.
        const int seen = updates(observer.waitFor(
            [&](const std::vector<kztest::ObservedMessage>& all) { return updates(all) >= kPackages; }, 600000));
        // Recorded before the teardown below, which therefore costs nothing in the result.
        state.SetIterationTime(secondsSince(started));
        // One short pass is enough to fail the whole row, even if later passes are complete.
        allInstalled = allInstalled && seen >= kPackages;
        // Downloads are stopped while the bus is still connected; the objects themselves go at the
        // end of the iteration.
        endpoint->AbortDownloads();
        bus->disconnect();
        observer.publish(kReady, "", 2, true);  // the next endpoint's sign is the only one seen
    }
    if (!allInstalled) state.SkipWithError("not every package was installed");
    // 20 packages of 1,000,000 random bytes make 20 MB per iteration; the catalogue and the zip
    // headers are not counted.
    state.SetBytesProcessed(state.iterations() * int64_t(kPackages) * 1000000);
}
// Manual time keeps the start and stop of the endpoint out of the row.
BENCHMARK(BM_CheckPassTwentyPackages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_CurlAndUnzipTwentyPackages(benchmark::State& state) {
    MusicBench& b = bench();
    if (!b.cloudReady() || !kztest::haveProgram("curl") || !kztest::haveProgram("unzip")) {
        state.SkipWithError("HTTPS fake, curl or unzip missing");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        kztest::TempDir out;
        // One curl process takes a list of -o and URL pairs, 21 transfers in all. With --fail an
        // HTTP error page is not saved as if it were a package.
        std::vector<std::string> fetch = {"curl", "-sS", "--fail", "--cacert", b.cloud.caFile(),
                                          "-o",   out.file("catalog.json"), b.catalogUrl};
        for (int n = 0; n < kPackages; ++n) {
            fetch.push_back("-o");
            fetch.push_back(out.file(std::to_string(n) + ".zip"));
            fetch.push_back(b.packageUrls[size_t(n)]);
        }
        const auto started = std::chrono::steady_clock::now();
        ok = ok && kztest::runCommand(fetch).exitCode == 0;
        // Stops at the first failed unzip. Each package gets a folder of its own because they all
        // contain a file called stems.bin.
        for (int n = 0; n < kPackages && ok; ++n)
            ok = kztest::runCommand({"unzip", "-q", "-o", out.file(std::to_string(n) + ".zip"), "-d",
                                     out.file(std::to_string(n))})
                     .exitCode == 0;
        state.SetIterationTime(secondsSince(started));
    }
    if (!ok) state.SkipWithError("curl or unzip failed");
    state.SetBytesProcessed(state.iterations() * int64_t(kPackages) * 1000000);
}
BENCHMARK(BM_CurlAndUnzipTwentyPackages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The generator is set up once outside the loop, so an iteration measures only the rendering. Each
// one writes to the same song.dat.
void BM_WaveformOfFourMinuteSong(benchmark::State& state) {
    MusicBench& b = bench();
    KXMusicWaveformGenerator generator;
    generator.Initialize();
    const std::string dat = b.dir.file("song.dat");
    for (auto _ : state) {
        if (generator.CreateSongWaveformDatFile(b.song, dat)->GetCode() != 0) {
            state.SkipWithError("the song did not render");
            break;
        }
    }
}
BENCHMARK(BM_WaveformOfFourMinuteSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegDecodeFourMinuteSong(benchmark::State& state) {
    MusicBench& b = bench();
    for (auto _ : state) {
        if (kztest::runCommand({"ffmpeg", "-v", "error", "-i", b.song, "-f", "null", "-"}).exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
}
// Real time is needed here: the decoding happens in a child process, whose work does not show in
// this process's own CPU time.
BENCHMARK(BM_FfmpegDecodeFourMinuteSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
