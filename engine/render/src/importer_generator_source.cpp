/*
 * Imports single source frames through the importer manager and hands them on as pooled 16-bit RGB
 * images, one per eye. Both import methods take the same path: the caller's node is copied into a
 * synchronous node on the stack, the manager fills that node's eye slots, and takeEyes checks the
 * images, shrinks those that came back too large and passes them to the caller. The importer's
 * user data is moved from the stack node to the caller's node whatever the result. On failure the
 * images are given back and both out pointers stay null.
 */
#include "engine/render/importer_generator_source.h"

#include <cstring>
#include <vector>

#include "engine/import/importer_manager.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

namespace {

constexpr uint32_t kSourceFormatRGB = 2;
constexpr uint32_t kSourceDepth = 16;
constexpr uint32_t kSourceAuxiliary = 3;

// Averages blocks of 2^shift x 2^shift pixels of a format 2, depth 16 image
// in place (its memory is reused for the smaller layout).
TRStatus reduceRGB16(TRMediaPlayerImage* image, int32_t shift) {
    int32_t format = 0, depth = 0, alpha = 0, w = 0, h = 0, rowBytes = 0;
    if (image->getFormat(&format) != kTROk || image->getBitDepth(&depth) != kTROk ||
        image->getAlphaChannels(&alpha) != kTROk || image->getDimensions(&w, &h) != kTROk ||
        image->getRowBytes(&rowBytes) != kTROk)
        return kTRNotValid;
    // The loops below step over three 16-bit samples per pixel, so any other layout would be read
    // at wrong offsets.
    if (format != int32_t(kSourceFormatRGB) || depth != int32_t(kSourceDepth) || alpha != 0) return kTRBadArgument;
    const int32_t factor = 1 << shift;
    // The division drops what does not fill a block: 1921 x 1081 at factor 2 becomes 960 x 540,
    // and the last column and row are not read.
    const int32_t rw = w / factor, rh = h / factor;
    if (rw <= 0 || rh <= 0) return kTRBadArgument;
    void* pixels = nullptr;
    if (image->getPixels(&pixels, nullptr) != kTROk || !pixels) return kTRNotValid;
    // The averages are collected apart from the image because configureSquarePixels changes its
    // layout; the old pixel pointer is not used after that call.
    std::vector<uint16_t> reduced(size_t(rw) * size_t(rh) * 3);
    const auto* base = static_cast<const uint8_t*>(pixels);
    const uint32_t count = uint32_t(factor) * uint32_t(factor);
    for (int32_t y = 0; y < rh; ++y) {
        for (int32_t x = 0; x < rw; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < factor; ++dy) {
                const auto* row = reinterpret_cast<const uint16_t*>(base + size_t(y * factor + dy) * size_t(rowBytes));
                for (int32_t dx = 0; dx < factor; ++dx)
                    for (int c = 0; c < 3; ++c) sum[c] += row[size_t(x * factor + dx) * 3 + size_t(c)];
            }
            uint16_t* to = &reduced[(size_t(y) * size_t(rw) + size_t(x)) * 3];
            // Half the count is added to round to nearest: samples 1, 2, 2, 2 sum to 7, and (7 +
            // 2) / 4 gives 2 where plain division gives 1. The sum cannot overflow for shifts up
            // to 3, as 64 samples of 65535 make 4194240.
            for (int c = 0; c < 3; ++c) to[c] = uint16_t((sum[c] + count / 2) / count);
        }
    }
    if (TRStatus s = image->configureSquarePixels(uint32_t(rw), uint32_t(rh), kSourceFormatRGB, kSourceDepth, 0);
        s != kTROk)
        return s;
    // The row length belongs to the new layout and may include padding, so it is asked for again
    // and the rows are copied one by one.
    int32_t newRowBytes = 0;
    void* out = nullptr;
    if (image->getRowBytes(&newRowBytes) != kTROk || image->getPixelsForWriting(&out, nullptr) != kTROk || !out)
        return kTRNotValid;
    const size_t rowLength = size_t(rw) * 3 * sizeof(uint16_t);
    for (int32_t y = 0; y < rh; ++y)
        std::memcpy(static_cast<uint8_t*>(out) + size_t(y) * size_t(newRowBytes), &reduced[size_t(y) * size_t(rw) * 3],
                    rowLength);
    return kTROk;
}

}  // namespace

TRMediaPlayerImporterManagerGeneratorSource::TRMediaPlayerImporterManagerGeneratorSource(
    TRMediaPlayerImporterManager* manager)
    : m_manager(manager) {}

TRMediaPlayerImageManager* TRMediaPlayerImporterManagerGeneratorSource::pool() const {
    // A renderer decides the pool whenever there is one. m_manager is not checked here, so callers
    // must have done that.
    if (m_manager->renderer) return m_manager->renderer->getImageManager();
    return m_manager->imageManager;
}

// Ends ownership of the image: one of the pool's type returns to the pool, and any other, or one
// without a pool to go to, is deleted.
void TRMediaPlayerImporterManagerGeneratorSource::giveBack(TRMediaPlayerImage* image) const {
    auto* pooled = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image);
    TRMediaPlayerImageManager* images = pool();
    if (pooled && images) {
        images->releaseImage(pooled);
    } else {
        delete image;
    }
}

TRStatus TRMediaPlayerImporterManagerGeneratorSource::takeEyes(
    TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension* eyes, int32_t sourceWidth, int32_t decodeClass,
    bool stereo, TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second) {
    // The slots are emptied first, so the stack node's destructor no longer owns the images. From
    // here on each path must pass them to the caller or give them back.
    TRMediaPlayerImage* left = eyes->leftEyeImage.release();
    TRMediaPlayerImage* right = eyes->rightEyeImage.release();
    if (!stereo && right) {
        giveBack(right);
        right = nullptr;
    }
    auto* pooledLeft = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(left);
    auto* pooledRight = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(right);
    // The left image is required, but a missing right one is accepted even for stereo, so *second
    // can be null on success.
    TRStatus status = pooledLeft && (!right || pooledRight) ? kTROk : kTRNotValid;
    // An importer that decodes only at full size leaves the reduction to us.
    for (TRMediaPlayerImage* image : {left, right}) {
        int32_t w = 0, h = 0;
        if (status != kTROk || !image || image->getDimensions(&w, &h) != kTROk) continue;
        // With sourceWidth 1920 and decodeClass 3, wanted is 480: an image 1920 wide gets shift 2,
        // while one already 480 wide gets shift 0 and is left alone. Without a source width,
        // wanted equals w and nothing is reduced.
        const int32_t wanted = sourceWidth > 0 ? sourceWidth >> (decodeClass - 1) : w;
        int32_t shift = 0;
        while (shift < decodeClass - 1 && (w >> shift) > wanted) ++shift;
        if (shift > 0) status = reduceRGB16(image, shift);
    }
    if (status != kTROk) {
        if (left) giveBack(left);
        if (right) giveBack(right);
        return status;
    }
    *first = pooledLeft;
    *second = pooledRight;
    return kTROk;
}

TRStatus TRMediaPlayerImporterManagerGeneratorSource::importVideoFrame(
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t decodeClass, bool stereo,
    TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second) {
    if (!first || !second) return kTRBadArgument;
    *first = *second = nullptr;
    // The range keeps the shift in takeEyes between 0 and 3.
    if (!m_manager || !node || decodeClass < 1 || decodeClass > 4) return kTRBadArgument;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync sync;
    const uint8_t fromStill = node->fromStillImage;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::assignVideoValues(&sync, node);
    sync.fromStillImage = fromStill;
    const TRStatus s =
        m_manager->importNode(&sync, kSourceFormatRGB, kSourceAuxiliary, kSourceDepth, uint32_t(decodeClass), stereo);
    // Moved back before the status check, so that a failed import does not cost the node its codec
    // data.
    node->codecUserData = std::move(sync.codecUserData);
    if (s != kTROk) {
        for (auto* eye : {&sync.leftEyeImage, &sync.rightEyeImage})
            if (*eye) giveBack(eye->release());
        return s;
    }
    return takeEyes(&sync, node->sourceWidth, decodeClass, stereo, first, second);
}

// Works as importVideoFrame does, with the still image node and importer call, and no
// fromStillImage flag to carry over.
TRStatus TRMediaPlayerImporterManagerGeneratorSource::importStillFrame(
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node, int32_t decodeClass, bool stereo,
    TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second) {
    if (!first || !second) return kTRBadArgument;
    *first = *second = nullptr;
    if (!m_manager || !node || decodeClass < 1 || decodeClass > 4) return kTRBadArgument;
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync sync;
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::assignStillImageSetValues(&sync, node);
    const TRStatus s =
        m_manager->importStillNode(&sync, kSourceFormatRGB, kSourceAuxiliary, kSourceDepth, uint32_t(decodeClass),
                                   stereo);
    node->importerUserData = std::move(sync.importerUserData);
    if (s != kTROk) {
        for (auto* eye : {&sync.leftEyeImage, &sync.rightEyeImage})
            if (*eye) giveBack(eye->release());
        return s;
    }
    return takeEyes(&sync, node->sourceWidth, decodeClass, stereo, first, second);
}
