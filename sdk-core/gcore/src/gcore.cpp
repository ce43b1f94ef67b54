#include "sdk-core/gcore/gcore.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace {

struct StartRecord {
    gcore_thread_entry entry;
    void* arg;
};

void* startThread(void* p) {
    StartRecord start = *static_cast<StartRecord*>(p);
    std::free(p);
    gcore_thread_ensure_signal_stack();
    return start.entry(start.arg);
}

// A copy of the caller's attributes that may be changed (pthread_attr_t cannot be copied as a value).
int copyAttributes(const pthread_attr_t* from, pthread_attr_t* to) {
    if (pthread_attr_init(to) != 0)
        return 1;
    if (!from)
        return 0;
    int detach = 0, inherit = 0, policy = 0, scope = 0;
    size_t stack = 0, guard = 0;
    struct sched_param param {};
    if (pthread_attr_getdetachstate(from, &detach) == 0)
        pthread_attr_setdetachstate(to, detach);
    if (pthread_attr_getstacksize(from, &stack) == 0)
        pthread_attr_setstacksize(to, stack);
    if (pthread_attr_getguardsize(from, &guard) == 0)
        pthread_attr_setguardsize(to, guard);
    if (pthread_attr_getscope(from, &scope) == 0)
        pthread_attr_setscope(to, scope);
    if (pthread_attr_getinheritsched(from, &inherit) == 0)
        pthread_attr_setinheritsched(to, inherit);
    if (pthread_attr_getschedpolicy(from, &policy) == 0)
        pthread_attr_setschedpolicy(to, policy);
    if (pthread_attr_getschedparam(from, &param) == 0)
        pthread_attr_setschedparam(to, &param);
    return 0;
}

// The calling thread's alternate signal stack, made once and released at thread exit.
struct SignalStack {
    void* memory = nullptr;
    bool ready = false;

    bool ensure() {
        if (ready)
            return true;
        stack_t current {};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
            current.ss_size >= GCORE_SIGNAL_STACK_SIZE)
            return ready = true;
        if (memory)
            return false;
        void* mem = mmap(nullptr, GCORE_SIGNAL_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED)
            return false;
        stack_t st {};
        st.ss_sp = mem;
        st.ss_size = GCORE_SIGNAL_STACK_SIZE;
        if (sigaltstack(&st, nullptr) != 0) {
            munmap(mem, GCORE_SIGNAL_STACK_SIZE);
            return false;
        }
        memory = mem;
        return ready = true;
    }

    ~SignalStack() {
        if (!memory)
            return;
        stack_t current {};
        // Only our own stack is taken down, and never while a handler runs on it.
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory || (current.ss_flags & SS_ONSTACK))
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0)
            munmap(memory, GCORE_SIGNAL_STACK_SIZE);
    }
};

}  // namespace

extern "C" {

struct gcore_thread* gcore_thread_create(const pthread_attr_t* attr, gcore_thread_entry entry, void* arg,
                                         uint64_t affinity_mask, const char* name) {
    if (!entry)
        return nullptr;
    auto* t = static_cast<gcore_thread*>(std::calloc(1, sizeof(gcore_thread)));
    auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
    pthread_attr_t own;
    if (!t || !start || copyAttributes(attr, &own) != 0) {
        std::free(t);
        std::free(start);
        return nullptr;
    }
    if (affinity_mask) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < 64; ++cpu)
            if (affinity_mask & (uint64_t(1) << cpu))
                CPU_SET(cpu, &set);
        pthread_attr_setaffinity_np(&own, sizeof(set), &set);
    }
    start->entry = entry;
    start->arg = arg;
    int rc = pthread_create(&t->handle, &own, &startThread, start);
    pthread_attr_destroy(&own);
    if (rc != 0) {
        std::free(start);
        std::free(t);
        return nullptr;
    }
    if (name) {
        std::strncpy(t->name, name, sizeof(t->name) - 1);
        pthread_setname_np(t->handle, t->name);
    }
    return t;
}

int gcore_thread_ensure_signal_stack(void) {
    thread_local SignalStack stack;
    return stack.ensure() ? 0 : 1;
}

void gcore_thread_free(struct gcore_thread* thread) { std::free(thread); }

int gcore_mutex_init(pthread_mutex_t* mutex) {
    if (!mutex)
        return 1;
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int gcore_mutex_destroy(pthread_mutex_t* mutex) { return mutex ? pthread_mutex_destroy(mutex) : 1; }
int gcore_mutex_lock(pthread_mutex_t* mutex) { return mutex ? pthread_mutex_lock(mutex) : 1; }
int gcore_mutex_unlock(pthread_mutex_t* mutex) { return mutex ? pthread_mutex_unlock(mutex) : 1; }

int gcore_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr) {
    if (!cond)
        return 1;
    if (attr)
        return pthread_cond_init(cond, attr);
    pthread_condattr_t mono;
    int rc = pthread_condattr_init(&mono);
    if (rc != 0)
        return rc;
    rc = pthread_condattr_setclock(&mono, CLOCK_MONOTONIC);
    if (rc == 0)
        rc = pthread_cond_init(cond, &mono);
    pthread_condattr_destroy(&mono);
    return rc;
}

int gcore_cond_destroy(pthread_cond_t* cond) { return cond ? pthread_cond_destroy(cond) : 1; }

int gcore_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    if (!cond || !mutex)
        return 1;
    return pthread_cond_wait(cond, mutex);
}

int gcore_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, int ms) {
    if (!cond || !mutex)
        return 1;
    // A negative wait is an immediate time-out: added as it is, it could give
    // a negative nanosecond field, which pthread refuses (EINVAL, answered 1).
    if (ms < 0)
        ms = 0;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(cond, mutex, &deadline);
    if (rc == 0)
        return 0;
    return rc == ETIMEDOUT ? GCORE_TIMEDOUT : 1;
}

int gcore_cond_signal(pthread_cond_t* cond) { return cond ? pthread_cond_signal(cond) : 1; }
int gcore_cond_broadcast(pthread_cond_t* cond) { return cond ? pthread_cond_broadcast(cond) : 1; }

}  // extern "C"
