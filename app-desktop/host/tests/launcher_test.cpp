#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app-desktop/host/launcher.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace {

using kztest::ObservedMessage;

std::string text(const ObservedMessage& m) { return std::string(m.bytes.c_str()); }

class LauncherTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::installStub(m_programs.path(), {"KavexMediaService", "KavexIDService", "KavexExportWorker"});
        m_port = startBroker();
        ASSERT_GT(m_port, 0);
        m_bus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", m_port);
        m_launcher = std::make_unique<LauncherMsgBusClient>(m_bus.get());
        m_launcher->setChildPort(m_port);
        m_launcher->startWatchdog(100);
        m_observer = std::make_unique<kztest::MqttObserver>(m_port, std::vector<std::string>{"kavex/#", "log"},
                                                            hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(m_observer->ok());
        ASSERT_EQ(m_bus->connect(), 0);
    }
    void TearDown() override {
        m_launcher.reset();
        m_bus.reset();
        m_observer.reset();
        HostEnv::TearDown();
    }
    void request(const std::vector<std::string>& services) {
        KXMessageBus::Launcher::KXMsgLaunchServices req;
        req.setSender("test");
        req.setId("req-1");
        for (const auto& s : services) req.addService(s);
        ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kRequiredTopic, req.serialize()));
    }
    // Waits for a line of the launcher on "log" holding the text.
    bool waitForLog(const std::string& text, int timeoutMs = 5000) {
        auto logged = [&](const std::vector<ObservedMessage>& ms) {
            for (auto& m : ms)
                if (m.topic == "log" && std::string(m.bytes.c_str()).find(text) != std::string::npos) return true;
            return false;
        };
        return logged(m_observer->waitFor(logged, timeoutMs));
    }
    // Waits for a "present": true of the service since the last clear(); its quit topic is
    // subscribed by then.
    bool waitForPresence(const std::string& name, int timeoutMs = 10000) {
        const std::string topic = "kavex/" + name + "/status/presence";
        auto present = [&](const std::vector<ObservedMessage>& ms) {
            for (auto& m : ms)
                if (m.topic == topic && text(m).find("\"present\":true") != std::string::npos) return true;
            return false;
        };
        return present(m_observer->waitFor(present, timeoutMs));
    }
    std::vector<ObservedMessage> onTopic(const std::string& topic) {
        std::vector<ObservedMessage> out;
        for (auto& m : m_observer->messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // The launcher hands every state change to a recorder, and restarts after firstDelayMs.
    void recordStatesAndRestartAfter(int firstDelayMs) {
        m_launcher->setServiceStateHandler([this](const std::string& name, const std::string& state) {
            std::lock_guard<std::mutex> g(m_statesLock);
            m_states.push_back(name + " " + state);
        });
        LauncherRestartPolicy quick;
        quick.firstDelayMs = firstDelayMs;
        m_launcher->setRestartPolicy(quick);
    }
    // "name state" for each change so far.
    std::vector<std::string> states() {
        std::lock_guard<std::mutex> g(m_statesLock);
        return m_states;
    }
    int m_port = 0;
    std::mutex m_statesLock;
    std::vector<std::string> m_states;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<LauncherMsgBusClient> m_launcher;
    std::unique_ptr<kztest::MqttObserver> m_observer;
};

TEST_F(LauncherTest, StartsEachServiceOnceLeavesUnknownUnansweredAnswersMissingWithFailureAndQuitsOnAppQuit) {
    ObservedMessage ready;
    ASSERT_TRUE(m_observer->waitForTopic(LauncherMsgBusClient::kReadyTopic, &ready));
    {
        // A client that connects later still learns that the launcher is there.
        kztest::MqttObserver late(m_port, {LauncherMsgBusClient::kReadyTopic}, hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(late.waitForTopic(LauncherMsgBusClient::kReadyTopic, &ready));
        EXPECT_EQ(text(ready), "true");
        EXPECT_TRUE(ready.retain);
    }

    request({"media", "media", "nosuch", "transcoder"});
    auto all = m_observer->waitFor([&](const std::vector<ObservedMessage>& ms) {
        int n = 0;
        for (auto& m : ms) n += m.topic == "kavex/launcher/command/servicesResponse";
        return n == 3;
    }, 30000);
    std::vector<std::pair<std::string, int>> answers;
    for (auto& m : onTopic("kavex/launcher/command/servicesResponse")) {
        KXMessageBus::Launcher::KXMsgLaunchServicesResp resp;
        ASSERT_TRUE(resp.deserialize(m.bytes));
        EXPECT_EQ(resp.getId(), "req-1");
        answers.emplace_back(resp.getService(), resp.getReturnCode().getCode());
    }
    // The unknown name is neither started nor answered.
    std::vector<std::pair<std::string, int>> expected = {{"media", 0}, {"media", 0}, {"transcoder", -1}};
    EXPECT_EQ(answers, expected);
    std::vector<std::string> logs;
    for (auto& m : onTopic("log")) logs.push_back(text(m));
    auto has = [&](const std::string& s) {
        for (auto& l : logs)
            if (l.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("media was service requested to launch and it did"));
    EXPECT_TRUE(has("media was service requested to launch and it was already running"));

    // The service reached the broker on the port it was given, with the run's credential.
    ObservedMessage presence;
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", &presence, 10000));
    EXPECT_NE(text(presence).find("\"present\":true"), std::string::npos) << text(presence);
    EXPECT_EQ(countProcessesByImageName("KavexMediaService"), 1);
    int mediaPid = 0;
    ASSERT_TRUE(findProcessByImageName("KavexMediaService", &mediaPid));

    // The application quit: every requested service is told in name order, and then the
    // host connection's own quit topic.
    m_observer->clear();
    m_launcher->appQuit();
    ASSERT_TRUE(m_observer->waitForTopic("kavex/zmr/command/quit", nullptr, 10000));
    std::vector<std::string> told;
    // A service told to quit may already clear its own ready announcement: that is its answer, not the launcher's.
    const auto servicesOwn = [](const std::string& topic) {
        return topic != LauncherMsgBusClient::kReadyTopic && topic.size() > 14 &&
               topic.compare(topic.size() - 14, 14, "/command/ready") == 0;
    };
    for (auto& m : m_observer->messages())
        if (m.topic != "log" && m.topic.find("/status/") == std::string::npos && !servicesOwn(m.topic))
            told.push_back(m.topic + " " + text(m));
    EXPECT_EQ(told, (std::vector<std::string>{LauncherMsgBusClient::kReadyTopic + std::string(" false"),
                                              "kavex/media/command/quit media quit",
                                              "kavex/transcoder/command/quit transcoder quit",
                                              "kavex/zmr/command/quit Launcher quit"}));
    for (int i = 0; i < 500 && processIsAlive(mediaPid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(processIsAlive(mediaPid));
}

TEST_F(LauncherTest, DispatchedJobStartsAWorkerThatIsKilledWhenItLingersAfterItsQuit) {
    setenv("KAVEX_STUB_LINGER", "1", 1);
    struct Row {
        const char* component;
        const char* jobId;
        bool started;
    } rows[] = {{"exporter_worker", "../etc", false}, {"nosuch", "job1", false}, {"exporter_worker", "job-1", true}};
    for (const auto& r : rows) {
        KXMessageBus::Worker::KXMsgJobDispatched job;
        job.setComponent(r.component);
        job.setJobId(r.jobId);
        job.setJobPriority(100);
        ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kDispatchTopic, job.serialize()));
    }
    ASSERT_TRUE(m_observer->waitForTopic("kavex/exporter_worker_job-1/status/presence", nullptr, 10000));
    int worker = 0;
    ASSERT_TRUE(findProcessByImageName("KavexExportWorker", &worker));
    EXPECT_EQ(countProcessesByImageName("KavexExportWorker"), 1);
    EXPECT_EQ(m_launcher->watchdog()->jobCount(), 1u);

    ASSERT_TRUE(m_observer->publish("kavex/exporter_worker_job-1/command/quit", "quit"));
    for (int i = 0; i < 1000 && processIsAlive(worker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(processIsAlive(worker));
    for (int i = 0; i < 100 && m_launcher->watchdog()->jobCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_launcher->watchdog()->jobCount(), 0u);
}

// Without a watchdog the launcher still starts a dispatched job and notes its quit topic,
// but nobody is there to act on the job's end, so the topic is not subscribed.
class LauncherWithoutWatchdogTest : public hosttest::HostEnv {};

TEST_F(LauncherWithoutWatchdogTest, AJobsQuitTopicIsNotSubscribed) {
    hosttest::installStub(m_programs.path(), {"KavexExportWorker"});
    kztest::BrokerOptions options;
    options.user = hosttest::kUser;
    options.password = hosttest::kPassword;
    options.logSubscriptions = true;
    kztest::MosquittoBroker broker(options);
    KXMsgBus bus("zmr", "127.0.0.1", broker.port());
    LauncherMsgBusClient launcher(&bus);
    launcher.setChildPort(broker.port());
    kztest::MqttObserver observer(broker.port(), {"kavex/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_EQ(bus.connect(), 0);
    KXMessageBus::Worker::KXMsgJobDispatched job;
    job.setComponent("exporter_worker");
    job.setJobId("job-2");
    ASSERT_TRUE(observer.publish(LauncherMsgBusClient::kDispatchTopic, job.serialize()));
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter_worker_job-2/status/presence", nullptr, 10000));
    ASSERT_TRUE(observer.publish("kavex/exporter_worker_job-2/command/quit", "quit"));
    bus.disconnect();
    for (const auto& s : broker.subscriptions("zmr"))
        EXPECT_NE(s.filter, "kavex/exporter_worker_job-2/command/quit") << "subscribed without a watchdog";
    EXPECT_FALSE(broker.subscriptions("zmr").empty()) << "the launcher's own topics are in the log";
}

// A service that dies is reported, its retained ready state goes, and it is
// started again after its back-off, its state told on the way.
TEST_F(LauncherTest, ServiceThatDiesIsReportedClearedAndStartedAgain) {
    recordStatesAndRestartAfter(300);
    request({"media"});
    ObservedMessage presence;
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", &presence, 10000));
    std::vector<int> pids = listRunProcesses("KavexMediaService");
    ASSERT_EQ(pids.size(), 1u);
    // What the media service says once it is ready, kept by the broker for late pages.
    ASSERT_TRUE(m_observer->publish("kavex/media/command/ready", "true", 2, true));
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/command/ready"));

    m_observer->clear();
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
    auto cleared = [](const std::vector<ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.topic == "kavex/media/command/ready" && m.bytes.empty()) return true;
        return false;
    };
    ASSERT_TRUE(cleared(m_observer->waitFor(cleared, 10000))) << "the retained ready state stays";
    EXPECT_TRUE(waitForLog("service media ended: killed by signal 9"));
    EXPECT_TRUE(waitForLog("service media is started again in 300 ms"));
    ASSERT_TRUE(waitForLog("service media was started again", 20000));
    std::vector<int> now;
    ASSERT_TRUE(kztest::eventually([&] {
        now = listRunProcesses("KavexMediaService");
        return now.size() == 1;
    }, 10000)) << now.size();
    EXPECT_NE(now[0], pids[0]);
    // The new process is on the bus again, under the same name.
    EXPECT_TRUE(waitForPresence("media"));
    {
        // A page that looks later finds the state retained.
        kztest::MqttObserver late(m_port, {"kavex/launcher/status/service/media"}, hosttest::kUser, hosttest::kPassword);
        ObservedMessage state;
        ASSERT_TRUE(late.waitForTopic("kavex/launcher/status/service/media", &state));
        EXPECT_EQ(text(state), "{\"service\":\"media\",\"state\":\"running\"}");
        EXPECT_TRUE(state.retain);
    }
    EXPECT_EQ(states(), (std::vector<std::string>{"media running", "media restarting", "media running"}));
}

// Only the launcher's own quit ends a service as asked. One that quits on its
// quit topic, published by any client of the run, has died: it comes back, and
// the app's quit topic from a client is no quit of the app either.
TEST_F(LauncherTest, AServiceQuitByAnotherClientComesBackUntilTheAppQuits) {
    LauncherRestartPolicy quick;
    quick.firstDelayMs = 50;
    m_launcher->setRestartPolicy(quick);
    request({"media"});
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", nullptr, 10000));
    std::vector<int> before = listRunProcesses("KavexMediaService");
    ASSERT_EQ(before.size(), 1u);
    auto retainedState = [&] {
        kztest::MqttObserver late(m_port, {"kavex/launcher/status/service/media"}, hosttest::kUser, hosttest::kPassword);
        ObservedMessage state;
        return late.waitForTopic("kavex/launcher/status/service/media", &state) ? text(state) : std::string();
    };
    auto quitAndReturn = [&](int round) {
        SCOPED_TRACE(round);
        m_observer->clear();
        ASSERT_TRUE(m_observer->publish("kavex/media/command/quit", "media quit"));
        ASSERT_TRUE(waitForLog("service media ended: exit code 0", 10000));
        ASSERT_TRUE(waitForLog("service media was started again", 20000));
        // Said before the restart was scheduled, so it is here by now.
        EXPECT_TRUE(waitForLog("service media is started again in", 1));
        std::vector<int> now;
        ASSERT_TRUE(kztest::eventually([&] {
            now = listRunProcesses("KavexMediaService");
            return now.size() == 1 && now[0] != before[0];
        }, 10000));
        before = now;
        EXPECT_EQ(retainedState(), "{\"service\":\"media\",\"state\":\"running\"}");
        // Started is not yet listening: only one on the bus hears its quit.
        ASSERT_TRUE(waitForPresence("media"));
    };
    quitAndReturn(1);
    ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kAppQuitTopic, "quit"));
    quitAndReturn(2);

    m_observer->clear();
    m_launcher->appQuit();
    ASSERT_TRUE(waitForLog("service media ended as asked", 10000));
    EXPECT_TRUE(listRunProcesses("KavexMediaService").empty());
    EXPECT_EQ(m_launcher->serviceState("media"), "stopped");
    EXPECT_EQ(retainedState(), "{\"service\":\"media\",\"state\":\"stopped\"}");
}

// A broker started again keeps no retained message: the launcher says every
// service's state again once it is back.
TEST_F(LauncherTest, ServiceStatesAreSaidAgainAfterTheBrokerComesBack) {
    request({"media"});
    ASSERT_TRUE(m_observer->waitForTopic("kavex/launcher/status/service/media", nullptr, 10000));
    // Running is said at its launch; a service still connecting when the broker goes ends and restarts.
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", nullptr, 10000));
    m_observer.reset();
    m_broker.stop();
    ASSERT_EQ(startBroker(m_port), m_port);
    {
        kztest::MqttObserver watching(m_port, {"kavex/launcher/status/service/media"}, hosttest::kUser,
                                      hosttest::kPassword);
        ASSERT_TRUE(watching.waitForTopic("kavex/launcher/status/service/media", nullptr, 20000));
    }
    kztest::MqttObserver late(m_port, {"kavex/launcher/status/service/media"}, hosttest::kUser, hosttest::kPassword);
    ObservedMessage state;
    ASSERT_TRUE(late.waitForTopic("kavex/launcher/status/service/media", &state));
    EXPECT_EQ(text(state), "{\"service\":\"media\",\"state\":\"running\"}");
    EXPECT_TRUE(state.retain);
}

// A service that crashes at every start is started again with a growing
// back-off and given up at its fifth end: its state says so and an alert
// says which, with an action that starts it afresh.
TEST_F(LauncherTest, ServiceThatAlwaysExitsAtOnceIsGivenUpWithAnAlertThatRetries) {
    LauncherRestartPolicy quick;
    quick.firstDelayMs = 20;
    m_launcher->setRestartPolicy(quick);
    setenv("KAVEX_STUB_EXIT_AT_ONCE", "KavexMediaService", 1);
    request({"media"});
    ASSERT_TRUE(waitForLog("service media was given up after 5 ends", 30000));
    for (const char* line : {"started again in 20 ms", "started again in 40 ms", "started again in 80 ms",
                             "started again in 160 ms"})
        EXPECT_TRUE(waitForLog(std::string("service media is ") + line, 1)) << line;
    EXPECT_EQ(m_launcher->serviceState("media"), "stopped");
    auto alertOf = [](const std::vector<ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.topic == "kavex/alert/command/alertrequest" && text(m).find("G121") != std::string::npos) return true;
        return false;
    };
    std::vector<ObservedMessage> seen = m_observer->waitFor(alertOf, 10000);
    ASSERT_TRUE(alertOf(seen));
    KXMessageBus::KXMsgAlertNewRequest raised;
    for (auto& m : seen)
        if (m.topic == "kavex/alert/command/alertrequest" && text(m).find("G121") != std::string::npos)
            ASSERT_TRUE(raised.deserialize(text(m)));
    EXPECT_EQ(raised.alert().getAlertId(), "G121");
    EXPECT_EQ(raised.alert().getAlertParameters().getParameter("service"), "media");
    ASSERT_EQ(raised.alert().getCta().size(), 1u);
    EXPECT_EQ(raised.alert().getCta()[0].getReplyTopic(), LauncherMsgBusClient::kRetryTopic);
    EXPECT_EQ(raised.alert().getCta()[0].getContext(), "media");

    // The user fixed what made it crash and picks the alert's action.
    unsetenv("KAVEX_STUB_EXIT_AT_ONCE");
    m_observer->clear();
    KXMessageBus::KXMsgAlertCTAWithAlertId answer;
    answer.setAlertUUId(int64_t(raised.alert().getId()));
    answer.setContext("media");
    ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kRetryTopic, answer.serialize()));
    ASSERT_TRUE(waitForLog("media was asked to start again and it did", 20000));
    EXPECT_EQ(m_launcher->serviceState("media"), "running");
    EXPECT_EQ(listRunProcesses("KavexMediaService").size(), 1u);
    EXPECT_TRUE(m_observer->waitForTopic("kavex/alert/command/alertrequest", nullptr, 5000)) << "the alert is completed";
}

// The suite's own services, killed one after another: each is started again
// within its back-off, is back on the bus, and the ones with a question to
// ask answer it.
TEST_F(LauncherTest, EveryKilledServiceOfARunningSuiteComesBackAndAnswers) {
    const std::string build = kztest::buildFolder();
    if (build.empty()) GTEST_SKIP() << "no build folder: KZ_BUILD_DIR is not set and no CMakeCache.txt lies above this program";
    KXProcessExecutor::setProgramFolder(build + "/bin");
    LauncherRestartPolicy quick;
    quick.firstDelayMs = 200;
    m_launcher->setRestartPolicy(quick);
    const std::vector<std::string> services = {"identity", "alert",  "media",     "mediafolder", "exporter",
                                               "music",    "update", "analytics", "share",       "device"};
    request(services);
    auto presentAgain = [&](const std::string& name) {
        const std::string topic = "kavex/" + name + "/status/presence";
        auto present = [&](const std::vector<ObservedMessage>& ms) {
            for (auto& m : ms)
                if (m.topic == topic && text(m).find("\"present\":true") != std::string::npos) return true;
            return false;
        };
        return present(m_observer->waitFor(present, 30000));
    };
    // A question on the bus and its answer's topic.
    auto answers = [&](const std::string& question, const std::string& payload, const std::string& answer) {
        auto heard = [&](const std::vector<ObservedMessage>& ms) {
            for (auto& m : ms)
                if (m.topic == answer) return true;
            return false;
        };
        return kztest::eventually([&] {
            return m_observer->publish(question, payload) && heard(m_observer->waitFor(heard, 500));
        }, 20000);
    };
    for (const std::string& name : services)
        ASSERT_TRUE(waitForLog(name + " was service requested to launch and it did", 60000)) << name;
    for (const std::string& name : services) {
        SCOPED_TRACE(name);
        const std::string program = LauncherMsgBusClient::serviceExecutable(name);
        std::vector<int> pids;
        ASSERT_TRUE(kztest::eventually([&] {
            pids = listRunProcesses(program);
            return pids.size() == 1;
        }, 30000));
        m_observer->clear();
        ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
        ASSERT_TRUE(waitForLog("service " + name + " ended: killed by signal 9", 10000));
        ASSERT_TRUE(waitForLog("service " + name + " was started again", 30000));
        std::vector<int> now;
        ASSERT_TRUE(kztest::eventually([&] {
            now = listRunProcesses(program);
            return now.size() == 1 && now[0] != pids[0];
        }, 10000));
        EXPECT_TRUE(presentAgain(name));
        EXPECT_EQ(m_launcher->serviceState(name), "running");
    }
    KXMessageBus::KXMsgAlertListRequest alerts;
    EXPECT_TRUE(answers("kavex/alert/command/alertrequest", alerts.serialize(), "kavex/alert/command/alertresponse"));
    EXPECT_TRUE(answers("kavex/media/command/mediareq",
                        "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"r\",\"MediaFilter\":"
                        "{\"filterID\":\"all\"}}",
                        "kavex/media/command/mediainfo"));
}

// Every left-over process of a service program of this run is ended, not only
// the first: a second one would keep the service's files beside the new one.
TEST_F(LauncherTest, StartUpCleanUpEndsEveryLeftOverOfAProgram) {
    std::vector<std::unique_ptr<KXProcessExecutor>> leftOvers;
    for (int i = 0; i < 2; ++i) {
        leftOvers.push_back(std::make_unique<KXProcessExecutor>(
            "KavexMediaService", std::vector<std::string>{"KavexMediaService", std::to_string(m_port)}));
        leftOvers.back()->setLaunchMechanism(2);
        int code = 0;
        ASSERT_EQ(leftOvers.back()->launch(&code), 0);
    }
    const std::vector<int> pids = listRunProcesses("KavexMediaService");
    ASSERT_EQ(pids.size(), 2u);
    hosttest::qtApp();
    {
        KavexHostImpl::Options options;
        options.startMonitors = false;
        KavexHostImpl host(options);
        host.killServices();
    }
    for (int pid : pids) EXPECT_TRUE(kztest::eventually([&] { return !processIsAlive(pid); }, 5000)) << pid;
}

// The run's local cloud, started by the run and not by the launcher, is
// supervised as a service: a killed one comes back by its command, one that
// keeps ending is given up with the alert whose action starts it again, the
// state follows every step, and what the launcher started ends with it.
TEST_F(LauncherTest, TheRunsLocalCloudIsSupervisedAsAService) {
    recordStatesAndRestartAfter(20);
    kztest::TempDir dir;
    const std::string allowed = dir.file("may-start"), out = dir.file("cloud.out");
    ASSERT_TRUE(kztest::writeFile(allowed, ""));
    // Runs while the file is there, as a cloud that starts; ends at once without it.
    const std::vector<std::string> command = {"/bin/sh", "-c", "test -e \"$0\" || exit 1; echo started; exec sleep 300",
                                              allowed};
    pid_t first = -1;
    std::vector<char*> argv = {const_cast<char*>("/bin/sleep"), const_cast<char*>("300"), nullptr};
    ASSERT_EQ(posix_spawn(&first, "/bin/sleep", nullptr, nullptr, argv.data(), environ), 0);
    LauncherOutsideService cloud;
    ASSERT_TRUE(LauncherOutsideService::read(
        "cloud",
        "{\"pid\":" + std::to_string(first) + ",\"command\":[\"/bin/sh\",\"-c\",\"" +
            std::string("test -e \\\"$0\\\" || exit 1; echo started; exec sleep 300") + "\",\"" + allowed +
            "\"],\"stdout\":\"" + out + "\"}",
        &cloud));
    EXPECT_EQ(cloud.command, command);
    m_launcher->superviseStarted(cloud);
    EXPECT_EQ(m_launcher->serviceState("cloud"), "running");

    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    ASSERT_TRUE(waitForLog("service cloud ended: unknown status"));
    ASSERT_TRUE(waitForLog("service cloud was started again", 20000));
    ASSERT_TRUE(kztest::eventually([&] { return kztest::readFile(out) == "started\n"; }, 10000)) << "by its command";
    std::vector<int> pids = m_launcher->servicePids();
    ASSERT_EQ(pids.size(), 1u);

    // Now it cannot start: killed once more, it ends at each start and is given up.
    ASSERT_EQ(std::remove(allowed.c_str()), 0);
    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(waitForLog("service cloud was given up after 5 ends", 30000));
    EXPECT_EQ(m_launcher->serviceState("cloud"), "stopped");
    auto alertOf = [](const std::vector<ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.topic == "kavex/alert/command/alertrequest" && text(m).find("G121") != std::string::npos &&
                text(m).find("cloud") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(alertOf(m_observer->waitFor(alertOf, 10000)));

    // Start Again, once it can start.
    ASSERT_TRUE(kztest::writeFile(allowed, ""));
    KXMessageBus::KXMsgAlertCTAWithAlertId answer;
    answer.setContext("cloud");
    ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kRetryTopic, answer.serialize()));
    ASSERT_TRUE(waitForLog("cloud was asked to start again and it did", 20000));
    EXPECT_EQ(m_launcher->serviceState("cloud"), "running");
    pids = m_launcher->servicePids();
    ASSERT_EQ(pids.size(), 1u);
    const std::vector<std::string> seen = states();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"cloud running", "cloud restarting", "cloud running"}));
    EXPECT_EQ(seen.back(), "cloud running");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "cloud stopped"), seen.end());
    m_launcher.reset();
    EXPECT_FALSE(processIsAlive(pids[0])) << "the cloud the launcher started ends with it";
}

// A second run of the same user (another runtime folder) neither takes the first
// run's services for its own nor ends them at its start.
TEST_F(LauncherTest, AnotherRunsServicesAreNotOursToUseOrEnd) {
    request({"media"});
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", nullptr, 10000));
    std::vector<int> first = listRunProcesses("KavexMediaService");
    ASSERT_EQ(first.size(), 1u);

    kztest::TempDir otherRuntime;
    chmod(otherRuntime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", otherRuntime.path().c_str(), 1);
    hosttest::qtApp();
    {
        KavexHostImpl::Options options;
        options.startMonitors = false;
        KavexHostImpl second(options);
        second.killServices();
    }
    EXPECT_TRUE(processIsAlive(first[0])) << "the first run's service was ended";
    EXPECT_EQ(m_launcher->LaunchService(LauncherMsgBusClient::servicePath("media"), "media"), 0)
        << "this run starts its own";
    EXPECT_EQ(listRunProcesses("KavexMediaService").size(), 1u);
    EXPECT_TRUE(processIsAlive(first[0]));
    setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    EXPECT_EQ(listRunProcesses("KavexMediaService"), first);
}

}  // namespace
