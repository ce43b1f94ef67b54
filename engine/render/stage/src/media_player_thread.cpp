/*
 * Wraps one pthread at a time behind a handle and an id. create() passes the routine and its
 * argument to the new thread in a heap block, which threadEntry frees. wait() joins the thread and
 * close() lets it run on detached; both give up the handle, but only close() clears the id.
 */
#include "engine/render/stage/media_player_thread.h"

#include <atomic>
#include <cstring>
#include <new>

#include "sdk-core/gcore/gcore.h"
#include "sdk-core/gcore/logger.h"

namespace {

std::atomic<bool> g_failCreation{false};
std::atomic<const char*> g_failName{nullptr};
std::atomic<uint32_t> g_nextThreadId{1};

struct ThreadStart {
    TRMediaPlayerThread::Routine routine;
    void* argument;
};

// Owns the block from create() and frees it before the routine runs, however long that takes. The
// routine's result is discarded.
void* threadEntry(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.routine(start.argument);
    return nullptr;
}

}  // namespace

TRMediaPlayerThread::~TRMediaPlayerThread() { close(); }

void TRMediaPlayerThread::failCreationForTesting(bool fail, const char* name) {
    // The name is stored before the flag, so a thread that sees the flag sees the name too. Only
    // the pointer is kept, so the text must outlive its use; a null name makes every creation
    // fail.
    g_failName = name;
    g_failCreation = fail;
}

int TRMediaPlayerThread::create(Routine routine, void* argument, const char* name) {
    close();
    if (!routine) return 1;
    if (g_failCreation) {
        const char* only = g_failName;
        if (!only || (name && std::strcmp(only, name) == 0)) return 1;
    }
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (!start) return 1;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return 1;
    }
    pthread_attr_setstacksize(&attr, kStackSize);
    threadHandle = gcore_thread_create(&attr, threadEntry, start, 0, name);
    pthread_attr_destroy(&attr);
    // Without a thread threadEntry never runs, so the block is freed here.
    if (!threadHandle) {
        delete start;
        return 1;
    }
    // Ids begin at 1; close() uses 0 for no thread.
    threadId = g_nextThreadId.fetch_add(1);
    return 0;
}

int TRMediaPlayerThread::wait() {
    if (!threadHandle || pthread_join(threadHandle->handle, nullptr) != 0) {
        // The process log is this platform's form of the debugger output.
        KX_LOG_ERROR("TRMEDIAPLAYERLIB_THREAD_API: ThreadWait failed.");
        gcore_thread_free(threadHandle);
        threadHandle = nullptr;
        return 4;
    }
    // A joined thread is gone; nothing is left to close but the id.
    gcore_thread_free(threadHandle);
    threadHandle = nullptr;
    return 0;
}

void TRMediaPlayerThread::close() {
    // A thread that was never waited for runs on by itself.
    if (threadHandle) pthread_detach(threadHandle->handle);
    gcore_thread_free(threadHandle);
    threadHandle = nullptr;
    threadId = 0;
}

int TRMediaPlayerThread::join() {
    const int result = wait();
    // wait() has dropped the handle on either path, so this detaches nothing and only clears the
    // id.
    close();
    return result;
}
