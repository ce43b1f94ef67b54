#include "sdk-core/service/parent_watch.h"

#include <unistd.h>

#include <chrono>

#include "sdk-core/gcore/logger.h"

KXParentWatch::KXParentWatch(std::function<void()> parentEnded, int intervalMs)
    : m_parentEnded(std::move(parentEnded)), m_parent(getppid()) {
    if (m_parent > 1) m_thread = std::thread(&KXParentWatch::run, this, intervalMs);
}

KXParentWatch::~KXParentWatch() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void KXParentWatch::run(int intervalMs) {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_wake.wait_for(g, std::chrono::milliseconds(intervalMs), [this] { return m_stop; })) {
        if (getppid() == m_parent) continue;
        KX_LOG_WARNING("KXParentWatch: the parent process %d has ended; stopping\n", int(m_parent));
        g.unlock();
        m_parentEnded();
        return;
    }
}
