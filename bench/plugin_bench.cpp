// 10,000 bus messages through a page bridge (dispatch on the proxy's event
// thread, JSON text, queued Qt signal to the main thread) beside the raw
// receive rate of mosquitto_sub on the same broker.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>

#include "plugin/qt_identity_proxy.h"
#include "testsupport/testsupport.h"

namespace {

// Sends 10,000 messages through a local broker and measures the time until the last one is
// counted, once through the Qt proxy and once through a mosquitto_sub child process. Both cases
// publish with publishAll and wait for exactly kMessages arrivals, so the count published and the
// count awaited must stay the same. The Qt side counts signals delivered on the main thread, the
// child side counts newlines read from a pipe.
constexpr int kMessages = 10000;
const char* kTopic = "kavex/identity/status/socialLink";

QCoreApplication* app() {
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does;
    // hence the statics. The instance is made on the first call and never deleted.
    static int argc = 1;
    static char name[] = "plugin_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return instance;
}

// Stands in for analytics with empty calls, so that reporting adds next to nothing to the measured
// path.
struct NoAnalytics : Kavex::Analytics::Desktop::AnalyticsInterface {
    void reportPrivacyOpt(bool) override {}
    void sendQuit() override {}
    std::string newUuidText() override { return "s"; }
    void reportAnalyticEvent(std::string, std::string, const Kavex::Analytics::Desktop::AnalyticsEventParameters*) override {}
    void reportAnalyticSequenceEvent(std::string, std::string, std::string,
                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters*, bool) override {}
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}
};

void publishAll(KXMsgBus& pub, const std::string& payload) {
    // One message object is built up front and published repeatedly, which keeps its construction
    // out of the per-message cost.
    KXMsgBusMessage msg(payload, 0, 0);
    for (int i = 0; i < kMessages; ++i)
        pub.publish(kTopic, msg);
}

const std::string kStatus =
    "{\"msgGUID\":\"Authentication::KXMsgAuthenticationResp\",\"ReturnCode\":{\"Code\":-40}}";

void BM_ProxyToQueuedSignal(benchmark::State& state) {
    // The application object must exist before queued signals can be delivered by processEvents.
    app();
    kztest::MosquittoBroker broker;
    KXMsgBus sub("benchbridge", "127.0.0.1", broker.port());
    KXMsgBus pub("benchpublisher", "127.0.0.1", broker.port());
    NoAnalytics analytics;
    auto twin = std::make_unique<QtIdentityMsgBusProxy>(nullptr, &sub, &analytics);
    QObject receiver;
    int received = 0;
    // The queued connection posts each signal to the thread of receiver, which is this one. The
    // lambda thus runs only inside processEvents below, and received needs no atomic.
    QObject::connect(twin.get(), &QtIdentityMsgBusProxy::SocialLinkCallback, &receiver,
                     [&received](QString) { ++received; }, Qt::QueuedConnection);
    if (sub.connect() != 0 || pub.connect() != 0) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        // The reset comes before publishing, so each iteration waits for its own 10,000 signals.
        received = 0;
        publishAll(pub, kStatus);
        while (received < kMessages)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // The proxy was given a pointer to sub, so it is destroyed first, while the bus is still
    // connected.
    twin.reset();
    sub.disconnect();
    pub.disconnect();
}
BENCHMARK(BM_ProxyToQueuedSignal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// mosquitto_sub -v as a child; counts the lines of the data topic.
void BM_RawMosquittoSub(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    KXMsgBus pub("benchpublisher", "127.0.0.1", broker.port());
    if (pub.connect() != 0) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        // Starting the child and waiting for its subscription are kept out of the measured time.
        state.PauseTiming();
        int fds[2];
        if (pipe(fds) != 0)
            break;
        // The port text is made before the fork, so the child has only descriptors to arrange
        // before it executes the new program.
        const std::string port = std::to_string(broker.port());
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("mosquitto_sub", "mosquitto_sub", "-h", "127.0.0.1", "-p", port.c_str(), "-t", kTopic, "-t",
                   "kavex/bench/probe", nullptr);
            // Reached only if execlp fails. _exit ends the child without running the exit handlers
            // and static destructors it inherited from the benchmark.
            _exit(127);
        }
        // With the parent's write end closed, only the child holds the pipe open for writing, so
        // its exit shows up as end of file.
        close(fds[1]);
        std::string buffer;
        // Waits up to ms milliseconds and appends at most one chunk; a timeout, an error or end of
        // file leaves buffer as it was.
        auto readSome = [&](int ms) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, ms) > 0) {
                char chunk[65536];
                ssize_t n = read(fds[0], chunk, sizeof chunk);
                if (n > 0)
                    buffer.append(chunk, static_cast<size_t>(n));
            }
        };
        // The child gives no direct sign that it has subscribed, so probes are sent until one
        // comes back. Data published earlier could be missed and the count would never be reached.
        while (buffer.find("probe") == std::string::npos) {
            pub.publish("kavex/bench/probe", KXMsgBusMessage(std::string("probe"), 1, 0));
            readSome(50);
        }
        buffer.clear();
        state.ResumeTiming();
        publishAll(pub, "x");
        size_t lines = 0;
        while (lines < static_cast<size_t>(kMessages)) {
            // Only the bytes added by this read are scanned, so no newline is counted twice. Each
            // message prints as x and a newline, 20,000 bytes in all.
            const size_t before = buffer.size();
            readSome(1000);
            for (size_t i = before; i < buffer.size(); ++i)
                lines += buffer[i] == '\n';
        }
        state.PauseTiming();
        kill(pid, SIGTERM);
        // The wait reaps the child, so no zombie process is left over for the next iteration.
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        // The benchmark loop stops the timer itself after the last iteration and expects it to be
        // running, so every pause needs its resume before the body ends.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    pub.disconnect();
}
BENCHMARK(BM_RawMosquittoSub)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
