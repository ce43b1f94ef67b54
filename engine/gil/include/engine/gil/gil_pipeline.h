#pragma once
// Filter pipelines: an ordered chain of filters from one input image to one
// output image, run on the CPU worker pool or on the GPU in generated passes.
// A pipeline is used by one thread at a time; every GL-touching call makes the
// pipeline's context current on the calling thread and releases it at its end.
#include "engine/gil/gil_filter.h"
#include "engine/gil/gil_opengl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gil_pipeline gil_pipeline;

// One layer of a composite render: its image (with a texture), optionally
// turned by a quarter turn and scaled. Without placement it is stretched over
// the whole target and blended by its own alpha. Placed, it covers its own
// rectangle (its size at x, y, with the turn and scale applied about its
// centre) and blends as the CPU row blend does: every channel mixed by the
// opacity, or with GIL_LAYER_SOURCE_ALPHA the colour by source alpha times
// the opacity and the alpha the larger of the two.
typedef struct gil_composite_layer {
    gil_image* image;
    double opacity;        // placed layers: 0..1
    double x, y;           // placed layers: top-left corner in target pixels (rows down from the first)
    float rotation;        // degrees; the whole part 90, 180 or 270 turns, anything else does not
    float scale_y;         // quad scales, used with 90 and 270
    float scale_x;
    int32_t placement;     // 0 or GIL_LAYER_* bits
} gil_composite_layer;

#define GIL_LAYER_PLACED 1
#define GIL_LAYER_SOURCE_ALPHA 2

// Makes and initializes a pipeline; null when it cannot be made.
gil_pipeline* gil_pipeline_initialize(int runmode, const gil_intrinsics* input,
                                      const gil_intrinsics* output, gil_context* share);
int gil_pipeline_destroy(gil_pipeline* p);
int gil_pipeline_filter_push_back(gil_pipeline* p, int type, int* index);
int gil_pipeline_shader_push_back(gil_pipeline* p, const char* code, int* program, int* index);
// index -1 records the key for the next pushed filter (value must stay valid until then).
int gil_pipeline_filter_configure(gil_pipeline* p, int index, const char* key, void* value);
int gil_pipeline_filter_enable(gil_pipeline* p, int index, int on);
int gil_pipeline_filter_compile(gil_pipeline* p);
int gil_pipeline_render(gil_pipeline* p, gil_image* input, gil_image* output);
int gil_pipeline_context_set(gil_pipeline* p);
int gil_pipeline_context_clear(gil_pipeline* p);
int gil_pipeline_set_name(gil_pipeline* p, const char* name);
int gil_pipeline_set_statistics(gil_pipeline* p, int on);
int gil_pipeline_push_store(gil_pipeline* p, int* index);
int gil_pipeline_push_blit(gil_pipeline* p, int src_image);
int gil_pipeline_push_bind(gil_pipeline* p, int src_image, int src_index);
int gil_pipeline_destroy_all_filters(gil_pipeline* p);
// Times the chain on the GPU and on the CPU and keeps the faster run mode.
int gil_pipeline_benchmark(gil_pipeline* p, int width, int height);
// The pipeline's run mode (1 CPU, 2 GPU), 0 for null.
int gil_pipeline_runmode(gil_pipeline* p);
// Draws the layers in order onto targets[0]'s texture with source-alpha
// blending, then the second list when second_count > 0 and flag is not null.
// 1 without drawing anything for a CPU pipeline, a target without texture or
// a layer without image or texture.
int gil_pipeline_composite_render(gil_pipeline* p, const gil_composite_layer* layers, int count,
                                  const gil_composite_layer* second, int second_count, gil_image** targets,
                                  const void* flag);

#ifdef __cplusplus
}

// The C++ face of a pipeline; GilPipelineImpl is its only implementation.
class GilPipelineInterface {
public:
    virtual ~GilPipelineInterface() = default;
    virtual int initialize(gil_context* share) = 0;
    virtual int filterPushBack(int type, int* index) = 0;
    virtual int shaderPushBack(const char* code, int* program, int* index) = 0;
    virtual int setName(const char* text) = 0;
    virtual int filterConfigure(int index, const char* key, void* value) = 0;
    virtual int destroyAllFilters() = 0;
    virtual int filterCompile() = 0;
    virtual int render(gil_image* input, gil_image* output) = 0;
    virtual int pushStore(int* index) = 0;
    virtual int pushBlit(int srcImage) = 0;
    virtual int pushBind(int srcImage, int srcIndex) = 0;
    virtual int benchmark(int width, int height) = 0;
    virtual int filterEnable(int index, int on) = 0;
    virtual int compositeRender(const gil_composite_layer* layers, int count, const gil_composite_layer* second,
                                int secondCount, gil_image** targets, const void* flag) = 0;
    virtual int contextSet() = 0;
    virtual int contextClear() = 0;
};
#endif
