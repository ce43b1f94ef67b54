#include "engine/render/stage/image_async_pipeline.h"

#include <time.h>

TRMediaPlayerPlayListRenderInfoTimeMapper& copyTimeMapper(TRMediaPlayerPlayListRenderInfoTimeMapper& destination,
                                                          const TRMediaPlayerPlayListRenderInfoTimeMapper& source) {
    destination = source;
    return destination;
}

TRMediaPlayerImageAsyncPipeline::TRMediaPlayerImageAsyncPipeline() = default;

TRMediaPlayerImageAsyncPipeline::~TRMediaPlayerImageAsyncPipeline() = default;

void TRMediaPlayerImageAsyncPipeline::forgetNode() {
    frameNumber = 0;
    sourceFrameNumber = 0;
    cardinalRotation = 0;
    // All zero but marked set: bound to no node.
    nodeIdentifier.guid = TRGuidValue{};
    nodeIdentifier.isSet = 1;
}

TRStatus TRMediaPlayerImageAsyncPipeline::recycle() {
    if (!m_initialised) return kTRNotValid;
    forgetNode();
    m_pixelAspectX = m_pixelAspectY = 1.0;
    attachments.clear();
    return kTROk;
}

TRStatus TRMediaPlayerImageAsyncPipeline::reset() {
    if (!m_initialised) return kTRNotValid;
    forgetNode();
    return TRMediaPlayerImage::reset();
}

TRStatus TRMediaPlayerImageAsyncPipeline::copyIdentityFrom(const TRMediaPlayerImage* source) {
    if (!m_initialised) return kTRNotValid;
    // From itself there is nothing to take: clearing first would lose the
    // frame number and destroy the attachments it was to keep.
    if (source == this) return kTROk;
    frameNumber = 0;
    attachments.clear();
    if (TRStatus s = TRMediaPlayerImage::copyIdentityFrom(source); s != kTROk) return s;
    if (auto* pipeline = dynamic_cast<const TRMediaPlayerImageAsyncPipeline*>(source)) {
        // The source hands its attachments over: they now belong here only.
        auto* from = const_cast<TRMediaPlayerImageAsyncPipeline*>(pipeline);
        frameNumber = from->frameNumber;
        attachments = std::move(from->attachments);
        from->attachments.clear();
    }
    return kTROk;
}

TRStatus TRMediaPlayerImageAsyncPipeline::copyAttributesFrom(const TRMediaPlayerImage* source) {
    if (source == this) return m_initialised ? kTROk : kTRNotValid;
    if (TRStatus s = copyIdentityFrom(source); s != kTROk) return s;
    if (auto* pipeline = dynamic_cast<const TRMediaPlayerImageAsyncPipeline*>(source)) {
        sourceFrameNumber = pipeline->sourceFrameNumber;
        cardinalRotation = pipeline->cardinalRotation;
        nodeIdentifier = pipeline->nodeIdentifier;
        copyTimeMapper(timeMapper, pipeline->timeMapper);
    }
    return kTROk;
}

// The creation time only measures how long the set took to render (the
// renderer reads the same clock when the set is delivered): a monotonic clock
// gives that duration right also when the system clock is set meanwhile.
TRMediaPlayerImageSetAsyncPipeline::TRMediaPlayerImageSetAsyncPipeline() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    creationTime = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}
