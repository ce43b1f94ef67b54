#pragma once
// Draws the gauge overlays of telemetry layers into images: asynchronously
// from the records the dispatcher queues (each image, named by the layer's
// key, goes to the image originator) and synchronously into the telemetry
// Sync nodes of a render info. An overlay is drawn at full size (through a
// full-size canvas when the frame renders reduced) and reduced by keeping
// every 2nd, 4th or 8th pixel for reduction codes 2 to 4.
//
// Drawing gauges is slow, so in render mode 2 (preview) while playMode is
// above 0 the stage keeps the last full-size drawing of each telemetry entry
// and copies it for a frame whose source time lies strictly inside the
// reuseWindow milliseconds after the drawing's time. A drawing is known by
// the entry's revision text, so an edited entry is drawn afresh. The stage
// thread keeps one such drawing; the synchronous path keeps one per entry of
// its latest render and drops the others.
//
// Status: 0 done; 1 not initialised, thread data of another kind, or the
// renderer not set up; 2 no render info, or an image that cannot be read; 5
// no telemetry entry, a record whose key is queued already, or a cached
// drawing that cannot be read; 6 no memory; 8 a drawing that cannot be kept;
// 15 the stage does not run; 18 start while it runs; 21 a target that is not
// 8-bit B, G, R, A. A layer that fails keeps no image.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/render/pipeline/generator_stage.h"

class TRMediaPlayerImageAsyncPipeline;
using TRMediaPlayerTelemetryRecord = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties;

class TRMediaPlayerTelemetryRendererManagerMainThreadData
    : public TRMediaPlayerGeneratorThreadData<TRMediaPlayerTelemetryRecord> {
public:
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerTelemetryRecord>& recordQueue() override { return propertiesQueue; }
    TRMediaPlayerKeyedValueQueue<TRMediaPlayerTelemetryRecord> propertiesQueue;
    // Copied from the stage at start.
    int32_t renderMode = 2;
    uint32_t reuseWindow = 200;
    int32_t playMode = 0;
};

class TRMediaPlayerTelemetryRendererManager
    : public TRMediaPlayerGeneratorStage<TRMediaPlayerTelemetryRecord,
                                         TRMediaPlayerTelemetryRendererManagerMainThreadData> {
public:
    using Record = TRMediaPlayerTelemetryRecord;

    // Takes the renderer's render mode.
    explicit TRMediaPlayerTelemetryRendererManager(TRMediaPlayerRendererVisualPipelineInterface* owner);
    // Stops the stage and returns every kept drawing and the canvas to the pool.
    ~TRMediaPlayerTelemetryRendererManager() override;

    TRStatus start() override;
    // Queues copies in order, stopping at the first refusal (its status).
    // The caller then wakes the stage once per record.
    TRStatus submitTelemetryProperties(const std::vector<Record>& records) { return queueRecords(records, true); }
    // Draws every telemetry Sync node of the render info into the node's own
    // images; the last such node's status (0 with none).
    TRStatus renderTelemetryNodes(TRMediaPlayerPlayListRenderInfoVisual* info);
    // Returns the synchronous path's kept drawings to the pool.
    TRStatus clearOverlayCache();
    // Kept drawings of the synchronous path.
    size_t overlayCacheSize();

    TRStatus submitProperties(std::vector<Record>& records) override { return submitTelemetryProperties(records); }

    const int32_t renderMode;
    const uint32_t reuseWindow = 200;
    // The player's play mode (the controller writes it); the stage thread
    // reads it when it starts.
    std::atomic<int32_t> playMode{0};

private:
    struct KeptOverlay {
        uint32_t time = 0;
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
    };

    static uint32_t threadMain(void* argument);

    gcore::Mutex overlayCacheLock;
    // By entry revision text; the images are pool images owned here.
    std::map<std::string, KeptOverlay> overlayCache;
    gcore::Mutex scratchLock;
    TRMediaPlayerImageAsyncPipeline* scratchImage = nullptr;
};
