#pragma once
// One host per user: an exclusive flock on "<runtime>/KavexDesktopApp.lock".
// A second start asks the first, over a local socket beside the lock, to
// restore its window; the first restores it only when it is minimised.
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process holds the lock (and then listens for "activate").
    bool acquire();
    // Second instance: sends "activate" to the first; true when it was delivered.
    bool activateFirst(int timeoutMs = 2000);
    // Restores and raises a minimised window; a visible one is left alone.
    static void restoreIfMinimised(QWidget* window);

signals:
    void activateRequested();

private:
    QString m_folder;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};
