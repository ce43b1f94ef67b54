#include <GLES3/gl3.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_table.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_lut3d_state {
    gil_lut3d* map;
    gil_lut3d* map_dst; // type 12: dissolved to
    uint32_t unit;     // map's unit; map_dst uses the next one
    float dissolve;
    int32_t scaleLocation;
    int32_t dissolveLocation;
    // Set: the CPU kernel reads and writes r, g, b, a at these sample
    // positions of the pixel (a reordering folded into it), else 0 1 2 3.
    int32_t reordered;
    int32_t positions[4];
};

bool dissolves(const gil_filter* f)
{
    return f->type == GIL_FILTER_LUT3D_DISSOLVE;
}

int gil_filter_lut3d_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_lut3d_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_lut3d_configure()");
    if (!std::strcmp(key, "map"))
        s->map = static_cast<gil_lut3d*>(value);
    else if (!std::strcmp(key, "map_dst"))
        s->map_dst = static_cast<gil_lut3d*>(value);
    else if (!std::strcmp(key, "dissolve"))
        s->dissolve = *static_cast<float*>(value);
    else if (!std::strcmp(key, "channel_positions")) {
        s->reordered = value != nullptr;
        if (value)
            std::memcpy(s->positions, value, sizeof(s->positions));
    }
    return 0;
}

int gil_filter_lut3d_declare_glsl_uniforms(gil_filter* f, int index, char* buf)
{
    if (!stateOf<gil_lut3d_state>(f))
        return fail("NULL object in gil_filter_lut3d_declare_glsl_uniforms()");
    if (!dissolves(f))
        return glslWrite(buf, "uniform sampler3D lut3d_tex_%d;uniform float tonemap_scale_%d;", index, index);
    return glslWrite(buf,
                     "uniform sampler3D lut3d_tex_%d;uniform sampler3D lut3d_dst_tex_%d;"
                     "uniform float lut3d_dissolve_%d;uniform float tonemap_scale_%d;",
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

int gil_filter_lut3d_invoke_glsl_function(gil_filter* f, int index, char* buf)
{
    if (!stateOf<gil_lut3d_state>(f))
        return fail("NULL object in gil_filter_lut3d_invoke_glsl_function()");
    if (!dissolves(f))
        return glslWrite(buf, "pixel = filter_lut3d(pixel, lut3d_tex_%d, tonemap_scale_%d);\n", index, index);
    return glslWrite(buf,
                     "pixel = mix(filter_lut3d(pixel, lut3d_tex_%d, tonemap_scale_%d), filter_lut3d(pixel, "
                     "lut3d_dst_tex_%d, tonemap_scale_%d), lut3d_dissolve_%d);\n",
                     index, index, index, index, index);
}

int gil_filter_lut3d_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_lut3d_state>(f);
    // A null counter has no unit to give and would be written through.
    if (!s || !nextUnit)
        return fail("NULL object in gil_filter_lut3d_initialize_glsl_uniforms()");
    s->unit = uint32_t((*nextUnit)++);
    glslSampler(program, "lut3d_tex_%d", index, int(s->unit));
    s->scaleLocation = glslLocation(program, "tonemap_scale_%d", index);
    if (dissolves(f)) {
        int dst = (*nextUnit)++;
        glslSampler(program, "lut3d_dst_tex_%d", index, dst);
        s->dissolveLocation = glslLocation(program, "lut3d_dissolve_%d", index);
    }
    return 0;
}

// A lattice with entries to read: without data or points the kernels (and
// the texture upload) would read through a missing lattice.
bool filledLattice(const gil_lut3d* l)
{
    return l && l->data && l->width > 0 && l->height > 0 && l->depth > 0;
}

bool knownFormat(const gil_lut3d* l)
{
    return l->format == GIL_TABLE_8 || l->format == GIL_TABLE_10 || l->format == GIL_TABLE_16 ||
           l->format == GIL_TABLE_FLOAT;
}

// The lattices a run reads; a dissolving filter needs both, of one known
// format: the entries are read by it, and one scale serves both lattices on
// the GPU, so a second format would be mixed at the first one's scale.
int lattices(const gil_filter* f, const char* nullMessage, const char* formatMessage, const gil_lut3d** map,
             const gil_lut3d** dst)
{
    auto* s = stateOf<gil_lut3d_state>(f);
    if (!s || !filledLattice(s->map) || (dissolves(f) && !filledLattice(s->map_dst)))
        return fail(nullMessage);
    if (!knownFormat(s->map) || (dissolves(f) && s->map_dst->format != s->map->format))
        return fail(formatMessage);
    *map = s->map;
    *dst = dissolves(f) ? s->map_dst : nullptr;
    return 0;
}

int gil_filter_lut3d_run_opengl(gil_filter* f)
{
    const gil_lut3d* map = nullptr;
    const gil_lut3d* dst = nullptr;
    if (lattices(f, "NULL object in gil_filter_lut3d_run_opengl()",
                 "invalid format for opengl texture in gil_filter_lut3d_run_opengl()", &map, &dst))
        return 1;
    auto* s = stateOf<gil_lut3d_state>(f);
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

// Trilinear lookup with the lattice's first and last points at coordinates 0
// and 1 (position coordinate x (n - 1) on each axis), as look files and
// .cube files mean them. Result in the entries' scale, in the low three
// lanes. Typed by the entries (no format switch per read), without a branch
// per corner, and one corner at a time as a whole r, g, b vector: the same
// products summed in the same order as one channel at a time (a corner of
// weight 0 adds an exact 0), so the bytes do not change.
template <class E>
struct Lattice {
    const E* entries;
    int sizes[3];       // red, green, blue
    int64_t strides[3]; // entries between neighbours along each axis
    int64_t last;       // index of the last entry, whose vector load would pass the end
};

// One axis of a lookup: the offsets of the two neighbours, the fraction
// towards the upper one and its complement.
struct AxisPoint {
    int64_t lo, hi;
    float frac, rest;
};

inline AxisPoint axisPoint(float value, int size, int64_t stride)
{
    const float n = float(size);
    float p = value * (n - 1.0f);
    p = p > 0.0f ? (p < n - 1.0f ? p : n - 1.0f) : 0.0f; // NaN goes to 0
    const int lo = int(p);
    const int hi = lo + 1 < size ? lo + 1 : size - 1;
    const float frac = p - float(lo);
    return {lo * stride, hi * stride, frac, 1.0f - frac};
}

template <class E>
inline __m128 entryVector(const Lattice<E>& l, int64_t index)
{
    const E* e = l.entries + index;
    if (index == l.last)
        return _mm_setr_ps(float(e[0]), float(e[1]), float(e[2]), 0.0f);
    return loadSampleVector<E>(e);
}

// Adds the corner of weight lane k of weights.
template <class E, int kLane>
inline __m128 corner(const Lattice<E>& l, int64_t index, __m128 weights, __m128 sum)
{
    const __m128 wv = _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
    const __m128 part = _mm_and_ps(_mm_cmpneq_ps(wv, _mm_setzero_ps()), _mm_mul_ps(wv, entryVector(l, index)));
    return _mm_add_ps(sum, part);
}

template <class E>
inline __m128 latticeLookup(const Lattice<E>& l, const AxisPoint& r, const AxisPoint& g, const AxisPoint& b)
{
    // The eight weights (r x g) x b, corners in the order red, green, blue bit.
    const __m128 rg = _mm_mul_ps(_mm_setr_ps(r.rest, r.frac, r.rest, r.frac), _mm_setr_ps(g.rest, g.rest, g.frac, g.frac));
    const __m128 near = _mm_mul_ps(rg, _mm_set1_ps(b.rest)), far = _mm_mul_ps(rg, _mm_set1_ps(b.frac));
    __m128 out = _mm_setzero_ps();
    out = corner<E, 0>(l, r.lo + g.lo + b.lo, near, out);
    out = corner<E, 1>(l, r.hi + g.lo + b.lo, near, out);
    out = corner<E, 2>(l, r.lo + g.hi + b.lo, near, out);
    out = corner<E, 3>(l, r.hi + g.hi + b.lo, near, out);
    out = corner<E, 0>(l, r.lo + g.lo + b.hi, far, out);
    out = corner<E, 1>(l, r.hi + g.lo + b.hi, far, out);
    out = corner<E, 2>(l, r.lo + g.hi + b.hi, far, out);
    out = corner<E, 3>(l, r.hi + g.hi + b.hi, far, out);
    return out;
}

template <class E>
Lattice<E> latticeOf(const gil_lut3d* l)
{
    return {static_cast<const E*>(l->data),
            {l->width, l->height, l->depth},
            {3, 3 * int64_t(l->width), 3 * int64_t(l->width) * l->height},
            (int64_t(l->width) * l->height * l->depth - 1) * 3};
}

// The axis points of a lattice for every sample value (8-bit samples: one
// table each band instead of a division and the position per channel).
template <class T, class E>
struct AxisPoints {
    explicit AxisPoints(const Lattice<E>& l)
    {
        if constexpr (sizeof(T) == 1)
            for (int a = 0; a < 3; ++a)
                for (int v = 0; v < 256; ++v)
                    table[a][v] = axisPoint(float(v) / fullScale<T>(), l.sizes[a], l.strides[a]);
    }
    AxisPoint at(const Lattice<E>& l, int axis, T sample) const
    {
        if constexpr (sizeof(T) == 1)
            return table[axis][sample];
        else
            return axisPoint(float(sample) / fullScale<T>(), l.sizes[axis], l.strides[axis]);
    }
    AxisPoint table[3][sizeof(T) == 1 ? 256 : 1];
};

template <class T, uint32_t kFormat>
T latticeToSample(float w)
{
    if constexpr (sizeof(T) == 4) {
        if constexpr (kFormat == GIL_TABLE_8)
            return w * 0.003921569f;
        else if constexpr (kFormat == GIL_TABLE_10)
            return w / 1023.0f;
        else if constexpr (kFormat == GIL_TABLE_16)
            return w * 0.000015259022f;
        else
            return w;
    } else if constexpr (kFormat == GIL_TABLE_FLOAT) {
        return truncSample<T>(w * fullScale<T>());
    } else {
        const uint32_t e = w > 0.0f ? uint32_t(w + 0.5f) : 0u; // rounded, as a texture read is
        uint32_t v;
        if constexpr (kFormat == GIL_TABLE_8)
            v = sizeof(T) == 1 ? e : e * 257u;
        else if constexpr (kFormat == GIL_TABLE_16)
            v = sizeof(T) == 1 ? e >> 8 : e;
        else
            v = sizeof(T) == 1 ? e >> 2 : (e << 6) | (e >> 4);
        return T(v > uint32_t(fullScale<T>()) ? uint32_t(fullScale<T>()) : v);
    }
}

template <class T, class E, uint32_t kFormat>
void lut3dRows(const gil_lut3d_state* s, const gil_lut3d* map, const gil_lut3d* dst, const KernelBand& b)
{
    const Lattice<E> from = latticeOf<E>(map);
    const Lattice<E> to = dst ? latticeOf<E>(dst) : from;
    const auto points = std::make_unique<AxisPoints<T, E>>(from);
    const auto pointsTo = dst ? std::make_unique<AxisPoints<T, E>>(to) : nullptr;
    const int pr = s->reordered ? s->positions[0] : 0, pg = s->reordered ? s->positions[1] : 1,
              pb = s->reordered ? s->positions[2] : 2;
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(b.in, r, c), sizeof(px));
            float w[4];
            _mm_storeu_ps(w, latticeLookup(from, points->at(from, 0, px[pr]), points->at(from, 1, px[pg]),
                                           points->at(from, 2, px[pb])));
            if (dst) {
                float w2[4];
                _mm_storeu_ps(w2, latticeLookup(to, pointsTo->at(to, 0, px[pr]), pointsTo->at(to, 1, px[pg]),
                                                pointsTo->at(to, 2, px[pb])));
                for (int ch = 0; ch < 3; ++ch)
                    w[ch] = w[ch] * (1.0f - s->dissolve) + w2[ch] * s->dissolve;
            }
            px[pr] = latticeToSample<T, kFormat>(w[0]);
            px[pg] = latticeToSample<T, kFormat>(w[1]);
            px[pb] = latticeToSample<T, kFormat>(w[2]);
            std::memcpy(pixelAt(b.out, r, c), px, sizeof(px));
        }
    }
}

// The kernel of one entry format over the band.
template <uint32_t kFormat>
int lut3dKernel(gil_filter* f, const KernelTexts& texts, const gil_lut3d* map, const gil_lut3d* dst, int rb, int re,
                int cb, int ce)
{
    KernelBand b;
    if (kernelBegin(f, texts, rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<gil_lut3d_state>(f);
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
        if constexpr (kFormat == GIL_TABLE_8)
            lut3dRows<T, uint8_t, GIL_TABLE_8>(s, map, dst, b);
        else if constexpr (kFormat == GIL_TABLE_10)
            lut3dRows<T, uint16_t, GIL_TABLE_10>(s, map, dst, b);
        else if constexpr (kFormat == GIL_TABLE_16)
            lut3dRows<T, uint16_t, GIL_TABLE_16>(s, map, dst, b);
        else
            lut3dRows<T, float, GIL_TABLE_FLOAT>(s, map, dst, b);
    });
    return 0;
}

int gil_filter_lut3d_8_run_cpu(gil_filter* f, const gil_lut3d* map, const gil_lut3d* dst, int rb, int re, int cb,
                               int ce)
{
    static const KernelTexts kTexts = {"NULL image in gil_filter_lut3d_8_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_lut3d_8_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_lut3d_8_run_cpu()",
                                       "# channel not supported in gil_filter_lut3d_8_run_cpu()"};
    return lut3dKernel<GIL_TABLE_8>(f, kTexts, map, dst, rb, re, cb, ce);
}

int gil_filter_lut3d_10_run_cpu(gil_filter* f, const gil_lut3d* map, const gil_lut3d* dst, int rb, int re, int cb,
                                int ce)
{
    static const KernelTexts kTexts = {"NULL image in gil_filter_lut3d_10_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_lut3d_10_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_lut3d_10_run_cpu()",
                                       "# channel not supported in gil_filter_lut3d_10_run_cpu()"};
    return lut3dKernel<GIL_TABLE_10>(f, kTexts, map, dst, rb, re, cb, ce);
}

int gil_filter_lut3d_16_run_cpu(gil_filter* f, const gil_lut3d* map, const gil_lut3d* dst, int rb, int re, int cb,
                                int ce)
{
    static const KernelTexts kTexts = {"NULL image in gil_filter_lut3d_16_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_lut3d_16_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_lut3d_16_run_cpu()",
                                       "# channel not supported in gil_filter_lut3d_16_run_cpu()"};
    return lut3dKernel<GIL_TABLE_16>(f, kTexts, map, dst, rb, re, cb, ce);
}

int gil_filter_lut3d_32f_run_cpu(gil_filter* f, const gil_lut3d* map, const gil_lut3d* dst, int rb, int re, int cb,
                                 int ce)
{
    static const KernelTexts kTexts = {"NULL image in gil_filter_lut3d_32f_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_lut3d_32f_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_lut3d_32f_run_cpu()",
                                       "# channel not supported in gil_filter_lut3d_32f_run_cpu()"};
    return lut3dKernel<GIL_TABLE_FLOAT>(f, kTexts, map, dst, rb, re, cb, ce);
}

int gil_filter_lut3d_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!stateOf<gil_lut3d_state>(f))
        return fail("NULL object in gil_filter_lut3d_run_cpu()");
    const gil_lut3d* map = nullptr;
    const gil_lut3d* dst = nullptr;
    if (lattices(f, "NULL object in gil_filter_lut3d_run_cpu()",
                 "invalid format for opengl texture in gil_filter_lut3d_run_cpu()", &map, &dst))
        return 1;
    switch (map->format) {
    case GIL_TABLE_8: return gil_filter_lut3d_8_run_cpu(f, map, dst, rb, re, cb, ce);
    case GIL_TABLE_10: return gil_filter_lut3d_10_run_cpu(f, map, dst, rb, re, cb, ce);
    case GIL_TABLE_16: return gil_filter_lut3d_16_run_cpu(f, map, dst, rb, re, cb, ce);
    default: return gil_filter_lut3d_32f_run_cpu(f, map, dst, rb, re, cb, ce);
    }
}

int gil_filter_lut3d_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    // A run that succeeds clears the last error, as a failing one sets it.
    if (runOnMode(f, "NULL object in gil_filter_lut3d_run()", nullptr, gil_filter_lut3d_run_opengl,
                  gil_filter_lut3d_run_cpu, rb, re, cb, ce))
        return 1;
    return ok();
}

} // namespace

bool takesChannelPositions(int type)
{
    return type == GIL_FILTER_LUT3D || type == GIL_FILTER_LUT3D_DISSOLVE;
}

void gil_filter_lut3d_create(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_lut3d_configure;
    f->run_ex = gil_filter_lut3d_run;
    f->declare_glsl_uniforms = gil_filter_lut3d_declare_glsl_uniforms;
    f->declare_glsl_function = lut3dFunction;
    f->invoke_glsl_function = gil_filter_lut3d_invoke_glsl_function;
    f->initialize_glsl_uniforms = gil_filter_lut3d_initialize_glsl_uniforms;
    auto* s = newState<gil_lut3d_state>(f, "error allocating memory in gil_filter_lut3d_create()");
    if (!s)
        return;
    s->scaleLocation = -1;
    s->dissolveLocation = -1;
}

} // namespace gil
