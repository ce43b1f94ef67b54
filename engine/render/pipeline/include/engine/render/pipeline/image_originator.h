#pragma once
// Where every produced image enters the processing part of the pipeline:
// the originator finds the image's node in the dispatcher's store, writes
// the node's frame, orientation, scale, effect properties and time mapping
// into the image, and hands it to the renderer's image router. An image
// whose node is gone (its frame was cancelled, the dispatcher stopped) goes
// back to the image pool.
#include <cstdint>
#include <set>
#include <string>

#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"

class TRMediaPlayerRenderPipelineImageOriginatorMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // Returns every image still queued to the pool.
    ~TRMediaPlayerRenderPipelineImageOriginatorMainThreadData() override;
    TRMediaPlayerKeyedQueue<TRMediaPlayerImageAsyncPipeline> queue;
    TRMediaPlayerCancelledKeys cancelledKeys;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = nullptr;
};

class TRMediaPlayerRenderPipelineImageOriginator : public TRMediaPlayerRendererVisualMember,
                                                   public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerRenderPipelineImageOriginator(TRMediaPlayerRendererVisualPipelineInterface* owner);
    ~TRMediaPlayerRenderPipelineImageOriginator() override;

    TRStatus start() override;
    TRStatus stop() override;
    // Queues a produced image (keyed by its node's text); the producer then
    // wakes the stage with 1. 5 when an image of that node is queued.
    TRStatus submitImage(TRMediaPlayerImage* image);
    // Queued images of the keys go back to the pool at once; the keys are
    // recorded so the image being worked on is dropped too.
    TRStatus cancel(const std::set<std::string>& nodeKeys);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};

// Gives an image back to the renderer's pool while the renderer is set up.
void returnImageToPool(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageAsyncPipeline* image);
