#pragma once
// Third-order 3D ambisonics of the audio renderer: a spatializer encodes a
// source chunk of one layout into a 16-channel planar B-format bus, each
// channel a virtual speaker at a fixed direction and distance (the
// encoder's coefficients, taken once per layout, multiplied straight into
// the bus); a finisher
// decodes a summed bus into an output chunk (stereo speakers at +-30
// degrees). Built on libspatialaudio, kept out of this header.
//
// Members have no locks: their stage holders run them one at a time.
#include <cstdint>
#include <memory>

#include "engine/import/audible_importer.h"

struct TRSpatializerState;
struct TRFinisherState;

class TRMediaPlayerSpatializer : public TRMediaPlayerRendererAudibleMember {
public:
    explicit TRMediaPlayerSpatializer(TRMediaPlayerRendererAudible* renderer)
        : TRMediaPlayerRendererAudibleMember(renderer) {}
    virtual ~TRMediaPlayerSpatializer() = default;
    TRMediaPlayerSpatializer(const TRMediaPlayerSpatializer&) = delete;
    TRMediaPlayerSpatializer& operator=(const TRMediaPlayerSpatializer&) = delete;

    virtual TRStatus setRetention(int32_t count) = 0;
    virtual TRStatus reservedFirst() { return kTROk; }
    virtual TRStatus reservedSecond() { return kTROk; }
    virtual TRStatus encode(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus) = 0;
    virtual TRStatus encodeDirect(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus) = 0;

    int32_t idleCount = 0;
    int32_t retention = 1;
    bool valid = false;
};

class TRMediaPlayerSpatializerAmbLib : public TRMediaPlayerSpatializer {
public:
    explicit TRMediaPlayerSpatializerAmbLib(TRMediaPlayerRendererAudible* renderer);
    ~TRMediaPlayerSpatializerAmbLib() override;

    TRStatus setRetention(int32_t count) override;
    // Source layouts 2, 4, 32 (5.1), 64 (7.1) and 512 (first-order
    // B-format); 25 for others. The source is turned into 32-bit planar.
    // The bus's frame count must equal the source's (2).
    TRStatus encode(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus) override;
    TRStatus encodeDirect(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus) override {
        return encode(source, bus);
    }

    int32_t sourceLayout = 0;
    uint32_t blockSize = 0;
    int32_t sourceChannels = 0;
    int32_t encoderSampleRate = 48000;

private:
    std::unique_ptr<TRSpatializerState> state;
};

class TRMediaPlayerFinisherAudible : public TRMediaPlayerRendererAudibleMember {
public:
    explicit TRMediaPlayerFinisherAudible(TRMediaPlayerRendererAudible* renderer)
        : TRMediaPlayerRendererAudibleMember(renderer) {}
    virtual ~TRMediaPlayerFinisherAudible() = default;
    TRMediaPlayerFinisherAudible(const TRMediaPlayerFinisherAudible&) = delete;
    TRMediaPlayerFinisherAudible& operator=(const TRMediaPlayerFinisherAudible&) = delete;

    virtual TRStatus decode(TRMediaPlayerAudioChunk* bus, TRMediaPlayerAudioChunk* out) = 0;
    virtual TRStatus setRetention(int32_t count) {
        retention = count;
        return kTROk;
    }

    int32_t idleCount = 0;
    int32_t retention = 1;
};

class TRMediaPlayerFinisherAudibleAmbLib : public TRMediaPlayerFinisherAudible {
public:
    explicit TRMediaPlayerFinisherAudibleAmbLib(TRMediaPlayerRendererAudible* renderer);
    ~TRMediaPlayerFinisherAudibleAmbLib() override;

    // Decodes the planar bus into the output chunk, written planar (the
    // chunk's interleaved flag is cleared): 16-bit samples clamped to full
    // scale, or 32-bit floats. 25 for an output layout other than stereo
    // (a mono chunk is left unfilled) or another depth; 2 for frame counts
    // that differ.
    TRStatus decode(TRMediaPlayerAudioChunk* bus, TRMediaPlayerAudioChunk* out) override;
    // 2 (mono) and 4 (stereo); 25 for others.
    virtual TRStatus setOutputLayout(int32_t layout);

    // How often the B-format buffer was sized (construction included).
    uint32_t bformatConfigureCount() const { return bformatConfigures; }

    bool valid = false;
    int32_t outputLayout = 4;
    int32_t blockSize = 1600;
    uint32_t outputChannels = 2;

private:
    std::unique_ptr<TRFinisherState> state;
    uint32_t bformatConfigures = 0;
};
