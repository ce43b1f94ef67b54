#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "error.h"
#include "pipeline_impl.h"
#include "sdk-core/gcore/gcore.h"

using gil::fail;
using gil::ok;

namespace {

bool isPlainRgba(const gil_intrinsics* in)
{
    // Three 'rgba' samples a pixel are not the four the filters work in.
    return in->channel_order == GIL_ORDER_RGBA && in->colormodel == GIL_MODEL_RGB && in->planar == 0 &&
           in->subsampling == 0 && in->channels == 4;
}

gil_intrinsics* copyOf(const gil_intrinsics* in)
{
    if (!in)
        return nullptr;
    auto* c = static_cast<gil_intrinsics*>(std::malloc(sizeof(gil_intrinsics)));
    if (c)
        *c = *in;
    return c;
}

} // namespace

GilPipelineImpl::GilPipelineImpl(int runmode, const gil_intrinsics* input, const gil_intrinsics* output)
    : m_runmode(runmode), m_input(copyOf(input)), m_output(copyOf(output))
{
}

int GilPipelineImpl::initialize(gil_context* share)
{
    if (m_runmode == GIL_RUNMODE_GPU) {
        m_gpu = true;
        m_context = gil_opengl_create_shared_context(share);
    }
    unsigned n = std::thread::hardware_concurrency();
    m_workerCount = n < 1 ? 1 : n > 8 ? 8 : int(n);
    m_pool = static_cast<gil_workerpool*>(std::calloc(1, sizeof(gil_workerpool)));
    m_job = static_cast<gil_row_job*>(std::calloc(1, sizeof(gil_row_job)));
    if (!m_pool || !m_job)
        return fail("error allocating memory in GilPipelineImpl::initialize");
    gil_workerpool_start(m_pool, m_workerCount);
    gil_workerpool_set_job(m_pool, m_job);
    m_timer = static_cast<gil_timer*>(std::calloc(1, sizeof(gil_timer)));
    if (m_timer) {
        gil_timer_init(m_timer);
        gil_timer_sample(m_timer, GIL_TIMER_CALIBRATE);
    }
    return ok();
}

GilPipelineImpl::~GilPipelineImpl()
{
    std::free(m_input);
    std::free(m_output);
    destroyFilters(m_cpuFilters);
    destroyFilters(m_cpuRunList);
    if (m_gpu && m_context && makeCurrent()) {
        destroyFilters(m_gpuFilters);
        destroyFilters(m_gpuPasses);
        destroyGpuRecord(m_overlayFilter, true);
        destroyGpuRecord(m_copyFilter, true);
        if (m_quad) {
            glDeleteFramebuffers(1, &m_quad->framebuffer);
            glDeleteBuffers(1, &m_quad->position_buffer);
            glDeleteBuffers(1, &m_quad->texcoord_buffer);
            glDeleteVertexArrays(1, &m_quad->vertex_array);
        }
        gil_opengl_delete_context(m_context);
    } else {
        // Without the context the GL objects cannot be released; the records
        // can, and so can the EGL context and surface, which need not be
        // current to go and would otherwise leak with the pipeline.
        for (gil_filter* f : m_gpuFilters)
            gil_filter_destroy(f);
        for (size_t i = 0; i < m_gpuPasses.size(); ++i)
            if (m_passOwned[i])
                gil_filter_destroy(m_gpuPasses[i]);
        if (m_context)
            gil_opengl_delete_context(m_context);
    }
    std::free(m_quad);
    if (m_pool) {
        gil_workerpool_stop(m_pool);
        std::free(m_pool);
    }
    if (m_job) {
        if (m_job->mutex) {
            gcore_mutex_destroy(static_cast<pthread_mutex_t*>(m_job->mutex));
            std::free(m_job->mutex);
        }
        std::free(m_job);
    }
    std::free(m_timer);
}

bool GilPipelineImpl::makeCurrent()
{
    return m_context && gil_opengl_context_make_current(m_context) == 0;
}

void GilPipelineImpl::destroyGpuRecord(gil_filter* f, bool owned)
{
    if (!f)
        return;
    m_uniformsFor.erase(f);
    if (owned) {
        gil_opengl_program_destroy(f->program);
        f->program = nullptr;
        gil_filter_destroy(f);
    }
}

int GilPipelineImpl::destroyFilters(std::vector<gil_filter*>& list)
{
    m_compiled = false;
    int result = 0;
    if (&list == &m_cpuFilters || &list == &m_gpuFilters) {
        bool gpuList = &list == &m_gpuFilters;
        for (gil_filter* f : list) {
            if (gpuList) {
                m_uniformsFor.erase(f);
                gil_opengl_program_destroy(f->program);
                f->program = nullptr;
            }
            result |= gil_filter_destroy(f);
        }
    } else {
        // Passes and run lists borrow their single records; only composites are theirs.
        // The CPU run list only borrows; its records may already be gone.
        for (size_t i = 0; i < list.size() && &list == &m_gpuPasses; ++i) {
            gil_filter* f = list[i];
            if (!m_passOwned[i])
                continue;
            m_uniformsFor.erase(f);
            gil_opengl_program_destroy(f->program);
            f->program = nullptr;
            result |= gil_filter_destroy(f);
        }
    }
    list.clear();
    if (&list == &m_gpuPasses)
        m_passOwned.clear();
    if (result)
        return fail("gil_filter_destroy in GilPipelineImpl::destroyFilters");
    return ok();
}

int GilPipelineImpl::push_back(std::vector<gil_filter*>& list, int type)
{
    const bool gpuList = &list == &m_gpuFilters;
    gil_filter* f = gil_filter_create(type);
    int result = 0;
    if (m_pendingFormat)
        result |= gil_filter_configure(f, "format", const_cast<gil_intrinsics*>(m_pendingFormat));
    for (auto& kv : m_pendingKeys)
        result |= gil_filter_configure(f, kv.first.c_str(), kv.second);
    if (!f)
        return fail("NULL filter in GilPipelineImpl::push_back");
    if (gpuList) {
        result |= buildFilterProgram(f, filterText(f));
        if (result == 0 && m_programOut && f->program)
            *m_programOut = int(f->program->name);
    } else {
        result |= gil_filter_prepare(f, GIL_RUNMODE_CPU);
    }
    if (result) {
        if (gpuList) {
            gil_opengl_program_destroy(f->program);
            f->program = nullptr;
        }
        gil_filter_destroy(f);
        return fail("error in GilPipelineImpl::push_back");
    }
    filter_index[f] = int(list.size());
    list.push_back(f);
    return 0;
}

int GilPipelineImpl::filterPushBack(int type, int* index)
{
    m_compiled = false;
    if (m_cpuFilters.empty() && m_input && !isPlainRgba(m_input) && !m_pendingFormat) {
        if (int r = pushConversion(m_input, m_input->planar ? GIL_FILTER_PLANAR_TO_RGBA : GIL_FILTER_INTERLEAVE_TO_RGBA))
            return r;
    }
    if (index)
        *index = int(m_cpuFilters.size());
    if (int r = push_back(m_cpuFilters, type))
        return r;
    int result = 0;
    if (m_gpu && m_context && makeCurrent()) {
        result |= push_back(m_gpuFilters, type);
        contextClear();
    }
    m_pendingKeys.clear();
    return result;
}

// The pipeline's own layout conversions, pushed with the layout as "format".
// The input description stays visible, so that the conversion's program gets
// the input's channel order as its swizzle; the pending format alone keeps
// the push from converting again.
int GilPipelineImpl::pushConversion(const gil_intrinsics* layout, int type)
{
    m_pendingFormat = layout;
    int r = filterPushBack(type, nullptr);
    m_pendingFormat = nullptr;
    return r;
}

int GilPipelineImpl::shaderPushBack(const char* code, int* program, int* index)
{
    m_shaderSource = std::string("    #version 150\n    in vec4 Position;\n    in vec2 TexCoord;\n"
                                 "    out vec4 FragColor;\n    uniform sampler2DRect image;\n"
                                 "    uniform float kWidth;\n    uniform float kHeight;\n") +
                     (code ? code : "");
    m_programOut = program;
    int r = filterPushBack(GIL_FILTER_SHADER, index);
    m_programOut = nullptr;
    return r;
}

int GilPipelineImpl::setName(const char* text)
{
    m_name = text ? text : "";
    m_statistics = false;
    return 0;
}

int GilPipelineImpl::filterConfigure(int index, const char* key, void* value)
{
    if (index == -1) {
        // A null key cannot become a map key.
        if (!key)
            return 1;
        m_pendingKeys[key] = value;
        return 0;
    }
    int result = 0;
    bool found = false;
    if (index >= 0 && size_t(index) < m_gpuFilters.size()) {
        result |= gil_filter_configure(m_gpuFilters[size_t(index)], key, value);
        found = true;
    }
    // CPU-mode pipelines have no GPU records: the CPU list decides alone.
    if (index >= 0 && size_t(index) < m_cpuFilters.size()) {
        result |= gil_filter_configure(m_cpuFilters[size_t(index)], key, value);
        found = true;
    } else if (found) {
        result = 1;
    }
    return found ? result : 1;
}

int GilPipelineImpl::destroyAllFilters()
{
    int result = 0;
    bool current = m_gpu && m_context && makeCurrent();
    result |= destroyFilters(m_gpuFilters);
    result |= destroyFilters(m_gpuPasses);
    result |= destroyFilters(m_cpuFilters);
    result |= destroyFilters(m_cpuRunList);
    // The entries name records that are gone; dropping them changes nothing a
    // render reads, since every push enters its record anew.
    filter_index.clear();
    m_outputConverted = false;
    if (current)
        contextClear();
    return result;
}

int GilPipelineImpl::addConversions()
{
    int result = 0;
    if (m_cpuFilters.empty() && m_input && !isPlainRgba(m_input))
        result |= pushConversion(m_input, m_input->planar ? GIL_FILTER_PLANAR_TO_RGBA : GIL_FILTER_INTERLEAVE_TO_RGBA);
    // Once per chain: a compile after filterEnable must not append a second one.
    if (m_output && !isPlainRgba(m_output) && !m_outputConverted) {
        m_outputConverted = true;
        result |= pushConversion(m_output,
                                 m_output->planar ? GIL_FILTER_PLANAR_FROM_RGBA : GIL_FILTER_INTERLEAVE_FROM_RGBA);
    }
    return result;
}

int GilPipelineImpl::filterCompile()
{
    if (m_compiled)
        return 0;
    int result = addConversions();
    if (m_gpu && m_context && makeCurrent()) {
        result |= buildGpuPasses();
        contextClear();
    }
    m_cpuRunList.clear();
    bool someDisabled = false;
    for (gil_filter* f : m_cpuFilters)
        if (f->enable != 1)
            someDisabled = true;
    if (someDisabled)
        for (gil_filter* f : m_cpuFilters)
            if (f->enable == 1)
                m_cpuRunList.push_back(f);
    m_compiled = true;
    return result;
}

int GilPipelineImpl::pushStore(int* index)
{
    return filterPushBack(GIL_FILTER_STORE, index);
}

// The local index starts where filterConfigure refuses, not at -1: a push
// that fails before it reports an index would otherwise leave a pending key
// pointing at this call's parameter, read by the next push after it is gone.
constexpr int kUnpushedIndex = -2;

int GilPipelineImpl::pushBlit(int srcImage)
{
    int index = kUnpushedIndex;
    int r = filterPushBack(GIL_FILTER_BLIT, &index);
    r |= filterConfigure(index, "src_image", &srcImage);
    return r;
}

int GilPipelineImpl::pushBind(int srcImage, int srcIndex)
{
    int index = kUnpushedIndex;
    int r = filterPushBack(GIL_FILTER_BIND, &index);
    r |= filterConfigure(index, "src_image", &srcImage);
    r |= filterConfigure(index, "src_index", &srcIndex);
    return r;
}

int GilPipelineImpl::filterEnable(int index, int on)
{
    int r = filterConfigure(index, "enable", &on);
    bool current = m_gpu && m_context && makeCurrent();
    r |= destroyFilters(m_gpuPasses);
    r |= destroyFilters(m_cpuRunList);
    if (current)
        contextClear();
    return r;
}

int GilPipelineImpl::contextSet()
{
    if (!m_gpu || !m_context)
        return 1;
    return gil_opengl_context_make_current(m_context);
}

int GilPipelineImpl::contextClear()
{
    if (!m_gpu)
        return 0;
    if (!m_context)
        return 1;
    EGLDisplay d = eglGetCurrentDisplay();
    if (d != EGL_NO_DISPLAY && eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        ok();
    else
        fail("error in gil_opengl_context_make_current()");
    return 0;
}

int GilPipelineImpl::render(gil_image* input, gil_image* output)
{
    if (!output)
        return fail("images NULL in GilPipelineImpl::render");
    // The paths' failures and the compile's are the result, not 0: the
    // engine's stages (converter, scaler, finisher, codec colour effect) keep
    // or drop a frame by it, and a render that drew nothing must not pass
    // for a finished frame.
    int compileResult = m_compiled ? 0 : filterCompile();
    int result = 0;
    if (m_gpu && m_context && makeCurrent()) {
        // A failed compile renders nothing, and the context never stays
        // current: left bound here, no other thread could make it current for
        // the pipeline's next call.
        if (compileResult == 0)
            result = renderGpu(input, output);
        contextClear();
    } else {
        result = renderCpu(input, output);
    }
    result |= compileResult;
    if (result == 0)
        ok();
    return result;
}

int GilPipelineImpl::benchmark(int width, int height)
{
    if (m_runmode == GIL_RUNMODE_CPU)
        return 0;
    gil_intrinsics in;
    gil_intrinsics_default(&in, width, height);
    in.channel_order = GIL_ORDER_BGRA;
    in.rowstride = width * 4;
    gil_image* a = gil_image_create_empty(&in);
    gil_image* b = gil_image_create_empty(&in);
    if (a && gil_image_alloc(a) != 0) {
        gil_image_destroy(a);
        a = nullptr;
    }
    if (b && gil_image_alloc(b) != 0) {
        gil_image_destroy(b);
        b = nullptr;
    }
    if (!a || !b) {
        if (a)
            gil_image_destroy(a);
        if (b)
            gil_image_destroy(b);
        gil_set_last_error(1, "error allocating pixel buffers in gil_image_create()");
        return fail("images NULL in GilPipelineImpl::render");
    }
    // Defined contents keep the measurement free of uninitialised reads.
    std::memset(a->pixels, 0x80, a->size);
    int result = m_compiled ? 0 : filterCompile();
    if (m_gpu && m_context && makeCurrent()) {
        // The version string is not read: nothing would use its number.
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        m_has422Pixels = ext && std::strstr(ext, "422_pixels");
        bool savedStatistics = m_statistics;
        m_statistics = false;
        int gpuResult = 0;
        double gpuTime = 0, cpuTime = 0;
        for (int i = 0; i < 10; ++i) {
            gpuResult |= renderGpu(a, b);
            if (i == 2)
                gil_timer_sample(m_timer, GIL_TIMER_RESET | GIL_TIMER_START);
        }
        glFinish();
        gpuTime = gil_timer_sample(m_timer, GIL_TIMER_READ);
        contextClear();
        if (gpuResult == 0) {
            for (int i = 0; i < 10; ++i) {
                result |= renderCpu(a, b);
                if (i == 2)
                    gil_timer_sample(m_timer, GIL_TIMER_RESET | GIL_TIMER_START);
            }
            cpuTime = gil_timer_sample(m_timer, GIL_TIMER_READ);
            if (gpuTime > cpuTime) {
                m_runmode = GIL_RUNMODE_CPU;
                // The GPU records' programs die with the context, so the
                // records go with it; the CPU records stay and render on.
                if (makeCurrent()) {
                    destroyFilters(m_gpuPasses);
                    destroyFilters(m_gpuFilters);
                }
                gil_opengl_delete_context(m_context);
                m_context = nullptr;
                std::printf("GIL runmode=CPU, CPU=%f GPU=%f\n", cpuTime, gpuTime);
            } else {
                std::printf("GIL runmode=GPU, CPU=%f GPU=%f\n", cpuTime, gpuTime);
            }
            std::fflush(stdout);
        } else {
            m_runmode = GIL_RUNMODE_CPU;
            if (makeCurrent()) {
                destroyFilters(m_gpuPasses);
                destroyFilters(m_gpuFilters);
            }
            gil_opengl_delete_context(m_context);
            m_context = nullptr;
            result = 0;
        }
        m_statistics = savedStatistics;
    } else {
        m_runmode = GIL_RUNMODE_CPU;
    }
    gil_image_destroy(a);
    gil_image_destroy(b);
    return result;
}
