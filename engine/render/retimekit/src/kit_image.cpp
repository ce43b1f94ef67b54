/*
 * Allocates the kit's images and caches and keeps the address of each live one in a mutex-guarded
 * record. Creating adds a handle to the record, finding answers only for addresses it holds, and
 * deleting takes the handle out before freeing the object. An unknown or already deleted handle is
 * therefore compared but not dereferenced. Images must also match the depth they were created
 * with.
 */
#include "kit_image.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "kit_retime.h"

namespace retimekit {
namespace {

// Large enough for 8K frames; the product stays far from size_t limits.
constexpr int32_t kMaxSide = 16384;
// Tighter than the side limit alone: 16384 x 16384 is 2^28 pixels and refused, while 16384 x 8192
// is exactly 2^27 and accepted.
constexpr int64_t kMaxPixels = int64_t(1) << 27;

struct HandleRecord {
    std::mutex mutex;
    std::unordered_set<void*> images;
    std::unordered_set<void*> caches;
};

HandleRecord& handles() {
    static HandleRecord* record = new HandleRecord;  // outlives static destruction at unload
    return *record;
}

}  // namespace

KitImage* createImage(int depth, int32_t width, int32_t height) {
    if (depth != 1 && depth != 2 && depth != 4) return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (int64_t(width) * height > kMaxPixels) return nullptr;
    auto* image = new (std::nothrow) KitImage;
    if (!image) return nullptr;
    try {
        image->pixels.assign(size_t(width) * size_t(height) * 3 * size_t(depth), 0);
    } catch (const std::bad_alloc&) {
        delete image;
        return nullptr;
    }
    image->depth = depth;
    image->width = width;
    image->height = height;
    HandleRecord& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.images.insert(image);
    return image;
}

KitImage* findImage(void* handle, int depth) {
    if (!handle) return nullptr;
    HandleRecord& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Membership comes first, because reading depth from an address outside the record would touch
    // foreign memory.
    if (!h.images.count(handle)) return nullptr;
    auto* image = static_cast<KitImage*>(handle);
    return image->depth == depth ? image : nullptr;
}

bool deleteImage(void* handle, int depth) {
    if (!handle) return false;
    HandleRecord& h = handles();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        auto it = h.images.find(handle);
        // A wrong depth returns before the erase, so the image stays live and usable.
        if (it == h.images.end() || static_cast<KitImage*>(handle)->depth != depth) return false;
        h.images.erase(it);
    }
    delete static_cast<KitImage*>(handle);
    return true;
}

KitCache* createCache() {
    auto* cache = new (std::nothrow) KitCache;
    if (!cache) return nullptr;
    HandleRecord& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.caches.insert(cache);
    return cache;
}

KitCache* findCache(void* handle) {
    if (!handle) return nullptr;
    HandleRecord& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.caches.count(handle) ? static_cast<KitCache*>(handle) : nullptr;
}

bool deleteCache(void* handle) {
    if (!handle) return false;
    HandleRecord& h = handles();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // erase returns how many entries it removed, so a second delete of the same handle stops
        // here.
        if (!h.caches.erase(handle)) return false;
    }
    delete static_cast<KitCache*>(handle);
    return true;
}

}  // namespace retimekit
