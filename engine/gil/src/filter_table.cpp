#include "filter_internal.h"

namespace gil {
namespace {
// Adding a family is a new file plus one row. Ids without a row give a record
// with the defaults only.
constexpr FilterRow kRows[] = {
    {GIL_FILTER_FLIPV, GIL_FILTER_FLIPH, constructFlip},
    {GIL_FILTER_STORE, GIL_FILTER_COPY_STORED, constructPseudo},
    {GIL_FILTER_MOSAIC_BGGR, GIL_FILTER_MOSAIC_GRBG, constructMosaic},
    {GIL_FILTER_SWAPCHANNEL, GIL_FILTER_SWAPCHANNEL, constructSwapchannel},
    {GIL_FILTER_SWAPCHANNEL2, GIL_FILTER_SWAPCHANNEL2, constructSwapchannel2},
    {GIL_FILTER_SET_RGBA, GIL_FILTER_SET_A, constructSet},
    {GIL_FILTER_CROP, GIL_FILTER_CROP, constructCrop},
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
