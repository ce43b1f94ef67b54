#pragma once
// The sample kernels of the audio chunks. Each SSE2 kernel has a scalar twin
// that gives the same bytes; the chunk uses the SSE2 ones. Buffers need no
// alignment.
#include <cstddef>
#include <cstdint>

namespace trAudioKernels {

// 1/32767 in single precision: full scale maps to exactly +-1.0.
constexpr float kFrom16 = 3.0518509e-5f;

void s16ToF32Scalar(const int16_t* in, float* out, size_t n);
void s16ToF32Sse2(const int16_t* in, float* out, size_t n);
// Rounded to nearest and saturated at the 16-bit range; may run in place.
void f32ToS16Scalar(const float* in, int16_t* out, size_t n);
void f32ToS16Sse2(const float* in, int16_t* out, size_t n);
// out[c * rows + r] = in[r * cols + c].
void transposeF32Scalar(const float* in, float* out, size_t rows, size_t cols);
void transposeF32Sse2(const float* in, float* out, size_t rows, size_t cols);
void addF32(float* to, const float* from, size_t n);
void scaleF32(float* samples, float gain, size_t n);
// Per frame of interleaved 16-bit stereo, L^2 + R^2 in single precision
// (the waveform's energies); frames counts frames, not samples.
void stereoEnergyS16Scalar(const int16_t* in, float* out, size_t frames);
void stereoEnergyS16Sse2(const int16_t* in, float* out, size_t frames);

}  // namespace trAudioKernels
