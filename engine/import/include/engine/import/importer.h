#pragma once
// The visual importers' interface: an importer turns one source (a media
// file under a source key) into images for render nodes. Pseudo-synchronous
// importers serve one node at a time on the caller's thread (requestFrame,
// then waitForFrame); asynchronous ones run their own stage and take import
// records through submit and wake. The owner (the importer manager) calls
// an importer under its own lock; importers guard their own threads.
//
// Status codes: those of the stage framework, and 21 for an operation the
// importer does not support.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/renderinfo/render_properties.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerImageAsyncPipeline;
class TRMediaPlayerImageManager;
class TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
class TRMediaPlayerSampleBufferManager;

// Pools to use when there is no renderer (not owned).
struct TRMediaPlayerImageManagerDependent {
    TRMediaPlayerImageManager* imageManager = nullptr;
};
struct TRMediaPlayerSampleBufferManagerDependent {
    TRMediaPlayerSampleBufferManager* sampleBufferManager = nullptr;
};
// Requests the owner handed to other sources since this importer was used.
struct TRMediaPlayerImporterCounterExtension {
    uint32_t idleCount = 0;
};

// What the asynchronous importers hand on through their renderer: finished
// images to the image originator and abandoned frames to the render cancel
// manager. The renderer implements it beside its stage interface.
class TRMediaPlayerRendererVisualImportTargets {
public:
    virtual ~TRMediaPlayerRendererVisualImportTargets() = default;
    // Queues the image at the originator and wakes it once; 0 when taken
    // (the originator then owns it).
    virtual TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) = 0;
    // Posts the frames to the cancel manager and wakes it by their count.
    virtual TRStatus postFrameCancel(const std::set<uint32_t>& frames) = 0;
    // Tells the dispatcher the final scale of a node key's image (the
    // importer manager, once it chose a decode resolution); 21 without one.
    virtual TRStatus forwardToDispatcher(const std::string& nodeKey, double scaleX, double scaleY) {
        (void)nodeKey, (void)scaleX, (void)scaleY;
        return kTRNotSupported;
    }
};

class TRMediaPlayerImporter : public TRMediaPlayerRendererVisualMember,
                              public TRMediaPlayerImageManagerDependent,
                              public TRMediaPlayerSampleBufferManagerDependent,
                              public TRMediaPlayerImporterCounterExtension {
public:
    // With a renderer: images and sample buffers come from its pools.
    TRMediaPlayerImporter(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                          const std::string& fileName, int32_t mode, int32_t direction);
    // Without one: from the given pools.
    TRMediaPlayerImporter(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
                          const std::string& sourceKey, const std::string& fileName, int32_t mode,
                          int32_t direction);
    virtual ~TRMediaPlayerImporter();
    TRMediaPlayerImporter(const TRMediaPlayerImporter&) = delete;
    TRMediaPlayerImporter& operator=(const TRMediaPlayerImporter&) = delete;

    // Ends or waits out the work in flight; the owner calls it before
    // destroying a pseudo-synchronous importer.
    virtual TRStatus shutdown() = 0;
    virtual bool isInitialized() const { return initialized; }
    virtual TRStatus reservedFirst() { return kTROk; }
    virtual TRStatus reservedSecond() { return kTROk; }
    // Whether the importer decodes at reduced resolutions.
    virtual bool supportsReducedDecode() const { return false; }

    // The pool images come from: the renderer's (1 while it is not set up),
    // else the importer's own (4 without one).
    TRStatus imagePool(TRMediaPlayerImageManager** out) const;
    TRStatus sampleBufferPool(TRMediaPlayerSampleBufferManager** out) const;

    std::string fileName;
    std::string sourceKey;
    uint32_t frameStamp = 0;
    int32_t mode = 0;
    int32_t direction = 0;
    bool initialized = false;
};

// The formatVariant of a planar 4:2:0 request (pixel format 11, 8 bits) that
// wants the planes in BT.709 limited range, the engine's planar convention:
// an importer whose source has another matrix or range converts them. Other
// variants take the decoder's planes as they are.
constexpr uint32_t kTRFormatVariantBt709Planes = 709;

// A side of BT.709 planes at a node's scale: the even side an importer makes
// for a scale down by at most a half (so no picture is scaled later), or 0
// for a scale outside that range.
inline uint32_t bt709PlaneSideAtScale(uint32_t side, double scale) {
    if (!(scale >= 0.5 && scale <= 1.0)) return 0;
    const uint32_t even = uint32_t(std::lround(side * scale)) & ~1u;
    return even < 2 ? 2 : even;
}

class TRMediaPlayerImporterPseudoSync : public TRMediaPlayerImporter {
public:
    TRMediaPlayerImporterPseudoSync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                                    const std::string& fileName, int32_t mode, int32_t direction);
    TRMediaPlayerImporterPseudoSync(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
                                    const std::string& sourceKey, const std::string& fileName, int32_t mode,
                                    int32_t direction);

    // Starts producing the node's frame (its source frame index, file, size
    // and eye images) without waiting; 0 when accepted. bothViews fills the
    // node's second image too.
    virtual TRStatus requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                                  uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution,
                                  bool bothViews) = 0;
    // Blocks until the requested frame is done; its status.
    virtual TRStatus waitForFrame() = 0;
    virtual TRStatus prefetchFrame(uint64_t frameIndex, uint32_t pixelFormat, uint32_t formatVariant,
                                   uint32_t bitDepth, uint32_t decodeResolution, bool bothViews);
    // Still sources: the node's scale factors for the reduced image the
    // decode resolution selects. 21 unless the importer has one.
    virtual TRStatus reducedSourceScale(uint32_t decodeResolution, double scaleY, double scaleX, double* outScaleY,
                                        double* outScaleX);
    virtual bool discardOnDirectionChange() const { return false; }
    bool isInitialized() const override { return initialized; }

    // The class's own flag, the base's value at the end of construction; it
    // hides the base's, which the concrete importers name in full.
    bool initialized;
};

class TRMediaPlayerImporterAsync : public TRMediaPlayerImporter {
public:
    // Asynchronous importers always run with mode 1 and direction 0.
    TRMediaPlayerImporterAsync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                               const std::string& fileName);
    TRMediaPlayerImporterAsync(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
                               const std::string& sourceKey, const std::string& fileName);

    // Starts the importer's stage; non-zero when it cannot run.
    virtual TRStatus start() = 0;
    // Stops it; the owner calls it with 1 before destroying the importer.
    virtual TRStatus stop(int32_t wait) = 0;
    // Queues one request for the importer's thread; 15 while not running.
    virtual TRStatus submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) = 0;
    // Wakes the importer's work once per queued request.
    virtual TRStatus wake(int32_t count) = 0;
    // Drops every queued request and prepared sample of these request keys.
    virtual TRStatus cancel(const std::set<std::string>& keys) = 0;
    // 0 accepts a request carrying the range.
    virtual TRStatus checkFrameRange(int32_t rangeFirst, int32_t rangeLast) = 0;
    virtual TRStatus reducedSourceScale(uint32_t decodeResolution, double scaleY, double scaleX, double* outScaleY,
                                        double* outScaleX);
    // True while queued or running work remains.
    virtual bool hasPendingRequests() = 0;
    bool isInitialized() const override { return initialized; }
    // Wakes the decode thread (21 in the base).
    virtual TRStatus wakeDecoder(int32_t count);

    // As the pseudo-synchronous class's.
    bool initialized;
};

// The resolution a source is decoded at, from the requested one (1 full, 2
// half, 3 quarter, 4 eighth) and the scale from a picture decoded at it to
// the node. With reduced decoding, full size becomes quarter below a largest
// factor of 0.25 (factors x 4) or half below 0.5 (x 2), half becomes
// quarter below 0.5 (x 2); eighth is never chosen. Without it the result is
// full size with the factors scaled back. 2 (nothing written) for a factor
// not above 0 or a missing out.
TRStatus chooseDecodeResolution(uint32_t decodeResolution, double scaleX, double scaleY, bool allowReduced,
                                uint32_t* outResolution, double* outScaleX, double* outScaleY);
// The same on a node's own fields: its decode resolution becomes the
// requested one, then the choice and the factors are written back. It lives
// here rather than on the node because the table is the importers' (the
// render-info library sits below engine/import and does not link it).
TRStatus chooseDecodeResolution(TRMediaPlayerPlayListRenderInfoVisualNode* node, uint32_t requested,
                                bool allowReduced);
