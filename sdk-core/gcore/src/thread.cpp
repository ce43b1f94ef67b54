#include "sdk-core/gcore/thread.h"

#include <sched.h>

#include <new>
#include <thread>

namespace gcore {

Mutex::Mutex() {
    m_mutex = new (std::nothrow) pthread_mutex_t;
    m_initResult = m_mutex ? gcore_mutex_init(m_mutex) : 1;
    if (m_mutex && m_initResult != 0) {
        delete m_mutex;
        m_mutex = nullptr;
    }
}

Mutex::~Mutex() {
    if (m_mutex) {
        gcore_mutex_destroy(m_mutex);
        delete m_mutex;
    }
}

int Mutex::lock() { return gcore_mutex_lock(m_mutex); }
int Mutex::unlock() { return gcore_mutex_unlock(m_mutex); }

Condition::Condition() {
    m_cond = new (std::nothrow) pthread_cond_t;
    m_initResult = m_cond ? gcore_cond_init(m_cond, nullptr) : 1;
    if (m_cond && m_initResult != 0) {
        delete m_cond;
        m_cond = nullptr;
    }
}

Condition::~Condition() {
    if (m_cond) {
        gcore_cond_destroy(m_cond);
        delete m_cond;
    }
}

int Condition::wait(Mutex& mutex) { return gcore_cond_wait(m_cond, mutex.native()); }
int Condition::timedWait(Mutex& mutex, int ms) { return gcore_cond_timedwait(m_cond, mutex.native(), ms); }
int Condition::signal() { return m_cond ? gcore_cond_signal(m_cond) : 0; }
int Condition::broadcast() { return m_cond ? gcore_cond_broadcast(m_cond) : 0; }

Thread::Thread() = default;

Thread::~Thread() { gcore_thread_free(m_handle); }

void* Thread::entry(void* self) {
    auto* t = static_cast<Thread*>(self);
    t->run(t->m_arg);
    return nullptr;
}

int Thread::start(void* arg) {
    AutoLock lock(m_mutex);
    if (m_started)
        return 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 1;
    if (m_detached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (m_stackSize)
        pthread_attr_setstacksize(&attr, m_stackSize);
    m_arg = arg;
    m_handle = gcore_thread_create(&attr, &Thread::entry, this, m_affinity, m_name);
    pthread_attr_destroy(&attr);
    if (!m_handle)
        return 1;
    m_started = true;
    return 0;
}

bool Thread::isRunning() {
    AutoLock lock(m_mutex);
    return m_started;
}

void Thread::setThreadName(const char* name) {
    AutoLock lock(m_mutex);
    m_name = name;
}

int Thread::join() {
    pthread_t handle;
    {
        AutoLock lock(m_mutex);
        if (!m_handle || m_joined || m_detached)
            return 1;
        if (pthread_equal(m_handle->handle, pthread_self()))
            return 1;
        m_joined = true;
        handle = m_handle->handle;
    }
    // Not under the mutex: the body may still take it on its way out.
    return pthread_join(handle, nullptr);
}

bool Thread::isCurrentThread() {
    AutoLock lock(m_mutex);
    return m_handle && pthread_equal(m_handle->handle, pthread_self());
}

int usableCoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

}  // namespace gcore
