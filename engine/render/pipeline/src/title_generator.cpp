#include "engine/render/pipeline/title_generator.h"

#include "engine/entries/title_renderer.h"
#include "generator_support.h"

namespace {

using TitleSyncNode = TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync;

// A title's place at full size, in whole pixels, and the layout offsets.
// The stereo offset is the layer's parallax (the records' and nodes' own
// name for it).
struct TitlePlacement {
    int32_t x = 0, y = 0, offset = 0;
    int32_t ox = 0, oy = 0;
    bool laidOut = false;
};

TitlePlacement titlePlacement(double x, double y, double stereoOffset) {
    TitlePlacement p;
    p.x = int32_t(x);
    p.y = int32_t(y);
    p.offset = int32_t(stereoOffset);
    return p;
}

// Sets the style and lays the text out once per title.
TRStatus layOutTitle(TRMediaPlayerTitleRenderer& titles, const TRMediaPlayerStringAttribute& style,
                     const std::string& text, TitlePlacement* p) {
    if (p->laidOut) return kTROk;
    titles.setStyle(style);
    if (TRStatus s = titles.layoutText(text.c_str(), nullptr, nullptr, nullptr, nullptr, &p->ox, &p->oy, nullptr,
                                       nullptr);
        s != kTROk)
        return s;
    p->laidOut = true;
    return kTROk;
}

// Draws one eye (sign -1 left, +1 right) at full size into target, through
// the canvas when the title is reduced.
TRStatus drawTitleEye(TRMediaPlayerTitleRenderer& titles, const std::string& text, const TitlePlacement& p, int sign,
                      TRMediaPlayerImage* target, TRMediaPlayerImage* canvas, uint32_t width, uint32_t height,
                      int32_t format, int32_t depth, uint32_t shift) {
    return trgen::drawAtFullSize(target, canvas, width, height, format, depth, int32_t(shift) + 1,
                                 // The title renderer's draw call, renderText, takes whole-number positions only.
                                 [&](TRMediaPlayerImage* drawn) {
                                     return titles.renderText(text.c_str(), drawn, double(p.x + sign * p.offset + p.ox),
                                                              double(p.y + p.oy));
                                 });
}

}  // namespace

TRMediaPlayerTitleGeneratorManager::TRMediaPlayerTitleGeneratorManager(
    TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerGeneratorStage(owner) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && m_renderLock.native() != nullptr && m_scratchLock.native() != nullptr;
}

TRMediaPlayerTitleGeneratorManager::~TRMediaPlayerTitleGeneratorManager() {
    stop();
    gcore::AutoLock hold(m_scratchLock);
    trgen::giveBack(renderer, m_scratchImage);
}

TRStatus TRMediaPlayerTitleGeneratorManager::renderSync(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!m_initialized) return kTRNotValid;
    if (!info) return kTRBadArgument;
    gcore::AutoLock render(m_renderLock);
    if (!info->initialised) return kTROk;
    TRMediaPlayerTitleRenderer titles;
    TRStatus status = kTROk;
    const uint32_t width = info->width, height = info->height;
    const int32_t format = info->generatedPixelFormat, depth = info->bitDepth;
    // Full-size drawing of one eye into the node's image, through the
    // manager's canvas when the title is reduced.
    auto drawEye = [&](const std::string& text, const TitlePlacement& p, int sign, TRMediaPlayerImage* target,
                       uint32_t shift) -> TRStatus {
        if (shift == 0) return drawTitleEye(titles, text, p, sign, target, nullptr, width, height, format, depth, 0);
        gcore::AutoLock scratch(m_scratchLock);
        if (!m_scratchImage) m_scratchImage = trgen::takePoolImage(renderer, width, height);
        if (!m_scratchImage) return kTRNotValid;
        return drawTitleEye(titles, text, p, sign, target, m_scratchImage, width, height, format, depth, shift);
    };

    info->lockNodes();
    for (const auto& owned : info->getNodes()) {
        auto* node = dynamic_cast<TitleSyncNode*>(owned.get());
        if (!node) continue;
        uint32_t shift = 0;
        if (!trgen::reductionShift(info->decodeResolution, &shift)) continue;
        TitlePlacement p = titlePlacement(node->originX, node->originY, node->parallax);
        status = trgen::fillSlotFromPool(renderer, node->leftEyeImage, width, height);
        if (status == kTROk) status = layOutTitle(titles, node->style, node->text, &p);
        if (status == kTROk) status = drawEye(node->text, p, -1, node->leftEyeImage.get(), shift);
        if (status == kTROk && info->stereo) {
            status = trgen::fillSlotFromPool(renderer, node->rightEyeImage, width, height);
            if (status == kTROk)
                status = p.offset == 0 ? node->rightEyeImage->copyPixelsFrom(node->leftEyeImage.get())
                                       : drawEye(node->text, p, 1, node->rightEyeImage.get(), shift);
        }
        if (status != kTROk) {
            trgen::emptySlot(renderer, node->leftEyeImage);
            trgen::emptySlot(renderer, node->rightEyeImage);
        }
    }
    info->unlockNodes();
    titles.releaseFonts();
    return status;
}

uint32_t TRMediaPlayerTitleGeneratorManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerTitleGeneratorManagerMainThreadData*>(argument);
    if (!data || !data->valid) return kTRFailed;
    TRMediaPlayerRendererVisualInterface* renderer = data->renderer;
    Record work;
    TRMediaPlayerImage canvas;
    TRMediaPlayerTitleRenderer titles;
    // The stage's own format: 8-bit B, G, R, A.
    const int32_t format = 6, depth = 8;
    while (data->waitForWork()) {
        if (data->titleQueue.takeFirst(&work) != kTROk) continue;
        uint32_t shift = 0;
        if (!trgen::reductionShift(work.decodeResolution, &shift)) continue;
        const uint32_t width = work.width, height = work.height;

        TRMediaPlayerImageAsyncPipeline* left = trgen::takePoolImage(renderer, width, height);
        TRMediaPlayerImageAsyncPipeline* right = nullptr;
        if (!left) continue;
        left->setIdentifier(work.leftEyeGuid);
        TitlePlacement p = titlePlacement(work.originX, work.originY, work.parallax);
        bool made = layOutTitle(titles, work.style, work.text, &p) == kTROk &&
                    drawTitleEye(titles, work.text, p, -1, left, &canvas, width, height, format, depth, shift) == kTROk;
        if (made && work.stereo) {
            right = trgen::takePoolImage(renderer, width, height);
            made = right != nullptr;
            if (made) {
                right->setIdentifier(work.rightEyeGuid);
                made = (p.offset == 0 ? right->copyPixelsFrom(left)
                                      : drawTitleEye(titles, work.text, p, 1, right, &canvas, width, height, format,
                                                     depth, shift)) == kTROk;
            }
        }
        // A failed title goes straight to giving its images back: the
        // cancelled keys wait for a title that was made.
        trgen::finishPass(data, made, left, right, made ? &data->cancelledKeys : nullptr, &data->cancelledLock);
    }
    return 0;
}
