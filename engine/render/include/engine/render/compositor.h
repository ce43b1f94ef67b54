#pragma once
// The compositor stage: lays the node images of a frame over each other,
// bottom first, into the frame's output image set (left eye under key 8,
// right eye under 16). Full-frame opaque layers take the output's place,
// layers with the output's rows are copied in one block, the rest are
// blended on the CPU by slice workers (eight threads, row ranges of the
// output) or drawn as GPU layers when the shared context runs on the GPU.
//
// Two ways in: compositeRenderInfo composites a whole render info now on the
// caller's thread (the renderer's synchronous render), and the stage's
// threads assemble frames from images that arrive one by one
// (submitImage; see frame assembly below).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/keyed_queue.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerDispatcher;
class TRMediaPlayerImageManager;
class TRMediaPlayerImageAttachment;
struct TRMediaPlayerCompositeLayers;

// What the compositor needs of its renderer beyond the stage framework.
class TRMediaPlayerCompositorRendererInterface {
public:
    virtual ~TRMediaPlayerCompositorRendererInterface() = default;
    // The output keys of a stereo frame (8 always, 16 when there is more
    // than one key) and the primary key.
    virtual TRStatus getOutputKeys(std::set<uint32_t>* keys, uint32_t* primary) = 0;
    // The finisher's intake: 0 when it took the set, which it owns from then.
    virtual TRStatus enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) = 0;
    virtual TRStatus wakeFinisher(int32_t count) = 0;
    // Where frames in flight are stored; null when there is none.
    virtual TRMediaPlayerDispatcher* getCompositorDispatcher() = 0;
    // Posts the frame to the cancel manager and wakes it.
    virtual TRStatus postFailedFrame(uint32_t frame) = 0;
};

// Rows [first, end) of slice index of count slices over height rows: equal
// slices of height / count rows, the last one up to height.
void compositorSliceRows(uint32_t height, uint32_t count, uint32_t index, int32_t* first, int32_t* end);

// One slice worker's record; its thread record is kept beside it.
struct TRMediaPlayerCompositorSliceWorker {
    TRMediaPlayerCompositorSliceWorker();
    ~TRMediaPlayerCompositorSliceWorker();
    gcore::AutoResetEvent startEvent;
    gcore::AutoResetEvent doneEvent;
    const TRMediaPlayerPlayListRenderInfoVisualNode* node = nullptr;
    TRMediaPlayerImage* source = nullptr;
    TRMediaPlayerImage* destination = nullptr;
    const TRMediaPlayerImageAttachment* mask = nullptr;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    double angle = 0.0;
    TRStatus status = kTROk;
    std::atomic<bool> alive{true};
    std::unique_ptr<TRMediaPlayerCompositeLayers> layers;
};

// Lays one node image over a slice of the destination's rows: 2 for a
// missing image, different bit depths or formats, or a format other than 6;
// on the CPU 21 for an angle or a mask. With layers (GPU mode) the image is
// drawn as a layer over the whole destination instead.
TRStatus compositeSlice(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* source,
                        TRMediaPlayerImage* destination, const TRMediaPlayerImageAttachment* mask, int32_t firstRow,
                        int32_t endRow, double angle, TRMediaPlayerCompositeLayers* gpuLayers);

// Slice workers that composite one node image at a time, and their threads,
// index by index.
using TRMediaPlayerCompositorSliceWorkers = std::vector<std::unique_ptr<TRMediaPlayerCompositorSliceWorker>>;
using TRMediaPlayerCompositorSliceWorkerThreads = std::vector<std::unique_ptr<TRMediaPlayerThread>>;

// The slice-worker thread routine, given its record: one slice per
// startEvent, doneEvent after each, until alive is cleared.
uint32_t sliceWorkerMain(void* argument);
// Makes count workers (gpu: each draws GPU layers of its own instead of
// blending) and starts a thread for each on sliceWorkerMain; false when one
// could not be made (what was made is kept for stopSliceWorkers).
bool startSliceWorkers(uint32_t count, bool gpu, TRMediaPlayerCompositorSliceWorkers* workers,
                       TRMediaPlayerCompositorSliceWorkerThreads* workerThreads);
// Ends and joins every worker thread and drops the records.
void stopSliceWorkers(TRMediaPlayerCompositorSliceWorkers* workers,
                      TRMediaPlayerCompositorSliceWorkerThreads* workerThreads);
// Splits the destination's rows among the workers, waits for all, and
// answers the first non-zero status in worker order.
TRStatus compositeWithSliceWorkers(const TRMediaPlayerCompositorSliceWorkers& workers,
                                   const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* source,
                                   TRMediaPlayerImage* destination, const TRMediaPlayerImageAttachment* mask,
                                   double angle);

// Asynchronous assembly's thread data.
class TRMediaPlayerCompositorManagerMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    TRMediaPlayerCompositorManagerMainThreadData();
    // Returns every image and set still held to the pool; deletes the
    // render infos.
    ~TRMediaPlayerCompositorManagerMainThreadData() override;

    TRMediaPlayerKeyedQueue<TRMediaPlayerImageAsyncPipeline> imageQueue;
    TRMediaPlayerKeyedQueue<TRMediaPlayerPlayListRenderInfoVisual> renderInfoQueue;
    std::map<uint32_t, TRMediaPlayerImageSetAsyncPipeline*> framesInProgress;
    gcore::Mutex framesLock;
    std::map<std::string, TRMediaPlayerImageAsyncPipeline*> arrivedImages;
    gcore::Mutex arrivedLock;
    std::set<uint32_t> cancelledFrames;
    // Every frame cancelled lately, kept past completions (which empty
    // cancelledFrames): a frame whose first image was being taken in while
    // it was cancelled is recognised once it is queued.
    std::set<uint32_t> abandonedFrames;
    gcore::Mutex cancelledLock;
    gcore::Semaphore masterSemaphore;
    bool masterSemaphoreMade;
    std::atomic<bool> masterRunning{false};
    uint32_t workerCount = 8;
    bool gpu = false;
    bool pulseEnabled = true;
    uint32_t pulsePeriod = 500;
    std::atomic<bool> pulseRunning{false};
    // Counts the master's passes (tests wait on it).
    std::atomic<uint64_t> masterPasses{0};
    TRMediaPlayerImageManager* pool = nullptr;
    TRMediaPlayerCompositorRendererInterface* frames = nullptr;
    class TRMediaPlayerCompositorManager* stage = nullptr;
    gcore::Mutex pulseLock;
    gcore::Condition pulseWake;
    TRMediaPlayerThread masterThread;
    TRMediaPlayerThread pulseThread;
};

class TRMediaPlayerCompositorManager : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    TRMediaPlayerCompositorManager(TRMediaPlayerRendererVisualInterface* owner,
                                   TRMediaPlayerCompositorRendererInterface* frames);
    ~TRMediaPlayerCompositorManager() override;

    TRStatus start() override;
    TRStatus stop() override;

    // Composites the whole render info now into set (its earlier images go
    // back to the pool first) and consumes the render info's nodes. 1 not
    // initialised or renderer not set up, 2 a missing argument or a divisor
    // outside 1..4, 5 no left output, a node without image, a refused
    // replacement, failed row-copy queries or a failed GPU composite, 21 a
    // CPU layer with an angle or a mask. A failure leaves the set empty.
    TRStatus compositeRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* renderInfo,
                                 TRMediaPlayerImageSetAsyncPipeline* set);

    // Asynchronous intake: the image joins its frame; the submitter then
    // wakes the stage with 1.
    TRStatus submitImage(TRMediaPlayerImageAsyncPipeline* image);
    TRStatus cancelFramesAndNodes(const std::set<uint32_t>& frames, const std::set<std::string>& nodeKeys);
    TRStatus reportFailedFrame(uint32_t frame);

    static TRMediaPlayerPlayListRenderInfoVisualNode* firstNode(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);
    // Brings every node's offsets to the render info's divisor; 0.
    static TRStatus normalizeNodeOffsets(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

    uint32_t workerCount = 8;
    // Tests: the thread data of a running stage (null when stopped), and a
    // hook that makes the next row copy's image queries fail.
    TRMediaPlayerCompositorManagerMainThreadData* runningData() const;
    static void failRowCopyQueriesForTesting(bool fail);

private:
    static uint32_t threadMain(void* argument);
    static uint32_t masterThreadMain(void* argument);
    static uint32_t helperThreadMain(void* argument);

    TRMediaPlayerCompositorRendererInterface* m_frames;
    // The synchronous composite's workers; the master thread has its own.
    TRMediaPlayerCompositorSliceWorkers syncWorkers;
    TRMediaPlayerCompositorSliceWorkerThreads syncWorkerThreads;
    std::unique_ptr<TRMediaPlayerCompositeLayers> compositeLayers;
    bool m_gpu = false;
};
