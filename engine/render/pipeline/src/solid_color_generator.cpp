/*
 * Produces single-colour images by two routes. generateSync paints straight into the eye slots of
 * a render info's nodes on the calling thread, while threadMain takes queued records, paints pool
 * images and passes them on to the originator. Both shrink the size by the reduction code before
 * painting, and for stereo both paint the left eye and copy it to the right.
 */
#include "engine/render/pipeline/solid_color_generator.h"

#include "generator_support.h"

namespace {

using SolidSyncNode = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync;

// Sets the image up at the reduced size in the format and fills it.
TRStatus paintSolid(TRMediaPlayerImage* image, uint32_t width, uint32_t height, int32_t format, int32_t depth,
                    double red, double green, double blue, double alpha) {
    // The pool was asked only for a width and height, so format, depth and alpha channels are
    // settled here before the fill.
    if (TRStatus s = image->configureSquarePixels(width, height, uint32_t(format), uint32_t(depth),
                                                  alphaChannelsForFormat(uint32_t(format)));
        s != kTROk)
        return s;
    return image->fill(red, green, blue, alpha);
}

}  // namespace

TRStatus TRMediaPlayerSolidColorGeneratorManager::start() {
    if (!initialised) return kTRNotValid;
    return startGenerator(&TRMediaPlayerSolidColorGeneratorManager::threadMain);
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::stop() {
    if (!initialised) return kTRNotValid;
    return TRMediaPlayerGeneratorStage::stop();
}

TRStatus TRMediaPlayerSolidColorGeneratorManager::generateSync(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!initialised) return kTRNotValid;
    // No info means nothing to paint, which counts as success.
    if (!info) return kTROk;
    if (!info->initialised) return kTRNotValid;
    TRStatus status = kTROk;
    info->lockNodes();
    for (const auto& owned : info->getNodes()) {
        auto* node = dynamic_cast<SolidSyncNode*>(owned.get());
        if (!node) continue;
        uint32_t shift = 0;
        // With a code outside 1 to 4 the node is passed over and its slots stay as they are.
        if (!trgen::reductionShift(info->decodeResolution, &shift)) continue;
        // Code 3 gives shift 2, so 1920 x 1080 becomes 480 x 270; odd sizes round down, 135 >> 1
        // being 67.
        const uint32_t width = info->width >> shift, height = info->height >> shift;
        status = trgen::fillSlotFromPool(renderer, node->leftEyeImage, width, height);
        if (status == kTROk)
            status = paintSolid(node->leftEyeImage.get(), width, height, info->generatedPixelFormat, info->bitDepth,
                                node->red, node->green, node->blue, node->alpha);
        if (status == kTROk && info->stereo) {
            status = trgen::fillSlotFromPool(renderer, node->rightEyeImage, width, height);
            if (status == kTROk) status = node->rightEyeImage->copyPixelsFrom(node->leftEyeImage.get());
        }
        // Both eyes are emptied together, so a failure on the right does not leave a lone left
        // image; emptying a slot that holds nothing does no harm.
        if (status != kTROk) {
            trgen::emptySlot(renderer, node->leftEyeImage);
            trgen::emptySlot(renderer, node->rightEyeImage);
        }
    }
    info->unlockNodes();
    return status;
}

uint32_t TRMediaPlayerSolidColorGeneratorManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerSolidColorGeneratorManagerMainThreadData*>(argument);
    if (!data || !data->valid) return kTRFailed;
    TRMediaPlayerRendererVisualInterface* renderer = data->renderer;
    Record work;
    while (data->waitForWork()) {
        // A wake that finds no record just goes back to waiting.
        if (data->queue.takeFirst(&work) != kTROk) continue;
        uint32_t shift = 0;
        if (!trgen::reductionShift(work.decodeResolution, &shift)) continue;
        const uint32_t width = work.width >> shift, height = work.height >> shift;

        TRMediaPlayerImageAsyncPipeline* left = trgen::takePoolImage(renderer, width, height);
        TRMediaPlayerImageAsyncPipeline* right = nullptr;
        // Without a pool image the record is dropped, and nothing reaches the originator.
        if (!left) continue;
        left->setIdentifier(work.leftEyeGuid);
        bool made = paintSolid(left, width, height, work.pixelFormat, work.bitDepth, work.red, work.green, work.blue,
                               work.alpha) == kTROk;
        if (made && work.stereo) {
            right = trgen::takePoolImage(renderer, width, height);
            // A missing right image also clears made, so finishPass returns the left one too and
            // no half pair goes on.
            made = right && right->setIdentifier(work.rightEyeGuid) == kTROk && right->copyPixelsFrom(left) == kTROk;
        }
        // The cancelled keys are looked at only now, after painting, so a cancellation that
        // arrives during the painting still takes effect.
        trgen::finishPass(data, made, left, right, &data->cancelledKeys, &data->cancelLock);
    }
    return 0;
}
