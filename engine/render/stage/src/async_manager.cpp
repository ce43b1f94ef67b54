#include "engine/render/stage/async_manager.h"

TRMediaPlayerAsyncManager::TRMediaPlayerAsyncManager()
    : m_stageLockMade(stageLock.native() != nullptr), m_threadLockMade(threadLock.native() != nullptr) {
    m_initialized = m_stageLockMade && m_threadLockMade && m_stopLock.native() != nullptr;
}

TRMediaPlayerAsyncManager::~TRMediaPlayerAsyncManager() {
    // A stage's destructor has run its stop already; this only catches a
    // stage that left its thread running.
    stopStage();
}

bool TRMediaPlayerAsyncManager::isRunning() {
    if (!m_initialized) return false;
    gcore::AutoLock hold(threadLock);
    return m_threadStarted && threadData;
}

TRStatus TRMediaPlayerAsyncManager::startThread(Routine routine) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(threadLock);
    // No routine is refused too: the thread would start on nothing to run.
    if (!threadData || !routine) return kTRBadArgument;
    if (m_threadStarted) return kTRThreadStarted;
    if (!threadData->valid) {
        delete threadData;
        threadData = nullptr;
        return kTRNotValid;
    }
    threadData->running.store(true, std::memory_order_release);
    if (m_thread.create(routine, threadData, "trmp_stage") != 0) {
        // No thread takes the work: refuse, rather than accept items that
        // would wait forever.
        threadData->running.store(false, std::memory_order_release);
        delete threadData;
        threadData = nullptr;
        return kTRFailed;
    }
    m_threadStarted = true;
    return kTROk;
}

TRStatus TRMediaPlayerAsyncManager::stop(bool wait) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock serial(m_stopLock);
    return stopThreadHeld(wait);
}

TRStatus TRMediaPlayerAsyncManager::stopThreadHeld(bool wait) {
    {
        gcore::AutoLock hold(threadLock);
        if (!m_threadStarted || !threadData) return kTRNotRunning;
        threadData->running.store(false, std::memory_order_release);
        threadData->workSemaphore.release(1);
    }
    // Joined without the thread and stage locks: the thread's last round may
    // still ask whether the stage runs or reach its data through a producer it
    // wakes, and holding them here left both waiting on each other.
    if (wait) m_thread.wait();
    gcore::AutoLock hold(threadLock);
    m_thread.close();
    m_threadStarted = false;
    return kTROk;
}

TRStatus TRMediaPlayerAsyncManager::stopStage() {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock serial(m_stopLock);
    const TRStatus s = stopThreadHeld(true);
    // The data goes under the stage lock, so no caller is inside it.
    gcore::AutoLock hold(stageLock);
    delete threadData;
    threadData = nullptr;
    return s;
}

TRStatus TRMediaPlayerAsyncManager::wake(int32_t count) {
    if (!m_initialized) return kTRNotValid;
    if (count == 0) return kTROk;
    gcore::AutoLock hold(threadLock);
    if (!m_threadStarted || !threadData) return kTRNotRunning;
    // A negative count releases nothing.
    if (count > 0) threadData->workSemaphore.release(count);
    return kTROk;
}
