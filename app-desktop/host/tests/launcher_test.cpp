#include <signal.h>
#include <sys/stat.h>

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
    std::vector<ObservedMessage> onTopic(const std::string& topic) {
        std::vector<ObservedMessage> out;
        for (auto& m : m_observer->messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    int m_port = 0;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<LauncherMsgBusClient> m_launcher;
    std::unique_ptr<kztest::MqttObserver> m_observer;
};

TEST_F(LauncherTest, StartsEachServiceOnceAnswersUnknownAndMissingWithFailureAndQuitsOnAppQuit) {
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
        return n == 4;
    }, 30000);
    std::vector<std::pair<std::string, int>> answers;
    for (auto& m : onTopic("kavex/launcher/command/servicesResponse")) {
        KXMessageBus::Launcher::KXMsgLaunchServicesResp resp;
        ASSERT_TRUE(resp.deserialize(m.bytes));
        EXPECT_EQ(resp.getId(), "req-1");
        answers.emplace_back(resp.getService(), resp.getReturnCode().getCode());
    }
    std::vector<std::pair<std::string, int>> expected = {{"media", 0}, {"media", 0}, {"nosuch", -1}, {"transcoder", -1}};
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

    m_observer->clear();
    ASSERT_TRUE(m_observer->publish(LauncherMsgBusClient::kAppQuitTopic, "quit"));
    ASSERT_TRUE(m_observer->waitForTopic("kavex/transcoder/command/quit", nullptr, 10000));
    auto quits = onTopic("kavex/media/command/quit");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(text(quits[0]), "media quit");
    auto notReady = onTopic(LauncherMsgBusClient::kReadyTopic);
    ASSERT_FALSE(notReady.empty());
    EXPECT_EQ(text(notReady.back()), "false");
    EXPECT_TRUE(onTopic("kavex/nosuch/command/quit").empty());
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

// A service that dies is reported, its retained ready state goes, and it is
// started again after its back-off, its state told on the way.
TEST_F(LauncherTest, ServiceThatDiesIsReportedClearedAndStartedAgain) {
    std::vector<std::string> states;
    std::mutex statesLock;
    m_launcher->setServiceStateHandler([&](const std::string& name, const std::string& state) {
        std::lock_guard<std::mutex> g(statesLock);
        states.push_back(name + " " + state);
    });
    LauncherRestartPolicy quick;
    quick.firstDelayMs = 300;
    m_launcher->setRestartPolicy(quick);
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
    auto backOnTheBus = [](const std::vector<ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.topic == "kavex/media/status/presence" && text(m).find("\"present\":true") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(backOnTheBus(m_observer->waitFor(backOnTheBus, 10000)));
    {
        // A page that looks later finds the state retained.
        kztest::MqttObserver late(m_port, {"kavex/launcher/status/service/media"}, hosttest::kUser, hosttest::kPassword);
        ObservedMessage state;
        ASSERT_TRUE(late.waitForTopic("kavex/launcher/status/service/media", &state));
        EXPECT_EQ(text(state), "{\"service\":\"media\",\"state\":\"running\"}");
        EXPECT_TRUE(state.retain);
    }
    std::lock_guard<std::mutex> g(statesLock);
    EXPECT_EQ(states, (std::vector<std::string>{"media running", "media restarting", "media running"}));
}

// A service asked to quit on its quit topic ends as asked and stays ended.
TEST_F(LauncherTest, ServiceAskedToQuitIsNotStartedAgain) {
    LauncherRestartPolicy quick;
    quick.firstDelayMs = 50;
    m_launcher->setRestartPolicy(quick);
    request({"media"});
    ASSERT_TRUE(m_observer->waitForTopic("kavex/media/status/presence", nullptr, 10000));
    ASSERT_EQ(listRunProcesses("KavexMediaService").size(), 1u);
    ASSERT_TRUE(m_observer->publish("kavex/media/command/quit", "media quit"));
    ASSERT_TRUE(waitForLog("service media ended as asked", 10000));
    EXPECT_TRUE(listRunProcesses("KavexMediaService").empty());
    EXPECT_EQ(m_launcher->serviceState("media"), "running") << "nothing was scheduled";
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
    const char* build = std::getenv("KZ_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    KXProcessExecutor::setProgramFolder(std::string(build) + "/bin");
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
