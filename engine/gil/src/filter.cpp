#include <pthread.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "filter_internal.h"

using gil::fail;
using gil::ok;

namespace gil {

int glslWrite(char* buf, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, GIL_GLSL_BUFFER_SIZE, format, args);
    va_end(args);
    return n < 0 || n >= GIL_GLSL_BUFFER_SIZE ? 1 : 0;
}

int defaultGlslIndexed(gil_filter*, int, char* buf)
{
    buf[0] = 0;
    return 0;
}

int defaultGlsl(gil_filter*, char* buf)
{
    buf[0] = 0;
    return 0;
}

int defaultGlslUniforms(gil_filter*, unsigned, int, int*)
{
    return 0;
}

int kernelBegin(const gil_filter* f, const KernelTexts& texts, int rowBegin, int rowEnd, int colBegin,
                int colEnd, KernelBand* band)
{
    gil_image* in = f->input;
    gil_image* out = f->output;
    // Beyond the shared rules: an image without pixel memory counts as
    // missing, and an output of another pixel size is refused, since the
    // kernels write the input's pixel layout into it and would run past a
    // narrower one.
    if (!in || !out || !in->pixels || !out->pixels)
        return fail(texts.nullImage);
    if (out->width < in->width || out->height < in->height)
        return fail(texts.sizeSmaller);
    int bytes = in->channels ? in->pixelstride / in->channels : 0;
    if ((bytes != 1 && bytes != 2 && bytes != 4) || out->pixelstride != in->pixelstride)
        return fail(texts.strideUnsupported);
    if (texts.channelsUnsupported && in->channels != 4)
        return fail(texts.channelsUnsupported);
    band->in = in;
    band->out = out;
    band->bytes = bytes;
    // Clip the band to the input so that no caller can make a kernel stray.
    band->rowBegin = rowBegin < 0 ? 0 : rowBegin;
    band->rowEnd = rowEnd > in->height ? in->height : rowEnd;
    band->colBegin = colBegin < 0 ? 0 : colBegin;
    band->colEnd = colEnd > in->width ? in->width : colEnd;
    return 0;
}

namespace {

int gil_filter_nop_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f->input || !f->output)
        return fail("NULL image in gil_filter_nop_run_cpu()");
    if (f->output->width < f->input->width || f->output->height < f->input->height)
        return fail("output image size smaller than input image size in gil_filter_nop_run_cpu()");
    if (f->input == f->output)
        return 0;
    static const KernelTexts kTexts = {"NULL image in gil_filter_nop_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_nop_run_cpu()",
                                       "pixel stride not supported in gil_filter_nop_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    if (b.in->channels != 3 && b.in->channels != 4)
        return 0;
    size_t bytes = size_t(b.colEnd - b.colBegin) * b.in->channels * b.bytes;
    for (int r = b.rowBegin; r < b.rowEnd; ++r)
        std::memcpy(pixelAt(b.out, r, 0), pixelAt(b.in, r, 0), bytes);
    return 0;
}

int gil_filter_nop_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_nop_run_ex()");
    if (f->runmode == GIL_RUNMODE_CPU)
        return gil_filter_nop_run_cpu(f, rb, re, cb, ce);
    if (f->runmode == GIL_RUNMODE_GPU)
        return 0;
    return ok();
}

int shaderRunEx(gil_filter* f, int, int, int, int)
{
    if (f && f->runmode == GIL_RUNMODE_CPU)
        return fail("No CPU support for gil_filter_shader_run_cpu()");
    return 0;
}

struct CompositeState {
    gil_filter** members;
    int32_t count;
};

int compositeConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = static_cast<CompositeState*>(f->state);
    if (!s)
        return fail("NULL object in gil_filter_composite_configure()");
    int result = 0;
    for (int i = 0; i < s->count; ++i)
        result |= gil_filter_configure(s->members[i], key, value);
    return result;
}

int compositePrepare(gil_filter* f, int runmode)
{
    auto* s = static_cast<CompositeState*>(f->state);
    if (!s)
        return fail("NULL object in gil_filter_composite_prepare()");
    f->runmode = runmode;
    int result = 0;
    for (int i = 0; i < s->count; ++i)
        result |= gil_filter_prepare(s->members[i], runmode);
    return result;
}

// The members' failures are the composite's result and the last error stays
// the failing member's: cleared after every member, a CPU render of a pass
// whose kernel failed would come back as a finished frame.
int compositeRunEx(gil_filter* f, int rb, int re, int cb, int ce)
{
    auto* s = f ? static_cast<CompositeState*>(f->state) : nullptr;
    if (!s)
        return fail("NULL object in gil_filter_composite_run()");
    int result = 0;
    for (int i = 0; i < s->count; ++i) {
        gil_filter* m = s->members[i];
        if (!m) {
            result |= fail("NULL object in gil_filter_run_ex()");
            continue;
        }
        if (m->run_ex)
            result |= m->run_ex(m, rb, re, cb, ce);
        // Let the next member read what this one wrote. Skipped for a
        // missing image or pixels (written through) and for one image (no
        // copy needed); the band is clipped to the input, whose rows a band
        // past its size would read and write beyond.
        if (s->count > 1 && f->runmode == GIL_RUNMODE_CPU && f->input && f->output && f->input != f->output &&
            f->input->pixels && f->output->pixels) {
            gil_image* in = f->input;
            gil_image* out = f->output;
            int rEnd = re > in->height ? in->height : re;
            int cols = (ce > in->width ? in->width : ce) - (cb < 0 ? 0 : cb);
            if (cols > 0)
                for (int r = rb < 0 ? 0 : rb; r < rEnd; ++r)
                    std::memcpy(pixelAt(in, r, 0), pixelAt(out, r, 0), size_t(cols) * in->pixelstride);
        }
    }
    return result;
}

int compositeUniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = static_cast<CompositeState*>(f->state);
    if (!s)
        return 1;
    int result = 0;
    for (int i = 0; i < s->count; ++i)
        if (s->members[i] && s->members[i]->initialize_glsl_uniforms)
            result |= s->members[i]->initialize_glsl_uniforms(s->members[i], program, index + i, nextUnit);
    return result;
}

int compositeDestroy(gil_filter* f)
{
    auto* s = static_cast<CompositeState*>(f->state);
    if (!s) {
        // Reported, but the record still goes: nothing else would free it.
        std::free(f);
        return fail("NULL object in gil_filter_composite_destroy()");
    }
    std::free(s->members);
    std::free(s);
    std::free(f);
    return 0;
}

} // namespace

void constructPseudo(gil_filter* f)
{
    f->pass_kind = GIL_PASS_PSEUDO;
    f->run_ex = gil_filter_nop_run_ex;
    if (f->type == GIL_FILTER_BIND)
        f->src_index = 1;
}

void constructShader(gil_filter* f)
{
    f->pass_kind = GIL_PASS_PSEUDO;
    f->in_place = 0;
    f->run_ex = shaderRunEx;
}

void constructComposite(gil_filter* f)
{
    f->pass_kind = GIL_PASS_NEIGHBOURHOOD;
    // The callbacks go in first: a composite left without state fails
    // through them instead of passing its pixels through.
    f->configure = compositeConfigure;
    f->prepare = compositePrepare;
    f->run_ex = compositeRunEx;
    f->initialize_glsl_uniforms = compositeUniforms;
    f->destroy = compositeDestroy;
    newState<CompositeState>(f, "error allocating memory in gil_filter_composite_create()");
}

} // namespace gil

extern "C" {

gil_filter* gil_filter_create(int type)
{
    auto* f = static_cast<gil_filter*>(std::calloc(1, sizeof(gil_filter)));
    if (!f) {
        fail("error allocating filter in gil_filter_create()");
        return nullptr;
    }
    f->kind = GIL_KIND_FILTER;
    f->type = type;
    f->in_place = 1;
    f->enable = 1;
    f->vertex_position_location = f->vertex_texcoord_location = -1;
    f->width_location = f->height_location = -1;
    // These four start at -1 too: 0 is a real uniform location, which a draw
    // before the program's look-up would set.
    f->inv_width_location = f->inv_height_location = -1;
    f->matrix_rotation_location = f->matrix_scale_location = -1;
    f->declare_glsl_uniforms = gil::defaultGlslIndexed;
    f->declare_glsl_function = gil::defaultGlsl;
    f->invoke_glsl_function = gil::defaultGlslIndexed;
    f->initialize_glsl_uniforms = gil::defaultGlslUniforms;
    ok();
    if (const gil::FilterRow* row = gil::findFilterRow(type))
        row->construct(f);
    return f;
}

int gil_filter_type_pass_kind(int type)
{
    gil_filter* f = gil_filter_create(type);
    int kind = f ? f->pass_kind : 0;
    gil_filter_destroy(f);
    return kind;
}

int gil_filter_configure(gil_filter* f, const char* key, void* value)
{
    if (!f || !key || !value)
        return fail("NULL object in gil_filter_configure()");
    if (!std::strcmp(key, "enable"))
        f->enable = *static_cast<int*>(value);
    else if (!std::strcmp(key, "runmode"))
        f->runmode = *static_cast<int*>(value);
    else if (!std::strcmp(key, "input"))
        f->input = static_cast<gil_image*>(value);
    else if (!std::strcmp(key, "output"))
        f->output = static_cast<gil_image*>(value);
    else if (!std::strcmp(key, "bg"))
        f->bg = static_cast<gil_image*>(value);
    else if (!std::strcmp(key, "mask"))
        f->mask = static_cast<gil_image*>(value);
    else if (!std::strcmp(key, "src_image"))
        f->src_image = *static_cast<int*>(value);
    else if (!std::strcmp(key, "src_index"))
        f->src_index = *static_cast<int*>(value);
    else if (!std::strcmp(key, "dst_img"))
        f->dst_img = static_cast<gil_image*>(value);
    if (f->configure)
        f->configure(f, key, value);
    return ok();
}

int gil_filter_prepare(gil_filter* f, int runmode)
{
    if (!f)
        return fail("NULL object in gil_filter_prepare()");
    f->runmode = runmode;
    return f->prepare ? f->prepare(f, runmode) : 0;
}

int gil_filter_get_size(gil_filter* f, int* height, int* width)
{
    if (!f)
        return fail("NULL object in gil_filter_get_size()");
    if (f->get_size)
        return f->get_size(f, height, width);
    if (!f->input) {
        if (height)
            *height = 0;
        if (width)
            *width = 0;
        return fail("NULL image in gil_filter_get_size()");
    }
    if (height)
        *height = f->input->height;
    if (width)
        *width = f->input->width;
    return ok();
}

int gil_filter_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_run_ex()");
    int result = f->run_ex ? f->run_ex(f, rb, re, cb, ce) : 0;
    // The kernel's status is the result and its message stays the last
    // error: the worker pool gathers it into the CPU render's result, which
    // would otherwise report a band that failed as written.
    if (result == 0)
        ok();
    return result;
}

int gil_filter_run(gil_filter* f)
{
    if (!f)
        return fail("NULL object in gil_filter_run()");
    if (f->run) {
        f->run(f);
        return ok();
    }
    int h = 0, w = 0;
    gil_filter_get_size(f, &h, &w);
    return gil_filter_run_ex(f, 0, h, 0, w);
}

int gil_filter_destroy(gil_filter* f)
{
    if (!f)
        return fail("NULL object in gil_filter_destroy()");
    if (f->destroy)
        return f->destroy(f);
    std::free(f->state);
    std::free(f);
    return ok();
}

int gil_filter_composite_add(gil_filter* composite, gil_filter** members, int count)
{
    auto* s = composite ? static_cast<gil::CompositeState*>(composite->state) : nullptr;
    // Another family's state is no member list, and a null member list or a
    // negative count cannot be copied: each is refused like a null composite.
    if (!s || composite->type != GIL_FILTER_COMPOSITE || count < 0 || (count > 0 && !members))
        return fail("NULL object in gil_filter_composite_add()");
    auto** copy = static_cast<gil_filter**>(std::calloc(size_t(count) + 1, sizeof(gil_filter*)));
    if (!copy)
        return fail("error allocating memory in gil_filter_composite_add()");
    int inPlace = 1;
    for (int i = 0; i < count; ++i) {
        copy[i] = members[i];
        if (!members[i] || members[i]->in_place != 1)
            inPlace = 0;
    }
    std::free(s->members);
    s->members = copy;
    s->count = count;
    composite->in_place = inPlace;
    return ok();
}

int gil_filter_run_next_row(void* jobArg, void*)
{
    auto* job = static_cast<gil_row_job*>(jobArg);
    if (!job || !job->filter || !job->mutex)
        return 1;
    auto* m = static_cast<pthread_mutex_t*>(job->mutex);
    if (pthread_mutex_lock(m) != 0)
        return 1;
    // A band of rows per lock: about 64 bands an image (16 rows of full HD), so
    // workers rarely meet on the lock and still share the last rows evenly.
    int band = job->row_count / 64;
    band = band < 1 ? 1 : band > 64 ? 64 : band;
    int row = -1, end = -1;
    if (job->next_row < job->row_count) {
        row = job->next_row;
        end = job->row_count - row < band ? job->row_count : row + band;
        job->next_row = end;
    }
    pthread_mutex_unlock(m);
    if (row < 0)
        return 1;
    int h = 0, w = 0;
    int result = gil_filter_get_size(job->filter, &h, &w);
    result |= gil_filter_run_ex(job->filter, row, end, 0, w);
    if (result) {
        pthread_mutex_lock(m);
        job->status |= result;
        pthread_mutex_unlock(m);
    }
    return result;
}

} // extern "C"
