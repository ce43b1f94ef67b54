#pragma once
// What the image stages fed one image at a time share (the originator, the
// scaler, the converter and the effect stage): thread data with a keyed
// queue of pipeline images (emptied into the pool when the stage stops), the
// body of each stage's submitImage, and cancelling queued images by their
// node keys. The queue and `initialized` belong to each of those stages'
// thread data, and submitImage to each stage; they live here once because
// the four stages queue, submit and cancel images the same way.
#include <set>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"

class TRMediaPlayerImageQueueThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                                          public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // Returns every image still queued to the pool.
    ~TRMediaPlayerImageQueueThreadData() override;
    TRMediaPlayerKeyedQueue<TRMediaPlayerImageAsyncPipeline> queue;
    // The queue and the stage's own locks were made (set by start, which
    // folds it into valid, so thread data without them is never started).
    bool initialized = false;
    // The oldest queued image under the queue's lock; null when none.
    TRMediaPlayerImageAsyncPipeline* takeFirstImage();
};

class TRMediaPlayerImageQueueStage : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerImageQueueStage(TRMediaPlayerRendererVisualInterface* owner)
        : TRMediaPlayerRendererVisualMember(owner) {}

protected:
    // Each stage's submitImage: queues an image keyed by its node's text; the
    // caller then wakes the stage. 2 for an image that is not a pipeline
    // image, 15 when the thread does not run, 5 when an image of that node
    // is queued.
    TRStatus queueImage(TRMediaPlayerImage* image);

    // Queued images of the keys go back to the pool at once; the keys are
    // recorded in the thread data's cancelledKeys, under its cancelledLock,
    // so the image in work is dropped too. 15 when the thread does not run,
    // 1 for thread data of another kind.
    template <class Data>
    TRStatus cancelQueuedKeys(const std::set<std::string>& nodeKeys) {
        gcore::AutoLock hold(stageLock);
        if (!isRunning()) return kTRNotRunning;
        auto* data = dynamic_cast<Data*>(threadData);
        if (!data) return kTRNotValid;
        returnQueuedImages(data, nodeKeys);
        recordCancelledKeys(data->cancelledKeys, data->cancelledLock, nodeKeys);
        return kTROk;
    }

private:
    static void returnQueuedImages(TRMediaPlayerImageQueueThreadData* data, const std::set<std::string>& nodeKeys);
};

// Gives an image back to the renderer's pool while the renderer is set up.
void returnImageToPool(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageAsyncPipeline* image);
