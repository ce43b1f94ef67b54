#include "engine/render/pipeline/image_originator.h"

#include <new>

#include "engine/render/pipeline/dispatcher.h"

TRMediaPlayerRenderPipelineImageOriginator::TRMediaPlayerRenderPipelineImageOriginator(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerImageQueueStage(owner), m_pipeline(owner) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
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
                data->initialized = data->valid && data->queue.isInitialised() && data->cancelledLock.native();
                data->valid = data->initialized;
            }
            return data;
        },
        &TRMediaPlayerRenderPipelineImageOriginator::threadMain);
}

TRStatus TRMediaPlayerRenderPipelineImageOriginator::stop() { return stopStage(); }

uint32_t TRMediaPlayerRenderPipelineImageOriginator::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerRenderPipelineImageOriginatorMainThreadData*>(argument);
    if (!data || !data->valid || !data->pipeline) return kTRFailed;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = data->pipeline;
    TRMediaPlayerRenderInfoStore::AttachmentList effects;
    TRMediaPlayerUUID effectKey;
    TRMediaPlayerPlayListRenderInfoTimeMapper timeMapper;
    while (data->waitForWork()) {
        TRMediaPlayerImageAsyncPipeline* image = data->takeFirstImage();
        if (!image) continue;

        const std::string key = image->getKey();
        bool handed = false;
        uint32_t frame = 0;
        int32_t sourceFrame = 0, orientation = 0;
        double scaleX = 1.0, scaleY = 1.0;
        // Emptied for every image: a node without a time mapper must not pass
        // on the one of the image before it.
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
                if (takeCancelledKey(data->cancelledKeys, data->cancelledLock, key)) {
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
