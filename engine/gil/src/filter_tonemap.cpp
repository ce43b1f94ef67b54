#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_table.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct TonemapState {
    gil_curve_table* tables[3]; // tonemap uses [0] for all three channels
    uint32_t units[3];
    int32_t scaleLocation;
};

bool isRgbTonemap(const gil_filter* f)
{
    return f->type == GIL_FILTER_TONEMAP_RGB;
}

int tonemapConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<TonemapState>(f);
    if (!s)
        return fail(isRgbTonemap(f) ? "NULL object in gil_filter_tonemap_rgbconfigure()"
                                    : "NULL object in gil_filter_tonemap_configure()");
    auto* table = static_cast<gil_curve_table*>(value);
    if (!isRgbTonemap(f) && !std::strcmp(key, "tonemap"))
        s->tables[0] = table;
    else if (isRgbTonemap(f) && !std::strcmp(key, "r_tonemap"))
        s->tables[0] = table;
    else if (isRgbTonemap(f) && !std::strcmp(key, "g_tonemap"))
        s->tables[1] = table;
    else if (isRgbTonemap(f) && !std::strcmp(key, "b_tonemap"))
        s->tables[2] = table;
    return 0;
}

int tonemapUniforms(gil_filter* f, int index, char* buf)
{
    if (!isRgbTonemap(f))
        return glslWrite(buf, "uniform sampler1D tonemapTexture_%d;\nuniform float tonemap_scale_%d;\n", index, index);
    return glslWrite(buf,
                     "uniform sampler1D tonemap_tex0_%d;\nuniform sampler1D tonemap_tex1_%d;\n"
                     "uniform sampler1D tonemap_tex2_%d;\nuniform float tonemap_scale_%d;\n",
                     index, index, index, index);
}

// Tables live in textures of up to 2048 texels a row; a value is looked up
// at position v x (length - 1) between two entries, as the CPU does.
int tonemapFunction(gil_filter* f, char* buf)
{
    const char* entry = isRgbTonemap(f) ? "rgbtonemapEntry" : "tonemapEntry";
    char helper[1024];
    std::snprintf(helper, sizeof(helper),
                  "float %s(sampler1D s, float v)\n{\n"
                  "    ivec2 size = textureSize(s, 0);\n"
                  "    int last = size.x * size.y - 1;\n"
                  "    float p = clamp(v, 0.0, 1.0) * float(last);\n"
                  "    int i0 = min(int(p), last);\n"
                  "    int i1 = min(i0 + 1, last);\n"
                  "    float e0 = texelFetch(s, ivec2(i0 - (i0 / size.x) * size.x, i0 / size.x), 0).r;\n"
                  "    float e1 = texelFetch(s, ivec2(i1 - (i1 / size.x) * size.x, i1 / size.x), 0).r;\n"
                  "    return mix(e0, e1, p - float(i0));\n}\n",
                  entry);
    if (!isRgbTonemap(f))
        return glslWrite(buf,
                         "%svec4 tonemap(vec4 pixel, sampler1D s, float scale)\n{\n"
                         "    pixel.r = tonemapEntry(s, pixel.r) * scale;\n"
                         "    pixel.g = tonemapEntry(s, pixel.g) * scale;\n"
                         "    pixel.b = tonemapEntry(s, pixel.b) * scale;\n"
                         "    return pixel;\n}\n",
                         helper);
    return glslWrite(buf,
                     "%svec4 rgbtonemap(vec4 pixel, sampler1D rs, sampler1D gs, sampler1D bs, float scale)\n{\n"
                     "    pixel.r = rgbtonemapEntry(rs, pixel.r) * scale;\n"
                     "    pixel.g = rgbtonemapEntry(gs, pixel.g) * scale;\n"
                     "    pixel.b = rgbtonemapEntry(bs, pixel.b) * scale;\n"
                     "    return pixel;\n}\n",
                     helper);
}

int tonemapInvoke(gil_filter* f, int index, char* buf)
{
    if (!isRgbTonemap(f))
        return glslWrite(buf, "pixel = tonemap(pixel, tonemapTexture_%d, tonemap_scale_%d);\n", index, index);
    return glslWrite(buf, "pixel = rgbtonemap(pixel, tonemap_tex0_%d, tonemap_tex1_%d, tonemap_tex2_%d, tonemap_scale_%d);\n",
                     index, index, index, index);
}

int tonemapInitUniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<TonemapState>(f);
    if (!s)
        return fail(isRgbTonemap(f) ? "NULL object in gil_filter_tonemap_rgbinitialize_glsl_uniforms()"
                                    : "NULL object in gil_filter_tonemap_initialize_glsl_uniforms()");
    const int count = isRgbTonemap(f) ? 3 : 1;
    for (int k = 0; k < count; ++k) {
        s->units[k] = uint32_t(nextUnit ? (*nextUnit)++ : 4 + k);
        char name[48];
        if (isRgbTonemap(f))
            std::snprintf(name, sizeof(name), "tonemap_tex%d_%%d", k);
        else
            std::snprintf(name, sizeof(name), "tonemapTexture_%%d");
        glslSampler(program, name, index, int(s->units[k]));
    }
    s->scaleLocation = glslLocation(program, "tonemap_scale_%d", index);
    return 0;
}

// The tables a run reads: present, of one known format, of that format's
// length; else the filter's message and null.
int tableSet(const gil_filter* f, const char* message, const gil_curve_table* out[3])
{
    auto* s = stateOf<TonemapState>(f);
    if (!s)
        return fail(message);
    const int count = isRgbTonemap(f) ? 3 : 1;
    for (int k = 0; k < 3; ++k)
        out[k] = s->tables[k < count ? k : 0];
    for (int k = 0; k < 3; ++k) {
        const gil_curve_table* t = out[k];
        if (!t || !t->table)
            return fail(message);
        if (t->format != out[0]->format || gil_curve_table_length(uint32_t(t->format)) == 0 ||
            t->length != gil_curve_table_length(uint32_t(t->format)))
            return fail(isRgbTonemap(f) ? "invalid format for opengl texture in gil_filter_tonemap_rgb_run_cpu()"
                                        : "invalid format for opengl texture in gil_filter_tonemap_run_cpu()");
    }
    return 0;
}

int tonemapRunOpengl(gil_filter* f)
{
    const gil_curve_table* tables[3];
    if (tableSet(f, isRgbTonemap(f) ? "NULL object in gil_filter_tonemap_rgb_run_opengl()"
                                    : "NULL object in gil_filter_tonemap_run_opengl()",
                 tables))
        return 1;
    auto* s = stateOf<TonemapState>(f);
    const int count = isRgbTonemap(f) ? 3 : 1;
    for (int k = 0; k < count; ++k)
        if (bindFilterTexture(const_cast<gil_curve_table*>(tables[k]), s->units[k], GL_TEXTURE_2D))
            return 1;
    glUniform1f(s->scaleLocation, tables[0]->format == int32_t(GIL_TABLE_10) ? 65535.0f / 1023.0f : 1.0f);
    return 0;
}

// Entry i as a value in 0..1 (float tables as they are).
inline float tableUnit(const gil_curve_table* t, int i)
{
    switch (uint32_t(t->format)) {
    case GIL_TABLE_8: return static_cast<const uint8_t*>(t->table)[i] / 255.0f;
    case GIL_TABLE_10: return static_cast<const uint16_t*>(t->table)[i] / 1023.0f;
    case GIL_TABLE_16: return static_cast<const uint16_t*>(t->table)[i] / 65535.0f;
    default: return static_cast<const float*>(t->table)[i];
    }
}

inline float tableAt(const gil_curve_table* t, float position)
{
    const int last = t->length - 1;
    const int i0 = position < float(last) ? int(position) : last;
    const int i1 = i0 + 1 < last ? i0 + 1 : last;
    const float e0 = tableUnit(t, i0);
    return e0 + (tableUnit(t, i1) - e0) * (position - float(i0));
}

template <class T>
void tonemapRows(const gil_curve_table* const tables[3], const KernelBand& b)
{
    const float full = fullScale<T>();
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(b.in, r, c), sizeof(px));
            for (int ch = 0; ch < 3; ++ch) {
                const gil_curve_table* t = tables[ch];
                float unit;
                if (sizeof(T) == 1 && t->length == 256) {
                    unit = tableUnit(t, int(px[ch])); // the entry itself
                } else {
                    float v = float(px[ch]) / full;
                    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                    unit = tableAt(t, v * float(t->length - 1));
                }
                px[ch] = sizeof(T) == 4 ? T(unit) : roundSample<T>(unit * full);
            }
            std::memcpy(pixelAt(b.out, r, c), px, sizeof(px));
        }
    }
}

int tonemapRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    const bool rgb = isRgbTonemap(f);
    const gil_curve_table* tables[3];
    if (tableSet(f, rgb ? "NULL object in gil_filter_tonemap_rgb_run_cpu()" : "NULL object in gil_filter_tonemap_run_cpu()",
                 tables))
        return 1;
    static const KernelTexts kByFormat[4] = {
        {"NULL image in lut8_run_cpu()", "output image size smaller than input image size in lut8_run_cpu()",
         "ERROR pixel stride not supported in lut8_run_cpu()", "# channel not supported in lut8_run_cpu()"},
        {"NULL image in lut10_run_cpu()", "output image size smaller than input image size in lut10_run_cpu()",
         "ERROR pixel stride not supported in lut10_run_cpu()", "# channel not supported in lut10_run_cpu()"},
        {"NULL image in lut16_run_cpu()", "output image size smaller than input image size in lut16_run_cpu()",
         "ERROR pixel stride not supported in lut16_run_cpu()", "# channel not supported in lut16_run_cpu()"},
        {"NULL image in lut32f_run_cpu()", "output image size smaller than input image size in lut32f_run_cpu()",
         "ERROR pixel stride not supported in lut32f_run_cpu()", "# channel not supported in lut32f_run_cpu()"},
    };
    const uint32_t format = uint32_t(tables[0]->format);
    const int which = format == GIL_TABLE_8 ? 0 : format == GIL_TABLE_10 ? 1 : format == GIL_TABLE_16 ? 2 : 3;
    KernelBand b;
    if (kernelBegin(f, kByFormat[which], rb, re, cb, ce, &b))
        return 1;
    withSampleType(b.bytes, [&](auto zero) { tonemapRows<decltype(zero)>(tables, b); });
    return 0;
}

int tonemapRun(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_tonemap_run()");
    if (f->runmode == GIL_RUNMODE_GPU)
        return tonemapRunOpengl(f);
    if (f->runmode == GIL_RUNMODE_CPU)
        return tonemapRunCpu(f, rb, re, cb, ce);
    return 0;
}

} // namespace

void constructTonemap(gil_filter* f)
{
    auto* s = newState<TonemapState>(f, isRgbTonemap(f) ? "error allocating memory in gil_filter_tonemap_rgbcreate()"
                                                        : "error allocating memory in gil_filter_tonemap_create()");
    if (!s)
        return;
    s->scaleLocation = -1;
    f->configure = tonemapConfigure;
    f->run_ex = tonemapRun;
    f->declare_glsl_uniforms = tonemapUniforms;
    f->declare_glsl_function = tonemapFunction;
    f->invoke_glsl_function = tonemapInvoke;
    f->initialize_glsl_uniforms = tonemapInitUniforms;
}

} // namespace gil
