#include "filter_internal.h"

namespace gil {
namespace {
// Adding a family is a new file plus one row. Ids without a row give a record
// with the defaults only.
constexpr FilterRow kRows[] = {
    {GIL_FILTER_TONEMAP, GIL_FILTER_TONEMAP, constructTonemap},
    {GIL_FILTER_TONEMAP_RGB, GIL_FILTER_TONEMAP_RGB, constructTonemapRgb},
    {GIL_FILTER_FLIPV, GIL_FILTER_FLIPH, constructFlip},
    {GIL_FILTER_CONVOLUTION3X3, GIL_FILTER_CONVOLUTION3X3, constructConvolution},
    {GIL_FILTER_CCMATRIX, GIL_FILTER_CCMATRIX, constructCcmatrix},
    {GIL_FILTER_SHADOWS, GIL_FILTER_SHADOWS, constructShadows},
    {GIL_FILTER_BRIGHTNESS, GIL_FILTER_BRIGHTNESS, constructBrightness},
    {GIL_FILTER_VIBRANCE, GIL_FILTER_VIBRANCE, constructVibrance},
    {GIL_FILTER_LEVELS, GIL_FILTER_LEVELS, constructLevels},
    {GIL_FILTER_LGG, GIL_FILTER_LGG, constructLgg},
    {GIL_FILTER_LUT3D, GIL_FILTER_LUT3D_DISSOLVE, constructLut3d},
    {GIL_FILTER_BLEND_INFRONT, GIL_FILTER_BLEND_MASK_LUMA_SWAP, constructBlend},
    {GIL_FILTER_STORE, GIL_FILTER_COPY_STORED, constructPseudo},
    {GIL_FILTER_DISPLACEMENTMAP, GIL_FILTER_DISPLACEMENTMAP_LANCZOS, constructDisplacement},
    {GIL_FILTER_GEOMMATRIX, GIL_FILTER_GEOMMATRIX_LANCZOS, constructGeommatrix},
    {GIL_FILTER_DEMOSAIC_BGGR, GIL_FILTER_DEMOSAIC_LUT3_GRBG, constructDemosaic},
    {GIL_FILTER_MOSAIC_BGGR, GIL_FILTER_MOSAIC_GRBG, gil_filter_mosaic_constructor},
    {GIL_FILTER_CONTRAST, GIL_FILTER_CONTRAST, constructContrast},
    {GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_CONVOLUTION5X5, constructConvolution},
    {GIL_FILTER_SWAPCHANNEL, GIL_FILTER_SWAPCHANNEL, gil_filter_swapchannel_constructor},
    {GIL_FILTER_SWAPCHANNEL2, GIL_FILTER_SWAPCHANNEL2, gil_filter_swapchannel2_constructor},
    {GIL_FILTER_SET_RGBA, GIL_FILTER_SET_A, gil_filter_set_constructor},
    {GIL_FILTER_RAMP_LINEAR, GIL_FILTER_RAMP_RADIAL, constructRamp},
    {GIL_FILTER_SPRITE, GIL_FILTER_SPRITE_LANCZOS, constructSprite},
    {GIL_FILTER_STEREO_RED_CYAN, GIL_FILTER_STEREO_SIDE_BY_SIDE, gil_filter_stereo_create},
    {GIL_FILTER_CROP, GIL_FILTER_CROP, gil_filter_crop_constructor},
    {GIL_FILTER_VIGNETTE, GIL_FILTER_VIGNETTE, constructVignette},
    {GIL_FILTER_GEOMETRY, GIL_FILTER_GEOMETRY_LAST, constructGeometry},
    {GIL_FILTER_FIR_V3, GIL_FILTER_FIR_H9, constructFir},
    {GIL_FILTER_INTERLEAVE_TO_RGBA, GIL_FILTER_INTERLEAVE_TO_RGBA, gil_filter_interleave_to_rgba_constructor},
    {GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FILTER_INTERLEAVE_FROM_RGBA, gil_filter_interleave_from_rgba_constructor},
    {GIL_FILTER_PLANAR_TO_RGBA, GIL_FILTER_PLANAR_TO_RGBA, gil_filter_planar_to_rgba_constructor},
    {GIL_FILTER_PLANAR_FROM_RGBA, GIL_FILTER_PLANAR_FROM_RGBA, gil_filter_planar_from_rgba_constructor},
    {GIL_FILTER_COMPOSITE, GIL_FILTER_COMPOSITE, constructComposite},
    {GIL_FILTER_NOP, GIL_FILTER_NOP, constructPseudo},
    {GIL_FILTER_SHADER, GIL_FILTER_SHADER, constructShader},
};
} // namespace

const FilterRow* findFilterRow(int type)
{
    for (const FilterRow& row : kRows)
        if (type >= row.first && type <= row.last)
            return &row;
    return nullptr;
}
} // namespace gil
