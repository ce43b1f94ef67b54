#include "sdk-core/gcore/gcore.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

extern "C" {

struct gcore_thread* gcore_thread_create(const pthread_attr_t* attr, gcore_thread_entry entry, void* arg,
                                         uint64_t affinity_mask, const char* name) {
    if (!entry)
        return nullptr;
    auto* t = static_cast<gcore_thread*>(std::calloc(1, sizeof(gcore_thread)));
    if (!t)
        return nullptr;
    if (pthread_create(&t->handle, attr, entry, arg) != 0) {
        std::free(t);
        return nullptr;
    }
    if (affinity_mask) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < 64; ++cpu)
            if (affinity_mask & (uint64_t(1) << cpu))
                CPU_SET(cpu, &set);
        pthread_setaffinity_np(t->handle, sizeof(set), &set);
    }
    if (name) {
        std::strncpy(t->name, name, sizeof(t->name) - 1);
        pthread_setname_np(t->handle, t->name);
    }
    return t;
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
