/*
 * Each wake of the stage thread prepares one frame: the renderer fills a render info, the info is
 * split into work records per kind, it moves into the store by frame number, and the records go to
 * the producing stages, which are then woken. Other threads reach the stored infos through the
 * public methods, which go through one helper that takes the stage lock and finds the running
 * thread's store. The thread itself uses the store without the stage lock, so the store's own lock
 * keeps the two sides apart. Lookups succeed only between the storing of a frame and its removal.
 */
#include "engine/render/pipeline/dispatcher.h"

#include <new>
#include <vector>

namespace {
using DispatcherRenderInfo = TRMediaPlayerPlayListRenderInfoVisual;

// Submits a non-empty list while the renderer is set up and the stage
// initialised; answers how many entries went.
template <class Record>
int32_t submitWorkList(TRMediaPlayerRendererVisualPipelineInterface* pipeline,
                       TRMediaPlayerPropertyConsumer<Record>* consumer, std::vector<Record>& records) {
    // Answering 0 for work that was not handed over also keeps the caller from waking that stage.
    if (records.empty() || !consumer || !pipeline->isSetUp() || !consumer->isConsumerInitialized()) return 0;
    // Counted before the hand-over, because the consumer may empty the list.
    const int32_t count = int32_t(records.size());
    consumer->submitProperties(records);
    return count;
}
}  // namespace

TRMediaPlayerDispatcher::TRMediaPlayerDispatcher(TRMediaPlayerRendererVisualPipelineInterface* owner)
    : TRMediaPlayerRendererVisualMember(owner), m_pipeline(owner) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && owner != nullptr;
}

TRMediaPlayerDispatcher::~TRMediaPlayerDispatcher() { stop(); }

TRStatus TRMediaPlayerDispatcher::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerDispatcherMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->pipeline = m_pipeline;
                // Store readiness is folded into valid, the flag by which the thread's start
                // refuses the data.
                data->valid = data->valid && data->renderInfoStore.isReady();
            }
            return data;
        },
        // Thread data without its semaphore or store is refused by the
        // thread's start (1), not by start itself. The store counts too: one
        // that could not make its lock takes nothing, and every frame would
        // be dropped in silence.
        &TRMediaPlayerDispatcher::threadMain, false);
}

TRStatus TRMediaPlayerDispatcher::stop() { return stopStage(); }

// Runs call on the store with the stage lock held throughout, so the order is stage lock first,
// then the store's lock inside the call. When the stage is stopped (15) or the thread data is of
// another kind (1), call is not run and whatever it would have filled stays as it was.
template <class Call>
TRStatus TRMediaPlayerDispatcher::withStore(Call call) {
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* data = dynamic_cast<TRMediaPlayerDispatcherMainThreadData*>(threadData);
    if (!data) return kTRNotValid;
    return call(data->renderInfoStore);
}

// Removes the frames and gathers the node keys they held, which tell a caller whose images and
// records belong to them. Frames not in the store are skipped without an error, so asking for 4, 5
// and 6 with only 5 stored answers 0 and the keys of 5.
TRStatus TRMediaPlayerDispatcher::takeRenderInfos(const std::set<uint32_t>& frames,
                                                  std::set<std::string>* nodeKeysOut) {
    if (!nodeKeysOut) return kTRBadArgument;
    nodeKeysOut->clear();
    return withStore([&](TRMediaPlayerRenderInfoStore& store) {
        if (!store.isReady()) return kTROk;
        for (uint32_t frame : frames) {
            // Declared inside the loop, so each taken render info is destroyed once its keys are
            // collected.
            std::unique_ptr<DispatcherRenderInfo> info;
            if (store.take(frame, &info) == kTROk && info) info->collectNodeKeys(nodeKeysOut);
        }
        return kTROk;
    });
}

// The stored info stays in place and target receives a copy; takeRenderInfo instead hands over
// ownership and ends key lookups for that frame.
TRStatus TRMediaPlayerDispatcher::copyRenderInfo(uint32_t frame, DispatcherRenderInfo* target) {
    if (!m_initialized) return kTRNotValid;
    if (!target) return kTRBadArgument;
    return withStore([&](TRMediaPlayerRenderInfoStore& store) { return store.visit(frame, target); });
}

TRStatus TRMediaPlayerDispatcher::takeRenderInfo(uint32_t frame, std::unique_ptr<DispatcherRenderInfo>* out) {
    if (!m_initialized) return kTRNotValid;
    if (!out) return kTRBadArgument;
    return withStore([&](TRMediaPlayerRenderInfoStore& store) { return store.take(frame, out); });
}

TRStatus TRMediaPlayerDispatcher::forwardToDispatcher(const std::string& nodeKey, double scaleX, double scaleY) {
    if (!m_initialized) return kTRNotValid;
    // Only an exact zero in either direction is refused here; negative factors pass on to the
    // store.
    if (scaleX == 0.0 || scaleY == 0.0) return kTRBadArgument;
    return withStore(
        [&](TRMediaPlayerRenderInfoStore& store) { return store.setNodeScale(nodeKey, scaleX, scaleY); });
}

// Not a plain read: the node's effect properties move into effects, so a second call for the same
// key does not get them again.
TRStatus TRMediaPlayerDispatcher::fillImageAttributes(const std::string& key, uint32_t* frame, int32_t* sourceFrame,
                                                      TRMediaPlayerRenderInfoStore::AttachmentList* effects,
                                                      double* scaleX, double* scaleY, int32_t* orientation,
                                                      TRMediaPlayerUUID* effectKey,
                                                      TRMediaPlayerPlayListRenderInfoTimeMapper* timeMapper) {
    if (!m_initialized) return kTRNotValid;
    return withStore([&](TRMediaPlayerRenderInfoStore& store) {
        return store.fillImageAttributes(key, frame, sourceFrame, effects, scaleX, scaleY, orientation, effectKey,
                                         timeMapper);
    });
}

TRStatus TRMediaPlayerDispatcher::firstFrame(uint32_t* frame) {
    if (!m_initialized) return kTRNotValid;
    if (!frame) return kTRBadArgument;
    return withStore([&](TRMediaPlayerRenderInfoStore& store) { return store.firstFrame(frame); });
}

// The status is dropped, so 0 means either an empty store or a stage that does not run.
uint32_t TRMediaPlayerDispatcher::storedCount() {
    uint32_t n = 0;
    withStore([&](TRMediaPlayerRenderInfoStore& store) {
        n = store.count();
        return kTROk;
    });
    return n;
}

uint32_t TRMediaPlayerDispatcher::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerDispatcherMainThreadData*>(argument);
    if (!data || !data->pipeline) return 0;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = data->pipeline;
    DispatcherRenderInfo::VideoImportList videos;
    DispatcherRenderInfo::StillImportList stills;
    DispatcherRenderInfo::SolidColorRenderList solids;
    DispatcherRenderInfo::TitleRenderList titles;
    DispatcherRenderInfo::TelemetryRenderList telemetries;
    while (data->waitForWork()) {
        auto info = std::unique_ptr<DispatcherRenderInfo>(new (std::nothrow) DispatcherRenderInfo());
        if (!info || !info->initialised) continue;
        bool both = false;
        // A failure in any of these steps uses up the wake: the info is destroyed and the loop
        // waits for the next one without retrying.
        if (pipeline->needsStereoProcessing(&both) != kTROk) continue;
        info->stereo = both ? 1 : 0;
        if (pipeline->nextRenderInfo(info.get()) != kTROk) continue;
        // Read now, because a successful add moves the info away and leaves the pointer null.
        const uint32_t frame = info->frameNumber;
        if (info->buildPropertyLists(&videos, &stills, &solids, &titles, &telemetries) != kTROk) continue;

        // Stored before any stage sees its work: a wake left over from a
        // cancelled record lets a stage take the next record at once, and
        // its image needs the node.
        if (data->renderInfoStore.isReady()) data->renderInfoStore.add(frame, &info);
        info.reset();  // not stored: dropped

        // All kinds are submitted before any stage is woken.
        const int32_t videoCount = submitWorkList(pipeline, pipeline->getVideoImportConsumer(), videos);
        const int32_t stillCount = submitWorkList(pipeline, pipeline->getStillImportConsumer(), stills);
        const int32_t solidCount = submitWorkList(pipeline, pipeline->getSolidColorConsumer(), solids);
        const int32_t titleCount = submitWorkList(pipeline, pipeline->getTitleConsumer(), titles);
        const int32_t telemetryCount = submitWorkList(pipeline, pipeline->getTelemetryConsumer(), telemetries);

        // Both import kinds share one wake: 2 videos and 3 stills wake the importer with 5.
        // Without a video consumer videoCount is 0, so the still count alone is the total.
        if (videoCount + stillCount > 0) {
            if (auto* importer = pipeline->getVideoImportConsumer())
                importer->wakeConsumer(videoCount + stillCount);
            else if (auto* stillImporter = pipeline->getStillImportConsumer())
                stillImporter->wakeConsumer(stillCount);
        }
        // A count above 0 means submitWorkList found this consumer non-null, which is why the
        // pointer is used unchecked here and in the next two lines.
        if (solidCount > 0) pipeline->getSolidColorConsumer()->wakeConsumer(solidCount);
        if (titleCount > 0) pipeline->getTitleConsumer()->wakeConsumer(titleCount);
        if (telemetryCount > 0) pipeline->getTelemetryConsumer()->wakeConsumer(telemetryCount);

        // The lists outlive the iteration, and a consumer that only copies its records leaves them
        // filled.
        videos.clear();
        stills.clear();
        solids.clear();
        titles.clear();
        telemetries.clear();
    }
    return 0;
}
