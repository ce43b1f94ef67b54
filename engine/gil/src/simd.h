#pragma once
// Four-lane float arithmetic written once for two lane types: F4 over SSE2
// registers and F1, its scalar twin for CPUs without SSE2. Kernels are
// templates over the lane type, so both twins run the same operations in the
// same order and give identical bytes (no FMA contraction on either path).
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define GIL_HAVE_SSE2 1
#else
#define GIL_HAVE_SSE2 0
#endif

namespace gil {
namespace simd {

struct F1 {
    float v;
    static constexpr int kLanes = 1;
};
struct M1 {
    bool v;
};

inline F1 splat(F1, float v) { return {v}; }
inline F1 operator+(F1 a, F1 b) { return {a.v + b.v}; }
inline F1 operator-(F1 a, F1 b) { return {a.v - b.v}; }
inline F1 operator*(F1 a, F1 b) { return {a.v * b.v}; }
inline F1 operator/(F1 a, F1 b) { return {a.v / b.v}; }
// maxps / minps semantics: the second operand when either is NaN.
inline F1 vmax(F1 a, F1 b) { return {a.v > b.v ? a.v : b.v}; }
inline F1 vmin(F1 a, F1 b) { return {a.v < b.v ? a.v : b.v}; }
inline F1 vsqrt(F1 a) { return {std::sqrt(a.v)}; }
inline M1 operator<(F1 a, F1 b) { return {a.v < b.v}; }
inline M1 operator<=(F1 a, F1 b) { return {a.v <= b.v}; }
inline M1 operator>(F1 a, F1 b) { return {a.v > b.v}; }
inline M1 operator==(F1 a, F1 b) { return {a.v == b.v}; }
inline M1 operator|(M1 a, M1 b) { return {a.v || b.v}; }
inline M1 operator&(M1 a, M1 b) { return {a.v && b.v}; }
inline F1 select(M1 m, F1 a, F1 b) { return m.v ? a : b; }
inline F1 vabs(F1 a)
{
    uint32_t u;
    std::memcpy(&u, &a.v, 4);
    u &= 0x7fffffffu;
    std::memcpy(&a.v, &u, 4);
    return a;
}
// Truncation toward zero; outside the int range (and NaN) INT32_MIN, as cvttps2dq.
inline F1 vtrunc(F1 a)
{
    int32_t i = (a.v > -2147483648.0f && a.v < 2147483648.0f) ? int32_t(a.v) : INT32_MIN;
    return {float(i)};
}
inline F1 vfloor(F1 a)
{
    F1 t = vtrunc(a);
    return select(t > a, t - F1{1.0f}, t);
}
// x = m * 2^e with m in [1, 2): e as float and m.
inline void vfrexp(F1 a, F1* m, F1* e)
{
    uint32_t u;
    std::memcpy(&u, &a.v, 4);
    e->v = float(int32_t((u >> 23) & 0xff) - 127);
    u = (u & 0x007fffffu) | 0x3f800000u;
    std::memcpy(&m->v, &u, 4);
}
// 2^n for integral n in -126..127.
inline F1 vpow2i(F1 n)
{
    uint32_t u = uint32_t(int32_t(n.v) + 127) << 23;
    F1 r;
    std::memcpy(&r.v, &u, 4);
    return r;
}

#if GIL_HAVE_SSE2
struct F4 {
    __m128 v;
    static constexpr int kLanes = 4;
};
struct M4 {
    __m128 v;
};

inline F4 splat(F4, float v) { return {_mm_set1_ps(v)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 vmax(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline F4 vmin(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 vsqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
inline M4 operator<(F4 a, F4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline M4 operator<=(F4 a, F4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline M4 operator>(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline M4 operator==(F4 a, F4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline M4 operator|(M4 a, M4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline M4 operator&(M4 a, M4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline F4 select(M4 m, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
inline F4 vabs(F4 a) { return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))}; }
inline F4 vtrunc(F4 a) { return {_mm_cvtepi32_ps(_mm_cvttps_epi32(a.v))}; }
inline F4 vfloor(F4 a)
{
    F4 t = vtrunc(a);
    return select(t > a, t - F4{_mm_set1_ps(1.0f)}, t);
}
inline void vfrexp(F4 a, F4* m, F4* e)
{
    __m128i u = _mm_castps_si128(a.v);
    __m128i ex = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(u, 23), _mm_set1_epi32(0xff)), _mm_set1_epi32(127));
    e->v = _mm_cvtepi32_ps(ex);
    u = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000));
    m->v = _mm_castsi128_ps(u);
}
inline F4 vpow2i(F4 n)
{
    __m128i i = _mm_add_epi32(_mm_cvttps_epi32(n.v), _mm_set1_epi32(127));
    return {_mm_castsi128_ps(_mm_slli_epi32(i, 23))};
}
#endif

// log2 of positive finite x: exponent plus a polynomial in the mantissa
// (relative error near 1e-7). Zero, negative and non-finite x are the
// caller's to avoid.
template <class V>
inline V vlog2(V x)
{
    V m, e;
    vfrexp(x, &m, &e);
    // Centre the mantissa on 1: m in [sqrt(1/2), sqrt(2)).
    const V one = splat(V{}, 1.0f);
    auto big = m > splat(V{}, 1.41421356f);
    m = select(big, m * splat(V{}, 0.5f), m);
    e = select(big, e + one, e);
    V t = (m - one) / (m + one); // log(m) = 2 atanh(t)
    V t2 = t * t;
    V p = splat(V{}, 0.1111111111f);
    p = p * t2 + splat(V{}, 0.1428571429f);
    p = p * t2 + splat(V{}, 0.2f);
    p = p * t2 + splat(V{}, 0.3333333333f);
    p = p * t2 + one;
    return e + t * p * splat(V{}, 2.8853900818f); // 2 / ln 2
}

// 2^y for y in about -126..127 (smaller y give 0).
template <class V>
inline V vexp2(V y)
{
    y = vmin(y, splat(V{}, 127.0f));
    auto tiny = y < splat(V{}, -126.0f);
    y = vmax(y, splat(V{}, -126.0f));
    V n = vfloor(y + splat(V{}, 0.5f));
    V f = y - n; // -0.5 .. 0.5
    // Taylor series of e^(f ln 2); the first term left out is below 2e-7.
    V p = splat(V{}, 1.5252734e-5f);
    p = p * f + splat(V{}, 1.5403530e-4f);
    p = p * f + splat(V{}, 1.3333558e-3f);
    p = p * f + splat(V{}, 9.6181291e-3f);
    p = p * f + splat(V{}, 5.5504109e-2f);
    p = p * f + splat(V{}, 2.4022651e-1f);
    p = p * f + splat(V{}, 6.9314718e-1f);
    p = p * f + splat(V{}, 1.0f);
    return select(tiny, splat(V{}, 0.0f), p * vpow2i(n));
}

// x^y for x >= 0 (0 gives 0 for positive y).
template <class V>
inline V vpow(V x, V y)
{
    auto zero = x <= splat(V{}, 0.0f);
    V safe = select(zero, splat(V{}, 1.0f), x);
    return select(zero, splat(V{}, 0.0f), vexp2(vlog2(safe) * y));
}

inline F1 loadLanes(F1, const float* p) { return {p[0]}; }
inline void storeLanes(float* p, F1 v) { p[0] = v.v; }
#if GIL_HAVE_SSE2
inline F4 loadLanes(F4, const float* p) { return {_mm_loadu_ps(p)}; }
inline void storeLanes(float* p, F4 v) { _mm_storeu_ps(p, v.v); }
#endif

} // namespace simd
} // namespace gil
