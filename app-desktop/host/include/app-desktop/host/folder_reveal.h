#pragma once
// Opens the file manager on a file's folder with the file selected: the
// freedesktop FileManager1 "ShowItems" call on the session bus, or, when no
// file manager answers there, xdg-open of the folder (program and argument
// list, never a shell). Main thread only.
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Starts an outside program (program and argument list, never a shell) without waiting for it;
// failed runs, on the main thread, when it cannot start or ends with an error (xdg-open does
// when it finds no browser or file manager). Always true: every failure goes to failed.
bool startOutsideProgram(const QString& program, const QStringList& arguments, std::function<void()> failed);

class FolderReveal {
public:
    // Starts a program; true when it started. The default one is startOutsideProgram,
    // whose later failure reaches the failure handler too.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    explicit FolderReveal(QDBusConnection bus = QDBusConnection::sessionBus(), Starter starter = Starter());

    // False when the path names nothing that exists (nothing is opened);
    // otherwise the request went out (its answer arrives later).
    bool showInFolder(const QString& path);
    // Told the folder when no file manager could be opened for it.
    void setFailureHandler(std::function<void(const QString& folder)> failed) { *m_failed = std::move(failed); }

private:
    QDBusConnection m_bus;
    std::shared_ptr<std::function<void(const QString&)>> m_failed;
    Starter m_starter;
};
