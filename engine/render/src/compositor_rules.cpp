/*
 * Puts one node image onto the output image its target's key selects in the frame's set.
 * layNodeImage tries the ways in a fixed order: the image takes the output's place, its rows are
 * copied in, it joins the waiting GPU layers, or the slice workers composite it. The tests for
 * offset, angle, opacity, mask and alpha decide which way applies, and the pass shifts some of
 * them. Whatever the result, the node image is used up: it goes back through returnToPool, becomes
 * a member of the set, or stays in heldLayers.
 */
#include "compositor_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/composite_layers.h"
#include "engine/render/compositor.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

namespace trcompositor {

// One-shot switch: copyRows clears it while reading it, so setting it once fails a single row
// copy, before either image is touched.
std::atomic<bool> g_failRowCopyQueries{false};

namespace {

// The bounds are strict and a NaN fails all three tests, so such a node value never qualifies for
// a shortcut by its number.
bool zeroValue(double v) { return v > -1e-9 && v < 1e-9; }
bool wholeValue(double v) { return zeroValue(v - std::trunc(v)); }
bool oneValue(double v) { return v > 0.999999999 && v < 1.000000001; }

bool heldOnGpu(const TRMediaPlayerImage* image) { return image->getGPUTexture() && !image->isCpuCurrent(); }

// Copies the node image's rows into the destination at its whole y; 5 when
// either image cannot be read.
TRStatus copyRows(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* source,
                  TRMediaPlayerImage* destination) {
    if (g_failRowCopyQueries.exchange(false)) return kTRFailed;
    // Pixels are read from CPU memory below, so an image current only in its texture has to come
    // down first.
    if (heldOnGpu(source) && source->downloadFromGPU() != kTROk) return kTRFailed;
    // The output too: rows copied into stale memory and marked current would
    // drop what was drawn into its texture.
    if (heldOnGpu(destination) && destination->downloadFromGPU() != kTROk) return kTRFailed;
    int32_t rowBytes = 0, sourceRows = 0, destinationRows = 0, depth = 0;
    void* from = nullptr;
    void* to = nullptr;
    // The source's row size serves as the stride of both images; this rests on the
    // hasSameRowLayout test made before the call.
    if (source->getRowBytes(&rowBytes) != kTROk || source->getHeight(&sourceRows) != kTROk ||
        destination->getHeight(&destinationRows) != kTROk || source->getBitDepth(&depth) != kTROk ||
        source->getPixels(&from, nullptr) != kTROk || destination->getPixelsForWriting(&to, nullptr) != kTROk ||
        !from || !to || rowBytes <= 0)
        return kTRFailed;
    if (depth != 8 && depth != 10 && depth != 12 && depth != 13 && depth != 16) return kTRFailed;
    const int64_t y = node->originApplied ? 0 : int64_t(std::trunc(node->originY));
    // A negative y cuts rows off the top of the source, a positive one moves down in the output.
    // With 100 source and 80 output rows, y = -30 copies 70 rows from source row 30 to row 0, and
    // y = 50 copies 30 rows to row 50.
    const int64_t skipped = y < 0 ? -y : 0, start = y > 0 ? y : 0;
    const int64_t rows = std::min(int64_t(sourceRows) - skipped, int64_t(destinationRows) - start);
    // An image wholly above or below the output gives zero or fewer rows: nothing is copied and
    // the lay still succeeds.
    if (rows > 0)
        std::memcpy(static_cast<uint8_t*>(to) + start * rowBytes, static_cast<const uint8_t*>(from) + skipped * rowBytes,
                    size_t(rows * rowBytes));
    return kTROk;
}

}  // namespace

// Ends the caller's ownership either way: an image of another type, a missing pool or a refused
// release leads to deletion.
void returnToPool(TRMediaPlayerImageManager* pool, TRMediaPlayerImage* image) {
    if (!image) return;
    auto* pipeline = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
    if (pipeline && pool && pool->releaseImage(pipeline) == kTROk) return;
    delete image;
}

bool outputSize(uint32_t width, uint32_t height, int32_t divisor, uint32_t* outWidth, uint32_t* outHeight) {
    // Each step above 1 halves both sides, rounding down: 1920x1080 with divisor 3 gives 480x270.
    // Outside 1 to 4 the outputs stay unwritten.
    if (divisor < 1 || divisor > 4) return false;
    *outWidth = width >> (divisor - 1);
    *outHeight = height >> (divisor - 1);
    return true;
}

// The caller must not touch the image afterwards, even on failure; runPasses therefore marks the
// eye as laid whatever the status.
TRStatus layNodeImage(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* image,
                      const TRMediaPlayerImageAttachment* mask, LayPass pass, LayTarget* target) {
    auto member = target->set->images.find(target->key);
    if (member == target->set->images.end() || !member->second) {
        returnToPool(target->pool, image);
        return kTRFailed;
    }
    TRMediaPlayerImage* output = member->second;
    const bool sync = pass == LayPass::SyncLeft || pass == LayPass::SyncRight;
    const bool left = pass == LayPass::SyncLeft || pass == LayPass::AsyncLeft;
    // originApplied makes the offset count as zero whatever originX and originY hold, as noAngle
    // does for the angle.
    const bool atOrigin = (zeroValue(node->originX) || node->originApplied) &&
                          (zeroValue(node->originY) || node->originApplied);
    const bool unturned = zeroValue(node->angle) || node->noAngle;
    const bool opaque = oneValue(node->opacity);
    const bool transparent = zeroValue(node->opacity);
    int32_t outputAlpha = 0;
    output->getAlphaChannels(&outputAlpha);
    const bool alphaCompatible = !node->useImplicitAlpha || outputAlpha == 0;
    const bool noMask = mask == nullptr;

    // Replace: the node image becomes the output.
    const bool replaceOpacity = pass == LayPass::SyncLeft ? (opaque || transparent) : opaque;
    // Only the SyncLeft pass looks at the rotation code; codes 1 to 3 keep it from replacing the
    // output.
    const bool replaceTurn = pass != LayPass::SyncLeft || node->rotationCode < 1 || node->rotationCode > 3;
    if (image->hasSameLayout(output) && atOrigin && unturned && replaceOpacity && replaceTurn && noMask &&
        alphaCompatible) {
        if (transparent) {
            returnToPool(target->pool, image);
            return kTROk;
        }
        auto* replacement = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
        if (!replacement) {
            returnToPool(target->pool, image);
            return kTRFailed;
        }
        // Layers waiting for this eye lie under the replacement: they are
        // covered, not drawn over it.
        if (target->layers && target->heldLayers) {
            // A waiting layer records only a texture, so the image that owns it is found in
            // heldLayers by comparing textures. The count is a reference: zeroing it empties this
            // eye's list and leaves the other eye's alone.
            gil_composite_layer* pending = left ? target->layers->leftLayers : target->layers->rightLayers;
            int32_t& count = left ? target->layers->leftLayerCount : target->layers->rightLayerCount;
            for (int32_t i = 0; i < count; ++i)
                for (auto it = target->heldLayers->begin(); it != target->heldLayers->end(); ++it)
                    if ((*it)->getGPUTexture() == pending[i].image) {
                        returnToPool(target->pool, *it);
                        target->heldLayers->erase(it);
                        break;
                    }
            count = 0;
        }
        returnToPool(target->pool, output);
        // From here the set owns the node image as its member under this key; the former output
        // has already gone back.
        member->second = replacement;
        return kTROk;
    }

    // Row copy: the node image has the output's rows.
    const bool rowOpacity = pass == LayPass::SyncRight ? opaque : (opaque || transparent);
    // In the AsyncLeft pass an image held on the GPU is not downloaded for a row copy but goes on
    // to the slice workers.
    const bool rowAllowed = pass != LayPass::AsyncLeft || !heldOnGpu(image);
    if (image->hasSameRowLayout(output) && (zeroValue(node->originX) || node->originApplied) &&
        (wholeValue(node->originY) || node->originApplied) && unturned && rowOpacity && noMask && alphaCompatible &&
        rowAllowed) {
        if (transparent) {
            returnToPool(target->pool, image);
            return kTROk;
        }
        // A synchronous pass with a GPU falls through to the layer list, even when the rows would
        // fit.
        if (!(sync && target->gpu)) {
            const TRStatus s = copyRows(node, image, output);
            // Lets the caller tell a failed row copy from the other failures, which return a
            // status alone.
            if (s != kTROk) target->rowCopyQueriesFailed = true;
            returnToPool(target->pool, image);
            return s;
        }
    }

    // General.
    if (sync && target->gpu) {
        // A full eye is drawn onto the output it has now before the layer joins.
        TRStatus added;
        if (left) {
            if (target->layers->leftLayerCount == kCompositeLayersPerRender) setLeftOutput(target->layers, output);
            added = addLeftLayer(target->layers, node, image);
        } else {
            if (target->layers->rightLayerCount == kCompositeLayersPerRender) setRightOutput(target->layers, output);
            added = addRightLayer(target->layers, node, image);
        }
        if (added != kTROk) {
            returnToPool(target->pool, image);
            return kTRFailed;
        }
        // The layer still refers to this image's texture, so the image is kept here instead of
        // going back to the pool. This path needs both layers and heldLayers set in the target.
        target->heldLayers->push_back(image);
        return kTROk;
    }
    const double angle = node->noAngle ? 0.0 : node->angle;
    // Without workers the lay fails with kTRNotValid, and the image still goes back.
    const TRStatus s = target->workers ? compositeWithSliceWorkers(*target->workers, node, image, output, mask, angle) : kTRNotValid;
    returnToPool(target->pool, image);
    return s;
}

}  // namespace trcompositor
