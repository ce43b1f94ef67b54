/*
 * Declares a pipeline that keeps its filters in separate CPU and GPU lists and renders an image
 * through either. Each path has a full list and a run list that replaces it when a filter is
 * switched off, and the GPU run list also serves whenever it has entries. State shared between
 * filters of one render, such as stored and bound images, sits in maps that are emptied when the
 * render ends. The quad, the row job and the copy program stay for later renders.
 */
#pragma once
// The one implementation of GilPipelineInterface. Used by one thread at a
// time; only the row job's mutex is taken, by the workers during CPU renders.
#include <map>
#include <string>
#include <vector>

#include "engine/gil/gil_pipeline.h"
#include "engine/gil/gil_timer.h"
#include "engine/gil/gil_workerpool.h"

// GL objects of the full-frame rectangle, with the frame size they were built for. getQuad
// allocates it with calloc, so it must stay a plain struct without constructors.
struct gil_quad {
    unsigned framebuffer;
    unsigned position_buffer;
    unsigned texcoord_buffer;
    unsigned vertex_array;
    int width, height;
};

class GilPipelineImpl final : public GilPipelineInterface {
public:
    GilPipelineImpl(int runmode, const gil_intrinsics* input, const gil_intrinsics* output);
    ~GilPipelineImpl() override;
    // The pipeline destroys images through the raw pointers it holds, so a copy would release them
    // a second time.
    GilPipelineImpl(const GilPipelineImpl&) = delete;
    GilPipelineImpl& operator=(const GilPipelineImpl&) = delete;

    int initialize(gil_context* share) override;
    int filterPushBack(int type, int* index) override;
    int shaderPushBack(const char* code, int* program, int* index) override;
    int setName(const char* text) override;
    int filterConfigure(int index, const char* key, void* value) override;
    int destroyAllFilters() override;
    int filterCompile() override;
    int render(gil_image* input, gil_image* output) override;
    int pushStore(int* index) override;
    int pushBlit(int srcImage) override;
    int pushBind(int srcImage, int srcIndex) override;
    int benchmark(int width, int height) override;
    int filterEnable(int index, int on) override;
    int compositeRender(const gil_composite_layer* layers, int count, const gil_composite_layer* second,
                        int secondCount, gil_image** targets, const void* flag) override;
    int contextSet() override;
    int contextClear() override;

    void setStatistics(bool on) { m_statistics = on; }
    int runmode() const { return m_runmode; }
    bool gpu() const { return m_gpu; }
    bool has422Pixels() const { return m_has422Pixels; }
    gil_context* context() const { return m_context; }
    const std::vector<gil_filter*>& cpuFilters() const { return m_cpuFilters; }
    const std::vector<gil_filter*>& gpuFilters() const { return m_gpuFilters; }
    const std::vector<gil_filter*>& gpuPasses() const { return m_gpuPasses; }
    const std::vector<gil_filter*>& cpuRunList() const { return m_cpuRunList; }
    const std::map<std::string, void*>& pendingKeys() const { return m_pendingKeys; }
    // The filter text of the last program built (for inspection).
    const std::string& lastFragmentText() const { return m_lastFragment; }

    // The two render paths; the GPU one needs the context current.
    int renderCpu(gil_image* input, gil_image* output);
    int renderGpu(gil_image* input, gil_image* output);

private:
    int push_back(std::vector<gil_filter*>& list, int type);
    int destroyFilters(std::vector<gil_filter*>& list);
    int addConversions();
    int pushConversion(const gil_intrinsics* layout, int type);
    bool makeCurrent();
    void destroyGpuRecord(gil_filter* f, bool owned);

    // Shader assembly and passes.
    std::string filterText(gil_filter* f);
    int buildFilterProgram(gil_filter* f, std::string text);
    int buildGlslProgram(gil_filter* f, const std::string& fragment);
    int buildGpuPasses();
    int buildDrawProgram(gil_filter* f, std::string text);
    int buildCopyProgram();
    int buildOverlayProgram(const gil_image* target);
    void bindOverlayQuad(const gil_image* target);
    void drawLayer(const gil_composite_layer& layer, const gil_image* target);
    void drawPlacedLayer(const gil_composite_layer& layer, const gil_image* target, bool turned);
    void setLayerWeight(int mode, float weight);
    gil_filter* makeComposite(const std::vector<gil_filter*>& members, int* result);
    void ensureUniforms(gil_filter* pass);

    // Rendering helpers.
    gil_quad* getQuad(int width, int height, bool* changed);
    // Needs the quad built and its framebuffer bound; leaves no vertex array and no program bound.
    int copyTexture(gil_image* source, gil_image* destination, bool quadChanged);
    int copyImage(gil_image* source, gil_image* destination);
    void releaseStoredImages();
    void bindPassAttributes(gil_filter* pass, bool quadChanged, int width, int height);
    int runCpuFilter(gil_filter* f);
    int readBack(gil_image* target, gil_image* output);
    gil_intrinsics intermediateDescription(const gil_image* output) const;

    int m_runmode;
    // Reused for one filter after another: filter, row counters and status are set anew each time,
    // while the mutex stays.
    gil_row_job* m_job = nullptr;
    // May be null or have no running thread; the rendering thread then works through the rows
    // itself.
    gil_workerpool* m_pool = nullptr;
    int m_workerCount = 1;
    gil_timer* m_timer = nullptr;
    gil_context* m_context = nullptr;
    bool m_gpu = false;
    bool m_compiled = false;
    bool m_outputConverted = false;
    gil_intrinsics* m_input = nullptr;
    gil_intrinsics* m_output = nullptr;
    const gil_intrinsics* m_pendingFormat = nullptr;
    std::vector<gil_filter*> m_cpuFilters;
    std::vector<gil_filter*> m_gpuFilters;
    // Run in place of m_cpuFilters as soon as one filter's enable is not 1.
    std::vector<gil_filter*> m_cpuRunList;
    // Run in place of m_gpuFilters when it has entries or a filter is disabled. Empty beside a
    // disabled filter, it means that no pass is drawn.
    std::vector<gil_filter*> m_gpuPasses;
    std::vector<bool> m_passOwned; // parallel to m_gpuPasses: composites are owned
    // Null until a GPU render first needs it, then kept until the frame size changes.
    gil_quad* m_quad = nullptr;
    bool m_statistics = false;
    // Store index of a store filter, looked up by the record's address; a store without an entry
    // fails the render.
    std::map<gil_filter*, int> filter_index;
    // Images kept by store filters, under that index. Owned here and released when the render
    // ends.
    std::map<int, gil_image*> m_storedImages;
    // Slot number to image, borrowed from m_storedImages, so both maps are cleared together. CPU
    // filters get slot 1 as "bg" and slot 2 as "mask"; on the GPU the slot is the texture unit.
    std::map<int, gil_image*> m_boundImages;
    bool m_has422Pixels = false;
    std::map<std::string, void*> m_pendingKeys;
    gil_filter* m_overlayFilter = nullptr;
    unsigned m_overlayTarget = 0; // texture target and channel order the overlay program was built for
    uint32_t m_overlayOrder = 0;
    int m_overlayWeightLocation = -1; // kLayerWeight and kLayerMode of placed layers
    int m_overlayModeLocation = -1;
    std::string m_name = "Pipeline";
    std::string m_shaderSource;
    gil_filter* m_copyFilter = nullptr;
    int* m_programOut = nullptr;
    // Program each record's uniform locations were last looked up in: a
    // record may run alone after it ran inside a composite, or the reverse.
    std::map<gil_filter*, unsigned> m_uniformsFor;
    std::string m_lastFragment;
};

struct gil_pipeline {
    GilPipelineImpl* impl;
};
