#pragma once
// The head of the asynchronous visual render pipeline. Each wake makes the
// render info of the next output frame, has the renderer fill it, keeps it
// in its store until the compositor or a cancellation takes it, and then
// hands the node work to the producing stages and wakes them (always after
// storing: a producer's image needs its node).
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/pipeline/render_info_store.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerDispatcherMainThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                                              public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // Destroying the thread data destroys every render info still stored.
    TRMediaPlayerRenderInfoStore renderInfoStore;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = nullptr;
};

class TRMediaPlayerDispatcher : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerDispatcher(TRMediaPlayerRendererVisualPipelineInterface* owner);
    ~TRMediaPlayerDispatcher() override;

    TRStatus start() override;
    TRStatus stop() override;

    // Takes the frames' render infos out (ascending), destroys them and
    // collects their node key texts into nodeKeysOut (emptied first).
    TRStatus takeRenderInfos(const std::set<uint32_t>& frames, std::set<std::string>* nodeKeysOut);
    TRStatus copyRenderInfo(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* target);
    TRStatus takeRenderInfo(uint32_t frame, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>* out);
    // The importers' final scale of a node; 2 for a factor of 0 or no node.
    TRStatus forwardToDispatcher(const std::string& nodeKey, double scaleX, double scaleY);
    // The originator's look-up (see the store).
    TRStatus fillImageAttributes(const std::string& key, uint32_t* frame, int32_t* sourceFrame,
                                 TRMediaPlayerRenderInfoStore::AttachmentList* effects, double* scaleX, double* scaleY,
                                 int32_t* orientation, TRMediaPlayerUUID* effectKey,
                                 TRMediaPlayerPlayListRenderInfoTimeMapper* timeMapper);
    // The lowest frame in flight (5 when none) and how many are stored.
    TRStatus firstFrame(uint32_t* frame);
    uint32_t storedCount();

private:
    static uint32_t threadMain(void* argument);
    // Runs with the store while the stage runs; the status of the call, or
    // 15 / 1 when the stage is stopped or its data is not the dispatcher's.
    template <class Call>
    TRStatus withStore(Call call);

    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};
