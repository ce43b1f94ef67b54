#include "engine/render/pipeline/solid_color_generator.h"

#include <new>

#include "generator_support.h"

namespace {

using SolidSyncNode = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync;

// Sets the image up at the reduced size in the format and fills it.
TRStatus paintSolid(TRMediaPlayerImage* image, uint32_t width, uint32_t height, int32_t format, int32_t depth,
                    double red, double green, double blue, double alpha) {
    if (TRStatus s = image->configureSquarePixels(width, height, uint32_t(format), uint32_t(depth),
                                                  alphaChannelsForFormat(uint32_t(format)));
        s != kTROk)
        return s;
    return image->fill(red, green, blue, alpha);
}

}  // namespace

TRMediaPlayerSolidColorGeneratorManager::TRMediaPlayerSolidColorGeneratorManager(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerRendererVisualMember(owner), m_pipeline(owner) {}

TRMediaPlayerSolidColorGeneratorManager::~TRMediaPlayerSolidColorGeneratorManager() { stop(); }

TRStatus TRMediaPlayerSolidColorGeneratorManager::start() {
    if (!initialised) return kTRNotValid;
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerSolidColorGeneratorManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->originator = m_pipeline ? m_pipeline->getImageOriginator() : nullptr;
                data->valid = data->valid && data->queue.isInitialised();
            }
            return data;
        },
        &TRMediaPlayerSolidColorGeneratorManager::threadMain);
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::stop() {
    if (!initialised) return kTRNotValid;
    return stopStage();
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::enqueueRenderProperties(const std::vector<Record>& records) {
    if (!initialised || !m_initialized) return kTRNotValid;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerSolidColorGeneratorManagerMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    TRStatus first = kTROk;
    for (const Record& record : records) {
        const TRStatus s = data->queue.push(record);
        if (s != kTROk && first == kTROk) first = s;
    }
    return first;
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::cancelKeys(const std::set<std::string>& keys) {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerSolidColorGeneratorManagerMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    for (const std::string& key : keys) data->queue.dropByKey(key);
    data->cancelledKeys.add(keys);
    return kTROk;
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::generateSync(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!initialised) return kTRNotValid;
    if (!info) return kTROk;
    if (!info->initialised) return kTRNotValid;
    TRStatus status = kTROk;
    info->lockNodes();
    for (const auto& owned : info->getNodes()) {
        auto* node = dynamic_cast<SolidSyncNode*>(owned.get());
        if (!node) continue;
        uint32_t shift = 0;
        if (!trgen::reductionShift(info->decodeResolution, &shift)) continue;
        const uint32_t width = info->width >> shift, height = info->height >> shift;
        status = trgen::fillSlotFromPool(renderer, node->leftEyeImage, width, height);
        if (status == kTROk)
            status = paintSolid(node->leftEyeImage.get(), width, height, info->generatedPixelFormat, info->bitDepth,
                                node->red, node->green, node->blue, node->alpha);
        if (status == kTROk && info->stereo) {
            status = trgen::fillSlotFromPool(renderer, node->rightEyeImage, width, height);
            if (status == kTROk) status = node->rightEyeImage->copyPixelsFrom(node->leftEyeImage.get());
        }
        if (status != kTROk) {
            trgen::emptySlot(renderer, node->leftEyeImage);
            trgen::emptySlot(renderer, node->rightEyeImage);
        }
    }
    info->unlockNodes();
    return status;
}

size_t TRMediaPlayerSolidColorGeneratorManager::queuedCount() {
    return trgen::countQueued(m_stageLock, threadData, &TRMediaPlayerSolidColorGeneratorManagerMainThreadData::queue);
}

uint32_t TRMediaPlayerSolidColorGeneratorManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerSolidColorGeneratorManagerMainThreadData*>(argument);
    if (!data || !data->valid) return kTRFailed;
    TRMediaPlayerRendererVisualInterface* renderer = data->renderer;
    Record work;
    while (data->waitForWork()) {
        if (data->queue.takeFirst(&work) != kTROk) continue;
        uint32_t shift = 0;
        if (!trgen::reductionShift(work.decodeResolution, &shift)) continue;
        const uint32_t width = work.width >> shift, height = work.height >> shift;

        TRMediaPlayerImageAsyncPipeline* left = trgen::takePoolImage(renderer, width, height);
        TRMediaPlayerImageAsyncPipeline* right = nullptr;
        if (!left) continue;
        left->setIdentifier(work.leftEyeGuid);
        bool made = paintSolid(left, width, height, work.pixelFormat, work.bitDepth, work.red, work.green, work.blue,
                               work.alpha) == kTROk;
        if (made && work.stereo) {
            right = trgen::takePoolImage(renderer, width, height);
            made = right && right->setIdentifier(work.rightEyeGuid) == kTROk && right->copyPixelsFrom(left) == kTROk;
        }
        if (!made) {
            trgen::giveBack(renderer, left);
            trgen::giveBack(renderer, right);
            continue;
        }
        trgen::dropCancelled(renderer, data->cancelledKeys, left, right);
        trgen::handToOriginator(renderer, data->originator, left);
        trgen::handToOriginator(renderer, data->originator, right);
    }
    return 0;
}
