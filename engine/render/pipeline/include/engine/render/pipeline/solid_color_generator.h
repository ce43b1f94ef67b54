#pragma once
// Makes the images of solid-colour layers: a pool image in the frame's
// working format at the frame's reduced size, filled with the layer's
// colour, and in stereo a copy for the right eye. Asynchronously from the
// records the dispatcher queues (each image, named by the layer's eye GUID,
// goes to the image originator); synchronously into the Sync nodes of a
// render info.
//
// Reduction code of the records and render infos: 1 full size, 2 half, 3
// quarter, 4 eighth; any other code makes no image. Status: 0 done; 1 not
// initialised, thread data of another kind, or the renderer not set up; 5 a
// record whose key is queued already; 6 no memory for the thread data; 15
// the stage does not run; 18 start while it runs. A layer that fails never
// keeps an image: it goes on or back to the pool.
//
// Thread-safe: the dispatcher queues, the renderer cancels and renders
// synchronously while the stage thread works.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/render/pipeline/generator_stage.h"

using TRMediaPlayerSolidColorRecord = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::RenderProperties;

class TRMediaPlayerSolidColorGeneratorManagerMainThreadData
    : public TRMediaPlayerGeneratorThreadData<TRMediaPlayerSolidColorRecord> {
public:
    TRMediaPlayerSolidColorGeneratorManagerMainThreadData() { valid = valid && cancelLock.native() != nullptr; }
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerSolidColorRecord>& recordQueue() override { return queue; }
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerSolidColorRecord> queue;
    // Keys cancelled while their image may be in work: the thread drops it.
    std::set<std::string> cancelledKeys;  // guarded by cancelLock
    gcore::Mutex cancelLock;
};

class TRMediaPlayerSolidColorGeneratorManager
    : public TRMediaPlayerGeneratorStage<TRMediaPlayerSolidColorRecord,
                                         TRMediaPlayerSolidColorGeneratorManagerMainThreadData> {
public:
    using Record = TRMediaPlayerSolidColorRecord;

    explicit TRMediaPlayerSolidColorGeneratorManager(TRMediaPlayerRendererVisualPipelineInterface* owner)
        : TRMediaPlayerGeneratorStage(owner) {}
    ~TRMediaPlayerSolidColorGeneratorManager() override { stop(); }

    TRStatus start() override;
    TRStatus stop() override;
    // Queues copies of every record in order; the first refusal's status.
    // The caller then wakes the stage once per record.
    TRStatus enqueueRenderProperties(const std::vector<Record>& records) {
        return initialised ? queueRecords(records, false) : kTRNotValid;
    }
    // Queued records of the keys are dropped; the image being made for one
    // of them goes back to the pool instead of on.
    TRStatus cancelKeys(const std::set<std::string>& keys) {
        return cancelQueued(keys, &ThreadData::cancelLock, Removal::Drop);
    }
    // Fills the solid-colour Sync nodes of the render info on the calling
    // thread; the last such node's status (0 with none).
    TRStatus generateSync(TRMediaPlayerPlayListRenderInfoVisual* info);

    bool isConsumerInitialized() const override { return initialised != 0; }
    TRStatus submitProperties(std::vector<Record>& records) override { return enqueueRenderProperties(records); }

    // Set by the renderer once it has made the stage.
    uint8_t initialised = 0;

private:
    static uint32_t threadMain(void* argument);
};
