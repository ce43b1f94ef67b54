/*
 * Runs a one-dimensional convolution of 3, 5, 7 or 9 taps along columns or rows, as a GLSL
 * fragment or as an SSE kernel on the CPU. The filter type fixes both direction and length when
 * the record is created, and every later step sizes its work from the stored tap count.
 * Configuring replaces the weights, which the GPU path uploads at each run and the CPU path reads
 * directly. Colour is filtered and the pixel's own alpha is kept.
 */
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>

#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_filter_fir_state {
    int32_t taps;     // 3, 5, 7 or 9
    float kernel[9];  // kernel[0] for the earliest row or column
    // Found by firInitUniforms once the program exists and used by the GPU run. It starts at -1, a
    // location for which glUniform1fv does nothing.
    int32_t kernel_location;
};

bool isVerticalFir(const gil_filter* f)
{
    // Relies on the order of the filter ids: the vertical ones come before the horizontal ones.
    return f->type <= GIL_FILTER_FIR_V9;
}

int firConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_fir_configure()");
    // Copies as many floats as there are taps, 20 bytes for 5 taps, so value must point to at
    // least that many. The caller's array is not needed afterwards.
    if (!std::strcmp(key, "kernel"))
        std::memcpy(s->kernel, value, sizeof(float) * size_t(s->taps));
    return 0;
}

int firUniforms(gil_filter* f, int index, char* buf)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return 1;
    return glslWrite(buf, "uniform float fir_kernel_%d[%d];\n", index, s->taps);
}

int firFunction(gil_filter* f, char* buf)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return 1;
    // The offsets are centred on the pixel by subtracting half the tap count, so 5 taps use i - 2
    // and run from -2 to 2. They are whole pixels, matching a TexCoord in pixels. The array length
    // in the signature must equal that of the uniform declared by firUniforms, since GLSL array
    // types include their size.
    return glslWrite(buf,
                     "vec4 fir_%d(vec4 pixel, float k[%d])\n{\n"
                     "    vec3 sum = vec3(0.0);\n"
                     "    for (int i = 0; i < %d; ++i)\n"
                     "        sum += k[i] * texture(image, TexCoord + vec2(%s)).rgb;\n"
                     "    pixel.rgb = sum;\n    return pixel;\n}\n",
                     s->taps, s->taps, s->taps,
                     isVerticalFir(f) ? (s->taps == 3 ? "0.0, float(i - 1)" : s->taps == 5 ? "0.0, float(i - 2)"
                                         : s->taps == 7 ? "0.0, float(i - 3)" : "0.0, float(i - 4)")
                                      : (s->taps == 3 ? "float(i - 1), 0.0" : s->taps == 5 ? "float(i - 2), 0.0"
                                         : s->taps == 7 ? "float(i - 3), 0.0" : "float(i - 4), 0.0"));
}

int firInvoke(gil_filter* f, int index, char* buf)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return 1;
    return glslWrite(buf, "pixel = fir_%d(pixel, fir_kernel_%d);\n", s->taps, index);
}

int firInitUniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return 1;
    s->kernel_location = glslLocation(program, "fir_kernel_%d", index);
    return 0;
}

// Each tap adds its weight times the pixel's four channels at once, every
// weight broadcast once per call; lane by lane that is the fragment's sum, one
// multiply and one add per tap in tap order. Alpha's lane is dropped for the
// pixel's own alpha. Tap rows are clamped once per row, and columns only
// within the tap radius of a side.
template <class T>
void firRows(const gil_filter_fir_state* s, bool vertical, const KernelBand& b)
{
    // Half is the reach on each side: 9 / 2 = 4 taps before and 4 after the centre.
    const int taps = s->taps, half = taps / 2, w = b.in->width, h = b.in->height;
    const int64_t pixel = b.in->pixelstride;
    // Sized for the longest kernel, like rows below. A larger tap count needs both arrays and the
    // state's kernel to grow.
    __m128 weight[9];
    for (int k = 0; k < taps; ++k)
        weight[k] = _mm_set1_ps(s->kernel[k]);
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const uint8_t* rows[9];
        for (int k = 0; k < taps; ++k) {
            // Rows beyond the image repeat the edge row. For 5 taps at r = 0 the rows are 0, 0, 0,
            // 1, 2. A horizontal filter just gets its own row here and does not use the table.
            const int y = vertical ? std::clamp(r + k - half, 0, h - 1) : r;
            rows[k] = pixelAt(b.in, y, 0);
        }
        const uint8_t* self = pixelAt(b.in, r, 0);
        // Starts at the band's first column, whereas self and rows start at column 0 and need c *
        // pixel added.
        uint8_t* dst = pixelAt(b.out, r, b.colBegin);
        for (int c = b.colBegin; c < b.colEnd; ++c, dst += b.out->pixelstride) {
            __m128 sum = _mm_setzero_ps();
            if (vertical) {
                for (int k = 0; k < taps; ++k)
                    sum = _mm_add_ps(sum, _mm_mul_ps(weight[k], loadSampleVector<T>(rows[k] + c * pixel)));
            } else if (c >= half && c < w - half) {
                // Here the whole window lies inside the row, so the pointer can step without
                // clamping. With 5 taps and width 100 that holds for columns 2 to 97. In an image
                // narrower than the kernel no column qualifies, and the clamped loop below does
                // them all.
                const uint8_t* p = self + (c - half) * pixel;
                for (int k = 0; k < taps; ++k, p += pixel)
                    sum = _mm_add_ps(sum, _mm_mul_ps(weight[k], loadSampleVector<T>(p)));
            } else {
                for (int k = 0; k < taps; ++k) {
                    const int x = std::clamp(c + k - half, 0, w - 1);
                    sum = _mm_add_ps(sum, _mm_mul_ps(weight[k], loadSampleVector<T>(self + x * pixel)));
                }
            }
            // _mm_store_ps requires a 16-byte aligned address.
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, sum);
            T out[4];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = truncSample<T>(lanes[ch]);
            // Alpha is copied as raw bytes, so it goes through no float conversion and stays bit
            // for bit the same.
            std::memcpy(&out[3], self + c * pixel + 3 * sizeof(T), sizeof(T));
            std::memcpy(dst, out, sizeof(out));
        }
    }
}

int gil_filter_fir_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    // Pixels are read as four samples: another channel count is refused, since
    // a three-channel row read that way would run past its last pixel.
    static const KernelTexts kTexts = {"NULL image in fir_run_cpu()",
                                       "output image size smaller than input image size in fir_run_cpu()",
                                       "pixel stride not supported in gil_filter_fir_run_cpu()",
                                       "# channel not supported in gil_filter_fir_run_cpu()"};
    // The ids must lie in this range for the direction test and the tap count to make sense.
    if (f->type < GIL_FILTER_FIR_V3 || f->type > GIL_FILTER_FIR_H9)
        return fail("filter type supported in gil_filter_fir_run_cpu()");
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<gil_filter_fir_state>(f);
    withSampleType(b.bytes, [&](auto zero) { firRows<decltype(zero)>(s, isVerticalFir(f), b); });
    return 0;
}

int gil_filter_fir_prepare_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_filter_fir_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_fir_prepare_opengl()");
    // Uploads on every run, so newly configured weights take effect without rebuilding the
    // program. The call acts on the program in use, which must be the one the location came from.
    glUniform1fv(s->kernel_location, s->taps, s->kernel);
    return 0;
}

int gil_filter_fir_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_fir_run()";
    return runOnMode(f, kNull, kNull, gil_filter_fir_prepare_opengl, gil_filter_fir_run_cpu, rb, re, cb, ce);
}

} // namespace

void gil_filter_fir_create(gil_filter* f)
{
    // Neighbouring input pixels are read after earlier outputs are stored, so input and output
    // must not share memory.
    f->pass_kind = GIL_PASS_NEIGHBOURHOOD;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = firConfigure;
    f->run_ex = gil_filter_fir_run;
    f->declare_glsl_uniforms = firUniforms;
    f->declare_glsl_function = firFunction;
    f->invoke_glsl_function = firInvoke;
    f->initialize_glsl_uniforms = firInitUniforms;
    auto* s = newState<gil_filter_fir_state>(f, "error allocating memory in gil_filter_fir_create()");
    if (!s)
        return;
    // Relies on consecutive ids in two groups of four. Offset 0 gives 3 taps and offset 3 gives 9,
    // then the horizontal group starts over: offset 5 gives 5 % 4 = 1 and so 5 taps. This must be
    // set before any configure call, which copies by it.
    s->taps = 3 + 2 * ((f->type - GIL_FILTER_FIR_V3) % 4);
    // Equal weights stand until a kernel is configured. Entries past the tap count are not read.
    for (int i = 0; i < s->taps; ++i)
        s->kernel[i] = 0.11111111f;
    s->kernel_location = -1;
}

} // namespace gil
