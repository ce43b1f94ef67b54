// The compositor's frame assembly: the stage thread takes arriving node
// images into their frames, the master thread lays them in node order and
// hands finished sets to the finisher, a pulse wakes the master
// periodically.
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "compositor_rules.h"
#include "engine/import/engine_utilities.h"
#include "engine/render/compositor.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/stage/image_manager.h"

using trcompositor::LayPass;
using trcompositor::LayTarget;
using trcompositor::returnToPool;

namespace {

using Data = TRMediaPlayerCompositorManagerMainThreadData;

constexpr size_t kAbandonedFramesKept = 4096;

bool abandoned(Data* data, uint32_t frame) {
    gcore::AutoLock hold(data->cancelledLock);
    return data->abandonedFrames.count(frame) != 0;
}

// Dates the set back to when its render info was made (the render info's
// time is wall-clock, the set's monotonic): the render time measured from
// the set then spans the whole pipeline, import included.
void dateSetFrom(const TRMediaPlayerPlayListRenderInfoVisual* info, TRMediaPlayerImageSetAsyncPipeline* set) {
    uint64_t now = 0;
    if (info->createdTime == 0 || getCurrentFileTime(&now) != kTROk || info->createdTime > now) return;
    const uint64_t age = now - info->createdTime;
    set->creationTime -= std::min(age, set->creationTime);
}

void releaseSet(TRMediaPlayerImageManager* pool, TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!set) return;
    if (pool) pool->releaseImageSet(set);
    delete set;
}

// Takes the frame's set out of framesInProgress (caller holds framesLock).
TRMediaPlayerImageSetAsyncPipeline* takeSetLocked(Data* data, uint32_t frame) {
    auto found = data->framesInProgress.find(frame);
    if (found == data->framesInProgress.end()) return nullptr;
    TRMediaPlayerImageSetAsyncPipeline* set = found->second;
    data->framesInProgress.erase(found);
    return set;
}

void deleteRenderInfo(Data* data, uint32_t frame) {
    TRMediaPlayerPlayListRenderInfoVisual* info = nullptr;
    if (data->renderInfoQueue.takeByKey(frame, &info) == kTROk) {
        if (data->pool) data->pool->releaseNodeImages(info);
        delete info;
    }
}

// A cancelled frame: its set, its waiting images and its render info go.
void dropFrame(Data* data, TRMediaPlayerPlayListRenderInfoVisual* info) {
    const uint32_t frame = info->frameNumber;
    {
        gcore::AutoLock hold(data->framesLock);
        releaseSet(data->pool, takeSetLocked(data, frame));
    }
    std::set<std::string> keys;
    info->collectNodeKeys(&keys);
    info->lockNodes();
    for (const auto& node : info->getNodes()) {
        keys.insert(guidToString(node->leftEyeGuid));
        keys.insert(guidToString(node->rightEyeGuid));
    }
    info->unlockNodes();
    {
        gcore::AutoLock hold(data->arrivedLock);
        for (const std::string& key : keys) {
            auto found = data->arrivedImages.find(key);
            if (found == data->arrivedImages.end()) continue;
            returnToPool(data->pool, found->second);
            data->arrivedImages.erase(found);
        }
    }
    deleteRenderInfo(data, frame);
}

TRMediaPlayerImageAsyncPipeline* takeArrived(Data* data, const TRMediaPlayerUUID& key) {
    gcore::AutoLock hold(data->arrivedLock);
    auto found = data->arrivedImages.find(guidToString(key));
    if (found == data->arrivedImages.end()) return nullptr;
    TRMediaPlayerImageAsyncPipeline* image = found->second;
    data->arrivedImages.erase(found);
    return image;
}

enum class PassState { First, Next, Again };

// Hands a finished frame on; false ends the passes. Under framesLock
// throughout; the dispatcher's, the cancelled frames', the queue's, the
// finisher's and the pool's locks are taken inside it.
bool completeFrame(Data* data, TRMediaPlayerPlayListRenderInfoVisual* info) {
    const uint32_t frame = info->frameNumber;
    gcore::AutoLock holdFrames(data->framesLock);
    if (TRMediaPlayerDispatcher* dispatcher = data->frames ? data->frames->getCompositorDispatcher() : nullptr) {
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual> stored;
        dispatcher->takeRenderInfo(frame, &stored);
    }
    TRMediaPlayerImageSetAsyncPipeline* set = takeSetLocked(data, frame);
    {
        gcore::AutoLock hold(data->cancelledLock);
        if (data->cancelledFrames.count(frame)) {
            releaseSet(data->pool, set);
            set = nullptr;
        }
        data->cancelledFrames.clear();
    }
    bool goOn = true;
    if (set) {
        const bool setUp = data->renderer && data->renderer->isSetUp();
        if (!setUp || !data->frames || data->frames->enqueueImageSet(set) != kTROk) {
            // A refused set: its frame is done with here as well, so no later
            // pass meets an empty render info.
            releaseSet(data->pool, set);
            goOn = false;
        } else {
            data->frames->wakeFinisher(1);
        }
    }
    deleteRenderInfo(data, frame);
    return goOn;
}

void runPasses(Data* data, TRMediaPlayerCompositorSliceWorkers* workers) {
    PassState state = PassState::First;
    uint64_t cursor = 0;
    uint32_t cursorFrame = 0;
    for (;;) {
        ++data->masterPasses;
        TRMediaPlayerPlayListRenderInfoVisual* info = nullptr;
        data->renderInfoQueue.lock();
        if (state == PassState::First)
            data->renderInfoQueue.peekFirst(&info);
        else if (state == PassState::Next)
            data->renderInfoQueue.peekAfter(cursor, &info);
        else
            data->renderInfoQueue.findByKey(cursorFrame, &info, false);
        data->renderInfoQueue.unlock();
        if (!info) return;
        cursor = info->getSequence();
        cursorFrame = info->frameNumber;
        if (info->cancelled) {
            dropFrame(data, info);
            state = PassState::First;
            continue;
        }
        data->framesLock.lock();
        auto found = data->framesInProgress.find(cursorFrame);
        if (found == data->framesInProgress.end()) {
            data->framesLock.unlock();
            state = PassState::Next;
            continue;
        }
        TRMediaPlayerImageSetAsyncPipeline* set = found->second;
        TRMediaPlayerPlayListRenderInfoVisualNode* node = TRMediaPlayerCompositorManager::firstNode(info);
        if (!node) {
            data->framesLock.unlock();
            if (!completeFrame(data, info)) return;
            state = PassState::First;
            continue;
        }
        // A stereoscopic frame lays every node's right image, on member 16: a
        // set without it fails that lay and the frame is reported, rather
        // than finished on one eye with its right images left queued.
        const bool needsRight = info->stereo != 0;
        LayTarget target;
        target.set = set;
        target.gpu = data->gpu;
        target.pool = data->pool;
        target.workers = workers;
        TRStatus status = kTROk;
        bool laidLeft = false;
        if (!node->leftLaid) {
            if (TRMediaPlayerImageAsyncPipeline* image = takeArrived(data, node->leftEyeGuid)) {
                target.key = 8;
                status = trcompositor::layNodeImage(node, image, node->leftEyeObject.get(), LayPass::AsyncLeft, &target);
                node->leftLaid = 1;
                laidLeft = true;
            }
        }
        if (status == kTROk && needsRight && !node->rightLaid) {
            if (TRMediaPlayerImageAsyncPipeline* image = takeArrived(data, node->rightEyeGuid)) {
                target.key = 16;
                status =
                    trcompositor::layNodeImage(node, image, node->rightEyeObject.get(), LayPass::AsyncRight, &target);
                node->rightLaid = 1;
                laidLeft = true;
            }
        }
        data->framesLock.unlock();
        if (status != kTROk) {
            if (data->stage) data->stage->reportFailedFrame(cursorFrame);
            // The frame waits for its cancellation; nothing more is laid on it
            // (its failed layer counts as laid, so it would otherwise complete
            // without it and reach the finisher). A row copy whose image
            // queries failed is handled the same way: its image went back and
            // the frame is reported, so the passes need not stop for it.
            info->cancelled = true;
            state = PassState::Next;
            continue;
        }
        if (node->leftLaid && (!needsRight || node->rightLaid)) {
            info->popFrontNode();
            state = PassState::Again;
            continue;
        }
        state = laidLeft ? PassState::Again : PassState::Next;
    }
}

}  // namespace

TRMediaPlayerCompositorManagerMainThreadData::TRMediaPlayerCompositorManagerMainThreadData()
    : masterSemaphoreMade(masterSemaphore.isInitialised()) {
    valid = valid && masterSemaphoreMade && imageQueue.isInitialised() && renderInfoQueue.isInitialised() &&
            framesLock.native() && arrivedLock.native() && cancelledLock.native();
}

TRMediaPlayerCompositorManagerMainThreadData::~TRMediaPlayerCompositorManagerMainThreadData() {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    while (imageQueue.takeFirst(&image) == kTROk) returnToPool(pool, image);
    TRMediaPlayerPlayListRenderInfoVisual* info = nullptr;
    while (renderInfoQueue.takeFirst(&info) == kTROk) {
        if (pool) pool->releaseNodeImages(info);
        delete info;
    }
    for (auto& entry : framesInProgress) releaseSet(pool, entry.second);
    framesInProgress.clear();
    for (auto& entry : arrivedImages) returnToPool(pool, entry.second);
    arrivedImages.clear();
}

TRStatus TRMediaPlayerCompositorManager::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerCompositorManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->pool = renderer ? renderer->getImageManager() : nullptr;
                data->frames = m_frames;
                data->stage = this;
                data->workerCount = workerCount;
                data->gpu = m_gpu;
            }
            return data;
        },
        &TRMediaPlayerCompositorManager::threadMain);
}

TRStatus TRMediaPlayerCompositorManager::stop() { return stopStage(); }

TRMediaPlayerCompositorManagerMainThreadData* TRMediaPlayerCompositorManager::runningData() const {
    return dynamic_cast<TRMediaPlayerCompositorManagerMainThreadData*>(threadData);
}

TRStatus TRMediaPlayerCompositorManager::submitImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!m_initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<Data*>(threadData);
    if (!data || !data->imageQueue.isInitialised()) return kTRNotValid;
    return data->imageQueue.add(image);
}

TRStatus TRMediaPlayerCompositorManager::cancelFramesAndNodes(const std::set<uint32_t>& frames,
                                                              const std::set<std::string>& nodeKeys) {
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<Data*>(threadData);
    if (!data) return kTRNotValid;
    for (const std::string& key : nodeKeys) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        // Before set-up the image is left to the pool that made it, which deletes the
        // images still out when it goes: deleting it here would free it twice.
        if (data->imageQueue.takeByKey(key, &image) == kTROk && renderer && renderer->isSetUp())
            returnToPool(data->pool, image);
    }
    {
        gcore::AutoLock holdCancelled(data->cancelledLock);
        data->cancelledFrames.insert(frames.begin(), frames.end());
        data->abandonedFrames.insert(frames.begin(), frames.end());
        while (data->abandonedFrames.size() > kAbandonedFramesKept)
            data->abandonedFrames.erase(data->abandonedFrames.begin());
    }
    {
        gcore::AutoLock holdArrived(data->arrivedLock);
        for (const std::string& key : nodeKeys) {
            auto found = data->arrivedImages.find(key);
            if (found == data->arrivedImages.end() || found->second->inFlightCount != 0) continue;
            returnToPool(data->pool, found->second);
            data->arrivedImages.erase(found);
        }
    }
    for (uint32_t frame : frames) {
        TRMediaPlayerPlayListRenderInfoVisual* info = nullptr;
        data->renderInfoQueue.lock();
        if (data->renderInfoQueue.findByKey(frame, &info, false) == kTROk) info->cancelled = true;
        data->renderInfoQueue.unlock();
    }
    // The master drops the cancelled frames at its next pass.
    if (data->masterSemaphoreMade) data->masterSemaphore.release(1);
    return kTROk;
}

TRStatus TRMediaPlayerCompositorManager::reportFailedFrame(uint32_t frame) {
    if (!renderer || !renderer->isSetUp() || !m_frames) return kTRNotValid;
    return m_frames->postFailedFrame(frame);
}

uint32_t TRMediaPlayerCompositorManager::threadMain(void* argument) {
    auto* data = static_cast<Data*>(argument);
    data->masterRunning = true;
    const bool masterStarted = data->masterThread.create(&masterThreadMain, data, "trmp_comp_master") == 0;
    TRMediaPlayerDispatcher* dispatcher = data->frames ? data->frames->getCompositorDispatcher() : nullptr;
    while (data->waitForWork()) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        if (data->imageQueue.takeFirst(&image) != kTROk) continue;
        if (!masterStarted) {
            // Nothing assembles frames: the images go back as they come,
            // without spinning through a flood of them.
            returnToPool(data->pool, image);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        double aspectX = 0, aspectY = 0;
        if (image->getPixelAspectRatio(&aspectX, &aspectY) != kTROk) {
            returnToPool(data->pool, image);
            continue;
        }
        const uint32_t frame = image->frameNumber;
        TRMediaPlayerPlayListRenderInfoVisual* queued = nullptr;
        data->renderInfoQueue.lock();
        data->renderInfoQueue.findByKey(frame, &queued, false);
        const bool cancelled = queued && queued->cancelled;
        data->renderInfoQueue.unlock();
        if (cancelled) {
            returnToPool(data->pool, image);
            continue;
        }
        if (!queued) {
            // The frame's first image: its render info from the dispatcher
            // and its output set.
            auto info = std::make_unique<TRMediaPlayerPlayListRenderInfoVisual>();
            uint32_t width = 0, height = 0;
            std::set<uint32_t> keys{8};
            uint32_t primary = 8;
            auto set = std::make_unique<TRMediaPlayerImageSetAsyncPipeline>();
            bool started = dispatcher && data->pool && dispatcher->copyRenderInfo(frame, info.get()) == kTROk &&
                           info->initialised &&
                           trcompositor::outputSize(info->width, info->height, info->decodeResolution, &width, &height);
            if (started) {
                normalizeNodeOffsets(info.get());
                if (info->stereo && data->frames) data->frames->getOutputKeys(&keys, &primary);
                started = trcompositor::prepareOutputSet(data->pool, info.get(), keys, primary, width, height,
                                                         set.get()) == kTROk;
            }
            started = started && !abandoned(data, frame);
            // The render info is queued only once its set is in
            // framesInProgress: queued, the master or a cancellation may
            // delete it at any time, so the set could not be prepared from it
            // then, and a set that cannot be made leaves no queued render
            // info without a set.
            if (started) {
                set->frameNumber = frame;
                dateSetFrom(info.get(), set.get());
                gcore::AutoLock hold(data->framesLock);
                data->framesInProgress[frame] = set.release();
            }
            bool queuedNow = false;
            if (started) {
                // Queued and marked under the queue's lock: the master
                // deletes a cancelled render info as soon as it may take it.
                data->renderInfoQueue.lock();
                queuedNow = data->renderInfoQueue.add(info.get()) == kTROk;
                // A cancellation that came while the frame was being started.
                if (queuedNow && abandoned(data, frame)) info->cancelled = true;
                data->renderInfoQueue.unlock();
            }
            if (!queuedNow) {
                if (started) {
                    gcore::AutoLock hold(data->framesLock);
                    releaseSet(data->pool, takeSetLocked(data, frame));
                }
                if (set && data->pool && !set->images.empty()) data->pool->releaseImageSet(set.get());
                returnToPool(data->pool, image);
                continue;
            }
            info.release();
        }
        // Store the image for the master.
        data->renderInfoQueue.lock();
        TRMediaPlayerPlayListRenderInfoVisual* info = nullptr;
        bool stored = false;
        if (data->renderInfoQueue.findByKey(frame, &info, false) == kTROk && !info->cancelled) {
            gcore::AutoLock hold(data->arrivedLock);
            const std::string key = image->getKey();
            // Usable: size, pixel format and bit depth all set.
            if (image->isConfigured() && !data->arrivedImages.count(key)) {
                data->arrivedImages[key] = image;
                stored = true;
            }
        }
        data->renderInfoQueue.unlock();
        if (stored)
            data->masterSemaphore.release(1);
        else
            returnToPool(data->pool, image);
    }
    data->masterRunning = false;
    data->masterSemaphore.release(1);
    if (masterStarted) data->masterThread.join();
    return 0;
}

uint32_t TRMediaPlayerCompositorManager::helperThreadMain(void* argument) {
    auto* data = static_cast<Data*>(argument);
    gcore::AutoLock hold(data->pulseLock);
    while (data->pulseRunning) {
        data->pulseWake.timedWait(data->pulseLock, int(data->pulsePeriod));
        if (data->pulseRunning) data->masterSemaphore.release(1);
    }
    return 0;
}

uint32_t TRMediaPlayerCompositorManager::masterThreadMain(void* argument) {
    auto* data = static_cast<Data*>(argument);
    TRMediaPlayerCompositorSliceWorkers workers;
    TRMediaPlayerCompositorSliceWorkerThreads workerThreads;
    startSliceWorkers(data->workerCount, data->gpu, &workers, &workerThreads);
    data->pulseRunning = true;
    data->pulsePeriod = 500;
    const bool pulse = data->pulseEnabled &&
                       data->pulseThread.create(&helperThreadMain, data, "trmp_comp_pulse") == 0;
    while (data->masterRunning) {
        data->masterSemaphore.wait();
        if (!data->masterRunning) break;
        runPasses(data, &workers);
    }
    {
        gcore::AutoLock hold(data->pulseLock);
        data->pulseRunning = false;
        data->pulseWake.signal();
    }
    if (pulse) data->pulseThread.join();
    stopSliceWorkers(&workers, &workerThreads);
    return 0;
}
