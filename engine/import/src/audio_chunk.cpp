/*
 * Keeps a block of audio samples together with the format that describes it, converts, mixes and
 * reorders those samples, and groups such blocks into sets keyed by layout. A chunk must be valid
 * before configure will check a format, size the buffer and fill in the fields. Later operations
 * work out sample width, count and position from those fields, so buffer and fields have to change
 * together. Sample processing treats 8 and 16 bits as signed integers and 32 bits as float. Chunk
 * methods take no lock themselves, while the manager holds its mutex across a whole batch of
 * acquires or releases.
 */
#include "engine/import/audio_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "audio_kernels.h"

namespace {

constexpr int64_t kChunkAlignment = 16;

bool isListedDepth(int32_t bits) {
    return bits == 8 || bits == 10 || bits == 12 || bits == 16 || bits == 24 || bits == 32;
}

// Integer sums, products and tones stop at the sample width: wrapping, as a
// plain integer add or product would, turns a sample past full scale into a
// loud one of the opposite sign (a click in every overfull mix).
template <class T>
T saturate(double v) {
    if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return T(v);  // truncation toward zero
}

template <class T>
void addSaturating(T* to, const T* from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = saturate<T>(double(to[i]) + double(from[i]));
}

// The product is formed in float and then cut toward zero: an 8-bit 100 at gain 1.5 gives 150 and
// is held at 127, while -3 at gain 0.5 gives -1.5 and becomes -1.
template <class T>
void gainSaturating(T* samples, float gain, size_t n) {
    for (size_t i = 0; i < n; ++i) samples[i] = saturate<T>(double(float(samples[i]) * gain));
}

// Transposes a rows x cols matrix. The two buffers must not overlap, since an early write could
// land on an element not yet read. With 3 rows and 2 columns, in[3] is row 1, column 1 and goes to
// out[1 * 3 + 1], which is out[4].
template <class T>
void rearrangeElements(const T* in, T* out, size_t rows, size_t cols) {
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) out[c * rows + r] = in[r * cols + c];
}

}  // namespace

// A positive result is the channel count a layout implies, -1 means the layout fixes none, and 0
// means the value is not listed. configure compares counts only when the result is positive.
int32_t channelCountOfLayout(int32_t layout) {
    switch (layout) {
        case 1: return -1;
        case 2: case 262144: return 1;
        case 4: case 8: case 16: case 524288: return 2;
        case 32: return 6;
        case 64: return 8;
        case 128: return 12;
        case 256: return 24;
        case 512: case 1024: case 2048: return 4;
        case 4096: case 8192: case 16384: return 9;
        case 32768: case 65536: case 131072: return 16;
        default: return 0;
    }
}

// Gives the storage width, not the significant bits: 10 and 12 bits take two bytes and 24 bits
// takes four. An unlisted depth sets the output to 0 and returns an error; a null output pointer
// is accepted when only the status matters.
int32_t bytesPerSample(int32_t bits, uint32_t* bytes) {
    uint32_t b = 0;
    switch (bits) {
        case 8: b = 1; break;
        case 10: case 12: case 16: b = 2; break;
        case 24: case 32: b = 4; break;
        default: break;
    }
    if (bytes) *bytes = b;
    return b ? kTROk : kTRBadArgument;
}

// The checks and the allocation come before any field is assigned, so a refused call leaves the
// old format fields in place. The tag is not touched on any path.
TRStatus TRMediaPlayerAudioChunk::configure(uint32_t frames, int32_t channels, int32_t rate, int32_t bits,
                                           int32_t order, int32_t layoutValue, bool interleavedOrder) {
    if (!valid) return kTRNotValid;
    // A negative count would ask the buffer below for a wrapped size.
    if (!isListedDepth(bits) || channels < 0) return kTRBadArgument;
    // Layouts of a fixed channel count hold exactly that many; "any" and the
    // two further one- and two-channel layouts take any count.
    const int32_t expected = channelCountOfLayout(layoutValue);
    // The upper bound leaves 262144 and 524288 out of the check although they have a listed count.
    // Layout 32 with 2 channels is refused because it needs 6, while layout 262144 with 5 channels
    // passes.
    if (expected > 0 && layoutValue >= 2 && layoutValue <= 131072 && channels != expected) return kTRBadArgument;
    uint32_t bps = 0;
    bytesPerSample(bits, &bps);
    const uint64_t bytes = uint64_t(frames) * uint64_t(channels) * bps;
    // The buffer's size is signed: a larger product would wrap negative.
    if (bytes > uint64_t(INT64_MAX)) return kTRBadArgument;
    // A product of zero skips the allocation, so an empty chunk is a valid result. Otherwise 1024
    // frames of 2 channels at 16 bits ask for 1024 * 2 * 2 = 4096 bytes.
    if (bytes) {
        if (TRStatus s = samples.allocate(int64_t(bytes), kChunkAlignment); s != kTROk) return s;
    }
    frameCount = frames;
    channelCount = channels;
    sampleRate = rate;
    bitsPerSample = bits;
    byteOrder = order;
    layout = layoutValue;
    interleaved = interleavedOrder;
    // Counts samples over all channels, which lets per-sample loops such as those in applyGain and
    // addFrom ignore whether the data is interleaved.
    sampleCount = uint64_t(frames) * uint64_t(channels);
    return kTROk;
}

// Fixes the format at 16 channels of 32-bit planar samples, so 1024 frames need 1024 * 16 * 4 =
// 65536 bytes. The channel count has to agree with the layout constant or configure refuses it.
TRStatus TRMediaPlayerAudioChunk::configureAmbisonicBus(uint32_t frames, int32_t rate) {
    return configure(frames, 16, rate, 32, 1, kTRAudioLayoutAmbisonic3, false);
}

// Computed from the current fields rather than the buffer's capacity, so it follows setFrameCount.
// For 480 stereo frames at 16 bits it gives 2 * 480 * 2 = 1920.
TRStatus TRMediaPlayerAudioChunk::getByteSize(uint64_t* bytes) const {
    if (!valid) return kTRNotValid;
    uint32_t bps = 0;
    if (!bytes || bytesPerSample(bitsPerSample, &bps) != kTROk) return kTRBadArgument;
    *bytes = uint64_t(channelCount < 0 ? 0 : channelCount) * frameCount * bps;
    return kTROk;
}

// Field may be any expression, which is how getSamples hands out data(). Only the output pointer
// is checked, so getSamples can return kTROk with a null sample pointer when the chunk has no
// memory.
#define KZ_CHUNK_GETTER(Name, Type, Field)              \
    TRStatus TRMediaPlayerAudioChunk::Name(Type* out) const { \
        if (!valid) return kTRNotValid;                 \
        if (!out) return kTRBadArgument;                \
        *out = Field;                                   \
        return kTROk;                                   \
    }
KZ_CHUNK_GETTER(getFrameCount, uint32_t, frameCount)
KZ_CHUNK_GETTER(getLayout, int32_t, layout)
KZ_CHUNK_GETTER(getChannelCount, int32_t, channelCount)
KZ_CHUNK_GETTER(getSampleRate, int32_t, sampleRate)
KZ_CHUNK_GETTER(getBitsPerSample, int32_t, bitsPerSample)
KZ_CHUNK_GETTER(getByteOrder, int32_t, byteOrder)
KZ_CHUNK_GETTER(getTag, int32_t, tag)
KZ_CHUNK_GETTER(isInterleaved, bool, interleaved)
KZ_CHUNK_GETTER(getSamples, uint8_t*, data())
#undef KZ_CHUNK_GETTER

TRStatus TRMediaPlayerAudioChunk::setFrameCount(uint32_t frames) {
    if (!valid) return kTRNotValid;
    // The count can be lowered but not raised, because a larger one could claim frames the buffer
    // was not sized for. Going back up takes a new configure.
    if (frames > frameCount) return kTRBadArgument;
    frameCount = frames;
    return kTROk;
}

// One frame is a sample for each channel, padding included: stereo at 24 bits gives 2 * 4 = 8
// bytes.
TRStatus TRMediaPlayerAudioChunk::getBytesPerFrame(uint32_t* bytes) const {
    if (!valid) return kTRNotValid;
    uint32_t bps = 0;
    if (!bytes || bytesPerSample(bitsPerSample, &bps) != kTROk) return kTRBadArgument;
    *bytes = uint32_t(channelCount < 0 ? 0 : channelCount) * bps;
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::setTag(int32_t value) {
    if (!valid) return kTRNotValid;
    tag = value;
    return kTROk;
}

// Handles 16 to 32, 8 to 32 and 32 to 16 bits, and accepts a request for the present depth as a
// no-op. Each sample is converted by itself, so channel order does not matter. The depth field
// changes only at the end, and an error return leaves it as it was.
TRStatus TRMediaPlayerAudioChunk::convert(int32_t target) {
    if (!valid || !data()) return kTRNotValid;
    if (target == bitsPerSample) return kTROk;
    const size_t n = size_t(sampleCount);
    if (bitsPerSample == 16 && target == 32) {
        // Widening doubles the bytes needed, and the allocation may replace the memory, so the
        // input is copied aside first. The nothrow form turns a failed allocation into a status
        // instead of an exception.
        std::unique_ptr<int16_t[]> aside(new (std::nothrow) int16_t[n ? n : 1]);
        if (!aside) return kTROutOfMemory;
        std::memcpy(aside.get(), data(), n * 2);
        if (TRStatus s = samples.allocate(int64_t(n * 4), kChunkAlignment); s != kTROk) return s;
        trAudioKernels::s16ToF32Sse2(aside.get(), reinterpret_cast<float*>(data()), n);
    } else if (bitsPerSample == 8 && target == 32) {
        std::unique_ptr<int8_t[]> aside(new (std::nothrow) int8_t[n ? n : 1]);
        if (!aside) return kTROutOfMemory;
        std::memcpy(aside.get(), data(), n);
        if (TRStatus s = samples.allocate(int64_t(n * 4), kChunkAlignment); s != kTROk) return s;
        float* out = reinterpret_cast<float*>(data());
        // Dividing by 127 maps the largest positive value to exactly 1.0; the lowest, -128,
        // therefore comes out slightly beyond full scale at about -1.008.
        for (size_t i = 0; i < n; ++i) out[i] = float(aside[i]) / 127.0f;
    } else if (bitsPerSample == 32 && target == 16) {
        // In place; the memory keeps its size (a smaller request keeps it).
        trAudioKernels::f32ToS16Sse2(reinterpret_cast<const float*>(data()), reinterpret_cast<int16_t*>(data()), n);
        if (n) samples.allocate(int64_t(n * 2), kChunkAlignment);
    } else {
        return kTRUnsupportedFormat;
    }
    bitsPerSample = target;
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::copyFrom(const TRMediaPlayerAudioChunk* source) {
    if (!valid) return kTRNotValid;
    if (!source || !source->valid) return kTRBadArgument;
    // Copying a chunk onto itself ends here, before configure could touch the memory that is also
    // the source.
    if (source == this) return kTROk;
    if (TRStatus s = configure(source->frameCount, source->channelCount, source->sampleRate, source->bitsPerSample,
                               source->byteOrder, kTRAudioLayoutStereo, true);
        s != kTROk)
        return s;
    // The copy below is as long as this chunk's capacity, so a source with less memory is refused
    // rather than read past its end. The format fields have already been replaced by then.
    if (source->samples.getCapacity() < samples.getCapacity()) return kTRFailed;
    if (data()) std::memcpy(data(), source->data(), size_t(samples.getCapacity()));
    return kTROk;
}

// Writes a sine into one channel, or into all of them when channel is negative. The other channels
// are set to silence, not preserved. Phase is a sample index; passing nextPhase into the next call
// continues the tone.
TRStatus TRMediaPlayerAudioChunk::generateTone(double frequency, double amplitude, uint32_t phase,
                                              uint32_t* nextPhase, int32_t channel) {
    // The rate is used below as a divisor and a modulus, so zero has to be turned away first.
    if (!valid || sampleRate <= 0) return kTRNotValid;
    const double pi = 4.0 * std::atan(1.0);
    const uint32_t rate = uint32_t(sampleRate);
    const int32_t channels = channelCount;
    if ((bitsPerSample == 16 || bitsPerSample == 32) && data() && channels > 0) {
        for (uint32_t i = 0; i < frameCount; ++i) {
            // Wrapping the index at the rate drops whole cycles when the frequency is a whole
            // number of hertz, so no step is heard. The 64-bit sum keeps a large phase from
            // overflowing. At 48000 samples per second and 1000 Hz, index 12 is a quarter cycle,
            // the peak; amplitude 0.5 then stores 16383 in 16 bits.
            const double value = std::sin(2.0 * pi * frequency * double((uint64_t(phase) + i) % rate) / rate);
            for (int32_t c = 0; c < channels; ++c) {
                const bool write = channel < 0 || channel == c;
                const size_t at = size_t(i) * size_t(channels) + size_t(c);
                if (bitsPerSample == 16)
                    reinterpret_cast<int16_t*>(data())[at] = write ? saturate<int16_t>(amplitude * 32767.0 * value) : 0;
                else
                    reinterpret_cast<float*>(data())[at] = write ? float(amplitude * value) : 0.0f;
            }
        }
    }
    interleaved = true;
    // With a rate of 48000, phase 47900 and 480 frames give 48380 % 48000 = 380.
    if (nextPhase) *nextPhase = uint32_t((uint64_t(phase) + frameCount) % rate);
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::clear() {
    if (!valid) return kTRNotValid;
    // Clears the full capacity, including memory beyond the current frames. All-zero bytes mean
    // silence for the integer and the float samples alike.
    if (data()) std::memset(data(), 0, size_t(samples.getCapacity()));
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::detachSamples() {
    // Memory the chunk only borrows is forgotten, not released, by the
    // buffer itself; memory it owns is released rather than leaked.
    samples.freeMemory();
    // A depth of 8 is one bytesPerSample accepts, so a valid chunk still answers getByteSize after
    // this, with 0 bytes rather than an error.
    bitsPerSample = 8;
    frameCount = 0;
    sampleCount = 0;
    channelCount = 0;
    sampleRate = 0;
    byteOrder = 0;
    tag = 0;
    return kTROk;
}

bool TRMediaPlayerAudioChunk::sameSampleFormat(const TRMediaPlayerAudioChunk* o) const {
    return valid && o && o->valid && channelCount == o->channelCount && sampleRate == o->sampleRate &&
           bitsPerSample == o->bitsPerSample && byteOrder == o->byteOrder;
}

// sameSampleFormat comes first because it rejects a null or invalid argument before the remaining
// fields are read through the pointer. addFrom relies on this for its own null handling.
bool TRMediaPlayerAudioChunk::sameFormat(const TRMediaPlayerAudioChunk* o) const {
    return sameSampleFormat(o) && frameCount == o->frameCount && layout == o->layout;
}

// Duplicates a mono channel into left and right; a chunk that already has two channels is left as
// it is. Mono data is the same in planar and interleaved order, so no reordering is needed first.
TRStatus TRMediaPlayerAudioChunk::toStereo(int32_t target) {
    if (!valid) return kTRNotValid;
    if (target != kTRAudioLayoutStereo || channelCount > 2) return kTRNotSupported;
    if (channelCount == 2) return kTROk;
    uint32_t bps = 0;
    if (bytesPerSample(bitsPerSample, &bps) != kTROk || !data()) return kTRNotValid;
    const size_t frames = frameCount;
    // The mono samples are saved because configure may replace the buffer, and spreading them in
    // place would overwrite frames not yet read. The extra byte avoids a zero-length array.
    std::unique_ptr<uint8_t[]> aside(new (std::nothrow) uint8_t[frames * bps + 1]);
    if (!aside) return kTROutOfMemory;
    std::memcpy(aside.get(), data(), frames * bps);
    if (TRStatus s = configure(frameCount, 2, sampleRate, bitsPerSample, byteOrder, kTRAudioLayoutStereo, true);
        s != kTROk)
        return s;
    // At 16 bits, frame 1 is read from byte 2 of the copy and written at bytes 4 and 6, so samples
    // a, b become a, a, b, b.
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(data() + (2 * f) * bps, aside.get() + f * bps, bps);
        std::memcpy(data() + (2 * f + 1) * bps, aside.get() + f * bps, bps);
    }
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::rearrange(bool toInterleavedOrder) {
    if (!valid || !data()) return kTRNotValid;
    if (interleaved == toInterleavedOrder) return kTROk;
    if (bitsPerSample == 0) return kTRNotAllowed;
    // Depths of 10, 12 and 24 bits have a storage width but no transpose here, so they are refused
    // before any memory is touched.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) return kTRUnsupportedFormat;
    const size_t frames = frameCount, channels = size_t(channelCount < 0 ? 0 : channelCount);
    const size_t bytes = frames * channels * size_t(bitsPerSample / 8);
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[bytes + 1]);
    if (!scratch) return kTROutOfMemory;
    // Interleaved is a frames x channels matrix, planar its transpose.
    const size_t rows = toInterleavedOrder ? channels : frames;
    // Rows and columns describe the input, so they swap with the direction. Three stereo frames
    // going planar are 3 rows of 2, and L0 R0 L1 R1 L2 R2 becomes L0 L1 L2 R0 R1 R2.
    const size_t cols = toInterleavedOrder ? frames : channels;
    switch (bitsPerSample) {
        case 8:
            rearrangeElements(reinterpret_cast<const int8_t*>(data()), reinterpret_cast<int8_t*>(scratch.get()), rows,
                              cols);
            break;
        case 16:
            rearrangeElements(reinterpret_cast<const int16_t*>(data()), reinterpret_cast<int16_t*>(scratch.get()),
                              rows, cols);
            break;
        default:
            trAudioKernels::transposeF32Sse2(reinterpret_cast<const float*>(data()),
                                             reinterpret_cast<float*>(scratch.get()), rows, cols);
            break;
    }
    // Copying the result back, instead of swapping buffers, keeps pointers obtained earlier from
    // getSamples usable.
    std::memcpy(data(), scratch.get(), bytes);
    interleaved = toInterleavedOrder;
    return kTROk;
}

TRStatus TRMediaPlayerAudioChunk::toPlanar() { return rearrange(false); }
TRStatus TRMediaPlayerAudioChunk::toInterleaved() { return rearrange(true); }

// Mixes another chunk into this one. There is no status: a format mismatch, missing memory or a
// depth without a case below leaves the samples unchanged.
void TRMediaPlayerAudioChunk::addFrom(const TRMediaPlayerAudioChunk* other) {
    if (!sameFormat(other) || !data() || !other->data()) return;
    const size_t n = size_t(sampleCount);
    switch (bitsPerSample) {
        case 8: addSaturating(reinterpret_cast<int8_t*>(data()), reinterpret_cast<const int8_t*>(other->data()), n); break;
        case 16:
            addSaturating(reinterpret_cast<int16_t*>(data()), reinterpret_cast<const int16_t*>(other->data()), n);
            break;
        case 32: trAudioKernels::addF32(reinterpret_cast<float*>(data()), reinterpret_cast<const float*>(other->data()), n); break;
        default: break;
    }
}

void TRMediaPlayerAudioChunk::applyGain(float gain) {
    if (!valid || !data()) return;
    const size_t n = size_t(sampleCount);
    uint32_t bps = 0;
    if (bytesPerSample(bitsPerSample, &bps) != kTROk) return;
    // Zero gain is handled apart from the switch, so it also silences 10-, 12- and 24-bit data,
    // which the switch passes over. It clears float infinities and NaNs too, which multiplying by
    // zero would turn into or leave as NaN.
    if (gain == 0.0f) {
        std::memset(data(), 0, n * bps);
        return;
    }
    switch (bitsPerSample) {
        case 8: gainSaturating(reinterpret_cast<int8_t*>(data()), gain, n); break;
        case 16: gainSaturating(reinterpret_cast<int16_t*>(data()), gain, n); break;
        case 32: trAudioKernels::scaleF32(reinterpret_cast<float*>(data()), gain, n); break;
        default: break;
    }
}

// Scales one sample of one channel, for gains that vary from frame to frame. Positions out of
// range are ignored without notice.
void TRMediaPlayerAudioChunk::scaleSample(int32_t channel, uint32_t frame, float gain) {
    if (!valid || !data() || channel < 0 || channel >= channelCount || frame >= frameCount) return;
    // In a stereo chunk of 480 frames, channel 1 of frame 10 is element 10 * 2 + 1 = 21 when
    // interleaved and 1 * 480 + 10 = 490 when planar.
    const size_t at = interleaved ? size_t(frame) * size_t(channelCount) + size_t(channel)
                                  : size_t(channel) * frameCount + frame;
    switch (bitsPerSample) {
        case 8: gainSaturating(reinterpret_cast<int8_t*>(data()) + at, gain, 1); break;
        case 16: gainSaturating(reinterpret_cast<int16_t*>(data()) + at, gain, 1); break;
        case 32: reinterpret_cast<float*>(data())[at] *= gain; break;
        default: break;
    }
}

TRMediaPlayerAudioChunk* TRMediaPlayerAudioChunkSet::findChunk(int32_t layout) const {
    const auto it = chunks.find(layout);
    return it == chunks.end() ? nullptr : it->second;
}

TRStatus TRMediaPlayerAudioChunkSet::putChunk(TRMediaPlayerAudioChunk* chunk) {
    if (!chunk) return kTRBadArgument;
    int32_t layout = 0;
    if (TRStatus s = chunk->getLayout(&layout); s != kTROk) return s;
    // Layout 0 is filed under stereo, so such a chunk has to be looked up by the stereo key. A
    // chunk already under the key is displaced, and this method does not release it.
    chunks[layout ? layout : kTRAudioLayoutStereo] = chunk;
    return kTROk;
}

// Finds the entry by the chunk's present layout, using the same key rule as putChunk, so the
// layout must not change while the chunk is in the set. The chunk itself is not released.
TRStatus TRMediaPlayerAudioChunkSet::eraseChunk(TRMediaPlayerAudioChunk* chunk) {
    if (!chunk) return kTRBadArgument;
    int32_t layout = 0;
    if (TRStatus s = chunk->getLayout(&layout); s != kTROk) return s;
    return chunks.erase(layout ? layout : kTRAudioLayoutStereo) ? kTROk : kTREntryMissing;
}

// Fills the set with one chunk per requested layout, or with none at all if an acquire fails.
// Chunks are filed under the requested value; this method does not configure them.
TRStatus TRMediaPlayerAudioChunkManager::acquireChunksForLayouts(const std::set<int32_t>& layouts,
                                                                 TRMediaPlayerAudioChunkSet* set) {
    if (!isInitialised()) return kTRNotValid;
    // The set must start empty because the rollback below releases everything in it, which would
    // otherwise include chunks this call did not acquire.
    if (!set || !set->chunks.empty() || layouts.empty()) return kTRBadArgument;
    gcore::AutoLock hold(mutex());
    for (int32_t layout : layouts) {
        TRMediaPlayerAudioChunk* chunk = nullptr;
        if (TRStatus s = acquireChunk(&chunk, false); s != kTROk) {
            for (auto& placed : set->chunks) release(placed.second, false);
            set->chunks.clear();
            return s;
        }
        set->chunks[layout] = chunk;
    }
    return kTROk;
}

// Takes ownership of the set, which must have been created with new; once past the argument checks
// it is deleted even if a release fails. Pass takeLock as false only when the mutex is already
// held, as releaseChunkSets does.
TRStatus TRMediaPlayerAudioChunkManager::releaseChunkSet(TRMediaPlayerAudioChunkSet* set, bool takeLock) {
    if (!isInitialised()) return kTRNotValid;
    if (!set) return kTRBadArgument;
    gcore::AutoLock hold(takeLock ? &mutex() : nullptr);
    TRStatus result = kTROk;
    // A failure does not stop the loop, so the remaining chunks still get their release. If
    // several fail, the last error is the one returned.
    for (auto& entry : set->chunks)
        if (TRStatus s = release(entry.second, false); s != kTROk) result = s;
    set->chunks.clear();
    delete set;
    return result;
}

// Stops at the first set that reports an error and leaves the later ones in the vector, so the
// caller can call again with what remains.
TRStatus TRMediaPlayerAudioChunkManager::releaseChunkSets(std::vector<TRMediaPlayerAudioChunkSet*>* sets) {
    if (!isInitialised()) return kTRNotValid;
    if (!sets || sets->empty()) return kTRBadArgument;
    gcore::AutoLock hold(mutex());
    size_t done = 0;
    TRStatus result = kTROk;
    for (; done < sets->size(); ++done) {
        result = releaseChunkSet((*sets)[done], false);
        if (result != kTROk) {
            ++done;  // that set was destroyed all the same
            break;
        }
    }
    // Removes the entries already handled, whose pointers no longer refer to live sets. If the
    // second of four fails, done is 2 and the last two stay.
    sets->erase(sets->begin(), sets->begin() + long(done));
    return result;
}
