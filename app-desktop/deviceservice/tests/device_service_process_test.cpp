// KavexDeviceService as a process on a broker that asks for the run's credentials.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "sdk-core/platform/no_replace_writer.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/testsupport.h"

// POSIX leaves the declaration of environ to the program. spawn() passes it on, so the service
// starts with this process's variables as they stand at that moment.
extern char** environ;

namespace {

const char* kUser = "kavex-run";
const char* kPassword = "per-run-secret";

// GoogleTest builds a new fixture for each test, so broker, folder and child are not shared
// between tests. m_pid holds a child that is still to be reaped, and -1 means there is none.
class DeviceServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir, kUser, kPassword);
    }
    void TearDown() override {
        // A test that stopped early at an ASSERT leaves the service running. SIGKILL needs no help
        // from the service, and waitpid clears the zombie while the broker still exists.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t spawn(const std::string& port) {
        // posix_spawn wants a null-terminated array of char* and does not write to the strings,
        // hence the casts. The port string outlives the call, so its pointer stays valid.
        std::vector<char*> argv = {const_cast<char*>(DEVICE_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, DEVICE_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    std::vector<std::string> client(const char* tool) {
        return {tool, "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u", kUser, "-P", kPassword};
    }
    // The retained presence's "present" as jq reads it from a mosquitto_sub capture.
    std::string present() {
        auto argv = client("mosquitto_sub");
        // Before the service has published anything, the client gives up after 5 seconds (-W). The
        // result is then not "true", and a caller that polls goes on.
        argv.insert(argv.end(), {"-t", "kavex/device/status/presence", "--retained-only", "-C", "1", "-W", "5"});
        const std::string capture = m_dir.file("presence.json");
        std::string payload = kztest::runCommand(argv).output;
        payload.erase(std::remove(payload.begin(), payload.end(), '\0'), payload.end());  // the text's own NUL
        kztest::writeFile(capture, payload);
        std::string out = kztest::runCommand({"jq", "-r", ".present", capture}).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\0')) out.pop_back();
        return out;
    }

    kztest::MosquittoBroker m_broker{kztest::BrokerOptions{kUser, kPassword, true}};
    kztest::TempDir m_dir;
    pid_t m_pid = -1;
};

TEST_F(DeviceServiceProcess, SubscribesItsTopicsAndQuitsCleanly) {
    m_pid = spawn(std::to_string(m_broker.port()));
    ASSERT_GT(m_pid, 0);
    ASSERT_TRUE(kztest::eventually([&] { return present() == "true"; }, 20000));

    std::vector<kztest::BrokerSubscription> expected;
    for (const std::string& topic : DeviceServiceMsgBusClient::Topics()) expected.push_back({topic, 2, false});
    // Since expected is built from Topics() itself, the comparison below would not notice a topic
    // added to or dropped from that list; this count does.
    ASSERT_EQ(expected.size(), 15u);
    std::vector<kztest::BrokerSubscription> own;
    ASSERT_TRUE(kztest::eventually([&] {
        // Without the clear, entries of earlier polls would pile up and reach the count too early.
        own.clear();
        for (const auto& s : m_broker.subscriptions("device"))
            // The connection's own quit topic, the analytics proxy's status topic and
            // the alert service's ready topic (for alerts of damaged files).
            if (s.filter != "kavex/device/command/quit" && s.filter != "kavex/analytics/status/status" &&
                s.filter != "kavex/alert/command/ready")
                own.push_back(s);
        // A surplus subscription also ends the wait, so it shows up in the comparison and not as a
        // time-out.
        return own.size() >= expected.size();
    }));
    // Vectors compare element by element, so the order must be that of Topics() too.
    EXPECT_EQ(own, expected);

    auto quit = client("mosquitto_pub");
    quit.insert(quit.end(), {"-q", "2", "-t", "kavex/device/command/quit", "-m", "quit"});
    ASSERT_EQ(kztest::runCommand(quit).exitCode, 0);
    const int status = kztest::waitChild(m_pid);
    // The child is reaped, and TearDown must not signal an id the system may have given to another
    // process.
    m_pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The broker still holds the retained presence after the service has gone.
    EXPECT_EQ(present(), "false");
}

// What a copy cut off by a killed service left in the offload folder (a hidden
// temporary file no program holds) is gone once the service has started again;
// the temporary file of a writer still at work stays.
TEST_F(DeviceServiceProcess, AStartRemovesTheTemporaryFilesOfCutOffCopies) {
    const std::string offload = m_dir.file("Offload"), day = offload + "/2024-05-01/Cam 1";
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", day}).exitCode, 0);
    KXUserSettings settings = newUserSettings();
    settings->SetValueForKey("OffloadDirectoryURI", offload);
    settings->Synchronize();
    const std::string left = day + "/.kavex-part-Xq3vB7aa";
    ASSERT_TRUE(kztest::writeFile(left, std::string(4096, 'x')));
    // This process keeps the writer open across the service's start, so its temporary file has a
    // holder, unlike the one above. It is the single file counted below.
    NoReplaceFileWriter live(day + "/KAVX0002.MP4");
    ASSERT_TRUE(live.open().ok());
    m_pid = spawn(std::to_string(m_broker.port()));
    ASSERT_GT(m_pid, 0);
    ASSERT_TRUE(kztest::eventually([&] { return present() == "true"; }, 20000));
    EXPECT_TRUE(kztest::eventually([&] { return access(left.c_str(), F_OK) != 0; }, 20000));
    EXPECT_EQ(kztest::runCommand({"sh", "-c", "ls -A '" + day + "' | grep -c '^.kavex-part-'"}).output, "1\n");
    EXPECT_TRUE(live.commit().ok());
}

TEST_F(DeviceServiceProcess, ABadPortOrNoBrokerEndsWithItsCode) {
    const struct {
        std::string port;
        int code;
    } cases[] = {{"abc", 2}, {std::to_string(kztest::freeTcpPort()), 3}};
    for (const auto& c : cases) {
        // The service ends by itself here and waitChild reaps it, so the id stays out of m_pid.
        // "abc" is no port at all; the free port is valid, but nothing listens on it.
        const pid_t pid = spawn(c.port);
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.port << " " << status;
    }
}

}  // namespace
