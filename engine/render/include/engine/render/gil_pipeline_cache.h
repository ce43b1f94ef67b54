#pragma once
// Filter pipelines kept by a text key (sizes and formats of a source and a
// destination) so a stage builds each once; a combination that cannot be
// built is remembered as such for a while, then tried again: a failing build
// compiles its programs and prints the library's messages each time, which
// on every frame would slow the CPU rendering that stands in for it and
// flood the output, while the retry lets a passing failure (a context that
// came back) recover. A pipeline whose context can no longer be made
// current (the context was lost) is not reused: every stored pipeline (and
// every remembered failure) is dropped and the caller builds a fresh one. Used by one thread
// at a time (a stage's thread, or its synchronous path under the render lock).
#include <map>
#include <string>

#include "engine/gil/gil_pipeline.h"

class TRMediaPlayerImage;

class GilPipelineCache {
public:
    // lanczos: scale pipelines use the Lanczos geometric-matrix filter.
    explicit GilPipelineCache(bool lanczos = false);
    ~GilPipelineCache();
    GilPipelineCache(const GilPipelineCache&) = delete;
    GilPipelineCache& operator=(const GilPipelineCache&) = delete;

    // A failed key is built again at the kFailedBuildRest-th find after its failure.
    static constexpr int kFailedBuildRest = 30;

    bool lanczos() const { return m_lanczos; }
    // The pipeline stored under key when its context can be made current, with
    // its filter index (0 when none was stored). Otherwise null: a key that
    // failed to build stays remembered as failed (see failed) for
    // kFailedBuildRest finds, and a lost context destroys every pipeline,
    // while the filter indices stay.
    gil_pipeline* find(const std::string& key, int* filterIndex = nullptr);
    // The key is stored without a pipeline: its build failed and is not
    // tried again while it rests (or until the cache is cleared).
    bool failed(const std::string& key) const;
    // Takes the pipeline (null allowed), replacing what the key held.
    void store(const std::string& key, gil_pipeline* pipeline, int filterIndex = 0);
    void clear();
    size_t size() const { return m_pipelines.size(); }

    // The GPU pipeline that scales and turns source into destination by a
    // geometric matrix (its filter index in *filterIndex); null when none can
    // be made (CPU mode, no context).
    gil_pipeline* scalePipeline(const TRMediaPlayerImage* source, const TRMediaPlayerImage* destination,
                                int* filterIndex);
    // The GPU pipeline that converts source's pixel format into destination's.
    gil_pipeline* conversionPipeline(const TRMediaPlayerImage* source, const TRMediaPlayerImage* destination);

    // A new GPU pipeline from source to destination with the filter pushed
    // (none for -1), made under the shared context's lock; not stored. Null
    // in CPU mode or when the filter library refuses.
    static gil_pipeline* make(const gil_intrinsics& source, const gil_intrinsics& destination, int filter,
                              int* filterIndex);

private:

    std::map<std::string, gil_pipeline*> m_pipelines;
    std::map<std::string, int> m_filterIndices;
    std::map<std::string, int> m_failedRest;  // finds left before a failed key is built again
    bool m_lanczos;
};
