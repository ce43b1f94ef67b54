/*
 * Makes in-between frames by optical flow: the Kronos kit asks for source frames through
 * callbacks, retimes them into a 16-bit RGB kit image, and the result is converted to 8-bit BGRA
 * pool images placed in the node's eye slots. generate runs the whole call under one lock and does
 * one retimeView pass per eye. During a pass the kit reaches back through fetchSourceFrame and
 * reportSourceRange, which depend on m_node, m_currentView and m_codecData being set beforehand.
 * Source frames imported in the first pass stay in frameCache for the second, and are released
 * when the call ends. The kit image and the kit's caches outlive the call and are reused while
 * size and position stay the same.
 */
#include "engine/render/pixel_generator.h"

#include <cmath>
#include <cstring>

#include "engine/entries/importer_user_data.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/kronos_binding.h"

namespace {

// Keys of the two eyes in a cached frame's image map. m_currentView holds one of them during a
// pass and so tells fetchSourceFrame which eye to deliver.
constexpr uint32_t kFirstView = 8;
constexpr uint32_t kSecondView = 16;

// The generator's own copy of the source's codec data; false when it cannot be made.
bool copyCodecData(const TRMediaPlayerImporterUserData* source, std::unique_ptr<TRMediaPlayerImporterUserDataTRHD>* out) {
    // Cleared first, so a failed copy leaves nothing of an earlier source behind. No source data
    // counts as success with an empty result, which callers can tell from a failure.
    out->reset();
    if (!source) return true;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> copy = TRMediaPlayerImporterUserDataTRHD::create(source->getKindCode());
    if (!copy || copy->assignFrom(source) != kTROk) return false;
    *out = std::move(copy);
    return true;
}

// A kit image holding the pool image's R, G, B samples (16-bit, no alpha), row by row.
void* kitImageFrom(TRMediaPlayerImage* image) {
    int32_t format = 0, depth = 0, alpha = 0, w = 0, h = 0, rowBytes = 0;
    if (image->getFormat(&format) != kTROk || image->getBitDepth(&depth) != kTROk ||
        image->getAlphaChannels(&alpha) != kTROk || image->getDimensions(&w, &h) != kTROk ||
        image->getRowBytes(&rowBytes) != kTROk)
        return nullptr;
    // An alpha channel would not fit the kit's three samples per pixel.
    if (format != 2 || depth != 16 || alpha != 0 || w <= 0 || h <= 0) return nullptr;
    const size_t kitRow = size_t(w) * 3 * sizeof(uint16_t);
    // A shorter row would make the copy below read past it. For a width of 1920, kitRow is 1920 *
    // 3 * 2 = 11520 bytes.
    if (size_t(rowBytes) < kitRow) return nullptr;
    void* pixels = nullptr;
    if (image->getPixels(&pixels, nullptr) != kTROk || !pixels) return nullptr;
    void* kit = kronos::KronosCreateRGB16(w, h);
    if (!kit) return nullptr;
    auto* to = static_cast<uint8_t*>(kronos::KronosPixelAddrRGB16ForKavex(kit, 0, 0));
    if (!to) {
        kronos::KronosDeleteRGB16(kit);
        return nullptr;
    }
    const auto* from = static_cast<const uint8_t*>(pixels);
    // The kit's rows are written without gaps while the source advances by rowBytes, so padding at
    // the end of source rows is skipped.
    for (int32_t y = 0; y < h; ++y) std::memcpy(to + size_t(y) * kitRow, from + size_t(y) * size_t(rowBytes), kitRow);
    return kit;
}

// The cast gives null for a node without eye slots; generate refuses such a node up front and can
// then use the result unchecked.
TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension* eyesOf(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* node) {
    return dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node);
}

}  // namespace

TRMediaPlayerPixelGeneratorOpticalFlowSync::TRMediaPlayerPixelGeneratorOpticalFlowSync(
    TRMediaPlayerPixelGeneratorImporter* manager, TRMediaPlayerRendererVisualInterface* owner,
    TRMediaPlayerImageManager* pool)
    : TRMediaPlayerPixelGeneratorSync(manager, owner, pool) {}

// The kit's caches and image must go back through the kit's own delete calls, and cached source
// frames through the pool, so none of them can be left to member destructors.
TRMediaPlayerPixelGeneratorOpticalFlowSync::~TRMediaPlayerPixelGeneratorOpticalFlowSync() {
    if (m_firstCache) kronos::KronosDeleteCache(m_firstCache);
    if (m_secondCache) kronos::KronosDeleteCache(m_secondCache);
    deleteKitImage();
    clearFrameCache();
}

TRStatus TRMediaPlayerPixelGeneratorOpticalFlowSync::loadKronos(const std::string& applicationFolder) {
    // The binder is the kit loader (all 18 entry points or nothing).
    return kronos::bindKronosLibrary(kronosLibraryPath(applicationFolder)) == 0 ? kTROk : kTRFailed;
}

// "/opt/app" gives "/opt/app/libKronosKavex.so". An empty directory gives an empty path instead of
// one at the file system root.
std::string TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(const std::string& directory) {
    if (directory.empty()) return {};
    // Only "/" separates: a trailing backslash belongs to the folder's name.
    return directory + (directory.back() == '/' ? "" : "/") + "libKronosKavex.so";
}

// A renderer takes precedence over imageManager. One that is not set up is an error and does not
// fall back to imageManager, so images are not drawn from one pool and returned to another.
TRStatus TRMediaPlayerPixelGenerator::pool(TRMediaPlayerImageManager** out) const {
    *out = imageManager;
    if (renderer) {
        if (!renderer->isSetUp()) return kTRNotValid;
        *out = renderer->getImageManager();
    }
    return *out ? kTROk : kTRNotAllowed;
}

TRStatus TRMediaPlayerPixelGenerator::acquireImage(TRMediaPlayerImageAsyncPipeline** out, uint32_t width,
                                                   uint32_t height) {
    TRMediaPlayerImageManager* images = nullptr;
    if (TRStatus s = pool(&images); s != kTROk) return s;
    return images->acquireImageChecked(out, width, height);
}

TRStatus TRMediaPlayerPixelGenerator::releaseImage(TRMediaPlayerImageAsyncPipeline* image) {
    TRMediaPlayerImageManager* images = nullptr;
    if (TRStatus s = pool(&images); s != kTROk) return s;
    return images->releaseImage(image);
}

TRStatus TRMediaPlayerPixelGenerator::releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    TRMediaPlayerImageManager* images = nullptr;
    if (TRStatus s = pool(&images); s != kTROk) return s;
    return images->releaseImageSet(set);
}

// The kit has a separate delete call for each depth, so m_kitImageDepth must match the call that
// created the image. Zeroing the size makes the next generate see a mismatch and create a new
// image.
void TRMediaPlayerPixelGeneratorOpticalFlowSync::deleteKitImage() {
    if (m_kitImage) {
        if (m_kitImageDepth == 8) {
            kronos::KronosDeleteRGB8(m_kitImage);
        } else {
            kronos::KronosDeleteRGB16(m_kitImage);
        }
    }
    m_kitImage = nullptr;
    m_kitImageWidth = m_kitImageHeight = 0;
}

// The cache holds plain pointers to pool images, so each must be released before the map forgets
// it.
void TRMediaPlayerPixelGeneratorOpticalFlowSync::clearFrameCache() {
    for (auto& entry : frameCache)
        for (auto& view : entry.second.images) releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(view.second));
    frameCache.clear();
}

TRStatus TRMediaPlayerPixelGeneratorOpticalFlowSync::generate(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* node,
                                                              uint32_t purpose, uint32_t format, uint32_t bitDepth,
                                                              int32_t scaleKind, bool stereo) {
    // A node without the synchronous-render extension has no eye slots: the
    // output images would be written through null.
    if (!node || !eyesOf(node) || format != 6 || bitDepth != 8) return kTRBadArgument;
    if (node->sourceWidth <= 0 || node->sourceHeight <= 0 || scaleKind < 1 || scaleKind > 4) return kTRBadArgument;
    // Each scale kind above 1 halves the size once more: 1920 x 1080 at kind 3 becomes 480 x 270.
    const uint32_t width = uint32_t(node->sourceWidth) >> (scaleKind - 1);
    const uint32_t height = uint32_t(node->sourceHeight) >> (scaleKind - 1);
    // A node too small for its scale kind has no output: the kit would be
    // asked for an image of no pixels.
    if (width == 0 || height == 0) return kTRBadArgument;
    // This purpose ends after the argument checks: it succeeds without the kit being bound and
    // leaves the node's eye images as they were.
    if (purpose == 2) return kTROk;
    // An unbound kit has no entry points to call.
    if (!kronos::isKronosBound()) return kTRNotSupported;

    // Held to the end of the call, because the node, view, codec data, kit image and caches are
    // members that the kit's callbacks and both passes share.
    gcore::AutoLock hold(m_lock);
    m_node = node;
    m_scaleKind = scaleKind;
    m_stereo = stereo;
    TRMediaPlayerImageAsyncPipeline* made[2] = {nullptr, nullptr};
    TRStatus status = kTROk;
    // The codec data is copied once per call from the source in use; importFrame then makes a
    // further copy for each import.
    if (node->sourceKind == 1) {
        if (!copyCodecData(node->videoSource.codecUserData.get(), &m_codecData)) status = kTROutOfMemory;
    } else if (node->sourceKind == 8) {
        if (!copyCodecData(node->stillImageSource.importerUserData.get(), &m_codecData)) status = kTROutOfMemory;
    } else {
        m_codecData.reset();
        status = kTRFailed;
    }
    // A kit image of the wrong size is dropped here and made anew below; one that fits is used
    // again by later calls.
    if (status == kTROk && (width != m_kitImageWidth || height != m_kitImageHeight)) deleteKitImage();
    if (status == kTROk && !m_kitImage) {
        m_kitImage = kronos::KronosCreateRGB16(int32_t(width), int32_t(height));
        if (m_kitImage) {
            m_kitImageDepth = 16;
            m_kitImageWidth = width;
            m_kitImageHeight = height;
        } else {
            status = kTROutOfMemory;
        }
    }
    // The kit's caches belong to one whole source position: fractions 12.25 and 12.75 both give 12
    // and share them, while 13.0 starts new ones.
    const int64_t position = int64_t(std::trunc(double(node->frameFraction)));
    if (status == kTROk && position != m_cachePosition) {
        for (void** cache : {&m_firstCache, &m_secondCache}) {
            if (*cache) kronos::KronosDeleteCache(*cache);
            *cache = nullptr;
        }
        m_firstCache = kronos::KronosCreateCache();
        if (stereo) m_secondCache = kronos::KronosCreateCache();
        m_cachePosition = position;
        // A cache that could not be made is made again by the next call at
        // this position instead of handing the kit none.
        if (!m_firstCache || (stereo && !m_secondCache)) {
            status = kTROutOfMemory;
            m_cachePosition = -1;
        }
    }
    // A stereo call after mono calls at the same position needs the second
    // cache the mono ones did not make.
    if (status == kTROk && stereo && !m_secondCache) {
        m_secondCache = kronos::KronosCreateCache();
        if (!m_secondCache) status = kTROutOfMemory;
    }
    // The first view must run before the second: its imports fetch both eyes, and the second pass
    // finds its frames only in what they left in frameCache.
    if (status == kTROk) {
        m_currentView = kFirstView;
        status = retimeView(m_firstCache, &made[0], width, height);
    }
    if (status == kTROk && stereo) {
        m_currentView = kSecondView;
        status = retimeView(m_secondCache, &made[1], width, height);
    }

    // The node's previous images go back; it holds the new ones only on success.
    TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension* eyes = eyesOf(node);
    // A pool image must be released from its unique_ptr before it returns to the pool, or reset
    // would delete it as well. An image of another type stays owned by the slot and is deleted by
    // reset.
    for (std::unique_ptr<TRMediaPlayerImage>* eye : {&eyes->leftEyeImage, &eyes->rightEyeImage}) {
        if (auto* image = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eye->get())) {
            eye->release();
            releaseImage(image);
        }
        eye->reset();
    }
    // On success the slots take ownership. On failure they stay empty, and an image already made
    // for one eye goes back too, so a stereo call never yields a single eye.
    if (status == kTROk) {
        eyes->leftEyeImage.reset(made[0]);
        eyes->rightEyeImage.reset(made[1]);
    } else {
        releaseImage(made[0]);
        releaseImage(made[1]);
    }
    // Imported frames serve this call only. Clearing m_node makes both callbacks return early if
    // they are reached outside a call.
    clearFrameCache();
    m_currentView = kFirstView;
    m_node = nullptr;
    return status;
}

// Runs one pass for the eye in m_currentView. Both eyes share m_kitImage, so the result has to be
// converted into the pool image before the next pass overwrites it.
TRStatus TRMediaPlayerPixelGeneratorOpticalFlowSync::retimeView(void* cache, TRMediaPlayerImageAsyncPipeline** out,
                                                                uint32_t width, uint32_t height) {
    const TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator& n = *m_node;
    // Passing this as the context lets the static callbacks find the generator again while the kit
    // runs.
    if (kronos::RaveduRURRetime16(&fetchSourceFrame, &reportSourceRange, this, n.frameFraction, n.retimeScale,
                                  n.retimeStrength, n.retimeShutterTime, n.retimeShutterSamples,
                                  n.retimeAutoShutterTime, cache, m_kitImage) != 0)
        return kTRFailed;
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    // The image is stored in *out before the steps that can still fail, so generate can release it
    // after an error.
    if (acquireImage(&image, width, height) != kTROk || !image) return kTROutOfMemory;
    *out = image;
    void* pixels = nullptr;
    if (image->configureSquarePixels(width, height, 6, 8, 1) != kTROk ||
        image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels)
        return kTROutOfMemory;
    const auto* rgb = static_cast<const uint16_t*>(kronos::KronosPixelAddrRGB16ForKavex(m_kitImage, 0, 0));
    if (!rgb) return kTRFailed;
    return convertRGB16ToBGRA8(static_cast<uint8_t*>(pixels), rgb, width * height);
}

// Gives the kit the source's frame range, starting at 0, with the count taken from the video or
// the still image set. Without a context or node, nothing is written.
void TRMediaPlayerPixelGeneratorOpticalFlowSync::reportSourceRange(void* context, int32_t* first, int32_t* count) {
    auto* self = static_cast<TRMediaPlayerPixelGeneratorOpticalFlowSync*>(context);
    if (!self || !self->m_node || !first || !count) return;
    *first = 0;
    if (self->m_node->sourceKind == 1) *count = int32_t(self->m_node->videoSource.sourceFrameCount);
    if (self->m_node->sourceKind == 8) *count = int32_t(self->m_node->stillImageSource.imageCount);
}

// The working node imports into new pool images rather than into the node's
// own eye images, which stay in the node until the call's end gives them back
// (the pool ends as it would if the imports had taken them over).
TRMediaPlayerImageAsyncPipeline* TRMediaPlayerPixelGeneratorOpticalFlowSync::importFrame(uint32_t frameIndex) {
    const TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator& n = *m_node;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> data;
    // The import takes its data by move, so it gets a copy of its own and m_codecData stays whole
    // for the frames that follow.
    if (m_codecData && !copyCodecData(m_codecData.get(), &data)) return nullptr;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    TRMediaPlayerImageAsyncPipeline* second = nullptr;
    TRStatus s = kTRFailed;
    if (n.sourceKind == 1) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo copy;
        const TRMediaPlayerPlayListRenderInfoVisualNodeVideo& v = n.videoSource;
        copy.fileName = v.fileName;
        copy.sourceFrameIndex = frameIndex;
        copy.codecFourCC = v.codecFourCC;
        copy.sourceFrameCount = v.sourceFrameCount;
        copy.trackIndex = v.trackIndex;
        copy.entryIndex = v.entryIndex;
        copy.fromStillImage = v.fromStillImage;
        copy.importGuid = v.importGuid;
        copy.swapChannels = v.swapChannels;
        copy.nodeGuid = v.nodeGuid;
        copy.sourceWidth = v.sourceWidth;
        copy.sourceHeight = v.sourceHeight;
        // The source is decoded at the scale of the output, so a half-size result is made from
        // half-size frames.
        copy.decodeResolution = m_scaleKind;
        copy.codecUserData = std::move(data);
        s = importerManager->importVideoFrame(&copy, m_scaleKind, m_stereo, &first, &second);
    } else if (n.sourceKind == 8) {
        TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet copy;
        const TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet& still = n.stillImageSource;
        // Each image of the set is a file of its own: with three files, index 2 takes fileList[2],
        // while index 3 is past the end and falls back to fileName.
        copy.fileName = frameIndex < still.fileList.size() ? still.fileList[frameIndex] : still.fileName;
        copy.fileType = still.fileType;
        copy.imageCount = still.imageCount;
        copy.screennailWidth = still.screennailWidth;
        copy.screennailHeight = still.screennailHeight;
        copy.imageSetGuid = still.imageSetGuid;
        copy.fileList = still.fileList;
        copy.nodeGuid = still.nodeGuid;
        copy.sourceWidth = still.sourceWidth;
        copy.sourceHeight = still.sourceHeight;
        copy.decodeResolution = m_scaleKind;
        copy.importerUserData = std::move(data);
        s = importerManager->importStillFrame(&copy, m_scaleKind, m_stereo, &first, &second);
    }
    if (s != kTROk || !first) {
        releaseImage(first);
        releaseImage(second);
        return nullptr;
    }
    // From here the cache owns the images, and the returned pointer is valid only until
    // clearFrameCache. Mono imports may bring no second image, and then no entry is made for that
    // view.
    TRMediaPlayerImageSet& set = frameCache[frameIndex];
    set.images[kFirstView] = first;
    if (second) set.images[kSecondView] = second;
    return first;
}

// Called by the kit for each source frame it needs. A frame already in the cache is used again,
// otherwise it is imported, and the kit receives a new kit image with the samples copied. Null
// tells it that the frame could not be had.
void* TRMediaPlayerPixelGeneratorOpticalFlowSync::fetchSourceFrame(void* context, uint32_t frameIndex) {
    auto* self = static_cast<TRMediaPlayerPixelGeneratorOpticalFlowSync*>(context);
    if (!self || !self->importerManager || !self->m_node) return nullptr;
    if (self->m_node->sourceKind != 1 && self->m_node->sourceKind != 8) return nullptr;
    TRMediaPlayerImage* image = nullptr;
    auto cached = self->frameCache.find(frameIndex);
    auto viewOf = [&](uint32_t view) -> TRMediaPlayerImage* {
        if (cached == self->frameCache.end()) return nullptr;
        auto found = cached->second.images.find(view);
        return found == cached->second.images.end() ? nullptr : found->second;
    };
    if (self->m_currentView == kSecondView) {
        // The second view uses only what the first view's pass imported.
        image = viewOf(kSecondView);
    } else if (TRMediaPlayerImage* first = viewOf(kFirstView)) {
        image = first;
    } else {
        // An entry without a first view is cleared before importing, since importFrame would
        // overwrite its pointers without releasing them. This makes the iterator cached invalid,
        // so it must not be used after this line.
        if (cached != self->frameCache.end()) self->clearFrameCache();
        image = self->importFrame(frameIndex);
    }
    // The pool image stays in the cache; only the converted copy goes to the kit, and the
    // generator keeps no pointer to it.
    return image ? kitImageFrom(image) : nullptr;
}
