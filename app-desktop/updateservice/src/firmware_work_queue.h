#pragma once
// The first-in-first-out queue of a firmware worker thread. The lock is held
// only to push, take or drop items, never while an item is handled, so queuing
// never waits for the work in progress; the worker looks at the queue under
// the lock before it waits, so no wake-up is lost.
//
// set, clear and requestStop may be called from any thread.
#include <deque>
#include <utility>

#include "sdk-core/gcore/thread.h"

template <class Item>
class FirmwareWorkQueue {
public:
    // Queues one item; after a stop request the item is dropped.
    void set(Item item) {
        {
            gcore::AutoLock lock(m_mutex);
            if (m_stopping) return;
            m_items.push_back(std::move(item));
        }
        m_cond.signal();
    }
    // Drops the waiting items (not the one being handled); returns how many.
    size_t clear() {
        gcore::AutoLock lock(m_mutex);
        const size_t n = m_items.size();
        m_items.clear();
        return n;
    }
    // The worker ends after the item in hand; waiting items are dropped.
    void requestStop() {
        {
            gcore::AutoLock lock(m_mutex);
            m_stopping = true;
            m_items.clear();
        }
        m_cond.broadcast();
    }
    // The next item, waiting for one; false once a stop was requested.
    bool take(Item* out) {
        gcore::AutoLock lock(m_mutex);
        while (!m_stopping && m_items.empty())
            m_cond.wait(m_mutex);
        if (m_stopping) return false;
        *out = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

private:
    gcore::Mutex m_mutex;  // guards the fields below
    gcore::Condition m_cond;
    std::deque<Item> m_items;
    bool m_stopping = false;
};

// Starts a worker thread once and joins it once; not from the worker itself.
class FirmwareWorkerStart {
public:
    bool begin() {
        gcore::AutoLock lock(m_mutex);
        if (m_started || m_ended) return false;
        m_started = true;
        return true;
    }
    void failed() {
        gcore::AutoLock lock(m_mutex);
        m_started = false;
    }
    // True when the thread was started and has to be joined.
    bool end() {
        gcore::AutoLock lock(m_mutex);
        m_ended = true;
        const bool started = m_started;
        m_started = false;
        return started;
    }

private:
    gcore::Mutex m_mutex;
    bool m_started = false;
    bool m_ended = false;
};
