#pragma once
// A pool of worker threads, each with its own lock and message queue. The
// owner posts a work function and then a start message to every thread; each
// thread calls the function with the start argument. Create, post and destroy
// from one controlling thread; the work function runs on the pool's threads.
#ifdef __cplusplus
extern "C" {
#endif

struct gcore_workpool;
typedef void (*gcore_workpool_function)(void* arg);

// Makes a pool of thread_count threads (at least 1) into *pool. 0 on success,
// 1 for bad arguments or when a thread could not be made (nothing is left then).
int gcore_workpool_create(int thread_count, struct gcore_workpool** pool);
// Posts the work function to every thread. 0 on success, 1 for NULL arguments.
int gcore_workpool_set_function(struct gcore_workpool* pool, gcore_workpool_function function);
// Posts a start message with arg to every thread, which then calls the work
// function (if one was posted) with it. 0 on success, 1 for a NULL pool.
int gcore_workpool_start(struct gcore_workpool* pool, void* arg);
// Nonzero when called on one of the pool's threads.
int gcore_workpool_is_worker(const struct gcore_workpool* pool);
// Asks every thread to end after the message it is handling (a running work
// function must return by itself), joins them and frees the pool. Accepts
// NULL. Called on one of the pool's own threads it only asks, and leaves the
// threads detached to free themselves.
void gcore_workpool_destroy(struct gcore_workpool* pool);

#ifdef __cplusplus
}
#endif
