#include "app-desktop/host/host_broker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/service/process_executor.h"

namespace {

// A bind probe, not a connection: a listener that does not accept would hold a
// connect here (and this is the window's thread).
bool loopbackPortIsTaken(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

// 20 ms steps: at most three seconds for the dead adapter's broker to let go of the port.
constexpr int kPortWaitStepMs = 20;
constexpr int kPortWaitSteps = 150;

}  // namespace

HostBroker::HostBroker(QObject* parent) : QObject(parent) { m_sink->owner = this; }

HostBroker::~HostBroker() {
    stopWatching();
    // The broker is watched (wait mode 1, so that one that ends is started again), not
    // detached: stop() itself sends the stop value through the channel and waits for the
    // answer, where a detached one would answer -7 and leave that to the teardown.
    if (m_brokerExecutor) m_brokerExecutor->stop();
    m_brokerExecutor.reset();
}

void HostBroker::stopWatching() {
    m_watching = false;
    std::lock_guard<std::mutex> g(m_sink->lock);
    m_sink->owner = nullptr;
}

int HostBroker::pid() const { return m_brokerExecutor && m_brokerExecutor->isRunning() ? m_brokerExecutor->getPid() : -1; }

int HostBroker::launch(int requestedPort, int* reportedPort) {
    m_brokerExecutor.reset();
    m_brokerExecutor = std::make_unique<KXProcessExecutor>(
        "KavexMsgBus", std::vector<std::string>{"KavexMsgBus", "-p", std::to_string(requestedPort), "-l"});
    m_brokerExecutor->setVerbose(m_verbose);
    m_brokerExecutor->setLaunchMechanism(2);
    m_brokerExecutor->setWaitMode(1);
    std::shared_ptr<Sink> sink = m_sink;
    m_brokerExecutor->setExitHandler([sink](int) {
        std::lock_guard<std::mutex> g(sink->lock);
        if (sink->owner) QMetaObject::invokeMethod(sink->owner, [owner = sink->owner] { owner->ended(); }, Qt::QueuedConnection);
    });
    *reportedPort = 0;
    const int rc = m_brokerExecutor->launch(reportedPort);
    qDebug().nospace() << "msgbus launch ret=" << rc << "  msgbus_port=" << *reportedPort;
    if (rc == 0 && *reportedPort > 0 && *reportedPort <= 65535) return 0;
    m_brokerExecutor.reset();
    return -1;
}

int HostBroker::start(int requestedPort) {
    int port = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (launch(requestedPort, &port) == 0) {
            m_port = port;
            return 0;
        }
    }
    return -1;
}

void HostBroker::ended() {
    if (!m_watching || (m_brokerExecutor && m_brokerExecutor->isRunning())) return;
    KX_LOG_ERROR("HostBroker: KavexMsgBus ended unexpectedly; starting it again on port %d\n", m_port);
    m_portWaits = 0;
    restartWhenPortIsFree();
}

void HostBroker::restartWhenPortIsFree() {
    if (!m_watching || (m_brokerExecutor && m_brokerExecutor->isRunning())) return;
    // The broker under the dead adapter gets its stop signal only with that death and may
    // still listen for a moment; a restart then would be moved to another port and fail.
    if (loopbackPortIsTaken(m_port) && ++m_portWaits < kPortWaitSteps) {
        QTimer::singleShot(kPortWaitStepMs, this, &HostBroker::restartWhenPortIsFree);
        return;
    }
    int port = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (launch(m_port, &port) != 0) continue;
        if (port == m_port) {
            KX_LOG_WARNING("HostBroker: KavexMsgBus runs again on port %d\n", m_port);
            emit restarted(m_port);
            return;
        }
        // Another port would strand every client: the run cannot go on on it.
        m_brokerExecutor.reset();
    }
    KX_LOG_ERROR("HostBroker: KavexMsgBus could not be started again on port %d\n", m_port);
    emit lost();
}
