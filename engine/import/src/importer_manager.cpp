/*
 * Keeps one importer per source and drives decoding along two paths. On the synchronous path a
 * node is matched to a pseudo-synchronous importer, which is asked for a frame and then waited
 * for, all under importerLock. On the asynchronous path records are queued for a stage thread,
 * which must have been started, and that thread hands them to asynchronous importers it creates
 * and retires itself. Each path has its own importer map and lock. A source whose wait fails is
 * remembered, and later nodes of it get black images, or an error when mode is 1.
 */
#include "engine/import/importer_manager.h"

#include "engine/import/decode_runtime.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/jpeg_importer.h"
#include "engine/import/media_probe.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stage/keyed_queue.h"
#include "sdk-core/gcore/logger.h"

namespace {

// The first character sits in the highest byte ('a' is 0x61), so a codec value has to be packed in
// the same order to match.
constexpr uint32_t kManagerAvc1 = 0x61766331;  // 'avc1'
constexpr uint32_t kManagerHevc = 0x68657663;  // 'hevc'
constexpr uint32_t kManagerHvc1 = 0x68766331;  // 'hvc1'
constexpr uint32_t kManagerJpeg = 0x6A706567;  // 'jpeg'

// Holds what the stage thread works on. The thread, cancelRequests and asyncImporterCount all
// reach asyncImporters, so each takes asyncImporterLock first; the latter two already hold the
// manager's stageLock by then, which fixes the lock order as stageLock before asyncImporterLock.
class TRMediaPlayerImporterManagerMainThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                          public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension,
                          public TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
public:
    TRMediaPlayerImporterManagerMainThreadData() {
        initialized = requests.isInitialised() && asyncImporterLock.native() != nullptr;
        // Can only lower the flag: a failure already recorded by the base is kept even when the
        // queue and the lock were made.
        valid = valid && initialized;
    }
    // Runs once the stage's thread has ended, under the stage lock.
    ~TRMediaPlayerImporterManagerMainThreadData() override {
        if (asyncImporterLock.native()) {
            gcore::AutoLock hold(asyncImporterLock);
            // Each importer is stopped before the map destroys it, so none is torn down while
            // still started.
            for (auto& entry : asyncImporters) entry.second->stop(1);
            asyncImporters.clear();
        }
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* record = nullptr;
        // The queue holds plain pointers to heap copies, so whatever the thread did not get to
        // must be taken out and deleted here.
        while (requests.takeFirst(&record) == kTROk) {
            delete record;
            record = nullptr;
        }
    }
    TRMediaPlayerKeyedQueue<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> requests;
    std::map<std::string, std::unique_ptr<TRMediaPlayerImporterAsync>> asyncImporters;
    gcore::Mutex asyncImporterLock;
    // Copied at start; only idleFactor is read by the thread.
    int32_t idleFactor = 1;
    // Both keep their values from start: a later setDirection changes the manager's field and not
    // this copy.
    int32_t mode = 0;
    int32_t direction = 0;
    bool initialized = false;
};

}  // namespace

std::unique_ptr<TRMediaPlayerImporterPseudoSync> makePseudoSyncImporter(
    uint32_t codec, TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageManager* images,
    TRMediaPlayerSampleBufferManager* sampleBuffers, const std::string& key, const std::string& file, int32_t mode,
    int32_t direction) {
    std::unique_ptr<TRMediaPlayerImporterPseudoSync> made;
    if (isTRHDCodec(codec)) {
        if (renderer) made = std::make_unique<TRMediaPlayerImporterTRHDPseudoSync>(renderer, key, file);
        else if (images && sampleBuffers)
            made = std::make_unique<TRMediaPlayerImporterTRHDPseudoSync>(images, sampleBuffers, key, file);
    } else if (codec == kManagerAvc1 && isCodecDecodable(codec)) {
        if (renderer)
            made = std::make_unique<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(renderer, key, file, mode,
                                                                                        direction);
        else
            made = std::make_unique<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(images, sampleBuffers, key,
                                                                                        file, mode, direction);
    } else if ((codec == kManagerHevc || codec == kManagerHvc1) && isCodecDecodable(codec)) {
        if (renderer)
            made = std::make_unique<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(renderer, key, file, mode,
                                                                                        direction);
        else
            made = std::make_unique<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(images, sampleBuffers, key,
                                                                                        file, mode, direction);
    } else if (codec == kManagerJpeg) {
        if (renderer) made = std::make_unique<TRMediaPlayerImporterJPEGTurboJPEGPseudoSync>(renderer, key, file);
        else made = std::make_unique<TRMediaPlayerImporterJPEGTurboJPEGPseudoSync>(images, sampleBuffers, key, file);
    }
    return made;
}

// H.264 and H.265 are absent: they have pseudo-synchronous importers only, so the stage thread
// drops records with those codecs.
bool hasAsyncImporter(uint32_t codec) { return isTRHDCodec(codec) || codec == kManagerJpeg; }

std::unique_ptr<TRMediaPlayerImporterAsync> makeAsyncImporter(uint32_t codec,
                                                              TRMediaPlayerRendererVisualInterface* renderer,
                                                              TRMediaPlayerImageManager* images,
                                                              TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                              const std::string& key, const std::string& file) {
    // The same condition is checked by start, but this function can also be called without a
    // running stage.
    if (!renderer && (!images || !sampleBuffers)) return nullptr;
    if (!hasAsyncImporter(codec)) return nullptr;
    if (isTRHDCodec(codec)) {
        if (renderer) return std::make_unique<TRMediaPlayerImporterTRHDAsync>(renderer, key, file);
        return std::make_unique<TRMediaPlayerImporterTRHDAsync>(images, sampleBuffers, key, file);
    }
    if (codec == kManagerJpeg) {
        if (renderer) return std::make_unique<TRMediaPlayerImporterJPEGTurboJPEGAsync>(renderer, key, file);
        return std::make_unique<TRMediaPlayerImporterJPEGTurboJPEGAsync>(images, sampleBuffers, key, file);
    }
    return nullptr;
}

// A source without a GUID is filed under its file name: keyed by the empty
// GUID text, every such source would share one importer.
std::string importSourceKey(const TRMediaPlayerPlayListRenderInfoVisualNodeVideo& node) {
    return node.nodeGuid.isSet ? guidToString(node.nodeGuid) : node.fileName;
}

// Follows the same rule as for nodes, so a source is filed under the same text in both importer
// maps.
std::string importSourceKey(const TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record) {
    return record.sourceKey.isSet ? guidToString(record.sourceKey) : record.FileName;
}

TRMediaPlayerImporterManager::TRMediaPlayerImporterManager(TRMediaPlayerRendererVisualInterface* owner,
                                                           int32_t runMode)
    : TRMediaPlayerRendererVisualMember(owner), mode(runMode) {
    // When the lock could not be made, initialized stays false, and start, stop and the import
    // calls return before they would take it.
    importerLockMade = importerLock.native() != nullptr;
    initialized = importerLockMade && m_initialized;
}

TRMediaPlayerImporterManager::TRMediaPlayerImporterManager(TRMediaPlayerImageManager* images,
                                                           TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                           int32_t runMode)
    : mode(runMode) {
    imageManager = images;
    sampleBufferManager = sampleBuffers;
    importerLockMade = importerLock.native() != nullptr;
    initialized = importerLockMade && m_initialized;
}

// The stage is stopped first, so the thread has ended before the synchronous importers are shut
// down and the members go away.
TRMediaPlayerImporterManager::~TRMediaPlayerImporterManager() {
    stop();
    releaseAllImporters();
}

TRStatus TRMediaPlayerImporterManager::start() {
    if (!initialized) return kTRNotValid;
    // Without a renderer the asynchronous importers need both pools.
    if (!renderer && (!imageManager || !sampleBufferManager)) return kTRNotAllowed;
    // The thread data gets plain copies of the renderer and pool pointers, which the thread uses
    // while it serves records, so those objects must outlive the stage. The idle factor is copied
    // as well, so changing it later has no effect until the next start.
    return startStage(
        [&]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* d = new (std::nothrow) TRMediaPlayerImporterManagerMainThreadData();
            if (!d) return nullptr;
            d->renderer = renderer;
            d->imageManager = imageManager;
            d->sampleBufferManager = sampleBufferManager;
            d->idleFactor = idleFactor;
            d->mode = mode;
            d->direction = direction;
            return d;
        },
        &TRMediaPlayerImporterManager::threadMain);
}

TRStatus TRMediaPlayerImporterManager::stop() {
    if (!initialized) return kTRNotValid;
    // The thread data stops and destroys the asynchronous importers.
    return stopStage();
}

// Queues records of one frame for the stage thread, moving each into a heap copy that the queue
// then holds. An empty list succeeds, but only while the stage is running. There is no rollback:
// on an error the records before the failing one stay queued and are left moved-from in the
// caller's vector.
TRStatus TRMediaPlayerImporterManager::submitImportProperties(std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties>& records) {
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterManagerMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    if (records.empty()) return kTROk;
    const uint32_t frame = records.front().frameNumber;
    for (auto& record : records) {
        // Checked record by record and not up front: with frames 7, 7 and 8 the first two are
        // already queued when the third is refused.
        if (record.frameNumber != frame) return kTRBadArgument;
        auto* copy = new (std::nothrow) TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties(std::move(record));
        // The nothrow form returns null without running the constructor, so the caller's record
        // has not been moved from at this point.
        if (!copy) return kTROutOfMemory;
        const TRStatus s = d->requests.add(copy);
        if (s != kTROk) {
            // The queue did not take the copy, so its contents go back to the caller's record
            // before the copy is deleted.
            record = std::move(*copy);
            delete copy;
            return s;
        }
    }
    return kTROk;
}

// Converts the stills into temporary video records, so both kinds share one queue. After a failure
// the contents handed back by submitImportProperties land in these temporaries and are dropped
// with them; the caller's vector is not refilled from them.
TRStatus TRMediaPlayerImporterManager::submitStillImportProperties(
    std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties>& stillRecords) {
    if (!initialized) return kTRNotValid;
    if (stillRecords.empty()) return kTROk;
    std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> records;
    records.reserve(stillRecords.size());
    for (auto& still : stillRecords) records.emplace_back(still);
    return submitImportProperties(records);
}

TRStatus TRMediaPlayerImporterManager::cancelRequests(const std::set<std::string>& keys) {
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterManagerMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    // The queue is emptied of these keys before the importers are told, so a record still waiting
    // there cannot reach an importer after its cancel.
    for (const std::string& key : keys)
        if (d->requests.isInitialised()) d->requests.eraseByKey(key);
    gcore::AutoLock importersHeld(d->asyncImporterLock);
    for (auto& entry : d->asyncImporters) entry.second->cancel(keys);
    return kTROk;
}

// Importers that cannot serve the new direction are shut down and dropped; the next node of such a
// source makes a fresh one. Setting the same value again does nothing, so repeated calls cost no
// importer.
TRStatus TRMediaPlayerImporterManager::setDirection(int32_t value) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(importerLock);
    if (value == direction) return kTROk;
    direction = value;
    for (auto it = importers.begin(); it != importers.end();) {
        if (it->second->discardOnDirectionChange()) {
            it->second->shutdown();
            // The failure belonged to the importer being dropped. Were the mark kept, the new
            // importer for this source would never be asked for a frame.
            failedSources.erase(it->first);
            it = importers.erase(it);
        } else {
            ++it;
        }
    }
    return kTROk;
}

TRStatus TRMediaPlayerImporterManager::setPlayRate(int32_t rate) {
    // Any forward speed keeps the importers prepared for later frames, any
    // reverse one those for earlier frames; a speed change alone is no turn.
    return setDirection(rate > 0 ? 1 : (rate < 0 ? -1 : 0));
}

// Forgets the failed sources too, so each source gets a new attempt and a new log line should it
// fail again.
TRStatus TRMediaPlayerImporterManager::releaseAllImporters() {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(importerLock);
    for (auto& entry : importers) entry.second->shutdown();
    importers.clear();
    failedSources.clear();
    return kTROk;
}

// The caller must hold importerLock. The pointer in *out still belongs to the map and is valid
// only until that entry is erased. The codec is looked at only when an importer is made, so a node
// with a known key gets the existing importer whatever its own codec says. On failure *out is not
// written.
TRStatus TRMediaPlayerImporterManager::findOrMake(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                  TRMediaPlayerImporterPseudoSync** out, bool* made) {
    const std::string key = importSourceKey(*node);
    *made = false;
    auto found = importers.find(key);
    if (found != importers.end()) {
        *out = found->second.get();
        return kTROk;
    }
    auto importer = makePseudoSyncImporter(node->codecFourCC, renderer, imageManager, sampleBufferManager, key,
                                           node->fileName, mode, direction);
    if (!importer) return kTRFailed;
    *out = importer.get();
    importers.emplace(key, std::move(importer));
    *made = true;
    return kTROk;
}

// Settles the decode resolution and rewrites the node's scales to fit it. Video nodes go through
// chooseDecodeResolution; stills take the resolution asked for as it is, with scales supplied by
// the importer, or resolution 1 with unchanged scales when it cannot decode smaller.
TRStatus TRMediaPlayerImporterManager::decideResolution(TRMediaPlayerImporterPseudoSync* importer,
                                                        TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                        int32_t requested, int32_t stillRequested) {
    const bool reduced = importer->supportsReducedDecode();
    if (!node->fromStillImage) return chooseDecodeResolution(node, uint32_t(requested), reduced);
    node->decodeResolution = 1;
    if (!reduced) return kTROk;
    double scaleY = node->verticalScale, scaleX = node->horizontalScale;
    // The vertical value comes before the horizontal one in both pairs, the reverse of
    // chooseDecodeResolution; swapping them would distort the picture without any error.
    const TRStatus s = importer->reducedSourceScale(uint32_t(stillRequested), node->verticalScale,
                                                    node->horizontalScale, &scaleY, &scaleX);
    if (s != kTROk) return s;
    node->verticalScale = scaleY;
    node->horizontalScale = scaleX;
    // Set only after the importer has agreed, so on failure the node stays at resolution 1 with
    // its own scales.
    node->decodeResolution = stillRequested;
    return kTROk;
}

// Fills the left view, and the right one when both are wanted, with black. Images the node already
// holds are reconfigured and cleared in place; a missing one is acquired from the pool and owned
// by the node from then on.
TRStatus TRMediaPlayerImporterManager::blackImages(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                   uint32_t bitDepth, bool bothViews) {
    auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node);
    if (!sync) return kTRBadArgument;
    // The node's own size and the depth asked for, so that a black frame
    // takes the place of the picture it stands for.
    const uint32_t width = node->sourceWidth > 0 ? uint32_t(node->sourceWidth) : 0;
    // A negative size is taken as 0, as the plain cast would turn it into a huge unsigned number.
    const uint32_t height = node->sourceHeight > 0 ? uint32_t(node->sourceHeight) : 0;
    const uint32_t alpha = pixelFormatFlag(6) ? 1 : 0;
    for (int view = 0; view < (bothViews ? 2 : 1); ++view) {
        std::unique_ptr<TRMediaPlayerImage>& slot = view == 0 ? sync->leftEyeImage : sync->rightEyeImage;
        if (!slot) {
            // Only a new image needs a set-up renderer: one the node holds
            // is blacked where it is.
            if (renderer && !renderer->isSetUp()) return kTRNotValid;
            TRMediaPlayerImageManager* pool = renderer ? renderer->getImageManager() : imageManager;
            if (!pool) continue;
            TRMediaPlayerImageAsyncPipeline* image = nullptr;
            if (TRStatus s = pool->acquireImageChecked(&image, width, height); s != kTROk) return s;
            // Named by the node's eye key, as an importer names the images it
            // decodes, so the black stand-in is found and routed like them.
            image->setIdentifier(view == 0 ? node->leftEyeGuid : node->rightEyeGuid);
            // The slot takes the image before it is configured, so the node still owns it if one
            // of the next two steps fails.
            slot.reset(image);
        }
        if (TRStatus s = slot->configureSquarePixels(width, height, 6, bitDepth, alpha); s != kTROk) return s;
        if (TRStatus s = slot->clear(); s != kTROk) return s;
    }
    return kTROk;
}

// Marks the source as failed and decides what its node gets. With mode 1 the result is always an
// error, even if the failure passed in were kTROk; otherwise it is the outcome of drawing black
// images, so a decode failure can end as kTROk.
TRStatus TRMediaPlayerImporterManager::failSource(const std::string& key,
                                                  TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                  uint32_t bitDepth, bool bothViews, TRStatus failure) {
    // Logged once per source: the black images and the status 0 that follow
    // would otherwise hide the failure.
    if (failedSources.insert(key).second)
        KX_LOG_ERROR("Importer of %s failed (%d)\n", node->fileName.c_str(), int(failure));
    // An export must not write black frames into the user's file.
    if (mode == 1) return failure == kTROk ? kTRNotValid : failure;
    return blackImages(node, bitDepth, bothViews);
}

// Imports one node from start to finish; the caller holds importerLock.
TRStatus TRMediaPlayerImporterManager::importNodeHeld(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                      uint32_t pixelFormat, uint32_t formatVariant, uint32_t bitDepth,
                                                      uint32_t decodeResolution, bool bothViews) {
    TRMediaPlayerImporterPseudoSync* importer = nullptr;
    bool made = false;
    if (TRStatus s = findOrMake(node, &importer, &made); s != kTROk) return s;
    // A node imported on its own is sized as a video node from the argument,
    // also when it stands for a still.
    if (TRStatus s = chooseDecodeResolution(node, decodeResolution, importer->supportsReducedDecode()); s != kTROk)
        return s;
    const std::string key = importSourceKey(*node);
    // Tested after the resolution is set, so a node of a failed source still leaves with its
    // scales adjusted before it is blacked. The importer is not asked again.
    if (failedSources.count(key)) {
        if (mode == 1) return kTRNotValid;
        return blackImages(node, bitDepth, bothViews);
    }
    TRStatus s = importer->requestFrame(node, pixelFormat, formatVariant, bitDepth, uint32_t(node->decodeResolution),
                                        bothViews);
    // A refused request is returned as it is and does not mark the source as failed; only a failed
    // wait does that. The next call may therefore try again.
    if (s != kTROk) return s;
    s = importer->waitForFrame();
    if (s != kTROk) return failSource(key, node, bitDepth, bothViews, s);
    return kTROk;
}

TRStatus TRMediaPlayerImporterManager::importNode(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                  uint32_t pixelFormat, uint32_t formatVariant, uint32_t bitDepth,
                                                  uint32_t decodeResolution, bool bothViews) {
    if (!node) return kTROk;
    // Its callers check too, but importerLock may not exist: never taken then.
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(importerLock);
    return importNodeHeld(node, pixelFormat, formatVariant, bitDepth, decodeResolution, bothViews);
}

// Runs a still through the video path by way of a temporary video node on the stack. The images
// end up in that node, so they have to be handed over on success or given back on failure before
// it is destroyed.
TRStatus TRMediaPlayerImporterManager::importStillNode(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node,
                                                       uint32_t pixelFormat, uint32_t formatVariant,
                                                       uint32_t bitDepth, uint32_t decodeResolution,
                                                       bool bothViews) {
    if (!node) return kTROk;
    if (!initialized) return kTRNotValid;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync video;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::assignFromStillImageSetSync(&video, node);
    // The importer map is keyed by this GUID, so the temporary node has to carry it for the still
    // to find the same importer on its next import.
    video.nodeGuid = node->nodeGuid;
    const TRStatus s = importNode(&video, pixelFormat, formatVariant, bitDepth, decodeResolution, bothViews);
    if (s == kTROk) {
        video.handOverImages(node);
        return kTROk;
    }
    // The temporary node's images go back to their pool.
    TRMediaPlayerImageManager* pool = renderer ? renderer->getImageManager() : imageManager;
    for (auto* slot : {&video.leftEyeImage, &video.rightEyeImage}) {
        auto* image = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(slot->get());
        if (image && pool) {
            // Ownership is let go first: otherwise the temporary node would destroy an image that
            // the pool has just taken back.
            slot->release();
            pool->releaseImage(image);
        }
    }
    return s;
}

// Creates importers ahead of time for sources that have none yet and asks each new one to
// prefetch, without waiting for frames. One node's failure does not stop the others, and the
// result is that of the last step tried, so a later success hides an earlier error.
TRStatus TRMediaPlayerImporterManager::prepareImporters(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!initialized) return kTRNotValid;
    if (!info) return kTROk;
    gcore::AutoLock hold(importerLock);
    if (!info->initialised) return kTRNotValid;
    // Locked and unlocked by hand, so the loop leaves only by break or continue; a return in
    // between would keep the nodes locked.
    info->lockNodes();
    TRStatus last = kTROk;
    for (const auto& owned : info->getNodes()) {
        if (!info->initialised) break;
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(owned.get());
        if (!node || importers.count(importSourceKey(*node))) continue;
        TRMediaPlayerImporterPseudoSync* importer = nullptr;
        bool made = false;
        if ((last = findOrMake(node, &importer, &made)) != kTROk) continue;
        // Records the frame this importer was prepared for; importRenderInfo compares it with the
        // current frame to decide whether an unused importer is kept.
        importer->frameStamp = node->frameNumber;
        if ((last = decideResolution(importer, node, info->decodeResolution, info->stillDecodeResolution)) != kTROk)
            continue;
        if (!failedSources.count(importSourceKey(*node)))
            last = importer->prefetchFrame(node->sourceFrameIndex, uint32_t(info->decodedPixelFormat),
                                           uint32_t(info->auxiliaryFormat), uint32_t(info->bitDepth),
                                           uint32_t(node->decodeResolution), info->stereo != 0);
    }
    info->unlockNodes();
    return last;
}

// Imports all video nodes of a frame in three steps: ask every importer for its frame, wait for
// each of them, then drop importers this frame had no use for. Asking all before waiting for any
// lets the sources decode side by side where their importers can.
TRStatus TRMediaPlayerImporterManager::importRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!initialized) return kTRNotValid;
    if (!info) return kTROk;
    gcore::AutoLock hold(importerLock);
    if (!info->initialised) return kTRNotValid;
    info->lockNodes();
    const bool both = info->stereo != 0;
    const uint32_t bits = uint32_t(info->bitDepth);
    // Keyed by source, so two nodes of one source make two requests but only one wait. The plain
    // pointers stay valid because importerLock is held and nothing is erased from importers until
    // the waits are over.
    std::map<std::string, TRMediaPlayerImporterPseudoSync*> requested;
    std::set<std::string> blanked;
    bool touched = false;
    TRStatus last = kTROk;
    // A node of a failed source left without images fails the pass whatever
    // later steps answer: an export would write the frame without it, and a
    // player would show it missing as if the import had worked.
    TRStatus failure = kTROk;
    for (const auto& owned : info->getNodes()) {
        if (!info->initialised) break;
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(owned.get());
        if (!node) continue;
        TRMediaPlayerImporterPseudoSync* importer = nullptr;
        bool made = false;
        if ((last = findOrMake(node, &importer, &made)) != kTROk) continue;
        // Only an importer made here is stamped with the current frame; a prepared one keeps the
        // frame it was made for.
        if (made) importer->frameStamp = info->frameNumber;
        if ((last = decideResolution(importer, node, info->decodeResolution, info->stillDecodeResolution)) != kTROk)
            continue;
        const std::string key = importSourceKey(*node);
        if (!failedSources.count(key)) {
            last = importer->requestFrame(node, uint32_t(info->decodedPixelFormat), uint32_t(info->auxiliaryFormat),
                                          bits, uint32_t(node->decodeResolution), both);
            if (last == kTROk) {
                requested[key] = importer;
                touched = true;
            }
        } else {
            // With mode 1 a source that failed earlier keeps failing the pass. Otherwise its node
            // is blacked, and the key goes into blanked so that its importer survives the clean-up
            // below.
            last = mode == 1 ? kTRNotValid : blackImages(node, bits, both);
            if (last != kTROk) {
                failure = last;
                continue;
            }
            blanked.insert(key);
            touched = true;
        }
    }
    for (auto& entry : requested) {
        const TRStatus s = entry.second->waitForFrame();
        // Overwritten by every wait, which is why a lasting error is kept separately in failure.
        last = s;
        if (s == kTROk) continue;
        // The first node of the source takes the black images.
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync* first = nullptr;
        for (const auto& owned : info->getNodes()) {
            auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(owned.get());
            if (node && importSourceKey(*node) == entry.first) {
                first = node;
                break;
            }
        }
        if (!first) continue;
        last = failSource(entry.first, first, bits, both, s);
        if (last != kTROk) failure = last;
    }
    if (failure != kTROk) last = failure;
    // If no node was requested or blacked, this pass says nothing about which sources are in use,
    // so no importer is dropped.
    if (touched) {
        for (auto it = importers.begin(); it != importers.end();) {
            if (requested.count(it->first) || blanked.count(it->first)) {
                ++it;
                continue;
            }
            const uint32_t stamp = it->second->frameStamp;
            // An importer unused by this frame stays only if its stamp still lies ahead in the
            // play direction. At frame 100 going forward, stamp 120 is kept and stamp 90 dropped;
            // in reverse it is the other way round. With direction 0 every unused importer goes.
            const bool keep = (direction > 0 && info->frameNumber <= stamp) ||
                              (direction < 0 && info->frameNumber >= stamp);
            it = keep ? std::next(it) : importers.erase(it);
        }
    }
    info->unlockNodes();
    return last;
}

size_t TRMediaPlayerImporterManager::importerCount() {
    gcore::AutoLock hold(importerLock);
    return importers.size();
}

bool TRMediaPlayerImporterManager::hasImporter(const std::string& key) {
    gcore::AutoLock hold(importerLock);
    return importers.count(key) > 0;
}

bool TRMediaPlayerImporterManager::isFailedSource(const std::string& key) {
    gcore::AutoLock hold(importerLock);
    return failedSources.count(key) > 0;
}

size_t TRMediaPlayerImporterManager::asyncImporterCount() {
    gcore::AutoLock hold(stageLock);
    auto* d = dynamic_cast<TRMediaPlayerImporterManagerMainThreadData*>(threadData);
    // Also covers a stage that has no thread data, because dynamic_cast of a null pointer gives
    // null.
    if (!d) return 0;
    gcore::AutoLock importersHeld(d->asyncImporterLock);
    return d->asyncImporters.size();
}

namespace {

// Serves one record on the stage thread: finds or starts the source's importer, settles resolution
// and scale, tells the renderer's targets, submits, and then ages the importers. It returns
// nothing, so a record that fails at any step is dropped without notice to the submitter. The lock
// is held throughout, so cancelRequests waits until the record has been dealt with.
void serveManagerRecord(TRMediaPlayerImporterManagerMainThreadData* d, TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record) {
    const std::string key = importSourceKey(record);
    gcore::AutoLock hold(d->asyncImporterLock);
    auto found = d->asyncImporters.find(key);
    if (found == d->asyncImporters.end()) {
        auto made = makeAsyncImporter(record.CodecFourCC, d->renderer, d->imageManager, d->sampleBufferManager, key,
                                      record.FileName);
        if (!made) return;  // a codec without an asynchronous importer
        // Only a started importer enters the map. After a failed start the next record of this
        // source makes a new one and tries again.
        if (made->start() != kTROk) {
            made->stop(1);
            return;
        }
        found = d->asyncImporters.emplace(key, std::move(made)).first;
    }
    TRMediaPlayerImporterAsync* importer = found->second.get();
    // A refused range drops the record, but an importer just made for it stays in the map for
    // later records.
    if (importer->checkFrameRange(record.rangeFirst, record.rangeLast) != kTROk) return;
    const bool reduced = importer->supportsReducedDecode();
    // The same choice as decideResolution makes for nodes: stills use the importer's own scales,
    // or resolution 1 with the scales unchanged when it cannot decode smaller.
    if (!record.isStill) {
        uint32_t resolution = 0;
        double scaleX = 0, scaleY = 0;
        if (chooseDecodeResolution(record.DecodeRes, record.scaleX, record.scaleY,
                                   reduced, &resolution, &scaleX, &scaleY) != kTROk)
            return;
        record.DecodeRes = resolution;
        record.scaleX = scaleX;
        record.scaleY = scaleY;
    } else if (reduced) {
        double scaleY = 0, scaleX = 0;
        if (importer->reducedSourceScale(record.DecodeRes, record.scaleY,
                                         record.scaleX, &scaleY, &scaleX) != kTROk)
            return;
        record.scaleY = scaleY;
        record.scaleX = scaleX;
    } else {
        record.DecodeRes = 1;
    }
    // Done here because the scales are final only now, and because the submit below moves the
    // record away. The scales go out under the record's own key and both image keys.
    if (d->renderer && d->renderer->isSetUp()) {
        if (auto* targets = dynamic_cast<TRMediaPlayerRendererVisualImportTargets*>(d->renderer)) {
            for (const std::string& nodeKey :
                 {record.getKey(), guidToString(record.leftImageKey), guidToString(record.rightImageKey)})
                targets->forwardToDispatcher(nodeKey, record.scaleX, record.scaleY);
        }
    }
    if (importer->submit(std::move(record)) != kTROk || importer->wake(1) != kTROk) return;
    importer->idleCount = 0;
    // The count is in served records and not in time, so nothing ages while no records come in.
    // With an idle factor of 1 the limit is 50: the importer just used leaves this loop at 1,
    // reaches 50 after 49 records for other sources, and is retired at the 50th, provided nothing
    // is pending. The 64-bit product cannot overflow for any 32-bit factor.
    const int64_t limit = int64_t(50) * d->idleFactor;
    for (auto it = d->asyncImporters.begin(); it != d->asyncImporters.end();) {
        ++it->second->idleCount;
        if (int64_t(it->second->idleCount) > limit && !it->second->hasPendingRequests()) {
            it->second->stop(1);
            it = d->asyncImporters.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// Thread body of the stage: serves queued records one at a time until waitForWork answers false.
// Records still queued then are deleted by the thread data's destructor.
uint32_t TRMediaPlayerImporterManager::threadMain(void* argument) {
    auto* d = static_cast<TRMediaPlayerImporterManagerMainThreadData*>(argument);
    while (d->waitForWork()) {
        // The queue hands over the copy it holds: that copy is the working
        // record, so none is reset and refilled here.
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* record = nullptr;
        // An empty queue is no error here: cancelRequests may have removed the record between the
        // wake-up and this call.
        if (!d->requests.isInitialised() || d->requests.takeFirst(&record) != kTROk || !record) continue;
        serveManagerRecord(d, *record);
        // Needed even after a successful submit, which took over the contents of the record but
        // not the heap object itself.
        delete record;
    }
    return 0;
}
