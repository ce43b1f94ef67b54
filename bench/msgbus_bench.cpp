// Bus client costs: publish -> handler round trips through our clients beside
// a bare libmosquitto pair on the same broker (QoS 0 and 2, small and large
// payloads), request() beside the plain round trip and mosquitto_rr,
// and wire-text serialize/deserialize throughput beside Debian's cJSON.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cjson/cJSON.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "sdk-core/msgbus/msgbus_client.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
using Clock = std::chrono::steady_clock;

// POSIX leaves it to the program to declare this variable; posix_spawnp below needs it to pass the
// environment on to the broker.
extern char** environ;

namespace {

// A loopback broker with TCP no-delay, as a run's broker has it: without it
// every round trip waits on Nagle and delayed ACKs (~40 ms) on either client.
class BenchBroker {
public:
    // Writes a configuration into a temporary folder and starts mosquitto on a free port. Started
    // as root, mosquitto would switch to another account, so the extra line keeps it as root.
    // Anonymous access is needed because the clients here give no credentials.
    BenchBroker() {
        m_port = kztest::freeTcpPort();
        std::string conf = m_dir.file("m.conf");
        kztest::writeFile(conf, std::string(getuid() == 0 ? "user root\n" : "") + "listener " +
                                    std::to_string(m_port) +
                                    " 127.0.0.1\nset_tcp_nodelay true\npersistence false\nallow_anonymous true\n");
        char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), conf.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // -1 marks a broker that did not start, and the destructor then sends no signal. This
        // matters because kill with a pid of -1 would address every process the user may signal.
        if (posix_spawnp(&m_pid, "mosquitto", &fa, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // posix_spawnp returns before the broker is listening. This fixed wait gives it time, and
        // a broker still absent shows up later as a failed connect.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~BenchBroker() {
        if (m_pid > 0) {
            // The child is ended and reaped here, before the members are destroyed, so the folder
            // with its configuration outlives it.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }

private:
    kztest::TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// One broker serves all round-trip benchmarks. It starts with the first use and is stopped by the
// static's destructor at exit.
BenchBroker& broker() {
    static BenchBroker b;
    return b;
}

// Sorts the caller's samples in place, then reads by position: 2,000 samples give index 1000 for
// p50 and 1980 for p99, 50 samples give 25 and 49. An empty set adds no counters.
void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Signals each received message to a waiting publisher.
struct Latch {
    std::mutex m;
    std::condition_variable c;
    // A running total that is not reset, so a waiter asks for the n-th message since the start and
    // not for the next one. A message that arrives before the wait begins is therefore not missed.
    long count = 0;
    void hit() {
        std::lock_guard<std::mutex> l(m);
        ++count;
        c.notify_all();
    }
    void waitFor(long n) {
        std::unique_lock<std::mutex> l(m);
        // Gives up after five seconds without telling the caller, so a lost message cannot hang
        // the run but appears as a sample of about 5,000,000 us.
        c.wait_for(l, std::chrono::seconds(5), [&] { return count >= n; });
    }
};

// Plays both ends of the round trip. With a latch it counts what arrives; without one it sends the
// message back on m_out.
class PingClient : public KXMsgBusClient {
public:
    PingClient(KXMsgBus* bus, std::string name, std::string in, std::string out, Latch* latch)
        : KXMsgBusClient(bus, name), m_in(std::move(in)), m_out(std::move(out)), m_latch(latch) {}
    // Called in this class's own destructor, while the overrides that message delivery relies on
    // still exist. The other clients below do the same.
    ~PingClient() override { detach(); }
    // MQTT delivers at the lower of the publishing and the subscribed QoS. Subscribing at 2 thus
    // leaves the level to the publisher, so the benchmark argument decides it.
    void onConnect(int) override { subscribe(m_in, 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* msg, int) override {
        if (m_latch)
            m_latch->hit();
        else
            publish(m_out, *msg);  // echo back
    }

private:
    std::string m_in, m_out;
    Latch* m_latch;
};

// A message text of about the given size (a small ping, or padded to a large answer's size).
std::string pingText(int64_t bytes) {
    std::string text = "{\"msgGUID\":\"Bench::Ping\",\"n\":1}";
    // The plain text has 31 characters and the pad field adds 9 around its filler. For 138,000 the
    // filler is 137,959 long and the text 137,999, one short of the request, which leaves room for
    // a terminating zero. A request of 32 is not above 41, so the text stays at 31. The test also
    // keeps the unsigned subtraction from wrapping.
    if (bytes > int64_t(text.size()) + 10)
        text.insert(text.size() - 1, ",\"pad\":\"" + std::string(size_t(bytes) - text.size() - 10, 'x') + "\"");
    return text;
}

// Args: QoS, payload bytes.
void BM_ClientRoundTrip(benchmark::State& state) {
    // Two separate connections, so each message crosses the broker once in each direction. The
    // latch and both buses are declared before the clients and so outlive them.
    KXMsgBus a("bench_ping", "127.0.0.1", broker().port());
    KXMsgBus b("bench_pong", "127.0.0.1", broker().port());
    Latch latch;
    PingClient pinger(&a, "pinger", "bench/pong", "", &latch);
    PingClient ponger(&b, "ponger", "bench/ping", "bench/pong", nullptr);
    if (a.connect() != 0 || b.connect() != 0) {
        state.SkipWithError("no broker");
        return;
    }
    KXMsgBusMessage msg(pingText(state.range(1)), int(state.range(0)), 0);
    std::vector<double> us;
    long n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pinger.publish("bench/ping", msg);
        // Waiting for the echo before the next publish keeps one message in flight, so the samples
        // are latencies and not queueing times.
        latch.waitFor(++n);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportPercentiles(state, us);
    a.disconnect();
    b.disconnect();
}
BENCHMARK(BM_ClientRoundTrip)->Args({0, 32})->Args({1, 32})->Args({2, 32})->Args({0, 138000})->Iterations(2000)->UseRealTime();

struct Bare {
    mosquitto* m = nullptr;
    Latch* latch = nullptr;
    std::string out;
    // A C callback, so it is static and finds its object through the pointer given to
    // mosquitto_new. A Bare must therefore stay at its address once started.
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* msg) {
        auto* b = static_cast<Bare*>(self);
        if (b->latch)
            b->latch->hit();
        else
            mosquitto_publish(mosq, nullptr, b->out.c_str(), msg->payloadlen, msg->payload, msg->qos, false);
    }
    bool start(const char* id, const char* in, Latch* l, const char* o) {
        latch = l;
        out = o;
        m = mosquitto_new(id, true, this);
        // Set before connecting, so the option is already in force when the socket is opened.
        mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m, &Bare::onMessage);
        if (mosquitto_connect(m, "127.0.0.1", broker().port(), 60) != MOSQ_ERR_SUCCESS)
            return false;
        // Returns without waiting for the broker to confirm. The loop thread started next handles
        // the network traffic, which is why the benchmark pauses before its first publish.
        mosquitto_subscribe(m, nullptr, in, 2);
        return mosquitto_loop_start(m) == MOSQ_ERR_SUCCESS;
    }
    ~Bare() {
        if (m) {
            // The disconnect makes the loop thread finish, so loop_stop can join it without force.
            // The client may be destroyed only after that, as the thread uses it.
            mosquitto_disconnect(m);
            mosquitto_loop_stop(m, false);
            mosquitto_destroy(m);
        }
    }
};

void BM_BareLibmosquittoRoundTrip(benchmark::State& state) {
    // libmosquitto requires this call before its other functions.
    mosquitto_lib_init();
    Latch latch;
    // Declared after the latch and so destroyed first: their loop threads have ended before the
    // latch goes away.
    Bare pinger, ponger;
    if (!pinger.start("bare_ping", "bare/pong", &latch, "") || !ponger.start("bare_pong", "bare/ping", nullptr, "bare/pong")) {
        state.SkipWithError("no broker");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // subscriptions settle
    std::string payload = pingText(state.range(1));
    std::vector<double> us;
    long n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // One byte more than the text sends the terminating zero too, which brings the small
        // payload to exactly 32 bytes and the large one to 138,000.
        mosquitto_publish(pinger.m, nullptr, "bare/ping", int(payload.size() + 1), payload.c_str(), int(state.range(0)), false);
        latch.waitFor(++n);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportPercentiles(state, us);
}
BENCHMARK(BM_BareLibmosquittoRoundTrip)->Args({0, 32})->Args({1, 32})->Args({2, 32})->Args({0, 138000})->Iterations(2000)->UseRealTime();

class EchoRequest : public KXMsgBase {
public:
    std::string getMsgGUID() const override { return "Bench::Echo"; }
    std::string getDefaultTopic() const override { return "kavex/benchecho/command/echo"; }
};

class EchoReply : public KXMsgReplyBase {
public:
    std::string getMsgGUID() const override { return "Bench::EchoReply"; }
};

class Echoer : public KXMsgBusClient {
public:
    using KXMsgBusClient::KXMsgBusClient;
    ~Echoer() override { detach(); }
    // Must equal the default topic of EchoRequest, otherwise the requests reach no one and
    // BM_Request gets no replies.
    void onConnect(int) override { subscribe("kavex/benchecho/command/echo", 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* msg, int) override {
        EchoRequest req;
        // The reply is made from the parsed request, so a message that does not parse is left
        // unanswered.
        if (req.deserialize(msg->getPayload())) {
            EchoReply rep;
            reply(&req, &rep);
        }
    }
};

class Asker : public KXMsgBusClient {
public:
    using KXMsgBusClient::KXMsgBusClient;
    ~Asker() override { detach(); }
    void onConnect(int) override {}
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    // Empty because the answer is handed back as the return value of request(), where the
    // benchmark picks it up.
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
};

void BM_Request(benchmark::State& state) {
    KXMsgBus a("bench_asker", "127.0.0.1", broker().port());
    KXMsgBus b("bench_echoer", "127.0.0.1", broker().port());
    Asker asker(&a, "asker");
    Echoer echoer(&b, "echoer");
    if (a.connect() != 0 || b.connect() != 0) {
        state.SkipWithError("no broker");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        EchoRequest req;
        auto t0 = Clock::now();
        // The returned message belongs to the caller, so the unique_ptr frees it. It may be null
        // when no reply came; that time is still recorded as a sample.
        std::unique_ptr<KXMsgBusMessage> r(asker.request(&req));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!r)
            state.SkipWithError("no reply");
    }
    reportPercentiles(state, us);
}
BENCHMARK(BM_Request)->Iterations(300)->UseRealTime();

// mosquitto_rr against the MQTT v5 responder it expects (answers on the
// response-topic property): includes a process start per request.
void BM_MosquittoRr(benchmark::State& state) {
    if (!kztest::haveProgram("mosquitto_rr")) {
        state.SkipWithError("mosquitto_rr missing");
        return;
    }
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new("bench_rr_responder", true, nullptr);
    // The response topic travels as a message property, which exists only from MQTT v5 on, so the
    // version is chosen before connecting.
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_v5_callback_set(
        m, [](mosquitto* mosq, void*, const mosquitto_message* msg, const mosquitto_property* props) {
            char* topic = nullptr;
            // The library hands out a copy of the property, which has to be freed here. A message
            // without a response topic yields null and gets no answer.
            if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &topic, false)) {
                mosquitto_publish_v5(mosq, nullptr, topic, msg->payloadlen, msg->payload, 1, false, nullptr);
                free(topic);
            }
        });
    if (mosquitto_connect_bind_v5(m, "127.0.0.1", broker().port(), 60, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
        state.SkipWithError("no broker");
        return;
    }
    mosquitto_subscribe_v5(m, nullptr, "bench/rr", 1, 0, nullptr);
    mosquitto_loop_start(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Runs the tool to completion, with its own limit of five seconds for the answer. The exit
        // code is not looked at, so a request that timed out still counts as a sample.
        kztest::runCommand({"mosquitto_rr", "-p", std::to_string(broker().port()), "-h", "127.0.0.1", "-t",
                            "bench/rr", "-e", "bench/rr/answer", "-m", "x", "-W", "5"});
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportPercentiles(state, us);
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
}
BENCHMARK(BM_MosquittoRr)->Iterations(50)->UseRealTime();

// A record with one field of each kind used here. The same field list appears in isSet, writeValue
// and readValue, so a new field has to be added to all three or it is lost in one direction.
struct Record : SerializableObj {
    explicit Record(std::string key = "item") : SerializableObj(std::move(key)) {}
    StringValueObj zemi{"zemi"};
    StringValueObj path{"path"};
    Int64ValueObj size{"size"};
    FloatingPtValueObj duration{"duration"};
    BoolValueObj favourite{"favourite"};
    IntArrayValueObj tags{"tags"};

    bool isSet() const override { return anyFieldSet({&zemi, &path, &size, &duration, &favourite, &tags}); }
    void writeValue(JsonItem* parent) const override {
        writeRecordFields(parent, getKey(), {&zemi, &path, &size, &duration, &favourite, &tags});
    }
    void readValue(const JsonItem* item) override {
        readRecordFields(item, {&zemi, &path, &size, &duration, &favourite, &tags});
    }
};

struct RecordArray : ArrayValueObj<Record> {
    using ArrayValueObj::ArrayValueObj;
    void writeValue(JsonItem* parent) const override { writeRecordArray(parent, getKey(), m_value); }
    void readValue(const JsonItem* item) override {
        // Marked as set only when the array was read, so a refused item does not make the field
        // count as present.
        if (readRecordArray(item, m_value, std::string("item")))
            m_set = true;
    }
};

class Document : public KXMsgBase {
public:
    std::string getMsgGUID() const override { return "Bench::Document"; }
    std::string getDefaultTopic() const override { return "kavex/bench/status/document"; }
    RecordArray items{"items"};

protected:
    // The pointers refer to members of this very object, so they are valid only as long as it
    // lives.
    std::vector<SerializableObj*> messageFields() override { return {&items}; }
};

const Document& document() {
    static Document doc = [] {
        Document d;
        std::vector<Record> rs;
        for (int i = 0; i < 10000; ++i) {
            Record r;
            r.zemi.setValue("zemi-" + std::to_string(i * 7919));
            r.path.setValue("/home/user/Videos/trip/clip_" + std::to_string(i) + ".mp4");
            // The shift binds tighter than the bar, giving 8,589,934,592 plus i, since i is below
            // 10,000 and its bits do not overlap. The cast is needed because the value does not
            // fit in 32 bits.
            r.size.setValue(int64_t(1) << 33 | i);
            // Quarter steps are exact in binary floating point: i = 2 gives 13.0 with no rounding.
            r.duration.setValue(12.5 + i * 0.25);
            r.favourite.setValue(i % 3 == 0);
            r.tags.setValue({i, i + 1, i + 2});
            rs.push_back(r);
        }
        d.items.setValue(rs);
        d.setSender("bench");
        return d;
    }();
    return doc;
}

void BM_Serialize(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = document().serialize();
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

void BM_Deserialize(benchmark::State& state) {
    std::string text = document().serialize();
    for (auto _ : state) {
        // A new document for each iteration, so reading starts from empty fields. Building and
        // destroying it is part of the measured time.
        Document d;
        if (!d.deserialize(text))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(text.size() * state.iterations()));
}
BENCHMARK(BM_Deserialize)->Unit(benchmark::kMillisecond);

void BM_CJsonPrint(benchmark::State& state) {
    // cJSON copies what it needs, so the tree stays valid after the temporary text is gone at the
    // end of this statement.
    cJSON* tree = cJSON_Parse(document().serialize().c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        char* text = cJSON_Print(tree);
        // The length is measured on cJSON's own indented output, so the rate refers to the bytes
        // it really produced.
        bytes += strlen(text);
        // No allocation hooks are set in this benchmark, so the text comes from malloc and plain
        // free matches it.
        free(text);
    }
    cJSON_Delete(tree);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_CJsonPrint)->Unit(benchmark::kMillisecond);

void BM_CJsonParse(benchmark::State& state) {
    std::string text = document().serialize();
    for (auto _ : state) {
        cJSON* tree = cJSON_Parse(text.c_str());
        benchmark::DoNotOptimize(tree);
        // Freeing the tree is timed together with parsing, just as the document's destruction is
        // in BM_Deserialize.
        cJSON_Delete(tree);
    }
    state.SetBytesProcessed(int64_t(text.size() * state.iterations()));
}
BENCHMARK(BM_CJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace
