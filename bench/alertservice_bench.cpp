// Alert request -> "AlertService::KXMsgAlertNewDisplay" round trips through a
// running KavexAlertService, one request at a time, beside the same round trip
// through an echo made of the broker's own tools (mosquitto_sub piped into
// mosquitto_pub). Argument: the alert style (6 is held in memory only, 2 is
// also written to Alerts.db).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

constexpr int kRoundTrips = 500;

std::string request(int i, int style) {
    return "{\"msgGUID\":\"AlertService::KXMsgAlertNewRequest\",\"alert\":{\"id\":\"" + std::to_string(i + 1) +
           "\",\"alert_id\":\"BENCH\",\"alert_style\":" + std::to_string(style) +
           ",\"generated\":1700000000,\"response_required\":false,\"resolved\":false}}";
}

// In a process group of its own, so that a pipeline ends as a whole.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

void end(pid_t pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Sends each request and waits for its answer before the next.
void roundTrips(benchmark::State& state, int port, const std::string& requestTopic, const std::string& answerTopic,
                int style) {
    kztest::MqttObserver client(port, {answerTopic});
    if (!client.ok()) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            client.clear();
            client.publish(requestTopic, request(i, style), 0);
            if (!client.waitForTopic(answerTopic, nullptr, 10000)) {
                state.SkipWithError("no answer");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void BM_AlertServiceRoundTrip(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    pid_t service = spawn({ALERT_SERVICE_PROGRAM, std::to_string(broker.port())});
    kztest::MqttObserver ready(broker.port(), {"kavex/alert/command/ready"});
    if (service < 0 || !ready.waitForTopic("kavex/alert/command/ready", nullptr, 10000)) {
        state.SkipWithError("the alert service did not start");
    } else {
        roundTrips(state, broker.port(), "kavex/alert/command/alertrequest", "kavex/alert/command/alertresponse",
                   static_cast<int>(state.range(0)));
    }
    end(service);
}
BENCHMARK(BM_AlertServiceRoundTrip)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MosquittoToolsEcho(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    const std::string port = std::to_string(broker.port());
    // Line-buffered, so that each request is passed on at once.
    const std::string echo = "stdbuf -oL mosquitto_sub -h 127.0.0.1 -p " + port +
                             " -t bench/request | mosquitto_pub -h 127.0.0.1 -p " + port + " -t bench/answer -l";
    pid_t pid = spawn({"sh", "-c", echo});
    kztest::MqttObserver probe(broker.port(), {"bench/answer"});
    // The echo is up once a probe comes back.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        probe.publish("bench/request", "probe", 0);
        up = probe.waitForTopic("bench/answer", nullptr, 50);
    }
    if (pid < 0 || !up)
        state.SkipWithError("the echo did not start");
    else
        roundTrips(state, broker.port(), "bench/request", "bench/answer", 6);
    end(pid);
}
BENCHMARK(BM_MosquittoToolsEcho)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
