// Every thread of a program with a crash handler gets its own alternate signal
// stack, also threads that Qt or a library starts: without one, a stack
// overflow on that thread kills the process before the handler can write a
// dump. pthread_create is taken over for the whole program (the executable's
// definition comes first for every library), and the new thread sets its stack
// up before it runs anything else.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "sdk-core/gcore/gcore.h"
#include "thread_signal_stacks.h"

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<bool> g_enabled{false};

struct StartRecord {
    void* (*routine)(void*);
    void* arg;
};

void* startWithSignalStack(void* p) {
    const StartRecord start = *static_cast<StartRecord*>(p);
    std::free(p);
    gcore_thread_ensure_signal_stack();
    return start.routine(start.arg);
}

CreateFunction findSystemCreate() {
    // The next definition after ours: the C library's, or a sanitizer's in front of it. A copy of this
    // file inside a library loaded late may find none after it; the C library's own then serves.
    if (void* next = dlsym(RTLD_NEXT, "pthread_create")) return reinterpret_cast<CreateFunction>(next);
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return libc ? reinterpret_cast<CreateFunction>(dlsym(libc, "pthread_create")) : nullptr;
}

CreateFunction systemCreate() {
    static const CreateFunction create = findSystemCreate();
    return create;
}

}  // namespace

void enableSignalStacksOnNewThreads() { g_enabled.store(true); }

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    const CreateFunction create = systemCreate();
    if (!create) return EAGAIN;
    if (!g_enabled.load(std::memory_order_relaxed)) return create(thread, attr, routine, arg);
    auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
    if (!start) return create(thread, attr, routine, arg);
    start->routine = routine;
    start->arg = arg;
    const int rc = create(thread, attr, &startWithSignalStack, start);
    if (rc != 0) std::free(start);
    return rc;
}
