#pragma once
// Draws the text of title layers into images with the entries' title
// renderer. Asynchronously, the dispatcher queues one record per title of a
// frame and the stage thread draws each into a pool image of the full output
// size (reduced afterwards for scale codes 2 to 4) that goes to the image
// originator; synchronously, every title Sync node of a render info gets its
// images on the caller's thread. A stereo title gets a second image for the
// right eye, shifted by the title's stereo offset the other way.
//
// Positions are truncated to whole output pixels at full size; the text is
// laid out once per title and drawn at (x - offset + ox, y + oy) for the left
// eye and (x + offset + ox, y + oy) for the right, where ox and oy are the
// layout's first-glyph width and first-line ascent. A reduced title is drawn
// at full size into a scratch image and reduced by keeping every 2nd, 4th or
// 8th pixel. Scale codes outside 1 to 4 make no image.
//
// Status: 0 done; 1 not initialised, thread data of another kind, or the
// renderer not set up; 2 no render info; 5 a record whose key is queued
// already, or a text that cannot be laid out; 6 no memory; 15 the stage does
// not run; 18 start while it runs. A title that fails keeps no image.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/render/pipeline/generator_stage.h"

class TRMediaPlayerImageAsyncPipeline;
using TRMediaPlayerTitleRecord = TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties;

class TRMediaPlayerTitleGeneratorManagerMainThreadData : public TRMediaPlayerGeneratorThreadData<TRMediaPlayerTitleRecord> {
public:
    TRMediaPlayerTitleGeneratorManagerMainThreadData() {
        initialized = valid && cancelledLock.native() != nullptr;
        valid = initialized;
    }
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerTitleRecord>& recordQueue() override { return titleQueue; }
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerTitleRecord> titleQueue;
    // Keys cancelled while their image may be in work: the thread drops it.
    std::set<std::string> cancelledKeys;  // guarded by cancelledLock
    gcore::Mutex cancelledLock;
    // cancelledLock was made (folded into valid).
    bool initialized = false;
};

class TRMediaPlayerTitleGeneratorManager
    : public TRMediaPlayerGeneratorStage<TRMediaPlayerTitleRecord, TRMediaPlayerTitleGeneratorManagerMainThreadData> {
public:
    using Record = TRMediaPlayerTitleRecord;

    explicit TRMediaPlayerTitleGeneratorManager(TRMediaPlayerRendererVisualPipelineInterface* owner);
    // Stops the stage and returns the synchronous scratch image to the pool.
    ~TRMediaPlayerTitleGeneratorManager() override;

    TRStatus start() override { return startGenerator(&TRMediaPlayerTitleGeneratorManager::threadMain); }
    // Queues copies in order, stopping at the first refusal (its status).
    // The caller then wakes the stage once per record.
    TRStatus submitRenderProperties(const std::vector<Record>& records) { return queueRecords(records, true); }
    // Queued titles of the keys are dropped; an image being drawn for one of
    // them goes back to the pool instead of on.
    TRStatus cancel(const std::set<std::string>& keys) {
        return cancelQueued(keys, &ThreadData::cancelledLock, Removal::Take);
    }
    // Draws every title Sync node of the render info into the node's own
    // images; the last such node's status (0 with none). One call at a time.
    TRStatus renderSync(TRMediaPlayerPlayListRenderInfoVisual* info);

    TRStatus submitProperties(std::vector<Record>& records) override { return submitRenderProperties(records); }

private:
    static uint32_t threadMain(void* argument);

    // No cache of pre-drawn titles is kept (nor its lock): nothing in the
    // system fills one, so every title is drawn.
    gcore::Mutex m_renderLock;
    // The synchronous path's full-size canvas of reduced titles: a pool
    // image taken on first need.
    gcore::Mutex m_scratchLock;
    TRMediaPlayerImageAsyncPipeline* m_scratchImage = nullptr;
};
