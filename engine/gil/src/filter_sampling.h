#pragma once
// Pixel access shared by the resampling and combining kernels: samples as
// floats in the image's own scale (0..255, 0..65535, or float), bilinear and
// Lanczos sampling with the texture unit's conventions (pixel centres at
// i + 0.5, the same edge modes), and stores that clamp integer samples.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "filter_internal.h"

namespace gil {

enum class Edge { Clamp, Repeat, Zero };

template <class T>
inline float loadSample(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return float(v);
}

template <class T>
inline void loadPixel(const gil_image* img, int x, int y, float out[4])
{
    const uint8_t* p = static_cast<const uint8_t*>(img->pixels) + int64_t(y) * img->rowstride +
                       int64_t(x) * img->pixelstride;
    for (int k = 0; k < 4; ++k)
        out[k] = loadSample<T>(p + k * sizeof(T));
}

// Four consecutive samples of one type as a four-lane float vector.
template <class T>
inline __m128 loadSampleVector(const void* p)
{
    if constexpr (sizeof(T) == 4) {
        return _mm_loadu_ps(static_cast<const float*>(p));
    } else if constexpr (sizeof(T) == 2) {
        const __m128i v = _mm_loadl_epi64(static_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
    } else {
        int32_t word;
        std::memcpy(&word, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
    }
}

// Integer samples are clamped to their range and truncated; floats kept.
template <class T>
inline T truncSample(float v)
{
    if constexpr (sizeof(T) == 4) {
        return v;
    } else {
        if (!(v > 0.0f))
            return 0;
        if (v >= fullScale<T>())
            return T(fullScale<T>());
        return T(v);
    }
}

// The same after rounding to the nearest integer.
template <class T>
inline T roundSample(float v)
{
    if constexpr (sizeof(T) == 4)
        return v;
    else
        return truncSample<T>(v + 0.5f);
}

template <class T>
inline void storeTrunc(uint8_t* p, const float v[4])
{
    T s[4] = {truncSample<T>(v[0]), truncSample<T>(v[1]), truncSample<T>(v[2]), truncSample<T>(v[3])};
    std::memcpy(p, s, sizeof(s));
}

template <class T>
inline void storeRound(uint8_t* p, const float v[4])
{
    T s[4] = {roundSample<T>(v[0]), roundSample<T>(v[1]), roundSample<T>(v[2]), roundSample<T>(v[3])};
    std::memcpy(p, s, sizeof(s));
}

// Texel index of a coordinate under an edge mode; -1 outside for Zero.
inline int edgeIndex(int i, int n, Edge edge)
{
    if (i >= 0 && i < n)
        return i;
    if (edge == Edge::Zero)
        return -1;
    if (edge == Edge::Repeat) {
        int m = i % n;
        return m < 0 ? m + n : m;
    }
    return i < 0 ? 0 : n - 1;
}

// Keeps wild coordinates (huge, infinite or NaN) from overflowing an int.
inline float tameCoordinate(float v)
{
    if (!(v > -1.0e7f))
        return -1.0e7f;
    return v < 1.0e7f ? v : 1.0e7f;
}

// Bilinear sample at (gx, gy) in texel units with centres at i + 0.5, as a
// linear texture filter reads it; in the image's own scale. Each tap's four
// channels are one four-lane vector with its weight broadcast; a footprint
// wholly inside the image is read without edge tests. The taps are summed
// in one order on either branch, so both give the same values.
template <class T>
inline void sampleBilinear(const gil_image* img, float gx, float gy, Edge edge, float out[4])
{
    float px = tameCoordinate(gx) - 0.5f, py = tameCoordinate(gy) - 0.5f;
    float fx0 = std::floor(px), fy0 = std::floor(py);
    int x0 = int(fx0), y0 = int(fy0);
    float fx = px - fx0, fy = py - fy0;
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const uint8_t* base = static_cast<const uint8_t*>(img->pixels);
    const int64_t stride = img->rowstride, step = img->pixelstride;
    __m128 sum = _mm_setzero_ps();
    if (x0 >= 0 && y0 >= 0 && x0 < img->width - 1 && y0 < img->height - 1) {
        const uint8_t* p = base + int64_t(y0) * stride + int64_t(x0) * step;
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[0]), loadSampleVector<T>(p)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[1]), loadSampleVector<T>(p + step)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[2]), loadSampleVector<T>(p + stride)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[3]), loadSampleVector<T>(p + stride + step)));
    } else {
        int xs[2] = {edgeIndex(x0, img->width, edge), edgeIndex(x0 + 1, img->width, edge)};
        int ys[2] = {edgeIndex(y0, img->height, edge), edgeIndex(y0 + 1, img->height, edge)};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                if (xs[i] < 0 || ys[j] < 0)
                    continue;
                const uint8_t* p = base + int64_t(ys[j]) * stride + int64_t(xs[i]) * step;
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[j * 2 + i]), loadSampleVector<T>(p)));
            }
    }
    _mm_storeu_ps(out, sum);
}

// The shared Lanczos tap set as the GLSL writers print it (six decimals).
struct LanczosTaps {
    float centre;
    float weight[16]; // [4 * iy + ix]
    float offset[4];  // -1.5, -0.5, 0.5, 1.5
};
const LanczosTaps& lanczosTaps();

// The centre sample weighted by the centre weight plus the 16 taps spaced
// (stepX, stepY) texels times their offsets, each tap a bilinear sample.
template <class T>
inline void sampleLanczos(const gil_image* img, float gx, float gy, float stepX, float stepY, Edge edge,
                          float out[4])
{
    const LanczosTaps& taps = lanczosTaps();
    float s[4];
    sampleBilinear<T>(img, gx, gy, edge, s);
    for (int k = 0; k < 4; ++k)
        out[k] = taps.centre * s[k];
    for (int iy = 0; iy < 4; ++iy)
        for (int ix = 0; ix < 4; ++ix) {
            sampleBilinear<T>(img, gx + taps.offset[ix] * stepX, gy + taps.offset[iy] * stepY, edge, s);
            float w = taps.weight[4 * iy + ix];
            for (int k = 0; k < 4; ++k)
                out[k] += w * s[k];
        }
}

// GLSL text of the same weighted sum: `sample` names a function or sampler
// call taking a vec2 (for example "texture(image, "), `at` the centre
// position, `step` the tap spacing expression (vec2).
int lanczosGlsl(char* buf, const char* header, const char* sample, const char* at, const char* step,
                const char* footer);
// GLSL of a function `name`(vec2 at) that samples the pass input bilinearly
// from its texels, edges clamped: exactly what sampleBilinear computes.
int exactBilinearGlsl(char* buf, const char* name);

} // namespace gil
