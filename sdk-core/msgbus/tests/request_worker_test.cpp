// Synchronous request/reply and the worker-job protocol, with real child
// processes as responder and worker.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

#include "bus_fixture.h"
#include "fake_worker.h"
#include "sdk-core/msgbus/response_handler.h"
#include "sdk-core/msgbus/worker_manager.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace bustest;
using namespace KXMessageBus;
using namespace KXMessageBus::Worker;

namespace {

class Requester : public KXMsgBusClient {
public:
    using KXMsgBusClient::KXMsgBusClient;
    ~Requester() override { detach(); }
    void onConnect(int) override {}
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
};

std::string askToken(Requester& r, const std::string& token, int waitMs) {
    EchoRequest req;
    req.token.setValue(token);
    req.setReplyTopic("kavex/elsewhere");  // replaced by the handler's topic
    std::unique_ptr<KXMsgBusMessage> raw(r.request(&req, waitMs));
    if (!raw)
        return "<null>";
    EchoReply rep;
    if (!rep.deserialize(raw->getPayload()))
        return "<bad reply>";
    return rep.token.getValue();
}

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.running()); }
    OwnBroker broker;
};

TEST_F(RequestTest, ReplyNumbersAndTopics) {
    KXMsgBus bus(uniqueId("rt"), "127.0.0.1", broker.port());
    KXMsgBusClientResponseHandler h1(&bus, "player");
    KXMsgBusClientResponseHandler h2(&bus, "player");
    std::string t1 = h1.getReplyTopic(), t2 = h2.getReplyTopic();
    const std::string prefix = "kavex/player/response/player_";
    ASSERT_EQ(0u, t1.rfind(prefix, 0));
    unsigned long long n1 = std::stoull(t1.substr(prefix.size())), n2 = std::stoull(t2.substr(prefix.size()));
    EXPECT_EQ(n1 + 1, n2);
}

TEST_F(RequestTest, AnsweredByAResponderProcess) {
    std::string responderId = uniqueId("responder");
    kztest::MqttObserver ready(broker.port(), {"kavex/" + responderId + "/status/ready"});
    pid_t pid = spawnRole("responder", {"KZ_BUS_ID=" + responderId, "KZ_BUS_PORT=" + std::to_string(broker.port())});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ready.waitForTopic("kavex/" + responderId + "/status/ready"));

    KXMsgBus bus(uniqueId("req"), "127.0.0.1", broker.port());
    Requester r(&bus, "asker");
    ASSERT_EQ(0, bus.connect());
    EXPECT_EQ("hello", askToken(r, "hello", 5000));

    // 8 threads x 200 requests at once: every caller gets its own answer.
    std::atomic<int> crossed{0}, missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string token = std::to_string(t) + ":" + std::to_string(i);
                std::string got = askToken(r, token, 5000);
                if (got == "<null>")
                    ++missing;
                else if (got != token)
                    ++crossed;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, crossed.load());
    EXPECT_EQ(0, missing.load());

    bus.publishQuitThisTopic();  // harmless for us; the responder is told below
    kztest::MqttObserver quit(broker.port(), {});
    ASSERT_TRUE(quit.publish("kavex/" + responderId + "/command/quit", "quit"));
    EXPECT_EQ(0, waitChild(pid));
    bus.disconnect();
}

TEST(Request, NoResponderGivesNullAfterTheWaitAndEachRequestListensOnItsOwnTopic) {
    kztest::BrokerOptions options;
    options.logSubscriptions = true;
    kztest::MosquittoBroker broker(options);
    const std::string id = uniqueId("lonely");
    KXMsgBus bus(id, "127.0.0.1", broker.port());
    Requester r(&bus, "lonely");
    ASSERT_EQ(0, bus.connect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("<null>", askToken(r, "x", 300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "null before the wait ended";
    EXPECT_EQ("<null>", askToken(r, "y", 50));
    // Each request subscribed a reply topic of its own before it went out, and
    // withdrew it when its wait was over.
    std::vector<kztest::BrokerSubscription> log;
    ASSERT_TRUE(eventually([&] {
        log.clear();
        for (const auto& s : broker.subscriptions(id))
            if (s.filter.rfind("kavex/lonely/response/", 0) == 0) log.push_back(s);
        return log.size() >= 4;
    })) << log.size();
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(0u, log[0].filter.rfind("kavex/lonely/response/lonely_", 0)) << log[0].filter;
    EXPECT_EQ((kztest::BrokerSubscription{log[0].filter, 2, false}), log[0]);
    EXPECT_EQ((kztest::BrokerSubscription{log[0].filter, 0, true}), log[1]);
    EXPECT_NE(log[0].filter, log[2].filter);
    EXPECT_EQ((kztest::BrokerSubscription{log[2].filter, 2, false}), log[2]);
    EXPECT_EQ((kztest::BrokerSubscription{log[2].filter, 0, true}), log[3]);

    Requester offline(nullptr, "offline");
    EchoRequest req;
    EXPECT_EQ(nullptr, offline.request(&req, 100));
    bus.disconnect();
}

// Child role: the reply counter and the job-id prefix this process starts with.
KZTEST_CHILD_ROLE(seeds) {
    const char* port = std::getenv("KZ_BUS_PORT");
    const char* out = std::getenv("KZ_SEEDS_OUT");
    if (!port || !out) return 1;
    KXMsgBus bus(uniqueId("seeds"), "127.0.0.1", std::atoi(port));
    KXMsgBusClientResponseHandler reply(&bus, "seeds");
    KXMsgBusClientWorkerManager manager(&bus, "seeds");
    if (bus.connect() != 0) return 2;
    const std::string job = manager.doWork("seedjob", "{}");
    bus.disconnect();
    return kztest::writeFile(out, reply.getReplyTopic() + " " + job.substr(0, job.rfind('_'))) ? 0 : 3;
}

// Two processes started together (in the same second) begin apart.
TEST(Request, ReplyCounterAndJobIdPrefixDifferBetweenProcesses) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    std::vector<int> pids;
    for (int i = 0; i < 2; ++i)
        pids.push_back(kztest::spawnChildRole(
            "seeds", {"KZ_BUS_PORT=" + std::to_string(broker.port()), "KZ_SEEDS_OUT=" + dir.file(std::to_string(i))}));
    std::vector<std::string> seen[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(pids[i], 0);
        const int status = kztest::waitChild(pids[i]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::istringstream in(kztest::readFile(dir.file(std::to_string(i))));
        for (std::string word; in >> word;) seen[i].push_back(word);
        ASSERT_EQ(2u, seen[i].size());
    }
    EXPECT_NE(seen[0][0], seen[1][0]) << "reply topics";
    EXPECT_NE(seen[0][1], seen[1][1]) << "job-id prefixes";
}

TEST_F(RequestTest, ReplyNeedsAReplyTopic) {
    KXMsgBus bus(uniqueId("noreply"), "127.0.0.1", broker.port());
    Requester r(&bus, "r");
    EchoRequest req;
    EchoReply rep;
    EXPECT_EQ(1, r.reply(&req, &rep));
    EXPECT_EQ(1, r.reply(nullptr, &rep));
}

struct JobLog : WorkerCallbackInterface {
    void onJobProgress(const std::string&, double n, double d) override {
        gcore::AutoLock lock(m);
        progress.push_back(n / d);
    }
    void onJobStatus(const std::string&, int s) override {
        gcore::AutoLock lock(m);
        statuses.push_back(s);
    }
    std::vector<int> statusList() {
        gcore::AutoLock lock(m);
        return statuses;
    }
    std::vector<double> progressList() {
        gcore::AutoLock lock(m);
        return progress;
    }
    bool waitFinal(int timeoutMs = 10000) {
        return eventually(
            [&] {
                auto s = statusList();
                return !s.empty() && isFinalJobStatus(s.back());
            },
            timeoutMs);
    }
    gcore::Mutex m;
    std::vector<int> statuses;
    std::vector<double> progress;
};

class WorkerJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.running());
        bus = std::make_unique<KXMsgBus>(uniqueId("host"), "127.0.0.1", broker.port());
        dispatcher = std::make_unique<FakeDispatcher>(bus.get(), broker.port());
        manager = std::make_unique<KXMsgBusClientWorkerManager>(bus.get(), "exporter");
        ASSERT_EQ(0, bus->connect());
    }
    void TearDown() override {
        if (bus)
            bus->disconnect();
        manager.reset();
        dispatcher.reset();
        bus.reset();
    }
    // Topics the broker still holds retained under the job.
    std::string retainedUnder(const std::string& jobId) {
        std::string base = std::string("kavex/") + kFakeComponent + "/" + jobId;
        kztest::MqttObserver obs(broker.port(), {base + "/#"});
        // Retained messages come before anything published after the subscription.
        obs.publish(base + "/zz_marker", "m", 2, false);
        obs.waitForTopic(base + "/zz_marker");
        std::string held;
        for (const auto& m : obs.messages())
            if (m.retain && !m.bytes.empty())
                held += m.topic + " ";
        return held;
    }

    kztest::MosquittoBroker broker;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<FakeDispatcher> dispatcher;
    std::unique_ptr<KXMsgBusClientWorkerManager> manager;
};

TEST_F(WorkerJobTest, FullJobReportsAndCleansUp) {
    JobLog log;
    std::string job = manager->doWork(kFakeComponent, "{\"steps\":3,\"stepMs\":5}", "doWork", 100);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(0, manager->addJobCallback(job, &log));
    ASSERT_TRUE(log.waitFinal());
    EXPECT_EQ((std::vector<int>{kJobInProgress, kJobSucceeded}), log.statusList());
    EXPECT_EQ((std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}), log.progressList());
    EXPECT_EQ((std::vector<int>{0}), dispatcher->waitWorkers());
    EXPECT_TRUE(eventually([&] { return retainedUnder(job).empty(); })) << retainedUnder(job);
    kztest::CommandResult cli = kztest::runCommand({"mosquitto_sub", "-p", std::to_string(broker.port()), "-h",
                                                    "127.0.0.1", "--retained-only", "-W", "1", "-F", "held=%t", "-t",
                                                    std::string("kavex/") + kFakeComponent + "/" + job + "/#"});
    EXPECT_EQ(std::string::npos, cli.output.find("held=")) << cli.output;
    EXPECT_EQ(-1, manager->pauseWork(job));  // over and forgotten
}

// The caller records the job and its callback under the new id before the job
// goes out; when nothing could be published the callback is forgotten again.
TEST_F(WorkerJobTest, DoWorkCanRecordTheJobAndItsCallbackBeforePublishing) {
    JobLog log;
    std::vector<std::string> hooked;
    const std::string job = manager->doWork(kFakeComponent, "{\"steps\":3,\"stepMs\":0}", "doWork", 50, &log,
                                            [&](const std::string& id) { hooked.push_back(id); });
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(std::vector<std::string>{job}, hooked);
    ASSERT_TRUE(log.waitFinal());
    EXPECT_EQ((std::vector<int>{kJobInProgress, kJobSucceeded}), log.statusList());
    EXPECT_EQ((std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}), log.progressList());
    EXPECT_EQ((std::vector<int>{0}), dispatcher->waitWorkers());

    KXMsgBus offline(uniqueId("offline"), "127.0.0.1", broker.port());
    KXMsgBusClientWorkerManager unsent(&offline, "unsent");
    hooked.clear();
    EXPECT_EQ("", unsent.doWork(kFakeComponent, "{}", "doWork", 50, &log,
                                [&](const std::string& id) { hooked.push_back(id); }));
    ASSERT_EQ(1u, hooked.size());
    EXPECT_EQ(-1, unsent.removeJob(hooked[0])) << "the callback of an unsent job stayed";
}

// The id is the manager's address and a counter started at the clock:
// seconds since 1970 in its high half, microseconds in its low half.
TEST_F(WorkerJobTest, JobIdIsTheManagersAddressAndAClockCounter) {
    dispatcher->hold();
    const uint64_t before = uint64_t(std::time(nullptr));
    KXMsgBusClientWorkerManager fresh(bus.get(), "fresh");
    const std::string id = fresh.doWork(kFakeComponent, "{}");
    ASSERT_FALSE(id.empty());
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(&fresh));
    EXPECT_EQ(std::string(address) + "_", id.substr(0, id.rfind('_') + 1));
    const uint64_t counter = std::stoull(id.substr(id.rfind('_') + 1));
    EXPECT_GE(counter >> 32, before);
    EXPECT_LE(counter >> 32, uint64_t(std::time(nullptr)));
    EXPECT_LT(counter & 0xffffffffULL, 1000000u);
}

// removeJob only stops the reports: the job stays known and what it left
// retained stays on the broker. A callback for an unknown job is recorded (0).
TEST_F(WorkerJobTest, RemoveJobForgetsOnlyTheCallback) {
    dispatcher->hold();
    JobLog log;
    const std::string job = manager->doWork(kFakeComponent, "{}");
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(0, manager->addJobCallback("0x1_1", &log));
    EXPECT_EQ(0, manager->addJobCallback(job, &log));
    EXPECT_EQ(0, manager->removeJob(job));
    EXPECT_EQ(-1, manager->removeJob(job)) << "a second remove finds no callback";
    EXPECT_EQ(0, manager->cancelWork(job)) << "the job is still known";
    const std::string base = std::string("kavex/") + kFakeComponent + "/" + job;
    EXPECT_TRUE(eventually([&] { return retainedUnder(job).find(base + "/command/cancel") != std::string::npos; }))
        << retainedUnder(job);
    EXPECT_NE(std::string::npos, retainedUnder(job).find(base + "/command/doWork")) << retainedUnder(job);
}

TEST_F(WorkerJobTest, JobIdsShareAPrefixAndCount) {
    dispatcher->hold();
    std::string a = manager->doWork(kFakeComponent, "{}"), b = manager->doWork(kFakeComponent, "{}");
    ASSERT_FALSE(a.empty());
    size_t us = a.rfind('_');
    ASSERT_EQ(0u, a.rfind("0x", 0));
    EXPECT_EQ(a.substr(0, us), b.substr(0, b.rfind('_')));
    EXPECT_EQ(std::stoull(a.substr(us + 1)) + 1, std::stoull(b.substr(b.rfind('_') + 1)));
    EXPECT_TRUE(isValidJobToken(a));
    EXPECT_EQ(-1, manager->pauseWork("0x1_1"));
    EXPECT_EQ(-1, manager->cancelWork(""));
    EXPECT_EQ(-1, manager->removeJob("nope"));
    EXPECT_EQ("", manager->doWork("bad/component", "{}"));
    KXMsgBus offline(uniqueId("offline"), "127.0.0.1", broker.port());
    KXMsgBusClientWorkerManager unsent(&offline, "unsent");
    EXPECT_EQ("", unsent.doWork(kFakeComponent, "{}"));  // nothing published: no job id
    EXPECT_EQ(0, manager->addJobCallback(a, nullptr));
    EXPECT_EQ(0, manager->removeJob(a));
    EXPECT_EQ(-1, manager->removeJob(b));
}

TEST_F(WorkerJobTest, CancelBeforeStartEndsCancelled) {
    JobLog log;
    dispatcher->hold();
    std::string job = manager->doWork(kFakeComponent, "{\"steps\":50,\"stepMs\":20}");
    ASSERT_FALSE(job.empty());
    manager->addJobCallback(job, &log);
    EXPECT_EQ(0, manager->cancelWork(job));
    ASSERT_TRUE(dispatcher->waitDispatched(1));
    dispatcher->release();
    ASSERT_TRUE(log.waitFinal());
    EXPECT_EQ(kJobCancelled, log.statusList().back());
    EXPECT_EQ((std::vector<int>{0}), dispatcher->waitWorkers());
    EXPECT_TRUE(eventually([&] { return retainedUnder(job).empty(); })) << retainedUnder(job);
}

TEST_F(WorkerJobTest, PauseAndResumeReachTheRunningWorker) {
    JobLog log;
    kztest::MqttObserver obs(broker.port(), {std::string("kavex/") + kFakeComponent + "/+/status/#"});
    std::string job = manager->doWork(kFakeComponent, "{\"steps\":400,\"stepMs\":5}");
    manager->addJobCallback(job, &log);
    ASSERT_TRUE(eventually([&] { return !log.progressList().empty(); }));
    std::string base = std::string("kavex/") + kFakeComponent + "/" + job + "/status/";
    EXPECT_EQ(0, manager->pauseWork(job));
    EXPECT_TRUE(obs.waitForTopic(base + "paused"));
    EXPECT_EQ(0, manager->resumeWork(job));
    EXPECT_TRUE(obs.waitForTopic(base + "resumed"));
    EXPECT_EQ(0, manager->cancelWork(job));
    ASSERT_TRUE(log.waitFinal());
    EXPECT_EQ(kJobCancelled, log.statusList().back());
    EXPECT_EQ((std::vector<int>{0}), dispatcher->waitWorkers());
}

TEST_F(WorkerJobTest, BadDoWorkFailsTheJobAndBadIdsAreRefused) {
    // A doWork that does not parse: status 3 (retained) and the worker quits.
    std::string job = "0xabc_7";
    kztest::MqttObserver obs(broker.port(), {std::string("kavex/") + kFakeComponent + "/" + job + "/status/#"});
    ASSERT_TRUE(obs.publish(std::string("kavex/") + kFakeComponent + "/" + job + "/command/doWork", "{not json",
                            2, true));
    pid_t pid = spawnRole("worker", {"KZ_JOB_ID=" + job, "KZ_BUS_PORT=" + std::to_string(broker.port())});
    kztest::ObservedMessage status;
    ASSERT_TRUE(obs.waitForTopic(std::string("kavex/") + kFakeComponent + "/" + job + "/status/jobStatus", &status));
    KXMsgJobStatus parsed;
    ASSERT_TRUE(parsed.deserialize(status.bytes));
    EXPECT_EQ(kJobFailed, parsed.getJobStatus());
    EXPECT_EQ(0, waitChild(pid));
    obs.publish(std::string("kavex/") + kFakeComponent + "/" + job + "/command/doWork", "", 2, true);
    obs.publish(std::string("kavex/") + kFakeComponent + "/" + job + "/status/jobStatus", "", 2, true);

    for (const char* bad : {"a/b", "a+b", "a#", ""}) {
        pid_t p = spawnRole("worker", {std::string("KZ_JOB_ID=") + bad, "KZ_BUS_PORT=" + std::to_string(broker.port())});
        EXPECT_EQ(2, waitChild(p)) << bad;
        Requester dummy(nullptr, "d");
        KXMsgBus local(uniqueId("w"), "127.0.0.1", broker.port());
        class W : public KXMsgBusClientWorker {
        public:
            using KXMsgBusClientWorker::KXMsgBusClientWorker;
            void cancelJob() override {}
            void doWork(const std::string&) override {}
        } w(&local, kFakeComponent, bad);
        EXPECT_FALSE(w.isJobIdValid()) << bad;
    }
}

}  // namespace
