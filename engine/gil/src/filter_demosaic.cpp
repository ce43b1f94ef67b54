#include <GLES3/gl3.h>

#include <cstring>

#include "engine/gil/gil_opengl.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_demosaic_state {
    gil_image* lut; // kernel table of types 33..37, not owned
    uint32_t unit;
};

struct CellOffsets {
    int r[2], g1[2], g2[2], b[2]; // (column, row) within the 2 x 2 cell
};

CellOffsets demosaic_cell_offsets(int type)
{
    switch (type) {
    case GIL_FILTER_DEMOSAIC_BGGR:
    case GIL_FILTER_DEMOSAIC_LUT3_BGGR: return {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    case GIL_FILTER_DEMOSAIC_GBRG:
    case GIL_FILTER_DEMOSAIC_LUT3_GBRG: return {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    case GIL_FILTER_DEMOSAIC_RGGB:
    case GIL_FILTER_DEMOSAIC_LUT3_RGGB: return {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    case GIL_FILTER_DEMOSAIC_GRBG:
    case GIL_FILTER_DEMOSAIC_LUT3_GRBG: return {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    default: return {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    }
}

bool usesTable(const gil_filter* f)
{
    return f->type >= GIL_FILTER_DEMOSAIC_LUT;
}

bool usesClasses(const gil_filter* f)
{
    return f->type >= GIL_FILTER_DEMOSAIC_LUT3_BGGR;
}

// The green site whose gradients classify a cell: the row below the origin
// for the patterns with green there, the origin itself for the others.
int greenSiteRow(int type)
{
    return type == GIL_FILTER_DEMOSAIC_LUT3_BGGR || type == GIL_FILTER_DEMOSAIC_LUT3_RGGB ? 1 : 0;
}

constexpr float kGradientThreshold = 0.0588235294117647f; // 15 / 255
// Gradients of 8-bit samples land exactly on the threshold; a margin far
// below one 16-bit step keeps both paths on the same side of it.
constexpr float kGradientMargin = 1e-5f;

int gil_filter_demosiac_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_demosaic_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_demosiac_configure()");
    if (!std::strcmp(key, "lut"))
        s->lut = static_cast<gil_image*>(value);
    return 0;
}

int demosaicUniforms(gil_filter* f, int index, char* buf)
{
    if (!usesTable(f))
        return glslWrite(buf, "%s", "");
    return glslWrite(buf, "uniform sampler2DRect demosaic_lut_%d;\n", index);
}

// Every fetch is clamped into the image (and into the table), so cells cut
// by an odd edge repeat its last column or row on both paths.
int gil_filter_demosiac_glsl_function(gil_filter* f, char* buf)
{
    const CellOffsets o = demosaic_cell_offsets(f->type);
    if (!usesTable(f))
        return glslWrite(buf,
                         "vec4 demosiac_filter(vec2 uv)\n{\n"
                         "    ivec2 last = textureSize(image, 0) - 1;\n"
                         "    ivec2 i = ivec2(uv);\n"
                         "    ivec2 g = (i / 2) * 2;\n"
                         "    ivec2 d = i - g;\n"
                         "    float r = texelFetch(image, min(g + ivec2(%d, %d), last), 0).r;\n"
                         "    float g1 = texelFetch(image, min(g + ivec2(%d, %d), last), 0).g;\n"
                         "    float g2 = texelFetch(image, min(g + ivec2(%d, %d), last), 0).g;\n"
                         "    float b = texelFetch(image, min(g + ivec2(%d, %d), last), 0).b;\n"
                         "    float gg = d == ivec2(%d, %d) ? g1 : d == ivec2(%d, %d) ? g2 : (g1 + g2) * 0.5;\n"
                         "    return vec4(r, gg, b, 1.0);\n}\n",
                         o.r[0], o.r[1], o.g1[0], o.g1[1], o.g2[0], o.g2[1], o.b[0], o.b[1], o.g1[0], o.g1[1],
                         o.g2[0], o.g2[1]);
    const char* sum = "    vec4 sum = vec4(0.0);\n"
                      "    ivec2 lutLast = textureSize(lut, 0) - 1;\n"
                      "    for (int j = -2; j <= 2; ++j)\n"
                      "        for (int k = -2; k <= 2; ++k)\n"
                      "            sum += texelFetch(image, clamp(i + ivec2(k, j), ivec2(0), last), 0) *\n"
                      "                   texelFetch(lut, min(ivec2(5 * (d.x + 10 * cls) + k + 2, 5 * d.y + j + 2), lutLast), 0);\n"
                      "    return vec4(sum.rgb, 1.0);\n}\n";
    if (!usesClasses(f))
        return glslWrite(buf,
                         "vec4 demosiac_convolve(vec2 uv, sampler2DRect lut)\n{\n"
                         "    ivec2 last = textureSize(image, 0) - 1;\n"
                         "    ivec2 i = ivec2(uv);\n"
                         "    ivec2 d = i - (i / 2) * 2;\n"
                         "    int cls = 0;\n%s",
                         sum);
    return glslWrite(buf,
                     "#define T_VALUE 0.0588235294117647\n"
                     "float demosaicGreen(ivec2 p, ivec2 last)\n{\n"
                     "    return texelFetch(image, clamp(p, ivec2(0), last), 0).g;\n}\n"
                     "vec4 demosiac_lut3_convolve(vec2 uv, sampler2DRect lut)\n{\n"
                     "    ivec2 last = textureSize(image, 0) - 1;\n"
                     "    ivec2 i = ivec2(uv);\n"
                     "    ivec2 d = i - (i / 2) * 2;\n"
                     "    ivec2 s = ivec2(i.x, i.y + %d);\n"
                     "    float c = demosaicGreen(s, last);\n"
                     "    float gh = abs(2.0 * c - demosaicGreen(s - ivec2(2, 0), last) - demosaicGreen(s + ivec2(2, 0), last));\n"
                     "    float gv = abs(2.0 * c - demosaicGreen(s - ivec2(0, 2), last) - demosaicGreen(s + ivec2(0, 2), last));\n"
                     "    int cls = gv - gh > T_VALUE - 1e-5 ? 1 : gh - gv > T_VALUE - 1e-5 ? 2 :\n"
                     "              (gh > 2.0 * T_VALUE + 1e-5 && gv > 2.0 * T_VALUE + 1e-5) ? 3 : 0;\n"
                     "%s",
                     greenSiteRow(f->type), sum);
}

int demosaicInvoke(gil_filter* f, int index, char* buf)
{
    if (!usesTable(f))
        return glslWrite(buf, "pixel = demosiac_filter(TexCoord);\n");
    return glslWrite(buf, usesClasses(f) ? "pixel = demosiac_lut3_convolve(TexCoord, demosaic_lut_%d);\n"
                                         : "pixel = demosiac_convolve(TexCoord, demosaic_lut_%d);\n",
                     index);
}

int gil_filter_demosiac_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_demosaic_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_demosiac_initialize_glsl_uniforms()");
    if (!usesTable(f))
        return 0;
    // A null counter has no unit to give and would be written through.
    if (!nextUnit)
        return fail("NULL object in gil_filter_demosiac_initialize_glsl_uniforms()");
    s->unit = uint32_t((*nextUnit)++);
    glslSampler(program, "demosaic_lut_%d", index, int(s->unit));
    return 0;
}

int gil_filter_demosiac_run_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_demosaic_state>(f);
    // A table type without its table would convolve with whatever texture
    // its unit holds, so it fails as a missing state does.
    if (!s || (usesTable(f) && !s->lut))
        return fail("NULL object in gil_filter_demosiac_run_opengl()");
    if (s->lut && bindFilterTexture(s->lut, s->unit, GL_TEXTURE_2D))
        return 1;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return 0;
}

// A table texel as the GPU reads it: unit values of integer tables, floats as they are.
void tableTexel(const gil_image* lut, int x, int y, float out[4])
{
    x = x < 0 ? 0 : x >= lut->width ? lut->width - 1 : x;
    y = y < 0 ? 0 : y >= lut->height ? lut->height - 1 : y;
    const int bytes = lut->pixelstride / lut->channels;
    if (bytes == 1) {
        loadPixel<uint8_t>(lut, x, y, out);
        for (int k = 0; k < 4; ++k)
            out[k] /= 255.0f;
    } else if (bytes == 2) {
        loadPixel<uint16_t>(lut, x, y, out);
        for (int k = 0; k < 4; ++k)
            out[k] /= 65535.0f;
    } else {
        loadPixel<float>(lut, x, y, out);
    }
}

// The table types convolve with their table on the CPU too, as their
// fragments do, so one export shows the same picture on either path; the cell
// types rebuild each cell from its sites.
template <class T>
void demosaicRows(const gil_filter* f, const KernelBand& b, int outBytes)
{
    const gil_image* in = b.in;
    const int w = in->width, h = in->height;
    const float full = fullScale<T>();
    const CellOffsets o = demosaic_cell_offsets(f->type);
    const gil_image* lut = stateOf<gil_demosaic_state>(f)->lut;
    auto channel = [&](int x, int y, int ch) {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return loadSample<T>(pixelAt(const_cast<gil_image*>(in), y, x) + ch * sizeof(T));
    };
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const int gx = c - c % 2, gy = r - r % 2, dx = c % 2, dy = r % 2;
            T out[4];
            if (!usesTable(f)) {
                const float red = channel(gx + o.r[0], gy + o.r[1], 0);
                const float g1 = channel(gx + o.g1[0], gy + o.g1[1], 1);
                const float g2 = channel(gx + o.g2[0], gy + o.g2[1], 1);
                const float blue = channel(gx + o.b[0], gy + o.b[1], 2);
                float green;
                if (dx == o.g1[0] && dy == o.g1[1])
                    green = g1;
                else if (dx == o.g2[0] && dy == o.g2[1])
                    green = g2;
                else if constexpr (sizeof(T) == 4)
                    green = (g1 + g2) * 0.5f;
                else
                    green = float((uint32_t(g1) + uint32_t(g2)) >> 1);
                out[0] = T(red);
                out[1] = T(green);
                out[2] = T(blue);
            } else {
                int cls = 0;
                if (usesClasses(f)) {
                    const int sx = c, sy = r + greenSiteRow(f->type);
                    const float centre = channel(sx, sy, 1) / full;
                    const float gh = std::fabs(2.0f * centre - channel(sx - 2, sy, 1) / full - channel(sx + 2, sy, 1) / full);
                    const float gv = std::fabs(2.0f * centre - channel(sx, sy - 2, 1) / full - channel(sx, sy + 2, 1) / full);
                    const float t = kGradientThreshold, m = kGradientMargin;
                    cls = gv - gh > t - m ? 1 : gh - gv > t - m ? 2 : (gh > 2.0f * t + m && gv > 2.0f * t + m) ? 3 : 0;
                }
                float sum[3] = {0, 0, 0};
                for (int j = -2; j <= 2; ++j)
                    for (int k = -2; k <= 2; ++k) {
                        float weight[4];
                        tableTexel(lut, 5 * (dx + 10 * cls) + k + 2, 5 * dy + j + 2, weight);
                        for (int ch = 0; ch < 3; ++ch)
                            sum[ch] += channel(c + k, r + j, ch) / full * weight[ch];
                    }
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = sizeof(T) == 4 ? T(sum[ch]) : roundSample<T>(sum[ch] * full);
            }
            out[3] = T(full);
            std::memcpy(pixelAt(b.out, r, c), out, size_t(outBytes) * 4);
        }
    }
}

int gil_filter_demosiac_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    gil_image* in = f->input;
    gil_image* out = f->output;
    if (!in || !out || !in->pixels || !out->pixels)
        return fail("NULL image in gil_filter_demosiac_run_cpu()");
    if (out->width < in->width || out->height < in->height)
        return fail("output image size smaller than input image size in gil_filter_demosiac_run_cpu()");
    // The kernel reads samples 0 .. 2 of every input pixel and writes four
    // into every output pixel: a narrower pixel or another stride would be
    // read or written past.
    const int bytes = in->channels >= 3 ? in->pixelstride / in->channels : 0;
    if ((bytes != 1 && bytes != 2 && bytes != 4) || in->pixelstride != in->channels * bytes ||
        out->pixelstride != 4 * bytes || out->channels != 4)
        return fail("ERROR pixel stride not supported in gil_filter_demosiac_run_cpu()");
    // The table types convolve through the table's texels as four samples
    // of 1, 2 or 4 bytes: a missing or malformed table cannot be read.
    const gil_image* lut = stateOf<gil_demosaic_state>(f)->lut;
    if (usesTable(f) && (!lut || !lut->pixels || lut->planar || lut->channels != 4 || lut->width <= 0 ||
                         lut->height <= 0 || (lut->pixelstride != 4 && lut->pixelstride != 8 && lut->pixelstride != 16)))
        return fail("invalid lut in gil_filter_demosiac_run_cpu()");
    KernelBand b{in, out, bytes, rb < 0 ? 0 : rb, re > in->height ? in->height : re, cb < 0 ? 0 : cb,
                 ce > in->width ? in->width : ce};
    withSampleType(bytes, [&](auto zero) { demosaicRows<decltype(zero)>(f, b, bytes); });
    return 0;
}

int gil_filter_demosiac_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_demosiac_run()";
    return runOnMode(f, kNull, kNull, gil_filter_demosiac_run_opengl, gil_filter_demosiac_run_cpu, rb, re, cb, ce);
}

} // namespace

void gil_filter_demosiac_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_demosiac_configure;
    f->run_ex = gil_filter_demosiac_run;
    f->declare_glsl_function = gil_filter_demosiac_glsl_function;
    f->invoke_glsl_function = demosaicInvoke;
    newState<gil_demosaic_state>(f, "error allocating memory in gil_filter_demosiac_constructor()");
}

void gil_filter_demosiac_lut_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first, as for the cell types.
    f->configure = gil_filter_demosiac_configure;
    f->run_ex = gil_filter_demosiac_run;
    f->declare_glsl_uniforms = demosaicUniforms;
    f->declare_glsl_function = gil_filter_demosiac_glsl_function;
    f->invoke_glsl_function = demosaicInvoke;
    f->initialize_glsl_uniforms = gil_filter_demosiac_initialize_glsl_uniforms;
    newState<gil_demosaic_state>(f, "error allocating memory in gil_filter_demosiac_lut_constructor()");
}

} // namespace gil
