#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/gil/gil_runmode.h"
#include "error.h"
#include "pipeline_impl.h"
#include "runmode_internal.h"

namespace {

std::mutex g_mutex;
bool g_pending = true;
int g_mode = GIL_RUNMODE_GPU;
int g_maxTextureSizeOverride = 0;
bool g_failMakeCurrentForTests = false;

bool measureSetting()
{
    const char* setting = std::getenv("KAVEX_GIL_RUNMODE");
    return setting && !std::strcmp(setting, "measure");
}

// The setting: "cpu" or "gpu" fix the mode; "measure" times the test
// pipeline even on a software renderer; anything else lets the choice run.
// A seam for tests and diagnosis beside the measured choice: the suite forces
// GPU or CPU with it on the software renderer, which the measurement alone
// would always send to the CPU.
int modeFromSetting()
{
    const char* v = std::getenv("KAVEX_GIL_RUNMODE");
    if (!v)
        return 0;
    if (!std::strcmp(v, "cpu"))
        return GIL_RUNMODE_CPU;
    if (!std::strcmp(v, "gpu"))
        return GIL_RUNMODE_GPU;
    return 0;
}

bool takeSetting()
{
    int forced = modeFromSetting();
    if (!forced)
        return false;
    g_mode = forced;
    // The forced choice replaces the measurement and its verdict line: this
    // line takes its place, so that a run whose mode the environment fixed
    // is not read as a measured one or as a machine without a GL context.
    std::printf("GIL runmode=%s, set by KAVEX_GIL_RUNMODE\n", forced == GIL_RUNMODE_GPU ? "GPU" : "CPU");
    std::fflush(stdout);
    return true;
}

// The choice of a first call: the measured one, or the CPU without a
// measurement where no usable GL context exists.
int measure(int* has422)
{
    gil_pipeline* p = gil_pipeline_initialize(GIL_RUNMODE_GPU, nullptr, nullptr, nullptr);
    gil_pipeline_context_set(p);
    if (!p) {
        for (int i = 0; i < 4; ++i)
            gil_pipeline_filter_push_back(p, 0, nullptr);
        gil_pipeline_filter_compile(p);
        return GIL_RUNMODE_CPU;
    }
    GilPipelineImpl* impl = p->impl;
    int mode = GIL_RUNMODE_CPU;
    bool flag422 = false;
    if (impl->context() && eglGetCurrentContext() != EGL_NO_CONTEXT) {
        const char* renderer = gil_opengl_renderer();
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        flag422 = ext && std::strstr(ext, "422_pixels");
        // A software rasteriser is this platform's machine without a usable
        // GL context: its GPU path is the CPU at a remove. It gets the CPU
        // as that machine does, without a measurement and without a verdict
        // line on standard output.
        gil_pipeline_context_clear(p);
        if (!gil_renderer_is_software(renderer) || measureSetting()) {
            for (int type : {GIL_FILTER_FLIPH, GIL_FILTER_GEOMMATRIX, GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_LGG})
                gil_pipeline_filter_push_back(p, type, nullptr);
            gil_pipeline_filter_compile(p);
            gil_pipeline_benchmark(p, 1920, 1080);
            mode = impl->runmode();
            flag422 = impl->has422Pixels();
        }
    }
    if (has422)
        *has422 = flag422 ? 1 : 0;
    gil_pipeline_destroy(p);
    return mode;
}

} // namespace

namespace gil {
void resetRunmodeForTests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pending = true;
    g_mode = GIL_RUNMODE_GPU;
}

void setMaxTextureSizeForTests(int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_maxTextureSizeOverride = size;
}

void failMakeCurrentForTests(bool fail)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failMakeCurrentForTests = fail;
}
} // namespace gil

extern "C" {

int gil_renderer_is_software(const char* renderer)
{
    if (!renderer)
        return 0;
    return std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") || std::strstr(renderer, "swrast");
}

int gil_select_runmode(int* has422)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pending)
        return g_mode;
    g_pending = false;
    if (takeSetting())
        return g_mode;
    g_mode = measure(has422);
    return g_mode;
}

int gil_select_runmode_by_texture_size(int width, int height)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pending)
        return g_mode;
    g_pending = false;
    if (takeSetting())
        return g_mode;
    gil_set_last_error(0, nullptr);
    gil_context* c = gil_opengl_create_shared_context(nullptr);
    const auto noContext = [&c]() {
        const gil_error* e = gil_last_error();
        std::printf("error acquiring OpenGL context\n");
        std::printf("error %d: %s\n", e->flag, e->message[0] ? e->message : "unknown");
        if (c)
            gil_opengl_delete_context(c);
        g_mode = GIL_RUNMODE_CPU;
        return g_mode;
    };
    if (!c)
        return noContext();
    std::printf("opengl context:\n");
    gil_opengl_dump_context(c);
    // A context that cannot be made current ends in CPU mode as well: the GL
    // strings and the texture size cannot be read without it.
    if (g_failMakeCurrentForTests || gil_opengl_context_make_current(c) != 0)
        return noContext();
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = gil_opengl_renderer();
    std::printf("OpenGL Vendor:       %s\n", vendor ? vendor : "");
    // The leading number is the first one in the text: OpenGL ES versions
    // begin with the API's name.
    std::printf("OpenGL Version:      %s (%.2f)\n", version ? version : "", version ? std::atof(version + std::strcspn(version, "0123456789")) : 0.0);
    std::printf("OpenGL Renderer:     %s\n", renderer);
    // "measure" lets the size rule decide on a software renderer too, as
    // gil_select_runmode then times the test chain there.
    if (gil_renderer_is_software(renderer) && !measureSetting()) {
        std::printf("No OpenGL hardware acceleration found\n");
        g_mode = GIL_RUNMODE_CPU;
    } else {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (g_maxTextureSizeOverride > 0)
            maxSize = g_maxTextureSizeOverride;
        std::printf("OpenGL Max Texture Size: %d\n", maxSize);
        if (width < maxSize && height < maxSize) {
            g_mode = GIL_RUNMODE_GPU;
        } else {
            std::printf("GPU cannot be used, exceeds maximum texture size\n");
            g_mode = GIL_RUNMODE_CPU;
        }
    }
    std::fflush(stdout);
    // The test context goes on every path, the software renderer's too.
    gil_opengl_delete_context(c);
    return g_mode;
}

int gil_set_runmode(int mode)
{
    if (mode != GIL_RUNMODE_CPU && mode != GIL_RUNMODE_GPU)
        return 1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mode = mode;
    g_pending = false;
    return 0;
}

} // extern "C"
