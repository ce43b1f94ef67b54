#pragma once
// The QuickTime container of the intermediate-codec export: a video track and
// optional sound tracks described by the encoders, samples appended as they
// come, the movie atom written at the end by Close. The file is written under
// a temporary name beside its own (ExportOutputFile) and takes its name only
// once Close has finished it; a failed open, Discard or the destructor leave
// nothing.
//
// Codes: 0; 1 not valid; 2 a bad argument; 4 not open; 5 failure; 8 already open.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/export/container_writer.h"
#include "engine/export/export_paths.h"
#include "engine/export/quicktime_property_writer.h"

class TRMediaPlayerFileWriterMOV : public TRMediaPlayerFileWriter {
public:
    using Writer = BasicQuickTimeWriter<TessarinQuickTime64Atom::SyncFileWriter>;

    TRMediaPlayerFileWriterMOV();
    // Finishes the file when it is still open.
    ~TRMediaPlayerFileWriterMOV() override;

    TRStatus OpenWithAudio(const std::string& path, uint32_t width, uint32_t height, uint32_t frameDuration,
                           uint32_t timeScale, uint32_t bitDepth, double pictureAspectRatio,
                           TRMediaPlayerEncoder* videoEncoder, uint32_t trackCount, uint32_t channelCount,
                           uint32_t sampleRate, uint32_t bitsPerSample, uint32_t byteOrder,
                           TRMediaPlayerEncoderAudible* audioEncoder) override;
    TRStatus OpenVideoOnly(const std::string& path, uint32_t width, uint32_t height, uint32_t frameDuration,
                           uint32_t timeScale, uint32_t bitDepth, double pictureAspectRatio,
                           TRMediaPlayerEncoder* videoEncoder) override;
    TRStatus WriteVideoSample(TRMediaPlayerSampleBuffer* buffer) override;
    TRStatus WriteAudioSamples(TRMediaPlayerSampleBuffer* buffer, uint32_t track, uint32_t count) override;
    TRStatus Close() override;
    TRStatus Discard() override;

    bool IsValid() const { return m_valid; }

private:
    TRStatus failOpen(uint32_t result, const char* step);

    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<ExportOutputFile> m_output;  // the file being written
    bool m_valid = false;
};
