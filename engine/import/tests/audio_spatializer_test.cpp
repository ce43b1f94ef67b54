// Ambisonic encoding and decoding against libspatialaudio's own encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ambisonic_encoder.h"
#include "audio_test_util.h"
#include "engine/import/audio_spatializer.h"

namespace {

// A source chunk of the layout, 16-bit interleaved, every channel silent
// but those given a full-scale-ish tone.
void fillSource(TRMediaPlayerAudioChunk* chunk, int32_t layout, int32_t channels, uint32_t frames,
                const std::vector<int>& sounding, double amplitude = 0.9) {
    ASSERT_EQ(kTROk, chunk->configure(frames, channels, 48000, 16, 1, layout, true));
    chunk->clear();
    // The samples are interleaved, so channel c of frame f is at f * channels + c.
    int16_t* s = reinterpret_cast<int16_t*>(chunk->data());
    for (uint32_t f = 0; f < frames; ++f)
        for (int c : sounding) s[f * channels + c] = int16_t(amplitude * 32767 * std::sin(2 * M_PI * 440 * f / 48000.0));
}

// Both encoders get the same order, weight and position, so their coefficients may differ only by
// the distance gain.
TEST(AmbisonicEncoder, CoefficientsAreTheLibrarysTimesTheDistanceGains) {
    const struct {
        // The gain in the table is 0.125 / distance: 0.25 gives 0.5, 0.33 gives 0.3788 and 0.5
        // gives 0.25. Distance 0 is the exception, where order 0 falls silent and the directional
        // channels keep gain 1.
        float azimuthDegrees, distance, order0, directional;
    } cases[] = {{30, 0.25f, 0.5f, 0.5f},    {-30, 0.33f, 0.3788f, 0.3788f}, {0, 0.33f, 0.3788f, 0.3788f},
                 {110, 0.5f, 0.25f, 0.25f},  {-110, 0.5f, 0.25f, 0.25f},     {150, 0.5f, 0.25f, 0.25f},
                 {-150, 0.33f, 0.3788f, 0.3788f}, {0, 0.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        const float azimuth = c.azimuthDegrees * float(M_PI) / 180.0f;
        CAmbisonicEncoderDistSansDelay ours;
        CAmbisonicEncoder library;
        ASSERT_TRUE(ours.Configure(3, true, 48000));
        ASSERT_TRUE(library.Configure(3, true, 48000));
        // Both sides get the same weight for order 0, so it cancels out of the comparison.
        ours.SetOrderWeight(0, 0.25f);
        library.SetOrderWeight(0, 0.25f);
        ours.SetPosition(PolarPoint{azimuth, 0.0f, c.distance});
        library.SetPosition(PolarPoint{azimuth, 0.0f, c.distance});
        ours.refreshWithDistance();
        library.Refresh();
        // Third order in three dimensions has (3 + 1)² = 16 channels. Channel 0 is order 0 and
        // takes its own gain; the other 15 take the directional one.
        ASSERT_EQ(16u, ours.GetChannelCount());
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_NEAR(library.GetCoefficient(i) * (i == 0 ? c.order0 : c.directional), ours.GetCoefficient(i), 1e-4)
                << c.azimuthDegrees << " at " << c.distance << " channel " << i;
    }
}

class Ambisonics : public ::testing::Test {
protected:
    // Encodes the source and decodes the bus into a 16-bit stereo chunk.
    void render() {
        // The source has to be filled before this call, since its frame count sizes both the bus
        // and the output.
        const uint32_t frames = source.frameCount;
        ASSERT_EQ(kTROk, bus.configureAmbisonicBus(frames, 48000));
        ASSERT_EQ(kTROk, spatializer.encode(&source, &bus));
        ASSERT_EQ(kTROk, out.configure(frames, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
        ASSERT_EQ(kTROk, finisher.decode(&bus, &out));
        // decode leaves the output planar, while channelRms steps through interleaved samples.
        ASSERT_EQ(kTROk, out.toInterleaved());
    }
    TRMediaPlayerSpatializerAmbLib spatializer{nullptr};
    TRMediaPlayerFinisherAudibleAmbLib finisher{nullptr};
    TRMediaPlayerAudioChunk source, bus, out;
};

TEST_F(Ambisonics, LeftSourceDecodesLouderLeft) {
    ASSERT_TRUE(spatializer.valid);
    ASSERT_TRUE(finisher.valid);
    fillSource(&source, kTRAudioLayoutStereo, 2, 1600, {0});
    render();
    const double left = channelRms(samples16(out), 1600, 2, 0), right = channelRms(samples16(out), 1600, 2, 1);
    EXPECT_GT(left, 100.0);
    // The right side need not be silent, as a decoded source reaches both ears; it only has to
    // stay below half of the left.
    EXPECT_GT(left, 2.0 * right);

    // Mono sounds from the centre: both sides alike.
    fillSource(&source, kTRAudioLayoutMono, 1, 1600, {0});
    render();
    EXPECT_NEAR(channelRms(samples16(out), 1600, 2, 0), channelRms(samples16(out), 1600, 2, 1), 1.0);
}

TEST_F(Ambisonics, LowFrequencyChannelOfSurroundIsLeftOut) {
    // Both surround layouts have their low frequency channel at index 3. The sources differ in
    // that channel alone, so equal buses prove that it adds nothing.
    for (const auto& layout : {std::pair<int32_t, int32_t>{32, 6}, {64, 8}}) {
        TRMediaPlayerAudioChunk withLfe, withoutLfe, busA, busB;
        fillSource(&withLfe, layout.first, layout.second, 800, {0, 2, 3});
        fillSource(&withoutLfe, layout.first, layout.second, 800, {0, 2});
        ASSERT_EQ(kTROk, busA.configureAmbisonicBus(800, 48000));
        ASSERT_EQ(kTROk, busB.configureAmbisonicBus(800, 48000));
        ASSERT_EQ(kTROk, spatializer.encode(&withLfe, &busA));
        ASSERT_EQ(kTROk, spatializer.encode(&withoutLfe, &busB));
        // 800 frames of 16 channels at 4 bytes each, compared bit for bit and without a tolerance.
        EXPECT_EQ(0, std::memcmp(busA.data(), busB.data(), 800 * 16 * 4)) << layout.first;
    }
}

TEST_F(Ambisonics, RefusalsAndReconfiguration) {
    // Layout 8 is refused and the source keeps its samples and depth.
    fillSource(&source, 8, 2, 100, {0});
    // 100 frames × 2 channels × 2 bytes = 400 bytes. The copy shows that this refusal comes before
    // the source is converted, unlike the refusal for a small bus further down.
    const std::vector<uint8_t> before(source.data(), source.data() + 400);
    ASSERT_EQ(kTROk, bus.configureAmbisonicBus(100, 48000));
    EXPECT_EQ(kTRUnsupportedFormat, spatializer.encode(&source, &bus));
    EXPECT_EQ(16, source.bitsPerSample);
    EXPECT_EQ(0, std::memcmp(before.data(), source.data(), 400));
    // Frame counts that differ.
    fillSource(&source, kTRAudioLayoutStereo, 2, 100, {0});
    ASSERT_EQ(kTROk, bus.configureAmbisonicBus(99, 48000));
    EXPECT_EQ(kTRBadArgument, spatializer.encode(&source, &bus));
    // A bus of fewer than sixteen channels is refused with 24 once the source
    // has been made 32-bit planar.
    ASSERT_EQ(kTROk, bus.configure(100, 4, 48000, 32, 1, 512, false));
    EXPECT_EQ(kTREntryMissing, spatializer.encode(&source, &bus));
    EXPECT_EQ(32, source.bitsPerSample);
    EXPECT_FALSE(source.interleaved);

    // 1601 then 1602 frames: the decoder's B-format buffer follows each block.
    const uint32_t decodes = finisher.bformatConfigureCount();
    // Going back to 1601 configures the buffer again, so three blocks make three configurations:
    // it follows every change of length, downwards too.
    for (uint32_t frames : {1601u, 1602u, 1601u}) {
        fillSource(&source, kTRAudioLayoutStereo, 2, frames, {0});
        render();
        EXPECT_EQ(frames, out.frameCount);
    }
    EXPECT_EQ(decodes + 3, finisher.bformatConfigureCount());

    // Output layout 32 is not decoded; a mono output is configured but unfilled.
    ASSERT_EQ(kTROk, out.configure(1601, 6, 48000, 16, 1, 32, true));
    EXPECT_EQ(kTRUnsupportedFormat, finisher.decode(&bus, &out));
    ASSERT_EQ(kTROk, bus.configureAmbisonicBus(1601, 48000));
    // The frame counts of bus and output agree here, so the refusal is down to the mono layout
    // alone.
    ASSERT_EQ(kTROk, out.configure(1601, 1, 48000, 16, 1, kTRAudioLayoutMono, true));
    EXPECT_EQ(kTRUnsupportedFormat, finisher.decode(&bus, &out));
}

TEST_F(Ambisonics, OversStoreFullScale) {
    ASSERT_EQ(kTROk, bus.configureAmbisonicBus(64, 48000));
    bus.clear();
    float* w = reinterpret_cast<float*>(bus.data());
    // The bus is planar, so its first 64 floats are all of channel 0. The values lie far beyond
    // full scale and change sign with every frame, which tests both limits.
    for (int f = 0; f < 64; ++f) w[f] = f % 2 ? 1000.0f : -1000.0f;  // the omnidirectional channel
    ASSERT_EQ(kTROk, out.configure(64, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
    ASSERT_EQ(kTROk, finisher.decode(&bus, &out));
    EXPECT_FALSE(out.interleaved);
    // Still planar after decode: the left channel fills samples 0 to 63 and the right one 64 to
    // 127. The lower limit is -32767 and not -32768, so both signs clip at the same size.
    const int16_t* s = samples16(out);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 64; ++f) ASSERT_EQ(f % 2 ? 32767 : -32767, s[c * 64 + f]) << c << " " << f;
}

}  // namespace
