#pragma once
// The writer of the "analysis" export: lets the driver render every frame of
// the range, checks each frame and reports progress per frame, and writes no
// file. The job's analysis text is kept for later use.
#include <cstdint>
#include <string>

#include "engine/export/chain_fed_writer.h"

class TRMediaPlayerExporterEncoderFileWriterAnalysis : public TRMediaPlayerExporterEncoderFileWriterAbstractedChain {
public:
    explicit TRMediaPlayerExporterEncoderFileWriterAnalysis(const std::string& analysisText = std::string());

    TRStatus Stop() override;
    TRStatus Cancel() override { return Stop(); }
    TRStatus Abort(TRStatus) override { return Stop(); }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override;
    bool SupportsAudio() override { return true; }
    bool IsValid() override;
    TRStatus Start() override;

    const std::string& analysisText() const { return m_analysisText; }

private:
    std::string m_analysisText;
    uint32_t m_frameCount = 0;  // set to 0 by Start
    bool m_analysisValid = true;
};
