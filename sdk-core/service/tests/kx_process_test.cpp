/*
 * Checks KXProcess first through its two static argument parsers, with tables of inputs, and then
 * through whole runs inside the test process. For the runs, LoopService blocks in doWork until
 * doStop sets its flag, while the test plays the launcher at the other end of the channel. The
 * fixture prepares the runtime folder and the environment before any run, and run() returns only
 * after the service has been told to stop or has refused to work.
 */
#include "sdk-core/service/kx_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk-core/service/launch_channel.h"
#include "testsupport/testsupport.h"

namespace {

const char* kPipeWord = "KXProcessLaunchMechanismForkExecNamedPipe";
const char* kForkWord = "KXProcessLaunchMechanismForkExec";

TEST(KXProcessArguments, MechanismWordsAndArgumentList) {
    struct Case {
        const char* env;
        std::vector<std::string> argv;
        int mechanism;
        std::vector<std::string> kept;
    };
    // Mechanism words are removed from the list wherever they stand, and the last one wins: pipe
    // then fork gives 1. An argument also beats the environment, so fork there and pipe here gives
    // 2. With no known word in either place the result is 1.
    const Case cases[] = {
        {nullptr, {"KavexMediaService", "4776"}, 1, {"KavexMediaService", "4776"}},
        {nullptr, {"KavexMediaService", "4776", kPipeWord}, 2, {"KavexMediaService", "4776"}},
        {kForkWord, {"svc", "4776", kPipeWord}, 2, {"svc", "4776"}},
        {kPipeWord, {"svc"}, 2, {"svc"}},
        {nullptr, {"svc", kPipeWord, kForkWord}, 1, {"svc"}},
        {nullptr, {"svc", "KXProcessLaunchMechanismXPC"}, 3, {"svc"}},
        // Letter case matters: this is an ordinary argument.
        {nullptr, {"svc", "kxprocesslaunchmechanismforkexecnamedpipe"}, 1,
         {"svc", "kxprocesslaunchmechanismforkexecnamedpipe"}},
        {"something else", {"svc"}, 1, {"svc"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The pointers borrow the strings of the case, which outlive the call; the cast only meets
        // the signature of argv.
        for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
        int mechanism = 1;
        std::vector<std::string> kept;
        KXProcess::parseLaunchArguments(c.env, static_cast<int>(argv.size()), argv.data(), &mechanism, &kept);
        EXPECT_EQ(mechanism, c.mechanism) << c.argv.back();
        EXPECT_EQ(kept, c.kept) << c.argv.back();
    }
}

TEST(KXProcessArguments, BrokerPort) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int port;
    };
    // A missing port means 1883. Otherwise the whole text has to be a number from 1 to 65535, so
    // 65536, 12x and an empty text all fail, and a failure sets the port to 0.
    const Case cases[] = {
        {{"svc"}, true, 1883},          {{"svc", "4776"}, true, 4776},  {{"svc", "1"}, true, 1},
        {{"svc", "65535"}, true, 65535}, {{"svc", "0"}, false, 0},       {{"svc", "65536"}, false, 0},
        {{"svc", "abc"}, false, 0},      {{"svc", "12x"}, false, 0},     {{"svc", ""}, false, 0},
        {{"svc", "-5"}, false, 0},       {{"svc", "999999999999"}, false, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, so the expected 0 on failure proves that the parser wrote it.
        int port = -1;
        EXPECT_EQ(KXProcess::brokerPortFromArguments(c.args, &port), c.ok) << c.args.back();
        EXPECT_EQ(port, c.port) << c.args.back();
    }
}

// A service without a bus: its "run loop" waits until doStop.
class LoopService : public KXProcess {
public:
    int doWork() override {
        workCalls++;
        // Has to come before the wait: the launcher expects the code while the service is running
        // and only then asks it to stop.
        reportLaunchCode();
        std::unique_lock<std::mutex> lock(m_mutex);
        // The flag is tested before sleeping, so a doStop that came earlier is not lost.
        m_cv.wait(lock, [this] { return m_stopped; });
        return 0;
    }
    int doStop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_cv.notify_all();
        return 0;
    }
    int workCalls = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopped = false;
};

class KXProcessShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        // An inherited value could otherwise choose the launch mechanism in place of the
        // arguments.
        unsetenv("KXPROCESS_LAUNCH_MECHANISM");
        m_service.setProcessName("KavexShellTestService");
        m_service.setDumpsFolder(m_dir.file("Dumps"));
    }
    int runWith(std::vector<std::string> args) {
        // Kept in a member because argv points into these strings, which have to stay valid for as
        // long as the service may use them.
        m_args = std::move(args);
        std::vector<char*> argv;
        for (auto& a : m_args) argv.push_back(const_cast<char*>(a.c_str()));
        return m_service.run(static_cast<int>(argv.size()), argv.data());
    }
    // Declared before the service, so the folder is removed only after the service has been
    // destroyed.
    kztest::TempDir m_dir;
    LoopService m_service;
    std::vector<std::string> m_args;
};

TEST_F(KXProcessShellTest, LauncherHandshakeStopsTheService) {
    kx::KXNamedPipeServer launcher;
    // The channel has to exist before the service thread starts, since a service that finds none
    // stops at once.
    ASSERT_EQ(launcher.CreatePipe("KavexShellTestService"), 0);
    // The service runs as a thread of this same process, so the peer to expect is the test's own
    // process id.
    launcher.setExpectedPeer(getpid());
    int result = -1;
    std::thread service([&] { result = runWith({"/opt/kavex/KavexShellTestService", "4776", kPipeWord}); });
    int32_t code = 0;
    ASSERT_EQ(launcher.GetClientResponse(&code, 5000), 0);
    EXPECT_EQ(code, 1234);
    ASSERT_EQ(launcher.SignalStop(), 0);
    // Starts at -1 so that the 0 checked below has to come from the service's answer to the stop.
    int32_t reply = -1;
    EXPECT_EQ(launcher.GetClientResponse(&reply, 5000), 0);
    EXPECT_EQ(reply, 0);
    // Only after the join may result and the service's fields be read, as the other thread writes
    // them.
    service.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_service.componentName(), "/KavexShellTestService");
    // The pipe word is gone, while the program path and the port remain.
    EXPECT_EQ(m_service.arguments(), (std::vector<std::string>{"/opt/kavex/KavexShellTestService", "4776"}));
    struct stat st {};
    EXPECT_EQ(stat(m_dir.file("Dumps").c_str(), &st), 0) << "crash handler set up the dumps folder";
}

// Started with the pipe word but no launcher: the stop thread finds no
// channel and stops the service as soon as it runs.
TEST_F(KXProcessShellTest, NoLauncherStopsAtOnce) {
    EXPECT_EQ(runWith({"KavexShellTestService", kPipeWord}), 0);
    // The stop may arrive before doWork begins to wait; the work is still entered once, and the
    // flag lets it return.
    EXPECT_EQ(m_service.workCalls, 1);
}

TEST_F(KXProcessShellTest, XpcDoesNoWork) {
    // If doWork were entered it would block, because nothing in this test calls doStop; the run
    // has to return the error before that.
    EXPECT_EQ(runWith({"KavexShellTestService", "KXProcessLaunchMechanismXPC"}), KXProcess::kXPCUnavailable);
    EXPECT_EQ(m_service.workCalls, 0);
}

}  // namespace
