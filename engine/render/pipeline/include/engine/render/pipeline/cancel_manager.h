#pragma once
// Abandoning frames in flight: whoever decides it posts the set of frame
// numbers and wakes the cancel manager, whose thread hands each posted set,
// in the order posted and one per wake, to the renderer's frame
// cancellation. Also the image stages' handling of cancelled node keys.
#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerRenderPipelineCancelManagerMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    TRMediaPlayerRenderPipelineCancelManagerMainThreadData();
    std::deque<std::set<uint32_t>> pendingCancels;
    gcore::Mutex pendingLock;
    bool pendingLockMade;
    bool initialized;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = nullptr;
};

class TRMediaPlayerRenderPipelineCancelManager : public TRMediaPlayerRendererVisualMember,
                                                 public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerRenderPipelineCancelManager(TRMediaPlayerRendererVisualPipelineInterface* owner);
    ~TRMediaPlayerRenderPipelineCancelManager() override;

    TRStatus start() override;
    TRStatus stop() override;
    // Queues a copy of frames; the poster then wakes the stage with 1.
    TRStatus postCancel(const std::set<uint32_t>& frames);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};

// The image stages' side of a cancellation. Each such stage keeps in its
// thread data the set of cancelled node key texts and a lock guarding it;
// the cancel records the keys under that lock.
inline void recordCancelledKeys(std::set<std::string>& cancelledKeys, gcore::Mutex& lock,
                                const std::set<std::string>& keys) {
    gcore::AutoLock hold(lock);
    cancelledKeys.insert(keys.begin(), keys.end());
}

// The stage thread, about to hand on the image it finished for key: whether
// that key was cancelled meanwhile. The set is emptied whenever it held a
// key, so a key lasts only until the next finished image.
inline bool takeCancelledKey(std::set<std::string>& cancelledKeys, gcore::Mutex& lock, const std::string& key) {
    gcore::AutoLock hold(lock);
    if (cancelledKeys.empty()) return false;
    const bool hit = cancelledKeys.count(key) != 0;
    cancelledKeys.clear();
    return hit;
}
