#pragma once
// The play list's listener sets and callback slots. Each stores copies that
// the caller's object makes of itself (never the caller's object) and deletes
// them when they are removed. Thread-safe: each set and slot has its own
// re-entrant lock, held while its members are called. The sets, slots and
// their locks are TRMediaPlayerPlayList's members, each kept as one of these
// so that one template serves the three listener sets and one the two slots.
#include <memory>
#include <vector>

#include "engine/render/renderinfo/listeners.h"
#include "sdk-core/gcore/thread.h"

template <typename Listener>
class PlayListListenerSet {
public:
    // False when the listener gives no copy.
    bool add(const Listener& listener) {
        gcore::AutoLock hold(m_lock);
        std::unique_ptr<Listener> copy(listener.copy());
        if (!copy) return false;
        m_listeners.push_back(std::move(copy));
        return true;
    }
    // Removes every stored copy that compares equal to the argument.
    void remove(const GlobalCallerCallTypeBase& listener) {
        gcore::AutoLock hold(m_lock);
        for (auto it = m_listeners.begin(); it != m_listeners.end();)
            it = (*it)->compare(&listener) ? m_listeners.erase(it) : it + 1;
    }
    void removeAll() {
        gcore::AutoLock hold(m_lock);
        m_listeners.clear();
    }
    // Calls fn for each stored copy in order, under the set's lock.
    template <typename Fn>
    void forEach(Fn fn) {
        gcore::AutoLock hold(m_lock);
        for (auto& l : m_listeners) fn(*l);
    }
    size_t size() const {
        gcore::AutoLock hold(m_lock);
        return m_listeners.size();
    }

private:
    std::vector<std::unique_ptr<Listener>> m_listeners;
    mutable gcore::Mutex m_lock;
};

template <typename Callback>
class PlayListCallbackSlot {
public:
    // Replaces the stored copy; false (slot empty) when no copy came back.
    bool set(const Callback& callback) {
        gcore::AutoLock hold(m_lock);
        m_callback.reset();
        m_callback.reset(callback.copy());
        return m_callback != nullptr;
    }
    void clear() {
        gcore::AutoLock hold(m_lock);
        m_callback.reset();
    }
    // Calls fn with the stored copy under the slot's lock; false when empty.
    template <typename Fn>
    bool with(Fn fn) {
        gcore::AutoLock hold(m_lock);
        if (!m_callback) return false;
        fn(*m_callback);
        return true;
    }

private:
    std::unique_ptr<Callback> m_callback;
    gcore::Mutex m_lock;
};
