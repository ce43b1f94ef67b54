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

#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/stage/keyed_queue.h"

class TRMediaPlayerImageAsyncPipeline;

class TRMediaPlayerTitleGeneratorManagerMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    using Record = TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties;
    // Keyed by the left-eye GUID text.
    TRMediaPlayerKeyedValueQueue<Record> queue;
    TRMediaPlayerCancelledKeys cancelledKeys;
    TRMediaPlayerRenderPipelineImageOriginator* originator = nullptr;
};

class TRMediaPlayerTitleGeneratorManager : public TRMediaPlayerRendererVisualMember,
                                           public TRMediaPlayerAsyncManager,
                                           public TRMediaPlayerTitleConsumer {
public:
    using Record = TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties;

    explicit TRMediaPlayerTitleGeneratorManager(TRMediaPlayerRendererVisualPipelineInterface* owner);
    // Stops the stage and returns the synchronous scratch image to the pool.
    ~TRMediaPlayerTitleGeneratorManager() override;

    TRStatus start() override;
    TRStatus stop() override;
    // Queues copies in order, stopping at the first refusal (its status).
    // The caller then wakes the stage once per record.
    TRStatus submitRenderProperties(const std::vector<Record>& records);
    // Queued titles of the keys are dropped; an image being drawn for one of
    // them goes back to the pool instead of on.
    TRStatus cancel(const std::set<std::string>& keys);
    // Draws every title Sync node of the render info into the node's own
    // images; the last such node's status (0 with none). One call at a time.
    TRStatus renderSync(TRMediaPlayerPlayListRenderInfoVisual* info);

    // Records queued and not yet taken by the stage thread.
    size_t queuedCount();

    bool isConsumerInitialized() const override { return m_initialized; }
    TRStatus submitProperties(std::vector<Record>& records) override { return submitRenderProperties(records); }
    TRStatus wakeConsumer(int32_t count) override { return wake(count); }

private:
    static uint32_t threadMain(void* argument);

    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
    gcore::Mutex m_renderLock;
    // The synchronous path's full-size canvas of reduced titles: a pool
    // image taken on first need.
    gcore::Mutex m_scratchLock;
    TRMediaPlayerImageAsyncPipeline* m_scratchImage = nullptr;
};
