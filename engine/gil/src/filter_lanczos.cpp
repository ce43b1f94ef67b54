/*
 * Builds a 17-tap Lanczos resampling filter, a 4x4 grid plus a centre tap, both as numbers and as
 * GLSL text. Both forms take their weights from gil_lanczos4x4_weights, and the numeric one rounds
 * them to the decimals printed in the shader, so the two must change together. A separate
 * generator emits bilinear sampling done by hand from texel fetches.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter_sampling.h"

namespace gil {
namespace {

const double kLanczosOffsets[4] = {-1.5, -0.5, 0.5, 1.5};

// There is no cut-off at |t| >= 3, so callers must stay inside that window; the offsets here reach
// 1.5.
double lanczos3(double t)
{
    const double pi = 3.14159265359;
    // Avoids 0/0; the limit there is 1.
    if (t == 0.0)
        return 1.0;
    return (std::sin(pi * t) / (pi * t)) * (std::sin(pi * t / 3.0) / (pi * t / 3.0));
}

// The weights as the fragments see them: printed with six decimals.
double printedValue(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", v);
    return std::strtod(text, nullptr);
}

LanczosTaps makeTaps()
{
    double centre = 0, weights[16];
    gil_lanczos4x4_weights(&centre, weights);
    LanczosTaps t{};
    t.centre = float(printedValue(centre));
    for (int i = 0; i < 16; ++i)
        t.weight[i] = float(printedValue(weights[i]));
    for (int i = 0; i < 4; ++i)
        t.offset[i] = float(kLanczosOffsets[i]);
    return t;
}

} // namespace

const LanczosTaps& lanczosTaps()
{
    static const LanczosTaps taps = makeTaps();
    return taps;
}

// sample must end inside an open call, since each printed line closes the parenthesis after the
// coordinate; footer has to use the sum s and close what header opened.
int lanczosGlsl(char* buf, const char* header, const char* sample, const char* at, const char* step,
                const char* footer)
{
    double centre = 0, weights[16];
    gil_lanczos4x4_weights(&centre, weights);
    std::string text = header;
    char line[256];
    std::snprintf(line, sizeof(line), "    vec4 s = %f * %s%s);\n", centre, sample, at);
    text += line;
    for (int iy = 0; iy < 4; ++iy)
        for (int ix = 0; ix < 4; ++ix) {
            std::snprintf(line, sizeof(line), "    s += %f * %s%s + vec2(%.1f, %.1f) * %s);\n", weights[4 * iy + ix],
                          sample, at, kLanczosOffsets[ix], kLanczosOffsets[iy], step);
            text += line;
        }
    text += footer;
    return glslWrite(buf, "%s", text.c_str());
}

// The shader must declare a sampler called image. Coordinates are in texels with centres at .5: x
// = 2.25 gives q = 1.75, so texels 1 and 2 weigh 0.25 and 0.75.
int exactBilinearGlsl(char* buf, const char* name)
{
    return glslWrite(buf,
                     "vec4 %s(vec2 at)\n{\n"
                     "    ivec2 last = textureSize(image, 0) - 1;\n"
                     "    vec2 q = at - 0.5;\n    vec2 fl = floor(q);\n    ivec2 i = ivec2(fl);\n    vec2 t = q - fl;\n"
                     "    vec4 a = texelFetch(image, clamp(i, ivec2(0), last), 0);\n"
                     "    vec4 b = texelFetch(image, clamp(i + ivec2(1, 0), ivec2(0), last), 0);\n"
                     "    vec4 c = texelFetch(image, clamp(i + ivec2(0, 1), ivec2(0), last), 0);\n"
                     "    vec4 d = texelFetch(image, clamp(i + ivec2(1, 1), ivec2(0), last), 0);\n"
                     "    return mix(mix(a, b, t.x), mix(c, d, t.x), t.y);\n}\n",
                     name);
}

} // namespace gil

// Either pointer may be null.
extern "C" void gil_lanczos4x4_weights(double* centre, double weights[16])
{
    double sum = 0;
    for (int iy = 0; iy < 4; ++iy)
        for (int ix = 0; ix < 4; ++ix) {
            double w = gil::lanczos3(gil::kLanczosOffsets[ix]) * gil::lanczos3(gil::kLanczosOffsets[iy]);
            if (weights)
                weights[4 * iy + ix] = w;
            sum += w;
        }
    // The centre takes the remainder so that flat areas keep their value: the grid sums to about
    // 0.894, leaving 0.106.
    if (centre)
        *centre = 1.0 - sum;
}
