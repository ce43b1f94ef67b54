#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filter_sampling.h"

namespace gil {
namespace {

struct GeommatrixState {
    float matrix[9]; // row-major: source = (m0 x + m1 y + m2, m3 x + m4 y + m5)
    int32_t matrix_location;
};

bool isLanczosMatrix(const gil_filter* f)
{
    return f->type == GIL_FILTER_GEOMMATRIX_LANCZOS;
}

int gil_filter_geommatrix_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<GeommatrixState>(f);
    if (!s)
        return fail("NULL object in gil_filter_geommatrix_configure()");
    if (!std::strcmp(key, "matrix"))
        std::memcpy(s->matrix, value, sizeof(s->matrix));
    return 0;
}

int geommatrixUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform mat3 geommatrix_%d;", index);
}

int geommatrixFunction(gil_filter* f, char* buf)
{
    // vec3 * mat3 with the row-major array uploaded untransposed gives the
    // CPU's source position; TexCoord sits at pixel centres. The position is
    // in the input's texels, which need not be the output's size (scaling,
    // quarter turns), so bounds and taps come from the input texture itself.
    const bool lanczos = isLanczosMatrix(f);
    const char* tapName = lanczos ? "geommatrixLanczosTap" : "geommatrixTap";
    std::vector<char> tap(GIL_GLSL_BUFFER_SIZE);
    if (exactBilinearGlsl(tap.data(), tapName))
        return 1;
    if (!lanczos)
        return glslWrite(buf, "%svec4 geommatrix(vec4 pixel, mat3 m)\n{\n"
                              "    vec2 size = vec2(textureSize(image, 0));\n"
                              "    vec3 uv = vec3(TexCoord.x, TexCoord.y, 1.0) * m;\n"
                              "    if (uv.x < 0.0 || uv.x > size.x || uv.y < 0.0 || uv.y > size.y)\n"
                              "        return vec4(0.0, 0.0, 0.0, 1.0);\n"
                              "    return geommatrixTap(uv.xy);\n}\n",
                         tap.data());
    // The taps spread with the matrix's scale when it shrinks (a source
    // step per output pixel above one), as the CPU kernel spaces them: taps
    // one texel apart would skip most of a shrunk source and alias.
    std::string head = std::string(tap.data()) + "vec4 geommatrixLanczos(vec4 pixel, mat3 m)\n{\n"
                                                 "    vec2 uv = (vec3(TexCoord.x, TexCoord.y, 1.0) * m).xy;\n"
                                                 "    vec2 tapStep = max(vec2(1.0), vec2(length(m[0].xy), length(m[1].xy)));\n";
    return lanczosGlsl(buf, head.c_str(), "geommatrixLanczosTap(", "uv", "tapStep", "    return s;\n}\n");
}

int geommatrixInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isLanczosMatrix(f) ? "pixel = geommatrixLanczos(pixel, geommatrix_%d);\n"
                                             : "pixel = geommatrix(pixel, geommatrix_%d);\n",
                     index);
}

int gil_filter_geommatrix_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<GeommatrixState>(f);
    if (!s)
        return fail("NULL object in gil_filter_geommatrix_initialize_glsl_uniforms()");
    s->matrix_location = glslLocation(program, "geommatrix_%d", index);
    return 0;
}

// The fragment's arithmetic, so that one export shows the same picture on
// either path: pixel centres, opaque black outside the source for the
// bilinear id, the Lanczos taps for the other with the edge texel repeated.
template <class T>
void geommatrixRows(const gil_filter* f, const KernelBand& b)
{
    const float* m = stateOf<GeommatrixState>(f)->matrix;
    const float w = float(b.in->width), h = float(b.in->height);
    const bool lanczos = isLanczosMatrix(f);
    const float black[4] = {0, 0, 0, fullScale<T>()};
    // Source texels per output pixel along each source axis, at least one.
    const float stepX = std::max(1.0f, std::sqrt(m[0] * m[0] + m[1] * m[1]));
    const float stepY = std::max(1.0f, std::sqrt(m[3] * m[3] + m[4] * m[4]));
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const float y = float(r) + 0.5f;
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const float x = float(c) + 0.5f;
            float sx = m[0] * x + m[1] * y + m[2];
            float sy = m[3] * x + m[4] * y + m[5];
            float px[4];
            if (lanczos) {
                sampleLanczos<T>(b.in, sx, sy, stepX, stepY, Edge::Clamp, px);
            } else if (!(sx >= 0.0f && sx <= w && sy >= 0.0f && sy <= h)) {
                std::memcpy(px, black, sizeof(px));
            } else {
                sampleBilinear<T>(b.in, sx, sy, Edge::Clamp, px);
            }
            storeRound<T>(pixelAt(b.out, r, c), px);
        }
    }
}

int gil_filter_geommatrix_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_geommatrix_run_cpu()",
        "output image size smaller than input image size in gil_filter_geommatrix_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_geommatrix_run_cpu()",
        "# channel not supported in gil_filter_geommatrix_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    withSampleType(b.bytes, [&](auto zero) { geommatrixRows<decltype(zero)>(f, b); });
    return 0;
}

int gil_filter_geommatrix_prepare_opengl(gil_filter* f)
{
    auto* s = stateOf<GeommatrixState>(f);
    if (!s)
        return fail("NULL object in gil_filter_geommatrix_prepare_opengl()");
    glUniformMatrix3fv(s->matrix_location, 1, GL_FALSE, s->matrix);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return 0;
}

int gil_filter_geommatrix_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_geommatrix_run()";
    return runOnMode(f, kNull, kNull, gil_filter_geommatrix_prepare_opengl, gil_filter_geommatrix_run_cpu,
                     rb, re, cb, ce);
}

} // namespace

void gil_filter_geommatrix_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_geommatrix_configure;
    f->run_ex = gil_filter_geommatrix_run;
    f->declare_glsl_uniforms = geommatrixUniforms;
    f->declare_glsl_function = geommatrixFunction;
    f->invoke_glsl_function = geommatrixInvoke;
    f->initialize_glsl_uniforms = gil_filter_geommatrix_initialize_glsl_uniforms;
    auto* s = newState<GeommatrixState>(f, "error allocating memory in gil_filter_geommatrix_constructor()");
    if (!s)
        return;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(s->matrix, identity, sizeof(identity));
    s->matrix_location = -1;
}

} // namespace gil
