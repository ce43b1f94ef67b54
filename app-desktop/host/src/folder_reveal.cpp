#include "app-desktop/host/folder_reveal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "sdk-core/gcore/logger.h"

namespace {
const char* kService = "org.freedesktop.FileManager1";
const char* kPath = "/org/freedesktop/FileManager1";

void openFolder(const FolderReveal::Starter& starter, const QString& folder) {
    if (!starter("xdg-open", {folder})) KX_LOG_WARNING("FolderReveal: xdg-open could not be started\n");
}
}  // namespace

FolderReveal::FolderReveal(QDBusConnection bus, Starter starter) : m_bus(bus), m_starter(std::move(starter)) {
    if (!m_starter)
        m_starter = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
}

bool FolderReveal::showInFolder(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        KX_LOG_WARNING("FolderReveal::showInFolder: nothing to show at the given path\n");
        return false;
    }
    const QString file = info.absoluteFilePath();
    const QString folder = info.isDir() ? file : info.absolutePath();
    QDBusConnectionInterface* names = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!names || !names->isServiceRegistered(kService).value()) {
        openFolder(m_starter, folder);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    // The answer may come after this object is gone: the lambda holds its own starter.
    Starter starter = m_starter;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [starter, watcher, folder] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        KX_LOG_WARNING("FolderReveal::showInFolder: the file manager refused; opening the folder\n");
        openFolder(starter, folder);
    });
    return true;
}

