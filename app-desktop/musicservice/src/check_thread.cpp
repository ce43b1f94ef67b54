#include "check_thread.h"

#include "app-desktop/musicservice/music_endpoint.h"

MusicCatalogCheckThread::MusicCatalogCheckThread(MusicUpdateDelegate* delegate, std::chrono::milliseconds interval)
    : m_delegate(delegate), m_interval(interval) {
    // Named for /proc and crash dumps: under the default name a dump of this
    // thread would read "gcore_thread", like every other unnamed thread.
    setThreadName("music_catalog_check");
}

MusicCatalogCheckThread::~MusicCatalogCheckThread() { stop(); }

int MusicCatalogCheckThread::run(void*) {
    gcore::AutoLock hold(m_lock);
    do {
        m_delegate->LoadCatalog();
        // The wait releases the lock; a wake-up before the interval ends without
        // the stop flag waits on for what is left.
        const auto deadline = std::chrono::steady_clock::now() + m_interval;
        while (!m_stop) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || m_wake.timedWait(m_lock, static_cast<int>(left)) == 1) break;
        }
    } while (!m_stop);
    return 0;
}

void MusicCatalogCheckThread::stop() {
    m_stop = true;
    {
        gcore::AutoLock hold(m_lock);
        m_wake.signal();
    }
    join();  // nothing to join when it never started
}
