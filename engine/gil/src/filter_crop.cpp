/*
 * Blacks out every pixel outside a rectangle given as fractions of the image, either in a fragment
 * shader or in a CPU loop. Both paths read the rectangle from the filter's state, which configure
 * fills. For the GPU, the GLSL callbacks supply the uniform, function and call, the location is
 * looked up in the program, and a run then only uploads the rectangle. On the CPU a run writes the
 * pixels itself.
 */
#include <GLES3/gl3.h>

#include <cstring>

#include "error.h"
#include "filter_internal.h"

namespace gil {
namespace {

struct gil_filter_crop_state {
    // The order matters: the four floats are uploaded as one vec4, so the shader reads them as
    // cp.x to cp.w.
    float rect[4]; // left, right, top, bottom as fractions
    int32_t crop_location;
};

// Copies four floats out of value, so the caller must supply that many. Other keys are ignored and
// still return 0. The numbers are not checked: a left edge greater than the right keeps no pixel.
int cropConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = f ? static_cast<gil_filter_crop_state*>(f->state) : nullptr;
    if (!s)
        return fail("NULL object in gil_filter_crop_configure()");
    if (!std::strcmp(key, "crop"))
        std::memcpy(s->rect, value, sizeof(s->rect));
    return 0;
}

int cropUniforms(gil_filter* f, int index, char* buf)
{
    if (!f || !f->state)
        return 1;
    // The index keeps several crops in one program apart. The invocation and the location lookup
    // build the same name, so all three must change together.
    return glslWrite(buf, "uniform vec4 crop_%d;\n", index);
}

int cropFunction(gil_filter* f, char* buf)
{
    if (!f || !f->state)
        return 1;
    return glslWrite(buf, "vec4 crop_rgba_filter(vec4 pixel, vec4 cp)\n{\n"
                          "    float x = TexCoord.x / kWidth;\n    float y = TexCoord.y / kHeight;\n"
                          "    if (x >= cp.x && x <= cp.y && y >= cp.z && y <= cp.w)\n        return pixel;\n"
                          "    return vec4(0.0, 0.0, 0.0, 1.0);\n}\n");
}

int cropInvoke(gil_filter* f, int index, char* buf)
{
    if (!f || !f->state)
        return 1;
    return glslWrite(buf, "pixel = crop_rgba_filter(pixel, crop_%d);\n", index);
}

int gil_filter_crop_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = f ? static_cast<gil_filter_crop_state*>(f->state) : nullptr;
    if (!s)
        return fail("NULL object in gil_filter_crop_initialize_glsl_uniforms()");
    char name[32];
    std::snprintf(name, sizeof(name), "crop_%d", index);
    s->crop_location = glGetUniformLocation(program, name);
    return 0;
}

// Follows the GLSL exactly (pixel centres against the fractions, opaque black
// outside), so that CPU and GPU renders of one export agree.
int gil_filter_crop_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_crop_run_cpu()",
        "output image size smaller than input image size in gil_filter_crop_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_crop_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // Reads the state unchecked, relying on the run callback to have refused a null one.
    const float* rect = static_cast<gil_filter_crop_state*>(f->state)->rect;
    const float w = float(b.in->width), h = float(b.in->height);
    int channels = b.in->channels;
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
        T black[4] = {T(0), T(0), T(0), T(0)};
        if (channels == 4)
            black[3] = T(fullScale<T>());
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            float y = (float(r) + 0.5f) / h;
            bool rowIn = y >= rect[2] && y <= rect[3];
            for (int c = b.colBegin; c < b.colEnd; ++c) {
                // Both bounds are inclusive. With a width of 4 the centres are 0.125, 0.375, 0.625
                // and 0.875, so a crop from 0.25 to 0.75 keeps columns 1 and 2.
                float x = (float(c) + 0.5f) / w;
                uint8_t* dst = pixelAt(b.out, r, c);
                if (rowIn && x >= rect[0] && x <= rect[1]) {
                    // When input and output are the same image, a kept pixel is already in place.
                    if (b.in != b.out)
                        std::memcpy(dst, pixelAt(b.in, r, c), size_t(b.in->pixelstride));
                } else {
                    std::memcpy(dst, black, sizeof(T) * (channels > 4 ? 4 : channels));
                }
            }
        }
    });
    return 0;
}

int gil_filter_crop_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_crop_run_ex()");
    auto* s = static_cast<gil_filter_crop_state*>(f->state);
    if (f->runmode == GIL_RUNMODE_GPU) {
        if (!s)
            return fail("NULL object in gil_filter_crop_run_opengl()");
        // Acts on the program currently in use, which must be the one the location came from.
        glUniform4fv(s->crop_location, 1, s->rect);
        return 0;
    }
    if (f->runmode == GIL_RUNMODE_CPU) {
        if (!s)
            return fail("NULL object in gil_filter_crop_run_ex()");
        return gil_filter_crop_run_cpu(f, rb, re, cb, ce);
    }
    return 0;
}

} // namespace

void gil_filter_crop_constructor(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = cropConfigure;
    f->run_ex = gil_filter_crop_run_ex;
    f->declare_glsl_uniforms = cropUniforms;
    f->declare_glsl_function = cropFunction;
    f->invoke_glsl_function = cropInvoke;
    f->initialize_glsl_uniforms = gil_filter_crop_initialize_glsl_uniforms;
    auto* s = newState<gil_filter_crop_state>(f, "error allocating memory in gil_filter_crop_constructor()");
    if (!s)
        return;
    // The default rectangle covers the whole image, so nothing is blacked out until configured.
    s->rect[0] = 0.0f;
    s->rect[1] = 1.0f;
    s->rect[2] = 0.0f;
    s->rect[3] = 1.0f;
    // OpenGL silently ignores uploads to location -1.
    s->crop_location = -1;
}

} // namespace gil
