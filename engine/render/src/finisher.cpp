#include "engine/render/finisher.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/gil/gil_filter.h"
#include "engine/gil/gil_pipeline.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/gl_context.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stereo_kernels.h"

namespace {

void releaseSet(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!set) return;
    if (renderer && renderer->isSetUp())
        if (TRMediaPlayerImageManager* pool = renderer->getImageManager()) pool->releaseImageSet(set);
    delete set;
}

// The eyes and the output share one layout in format 6 at 8 bits: the only
// images either path renders into (the GPU mirror of an image holds 8-bit
// samples only, so a deeper image would come out of the GPU wrong).
bool renderable(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right, const TRMediaPlayerImage* output) {
    if (!left || !right || !output || !left->hasSameLayout(right) || !left->hasSameLayout(output)) return false;
    int32_t format = 0, depth = 0;
    return left->getFormat(&format) == kTROk && format == 6 && left->getBitDepth(&depth) == kTROk && depth == 8;
}

}  // namespace

TRStatus waitAndResetEvent(gcore::AutoResetEvent* event) {
    if (!event || event->wait() != 0) return kTRNotAllowed;
    event->reset();
    return kTROk;
}

TRStatus composeOnGPU(TRMediaPlayerBlendPipelineCache* cache, uint32_t mode, TRMediaPlayerImage* left,
                      TRMediaPlayerImage* right, TRMediaPlayerImage* output) {
    int index = 0;
    // Without a pipeline the calls below fail with the library's own
    // null-object messages.
    gil_pipeline* pipeline = cache->stereoPipeline(left, output, mode, &index);
    for (TRMediaPlayerImage* image : {output, left, right})
        if (!image->getGPUTexture()) image->createGPUTexture();
    left->uploadToGPU();
    right->uploadToGPU();
    if (!left->getGPUTexture() || !right->getGPUTexture() || !output->getGPUTexture()) return kTRFailed;
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    int status = gil_pipeline_filter_configure(pipeline, index, "bg", right->getGPUTexture());
    status |= gil_pipeline_render(pipeline, left->getGPUTexture(), output->getGPUTexture());
    holder->unlock();
    if (status != 0) return kTRFailed;
    output->markGpuChanged();
    return kTROk;
}

uint32_t imageConversionThreadMain(void* argument) {
    auto* job = static_cast<TRMediaPlayerImageConversionJob*>(argument);
    TRMediaPlayerBlendPipelineCache cache;
    while (job->keepRunning.load()) {
        // A failed wait leaves the start signal in place: the worker waits
        // again rather than go, which would leave its caller waiting for
        // doneEvent for ever.
        if (waitAndResetEvent(&job->startEvent) != kTROk) continue;
        if (!job->keepRunning.load()) break;
        job->result = runImageConversionJob(job, &cache);
        job->doneEvent.signal();
    }
    return 0;
}

TRStatus runImageConversionJob(TRMediaPlayerImageConversionJob* job, TRMediaPlayerBlendPipelineCache* cache) {
    if (!renderable(job->leftImage, job->rightImage, job->outputImage)) return kTROk;
    if (job->onGpu && stereoFilterType(job->mode) >= 0)
        return composeOnGPU(cache, job->mode, job->leftImage, job->rightImage, job->outputImage);
    return renderStereoRows(job->mode, job->leftImage, job->rightImage, job->outputImage, job->firstRow, job->endRow);
}

int startImageConversionThread(TRMediaPlayerThread* thread, TRMediaPlayerImageConversionJob* job) {
    if (!thread) return 1;
    return thread->create(&imageConversionThreadMain, job, "trmp_finish") == 0 ? 0 : 1;
}

bool startImageConversionWorkers(uint32_t count, TRMediaPlayerImageConversionJobs* jobs,
                                 TRMediaPlayerImageConversionThreads* workerThreads) {
    for (uint32_t i = 0; i < count; ++i) {
        auto job = std::make_unique<TRMediaPlayerImageConversionJob>();
        auto thread = std::make_unique<TRMediaPlayerThread>();
        job->ready = job->startEvent.isInitialised() && job->doneEvent.isInitialised();
        if (!job->ready || startImageConversionThread(thread.get(), job.get()) != 0) return false;
        jobs->push_back(std::move(job));
        workerThreads->push_back(std::move(thread));
    }
    return count > 0;
}

void stopImageConversionWorkers(TRMediaPlayerImageConversionJobs* jobs,
                                TRMediaPlayerImageConversionThreads* workerThreads) {
    for (size_t i = 0; i < jobs->size(); ++i) {
        (*jobs)[i]->keepRunning.store(false);
        (*jobs)[i]->startEvent.signal();
        (*workerThreads)[i]->join();
    }
    jobs->clear();
    workerThreads->clear();
}

TRStatus runImageConversionJobs(const TRMediaPlayerImageConversionJobs& jobs, uint32_t mode, bool onGpu,
                                TRMediaPlayerImage* left, TRMediaPlayerImage* right, TRMediaPlayerImage* output) {
    if (jobs.empty()) return kTRNotValid;
    int32_t h = 0;
    if (output->getHeight(&h) != kTROk) return kTROk;
    const auto bands = finisherBands(h, uint32_t(jobs.size()));
    // Rows the workers make on the CPU make the output's CPU pixels the
    // current copy: marked once here, on the calling thread, as the workers
    // write through getPixelData.
    if ((!onGpu || stereoFilterType(mode) < 0) && renderable(left, right, output)) {
        void* rows = nullptr;
        output->getPixelsForWriting(&rows, nullptr);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        TRMediaPlayerImageConversionJob& job = *jobs[i];
        job.leftImage = left;
        job.rightImage = right;
        job.outputImage = output;
        job.firstRow = bands[i].first;
        job.endRow = bands[i].second;
        job.mode = mode;
        job.onGpu = onGpu;
        job.result = kTROk;
        job.startEvent.signal();
    }
    TRStatus status = kTROk;
    for (auto& job : jobs) {
        const TRStatus waited = waitAndResetEvent(&job->doneEvent);
        if (status == kTROk) status = waited != kTROk ? waited : job->result;
    }
    return status;
}

namespace {

// Makes every rendering of the set: on the GPU with the cache (the
// synchronous path) or through the workers; a rendering the GPU failed is
// made on the CPU instead, as a failed GPU rendering would otherwise show the
// output as it was, and then counts as made. 5 for a failed eye exchange or
// rendering; 2 for an output entry without image when stopAtMissingOutput
// (the stage thread's set is then not delivered), which the synchronous
// render passes over instead, making the entries after it.
TRStatus finishSet(TRMediaPlayerImageSetAsyncPipeline* set, bool swapEyes, const TRMediaPlayerImageConversionJobs& jobs,
                   TRMediaPlayerBlendPipelineCache* gpuCache, bool stopAtMissingOutput) {
    auto& images = set->images;
    if (swapEyes && images.count(LeftEye) && images.count(RightEye)) std::swap(images[LeftEye], images[RightEye]);
    auto left = images.find(LeftEye), right = images.find(RightEye);
    if (left == images.end() || right == images.end() || !left->second || !right->second || images.size() <= 2)
        return kTROk;
    const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    TRStatus status = kTROk;
    for (auto& entry : images) {
        if (entry.first == LeftEye || entry.first == RightEye) continue;
        if (!entry.second) {
            if (stopAtMissingOutput) return kTRBadArgument;
            continue;
        }
        TRStatus made = kTROk;
        if (gpu && gpuCache && stereoFilterType(entry.first) >= 0) {
            TRMediaPlayerImageConversionJob job;
            job.leftImage = left->second;
            job.rightImage = right->second;
            job.outputImage = entry.second;
            job.mode = entry.first;
            job.onGpu = true;
            made = runImageConversionJob(&job, gpuCache);
        } else {
            // The rows are read on the CPU: the eyes come down here, on the
            // thread that may hold the graphics lock, not on the workers.
            const bool rowsOnCpu = !gpu || stereoFilterType(entry.first) < 0;
            if (rowsOnCpu && renderable(left->second, right->second, entry.second))
                for (TRMediaPlayerImage* eye : {left->second, right->second})
                    if (eye->getGPUTexture()) eye->downloadFromGPU();
            made = runImageConversionJobs(jobs, entry.first, gpu, left->second, right->second, entry.second);
            // The centred half-size rendering has no stereo filter: made on
            // the CPU from the downloaded eyes, then uploaded.
            if (made == kTROk && gpu && stereoFilterType(entry.first) < 0 && entry.second->getGPUTexture())
                entry.second->uploadToGPU();
        }
        if (made != kTROk && gpu && stereoFilterType(entry.first) >= 0) {
            // No GPU rendering (its pipeline could not be built, or the render
            // failed): the row kernels make it from the eyes brought down.
            for (TRMediaPlayerImage* eye : {left->second, right->second})
                if (eye->getGPUTexture()) eye->downloadFromGPU();
            made = runImageConversionJobs(jobs, entry.first, false, left->second, right->second, entry.second);
            if (made == kTROk && entry.second->getGPUTexture()) entry.second->uploadToGPU();
        }
        if (made != kTROk) status = kTRFailed;
    }
    return status;
}

}  // namespace

int stereoFilterType(uint32_t viewKey) {
    for (int bit = 5; bit <= 16; ++bit)
        if (viewKey == (1u << bit)) return GIL_FILTER_STEREO_RED_CYAN + (bit - 5);
    return -1;
}

gil_pipeline* TRMediaPlayerBlendPipelineCache::stereoPipeline(const TRMediaPlayerImage* left,
                                                              const TRMediaPlayerImage* output, uint32_t viewKey,
                                                              int* index) {
    const int type = stereoFilterType(viewKey);
    if (type < 0) return nullptr;
    gil_intrinsics in{}, out{};
    left->describeForGPU(&in);
    output->describeForGPU(&out);
    char key[160];
    std::snprintf(key, sizeof key, "%d %d %d %d %d %d %d", in.width, in.height, out.width, out.height,
                  int(in.channel_order), int(out.channel_order), int(viewKey));
    gil_pipeline* pipeline = find(key, index);
    if (!pipeline && !failed(key)) {
        pipeline = make(in, out, type, index);
        store(key, pipeline, index ? *index : 0);
    }
    return pipeline;
}

std::vector<std::pair<int32_t, int32_t>> finisherBands(int32_t height, uint32_t workerCount) {
    std::vector<std::pair<int32_t, int32_t>> bands;
    if (workerCount == 0 || height < 0) return bands;
    const int32_t band = height / int32_t(workerCount);
    for (uint32_t i = 0; i < workerCount; ++i)
        bands.emplace_back(int32_t(i) * band, i + 1 == workerCount ? height : int32_t(i + 1) * band);
    return bands;
}

TRStatus renderStereoRows(uint32_t viewKey, const TRMediaPlayerImage* left, const TRMediaPlayerImage* right,
                          TRMediaPlayerImage* output, int32_t firstRow, int32_t endRow) {
    if (!renderable(left, right, output)) return kTROk;
    int32_t w = 0, h = 0, rowBytes = 0;
    if (left->getDimensions(&w, &h) != kTROk || left->getRowBytes(&rowBytes) != kTROk) return kTROk;
    const auto* l = static_cast<const uint8_t*>(left->getPixelData());
    const auto* r = static_cast<const uint8_t*>(right->getPixelData());
    auto* o = static_cast<uint8_t*>(output->getPixelData());
    if (!l || !r || !o) return kTRBadArgument;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, h);
    auto row = [rowBytes](auto* base, int32_t y) { return base + size_t(y) * size_t(rowBytes); };
    const int32_t quarter = h / 4, half = h / 2;
    for (int32_t y = firstRow; y < endRow; ++y) {
        int result = 0;
        if (TRStereoRowKernel kernel = stereoRowKernel(viewKey)) {
            result = kernel(row(r, y), row(l, y), row(o, y), uint32_t(w));
        } else if (viewKey == RowInterleaved) {
            std::memcpy(row(o, y), row(y % 2 ? r : l, y), size_t(w) * 4);
        } else if (viewKey == OverUnder) {
            const bool upper = y < half;
            const uint8_t* eye = upper ? l : r;
            const int32_t s0 = std::max(0, upper ? 2 * y : 2 * y - h);
            result = averageRowPair(row(eye, s0), row(eye, std::min(s0 + 1, h - 1)), row(o, y), uint32_t(w));
        } else if (viewKey == SideBySideLetterbox) {
            std::memset(row(o, y), 0, size_t(w) * 4);
            if (y >= quarter && y < quarter + half) {
                const int32_t s0 = 2 * (y - quarter), s1 = std::min(s0 + 1, h - 1);
                result = combineSideBySideLetterbox(row(l, s0), row(l, s1), row(r, s0), row(r, s1), row(o, y),
                                                    uint32_t(w));
            }
        }
        if (result != 0) return kTRBadArgument;
    }
    return kTROk;
}

TRMediaPlayerFinisherManagerMainThreadData::~TRMediaPlayerFinisherManagerMainThreadData() {
    TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
    queue.lock();
    while (queue.takeFirst(&set) == kTROk) releaseSet(renderer, set);
    queue.unlock();
}

TRMediaPlayerFinisherManager::TRMediaPlayerFinisherManager(TRMediaPlayerFinisherRendererInterface* owner)
    : TRMediaPlayerRendererVisualMember(owner),
      m_router(owner),
      workerCount(TRMediaPlayerGLContext::getInstance()->isGPU() ? 1 : 4),
      blendPipelines(new (std::nothrow) TRMediaPlayerBlendPipelineCache()) {
    const bool started = startImageConversionWorkers(workerCount, &jobs, &workerThreads);
    initialised = started && blendPipelines ? 1 : 0;
    // A finisher without its workers or its pipeline cache cannot work: it
    // also reports itself not initialised through the stage's flag, so that
    // the renderer's initialize, which checks every stage that way, refuses
    // it as it refuses the others.
    m_initialized = m_initialized && owner && initialised;
}

TRMediaPlayerFinisherManager::~TRMediaPlayerFinisherManager() {
    stop();
    stopImageConversionWorkers(&jobs, &workerThreads);
}

TRStatus TRMediaPlayerFinisherManager::start() {
    if (!initialised) return kTRNotValid;
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerFinisherManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->router = m_router;
                data->workerCount = workerCount;
                data->swapEyes = swapEyes;
                data->valid = data->valid && data->queue.isInitialised() && data->cancelLock.native();
            }
            return data;
        },
        &TRMediaPlayerFinisherManager::threadMain);
}

TRStatus TRMediaPlayerFinisherManager::stop() {
    if (!initialised) return kTRNotValid;
    return stopStage();
}

TRStatus TRMediaPlayerFinisherManager::setSwapEyes(bool swap) {
    if (!initialised) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    swapEyes = swap;
    if (auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData)) data->swapEyes = swap;
    return kTROk;
}

TRStatus TRMediaPlayerFinisherManager::enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!initialised) return kTRNotValid;
    if (!set) return kTRBadArgument;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    return data->queue.add(set);
}

TRStatus TRMediaPlayerFinisherManager::cancelFrames(const std::set<uint32_t>& frames) {
    if (!initialised) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData);
    if (!data || !data->queue.isInitialised()) return kTRNotValid;
    data->queue.lock();
    for (uint32_t frame : frames) {
        TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
        if (data->queue.takeByKey(frame, &set) == kTROk) releaseSet(renderer, set);
    }
    data->queue.unlock();
    gcore::AutoLock cancel(data->cancelLock);
    data->cancelledFrames.insert(frames.begin(), frames.end());
    return kTROk;
}

TRStatus TRMediaPlayerFinisherManager::finishSync(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!initialised) return kTRNotValid;
    if (!set) return kTRBadArgument;
    return finishSet(set, swapEyes, jobs, blendPipelines.get(), false);
}

uint32_t TRMediaPlayerFinisherManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerFinisherManagerMainThreadData*>(argument);
    if (!data || !data->valid || !data->router) return kTRFailed;
    // The thread's own workers, each with its own GPU pipelines.
    TRMediaPlayerImageConversionJobs jobs;
    TRMediaPlayerImageConversionThreads workerThreads;
    const bool workers = startImageConversionWorkers(data->workerCount, &jobs, &workerThreads);
    while (data->waitForWork()) {
        TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
        data->queue.lock();
        const TRStatus taken = data->queue.takeFirst(&set);
        data->queue.unlock();
        if (taken != kTROk || !set) continue;
        // Without workers every set goes back unfinished, none lost, and the
        // thread rests before the next so it does not spin on a failing start.
        if (!workers) {
            releaseSet(data->renderer, set);
            sleepMilliseconds(100);
            continue;
        }
        // An output without image ends the work on the set: it goes back
        // unfinished, and the cancel set waits for a finished frame. A
        // rendering that failed still leaves its eyes to show.
        if (finishSet(set, data->swapEyes, jobs, nullptr, true) == kTRBadArgument) {
            releaseSet(data->renderer, set);
            continue;
        }
        bool deliver = set->deliverable;
        if (set->deliverable) {
            gcore::AutoLock cancel(data->cancelLock);
            if (data->cancelledFrames.count(set->frameNumber)) deliver = false;
            data->cancelledFrames.clear();
        }
        if (deliver && data->router->deliverFrame(set->frameNumber, set) == kTROk) continue;
        releaseSet(data->renderer, set);
    }
    stopImageConversionWorkers(&jobs, &workerThreads);
    return 0;
}
