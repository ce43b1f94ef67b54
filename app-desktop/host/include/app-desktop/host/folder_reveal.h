#pragma once
// Opens the file manager on a file's folder with the file selected: the
// freedesktop FileManager1 "ShowItems" call on the session bus, or, when no
// file manager answers there, xdg-open of the folder (program and argument
// list, never a shell). Main thread only.
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>

class FolderReveal {
public:
    // Starts a program detached; true when it started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    explicit FolderReveal(QDBusConnection bus = QDBusConnection::sessionBus(), Starter starter = Starter());

    // False when the path names nothing that exists (nothing is opened);
    // otherwise the request went out (its answer arrives later).
    bool showInFolder(const QString& path);

private:
    QDBusConnection m_bus;
    Starter m_starter;
};
