#pragma once
// The container under the component-fed writer: opens the output file with a
// video track (and sound tracks) described by the encoders, appends encoded
// samples in the order it is given them, and finalises the file on Close.
// Called from the writer's threads one at a time.
//
// Codes: 1 not valid; 2 a bad argument; 4 not open; 5 failure; 8 already open.
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"

class TRMediaPlayerEncoder;
class TRMediaPlayerEncoderAudible;
class TRMediaPlayerSampleBuffer;

class TRMediaPlayerFileWriter {
public:
    TRMediaPlayerFileWriter() = default;
    virtual ~TRMediaPlayerFileWriter() = default;
    TRMediaPlayerFileWriter(const TRMediaPlayerFileWriter&) = delete;
    TRMediaPlayerFileWriter& operator=(const TRMediaPlayerFileWriter&) = delete;

    virtual TRStatus OpenWithAudio(const std::string& path, uint32_t width, uint32_t height, uint32_t frameDuration,
                                   uint32_t timeScale, uint32_t bitDepth, double pictureAspectRatio,
                                   TRMediaPlayerEncoder* videoEncoder, uint32_t trackCount, uint32_t channelCount,
                                   uint32_t sampleRate, uint32_t bitsPerSample, uint32_t byteOrder,
                                   TRMediaPlayerEncoderAudible* audioEncoder) = 0;
    virtual TRStatus OpenVideoOnly(const std::string& path, uint32_t width, uint32_t height, uint32_t frameDuration,
                                   uint32_t timeScale, uint32_t bitDepth, double pictureAspectRatio,
                                   TRMediaPlayerEncoder* videoEncoder) = 0;
    // The buffer's sample (data(), sampleSize bytes) as one video sample.
    virtual TRStatus WriteVideoSample(TRMediaPlayerSampleBuffer* buffer) = 0;
    // The buffer's bytes as one chunk of count sample frames of sound track track.
    virtual TRStatus WriteAudioSamples(TRMediaPlayerSampleBuffer* buffer, uint32_t track, uint32_t count) = 0;
    // Finishes the file and gives it its name.
    virtual TRStatus Close() = 0;
    // Ends the file without keeping it: a cancelled or failed export leaves nothing.
    virtual TRStatus Discard() { return Close(); }
};
