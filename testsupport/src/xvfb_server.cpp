/*
 * Starts an Xvfb child process on a display that the server picks itself, and stops it when the
 * object goes. The constructor finds the program, forks, and waits on a pipe until the server
 * writes its display number; it ends with either a display name or an error text. A failed start
 * and the destructor end the child through the same routine, which also reaps it.
 */
#include "testsupport/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace kztest {
namespace {

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    // Empty PATH entries are skipped, not read as the current directory; no match gives an empty
    // string.
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

// Up to timeoutMs for the server to write its display number and a newline.
std::string readDisplayNumber(int fd, int timeoutMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, and a number split
        // over several reads is gathered until its newline.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return {};  // the server ended before it was ready
        text.append(buf, size_t(n));
    }
    text.resize(text.find('\n'));
    return text.find_first_not_of("0123456789") == std::string::npos && !text.empty() ? text : std::string();
}

void stopChild(int pid) {
    kill(pid, SIGTERM);
    // Up to 500 waits of 10 ms, about 5 seconds, for a normal end before SIGKILL; waitpid also
    // collects the child, so no zombie stays.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        m_error = "Xvfb is not installed (package xvfb)";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe for Xvfb's display number";
        return;
    }
    const std::string log = m_dir.file("xvfb.log");
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Everything the child needs is made before fork: it may only exec afterwards.
    constexpr int kDisplayFd = 3;
    std::vector<std::string> args = {program, "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp", "-noreset",
                                      "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"};
    std::vector<char*> argv;
    // These pointers lead into args, which must not change from here to execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A test program that dies takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then the signal would never come.
        if (getppid() != parent) _exit(127);
        dup2(nullFd, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        // dup2 clears close-on-exec, except onto the same number.
        if (fds[1] == kDisplayFd)
            fcntl(kDisplayFd, F_SETFD, 0);
        else
            dup2(fds[1], kDisplayFd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file at once
    // instead of a 30 second wait.
    close(fds[1]);
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        close(fds[0]);
        m_error = "fork failed";
        return;
    }
    const std::string number = readDisplayNumber(fds[0], 30000);
    close(fds[0]);
    if (number.empty()) {
        stopChild(pid);
        m_error = "Xvfb did not start: " + readFile(log);
        return;
    }
    // Set only after success: the failure path above has already reaped its child.
    m_pid = pid;
    m_display = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (m_pid > 0) stopChild(m_pid);
}

}  // namespace kztest
