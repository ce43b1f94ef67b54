#pragma once
// The intermediate-codec MOV writer: the component-fed writer with the
// intermediate-codec encoder, the PCM encoder and the QuickTime container.
// Valid only when all three could be made.
#include <cstdint>

#include "engine/export/direct_components_writer.h"
#include "engine/export/encoder_trhd.h"

class TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV
    : public TRMediaPlayerExporterEncoderFileWriterDirectComponents {
public:
    explicit TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV(uint32_t quality);
    // Stops here: the encoders call back through this object until Stop returns.
    ~TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV() override;

    // Its own flag: all three components were made, valid and installed.
    bool IsValid() override {
        return m_valid && TRMediaPlayerExporterEncoderFileWriterDirectComponents::IsValid();
    }
    bool SupportsAudio() override { return IsValid(); }

    // Where the video encoder learns the core count (tests inject one); the
    // encoder itself, none when the writer is not valid.
    void setCoreCountQuery(TRMediaPlayerEncoderTRHD::CoreCountQuery query);
    TRMediaPlayerEncoderTRHD* videoEncoder() { return m_video; }

private:
    TRMediaPlayerEncoderTRHD* m_video = nullptr;  // owned by the shared state
    bool m_valid = false;
};
