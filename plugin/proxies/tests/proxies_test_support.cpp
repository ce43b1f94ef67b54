/*
 * Runs mosquitto_sub as a child process with its standard output on a pipe and collects the lines
 * it prints. A test constructs the subscriber, calls waitReady() so that later messages are not
 * missed, then calls readUntil(). Complete lines stay in m_lines and an unfinished one in m_buffer
 * from call to call.
 */
#include "proxies_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "testsupport/mqtt_observer.h"

namespace plugintest {

BusHandle::BusHandle(int port, const std::string& id) : bus(std::make_unique<KXMsgBus>(id, "127.0.0.1", port)) {}
BusHandle::~BusHandle() {
    if (bus)
        bus->disconnect();
}

MosquittoSub::MosquittoSub(int port, const std::vector<std::string>& filters) {
    int fds[2];
    // Without a pipe m_pid and m_fd stay -1, so readUntil() returns at once and the destructor has
    // nothing to stop.
    if (pipe(fds) != 0)
        return;
    std::vector<std::string> args = {"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-v",
                                     "-q", "2", "-t", "kavex/test/probe"};
    for (const std::string& f : filters) {
        args.push_back("-t");
        args.push_back(f);
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // The parent must drop its write end, or read() would never report end of file after the child
    // exits.
    close(fds[1]);
    m_fd = fds[0];
}

MosquittoSub::~MosquittoSub() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0)
        close(m_fd);
}

std::vector<std::string> MosquittoSub::readUntil(const std::string& prefix, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines from earlier calls count too, so a prefix already seen returns without reading.
        for (const std::string& l : m_lines)
            if (l.rfind(prefix, 0) == 0)
                return m_lines;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (m_fd < 0 || left.count() <= 0)
            return m_lines;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0)
            return m_lines;
        m_buffer.append(buf, static_cast<size_t>(n));
        size_t nl;
        // One read may hold several lines or stop inside one: "a x\nb" gives the line "a x" and
        // leaves "b" in the buffer.
        while ((nl = m_buffer.find('\n')) != std::string::npos) {
            m_lines.push_back(m_buffer.substr(0, nl));
            m_buffer.erase(0, nl + 1);
        }
    }
}

bool MosquittoSub::waitReady(int port) {
    kztest::MqttObserver probe(port, {});
    // A ping sent before the child has subscribed is lost, so it is repeated, up to 100 times with
    // at most 50 ms of reading each.
    for (int i = 0; i < 100; ++i) {
        probe.publish("kavex/test/probe", "ping", 1, false);
        readUntil("kavex/test/probe", 50);
        for (const std::string& l : m_lines)
            if (l.rfind("kavex/test/probe", 0) == 0)
                return true;
    }
    return false;
}

}  // namespace plugintest
