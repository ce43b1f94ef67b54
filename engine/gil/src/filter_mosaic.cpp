/*
 * Turns an image into a Bayer mosaic: each pixel keeps one colour sample, chosen by the parity of
 * its row and column, and its other colours become zero while alpha passes through. The
 * constructor installs the callbacks. On the GPU the work is done by generated shader text and the
 * run callback only sets texture state; on the CPU the run callback filters a band of pixels
 * itself. Both paths take their pattern from the same table, so they agree.
 */
#include <GLES3/gl3.h>

#include <cstring>

#include "error.h"
#include "filter_internal.h"

namespace gil {
namespace {

// Channel that keeps its value at (x mod 2, y mod 2), indexed [dy][dx].
constexpr int kPatterns[4][2][2] = {
    {{2, 1}, {1, 0}}, // 38 BGGR
    {{1, 2}, {0, 1}}, // 39 GBRG
    {{0, 1}, {1, 2}}, // 40 RGGB
    {{1, 0}, {2, 1}}, // 41 GRBG
};

// The filter type must be one of the four mosaic types, numbered consecutively from BGGR: RGGB
// lies two past it and selects row 2. The result is indexed [dy][dx].
const int (*patternOf(const gil_filter* f))[2]
{
    return kPatterns[f->type - GIL_FILTER_MOSAIC_BGGR];
}

int mosaicUniforms(gil_filter*, int, char* buf)
{
    return glslWrite(buf, "\n");
}

// The pattern goes into the shader as four literals, so text generated for one type does not fit
// another.
int mosaicFunction(gil_filter* f, char* buf)
{
    const int(*p)[2] = patternOf(f);
    return glslWrite(buf,
                     "vec4 mosaic_filter(vec2 uv)\n{\n"
                     "    int ix = int(uv.x);\n    int iy = int(uv.y);\n"
                     "    vec4 t = texelFetch(image, ivec2(ix, iy), 0);\n"
                     "    int dx = ix - (ix / 2) * 2;\n    int dy = iy - (iy / 2) * 2;\n"
                     "    int keep = dy == 0 ? (dx == 0 ? %d : %d) : (dx == 0 ? %d : %d);\n"
                     "    vec4 o = vec4(0.0, 0.0, 0.0, t.a);\n"
                     "    if (keep == 0) o.r = t.r; else if (keep == 1) o.g = t.g; else o.b = t.b;\n"
                     "    return o;\n}\n",
                     p[0][0], p[0][1], p[1][0], p[1][1]);
}

// Overwrites pixel with a fresh fetch from image, so a value computed earlier in the same shader
// is lost. TexCoord must be in texels, since the function truncates it to integers.
int mosaicInvoke(gil_filter*, int, char* buf)
{
    return glslWrite(buf, "pixel = mosaic_filter(TexCoord);\n");
}

int mosaicConfigure(gil_filter*, const char*, void*)
{
    return 0;
}

int gil_filter_mosaic_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_mosaic_run_cpu()",
        "output image size smaller than input image size in gil_filter_mosaic_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_mosaic_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    const int(*p)[2] = patternOf(f);
    // The pixel's own samples (four for the RGBA images of a pipeline): a
    // fourth sample read from a three-channel pixel would be its neighbour's.
    int channels = b.in->channels;
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            for (int c = b.colBegin; c < b.colEnd; ++c) {
                T px[4];
                std::memcpy(px, pixelAt(b.in, r, c), sizeof(T) * channels);
                // Parity comes from image coordinates, not band offsets, so separately run bands
                // join without a seam. With RGGB, row 3, column 2 gives p[1][0] = 1: (10, 20, 30,
                // 255) becomes (0, 20, 0, 255).
                int keep = p[r & 1][c & 1];
                for (int k = 0; k < channels && k < 3; ++k)
                    if (k != keep)
                        px[k] = T(0);
                std::memcpy(pixelAt(b.out, r, c), px, sizeof(T) * channels);
            }
        }
    });
    return 0;
}

int gil_filter_mosaic_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_mosaic_run()");
    if (f->runmode == GIL_RUNMODE_GPU) {
        // glTexParameteri acts on the texture bound to the active unit, so unit 0 is selected
        // first.
        glActiveTexture(GL_TEXTURE0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return 0;
    }
    return f->runmode == GIL_RUNMODE_CPU ? gil_filter_mosaic_run_cpu(f, rb, re, cb, ce) : 0;
}

} // namespace

void gil_filter_mosaic_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // Nothing reads the state, so a record left without it still draws its mosaic.
    f->configure = mosaicConfigure;
    f->run_ex = gil_filter_mosaic_run;
    f->declare_glsl_uniforms = mosaicUniforms;
    f->declare_glsl_function = mosaicFunction;
    f->invoke_glsl_function = mosaicInvoke;
    if (auto* state = newState<int32_t>(f, "error allocating memory in gil_filter_mosaic_constructor()"))
        *state = -1;
}

} // namespace gil
