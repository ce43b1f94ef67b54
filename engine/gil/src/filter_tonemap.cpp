#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_table.h"
#include "filter_sampling.h"
#include "simd.h"

namespace gil {
namespace {

// The GLSL lookup of one table entry, under the name each filter uses.
void writeEntryHelper(const char* entry, char* helper, size_t size)
{
    std::snprintf(helper, size,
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
}

// The three channel tables a run reads (tonemap repeats its one table): present,
// of one known format, of that format's length; else the filter's message.
// The tables of a run: present, of one known format and of its length. The
// entries are read by the format's length on the CPU, and on the GPU one
// scale, chosen by the first table's format, serves all three, so a table of
// another format would be drawn at a wrong scale.
int checkTables(const gil_curve_table* const tables[3], const char* nullMessage, const char* formatMessage)
{
    for (int k = 0; k < 3; ++k) {
        const gil_curve_table* t = tables[k];
        if (!t || !t->table)
            return fail(nullMessage);
        if (t->format != tables[0]->format || gil_curve_table_length(uint32_t(t->format)) == 0 ||
            t->length != gil_curve_table_length(uint32_t(t->format)))
            return fail(formatMessage);
    }
    return 0;
}

// Binds count tables on their units and sets the scale uniform.
int uploadTables(const gil_curve_table* const tables[3], const uint32_t* units, int count, int32_t scaleLocation)
{
    for (int k = 0; k < count; ++k)
        if (bindFilterTexture(const_cast<gil_curve_table*>(tables[k]), units[k], GL_TEXTURE_2D))
            return 1;
    glUniform1f(scaleLocation, tables[0]->format == int32_t(GIL_TABLE_10) ? 65535.0f / 1023.0f : 1.0f);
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

// Float pixels c .. c + lanes - 1 of row r: each channel's values are
// clamped into 0 .. 1 and placed on the table lane by lane, then read
// between the entries around each place; alpha is copied.
template <class V>
void tonemapFloatPixels(const gil_curve_table* const tables[3], const KernelBand& b, int r, int c)
{
    using namespace simd;
    constexpr int kLanes = V::kLanes;
    float px[4][4], place[4];
    for (int i = 0; i < kLanes; ++i)
        std::memcpy(px[i], pixelAt(b.in, r, c + i), sizeof(px[i]));
    for (int ch = 0; ch < 3; ++ch) {
        const gil_curve_table* t = tables[ch];
        float lane[4];
        for (int i = 0; i < kLanes; ++i)
            lane[i] = px[i][ch];
        V v = loadLanes(V{}, lane);
        // NaN and values at or below 0 take the first entry.
        v = select(v > splat(V{}, 0.0f), vmin(v, splat(V{}, 1.0f)), splat(V{}, 0.0f));
        storeLanes(place, v * splat(V{}, float(t->length - 1)));
        for (int i = 0; i < kLanes; ++i)
            px[i][ch] = tableAt(t, place[i]);
    }
    for (int i = 0; i < kLanes; ++i)
        std::memcpy(pixelAt(b.out, r, c + i), px[i], sizeof(px[i]));
}

// Four float pixels a step, the last few of a row one by one through the
// same arithmetic.
void tonemapFloatRows(const gil_curve_table* const tables[3], const KernelBand& b)
{
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        int c = b.colBegin;
#if GIL_HAVE_SSE2
        for (; c + 4 <= b.colEnd; c += 4)
            tonemapFloatPixels<simd::F4>(tables, b, r, c);
#endif
        for (; c < b.colEnd; ++c)
            tonemapFloatPixels<simd::F1>(tables, b, r, c);
    }
}

template <class T>
void tonemapRows(const gil_curve_table* const tables[3], const KernelBand& b)
{
    if constexpr (sizeof(T) == 4) {
        tonemapFloatRows(tables, b);
        return;
    }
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

// One kernel a table format; each reads its tables between entries as the
// fragment's linear lookup does, so both paths give one picture.
int tableKernel(gil_filter* f, const KernelTexts& texts, const gil_curve_table* const tables[3], int rb, int re,
                int cb, int ce)
{
    KernelBand b;
    if (kernelBegin(f, texts, rb, re, cb, ce, &b))
        return 1;
    withSampleType(b.bytes, [&](auto zero) { tonemapRows<decltype(zero)>(tables, b); });
    return 0;
}

int lut8_run_cpu(gil_filter* f, const gil_curve_table* const tables[3], int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in lut8_run_cpu()", "output image size smaller than input image size in lut8_run_cpu()",
        "ERROR pixel stride not supported in lut8_run_cpu()", "# channel not supported in lut8_run_cpu()"};
    return tableKernel(f, kTexts, tables, rb, re, cb, ce);
}

int lut10_run_cpu(gil_filter* f, const gil_curve_table* const tables[3], int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in lut10_run_cpu()", "output image size smaller than input image size in lut10_run_cpu()",
        "ERROR pixel stride not supported in lut10_run_cpu()", "# channel not supported in lut10_run_cpu()"};
    return tableKernel(f, kTexts, tables, rb, re, cb, ce);
}

int lut16_run_cpu(gil_filter* f, const gil_curve_table* const tables[3], int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in lut16_run_cpu()", "output image size smaller than input image size in lut16_run_cpu()",
        "ERROR pixel stride not supported in lut16_run_cpu()", "# channel not supported in lut16_run_cpu()"};
    return tableKernel(f, kTexts, tables, rb, re, cb, ce);
}

int lut32f_run_cpu(gil_filter* f, const gil_curve_table* const tables[3], int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in lut32f_run_cpu()", "output image size smaller than input image size in lut32f_run_cpu()",
        "ERROR pixel stride not supported in lut32f_run_cpu()", "# channel not supported in lut32f_run_cpu()"};
    return tableKernel(f, kTexts, tables, rb, re, cb, ce);
}

// The kernel of the table format (checked before) over the band.
int runTableKernel(gil_filter* f, const gil_curve_table* const tables[3], int rb, int re, int cb, int ce)
{
    switch (uint32_t(tables[0]->format)) {
    case GIL_TABLE_8: return lut8_run_cpu(f, tables, rb, re, cb, ce);
    case GIL_TABLE_10: return lut10_run_cpu(f, tables, rb, re, cb, ce);
    case GIL_TABLE_16: return lut16_run_cpu(f, tables, rb, re, cb, ce);
    default: return lut32f_run_cpu(f, tables, rb, re, cb, ce);
    }
}

// tonemap: one table for red, green and blue.
namespace tonemap {

struct gil_tonemap_state {
    gil_curve_table* table;
    uint32_t unit;
    int32_t scaleLocation;
};

int gil_filter_tonemap_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_tonemap_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_tonemap_configure()");
    if (!std::strcmp(key, "tonemap"))
        s->table = static_cast<gil_curve_table*>(value);
    return 0;
}

int declareUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform sampler1D tonemapTexture_%d;\nuniform float tonemap_scale_%d;\n", index, index);
}

// Tables live in textures of up to 2048 texels a row; a value is looked up
// at position v x (length - 1) between two entries, as the CPU does.
int declareFunction(gil_filter*, char* buf)
{
    char helper[1024];
    writeEntryHelper("tonemapEntry", helper, sizeof(helper));
    return glslWrite(buf,
                     "%svec4 tonemap(vec4 pixel, sampler1D s, float scale)\n{\n"
                     "    pixel.r = tonemapEntry(s, pixel.r) * scale;\n"
                     "    pixel.g = tonemapEntry(s, pixel.g) * scale;\n"
                     "    pixel.b = tonemapEntry(s, pixel.b) * scale;\n"
                     "    return pixel;\n}\n",
                     helper);
}

int invokeFunction(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "pixel = tonemap(pixel, tonemapTexture_%d, tonemap_scale_%d);\n", index, index);
}

int gil_filter_tonemap_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_tonemap_state>(f);
    // A null counter has no unit to give and would be written through.
    if (!s || !nextUnit)
        return fail("NULL object in gil_filter_tonemap_initialize_glsl_uniforms()");
    s->unit = uint32_t((*nextUnit)++);
    glslSampler(program, "tonemapTexture_%d", index, int(s->unit));
    s->scaleLocation = glslLocation(program, "tonemap_scale_%d", index);
    return 0;
}

int tablesOf(const gil_filter* f, const char* nullMessage, const char* formatMessage,
             const gil_curve_table* tables[3])
{
    auto* s = stateOf<gil_tonemap_state>(f);
    if (!s)
        return fail(nullMessage);
    tables[0] = tables[1] = tables[2] = s->table;
    return checkTables(tables, nullMessage, formatMessage);
}

int gil_filter_tonemap_run_opengl(gil_filter* f)
{
    const gil_curve_table* tables[3];
    if (tablesOf(f, "NULL object in gil_filter_tonemap_run_opengl()",
                 "invalid format for opengl texture in gil_filter_tonemap_run_opengl()", tables))
        return 1;
    auto* s = stateOf<gil_tonemap_state>(f);
    return uploadTables(tables, &s->unit, 1, s->scaleLocation);
}

int gil_filter_tonemap_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    const gil_curve_table* tables[3];
    if (tablesOf(f, "NULL object in gil_filter_tonemap_run_cpu()",
                 "invalid format for opengl texture in gil_filter_tonemap_run_cpu()", tables))
        return 1;
    return runTableKernel(f, tables, rb, re, cb, ce);
}

int gil_filter_tonemap_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    // A run that succeeds clears the last error, as a failing one sets it.
    if (runOnMode(f, "NULL object in gil_filter_tonemap_run()", nullptr, gil_filter_tonemap_run_opengl,
                  gil_filter_tonemap_run_cpu, rb, re, cb, ce))
        return 1;
    return ok();
}

} // namespace tonemap

// tonemap_rgb: a table of its own for each of red, green and blue.
namespace tonemap_rgb {

struct gil_tonemap_rgb_state {
    gil_curve_table* tables[3];
    uint32_t units[3];
    int32_t scaleLocation;
};

int gil_filter_tonemap_rgbconfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_tonemap_rgb_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_tonemap_rgbconfigure()");
    auto* table = static_cast<gil_curve_table*>(value);
    if (!std::strcmp(key, "r_tonemap"))
        s->tables[0] = table;
    else if (!std::strcmp(key, "g_tonemap"))
        s->tables[1] = table;
    else if (!std::strcmp(key, "b_tonemap"))
        s->tables[2] = table;
    return 0;
}

int declareUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf,
                     "uniform sampler1D tonemap_tex0_%d;\nuniform sampler1D tonemap_tex1_%d;\n"
                     "uniform sampler1D tonemap_tex2_%d;\nuniform float tonemap_scale_%d;\n",
                     index, index, index, index);
}

int declareFunction(gil_filter*, char* buf)
{
    char helper[1024];
    writeEntryHelper("rgbtonemapEntry", helper, sizeof(helper));
    return glslWrite(buf,
                     "%svec4 rgbtonemap(vec4 pixel, sampler1D rs, sampler1D gs, sampler1D bs, float scale)\n{\n"
                     "    pixel.r = rgbtonemapEntry(rs, pixel.r) * scale;\n"
                     "    pixel.g = rgbtonemapEntry(gs, pixel.g) * scale;\n"
                     "    pixel.b = rgbtonemapEntry(bs, pixel.b) * scale;\n"
                     "    return pixel;\n}\n",
                     helper);
}

int invokeFunction(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "pixel = rgbtonemap(pixel, tonemap_tex0_%d, tonemap_tex1_%d, tonemap_tex2_%d, tonemap_scale_%d);\n",
                     index, index, index, index);
}

int gil_filter_tonemap_rgbinitialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_tonemap_rgb_state>(f);
    // A null counter has no unit to give and would be written through.
    if (!s || !nextUnit)
        return fail("NULL object in gil_filter_tonemap_rgbinitialize_glsl_uniforms()");
    for (int k = 0; k < 3; ++k) {
        s->units[k] = uint32_t((*nextUnit)++);
        char name[48];
        std::snprintf(name, sizeof(name), "tonemap_tex%d_%%d", k);
        glslSampler(program, name, index, int(s->units[k]));
    }
    s->scaleLocation = glslLocation(program, "tonemap_scale_%d", index);
    return 0;
}

int tablesOf(const gil_filter* f, const char* nullMessage, const char* formatMessage,
             const gil_curve_table* tables[3])
{
    auto* s = stateOf<gil_tonemap_rgb_state>(f);
    if (!s)
        return fail(nullMessage);
    for (int k = 0; k < 3; ++k)
        tables[k] = s->tables[k];
    return checkTables(tables, nullMessage, formatMessage);
}

int gil_filter_tonemap_rgb_run_opengl(gil_filter* f)
{
    const gil_curve_table* tables[3];
    if (tablesOf(f, "NULL object in gil_filter_tonemap_rgb_run_opengl()",
                 "invalid format for opengl texture in gil_filter_tonemap_rgb_run_opengl()", tables))
        return 1;
    auto* s = stateOf<gil_tonemap_rgb_state>(f);
    return uploadTables(tables, s->units, 3, s->scaleLocation);
}

int gil_filter_tonemap_rgb_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    const gil_curve_table* tables[3];
    if (tablesOf(f, "NULL object in gil_filter_tonemap_rgb_run_cpu()",
                 "invalid format for opengl texture in gil_filter_tonemap_rgb_run_cpu()", tables))
        return 1;
    return runTableKernel(f, tables, rb, re, cb, ce);
}

int gil_filter_tonemap_rgbrun(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (runOnMode(f, "NULL object in gil_filter_tonemap_rgbrun()", nullptr, gil_filter_tonemap_rgb_run_opengl,
                  gil_filter_tonemap_rgb_run_cpu, rb, re, cb, ce))
        return 1;
    return ok();
}

} // namespace tonemap_rgb

} // namespace

void gil_filter_tonemap_create(gil_filter* f)
{
    using namespace tonemap;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_tonemap_configure;
    f->run_ex = gil_filter_tonemap_run;
    f->declare_glsl_uniforms = declareUniforms;
    f->declare_glsl_function = declareFunction;
    f->invoke_glsl_function = invokeFunction;
    f->initialize_glsl_uniforms = gil_filter_tonemap_initialize_glsl_uniforms;
    auto* s = newState<gil_tonemap_state>(f, "error allocating memory in gil_filter_tonemap_create()");
    if (!s)
        return;
    s->scaleLocation = -1;
}

void gil_filter_tonemap_rgbcreate(gil_filter* f)
{
    using namespace tonemap_rgb;
    // The callbacks go in first, as for tonemap.
    f->configure = gil_filter_tonemap_rgbconfigure;
    f->run_ex = gil_filter_tonemap_rgbrun;
    f->declare_glsl_uniforms = declareUniforms;
    f->declare_glsl_function = declareFunction;
    f->invoke_glsl_function = invokeFunction;
    f->initialize_glsl_uniforms = gil_filter_tonemap_rgbinitialize_glsl_uniforms;
    auto* s = newState<gil_tonemap_rgb_state>(f, "error allocating memory in gil_filter_tonemap_rgbcreate()");
    if (!s)
        return;
    s->scaleLocation = -1;
}

} // namespace gil
