#include "check_thread.h"

#include "app-desktop/musicservice/music_endpoint.h"

MusicCatalogCheckThread::MusicCatalogCheckThread(MusicUpdateDelegate* delegate, std::chrono::milliseconds interval)
    : m_delegate(delegate), m_interval(interval) {
    setThreadName("music_catalog_check");
}

MusicCatalogCheckThread::~MusicCatalogCheckThread() { stop(); }

void MusicCatalogCheckThread::startChecks() {
    if (m_started) return;
    m_started = true;
    start(nullptr);
}

int MusicCatalogCheckThread::run(void*) {
    std::unique_lock<std::recursive_mutex> hold(m_lock);
    do {
        m_delegate->LoadCatalog();
        if (!m_stop) m_wake.wait_for(hold, m_interval, [this] { return m_stop.load(); });
    } while (!m_stop);
    return 0;
}

void MusicCatalogCheckThread::stop() {
    m_stop = true;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_wake.notify_all();
    }
    if (m_started) join();
}
