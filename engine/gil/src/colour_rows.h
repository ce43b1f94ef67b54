#pragma once
// The row driver of the colour kernels (ccmatrix, brightness, vibrance,
// shadows): gathers up to four pixels into red, green and blue lanes, runs a
// core over them and stores the result; alpha is copied. The SSE2 and the
// scalar twin share every step, so they write identical bytes.
#include <atomic>
#include <type_traits>

#include "filter_sampling.h"
#include "simd.h"

namespace gil {

// Tests switch to the scalar twins to compare them with the SSE2 kernels.
extern std::atomic<bool> g_scalarColourKernels;

enum class ColourScale {
    Raw,  // samples as they are (ccmatrix)
    Unit, // samples divided by full scale, multiplied back after the core
};

template <class V, class T, class Core>
void colourRowsWith(const KernelBand& b, ColourScale scale, bool roundResult, Core core)
{
    constexpr int kLanes = V::kLanes;
    const float toUnit = sizeof(T) == 1 ? 0.003921569f : sizeof(T) == 2 ? 0.000015259022f : 1.0f;
    const float fromUnit = fullScale<T>();
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; c += kLanes) {
            const int n = b.colEnd - c < kLanes ? b.colEnd - c : kLanes;
            float ch[3][4] = {};
            for (int i = 0; i < n; ++i) {
                const uint8_t* p = pixelAt(b.in, r, c + i);
                for (int k = 0; k < 3; ++k) {
                    float v = loadSample<T>(p + k * sizeof(T));
                    ch[k][i] = scale == ColourScale::Unit ? v * toUnit : v;
                }
            }
            V red = simd::loadLanes(V{}, ch[0]), green = simd::loadLanes(V{}, ch[1]),
              blue = simd::loadLanes(V{}, ch[2]);
            core(red, green, blue);
            simd::storeLanes(ch[0], red);
            simd::storeLanes(ch[1], green);
            simd::storeLanes(ch[2], blue);
            for (int i = 0; i < n; ++i) {
                const uint8_t* src = pixelAt(b.in, r, c + i);
                uint8_t* dst = pixelAt(b.out, r, c + i);
                T out[4];
                for (int k = 0; k < 3; ++k) {
                    float v = scale == ColourScale::Unit ? ch[k][i] * fromUnit : ch[k][i];
                    out[k] = roundResult ? roundSample<T>(v) : truncSample<T>(v);
                }
                std::memcpy(&out[3], src + 3 * sizeof(T), sizeof(T));
                std::memcpy(dst, out, sizeof(out));
            }
        }
    }
}

// Picks the SSE2 twin where there is one, else the scalar twin. `core` is a
// generic lambda taking (V& r, V& g, V& b).
template <class Core>
void colourRows(const KernelBand& b, ColourScale scale, bool roundResult, Core core)
{
    withSampleType(b.bytes, [&](auto zero) {
        using T = decltype(zero);
#if GIL_HAVE_SSE2
        if (!g_scalarColourKernels.load(std::memory_order_relaxed)) {
            colourRowsWith<simd::F4, T>(b, scale, roundResult, core);
            return;
        }
#endif
        colourRowsWith<simd::F1, T>(b, scale, roundResult, core);
    });
}

} // namespace gil
