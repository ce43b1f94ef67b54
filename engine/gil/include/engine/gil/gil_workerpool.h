#pragma once
// CPU worker pool: up to 32 POSIX threads, each with its own command queue and
// reply queue. A worker runs a job function again and again while it returns 0,
// polling its commands between calls. Queues are first in, first out and
// guarded by their own mutex; the pool record itself is driven by one thread.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GIL_WORKERPOOL_MAX 32

enum {
    GIL_MSG_RUN = 1,
    GIL_MSG_STOP = 2,
    GIL_MSG_REPORT_IDLE = 3,
    GIL_MSG_REPORT_DONE = 4,
    GIL_MSG_QUIT = 5,
    GIL_MSG_SET_FUNCTION = 6,
    GIL_MSG_SET_ARGUMENT = 7,
    GIL_MSG_POOL_MUTEX = 8,
};

// Result of a receive that waited its whole time-out.
#define GIL_QUEUE_TIMEOUT 100

// Job function: (argument, run payload) -> 0 for another call, else finished.
typedef int (*gil_job_fn)(void* argument, void* payload);

typedef struct gil_workerpool_queue gil_workerpool_queue;
typedef struct gtl_value gtl_value;  // sdk-core/platform/gtl_value.h

// One message on a queue: allocated by the sender, freed by the receiver.
typedef struct gil_workerpool_message {
    int32_t code;
    void* payload;
} gil_workerpool_message;

typedef struct gil_workerpool_thread {
    void* handle; // pthread_t*, owned
    int32_t number;
} gil_workerpool_thread;

typedef struct gil_workerpool {
    int32_t count;
    gil_workerpool_thread* threads[GIL_WORKERPOOL_MAX];
    void* mutex;
    gil_workerpool_queue* queues[GIL_WORKERPOOL_MAX][2]; // command, reply
} gil_workerpool;

// Starts count workers (1..32) in a zeroed pool record. 1 for a null pool.
int gil_workerpool_start(gil_workerpool* pool, int count);
// Quits and joins every worker and frees the queues; the record can be reused.
int gil_workerpool_stop(gil_workerpool* pool);
// Gives every worker gil_filter_run_next_row with job as its argument.
int gil_workerpool_set_job(gil_workerpool* pool, void* job);
// Gives every worker fn with a null argument.
int gil_workerpool_set_function(gil_workerpool* pool, gil_job_fn fn);
int gil_workerpool_run(gil_workerpool* pool);
// Blocks until every worker has reported idle.
int gil_workerpool_wait(gil_workerpool* pool);
// Posts quit without joining (a worker inside its function quits after it returns).
int gil_workerpool_quit(gil_workerpool* pool);

// Queues. Messages are allocated by the sender and freed by the receiver.
gil_workerpool_queue* gil_workerpool_queue_create(void);
int gil_workerpool_queue_free(gil_workerpool_queue* queue);
int gil_workerpool_queue_count(gil_workerpool_queue* queue);
int gil_workerpool_push_job(gil_workerpool_queue* queue, int code, void* payload);
// timeout_ms < 0: no wait; 0: wait without limit; > 0: wait at most that long
// (GIL_QUEUE_TIMEOUT when it passed). An empty queue gives code 0.
int gil_workerpool_pop_job(int timeout_ms, int* code, void** payload, gil_workerpool_queue* queue);
int gil_workerpool_peek(int* code, void** payload, gil_workerpool_queue* queue);

// The queues' item list: a typed value of type 12 (GTL_QUEUE) holding values of
// type 7 that point at messages; new items go to the front, the oldest is at the
// back. gil_queue_new gives an empty one (null without memory); gil_queue_ops_init
// turns a record into one (its table: release, shallow copy sharing the nodes,
// deep copy, clear, count, print "%d: %s\n" per item, free).
gtl_value* gil_queue_new(void);
int gil_queue_ops_init(gtl_value* list);
// Wraps the message in a type-7 value at the front of the list; 1 for a null
// list or when the value cannot be made.
int gil_workerpool_queue_push(gtl_value* list, gil_workerpool_message* message);
// A worker thread; its argument is the worker's (command, reply) queue pair.
void* gil_workerpool_thread_main(void* pair);

#ifdef __cplusplus
}
#endif
