#include "engine/render/image_scaler.h"

#include <array>
#include <cstdio>
#include <new>

#include "engine/gil/gil_pipeline.h"
#include "engine/import/gl_context.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/lib-imgconvert/image_scaler.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"

namespace {

bool factorIsOne(double f) { return f > 0.999999999 && f < 1.000000001; }

bool scalableLayout(int32_t format, int32_t depth) {
    return depth == 8 && (format == 3 || format == 4 || format == 6 || format == 7);
}

using Matrix3 = std::array<float, 9>;

// The matrix filter maps each destination pixel centre (x, y) to a source
// position (m0 x + m1 y + m2, m3 x + m4 y + m5) in source pixels. sx, sy are
// source pixels per destination pixel along the source's own axes; w, h the
// destination's sides. Turn 1 is a quarter turn anticlockwise, 3 clockwise,
// as the image's own rotate.
// The filter samples and bounds in its input's texels (filter_geommatrix.cpp),
// so the matrix is built in pixels, and the synchronous pass gives it the
// same source-per-destination factors as the thread: a matrix turned about
// the picture's centre in the output's own units, or factors of 1, would
// crop or stretch every picture that is scaled or not square, where the
// processor scalers show it whole (ImageScalerGpu.TurnsAsTheCpuDoes).
Matrix3 sourceMatrix(int32_t turn, float sx, float sy, float w, float h) {
    switch (turn) {
    case 1: return {0, -sx, sx * h, sy, 0, 0, 0, 0, 1};
    case 2: return {-sx, 0, sx * w, 0, -sy, sy * h, 0, 0, 1};
    case 3: return {0, sx, 0, -sy, 0, sy * w, 0, 0, 1};
    default: return {sx, 0, 0, 0, sy, 0, 0, 0, 1};
    }
}

TRStatus transformImage(GilPipelineCache& cache, int32_t turn, float scaleX, float scaleY, TRMediaPlayerImage* source,
                        TRMediaPlayerImage* destination) {
    int index = 0;
    gil_pipeline* pipeline = cache.scalePipeline(source, destination, &index);
    if (!source->getGPUTexture()) source->createGPUTexture();
    source->uploadToGPU();
    if (!destination->getGPUTexture()) destination->createGPUTexture();
    int32_t w = 0, h = 0;
    destination->getDimensions(&w, &h);
    Matrix3 m = sourceMatrix(turn, scaleX, scaleY, float(w), float(h));
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    int status = gil_pipeline_filter_configure(pipeline, index, "matrix", m.data());
    status |= pipeline ? gil_pipeline_render(pipeline, source->getGPUTexture(), destination->getGPUTexture())
                       : gil_pipeline_filter_compile(nullptr);
    holder->unlock();
    destination->markGpuChanged();
    return status == 0 ? kTROk : kTRNotValid;
}

}  // namespace

TRMediaPlayerScalerTools::TRMediaPlayerScalerTools(int32_t mode)
    : renderMode(mode),
      memAlloc(new (std::nothrow) imgconvert::CMemAlloc()),
      pipelineCache(new (std::nothrow) GilPipelineCache(mode == kTRRenderModeFinal)) {
    if (mode == kTRRenderModeFinal && memAlloc) lanczosScaler.reset(new (std::nothrow) imgconvert::CImageScaler(memAlloc.get()));
    if (mode == kTRRenderModePreview) bilinearAllocator = memAlloc.get();
}

TRMediaPlayerScalerTools::~TRMediaPlayerScalerTools() {
    // The Lanczos scaler stops its pools first; the allocator it used and the
    // pipelines follow.
    lanczosScaler.reset();
    bilinearAllocator = nullptr;
    memAlloc.reset();
    pipelineCache.reset();
}

uint32_t scaledSide(int32_t size, double factor) {
    const double v = size * factor;
    return v < 0 ? 0u : uint32_t(v + 0.5);
}

TRStatus scaleAndTurn(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerScalerTools* tools, bool gpu,
                      double sx, double sy, int32_t turn, TRMediaPlayerImageAsyncPipeline** image) {
    if (!renderer || !tools || !image || !*image) return kTRBadArgument;
    TRMediaPlayerImageAsyncPipeline* source = *image;
    const bool unscaled = factorIsOne(sx) && factorIsOne(sy);
    if (!unscaled || (gpu && turn != 0)) {
        int32_t w = 0, h = 0, format = 0, depth = 0, alpha = 0;
        // An unreadable image, or one of a depth other than 8, 10, 12 and
        // 16, ends the synchronous pass with 2 as a format that cannot be
        // scaled does: ending it with 0 would composite this and every later
        // node at its own size as if the frame had been scaled.
        if (source->getDimensions(&w, &h) != kTROk || source->getFormat(&format) != kTROk ||
            source->getBitDepth(&depth) != kTROk || source->getAlphaChannels(&alpha) != kTROk)
            return kTRBadArgument;
        if (!scalableLayout(format, depth)) return kTRBadArgument;
        const uint32_t W = scaledSide(w, sx), H = scaledSide(h, sy);
        // Both scalers and the matrix divide by the destination's sides.
        if (W == 0 || H == 0) return kTRBadArgument;
        TRMediaPlayerImageManager* pool = renderer->isSetUp() ? renderer->getImageManager() : nullptr;
        if (!pool || !tools->pipelineCache || !tools->memAlloc) return kTRNotValid;
        const bool sideways = gpu && (turn == 1 || turn == 3);
        TRMediaPlayerImageAsyncPipeline* destination = nullptr;
        if (TRStatus taken = pool->acquireImageChecked(&destination, sideways ? H : W, sideways ? W : H);
            taken != kTROk)
            return taken;
        if (!destination) return kTRNotValid;
        TRStatus s = destination->configure(sideways ? H : W, sideways ? W : H, uint32_t(format), 8, uint32_t(alpha),
                                            1.0, 1.0);
        if (s == kTROk && gpu) {
            s = transformImage(*tools->pipelineCache, turn, float(w) / float(W), float(h) / float(H), source,
                               destination);
        } else if (s == kTROk) {
            if (source->getGPUTexture()) source->downloadFromGPU();
            void* in = nullptr;
            void* out = nullptr;
            size_t inBytes = 0, outBytes = 0;
            int32_t inPitch = 0, outPitch = 0;
            s = source->getPixels(&in, &inBytes);
            if (s == kTROk) s = destination->getPixelsForWriting(&out, &outBytes);
            if (s == kTROk) s = source->getRowBytes(&inPitch);
            if (s == kTROk) s = destination->getRowBytes(&outPitch);
            if (s == kTROk && tools->renderMode == kTRRenderModeFinal && tools->lanczosScaler)
                tools->lanczosScaler->scaleLanczos(static_cast<const uint8_t*>(in), w, h, inPitch,
                                                   static_cast<uint8_t*>(out), int(W), int(H), outPitch);
            else if (s == kTROk && tools->bilinearAllocator)
                imgconvert::scaleBilinear(tools->bilinearAllocator, static_cast<const uint8_t*>(in), w, h, inPitch,
                                          static_cast<uint8_t*>(out), int(W), int(H), outPitch, false, false);
            else if (s == kTROk)
                s = kTRNotValid;
        }
        if (s == kTROk) s = destination->copyAttributesFrom(source);
        if (s != kTROk) {
            pool->releaseImage(destination);
            return s;
        }
        pool->releaseImage(source);
        *image = destination;
    }
    // Every image is turned here on the processor path, a node's second image
    // too when it has no first one: the GPU path turns it through the matrix,
    // and the node's orientation is cleared afterwards, so skipping it would
    // show that image unturned on the processor path alone.
    if (!gpu && turn != 0) {
        if (TRStatus s = (*image)->rotate(turn); s != kTROk) return s;
    }
    // The turn is done: nothing further may apply it again.
    (*image)->cardinalRotation = 0;
    return kTROk;
}

TRMediaPlayerImageScaler::TRMediaPlayerImageScaler(TRMediaPlayerScalerRendererInterface* owner, int32_t renderMode)
    : TRMediaPlayerImageQueueStage(owner), m_router(owner), renderMode(renderMode) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && owner &&
                    (renderMode == kTRRenderModeFinal || renderMode == kTRRenderModePreview);
    if (m_initialized) {
        m_syncTools.reset(new (std::nothrow) TRMediaPlayerScalerTools(renderMode));
        m_initialized = m_syncTools && m_syncTools->memAlloc && m_syncTools->pipelineCache &&
                        (m_syncTools->lanczosScaler || m_syncTools->bilinearAllocator);
    }
}

TRStatus TRMediaPlayerImageScaler::renderScaling(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo) return kTRBadArgument;
    // The preview scales too (bilinear): the players render clips of codecs
    // no asynchronous importer decodes in step, and a picture left at its own
    // size would show cropped or in a corner where the saved file shows it whole.
    const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
    if (!renderInfo->initialised) return kTRNotValid;
    TRStatus status = kTROk;
    renderInfo->lockNodes();
    for (const auto& node : renderInfo->getNodes()) {
        auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node.get());
        if (!sync) continue;
        for (std::unique_ptr<TRMediaPlayerImage>* eye : {&sync->leftEyeImage, &sync->rightEyeImage}) {
            if (!*eye || status != kTROk) continue;
            auto* image = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eye->get());
            double sx = 1.0, sy = 1.0;
            // Node images come from the pool; one that does not could not go
            // back to it for its scaled copy.
            if (!image) status = kTRBadArgument;
            if (status == kTROk) status = image->getPixelAspectRatio(&sx, &sy);
            if (status != kTROk) break;
            TRMediaPlayerImageAsyncPipeline* result = image;
            status = scaleAndTurn(renderer, m_syncTools.get(), gpu, sx * node->horizontalScale,
                                  sy * node->verticalScale, node->cardinalRotation, &result);
            if (result != image) {
                // The source is back in the pool; the node holds the result.
                eye->release();
                eye->reset(result);
            }
        }
        if (status != kTROk) break;
        node->cardinalRotation = 0;
    }
    renderInfo->unlockNodes();
    return status;
}

TRMediaPlayerImageScaler::~TRMediaPlayerImageScaler() { stop(); }

TRStatus TRMediaPlayerImageScaler::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerImageScalerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->router = m_router;
                data->renderMode = renderMode;
                data->initialized = data->valid && data->queue.isInitialised() && data->cancelledLock.native();
                data->valid = data->initialized;
            }
            return data;
        },
        &TRMediaPlayerImageScaler::threadMain);
}

TRStatus TRMediaPlayerImageScaler::stop() { return stopStage(); }

TRStatus TRMediaPlayerImageScaler::cancel(const std::set<std::string>& nodeKeys) {
    return cancelQueuedKeys<TRMediaPlayerImageScalerMainThreadData>(nodeKeys);
}

uint32_t TRMediaPlayerImageScaler::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerImageScalerMainThreadData*>(argument);
    if (!data || !data->valid || !data->router) return kTRFailed;
    TRMediaPlayerScalerTools tools(data->renderMode);
    while (data->waitForWork()) {
        TRMediaPlayerImageAsyncPipeline* image = data->takeFirstImage();
        if (!image) continue;
        const std::string key = image->getKey();
        double sx = 1.0, sy = 1.0;
        bool handed = false;
        // An image without a layout is dropped as one that is not valid: the
        // router sends only images to scale or turn, which it cannot be.
        if (image->getPixelAspectRatio(&sx, &sy) == kTROk && image->isConfigured()) {
            const bool gpu = TRMediaPlayerGLContext::getInstance()->isGPU();
            if (scaleAndTurn(data->renderer, &tools, gpu, sx, sy, image->cardinalRotation, &image) == kTROk) {
                if (takeCancelledKey(data->cancelledKeys, data->cancelledLock, key)) {
                    returnImageToPool(data->renderer, image);
                    handed = true;
                } else {
                    handed = data->router->routeScaledImage(image) == kTROk;
                }
            }
        }
        if (!handed) returnImageToPool(data->renderer, image);
    }
    return 0;
}
