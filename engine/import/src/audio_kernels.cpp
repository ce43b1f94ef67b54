#include "audio_kernels.h"

#include <emmintrin.h>

namespace trAudioKernels {

namespace {

// Clamping in the float domain first keeps the conversion defined for any
// value, and keeps a sample past full scale (1.5) at full scale instead of
// its low 16 bits, a loud sample of the opposite sign; the SSE conversion
// rounds to nearest (even), as the scalar twin. Truncating f x 32767 + 0.5
// instead would raise every negative sample by one (-1 to 0, -32768 to
// -32767) and break 16 -> 32 -> 16 as the identity.
inline __m128 clampTo16(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
}

inline int16_t roundTo16(float f) {
    const __m128 v = clampTo16(_mm_set_ss(f * 32767.0f));
    return int16_t(_mm_cvtss_si32(v));
}

}  // namespace

void s16ToF32Scalar(const int16_t* in, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = float(in[i]) * kFrom16;
}

void s16ToF32Sse2(const int16_t* in, float* out, size_t n) {
    const __m128 scale = _mm_set1_ps(kFrom16);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(wide), scale));
    }
    s16ToF32Scalar(in + i, out + i, n - i);
}

void f32ToS16Scalar(const float* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = roundTo16(in[i]);
}

void f32ToS16Sse2(const float* in, int16_t* out, size_t n) {
    const __m128 scale = _mm_set1_ps(32767.0f);
    size_t i = 0;
    // Four at a time: in place, each step reads its 16 bytes before writing
    // 8 bytes that lie at or before them.
    for (; i + 4 <= n; i += 4) {
        const __m128 v = clampTo16(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
        const __m128i ints = _mm_cvtps_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ints, ints));
    }
    for (; i < n; ++i) out[i] = roundTo16(in[i]);
}

void transposeF32Scalar(const float* in, float* out, size_t rows, size_t cols) {
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) out[c * rows + r] = in[r * cols + c];
}

void transposeF32Sse2(const float* in, float* out, size_t rows, size_t cols) {
    const size_t rows4 = rows & ~size_t(3), cols4 = cols & ~size_t(3);
    for (size_t r = 0; r < rows4; r += 4) {
        for (size_t c = 0; c < cols4; c += 4) {
            __m128 a = _mm_loadu_ps(in + r * cols + c);
            __m128 b = _mm_loadu_ps(in + (r + 1) * cols + c);
            __m128 d = _mm_loadu_ps(in + (r + 2) * cols + c);
            __m128 e = _mm_loadu_ps(in + (r + 3) * cols + c);
            _MM_TRANSPOSE4_PS(a, b, d, e);
            _mm_storeu_ps(out + c * rows + r, a);
            _mm_storeu_ps(out + (c + 1) * rows + r, b);
            _mm_storeu_ps(out + (c + 2) * rows + r, d);
            _mm_storeu_ps(out + (c + 3) * rows + r, e);
        }
        for (size_t c = cols4; c < cols; ++c)
            for (size_t k = r; k < r + 4; ++k) out[c * rows + k] = in[k * cols + c];
    }
    for (size_t r = rows4; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) out[c * rows + r] = in[r * cols + c];
}

void addF32(float* to, const float* from, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(to + i, _mm_add_ps(_mm_loadu_ps(to + i), _mm_loadu_ps(from + i)));
    for (; i < n; ++i) to[i] += from[i];
}

void scaleF32(float* samples, float gain, size_t n) {
    const __m128 g = _mm_set1_ps(gain);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), g));
    for (; i < n; ++i) samples[i] *= gain;
}

void stereoEnergyS16Scalar(const int16_t* in, float* out, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        const float l = float(in[2 * f]), r = float(in[2 * f + 1]);
        out[f] = l * l + r * r;
    }
}

void stereoEnergyS16Sse2(const int16_t* in, float* out, size_t frames) {
    size_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * f));
        const __m128 low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16));
        const __m128 high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16));
        const __m128 a = _mm_mul_ps(low, low), b = _mm_mul_ps(high, high);
        _mm_storeu_ps(out + f, _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    stereoEnergyS16Scalar(in + 2 * f, out + f, frames - f);
}

}  // namespace trAudioKernels
