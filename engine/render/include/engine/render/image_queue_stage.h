#pragma once
// What the image stages fed by the renderer's router share: thread data with
// a keyed queue of pipeline images (emptied into the pool when the stage
// stops) and the submit and cancel calls on it.
#include <set>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"

class TRMediaPlayerImageQueueThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                                          public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // Returns every image still queued to the pool.
    ~TRMediaPlayerImageQueueThreadData() override;
    TRMediaPlayerKeyedQueue<TRMediaPlayerImageAsyncPipeline> queue;
    // The oldest queued image under the queue's lock; null when none.
    TRMediaPlayerImageAsyncPipeline* takeFirstImage();
};

class TRMediaPlayerImageQueueStage : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerImageQueueStage(TRMediaPlayerRendererVisualInterface* owner)
        : TRMediaPlayerRendererVisualMember(owner) {}
    // Queues an image keyed by its node's text; the caller then wakes the
    // stage. 2 for an image that is not a pipeline image, 15 when the thread
    // does not run, 5 when an image of that node is queued.
    TRStatus submitImage(TRMediaPlayerImage* image);

protected:
    // Queued images of the keys go back to the pool; the running thread's
    // data is answered in *data (null when the thread does not run).
    TRStatus releaseQueuedKeys(const std::set<std::string>& nodeKeys, TRMediaPlayerImageQueueThreadData** data);
};
