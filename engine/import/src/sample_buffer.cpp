/*
 * Sizes the memory behind file and sample buffers, keeps their read positions, and resets and
 * returns pooled buffers. reserve() prepares for a plain copy, reserveForRead() for a read in
 * whole sectors; both go through sizeMemory(). returnSampleBuffer() decides which pool takes a
 * finished buffer.
 */
#include "engine/import/sample_buffer.h"
#include "engine/import/sample_buffer_pipeline.h"

#include "engine/entries/importer_user_data.h"
#include "engine/render/stage/async_manager.h"

// A failed allocation also drops the memory held before, so no old block is left behind. A bad
// argument is reported as such, any other failure as out of memory.
TRStatus TRMediaPlayerFileBuffer::sizeMemory(int64_t size) {
    // The generic buffer keeps own memory that is large and aligned enough,
    // and replaces borrowed or small memory.
    const TRStatus s = allocate(size, kAlignment);
    if (s == kTROk) return kTROk;
    freeMemory();
    return s == kTRBadArgument ? s : kTROutOfMemory;
}

// A size of 0 leaves the memory alone and just sets the positions and counts to 0.
TRStatus TRMediaPlayerFileBuffer::reserve(int64_t size) {
    if (size < 0) return kTRBadArgument;
    if (size > 0) {
        if (TRStatus s = sizeMemory(size); s != kTROk) return s;
    }
    readOffset = secondOffset = 0;
    readRemaining = secondRemaining = sampleSize = size;
    return kTROk;
}

TRStatus TRMediaPlayerFileBuffer::reserveForRead(int64_t length, uint64_t fileOffset, uint32_t sectorSize) {
    if (length < 0) return kTRBadArgument;
    const uint64_t sector = sectorSize ? sectorSize : 512;
    const uint64_t head = fileOffset % sector;
    // Widens the read to whole sectors. Length 1000 at file offset 700 with 512-byte sectors gives
    // head 188 and (1000 + 188 + 511) / 512 = 3 sectors, so 1536 bytes are read and the sample
    // starts at byte 188.
    const uint64_t size = sector * ((uint64_t(length) + head + sector - 1) / sector);
    // The sum above cannot wrap in 64 unsigned bits, but rounding up a very large length can pass
    // the signed limit.
    if (size > uint64_t(INT64_MAX)) return kTRBadArgument;
    if (size) {
        if (TRStatus s = sizeMemory(int64_t(size)); s != kTROk) return s;
    }
    readOffset = int64_t(head);
    readRemaining = int64_t(size);
    secondOffset = 0;
    secondRemaining = sampleSize = length;
    return kTROk;
}

TRMediaPlayerSampleBuffer::TRMediaPlayerSampleBuffer() : key(generateGuidValue()) {}

TRMediaPlayerSampleBuffer::~TRMediaPlayerSampleBuffer() = default;

TRStatus TRMediaPlayerSampleBuffer::getSampleSize(int64_t* size) const {
    if (size) *size = sampleSize;
    return kTROk;
}

TRStatus TRMediaPlayerSampleBuffer::setKey(const TRGuidValue& guid, bool valid) {
    key = guid;
    keyValid = valid;
    return kTROk;
}

// Clears what belongs to one sample; the memory, its size and the key stay.
TRStatus TRMediaPlayerSampleBuffer::resetForNextSample() {
    pixelAspectHorizontal = pixelAspectVertical = 1;
    hasPixelAspect = false;
    userData.reset();
    return kTROk;
}

// Inside a constructor this call runs this class's own version, so the defaults are written down
// once for both new and reused buffers.
TRMediaPlayerSampleBufferAsyncPipeline::TRMediaPlayerSampleBufferAsyncPipeline() { resetForNextSample(); }

TRMediaPlayerSampleBufferAsyncPipeline::~TRMediaPlayerSampleBufferAsyncPipeline() = default;

TRStatus TRMediaPlayerSampleBufferAsyncPipeline::resetForNextSample() {
    TRMediaPlayerSampleBuffer::resetForNextSample();
    viewKeys.clear();
    sourceKeyText.clear();
    decodeResolution = 2;
    pixelFormat = 6;
    bitDepth = 8;
    swapViews = false;
    return kTROk;
}

// Takes ownership whatever happens: some pool accepts the buffer or it is deleted, so the caller
// must not touch it afterwards.
void returnSampleBuffer(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerSampleBufferManager* ownPool,
                        TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    if (!buffer) return;
    TRMediaPlayerSampleBufferManager* rendererPool = renderer ? renderer->getSampleBufferManager() : nullptr;
    if (rendererPool && renderer->isSetUp() && rendererPool->releaseSampleBuffer(buffer) == kTROk) return;
    // A renderer that is not set up cannot take it through its normal path:
    // the pool that handed the buffer out takes it back (a pool refuses
    // buffers it does not know, so nothing is freed twice).
    if (ownPool && ownPool->releaseSampleBuffer(buffer) == kTROk) return;
    if (rendererPool && rendererPool->releaseSampleBuffer(buffer) == kTROk) return;
    delete buffer;
}
