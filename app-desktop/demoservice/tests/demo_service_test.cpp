#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/demoservice/demo_launcher.h"
#include "sdk-core/service/launch_channel.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

const char* kUser = "kavex-run";
const char* kPassword = "per-run-secret";
const char* kPipeWord = "KXProcessLaunchMechanismForkExecNamedPipe";

using kztest::waitChild;


bool exitedWith(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

class DemoServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0700), 0);
        kztest::useServiceFolders(m_dir, kUser, kPassword);
    }

    pid_t spawnService(const std::vector<std::string>& args) {
        std::vector<std::string> all = {DEMO_SERVICE_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, DEMO_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    // What an outside client sees on the service's presence topic.
    std::string presence() {
        return kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u",
                                   kUser, "-P", kPassword, "-t", "kavex/demo/status/presence", "-C", "1", "-W",
                                   "10"})
            .output;
    }

    // The service reports 1234 before it reaches the broker, and an earlier run may have
    // left "present":false retained: read the retained presence until it says present.
    std::string presentSoon() {
        std::string seen;
        for (int i = 0; i < 100; ++i) {
            seen = presence();
            if (seen.find("\"present\":true") != std::string::npos)
                break;
            usleep(50 * 1000);
        }
        return seen;
    }

    kztest::MosquittoBroker m_broker{kUser, kPassword};
    kztest::TempDir m_dir;
};

// The launcher's side of a whole run: a stranger on the socket is refused, the
// service reports 1234, is seen on the broker, stops on 63 and answers 0.
TEST_F(DemoServiceTest, LaunchHandshakeConnectAndStop) {
    kx::KXNamedPipeServer launcher;
    ASSERT_EQ(launcher.CreatePipe("KavexDemoService"), 0);
    EXPECT_EQ(launcher.path(), m_dir.path() + "/kavex/pipe/KavexDemoService");

    int stranger = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, launcher.path().c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(stranger, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    pid_t pid = spawnService({std::to_string(m_broker.port()), kPipeWord});
    ASSERT_GT(pid, 0);
    launcher.setExpectedPeer(pid);
    int32_t code = 0;
    ASSERT_EQ(launcher.GetClientResponse(&code, 10000), 0);
    EXPECT_EQ(code, 1234);
    EXPECT_EQ(launcher.refusedPeers(), 1);
    close(stranger);

    std::string seen = presentSoon();
    EXPECT_NE(seen.find("\"present\":true"), std::string::npos) << seen;

    ASSERT_EQ(launcher.SignalStop(), 0);
    int32_t reply = -1;
    EXPECT_EQ(launcher.GetClientResponse(&reply, 10000), 0);
    EXPECT_EQ(reply, 0);
    EXPECT_TRUE(exitedWith(waitChild(pid), 0));
    EXPECT_NE(presence().find("\"present\":false"), std::string::npos) << "orderly disconnect";
}

// Stops that do not come as the stop value: the quit topic, a launcher that
// goes away, and no launcher at all (started with the pipe word by hand).
// Each way the service ends cleanly and at once.
TEST_F(DemoServiceTest, OtherWaysToStop) {
    enum class Way { QuitTopic, LauncherGone, NoLauncher };
    for (Way way : {Way::QuitTopic, Way::LauncherGone, Way::NoLauncher}) {
        SCOPED_TRACE(static_cast<int>(way));
        kx::KXNamedPipeServer launcher;
        if (way != Way::NoLauncher) {
            ASSERT_EQ(launcher.CreatePipe("KavexDemoService"), 0);
        }
        pid_t pid = spawnService({std::to_string(m_broker.port()), kPipeWord});
        if (way != Way::NoLauncher) {
            launcher.setExpectedPeer(pid);
            int32_t code = 0;
            ASSERT_EQ(launcher.GetClientResponse(&code, 10000), 0);
            ASSERT_NE(presentSoon().find("\"present\":true"), std::string::npos);
        }
        if (way == Way::QuitTopic) {
            auto r = kztest::runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()),
                                         "-u", kUser, "-P", kPassword, "-t", "kavex/demo/command/quit", "-m", "{}"});
            ASSERT_EQ(r.exitCode, 0) << r.output;
        } else if (way == Way::LauncherGone) {
            launcher.closePipe();
        }
        EXPECT_TRUE(exitedWith(waitChild(pid), 0));
    }
}

// Without a launcher (plain start) the service runs until its quit topic.
TEST_F(DemoServiceTest, PlainStartRunsUntilQuit) {
    pid_t pid = spawnService({std::to_string(m_broker.port())});
    ASSERT_NE(presence().find("\"present\":true"), std::string::npos);
    auto r = kztest::runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u",
                                 kUser, "-P", kPassword, "-t", "kavex/demo/command/quit", "-m", "{}"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(exitedWith(waitChild(pid), 0));
}

// A service that cannot work says why and ends non-zero, without hanging.
TEST_F(DemoServiceTest, FailuresEndNonZero) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* password;
        int exitCode;
        const char* message;
    };
    const std::string noBroker = std::to_string(kztest::freeTcpPort());
    const std::string port = std::to_string(m_broker.port());
    const Case cases[] = {
        {"port not a number", {"abc"}, kPassword, 2, "is not a number in 1-65535"},
        {"port zero", {"0"}, kPassword, 2, "is not a number in 1-65535"},
        {"port too large", {"65536"}, kPassword, 2, "is not a number in 1-65535"},
        {"no broker there", {noBroker}, kPassword, 3, "can't connect to broker"},
        {"wrong credential", {port}, "pw-7c1e93", 3, "can't connect to broker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("KAVEX_BUS_PASSWORD", c.password, 1);
        std::vector<std::string> argv = {DEMO_SERVICE_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = kztest::runCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(c.password), std::string::npos) << "a credential must not be printed";
    }
}

// The stand-in launcher program that scripts/run.sh uses.
TEST_F(DemoServiceTest, LauncherProgramStartsAndStopsTheService) {
    DemoLauncher launcher;
    int32_t code = 0;
    ASSERT_EQ(launcher.start(DEMO_SERVICE_PROGRAM, "KavexDemoService", m_broker.port(), &code), 0);
    EXPECT_EQ(code, 1234);
    int32_t reply = -1;
    EXPECT_TRUE(exitedWith(launcher.stop(&reply), 0));
    EXPECT_EQ(reply, 0);
}

}  // namespace
