#pragma once
// What the generating stages (solid colour, titles, telemetry overlays)
// share: a thread data with the queue of records the dispatcher hands over
// (copies, keyed by the layer's key text) and the originator it hands its
// images to; and the stage operations on them. The stages that take part in
// cancellation keep the keys cancelled while the thread works in their own
// thread data. Status: 1 not initialised or thread data of another
// kind, 5 a record whose key is queued already, 6 no memory for the thread
// data, 15 the stage does not run, 18 start while it runs.
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/stage/keyed_queue.h"

template <class Record>
class TRMediaPlayerGeneratorThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                                         public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    // The queue of records of the stage's own thread data.
    virtual TRMediaPlayerKeyedValueQueue<Record>& recordQueue() = 0;
    TRMediaPlayerRenderPipelineImageOriginator* originator = nullptr;
};

template <class Record, class Data>
class TRMediaPlayerGeneratorStage : public TRMediaPlayerRendererVisualMember,
                                    public TRMediaPlayerAsyncManager,
                                    public TRMediaPlayerPropertyConsumer<Record> {
public:
    explicit TRMediaPlayerGeneratorStage(TRMediaPlayerRendererVisualPipelineInterface* owner)
        : TRMediaPlayerRendererVisualMember(owner), m_pipeline(owner) {}

    TRStatus stop() override { return stopStage(); }
    // Records queued and not yet taken by the stage thread (0 while stopped).
    size_t queuedCount() {
        gcore::AutoLock hold(stageLock);
        auto* data = dynamic_cast<Data*>(threadData);
        return data ? data->recordQueue().size() : 0;
    }

    bool isConsumerInitialized() const override { return m_initialized; }
    TRStatus wakeConsumer(int32_t count) override { return wake(count); }

protected:
    using ThreadData = Data;

    // start's steps; configure fills the stage's own fields of the new data.
    template <class Configure>
    TRStatus startGenerator(Routine routine, Configure configure) {
        return startStage(
            [&]() -> TRMediaPlayerAsyncManagerMainThreadData* {
                auto* data = new (std::nothrow) Data();
                if (data) {
                    data->renderer = renderer;
                    data->originator = m_pipeline ? m_pipeline->getImageOriginator() : nullptr;
                    // The thread data's own readiness (its queue) goes into
                    // valid, not a flag of its own, so start refuses a thread
                    // data half made (5) before any thread runs on it.
                    data->valid = data->valid && data->recordQueue().isInitialised();
                    configure(data);
                }
                return data;
            },
            routine);
    }
    TRStatus startGenerator(Routine routine) {
        return startGenerator(routine, [](Data*) {});
    }
    // Queues copies in order: up to the first refusal (its status), or every
    // record with the first refusal's status.
    TRStatus queueRecords(const std::vector<Record>& records, bool stopAtRefusal) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(stageLock);
        if (!isRunning()) return kTRNotRunning;
        auto* data = dynamic_cast<Data*>(threadData);
        if (!data) return kTRNotValid;
        TRStatus first = kTROk;
        for (const Record& record : records) {
            const TRStatus s = data->recordQueue().add(record);
            if (s == kTROk || first != kTROk) continue;
            first = s;
            if (stopAtRefusal) break;
        }
        return first;
    }
    // Removes the queued records of the keys (dropped, or taken out and let
    // go, as the stage's cancel names it) and records the keys in the thread
    // data's cancelledKeys under its lock (cancelledKeysLock names it), so
    // the image the thread is making for one of them goes back to the pool.
    enum class Removal { Drop, Take };
    TRStatus cancelQueued(const std::set<std::string>& keys, gcore::Mutex Data::*cancelledKeysLock, Removal removal) {
        // A stage that could not be made never runs; its stage lock may not
        // exist, so the answer comes without it.
        if (!m_initialized) return kTRNotRunning;
        gcore::AutoLock hold(stageLock);
        if (!isRunning()) return kTRNotRunning;
        auto* data = dynamic_cast<Data*>(threadData);
        if (!data) return kTRNotValid;
        Record taken;
        for (const std::string& key : keys) {
            if (removal == Removal::Drop)
                data->recordQueue().dropByKey(key);
            else
                data->recordQueue().takeByKey(key, &taken);
        }
        recordCancelledKeys(data->cancelledKeys, data->*cancelledKeysLock, keys);
        return kTROk;
    }

    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};
