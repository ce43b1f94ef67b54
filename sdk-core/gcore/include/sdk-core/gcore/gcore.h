#pragma once
// C-level threads, recursive mutexes and conditions over pthreads.
// Every deadline is measured on CLOCK_MONOTONIC, so wall-clock jumps do not
// stretch or cut a timed wait.
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returned by gcore_cond_timedwait when the deadline passed without a signal.
#define GCORE_TIMEDOUT 100

struct gcore_thread {
    pthread_t handle;
    char name[16];
};

typedef void* (*gcore_thread_entry)(void*);

// Creates a thread; attr may be NULL. A non-zero affinity mask (bit n = CPU n)
// goes into the new thread's attributes, so it runs only there from its first
// instruction. The name (may be NULL) is cut to 15 characters and also given to
// the OS thread, which takes at most 15 and a terminator. The thread gets its own alternate signal stack before entry
// runs. Returns NULL on failure.
struct gcore_thread* gcore_thread_create(const pthread_attr_t* attr, gcore_thread_entry entry, void* arg,
                                         uint64_t affinity_mask, const char* name);
// Frees the record; does not join or stop the thread. Accepts NULL.
void gcore_thread_free(struct gcore_thread* thread);

// Gives the calling thread an alternate signal stack of at least
// GCORE_SIGNAL_STACK_SIZE bytes when it has none, so that a crash handler still
// runs after a stack overflow; the stack is released when the thread ends.
// 0 when the thread has one, 1 when none could be made.
#define GCORE_SIGNAL_STACK_SIZE (128 * 1024)
int gcore_thread_ensure_signal_stack(void);

// Initialises a recursive mutex. 1 for NULL, else the POSIX result.
int gcore_mutex_init(pthread_mutex_t* mutex);
int gcore_mutex_destroy(pthread_mutex_t* mutex);
int gcore_mutex_lock(pthread_mutex_t* mutex);
int gcore_mutex_unlock(pthread_mutex_t* mutex);

// attr NULL: a condition on CLOCK_MONOTONIC (the clock gcore_cond_timedwait measures).
int gcore_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
int gcore_cond_destroy(pthread_cond_t* cond);
int gcore_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
// 0 when signalled, GCORE_TIMEDOUT after ms milliseconds, 1 on other errors or NULL arguments.
// The condition must have been made by gcore_cond_init with NULL attributes.
int gcore_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, int ms);
int gcore_cond_signal(pthread_cond_t* cond);
int gcore_cond_broadcast(pthread_cond_t* cond);

#ifdef __cplusplus
}
#endif
