// The programs' own pthread_create (it gives every thread a signal stack for
// the crash handler) would pass threads to the C library behind the address
// sanitizer's back, and the leak checker would then take what those threads
// hold for leaks. Fuzz programs link this first: threads go through the
// sanitizer as usual.
#include <pthread.h>

extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    return __interceptor_pthread_create(thread, attr, routine, arg);
}
