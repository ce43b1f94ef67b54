#include "engine/render/finisher.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/gil/gil_filter.h"
#include "engine/gil/gil_pipeline.h"
#include "engine/import/gl_context.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stereo_kernels.h"

namespace {

using RowKernel = int (*)(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);

RowKernel pairKernel(uint32_t key) {
    switch (key) {
    case AnaglyphRedCyan: return &combineRedCyan;
    case AnaglyphRedCyanGray: return &combineRedCyanGray;
    case AnaglyphRedCyanOptimized: return &combineRedCyanOptimized;
    case AnaglyphAmberBlue: return &combineAmberBlue;
    case AnaglyphAmberBlueGray: return &combineAmberBlueGray;
    case AnaglyphGreenMagenta: return &combineGreenMagenta;
    case AnaglyphGreenMagentaGray: return &combineGreenMagentaGray;
    case Mix: return &combineMix;
    case Difference: return &combineDifference;
    case SideBySide: return &combineSideBySide;
    default: return nullptr;
    }
}

void releaseSet(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!set) return;
    if (renderer && renderer->isSetUp())
        if (TRMediaPlayerImageManager* pool = renderer->getImageManager()) pool->releaseImageSet(set);
    delete set;
}

struct StereoJob {
    uint32_t key;
    const TRMediaPlayerImage* left;
    const TRMediaPlayerImage* right;
    TRMediaPlayerImage* output;
};

TRStatus stereoBand(void* context, int32_t firstRow, int32_t endRow) {
    auto* job = static_cast<StereoJob*>(context);
    return renderStereoRows(job->key, job->left, job->right, job->output, firstRow, endRow);
}

TRStatus composeOnGpu(TRMediaPlayerBlendPipelineCache* cache, uint32_t key, TRMediaPlayerImage* left,
                      TRMediaPlayerImage* right, TRMediaPlayerImage* output) {
    int index = 0;
    gil_pipeline* pipeline = cache->stereoPipeline(left, output, key, &index);
    for (TRMediaPlayerImage* image : {output, left, right})
        if (!image->getGPUTexture()) image->createGPUTexture();
    left->uploadToGPU();
    right->uploadToGPU();
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    int status = gil_pipeline_filter_configure(pipeline, index, "bg", right->getGPUTexture());
    status |= gil_pipeline_render(pipeline, left->getGPUTexture(), output->getGPUTexture());
    holder->unlock();
    output->markGpuChanged();
    return status == 0 ? kTROk : kTRFailed;
}

// Makes every rendering of the set. 5 for a failed eye exchange or GPU
// rendering; 2 for an output entry without image (the set is not delivered).
TRStatus finishSet(TRMediaPlayerImageSetAsyncPipeline* set, bool swapEyes, TRMediaPlayerBandWorkers* workers,
                   TRMediaPlayerBlendPipelineCache* cache) {
    auto& images = set->images;
    if (swapEyes && images.count(LeftEye) && images.count(RightEye)) std::swap(images[LeftEye], images[RightEye]);
    auto left = images.find(LeftEye), right = images.find(RightEye);
    if (left == images.end() || right == images.end() || !left->second || !right->second || images.size() <= 2)
        return kTROk;
    const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    TRStatus status = kTROk;
    for (auto& entry : images) {
        if (entry.first == LeftEye || entry.first == RightEye) continue;
        if (!entry.second) return kTRBadArgument;
        if (gpu && stereoFilterType(entry.first) >= 0) {
            if (composeOnGpu(cache, entry.first, left->second, right->second, entry.second) != kTROk)
                status = kTRFailed;
            continue;
        }
        // No stereo filter for the centred half-size rendering: it is made
        // from the downloaded eyes with the row kernel, then uploaded.
        if (left->second->getGPUTexture()) left->second->downloadFromGPU();
        if (right->second->getGPUTexture()) right->second->downloadFromGPU();
        int32_t h = 0;
        void* pixels = nullptr;
        if (entry.second->getHeight(&h) != kTROk || entry.second->getPixelsForWriting(&pixels, nullptr) != kTROk)
            continue;
        StereoJob job{entry.first, left->second, right->second, entry.second};
        workers->run(&stereoBand, &job, finisherBands(h, workers->count()));
        if (gpu && entry.second->getGPUTexture()) entry.second->uploadToGPU();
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
    if (!pipeline) {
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
    if (!left || !right || !output || !left->hasSameLayout(right) || !left->hasSameLayout(output)) return kTROk;
    int32_t format = 0, depth = 0, w = 0, h = 0, rowBytes = 0;
    if (left->getFormat(&format) != kTROk || format != 6) return kTROk;
    if (left->getBitDepth(&depth) != kTROk || depth != 8) return kTROk;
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
        if (RowKernel kernel = pairKernel(viewKey)) {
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
      m_workerCount(TRMediaPlayerGLContext::getInstance()->isGPU() ? 1 : 4),
      m_workers(new (std::nothrow) TRMediaPlayerBandWorkers(m_workerCount)),
      m_blendPipelines(new (std::nothrow) TRMediaPlayerBlendPipelineCache()) {
    m_initialized = m_initialized && owner && m_workers && m_workers->isInitialized() && m_blendPipelines;
}

TRMediaPlayerFinisherManager::~TRMediaPlayerFinisherManager() { stop(); }

TRStatus TRMediaPlayerFinisherManager::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerFinisherManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->router = m_router;
                data->workerCount = m_workerCount;
                data->swapEyes = m_swapEyes;
                data->valid = data->valid && data->queue.isInitialised();
            }
            return data;
        },
        &TRMediaPlayerFinisherManager::threadMain);
}

TRStatus TRMediaPlayerFinisherManager::stop() {
    if (!m_initialized) return kTRNotValid;
    return stopStage();
}

TRStatus TRMediaPlayerFinisherManager::setSwapEyes(bool swap) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(m_stageLock);
    m_swapEyes = swap;
    if (auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData)) data->swapEyes = swap;
    return kTROk;
}

TRStatus TRMediaPlayerFinisherManager::enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!m_initialized) return kTRNotValid;
    if (!set) return kTRBadArgument;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    return data->queue.add(set);
}

TRStatus TRMediaPlayerFinisherManager::cancelFrames(const std::set<uint32_t>& frames) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerFinisherManagerMainThreadData*>(threadData);
    if (!data || !data->queue.isInitialised()) return kTRNotValid;
    data->queue.lock();
    for (uint32_t frame : frames) {
        TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
        if (data->queue.takeByKey(frame, &set) == kTROk) releaseSet(renderer, set);
    }
    data->queue.unlock();
    std::lock_guard<std::mutex> cancel(data->cancelLock);
    data->cancelledFrames.insert(frames.begin(), frames.end());
    return kTROk;
}

TRStatus TRMediaPlayerFinisherManager::finishSync(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!m_initialized) return kTRNotValid;
    if (!set) return kTRBadArgument;
    const TRStatus s = finishSet(set, m_swapEyes, m_workers.get(), m_blendPipelines.get());
    return s == kTRBadArgument ? kTROk : s;
}

uint32_t TRMediaPlayerFinisherManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerFinisherManagerMainThreadData*>(argument);
    if (!data || !data->valid || !data->router) return kTRFailed;
    TRMediaPlayerBandWorkers workers(data->workerCount);
    TRMediaPlayerBlendPipelineCache cache;
    while (data->waitForWork()) {
        TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
        data->queue.lock();
        const TRStatus taken = data->queue.takeFirst(&set);
        data->queue.unlock();
        if (taken != kTROk || !set) continue;
        // Without workers every set goes back unfinished: none is lost.
        const TRStatus finished =
            workers.isInitialized() ? finishSet(set, data->swapEyes, &workers, &cache) : kTRNotValid;
        bool deliver = finished != kTRBadArgument && finished != kTRNotValid && set->deliverable;
        if (set->deliverable) {
            std::lock_guard<std::mutex> cancel(data->cancelLock);
            if (data->cancelledFrames.count(set->frameNumber)) deliver = false;
            data->cancelledFrames.clear();
        }
        if (deliver && data->router->deliverFrame(set->frameNumber, set) == kTROk) continue;
        releaseSet(data->renderer, set);
    }
    return 0;
}
