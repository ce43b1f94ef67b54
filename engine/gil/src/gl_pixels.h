#pragma once
// Pixel transfer helpers shared by the texture layer and the pipeline.
#include "engine/gil/gil_image.h"

namespace gil {

// True when the image's texture has a float internal format.
bool imageTextureIsFloat(const gil_image* img);

// The texture target of an image's texture. A record whose texture was made
// elsewhere and handed in may carry none: it is a 2D texture, the only kind
// this library makes. The record itself is only read.
unsigned textureTargetOf(const gil_image* img);

// Reads texels x 0..texWidth-1, rows 0..height-1 of the bound read framebuffer
// as RGBA (float when isFloat) and writes, per texel, the listed components
// converted to the sample type of `bits` at dst with dstRowStride bytes per
// row. 0 on success.
int readFramebuffer(int texWidth, int height, bool isFloat, const int* components, int componentCount, int bits,
                    void* dst, int dstRowStride);

} // namespace gil
