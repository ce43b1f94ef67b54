#pragma once
// The asynchronous stage framework: every stage of the visual render
// pipeline derives from TRMediaPlayerAsyncManager, runs one thread woken by
// a counting semaphore, and takes its work from keyed queues in its thread
// data. Submitters add to the queue, then wake the stage once per item.
//
// Locks: stageLock (start, stop, submit) before threadLock (thread state); a
// stage's own thread never takes its stageLock. Status codes: 1 not
// initialised, 2 missing argument or thread data, 5 thread data not valid or
// its thread could not be made, 6 out of memory, 14 thread already started,
// 15 not running, 18 start on a stage that has thread data.
#include <atomic>
#include <cstdint>
#include <new>

#include "engine/render/image/engine_status.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerImageManager;
class TRMediaPlayerSampleBufferManager;

// What stages and importers need of their visual renderer; the renderer
// implements it (tests with fakes). Later stages add what they call.
class TRMediaPlayerRendererVisualInterface {
public:
    virtual ~TRMediaPlayerRendererVisualInterface() = default;
    // True once the renderer's initialisation finished.
    virtual bool isSetUp() const = 0;
    virtual TRMediaPlayerImageManager* getImageManager() = 0;
    virtual TRMediaPlayerSampleBufferManager* getSampleBufferManager() = 0;
    // 2 interactive preview (the players), 1 final quality (export).
    virtual int32_t getRenderMode() const { return 2; }
};

// Mix-in of the stages: the owning renderer (not owned).
class TRMediaPlayerRendererVisualMember {
public:
    explicit TRMediaPlayerRendererVisualMember(TRMediaPlayerRendererVisualInterface* owner = nullptr)
        : renderer(owner) {}
    TRMediaPlayerRendererVisualInterface* renderer;
};

// A stage thread's data, handed to its routine. Lives from start to stop;
// the thread uses it only while running.
class TRMediaPlayerAsyncManagerMainThreadData {
public:
    TRMediaPlayerAsyncManagerMainThreadData()
        : semaphoreOwned(workSemaphore.isInitialised()), valid(semaphoreOwned) {}
    virtual ~TRMediaPlayerAsyncManagerMainThreadData() = default;
    TRMediaPlayerAsyncManagerMainThreadData(const TRMediaPlayerAsyncManagerMainThreadData&) = delete;
    TRMediaPlayerAsyncManagerMainThreadData& operator=(const TRMediaPlayerAsyncManagerMainThreadData&) = delete;

    // The routine's wait: blocks for one wake-up and answers whether the
    // loop goes on (false once the stage stops).
    bool waitForWork() {
        if (!running.load(std::memory_order_acquire)) return false;
        if (workSemaphore.wait() != 0) return false;
        return running.load(std::memory_order_acquire);
    }

    gcore::Semaphore workSemaphore;
    bool semaphoreOwned;
    std::atomic<bool> running{false};
    bool valid;
};

struct TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
    TRMediaPlayerRendererVisualInterface* renderer = nullptr;
};

struct TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
    TRMediaPlayerImageManager* imageManager = nullptr;
    TRMediaPlayerSampleBufferManager* sampleBufferManager = nullptr;
};

class TRMediaPlayerAsyncManager {
public:
    using Routine = TRMediaPlayerThread::Routine;

    TRMediaPlayerAsyncManager();
    // Stops the thread (waiting for it) when a stage left it running.
    virtual ~TRMediaPlayerAsyncManager();
    TRMediaPlayerAsyncManager(const TRMediaPlayerAsyncManager&) = delete;
    TRMediaPlayerAsyncManager& operator=(const TRMediaPlayerAsyncManager&) = delete;

    // Each stage makes its thread data and starts its thread (startStage).
    virtual TRStatus start() = 0;
    // Each stage stops its thread and deletes its thread data (stopStage).
    virtual TRStatus stop() = 0;
    // Releases the work semaphore count times; 0 for a count of 0 or below
    // without any lock, 15 when the thread does not run.
    virtual TRStatus wake(int32_t count);
    virtual bool isInitialized() const { return m_initialized; }

    // True when the thread was started and the thread data exists.
    bool isRunning();
    // Starts the thread on routine with the thread data. 5 when the thread
    // cannot be made: the thread data is deleted and the stage not started.
    TRStatus startThread(Routine routine);
    // The base form of stop: ends the thread (clears running, wakes it, joins
    // it when asked); the thread data stays. Not in the virtual slot, which
    // the stages fill with their stop() (an override cannot take another
    // argument list); a stage reaches it as TRMediaPlayerAsyncManager::stop.
    TRStatus stop(bool wait);

protected:
    // start's common steps: 1 not initialised, 18 already has thread data, 6
    // when make() gives nothing, 5 for thread data that is not valid (unless
    // refuseInvalid is false: startThread then refuses it with 1); then
    // startThread, deleting the thread data when it fails.
    template <class Make>
    TRStatus startStage(Make make, Routine routine, bool refuseInvalid = true) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(stageLock);
        if (threadData) return kTRAlreadyRunning;
        TRMediaPlayerAsyncManagerMainThreadData* data = make();
        if (!data) return kTROutOfMemory;
        if (refuseInvalid && !data->valid) {
            delete data;
            return kTRFailed;
        }
        threadData = data;
        TRStatus s = startThread(routine);
        if (s != kTROk) {
            delete threadData;
            threadData = nullptr;
        }
        return s;
    }
    // stop's common steps: stop(true), then the thread data is
    // deleted (its destructor empties its queues).
    TRStatus stopStage();

private:
    // stop(wait)'s steps; the caller holds m_stopLock.
    TRStatus stopThreadHeld(bool wait);

protected:

    // Owned; null while stopped.
    TRMediaPlayerAsyncManagerMainThreadData* threadData = nullptr;
    gcore::Mutex stageLock;
    bool m_stageLockMade;
    TRMediaPlayerThread m_thread;
    gcore::Mutex threadLock;
    bool m_threadLockMade;
    // One stop at a time. The stage's own thread never takes it, so a stop can
    // join that thread while holding it.
    gcore::Mutex m_stopLock;
    bool m_threadStarted = false;
    bool m_initialized = false;
};
