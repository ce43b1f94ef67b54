#pragma once
// The catalogue check thread: one pass at start, then one per interval, until
// stopped. A pass runs with the thread's lock held, so stop() waits for it.
#include <atomic>
#include <chrono>

#include "sdk-core/gcore/thread.h"

class MusicUpdateDelegate;

class MusicCatalogCheckThread : public gcore::Thread {
public:
    MusicCatalogCheckThread(MusicUpdateDelegate* delegate, std::chrono::milliseconds interval);
    ~MusicCatalogCheckThread() override;

    int run(void* arg) override;
    // Ends the thread once a running pass is over, and joins it.
    void stop();

private:
    MusicUpdateDelegate* m_delegate;
    const std::chrono::milliseconds m_interval;
    std::atomic<bool> m_stop{false};
    gcore::Condition m_wake;
    gcore::Mutex m_lock;  // recursive; held by a running pass
};
