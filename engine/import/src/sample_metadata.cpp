// Kept apart, with no dependency but the status header, so the fuzz target
// can build it on its own.
#include <cstring>

#include "engine/import/engine_utilities.h"

namespace {

constexpr uint32_t kFillerWord = 0x0C0C0C0C;  // what a missing word reads as: an unknown tag that ends the walk

uint32_t loadBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t loadLittle32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The tuples of a metadata chunk: 4-byte key, little-endian type/size word,
// value padded to 4 bytes. Every header and value must lie within both the
// chunk and the sample.
const uint8_t* findTuple(const uint8_t* chunk, uint64_t chunkBytes, uint64_t available, const char key[4],
                         uint32_t* size, uint32_t* type) {
    const uint64_t limit = chunkBytes < available ? chunkBytes : available;
    uint64_t walked = 0;
    while (walked < chunkBytes) {
        if (limit - walked < 8) return nullptr;
        const uint8_t* tuple = chunk + walked;
        const uint32_t typeAndSize = loadLittle32(tuple + 4);
        const uint64_t valueBytes = typeAndSize & 0xFFFFFF;
        const uint64_t padded = (valueBytes + 3) & ~uint64_t(3);
        if (padded > available - walked - 8) return nullptr;
        if (std::memcmp(tuple, key, 4) == 0) {
            if (size) *size = uint32_t(valueBytes);
            if (type) *type = typeAndSize >> 24;
            return tuple + 8;
        }
        walked += 8 + padded;
    }
    return nullptr;
}

}  // namespace

const uint8_t* findSampleMetadataTuple(const uint8_t* sample, uint64_t byteCount, const char key[4], uint32_t* size,
                                       uint32_t* type) {
    if (!sample || !key) return nullptr;
    const uint8_t* position = sample;
    uint64_t remaining = byteCount;
    while (remaining > 0) {
        uint32_t word = kFillerWord;
        if (remaining >= 4) {
            word = loadBig32(position);
            position += 4;
            remaining -= 4;
        }
        int32_t tag = int16_t(word >> 16);
        if (tag < 0) tag = -tag;
        const uint32_t value = word & 0xFFFF;
        uint64_t chunkWords = 0;
        if (tag & 0x2000)
            chunkWords = (uint64_t(tag & 0xFF) << 16) + value;
        else if (tag & 0x4000 || tag == 2)
            chunkWords = value;
        if (tag != 2 && tag > 255 && !(tag & 0x6000)) return nullptr;
        const uint64_t chunkBytes = chunkWords * 4;
        if (tag == 0x4002 || tag == 0x6000) {
            if (const uint8_t* found = findTuple(position, chunkBytes, remaining, key, size, type)) return found;
        }
        if (tag == 18 || tag == 24) return nullptr;
        if (tag >= 0x2100 && tag <= 0x22FF) continue;
        if (chunkBytes > remaining) return nullptr;
        position += chunkBytes;
        remaining -= chunkBytes;
    }
    return nullptr;
}
