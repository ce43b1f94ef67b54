#pragma once
// What the generating stages (solid colour, titles, telemetry overlays)
// share: the reduction codes, pool images in and out, node image slots and
// the hand-over to the image originator.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/render/pipeline/image_originator.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

namespace trgen {

// Reduction code 1 full size, 2 half, 3 quarter, 4 eighth: the shift of the
// width and height; false for any other code.
inline bool reductionShift(int32_t code, uint32_t* shift) {
    if (code < 1 || code > 4) return false;
    *shift = uint32_t(code - 1);
    return true;
}

inline TRMediaPlayerImageManager* poolOf(TRMediaPlayerRendererVisualInterface* renderer) {
    return renderer && renderer->isSetUp() ? renderer->getImageManager() : nullptr;
}

// A pool image taken under the pool's lock; null when the renderer is not
// set up or the pool has none to give.
inline TRMediaPlayerImageAsyncPipeline* takePoolImage(TRMediaPlayerRendererVisualInterface* renderer, uint32_t width,
                                                      uint32_t height) {
    TRMediaPlayerImageManager* pool = poolOf(renderer);
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    if (pool && pool->acquireImageChecked(&image, width, height) != kTROk) image = nullptr;
    return image;
}

// Returns the image to the pool and forgets it.
inline void giveBack(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageAsyncPipeline*& image) {
    if (image) returnImageToPool(renderer, image);
    image = nullptr;
}

// Empties a synchronous node's eye slot: pool images go back (a pool whose
// renderer is no longer set up still owns them and deletes them itself),
// anything else is deleted.
inline void emptySlot(TRMediaPlayerRendererVisualInterface* renderer, std::unique_ptr<TRMediaPlayerImage>& slot) {
    TRMediaPlayerImage* image = slot.release();
    if (!image) return;
    if (auto* pooled = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image))
        returnImageToPool(renderer, pooled);
    else
        delete image;
}

// A synchronous node's eye slot filled from the pool: 1 without a set-up
// renderer, 6 when the pool has none to give. An image the slot still holds
// from an earlier render goes back first, so that rendering a frame again
// fills it again.
inline TRStatus fillSlotFromPool(TRMediaPlayerRendererVisualInterface* renderer,
                                 std::unique_ptr<TRMediaPlayerImage>& slot, uint32_t width, uint32_t height) {
    TRMediaPlayerImageManager* pool = poolOf(renderer);
    if (!pool) return kTRNotValid;
    emptySlot(renderer, slot);
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    if (TRStatus s = pool->acquireImageChecked(&image, width, height); s != kTROk) return s;
    slot.reset(image);
    return kTROk;
}

// Gives the image the key and hands it to the originator, waking it once;
// an image the originator refuses goes back to the pool. The pointer is
// cleared either way.
inline void handToOriginator(TRMediaPlayerRendererVisualInterface* renderer,
                             TRMediaPlayerRenderPipelineImageOriginator* originator,
                             TRMediaPlayerImageAsyncPipeline*& image) {
    if (!image) return;
    if (originator && originator->submitImage(image) == kTROk) {
        originator->wake(1);
        image = nullptr;
        return;
    }
    giveBack(renderer, image);
}

// Ends a stage thread's pass over one record, made or failed: under
// cancelLock, images whose keys are in cancelledKeys go back and the set is
// emptied (a stage without cancellation passes neither); every image of a
// failed record goes back; the others go to the originator.
template <class Data>
void finishPass(Data* data, bool made, TRMediaPlayerImageAsyncPipeline*& first,
                TRMediaPlayerImageAsyncPipeline*& second, std::set<std::string>* cancelledKeys,
                gcore::Mutex* cancelLock) {
    TRMediaPlayerRendererVisualInterface* renderer = data->renderer;
    if (cancelledKeys) {
        gcore::AutoLock hold(*cancelLock);
        if (!cancelledKeys->empty()) {
            if (first && cancelledKeys->count(first->getKey())) giveBack(renderer, first);
            if (second && cancelledKeys->count(second->getKey())) giveBack(renderer, second);
            cancelledKeys->clear();
        }
    }
    if (!made) {
        giveBack(renderer, first);
        giveBack(renderer, second);
    }
    handToOriginator(renderer, data->originator, first);
    handToOriginator(renderer, data->originator, second);
}

// Runs draw on a cleared image of the layout at full size: target itself
// for reduction code 1, else canvas, which is then reduced into target.
template <class Draw>
TRStatus drawAtFullSize(TRMediaPlayerImage* target, TRMediaPlayerImage* canvas, uint32_t width, uint32_t height,
                        int32_t format, int32_t depth, int32_t code, Draw draw) {
    if (code < 1 || code > 4) return kTRBadArgument;
    TRMediaPlayerImage* drawn = code == 1 ? target : canvas;
    if (!drawn) return kTRNotValid;
    if (TRStatus s = drawn->configureSquarePixels(width, height, uint32_t(format), uint32_t(depth),
                                                  alphaChannelsForFormat(uint32_t(format)));
        s != kTROk)
        return s;
    if (TRStatus s = drawn->clear(); s != kTROk) return s;
    if (TRStatus s = draw(drawn); s != kTROk) return s;
    return code == 1 ? kTROk : target->copyDownscaledFrom(drawn, code);
}

}  // namespace trgen
