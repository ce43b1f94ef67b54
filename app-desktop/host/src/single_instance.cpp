#include "app-desktop/host/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDebug>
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
    // Only a lock that another process holds means a first instance; a lock that cannot
    // be made or taken cannot tell, and this one goes on as the only instance.
    if (m_lockFd < 0) {
        qDebug().nospace() << "CreateMutex() failed, error " << errno;
        return true;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        if (error == EWOULDBLOCK) return false;
        qDebug().nospace() << "CreateMutex() failed, error " << error;
        return true;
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
