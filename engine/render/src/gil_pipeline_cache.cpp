#include "engine/render/gil_pipeline_cache.h"

#include <cstdio>

#include "engine/gil/gil_filter.h"
#include "engine/import/gl_context.h"
#include "engine/render/image/image.h"

namespace {
// 'abgr' read as a little-endian word: the filter library's byte order of engine format 6.
constexpr uint32_t kCachePixelOrder = 1919378017u;
}  // namespace

GilPipelineCache::GilPipelineCache(bool lanczos) : m_lanczos(lanczos) {}

GilPipelineCache::~GilPipelineCache() { clear(); }

gil_pipeline* GilPipelineCache::find(const std::string& key, int* filterIndex) {
    auto found = m_pipelines.find(key);
    if (found == m_pipelines.end()) return nullptr;
    if (filterIndex) {
        auto index = m_filterIndices.find(key);
        *filterIndex = index == m_filterIndices.end() ? 0 : index->second;
    }
    // A remembered failure leaves the others alone; once it has rested, the
    // key is forgotten so the caller builds it again. Destroying every
    // pipeline on an empty entry would rebuild all of them each frame while
    // one combination cannot be built.
    if (!found->second) {
        if (--m_failedRest[key] <= 0) {
            m_failedRest.erase(key);
            m_pipelines.erase(found);
        }
        return nullptr;
    }
    if (gil_pipeline_context_set(found->second) == 0) {
        gil_pipeline_context_clear(found->second);
        return found->second;
    }
    // A lost context takes every pipeline made on it with it.
    clear();
    return nullptr;
}

bool GilPipelineCache::failed(const std::string& key) const {
    auto found = m_pipelines.find(key);
    return found != m_pipelines.end() && !found->second;
}

void GilPipelineCache::store(const std::string& key, gil_pipeline* pipeline, int filterIndex) {
    auto found = m_pipelines.find(key);
    if (found != m_pipelines.end() && found->second && found->second != pipeline) gil_pipeline_destroy(found->second);
    m_pipelines[key] = pipeline;
    m_filterIndices[key] = filterIndex;
    if (pipeline)
        m_failedRest.erase(key);
    else
        m_failedRest[key] = kFailedBuildRest;
}

void GilPipelineCache::clear() {
    for (auto& entry : m_pipelines) gil_pipeline_destroy(entry.second);
    m_pipelines.clear();
    m_failedRest.clear();
}

gil_pipeline* GilPipelineCache::make(const gil_intrinsics& source, const gil_intrinsics& destination, int filter,
                                      int* filterIndex) {
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    holder->lock();
    gil_pipeline* pipeline = nullptr;
    int index = 0;
    if (holder->isGPU() && holder->context) {
        pipeline = gil_pipeline_initialize(GIL_RUNMODE_GPU, &source, &destination, holder->context);
        // No gil_pipeline_context_set here: the compile makes the context
        // current and releases it itself, while one made current here would
        // stay bound to this thread after a failed push, and no other thread
        // could make it current then.
        bool ok = pipeline != nullptr;
        if (ok && filter >= 0) ok = gil_pipeline_filter_push_back(pipeline, filter, &index) == 0;
        if (ok) ok = gil_pipeline_filter_compile(pipeline) == 0;
        // A pipeline whose filter could not be added or compiled is not kept:
        // the library counts it compiled either way, and rendering it would
        // draw without the filter, a wrong picture reported as done.
        if (!ok && pipeline) {
            gil_pipeline_destroy(pipeline);
            pipeline = nullptr;
        }
    }
    holder->unlock();
    if (filterIndex) *filterIndex = index;
    return pipeline;
}

gil_pipeline* GilPipelineCache::scalePipeline(const TRMediaPlayerImage* source, const TRMediaPlayerImage* destination,
                                              int* filterIndex) {
    gil_intrinsics in{}, out{};
    source->describeForGPU(&in);
    destination->describeForGPU(&out);
    in.channel_order = out.channel_order = kCachePixelOrder;
    char key[128];
    std::snprintf(key, sizeof key, "%d %d %d %d %d %d", in.width, in.height, out.width, out.height,
                  int(kCachePixelOrder), int(kCachePixelOrder));
    int index = 0;
    gil_pipeline* pipeline = find(key, &index);
    if (!pipeline && !failed(key)) {
        pipeline = make(in, out, m_lanczos ? GIL_FILTER_GEOMMATRIX_LANCZOS : GIL_FILTER_GEOMMATRIX, &index);
        store(key, pipeline, index);
    }
    if (filterIndex) *filterIndex = index;
    return pipeline;
}

gil_pipeline* GilPipelineCache::conversionPipeline(const TRMediaPlayerImage* source,
                                                   const TRMediaPlayerImage* destination) {
    gil_intrinsics in{}, out{};
    source->describeForGPU(&in);
    destination->describeForGPU(&out);
    char key[160];
    std::snprintf(key, sizeof key, "%d %d %d %d %d %d %d %d %d", in.planar, in.colormodel, in.subsampling, in.width,
                  in.height, out.width, out.height, int(in.channel_order), int(out.channel_order));
    gil_pipeline* pipeline = find(key);
    if (!pipeline && !failed(key)) {
        // No filter: the pipeline converts between its two formats by itself.
        pipeline = make(in, out, -1, nullptr);
        store(key, pipeline);
    }
    return pipeline;
}
