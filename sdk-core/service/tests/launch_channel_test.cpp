/*
 * Runs the launch channel from both ends: a server creates a Unix socket at a path, a client
 * connects and reports a code, and the server answers with a value that ends the client's wait.
 * The client is played by a thread, a forked process or a bare descriptor, depending on what the
 * test has to control. The order is create, connect, read the report, send the stop, close. A
 * second fixture checks the folder and path rules, which depend on the process-wide
 * XDG_RUNTIME_DIR.
 */
#include "sdk-core/service/launch_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "testsupport/testsupport.h"

namespace {

// Bypasses KXNamedPipeClient so that a test can send malformed bytes or stay silent. The caller
// owns the returned descriptor; on -1 there is nothing to close.
int connectRaw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed addr and the one byte held back keep sun_path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class LaunchChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0700), 0);
        ASSERT_EQ(m_server.createAtPath(m_dir.file("svc.sock")), 0);
    }
    // Declared before m_server, so it is destroyed after it: the folder still exists while the
    // server cleans up.
    kztest::TempDir m_dir;
    kx::KXNamedPipeServer m_server;
};

// The conversation as launcher and child see it: the child stops on whatever
// value arrives and answers with its stop result. The value its read starts
// from counts as no data, and stops it all the same.
TEST_F(LaunchChannelTest, HandshakeThenStopOnAnyValue) {
    // Pairs of value sent and WaitForStopSignal result. -7 ends the wait with 0; kNoMessageValue
    // ends it with -5, and the child still goes on to send its reply.
    const std::pair<int32_t, int> cases[] = {
        {kx::kLaunchStopValue, 0}, {0, 0}, {1, 0}, {-7, 0}, {kx::kNoMessageValue, -5}};
    for (const auto& [stopValue, expectedWait] : cases) {
        SCOPED_TRACE(stopValue);
        kx::KXNamedPipeServer server;
        ASSERT_EQ(server.createAtPath(m_dir.file("hs.sock")), 0);
        // The child is a thread of this process, so the peer's pid is the test's own.
        server.setExpectedPeer(getpid());
        // 99 is no expected result, so a thread that returns before its wait is noticed.
        int waitResult = 99;
        std::thread child([&] {
            KXNamedPipeClient client;
            ASSERT_EQ(client.connectPath(server.path()), 0);
            ASSERT_EQ(client.SendClientResponse(kx::kLaunchCode), 0);
            waitResult = client.WaitForStopSignal();
            EXPECT_EQ(client.SendClientResponse(0), 0);
            client.ClosePipe();
        });
        int32_t code = 0;
        ASSERT_EQ(server.GetClientResponse(&code, 5000), 0);
        EXPECT_EQ(code, kx::kLaunchCode);
        EXPECT_EQ(server.sendMessage(stopValue), 0);
        int32_t reply = -1;
        EXPECT_EQ(server.GetClientResponse(&reply, 5000), 0);
        EXPECT_EQ(reply, 0);
        // waitResult is a plain int written by the thread; only the join makes it valid to read
        // here.
        child.join();
        EXPECT_EQ(waitResult, expectedWait);
        server.closePipe();
        struct stat st {};
        EXPECT_NE(lstat(m_dir.file("hs.sock").c_str(), &st), 0) << "socket file left behind";
    }
}

// A process that is not the launched child gets to the socket first: it is
// dropped and the real child is still heard.
TEST_F(LaunchChannelTest, RefusesPeerThatIsNotTheChild) {
    // Connects before the fork, so this connection is already waiting when the server first looks.
    // Had it been accepted as the child, the code read below would be 4242.
    int intruder = connectRaw(m_server.path());
    ASSERT_GE(intruder, 0);
    ASSERT_EQ(kx::writeLaunchMessage(intruder, 4242), 0);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        KXNamedPipeClient client;
        // _exit keeps the forked copy from returning into the test runner or running destructors,
        // which would act on the parent's temporary folder. Codes 2, 3 and 4 tell which step
        // failed.
        if (client.connectPath(m_server.path()) != 0) _exit(2);
        if (client.SendClientResponse(kx::kLaunchCode) != 0) _exit(3);
        _exit(client.WaitForStopSignal() == 0 ? 0 : 4);
    }
    // The pid is known only after the fork. The intruder connected before this call and is still
    // refused, so peers are checked later, during the read.
    m_server.setExpectedPeer(pid);
    int32_t code = 0;
    EXPECT_EQ(m_server.GetClientResponse(&code, 5000), 0);
    EXPECT_EQ(code, kx::kLaunchCode);
    EXPECT_EQ(m_server.refusedPeers(), 1);
    char byte;
    // End of stream gives 0 and a reset gives -1; either one means the server let go of the
    // connection.
    EXPECT_LE(read(intruder, &byte, 1), 0) << "the intruder's connection should be closed";
    close(intruder);
    EXPECT_EQ(m_server.SignalStop(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What the launcher's read makes of a child that misbehaves.
TEST_F(LaunchChannelTest, ReadResultsForBadChildren) {
    struct Case {
        const char* name;
        std::function<void(int fd)> child;  // acts on its connected socket, then it is closed
        int expected;
        int32_t expectedCode;
    };
    // The six bytes start with d2 04 00 00, which is 1234 in little-endian order; the two extra
    // bytes do not spoil the result. Two bytes are too few and give -4. An expectedCode of 2530
    // means the caller's variable was left untouched.
    const Case cases[] = {
        {"closes without writing", [](int) {}, -5, 2530},
        {"writes two bytes", [](int fd) { ASSERT_EQ(write(fd, "\x01\x02", 2), 2); }, -4, 2530},
        {"writes six bytes", [](int fd) { ASSERT_EQ(write(fd, "\xd2\x04\x00\x00\x09\x09", 6), 6); }, 0, 1234},
        {"negative value", [](int fd) { ASSERT_EQ(kx::writeLaunchMessage(fd, -2), 0); }, 0, -2},
        {"writes the read's sentinel", [](int fd) { ASSERT_EQ(kx::writeLaunchMessage(fd, 2525), 0); }, -5, 2530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::KXNamedPipeServer server;
        ASSERT_EQ(server.createAtPath(m_dir.file("bad.sock")), 0);
        int fd = connectRaw(server.path());
        ASSERT_GE(fd, 0);
        c.child(fd);
        // Closed before the server reads: bytes already written must still arrive, and silence
        // must end as -5 without using up the timeout.
        close(fd);
        int32_t code = 2530;
        EXPECT_EQ(server.GetClientResponse(&code, 2000), c.expected);
        EXPECT_EQ(code, c.expectedCode);
    }
}

TEST_F(LaunchChannelTest, WaitsAreBounded) {
    int32_t code = 2530;
    EXPECT_EQ(m_server.GetClientResponse(&code, 50), -1) << "nobody connected";
    int fd = connectRaw(m_server.path());
    ASSERT_GE(fd, 0);
    // The earlier timeout with -1 did not use up the server: it still accepts a connection
    // afterwards.
    EXPECT_EQ(m_server.GetClientResponse(&code, 50), -5) << "connected but silent";
    EXPECT_EQ(code, 2530);
    close(fd);
}

TEST_F(LaunchChannelTest, ChildWithoutLauncher) {
    KXNamedPipeClient client;
    EXPECT_EQ(client.SendClientResponse(kx::kLaunchCode), -1);
    EXPECT_EQ(client.WaitForStopSignal(), -1);
    EXPECT_EQ(client.connectPath(m_dir.file("nobody.sock")), -1);

    // A launcher that goes away unblocks the child's wait with "nothing read".
    std::thread child([&] {
        KXNamedPipeClient c;
        ASSERT_EQ(c.connectPath(m_server.path()), 0);
        EXPECT_EQ(c.WaitForStopSignal(), -5);
    });
    m_server.setExpectedPeer(getpid());
    int32_t code = 0;
    EXPECT_EQ(m_server.GetClientResponse(&code, 200), -5);
    // Must come before the join, since closing the server's end is what releases the child's wait.
    m_server.closePipe();
    child.join();
}

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Tells an unset variable from one set to an empty string, so TearDown can restore either
        // state.
        m_hadOld = old != nullptr;
        if (old) m_old = old;
    }
    void TearDown() override {
        if (m_hadOld) {
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    kztest::TempDir m_dir;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(RuntimeFolderTest, PrivateFolderUnderXdgRuntimeDir) {
    setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    std::string folder = kx::launchRuntimeFolder();
    ASSERT_EQ(folder, m_dir.path() + "/kavex");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(kx::launchChannelPath("KavexIDService"), folder + "/pipe/KavexIDService");
    ASSERT_EQ(stat((folder + "/pipe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others can enter, or a symlink planted in its place, is not used.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // The same folder was accepted a moment ago, so its mode is checked on each call and not
    // remembered.
    EXPECT_EQ(kx::launchRuntimeFolder(), "");
    // rmdir removes only empty folders, so pipe goes first; its success also shows that asking for
    // a channel path left no file there.
    ASSERT_EQ(rmdir((folder + "/pipe").c_str()), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    // The link's target has mode 0700 and the right owner, so the link itself is the only ground
    // for refusal.
    ASSERT_EQ(mkdir(m_dir.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink(m_dir.file("elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_EQ(kx::launchRuntimeFolder(), "");
}

TEST_F(RuntimeFolderTest, FallbackWithoutXdgRuntimeDir) {
    unsetenv("XDG_RUNTIME_DIR");
    std::string folder = kx::launchRuntimeFolder();
    std::string suffix = "/kavex-" + std::to_string(geteuid());
    // Guards the subtraction below, which would wrap around for a shorter string. Only the ending
    // is compared, such as "/kavex-1000" for user 1000.
    ASSERT_GE(folder.size(), suffix.size());
    EXPECT_EQ(folder.substr(folder.size() - suffix.size()), suffix);
}

TEST_F(RuntimeFolderTest, ChannelNameMustBeOneComponent) {
    for (const char* bad : {"", ".", "..", "../KavexIDService", "a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kx::launchChannelPath(bad, m_dir.path()), "");
    }
    // 120 characters exceed the 108 bytes of sun_path on Linux by themselves, however short the
    // folder is.
    EXPECT_EQ(kx::launchChannelPath(std::string(120, 'x'), m_dir.path()), "") << "too long for sun_path";
}

}  // namespace
