/*
 * Keeps images waiting for a stage's worker thread, which takes them one at a time. submitImage
 * adds to the queue held in threadData, takeFirstImage empties it from the front, and cancelling
 * pulls images out by key. Images still queued at destruction go back to the renderer's pool.
 */
#include "engine/render/image_queue_stage.h"

#include "engine/render/pipeline/image_originator.h"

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
    // Null means nothing was taken; the scaler's thread then simply waits for work again.
    return taken == kTROk ? image : nullptr;
}

TRStatus TRMediaPlayerImageQueueStage::submitImage(TRMediaPlayerImage* image) {
    if (!m_initialized) return kTRNotValid;
    auto* pipelineImage = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
    if (!pipelineImage) return kTRBadArgument;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerImageQueueThreadData*>(threadData);
    if (!data) return kTRNotValid;
    return data->queue.add(pipelineImage);
}

TRStatus TRMediaPlayerImageQueueStage::releaseQueuedKeys(const std::set<std::string>& nodeKeys,
                                                          TRMediaPlayerImageQueueThreadData** data) {
    *data = nullptr;
    if (!isRunning()) return kTRNotRunning;
    auto* queued = dynamic_cast<TRMediaPlayerImageQueueThreadData*>(threadData);
    if (!queued) return kTRNotValid;
    // An image the thread has already taken is not found here; the scaler catches that one by
    // checking its cancelled keys after scaling.
    for (const std::string& key : nodeKeys) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        queued->queue.lock();
        const TRStatus s = queued->queue.takeByKey(key, &image);
        queued->queue.unlock();
        if (s == kTROk) returnImageToPool(renderer, image);
    }
    *data = queued;
    // *data is set only on success, so it stays null on both early returns.
    return kTROk;
}
