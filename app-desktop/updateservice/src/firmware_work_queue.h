#pragma once
// One worker thread that handles queued items one at a time, first in first
// out. The lock is held only to push, take or drop items, never while an item
// is handled, so queuing never waits for the work in progress; the worker looks
// at the queue under the lock before it waits, so no wake-up is lost.
//
// set, clear and requestStop may be called from any thread; stop joins and must
// not be called from the worker itself.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "sdk-core/gcore/thread.h"

template <class Item>
class FirmwareWorkQueue : public gcore::Thread {
public:
    using Handler = std::function<void(Item&)>;

    // first, when given, runs on the worker before it takes any item.
    FirmwareWorkQueue(const char* name, Handler handler, std::function<void()> first = {})
        : m_handler(std::move(handler)), m_first(std::move(first)) {
        setThreadName(name);
    }
    ~FirmwareWorkQueue() override { stop(); }

    void startWorker() {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_started || m_stopping) return;
        m_started = start(nullptr) == 0;
    }
    // Queues one item; after a stop request the item is dropped.
    void set(Item item) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_stopping) return;
            m_items.push_back(std::move(item));
        }
        m_cond.notify_one();
    }
    // Drops the waiting items (not the one being handled); returns how many.
    size_t clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        const size_t n = m_items.size();
        m_items.clear();
        return n;
    }
    // The worker ends after the item in hand; waiting items are dropped.
    void requestStop() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stopping = true;
            m_items.clear();
        }
        m_cond.notify_all();
    }
    void stop() {
        requestStop();
        bool started = false;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            started = m_started;
            m_started = false;
        }
        if (started) join();
    }

    int run(void*) override {
        if (m_first) m_first();
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cond.wait(lock, [&] { return m_stopping || !m_items.empty(); });
                if (m_stopping) return 0;
                item = std::move(m_items.front());
                m_items.pop_front();
            }
            m_handler(item);
        }
    }

private:
    Handler m_handler;
    std::function<void()> m_first;
    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_cond;
    std::deque<Item> m_items;
    bool m_stopping = false;
    bool m_started = false;
};
