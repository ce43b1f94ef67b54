#include "engine/render/stage/media_player_thread.h"

#include <atomic>
#include <new>

#include "sdk-core/gcore/gcore.h"
#include "sdk-core/gcore/logger.h"

namespace {

std::atomic<bool> g_failCreation{false};
std::atomic<uint32_t> g_nextThreadId{1};

struct ThreadStart {
    TRMediaPlayerThread::Routine routine;
    void* argument;
};

void* threadEntry(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.routine(start.argument);
    return nullptr;
}

}  // namespace

TRMediaPlayerThread::~TRMediaPlayerThread() { close(); }

void TRMediaPlayerThread::failCreationForTesting(bool fail) { g_failCreation = fail; }

int TRMediaPlayerThread::create(Routine routine, void* argument, const char* name) {
    close();
    if (!routine || g_failCreation) return 1;
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (!start) return 1;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return 1;
    }
    pthread_attr_setstacksize(&attr, kStackSize);
    m_handle = gcore_thread_create(&attr, threadEntry, start, 0, name);
    pthread_attr_destroy(&attr);
    if (!m_handle) {
        delete start;
        return 1;
    }
    m_id = g_nextThreadId.fetch_add(1);
    return 0;
}

int TRMediaPlayerThread::wait() {
    if (!m_handle || pthread_join(m_handle->handle, nullptr) != 0) {
        KX_LOG_ERROR("TRMEDIAPLAYERLIB_THREAD_API: ThreadWait failed.");
        gcore_thread_free(m_handle);
        m_handle = nullptr;
        return 4;
    }
    // A joined thread is gone; nothing is left to close but the id.
    gcore_thread_free(m_handle);
    m_handle = nullptr;
    return 0;
}

void TRMediaPlayerThread::close() {
    // A thread that was never waited for runs on by itself.
    if (m_handle) pthread_detach(m_handle->handle);
    gcore_thread_free(m_handle);
    m_handle = nullptr;
    m_id = 0;
}

int TRMediaPlayerThread::join() {
    const int result = wait();
    close();
    return result;
}
