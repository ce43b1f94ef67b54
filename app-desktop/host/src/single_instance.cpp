#include "app-desktop/host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include "sdk-core/gcore/logger.h"

SingleInstance::SingleInstance(const QString& runtimeFolder, QObject* parent)
    : QObject(parent), m_folder(runtimeFolder) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

bool SingleInstance::acquire() {
    QByteArray lockPath = (m_folder + "/KavexDesktopApp.lock").toLocal8Bit();
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        // Without a lock we cannot tell; go on as the only instance.
        KX_LOG_ERROR("SingleInstance::acquire failed: cannot open %s\n", lockPath.constData());
        return true;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    const QString name = m_folder + "/KavexDesktopApp.sock";
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        KX_LOG_WARNING("SingleInstance::acquire: no activation socket: %s\n",
                       m_server->errorString().toUtf8().constData());
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("activate")) emit activateRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

bool SingleInstance::activateFirst(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_folder + "/KavexDesktopApp.sock");
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("activate\n");
    bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return ok;
}

void SingleInstance::restoreIfMinimised(QWidget* window) {
    if (!window || !window->isMinimized()) return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->showNormal();
    window->raise();
    window->activateWindow();
}
