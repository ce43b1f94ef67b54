#include "engine/render/composite_layers.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"

namespace {

bool nearZero(double v) { return v > -1e-9 && v < 1e-9; }
bool isWhole(double v) { return nearZero(v - std::trunc(v)); }

// Messages of the composite path go to standard output and become the
// filter library's last error.
void compositeMessage(const char* text) {
    std::printf("%s\n", text);
    gil_set_last_error(1, text);
}

gil_composite_layer layerFor(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* image) {
    if (!image->getGPUTexture()) image->createGPUTexture();
    image->uploadToGPU();
    gil_composite_layer layer{};
    layer.image = image->getGPUTexture();
    layer.opacity = node->opacity;
    int32_t x = 0, y = 0;
    wholePlacement(node, &x, &y);
    layer.x = x;
    layer.y = y;
    layer.rotation = node->rotationCode >= 1 && node->rotationCode <= 3 ? float(90 * node->rotationCode) : 0.0f;
    int32_t w = 0, h = 0;
    if (image->getDimensions(&w, &h) == kTROk && w > 0 && h > 0) {
        layer.scale_x = float(node->horizontalScale * h / w);
        layer.scale_y = float(node->verticalScale * w / h);
    }
    layer.placement = GIL_LAYER_PLACED | (node->useImplicitAlpha ? GIL_LAYER_SOURCE_ALPHA : 0);
    return layer;
}

void outputFor(TRMediaPlayerImage* image) {
    if (!image->getGPUTexture()) image->createGPUTexture();
    image->uploadToGPU();
}

struct EyeLayers {
    gil_composite_layer* layers;
    int32_t* count;
    TRMediaPlayerImage* output;
};

// Draws one eye's layers onto its output; 0, or the render's failure.
int drawEye(gil_pipeline* pipeline, gil_composite_layer* layers, int32_t count, TRMediaPlayerImage* output) {
    if (count == 0) return 0;
    gil_image* target = output ? output->getGPUTexture() : nullptr;
    if (!target) return 1;
    if (int r = ::gil_pipeline_composite_render(pipeline, layers, count, nullptr, 0, &target, nullptr)) return r;
    output->markGpuChanged();
    return 0;
}

// Draws eyes onto their outputs with the composite pipeline of the first
// output, under the shared context's lock: 0, 1 without a pipeline, or the
// filter library's status of the first draw that fails. Each eye is a
// composite call of its own: the filter library draws a second layer list
// onto the first target, so one call with both lists would lay the right
// eye's layers over the left output.
TRStatus drawEyes(TRMediaPlayerCompositeLayers* layers, std::initializer_list<EyeLayers> eyes) {
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    TRMediaPlayerImage* first = eyes.begin()->output;
    gil_pipeline* pipeline = first ? compositePipelineFor(layers, first) : nullptr;
    TRStatus status = kTROk;
    if (!pipeline) {
        compositeMessage("NULL object in gil_pipeline_composite_render()");
        status = kTRNotValid;
    } else {
        for (const EyeLayers& eye : eyes)
            if (const int r = drawEye(pipeline, eye.layers, *eye.count, eye.output)) {
                status = TRStatus(r);
                break;
            }
    }
    holder->unlock();
    for (const EyeLayers& eye : eyes) *eye.count = 0;
    return status;
}

// The eye's full batch drawn onto its output, so that a further layer has room.
TRStatus drawFullEye(TRMediaPlayerCompositeLayers* layers, EyeLayers eye) {
    return *eye.count < kCompositeLayersPerRender ? kTROk : drawEyes(layers, {eye});
}

}  // namespace

void wholePlacement(const TRMediaPlayerPlayListRenderInfoVisualNode* node, int32_t* x, int32_t* y) {
    double px = 0.0, py = 0.0;
    if (!node->originApplied) {
        px = node->originX;
        py = node->originY;
        if (!isWhole(px) || !isWhole(py)) {
            px = std::round(px);
            py = std::round(py);
        }
    }
    *x = int32_t(px);
    *y = int32_t(py);
}

TRMediaPlayerCompositeLayers::~TRMediaPlayerCompositeLayers() { destroyCompositePipelines(this); }

TRStatus addLeftLayer(TRMediaPlayerCompositeLayers* layers, const TRMediaPlayerPlayListRenderInfoVisualNode* node,
                      TRMediaPlayerImage* image) {
    const TRStatus drawn = drawFullEye(layers, {layers->leftLayers, &layers->leftLayerCount, layers->leftOutput});
    if (drawn != kTROk) return drawn;
    layers->leftLayers[layers->leftLayerCount++] = layerFor(node, image);
    return kTROk;
}

TRStatus addRightLayer(TRMediaPlayerCompositeLayers* layers, const TRMediaPlayerPlayListRenderInfoVisualNode* node,
                       TRMediaPlayerImage* image) {
    const TRStatus drawn = drawFullEye(layers, {layers->rightLayers, &layers->rightLayerCount, layers->rightOutput});
    if (drawn != kTROk) return drawn;
    // The right eye's layer carries the same turn and scale as the left.
    layers->rightLayers[layers->rightLayerCount++] = layerFor(node, image);
    return kTROk;
}

void setLeftOutput(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* image) {
    outputFor(image);
    layers->leftOutput = image;
}

void setRightOutput(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* image) {
    outputFor(image);
    layers->rightOutput = image;
}

gil_pipeline* compositePipelineFor(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* output) {
    int32_t w = 0, h = 0;
    output->getDimensions(&w, &h);
    // 'abgr' read as a little-endian word: the filter library's 'rgba'.
    const uint32_t order = 1919378017u;
    char key[96];
    std::snprintf(key, sizeof key, "%d %d %d %d %d %d", w, h, w, h, int(order), int(order));
    if (layers->pipelineCache.failed(key)) {
        // An empty entry: every composite pipeline goes and this one is built
        // anew. This cache holds one pipeline per output size only, so the
        // rebuild costs little; the other stages' caches rest a failed key.
        compositeMessage("NULL object in gil_pipeline_context_set()");
        compositeMessage("NULL object in gil_pipeline_context_clear()");
        destroyCompositePipelines(layers);
    } else if (gil_pipeline* cached = layers->pipelineCache.find(key)) {
        return cached;
    }
    gil_intrinsics description;
    output->describeForGPU(&description);
    description.channel_order = order;
    gil_pipeline* pipeline = layers->pipelineCache.make(description, description, -1, nullptr);
    if (!pipeline) {
        compositeMessage("NULL object in gil_pipeline_initialize()");
        compositeMessage("NULL object in gil_pipeline_filter_compile()");
    }
    layers->pipelineCache.store(key, pipeline);
    return pipeline;
}

void destroyCompositePipelines(TRMediaPlayerCompositeLayers* layers) { layers->pipelineCache.clear(); }

TRStatus gil_pipeline_composite_render(TRMediaPlayerCompositeLayers* layers, TRMediaPlayerImage* leftOutput,
                                       TRMediaPlayerImage* rightOutput) {
    return drawEyes(layers, {{layers->leftLayers, &layers->leftLayerCount, leftOutput},
                             {layers->rightLayers, &layers->rightLayerCount, rightOutput}});
}
