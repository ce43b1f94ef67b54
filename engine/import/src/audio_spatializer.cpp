// Ambisonic encoding of sources and decoding of the mix, on libspatialaudio.
#include "engine/import/audio_spatializer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ambisonic_encoder.h"
#include "engine/import/audio_renderer.h"

namespace {

constexpr unsigned kTRAmbisonicOrder = 3;
constexpr unsigned kTRBusChannels = 16;
constexpr float kTRFrontAzimuth = 0.5235988f;   // 30 degrees, positive to the left
constexpr float kTRSideAzimuth = 1.9198622f;    // 110 degrees
constexpr float kTRBackAzimuth = 2.617994f;     // 150 degrees

struct TRVirtualSpeaker {
    int channel;
    float azimuth;
    float distance;
};

// Where each channel of a source layout sounds from. The low-frequency
// channel (3) of 5.1 and 7.1 is left out.
const TRVirtualSpeaker kTRMonoSpeakers[] = {{0, 0.0f, 0.33f}};
const TRVirtualSpeaker kTRStereoSpeakers[] = {{0, kTRFrontAzimuth, 0.25f}, {1, -kTRFrontAzimuth, 0.25f}};
const TRVirtualSpeaker kTRSurround51Speakers[] = {{0, kTRFrontAzimuth, 0.33f},
                                                  {1, -kTRFrontAzimuth, 0.33f},
                                                  {2, 0.0f, 0.25f},
                                                  {4, -kTRSideAzimuth, 0.5f},
                                                  {5, kTRSideAzimuth, 0.5f}};
const TRVirtualSpeaker kTRSurround71Speakers[] = {{0, kTRFrontAzimuth, 0.25f}, {1, -kTRFrontAzimuth, 0.25f},
                                                  {2, 0.0f, 0.0f},            {4, kTRSideAzimuth, 0.33f},
                                                  {5, -kTRSideAzimuth, 0.33f}, {6, kTRBackAzimuth, 0.5f},
                                                  {7, -kTRBackAzimuth, 0.5f}};

template <size_t N>
std::pair<const TRVirtualSpeaker*, size_t> speakerTable(const TRVirtualSpeaker (&table)[N]) {
    return {table, N};
}

}  // namespace

// The encoder is a field of TRMediaPlayerSpatializerAmbLib, and the decoder
// and B-format of TRMediaPlayerFinisherAudibleAmbLib; they live in these two
// structs so that libspatialaudio's headers stay out of audio_spatializer.h.
struct TRSpatializerState {
    CAmbisonicEncoderDistSansDelay encoder;
    std::vector<float> coefficients;  // per speaker of the layout, 16 each
    int32_t coefficientLayout = -1;
};

struct TRFinisherState {
    CAmbisonicDecoder decoder;
    CBFormat bformat;
    std::vector<float> speakerFeeds[2];
};

// ---------------------------------------------------------------- spatializer

TRMediaPlayerSpatializerAmbLib::TRMediaPlayerSpatializerAmbLib(TRMediaPlayerRendererAudible* renderer)
    : TRMediaPlayerSpatializer(renderer), state(new (std::nothrow) TRSpatializerState()) {
    if (!state) return;
    if (owner && owner->isValid()) encoderSampleRate = owner->getSampleRate();
    if (state->encoder.Configure(kTRAmbisonicOrder, true, unsigned(encoderSampleRate))) {
        blockSize = 1600;
        sourceLayout = 0;
        valid = true;
    }
    // The omnidirectional channel weighs a quarter.
    state->encoder.SetOrderWeight(0, 0.25f);
}

TRMediaPlayerSpatializerAmbLib::~TRMediaPlayerSpatializerAmbLib() = default;

TRStatus TRMediaPlayerSpatializerAmbLib::setRetention(int32_t count) {
    if (!valid) return kTRNotValid;
    retention = count;
    return kTROk;
}

TRStatus TRMediaPlayerSpatializerAmbLib::encode(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus) {
    if (!valid) return kTRNotValid;
    if (!source || !bus) return kTRBadArgument;
    blockSize = source->frameCount;
    uint32_t busFrames = 0;
    if (bus->getFrameCount(&busFrames) != kTROk || busFrames != blockSize) return kTRBadArgument;
    if (source->samples.getCapacity() <= 0 || !source->data()) return kTRBadArgument;
    sourceChannels = source->channelCount;
    if (source->getLayout(&sourceLayout) != kTROk) return kTRNoSourceKey;

    std::pair<const TRVirtualSpeaker*, size_t> table{nullptr, 0};
    switch (sourceLayout) {
        case 2: table = speakerTable(kTRMonoSpeakers); break;
        case 4: table = speakerTable(kTRStereoSpeakers); break;
        case 32: table = speakerTable(kTRSurround51Speakers); break;
        case 64: table = speakerTable(kTRSurround71Speakers); break;
        case 512: break;
        default: return kTRUnsupportedFormat;
    }
    if (TRStatus s = source->convert(32); s != kTROk) return s;
    if (TRStatus s = source->toPlanar(); s != kTROk) return s;
    // The source is converted first whatever the bus; the channels are then
    // encoded straight into the bus, so its size is checked before that.
    int32_t busChannels = 0;
    if (TRStatus s = bus->getChannelCount(&busChannels); s != kTROk) return s;
    if (busChannels < int32_t(kTRBusChannels) || !bus->data()) return kTREntryMissing;
    const float* planar = reinterpret_cast<const float*>(source->data());
    float* out = reinterpret_cast<float*>(bus->data());
    const size_t n = blockSize;

    if (sourceLayout == 512) {  // first-order B-format: its channels as they are
        std::memset(out, 0, kTRBusChannels * n * sizeof(float));
        const int32_t copied = std::min(sourceChannels, 4);
        std::memcpy(out, planar, size_t(copied) * n * sizeof(float));
        return kTROk;
    }
    // The speakers of a layout stand still: their coefficients are the
    // encoder's once, then each block is a multiply-add straight into the bus.
    std::vector<float>& coefficients = state->coefficients;
    if (state->coefficientLayout != sourceLayout) {
        coefficients.assign(table.second * kTRBusChannels, 0.0f);
        CAmbisonicEncoderDistSansDelay& encoder = state->encoder;
        for (size_t i = 0; i < table.second; ++i) {
            encoder.SetPosition(PolarPoint{table.first[i].azimuth, 0.0f, table.first[i].distance});
            encoder.refreshWithDistance();
            for (unsigned c = 0; c < kTRBusChannels; ++c) coefficients[i * kTRBusChannels + c] = encoder.GetCoefficient(c);
        }
        state->coefficientLayout = sourceLayout;
    }
    for (size_t i = 0; i < table.second; ++i) {
        const TRVirtualSpeaker& speaker = table.first[i];
        if (speaker.channel >= sourceChannels) return kTREntryMissing;
        const float* samples = planar + size_t(speaker.channel) * n;
        for (unsigned c = 0; c < kTRBusChannels; ++c) {
            const float k = coefficients[i * kTRBusChannels + c];
            float* to = out + size_t(c) * n;
            if (i == 0)
                for (size_t f = 0; f < n; ++f) to[f] = samples[f] * k;
            else
                for (size_t f = 0; f < n; ++f) to[f] += samples[f] * k;
        }
    }
    return kTROk;
}

// ---------------------------------------------------------------- finisher

namespace {

// Two speakers at +-30 degrees, placed by hand: this build of the library
// numbers its presets otherwise (its preset 12 is a dodecahedron).
bool configureStereoDecoder(CAmbisonicDecoder& decoder) {
    if (!decoder.Configure(kTRAmbisonicOrder, true, kAmblib_CustomSpeakerSetUp, 2)) return false;
    decoder.SetPosition(0, PolarPoint{kTRFrontAzimuth, 0.0f, 1.0f});
    decoder.SetPosition(1, PolarPoint{-kTRFrontAzimuth, 0.0f, 1.0f});
    decoder.Refresh();
    decoder.Refresh();
    return true;
}

}  // namespace

TRMediaPlayerFinisherAudibleAmbLib::TRMediaPlayerFinisherAudibleAmbLib(TRMediaPlayerRendererAudible* renderer)
    : TRMediaPlayerFinisherAudible(renderer), state(new (std::nothrow) TRFinisherState()) {
    if (!state) return;
    outputChannels = uint32_t(channelCountOfLayout(outputLayout));
    // A decoder without its speaker setup would decode into nothing: the
    // finisher is not valid then, as for a failed B-format.
    if (!configureStereoDecoder(state->decoder)) return;
    valid = state->bformat.Configure(kTRAmbisonicOrder, true, unsigned(blockSize));
    ++bformatConfigures;
    state->bformat.Refresh();
}

TRMediaPlayerFinisherAudibleAmbLib::~TRMediaPlayerFinisherAudibleAmbLib() = default;

TRStatus TRMediaPlayerFinisherAudibleAmbLib::setOutputLayout(int32_t value) {
    if (!valid) return kTRNotValid;
    if (value != kTRAudioLayoutMono && value != kTRAudioLayoutStereo) return kTRUnsupportedFormat;
    if (value == outputLayout) return kTROk;
    bool configured = false;
    if (value == kTRAudioLayoutStereo) {
        configured = configureStereoDecoder(state->decoder);
    } else {
        configured = state->decoder.Configure(kTRAmbisonicOrder, true, kAmblib_Mono);
        state->decoder.Refresh();
        state->decoder.Refresh();
    }
    // A decoder left without a speaker setup would decode into nothing: the
    // old layout stays, and the failure is answered.
    if (!configured) return kTRFailed;
    outputChannels = uint32_t(channelCountOfLayout(value));
    outputLayout = value;
    return kTROk;
}

TRStatus TRMediaPlayerFinisherAudibleAmbLib::decode(TRMediaPlayerAudioChunk* bus, TRMediaPlayerAudioChunk* out) {
    if (!valid) return kTRNotValid;
    if (!bus || !out) return kTRBadArgument;
    int32_t busChannels = 0;
    uint32_t frames = 0, outFrames = 0;
    if (TRStatus s = bus->getChannelCount(&busChannels); s != kTROk) return s;
    if (TRStatus s = bus->getFrameCount(&frames); s != kTROk) return s;
    if (TRStatus s = out->getFrameCount(&outFrames); s != kTROk) return s;
    if (frames != outFrames) return kTRBadArgument;
    CBFormat& bformat = state->bformat;
    if (frames != bformat.GetSampleCount()) {
        bformat.Configure(kTRAmbisonicOrder, true, frames);
        ++bformatConfigures;
        bformat.Refresh();
    }
    int32_t layoutValue = 0;
    out->getLayout(&layoutValue);
    if (layoutValue != outputLayout) {
        if (TRStatus s = setOutputLayout(layoutValue); s != kTROk) return s;
    }
    float* planar = reinterpret_cast<float*>(bus->data());
    const unsigned channels = std::min<unsigned>(unsigned(std::max(busChannels, 0)), kTRBusChannels);
    for (unsigned c = 0; c < channels && planar; ++c) bformat.InsertStream(planar + size_t(c) * frames, c, frames);
    out->interleaved = false;
    if (outputLayout != kTRAudioLayoutStereo) return kTRUnsupportedFormat;
    if (out->bitsPerSample != 16 && out->bitsPerSample != 32) return kTRUnsupportedFormat;

    bformat *= 0.25f;
    float* feeds[2];
    for (int c = 0; c < 2; ++c) {
        state->speakerFeeds[c].resize(frames);
        feeds[c] = state->speakerFeeds[c].data();
    }
    state->decoder.Process(&bformat, frames, feeds);
    if (out->bitsPerSample == 16) {
        int16_t* samples = reinterpret_cast<int16_t*>(out->data());
        for (int c = 0; c < 2; ++c)
            for (uint32_t j = 0; j < frames; ++j) {
                const float v = std::min(1.0f, std::max(-1.0f, feeds[c][j]));
                samples[size_t(c) * frames + j] = int16_t(v * 32767.0f);
            }
    } else {
        float* samples = reinterpret_cast<float*>(out->data());
        for (int c = 0; c < 2; ++c) std::memcpy(samples + size_t(c) * frames, feeds[c], frames * sizeof(float));
    }
    return kTROk;
}
