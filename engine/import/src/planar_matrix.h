#pragma once
// Planar 8-bit 4:2:0 in limited range from the BT.601 matrix to BT.709 in
// 14-bit fixed point: source planes Y, U, V with their row strides into the
// engine's layout (the Y rows, then the U and the V rows, each packed at its
// plane's width). Luma takes the change of the chroma interpolated at its
// place; values are clamped to 0..255.
#include <cstdint>

void convertBt601PlanesToBt709(const uint8_t* const source[3], const int strides[3], uint8_t* planes, uint32_t width,
                               uint32_t height);
