#pragma once
// The kit's images and caches, and the record of live handles that lets every
// entry point refuse a pointer it did not hand out.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retimekit {

// depth: bytes per sample (1, 2 or 4: 8-bit, 16-bit, float); samples R G B per pixel, rows top first.
struct KitImage {
    int depth = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    size_t rowBytes() const { return size_t(width) * 3 * size_t(depth); }
    uint8_t* pixel(int32_t x, int32_t y) { return pixels.data() + size_t(y) * rowBytes() + size_t(x) * 3 * depth; }
};

// Null for a non-positive or oversized size, or when memory runs out.
KitImage* createImage(int depth, int32_t width, int32_t height);
// The live image of this depth behind handle, or null.
KitImage* findImage(void* handle, int depth);
// Forgets and frees the image; false when handle is no live image of this depth.
bool deleteImage(void* handle, int depth);

struct KitCache;
KitCache* createCache();
KitCache* findCache(void* handle);
bool deleteCache(void* handle);

}  // namespace retimekit
