/*
 * Keeps a private copy of the latest rendered frame and writes it as one JPEG when the export
 * stops. Start clears the count and any earlier still, each successful EncodeAndWrite overwrites
 * m_kept with the chosen image of the set, and Stop encodes whatever was copied last. Cancel and
 * Abort drop the copy, so a Stop after them answers kTRNotValid.
 */
#include "engine/export/still_frame_auto_comp_writer.h"

#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"

TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp(
    double backgroundLearningRate, int32_t objectSizeThreshold, double overlapFactor)
    : m_backgroundLearningRate(backgroundLearningRate),
      m_objectSizeThreshold(objectSizeThreshold),
      m_overlapFactor(overlapFactor) {}

TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::~TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp() =
    default;

bool TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::IsValid() {
    return m_autoCompValid && TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::IsValid();
}

TRStatus TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::Start() {
    if (!IsValid()) return kTRNotValid;
    m_frameCount = 0;
    m_kept.reset();
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::EncodeAndWrite(
    TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk, int32_t) {
    TRMediaPlayerImage* image = nullptr;
    TRStatus s = selectStillImage(set, &image);
    if (s != kTROk) return s;
    if (!m_kept) {
        m_kept.reset(new (std::nothrow) TRMediaPlayerImage());
        if (!m_kept) return kTROutOfMemory;
    }
    // The copy must come before recycleFrame: once the set has been handed back, image can no
    // longer be relied on.
    if ((s = m_kept->copyPixelsFrom(image)) != kTROk) return s;
    reportFrame(m_frameCount);
    recycleFrame(set, chunk);
    return kTROk;
}

// A cancelled or failed export leaves no still: the kept frame is dropped,
// not written.
TRStatus TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::Cancel() {
    if (!IsValid() || !m_shared) return kTRNotValid;
    m_kept.reset();
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::Abort(TRStatus) { return Cancel(); }

TRStatus TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp::Stop() {
    if (!IsValid() || !m_shared || !m_kept) return kTRNotValid;
    // Written whatever view the export rendered: the kept image is that view.
    std::unique_ptr<TRMediaPlayerImage> kept = std::move(m_kept);
    // The move above has already emptied m_kept, so the pixels are freed on return even if the
    // JPEG fails, and a second Stop is refused.
    return writeJpeg(kept.get());
}
