#pragma once
// Video-range YCbCr (BT.709) rows to 8-bit B, G, R, A rows (A 255), in
// fixed point scaled by 1024. Each pixel pair shares one chroma sample; a
// chroma row holds (width + 1) / 2 samples, and an odd last pixel reads only
// its own half of a pair, so no converter reads or writes past a row.
// Each answers 2 for a missing pointer or a width of 0, else 0. Thread-safe.
#include <cstdint>

#include "engine/render/image/engine_status.h"

// Two output rows of 4:2:0 from two luma rows sharing one row of Cb and Cr.
TRStatus convertYUV420RowsToBGRA(uint8_t* outRow0, uint8_t* outRow1, const uint8_t* lumaRow0,
                                 const uint8_t* lumaRow1, const uint8_t* cbRow, const uint8_t* crRow,
                                 uint32_t width);
// One output row of 4:2:2 planar.
TRStatus convertYUV422PlanarRowToBGRA(uint8_t* outRow, const uint8_t* lumaRow, const uint8_t* cbRow,
                                      const uint8_t* crRow, uint32_t width);
// One output row of packed 4:2:2 (2 x width source bytes): in each group of
// four bytes, luma 0, Cb, luma 1 and Cr at the given positions (0 to 3). An
// odd last pixel has only the group's first two bytes; a chroma sample
// outside them counts as neutral.
TRStatus convertYUV422InterleavedRowToBGRA(uint8_t* outRow, const uint8_t* sourceRow, uint32_t width,
                                           uint32_t luma0Position, uint32_t cbPosition, uint32_t luma1Position,
                                           uint32_t crPosition);
