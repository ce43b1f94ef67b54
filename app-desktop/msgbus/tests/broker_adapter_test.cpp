/*
 * Checks the broker adapter against a real mosquitto, both as the built program run in a child
 * process and as a BrokerAdapter inside the test. The fixture first puts a private runtime folder
 * and the credential into the environment, and spawned programs inherit both. The tests then judge
 * by what can be seen from outside: listening sockets, client exit codes, folder contents and
 * process states.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app-desktop/msgbus/broker_adapter.h"
#include "sdk-core/service/launch_channel.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

const char* kUser = "kavex-run";
const char* kPassword = "s3cret-run-pass";

// The state letter follows the last ')', because a command name may itself hold one: in "42 (a) b)
// S 1" close + 2 is the 'S'. A zombie counts as dead, since an orphaned broker may wait a moment
// to be reaped.
bool processAlive(pid_t pid) {
    std::string stat = kztest::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") != 0;
}

// Returns the raw wait status, not an exit code. The -1 of a timeout fails WIFEXITED, so a hung
// child cannot pass for a clean exit.
int waitChild(pid_t pid, int timeoutMs) {
    for (int i = 0; i < timeoutMs / 10; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

kztest::CommandResult subscribeOnce(int port, bool withCredential) {
    std::vector<std::string> argv = {"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port),
                                     "-t", "kavex/none", "-C", "1", "-W", "1"};
    if (withCredential) argv.insert(argv.end(), {"-u", kUser, "-P", kPassword});
    return kztest::runCommand(argv);
}

class BrokerAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(m_runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        setenv("KAVEX_BUS_USER", kUser, 1);
        setenv("KAVEX_BUS_PASSWORD", kPassword, 1);
    }
    kztest::TempDir m_runtime;
};

TEST_F(BrokerAdapterTest, AdapterReportsPortOnLoopbackRefusesAnonymousAndStopsOnStopValue) {
    kx::KXNamedPipeServer channel;
    // The channel must exist before the spawn, under the name the program connects with.
    ASSERT_EQ(channel.CreatePipe("KavexMsgBus"), 0);
    int wanted = kztest::freeTcpPort();
    std::string portText = std::to_string(wanted);
    const char* argv[] = {MSGBUS_PROGRAM, "-p", portText.c_str(), "-l",
                          "KXProcessLaunchMechanismForkExecNamedPipe", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, MSGBUS_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The pid is known only after the spawn, so the peer is set here, before the first read.
    channel.setExpectedPeer(pid);
    int32_t port = 0;
    ASSERT_EQ(channel.GetClientResponse(&port, 15000), 0);
    EXPECT_EQ(port, wanted);

    // The broker refuses messages past the size the bus framework takes.
    std::string conf;
    for (const auto& e : std::filesystem::directory_iterator(m_runtime.file("kavex")))
        if (e.path().filename().string().rfind("broker-", 0) == 0) conf = kztest::readFile(e.path() / "mosquitto.conf");
    // The leading line break ties the match to a whole line; it is there because the listener line
    // comes first.
    EXPECT_NE(conf.find("\nmessage_size_limit 268435455\n"), std::string::npos) << conf;

    auto ss = kztest::runCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)});
    EXPECT_NE(ss.output.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ss.output;
    EXPECT_EQ(ss.output.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << ss.output;
    // Catches IPv6 listeners, which ss prints as [::]:port.
    EXPECT_EQ(ss.output.find("]:" + std::to_string(port)), std::string::npos) << ss.output;

    // -W 1 times out (exit 27) after a good connect; a refused login fails at once with another code.
    auto good = subscribeOnce(port, true);
    auto anon = subscribeOnce(port, false);
    EXPECT_EQ(good.exitCode, 27) << good.output;
    EXPECT_NE(anon.exitCode, 27) << anon.output;
    EXPECT_NE(anon.output.find("not authorised"), std::string::npos) << anon.output;

    // The stop value wakes the program's waiting thread, which raises SIGUSR1 to end the main
    // loop; the 0 is sent only after the broker has been stopped.
    ASSERT_EQ(channel.SignalStop(), 0);
    int32_t reply = -1;
    EXPECT_EQ(channel.GetClientResponse(&reply, 10000), 0);
    EXPECT_EQ(reply, 0);
    int status = waitChild(pid, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(msgbus::loopbackPortAccepts(port));
}

TEST_F(BrokerAdapterTest, TakenPortFallsBackToAFreeOneAndStopRemovesTheBroker) {
    kztest::MosquittoBroker other;
    ASSERT_TRUE(other.running());
    msgbus::BrokerCredential cred;
    ASSERT_TRUE(msgbus::BrokerCredential::fromEnvironment(&cred));
    msgbus::BrokerAdapter adapter;
    msgbus::BrokerOptions options;
    // A connect to this port succeeds, so pickLoopbackPort skips it and binds port 0 to get a free
    // one.
    options.requestedPort = other.port();
    options.workFolder = m_runtime.path();
    ASSERT_EQ(adapter.start(cred, options), 0);
    EXPECT_NE(adapter.port(), other.port());
    EXPECT_TRUE(msgbus::loopbackPortAccepts(adapter.port()));
    std::string folder = adapter.configFolder();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The password file holds a hash, never the clear text.
    std::string passwd = kztest::readFile(folder + "/passwd");
    EXPECT_EQ(passwd.find(kPassword), std::string::npos);
    EXPECT_EQ(passwd.rfind(std::string(kUser) + ":$", 0), 0u) << passwd;

    // Both are read before stop(), which resets them to -1 and 0.
    pid_t brokerPid = adapter.brokerPid();
    int port = adapter.port();
    adapter.stop();
    EXPECT_FALSE(processAlive(brokerPid));
    EXPECT_FALSE(msgbus::loopbackPortAccepts(port));
    EXPECT_NE(stat(folder.c_str(), &st), 0);
}

// However the adapter ends, its mosquitto ends too; the folder it leaves is
// cleared by the next start.
TEST_F(BrokerAdapterTest, KilledAdapterTakesItsBrokerAlongAndTheNextStartClearsItsFolder) {
    const std::string port = std::to_string(kztest::freeTcpPort());
    // Without the launch word the program reports no port, so the test has to watch the folder and
    // the port instead.
    const char* argv[] = {MSGBUS_PROGRAM, "-p", port.c_str(), "-l", nullptr};
    pid_t adapter = -1;
    ASSERT_EQ(posix_spawn(&adapter, MSGBUS_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string runtime = kx::launchRuntimeFolder();
    std::string folder, owner;
    ASSERT_TRUE(kztest::eventually([&] {
        for (const auto& e : std::filesystem::directory_iterator(runtime))
            if (e.path().filename().string().rfind("broker-", 0) == 0) folder = e.path().string();
        owner = folder.empty() ? std::string() : kztest::readFile(folder + "/owner");
        // Two line breaks mean both owner lines are complete. The file is written before mosquitto
        // accepts, so the port is checked as well.
        return std::count(owner.begin(), owner.end(), '\n') == 2 && msgbus::loopbackPortAccepts(std::stoi(port));
    }, 15000)) << owner;
    // The second line is the broker's: "100 555\n101 560\n" gives 101, as stoi stops at the space.
    const pid_t broker = std::stoi(owner.substr(owner.find('\n') + 1));
    ASSERT_TRUE(processAlive(broker));

    // SIGKILL lets no destructor run, so only the parent-death signal set before exec can end the
    // broker.
    ASSERT_EQ(::kill(adapter, SIGKILL), 0);
    // Reaps the adapter, so its pid no longer names a process when the next start checks the owner
    // file.
    waitChild(adapter, 10000);
    EXPECT_TRUE(kztest::eventually([&] { return !processAlive(broker); }, 10000)) << "mosquitto outlived its adapter";
    EXPECT_TRUE(std::filesystem::exists(folder));

    msgbus::BrokerCredential cred;
    ASSERT_TRUE(msgbus::BrokerCredential::fromEnvironment(&cred));
    msgbus::BrokerAdapter next;
    // With no workFolder set, this start uses the same runtime folder as the killed program and so
    // finds what it left.
    ASSERT_EQ(next.start(cred), 0);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the dead run's folder stays";
    EXPECT_TRUE(std::filesystem::exists(next.configFolder())) << "its own folder is kept";
}

TEST_F(BrokerAdapterTest, MissingOrUnusableCredentialIsRefused) {
    // A null pointer stands for an unset variable, which setenv could not express.
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{nullptr, "x"}, {"u", nullptr}, {"", "x"}, {"a:b", "x"}, {"u", "line\nbreak"}};
    for (const auto& c : cases) {
        c.user ? setenv("KAVEX_BUS_USER", c.user, 1) : unsetenv("KAVEX_BUS_USER");
        c.password ? setenv("KAVEX_BUS_PASSWORD", c.password, 1) : unsetenv("KAVEX_BUS_PASSWORD");
        msgbus::BrokerCredential cred;
        EXPECT_FALSE(msgbus::BrokerCredential::fromEnvironment(&cred)) << (c.user ? c.user : "(null)");
        msgbus::BrokerAdapter adapter;
        // After a missing variable cred is still empty, otherwise it holds the unusable values;
        // start() refuses both before it makes a folder.
        EXPECT_EQ(adapter.start(cred), -1);
    }
    unsetenv("KAVEX_BUS_USER");
    auto r = kztest::runCommand({MSGBUS_PROGRAM, "-p", "4776"});
    EXPECT_NE(r.exitCode, 0);
}

}  // namespace
