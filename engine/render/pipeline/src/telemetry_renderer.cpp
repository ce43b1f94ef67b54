/*
 * Draws the gauges of telemetry entries, either into the eye slots of a render info's nodes on the
 * calling thread or from queued records on the stage's thread. Drawing is done at full size and
 * then reduced by the divisor. In render mode 2 a full-size copy is kept and reused for slightly
 * later times: renderTelemetryNodes keeps one per entry revision in overlayCache, while threadMain
 * keeps only its latest in a local. overlayCacheLock guards the cache and scratchLock the shared
 * canvas.
 */
#include "engine/render/pipeline/telemetry_renderer.h"

#include <set>

#include "engine/entries/telemetry_entry.h"
#include "generator_support.h"

namespace {

using TelemetrySyncNode = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync;

// Strictly after the kept drawing's time and before the window closes.
bool insideReuseWindow(uint32_t kept, uint32_t time, uint32_t window) {
    // With a drawing kept at 1000 and a window of 100, times 1001 to 1099 reuse it, while 1000 and
    // 1100 draw again. The sum is 64 bits wide so that a kept time near the top of the range does
    // not wrap. A window of 0 allows no reuse.
    return time > kept && uint64_t(time) < uint64_t(kept) + window;
}

// 0 when the image is width x height, 1 when it is not, 5 when its size
// cannot be read.
TRStatus compareOverlaySize(const TRMediaPlayerImage* image, uint32_t width, uint32_t height) {
    int32_t w = 0, h = 0;
    // Callers treat an unreadable size as a failure, but a mere mismatch as a reason to draw
    // again.
    if (!image || image->getDimensions(&w, &h) != kTROk) return kTRFailed;
    return uint32_t(w) == width && uint32_t(h) == height ? kTROk : kTRNotValid;
}

// Draws the entry's gauges at the time at full size into target, through
// the canvas at divisors 2 to 4.
TRStatus drawOverlay(TRMediaPlayerTelemetryEntry* entry, uint32_t milliseconds, TRMediaPlayerImage* target,
                     TRMediaPlayerImage* canvas, uint32_t width, uint32_t height, int32_t format, int32_t depth,
                     int32_t divisor) {
    // At divisor 1 the canvas is not touched and may be null; at 2 to 4 a null canvas ends in
    // kTRNotValid.
    return trgen::drawAtFullSize(target, canvas, width, height, format, depth, divisor, [&](TRMediaPlayerImage* drawn) {
        return entry->drawGauges(drawn, milliseconds, 0.0, 0.0);
    });
}

// A pool copy of a full-size drawing; null when none can be made.
TRMediaPlayerImageAsyncPipeline* keepCopyOf(TRMediaPlayerRendererVisualInterface* renderer,
                                            const TRMediaPlayerImage* drawing, uint32_t width, uint32_t height) {
    TRMediaPlayerImageAsyncPipeline* copy = trgen::takePoolImage(renderer, width, height);
    // giveBack also nulls the pointer, so a failed copy reaches the caller as null.
    if (copy && copy->copyPixelsFrom(drawing) != kTROk) trgen::giveBack(renderer, copy);
    return copy;
}

}  // namespace

TRMediaPlayerTelemetryRendererManager::TRMediaPlayerTelemetryRendererManager(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerGeneratorStage(owner), renderMode(owner ? owner->getRenderMode() : 2) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && overlayCacheLock.native() != nullptr && scratchLock.native() != nullptr;
}

// The cache and scratchImage hold plain pointers to pool images, so these must be given back by
// hand.
TRMediaPlayerTelemetryRendererManager::~TRMediaPlayerTelemetryRendererManager() {
    stop();
    clearOverlayCache();
    gcore::AutoLock hold(scratchLock);
    trgen::giveBack(renderer, scratchImage);
}

TRStatus TRMediaPlayerTelemetryRendererManager::start() {
    // The thread works from these copies in its data, not from the manager's members.
    return startGenerator(&TRMediaPlayerTelemetryRendererManager::threadMain, [this](ThreadData* data) {
        data->renderMode = renderMode;
        data->reuseWindow = reuseWindow;
        data->playMode = playMode.load();
    });
}

TRStatus TRMediaPlayerTelemetryRendererManager::clearOverlayCache() {
    if (!m_initialized) return kTRNotValid;
    gcore::AutoLock hold(overlayCacheLock);
    // Erasing an entry drops only the pointer, so the image has to go back first.
    for (auto& kept : overlayCache) trgen::giveBack(renderer, kept.second.image);
    overlayCache.clear();
    return kTROk;
}

size_t TRMediaPlayerTelemetryRendererManager::overlayCacheSize() {
    gcore::AutoLock hold(overlayCacheLock);
    return overlayCache.size();
}

TRStatus TRMediaPlayerTelemetryRendererManager::renderTelemetryNodes(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!m_initialized) return kTRNotValid;
    if (!info) return kTRBadArgument;
    if (!info->initialised) return kTRNotValid;
    const bool keep = renderMode == 2;
    const uint32_t width = info->width, height = info->height;
    const int32_t format = info->generatedPixelFormat, depth = info->bitDepth, divisor = info->decodeResolution;
    std::set<std::string> used;
    TRStatus status = kTROk;

    info->lockNodes();
    for (const auto& owned : info->getNodes()) {
        auto* node = dynamic_cast<TelemetrySyncNode*>(owned.get());
        if (!node) continue;
        TRMediaPlayerTelemetryEntry* entry = node->telemetryEntry.get();
        const uint32_t time = uint32_t(node->telemetryRenderPoint);
        status = !entry ? kTRFailed : trgen::poolOf(renderer) ? kTROk : kTRNotValid;
        // No size is asked for: at divisor 1 the drawing configures this image, otherwise
        // copyDownscaledFrom fills it.
        if (status == kTROk) status = trgen::fillSlotFromPool(renderer, node->leftEyeImage, 0, 0);
        TRMediaPlayerImage* left = node->leftEyeImage.get();
        // Keying by revision means a drawing made from another revision of the entry is not found.
        const std::string key = entry ? entry->getRevision().toString() : std::string();
        bool reused = false;
        if (status == kTROk && keep) {
            // Held through the copy below, so that clearOverlayCache on another thread cannot give
            // the kept image back while it is being read.
            gcore::AutoLock cache(overlayCacheLock);
            auto found = overlayCache.find(key);
            if (found != overlayCache.end()) {
                const TRStatus size = compareOverlaySize(found->second.image, width, height);
                if (size == kTRFailed) {
                    status = kTRFailed;
                } else if (size == kTROk && playMode.load() > 0 &&
                           insideReuseWindow(found->second.time, time, reuseWindow)) {
                    // Kept drawings are full size, so one of them can serve any divisor from 1 to
                    // 4.
                    status = left->copyDownscaledFrom(found->second.image, divisor);
                    // Set even if the copy failed; status then carries the failure and no new
                    // drawing is tried.
                    reused = true;
                    used.insert(key);
                } else {
                    // The stale entry has to leave the cache here, because the emplace after the
                    // new drawing refuses a key that is still present.
                    trgen::giveBack(renderer, found->second.image);
                    overlayCache.erase(found);
                }
            }
        }
        if (status == kTROk && !reused) {
            TRMediaPlayerImageAsyncPipeline* copy = nullptr;
            if (divisor == 1) {
                status = drawOverlay(entry, time, left, nullptr, width, height, format, depth, divisor);
                // At divisor 1 the left image is itself the full-size drawing, so the kept copy is
                // made from it.
                if (status == kTROk && keep) copy = keepCopyOf(renderer, left, width, height);
            } else {
                // The canvas is shared between calls, so the lock covers both the drawing and the
                // copy taken from it.
                gcore::AutoLock scratch(scratchLock);
                // Taken once and then held until the destructor; every drawing configures it anew,
                // so a change of size needs no new image.
                if (!scratchImage) scratchImage = trgen::takePoolImage(renderer, width, height);
                status = drawOverlay(entry, time, left, scratchImage, width, height, format, depth, divisor);
                if (status == kTROk && keep) copy = keepCopyOf(renderer, scratchImage, width, height);
            }
            if (status == kTROk && keep) {
                gcore::AutoLock cache(overlayCacheLock);
                if (!copy) {
                    // In mode 2 a drawing that cannot be kept fails the node, although its left
                    // image was drawn.
                    status = kTROutOfMemory;
                } else if (!overlayCache.emplace(key, KeptOverlay{time, copy}).second) {
                    // The cache was unlocked during the drawing, so another call may have stored
                    // this key meanwhile; its entry stays and this copy goes back.
                    trgen::giveBack(renderer, copy);
                    status = kTRAlreadySetUp;
                } else {
                    used.insert(key);
                }
            }
        }
        if (status == kTROk && info->stereo) {
            status = trgen::fillSlotFromPool(renderer, node->rightEyeImage, width, height);
            // Copied after the reduction, so the gauges are drawn only once for both eyes.
            if (status == kTROk) status = node->rightEyeImage->copyPixelsFrom(left);
        }
        if (status != kTROk) {
            trgen::emptySlot(renderer, node->leftEyeImage);
            trgen::emptySlot(renderer, node->rightEyeImage);
        }
    }
    info->unlockNodes();

    if (keep) {
        gcore::AutoLock cache(overlayCacheLock);
        // Entries that no node used in this call are dropped, which stops the cache from growing
        // as revisions come and go.
        for (auto it = overlayCache.begin(); it != overlayCache.end();) {
            if (used.count(it->first)) {
                ++it;
                continue;
            }
            trgen::giveBack(renderer, it->second.image);
            it = overlayCache.erase(it);
        }
    }
    return status;
}

uint32_t TRMediaPlayerTelemetryRendererManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerTelemetryRendererManagerMainThreadData*>(argument);
    if (!data || !data->valid) return 0;
    TRMediaPlayerRendererVisualInterface* renderer = data->renderer;
    const bool keep = data->renderMode == 2;
    Record work;
    // Belongs to this thread alone, so unlike scratchImage it needs no lock.
    TRMediaPlayerImage canvas;
    // The last full-size drawing; a fresh random key matches no entry.
    TRMediaPlayerImageAsyncPipeline* last = nullptr;
    std::string lastKey = guidToString(TRMediaPlayerUUID());
    uint32_t lastTime = 0;
    while (data->waitForWork()) {
        if (data->propertiesQueue.takeFirst(&work) != kTROk) continue;
        TRMediaPlayerTelemetryEntry* entry = work.getTelemetryEntry();
        if (!entry || !trgen::poolOf(renderer)) continue;
        const uint32_t width = work.width, height = work.height, time = uint32_t(work.telemetryRenderPoint);
        const int32_t divisor = work.decodeResolution;
        const std::string key = entry->getRevision().toString();

        TRMediaPlayerImageAsyncPipeline* image = trgen::takePoolImage(renderer, width, height);
        TRMediaPlayerImageAsyncPipeline* second = nullptr;
        if (!image) continue;
        bool made = true, reused = false;
        if (keep && last) {
            const TRStatus size = compareOverlaySize(last, width, height);
            if (size == kTROk && key == lastKey && data->playMode > 0 &&
                insideReuseWindow(lastTime, time, data->reuseWindow)) {
                made = image->copyDownscaledFrom(last, divisor) == kTROk;
                reused = true;
            } else {
                // An unreadable size fails the record; a different size, key or time only leads to
                // a new drawing.
                made = size != kTRFailed;
                // last is null after this, so storing a new copy below cannot lose an image still
                // held.
                trgen::giveBack(renderer, last);
            }
        }
        if (made && !reused) {
            made = drawOverlay(entry, time, image, &canvas, width, height, work.pixelFormat, work.bitDepth,
                               divisor) == kTROk;
            if (made && keep) {
                // If no copy can be made, last stays null and the next record draws afresh; this
                // record still succeeds.
                last = keepCopyOf(renderer, divisor == 1 ? static_cast<TRMediaPlayerImage*>(image) : &canvas, width,
                                  height);
                lastKey = key;
                // Reuse does not move this time. With a window of 100, a drawing from 1000 serves
                // 1050 and 1099, and 1100 draws again.
                lastTime = time;
            }
        }
        if (made && work.stereo) {
            second = trgen::takePoolImage(renderer, width, height);
            // If the second eye cannot be made the whole record fails, and finishPass returns both
            // images.
            made = second && second->copyPixelsFrom(image) == kTROk;
        }
        if (made) {
            image->setIdentifier(work.leftEyeGuid);
            if (second) second->setIdentifier(work.rightEyeGuid);
        }
        trgen::finishPass(data, made, image, second, nullptr, nullptr);
    }
    // The kept drawing outlives single records, so it goes back only when the loop ends.
    trgen::giveBack(renderer, last);
    return 0;
}
