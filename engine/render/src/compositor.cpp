/*
 * Composites the nodes of a render info, front node first, onto a set of output images, where key
 * 8 is the left eye and key 16 the right. compositeRenderInfo brings node offsets to the frame's
 * decode resolution, fills the outputs with the background, hands each node's eye images to
 * layNodeImage and, on a GPU, draws the layers still queued at the end. For CPU blending the
 * picture is cut into row slices, and each worker thread runs compositeSlice on its own rows. A
 * worker's fields are written before its startEvent and its status is read after its doneEvent, so
 * one set of workers serves one composite at a time. After a failure the remaining nodes are
 * dropped and the output set goes back to the pool.
 */
#include "engine/render/compositor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compositor_rules.h"
#include "engine/import/gl_context.h"
#include "engine/render/composite_layers.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stereo_kernels.h"

using trcompositor::LayPass;
using trcompositor::LayTarget;

namespace {

// Rows whose first bytes are all zero are skipped by the blend.
constexpr size_t kTransparentRowProbe = 131072;

// Stops at the first nonzero byte, so rows with content near their start cost little. A length of
// 0 counts as all zero.
bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// The last slice takes the remainder: 1080 rows over 7 workers give 154 rows each and 924 to 1080
// for the last. With fewer rows than workers the others get empty slices and the last one does it
// all.
void compositorSliceRows(uint32_t height, uint32_t count, uint32_t index, int32_t* first, int32_t* end) {
    const uint32_t rows = count ? height / count : height;
    *first = int32_t(index * rows);
    *end = index + 1 >= count ? int32_t(height) : int32_t((index + 1) * rows);
}

// Lays one source image on the destination, either as a GPU layer or by blending rows firstRow to
// endRow on the CPU. endRow must not exceed the destination's height, as it isn't checked here;
// compositorSliceRows keeps to that.
TRStatus compositeSlice(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* source,
                        TRMediaPlayerImage* destination, const TRMediaPlayerImageAttachment* mask, int32_t firstRow,
                        int32_t endRow, double angle, TRMediaPlayerCompositeLayers* gpuLayers) {
    if (!node || !source || !destination) return kTRBadArgument;
    int32_t sourceDepth = 0, destinationDepth = 0, sourceFormat = 0, destinationFormat = 0;
    if (source->getBitDepth(&sourceDepth) != kTROk || destination->getBitDepth(&destinationDepth) != kTROk ||
        source->getFormat(&sourceFormat) != kTROk || destination->getFormat(&destinationFormat) != kTROk)
        return kTRBadArgument;
    // No conversion takes place here: both images must share one depth and be of format 6.
    if (sourceDepth != destinationDepth || sourceFormat != destinationFormat || sourceFormat != 6)
        return kTRBadArgument;
    int32_t x = 0, y = 0;
    wholePlacement(node, &x, &y);
    // Cleared before the CPU path's angle test, so a node with noAngle set is not refused for its
    // angle.
    if (node->noAngle) angle = 0.0;
    int32_t sourceWidth = 0, sourceHeight = 0, destinationWidth = 0, destinationHeight = 0;
    int32_t sourceStride = 0, destinationStride = 0;
    void* from = nullptr;
    void* to = nullptr;
    if (source->getDimensions(&sourceWidth, &sourceHeight) != kTROk ||
        destination->getDimensions(&destinationWidth, &destinationHeight) != kTROk ||
        source->getRowBytes(&sourceStride) != kTROk || destination->getRowBytes(&destinationStride) != kTROk)
        return kTRBadArgument;
    // The pixels are read by the CPU blend only: an image held on the GPU
    // alone has none to give, and its layer needs none. The eye object (the
    // mask) is an owned object of the node, not an image, so it has no
    // geometry to check: the CPU blend refuses it below, the GPU ignores it.
    if (gpuLayers) {
        // The row range plays no part here, as the layer covers the whole source. The render that
        // follows empties the list again, so it holds just this one layer.
        if (addLeftLayer(gpuLayers, node, source) != kTROk) return kTRFailed;
        setLeftOutput(gpuLayers, destination);
        return gil_pipeline_composite_render(gpuLayers, destination, nullptr) == kTROk ? kTROk : kTRFailed;
    }
    if (sourceDepth != 8) return kTRBadArgument;
    // Refused with a status of its own, so a caller can tell a missing feature from a bad
    // argument.
    if (angle != 0.0 || mask) return kTRNotSupported;
    if (source->getPixels(&from, nullptr) != kTROk || !from) return kTRBadArgument;
    void* current = nullptr;
    // The rows are written through a pointer from getPixels. compositeWithSliceWorkers makes the
    // for-writing call once, after all slices are finished.
    if (destination->getPixels(&current, nullptr) != kTROk || !current) return kTRBadArgument;
    to = current;
    // Cuts the source to the slice, in destination rows and in 64 bits so that y + sourceHeight
    // cannot overflow. With y = -20, height 100 and slice 0 to 154, rows 0 to 79 are blended,
    // starting at source row 20. A source outside the slice gives first >= end and no work.
    const int64_t first = std::max<int64_t>(firstRow, y);
    const int64_t end = std::min<int64_t>(endRow, int64_t(y) + sourceHeight);
    // At four bytes per pixel a row of 1920 is probed over 7680 bytes; the cap is reached at 32768
    // pixels.
    const size_t probe = std::min(size_t(4) * size_t(sourceWidth), kTransparentRowProbe);
    for (int64_t row = first; row < end; ++row) {
        const auto* sourceRow = static_cast<const uint8_t*>(from) + (row - y) * sourceStride;
        if (allZero(sourceRow, probe)) continue;
        auto* destinationRow = static_cast<uint8_t*>(to) + row * destinationStride;
        // A failing row ends the slice; the rows blended before it stay changed.
        if (int r = blendRowOver(sourceRow, destinationRow, uint32_t(sourceWidth), uint32_t(destinationWidth),
                                 node->opacity, x, node->useImplicitAlpha != 0))
            return TRStatus(r);
    }
    return kTROk;
}

// Defined here because composite_layers.h makes the layers type complete, which a unique_ptr needs
// in order to delete it.
TRMediaPlayerCompositorSliceWorker::TRMediaPlayerCompositorSliceWorker() = default;
TRMediaPlayerCompositorSliceWorker::~TRMediaPlayerCompositorSliceWorker() = default;

// On failure the workers already started stay in the two lists, so the caller must still run
// stopSliceWorkers. A count of 0 is a failure too.
bool startSliceWorkers(uint32_t count, bool gpu, TRMediaPlayerCompositorSliceWorkers* workers,
                       TRMediaPlayerCompositorSliceWorkerThreads* workerThreads) {
    for (uint32_t i = 0; i < count; ++i) {
        auto worker = std::make_unique<TRMediaPlayerCompositorSliceWorker>();
        auto thread = std::make_unique<TRMediaPlayerThread>();
        if (!worker->startEvent.isInitialised() || !worker->doneEvent.isInitialised()) return false;
        if (gpu) worker->layers = std::make_unique<TRMediaPlayerCompositeLayers>();
        // The thread keeps a raw pointer to the worker. Moving the unique_ptr into the list
        // afterwards doesn't move the worker itself.
        if (thread->create(&sliceWorkerMain, worker.get(), "trmp_composite") != 0) return false;
        // Both lists grow together, so index i names a worker and its own thread.
        workers->push_back(std::move(worker));
        workerThreads->push_back(std::move(thread));
    }
    return count > 0;
}

void stopSliceWorkers(TRMediaPlayerCompositorSliceWorkers* workers,
                      TRMediaPlayerCompositorSliceWorkerThreads* workerThreads) {
    // alive is cleared before the signal. The other way round, a worker could wake, find itself
    // alive and go back to waiting, and the join would never return.
    for (size_t i = 0; i < workers->size(); ++i) {
        (*workers)[i]->alive = false;
        (*workers)[i]->startEvent.signal();
        (*workerThreads)[i]->join();
    }
    // Only after every join, since the threads read their workers until they end.
    workers->clear();
    workerThreads->clear();
}

uint32_t sliceWorkerMain(void* argument) {
    auto* worker = static_cast<TRMediaPlayerCompositorSliceWorker*>(argument);
    while (worker->alive) {
        worker->startEvent.wait();
        // stopSliceWorkers wakes the thread with the same event as a job does, so alive is tested
        // again before the fields are used.
        if (!worker->alive) break;
        // The status is stored before doneEvent is signalled, so whoever waits on that event finds
        // it set.
        worker->status = compositeSlice(worker->node, worker->source, worker->destination, worker->mask,
                                        worker->firstRow, worker->endRow, worker->angle, worker->layers.get());
        worker->doneEvent.signal();
    }
    // The private pipelines go with the thread that made them.
    if (worker->layers) destroyCompositePipelines(worker->layers.get());
    return 0;
}

TRStatus compositeWithSliceWorkers(const TRMediaPlayerCompositorSliceWorkers& workers,
                                   const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* source,
                                   TRMediaPlayerImage* destination, const TRMediaPlayerImageAttachment* mask,
                                   double angle) {
    // With no workers nothing would be drawn, and workers.front() below needs at least one.
    if (workers.empty()) return kTRNotValid;
    int32_t height = 0;
    if (!destination || destination->getHeight(&height) != kTROk) return kTRBadArgument;
    const uint32_t count = uint32_t(workers.size());
    for (uint32_t i = 0; i < count; ++i) {
        TRMediaPlayerCompositorSliceWorker& w = *workers[i];
        w.node = node;
        w.source = source;
        w.destination = destination;
        w.mask = mask;
        w.angle = angle;
        w.status = kTROk;
        // The slices don't overlap, so the workers write to one destination without a lock.
        compositorSliceRows(uint32_t(height), count, i, &w.firstRow, &w.endRow);
        // Comes last, once all fields are set, because the worker may start reading them at once.
        w.startEvent.signal();
    }
    TRStatus result = kTROk;
    for (auto& worker : workers) {
        // Every worker is waited for, even after a failure: the others may still be writing to the
        // destination, and a signal left over would end the next call's wait too early. The status
        // returned is the first failure in slice order.
        worker->doneEvent.wait();
        if (result == kTROk) result = worker->status;
    }
    // A CPU blend wrote the pixels behind the image's back.
    if (!workers.front()->layers) {
        void* pixels = nullptr;
        // Called for its effect on the image; the pointer isn't used. It runs after a failed blend
        // too, as some rows may have changed.
        destination->getPixelsForWriting(&pixels, nullptr);
    }
    return result;
}

TRMediaPlayerCompositorManager::TRMediaPlayerCompositorManager(TRMediaPlayerRendererVisualInterface* owner,
                                                               TRMediaPlayerCompositorRendererInterface* frames)
    : TRMediaPlayerRendererVisualMember(owner), m_frames(frames) {
    m_gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    // One worker means one slice that covers the full height.
    if (m_gpu) workerCount = 1;
    // These workers get no layers of their own, even on a GPU; compositeRenderInfo queues GPU
    // layers in compositeLayers instead.
    const bool started = startSliceWorkers(workerCount, false, &syncWorkers, &syncWorkerThreads);
    if (started) compositeLayers.reset(new (std::nothrow) TRMediaPlayerCompositeLayers());
    // Without every worker and the layers the stage cannot composite: it
    // reports itself not initialised (its operations answer 1, and the
    // renderer's initialise refuses it as it refuses the other stages).
    m_initialized = m_initialized && started && compositeLayers;
}

// The threads are joined before the layers go, and deleting the layers also destroys their
// pipelines.
TRMediaPlayerCompositorManager::~TRMediaPlayerCompositorManager() {
    stop();
    stopSliceWorkers(&syncWorkers, &syncWorkerThreads);
    compositeLayers.reset();
}

// Null stands for no render info, one not initialised, or no nodes left; the composite loop ends
// on each of them. The node is used after the lock is released, so it stays valid only until it is
// popped or cleared.
TRMediaPlayerPlayListRenderInfoVisualNode* TRMediaPlayerCompositorManager::firstNode(
    TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!renderInfo || !renderInfo->initialised) return nullptr;
    renderInfo->lockNodes();
    TRMediaPlayerPlayListRenderInfoVisualNode* node =
        renderInfo->getNodes().empty() ? nullptr : renderInfo->getNodes().front().get();
    renderInfo->unlockNodes();
    return node;
}

// Rescales node origins to the frame's decode resolution. Codes 2, 3 and 4 mean a half, a quarter
// and an eighth, 1 / 2^(code - 1), while 0 and 1 mean full size. An origin of 400 at code 2
// becomes 800 at full size and 200 at code 3.
TRStatus TRMediaPlayerCompositorManager::normalizeNodeOffsets(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!renderInfo) return kTROk;
    renderInfo->lockNodes();
    if (renderInfo->initialised) {
        const int32_t divisor = renderInfo->decodeResolution;
        for (const auto& node : renderInfo->getNodes()) {
            // Makes a second call harmless: an origin already at this scale isn't scaled again.
            if (node->offsetDivisor == divisor) continue;
            const int32_t own = node->offsetDivisor;
            if (own >= 2 && own <= 4) {
                const double undo = double(1 << (own - 1));
                node->originX *= undo;
                node->originY *= undo;
            } else if (own != 0 && own != 1) {
                continue;
            }
            // The origin is at full size at this point. If the frame's code is outside 1 to 4 it
            // stays so, marked 0.
            node->offsetDivisor = 0;
            if (divisor >= 2 && divisor <= 4) {
                const double scale = 1.0 / double(1 << (divisor - 1));
                node->originX *= scale;
                node->originY *= scale;
                node->offsetDivisor = divisor;
            } else if (divisor == 1) {
                node->offsetDivisor = 1;
            }
        }
    }
    renderInfo->unlockNodes();
    return kTROk;
}

namespace {

// Gives back every eye image the render info's nodes still hold and deletes
// the nodes.
void dropRemainingNodes(TRMediaPlayerImageManager* pool, TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    // The images go back first, while the nodes that hold them still exist.
    if (pool) pool->releaseNodeImages(renderInfo);
    renderInfo->clear(true);
}

}  // namespace

namespace trcompositor {

// Formats the lowest member to the output layout and background, copies it
// into the others.
TRStatus prepareOutputSet(TRMediaPlayerImageManager* pool, TRMediaPlayerPlayListRenderInfoVisual* renderInfo,
                          const std::set<uint32_t>& keys, uint32_t primary, uint32_t width, uint32_t height,
                          TRMediaPlayerImageSetAsyncPipeline* set) {
    if (TRStatus s = pool->acquireImageSet(keys, set, width, height); s != kTROk) return s;
    set->value = primary;
    set->frameNumber = renderInfo->frameNumber;
    // The images are ordered by key, so the first is the lowest. keys must therefore name at least
    // one image.
    TRMediaPlayerImage* lowest = set->images.begin()->second;
    const uint32_t format = uint32_t(renderInfo->generatedPixelFormat);
    TRStatus s = lowest->configureSquarePixels(width, height, format, uint32_t(renderInfo->bitDepth),
                                               alphaChannelsForFormat(format));
    if (s == kTROk)
        s = lowest->fill(renderInfo->backgroundRed, renderInfo->backgroundGreen, renderInfo->backgroundBlue,
                         renderInfo->backgroundAlpha);
    for (auto it = std::next(set->images.begin()); s == kTROk && it != set->images.end(); ++it)
        s = it->second->copyPixelsFrom(lowest);
    if (s != kTROk) pool->releaseImageSet(set);
    return s;
}

}  // namespace trcompositor

TRStatus TRMediaPlayerCompositorManager::compositeRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* renderInfo,
                                                             TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo || !set) return kTRBadArgument;
    const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    // Layers left from an earlier frame must not be drawn into this one.
    compositeLayers->leftLayerCount = 0;
    compositeLayers->rightLayerCount = 0;
    if (!renderer || !renderer->isSetUp()) return kTRNotValid;
    TRMediaPlayerImageManager* pool = renderer->getImageManager();
    if (!pool) return kTRNotValid;
    pool->releaseImageSet(set);

    uint32_t width = 0, height = 0;
    if (!trcompositor::outputSize(renderInfo->width, renderInfo->height, renderInfo->decodeResolution, &width,
                                  &height)) {
        // The returns above leave the nodes alone; from here on a failure uses them up.
        dropRemainingNodes(pool, renderInfo);
        // 2, not the status of returning the set's images (0): an empty set
        // must not pass for a composited frame.
        return kTRBadArgument;
    }
    // Must come before any node is laid, because placement reads the origins.
    normalizeNodeOffsets(renderInfo);
    std::set<uint32_t> keys{8};
    uint32_t primary = 8;
    if (renderInfo->stereo && m_frames) m_frames->getOutputKeys(&keys, &primary);
    TRStatus status = trcompositor::prepareOutputSet(pool, renderInfo, keys, primary, width, height, set);
    // The left output is required: images[8] below would otherwise add a null entry to the map.
    if (status == kTROk && !set->images.count(8)) status = kTRFailed;

    // Collects source images that must outlive the loop, since queued GPU layers refer to their
    // textures until the draw at the end.
    std::vector<TRMediaPlayerImage*> held;
    LayTarget target;
    target.set = set;
    target.gpu = gpu;
    target.pool = pool;
    target.workers = &syncWorkers;
    target.layers = compositeLayers.get();
    target.heldLayers = &held;
    while (status == kTROk) {
        TRMediaPlayerPlayListRenderInfoVisualNode* node = firstNode(renderInfo);
        if (!node) break;
        auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node);
        if (!sync || !sync->leftEyeImage) {
            status = kTRFailed;
            break;
        }
        target.key = 8;
        // release() takes the image away from the node, so dropRemainingNodes won't return it a
        // second time.
        status = trcompositor::layNodeImage(node, sync->leftEyeImage.release(), node->leftEyeObject.get(),
                                            LayPass::SyncLeft, &target);
        if (status == kTROk && set->images.count(16) && sync->rightEyeImage) {
            target.key = 16;
            status = trcompositor::layNodeImage(node, sync->rightEyeImage.release(), node->rightEyeObject.get(),
                                                LayPass::SyncRight, &target);
        }
        // Reached when there is no right output or the left eye failed; the unused image goes back
        // to the pool.
        if (sync->rightEyeImage) trcompositor::returnToPool(pool, sync->rightEyeImage.release());
        // Popped after a failure as well; the loop then ends and the nodes behind it are dropped
        // below.
        renderInfo->popFrontNode();
    }
    // Draws what is still queued; a list that filled up earlier was already drawn when the next
    // layer was added.
    if (status == kTROk && gpu &&
        (compositeLayers->leftLayerCount > 0 || compositeLayers->rightLayerCount > 0)) {
        TRMediaPlayerImage* right = set->images.count(16) ? set->images[16] : nullptr;
        setLeftOutput(compositeLayers.get(), set->images[8]);
        if (right) setRightOutput(compositeLayers.get(), right);
        // right may be null as long as no right layers are queued, because an empty list returns
        // before its output is looked at.
        if (gil_pipeline_composite_render(compositeLayers.get(), set->images[8], right) != kTROk) status = kTRFailed;
    }
    compositeLayers->leftLayerCount = 0;
    compositeLayers->rightLayerCount = 0;
    // Only after the draw and the reset of the counts, so no queued layer still refers to an image
    // the pool may hand out again.
    for (TRMediaPlayerImage* image : held) trcompositor::returnToPool(pool, image);
    if (status != kTROk) {
        dropRemainingNodes(pool, renderInfo);
        pool->releaseImageSet(set);
    }
    return status;
}

// The flag belongs to the namespace, not to this manager, so it holds for every manager until it
// is set back.
void TRMediaPlayerCompositorManager::failRowCopyQueriesForTesting(bool fail) {
    trcompositor::g_failRowCopyQueries = fail;
}
