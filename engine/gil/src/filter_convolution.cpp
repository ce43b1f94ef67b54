#include <GLES3/gl3.h>

#include <cstring>
#include <string>

#include "filter_sampling.h"

namespace gil {
namespace {

// One state for both sizes: n is 3 or 5, weights k = n * (dx + r) + (dy + r).
struct ConvolutionState {
    int32_t n;
    float kernel[25];
    int32_t kernel_location;
};

bool isFive(const gil_filter* f)
{
    return f->type == GIL_FILTER_CONVOLUTION5X5;
}

int convolutionConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<ConvolutionState>(f);
    if (!s)
        return fail(isFive(f) ? "NULL object in gil_filter_convolution5x5_configure()"
                              : "NULL object in gil_filter_convolution3x3_configure()");
    if (!std::strcmp(key, "kernel"))
        std::memcpy(s->kernel, value, sizeof(float) * size_t(s->n * s->n));
    return 0;
}

int convolutionUniforms(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isFive(f) ? "uniform float convolution5x5_kernel_%d[25];\n"
                                    : "uniform float convolution3x3_kernel_%d[9];\n",
                     index);
}

int convolutionFunction(gil_filter* f, char* buf)
{
    const int n = isFive(f) ? 5 : 3, half = n / 2;
    std::string text = isFive(f) ? "vec4 convolution5x5(vec4 pixel, float kernel[25])\n{\n"
                                 : "vec4 convolution3x3(vec4 pixel, float kernel[9])\n{\n";
    char line[160];
    std::snprintf(line, sizeof(line), "    vec3 sum = kernel[%d] * pixel.rgb;\n", n * half + half);
    text += line;
    for (int dx = -half; dx <= half; ++dx)
        for (int dy = -half; dy <= half; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            std::snprintf(line, sizeof(line),
                          "    sum += kernel[%d] * texture(image, vec2(TexCoord.x + %.1f, TexCoord.y + %.1f)).rgb;\n",
                          n * (dx + half) + (dy + half), double(dx), double(dy));
            text += line;
        }
    text += "    pixel.rgb = sum;\n    return pixel;\n}\n";
    return glslWrite(buf, "%s", text.c_str());
}

int convolutionInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isFive(f) ? "pixel = convolution5x5(pixel, convolution5x5_kernel_%d);\n"
                                    : "pixel = convolution3x3(pixel, convolution3x3_kernel_%d);\n",
                     index);
}

int convolutionInitUniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<ConvolutionState>(f);
    if (!s)
        return 1;
    s->kernel_location = glslLocation(program, isFive(f) ? "convolution5x5_kernel_%d" : "convolution3x3_kernel_%d", index);
    return 0;
}

// Every tap repeats the edge pixels beyond the image, as the texture's
// clamp-to-edge does on the GPU, for both sizes.
template <class T>
void convolutionRows(const ConvolutionState* s, const KernelBand& b)
{
    const int n = s->n, half = n / 2;
    const int w = b.in->width, h = b.in->height;
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            float sum[3] = {0, 0, 0};
            for (int dx = -half; dx <= half; ++dx) {
                int x = c + dx < 0 ? 0 : c + dx >= w ? w - 1 : c + dx;
                for (int dy = -half; dy <= half; ++dy) {
                    int y = r + dy < 0 ? 0 : r + dy >= h ? h - 1 : r + dy;
                    const float k = s->kernel[n * (dx + half) + (dy + half)];
                    const uint8_t* p = pixelAt(b.in, y, x);
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += k * loadSample<T>(p + ch * sizeof(T));
                }
            }
            T out[4];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = roundSample<T>(sum[ch]);
            std::memcpy(&out[3], pixelAt(b.in, r, c) + 3 * sizeof(T), sizeof(T));
            std::memcpy(pixelAt(b.out, r, c), out, sizeof(out));
        }
    }
}

// Both sizes treat the image's edges as the GPU does: the 3x3 frame is
// filtered with repeated edge pixels too, so one export looks the same on
// either path.
int convolutionRunCpu(gil_filter* f, const KernelTexts& texts, int rb, int re, int cb, int ce)
{
    KernelBand b;
    if (kernelBegin(f, texts, rb, re, cb, ce, &b))
        return 1;
    if (b.in->channels != 4) {
        // Only four-channel pixels are filtered (the kernels read and write
        // four samples a pixel, and would run past the last pixel of a
        // narrower row, the 5x5 one too); others pass unchanged, the whole
        // band: with the frame filtered like the rest, copying only the frame
        // would leave the output's inside as it was before the run.
        if (b.in != b.out)
            for (int r = b.rowBegin; r < b.rowEnd; ++r)
                std::memcpy(pixelAt(b.out, r, b.colBegin), pixelAt(b.in, r, b.colBegin),
                            size_t(b.colEnd - b.colBegin) * b.in->pixelstride);
        return 0;
    }
    const auto* s = stateOf<ConvolutionState>(f);
    withSampleType(b.bytes, [&](auto zero) { convolutionRows<decltype(zero)>(s, b); });
    return 0;
}

int gil_filter_convolution3x3_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in convolution3x3_run_cpu()",
                                       "output image size smaller than input image size in convolution3x3_run_cpu()",
                                       "pixel stride not supported in gil_filter_convolution3x3_run_cpu()"};
    return convolutionRunCpu(f, kTexts, rb, re, cb, ce);
}

int gil_filter_convolution5x5_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in convolution5x5_run_cpu()",
                                       "output image size smaller than input image size in convolution5x5_run_cpu()",
                                       "pixel stride not supported in gil_filter_convolution5x5_run_cpu()"};
    return convolutionRunCpu(f, kTexts, rb, re, cb, ce);
}

// The run of either size; each entry point below names its own in the
// message for a missing filter.
int convolutionRun(gil_filter* f, bool five, int rb, int re, int cb, int ce)
{
    return runByMode<ConvolutionState>(
        f,
        five ? "NULL object in gil_filter_convolution5x5_prepare_opengl()"
             : "NULL object in gil_filter_convolution3x3_prepare_opengl()",
        five ? "NULL object in gil_filter_convolution5x5_run()" : "NULL object in gil_filter_convolution3x3_run()",
        [](ConvolutionState* s) { glUniform1fv(s->kernel_location, s->n * s->n, s->kernel); },
        [&](ConvolutionState*) {
            return five ? gil_filter_convolution5x5_run_cpu(f, rb, re, cb, ce)
                        : gil_filter_convolution3x3_run_cpu(f, rb, re, cb, ce);
        });
}

int gil_filter_convolution3x3_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_convolution3x3_run()");
    return convolutionRun(f, false, rb, re, cb, ce);
}

int gil_filter_convolution5x5_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_convolution5x5_run()");
    return convolutionRun(f, true, rb, re, cb, ce);
}

} // namespace

void constructConvolution(gil_filter* f)
{
    f->pass_kind = GIL_PASS_NEIGHBOURHOOD;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = convolutionConfigure;
    f->run_ex = isFive(f) ? gil_filter_convolution5x5_run : gil_filter_convolution3x3_run;
    f->declare_glsl_uniforms = convolutionUniforms;
    f->declare_glsl_function = convolutionFunction;
    f->invoke_glsl_function = convolutionInvoke;
    f->initialize_glsl_uniforms = convolutionInitUniforms;
    auto* s = newState<ConvolutionState>(f, isFive(f) ? "error allocating memory in gil_filter_convolution5x5_create()"
                                                      : "error allocating memory in gil_filter_convolution3x3_create()");
    if (!s)
        return;
    s->n = isFive(f) ? 5 : 3;
    for (int i = 0; i < s->n * s->n; ++i)
        s->kernel[i] = isFive(f) ? 0.04f : 0.11111111f;
    s->kernel_location = -1;
}

} // namespace gil
