#include "sdk-core/gcore/periodic_timer.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <new>

#include "sdk-core/gcore/thread.h"

namespace gcore {

struct PeriodicTimer::Worker : Thread {
    explicit Worker(PeriodicTimer* timer) : owner(timer) { setThreadName("gcore_timer"); }
    int run(void*) override {
        owner->loop();
        return 0;
    }
    PeriodicTimer* owner;
};

PeriodicTimer::PeriodicTimer() = default;

PeriodicTimer::~PeriodicTimer() { stop(); }

int PeriodicTimer::start(std::chrono::nanoseconds period, Callback callback, void* user) {
    if (period.count() <= 0 || !callback) return 2;
    if (m_worker && m_worker->isCurrentThread()) return 4;
    stop();
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_periodNs = uint64_t(period.count());
    m_callback = callback;
    m_user = user;
    m_expirations = 0;
    m_callbacks = 0;
    m_stopping = false;
    itimerspec timing{};
    timing.it_interval.tv_sec = time_t(m_periodNs / 1000000000);
    timing.it_interval.tv_nsec = long(m_periodNs % 1000000000);
    timing.it_value = timing.it_interval;
    if (m_timerFd < 0 || m_stopFd < 0 || timerfd_settime(m_timerFd, 0, &timing, nullptr) != 0) {
        join();
        return 5;
    }
    m_worker = new (std::nothrow) Worker(this);
    m_running = true;
    if (!m_worker || m_worker->start(nullptr) != 0) {
        m_running = false;
        join();
        return 5;
    }
    return 0;
}

void PeriodicTimer::stop() {
    m_stopping = true;
    if (m_worker && m_worker->isCurrentThread()) {
        // Inside the callback: the loop sees the flag when the callback returns.
        m_running = false;
        return;
    }
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        ssize_t written = write(m_stopFd, &one, sizeof one);
        (void)written;
    }
    join();
    m_running = false;
}

void PeriodicTimer::join() {
    if (m_worker) {
        m_worker->join();
        delete m_worker;
        m_worker = nullptr;
    }
    if (m_timerFd >= 0) close(m_timerFd);
    if (m_stopFd >= 0) close(m_stopFd);
    m_timerFd = m_stopFd = -1;
}

void PeriodicTimer::loop() {
    pollfd fds[2] = {{m_timerFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    while (!m_stopping) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        uint64_t count = 0;
        if (read(m_timerFd, &count, sizeof count) != sizeof count) continue;
        m_expirations += count;
        for (uint64_t i = 0; i < count && !m_stopping; ++i) {
            m_callback(m_user);
            ++m_callbacks;
        }
    }
    m_running = false;
}

}  // namespace gcore
