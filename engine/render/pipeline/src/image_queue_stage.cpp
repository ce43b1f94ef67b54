/*
 * Passes pipeline images to a stage's thread and gets stray ones back to the pool. queueImage adds
 * under the stage lock while the stage runs, and the thread removes images singly through
 * takeFirstImage. Images cancelled by key or left over at the end go back through
 * returnImageToPool.
 */
#include "engine/render/pipeline/image_queue_stage.h"

#include "engine/render/stage/image_manager.h"

void returnImageToPool(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageAsyncPipeline* image) {
    // With a renderer that is not set up the image is left untouched, neither released nor deleted
    // here.
    if (!renderer || !image || !renderer->isSetUp()) return;
    if (TRMediaPlayerImageManager* pool = renderer->getImageManager()) pool->releaseImage(image);
}

TRMediaPlayerImageQueueThreadData::~TRMediaPlayerImageQueueThreadData() {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    queue.lock();
    while (queue.takeFirst(&image) == kTROk) returnImageToPool(renderer, image);
    queue.unlock();
}

TRMediaPlayerImageAsyncPipeline* TRMediaPlayerImageQueueThreadData::takeFirstImage() {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    queue.lock();
    const TRStatus taken = queue.takeFirst(&image);
    queue.unlock();
    // An empty queue gives null, which a thread loop can treat as a wake without work.
    return taken == kTROk ? image : nullptr;
}

TRStatus TRMediaPlayerImageQueueStage::queueImage(TRMediaPlayerImage* image) {
    if (!m_initialized) return kTRNotValid;
    auto* pipelineImage = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
    if (!pipelineImage) return kTRBadArgument;
    // One hold of the lock spans the running check, the read of threadData and the add.
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerImageQueueThreadData*>(threadData);
    if (!data) return kTRNotValid;
    return data->queue.add(pipelineImage);
}

void TRMediaPlayerImageQueueStage::returnQueuedImages(TRMediaPlayerImageQueueThreadData* data,
                                                      const std::set<std::string>& nodeKeys) {
    // The queue lock is taken anew for each key and let go before the pool is called; a key with
    // no queued image is skipped.
    for (const std::string& key : nodeKeys) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        data->queue.lock();
        const TRStatus s = data->queue.takeByKey(key, &image);
        data->queue.unlock();
        if (s == kTROk) returnImageToPool(data->renderer, image);
    }
}
