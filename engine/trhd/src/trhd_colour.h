#pragma once
// Colour conversion between 8-bit BGRa input, the coded planes and the
// decoder's output formats.
#include <cstdint>
#include <vector>

#include "trhd_internal.h"

namespace trhd {

// The input rows into the planes (already sized), edge pixels repeated into
// the padding. Format 0: 10-bit BT.709 video range, chroma pairs averaged;
// formats 1 and 2: the reversible colour transform (and alpha).
void bgraToPlanes(int32_t format, const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                  Plane* planes);
// Row y of the decoded planes as 16-bit R, G, B, A (chroma: a buffer the
// caller keeps between rows).
void planesToRgba16(int32_t format, const Plane* planes, int32_t y, int32_t width, int32_t chromaWidth,
                    std::vector<int32_t>& chroma, uint16_t* out);
// The same straight to 8-bit B, G, R, A ("BGRA" and "BGRa").
void planesToBgra8(int32_t format, const Plane* planes, int32_t y, int32_t width, int32_t chromaWidth,
                   std::vector<int32_t>& chroma, uint8_t* out);
// 0 for a format the decoder does not write.
int32_t outputBytesPerPixel(uint32_t pixelFormat);
void packRow(uint32_t pixelFormat, const uint16_t* rgba, int32_t width, uint8_t* out);
// Format 0 planes straight to YUY2 (no round trip through RGB).
void yuvPlanesToYuy2(const Plane* planes, int32_t y, int32_t width, uint8_t* out);

}  // namespace trhd
