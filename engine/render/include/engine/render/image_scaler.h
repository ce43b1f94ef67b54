#pragma once
// The image scaler stage: brings each image to the size it is composited at
// and applies its quarter or half turn, on the GPU through a geometric-matrix
// pipeline or on the processor through the scaler library (Lanczos for the
// final-quality mode 1, bilinear for the preview mode 2). Its thread takes
// images from the renderer's router and hands each result back to it.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/pipeline/image_queue_stage.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"

class GilPipelineCache;
class TRMediaPlayerPlayListRenderInfoVisual;
namespace imgconvert {
class CImageScaler;
class CMemAlloc;
class IMemAlloc;
}  // namespace imgconvert

// What the scaler needs of its renderer: the router's next step for a
// scaled image (the effect stage or the compositor). 0 when taken.
class TRMediaPlayerScalerRendererInterface : public TRMediaPlayerRendererVisualInterface {
public:
    virtual TRStatus routeScaledImage(TRMediaPlayerImageAsyncPipeline* image) = 0;
};

// Render modes of the renderer's purpose.
constexpr int32_t kTRRenderModeFinal = 1;
constexpr int32_t kTRRenderModePreview = 2;

// The working objects of one scaling thread: its allocator, its Lanczos
// scaler (mode 1) or the bilinear scaler's allocator (mode 2) and its
// pipeline cache. Owned by one thread. They are fields of
// TRMediaPlayerImageScaler (memAlloc, lanczosScaler, bilinearAllocator,
// pipelineCache) and, again, working objects of its thread; they live here
// so the stage and each thread keep one set each, made, used and torn down
// the same way.
struct TRMediaPlayerScalerTools {
    explicit TRMediaPlayerScalerTools(int32_t renderMode);
    ~TRMediaPlayerScalerTools();
    int32_t renderMode;
    std::unique_ptr<imgconvert::CMemAlloc> memAlloc;
    std::unique_ptr<imgconvert::CImageScaler> lanczosScaler;
    // Mode 2: the allocator the bilinear scaler is given (memAlloc).
    imgconvert::IMemAlloc* bilinearAllocator = nullptr;
    std::unique_ptr<GilPipelineCache> pipelineCache;
};

// A destination side: size x factor rounded to the nearest whole pixel, 0
// when negative.
uint32_t scaledSide(int32_t size, double factor);

// Scales and turns *image by (sx, sy) and turn o (0 none, 1 and 3 quarter
// turns, 2 a half turn) as the stage does: on the GPU into a new pool image
// (the source goes back to the pool), on the CPU scaled into a new image and
// then turned in place. *image is the result; on failure it is left for the
// caller to release (the new image, if any, is already back in the pool).
// 2 for an image that cannot be scaled (format, depth, a side of 0 pixels).
TRStatus scaleAndTurn(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerScalerTools* tools, bool gpu,
                      double sx, double sy, int32_t turn, TRMediaPlayerImageAsyncPipeline** image);

class TRMediaPlayerImageScalerMainThreadData : public TRMediaPlayerImageQueueThreadData {
public:
    TRMediaPlayerScalerRendererInterface* router = nullptr;
    int32_t renderMode = 0;
    // Keys cancelled while their image may be in work: the thread drops it.
    std::set<std::string> cancelledKeys;  // guarded by cancelledLock
    gcore::Mutex cancelledLock;
};

class TRMediaPlayerImageScaler : public TRMediaPlayerImageQueueStage {
public:
    // Stays uninitialised (every call 1) for a render mode other than 1 and 2.
    TRMediaPlayerImageScaler(TRMediaPlayerScalerRendererInterface* owner, int32_t renderMode);
    ~TRMediaPlayerImageScaler() override;

    // Queues an image keyed by its node's text; the caller then wakes the stage.
    TRStatus submitImage(TRMediaPlayerImage* image) { return queueImage(image); }
    TRStatus start() override;
    TRStatus stop() override;
    // Queued images of the keys go back to the pool; the image in work is dropped too.
    TRStatus cancel(const std::set<std::string>& nodeKeys);
    // The synchronous path: every node's eye images are scaled by their own
    // and the node's factors and turned by the node's turn; the nodes hold
    // the results and their turns become 0, in both modes (the preview with
    // the bilinear scaler); 1 not initialised, 2 without a render info; else
    // the first failure.
    TRStatus renderScaling(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerScalerRendererInterface* m_router;
    int32_t renderMode;
    // The synchronous path's own tools (the thread has its own).
    std::unique_ptr<TRMediaPlayerScalerTools> m_syncTools;
};
