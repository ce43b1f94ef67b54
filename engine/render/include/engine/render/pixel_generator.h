#pragma once
// Pixel generators make frames that lie between source frames. The one kind,
// the optical-flow generator, imports the source frames the retiming kit asks
// for, lets the kit interpolate them and leaves the result in its render node
// as pipeline images (format 6, depth 8) for the later stages. Retiming is
// done only for export; a preview leaves the node as it is.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/import/importer.h"
#include "engine/render/image/engine_status.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerImage;
class TRMediaPlayerImageAsyncPipeline;
class TRMediaPlayerImageManager;
class TRMediaPlayerImporterUserDataTRHD;
class TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator;
class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
class TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
class TRMediaPlayerRendererVisualInterface;

// Synchronous import of one source frame for a generator (the importer
// manager serves it): the node's frame as format 2 (R, G, B), depth 16, at
// the decode class, into pool images; the second view only when stereo.
class TRMediaPlayerPixelGeneratorImporter {
public:
    virtual ~TRMediaPlayerPixelGeneratorImporter() = default;
    virtual TRStatus importVideoFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t decodeClass,
                                      bool stereo, TRMediaPlayerImageAsyncPipeline** first,
                                      TRMediaPlayerImageAsyncPipeline** second) = 0;
    virtual TRStatus importStillFrame(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node,
                                      int32_t decodeClass, bool stereo, TRMediaPlayerImageAsyncPipeline** first,
                                      TRMediaPlayerImageAsyncPipeline** second) = 0;
};

// Mix-in: the importer manager through which source frames are decoded, as
// its synchronous import of one frame (not owned).
struct TRMediaPlayerImporterManagerDependent {
    explicit TRMediaPlayerImporterManagerDependent(TRMediaPlayerPixelGeneratorImporter* manager = nullptr)
        : importerManager(manager) {}
    TRMediaPlayerPixelGeneratorImporter* importerManager;
};

// The base of the pixel generators: their images come from the renderer's
// pool when a renderer is given, else from their own pool (1 when the
// renderer is not set up, 4 without either).
class TRMediaPlayerPixelGenerator : public TRMediaPlayerImporterManagerDependent,
                                    public TRMediaPlayerRendererVisualMember,
                                    public TRMediaPlayerImageManagerDependent,
                                    public TRMediaPlayerImporterCounterExtension {
public:
    TRMediaPlayerPixelGenerator(TRMediaPlayerPixelGeneratorImporter* manager,
                                TRMediaPlayerRendererVisualInterface* owner, TRMediaPlayerImageManager* pool)
        : TRMediaPlayerImporterManagerDependent(manager), TRMediaPlayerRendererVisualMember(owner) {
        imageManager = pool;
    }
    virtual ~TRMediaPlayerPixelGenerator() = default;
    // What the generator answers for its kind of work; 0 for optical flow.
    virtual TRStatus prepare() = 0;
    // Kept for the generators' callers; its meaning is open.
    virtual uint8_t getGeneratorFlag() const { return m_generatorFlag; }
    virtual TRStatus begin() { return kTROk; }
    virtual TRStatus end() { return kTROk; }
    virtual TRStatus acquireImage(TRMediaPlayerImageAsyncPipeline** out, uint32_t width, uint32_t height);
    virtual TRStatus releaseImage(TRMediaPlayerImageAsyncPipeline* image);
    virtual TRStatus releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set);

    // Empty; no generator of this system reads them.
    std::string firstText;
    std::string secondText;

protected:
    TRStatus pool(TRMediaPlayerImageManager** out) const;
    uint8_t m_generatorFlag = 0;
};

// The synchronous generators: one frame of a node per call.
class TRMediaPlayerPixelGeneratorSync : public TRMediaPlayerPixelGenerator {
public:
    using TRMediaPlayerPixelGenerator::TRMediaPlayerPixelGenerator;
    virtual TRStatus generate(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* node, uint32_t purpose,
                              uint32_t format, uint32_t bitDepth, int32_t scaleKind, bool stereo) = 0;
    // Kept for the generators' callers; its meaning is open.
    virtual uint8_t getSyncFlag() const { return m_syncFlag; }

protected:
    uint8_t m_syncFlag = 0;
};

// The optical-flow generator's state between and within its calls: the
// kit's caches and output image, the call's node and source frames.
class TRMediaPlayerPixelGeneratorOpticalFlow {
protected:
    void* m_firstCache = nullptr;
    void* m_secondCache = nullptr;
    int64_t m_cachePosition = -1;
    void* m_kitImage = nullptr;
    uint32_t m_kitImageDepth = 16;
    uint32_t m_kitImageWidth = 0;
    uint32_t m_kitImageHeight = 0;
    TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* m_node = nullptr;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> m_codecData;
    int32_t m_scaleKind = 1;
    bool m_stereo = false;
    // The source frames imported during one call: views 8 and 16 by source
    // frame index. The images belong to the pool; the generator releases them.
    std::map<uint32_t, TRMediaPlayerImageSet> frameCache;
    // Held for a whole generate call.
    gcore::Mutex m_lock;
    uint32_t m_currentView = 8;
    uint8_t m_opticalFlowFlag = 0;
};

class TRMediaPlayerPixelGeneratorOpticalFlowSync : public TRMediaPlayerPixelGeneratorOpticalFlow,
                                                   public TRMediaPlayerPixelGeneratorSync {
public:
    // The renderer's pool is used when a renderer is given, else pool.
    TRMediaPlayerPixelGeneratorOpticalFlowSync(TRMediaPlayerPixelGeneratorImporter* manager,
                                               TRMediaPlayerRendererVisualInterface* owner,
                                               TRMediaPlayerImageManager* pool = nullptr);
    ~TRMediaPlayerPixelGeneratorOpticalFlowSync() override;
    TRStatus prepare() override { return kTROk; }
    uint8_t getSyncFlag() const override { return m_opticalFlowFlag; }
    TRMediaPlayerPixelGeneratorOpticalFlowSync(const TRMediaPlayerPixelGeneratorOpticalFlowSync&) = delete;
    TRMediaPlayerPixelGeneratorOpticalFlowSync& operator=(const TRMediaPlayerPixelGeneratorOpticalFlowSync&) = delete;

    // Makes the node's frame at its fractional source position: on success
    // the node's eye images hold format 6, depth 8 images of the node's
    // source size >> (scaleKind - 1) (the right one only when stereo);
    // on failure both are empty. purpose 2 (preview): 0 at once, nothing
    // touched. 2 bad arguments (format 6 at depth 8 and a scale kind of 1
    // to 4 only), 5 a failed retime or another source kind, 6 a failed
    // allocation or codec data copy, 21 when the kit is not bound.
    TRStatus generate(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* node, uint32_t purpose,
                      uint32_t format, uint32_t bitDepth, int32_t scaleKind, bool stereo) override;

    // Binds the kit from the folder: 0, or 5 when it cannot be bound.
    static TRStatus loadKronos(const std::string& applicationFolder);
    // directory + "/libKronosKavex.so", without the "/" when the directory
    // ends in one; empty for an empty directory.
    static std::string kronosLibraryPath(const std::string& directory);

    // Kit callbacks; the context is the generator.
    static void* fetchSourceFrame(void* context, uint32_t frameIndex);
    static void reportSourceRange(void* context, int32_t* first, int32_t* count);

private:
    void deleteKitImage();
    void clearFrameCache();
    TRMediaPlayerImageAsyncPipeline* importFrame(uint32_t frameIndex);
    TRStatus retimeView(void* cache, TRMediaPlayerImageAsyncPipeline** out, uint32_t width, uint32_t height);
};
