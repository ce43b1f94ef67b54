// Host costs: process start to the first plug-in page shown; an idle dispatcher's request -> announcement latency beside a
// bare publish -> receive round trip on the same broker, and the time to ask
// ten running services to quit and see them gone.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/launcher.h"
#include "app-desktop/host/shutdown_worker.h"
#include "app-desktop/msgbus/broker_adapter.h"
#include "host_program.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"


namespace {

const char* kUser = "kavex-bench";
const char* kPassword = "bench-pass";

struct Run {
    Run() {
        chmod(runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("KAVEX_BUS_USER", kUser, 1);
        setenv("KAVEX_BUS_PASSWORD", kPassword, 1);
        msgbus::BrokerOptions options;
        options.requestedPort = 0;
        options.workFolder = runtime.path();
        broker.start({kUser, kPassword}, options);
    }
    kztest::TempDir runtime;
    msgbus::BrokerAdapter broker;
};

void BM_PublishReceiveRoundTrip(benchmark::State& state) {
    Run run;
    kztest::MqttObserver peer(run.broker.port(), {"bench/echo"}, kUser, kPassword);
    int n = 0;
    for (auto _ : state) {
        peer.clear();
        peer.publish("bench/echo", std::to_string(++n));
        peer.waitForTopic("bench/echo", nullptr, 5000);
    }
}
BENCHMARK(BM_PublishReceiveRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_IdleDispatchLatency(benchmark::State& state) {
    Run run;
    KXMsgBus bus("zmr", "127.0.0.1", run.broker.port());
    DispatcherMsgBusClient dispatcher(&bus, false);
    dispatcher.setProcessCounter([](const std::string&) { return 0; });
    dispatcher.startThread();
    bus.connect();
    kztest::MqttObserver peer(run.broker.port(), {DispatcherMsgBusClient::kDispatchTopic}, kUser, kPassword);
    int n = 0;
    for (auto _ : state) {
        const std::string id = "job" + std::to_string(++n);
        KXMessageBus::Worker::KXMsgJobDispatch req;
        req.setComponent("exporter_worker");
        req.setJobId(id);
        req.setJobPriority(100);
        peer.clear();
        peer.publish(DispatcherMsgBusClient::kDispatchTopic, req.serialize());
        peer.waitFor([&](const std::vector<kztest::ObservedMessage>& ms) {
            for (auto& m : ms) {
                KXMessageBus::Worker::KXMsgJobDispatched a;
                if (a.deserialize(m.bytes) && a.getJobId() == id) return true;
            }
            return false;
        });
    }
    dispatcher.stopThread();
    bus.disconnect();
}
BENCHMARK(BM_IdleDispatchLatency)->Unit(benchmark::kMicrosecond);

// Ten stub services started through the launcher, then asked to quit as the host does at shutdown.
void BM_ShutdownTenServices(benchmark::State& state) {
    namespace fs = std::filesystem;
    Run run;
    kztest::TempDir programs;
    KXProcessExecutor::setProgramFolder(programs.path());
    for (const auto& [service, program] : KavexHostImpl::shutdownServices())
        fs::copy_file(HOST_STUB_SERVICE, programs.file(program));
    int argc = 1;
    char name[] = "host_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (auto _ : state) {
        state.PauseTiming();
        KXMsgBus bus("zmr", "127.0.0.1", run.broker.port());
        auto launcher = std::make_unique<LauncherMsgBusClient>(&bus);
        launcher->setChildPort(run.broker.port());
        bus.connect();
        std::vector<std::string> names;
        for (const auto& [service, program] : KavexHostImpl::shutdownServices()) names.push_back(service);
        launcher->LaunchServices(names, "bench", "b");
        state.ResumeTiming();
        ShutdownThreads threads;
        ShutdownWorkers workers;
        runServiceShutdown(&bus, KavexHostImpl::shutdownServices(), 50, threads, workers);
        state.PauseTiming();
        launcher.reset();
        bus.disconnect();
        state.ResumeTiming();
    }
    KXProcessExecutor::setProgramFolder(std::string());
}
BENCHMARK(BM_ShutdownTenServices)->Unit(benchmark::kMillisecond)->Iterations(3);

// The host program copied with the adapter and the test plug-in, started
// headless until its page is shown, then stopped.
void BM_StartToFirstPageShown(benchmark::State& state) {
    namespace fs = std::filesystem;
    Run run;
    kztest::TempDir programs, home;
    for (const char* p : {HOST_PROGRAM, HOST_MSGBUS_PROGRAM, HOST_TEST_PLUGIN})
        fs::copy_file(p, programs.file(fs::path(p).filename()));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.file("no-bus")).c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, home.path().c_str(), 1);
    // Run's own broker is not used here: the host starts its own.
    for (auto _ : state) {
        const std::string log = home.file("host.log");
        const pid_t pid = kzbench::startHostProgram(programs.file("KavexZuno"), "KavexTestPlugin", log);
        // The identity service is absent, so the host waits its full identity time first.
        for (int i = 0; i < 3000 && kztest::pluginsShown(kztest::readFile(log)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.PauseTiming();
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstPageShown)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
