/*
 * Checks the audio chunk type, the scalar and SSE2 sample kernels, the layout-keyed chunk set and
 * the chunk pool against values worked out by hand. The chunk tests follow one path: configure a
 * format, write typed samples straight into the chunk's memory, run an operation, then read the
 * memory back and compare. The two helper templates do the writing and reading, and the template
 * type has to agree with the chunk's bit depth at that moment, which changes after a conversion.
 * The kernel test needs no chunk: it feeds the same random input to both variants and compares
 * their outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio_kernels.h"
#include "engine/import/audio_chunk.h"

namespace {

template <class T>
std::vector<T> chunkValues(const TRMediaPlayerAudioChunk& c) {
    // T has to match the current depth, because the range spans sampleCount elements of sizeof(T):
    // reading a 16-bit chunk as float would run to twice its sample bytes. Values come back in
    // memory order, so a planar chunk yields channel after channel.
    const T* p = reinterpret_cast<const T*>(c.data());
    return std::vector<T>(p, p + c.sampleCount);
}

template <class T>
void fillChunk(TRMediaPlayerAudioChunk& c, const std::vector<T>& values) {
    // The byte count comes from the vector alone, so the caller must pass no more than frames
    // times channels values, for instance 8 for four stereo frames.
    std::memcpy(c.data(), values.data(), values.size() * sizeof(T));
}

}  // namespace

TEST(AudioChunk, ConfigureChecksDepthAndLayout) {
    // Depth and channel count are judged separately: 20 bits fails although two channels suit
    // layout 4, and one channel fails under layout 4 although 16 bits is fine. Layouts 1 and 12345
    // put no fixed count on the channels, so three and seven pass.
    struct Row {
        int32_t channels, bits, layout;
        TRStatus expected;
    } rows[] = {
        {2, 16, 4, kTROk},         {1, 16, 4, kTRBadArgument}, {1, 16, 2, kTROk},  {3, 16, 1, kTROk},
        {5, 32, 524288, kTROk},    {6, 24, 32, kTROk},         {2, 20, 4, kTRBadArgument},
        {16, 32, 32768, kTROk},    {9, 8, 4096, kTROk},        {4, 8, 4096, kTRBadArgument}, {7, 16, 12345, kTROk},
    };
    for (const Row& r : rows) {
        TRMediaPlayerAudioChunk c;
        // The first format has 10 frames and the second call asks for 8, so the frame count
        // afterwards tells which of the two the chunk describes.
        ASSERT_EQ(c.configure(10, 2, 48000, 16, 1, 4, true), kTROk);
        EXPECT_EQ(c.configure(8, r.channels, 44100, r.bits, 1, r.layout, false), r.expected)
            << r.channels << " channels, " << r.bits << " bits, layout " << r.layout;
        if (r.expected != kTROk) {
            EXPECT_EQ(c.frameCount, 10u) << "a failed configure leaves the format";
            EXPECT_EQ(c.channelCount, 2);
            EXPECT_EQ(c.bitsPerSample, 16);
        } else {
            uint64_t bytes = 0;
            ASSERT_EQ(c.getByteSize(&bytes), kTROk);
            // A 24-bit sample occupies four bytes, not three: 8 frames of 6 channels take 192
            // bytes.
            EXPECT_EQ(bytes, 8u * r.channels * (r.bits == 8 ? 1 : r.bits <= 16 ? 2 : 4));
            EXPECT_EQ(c.sampleCount, 8u * r.channels);
        }
    }
    // The lookup has two answers that are not counts: -1 for layout 1, which takes a chunk of
    // three channels above, and 0 for the value 3.
    EXPECT_EQ(channelCountOfLayout(1), -1);
    EXPECT_EQ(channelCountOfLayout(3), 0);
}

TEST(AudioChunk, ConversionsAndTheirLimits) {
    TRMediaPlayerAudioChunk c;
    ASSERT_EQ(c.configure(4, 2, 48000, 16, 1, 4, true), kTROk);
    // The fixed seed gives the same samples on each run, and the first three are then overwritten
    // with both extremes and -1, which random data could miss.
    std::mt19937 random(7);
    std::vector<int16_t> original(8);
    for (auto& s : original) s = int16_t(random());
    original[0] = -32768;
    original[1] = 32767;
    original[2] = -1;
    fillChunk(c, original);
    ASSERT_EQ(c.convert(32), kTROk);
    // The largest positive sample has to become exactly 1.0, so positive full scale is 32767 and
    // not 32768.
    EXPECT_EQ(chunkValues<float>(c)[1], 1.0f);
    ASSERT_EQ(c.convert(16), kTROk);
    EXPECT_EQ(chunkValues<int16_t>(c), original) << "16 -> 32 -> 16 is the identity";

    // Beyond full scale saturates instead of wrapping.
    ASSERT_EQ(c.convert(32), kTROk);
    // 1e30 lies far outside the 32-bit integer range, where SSE2's float to integer conversion
    // returns the most negative integer. Clamping must therefore come before that conversion, or a
    // huge positive sample would turn into -32768. With a factor of 32767, 0.5 gives 16383.5 and
    // is expected as 16384, so plain truncation would not do.
    fillChunk(c, std::vector<float>{1.5f, -1.5f, 0.5f, -0.5f, 1e30f, -1e30f, 0.0f, 1.0f});
    ASSERT_EQ(c.convert(16), kTROk);
    EXPECT_EQ(chunkValues<int16_t>(c), (std::vector<int16_t>{32767, -32768, 16384, -16384, 32767, -32768, 0, 32767}));

    TRMediaPlayerAudioChunk eight;
    ASSERT_EQ(eight.configure(2, 1, 48000, 8, 1, 2, true), kTROk);
    // Full scale at 8 bits is 127 on both sides, so -127 gives exactly -1.0.
    fillChunk(eight, std::vector<int8_t>{127, -127});
    ASSERT_EQ(eight.convert(32), kTROk);
    EXPECT_EQ(chunkValues<float>(eight), (std::vector<float>{1.0f, -1.0f}));

    // Pairs without a settled mapping change nothing.
    struct Pair {
        int32_t from, to;
    } unsupported[] = {{24, 16}, {8, 16}, {16, 8}, {32, 8}, {16, 24}};
    // Support belongs to the pair, not to the single depth: 8 to 32 and 32 to 16 both work above,
    // yet 8 to 16 in one call is refused.
    for (const Pair& p : unsupported) {
        TRMediaPlayerAudioChunk u;
        ASSERT_EQ(u.configure(4, 2, 48000, p.from, 1, 4, true), kTROk);
        EXPECT_EQ(u.convert(p.to), kTRUnsupportedFormat) << p.from << " -> " << p.to;
        EXPECT_EQ(u.bitsPerSample, p.from);
    }
    TRMediaPlayerAudioChunk empty;
    EXPECT_EQ(empty.convert(32), kTRNotValid);
}

TEST(AudioKernels, Sse2MatchesScalarForEveryRemainder) {
    std::mt19937 random(11);
    // Lengths 1 to 9 cover inputs shorter than a vector, full groups of four and eight, and each
    // remainder after a group of four.
    for (size_t n = 1; n <= 9; ++n) {
        std::vector<int16_t> ints(n);
        for (auto& s : ints) s = int16_t(random());
        std::vector<float> a(n), b(n);
        trAudioKernels::s16ToF32Scalar(ints.data(), a.data(), n);
        trAudioKernels::s16ToF32Sse2(ints.data(), b.data(), n);
        // Comparing bytes is stricter than comparing floats, since 0.0 and -0.0 would count as
        // equal there.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n * 4), 0) << n;

        std::vector<float> floats(n);
        // The range goes past full scale on both sides so that saturation is compared as well as
        // ordinary rounding.
        for (auto& f : floats) f = std::uniform_real_distribution<float>(-1.6f, 1.6f)(random);
        std::vector<int16_t> x(n), y(n);
        trAudioKernels::f32ToS16Scalar(floats.data(), x.data(), n);
        trAudioKernels::f32ToS16Sse2(floats.data(), y.data(), n);
        EXPECT_EQ(x, y) << n;

        // Rows and columns vary independently, so leftovers occur along either edge and along both
        // at once.
        for (size_t cols = 1; cols <= 9; ++cols) {
            std::vector<float> m(n * cols), t1(n * cols), t2(n * cols);
            for (auto& f : m) f = float(random());
            trAudioKernels::transposeF32Scalar(m.data(), t1.data(), n, cols);
            trAudioKernels::transposeF32Sse2(m.data(), t2.data(), n, cols);
            EXPECT_EQ(t1, t2) << n << " x " << cols;
        }

        // n frames of stereo: the waveform's energies.
        std::vector<int16_t> stereo(2 * n);
        for (auto& s : stereo) s = int16_t(random());
        // -32768 has no positive 16-bit counterpart, so negating it in 16 bits would overflow.
        // Placing it first makes even the single-frame case meet it.
        stereo[0] = -32768;
        std::vector<float> e1(n), e2(n);
        trAudioKernels::stereoEnergyS16Scalar(stereo.data(), e1.data(), n);
        trAudioKernels::stereoEnergyS16Sse2(stereo.data(), e2.data(), n);
        EXPECT_EQ(e1, e2) << n;
    }
}

TEST(AudioChunk, PlanarAndInterleavedRoundTripAtEveryDepth) {
    for (int32_t bits : {8, 16, 32}) {
        TRMediaPlayerAudioChunk c;
        // Five frames and three channels differ on purpose for the check: mixing up the two
        // dimensions would give a different order. Each sample holds its own index, so a value
        // tells where it came from.
        ASSERT_EQ(c.configure(5, 3, 48000, bits, 1, 1, true), kTROk);
        for (size_t i = 0; i < 15; ++i) {
            if (bits == 8) reinterpret_cast<int8_t*>(c.data())[i] = int8_t(i);
            if (bits == 16) reinterpret_cast<int16_t*>(c.data())[i] = int16_t(i);
            if (bits == 32) reinterpret_cast<float*>(c.data())[i] = float(i);
        }
        ASSERT_EQ(c.toPlanar(), kTROk);
        EXPECT_FALSE(c.interleaved);
        // Frame f, channel c was at f * 3 + c; planar puts it at c * 5 + f.
        auto at = [&](size_t i) -> double {
            // The data pointer is fetched on each call, so the lambda stays usable if a layout
            // change moves the samples to another buffer.
            if (bits == 8) return reinterpret_cast<int8_t*>(c.data())[i];
            if (bits == 16) return reinterpret_cast<int16_t*>(c.data())[i];
            return reinterpret_cast<float*>(c.data())[i];
        };
        EXPECT_EQ(at(0), 0);
        // Planar slot 1 is channel 0, frame 1, which came from 1 * 3 + 0 = 3. Slot 5 is channel 1,
        // frame 0, from index 1, and slot 14 is channel 2, frame 4, from 4 * 3 + 2 = 14.
        EXPECT_EQ(at(1), 3) << bits;
        EXPECT_EQ(at(5), 1) << bits;
        EXPECT_EQ(at(14), 14) << bits;
        // The repeated call must leave the samples alone: a second transposition would scramble
        // them, and the identity check after toInterleaved would fail.
        EXPECT_EQ(c.toPlanar(), kTROk) << "already planar";
        ASSERT_EQ(c.toInterleaved(), kTROk);
        for (size_t i = 0; i < 15; ++i) EXPECT_EQ(at(i), double(i)) << bits;
    }
    TRMediaPlayerAudioChunk c24;
    ASSERT_EQ(c24.configure(2, 2, 48000, 24, 1, 4, true), kTROk);
    EXPECT_EQ(c24.toPlanar(), kTRUnsupportedFormat);
}

TEST(AudioChunk, StereoWideningMixingAndGain) {
    TRMediaPlayerAudioChunk mono;
    ASSERT_EQ(mono.configure(2, 1, 48000, 16, 1, 2, true), kTROk);
    fillChunk(mono, std::vector<int16_t>{1, 2});
    EXPECT_EQ(mono.toStereo(8), kTRNotSupported);
    ASSERT_EQ(mono.toStereo(4), kTROk);
    EXPECT_EQ(chunkValues<int16_t>(mono), (std::vector<int16_t>{1, 1, 2, 2}));
    EXPECT_EQ(mono.channelCount, 2);
    EXPECT_EQ(mono.layout, 4);

    TRMediaPlayerAudioChunk a, b;
    ASSERT_EQ(a.configure(2, 2, 48000, 16, 1, 4, true), kTROk);
    ASSERT_EQ(b.configure(2, 2, 48000, 16, 1, 4, true), kTROk);
    fillChunk(a, std::vector<int16_t>{30000, -30000, 100, -5});
    fillChunk(b, std::vector<int16_t>{30000, -30000, 23, 5});
    a.addFrom(&b);
    // 30000 + 30000 is 60000, which saturates at 32767 instead of wrapping to a negative sample.
    EXPECT_EQ(chunkValues<int16_t>(a), (std::vector<int16_t>{32767, -32768, 123, 0}));
    a.applyGain(1.5f);
    // 123 * 1.5 is 184.5 and is expected as 184, while the samples already at the limits stay
    // there.
    EXPECT_EQ(chunkValues<int16_t>(a), (std::vector<int16_t>{32767, -32768, 184, 0}));
    a.scaleSample(0, 1, -0.5f);  // frame 1, channel 0
    EXPECT_EQ(chunkValues<int16_t>(a)[2], -92);
    a.scaleSample(2, 0, 0.0f);  // no such channel: ignored
    a.applyGain(0.0f);
    EXPECT_EQ(chunkValues<int16_t>(a), (std::vector<int16_t>{0, 0, 0, 0}));

    TRMediaPlayerAudioChunk f1, f2;
    ASSERT_EQ(f1.configure(3, 2, 48000, 32, 1, 4, true), kTROk);
    ASSERT_EQ(f2.configure(3, 2, 48000, 32, 1, 4, true), kTROk);
    fillChunk(f1, std::vector<float>{1, 2, 3, 4, 5, 6});
    fillChunk(f2, std::vector<float>{1, 1, 1, 1, 1, 1});
    f1.addFrom(&f2);
    f1.applyGain(0.5f);
    EXPECT_EQ(chunkValues<float>(f1), (std::vector<float>{1, 1.5, 2, 2.5, 3, 3.5}));
    TRMediaPlayerAudioChunk other;
    ASSERT_EQ(other.configure(3, 2, 44100, 32, 1, 4, true), kTROk);
    f1.addFrom(&other);  // another rate: nothing happens
    EXPECT_EQ(chunkValues<float>(f1)[0], 1.0f);
}

TEST(AudioChunk, ToneAndCopy) {
    TRMediaPlayerAudioChunk c;
    // At 48000 Hz, 48 frames hold exactly one period of 1000 Hz. The chunk is configured as planar
    // so that the interleaved flag checked below can only come from generateTone.
    ASSERT_EQ(c.configure(48, 2, 48000, 16, 1, 4, false), kTROk);
    uint32_t next = 0;
    ASSERT_EQ(c.generateTone(1000, 1.0, 0, &next, -1), kTROk);
    EXPECT_EQ(next, 48u);
    EXPECT_TRUE(c.interleaved);
    const std::vector<int16_t> v = chunkValues<int16_t>(c);
    for (size_t f = 0; f < 48; ++f) {
        EXPECT_EQ(v[2 * f], v[2 * f + 1]);
        // The cast drops the fraction toward zero, so a generator that rounds to nearest would
        // fail here.
        EXPECT_EQ(v[2 * f], int16_t(32767 * std::sin(2 * M_PI * 1000 * double(f) / 48000))) << f;
    }
    EXPECT_EQ(v[2 * 24], 0) << "one full period: the middle crosses zero";
    EXPECT_EQ(v[2 * 12], 32767) << "a quarter period peaks";
    ASSERT_EQ(c.generateTone(1000, 0.5, 47990, &next, 1), kTROk);
    // 47990 + 48 is 48038, and taking off the rate of 48000 leaves 38.
    EXPECT_EQ(next, 38u) << "the phase wraps at the rate";
    // At phase 47990 the sine is about -0.97, so a 0 here is a cleared channel and not a zero
    // crossing.
    EXPECT_EQ(chunkValues<int16_t>(c)[0], 0) << "other channels get 0";

    TRMediaPlayerAudioChunk copy;
    ASSERT_EQ(copy.copyFrom(&c), kTROk);
    EXPECT_EQ(chunkValues<int16_t>(copy), chunkValues<int16_t>(c));
    TRMediaPlayerAudioChunk mono;
    ASSERT_EQ(mono.configure(4, 1, 48000, 16, 1, 2, true), kTROk);
    // The unconfigured copy took over the source's samples above; now that it holds stereo, a mono
    // source is refused.
    EXPECT_EQ(copy.copyFrom(&mono), kTRBadArgument);
    EXPECT_EQ(copy.copyFrom(nullptr), kTRBadArgument);
    TRMediaPlayerAudioChunk noRate;
    EXPECT_EQ(noRate.generateTone(1000, 1, 0, &next, -1), kTRNotValid);
}

TEST(AudioChunkSet, LayoutKeys) {
    TRMediaPlayerAudioChunk zero, surround;
    ASSERT_EQ(surround.configure(1, 6, 48000, 16, 1, 32, true), kTROk);
    TRMediaPlayerAudioChunkSet set;
    // The set keeps the address of a chunk on the stack and still holds it when the test ends, so
    // it must not delete its chunks.
    ASSERT_EQ(set.putChunk(&zero), kTROk);
    EXPECT_EQ(set.findChunk(4), &zero) << "layout 0 counts as stereo";
    EXPECT_EQ(set.eraseChunk(&surround), kTREntryMissing);
    ASSERT_EQ(set.putChunk(&surround), kTROk);
    EXPECT_EQ(set.eraseChunk(&surround), kTROk);
    EXPECT_EQ(set.findChunk(32), nullptr);
    EXPECT_EQ(set.putChunk(nullptr), kTRBadArgument);
}

TEST(AudioChunkPool, KeepsTenAndHandsOutTheOldestFirst) {
    TRMediaPlayerAudioChunkManager pool;
    // The pointers start as null because acquireChunk refuses an out that already holds a chunk,
    // as the check on held shows.
    std::vector<TRMediaPlayerAudioChunk*> chunks(11, nullptr);
    for (auto& c : chunks) ASSERT_EQ(pool.acquireChunk(&c), kTROk);
    TRMediaPlayerAudioChunk* held = chunks[0];
    EXPECT_EQ(pool.acquireChunk(&held), kTRBadArgument) << "the out already holds a chunk";
    // Ten others still belong to the pool: the released one goes.
    ASSERT_EQ(pool.releaseChunk(chunks[10]), kTROk);
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(pool.releaseChunk(chunks[10]), kTRBadArgument) << "not the pool's any more";
    // Nine others: it is kept.
    ASSERT_EQ(pool.releaseChunk(chunks[9]), kTROk);
    ASSERT_EQ(pool.releaseChunk(chunks[8]), kTROk);
    EXPECT_EQ(pool.freeCount(), 2u);
    TRMediaPlayerAudioChunk* again = nullptr;
    ASSERT_EQ(pool.acquireChunk(&again), kTROk);
    // chunks[9] was released before chunks[8], so first in, first out returns it first.
    EXPECT_EQ(again, chunks[9]);

    auto* set = new TRMediaPlayerAudioChunkSet();
    // Only chunks[8] is free at this point, so at least one of the two chunks has to be newly
    // made.
    ASSERT_EQ(pool.acquireChunksForLayouts({4, 32768}, set), kTROk);
    EXPECT_EQ(set->chunks.size(), 2u);
    std::vector<TRMediaPlayerAudioChunkSet*> sets{set};
    ASSERT_EQ(pool.releaseChunkSets(&sets), kTROk);
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(pool.releaseChunkSets(&sets), kTRBadArgument);
    TRMediaPlayerAudioChunkSet notEmpty;
    // A set that already holds an entry is refused, so an acquired chunk cannot displace one the
    // set still refers to.
    notEmpty.chunks[4] = again;
    EXPECT_EQ(pool.acquireChunksForLayouts({4}, &notEmpty), kTRBadArgument);
}
