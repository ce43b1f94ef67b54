/*
 * Brings images to the renderer's target format and bit depth, through a GPU pipeline or by
 * sharing the rows out among worker threads. convertForRender is the common core: it puts a pool
 * image in place of the source and gives the source back. It is reached from the stage thread,
 * which takes queued images and routes the results on, and from renderConversion, which walks the
 * video nodes of one render info. Each of these paths has its own workers and pipeline cache, so
 * their start and done events don't mix. After a failure the caller still holds its source.
 */
#include "engine/render/converter.h"

#include <new>

#include "engine/gil/gil_pipeline.h"
#include "engine/import/gl_context.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

// Splits the rows into one half-open band per worker, with the remainder in the last. A band above
// 1 is rounded down to an even size, so every band then starts on an even row: 1078 rows for 4
// workers give 269, made 268, hence 0-268, 268-536, 536-804 and 804-1078. With fewer rows than
// workers the band is 0: 3 rows for 4 workers leave three empty bands and 0-3 for the last. No
// workers or a negative height give an empty list.
std::vector<std::pair<int32_t, int32_t>> converterBands(int32_t height, uint32_t workerCount) {
    std::vector<std::pair<int32_t, int32_t>> bands;
    if (workerCount == 0 || height < 0) return bands;
    int32_t band = height / int32_t(workerCount);
    if (band > 1) band &= ~1;
    for (uint32_t i = 0; i < workerCount; ++i)
        bands.emplace_back(int32_t(i) * band, i + 1 == workerCount ? height : int32_t(i + 1) * band);
    return bands;
}

int TRMediaPlayerConverterManager::startWorkerThread(TRMediaPlayerThread* thread,
                                                     TRMediaPlayerConverterWorker* worker) {
    if (!thread) return 1;
    return thread->create(&TRMediaPlayerConverterManager::helperThreadMain, worker, "trmp_band") == 0 ? 0 : 1;
}

// Stops at the first worker that can't be made or started. A pair enters the lists only once its
// thread runs, so both lists stay the same length and the destructor joins just the threads that
// exist. Moving the unique_ptr leaves the worker at the address its thread was given.
TRMediaPlayerConverterWorkers::TRMediaPlayerConverterWorkers(uint32_t count) {
    m_initialized = count > 0;
    for (uint32_t i = 0; i < count && m_initialized; ++i) {
        auto worker = std::make_unique<TRMediaPlayerConverterWorker>();
        auto thread = std::make_unique<TRMediaPlayerThread>();
        if (!worker->valid || TRMediaPlayerConverterManager::startWorkerThread(thread.get(), worker.get()) != 0) {
            m_initialized = false;
            break;
        }
        workers.push_back(std::move(worker));
        workerThreads.push_back(std::move(thread));
    }
}

TRMediaPlayerConverterWorkers::~TRMediaPlayerConverterWorkers() {
    for (size_t i = 0; i < workers.size(); ++i) {
        // The flag has to fall before the signal: the thread checks it right after waking and
        // would otherwise take the signal for a new job.
        workers[i]->running.store(false);
        workers[i]->startEvent.signal();
        workerThreads[i]->join();
    }
}

uint32_t TRMediaPlayerConverterManager::helperThreadMain(void* argument) {
    auto* w = static_cast<TRMediaPlayerConverterWorker*>(argument);
    for (;;) {
        if (w->startEvent.wait() != 0 || !w->running.load()) return 0;
        w->result = convertImageRows(w->source, w->destination, w->firstRow, w->endRow);
        // The result is stored before this signal because convert reads it as soon as its wait
        // returns.
        w->doneEvent.signal();
    }
}

TRStatus TRMediaPlayerConverterWorkers::convert(const TRMediaPlayerImage* source, TRMediaPlayerImage* destination) {
    if (!isInitialized()) return kTRNotValid;
    if (!source || !destination) return kTRBadArgument;
    int32_t w = 0, h = 0;
    if (destination->getDimensions(&w, &h) != kTROk) return kTRBadArgument;
    // The workers write disjoint rows of memory made current here.
    void* pixels = nullptr;
    if (destination->getPixelsForWriting(&pixels, nullptr) != kTROk) return kTRBadArgument;
    const auto bands = converterBands(h, count());
    for (size_t i = 0; i < workers.size(); ++i) {
        TRMediaPlayerConverterWorker& worker = *workers[i];
        worker.source = source;
        worker.destination = destination;
        worker.firstRow = bands[i].first;
        worker.endRow = bands[i].second;
        worker.result = kTROk;
        // The job fields must be complete before this signal, since the worker reads them without
        // a lock once it wakes.
        worker.startEvent.signal();
    }
    TRStatus status = kTROk;
    // Waits for every worker even after one has failed: the others may still be using both images,
    // and a done signal left over would end the next call's wait too early. The first failure in
    // worker order is the one returned.
    for (auto& worker : workers) {
        worker->doneEvent.wait();
        if (status == kTROk) status = worker->result;
    }
    return status;
}

namespace {

// These formats go through the row workers even in GPU mode.
bool isPackedYuv(int32_t format) { return format == 13 || format == 14; }

TRStatus convertOnGpu(GilPipelineCache* cache, TRMediaPlayerImage* source, TRMediaPlayerImage* destination) {
    gil_pipeline* pipeline = cache ? cache->conversionPipeline(source, destination) : nullptr;
    if (!pipeline) {
        gil_pipeline_filter_compile(nullptr);  // the filter library's own text for a missing pipeline
        return kTRNotValid;
    }
    if (!source->getGPUTexture()) source->createGPUTexture();
    source->uploadToGPU();
    if (!destination->getGPUTexture()) destination->createGPUTexture();
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    const int status = gil_pipeline_render(pipeline, source->getGPUTexture(), destination->getGPUTexture());
    holder->unlock();
    destination->markGpuChanged();
    return status == 0 ? kTROk : kTRFailed;
}

}  // namespace

// On success *image may be a new pool image, and the old one has then gone back to the pool, so
// the caller must drop its old pointer without deleting it. On failure *image is unchanged and
// still the caller's. converting tells a failure of the pixel conversion itself from one in the
// checks, the pool or the attribute copy.
TRStatus convertForRender(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerConverterWorkers* workers,
                          GilPipelineCache* cache, bool gpu, int32_t targetFormat, uint32_t targetBitDepth,
                          bool targetIsRgba, TRMediaPlayerImageAsyncPipeline** image, bool* converting) {
    if (converting) *converting = false;
    if (!renderer || !workers || !image || !*image) return kTRBadArgument;
    TRMediaPlayerImageAsyncPipeline* source = *image;
    int32_t format = 0, depth = 0, w = 0, h = 0;
    double sx = 1.0, sy = 1.0;
    // An image whose format or depth can't be read passes through unchanged with kTROk, just like
    // one that already matches, so kTROk alone doesn't prove that a conversion took place.
    if (source->getFormat(&format) != kTROk || source->getBitDepth(&depth) != kTROk) return kTROk;
    if (format == targetFormat && uint32_t(depth) == targetBitDepth) return kTROk;
    // An image without a layout is dropped as one that is not valid: a
    // picture of no size converts to nothing.
    if (source->getDimensions(&w, &h) != kTROk || source->getPixelAspectRatio(&sx, &sy) != kTROk ||
        !source->isConfigured())
        return kTRBadArgument;
    TRMediaPlayerImageManager* pool = renderer->isSetUp() ? renderer->getImageManager() : nullptr;
    if (!pool) return kTRNotValid;
    TRMediaPlayerImageAsyncPipeline* destination = nullptr;
    if (TRStatus taken = pool->acquireImageChecked(&destination, uint32_t(w), uint32_t(h)); taken != kTROk)
        return taken;
    if (!destination) return kTRNotValid;
    TRStatus s =
        destination->configure(uint32_t(w), uint32_t(h), uint32_t(targetFormat), targetBitDepth, targetIsRgba ? 1 : 0,
                               sx, sy);
    if (s == kTROk) {
        destination->cardinalRotation = source->cardinalRotation;
        if (gpu && !isPackedYuv(format)) {
            s = convertOnGpu(cache, source, destination);
        } else {
            // The workers read CPU rows, so pixels held in a texture are brought down first.
            if (source->getGPUTexture()) source->downloadFromGPU();
            s = workers->convert(source, destination);
            // The GPU stages after this one read the texture.
            if (s == kTROk && gpu) {
                if (!destination->getGPUTexture()) destination->createGPUTexture();
                destination->uploadToGPU();
            }
        }
        if (converting) *converting = s != kTROk;
    }
    if (s == kTROk) s = destination->copyAttributesFrom(source);
    // A failed conversion leaves the node its source: no node holds a
    // destination that was never converted (the renderer abandons the frame
    // on the non-zero status anyway).
    if (s != kTROk) {
        pool->releaseImage(destination);
        return s;
    }
    // The source goes back only now, after its attributes were copied; any earlier and another
    // user of the pool could take it while it is still being read.
    pool->releaseImage(source);
    *image = destination;
    return kTROk;
}

TRMediaPlayerConverterManager::TRMediaPlayerConverterManager(TRMediaPlayerConverterRendererInterface* owner)
    : TRMediaPlayerImageQueueStage(owner),
      m_router(owner),
      workerCount(TRMediaPlayerGLContext::getInstance()->isGPU() ? 1 : 4),
      workers(new (std::nothrow) TRMediaPlayerConverterWorkers(workerCount)),
      pipelineCache(new (std::nothrow) GilPipelineCache()) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && owner && workers && workers->isInitialized() && pipelineCache;
}

TRMediaPlayerConverterManager::~TRMediaPlayerConverterManager() {
    stop();
    // The workers end before the pipelines go.
    workers.reset();
    pipelineCache.reset();
}

TRStatus TRMediaPlayerConverterManager::start() {
    // threadMain takes its target from the data filled here, while renderConversion reads the
    // manager's members, so a target changed after the start has to reach both.
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerConverterManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->router = m_router;
                data->targetFormat = targetFormat;
                data->targetBitDepth = targetBitDepth;
                data->targetIsRgba = targetIsRgba;
                data->workerCount = workerCount;
                data->initialized = data->valid && data->queue.isInitialised();
                data->valid = data->initialized;
            }
            return data;
        },
        &TRMediaPlayerConverterManager::threadMain);
}

TRStatus TRMediaPlayerConverterManager::stop() { return stopStage(); }

uint32_t TRMediaPlayerConverterManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerConverterManagerMainThreadData*>(argument);
    if (!data || !data->valid || !data->router) return kTRFailed;
    GilPipelineCache cache;
    TRMediaPlayerConverterWorkers workers(data->workerCount);
    while (data->waitForWork()) {
        // After convertForRender, image is whichever image this loop owns: the source if the
        // conversion failed, the result if it succeeded. The single return to the pool below
        // therefore covers both a failed conversion and a refused routing.
        TRMediaPlayerImageAsyncPipeline* image = data->takeFirstImage();
        if (!image) continue;
        const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
        bool handed = false;
        if (convertForRender(data->renderer, &workers, &cache, gpu, data->targetFormat, data->targetBitDepth,
                             data->targetIsRgba, &image) == kTROk)
            handed = data->router->routeConvertedImage(image) == kTROk;
        if (!handed) returnImageToPool(data->renderer, image);
    }
    return 0;
}

TRStatus TRMediaPlayerConverterManager::renderConversion(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo) return kTROk;
    const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    if (!renderInfo->initialised) return kTRNotValid;
    TRStatus status = kTROk;
    renderInfo->lockNodes();
    for (const auto& node : renderInfo->getNodes()) {
        // The other layers are made in the working format already.
        auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(node.get());
        if (!sync) continue;
        for (std::unique_ptr<TRMediaPlayerImage>* eye : {&sync->leftEyeImage, &sync->rightEyeImage}) {
            auto* image = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eye->get());
            if (!image) continue;
            TRMediaPlayerImageAsyncPipeline* result = image;
            bool converting = false;
            const TRStatus s = convertForRender(renderer, workers.get(), pipelineCache.get(), gpu, targetFormat,
                                                targetBitDepth, targetIsRgba, &result, &converting);
            if (result != image) {
                // The source is already back in the pool, so the node must let go of it first;
                // reset alone would delete an image the pool now holds.
                eye->release();
                eye->reset(result);
            }
            if (s == kTROk) continue;
            // In GPU mode a failed pixel conversion is noted and the remaining eyes and nodes are
            // still converted, with kTRFailed returned at the end. Other failures, and any on the
            // CPU, end the pass at once, after unlocking the nodes.
            if (gpu && converting) {
                status = kTRFailed;
                continue;
            }
            renderInfo->unlockNodes();
            return s;
        }
    }
    renderInfo->unlockNodes();
    return status;
}
