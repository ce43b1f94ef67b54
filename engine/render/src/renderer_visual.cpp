/*
 * Turns a play list's description of a frame into finished pictures, through a chain of stages
 * that it creates and owns. The synchronous path fills a description, stamps the current settings
 * on it and runs import, generators, conversion, scaling, effects, compositing and finishing in
 * that order under one render lock. The routing methods serve single images that travel between
 * the stages: they pass over a stage that has nothing to do for the image. Settings, keys, play
 * list and override sit behind separate small locks, and images return to pools that outlive the
 * stages.
 */
#include "engine/render/renderer_visual.h"

#include <chrono>
#include <cmath>
#include <new>

#include "engine/import/audio_chunk.h"
#include "engine/import/gl_context.h"
#include "engine/import/importer.h"
#include "engine/import/importer_manager.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/pipeline/image_originator.h"
#include "engine/render/pipeline/solid_color_generator.h"
#include "engine/render/pipeline/stereo_override.h"
#include "engine/render/pipeline/telemetry_renderer.h"
#include "engine/render/pipeline/title_generator.h"
#include "engine/render/importer_generator_source.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/pixel_generator_stage.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"

namespace {

// Reads the steady clock, so a change of the system's time cannot stretch or cut the interval
// between override polls.
uint64_t rendererMonotonicMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Queues the image at a stage and wakes it once; the stage owns it on 0.
template <class Stage>
TRStatus handImageTo(Stage* stage, TRMediaPlayerImageAsyncPipeline* image) {
    // The image goes in before the wake, so that the woken stage has something to find. A refused
    // image causes no wake.
    const TRStatus s = stage->submitImage(image);
    if (s != kTROk) return s;
    stage->wake(1);
    return kTROk;
}

// Compared with a margin of 1e-9, since a ratio worked out in doubles can miss 1 by a rounding
// error.
bool rendererFactorIsOne(double f) { return f > 0.999999999 && f < 1.000000001; }
bool rendererValueIsZero(double v) { return v > -1e-9 && v < 1e-9; }

constexpr uint32_t kRendererAvc1 = 0x61766331, kRendererHevc = 0x68657663, kRendererHvc1 = 0x68766331;

// A source side at the scale gives the output side: the same, or scaled down
// by at most a half (an importer can decode that at full resolution).
bool fillsOutput(int32_t source, double scale, uint32_t output) {
    // A negative side would turn into a huge number in the unsigned casts below.
    if (source <= 0) return false;
    if (rendererFactorIsOne(scale)) return uint32_t(source) == output;
    return bt709PlaneSideAtScale(uint32_t(source), scale) == output;
}

// The frame is one H.264 or H.265 clip's picture as it is: its only layer, a
// single view at full decode resolution, filling the output at its origin (at
// its own size, or scaled by at least a half to it), opaque, unturned,
// without effects, masks or parallax. The stages would only convert it to
// BGRA, scale it and lay it as the whole output.
bool isClipsOwnPicture(TRMediaPlayerPlayListRenderInfoVisualSync* info, int32_t level) {
    // The OR of both sides has its lowest bit set when either is odd, so a 1920x1081 output is
    // turned down.
    if (!info || !info->initialised || info->stereo || level != 1 || info->width == 0 || info->height == 0 ||
        (info->width | info->height) & 1)
        return false;
    info->lockNodes();
    const auto& nodes = info->getNodes();
    const auto* node = nodes.size() == 1
                           ? dynamic_cast<const TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(nodes.front().get())
                           : nullptr;
    // Ask this before the import: the test wants both eye images still empty, so it fails once the
    // node has its picture. The result is kept in a variable so that the nodes are unlocked on the
    // one way out.
    const bool own =
        node && !node->fromStillImage && !node->swapChannels &&
        (node->codecFourCC == kRendererAvc1 || node->codecFourCC == kRendererHevc ||
         node->codecFourCC == kRendererHvc1) &&
        fillsOutput(node->sourceWidth, node->horizontalScale, info->width) &&
        fillsOutput(node->sourceHeight, node->verticalScale, info->height) && rendererFactorIsOne(node->opacity) &&
        rendererValueIsZero(node->originX) &&
        rendererValueIsZero(node->originY) && node->cardinalRotation == 0 && node->rotationCode == 0 &&
        (node->noAngle || rendererValueIsZero(node->angle)) && rendererValueIsZero(node->parallax) &&
        node->attachments.empty() && !node->leftEyeObject && !node->rightEyeObject && !node->leftEyeImage &&
        !node->rightEyeImage;
    info->unlockNodes();
    return own;
}

}  // namespace

// The importer manager takes both kinds of import record; the dispatcher
// reaches it through these.
template <class Record, TRStatus (TRMediaPlayerImporterManager::*Submit)(std::vector<Record>&)>
struct TRMediaPlayerImporterManagerConsumer : TRMediaPlayerPropertyConsumer<Record> {
    // Borrowed from the renderer and null until the end of initialize(); up to then the consumer
    // reports itself as not initialised.
    TRMediaPlayerImporterManager* manager = nullptr;
    bool isConsumerInitialized() const override { return manager && manager->isInitialized(); }
    // Submit is a template argument, so the two record types reach different methods of the same
    // manager without a test at run time.
    TRStatus submitProperties(std::vector<Record>& records) override { return (manager->*Submit)(records); }
    TRStatus wakeConsumer(int32_t count) override { return manager->wake(count); }
};

struct TRMediaPlayerRendererVisual::Consumers {
    TRMediaPlayerImporterManagerConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties,
                                         &TRMediaPlayerImporterManager::submitImportProperties>
        videos;
    TRMediaPlayerImporterManagerConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties,
                                         &TRMediaPlayerImporterManager::submitStillImportProperties>
        stills;
};

// Any purpose other than export becomes preview. An export renderer drops the owner it was given,
// and setResolution() therefore refuses it the automatic mode 5.
TRMediaPlayerRendererVisual::TRMediaPlayerRendererVisual(int32_t purposeValue, TRMediaPlayerRendererVisualOwner* ownerValue)
    : owner(purposeValue == kPurposeExport ? nullptr : ownerValue),
      purpose(purposeValue == kPurposeExport ? kPurposeExport : kPurposePreview),
      rendererFlag(purposeValue == kPurposeExport ? 1 : 0),
      missTolerance(purposeValue == kPurposeExport ? 2 : 1) {
    // A constructor has no status to return, so a failure stays readable in this flag, which the
    // setters and render methods test before they touch a stage.
    initialized = initialize() == kTROk;
}

// Sets the defaults, then builds the stages and pools. The flag is still false while this runs, so
// a call back into a method that tests it gets kTRNotValid. On failure the parts already built
// stay in their members until the destructor frees them.
TRStatus TRMediaPlayerRendererVisual::initialize() {
    if (initialized) return kTRNotAllowed;
    resolutionMode = 2;
    autoLevel = 0;
    jpegImportResolution = 1;
    workingBitDepth = 8;
    workingPixelFormat = 6;
    decodePixelFormat = 6;
    auxiliaryFormat = 8;
    requestedKeys.clear();
    displayOverride = 8;
    overridePollInterval = 250;
    lastOverridePoll = 0;
    playList = nullptr;

    TRMediaPlayerRendererVisualPipelineInterface* self = this;
    m_dispatcher.reset(new (std::nothrow) TRMediaPlayerDispatcher(self));
    m_importerManager.reset(new (std::nothrow) TRMediaPlayerImporterManager(self, purpose));
    // The order of these three matters: the source is given the importer manager's raw pointer,
    // and the pixel generators are given the source's.
    m_generatorSource.reset(new (std::nothrow)
                                TRMediaPlayerImporterManagerGeneratorSource(m_importerManager.get()));
    m_pixelGenerators.reset(new (std::nothrow)
                                TRMediaPlayerPixelGeneratorManager(m_generatorSource.get(), self));
    m_solidColor.reset(new (std::nothrow) TRMediaPlayerSolidColorGeneratorManager(self));
    m_title.reset(new (std::nothrow) TRMediaPlayerTitleGeneratorManager(self));
    m_telemetry.reset(new (std::nothrow) TRMediaPlayerTelemetryRendererManager(self));
    m_originator.reset(new (std::nothrow) TRMediaPlayerRenderPipelineImageOriginator(self));
    m_converter.reset(new (std::nothrow) TRMediaPlayerConverterManager(this));
    m_scaler.reset(new (std::nothrow) TRMediaPlayerImageScaler(this, purpose));
    m_effects.reset(new (std::nothrow) TRMediaPlayerEffectManager(this));
    m_compositor.reset(new (std::nothrow) TRMediaPlayerCompositorManager(self, this));
    m_finisher.reset(new (std::nothrow) TRMediaPlayerFinisherManager(this));
    m_cancelManager.reset(new (std::nothrow) TRMediaPlayerRenderPipelineCancelManager(self));
    m_imagePool.reset(new (std::nothrow) TRMediaPlayerImageManager(self));
    m_sampleBufferPool.reset(new (std::nothrow) TRMediaPlayerSampleBufferManager());
    m_chunkPool.reset(new (std::nothrow) TRMediaPlayerAudioChunkManager());
    m_consumers.reset(new (std::nothrow) Consumers());

    const TRMediaPlayerAsyncManager* stages[] = {
        m_dispatcher.get(), m_importerManager.get(), m_pixelGenerators.get(), m_solidColor.get(),
        m_title.get(),      m_telemetry.get(),       m_originator.get(),      m_converter.get(),
        m_scaler.get(),     m_effects.get(),         m_compositor.get(),      m_finisher.get(),
        m_cancelManager.get()};
    // A failed nothrow allocation leaves a null member, so null is tested before the stage is
    // asked about itself.
    for (const TRMediaPlayerAsyncManager* stage : stages)
        if (!stage || !stage->isInitialized()) return kTRFailed;
    if (!m_imagePool || !m_imagePool->isInitialised() || !m_sampleBufferPool ||
        !m_sampleBufferPool->isInitialised() || !m_chunkPool || !m_chunkPool->isInitialised() || !m_consumers)
        return kTRFailed;
    m_solidColor->initialised = 1;
    m_consumers->videos.manager = m_importerManager.get();
    m_consumers->stills.manager = m_importerManager.get();
    m_converter->targetFormat = int32_t(workingPixelFormat);
    m_converter->targetBitDepth = workingBitDepth;
    m_converter->targetIsRgba = alphaChannelsForFormat(workingPixelFormat) != 0;
    return kTROk;
}

TRMediaPlayerRendererVisual::~TRMediaPlayerRendererVisual() {
    // Called while the stages still exist, and only after a complete initialize(), since otherwise
    // some of them may be null.
    if (initialized) stopPipeline();
    {
        gcore::AutoLock hold(&m_readyLock);
        releaseReadyFrames(readyFrames);
    }
    // The stages may still give images back, so the pools go last.
    m_dispatcher.reset();
    // Holders go before what they point to: pixel generators, then their source, then the importer
    // manager behind it.
    m_pixelGenerators.reset();
    m_generatorSource.reset();
    m_importerManager.reset();
    m_solidColor.reset();
    m_title.reset();
    m_telemetry.reset();
    m_originator.reset();
    m_converter.reset();
    m_scaler.reset();
    m_effects.reset();
    m_compositor.reset();
    m_finisher.reset();
    m_cancelManager.reset();
    // Cleared only after the stages are gone. releaseImage() and releaseImageSet() refuse once it
    // is false, so clearing it earlier would turn away images that a stage gives back while it is
    // being destroyed.
    initialized = false;
    m_imagePool.reset();
    m_sampleBufferPool.reset();
    m_chunkPool.reset();
}

// ---- settings

TRStatus TRMediaPlayerRendererVisual::setResolution(int32_t mode) {
    if (!initialized) return kTRNotValid;
    // Mode 5 is not a level itself: resolveLevel() works one out when a frame is rendered, and
    // that is allowed only with an owner.
    if (mode == 5 && !owner) return kTRNotAllowed;
    // Any other code would be stamped into every description as its decode
    // resolution, and the generators skip every layer of such a frame.
    if (mode < 1 || mode > 5) return kTRBadArgument;
    gcore::AutoLock hold(&m_settingsLock);
    resolutionMode = mode;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::setJPEGImportResolution(int32_t resolution) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(&m_settingsLock);
    // Stored as given, without a range check. stampRenderInfo() copies it into the descriptions
    // made from then on.
    jpegImportResolution = resolution;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::setWorkingBitDepth(uint32_t depth) {
    if (!initialized) return kTRNotValid;
    // routeImportedImage() compares images with this depth to decide whether they skip the
    // converter, so it must hold still while the pipeline runs.
    if (running.load()) return kTRAlreadyRunning;
    gcore::AutoLock hold(&m_bitDepthLock);
    workingBitDepth = depth;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::setWorkingPixelFormat(uint32_t format) {
    if (!initialized) return kTRNotValid;
    if (format < 2 || format > 7) return kTRBadArgument;
    // Held still for the same reason as the bit depth: it decides which images count as converted.
    if (running.load()) return kTRAlreadyRunning;
    gcore::AutoLock hold(&m_formatLock);
    workingPixelFormat = format;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::setPlayList(TRMediaPlayerPlayList* list) {
    if (!initialized) return kTRNotValid;
    if (running.load()) return kTRAlreadyRunning;
    gcore::AutoLock hold(&m_playListLock);
    // Null is accepted and detaches the list; later renders then fail with kTRFailed. The list is
    // used through this pointer, so it has to stay alive until it is replaced.
    playList = list;
    uint32_t duration = 0, scale = 0;
    if (list) list->GetFrameRateAndScale(&duration, &scale);
    resetRenderTimes();
    // Room for two seconds of frames: a duration of 1001 at scale 30000 gives 60000 / 1001 =
    // 59.94, rounded to 60. A missing list or a zero duration gives -1, which becomes a capacity
    // of 0 below.
    const double samples = duration ? double(scale) * 2.0 / double(duration) : -1.0;
    gcore::AutoLock statistics(&m_statisticsLock);
    renderTimeCapacity = std::isfinite(samples) && samples >= 0.0 ? uint32_t(std::lround(samples)) : 0;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::setRequestedOutputs(uint32_t flags) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(&m_keyLock);
    // The new flags replace the earlier request; they are not added to it.
    requestedKeys.clear();
    // Flags and keys are not the same numbers here: 0x2 asks for the pair 8 and 16, and 0x4 for
    // key 0x8000. From 0x8 upwards a bit is its own key, so flags 0x42 give the keys 8, 16 and
    // 0x40.
    if (flags & 0x2) requestedKeys.insert({8u, 16u});
    if (flags & 0x4) requestedKeys.insert(0x8000u);
    if (flags & 0x8) requestedKeys.insert(8u);
    if (flags & 0x10) requestedKeys.insert(16u);
    for (uint32_t bit = 0x20; bit <= 0x20000; bit <<= 1)
        if (flags & bit) requestedKeys.insert(bit);
    return kTROk;
}

// Returns a copy, so the caller can walk through it without holding the lock.
std::set<uint32_t> TRMediaPlayerRendererVisual::getRequestedKeys() {
    gcore::AutoLock hold(&m_keyLock);
    return requestedKeys;
}

void TRMediaPlayerRendererVisual::setOverrideSettingsFolder(const std::string& folder) {
    {
        gcore::AutoLock hold(&m_overrideLock);
        overrideSettingsFolder = folder;
    }
    gcore::AutoLock poll(&m_pollLock);
    // Zero stands for "never read", so the next poll reads the new folder at once instead of
    // waiting out the interval.
    lastOverridePoll = 0;
}

// ---- views

uint32_t TRMediaPlayerRendererVisual::pollDisplayOverride() {
    const uint64_t now = rendererMonotonicMs();
    bool due = false;
    {
        gcore::AutoLock poll(&m_pollLock);
        // With the interval of 250 ms, a read at 1000 is reused at 1249 and repeated at 1250.
        due = lastOverridePoll == 0 || now - lastOverridePoll >= overridePollInterval;
    }
    gcore::AutoLock hold(&m_overrideLock);
    if (!due) return displayOverride;
    // Read under m_overrideLock, so the folder cannot change during the read. Other callers wait
    // here and then see a complete value.
    displayOverride = readColorProcessingOverridePath(overrideSettingsFolder);
    // This nests m_pollLock inside m_overrideLock. Code that nested them the other way round could
    // deadlock with it.
    gcore::AutoLock poll(&m_pollLock);
    // A clock reading of 0 would mean "never read": 1 ms later is as good.
    lastOverridePoll = now ? now : 1;
    return displayOverride;
}

TRStatus TRMediaPlayerRendererVisual::needsStereoProcessing(bool* both) {
    if (!initialized) return kTRNotValid;
    if (!both) return kTRBadArgument;
    {
        // The requested keys can settle the answer without a poll. Both 8 and 16, or any key
        // besides them, need both views; a lone 8 or a lone 16 does not, and then the override
        // decides. The key lock is released before that poll, which may have to read the settings.
        gcore::AutoLock hold(&m_keyLock);
        bool other = false;
        for (uint32_t key : requestedKeys) other = other || (key != 8 && key != 16);
        if (other || (requestedKeys.count(8) && requestedKeys.count(16))) {
            *both = true;
            return kTROk;
        }
    }
    *both = pollDisplayOverride() != 8;
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::getOutputKeys(std::set<uint32_t>* keys, uint32_t* primary) {
    if (!initialized) return kTRNotValid;
    if (!keys) return kTRBadArgument;
    *keys = getRequestedKeys();
    const uint32_t shown = pollDisplayOverride();
    // The displayed key is added even if nobody requested it. A request for 8 alone with 8
    // displayed stays {8}, while an empty request with 0x40 displayed becomes {8, 16, 0x40}.
    keys->insert(shown);
    if (!keys->count(8)) {
        const size_t before = keys->size();
        keys->insert(8);
        if (before != 0) keys->insert(16);
    } else if (keys->size() > 1) {
        // Key 8 with any other key brings in 16 as well, so the result is either 8 alone or a set
        // holding both.
        keys->insert(16);
    }
    if (primary) *primary = shown;
    return kTROk;
}

// ---- synchronous render

int32_t TRMediaPlayerRendererVisual::resolveLevel() {
    int32_t mode = 2;
    {
        // The mode is copied out so that the lock is not held while the automatic choice runs.
        gcore::AutoLock hold(&m_settingsLock);
        mode = resolutionMode;
    }
    if (mode != 5) return mode;
    int32_t level = 2;
    // Level 2 is also the answer when the automatic choice fails, so a frame always gets a level
    // and never the code 5.
    if (!initialized || chooseAutoResolution(&level) != kTROk) return 2;
    return level;
}

// Copies the settings into the description, so that a setter called later affects the next frame
// and not this one. It has to run before the description reaches the importers. The two locks are
// taken one after the other, not nested.
void TRMediaPlayerRendererVisual::stampRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info, int32_t level) {
    {
        gcore::AutoLock hold(&m_bitDepthLock);
        info->bitDepth = int32_t(workingBitDepth);
    }
    info->decodedPixelFormat = decodePixelFormat;
    info->auxiliaryFormat = auxiliaryFormat;
    info->decodeResolution = level;
    info->rendererMode = purpose;
    gcore::AutoLock hold(&m_settingsLock);
    info->stillDecodeResolution = jpegImportResolution;
}

// Common part of the two play list renders: fill() gets an empty description and returns a status
// as a number. If it fails, the stages do not run and the set stays empty.
template <typename Fill>
TRStatus TRMediaPlayerRendererVisual::renderFromPlayList(TRMediaPlayerImageSetAsyncPipeline* set, Fill fill) {
    if (!initialized) return kTRNotValid;
    if (!set || !set->images.empty()) return kTRBadArgument;
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    TRStatus s = kTROk;
    {
        // Held only while the list is read, so that setPlayList() need not wait for the stages.
        // The lambdas passed as fill use playList without a lock of their own and rely on this
        // one.
        gcore::AutoLock hold(&m_playListLock);
        if (!playList) return kTRFailed;
        s = TRStatus(fill(&info));
    }
    return s == kTROk ? runStagesSync(&info, set) : s;
}

TRStatus TRMediaPlayerRendererVisual::renderFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set,
                                                  uint32_t lookAhead) {
    // The frame itself comes first; the look-ahead below only prepares importers and adds nothing
    // to the set.
    TRStatus s = renderFromPlayList(set, [&](TRMediaPlayerPlayListRenderInfoVisualSync* info) {
        const uint32_t filled = playList->GetRenderInfoVisual(frame, info, false, purpose);
        info->rendererFlag = rendererFlag;
        return filled;
    });
    // The export build never looks ahead.
    if (s != kTROk || lookAhead == 0 || rate.load() == 0 || purpose == kPurposeExport) return s;
    TRMediaPlayerPlayListRenderInfoVisual ahead;
    {
        gcore::AutoLock hold(&m_playListLock);
        // The lock was free while the frame was rendered, so the list may have been detached since
        // the first test.
        if (!playList) return kTRFailed;
        s = TRStatus(playList->GetRenderInfoVisualUpcoming(frame, lookAhead, &ahead));
    }
    // An error from the look-ahead is returned although the set already holds the finished frame,
    // so the caller still has pictures to give back.
    return s == kTROk ? prefetch(&ahead) : s;
}

TRStatus TRMediaPlayerRendererVisual::renderFrameAtNormalizedTime(double position,
                                                                  TRMediaPlayerImageSetAsyncPipeline* set) {
    // Works like renderFrame() without a look-ahead, with a position in place of a frame number.
    return renderFromPlayList(set, [&](TRMediaPlayerPlayListRenderInfoVisualSync* info) {
        return playList->GetRenderInfoVisualNormalized(position, info);
    });
}

// Needs an empty set. On success the set holds the pictures and belongs to the caller; once the
// stages have been entered, a failure gives back whatever the set received.
TRStatus TRMediaPlayerRendererVisual::runStagesSync(TRMediaPlayerPlayListRenderInfoVisualSync* info,
                                                    TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!info || !set || !set->images.empty()) return kTRBadArgument;
    if (!initialized) return kTRNotValid;
    // Taken before the render lock, so the recorded time includes waiting for another render or a
    // prefetch.
    const auto start = std::chrono::steady_clock::now();
    TRStatus s = kTROk;
    {
        gcore::AutoLock render(&m_renderLock);
        const int32_t level = resolveLevel();
        bool both = false;
        s = needsStereoProcessing(&both);
        bool passedThrough = false;
        if (s == kTROk) {
            // Must be set before isClipsOwnPicture(), which turns down a frame that needs both
            // views.
            info->stereo = both ? 1 : 0;
            stampRenderInfo(info, level);
            const bool own = isClipsOwnPicture(info, level);
            const bool planar = planarPassThrough.load() && own;
            if (planar) {
                // Overwrites what stampRenderInfo() has just written, so it must come after the
                // stamp and before the import that reads it.
                info->decodedPixelFormat = 11;
                info->auxiliaryFormat = int32_t(kTRFormatVariantBt709Planes);
            }
            s = m_importerManager->importRenderInfo(info);
            // The preview of a clip's own picture is the imported picture
            // itself: the stages would only fill a frame and lay it over.
            passedThrough = s == kTROk && (planar || (own && purpose == kPurposePreview)) &&
                            takeClipsOwnPicture(info, set, planar ? 11 : int32_t(workingPixelFormat));
        }
        // Also reached when the picture could not be taken over after the import; the stages then
        // go on with the imported images as usual.
        if (s == kTROk && !passedThrough) {
            if (s == kTROk) s = m_pixelGenerators->renderPixelGenerators(info);
            if (s == kTROk) s = m_solidColor->generateSync(info);
            if (s == kTROk) s = m_title->renderSync(info);
            if (s == kTROk) s = m_telemetry->renderTelemetryNodes(info);
            if (s == kTROk) {
                TRMediaPlayerGLContext* gl = TRMediaPlayerGLContext::getInstance();
                // One lock covers all the GL stages, so no other holder of it can change the
                // context's state between them. A failed stage makes the later ones be skipped but
                // still comes to the unlock.
                gl->lock();
                s = m_converter->renderConversion(info);
                if (s == kTROk) s = m_scaler->renderScaling(info);
                if (s == kTROk) s = m_effects->renderEffects(info);
                if (s == kTROk) s = m_compositor->compositeRenderInfo(info, set);
                if (s == kTROk) s = m_finisher->finishSync(set);
                gl->unlock();
            }
        }
        if (s == kTROk) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            recordRenderTime(uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
    }
    // Runs on success and on failure. A picture taken over by takeClipsOwnPicture() has already
    // left its node, so it is not given back here.
    m_imagePool->releaseNodeImages(info);
    if (s != kTROk) m_imagePool->releaseImageSet(set);
    return s;
}

// Moves the imported picture from its node into the set if it matches the output exactly. If it
// returns false, node and set are unchanged and the normal stages can still run.
bool TRMediaPlayerRendererVisual::takeClipsOwnPicture(TRMediaPlayerPlayListRenderInfoVisualSync* info,
                                                      TRMediaPlayerImageSetAsyncPipeline* set, int32_t wanted) {
    info->lockNodes();
    auto* node = info->getNodes().size() == 1
                     ? dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(info->getNodes().front().get())
                     : nullptr;
    auto* image = node ? dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(node->leftEyeImage.get()) : nullptr;
    int32_t format = 0, depth = 0, w = 0, h = 0, alpha = 0;
    // A blue-first picture is taken only as the compositor would lay it: its
    // own alpha, the output's.
    const bool planar = image && image->getFormat(&format) == kTROk && image->getBitDepth(&depth) == kTROk &&
                        image->getDimensions(&w, &h) == kTROk && format == wanted && depth == 8 &&
                        uint32_t(w) == info->width && uint32_t(h) == info->height &&
                        (format == 11 || (image->getAlphaChannels(&alpha) == kTROk &&
                                          alpha == int32_t(alphaChannelsForFormat(uint32_t(format))) &&
                                          !node->useImplicitAlpha));
    if (planar) {
        // Brings the pixels to the CPU copy if only the texture is up to date, since the download
        // that the stages might have caused is skipped.
        if (!image->isCpuCurrent() && image->getGPUTexture()) image->downloadFromGPU();
        // The node lets go before the set takes the pointer. With two holders, the picture would
        // be given back twice.
        node->leftEyeImage.release();
        set->images[8] = image;
        // Names the key under which the picture is stored, so that a reader of the set can find it
        // through value.
        set->value = 8;
        set->frameNumber = info->frameNumber;
    }
    info->unlockNodes();
    return planar;
}

TRStatus TRMediaPlayerRendererVisual::prefetch(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!info) return kTRBadArgument;
    if (!initialized) return kTRNotValid;
    // Nothing ahead, such as at the end of the list, counts as success.
    if (!info->initialised || info->getNodeCount(true) == 0) return kTROk;
    // Shares the render lock, so importers are not prepared in the middle of a synchronous frame.
    // The same level, view choice and stamp as in runStagesSync() are used, so that they are
    // prepared for the settings a frame would ask for.
    gcore::AutoLock render(&m_renderLock);
    const int32_t level = resolveLevel();
    bool both = false;
    const TRStatus s = needsStereoProcessing(&both);
    if (s != kTROk) return s;
    info->stereo = both ? 1 : 0;
    stampRenderInfo(info, level);
    return m_importerManager->prepareImporters(info);
}

TRStatus TRMediaPlayerRendererVisual::releaseImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    return m_imagePool->releaseImage(image);
}

TRStatus TRMediaPlayerRendererVisual::releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!initialized) return kTRNotValid;
    // Takes back a set that a render filled; runStagesSync() calls the same pool method itself
    // when it fails.
    return m_imagePool->releaseImageSet(set);
}

// ---- routing

TRStatus TRMediaPlayerRendererVisual::routeImportedImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    int32_t format = 0, depth = 0;
    // An image that cannot tell its format stays the caller's (answering 0
    // would leave it with nobody).
    TRStatus read = image->getFormat(&format);
    if (read == kTROk) read = image->getBitDepth(&depth);
    if (read != kTROk) return read;
    bool converted = false;
    {
        // Format and depth have separate locks, taken one after the other. Both must match for the
        // converter to be skipped: an image in the working format but with another depth still
        // goes there.
        gcore::AutoLock hold(&m_formatLock);
        converted = uint32_t(format) == workingPixelFormat;
    }
    if (converted) {
        gcore::AutoLock hold(&m_bitDepthLock);
        converted = uint32_t(depth) == workingBitDepth;
    }
    // Skipping goes on down the chain within this call. An image of format 6 and depth 8 with
    // square pixels, no rotation and no attachments reaches the compositor directly under the
    // default settings.
    if (converted) return routeConvertedImage(image);
    return handImageTo(m_converter.get(), image);
}

TRStatus TRMediaPlayerRendererVisual::routeConvertedImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    double x = 0.0, y = 0.0;
    const TRStatus read = image->getPixelAspectRatio(&x, &y);
    if (read != kTROk) return read;
    // The scaler also does the quarter turns, so an image with a 1:1 pixel ratio still goes there
    // if it has a cardinal rotation.
    if (rendererFactorIsOne(x) && rendererFactorIsOne(y) && image->cardinalRotation == 0)
        return routeScaledImage(image);
    return handImageTo(m_scaler.get(), image);
}

TRStatus TRMediaPlayerRendererVisual::routeScaledImage(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    // Attachments are the effects stage's work; without them the image has nothing left to do
    // before the compositor.
    if (image->attachments.empty()) return routeToCompositor(image);
    return handImageTo(m_effects.get(), image);
}

TRStatus TRMediaPlayerRendererVisual::routeToCompositor(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    if (!image) return kTRBadArgument;
    // Every shortcut ends here. A status other than kTROk comes back through the routing calls,
    // and the image is then still the caller's.
    return handImageTo(m_compositor.get(), image);
}

// ---- the stages' side

TRMediaPlayerVideoImportConsumer* TRMediaPlayerRendererVisual::getVideoImportConsumer() {
    // Points into an object the renderer owns, so it must not be kept beyond the renderer's life.
    // It is null if the consumers could not be allocated or initialize() failed before making
    // them.
    return m_consumers ? &m_consumers->videos : nullptr;
}
TRMediaPlayerStillImportConsumer* TRMediaPlayerRendererVisual::getStillImportConsumer() {
    return m_consumers ? &m_consumers->stills : nullptr;
}
TRMediaPlayerSolidColorConsumer* TRMediaPlayerRendererVisual::getSolidColorConsumer() { return m_solidColor.get(); }
TRMediaPlayerTitleConsumer* TRMediaPlayerRendererVisual::getTitleConsumer() { return m_title.get(); }
TRMediaPlayerTelemetryConsumer* TRMediaPlayerRendererVisual::getTelemetryConsumer() { return m_telemetry.get(); }

TRStatus TRMediaPlayerRendererVisual::enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!initialized) return kTRNotValid;
    // Only queues the set. The wake is a separate call to wakeFinisher(), unlike the image routes,
    // which do both.
    return m_finisher->enqueueImageSet(set);
}

TRStatus TRMediaPlayerRendererVisual::wakeFinisher(int32_t count) {
    if (!initialized) return kTRNotValid;
    return m_finisher->wake(count);
}

// A failed frame is treated as a cancel of that single frame.
TRStatus TRMediaPlayerRendererVisual::postFailedFrame(uint32_t frame) { return postFrameCancel({frame}); }

TRStatus TRMediaPlayerRendererVisual::postFrameCancel(const std::set<uint32_t>& frames) {
    if (!initialized) return kTRNotValid;
    const TRStatus s = m_cancelManager->postCancel(frames);
    if (s != kTROk) return s;
    // The whole set is posted as one request, so one wake is enough whether it names one frame or
    // ten.
    m_cancelManager->wake(1);
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) {
    if (!initialized) return kTRNotValid;
    // Ownership follows the routing methods: the originator has the image on kTROk, and otherwise
    // it stays with the caller.
    return handImageTo(m_originator.get(), image);
}

TRStatus TRMediaPlayerRendererVisual::forwardToDispatcher(const std::string& nodeKey, double scaleX, double scaleY) {
    if (!initialized) return kTRNotValid;
    // Only the initialized test is added here; the dispatcher's own status is returned unchanged.
    return m_dispatcher->forwardToDispatcher(nodeKey, scaleX, scaleY);
}
