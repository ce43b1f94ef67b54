/*
 * Reorders a pixel's samples by four source indices, one per output channel; the two-input variant
 * can also take samples from a second image. Configure turns four letters into indices kept in the
 * state, and both paths read them: the GLSL text and the CPU kernel build the same small table of
 * candidates and pick from it. The variants share their code through the flag two or isTwo(),
 * behind thin wrappers that fit the callback signatures. On the GPU the uniform location has to be
 * looked up after linking and before a run uploads the indices.
 */
#include <GLES3/gl3.h>

#include <cstdlib>
#include <cstring>

#include "error.h"
#include "filter_internal.h"

namespace gil {
namespace {

// An index is a place in the table t of the kernel and the fragment: 0 to 3 the pixel, 4 zero, 5
// one, 6 to 9 the second input. -1 stands for an unknown letter and yields 0.
struct gil_swapchannel_state {
    int32_t swizzle[4]; // source index per output r, g, b, a
    int32_t location;
};

bool isTwo(const gil_filter* f)
{
    return f->type == GIL_FILTER_SWAPCHANNEL2;
}

// The source index of a swizzle letter: lower case the pixel, 0 and 1 the
// constants; upper case the pixel too for swapchannel, the second input "bg"
// for swapchannel2.
int swapchannel_letter_index(char c)
{
    // The y, u, v letters are aliases for the slots of r, g, b; no colour conversion takes place.
    switch (c) {
    case 'r': case 'y': case 'R': case 'Y': return 0;
    case 'g': case 'u': case 'G': case 'U': return 1;
    case 'b': case 'v': case 'B': case 'V': return 2;
    case 'a': case 'A': return 3;
    case '0': return 4;
    case '1': return 5;
    default: return -1;
    }
}

// Takes over only the upper case letters; the rest, with the constants and the -1 for unknown
// letters, falls through to the shared lookup. So "rGba" takes green from the second input, index
// 7, and the other three from the pixel.
int swapchannel2_letter_index(char c)
{
    switch (c) {
    case 'R': case 'Y': return 6;
    case 'G': case 'U': return 7;
    case 'B': case 'V': return 8;
    case 'A': return 9;
    default: return swapchannel_letter_index(c);
    }
}

int swapConfigure(gil_filter* f, const char* key, void* value, bool two)
{
    auto* s = static_cast<gil_swapchannel_state*>(f->state);
    if (!s)
        return fail(two ? "NULL object in gil_filter_swapchannel2_configure()"
                        : "NULL object in gil_filter_swapchannel_configure()");
    // Other keys are ignored and still report success.
    if (!std::strcmp(key, "swizzle")) {
        // The four letters travel in the pointer value itself.
        uint32_t code = uint32_t(reinterpret_cast<uintptr_t>(value));
        // The first letter sits in the highest of the low 32 bits' bytes. For 0x62677261, k = 0
        // shifts by 24 and gives 'b', then come 'g', 'r', 'a', so swizzle becomes {2, 1, 0, 3}:
        // red and blue trade places.
        for (int k = 0; k < 4; ++k) {
            const char letter = char((code >> (8 * (3 - k))) & 0xff);
            s->swizzle[k] = two ? swapchannel2_letter_index(letter) : swapchannel_letter_index(letter);
        }
    }
    return 0;
}

int gil_filter_swapchannel_configure(gil_filter* f, const char* key, void* value)
{
    return swapConfigure(f, key, value, false);
}

int gil_filter_swapchannel2_configure(gil_filter* f, const char* key, void* value)
{
    return swapConfigure(f, key, value, true);
}

int swapUniforms(gil_filter*, int index, char* buf)
{
    // The index in the name keeps the arrays of several swizzle steps apart when they share one
    // program; swapInvoke and swapInitUniforms must build the same name.
    return glslWrite(buf, "uniform int swizzle_%d[4];", index);
}

int swapFunction(gil_filter* f, char* buf)
{
    // The range test in the text keeps -1 from indexing outside t, which GLSL leaves undefined.
    // The CPU kernel makes the same test, so the two must change together.
    if (!isTwo(f))
        return glslWrite(buf, "vec4 swizzle(vec4 pixel, int sw[4])\n{\n"
                              "    float t[6] = float[6](pixel.r, pixel.g, pixel.b, pixel.a, 0.0, 1.0);\n"
                              "    vec4 o;\n"
                              "    o.r = (sw[0] >= 0 && sw[0] < 6) ? t[sw[0]] : 0.0;\n"
                              "    o.g = (sw[1] >= 0 && sw[1] < 6) ? t[sw[1]] : 0.0;\n"
                              "    o.b = (sw[2] >= 0 && sw[2] < 6) ? t[sw[2]] : 0.0;\n"
                              "    o.a = (sw[3] >= 0 && sw[3] < 6) ? t[sw[3]] : 0.0;\n"
                              "    return o;\n}\n");
    // The slots of t follow swapchannel2_letter_index(): the background starts at 6, straight
    // after the two constants.
    return glslWrite(buf, "uniform sampler2DRect bgTexture;\n"
                          "vec4 swizzle2(vec4 pixel, int sw[4])\n{\n"
                          "    vec4 bg = texture(bgTexture, TexCoord);\n"
                          "    float t[10] = float[10](pixel.r, pixel.g, pixel.b, pixel.a, 0.0, 1.0,"
                          " bg.r, bg.g, bg.b, bg.a);\n"
                          "    vec4 o;\n"
                          "    o.r = (sw[0] >= 0 && sw[0] < 10) ? t[sw[0]] : 0.0;\n"
                          "    o.g = (sw[1] >= 0 && sw[1] < 10) ? t[sw[1]] : 0.0;\n"
                          "    o.b = (sw[2] >= 0 && sw[2] < 10) ? t[sw[2]] : 0.0;\n"
                          "    o.a = (sw[3] >= 0 && sw[3] < 10) ? t[sw[3]] : 0.0;\n"
                          "    return o;\n}\n");
}

int swapInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isTwo(f) ? "pixel = swizzle2(pixel, swizzle_%d);\n" : "pixel = swizzle(pixel, swizzle_%d);\n",
                     index);
}

int swapInitUniforms(gil_filter* f, unsigned program, int index, bool two)
{
    auto* s = static_cast<gil_swapchannel_state*>(f->state);
    if (!s)
        return fail(two ? "NULL object in gil_filter_swapchannel2_initialize_glsl_uniforms()"
                        : "NULL object in gil_filter_swapchannel_initialize_glsl_uniforms()");
    // 32 bytes hold the prefix, the longest int and the terminator.
    char name[32];
    std::snprintf(name, sizeof(name), "swizzle_%d", index);
    // A uniform that the linked program does not use gives -1, and glUniform calls ignore that
    // location without an error.
    s->location = glGetUniformLocation(program, name);
    if (two) {
        // Points the sampler at texture unit 1, where the second input has to be bound.
        // glUniform1i writes to the program in use, so the program must be current here.
        GLint unit = glGetUniformLocation(program, "bgTexture");
        if (unit >= 0)
            glUniform1i(unit, 1);
    }
    return 0;
}

int gil_filter_swapchannel_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    return swapInitUniforms(f, program, index, false);
}

int gil_filter_swapchannel2_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    return swapInitUniforms(f, program, index, true);
}

int swapRunCpu(gil_filter* f, int rb, int re, int cb, int ce, bool two)
{
    static const KernelTexts kOne = {
        "NULL image in gil_filter_swapchannel_run_cpu()",
        "output image size smaller than input image size in gil_filter_swapchannel_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_swapchannel_run_cpu()"};
    static const KernelTexts kTwo = {
        "NULL image in gil_filter_swapchannel2_run_cpu()",
        "output image size smaller than input image size in gil_filter_swapchannel2_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_swapchannel2_run_cpu()"};
    const KernelTexts& texts = two ? kTwo : kOne;
    KernelBand b;
    if (kernelBegin(f, texts, rb, re, cb, ce, &b))
        return 1;
    gil_image* bg = f->bg;
    // Only the two-input variant looks at bg, so a plain swapchannel runs without one.
    if (two) {
        if (!bg || !bg->pixels)
            return fail(texts.nullImage);
        // The background is read at the same places, in the same sample type:
        // a smaller one, or one of another pixel size, would be read past.
        if (bg->width < b.in->width || bg->height < b.in->height || bg->pixelstride != b.in->pixelstride)
            return fail(texts.sizeSmaller);
    }
    const auto* s = static_cast<gil_swapchannel_state*>(f->state);
    // The pixel's own samples, as in the set kernel.
    int channels = b.in->channels < 4 ? b.in->channels : 4;
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            for (int c = b.colBegin; c < b.colEnd; ++c) {
                // Zeroed so that the samples an image with fewer than four channels lacks read as
                // 0: with three channels, letter 'a' picks t[3], which is 0.
                T t[10] = {};
                std::memcpy(t, pixelAt(b.in, r, c), sizeof(T) * channels);
                t[4] = T(0);
                // The constant 1 is full scale in the sample type, to match the 1.0 of the
                // normalised fragment.
                t[5] = T(fullScale<T>());
                if (two)
                    std::memcpy(t + 6, pixelAt(bg, r, c), sizeof(T) * channels);
                int limit = two ? 10 : 6;
                // The result is gathered in px, from samples already copied to t, before anything
                // is written. Storing straight into the output would spoil later picks if input
                // and output were the same image.
                T px[4];
                for (int k = 0; k < 4; ++k) {
                    int i = s->swizzle[k];
                    px[k] = i >= 0 && i < limit ? t[i] : T(0);
                }
                // Writes as many samples as were read, so any further bytes of the output pixel
                // stay as they were.
                std::memcpy(pixelAt(b.out, r, c), px, sizeof(T) * channels);
            }
        }
    });
    return 0;
}

int gil_filter_swapchannel_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    return swapRunCpu(f, rb, re, cb, ce, false);
}

int gil_filter_swapchannel2_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    return swapRunCpu(f, rb, re, cb, ce, true);
}

// The GPU step: uploads the swizzle; without a state it fails with the
// filter's own prepare message.
int swapPrepareOpengl(gil_filter* f, bool two)
{
    auto* s = stateOf<gil_swapchannel_state>(f);
    if (!s)
        return fail(two ? "NULL object in gil_filter_swapchannel2_prepare_opengl()"
                        : "NULL object in gil_filter_swapchannel_prepare_opengl()");
    // Sent at each GPU run, so a new swizzle takes effect without another link or location lookup.
    // The count is 4 because the uniform is an array of four ints, not a vector.
    glUniform1iv(s->location, 4, s->swizzle);
    return 0;
}

int swapRun(gil_filter* f, int rb, int re, int cb, int ce, bool two)
{
    const char* const runNull =
        two ? "NULL object in gil_filter_swapchannel2_run()" : "NULL object in gil_filter_swapchannel_run()";
    // The lambda carries the variant into the GPU step, as runOnMode() passes it the filter alone;
    // the CPU step is picked as a ready wrapper instead.
    return runOnMode(
        f, runNull, runNull, [two](gil_filter* g) { return swapPrepareOpengl(g, two); },
        two ? gil_filter_swapchannel2_run_cpu : gil_filter_swapchannel_run_cpu, rb, re, cb, ce);
}

int gil_filter_swapchannel_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return swapRun(f, rb, re, cb, ce, false);
}

int gil_filter_swapchannel2_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return swapRun(f, rb, re, cb, ce, true);
}

// The callbacks go in first: a record left without state must fail through
// them, not pass its pixels through as the defaults would.
void constructSwap(gil_filter* f, const char* allocMessage)
{
    f->declare_glsl_uniforms = swapUniforms;
    f->declare_glsl_function = swapFunction;
    f->invoke_glsl_function = swapInvoke;
    auto* s = newState<gil_swapchannel_state>(f, allocMessage);
    if (!s)
        return;
    // The identity order {0, 1, 2, 3}: until it is configured, the filter gives the pixel back
    // unchanged in both variants.
    for (int k = 0; k < 4; ++k)
        s->swizzle[k] = k;
    s->location = -1;
}

} // namespace

// The callbacks that differ by variant are set before constructSwap(), because that may return
// early when the state can't be allocated.
void gil_filter_swapchannel_constructor(gil_filter* f)
{
    f->configure = gil_filter_swapchannel_configure;
    f->run_ex = gil_filter_swapchannel_run;
    f->initialize_glsl_uniforms = gil_filter_swapchannel_initialize_glsl_uniforms;
    constructSwap(f, "error allocating memory in gil_filter_swapchannel_constructor()");
}

void gil_filter_swapchannel2_constructor(gil_filter* f)
{
    // Marks the pass as one that reads f->bg besides its own input.
    f->pass_kind = GIL_PASS_TWO_INPUTS;
    f->configure = gil_filter_swapchannel2_configure;
    f->run_ex = gil_filter_swapchannel2_run;
    f->initialize_glsl_uniforms = gil_filter_swapchannel2_initialize_glsl_uniforms;
    constructSwap(f, "error allocating memory in gil_filter_swapchannel2_constructor()");
}

} // namespace gil
