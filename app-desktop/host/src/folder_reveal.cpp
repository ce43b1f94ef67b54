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

using Failed = std::shared_ptr<std::function<void(const QString&)>>;

void tell(const Failed& failed, const QString& folder) {
    if (failed && *failed) (*failed)(folder);
}

void openFolder(const FolderReveal::Starter& starter, const Failed& failed, const QString& folder) {
    if (starter("xdg-open", {folder})) return;
    KX_LOG_WARNING("FolderReveal: xdg-open could not be started\n");
    tell(failed, folder);
}
}  // namespace

bool startOutsideProgram(const QString& program, const QStringList& arguments, std::function<void()> failed) {
    // Parentless and never killed: a browser it started lives on after the suite.
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto once = std::make_shared<std::function<void()>>(std::move(failed));
    auto fail = [once] {
        if (*once) (*once)();
        *once = nullptr;
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        fail();
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, fail, program](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             KX_LOG_WARNING("startOutsideProgram: %s ended with %d\n", program.toUtf8().constData(), code);
                             fail();
                         }
                         process->deleteLater();
                     });
    process->start(program, arguments, QIODevice::NotOpen);
    return true;
}

FolderReveal::FolderReveal(QDBusConnection bus, Starter starter)
    : m_bus(bus), m_failed(std::make_shared<std::function<void(const QString&)>>()), m_starter(std::move(starter)) {
    if (!m_starter) {
        Failed failed = m_failed;
        m_starter = [failed](const QString& program, const QStringList& args) {
            const QString folder = args.value(0);
            return startOutsideProgram(program, args, [failed, folder] { tell(failed, folder); });
        };
    }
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
        openFolder(m_starter, m_failed, folder);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    // The answer may come after this object is gone: the lambda holds its own starter.
    Starter starter = m_starter;
    Failed failed = m_failed;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [starter, failed, watcher, folder] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        KX_LOG_WARNING("FolderReveal::showInFolder: the file manager refused; opening the folder\n");
        openFolder(starter, failed, folder);
    });
    return true;
}

