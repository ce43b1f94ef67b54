#pragma once
// The finisher: the last visual stage. From a finished image set's two eyes
// (views 8 and 16) it makes every stereo display rendering the set asks for
// (views 32 up to 0x20000), on the CPU with band workers running the row
// kernels or on the GPU with the stereo filter, and delivers the set to the
// renderer. Its thread takes sets from the compositor; finishSync does the
// same work for the synchronous render.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/render/converter.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/image/engine_status.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

// What the finisher needs of its renderer: taking a ready frame (the set is
// the renderer's when it answers 0).
class TRMediaPlayerFinisherRendererInterface : public TRMediaPlayerRendererVisualInterface {
public:
    virtual TRStatus deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) = 0;
};

// GPU stereo pipelines keyed by the eyes' and the output's sizes and orders
// and the view key.
class TRMediaPlayerBlendPipelineCache : public GilPipelineCache {
public:
    // The pipeline of the rendering (its stereo filter's index in *index);
    // null for a view key without a stereo filter or in CPU mode.
    gil_pipeline* stereoPipeline(const TRMediaPlayerImage* left, const TRMediaPlayerImage* output, uint32_t viewKey,
                                 int* index);
};

// The stereo filter type of a view key; -1 for none (0x20000 and others).
int stereoFilterType(uint32_t viewKey);

// Rows firstRow up to endRow of the rendering viewKey into output on the CPU
// with the row kernels. Nothing happens (0) unless left, right and output
// share one layout in format 6 at 8 bits; 2 when a row kernel refuses.
TRStatus renderStereoRows(uint32_t viewKey, const TRMediaPlayerImage* left, const TRMediaPlayerImage* right,
                          TRMediaPlayerImage* output, int32_t firstRow, int32_t endRow);

// The finisher's row bands: h / n rows each, the last band to the end.
std::vector<std::pair<int32_t, int32_t>> finisherBands(int32_t height, uint32_t workerCount);

// One worker thread's job: the rows firstRow up to endRow of the rendering
// mode (a view key) from the two eyes into the output. Its fields are
// written only while the worker waits for startEvent.
struct TRMediaPlayerImageConversionJob {
    gcore::AutoResetEvent startEvent;
    gcore::AutoResetEvent doneEvent;
    TRMediaPlayerImage* leftImage = nullptr;
    TRMediaPlayerImage* rightImage = nullptr;
    TRMediaPlayerImage* outputImage = nullptr;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    uint32_t mode = 0;
    // The caller's run mode: a worker never asks the shared context, whose
    // lock a synchronous render holds while it waits for the worker.
    bool onGpu = false;
    std::atomic<bool> keepRunning{true};
    bool ready = false;
    TRStatus result = kTROk;
};

// Waits for the event and clears it; 4 when the wait fails.
TRStatus waitAndResetEvent(gcore::AutoResetEvent* event);
// A worker: its own GPU pipelines, one job per startEvent, doneEvent after
// each, until keepRunning is cleared.
uint32_t imageConversionThreadMain(void* argument);
// Starts a worker thread on imageConversionThreadMain with the job: 0, or 1
// with the thread record left empty.
int startImageConversionThread(TRMediaPlayerThread* thread, TRMediaPlayerImageConversionJob* job);
// The rendering mode (a view key) from the eyes into the output with the
// stereo filter of a cached GPU pipeline; the output counts as changed on the
// GPU only when it rendered. 5 without a pipeline or when a call failed.
TRStatus composeOnGPU(TRMediaPlayerBlendPipelineCache* cache, uint32_t mode, TRMediaPlayerImage* left,
                      TRMediaPlayerImage* right, TRMediaPlayerImage* output);
// The job's work: nothing (0) unless the eyes and the output share one
// layout in format 6 at 8 bits; with onGpu the stereo filter (through
// cache) over the whole output, else the row kernels over the job's rows
// (the eyes already downloaded by the caller).
// 5 when the GPU rendering failed (the output is not marked changed).
TRStatus runImageConversionJob(TRMediaPlayerImageConversionJob* job, TRMediaPlayerBlendPipelineCache* cache);

// The jobs of a set of workers and their threads, index by index.
using TRMediaPlayerImageConversionJobs = std::vector<std::unique_ptr<TRMediaPlayerImageConversionJob>>;
using TRMediaPlayerImageConversionThreads = std::vector<std::unique_ptr<TRMediaPlayerThread>>;

// Makes count jobs and starts a worker thread for each; false when a job's
// events or its thread could not be made (what was made is kept for
// stopImageConversionWorkers).
bool startImageConversionWorkers(uint32_t count, TRMediaPlayerImageConversionJobs* jobs,
                                 TRMediaPlayerImageConversionThreads* workerThreads);
// Ends and joins every worker thread and drops the jobs.
void stopImageConversionWorkers(TRMediaPlayerImageConversionJobs* jobs,
                                TRMediaPlayerImageConversionThreads* workerThreads);
// The rendering over the output's row bands, one per job; waits for every
// job and answers the first non-zero result in job order.
TRStatus runImageConversionJobs(const TRMediaPlayerImageConversionJobs& jobs, uint32_t mode, bool onGpu,
                                TRMediaPlayerImage* left, TRMediaPlayerImage* right, TRMediaPlayerImage* output);

class TRMediaPlayerFinisherManagerMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // Every set still queued goes back to the pool.
    ~TRMediaPlayerFinisherManagerMainThreadData() override;
    TRMediaPlayerKeyedQueue<TRMediaPlayerImageSetAsyncPipeline> queue;
    std::set<uint32_t> cancelledFrames;  // guarded by cancelLock
    gcore::Mutex cancelLock;
    TRMediaPlayerFinisherRendererInterface* router = nullptr;
    uint32_t workerCount = 4;
    std::atomic<bool> swapEyes{false};
};

class TRMediaPlayerFinisherManager : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerFinisherManager(TRMediaPlayerFinisherRendererInterface* owner);
    ~TRMediaPlayerFinisherManager() override;

    TRStatus start() override;
    TRStatus stop() override;
    TRStatus setSwapEyes(bool swap);
    // Takes the set (heap-made; the finisher releases or delivers it). 2 for
    // null, 15 when the thread does not run, 5 for a frame already queued.
    TRStatus enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set);
    // Queued sets of the frames go back to the pool; the set in work is
    // released instead of delivered.
    TRStatus cancelFrames(const std::set<uint32_t>& frames);
    // Makes the set's renderings now, passing over an output entry without
    // image. 0, or 5 after a failed rendering or eye exchange; the set stays
    // the caller's.
    TRStatus finishSync(TRMediaPlayerImageSetAsyncPipeline* set);
    uint32_t getWorkerCount() const { return workerCount; }

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerFinisherRendererInterface* m_router;
    uint32_t workerCount;
    // The synchronous path's workers; the stage thread has its own.
    TRMediaPlayerImageConversionJobs jobs;
    TRMediaPlayerImageConversionThreads workerThreads;
    bool swapEyes = false;
    // Set when every worker thread started and the pipeline cache exists;
    // every operation answers 1 without it.
    uint8_t initialised = 0;
    std::unique_ptr<TRMediaPlayerBlendPipelineCache> blendPipelines;
};
