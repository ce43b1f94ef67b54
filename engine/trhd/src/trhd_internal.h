#pragma once
// The codec's inner parts: planes and the 5/3 lifting transform, the level
// chunks, the sample's word stream and metadata tuples, colour conversion.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trhd {

constexpr int kLevels = 3;
constexpr int kMaxViews = 2;
constexpr int kMaxDimension = 8192;
constexpr uint32_t kVersion = 1;

// Header tags (all below 256, none of them 2, 18 or 24).
enum HeaderTag : uint16_t {
    kTagVersion = 1,
    kTagFormat = 3,
    kTagWidth = 4,
    kTagHeight = 5,
    kTagViews = 6,
    kTagQuality = 7,
    kTagLevels = 8,
};
constexpr uint16_t kTagMetadata = 0x4002;
constexpr uint16_t kTagLevelChunk = 0x2000;
constexpr uint16_t kTagEnd = 24;
constexpr uint32_t kMaxMetadataWords = 65535;
constexpr uint32_t kMaxChunkWords = 0xFFFFFF;

// One component at the padded size (a multiple of 8 in both directions).
struct Plane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> data;
    void resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        data.assign(size_t(w) * size_t(h), 0);
    }
    int32_t* row(int32_t y) { return data.data() + size_t(y) * size_t(width); }
    const int32_t* row(int32_t y) const { return data.data() + size_t(y) * size_t(width); }
};

inline int32_t roundUp8(int32_t v) { return (v + 7) & ~7; }

// Three levels in place (Mallat layout: each level's low band top left).
void forwardTransform(Plane& plane);
// Inverts the levels from the coarsest down to stopLevel (1 inverts all; 4
// none): the image at resolution stopLevel is then the top-left
// (width >> (stopLevel - 1)) x (height >> (stopLevel - 1)) region.
void inverseTransform(Plane& plane, int stopLevel);

// The reduced picture of a resolution (2 to 4) from a plane whose levels
// down to that resolution hold their coefficients: top-left, (width >>
// (resolution - 1)) x (height >> ...), centred as area scaling centres it.
void reducePicture(Plane& plane, int32_t resolution);

// The quantiser step of a level's high bands (level 1 finest).
int32_t quantiserStep(int32_t quality, int level);

// Buffers a handle keeps between samples (grown, never cleared: every use
// writes what it reads).
struct Scratch {
    std::unique_ptr<int32_t[]> values;
    size_t valuesCapacity = 0;
    std::unique_ptr<uint8_t[]> raw;
    size_t rawCapacity = 0;
    std::unique_ptr<uint8_t[]> packed;
    size_t packedCapacity = 0;
    int32_t* valueBuffer(size_t n) {
        if (n > valuesCapacity) {
            values.reset(new int32_t[n]);
            valuesCapacity = n;
        }
        return values.get();
    }
    uint8_t* rawBuffer(size_t n) {
        if (n > rawCapacity) {
            raw.reset(new uint8_t[n]);
            rawCapacity = n;
        }
        return raw.get();
    }
    uint8_t* packedBuffer(size_t n) {
        if (n > packedCapacity) {
            packed.reset(new uint8_t[n]);
            packedCapacity = n;
        }
        return packed.get();
    }
};

// The coefficients of one level of every plane (level 3 with the low band),
// quantised and compressed, appended to out: [u32 compressed size][u32 raw
// size][zstd][pad to 4].
bool packLevel(const std::vector<Plane*>& planes, int level, int32_t step, Scratch& scratch,
               std::vector<uint8_t>* out);
// Back into the planes; false for a chunk that does not hold exactly the
// level's coefficients.
bool unpackLevel(const uint8_t* chunk, size_t size, const std::vector<Plane*>& planes, int level, int32_t step,
                 Scratch& scratch);

// The sample's structure, every part checked against the sample's bytes.
struct ParsedSample {
    uint32_t version = 0;
    int32_t format = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t views = 0;
    int32_t quality = 0;
    int32_t levels = 0;
    const uint8_t* metadata = nullptr;
    size_t metadataSize = 0;
    // Level chunks, coarsest first, per view.
    const uint8_t* chunk[kMaxViews][kLevels] = {};
    size_t chunkSize[kMaxViews][kLevels] = {};
};
// 0 or a TRHD error code.
int parseSample(const uint8_t* sample, size_t size, ParsedSample* out);

struct Tuple {
    uint32_t tag = 0;  // first character lowest
    uint32_t type = 0;
    std::vector<uint8_t> value;
};
// The tuples of a metadata chunk or block (the same item form). strict:
// an item past the end is an error; otherwise the walk stops there.
bool parseTuples(const uint8_t* data, size_t size, bool strict, std::vector<Tuple>* out);
void appendTuples(const std::vector<Tuple>& tuples, std::vector<uint8_t>* out);
size_t tupleBytes(const std::vector<Tuple>& tuples);

// Plane sizes of an encoded format at the padded size.
void planeSizes(int32_t format, int32_t paddedWidth, int32_t paddedHeight, int32_t* count, int32_t widths[4],
                int32_t heights[4]);

}  // namespace trhd
