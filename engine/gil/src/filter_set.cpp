/*
 * Overwrites chosen channels of each pixel with a constant colour and leaves the others as they
 * were, in generated GLSL or on the CPU. The filter's type decides which channels are written,
 * while the state holds the colour as four floats whatever the type. On the GPU the colour goes up
 * as one vec4 uniform, whose location must have been looked up first. On the CPU the colour is
 * converted to the image's sample type, then turned into bit masks that are applied row by row.
 * The callbacks share nothing but the filter record and its state.
 */
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "error.h"
#include "filter_internal.h"

namespace gil {
namespace {

// The colour is kept in red, green, blue, alpha order as unit floats and converted only at run
// time, so one state serves images of different sample types.
struct gil_set_state {
    float color[4];
    int32_t location;
};

// The text writers and the run use a null result as their test for a type outside this family, so
// a new type needs a case here as well as in setFunction and gil_filter_set_run_cpu.
const char* setFunctionName(int type)
{
    switch (type) {
    case GIL_FILTER_SET_RGBA: return "set_rgba_filter";
    case GIL_FILTER_SET_RGB: return "set_rgb_filter";
    case GIL_FILTER_SET_R: return "set_r_filter";
    case GIL_FILTER_SET_G: return "set_g_filter";
    case GIL_FILTER_SET_B: return "set_b_filter";
    case GIL_FILTER_SET_A: return "set_a_filter";
    default: return nullptr;
    }
}

// Keys are not matched against the filter's type. A blue-only filter takes the third float of
// "rgb" or "rgba", and the rest is stored but not used. "rgb" leaves the stored alpha alone,
// "alpha" reads a single float, and an unknown key changes nothing and returns 0.
int gil_filter_set_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = static_cast<gil_set_state*>(f->state);
    if (!s)
        return fail("NULL object in gil_filter_set_configure()");
    const float* v = static_cast<const float*>(value);
    if (!std::strcmp(key, "rgba"))
        std::memcpy(s->color, v, 4 * sizeof(float));
    else if (!std::strcmp(key, "rgb"))
        std::memcpy(s->color, v, 3 * sizeof(float));
    else if (!std::strcmp(key, "alpha"))
        s->color[3] = v[0];
    return 0;
}

int setUniforms(gil_filter* f, int index, char* buf)
{
    if (!f->state)
        return 1;
    if (!setFunctionName(f->type))
        return glslWrite(buf, "%s", "");
    return glslWrite(buf, "uniform vec4 set_%d;\n", index);
}

int setFunction(gil_filter* f, char* buf)
{
    if (!f->state)
        return 1;
    const char* name = setFunctionName(f->type);
    if (!name)
        return glslWrite(buf, "%s", "");
    const char* body = "";
    // The function takes the whole colour and picks its channels itself, so the uniform and the
    // call have the same form for the six types.
    switch (f->type) {
    case GIL_FILTER_SET_RGBA: body = "    return color;\n"; break;
    case GIL_FILTER_SET_RGB: body = "    pixel.rgb = color.rgb;\n    return pixel;\n"; break;
    case GIL_FILTER_SET_R: body = "    pixel.r = color.r;\n    return pixel;\n"; break;
    case GIL_FILTER_SET_G: body = "    pixel.g = color.g;\n    return pixel;\n"; break;
    case GIL_FILTER_SET_B: body = "    pixel.b = color.b;\n    return pixel;\n"; break;
    case GIL_FILTER_SET_A: body = "    pixel.a = color.a;\n    return pixel;\n"; break;
    }
    return glslWrite(buf, "vec4 %s(vec4 pixel, vec4 color)\n{\n%s}\n", name, body);
}

int setInvoke(gil_filter* f, int index, char* buf)
{
    if (!f->state)
        return 1;
    const char* name = setFunctionName(f->type);
    if (!name)
        return glslWrite(buf, "%s", "");
    // The incoming pixel is passed in and assigned back, which is how channels that are not set
    // keep their earlier values.
    return glslWrite(buf, "pixel = %s(pixel, set_%d);\n", name, index);
}

int gil_filter_set_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = static_cast<gil_set_state*>(f->state);
    if (!s)
        return fail("NULL object in gil_filter_set_initialize_glsl_uniforms()");
    // The longest name is "set_" with an 11-character int and the terminator, 16 bytes in all. It
    // must match the name declared by setUniforms.
    char name[32];
    std::snprintf(name, sizeof(name), "set_%d", index);
    s->location = glGetUniformLocation(program, name);
    return 0;
}

// Samples as bits of their own width, so one mask-and-fill serves every sample type.
template <class T>
using SampleBits = std::conditional_t<sizeof(T) == 1, uint8_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>;

// The __restrict promise lets the compiler vectorise the loop, but it holds only if the two rows
// do not overlap; setRows checks that before calling. The outer cast brings the result back from
// int, to which narrow samples are promoted.
template <class U, int C>
void setRow(U* __restrict dst, const U* __restrict src, int pixels, const U* keep, const U* fill)
{
    for (int p = 0; p < pixels; ++p)
        for (int k = 0; k < C; ++k)
            dst[p * C + k] = U(U(src[p * C + k] & keep[k]) | fill[k]);
}

// Each sample is read and written at the same index, so no later read sees a changed value.
template <class U, int C>
void setRowInPlace(U* row, int pixels, const U* keep, const U* fill)
{
    for (int p = 0; p < pixels; ++p)
        for (int k = 0; k < C; ++k)
            row[p * C + k] = U(U(row[p * C + k] & keep[k]) | fill[k]);
}

// One pass a row: channels written take the colour's bits, the others the input's.
template <class T, int C>
void setRows(const KernelBand& b, const T* color, const bool* write)
{
    using U = SampleBits<T>;
    // For an 8-bit red, green, blue set with the default colour, keep is {0, 0, 0, 255} and fill
    // is {255, 0, 0, 0}. A pixel of 10, 20, 30, 40 then becomes 255, 0, 0, 40.
    U keep[C], fill[C];
    for (int k = 0; k < C; ++k) {
        U bits;
        // Copying the bytes keeps a float's exact bit pattern; a cast to U would convert its value
        // instead.
        std::memcpy(&bits, &color[k], sizeof(U));
        keep[k] = write[k] ? U(0) : U(~U(0));
        fill[k] = write[k] ? bits : U(0);
    }
    const int pixels = b.colEnd - b.colBegin;
    // This must come before the size_t conversion below, where a negative count would turn into a
    // huge length.
    if (pixels <= 0)
        return;
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const U* src = reinterpret_cast<const U*>(pixelAt(b.in, r, b.colBegin));
        U* dst = reinterpret_cast<U*>(pixelAt(b.out, r, b.colBegin));
        // Counted in samples, not bytes, to suit the typed pointers. The row is walked as packed
        // samples, so the pixel stride has to equal C * sizeof(T).
        const size_t n = size_t(pixels) * C;
        if (src == dst)
            setRowInPlace<U, C>(dst, pixels, keep, fill);
        else if (dst + n <= src || src + n <= dst)
            setRow<U, C>(dst, src, pixels, keep, fill);
        else {
            // With a partial overlap, setRow could read samples it had already overwritten.
            // memmove copies such a row correctly, and the masks are then applied in place.
            std::memmove(dst, src, n * sizeof(U));
            setRowInPlace<U, C>(dst, pixels, keep, fill);
        }
    }
}

// The colour in the image's samples. Float samples take it as it is, but for
// the alpha of a whole-pixel set: a pixel painted over is never more than opaque.
template <typename T>
void sampleColour(const float* colour, int type, T* out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = fromUnit<T>(colour[k]);
    // An alpha of 1.5 becomes 1.0 and one of -0.2 becomes 0.0 when the whole pixel is set. The
    // alpha-only type is not clamped here.
    if (std::is_floating_point<T>::value && type == GIL_FILTER_SET_RGBA)
        out[3] = T(std::min(std::max(double(out[3]), 0.0), 1.0));
}

int gil_filter_set_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_set_run_cpu()",
        "output image size smaller than input image size in gil_filter_set_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_set_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    const auto* s = static_cast<gil_set_state*>(f->state);
    bool write[4] = {false, false, false, false};
    switch (f->type) {
    case GIL_FILTER_SET_RGBA: write[0] = write[1] = write[2] = write[3] = true; break;
    case GIL_FILTER_SET_RGB: write[0] = write[1] = write[2] = true; break;
    // The subtraction needs the four single-channel types to be consecutive in the order R, G, B,
    // A, so that the alpha type gives index 3. Types outside the family must be turned away before
    // this point, as gil_filter_set_run_ex does.
    default: write[f->type - GIL_FILTER_SET_R] = true; break;
    }
    // The pixel's own samples (four in a pipeline's RGBA images): writing four
    // into a pixel of fewer would overwrite its neighbour.
    int channels = b.in->channels < 4 ? b.in->channels : 4;
    if (b.in->channels <= 4) {
        withSampleType(b.bytes, [&](auto zero) {
            using T = decltype(zero);
            T color[4];
            sampleColour(s->color, f->type, color);
            // The channel count becomes a template argument, which gives the inner loops a fixed
            // length. A one-channel image uses only write[0], so a green, blue or alpha set leaves
            // it with its input values.
            switch (channels) {
            case 1: setRows<T, 1>(b, color, write); break;
            case 2: setRows<T, 2>(b, color, write); break;
            case 3: setRows<T, 3>(b, color, write); break;
            default: setRows<T, 4>(b, color, write); break;
            }
        });
        return 0;
    }
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
        T color[4];
        sampleColour(s->color, f->type, color);
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            const T* src = reinterpret_cast<const T*>(pixelAt(b.in, r, b.colBegin));
            T* dst = reinterpret_cast<T*>(pixelAt(b.out, r, b.colBegin));
            const int n = (b.colEnd - b.colBegin) * channels;
            if (src != dst)
                std::memcpy(dst, src, sizeof(T) * size_t(n > 0 ? n : 0));
            for (int k = 0; k < channels; ++k)
                if (write[k])
                    for (int i = k; i < n; i += channels)
                        dst[i] = color[k];
        }
    });
    return 0;
}

int gil_filter_set_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_set_run_ex()");
    auto* s = static_cast<gil_set_state*>(f->state);
    if (f->runmode == GIL_RUNMODE_GPU) {
        if (!s)
            return fail("NULL object in gil_filter_set_run_opengl()");
        // Only the colour is uploaded; the generated function does the painting. The call acts on
        // the program in use, which must be the one the location came from.
        glUniform4fv(s->location, 1, s->color);
        return 0;
    }
    if (f->runmode == GIL_RUNMODE_CPU) {
        if (!s)
            return fail("NULL object in gil_filter_set_run_ex()");
        // An unknown type counts as success and touches no pixels. It also keeps the index into
        // write within its four entries.
        if (!setFunctionName(f->type))
            return 0;
        return gil_filter_set_run_cpu(f, rb, re, cb, ce);
    }
    // Any other run mode does nothing and reports success.
    return 0;
}

} // namespace

void gil_filter_set_constructor(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_set_configure;
    f->run_ex = gil_filter_set_run_ex;
    f->declare_glsl_uniforms = setUniforms;
    f->declare_glsl_function = setFunction;
    f->invoke_glsl_function = setInvoke;
    f->initialize_glsl_uniforms = gil_filter_set_initialize_glsl_uniforms;
    auto* s = newState<gil_set_state>(f, "error allocating memory in gil_filter_set_constructor()");
    if (!s)
        return;
    // The default colour is opaque red.
    s->color[0] = 1.0f;
    s->color[1] = 0.0f;
    s->color[2] = 0.0f;
    s->color[3] = 1.0f;
    // OpenGL ignores uploads to location -1, so running before the lookup has no effect on the
    // program.
    s->location = -1;
}

} // namespace gil
