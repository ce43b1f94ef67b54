#pragma once
// Notices that the process that started this one has ended (the process is
// handed to another parent then) and calls the handler once, on the watch's
// own thread. Used by programs that the host starts without a launch channel,
// which would otherwise outlive it. Nothing is watched when the parent at the
// start is already init (pid 1).
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class KXParentWatch {
public:
    explicit KXParentWatch(std::function<void()> parentEnded, int intervalMs = 500);
    // Stops the watch; the handler is not called afterwards.
    ~KXParentWatch();
    KXParentWatch(const KXParentWatch&) = delete;
    KXParentWatch& operator=(const KXParentWatch&) = delete;

private:
    void run(int intervalMs);

    std::function<void()> m_parentEnded;
    pid_t m_parent;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
