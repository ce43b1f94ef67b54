#pragma once
// The run's broker: KavexMsgBus started through its launch channel, watched
// while it runs. When it ends unexpectedly it is started again on the same
// port (the bus clients reconnect by themselves); when that fails the window
// is told. Main thread only; the exit report arrives from the executor's
// waiter thread and is handled on the main thread.
#include <QObject>

#include <memory>
#include <mutex>

class KXProcessExecutor;

class HostBroker : public QObject {
    Q_OBJECT
public:
    explicit HostBroker(QObject* parent = nullptr);
    // Stops watching, then stops the broker through its channel.
    ~HostBroker() override;

    // Starts "KavexMsgBus -p <requestedPort> -l" and takes the port it reports;
    // one retry, since the broker may lose a port race with another program.
    // 0 started; -1 not started (no broker then).
    int start(int requestedPort = 4776);
    int port() const { return m_port; }
    // The broker's executor logs every step of its launch.
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // The adapter's pid, or -1.
    int pid() const;
    // No restart after this (an orderly stop is on its way).
    void stopWatching();

signals:
    void restarted(int port);
    // The broker ended and could not be started again on its port.
    void lost();

private:
    struct Sink {
        std::mutex lock;
        HostBroker* owner = nullptr;
    };
    int launch(int requestedPort, int* reportedPort);
    void ended();
    void restartWhenPortIsFree();

    std::unique_ptr<KXProcessExecutor> m_brokerExecutor;
    std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
    int m_port = 0;
    bool m_verbose = false;
    int m_portWaits = 0;
    bool m_watching = true;
};
