#pragma once
// Audio blocks of the render engine: a chunk holds one block of samples with
// its format (depth, channels, rate, byte order, layout, arrangement); a chunk
// set holds the finished chunks of one block, one per layout; the pool
// recycles chunks. 8- and 16-bit samples are signed integers, 32-bit samples
// floats with full scale 1.0; integer results saturate at the sample width.
//
// A chunk has no lock (one thread at a time); the pool's operations are
// serialised by its lock.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "engine/render/stage/object_pool.h"
#include "engine/render/image/generic_buffer.h"
#include "sdk-core/gcore/thread.h"

// Layout values; also used as bit masks of several layouts.
enum TRMediaPlayerAudioLayout : int32_t {
    kTRAudioLayoutAny = 1,
    kTRAudioLayoutMono = 2,
    kTRAudioLayoutStereo = 4,
    kTRAudioLayoutAmbisonic3 = 32768,
};

// Channels of a layout: -1 for 1 (any), 0 for a value that is no layout.
int32_t channelCountOfLayout(int32_t layout);
// Bytes a sample of the depth takes; 2 (and 0 in the out) for another depth.
int32_t bytesPerSample(int32_t bitsPerSample, uint32_t* bytes);

class TRMediaPlayerAudioChunk {
public:
    TRMediaPlayerAudioChunk() = default;
    virtual ~TRMediaPlayerAudioChunk() = default;
    TRMediaPlayerAudioChunk(const TRMediaPlayerAudioChunk&) = delete;
    TRMediaPlayerAudioChunk& operator=(const TRMediaPlayerAudioChunk&) = delete;

    // Sets the format and sizes the samples (contents undefined unless the
    // memory was large enough). 2 for a depth not listed or a channel count
    // that the layout does not have; the format stays as it was on failure.
    virtual TRStatus configure(uint32_t frames, int32_t channels, int32_t sampleRate, int32_t bitsPerSample,
                               int32_t byteOrder, int32_t layout, bool interleaved);
    // A planar float bus of sixteen channels (third-order ambisonics).
    virtual TRStatus configureAmbisonicBus(uint32_t frames, int32_t sampleRate);
    virtual uint8_t* data() const { return static_cast<uint8_t*>(samples.getData()); }
    virtual TRStatus getByteSize(uint64_t* bytes) const;
    virtual TRStatus getFrameCount(uint32_t* frames) const;
    // Only shrinks: 2 above the configured count.
    virtual TRStatus setFrameCount(uint32_t frames);
    virtual TRStatus getLayout(int32_t* value) const;
    virtual TRStatus getChannelCount(int32_t* channels) const;
    virtual TRStatus getSampleRate(int32_t* rate) const;
    // Changes the depth in place: 16<->32 and 8->32. 25 for other pairs (the
    // chunk unchanged), 1 without samples, 6 when memory runs out.
    virtual TRStatus convert(int32_t bitsPerSample);
    virtual TRStatus getBitsPerSample(int32_t* bits) const;
    virtual TRStatus getByteOrder(int32_t* order) const;
    virtual TRStatus getBytesPerFrame(uint32_t* bytes) const;
    virtual TRStatus setTag(int32_t value);
    virtual TRStatus getTag(int32_t* value) const;
    TRStatus getSamples(uint8_t** address) const;
    // Copies a two-channel source as stereo interleaved: 2 for a missing or
    // invalid source or one of another channel count, 5 when the source's
    // memory is smaller than this chunk's.
    virtual TRStatus copyFrom(const TRMediaPlayerAudioChunk* source);
    // A sine tone at frequency Hz starting at phase (in frames); channel -1
    // writes every channel, else only that one (the others 0). nextPhase gets
    // the phase after the last frame. 1 without a rate.
    virtual TRStatus generateTone(double frequency, double amplitude, uint32_t phase, uint32_t* nextPhase,
                                  int32_t channel);
    virtual TRStatus clear();
    // Forgets the sample memory and the format.
    virtual TRStatus detachSamples();
    virtual bool sameFormat(const TRMediaPlayerAudioChunk* other) const;
    virtual bool sameSampleFormat(const TRMediaPlayerAudioChunk* other) const;
    // Mono to stereo layout 4 (each sample in both channels); two channels
    // stay as they are; 21 for other layouts or more channels.
    virtual TRStatus toStereo(int32_t layout);
    virtual TRStatus isInterleaved(bool* value) const;

    // Rearranges frame by frame <-> channel by channel. 1 without samples,
    // 4 for depth 0, 25 for depths other than 8, 16, 32, 6 without memory.
    TRStatus toPlanar();
    TRStatus toInterleaved();
    // Adds other's samples when both have the same format.
    void addFrom(const TRMediaPlayerAudioChunk* other);
    void applyGain(float gain);
    // Multiplies one sample; a channel or frame outside the chunk is ignored.
    void scaleSample(int32_t channel, uint32_t frame, float gain);

    int32_t bitsPerSample = 0;
    bool interleaved = false;
    TRMediaPlayerGenericBuffer samples;
    uint32_t frameCount = 0;
    uint64_t sampleCount = 0;
    int32_t channelCount = 0;
    int32_t sampleRate = 0;
    int32_t byteOrder = 0;
    int32_t layout = 0;
    int32_t tag = 0;
    bool valid = true;

private:
    TRStatus rearrange(bool toInterleavedOrder);
};

// The chunks of one audio block by layout; the set does not own them (the
// pool releases them).
class TRMediaPlayerAudioChunkSet {
public:
    virtual ~TRMediaPlayerAudioChunkSet() = default;
    TRMediaPlayerAudioChunk* findChunk(int32_t layout) const;
    // Stores the chunk under its layout (0 counts as 4), replacing any other.
    TRStatus putChunk(TRMediaPlayerAudioChunk* chunk);
    // 24 when no chunk is stored under the chunk's layout.
    TRStatus eraseChunk(TRMediaPlayerAudioChunk* chunk);

    std::map<int32_t, TRMediaPlayerAudioChunk*> chunks;
    // The layout of the block's main chunk (the one the export writes).
    int32_t primaryKey = 4;
};

// Recycles chunks: keeps at most maxPooled chunks (in use and free together)
// and hands out the oldest free one first; a returned chunk keeps its format
// and samples until its next configure. Owns every chunk it handed out.
class TRMediaPlayerAudioChunkManager
    : public TRMediaPlayerObjectPool<TRMediaPlayerAudioChunk, TRMediaPlayerPoolKeepOnReturn> {
public:
    // takeLock false: the caller holds lock() already.
    TRStatus acquireChunk(TRMediaPlayerAudioChunk** out, bool takeLock = true) { return acquire(out, takeLock); }
    // One chunk per layout of the set, in ascending order; all or none.
    TRStatus acquireChunksForLayouts(const std::set<int32_t>& layouts, TRMediaPlayerAudioChunkSet* set);
    // 2 for a chunk that is not in use here.
    TRStatus releaseChunk(TRMediaPlayerAudioChunk* chunk, bool takeLock = true) { return release(chunk, takeLock); }
    // Releases the chunks and destroys the set (made with new).
    TRStatus releaseChunkSet(TRMediaPlayerAudioChunkSet* set, bool takeLock = true);
    TRStatus releaseChunkSets(std::vector<TRMediaPlayerAudioChunkSet*>* sets);
};
