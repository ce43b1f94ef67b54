#pragma once
// The image pool of a visual renderer: recycles pipeline images so playback
// does not allocate pixel memory per frame. Free images wait in buckets by
// exact pixel count (width x height); images handed out are tracked until
// they come back. At most maxPooledImages images (in use and free together)
// are kept for reuse; beyond that, returned images are deleted.
//
// Thread-safe through lock(): acquireImage and recycleImage expect the
// caller to hold it, the other operations take it themselves. The pool is
// the innermost lock but for a render info's. Images the pool drops are
// deleted only once its lock is let go (the outermost unlock()): deleting a
// GPU image takes the graphics context's lock, which render threads hold
// while they take images from the pool. Status codes: 1 not
// initialised (or a render info not valid), 2 missing or unusable argument,
// 5 a bucket cannot be made, 6 out of memory.
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerImageAsyncPipeline;
class TRMediaPlayerImageSetAsyncPipeline;
class TRMediaPlayerPlayListRenderInfoVisual;
class TRMediaPlayerRendererVisualInterface;

class TRMediaPlayerImageManager {
public:
    // seed: the start-bucket choice of size-less acquisitions. The pool draws
    // it from a generator of its own rather than the C library's rand(),
    // whose state the whole process shares; a given seed repeats the choice.
    explicit TRMediaPlayerImageManager(TRMediaPlayerRendererVisualInterface* renderer, uint32_t seed = 5489u);
    // Deletes the free images and the images still in use.
    ~TRMediaPlayerImageManager();
    TRMediaPlayerImageManager(const TRMediaPlayerImageManager&) = delete;
    TRMediaPlayerImageManager& operator=(const TRMediaPlayerImageManager&) = delete;

    bool isInitialised() const { return m_initialized; }
    void lock();
    // Lets the lock go; the outermost unlock deletes the images dropped
    // meanwhile.
    void unlock();

    // Caller holds lock(). *out must be null. A free image of exactly
    // width x height pixels (any shape) or, with a width or height of 0, any
    // free image; else a new one. It gets a fresh identifier; its geometry is
    // the caller's to set.
    TRStatus acquireImage(TRMediaPlayerImageAsyncPipeline** out, uint32_t width, uint32_t height);
    // acquireImage under the pool's lock.
    TRStatus acquireImageChecked(TRMediaPlayerImageAsyncPipeline** out, uint32_t width, uint32_t height);
    // Takes the lock and recycles the image.
    TRStatus releaseImage(TRMediaPlayerImageAsyncPipeline* image);
    // Caller holds lock(). Pools the image (recycled) or drops it (deleted at
    // the unlock) when the pool is full, the image holds more than the size
    // limit allows, or it has no usable geometry.
    TRStatus recycleImage(TRMediaPlayerImageAsyncPipeline* image);
    // One image per key into the set's empty map; on a failure the images
    // already taken go back and the map stays empty.
    TRStatus acquireImageSet(const std::set<uint32_t>& keys, TRMediaPlayerImageSetAsyncPipeline* set,
                             uint32_t width, uint32_t height);
    // Returns every member image in key order and empties the map; a failure
    // stops there and leaves the members not yet returned in the map (those
    // returned already leave it, so that no caller returns them twice).
    TRStatus releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set);
    // Returns the eye images the synchronous-render nodes hold and clears
    // them in the nodes (images that are not pipeline images are deleted).
    TRStatus releaseNodeImages(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);
    // Deletes every free image.
    TRStatus purgeFreeImages();

    uint32_t freeImageCount();
    uint32_t imagesInUseCount();
    uint32_t peakImagesInUse();

    uint32_t maxPooledImages = 10;
    bool limitImageSize = false;
    uint32_t maxPooledWidth = 1920;
    uint32_t maxPooledHeight = 1080;

    // Tests only: while set, the pool's new images come from maker (null
    // standing for memory that ran out). Set before the pool is used.
    void setImageMakerForTesting(std::function<TRMediaPlayerImageAsyncPipeline*()> maker) {
        m_makeImageForTesting = std::move(maker);
    }

private:
    // A new image; null when memory runs out.
    TRMediaPlayerImageAsyncPipeline* createImage();
    std::function<TRMediaPlayerImageAsyncPipeline*()> m_makeImageForTesting;
    class Hold;
    uint32_t freeCountLocked() const;
    void drop(TRMediaPlayerImageAsyncPipeline* image);
    static void deleteImages(std::vector<TRMediaPlayerImageAsyncPipeline*>& images);

    TRMediaPlayerRendererVisualInterface* m_renderer;
    std::map<uint64_t, std::set<TRMediaPlayerImageAsyncPipeline*>> freeImages;
    std::set<TRMediaPlayerImageAsyncPipeline*> imagesInUse;
    uint32_t m_peakImagesInUse = 0;
    std::mt19937 m_random;
    gcore::Mutex m_lock;
    uint32_t m_lockDepth = 0;                               // guarded by m_lock
    std::vector<TRMediaPlayerImageAsyncPipeline*> m_dropped;  // guarded by m_lock
    bool m_initialized;
};
