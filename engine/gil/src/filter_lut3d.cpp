#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_table.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct Lut3dState {
    gil_lut3d* map;
    gil_lut3d* mapDst; // type 12: dissolved to
    uint32_t unit;     // map's unit; map_dst uses the next one
    float dissolve;
    int32_t scaleLocation;
    int32_t dissolveLocation;
};

bool dissolves(const gil_filter* f)
{
    return f->type == GIL_FILTER_LUT3D_DISSOLVE;
}

int lut3dConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<Lut3dState>(f);
    if (!s)
        return fail("NULL object in gil_filter_lut3d_configure()");
    if (!std::strcmp(key, "map"))
        s->map = static_cast<gil_lut3d*>(value);
    else if (!std::strcmp(key, "map_dst"))
        s->mapDst = static_cast<gil_lut3d*>(value);
    else if (!std::strcmp(key, "dissolve"))
        s->dissolve = *static_cast<float*>(value);
    return 0;
}

int lut3dUniforms(gil_filter* f, int index, char* buf)
{
    if (!stateOf<Lut3dState>(f))
        return fail("NULL object in gil_filter_lut3d_declare_glsl_uniforms()");
    if (!dissolves(f))
        return glslWrite(buf, "uniform sampler3D lut3d_tex_%d;\nuniform float tonemap_scale_%d;\n", index, index);
    return glslWrite(buf,
                     "uniform sampler3D lut3d_tex_%d;\nuniform sampler3D lut3d_dst_tex_%d;\n"
                     "uniform float lut3d_dissolve_%d;\nuniform float tonemap_scale_%d;\n",
                     index, index, index, index);
}

// The lattice is interpolated by hand from its texels, as the CPU does: a
// filtering 3D texture would hold 32-bit floats only with an extension, and
// 16-bit ones lose the entries' precision.
int lut3dFunction(gil_filter*, char* buf)
{
    return glslWrite(buf, "vec3 lut3dTexel(sampler3D s, ivec3 i)\n{\n    return texelFetch(s, i, 0).rgb;\n}\n"
                          "vec4 filter_lut3d(vec4 pixel, sampler3D s, float scale)\n{\n"
                          "    vec3 n = vec3(textureSize(s, 0));\n"
                          "    vec3 p = clamp(pixel.rgb * (n - 1.0), vec3(0.0), n - 1.0);\n"
                          "    ivec3 i0 = ivec3(p);\n"
                          "    ivec3 i1 = min(i0 + 1, ivec3(n) - 1);\n"
                          "    vec3 f = p - vec3(i0);\n"
                          "    vec3 c00 = mix(lut3dTexel(s, i0), lut3dTexel(s, ivec3(i1.x, i0.y, i0.z)), f.x);\n"
                          "    vec3 c10 = mix(lut3dTexel(s, ivec3(i0.x, i1.y, i0.z)), lut3dTexel(s, ivec3(i1.x, i1.y, i0.z)), f.x);\n"
                          "    vec3 c01 = mix(lut3dTexel(s, ivec3(i0.x, i0.y, i1.z)), lut3dTexel(s, ivec3(i1.x, i0.y, i1.z)), f.x);\n"
                          "    vec3 c11 = mix(lut3dTexel(s, ivec3(i0.x, i1.y, i1.z)), lut3dTexel(s, i1), f.x);\n"
                          "    pixel.rgb = mix(mix(c00, c10, f.y), mix(c01, c11, f.y), f.z) * scale;\n"
                          "    return pixel;\n}\n");
}

int lut3dInvoke(gil_filter* f, int index, char* buf)
{
    if (!stateOf<Lut3dState>(f))
        return fail("NULL object in gil_filter_lut3d_invoke_glsl_function()");
    if (!dissolves(f))
        return glslWrite(buf, "pixel = filter_lut3d(pixel, lut3d_tex_%d, tonemap_scale_%d);\n", index, index);
    return glslWrite(buf,
                     "pixel = mix(filter_lut3d(pixel, lut3d_tex_%d, tonemap_scale_%d), filter_lut3d(pixel, "
                     "lut3d_dst_tex_%d, tonemap_scale_%d), lut3d_dissolve_%d);\n",
                     index, index, index, index, index);
}

int lut3dInitUniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<Lut3dState>(f);
    if (!s)
        return fail("NULL object in gil_filter_lut3d_initialize_glsl_uniforms()");
    s->unit = uint32_t(nextUnit ? (*nextUnit)++ : 4);
    glslSampler(program, "lut3d_tex_%d", index, int(s->unit));
    s->scaleLocation = glslLocation(program, "tonemap_scale_%d", index);
    if (dissolves(f)) {
        int dst = nextUnit ? (*nextUnit)++ : int(s->unit) + 1;
        glslSampler(program, "lut3d_dst_tex_%d", index, dst);
        s->dissolveLocation = glslLocation(program, "lut3d_dissolve_%d", index);
    }
    return 0;
}

bool knownLattice(const gil_lut3d* l)
{
    return l && l->data && l->width > 0 && l->height > 0 && l->depth > 0 &&
           (l->format == GIL_TABLE_8 || l->format == GIL_TABLE_10 || l->format == GIL_TABLE_16 ||
            l->format == GIL_TABLE_FLOAT);
}

// The lattices a run reads; a dissolving filter needs both, of one format.
int lattices(const gil_filter* f, const char* message, const gil_lut3d** map, const gil_lut3d** dst)
{
    auto* s = stateOf<Lut3dState>(f);
    if (!s || !s->map || (dissolves(f) && !s->mapDst))
        return fail(message);
    if (!knownLattice(s->map) || (dissolves(f) && (!knownLattice(s->mapDst) || s->mapDst->format != s->map->format)))
        return fail("invalid format for opengl texture in gil_filter_lut3d_run_cpu()");
    *map = s->map;
    *dst = dissolves(f) ? s->mapDst : nullptr;
    return 0;
}

int lut3dRunOpengl(gil_filter* f)
{
    const gil_lut3d* map = nullptr;
    const gil_lut3d* dst = nullptr;
    if (lattices(f, "NULL object in gil_filter_lut3d_run_opengl()", &map, &dst))
        return 1;
    auto* s = stateOf<Lut3dState>(f);
    if (bindFilterTexture(const_cast<gil_lut3d*>(map), s->unit, GL_TEXTURE_3D))
        return 1;
    glUniform1f(s->scaleLocation, map->format == GIL_TABLE_10 ? 65535.0f / 1023.0f : 1.0f);
    if (dst) {
        if (bindFilterTexture(const_cast<gil_lut3d*>(dst), s->unit + 1, GL_TEXTURE_3D))
            return 1;
        glUniform1f(s->dissolveLocation, s->dissolve);
    }
    return 0;
}

float latticeEntry(const gil_lut3d* l, int64_t index)
{
    switch (l->format) {
    case GIL_TABLE_8: return static_cast<const uint8_t*>(l->data)[index];
    case GIL_TABLE_10:
    case GIL_TABLE_16: return static_cast<const uint16_t*>(l->data)[index];
    default: return static_cast<const float*>(l->data)[index];
    }
}

// Trilinear lookup with the lattice's first and last points at coordinates 0
// and 1 (position coordinate x (n - 1) on each axis), as look files and
// .cube files mean them. Result in the entries' scale.
void latticeLookup(const gil_lut3d* l, const float rgb[3], float out[3])
{
    const int sizes[3] = {l->width, l->height, l->depth}; // red, green, blue
    int lo[3], hi[3];
    float frac[3];
    for (int a = 0; a < 3; ++a) {
        const float n = float(sizes[a]);
        float p = rgb[a] * (n - 1.0f);
        p = p > 0.0f ? (p < n - 1.0f ? p : n - 1.0f) : 0.0f; // NaN goes to 0
        lo[a] = int(p);
        hi[a] = lo[a] + 1 < sizes[a] ? lo[a] + 1 : sizes[a] - 1;
        frac[a] = p - float(lo[a]);
    }
    out[0] = out[1] = out[2] = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const int ir = corner & 1 ? hi[0] : lo[0], ig = corner & 2 ? hi[1] : lo[1], ib = corner & 4 ? hi[2] : lo[2];
        const float w = (corner & 1 ? frac[0] : 1.0f - frac[0]) * (corner & 2 ? frac[1] : 1.0f - frac[1]) *
                        (corner & 4 ? frac[2] : 1.0f - frac[2]);
        if (w == 0.0f)
            continue;
        const int64_t index = (int64_t(ir) + int64_t(l->width) * (int64_t(ig) + int64_t(l->height) * ib)) * 3;
        for (int ch = 0; ch < 3; ++ch)
            out[ch] += w * latticeEntry(l, index + ch);
    }
}

template <class T>
T latticeToSample(float w, uint32_t format)
{
    if constexpr (sizeof(T) == 4) {
        switch (format) {
        case GIL_TABLE_8: return w * 0.003921569f;
        case GIL_TABLE_10: return w / 1023.0f;
        case GIL_TABLE_16: return w * 0.000015259022f;
        default: return w;
        }
    } else if (format == GIL_TABLE_FLOAT) {
        return truncSample<T>(w * fullScale<T>());
    } else {
        const uint32_t e = w > 0.0f ? uint32_t(w + 0.5f) : 0u; // rounded, as a texture read is
        uint32_t v;
        if (format == GIL_TABLE_8)
            v = sizeof(T) == 1 ? e : e * 257u;
        else if (format == GIL_TABLE_16)
            v = sizeof(T) == 1 ? e >> 8 : e;
        else
            v = sizeof(T) == 1 ? e >> 2 : (e << 6) | (e >> 4);
        return T(v > uint32_t(fullScale<T>()) ? uint32_t(fullScale<T>()) : v);
    }
}

template <class T>
void lut3dRows(const Lut3dState* s, const gil_lut3d* map, const gil_lut3d* dst, const KernelBand& b)
{
    const float full = fullScale<T>();
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(b.in, r, c), sizeof(px));
            const float rgb[3] = {float(px[0]) / full, float(px[1]) / full, float(px[2]) / full};
            float w[3];
            latticeLookup(map, rgb, w);
            if (dst) {
                float w2[3];
                latticeLookup(dst, rgb, w2);
                for (int ch = 0; ch < 3; ++ch)
                    w[ch] = w[ch] * (1.0f - s->dissolve) + w2[ch] * s->dissolve;
            }
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = latticeToSample<T>(w[ch], map->format);
            std::memcpy(pixelAt(b.out, r, c), px, sizeof(px));
        }
    }
}

int lut3dRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!stateOf<Lut3dState>(f))
        return fail("NULL object in gil_filter_lut3d_run_cpu()");
    const gil_lut3d* map = nullptr;
    const gil_lut3d* dst = nullptr;
    if (lattices(f, "NULL object in gil_filter_lut3d_run_cpu()", &map, &dst))
        return 1;
    static const KernelTexts kByFormat[4] = {
        {"NULL image in gil_filter_lut3d_8_run_cpu()",
         "output image size smaller than input image size in gil_filter_lut3d_8_run_cpu()",
         "ERROR pixel stride not supported in gil_filter_lut3d_8_run_cpu()",
         "# channel not supported in gil_filter_lut3d_8_run_cpu()"},
        {"NULL image in gil_filter_lut3d_10_run_cpu()",
         "output image size smaller than input image size in gil_filter_lut3d_10_run_cpu()",
         "ERROR pixel stride not supported in gil_filter_lut3d_10_run_cpu()",
         "# channel not supported in gil_filter_lut3d_10_run_cpu()"},
        {"NULL image in gil_filter_lut3d_16_run_cpu()",
         "output image size smaller than input image size in gil_filter_lut3d_16_run_cpu()",
         "ERROR pixel stride not supported in gil_filter_lut3d_16_run_cpu()",
         "# channel not supported in gil_filter_lut3d_16_run_cpu()"},
        {"NULL image in gil_filter_lut3d_32f_run_cpu()",
         "output image size smaller than input image size in gil_filter_lut3d_32f_run_cpu()",
         "ERROR pixel stride not supported in gil_filter_lut3d_32f_run_cpu()",
         "# channel not supported in gil_filter_lut3d_32f_run_cpu()"},
    };
    const int which = map->format == GIL_TABLE_8 ? 0 : map->format == GIL_TABLE_10 ? 1 : map->format == GIL_TABLE_16 ? 2 : 3;
    KernelBand b;
    if (kernelBegin(f, kByFormat[which], rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<Lut3dState>(f);
    withSampleType(b.bytes, [&](auto zero) { lut3dRows<decltype(zero)>(s, map, dst, b); });
    return 0;
}

int lut3dRun(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_lut3d_run()");
    if (f->runmode == GIL_RUNMODE_GPU)
        return lut3dRunOpengl(f);
    if (f->runmode == GIL_RUNMODE_CPU)
        return lut3dRunCpu(f, rb, re, cb, ce);
    return 0;
}

} // namespace

void constructLut3d(gil_filter* f)
{
    auto* s = newState<Lut3dState>(f, "error allocating memory in gil_filter_lut3d_create()");
    if (!s)
        return;
    s->scaleLocation = -1;
    s->dissolveLocation = -1;
    f->configure = lut3dConfigure;
    f->run_ex = lut3dRun;
    f->declare_glsl_uniforms = lut3dUniforms;
    f->declare_glsl_function = lut3dFunction;
    f->invoke_glsl_function = lut3dInvoke;
    f->initialize_glsl_uniforms = lut3dInitUniforms;
}

} // namespace gil
