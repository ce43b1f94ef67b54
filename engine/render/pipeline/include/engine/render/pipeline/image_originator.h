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

#include "engine/render/pipeline/image_queue_stage.h"
#include "engine/render/pipeline/pipeline_renderer.h"

class TRMediaPlayerRenderPipelineImageOriginatorMainThreadData : public TRMediaPlayerImageQueueThreadData {
public:
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = nullptr;
    // Keys cancelled while their image may be in work: the thread drops it.
    std::set<std::string> cancelledKeys;  // guarded by cancelledLock
    gcore::Mutex cancelledLock;
};

// submitImage queues a produced image (keyed by its node's text); the
// producer then wakes the stage with 1.
class TRMediaPlayerRenderPipelineImageOriginator : public TRMediaPlayerImageQueueStage {
public:
    explicit TRMediaPlayerRenderPipelineImageOriginator(TRMediaPlayerRendererVisualPipelineInterface* owner);
    ~TRMediaPlayerRenderPipelineImageOriginator() override;

    // Queues an image keyed by its node's text; the caller then wakes the stage.
    TRStatus submitImage(TRMediaPlayerImage* image) { return queueImage(image); }
    TRStatus start() override;
    TRStatus stop() override;
    // Queued images of the keys go back to the pool at once; the keys are
    // recorded so the image being worked on is dropped too.
    TRStatus cancel(const std::set<std::string>& nodeKeys) {
        return cancelQueuedKeys<TRMediaPlayerRenderPipelineImageOriginatorMainThreadData>(nodeKeys);
    }

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};
