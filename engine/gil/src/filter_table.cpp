/*
 * Maps a filter type id to the row that holds its constructor. Each row covers an inclusive range
 * of ids, so a family of modes shares one constructor, which tells the modes apart by the type in
 * the record. The order of the ids in their enum is therefore part of the table: an id inserted
 * between a row's first and last falls to that row's constructor, and a family that computes its
 * mode as an offset from its first id, as stereo does, would shift with it.
 */
#include "filter_internal.h"

namespace gil {
namespace {
// Adding a family is a new file plus one row. Ids without a row give a record
// with the defaults only.
constexpr FilterRow kRows[] = {
    {GIL_FILTER_TONEMAP, GIL_FILTER_TONEMAP, gil_filter_tonemap_create},
    {GIL_FILTER_TONEMAP_RGB, GIL_FILTER_TONEMAP_RGB, gil_filter_tonemap_rgbcreate},
    {GIL_FILTER_FLIPV, GIL_FILTER_FLIPH, constructFlip},
    {GIL_FILTER_CONVOLUTION3X3, GIL_FILTER_CONVOLUTION3X3, constructConvolution},
    {GIL_FILTER_CCMATRIX, GIL_FILTER_CCMATRIX, gil_filter_ccmatrix_constructor},
    {GIL_FILTER_SHADOWS, GIL_FILTER_SHADOWS, gil_filter_shadows_constructor},
    {GIL_FILTER_BRIGHTNESS, GIL_FILTER_BRIGHTNESS, gil_filter_brightness_constructor},
    {GIL_FILTER_VIBRANCE, GIL_FILTER_VIBRANCE, gil_filter_vibrance_constructor},
    {GIL_FILTER_LEVELS, GIL_FILTER_LEVELS, gil_filter_levels_constructor},
    {GIL_FILTER_LGG, GIL_FILTER_LGG, gil_filter_lgg_constructor},
    {GIL_FILTER_LUT3D, GIL_FILTER_LUT3D_DISSOLVE, gil_filter_lut3d_create},
    {GIL_FILTER_BLEND_INFRONT, GIL_FILTER_BLEND_MASK_LUMA_SWAP, constructBlend},
    {GIL_FILTER_STORE, GIL_FILTER_COPY_STORED, constructPseudo},
    {GIL_FILTER_DISPLACEMENTMAP, GIL_FILTER_DISPLACEMENTMAP_LANCZOS, gil_filter_displacementmap_constructor},
    {GIL_FILTER_GEOMMATRIX, GIL_FILTER_GEOMMATRIX_LANCZOS, gil_filter_geommatrix_constructor},
    {GIL_FILTER_DEMOSAIC_BGGR, GIL_FILTER_DEMOSAIC_GRBG, gil_filter_demosiac_constructor},
    {GIL_FILTER_DEMOSAIC_LUT, GIL_FILTER_DEMOSAIC_LUT3_GRBG, gil_filter_demosiac_lut_constructor},
    {GIL_FILTER_MOSAIC_BGGR, GIL_FILTER_MOSAIC_GRBG, gil_filter_mosaic_constructor},
    {GIL_FILTER_CONTRAST, GIL_FILTER_CONTRAST, gil_filter_contrast_constructor},
    {GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_CONVOLUTION5X5, constructConvolution},
    {GIL_FILTER_SWAPCHANNEL, GIL_FILTER_SWAPCHANNEL, gil_filter_swapchannel_constructor},
    {GIL_FILTER_SWAPCHANNEL2, GIL_FILTER_SWAPCHANNEL2, gil_filter_swapchannel2_constructor},
    {GIL_FILTER_SET_RGBA, GIL_FILTER_SET_A, gil_filter_set_constructor},
    {GIL_FILTER_RAMP_LINEAR, GIL_FILTER_RAMP_RADIAL, constructRamp},
    {GIL_FILTER_SPRITE, GIL_FILTER_SPRITE_LANCZOS, gil_filter_sprite_constructor},
    {GIL_FILTER_STEREO_RED_CYAN, GIL_FILTER_STEREO_SIDE_BY_SIDE, gil_filter_stereo_create},
    {GIL_FILTER_CROP, GIL_FILTER_CROP, gil_filter_crop_constructor},
    {GIL_FILTER_VIGNETTE, GIL_FILTER_VIGNETTE, gil_filter_vignette_constructor},
    {GIL_FILTER_GEOMETRY, GIL_FILTER_GEOMETRY_LAST, gil_filter_geometry_constructor},
    {GIL_FILTER_FIR_V3, GIL_FILTER_FIR_H9, gil_filter_fir_create},
    {GIL_FILTER_INTERLEAVE_TO_RGBA, GIL_FILTER_INTERLEAVE_TO_RGBA, gil_filter_interleave_to_rgba_constructor},
    {GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FILTER_INTERLEAVE_FROM_RGBA, gil_filter_interleave_from_rgba_constructor},
    {GIL_FILTER_PLANAR_TO_RGBA, GIL_FILTER_PLANAR_TO_RGBA, gil_filter_planar_to_rgba_constructor},
    {GIL_FILTER_PLANAR_FROM_RGBA, GIL_FILTER_PLANAR_FROM_RGBA, gil_filter_planar_from_rgba_constructor},
    {GIL_FILTER_COMPOSITE, GIL_FILTER_COMPOSITE, constructComposite},
    {GIL_FILTER_NOP, GIL_FILTER_NOP, constructPseudo},
    {GIL_FILTER_SHADER, GIL_FILTER_SHADER, constructShader},
};
} // namespace

// The row belongs to a constant table that lives as long as the program, so callers may keep the
// pointer and must not free it.
const FilterRow* findFilterRow(int type)
{
    // The first match wins, so ranges must not overlap: a later row would lose the shared ids.
    // Both ends count, which lets a single filter be a row with first equal to last.
    // GIL_FILTER_STEREO_SIDE_BY_SIDE, for example, is the last id of the stereo row and still
    // finds gil_filter_stereo_create.
    for (const FilterRow& row : kRows)
        if (type >= row.first && type <= row.last)
            return &row;
    // Callers must test for null, the answer for an id that lies in no row.
    return nullptr;
}
} // namespace gil
