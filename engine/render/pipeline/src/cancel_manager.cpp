#include "engine/render/pipeline/cancel_manager.h"

#include <new>

TRMediaPlayerRenderPipelineCancelManagerMainThreadData::TRMediaPlayerRenderPipelineCancelManagerMainThreadData()
    : pendingLockMade(valid && pendingLock.native() != nullptr), initialized(pendingLockMade) {
    valid = valid && pendingLockMade;
}

TRMediaPlayerRenderPipelineCancelManager::TRMediaPlayerRenderPipelineCancelManager(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerRendererVisualMember(owner), m_pipeline(owner) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && owner != nullptr;
}

TRMediaPlayerRenderPipelineCancelManager::~TRMediaPlayerRenderPipelineCancelManager() { stop(); }

TRStatus TRMediaPlayerRenderPipelineCancelManager::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerRenderPipelineCancelManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->pipeline = m_pipeline;
            }
            return data;
        },
        &TRMediaPlayerRenderPipelineCancelManager::threadMain);
}

TRStatus TRMediaPlayerRenderPipelineCancelManager::stop() { return stopStage(); }

TRStatus TRMediaPlayerRenderPipelineCancelManager::postCancel(const std::set<uint32_t>& frames) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerRenderPipelineCancelManagerMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    gcore::AutoLock pending(data->pendingLock);
    data->pendingCancels.push_back(frames);
    return kTROk;
}

uint32_t TRMediaPlayerRenderPipelineCancelManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerRenderPipelineCancelManagerMainThreadData*>(argument);
    if (!data || !data->valid) return kTRFailed;
    std::set<uint32_t> working;
    while (data->waitForWork()) {
        working.clear();
        gcore::AutoLock pending(data->pendingLock);
        if (!data->pendingCancels.empty()) {
            working = std::move(data->pendingCancels.front());
            data->pendingCancels.pop_front();
        }
        // A wake without a posted set (or an empty one posted) cancels nothing
        // in any stage; the renderer is not called for it.
        if (data->initialized && data->pipeline && !working.empty()) data->pipeline->cancelFrames(working);
    }
    return 0;
}
