#include "bus_fixture.h"

#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>

extern char** environ;

namespace bustest {

RecordingClient::RecordingClient(KXMsgBus* bus, const std::string& name, std::vector<std::string> filters)
    : KXMsgBusClient(bus, name), m_filters(std::move(filters)) {}

RecordingClient::~RecordingClient() { detach(); }

void RecordingClient::onConnect(int) {
    for (const std::string& f : m_filters)
        subscribe(f, 2);
    gcore::AutoLock lock(m_m);
    ++m_connects;
    m_c.broadcast();
}

void RecordingClient::onDisconnect(int) {
    gcore::AutoLock lock(m_m);
    ++m_disconnects;
    m_c.broadcast();
}

void RecordingClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    {
        gcore::AutoLock lock(m_m);
        if (m_hold) {
            m_inHold = true;
            m_c.broadcast();
            while (m_hold)
                m_c.wait(m_m);
        }
    }
    if (onReceipt)
        onReceipt(this, topic, message);
    gcore::AutoLock lock(m_m);
    m_received.push_back({topic, message->getPayload()});
    m_c.broadcast();
}

std::vector<Received> RecordingClient::received() {
    gcore::AutoLock lock(m_m);
    return m_received;
}

std::vector<Received> RecordingClient::waitForCount(size_t n, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    gcore::AutoLock lock(m_m);
    while (m_received.size() < n && std::chrono::steady_clock::now() < deadline)
        m_c.timedWait(m_m, 50);
    return m_received;
}

bool RecordingClient::waitForTopic(const std::string& topic, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    gcore::AutoLock lock(m_m);
    for (;;) {
        for (const Received& r : m_received)
            if (r.topic == topic)
                return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_c.timedWait(m_m, 50);
    }
}

int RecordingClient::connects() {
    gcore::AutoLock lock(m_m);
    return m_connects;
}

int RecordingClient::disconnects() {
    gcore::AutoLock lock(m_m);
    return m_disconnects;
}

void RecordingClient::hold() {
    gcore::AutoLock lock(m_m);
    m_hold = true;
    m_inHold = false;
}

void RecordingClient::waitHeld() {
    gcore::AutoLock lock(m_m);
    while (!m_inHold)
        m_c.wait(m_m);
}

void RecordingClient::release() {
    gcore::AutoLock lock(m_m);
    m_hold = false;
    m_c.broadcast();
}

pid_t spawnRole(const std::string& role, const std::vector<std::string>& env) {
    return kztest::spawnChildRole(role, env);
}

int waitChild(pid_t pid, int timeoutMs) {
    int status = 0;
    bool done = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OwnBroker::OwnBroker() {
    char tmpl[] = "/tmp/kz_broker_XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    m_dir = tmpl;
    std::string conf = m_dir + "/m.conf";
    int port = kztest::freeTcpPort();
    kztest::writeFile(conf, "listener " + std::to_string(port) +
                                " 127.0.0.1\nset_tcp_nodelay true\npersistence false\nallow_anonymous true\n");
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), conf.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "mosquitto", &fa, nullptr, argv, environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (m_pid > 0 && eventually([&] {
            kztest::MqttObserver probe(port, {});
            return probe.ok();
        }))
        m_port = port;
}

OwnBroker::~OwnBroker() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitChild(m_pid);
    }
    if (!m_dir.empty())
        kztest::runCommand({"rm", "-rf", m_dir});
}

std::string uniqueId(const std::string& prefix) {
    static std::atomic<int> seq{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(seq++);
}

}  // namespace bustest
