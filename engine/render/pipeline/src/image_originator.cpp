#include "engine/render/pipeline/image_originator.h"

#include <new>

#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/stage/image_manager.h"

void returnImageToPool(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageAsyncPipeline* image) {
    if (!renderer || !image || !renderer->isSetUp()) return;
    if (TRMediaPlayerImageManager* pool = renderer->getImageManager()) pool->releaseImage(image);
}

TRMediaPlayerRenderPipelineImageOriginatorMainThreadData::~TRMediaPlayerRenderPipelineImageOriginatorMainThreadData() {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    queue.lock();
    while (queue.takeFirst(&image) == kTROk) returnImageToPool(renderer, image);
    queue.unlock();
}

TRMediaPlayerRenderPipelineImageOriginator::TRMediaPlayerRenderPipelineImageOriginator(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerRendererVisualMember(owner), m_pipeline(owner) {
    m_initialized = m_initialized && owner != nullptr;
}

TRMediaPlayerRenderPipelineImageOriginator::~TRMediaPlayerRenderPipelineImageOriginator() { stop(); }

TRStatus TRMediaPlayerRenderPipelineImageOriginator::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerRenderPipelineImageOriginatorMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->pipeline = m_pipeline;
                data->valid = data->valid && data->queue.isInitialised();
            }
            return data;
        },
        &TRMediaPlayerRenderPipelineImageOriginator::threadMain);
}

TRStatus TRMediaPlayerRenderPipelineImageOriginator::stop() { return stopStage(); }

TRStatus TRMediaPlayerRenderPipelineImageOriginator::submitImage(TRMediaPlayerImage* image) {
    if (!m_initialized) return kTRNotValid;
    auto* pipelineImage = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
    if (!pipelineImage) return kTRBadArgument;
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerRenderPipelineImageOriginatorMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    if (!data->queue.isInitialised()) return kTRNotValid;
    return data->queue.add(pipelineImage);
}

TRStatus TRMediaPlayerRenderPipelineImageOriginator::cancel(const std::set<std::string>& nodeKeys) {
    gcore::AutoLock hold(m_stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerRenderPipelineImageOriginatorMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    for (const std::string& key : nodeKeys) {
        if (!data->queue.isInitialised()) break;
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        data->queue.lock();
        const TRStatus s = data->queue.takeByKey(key, &image);
        data->queue.unlock();
        if (s == kTROk) returnImageToPool(renderer, image);
    }
    data->cancelledKeys.add(nodeKeys);
    return kTROk;
}

uint32_t TRMediaPlayerRenderPipelineImageOriginator::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerRenderPipelineImageOriginatorMainThreadData*>(argument);
    if (!data || !data->valid || !data->pipeline) return kTRFailed;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = data->pipeline;
    TRMediaPlayerRenderInfoStore::AttachmentList effects;
    TRMediaPlayerUUID effectKey;
    TRMediaPlayerPlayListRenderInfoTimeMapper timeMapper;
    while (data->waitForWork()) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        data->queue.lock();
        const TRStatus taken = data->queue.takeFirst(&image);
        data->queue.unlock();
        if (taken != kTROk || !image) continue;

        const std::string key = image->getKey();
        bool handed = false;
        uint32_t frame = 0;
        int32_t sourceFrame = 0, orientation = 0;
        double scaleX = 1.0, scaleY = 1.0;
        timeMapper = TRMediaPlayerPlayListRenderInfoTimeMapper();
        TRMediaPlayerDispatcher* dispatcher = pipeline->getDispatcher();
        TRStatus found = kTRNotValid;
        if (pipeline->isSetUp() && dispatcher)
            found = dispatcher->fillImageAttributes(key, &frame, &sourceFrame, &effects, &scaleX, &scaleY,
                                                    &orientation, &effectKey, &timeMapper);
        double ownX = 1.0, ownY = 1.0;
        // An image that no longer answers its own scale is not valid.
        if (found == kTROk && image->getPixelAspectRatio(&ownX, &ownY) == kTROk) {
            image->frameNumber = frame;
            image->sourceFrameNumber = sourceFrame;
            image->nodeIdentifier = effectKey;
            image->attachments = std::move(effects);
            effects.clear();
            copyTimeMapper(image->timeMapper, timeMapper);
            image->cardinalRotation = orientation;
            if (image->setPixelAspectRatio(ownX * scaleX, ownY * scaleY) == kTROk) {
                if (data->cancelledKeys.consume(key)) {
                    returnImageToPool(data->renderer, image);
                    image = nullptr;
                }
                if (image && pipeline->routeImportedImage(image) == kTROk) handed = true;
                if (!image) handed = true;
            }
        }
        if (!handed) returnImageToPool(data->renderer, image);
        effects.clear();
    }
    return 0;
}
