// The host program as a user starts it: copied with the broker adapter, the
// test plug-in and stub services into a program folder, run headless.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app-desktop/host/launcher.h"
#include "host_fixture.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/launcher.h"
#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kztest::ObservedMessage;

const std::vector<std::string> kStubs = {
    "KavexIDService",    "KavexAlertService",  "KavexDeviceService",   "KavexAnalyticsService",
    "KavexUpdateService", "KavexMusicService", "KavexPushNotificationService", "KavexMediaService",
    "KavexMediaFolderService", "KavexShareService"};

struct Running {
    pid_t pid = -1;
    std::string log;
};

class HostProgramTest : public hosttest::HostEnv, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        for (const char* p : {HOST_PROGRAM, MSGBUS_PROGRAM, TEST_PLUGIN, BROKEN_PLUGIN})
            fs::copy_file(p, m_programs.file(fs::path(p).filename()), fs::copy_options::overwrite_existing);
        hosttest::installStub(m_programs.path(), kStubs);
        // The cache stays the user's: a fresh one would rebuild the media plug-in registry on every run.
        static const std::string cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME")
                                         : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, m_home.path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The connectivity probe stays on this machine (nobody listens there).
        setenv("KAVEX_API_HOST", "127.0.0.1", 1);
        setenv("KAVEX_API_PORT", std::to_string(kztest::freeTcpPort()).c_str(), 1);
        // The web view's media back end builds a private registry from an empty plug-in folder:
        // no scan of the machine's plug-ins on every run.
        setenv("GST_REGISTRY", m_home.file("gst-registry.bin").c_str(), 1);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", m_home.path().c_str(), 1);
        setenv("GST_PLUGIN_PATH_1_0", m_home.path().c_str(), 1);
        // No system bus: the power and sleep monitors take their no-op path.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_home.file("no-bus")).c_str(), 1);
        // This one ignores its quit topic; only its launch channel stops it.
        setenv("KAVEX_STUB_DEAF", "KavexMusicService", 1);
    }
    void TearDown() override {
        // A host that failed to end must not outlive its test, nor anything it started.
        for (pid_t p : m_started)
            if (waitpid(p, nullptr, WNOHANG) == 0) {
                ::kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        for (int p : runPids()) terminateProcessById(p, 500);
        HostEnv::TearDown();
    }
    Running start(const std::vector<std::string>& extra, const std::string& logName) {
        Running r;
        r.log = m_home.file(logName);
        std::vector<std::string> argv = {m_programs.file("KavexZuno")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, r.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        EXPECT_EQ(posix_spawn(&r.pid, cargs[0], &fa, nullptr, cargs.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        m_started.push_back(r.pid);
        return r;
    }
    int brokerPortOf(const Running& r) {
        std::regex re("broker on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 1500; ++i) {
            std::smatch m;
            std::string text = kztest::readFile(r.log);
            if (std::regex_search(text, m, re)) return std::stoi(m[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    static int waitExit(pid_t pid, int timeoutMs) {
        for (int i = 0; i < timeoutMs / 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Whether this run's broker still listens on the port: ss names the listeners' processes, and
    // the run's mosquitto reads its configuration from the run's runtime folder.
    bool portHeldByThisRun(int port) {
        const auto ss = kztest::runCommand({"ss", "-ltnpH", "sport = :" + std::to_string(port)});
        if (ss.output.find(":" + std::to_string(port)) == std::string::npos) return false;
        const std::regex pidField("pid=([0-9]+)");
        auto it = std::sregex_iterator(ss.output.begin(), ss.output.end(), pidField);
        // A listener whose process ss cannot name counts as this run's.
        if (it == std::sregex_iterator()) return true;
        for (; it != std::sregex_iterator(); ++it) {
            std::string cmdline = kztest::readFile("/proc/" + (*it)[1].str() + "/cmdline");
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            if (cmdline.find(m_runtime.path()) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<int> runPids() {
        std::vector<int> pids;
        for (const auto& n : kStubs)
            for (int p : listProcessesByImageName(n)) pids.push_back(p);
        for (int p : listProcessesByImageName("KavexMsgBus")) pids.push_back(p);
        return pids;
    }
    kztest::TempDir m_home;
    std::vector<pid_t> m_started;
};

std::vector<std::string> servicesOf(const ObservedMessage& m) {
    KXMessageBus::Launcher::KXMsgLaunchServices req;
    return req.deserialize(m.bytes) ? req.getServices() : std::vector<std::string>{};
}

TEST_P(HostProgramTest, StartsBrokerAndServicesShowsThePluginRefusesASecondStartAndLeavesNothingBehind) {
    const std::string ending = GetParam();
    Running host = start({"-start-plugin", "KavexTestPlugin"}, "host.log");
    int port = brokerPortOf(host);
    ASSERT_GT(port, 0) << kztest::readFile(host.log);

    kztest::MqttObserver observer(port, {"kavex/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    ObservedMessage first;
    ASSERT_TRUE(observer.waitForTopic(LauncherMsgBusClient::kRequiredTopic, &first, 20000));
    EXPECT_EQ(servicesOf(first), std::vector<std::string>{"identity"});
    // The identity service answers: the host stops waiting and asks for the rest.
    KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored stored;
    stored.setCredentialsStored(false);
    ASSERT_TRUE(observer.publish("kavex/identity/status/isCredentialsStored", stored.serialize()));
    // The host's identity proxy asks for its own service once the launcher is ready; that
    // request names only "identity" and may come before or after the host's own.
    const std::vector<std::string> everything{"identity", "alert", "device", "analytics", "update", "music",
                                              "pushnotification"};
    auto all = observer.waitFor([&](const std::vector<ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.topic == LauncherMsgBusClient::kRequiredTopic && servicesOf(m) == everything) return true;
        return false;
    }, 20000);
    std::vector<std::vector<std::string>> requests;
    for (auto& m : all)
        if (m.topic == LauncherMsgBusClient::kRequiredTopic) requests.push_back(servicesOf(m));
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back(), everything);
    for (size_t i = 1; i + 1 < requests.size(); ++i)
        EXPECT_EQ(requests[i], std::vector<std::string>{"identity"}) << "request " << i;

    ObservedMessage presence;
    ASSERT_TRUE(observer.waitForTopic("kavex/zmr/status/presence", &presence, 5000));
    EXPECT_NE(presence.bytes.find("\"present\":true"), std::string::npos);
    auto anon = kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", "kavex/#",
                                    "-C", "1", "-W", "2"});
    EXPECT_NE(anon.output.find("not authorised"), std::string::npos) << anon.output;
    auto ss = kztest::runCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)});
    EXPECT_NE(ss.output.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ss.output;
    EXPECT_EQ(ss.output.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << ss.output;

    // Every requested service that has a program is running; the plug-in page was shown.
    for (const char* program : {"KavexIDService", "KavexAlertService", "KavexMusicService"}) {
        for (int i = 0; i < 1000 && countProcessesByImageName(program) < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(countProcessesByImageName(program), 1) << program;
    }

    // An exporter's marker in the watched exports folder reaches the media service once it is ready.
    const std::string marker = m_home.path() + "/Kavex/exports/clip.zmrscfile";
    ASSERT_TRUE(kztest::writeFile(marker, "/videos/exported clip.mp4\n"));
    ASSERT_TRUE(observer.publish("kavex/media/command/ready", "true"));
    ObservedMessage added;
    ASSERT_TRUE(observer.waitForTopic("kavex/media/command/mediaadd", &added, 10000));
    EXPECT_NE(added.bytes.find("/videos/exported clip.mp4"), std::string::npos) << added.bytes;
    for (int i = 0; i < 500 && fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(marker));
    // Only the exports folder is watched: a marker beside it, in the app-data folder, stays
    // where it is, while one dropped after it into the exports folder is taken in.
    const std::string stray = m_home.path() + "/Kavex/stray.zmrscfile";
    ASSERT_TRUE(kztest::writeFile(stray, "/videos/stray clip.mp4\n"));
    const std::string later = m_home.path() + "/Kavex/exports/later.zmrscfile";
    ASSERT_TRUE(kztest::writeFile(later, "/videos/second clip.mp4\n"));
    auto mentions = [&](const char* path) {
        for (auto& m : observer.messages())
            if (m.topic == "kavex/media/command/mediaadd" && m.bytes.find(path) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(kztest::eventually([&] { return mentions("/videos/second clip.mp4") && !fs::exists(later); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(mentions("/videos/stray clip.mp4"));
    EXPECT_TRUE(fs::exists(stray));

    Running second = start({}, "second.log");
    EXPECT_EQ(waitExit(second.pid, 20000), 255) << kztest::readFile(second.log);

    std::vector<int> pids = runPids();
    EXPECT_GE(pids.size(), 8u);
    EXPECT_TRUE(portHeldByThisRun(port)) << "the run's broker is seen on its port";
    if (ending == "SIGTERM") ::kill(host.pid, SIGTERM);
    else ASSERT_TRUE(observer.publish("kavex/zmr/command/requestappquit", "quit"));
    EXPECT_EQ(waitExit(host.pid, 60000), 0) << kztest::readFile(host.log);

    for (const char* svc : {"identity", "alert", "device", "media", "share"}) {
        bool asked = false;
        for (auto& m : observer.messages())
            if (m.topic == std::string("kavex/") + svc + "/command/quit") asked = true;
        EXPECT_TRUE(asked) << svc;
    }
    for (int pid : pids) EXPECT_FALSE(processIsAlive(pid)) << pid;
    // The broker's socket is gone with it; on a busy machine another test's broker may take the
    // freed port at once, so the check asks only that no program of this run listens there.
    EXPECT_TRUE(kztest::eventually([&] { return !portHeldByThisRun(port); }, 3000));
    std::string log = kztest::readFile(host.log);
    EXPECT_NE(log.find("plugin error : "), std::string::npos);
    EXPECT_TRUE(kztest::pluginShown(log, "KavexTestPlugin"));
    EXPECT_EQ(log.find(hosttest::kPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ending, HostProgramTest, ::testing::Values("SIGTERM", "quit topic"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param[0] == 'S' ? "Sigterm" : "QuitTopic");
                         });

// A script whose last result fails ends the program with -1.
class HostScriptProgramTest : public HostProgramTest {};

TEST_F(HostScriptProgramTest, FailingTestScriptEndsTheProgramWithMinusOne) {
    const std::string script = m_home.file("script.js");
    kztest::writeFile(script,
                      "if (document.getElementById('t').textContent != 'Kavex test page') qkavexapp.pauseTest(true);\n"
                      "qkavexapp.testResult(false, 'unexpected', 'expected failure');\n"
                      "qkavexapp.quitApp();");
    unsetenv("KAVEX_STUB_DEAF");  // every service quits when asked: a quick shutdown
    Running host = start({"-start-plugin", "KavexTestPlugin", "-testscript", script, "-testinterval", "100"}, "host.log");
    // The identity service's answer ends the host's start-up wait at once.
    const int port = brokerPortOf(host);
    ASSERT_GT(port, 0) << kztest::readFile(host.log);
    kztest::MqttObserver observer(port, {"kavex/launcher/#"}, hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    ASSERT_TRUE(observer.waitForTopic(LauncherMsgBusClient::kRequiredTopic, nullptr, 20000));
    KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored stored;
    stored.setCredentialsStored(false);
    ASSERT_TRUE(observer.publish("kavex/identity/status/isCredentialsStored", stored.serialize()));
    EXPECT_EQ(waitExit(host.pid, 60000), 255) << kztest::readFile(host.log);
    EXPECT_NE(kztest::readFile(host.log).find("Test failed: expected failure"), std::string::npos);
}

// Without a test script too, a page's last failed test result ends the program with -1.
TEST_F(HostScriptProgramTest, AFailedResultWithoutATestScriptEndsTheProgramWithMinusOne) {
    unsetenv("KAVEX_STUB_DEAF");
    setenv("KAVEX_TEST_PLUGIN_SCRIPT",
           "setTimeout(function () { qkavexapp.testResult(false, '', 'from the page'); qkavexapp.quitApp(); }, 200);",
           1);
    Running host = start({"-start-plugin", "KavexTestPlugin"}, "host.log");
    unsetenv("KAVEX_TEST_PLUGIN_SCRIPT");
    const int port = brokerPortOf(host);
    ASSERT_GT(port, 0) << kztest::readFile(host.log);
    EXPECT_EQ(waitExit(host.pid, 60000), 255) << kztest::readFile(host.log);
    EXPECT_NE(kztest::readFile(host.log).find("Test failed: from the page"), std::string::npos);
}

// A runtime folder others can enter would put the lock and the sockets where they can reach
// them: the host does not start, and says where its log is.
TEST_F(HostScriptProgramTest, NoPrivateRuntimeFolderMeansNoStart) {
    kztest::TempDir shared;
    chmod(shared.path().c_str(), 0755);
    fs::create_directory(shared.file("kavex"));
    chmod(shared.file("kavex").c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
    Running host = start({"-start-plugin", "KavexTestPlugin"}, "host.log");
    EXPECT_EQ(waitExit(host.pid, 30000), 1) << kztest::readFile(host.log);
    const std::string said = kztest::readFile(host.log);
    EXPECT_NE(said.find("not private"), std::string::npos) << said;
    EXPECT_NE(said.find("KavexDesktopApp-"), std::string::npos) << "names its log file: " << said;
    EXPECT_EQ(kztest::runCommand({"ls", "-A", shared.file("kavex")}).output, "") << "nothing left in the shared folder";
}

// A broker that cannot start is tried once more; then the host gives up with exit code 1.
TEST_F(HostScriptProgramTest, BrokerThatCannotStartIsTriedTwiceThenTheHostEndsWithOne) {
    const std::string starts = m_home.file("broker-starts");
    fs::remove(m_programs.file("KavexMsgBus"));
    ASSERT_TRUE(kztest::writeFile(m_programs.file("KavexMsgBus"),
                                  "#!/bin/sh\necho started >> \"" + starts + "\"\nexit 1\n"));
    chmod(m_programs.file("KavexMsgBus").c_str(), 0755);
    Running host = start({"-start-plugin", "KavexTestPlugin"}, "host.log");
    EXPECT_EQ(waitExit(host.pid, 60000), 1) << kztest::readFile(host.log);
    EXPECT_EQ(kztest::readFile(starts), "started\nstarted\n");
    EXPECT_NE(kztest::readFile(host.log).find("the message broker could not be started"), std::string::npos);
}

// A million nested arrays or objects on every topic the host's bus clients
// listen to (its quit topics aside, which end it on any message): each payload
// is refused and the host goes on answering.
TEST_F(HostScriptProgramTest, DeeplyNestedPayloadsAreRefused) {
    unsetenv("KAVEX_STUB_DEAF");
    Running host = start({"-start-plugin", "KavexTestPlugin"}, "host.log");
    const int port = brokerPortOf(host);
    ASSERT_GT(port, 0) << kztest::readFile(host.log);
    kztest::MqttObserver observer(port, {"kavex/launcher/command/servicesResponse", LauncherMsgBusClient::kRequiredTopic},
                                  hosttest::kUser, hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    ASSERT_TRUE(observer.waitForTopic(LauncherMsgBusClient::kRequiredTopic, nullptr, 20000));
    std::string nested;
    for (int i = 0; i < 1000000; ++i) nested += "{\"a\":";
    const std::string payloads[] = {std::string(1000000, '['), nested};
    const char* topics[] = {
        // launcher, job dispatcher and the host's own client
        "kavex/launcher/command/servicesRequired", "kavex/launcher/command/ready", "kavex/launcher/command/other",
        "kavex/jobDispatcher/command/dispatch", "kavex/jobDispatcher/command/other",
        "kavex/identity/status/isCredentialsStored", "kavex/media/command/ready", "kavex/mediafolder/status/ready",
        "kavex/exporter/status/ready",
        // the identity, settings and analytics proxies built into the host
        "kavex/identity/status/authentication", "kavex/identity/status/socialLink", "kavex/identity/status/createUser",
        "kavex/system/status/internet", "kavex/settings/command/ready", "kavex/update/command/checkresponse",
        "kavex/device/event/firmwareUpdateProgress", "kavex/device/event/firmwareUpdateFinished",
        "kavex/update/command/fetchsettingsresponse", "kavex/analytics/status/status"};
    for (const char* topic : topics)
        for (const std::string& payload : payloads) ASSERT_TRUE(observer.publish(topic, payload)) << topic;

    KXMessageBus::Launcher::KXMsgLaunchServices req;
    req.setSender("test");
    req.setId("after-flood");
    req.addService("nosuch");
    ASSERT_TRUE(observer.publish(LauncherMsgBusClient::kRequiredTopic, req.serialize()));
    const auto got = observer.waitFor([](const std::vector<ObservedMessage>& ms) {
        for (const auto& m : ms)
            if (m.topic == "kavex/launcher/command/servicesResponse" && m.bytes.find("after-flood") != std::string::npos)
                return true;
        return false;
    }, 20000);
    bool answered = false;
    for (const auto& m : got) answered = answered || m.bytes.find("after-flood") != std::string::npos;
    EXPECT_TRUE(answered) << "the host still answers";
    EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << kztest::readFile(host.log);
    ::kill(host.pid, SIGTERM);
    EXPECT_EQ(waitExit(host.pid, 60000), 0) << kztest::readFile(host.log);
}

}  // namespace
