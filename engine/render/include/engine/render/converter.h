#pragma once
// The converter stage: brings every image that is not in the render's pixel
// format and bit depth (by default format 6 at 8 bits) into it, on the GPU
// through a conversion pipeline or on the processor with band workers. Its
// thread takes images from the renderer's router and hands each result back.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "engine/render/pipeline/image_queue_stage.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class GilPipelineCache;
class TRMediaPlayerPlayListRenderInfoVisual;

// What the converter needs of its renderer: the router's next step for a
// converted image. 0 when taken.
class TRMediaPlayerConverterRendererInterface : public TRMediaPlayerRendererVisualInterface {
public:
    virtual TRStatus routeConvertedImage(TRMediaPlayerImageAsyncPipeline* image) = 0;
};

// The row bands of workerCount workers over height rows: an even band height
// (h / workers, its lowest bit cleared above 1), the last band to the end.
std::vector<std::pair<int32_t, int32_t>> converterBands(int32_t height, uint32_t workerCount);

// One worker of the converter: the rows firstRow up to endRow of source
// converted into destination. Its fields are written only while the worker
// waits for startEvent, and read by the dispatcher after doneEvent.
struct TRMediaPlayerConverterWorker {
    gcore::AutoResetEvent startEvent;
    gcore::AutoResetEvent doneEvent;
    const TRMediaPlayerImage* source = nullptr;
    TRMediaPlayerImage* destination = nullptr;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    TRStatus result = kTROk;
    std::atomic<bool> running{true};
    // Both events were made.
    bool valid = startEvent.isInitialised() && doneEvent.isInitialised();
};

// The converter's band workers, each on a thread of its own that sleeps
// between jobs. Used by one thread at a time. The worker records and their
// threads (workers, workerThreads) belong to TRMediaPlayerConverterManager;
// they live in this class because the stage thread keeps a second set of its
// own for its life, made, used and torn down the same way as the stage's.
class TRMediaPlayerConverterWorkers {
public:
    explicit TRMediaPlayerConverterWorkers(uint32_t count);
    ~TRMediaPlayerConverterWorkers();
    TRMediaPlayerConverterWorkers(const TRMediaPlayerConverterWorkers&) = delete;
    TRMediaPlayerConverterWorkers& operator=(const TRMediaPlayerConverterWorkers&) = delete;
    bool isInitialized() const { return m_initialized; }
    uint32_t count() const { return uint32_t(workers.size()); }
    // Converts source into destination (same size) over converterBands, one
    // band per worker; the first non-zero result in worker order.
    TRStatus convert(const TRMediaPlayerImage* source, TRMediaPlayerImage* destination);

private:
    std::vector<std::unique_ptr<TRMediaPlayerConverterWorker>> workers;
    std::vector<std::unique_ptr<TRMediaPlayerThread>> workerThreads;
    bool m_initialized = false;
};

// Converts *image into the target as the stage does: a new pool image takes
// the converted pixels and the source's attributes, the source goes back to
// the pool. Packed 4:2:2 (13, 14) always goes through the row kernels (then
// up to the GPU in GPU mode) so both run modes give the same colours. On
// failure *image is left for the caller (the new image is already back), and
// *converting, when given, tells whether the conversion itself failed rather
// than a step before it.
TRStatus convertForRender(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerConverterWorkers* workers,
                          GilPipelineCache* cache, bool gpu, int32_t targetFormat, uint32_t targetBitDepth,
                          bool targetIsRgba, TRMediaPlayerImageAsyncPipeline** image, bool* converting = nullptr);

class TRMediaPlayerConverterManagerMainThreadData : public TRMediaPlayerImageQueueThreadData {
public:
    TRMediaPlayerConverterRendererInterface* router = nullptr;
    int32_t targetFormat = 6;
    uint32_t targetBitDepth = 8;
    bool targetIsRgba = true;
    uint32_t workerCount = 4;
};

class TRMediaPlayerConverterManager : public TRMediaPlayerImageQueueStage {
public:
    explicit TRMediaPlayerConverterManager(TRMediaPlayerConverterRendererInterface* owner);
    ~TRMediaPlayerConverterManager() override;

    // Queues an image keyed by its node's text; the caller then wakes the stage.
    TRStatus submitImage(TRMediaPlayerImage* image) { return queueImage(image); }
    TRStatus start() override;
    TRStatus stop() override;
    // The synchronous path: the eye images of every video node not yet in the
    // target are converted; the nodes hold the results. 1 not initialised, 0 without a
    // render info (1 for one not set up); an image that cannot be read (2) or
    // given a destination (1 without a pool, else the pool's or the
    // configuration's status) ends the pass; in CPU mode so does the first
    // worker failure, in GPU mode a failed conversion makes the answer 5 and
    // the pass goes on.
    TRStatus renderConversion(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

    int32_t targetFormat = 6;
    uint32_t targetBitDepth = 8;
    // The target has an alpha channel (formats 3, 4, 6, 7 and 16).
    bool targetIsRgba = true;
    uint32_t getWorkerCount() const { return workerCount; }

    // A band worker's thread: converts its rows at each start event until
    // its running flag is cleared.
    static uint32_t helperThreadMain(void* argument);
    // Starts a worker's thread on helperThreadMain: 0, or 1 with the thread
    // record left empty.
    static int startWorkerThread(TRMediaPlayerThread* thread, TRMediaPlayerConverterWorker* worker);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerConverterRendererInterface* m_router;
    uint32_t workerCount;
    std::unique_ptr<TRMediaPlayerConverterWorkers> workers;
    std::unique_ptr<GilPipelineCache> pipelineCache;
};
