// 100 shares of a 1 MB JPEG to the cloud fakes through the running share
// program (broker, identity status, rules, records, one storage part each,
// completion, statuses and alerts), beside the floor of the same work done by
// command-line tools: per share one mosquitto_pub -> mosquitto_sub echo plus
// one curl -T of the same bytes to the same storage. Rows report seconds per
// share; the floor row also the ratio program / floor (both include process
// starts only on the floor's side).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sdk-core/messages/share.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

#include "signed_in_status.h"

extern char** environ;

namespace {

constexpr int kShares = 100;

kztest::HttpsFakeAnswer cloudAnswer(const std::string& body, int status = 200) {
    return kztest::HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

struct ShareBench {
    kztest::TempDir dir;
    kztest::MosquittoBroker broker{kztest::BrokerOptions{"", "", true}};
    kztest::HttpsFake api, storage;
    std::string jpeg, config;
    uint64_t size = 0;
    double programSecondsPerShare = 0;

    ShareBench() {
        // Everything the programs write stays in the temporary folder.
        setenv("HOME", dir.file("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("home/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", dir.file("home/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        unsetenv("KAVEX_BUS_TOKEN_CONFIG");  // made in the temporary configuration folder
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        unsetenv("KXPROCESS_LAUNCH_MECHANISM");
        jpeg = dir.file("photo.jpg");
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x960", "-vf",
                            "noise=alls=60:allf=t", "-frames:v", "1", "-q:v", "2", jpeg});
        size = kztest::readFile(jpeg).size();
        const std::string bundle = dir.file("cas.pem");
        kztest::writeFile(bundle, kztest::readFile(api.caFile()) + kztest::readFile(storage.caFile()));
        config = dir.file("com.kavex.cloudsdk.json");
        kztest::writeFile(config, R"({"environments":{"production":{"api_base_url":")" + api.url() +
                                      R"(","client_id":"cid","client_secret":"cs"}},"ca_file":")" + bundle + R"("})");
        setenv("KAVEX_CLOUD_CONFIG", config.c_str(), 1);

        kztest::HttpsFakeAnswer discard(200);
        discard.discard = true;
        storage.route("PUT", "/store/*", discard);
        api.route("GET", "/pelorin/bench/rules",
                  cloudAnswer(R"({"rules":[{"rule_name":"source","match_criteria":{"media_types":["photo"]},)"
                              R"("task":{"task_type":"transcode","preset":{"derivative_type":"source",)"
                              R"("container":"jpg"}},"labels":{"upload":"source"}}]})"));
        api.route("GET", "/derivatives/search", cloudAnswer(R"({"_embedded":{"derivatives":[]}})"));
        api.route("POST", "/media", cloudAnswer(R"({"id":"m1","token":"t"})", 201));
        api.route("POST", "/moments", cloudAnswer(R"({"_embedded":{"moments":[]}})", 201));
        api.route("POST", "/derivatives", cloudAnswer(R"({"id":"d1"})", 201));
        api.route("POST", "/user-uploads", cloudAnswer(R"({"id":"u1"})", 201));
        api.route("PUT", "/user-uploads/*", cloudAnswer("{}"));
        api.route("PUT", "/derivatives/*", cloudAnswer(R"({"id":"d1"})"));
        api.route("GET", "/media/*", cloudAnswer(R"({"_embedded":{"derivatives":[]}})"));
        api.route("GET", "/media", cloudAnswer(R"({"_embedded":{"media":[{"id":"m1","revision_number":0}]}})"));
        api.route("PUT", "/media/*", cloudAnswer(R"({"id":"m1"})"));
        api.route("GET", "/user-uploads/d1",
                  cloudAnswer(R"({"_embedded":{"authorizations":[{"Content-Length":")" + std::to_string(size) +
                              R"(","url":")" + storage.url("/store/d1/1", "localhost") +
                              R"(","part":1,"method":"PUT"}]},"_pages":{"current_page":1,"per_page":10000,)"
                              R"("total_items":1,"total_pages":1}})"));
    }
    bool ready() const { return broker.running() && api.running() && storage.running() && size > 0; }

    std::string identityStatus() const { return kzbench::signedInStatus(api.url()); }
    std::string shareRequest(int n) const {
        KXMessageBus::ShareService::KXMsgShareFile share;
        share.setShareService(0);
        share.mediaInfo().addFileName(dir.file("photo" + std::to_string(n) + ".jpg"));
        share.mediaInfo().setMediaType(0);
        share.mediaInfo().setZemi("BENCHZEMI" + std::to_string(n));
        return share.serialize();
    }
};

ShareBench& bench() {
    static ShareBench b;
    return b;
}

// Subscriptions of the filter by the client so far (the broker's log keeps
// those of earlier repetitions too).
int subscriptions(kztest::MosquittoBroker& broker, const std::string& client, const std::string& filter) {
    int n = 0;
    for (const auto& s : broker.subscriptions(client))
        n += s.filter == filter && !s.unsubscribe;
    return n;
}

// Waits until the client has subscribed the filter once more than `before`.
bool subscribedAgain(kztest::MosquittoBroker& broker, const std::string& client, const std::string& filter,
                     int before) {
    return kztest::eventually([&] { return subscriptions(broker, client, filter) > before; }, 20000);
}

void BM_ShareProgram100Jpegs(benchmark::State& state) {
    ShareBench& b = bench();
    if (!b.ready()) {
        state.SkipWithError("broker, HTTPS fake or ffmpeg missing");
        return;
    }
    for (int n = 0; n < kShares; ++n)
        kztest::runCommand({"cp", b.jpeg, b.dir.file("photo" + std::to_string(n) + ".jpg")});
    const std::string identity = b.identityStatus();
    if (identity.empty()) {
        state.SkipWithError("the identity status could not be protected");
        return;
    }
    kztest::MqttObserver observer(b.broker.port(), {"kavex/share/status/uploadStatus"});
    observer.publish(KXMessageBus::Authentication::KXMsgAuthenticationResp::kTopic, identity, 2, true);
    const std::string port = std::to_string(b.broker.port());
    std::vector<char*> argv = {const_cast<char*>(SHARE_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = -1;
    const std::string out = b.dir.file("share-stdout.txt");
    const std::string identityTopic = KXMessageBus::Authentication::KXMsgAuthenticationResp::kTopic;
    const int commandsBefore = subscriptions(b.broker, "share", "kavex/share/command/#");
    const int identityBefore = subscriptions(b.broker, "share", identityTopic);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid, SHARE_SERVICE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The retained identity status reaches the program before the first share.
    if (spawned != 0 || !subscribedAgain(b.broker, "share", "kavex/share/command/#", commandsBefore) ||
        !subscribedAgain(b.broker, "share", identityTopic, identityBefore)) {
        state.SkipWithError("the share program did not start");
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return;
    }
    bool allDone = false;
    std::string why;
    for (auto _ : state) {
        observer.clear();
        const auto started = std::chrono::steady_clock::now();
        for (int n = 0; n < kShares; ++n)
            observer.publish("kavex/share/command/shareFile", b.shareRequest(n));
        // Each job's last status: uploaded (2) or ended otherwise (3, 4).
        size_t read = 0;
        std::set<std::string> uploaded, ended;
        int firstError = 0;
        observer.waitFor(
            [&](const std::vector<kztest::ObservedMessage>& all) {
                for (; read < all.size(); ++read) {
                    KXMessageBus::ShareService::KXMsgUploadStatus status;
                    if (!status.deserialize(all[read].bytes) || status.getUploadStatus() < 2)
                        continue;
                    (status.getUploadStatus() == 2 ? uploaded : ended).insert(status.getJobId());
                    if (status.getUploadStatus() != 2 && !firstError)
                        firstError = status.getErrorState();
                }
                return uploaded.size() + ended.size() >= size_t(kShares);
            },
            600000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        b.programSecondsPerShare = seconds / kShares;
        allDone = uploaded.size() == size_t(kShares);
        if (!allDone)
            why = std::to_string(uploaded.size()) + " uploaded, " + std::to_string(ended.size()) +
                  " ended otherwise (first error " + std::to_string(firstError) + ")";
    }
    observer.publish("kavex/share/command/quit", "quit");
    kztest::waitChild(pid, 30000);
    if (!allDone)
        state.SkipWithError(("not every share was uploaded: " + why).c_str());
    state.SetItemsProcessed(state.iterations() * kShares);
    state.counters["s_per_share"] = b.programSecondsPerShare;
}

void BM_EchoAndCurlFloor100Jpegs(benchmark::State& state) {
    ShareBench& b = bench();
    if (!b.ready() || !kztest::haveProgram("curl") || !kztest::haveProgram("mosquitto_sub")) {
        state.SkipWithError("broker, HTTPS fake, curl or mosquitto clients missing");
        return;
    }
    const std::string port = std::to_string(b.broker.port());
    const std::string payload = b.shareRequest(0);
    double perShare = 0;
    bool ok = true;
    for (auto _ : state) {
        // One subscriber for the run: its start is not part of any share.
        // Ends on its own after a while should a message get lost.
        const int before = subscriptions(b.broker, "bench-echo", "bench/echo");
        FILE* echo = popen(("mosquitto_sub -h 127.0.0.1 -p " + port + " -i bench-echo -t bench/echo -W 300 -C " +
                            std::to_string(kShares))
                               .c_str(),
                           "r");
        if (!echo || !subscribedAgain(b.broker, "bench-echo", "bench/echo", before)) {
            ok = false;
            if (echo)
                pclose(echo);
            break;
        }
        std::vector<char> line(payload.size() + 2);
        const auto started = std::chrono::steady_clock::now();
        for (int n = 0; n < kShares && ok; ++n) {
            ok = kztest::runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "2", "-t", "bench/echo",
                                     "-m", payload})
                         .exitCode == 0 &&
                 fgets(line.data(), int(line.size()), echo) != nullptr;
            ok = ok && kztest::runCommand({"curl", "-sS", "--fail", "--cacert", b.storage.caFile(), "-T", b.jpeg,
                                           "-o", "/dev/null", b.storage.url("/store/curl", "localhost")})
                               .exitCode == 0;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        perShare = seconds / kShares;
        pclose(echo);
    }
    if (!ok)
        state.SkipWithError("the echo or curl failed");
    state.SetItemsProcessed(state.iterations() * kShares);
    state.counters["s_per_share"] = perShare;
    // Run after the program's row (registration order).
    if (perShare > 0 && b.programSecondsPerShare > 0)
        state.counters["program_over_floor"] = b.programSecondsPerShare / perShare;
}

}  // namespace

BENCHMARK(BM_ShareProgram100Jpegs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EchoAndCurlFloor100Jpegs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
