#pragma once
// The still-frame writer of "single_image_auto_comp_jpeg": keeps a copy of
// every frame it receives, replacing the one before, and writes the last one
// as a JPEG still (as the single-JPEG writer does) when the export ends.
// Cancel and Abort drop the kept frame and write nothing. The three composition
// parameters are kept for the job and read by nothing yet.
#include <cstdint>
#include <memory>

#include "engine/export/jpeg_still_writer.h"

class TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp
    : public TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG {
public:
    TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp(double backgroundLearningRate = 0.01,
                                                             int32_t objectSizeThreshold = 5000,
                                                             double overlapFactor = 0.5);
    ~TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp() override;

    // Writes the kept frame and lets it go: 1 when no frame arrived.
    TRStatus Stop() override;
    // The composed still is written by Stop only: a cancelled or failed export leaves none.
    TRStatus Cancel() override;
    TRStatus Abort(TRStatus) override;
    // Keeps a copy of the frame and reports progress; writes nothing.
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override;
    bool IsValid() override;
    TRStatus Start() override;

    double backgroundLearningRate() const { return m_backgroundLearningRate; }
    int32_t objectSizeThreshold() const { return m_objectSizeThreshold; }
    double overlapFactor() const { return m_overlapFactor; }

private:
    double m_backgroundLearningRate;
    int32_t m_objectSizeThreshold;
    double m_overlapFactor;
    uint32_t m_frameCount = 0;  // set to 0 by Start
    std::unique_ptr<TRMediaPlayerImage> m_kept;
    bool m_autoCompValid = true;
};
