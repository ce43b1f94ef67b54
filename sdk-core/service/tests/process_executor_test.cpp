/*
 * Launches real child processes through KXProcessExecutor and checks launch codes, stopping,
 * killing and clean-up against the process table and /proc. Programs are copied into a temporary
 * folder first, because the executor looks there for the name it is given. The program folder and
 * timeouts are static, and the runtime folder comes from the environment, so the fixture sets all
 * of them again before each test. A typical path is construct, set mechanism and wait mode,
 * launch, then stop or kill and wait for the exit.
 */
#include "sdk-core/service/process_executor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// A private runtime folder for the launch channels and a program folder holding
// copies (not links: a process is recognised by its real executable) of the
// channel child under the services' names.
class ProcessExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(m_runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        for (const char* name : {"KavexMediaService", "KavexMediaFolderService"}) {
            std::filesystem::copy_file(CHANNEL_CHILD_PROGRAM, m_programs.file(name));
            chmod(m_programs.file(name).c_str(), 0755);
        }
        KXProcessExecutor::setProgramFolder(m_programs.path());
        // Set for each test because one of them shortens the timeouts to 1500 and 1000, and static
        // values would carry over.
        KXProcessExecutor::setTimeouts(15000, 5000);
    }
    // Runs before the members are destroyed, so the static setting does not go on naming a deleted
    // folder.
    void TearDown() override { KXProcessExecutor::setProgramFolder(std::string()); }

    kztest::TempDir m_runtime;
    kztest::TempDir m_programs;
};

// SigIgn is a hexadecimal mask in which signal n has bit n-1: SIGTERM is 15, so bit 14, or 0x4000,
// must be set. A status without that field counts as "not ignoring", which suits a caller that
// polls.
bool ignoresSigterm(int pid) {
    std::string status = kztest::readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigIgn:");
    if (at == std::string::npos) return false;
    // 7 is the length of "SigIgn:"; strtoull skips the blank space after it.
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
}

TEST_F(ProcessExecutorTest, ServiceReportsThroughItsChannelIsFoundExactlyAndStopsOnRequest) {
    KXProcessExecutor media("KavexMediaService", {"KavexMediaService", "4776"});
    media.setLaunchMechanism(2);
    media.setWaitMode(1);
    int code = 0;
    ASSERT_EQ(media.launch(&code), 0);
    EXPECT_EQ(code, 1234);
    EXPECT_EQ(media.programPath(), m_programs.path() + "/KavexMediaService");
    ASSERT_GT(media.getPid(), 0);
    EXPECT_TRUE(media.isRunning());

    int found = 0;
    ASSERT_TRUE(findProcessByImageName("KavexMediaService", &found));
    EXPECT_EQ(found, media.getPid());
    EXPECT_FALSE(findProcessByImageName("KavexMediaFolderService", &found));
    // A mere prefix of the running service's name must not match, and below, an empty name must
    // match nothing instead of everything.
    EXPECT_FALSE(findProcessByImageName("KavexMedia", &found));
    EXPECT_EQ(countProcessesByImageName(""), 0);
    EXPECT_EQ(countProcessesByImageName("KavexMediaService"), 1);

    EXPECT_EQ(media.stop(), 0);
    // A stop result of 0 is not taken as proof of exit; the process table is checked only after
    // this wait.
    EXPECT_TRUE(media.waitForExit(5000));
    EXPECT_FALSE(media.isRunning());
    EXPECT_EQ(countProcessesByImageName("KavexMediaService"), 0);
}

TEST_F(ProcessExecutorTest, RefusalsAndFailuresTable) {
    struct Case {
        const char* name;
        std::string executable;
        int mechanism;
        int waitMode;
        int launchResult;
        // stop() gives -4 in each row, as no launch here left a child to stop.
        int stopResult;
    } cases[] = {
        {"relative path", "../KavexMediaService", 1, 1, -2, -4},
        {"empty", "", 1, 1, -2, -4},
        {"unavailable mechanism", "KavexMediaService", 3, 1, 201, -4},
        {"missing program", "KavexNoSuchService", 1, 1, 107, -4},
    };
    for (const auto& c : cases) {
        KXProcessExecutor ex(c.executable, {c.executable});
        ex.setLaunchMechanism(c.mechanism);
        ex.setWaitMode(c.waitMode);
        int code = -1;
        EXPECT_EQ(ex.launch(&code), c.launchResult) << c.name;
        EXPECT_EQ(ex.stop(), c.stopResult) << c.name;
        // -5 stands for "no process". Callers must test for a positive pid before signalling,
        // since kill(2) takes a negative number as a process group.
        EXPECT_EQ(ex.getPid(), -5) << c.name;
    }
}

// A child that reports nothing, and one whose channel cannot be made (its name is too
// long for a socket address): both launches fail with the read's preset as launch code.
TEST_F(ProcessExecutorTest, ChildWithoutReportFailsTheLaunchWithThePresetCode) {
    // Shortened because these children never report, so a launch could otherwise wait for the full
    // limit.
    KXProcessExecutor::setTimeouts(1500, 1000);
    // The second name has 14 + 110 = 124 characters: too long for a socket address, yet still
    // valid as a file name.
    for (const std::string& program : {std::string("KavexIDService"), "KavexIDService" + std::string(110, 'x')}) {
        SCOPED_TRACE(program.size());
        std::filesystem::copy_file("/bin/true", m_programs.file(program));
        KXProcessExecutor ex(program, {program, "1883"});
        ex.setLaunchMechanism(2);
        ex.setWaitMode(1);
        int code = 0;
        EXPECT_NE(ex.launch(&code), 0);
        EXPECT_EQ(code, KXProcessExecutor::kLaunchCodePreset);
        // A failed launch must not leave a child running behind it.
        EXPECT_TRUE(ex.waitForExit(5000));
    }
}

TEST_F(ProcessExecutorTest, PlainChildCannotBeStoppedButIsKilledAndDetachedOneStopsWhenDestroyed) {
    std::filesystem::copy_file("/bin/sleep", m_programs.file("KavexExportWorker"));
    KXProcessExecutor plain("KavexExportWorker", {"KavexExportWorker", "30"});
    // No launch mechanism is set, so the default one is used. It has no report from the child: the
    // code is kForkExecSuccess, and a stop request gives -10, which leaves kill() as the way to
    // end it.
    plain.setWaitMode(1);
    int code = 0;
    ASSERT_EQ(plain.launch(&code), 0);
    EXPECT_EQ(code, KXProcessExecutor::kForkExecSuccess);
    EXPECT_EQ(plain.stop(), -10);
    EXPECT_EQ(plain.kill(), 0);
    EXPECT_FALSE(plain.isRunning());

    int pid = 0;
    {
        // Wait mode is left at its default here, and that is the difference from the first test:
        // stop() is refused with -7 and the child lives on until the destructor ends it.
        KXProcessExecutor detached("KavexMediaService", {"KavexMediaService", "4776"});
        detached.setLaunchMechanism(2);
        ASSERT_EQ(detached.launch(&code), 0);
        // Copied because the executor is gone by the time the pid is checked again.
        pid = detached.getPid();
        EXPECT_EQ(detached.stop(), -7);
        EXPECT_TRUE(processIsAlive(pid));
    }
    // Checked once without polling, so the destructor may return only when the child is gone.
    EXPECT_FALSE(processIsAlive(pid));
}

TEST_F(ProcessExecutorTest, ChildKeepsOnlyItsStandardStreams) {
    // A pipe some library opened without close-on-exec, as a spawn in another thread does.
    int fds[2];
    // Plain pipe() sets no close-on-exec flag, so both ends would survive into the child unless
    // the launch closes them.
    ASSERT_EQ(pipe(fds), 0);
    std::filesystem::copy_file("/bin/sleep", m_programs.file("KavexExportWorker"));
    KXProcessExecutor ex("KavexExportWorker", {"KavexExportWorker", "30"});
    ex.setWaitMode(1);
    int code = 0;
    ASSERT_EQ(ex.launch(&code), 0);
    // The loader opens the child's libraries for a moment: wait for it to settle.
    std::vector<std::string> open;
    bool settled = kztest::eventually([&] {
        open.clear();
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(ex.getPid()) + "/fd"))
            open.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before the comparison.
        std::sort(open.begin(), open.end());
        return open == std::vector<std::string>{"0", "1", "2"};
    });
    EXPECT_TRUE(settled) << open.size() << " descriptors open";
    EXPECT_EQ(ex.kill(), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ProcessExecutorTest, TerminateEndsAProgramThatIgnoresSigterm) {
    // A perl copy that ignores TERM (and starts no child of its own) stands for a hung service.
    std::filesystem::copy_file("/usr/bin/perl", m_programs.file("KavexShareService"));
    KXProcessExecutor ex("KavexShareService", {"KavexShareService", "-e", "$SIG{TERM} = 'IGNORE'; sleep 30"});
    ex.setWaitMode(1);
    int code = 0;
    ASSERT_EQ(ex.launch(&code), 0);
    int pid = 0;
    ASSERT_TRUE(findProcessByImageName("KavexShareService", &pid));
    // Only once perl ignores TERM does the test show the SIGKILL step.
    ASSERT_TRUE(kztest::eventually([&] { return ignoresSigterm(pid); }));
    // 300 is the grace period: SIGTERM is ignored, so the call can succeed only by going on to
    // SIGKILL.
    EXPECT_EQ(terminateProcessById(pid, 300), 0);
    EXPECT_TRUE(ex.waitForExit(3000));
    // Above the highest pid Linux can assign, so no process can have it.
    EXPECT_EQ(terminateProcessById(999999999), -1);
}

// The count includes the descriptor the iterator itself holds on the folder. It is there in each
// call, so only differences between two counts mean anything.
int openDescriptors() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
}

// The launcher keeps every executor: no launch may keep its listening socket,
// and a failed one keeps nothing at all.
TEST_F(ProcessExecutorTest, LaunchChannelsCloseWhenTheirHandshakeEnds) {
    // Keeps the failed executors alive, so that their destructors cannot hide a descriptor left
    // open by launch().
    std::vector<std::unique_ptr<KXProcessExecutor>> kept;
    const int before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        auto ex = std::make_unique<KXProcessExecutor>("KavexNoSuchService", std::vector<std::string>{"KavexNoSuchService"});
        ex->setLaunchMechanism(2);
        ex->setWaitMode(1);
        int code = 0;
        EXPECT_NE(ex->launch(&code), 0);
        kept.push_back(std::move(ex));
    }
    EXPECT_EQ(openDescriptors(), before) << "50 failed launches";
    auto media = std::make_unique<KXProcessExecutor>("KavexMediaService", std::vector<std::string>{"KavexMediaService", "1"});
    media->setLaunchMechanism(2);
    media->setWaitMode(1);
    int code = 0;
    ASSERT_EQ(media->launch(&code), 0);
    // The listening socket and its file go once the handshake ends; the accepted connection stays,
    // because stop() needs it to reach the child.
    EXPECT_EQ(openDescriptors(), before + 1) << "only the child's connection stays";
    EXPECT_FALSE(std::filesystem::exists(m_runtime.path() + "/kavex/pipe/KavexMediaService")) << "no listener left";
    // Destroying the executor must give back that last descriptor too.
    media.reset();
    EXPECT_EQ(openDescriptors(), before);
}

// Each run sees only the children started under its own runtime folder; the
// exit handler reports how a child ended.
TEST_F(ProcessExecutorTest, RunChildrenAreScopedToTheRuntimeFolderAndReportTheirExit) {
    KXProcessExecutor media("KavexMediaService", {"KavexMediaService", "1"});
    media.setLaunchMechanism(2);
    media.setWaitMode(1);
    // -2 marks "handler not called yet". Atomic, so the handler may run on another thread while
    // the test polls.
    std::atomic<int> exitStatus{-2};
    media.setExitHandler([&](int status) { exitStatus = status; });
    int code = 0;
    ASSERT_EQ(media.launch(&code), 0);
    EXPECT_EQ(listRunProcesses("KavexMediaService"), std::vector<int>{media.getPid()});
    EXPECT_TRUE(listRunProcesses("KavexMediaFolderService").empty());

    kztest::TempDir other;
    chmod(other.path().c_str(), 0700);
    // Only the test's own environment changes, not the running child's. The child drops out of the
    // list at once, so the folder is read on each call.
    setenv("XDG_RUNTIME_DIR", other.path().c_str(), 1);
    EXPECT_TRUE(listRunProcesses("KavexMediaService").empty()) << "another run's service";
    EXPECT_EQ(countProcessesByImageName("KavexMediaService"), 1) << "still there for the process table";
    // Restored before the kill, so that the empty list at the end is due to the child's exit and
    // not to a different folder.
    setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);

    ::kill(media.getPid(), SIGKILL);
    ASSERT_TRUE(media.waitForExit(5000));
    // waitForExit may return before the handler has run, hence the polling.
    ASSERT_TRUE(kztest::eventually([&] { return exitStatus != -2; }));
    // The handler receives the raw wait status, not an exit code, so it has to be taken apart with
    // the wait macros.
    EXPECT_TRUE(WIFSIGNALED(exitStatus.load()) && WTERMSIG(exitStatus.load()) == SIGKILL) << exitStatus;
    EXPECT_TRUE(listRunProcesses("KavexMediaService").empty());
}

}  // namespace
