#pragma once
// Buffers that carry one compressed video sample from a file reader to a
// decoder. The memory is 512-byte aligned so that sector-aligned unbuffered
// reads can land in it directly; it is kept between samples when large
// enough. Not thread-safe: one owner at a time (the sample-buffer pool
// hands them out).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/image/generic_buffer.h"
#include "engine/render/image/guid.h"

class TRMediaPlayerImporterUserData;

class TRMediaPlayerFileBuffer : public TRMediaPlayerGenericBuffer {
public:
    static constexpr int64_t kAlignment = 512;
    using TRMediaPlayerGenericBuffer::TRMediaPlayerGenericBuffer;

    // Makes the buffer hold size bytes, with the read position at 0. Size 0
    // only clears the counts and keeps the memory. 6 when memory runs out
    // (the buffer is then empty), 2 for a negative size.
    TRStatus reserve(int64_t size);
    // Makes the buffer hold an unbuffered read of length bytes at fileOffset,
    // widened to whole sectors (0 counts as 512): the data then begins
    // readOffset bytes into the memory. 6 or 2 as reserve.
    TRStatus reserveForRead(int64_t length, uint64_t fileOffset, uint32_t sectorSize);

    int64_t readOffset = 0;
    int64_t readRemaining = 0;
    int64_t secondOffset = 0;
    int64_t secondRemaining = 0;
    int64_t sampleSize = 0;

private:
    TRStatus sizeMemory(int64_t size);
};

class TRMediaPlayerSampleBuffer : public TRMediaPlayerFileBuffer {
public:
    TRMediaPlayerSampleBuffer();
    virtual ~TRMediaPlayerSampleBuffer();

    // The sample's first byte: the memory with readOffset added.
    virtual uint8_t* data() const { return static_cast<uint8_t*>(getData()) + readOffset; }
    // The memory itself, without readOffset.
    uint8_t* storage() const { return static_cast<uint8_t*>(getData()); }
    // Virtual from this class on: the generic buffer has no virtual
    // operations, since an image holds one by value.
    virtual void freeMemory() { TRMediaPlayerGenericBuffer::freeMemory(); }
    virtual TRStatus getSampleSize(int64_t* size) const;
    virtual TRStatus setKey(const TRGuidValue& guid, bool valid = true);
    // Ready for the next sample: pixel aspect 1:1 (not set), user data gone.
    virtual TRStatus resetForNextSample();

    std::string text;
    uint32_t pixelAspectHorizontal = 0;
    uint32_t pixelAspectVertical = 0;
    bool hasPixelAspect = false;
    TRGuidValue key;
    bool keyValid = true;
    uint32_t frameNumber = 0;
    std::unique_ptr<TRMediaPlayerImporterUserData> userData;
    int32_t tag = 0;
};
