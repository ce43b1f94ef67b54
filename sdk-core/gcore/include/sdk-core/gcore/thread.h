#pragma once
// Thread, recursive mutex, scoped lock and condition over the gcore C layer.
// Mutex and Condition are thread-safe by nature; a Thread object itself is
// owned by one controlling thread (its fields are guarded by mutex()).
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "sdk-core/gcore/gcore.h"

namespace gcore {

// A recursive POSIX mutex. When it could not be allocated it holds nothing
// and lock/unlock do nothing (and return 1).
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    int lock();
    int unlock();
    pthread_mutex_t* native() const { return m_mutex; }
    // What making the mutex gave: 0, the gcore_mutex_init error, or 1 when it
    // could not be allocated.
    int initResult() const { return m_initResult; }

private:
    pthread_mutex_t* m_mutex = nullptr;
    int m_initResult = 0;
};

// Locks the mutex (a null pointer is accepted) for the scope.
class AutoLock {
public:
    explicit AutoLock(Mutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->lock();
    }
    explicit AutoLock(Mutex& mutex) : AutoLock(&mutex) {}
    ~AutoLock() {
        if (m_mutex)
            m_mutex->unlock();
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Mutex* m_mutex;
};

// A condition variable measured on the monotonic clock. The caller holds the
// mutex around every wait and re-checks its predicate after each wake-up.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // POSIX result; 1 without waiting when the condition or mutex holds nothing.
    int wait(Mutex& mutex);
    // 0 when signalled, GCORE_TIMEDOUT after ms milliseconds, 1 on error.
    int timedWait(Mutex& mutex, int ms);
    int signal();
    int broadcast();
    bool valid() const { return m_cond != nullptr; }
    // What making the condition gave: 0, the gcore_cond_init error, or 1 when
    // it could not be allocated.
    int initResult() const { return m_initResult; }

private:
    pthread_cond_t* m_cond = nullptr;
    int m_initResult = 0;
};

// A thread object: run() is the body, start() creates the OS thread once.
// The destructor neither stops nor joins; owners join() before destroying.
class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // 0 when the thread was created (or already was), 1 on failure.
    virtual int start(void* arg);
    virtual bool isRunning();
    // The pointer is stored; the text must live until start().
    virtual void setThreadName(const char* name);
    virtual int run(void* arg) = 0;

    // Joins the thread once; 1 when there is none or it was already joined,
    // also for a detached thread (joining one is undefined) and when called on
    // the thread itself (pthread_join would deadlock or answer EDEADLK).
    int join();
    // Must be set before start(); 0 keeps the system default.
    void setStackSize(size_t bytes) { m_stackSize = bytes; }
    // Bit n = CPU n; applied to the new thread at start(). 0 = no binding.
    void setAffinityMask(uint64_t mask) { m_affinity = mask; }
    void setDetached(bool detached) { m_detached = detached; }
    // True when called on this object's own thread.
    bool isCurrentThread();

protected:
    Mutex& mutex() { return m_mutex; }

private:
    static void* entry(void* self);

    gcore_thread* m_handle = nullptr;
    bool m_detached = false;
    Mutex m_mutex;
    void* m_arg = nullptr;
    const char* m_name = "gcore_thread";
    bool m_started = false;
    bool m_joined = false;
    size_t m_stackSize = 0;
    uint64_t m_affinity = 0;
};

// The cores the calling thread may run on (its affinity mask, as taskset or a
// container limits it), at least 1: what sizes a pool of worker threads.
int usableCoreCount();

}  // namespace gcore
