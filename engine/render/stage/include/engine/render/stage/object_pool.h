#pragma once
// A pool of recycled objects (sample buffers, audio chunks): hands out the
// oldest free object or a new one, and keeps at most maxPooled objects (in
// use and free together); beyond that, returned objects are destroyed. The
// pool owns every object it holds and, at its destruction, those still in
// use. Thread-safe: every operation runs under the pool's recursive lock
// (takeLock false: the caller holds lock() already).
//
// maxPooled, free, inUse, lock and initialized, and the bodies of
// acquireSampleBuffer and releaseSampleBuffer, belong to
// TRMediaPlayerSampleBufferManager; TRMediaPlayerAudioChunkManager has the
// same layout. One template serves both pools so the two cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <set>

#include "engine/render/image/engine_status.h"
#include "sdk-core/gcore/thread.h"

// What happens to an object when it comes back: reset() (the default) or
// nothing (the object keeps its state until its next configuration).
struct TRMediaPlayerPoolResetOnReturn {
    template <class T>
    static void onReturn(T* object) { object->reset(); }
};
struct TRMediaPlayerPoolKeepOnReturn {
    template <class T>
    static void onReturn(T*) {}
};

template <class T, class ReturnPolicy = TRMediaPlayerPoolResetOnReturn>
class TRMediaPlayerObjectPool {
public:
    TRMediaPlayerObjectPool() : m_initialized(m_lock.native() != nullptr) {}
    ~TRMediaPlayerObjectPool() {
        if (!m_initialized) return;
        gcore::AutoLock hold(m_lock);
        for (T* object : m_free) delete object;
        for (T* object : m_inUse) delete object;
        m_free.clear();
        m_inUse.clear();
    }
    TRMediaPlayerObjectPool(const TRMediaPlayerObjectPool&) = delete;
    TRMediaPlayerObjectPool& operator=(const TRMediaPlayerObjectPool&) = delete;

    bool isInitialised() const { return m_initialized; }
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    // For scoped locking across several operations.
    gcore::Mutex& mutex() { return m_lock; }

    // 1 not initialised, 2 when out is missing or already holds an object,
    // 6 out of memory.
    TRStatus acquire(T** out, bool takeLock = true) {
        if (!m_initialized) return kTRNotValid;
        if (!out || *out) return kTRBadArgument;
        gcore::AutoLock hold(takeLock ? &m_lock : nullptr);
        T* object = nullptr;
        if (!m_free.empty()) {
            object = m_free.front();
            m_free.pop_front();
        } else {
            object = new (std::nothrow) T();
            if (!object) return kTROutOfMemory;
            ++m_created;
        }
        try {
            m_inUse.insert(object);
        } catch (const std::bad_alloc&) {
            delete object;
            return kTROutOfMemory;
        }
        *out = object;
        return kTROk;
    }

    // 2 for a missing object or one this pool did not hand out (a second
    // return of the same object would otherwise free it twice).
    TRStatus release(T* object, bool takeLock = true) {
        if (!m_initialized) return kTRNotValid;
        if (!object) return kTRBadArgument;
        gcore::AutoLock hold(takeLock ? &m_lock : nullptr);
        if (!m_inUse.erase(object)) return kTRBadArgument;
        if (maxPooled > 0 && m_inUse.size() + m_free.size() < size_t(maxPooled)) {
            ReturnPolicy::onReturn(object);
            m_free.push_back(object);
        } else {
            delete object;
        }
        return kTROk;
    }

    size_t freeCount() {
        gcore::AutoLock hold(m_lock);
        return m_free.size();
    }
    size_t inUseCount() {
        gcore::AutoLock hold(m_lock);
        return m_inUse.size();
    }
    // Objects made since the pool was (steady use makes none).
    uint64_t createdCount() {
        gcore::AutoLock hold(m_lock);
        return m_created;
    }

    int32_t maxPooled = 10;

private:
    std::deque<T*> m_free;
    std::set<T*> m_inUse;
    gcore::Mutex m_lock;
    uint64_t m_created = 0;
    bool m_initialized;
};
