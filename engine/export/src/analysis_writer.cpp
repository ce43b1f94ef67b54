/*
 * Runs an export's frames through image selection and format checks without encoding or storing
 * them. Start zeroes the frame count, EncodeAndWrite verifies a frame, reports it and gives its
 * buffers back, and Stop clears the started flag. The chain base class supplies the shared state
 * and these steps.
 */
#include "engine/export/analysis_writer.h"

#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"

TRMediaPlayerExporterEncoderFileWriterAnalysis::TRMediaPlayerExporterEncoderFileWriterAnalysis(
    const std::string& analysisText)
    : m_analysisText(analysisText) {}

bool TRMediaPlayerExporterEncoderFileWriterAnalysis::IsValid() {
    return m_analysisValid && TRMediaPlayerExporterEncoderFileWriterAbstractedChain::IsValid();
}

TRStatus TRMediaPlayerExporterEncoderFileWriterAnalysis::Start() {
    if (!IsValid()) return kTRNotValid;
    m_frameCount = 0;
    setStarted(true);
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterAnalysis::Stop() {
    if (!IsValid()) return kTRNotValid;
    setStarted(false);
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterAnalysis::EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set,
                                                                        TRMediaPlayerAudioChunk* chunk, int32_t) {
    if (!IsValid()) return kTRNotValid;
    TRStatus s;
    if (!chainState(&s)) return s;
    TRMediaPlayerImage* image = nullptr;
    if ((s = selectImage(set, false, &image)) != kTROk) return s;
    if ((s = checkImage(image)) != kTROk) return s;
    int32_t rowBytes = 0, format = 0;
    uint32_t components = 0;
    if (image->getRowBytes(&rowBytes) != kTROk || image->getFormat(&format) != kTROk ||
        componentsPerPixel(uint32_t(format), &components) != kTROk || components == 0)
        return kTRFailed;
    reportFrame(m_frameCount);
    // Reached only by a frame that passed every check; the earlier returns leave set and chunk
    // untouched. The set is deleted here, so neither it nor the image taken from it may be used
    // afterwards.
    recycleFrame(set, chunk);
    return kTROk;
}
