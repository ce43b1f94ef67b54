/*
 * Keeps images for reuse, so that steady playback need not make new ones. A free image waits in a
 * bucket keyed by its pixel count; acquiring moves it to the in-use set under a new identifier,
 * and releasing moves it back or drops it. The pool owns images in both places. Most entry points
 * take the pool's lock through Hold, while acquireImage and recycleImage take no lock and rely on
 * the caller's. Dropped images wait in a list that the outermost unlock takes and deletes.
 */
#include "engine/render/stage/image_manager.h"

#include <new>
#include <vector>

#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_async_pipeline.h"

// m_initialized reads m_lock, so m_lock has to be declared ahead of it in the class. Without a
// native lock the pool stays uninitialized and its acquire and release calls answer kTRNotValid.
// The seed feeds the choice of a start bucket in acquireImage.
TRMediaPlayerImageManager::TRMediaPlayerImageManager(TRMediaPlayerRendererVisualInterface* renderer, uint32_t seed)
    : m_renderer(renderer), m_random(seed), m_initialized(m_lock.native() != nullptr) {}

// Images are deleted after the pool's lock is let go: deleting a GPU image takes the
// graphics context's lock, which render threads hold while they take the pool's.
void TRMediaPlayerImageManager::deleteImages(std::vector<TRMediaPlayerImageAsyncPipeline*>& images) {
    for (TRMediaPlayerImageAsyncPipeline* image : images) delete image;
    images.clear();
}

// Goes through the pool's own lock() and unlock() rather than m_lock, so that the depth is counted
// and dropped images are deleted on the way out. A copy would unlock twice, hence no copying.
class TRMediaPlayerImageManager::Hold {
public:
    explicit Hold(TRMediaPlayerImageManager* pool) : m_pool(pool) { m_pool->lock(); }
    ~Hold() { m_pool->unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    TRMediaPlayerImageManager* m_pool;
};

void TRMediaPlayerImageManager::lock() {
    m_lock.lock();
    // Counted after the lock is taken, so the lock itself guards the counter.
    ++m_lockDepth;
}

void TRMediaPlayerImageManager::unlock() {
    std::vector<TRMediaPlayerImageAsyncPipeline*> dropped;
    // Only the outermost unlock takes the list: going from depth 2 to 1 leaves it, going from 1 to
    // 0 swaps it out. The swap happens while the lock is still held, the deletion after it is
    // released.
    if (m_lockDepth > 0 && --m_lockDepth == 0) dropped.swap(m_dropped);
    m_lock.unlock();
    deleteImages(dropped);
}

// Call with the pool locked. The image must already be out of the buckets and the in-use set,
// since the outermost unlock deletes it.
void TRMediaPlayerImageManager::drop(TRMediaPlayerImageAsyncPipeline* image) {
    try {
        m_dropped.push_back(image);
    } catch (const std::bad_alloc&) {
        delete image;  // out of memory: deleting here beats a leak
    }
}

// Images still in use are deleted too, so nobody may hold one once the pool goes. m_dropped is
// emptied inside the block, which leaves the closing unlock nothing to delete.
TRMediaPlayerImageManager::~TRMediaPlayerImageManager() {
    std::vector<TRMediaPlayerImageAsyncPipeline*> doomed;
    {
        Hold hold(this);
        for (auto& bucket : freeImages) doomed.insert(doomed.end(), bucket.second.begin(), bucket.second.end());
        freeImages.clear();
        doomed.insert(doomed.end(), imagesInUse.begin(), imagesInUse.end());
        imagesInUse.clear();
        doomed.insert(doomed.end(), m_dropped.begin(), m_dropped.end());
        m_dropped.clear();
    }
    deleteImages(doomed);
}

TRMediaPlayerImageAsyncPipeline* TRMediaPlayerImageManager::createImage() {
    if (m_makeImageForTesting) return m_makeImageForTesting();
    return new (std::nothrow) TRMediaPlayerImageAsyncPipeline();
}

// Adds up the bucket sizes, since emptied buckets stay in the map and the number of buckets says
// nothing about free images. The caller holds the lock.
uint32_t TRMediaPlayerImageManager::freeCountLocked() const {
    size_t n = 0;
    for (const auto& bucket : freeImages) n += bucket.second.size();
    return uint32_t(n);
}

TRStatus TRMediaPlayerImageManager::acquireImage(TRMediaPlayerImageAsyncPipeline** out, uint32_t width,
                                                 uint32_t height) {
    if (!m_initialized) return kTRNotValid;
    // A non-null *out is refused, so that a caller cannot lose an image it still holds by
    // overwriting the pointer.
    if (!out || *out) return kTRBadArgument;
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    // Set nodes move between the buckets and the in-use set, so steady-state
    // playback allocates nothing here.
    std::set<TRMediaPlayerImageAsyncPipeline*>::node_type node;
    // The bucket must not be empty, because its first element is taken. A bucket emptied here
    // stays in freeImages, which is why the searches below test for emptiness.
    auto takeFrom = [&](std::set<TRMediaPlayerImageAsyncPipeline*>& bucket) {
        node = bucket.extract(bucket.begin());
        image = node.value();
    };
    // Pixel counts are taken in 64 bits (here and in recycleImage), so that
    // sizes beyond 2^32 pixels never share a bucket with small ones.
    if (!freeImages.empty()) {
        if (width && height) {
            // Exactly this pixel count: a larger image would hold memory the
            // frame does not need.
            auto found = freeImages.find(uint64_t(width) * height);
            if (found != freeImages.end() && !found->second.empty()) takeFrom(found->second);
        } else {
            // With a width or height of 0 any free image will do. The search starts at a random
            // bucket and wraps round: with 4 buckets and start 2 it looks at 2, 3, 0, 1, so a free
            // image is found wherever it lies.
            const size_t start = m_random() % freeImages.size();
            auto from = std::next(freeImages.begin(), long(start));
            for (auto it = from; it != freeImages.end() && !image; ++it)
                if (!it->second.empty()) takeFrom(it->second);
            for (auto it = freeImages.begin(); it != from && !image; ++it)
                if (!it->second.empty()) takeFrom(it->second);
        }
    }
    if (!image) {
        image = createImage();
        if (!image) return kTROutOfMemory;
    }
    // Reused and new images alike get a fresh identifier, so a key from an earlier use no longer
    // matches. A reused image keeps its old shape: a request for 1920x1080 may return one laid out
    // as 1080x1920.
    image->setIdentifier(TRMediaPlayerUUID());
    try {
        if (node)
            imagesInUse.insert(std::move(node));
        else
            imagesInUse.insert(image);
    } catch (const std::bad_alloc&) {
        drop(image);
        return kTROutOfMemory;
    }
    // A high-water mark: it rises with the in-use set and does not fall when images come back.
    if (imagesInUse.size() > m_peakImagesInUse) m_peakImagesInUse = uint32_t(imagesInUse.size());
    *out = image;
    return kTROk;
}

TRStatus TRMediaPlayerImageManager::acquireImageChecked(TRMediaPlayerImageAsyncPipeline** out, uint32_t width,
                                                        uint32_t height) {
    if (!m_initialized) return kTRNotValid;
    Hold hold(this);
    return acquireImage(out, width, height);
}

TRStatus TRMediaPlayerImageManager::releaseImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!m_initialized) return kTRNotValid;
    Hold hold(this);
    return recycleImage(image);
}

TRStatus TRMediaPlayerImageManager::recycleImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!m_initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    // An image already waiting here must not be pooled twice: the full-pool
    // rule could delete it while its bucket still holds it.
    int32_t width = 0, height = 0;
    // The dimensions are read before recycle() below, as they decide the bucket for the duplicate
    // check and for pooling.
    image->getDimensions(&width, &height);
    auto bucket = freeImages.find(uint64_t(uint32_t(width)) * uint32_t(height));
    if (bucket != freeImages.end() && bucket->second.count(image)) return kTRBadArgument;
    // Taken out of the in-use set before the count below, so the image does not count against
    // itself. An image that was not in the set gives an empty node and can still be pooled.
    auto node = imagesInUse.extract(image);
    const bool tooLarge = limitImageSize && image->exceedsSize(maxPooledWidth, maxPooledHeight);
    // Dropping also answers kTROk: the caller has given the image up whether it is kept or
    // deleted. Only an image with a configured layout and pixel memory is worth keeping.
    if (imagesInUse.size() + freeCountLocked() >= maxPooledImages || tooLarge || !image->isConfigured() ||
        !image->getPixelData()) {
        drop(image);
        return kTROk;
    }
    image->recycle();
    const uint64_t pixels = uint64_t(uint32_t(width)) * uint32_t(height);
    try {
        auto& target = freeImages[pixels];
        if (node)
            target.insert(std::move(node));
        else
            target.insert(image);
    } catch (const std::bad_alloc&) {
        drop(image);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus TRMediaPlayerImageManager::acquireImageSet(const std::set<uint32_t>& keys,
                                                    TRMediaPlayerImageSetAsyncPipeline* set, uint32_t width,
                                                    uint32_t height) {
    if (!m_initialized) return kTRNotValid;
    if (!set || !set->images.empty() || keys.empty()) return kTRBadArgument;
    // One hold spans the whole set, so no other thread can take images between two keys.
    Hold hold(this);
    for (uint32_t key : keys) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        if (TRStatus s = acquireImage(&image, width, height); s != kTROk) {
            // All or nothing: the images already taken go back and the set is left empty. The
            // static_cast holds because this loop put only pipeline images into a set that was
            // empty before.
            for (auto& member : set->images) recycleImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(member.second));
            set->images.clear();
            return s;
        }
        set->images[key] = image;
    }
    return kTROk;
}

TRStatus TRMediaPlayerImageManager::releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!m_initialized) return kTRNotValid;
    if (!set) return kTRBadArgument;
    Hold hold(this);
    for (auto it = set->images.begin(); it != set->images.end();) {
        auto* image = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(it->second);
        // An entry leaves the set only after its image went back. A member of another type casts
        // to null, which recycleImage refuses, so that entry and those after it stay in the set.
        if (TRStatus s = recycleImage(image); s != kTROk) return s;
        it = set->images.erase(it);
    }
    return kTROk;
}

TRStatus TRMediaPlayerImageManager::releaseNodeImages(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo) return kTRBadArgument;
    if (!renderInfo->initialised) return kTRNotValid;
    // The images leave the nodes under the render info's lock alone and come
    // back under the pool's: the synchronous stages take the pool's lock
    // inside the render info's, so the two are never taken the other way.
    std::vector<TRMediaPlayerImage*> images;
    renderInfo->lockNodes();
    for (const auto& node : renderInfo->getNodes()) {
        auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node.get());
        if (!sync) continue;
        // release() empties the slot, so from here the local list is the sole owner of the image.
        for (auto* slot : {&sync->leftEyeImage, &sync->rightEyeImage})
            if (*slot) images.push_back(slot->release());
    }
    renderInfo->unlockNodes();
    std::vector<TRMediaPlayerImage*> others;
    {
        Hold hold(this);
        for (TRMediaPlayerImage* image : images) {
            if (auto* pipeline = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image))
                recycleImage(pipeline);
            else
                others.push_back(image);
        }
    }
    // Images of other types cannot be pooled; they are deleted once the pool's lock is released.
    for (TRMediaPlayerImage* image : others) delete image;
    return kTROk;
}

TRStatus TRMediaPlayerImageManager::purgeFreeImages() {
    if (!m_initialized) return kTRNotValid;
    std::vector<TRMediaPlayerImageAsyncPipeline*> doomed;
    {
        Hold hold(this);
        for (auto& bucket : freeImages) doomed.insert(doomed.end(), bucket.second.begin(), bucket.second.end());
        freeImages.clear();
    }
    deleteImages(doomed);
    return kTROk;
}

uint32_t TRMediaPlayerImageManager::freeImageCount() {
    if (!m_initialized) return 0;
    Hold hold(this);
    return freeCountLocked();
}

uint32_t TRMediaPlayerImageManager::imagesInUseCount() {
    Hold hold(this);
    return uint32_t(imagesInUse.size());
}

uint32_t TRMediaPlayerImageManager::peakImagesInUse() {
    Hold hold(this);
    return m_peakImagesInUse;
}
