#include "engine/render/pixel_generator_stage.h"

#include <new>
#include <set>

#include "engine/import/importer.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/renderinfo/render_info_visual.h"

TRMediaPlayerPixelGeneratorManager::TRMediaPlayerPixelGeneratorManager(TRMediaPlayerPixelGeneratorImporter* importer,
                                                                       TRMediaPlayerRendererVisualInterface* owner)
    : TRMediaPlayerImporterManagerDependent(importer),
      TRMediaPlayerRendererVisualMember(owner),
      renderMode(owner ? owner->getRenderMode() : 2) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && importer && owner && generatorsLock.native();
}

TRMediaPlayerPixelGeneratorManager::~TRMediaPlayerPixelGeneratorManager() {
    gcore::AutoLock hold(generatorsLock);
    generators.clear();
}

size_t TRMediaPlayerPixelGeneratorManager::cachedGenerators() {
    gcore::AutoLock hold(generatorsLock);
    return generators.size();
}

TRStatus TRMediaPlayerPixelGeneratorManager::renderPixelGenerators(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo) return kTRBadArgument;
    gcore::AutoLock hold(generatorsLock);
    if (!renderInfo->initialised) return kTRNotValid;
    renderInfo->lockNodes();
    std::set<std::string> used;
    TRStatus status = kTROk;
    for (const auto& entry : renderInfo->getNodes()) {
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator*>(entry.get());
        if (!node) continue;
        const std::string key = guidToString(node->nodeGuid);
        auto found = generators.find(key);
        if (found == generators.end()) {
            if (node->generatorKind != 1) continue;
            std::unique_ptr<TRMediaPlayerPixelGeneratorOpticalFlowSync> made(
                new (std::nothrow) TRMediaPlayerPixelGeneratorOpticalFlowSync(importerManager, renderer));
            if (!made) continue;
            m_generatorsMade.fetch_add(1);
            found = generators.emplace(key, std::move(made)).first;
        }
        // Generated frames are made at full size; the render's decode class goes into the scale factors.
        status = chooseDecodeResolution(node, uint32_t(renderInfo->decodeResolution), false);
        if (status != kTROk) continue;
        // The generator's frame call is its generate, under the generator's own name.
        status = found->second->generate(node, uint32_t(renderMode), uint32_t(renderInfo->generatedPixelFormat),
                                         uint32_t(renderInfo->bitDepth), node->decodeResolution,
                                         renderInfo->stereo != 0);
        if (status == kTROk) used.insert(key);
    }
    for (auto it = generators.begin(); it != generators.end();) {
        it = used.count(it->first) ? std::next(it) : generators.erase(it);
    }
    renderInfo->unlockNodes();
    return status;
}
