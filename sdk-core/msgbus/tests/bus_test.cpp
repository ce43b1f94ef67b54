// The broker connection and bus clients against a real mosquitto broker.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cstring>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "bus_fixture.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace bustest;

// The next n stops of a network loop are refused as the library refuses one it
// does not run; the program's own definition stands in for the library's.
namespace {
std::atomic<int> g_refuseLoopStops{0};
std::atomic<int> g_loopStops{0};
}  // namespace
extern "C" int mosquitto_loop_stop(struct mosquitto* mosq, bool force) {
    using Stop = int (*)(struct mosquitto*, bool);
    static const Stop real = reinterpret_cast<Stop>(dlsym(RTLD_NEXT, "mosquitto_loop_stop"));
    ++g_loopStops;
    if (g_refuseLoopStops > 0) {
        --g_refuseLoopStops;
        return MOSQ_ERR_INVAL;
    }
    return real(mosq, force);
}

namespace {

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// The retained message on a topic as mosquitto_sub prints it: "<retain> <length> <hex>".
std::string retainedViaCli(int port, const std::string& topic) {
    kztest::CommandResult r = kztest::runCommand({"mosquitto_sub", "-p", std::to_string(port), "-h", "127.0.0.1",
                                                  "-C", "1", "-W", "3", "-F", "%r %l %x", "-t", topic});
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string expectedPresence(const std::string& id, bool present, bool error) {
    std::string json = "{\"component\":\"" + id + "\",\"present\":" + (present ? "true" : "false") +
                       ",\"error\":" + (error ? "true" : "false") + ",\"busy\":false}";
    return "1 " + std::to_string(json.size() + 1) + " " + hex(json) + "00";
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.running()); }
    kztest::MosquittoBroker broker;
};

TEST_F(BusTest, PresenceAfterConnectCrashAndDisconnect) {
    std::string id = uniqueId("presence");
    {
        KXMsgBus bus(id, "127.0.0.1", broker.port());
        ASSERT_EQ(0, bus.connect());
        EXPECT_TRUE(bus.isConnected());
        EXPECT_EQ(expectedPresence(id, true, false), retainedViaCli(broker.port(), KXMsgBus::presenceTopic(id)));
        EXPECT_EQ(0, bus.disconnect());
        EXPECT_FALSE(bus.isConnected());
        EXPECT_EQ(expectedPresence(id, false, false), retainedViaCli(broker.port(), KXMsgBus::presenceTopic(id)));
        // Connect again after a disconnect: a new network loop.
        ASSERT_EQ(0, bus.connect());
        EXPECT_EQ(expectedPresence(id, true, false), retainedViaCli(broker.port(), KXMsgBus::presenceTopic(id)));
    }  // destroying a connected connection says goodbye too
    EXPECT_EQ(expectedPresence(id, false, false), retainedViaCli(broker.port(), KXMsgBus::presenceTopic(id)));

    std::string child = uniqueId("child");
    kztest::MqttObserver obs(broker.port(), {KXMsgBus::presenceTopic(child)});
    ASSERT_TRUE(obs.ok());
    pid_t pid = spawnRole("presence_child", {"KZ_BUS_ID=" + child, "KZ_BUS_PORT=" + std::to_string(broker.port())});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(obs.waitForTopic(KXMsgBus::presenceTopic(child)));
    obs.clear();
    kill(pid, SIGKILL);
    waitChild(pid);
    ASSERT_TRUE(obs.waitForTopic(KXMsgBus::presenceTopic(child)));  // the will
    EXPECT_EQ(expectedPresence(child, false, true), retainedViaCli(broker.port(), KXMsgBus::presenceTopic(child)));
}

TEST_F(BusTest, ConnectFailuresAreReported) {
    int freePort = kztest::freeTcpPort();
    KXMsgBus nobody(uniqueId("nobody"), "127.0.0.1", freePort);
    EXPECT_EQ(1, nobody.connect());
    EXPECT_FALSE(nobody.isConnected());

    KXMsgBus badId("bad/id+#", "127.0.0.1", broker.port());
    EXPECT_EQ(1, badId.connect());
    EXPECT_EQ(1, badId.publish("a", KXMsgBusMessage("x")));
}

// A loop that will not stop fails the disconnect and stays marked running, so
// the destructor stops it.
TEST_F(BusTest, ADisconnectWhoseLoopWillNotStopFails) {
    LogCapture log;
    {
        KXMsgBus bus(uniqueId("stuck"), "127.0.0.1", broker.port());
        ASSERT_EQ(0, bus.connect());
        g_loopStops = 0;
        g_refuseLoopStops = 1;
        EXPECT_EQ(1, bus.disconnect());
        EXPECT_TRUE(log.contains("KXMsgBusPrivate::disconnect() error mosquitto_loop_stop returns 3"));
        EXPECT_EQ(1, g_loopStops);
    }
    EXPECT_EQ(2, g_loopStops) << "the destructor stops the loop still marked running";
}

// A client whose connect handling takes its time, as a service's start-up work does
// (opening and building its database on a busy disk).
class SlowConnectClient : public RecordingClient {
public:
    SlowConnectClient(KXMsgBus* bus, int workMs) : RecordingClient(bus, "slow"), m_workMs(workMs) {}
    void onConnect(int rc) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_workMs));
        RecordingClient::onConnect(rc);
    }

private:
    int m_workMs;
};

TEST_F(BusTest, TheConnectLimitCountsOnlyTheBrokersSilence) {
    // The broker answers at once; the clients' own connect work outlasts the limit.
    KXMsgBus bus(uniqueId("slowstart"), "127.0.0.1", broker.port());
    bus.setTimeouts(1500, 2000);
    SlowConnectClient slow(&bus, 2500);
    ASSERT_EQ(0, bus.connect());
    EXPECT_TRUE(bus.isConnected());
    EXPECT_EQ(1, slow.connects());  // its connect handling ran before connect() returned
    bus.disconnect();

    // A listener that takes the TCP connection and never answers it.
    const int port = kztest::freeTcpPort();
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(silent, 4));
    KXMsgBus mute(uniqueId("mute"), "127.0.0.1", port);
    mute.setTimeouts(1500, 2000);
    EXPECT_EQ(1, mute.connect());
    EXPECT_FALSE(mute.isConnected());
    ::close(silent);
}

TEST(BusAuth, PasswordProtectedBroker) {
    kztest::MosquittoBroker broker("kzuser", "s3cret-pass");
    ASSERT_TRUE(broker.running());
    unsetenv("KAVEX_BUS_USER");
    unsetenv("KAVEX_BUS_PASSWORD");
    {
        KXMsgBus bus(uniqueId("anon"), "127.0.0.1", broker.port());
        RecordingClient client(&bus, "anon_client");
        EXPECT_EQ(1, bus.connect());
        EXPECT_FALSE(bus.isConnected());
        EXPECT_EQ(0, client.connects());  // refused: no connect handling ran
        KXMsgBus wrong(uniqueId("wrong"), "127.0.0.1", broker.port(), "kzuser", "nope");
        EXPECT_EQ(1, wrong.connect());
    }
    setenv("KAVEX_BUS_USER", "kzuser", 1);
    setenv("KAVEX_BUS_PASSWORD", "s3cret-pass", 1);
    {
        KXMsgBus bus(uniqueId("envcred"), "127.0.0.1", broker.port());
        RecordingClient client(&bus, "env_client");
        EXPECT_EQ(0, bus.connect());
        EXPECT_EQ(1, client.connects());
        bus.disconnect();
    }
    unsetenv("KAVEX_BUS_USER");
    unsetenv("KAVEX_BUS_PASSWORD");
    KXMsgBus explicitCreds(uniqueId("explicit"), "127.0.0.1", broker.port(), "kzuser", "s3cret-pass");
    EXPECT_EQ(0, explicitCreds.connect());
    explicitCreds.disconnect();
}

TEST_F(BusTest, QuitTopicEndsRunloopWithClientsStopped) {
    std::string id = uniqueId("svc");
    KXMsgBus bus(id, "127.0.0.1", broker.port());
    RecordingClient a(&bus, "a", {"kavex/" + id + "/command/#"});
    RecordingClient b(&bus, "b", {"kavex/other/#"});
    ASSERT_EQ(0, bus.connect());
    std::atomic<bool> returned{false};
    std::thread loop([&] {
        bus.runloop();
        returned = true;
    });
    kztest::CommandResult r = kztest::runCommand({"mosquitto_pub", "-p", std::to_string(broker.port()), "-h",
                                                  "127.0.0.1", "-t", bus.getQuitTopic(), "-m", "x"});
    ASSERT_EQ(0, r.exitCode) << r.output;
    EXPECT_TRUE(eventually([&] { return returned.load(); }, 3000));
    loop.join();
    EXPECT_FALSE(a.isAlive());
    EXPECT_FALSE(b.isAlive());

    // The request stays set: the next runloop returns at once.
    EXPECT_EQ(0, bus.runloop());
    bus.stopRunloop();
    EXPECT_EQ(0, bus.runloop());  // cleared by the previous one
    bus.disconnect();
}

// A quit topic whose buffer cannot be had is logged, never thrown: the
// connection is made without one, and the quit is not sent.
TEST(BusMemory, AQuitTopicThatCannotBeMadeIsLogged) {
    const std::string id(900, 'q');
    const std::string text = "Error NULL calloc() quit_topic, len (922) mClientId(" + id + ") continuing..";
    LogCapture log;
    kztest::failingAllocationsOfSize = id.size() + 22;
    KXMsgBus bus(id, "127.0.0.1", 1);
    const std::string quitTopic = bus.getQuitTopic();
    const bool constructorLogged = log.contains("KXMsgBusPrivate::KXMsgBusPrivate: " + text);
    const int rc = bus.publishQuitThisTopic();
    kztest::failingAllocationsOfSize = 0;
    EXPECT_TRUE(quitTopic.empty());
    EXPECT_TRUE(constructorLogged);
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(log.contains("KXMsgBusPrivate::publishQuitTopic: " + text));
    EXPECT_FALSE(log.contains("mosquitto_publish error")) << "nothing was sent";
}

TEST_F(BusTest, PayloadsSubscriptionsAndRetainedClearing) {
    std::string id = uniqueId("pay");
    kztest::MqttObserver obs(broker.port(), {"kavex/pay/#"});
    ASSERT_TRUE(obs.ok());
    KXMsgBus bus(id, "127.0.0.1", broker.port());
    RecordingClient twice(&bus, "twice", {"kavex/pay/+/x", "kavex/pay/#"});
    RecordingClient early(&bus, "early");
    // Subscribed before the connection exists: sent once it is up.
    EXPECT_EQ(0, early.subscribe("kavex/pay/early", 2));
    EXPECT_EQ(0, early.subscribe("kavex/pay/early", 2));  // same topic and qos: nothing more
    ASSERT_EQ(0, bus.connect());

    ASSERT_TRUE(obs.publish("kavex/pay/early", std::string("e\0", 2)));
    ASSERT_TRUE(early.waitForTopic("kavex/pay/early"));

    ASSERT_EQ(0, twice.publish("kavex/pay/a/x", KXMsgBusMessage("abc")));
    kztest::ObservedMessage seen;
    ASSERT_TRUE(obs.waitForTopic("kavex/pay/a/x", &seen));
    EXPECT_EQ(std::string("abc\0", 4), seen.bytes);
    EXPECT_EQ(2, seen.qos);
    auto got = twice.waitForCount(3);
    int copies = 0;
    for (const Received& r : got)
        if (r.topic == "kavex/pay/a/x") {
            ++copies;
            EXPECT_EQ(std::string("abc\0", 4), r.payload);
        }
    EXPECT_EQ(2, copies);  // two matching filters, two deliveries

    ASSERT_EQ(0, bus.publish("kavex/pay/keep", KXMsgBusMessage("kept", 2, 1)));
    EXPECT_EQ(0, bus.clearRetainedTopic("kavex/pay/keep"));
    obs.waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        for (const auto& m : ms)
            if (m.topic == "kavex/pay/keep" && m.bytes.empty())
                return true;
        return false;
    });
    kztest::CommandResult r =
        kztest::runCommand({"mosquitto_sub", "-p", std::to_string(broker.port()), "-h", "127.0.0.1",
                            "--retained-only", "-W", "1", "-F", "payload=%p", "-t", "kavex/pay/keep"});
    EXPECT_EQ(std::string::npos, r.output.find("payload=")) << r.output;
    bus.disconnect();
}

TEST_F(BusTest, SharedFilterSurvivesOneClientsUnsubscribe) {
    KXMsgBus bus(uniqueId("shared"), "127.0.0.1", broker.port());
    RecordingClient a(&bus, "a", {"kavex/shared/t"});
    RecordingClient b(&bus, "b", {"kavex/shared/t"});
    ASSERT_EQ(0, bus.connect());
    EXPECT_EQ(0, a.unsubscribe("kavex/shared/t"));
    EXPECT_EQ(0, a.unsubscribe("kavex/shared/none"));
    a.detach();
    ASSERT_EQ(0, b.publish("kavex/shared/t", KXMsgBusMessage("1")));
    EXPECT_TRUE(b.waitForTopic("kavex/shared/t"));
    EXPECT_TRUE(a.received().empty());
    bus.disconnect();
}

TEST_F(BusTest, UrgentMessagesOvertakeQueuedOnes) {
    KXMsgBus bus(uniqueId("urgent"), "127.0.0.1", broker.port());
    RecordingClient c(&bus, "c", {"kavex/urgent/#"});
    ASSERT_EQ(0, bus.connect());
    c.hold();
    ASSERT_EQ(0, bus.publish("kavex/urgent/first", KXMsgBusMessage("{}")));
    c.waitHeld();
    struct Case {
        const char* topic;
        const char* payload;
    } normal[] = {
        {"kavex/urgent/n0", "{}"},
        {"kavex/urgent/n1", "{\"priority\":2}"},
        {"kavex/urgent/n2", "{\"priority\":\"1\"}"},
        {"kavex/urgent/n3", "{\"priority\":4294967297}"},
        {"kavex/urgent/n4", "{\"other\":{\"priority\":1}}"},
        {"kavex/urgent/n5", "not json"},
        {"kavex/urgent/n6", "{\"priority\":2,\"PRIORITY\":1}"},
        {"kavex/urgent/n7", "[{\"priority\":1}]"},
        {"kavex/urgent/n8", "{}"},
        {"kavex/urgent/n9", "{}"},
    };
    for (const Case& n : normal)
        ASSERT_EQ(0, bus.publish(n.topic, KXMsgBusMessage(n.payload)));
    ASSERT_EQ(0, bus.publish("kavex/urgent/u", KXMsgBusMessage("{\"Priority\":1}")));
    // Released only once all eleven wait in the client's queues.
    ASSERT_TRUE(eventually([&] { return c.pendingEvents() == 11; })) << c.pendingEvents();
    c.release();
    auto got = c.waitForCount(12);
    ASSERT_EQ(12u, got.size());
    EXPECT_EQ("kavex/urgent/first", got[0].topic);
    EXPECT_EQ("kavex/urgent/u", got[1].topic);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(normal[i].topic, got[i + 2].topic);
    bus.disconnect();
}

// The urgent check walks only the top level: values before "priority" are
// stepped over whatever they hold, and only the first such member counts.
TEST(UrgentCheck, TopLevelPriorityOnly) {
    const struct {
        const char* payload;
        bool urgent;
    } cases[] = {
        {"{\"priority\":1}", true},
        {" \n{ \"PRIORITY\" :\t1.5 , \"x\": 2}", true},
        {"{\"msgGUID\":\"a\\\"}\",\"id\":\"{[\",\"n\":-2.5e3,\"t\":true,\"priority\":1}", true},
        {"{\"other\":{\"priority\":1,\"a\":[1,{\"b\":\"]\"}]},\"priority\":1}", true},
        {"{\"prio\\u0072ity\":1}", true},
        {"{\"text\":\"\\\"priority\\\":1\"}", false},
        {"{\"priority\":0.98}", false},
        {"{\"priority\":1,\"priority\":2}", true},
        {"{\"priority\":null}", false},
        {"{\"priority\":[1]}", false},
        {"{\"a\":{\"priority\":1}", false},
        {"{\"a\" 1,\"priority\":1}", false},
        {"{\"a\":\"unterminated,\"priority\":1}", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.urgent, isUrgentPayload(c.payload, static_cast<int>(std::strlen(c.payload)))) << c.payload;
    // Bytes after a NUL are not part of the text.
    const char cut[] = "{\"a\":1}\0{\"priority\":1}";
    EXPECT_FALSE(isUrgentPayload(cut, static_cast<int>(sizeof cut - 1)));
}

TEST_F(BusTest, ClientsResubscribeAfterBrokerRestart) {
    KXMsgBus bus(uniqueId("restart"), "127.0.0.1", broker.port());
    RecordingClient c(&bus, "c", {"kavex/restart/a"});
    RecordingClient late(&bus, "late");
    ASSERT_EQ(0, bus.connect());
    EXPECT_EQ(0, late.subscribe("kavex/restart/b", 2));  // made outside onConnect
    broker.stop();
    ASSERT_TRUE(eventually([&] { return !bus.isConnected(); }));
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(eventually([&] { return bus.isConnected(); }, 10000));
    EXPECT_TRUE(eventually([&] { return c.connects() == 2; }));
    EXPECT_EQ(1, c.disconnects());
    kztest::MqttObserver obs(broker.port(), {});
    // The resubscription may still be on its way when the connection is up: publish until one arrives.
    const auto arrives = [&](RecordingClient& client, const char* topic) {
        return eventually([&] { return obs.publish(topic, "1") && client.waitForTopic(topic, 100); }, 10000);
    };
    EXPECT_TRUE(arrives(c, "kavex/restart/a"));
    EXPECT_TRUE(arrives(late, "kavex/restart/b"));
    bus.disconnect();
}

// Bytes the broker has sent to the process that it has not read yet.
size_t unreadBytes(pid_t pid, int brokerPort) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* e = readdir(dir)) {
            char target[64] = {};
            const std::string link = fds + "/" + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strlen(target) - 9));
        }
        closedir(dir);
    }
    size_t unread = 0;
    std::istringstream table(kztest::readFile("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (inodes.count(inode) && remote.size() > 5 &&
            std::stoi(remote.substr(remote.size() - 4), nullptr, 16) == brokerPort)
            unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return unread;
}

// A process held still while the broker goes away still reads the qos 2
// messages waiting in its socket, without their release. The next connection's
// broker numbers its messages from 1 again: each must arrive as itself, not as
// a message of the lost connection that had the same number.
TEST(BusReconnect, QosTwoMessagesOfTheNewConnectionArriveAsThemselves) {
    kztest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running());
    const std::string id = uniqueId("relay");
    const std::string in = "kavex/" + id + "/in", out = "kavex/" + id + "/out";
    const std::string subscribed("subscribed", 11);
    auto relayed = [&](kztest::MqttObserver& obs, size_t n) {
        return obs.waitFor([&](const std::vector<kztest::ObservedMessage>& ms) { return ms.size() >= n; }, 20000);
    };
    pid_t child = spawnRole("relay", {"KZ_BUS_ID=" + id, "KZ_BUS_PORT=" + std::to_string(broker.port())});
    ASSERT_GT(child, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    {
        kztest::MqttObserver obs(broker.port(), {out});
        ASSERT_TRUE(obs.ok());
        ASSERT_TRUE(obs.waitForTopic(out, nullptr, 20000));
        // Whole before the messages go: a network thread still running would read some.
        ASSERT_TRUE(kztest::holdChild(child));
        size_t sent = 0;
        for (int i = 1; i <= 5; ++i) {
            const std::string payload = "stale-" + std::to_string(i);
            ASSERT_TRUE(obs.publish(in, payload, 2));
            sent += 2 + 2 + in.size() + 2 + payload.size();  // PUBLISH header, topic, id, payload
        }
        ASSERT_TRUE(eventually([&] { return unreadBytes(child, broker.port()) >= sent; }, 10000));
    }
    broker.stop();
    ASSERT_TRUE(broker.restart());
    kztest::MqttObserver obs(broker.port(), {out});
    ASSERT_TRUE(obs.ok());
    kill(child, SIGCONT);
    auto said = relayed(obs, 1);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(subscribed, said[0].bytes);
    obs.clear();
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(obs.publish(in, "fresh-" + std::to_string(i), 2));
    said = relayed(obs, 5);
    std::vector<std::string> got;
    for (const auto& m : said)
        got.push_back(m.bytes);
    EXPECT_EQ((std::vector<std::string>{"fresh-1", "fresh-2", "fresh-3", "fresh-4", "fresh-5"}), got);
}

TEST_F(BusTest, DestroyingTheConnectionStopsItsClients) {
    auto bus = std::make_unique<KXMsgBus>(uniqueId("gone"), "127.0.0.1", broker.port());
    RecordingClient c(bus.get(), "c", {"kavex/gone/#"});
    ASSERT_EQ(0, bus->connect());
    EXPECT_TRUE(c.isAlive());
    bus.reset();
    EXPECT_FALSE(c.isAlive());
    EXPECT_EQ(nullptr, c.getBus());
    EXPECT_EQ(1, c.publish("kavex/gone/x", KXMsgBusMessage("x")));
    EXPECT_EQ(1, c.subscribe("kavex/gone/y"));
}

TEST_F(BusTest, AttachRunsConnectHandlingWhenAlreadyUp) {
    KXMsgBus bus(uniqueId("attach"), "127.0.0.1", broker.port());
    ASSERT_EQ(0, bus.connect());
    RecordingClient late(&bus, "late", {"kavex/attach/x"});
    EXPECT_EQ(0, late.connects());
    late.attach(nullptr, "");
    EXPECT_EQ(1, late.connects());
    late.attach(nullptr, "");
    EXPECT_EQ(1, late.connects());
    ASSERT_EQ(0, bus.publish("kavex/attach/x", KXMsgBusMessage("1")));
    EXPECT_TRUE(late.waitForTopic("kavex/attach/x"));
    bus.disconnect();
}

TEST_F(BusTest, PublishLogsNoPayload) {
    kztest::TempDir dir;
    std::string logPath = dir.file("bus.log");
    gcore::initGlobalLoggerWithMasks(16, 0, gcore::kLogCategory, gcore::kLogToFile, logPath.c_str());
    {
        KXMsgBus bus(uniqueId("secret"), "127.0.0.1", broker.port());
        RecordingClient c(&bus, "c");
        ASSERT_EQ(0, bus.connect());
        ASSERT_EQ(0, c.publish("kavex/identity/command/login",
                               KXMsgBusMessage("{\"user\":\"u\",\"password\":\"SENTINEL-pw-8431\"}")));
        bus.disconnect();
    }
    gcore::reconfigureGlobalLogger(0, 0, 0, 0, nullptr);
    std::string log = kztest::readFile(logPath);
    EXPECT_NE(std::string::npos, log.find("Publishing topic: kavex/identity/command/login\nMessage: 43 bytes\n"));
    EXPECT_EQ(std::string::npos, log.find("SENTINEL-pw-8431"));
}

// A filter the connection refuses stays in the client's list: the caller had
// the failure, and asking again sends nothing.
TEST_F(BusTest, ARefusedSubscriptionStaysListed) {
    KXMsgBus bus(uniqueId("refused"), "127.0.0.1", broker.port());
    RecordingClient c(&bus, "c");
    ASSERT_EQ(0, bus.connect());
    EXPECT_EQ(1, c.subscribe("kavex/refused/#/x"));
    EXPECT_EQ(0, c.subscribe("kavex/refused/#/x"));
    bus.disconnect();
}

// Larger than the connection takes: neither sent nor handed to a client, with
// topic and size logged; a message of the limit itself passes.
TEST_F(BusTest, MessagesOverTheSizeLimitAreRefusedBeforeAnyClientReadsThem) {
    KXMsgBus bus(uniqueId("limit"), "127.0.0.1", broker.port());
    bus.setMessageSizeLimit(1000);
    RecordingClient c(&bus, "c", {"kavex/limit/#"});
    ASSERT_EQ(0, bus.connect());
    kztest::MqttObserver obs(broker.port(), {});
    LogCapture log;
    ASSERT_TRUE(obs.publish("kavex/limit/big", std::string(1001, 'x')));
    ASSERT_TRUE(obs.publish("kavex/limit/fits", std::string(1000, 'y')));
    ASSERT_TRUE(c.waitForTopic("kavex/limit/fits"));
    ASSERT_EQ(1u, c.received().size());
    EXPECT_TRUE(log.contains("kavex/limit/big refused: 1001 bytes"));
    EXPECT_EQ(1, bus.publish("kavex/limit/out", KXMsgBusMessage(std::string(1000, 'z'))))
        << "1001 bytes with the text's NUL";
    EXPECT_TRUE(log.contains("kavex/limit/out refused: 1001 bytes"));
    bus.disconnect();
}

// A run loop whose broker is gone for good ends by itself; one whose broker
// comes back in time keeps running.
TEST_F(BusTest, RunloopEndsWhenTheBrokerStaysGone) {
    KXMsgBus bus(uniqueId("lost"), "127.0.0.1", broker.port());
    bus.setLossLimit(8000);
    ASSERT_EQ(0, bus.connect());
    std::atomic<bool> ended{false};
    std::thread loop([&] {
        bus.runloop();
        ended = true;
    });
    broker.stop();
    ASSERT_TRUE(eventually([&] { return !bus.isConnected(); }));
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(eventually([&] { return bus.isConnected(); }, 10000));
    EXPECT_FALSE(ended) << "the broker came back within the limit";
    LogCapture log;
    bus.setLossLimit(1000);
    broker.stop();
    EXPECT_TRUE(eventually([&] { return ended.load(); }, 15000));
    if (!ended) bus.stopRunloop();
    loop.join();
    EXPECT_TRUE(log.contains("ending the run loop"));
    EXPECT_FALSE(log.contains("quitting because condition signalled")) << "no stop was asked for";
}

}  // namespace
