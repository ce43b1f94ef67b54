#include "app-desktop/host/shutdown_worker.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app-desktop/host/service_table.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/process_executor.h"

void KXShutdownWorker::setup(KXMsgBus* bus, const std::string& serviceName, int pollMs) {
    m_bus = bus;
    m_serviceName = serviceName;
    m_program = host::serviceProgram(serviceName);
    m_pollMs = pollMs;
}

void KXShutdownWorker::giveUp() {
    m_giveUp = true;
    for (int i = 0; i < 11 && !m_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

void KXShutdownWorker::doWork() {
    const std::string topic = "kavex/" + m_serviceName + "/command/quit";
    qDebug().noquote() << "Sending command" << QString::fromStdString(topic);
    if (m_bus) m_bus->publish(topic, KXMsgBusMessage("quit", 2, 0));
    // Watched for at most 21 poll intervals, and looked at more often than
    // that, so that the quit goes on as soon as the program has gone.
    const auto limit = std::chrono::steady_clock::now() + 21 * std::chrono::milliseconds(m_pollMs);
    const auto look = std::chrono::milliseconds(std::min(m_pollMs, kLookMs));
    bool running = true;
    for (;;) {
        // This run's own processes of the program, not any of its name: another host's service is not ours.
        running = !listRunProcesses(m_program).empty();
        if (!running) break;
        std::this_thread::sleep_for(look);
        if (m_giveUp) break;
        if (std::chrono::steady_clock::now() >= limit) {
            qDebug().noquote().nospace() << "Error: " << QString::fromStdString(m_program) << " is still running.";
            break;
        }
    }
    if (!running) {
        qDebug().noquote() << QString::fromStdString(m_program) << "has exited";
        m_stillRunning = false;
    }
    m_done = true;
    emit finished();
}

std::vector<std::string> runServiceShutdown(KXMsgBus* bus,
                                            const std::vector<std::pair<std::string, std::string>>& services,
                                            int pollMs, ShutdownThreads& threads, ShutdownWorkers& workers) {
    for (const auto& service : services) {
        auto thread = std::make_unique<QThread>();
        auto worker = std::make_unique<KXShutdownWorker>();
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::started, worker.get(), &KXShutdownWorker::doWork);
        QObject::connect(worker.get(), &KXShutdownWorker::finished, thread.get(), &QThread::quit, Qt::DirectConnection);
        worker->setup(bus, service.first, pollMs);
        thread->start();
        threads.push_back(std::move(thread));
        workers.push_back(std::move(worker));
    }
    for (size_t i = 0; i < threads.size(); ++i) {
        threads[i]->wait(2000);
        workers[i]->giveUp();
        threads[i]->wait();
    }
    threads.clear();
    std::vector<std::string> stillRunning;
    for (auto& w : workers) {
        if (w->isStillRunning()) {
            KX_LOG_ERROR("KavexHostImpl::shutDown: %s is still running.\n", w->serviceName().c_str());
            stillRunning.push_back(w->serviceName());
        } else {
            KX_LOG_INFO("KavexHostImpl::shutDown: %s has exited.\n", w->serviceName().c_str());
        }
    }
    workers.clear();
    return stillRunning;
}
