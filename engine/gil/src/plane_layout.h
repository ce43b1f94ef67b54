#pragma once
// Geometry of the planes of a planar image, shared by the conversion kernels,
// the texture uploads and the pipeline's read-back so that all of them find
// the same samples: the planes holding the channels named g and b are the
// chroma planes, halved in width (4:2:2) or in both directions (4:2:0); a
// plane's rows are plane_widths[k] samples apart when that is set, else
// rowstride bytes for a full-size plane and the plane's own width for a
// subsampled one.
#include "engine/gil/gil_image.h"

namespace gil {

struct PlaneGeometry {
    int width, height;
    int rowBytes;
};

inline int formatSampleBytes(const gil_image* img)
{
    return gil_format_bytes(img->format);
}

inline bool isChromaPlane(uint32_t channelOrder, int plane)
{
    char letter = char((channelOrder >> (8 * (3 - plane))) & 0xff);
    return letter == 'g' || letter == 'b' || letter == 'u' || letter == 'v';
}

// False for a subsampling the planar layout does not know (4:1:1 and others).
inline bool planeGeometry(const gil_image* img, int plane, PlaneGeometry* out)
{
    int w = img->width, h = img->height;
    bool chroma = isChromaPlane(img->channel_order, plane);
    if (chroma && img->subsampling == GIL_SUB_422) {
        w /= 2;
    } else if (chroma && img->subsampling == GIL_SUB_420) {
        w /= 2;
        h /= 2;
    } else if (img->subsampling != 0 && img->subsampling != GIL_SUB_422 && img->subsampling != GIL_SUB_420) {
        return false;
    }
    const int bytes = formatSampleBytes(img);
    out->width = w;
    out->height = h;
    if (plane >= 0 && plane < 4 && img->plane_widths[plane] > 0)
        out->rowBytes = img->plane_widths[plane] * bytes;
    else if (w == img->width && img->rowstride >= w * bytes)
        out->rowBytes = img->rowstride;
    else
        out->rowBytes = w * bytes;
    return true;
}

} // namespace gil
