/*
 * Exposes the C++ pipeline object through plain C functions on an opaque handle that owns it.
 * Calls on an existing pipeline go through one helper, which checks the handle, runs a small
 * lambda on the implementation and turns exceptions into error results; creation, destruction and
 * the run mode query do their own checks. A handle comes from initialize and ends with destroy,
 * after which it must not be used.
 */
#include <new>

#include "error.h"
#include "pipeline_impl.h"

using gil::fail;
using gil::ok;

namespace {
// Fn takes the implementation pointer and returns an int, which is passed back unchanged. nullText
// names the calling function, so the error text tells which entry point got the null handle.
template <class Fn>
int forward(gil_pipeline* p, const char* nullText, Fn fn)
{
    if (!p || !p->impl)
        return fail(nullText);
    // Exceptions (a failed allocation inside the pipeline's containers) must
    // not cross the C interface: they become a failure with a text.
    try {
        return fn(p->impl);
    } catch (...) {
        return fail("unexpected failure in the gil pipeline");
    }
}
} // namespace

extern "C" {

// The implementation keeps its own copies of the input and output structs. share is used only in
// GPU mode.
gil_pipeline* gil_pipeline_initialize(int runmode, const gil_intrinsics* input, const gil_intrinsics* output,
                                      gil_context* share)
{
    auto* p = new (std::nothrow) gil_pipeline{nullptr};
    if (p)
        p->impl = new (std::nothrow) GilPipelineImpl(runmode, input, output);
    // Deleting p is fine in both cases: it is either null or a handle whose impl is still null.
    if (!p || !p->impl) {
        delete p;
        fail("NULL object in gil_pipeline_initialize()");
        return nullptr;
    }
    try {
        // A pipeline whose pool or job record could not be made cannot render
        // on the CPU: the caller gets none rather than one that would crash.
        if (p->impl->initialize(share) != 0) {
            delete p->impl;
            delete p;
            return nullptr;
        }
    } catch (...) {
        delete p->impl;
        delete p;
        fail("NULL object in gil_pipeline_initialize()");
        return nullptr;
    }
    return p;
}

int gil_pipeline_destroy(gil_pipeline* p)
{
    if (!p)
        return fail("NULL object in gil_pipeline_destroy()");
    try {
        delete p->impl;
    } catch (...) {
    }
    delete p;
    return ok();
}

// On an empty chain whose input is not plain RGBA, a conversion record is pushed first, so the
// caller's first filter then gets index 1, not 0.
int gil_pipeline_filter_push_back(gil_pipeline* p, int type, int* index)
{
    return forward(p, "NULL object in gil_pipeline_filter_push_back()",
                   [&](GilPipelineImpl* impl) { return impl->filterPushBack(type, index); });
}

// The implementation puts a version line and the common declarations in front of code, so code
// must not repeat them. program is written only when a GPU record is built.
int gil_pipeline_shader_push_back(gil_pipeline* p, const char* code, int* program, int* index)
{
    return forward(p, "NULL object in gil_pipeline_shader_push_back()",
                   [&](GilPipelineImpl* impl) { return impl->shaderPushBack(code, program, index); });
}

// Index -1 parks the key for the next push and keeps only the value pointer, so the value must
// live until that push has read it.
int gil_pipeline_filter_configure(gil_pipeline* p, int index, const char* key, void* value)
{
    return forward(p, "NULL object in gil_pipeline_filter_configure()",
                   [&](GilPipelineImpl* impl) { return impl->filterConfigure(index, key, value); });
}

// Also discards the built passes and the CPU run list; the next compile or render builds them
// again.
int gil_pipeline_filter_enable(gil_pipeline* p, int index, int on)
{
    return forward(p, "NULL object in gil_pipeline_filter_enable()",
                   [&](GilPipelineImpl* impl) { return impl->filterEnable(index, on); });
}

int gil_pipeline_filter_compile(gil_pipeline* p)
{
    return forward(p, "NULL object in gil_pipeline_filter_compile()",
                   [&](GilPipelineImpl* impl) { return impl->filterCompile(); });
}

int gil_pipeline_render(gil_pipeline* p, gil_image* input, gil_image* output)
{
    return forward(p, "NULL object in gil_pipeline_render()",
                   [&](GilPipelineImpl* impl) { return impl->render(input, output); });
}

// Returns 1 on a pipeline without a GPU context. The binding holds for the calling thread only,
// and render releases it again on the way out.
int gil_pipeline_context_set(gil_pipeline* p)
{
    return forward(p, "NULL object in gil_pipeline_context_set()",
                   [&](GilPipelineImpl* impl) { return impl->contextSet(); });
}

int gil_pipeline_context_clear(gil_pipeline* p)
{
    return forward(p, "NULL object in gil_pipeline_context_clear()",
                   [&](GilPipelineImpl* impl) { return impl->contextClear(); });
}

// Naming switches statistics off, so turn them on after setting the name.
int gil_pipeline_set_name(gil_pipeline* p, const char* name)
{
    return forward(p, "NULL object in gil_pipeline_set_name()",
                   [&](GilPipelineImpl* impl) { return impl->setName(name); });
}

int gil_pipeline_set_statistics(gil_pipeline* p, int on)
{
    return forward(p, "NULL object in gil_pipeline_set_statistics()", [&](GilPipelineImpl* impl) {
        impl->setStatistics(on != 0);
        return 0;
    });
}

int gil_pipeline_push_store(gil_pipeline* p, int* index)
{
    return forward(p, "NULL object in gil_pipeline_push_store()",
                   [&](GilPipelineImpl* impl) { return impl->pushStore(index); });
}

int gil_pipeline_push_blit(gil_pipeline* p, int src)
{
    return forward(p, "NULL object in gil_pipeline_push_blit()",
                   [&](GilPipelineImpl* impl) { return impl->pushBlit(src); });
}

int gil_pipeline_push_bind(gil_pipeline* p, int src, int index)
{
    return forward(p, "NULL object in gil_pipeline_push_bind()",
                   [&](GilPipelineImpl* impl) { return impl->pushBind(src, index); });
}

int gil_pipeline_destroy_all_filters(gil_pipeline* p)
{
    return forward(p, "NULL object in gil_pipeline_destroy_all_filters()",
                   [&](GilPipelineImpl* impl) { return impl->destroyAllFilters(); });
}

// Can change the pipeline: if the GPU fails or is slower than the CPU, its records and context are
// dropped and later renders use the CPU.
int gil_pipeline_benchmark(gil_pipeline* p, int width, int height)
{
    return forward(p, "NULL object in gil_pipeline_benchmark()",
                   [&](GilPipelineImpl* impl) { return impl->benchmark(width, height); });
}

// Only targets[0] is drawn to. The second list goes on top of the first, and only when flag is not
// null; what flag points to is not read.
int gil_pipeline_composite_render(gil_pipeline* p, const gil_composite_layer* layers, int count,
                                  const gil_composite_layer* second, int second_count, gil_image** targets,
                                  const void* flag)
{
    return forward(p, "NULL object in gil_pipeline_composite_render()", [&](GilPipelineImpl* impl) {
        return impl->compositeRender(layers, count, second, second_count, targets, flag);
    });
}

// A null handle gives 0 here without setting an error text.
int gil_pipeline_runmode(gil_pipeline* p)
{
    return p && p->impl ? p->impl->runmode() : 0;
}

} // extern "C"
