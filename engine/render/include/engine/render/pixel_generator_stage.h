#pragma once
// The pixel-generator stage: one generator per pixel-generator node, kept by
// node GUID text across the frames that hold the node, asked for the node's
// image(s) in the renderer's one-frame render. It has no thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerPlayListRenderInfoVisual;

class TRMediaPlayerPixelGeneratorManager : public TRMediaPlayerImporterManagerDependent,
                                           public TRMediaPlayerRendererVisualMember,
                                           public TRMediaPlayerImageManagerDependent,
                                           public TRMediaPlayerAsyncManager {
public:
    // Takes the renderer's render mode (1 final quality for export, 2 preview).
    TRMediaPlayerPixelGeneratorManager(TRMediaPlayerPixelGeneratorImporter* importer,
                                       TRMediaPlayerRendererVisualInterface* owner);
    ~TRMediaPlayerPixelGeneratorManager() override;

    // No thread: 21.
    TRStatus start() override { return kTRNotSupported; }
    TRStatus stop() override { return kTRNotSupported; }

    // Every pixel-generator node of kind 1 gets its frame from its generator
    // (decoded at full size, the node's scale factors taking the render's
    // decode class). A failing node is skipped and loses its generator, as
    // do nodes no longer in the frame. 1 not initialised (or the render info
    // not), 2 without a render info; else the status of the last node tried.
    TRStatus renderPixelGenerators(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

    uint64_t generatorsMade() const { return m_generatorsMade.load(); }
    size_t cachedGenerators();

private:
    int32_t renderMode;
    gcore::Mutex generatorsLock;
    // By node GUID text.
    std::map<std::string, std::unique_ptr<TRMediaPlayerPixelGeneratorOpticalFlowSync>> generators;
    std::atomic<uint64_t> m_generatorsMade{0};
};
