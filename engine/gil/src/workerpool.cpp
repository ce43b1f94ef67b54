/*
 * Runs a pool of worker threads driven by messages. Each worker has a command queue and a reply
 * queue, both guarded by a mutex and a condition. The pool functions post codes to the started
 * workers; a worker takes them oldest first, calls its job function until that returns nonzero,
 * and answers idle and done requests on the reply queue. A message record is allocated by the push
 * and freed by the pop, or by the queue's own free if nobody received it. The usual order is
 * start, set a job, run, wait and stop, where stop joins the threads before their queues are
 * freed.
 */
#include "engine/gil/gil_workerpool.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "engine/gil/gil_filter.h"
#include "sdk-core/gcore/gcore.h"
#include "sdk-core/platform/gtl_value.h"

namespace {

// A recursive mutex of its own allocation; null when it cannot be made.
pthread_mutex_t* newMutex()
{
    auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (m && gcore_mutex_init(m) != 0) {
        std::free(m);
        m = nullptr;
    }
    return m;
}

} // namespace

struct gil_workerpool_queue {
    pthread_mutex_t* mutex = nullptr;
    pthread_cond_t* cond = nullptr;
    gtl_value* items = nullptr;  // type 12: front newest, back oldest

    // Creation can fail halfway and still hand back a queue, so the operations test this before
    // touching the lock or the list.
    bool complete() const { return mutex && cond && items; }
};

namespace {

// The caller must hold the queue's lock. A count that fails reads as empty.
int itemCount(gtl_value* items)
{
    int32_t n = 0;
    return gtl_value_count(items, &n) == 0 ? int(n) : 0;
}

// The oldest message (the back of the list), or null.
gil_workerpool_message* oldest(gtl_value* items)
{
    gtl_node* n = items->data.list ? items->data.list->last : nullptr;
    auto* value = n ? static_cast<gtl_value*>(n->item) : nullptr;
    return value && value->type == GTL_VOIDPTR ? static_cast<gil_workerpool_message*>(value->data.p) : nullptr;
}

struct WorkerArgs {
    gil_workerpool_queue* command;
    gil_workerpool_queue* reply;
};

// Workers that never started are skipped. Results are combined with or, so a failed push to one
// worker does not keep the message from the others.
int sendAll(gil_workerpool* pool, int code, void* payload)
{
    int result = 0;
    for (int i = 0; i < pool->count; ++i)
        if (pool->threads[i])
            result |= gil_workerpool_push_job(pool->queues[i][0], code, payload);
    return result;
}

} // namespace

// Each turn of the loop takes at most one message and then calls the job function at most once, so
// control messages are noticed between calls. For set function, set argument, run, report idle:
// the first two are stored, run makes the first call, the idle request is noted on the next turn,
// and the reply goes out once the function has returned nonzero. The function and argument stay
// set for later runs.
extern "C" void* gil_workerpool_thread_main(void* pair)
{
    auto** queues = static_cast<gil_workerpool_queue**>(pair);
    const WorkerArgs args{queues[0], queues[1]};
    // pending means that a run or job change is at the head of the command queue while a job is
    // running. Messages behind it, a quit included, then wait for the job to end as well.
    bool running = false, pending = false, reportIdle = false, reportDone = false;
    gil_job_fn fn = nullptr;
    void* argument = nullptr;
    void* runPayload = nullptr;
    for (;;) {
        bool skipReceive = false;
        if (running) {
            if (pending) {
                skipReceive = true;
            } else {
                int code = 0;
                void* payload = nullptr;
                // Run and job changes wait until the current job is finished.
                if (gil_workerpool_peek(&code, &payload, args.command) == 0 &&
                    (code == GIL_MSG_RUN || code == GIL_MSG_SET_FUNCTION || code == GIL_MSG_SET_ARGUMENT)) {
                    pending = true;
                    skipReceive = true;
                }
            }
        }
        if (!skipReceive) {
            int code = 0;
            void* payload = nullptr;
            // A running worker polls with -1, and an empty queue then yields code 0, which the
            // switch ignores. An idle worker passes 0 and sleeps until a message comes.
            gil_workerpool_pop_job(running ? -1 : 0, &code, &payload, args.command);
            switch (code) {
            case GIL_MSG_RUN:
                runPayload = payload;
                // A run without a function set leaves the worker idle instead of calling null.
                running = fn != nullptr;
                break;
            case GIL_MSG_STOP: running = false; break;
            case GIL_MSG_REPORT_IDLE: reportIdle = true; break;
            case GIL_MSG_REPORT_DONE: reportDone = true; break;
            case GIL_MSG_QUIT: return nullptr;
            case GIL_MSG_SET_FUNCTION: fn = reinterpret_cast<gil_job_fn>(payload); break;
            case GIL_MSG_SET_ARGUMENT: argument = payload; break;
            default: break;
            }
        }
        if (running) {
            // A nonzero return means that the job has no more work for this worker. Clearing
            // pending lets the deferred message be received on the next turn.
            if (fn(argument, runPayload) != 0) {
                running = false;
                pending = false;
                if (reportDone) {
                    gil_workerpool_push_job(args.reply, GIL_MSG_REPORT_DONE, nullptr);
                    reportDone = false;
                }
            }
        }
        // Idle is reported only once the command queue is empty, so runs queued around the request
        // are finished first.
        if (!running && reportIdle && gil_workerpool_queue_count(args.command) == 0) {
            gil_workerpool_push_job(args.reply, GIL_MSG_REPORT_IDLE, nullptr);
            reportIdle = false;
        }
    }
}

extern "C" {

// Returns null only when the record itself cannot be allocated. Any later failure gives an
// incomplete queue, which the caller still has to free.
gil_workerpool_queue* gil_workerpool_queue_create(void)
{
    auto* q = new (std::nothrow) gil_workerpool_queue;
    if (!q)
        return nullptr;
    q->mutex = newMutex();
    if (q->mutex) {
        // gcore's condition measures its timed waits on the monotonic clock.
        auto* c = static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t)));
        if (c && gcore_cond_init(c, nullptr) == 0) {
            q->cond = c;
            q->items = gil_queue_new();
        } else {
            std::free(c);
        }
    }
    return q;
}

// No thread may still be using the queue, since its lock is destroyed first. Only message records
// are freed here, not what their payloads point to.
int gil_workerpool_queue_free(gil_workerpool_queue* q)
{
    if (!q)
        return 1;
    if (q->mutex) {
        gcore_mutex_destroy(q->mutex);
        std::free(q->mutex);
    }
    if (q->cond) {
        gcore_cond_destroy(q->cond);
        std::free(q->cond);
    }
    // Messages nobody received belong to the queue now; their values and the
    // list go with the list's own free.
    if (q->items && q->items->data.list)
        for (gtl_node* n = q->items->data.list->first; n; n = n->next) {
            auto* value = static_cast<gtl_value*>(n->item);
            if (value && value->type == GTL_VOIDPTR) std::free(value->data.p);
        }
    gtl_value_destroy(q->items);
    delete q;
    return 0;
}

// The count is a snapshot: another thread may change the queue as soon as the lock is released. An
// incomplete queue counts as 0.
int gil_workerpool_queue_count(gil_workerpool_queue* q)
{
    if (!q || !q->complete())
        return 0;
    pthread_mutex_lock(q->mutex);
    int n = itemCount(q->items);
    pthread_mutex_unlock(q->mutex);
    return n;
}

int gil_workerpool_push_job(gil_workerpool_queue* q, int code, void* payload)
{
    if (!q || !q->complete())
        return 1;
    auto* message = static_cast<gil_workerpool_message*>(std::malloc(sizeof(gil_workerpool_message)));
    if (!message)
        return 1;
    message->code = code;
    message->payload = payload;
    int result = pthread_mutex_lock(q->mutex) != 0;
    // No list is touched without its lock: pushing unlocked would race the
    // workers popping it.
    if (result) {
        std::free(message);
        return 1;
    }
    // On success the queue owns the message; on failure it is still ours to free.
    if (gil_workerpool_queue_push(q->items, message) != 0) {
        std::free(message);
        result = 1;
    }
    // The broadcast happens under the lock, so a woken receiver goes on only after the unlock
    // below.
    result |= pthread_cond_broadcast(q->cond) != 0;
    result |= pthread_mutex_unlock(q->mutex) != 0;
    return result;
}

// Takes the oldest message. A timeout of 0 waits without limit, a positive one waits at most once,
// and a negative one returns immediately. An empty queue gives code 0 and a null payload, with
// result 0 unless the wait timed out.
int gil_workerpool_pop_job(int timeout, int* code, void** payload, gil_workerpool_queue* q)
{
    // A null code would be written through; no list is taken from without
    // its lock.
    if (!q || !q->complete() || !code)
        return 1;
    if (pthread_mutex_lock(q->mutex) != 0)
        return 1;
    int result = 0;
    if (itemCount(q->items) == 0) {
        if (timeout == 0) {
            // The count is checked again after each wakeup, because a wait may end without a
            // message or another receiver may have taken it.
            while (itemCount(q->items) == 0)
                pthread_cond_wait(q->cond, q->mutex);
        } else if (timeout > 0) {
            if (gcore_cond_timedwait(q->cond, q->mutex, timeout) == GCORE_TIMEDOUT)
                result = GIL_QUEUE_TIMEOUT;
        }
    }
    gtl_list* nodes = q->items->data.list;
    if (!nodes->last) {
        *code = 0;
        if (payload)
            *payload = nullptr;
    } else {
        // The oldest item is at the back: its value record goes, then its node.
        gtl_node* n = nodes->last;
        auto* value = static_cast<gtl_value*>(n->item);
        // The message pointer is read before its value record is destroyed, and the message is
        // freed only after its fields have been copied out.
        auto* m = value && value->type == GTL_VOIDPTR ? static_cast<gil_workerpool_message*>(value->data.p) : nullptr;
        gtl_value_destroy(value);
        gtl_list_unlink(nodes, n);
        *code = m ? m->code : 0;
        if (payload)
            *payload = m ? m->payload : nullptr;
        std::free(m);
    }
    if (pthread_mutex_unlock(q->mutex) != 0 && result == 0)
        result = 1;
    return result;
}

// Reads the oldest message without removing it. The payload pointer is only lent, as the message
// stays queued. An empty queue gives result 0 and code 0.
int gil_workerpool_peek(int* code, void** payload, gil_workerpool_queue* q)
{
    // A null code would be written through.
    if (!q || !q->complete() || !code)
        return 1;
    pthread_mutex_lock(q->mutex);
    int result = 0;
    *code = 0;
    if (payload)
        *payload = nullptr;
    if (q->items->data.list->last) {
        if (gil_workerpool_message* m = oldest(q->items)) {
            *code = m->code;
            if (payload)
                *payload = m->payload;
        } else {
            result = 1;  // a node that holds no message value
        }
    }
    pthread_mutex_unlock(q->mutex);
    return result;
}

// Returns 0 even when some workers could not be started. Their thread slots stay null, and the
// other pool functions skip them.
int gil_workerpool_start(gil_workerpool* pool, int count)
{
    // Beyond a null pool: a count past the 32 slots would write past them, and
    // a second start over running workers would lose them and their queues.
    if (!pool || count < 1 || count > GIL_WORKERPOOL_MAX || pool->count > 0)
        return 1;
    pool->count = count;
    pthread_mutex_t* poolMutex = newMutex();
    pool->mutex = poolMutex;
    for (int i = 0; i < count; ++i) {
        pool->queues[i][0] = gil_workerpool_queue_create();
        pool->queues[i][1] = gil_workerpool_queue_create();
        pool->threads[i] = nullptr;
        auto* rec = static_cast<gil_workerpool_thread*>(std::calloc(1, sizeof(gil_workerpool_thread)));
        auto* handle = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t)));
        bool started = false;
        // A worker whose queues are incomplete is not started: every receive
        // on them fails at once, so it would spin without ever taking a job.
        if (rec && handle && pool->queues[i][0] && pool->queues[i][0]->complete() && pool->queues[i][1] &&
            pool->queues[i][1]->complete()) {
            // The thread reads its two queues from this pool slot, so both are filled in before it
            // is created.
            started = pthread_create(handle, nullptr, gil_workerpool_thread_main, pool->queues[i]) == 0;
        }
        if (!started) {
            std::free(rec);
            std::free(handle);
            continue;
        }
        rec->handle = handle;
        rec->number = i;
        pool->threads[i] = rec;
        gil_workerpool_push_job(pool->queues[i][0], GIL_MSG_POOL_MUTEX, poolMutex);
    }
    return 0;
}

// Quit goes to all started workers before the first join, so they wind down side by side. A quit
// queued straight after a run ends the worker after a single call of the job function; wait first
// if the job has to be complete.
int gil_workerpool_stop(gil_workerpool* pool)
{
    if (!pool)
        return 1;
    int result = 0;
    for (int i = 0; i < pool->count; ++i)
        if (pool->threads[i])
            result |= gil_workerpool_push_job(pool->queues[i][0], GIL_MSG_QUIT, nullptr);
    for (int i = 0; i < pool->count; ++i) {
        if (pool->threads[i]) {
            auto* handle = static_cast<pthread_t*>(pool->threads[i]->handle);
            result |= pthread_join(*handle, nullptr) != 0;
            std::free(handle);
            std::free(pool->threads[i]);
            pool->threads[i] = nullptr;
        }
        gil_workerpool_queue_free(pool->queues[i][0]);
        gil_workerpool_queue_free(pool->queues[i][1]);
        pool->queues[i][0] = pool->queues[i][1] = nullptr;
    }
    if (pool->mutex) {
        auto* m = static_cast<pthread_mutex_t*>(pool->mutex);
        gcore_mutex_destroy(m);
        std::free(m);
        pool->mutex = nullptr;
    }
    // A count of 0 lets the pool be started again.
    pool->count = 0;
    return result;
}

// All workers get the same job pointer and the same row function, so they share one job's state.
int gil_workerpool_set_job(gil_workerpool* pool, void* job)
{
    if (!pool)
        return 1;
    return sendAll(pool, GIL_MSG_SET_FUNCTION, reinterpret_cast<void*>(&gil_filter_run_next_row)) |
           sendAll(pool, GIL_MSG_SET_ARGUMENT, job);
}

// The argument is reset too, so that a new function is never handed the previous job.
int gil_workerpool_set_function(gil_workerpool* pool, gil_job_fn fn)
{
    if (!pool)
        return 1;
    return sendAll(pool, GIL_MSG_SET_FUNCTION, reinterpret_cast<void*>(fn)) |
           sendAll(pool, GIL_MSG_SET_ARGUMENT, nullptr);
}

int gil_workerpool_run(gil_workerpool* pool)
{
    return pool ? sendAll(pool, GIL_MSG_RUN, nullptr) : 1;
}

// Only asks the workers to end. Joining them and freeing the queues is still left to stop, whose
// second quit message then goes unread and is freed with the queue.
int gil_workerpool_quit(gil_workerpool* pool)
{
    return pool ? sendAll(pool, GIL_MSG_QUIT, nullptr) : 1;
}

// The request is queued behind earlier runs, so the idle reply means that those are done. Other
// replies met on the way, such as a done report, are dropped. Workers that never started are
// skipped, since waiting for their reply would never end.
int gil_workerpool_wait(gil_workerpool* pool)
{
    if (!pool)
        return 1;
    if (sendAll(pool, GIL_MSG_REPORT_IDLE, nullptr))
        return 1;
    int result = 0;
    for (int i = 0; i < pool->count; ++i) {
        if (!pool->threads[i])
            continue;
        for (;;) {
            int code = 0;
            if (gil_workerpool_pop_job(0, &code, nullptr, pool->queues[i][1]) != 0) {
                result = 1;
                break;
            }
            if (code == GIL_MSG_REPORT_IDLE)
                break;
        }
    }
    return result;
}

} // extern "C"
