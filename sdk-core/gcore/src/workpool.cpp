#include "sdk-core/gcore/workpool.h"

#include <atomic>
#include <deque>
#include <new>
#include <vector>

#include "sdk-core/gcore/gcore.h"

namespace {

enum class PoolMessageKind { Function, Start, Quit };

struct PoolMessage {
    PoolMessageKind kind;
    gcore_workpool_function function;
    void* arg;
};

struct PoolWorker {
    gcore_workpool* pool = nullptr;
    gcore_thread* thread = nullptr;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    std::deque<PoolMessage> queue;  // guarded by lock
};

}  // namespace

struct gcore_workpool {
    std::vector<PoolWorker*> workers;
    std::atomic<int> live{0};
    // Destroyed from one of its own threads: the last thread to end frees it.
    std::atomic<bool> orphaned{false};
};

namespace {

void freePool(gcore_workpool* pool) {
    for (PoolWorker* w : pool->workers) {
        gcore_thread_free(w->thread);
        gcore_cond_destroy(&w->wake);
        gcore_mutex_destroy(&w->lock);
        delete w;
    }
    delete pool;
}

void postToWorker(PoolWorker* w, PoolMessage m) {
    gcore_mutex_lock(&w->lock);
    w->queue.push_back(m);
    gcore_cond_signal(&w->wake);
    gcore_mutex_unlock(&w->lock);
}

void postToEveryWorker(gcore_workpool* pool, PoolMessage m) {
    for (PoolWorker* w : pool->workers) postToWorker(w, m);
}

void* runPoolWorker(void* p) {
    PoolWorker* w = static_cast<PoolWorker*>(p);
    gcore_workpool* pool = w->pool;
    gcore_workpool_function function = nullptr;
    for (bool running = true; running;) {
        gcore_mutex_lock(&w->lock);
        while (w->queue.empty()) gcore_cond_wait(&w->wake, &w->lock);
        PoolMessage m = w->queue.front();
        w->queue.pop_front();
        gcore_mutex_unlock(&w->lock);
        switch (m.kind) {
        case PoolMessageKind::Function: function = m.function; break;
        case PoolMessageKind::Start:
            if (function) function(m.arg);
            break;
        case PoolMessageKind::Quit: running = false; break;
        }
    }
    if (pool->live.fetch_sub(1) == 1 && pool->orphaned.load()) freePool(pool);
    return nullptr;
}

}  // namespace

extern "C" {

int gcore_workpool_create(int thread_count, struct gcore_workpool** out) {
    if (!out || thread_count < 1) return 1;
    *out = nullptr;
    auto* pool = new (std::nothrow) gcore_workpool;
    if (!pool) return 1;
    for (int i = 0; i < thread_count; ++i) {
        auto* w = new (std::nothrow) PoolWorker;
        if (!w) break;
        w->pool = pool;
        if (gcore_mutex_init(&w->lock) != 0) {
            delete w;
            break;
        }
        if (gcore_cond_init(&w->wake, nullptr) != 0) {
            gcore_mutex_destroy(&w->lock);
            delete w;
            break;
        }
        pool->workers.push_back(w);
        pool->live.fetch_add(1);
        w->thread = gcore_thread_create(nullptr, &runPoolWorker, w, 0, "gcore_workpool");
        if (!w->thread) {
            pool->live.fetch_sub(1);
            break;
        }
    }
    if (pool->live.load() != thread_count) {
        gcore_workpool_destroy(pool);
        return 1;
    }
    *out = pool;
    return 0;
}

int gcore_workpool_set_function(struct gcore_workpool* pool, gcore_workpool_function function) {
    if (!pool || !function) return 1;
    postToEveryWorker(pool, PoolMessage{PoolMessageKind::Function, function, nullptr});
    return 0;
}

int gcore_workpool_start(struct gcore_workpool* pool, void* arg) {
    if (!pool) return 1;
    postToEveryWorker(pool, PoolMessage{PoolMessageKind::Start, nullptr, arg});
    return 0;
}

int gcore_workpool_is_worker(const struct gcore_workpool* pool) {
    if (!pool) return 0;
    for (const PoolWorker* w : pool->workers)
        if (w->thread && pthread_equal(w->thread->handle, pthread_self())) return 1;
    return 0;
}

void gcore_workpool_destroy(struct gcore_workpool* pool) {
    if (!pool) return;
    postToEveryWorker(pool, PoolMessage{PoolMessageKind::Quit, nullptr, nullptr});
    if (gcore_workpool_is_worker(pool)) {
        // A thread cannot join itself: the threads end on their own and the last one frees the pool.
        for (PoolWorker* w : pool->workers)
            if (w->thread) pthread_detach(w->thread->handle);
        pool->orphaned.store(true);
        return;
    }
    for (PoolWorker* w : pool->workers)
        if (w->thread) pthread_join(w->thread->handle, nullptr);
    freePool(pool);
}

}  // extern "C"
