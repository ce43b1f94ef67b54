#pragma once
// The GPU side of compositing: layers of one frame gathered per eye and drawn
// onto the eyes' output textures through the filter library's composite
// render, with the composite pipelines cached per output size. Used by one
// thread at a time (the stage's synchronous composite, or one slice worker).
#include <map>
#include <string>
#include <vector>

#include "engine/gil/gil_pipeline.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/image/engine_status.h"

class TRMediaPlayerImage;
class TRMediaPlayerPlayListRenderInfoVisualNode;

// Layers of one eye drawn by one composite render call; a full eye is drawn
// onto its output before its next layer is added.
constexpr int kCompositeLayersPerRender = 10;

struct TRMediaPlayerCompositeLayers {
    TRMediaPlayerCompositeLayers() = default;
    ~TRMediaPlayerCompositeLayers();
    TRMediaPlayerCompositeLayers(const TRMediaPlayerCompositeLayers&) = delete;
    TRMediaPlayerCompositeLayers& operator=(const TRMediaPlayerCompositeLayers&) = delete;

    GilPipelineCache pipelineCache;
    int32_t leftLayerCount = 0;
    int32_t rightLayerCount = 0;
    gil_composite_layer leftLayers[kCompositeLayersPerRender] = {};
    gil_composite_layer rightLayers[kCompositeLayersPerRender] = {};
    TRMediaPlayerImage* leftOutput = nullptr;
    TRMediaPlayerImage* rightOutput = nullptr;
};

// The node's image as a placed layer of that eye: the image gets a texture
// and its pixels uploaded; position as the CPU blend rounds it, the turn of
// its rotation code and its scale. When the eye already holds a full batch,
// that batch is first drawn onto the eye's output (set before; 1 without
// one, or the draw's status as gil_pipeline_composite_render gives it).
TRStatus addLeftLayer(TRMediaPlayerCompositeLayers* layers, const TRMediaPlayerPlayListRenderInfoVisualNode* node,
                      TRMediaPlayerImage* image);
TRStatus addRightLayer(TRMediaPlayerCompositeLayers* layers, const TRMediaPlayerPlayListRenderInfoVisualNode* node,
                       TRMediaPlayerImage* image);
void setLeftOutput(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* image);
void setRightOutput(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* image);
// The compositor's composite render (beside the filter library's function
// of that name, which it calls): draws the left layers onto leftOutput and,
// when there are right layers, those onto rightOutput, with the composite
// pipeline of leftOutput under the shared context's lock; marks the outputs
// held on the GPU and sets both layer counts to 0. 1 without a pipeline, or
// the filter library's status of a draw that fails.
TRStatus gil_pipeline_composite_render(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* leftOutput,
                                       TRMediaPlayerImage* rightOutput);
// The cached or new composite pipeline for an output's size; null when none
// can be made.
gil_pipeline* compositePipelineFor(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* output);
void destroyCompositePipelines(TRMediaPlayerCompositeLayers* layers);

// The blend position of a node on the CPU and the GPU alike: (0, 0) when the
// origin is applied, else both coordinates moved to the nearest whole
// number (halves away from zero) when either is not whole.
void wholePlacement(const TRMediaPlayerPlayListRenderInfoVisualNode* node, int32_t* x, int32_t* y);
