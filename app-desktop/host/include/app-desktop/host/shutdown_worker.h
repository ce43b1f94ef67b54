#pragma once
// Asking the services to quit at shutdown: one worker per service, each on its
// own QThread, publishes "quit" on the service's quit topic and watches its
// program until it has gone (for at most 21 poll intervals, looked at every
// 20 ms) or the main thread gives up.
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KXMsgBus;

class KXShutdownWorker : public QObject {
    Q_OBJECT
public:
    KXShutdownWorker() = default;
    // The program watched is the service's in the suite's service table.
    void setup(KXMsgBus* bus, const std::string& serviceName, int pollMs = 250);
    // Main thread: stops the watching; waits briefly for the worker to notice.
    void giveUp();
    bool isStillRunning() const { return m_stillRunning; }
    const std::string& serviceName() const { return m_serviceName; }

public slots:
    void doWork();

signals:
    void finished();

private:
    static constexpr int kLookMs = 20;  // how often the program is looked for
    KXMsgBus* m_bus = nullptr;
    std::string m_serviceName;
    std::string m_program;
    int m_pollMs = 250;
    std::atomic<bool> m_stillRunning{true};
    std::atomic<bool> m_giveUp{false};
    std::atomic<bool> m_done{false};
};

using ShutdownThreads = std::vector<std::unique_ptr<QThread>>;
using ShutdownWorkers = std::vector<std::unique_ptr<KXShutdownWorker>>;

// The service steps of KavexHostImpl::shutDown, which calls it; kept with the workers it runs,
// so that they run (and are measured, bench/host_bench.cpp) over a real bus without a window.
// Runs the workers side by side, one per service name of services (name and
// program, the program being the service table's); waits for each at most
// 2000 ms in order.
// threads and workers hold one entry per service while it runs and are empty
// again when it returns. Returns the names of the services still running.
std::vector<std::string> runServiceShutdown(KXMsgBus* bus,
                                            const std::vector<std::pair<std::string, std::string>>& services,
                                            int pollMs, ShutdownThreads& threads, ShutdownWorkers& workers);
