#pragma once
// The pixel aspect an intermediate-codec sample carries in its "PIXR" item.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/trhd/trhd.h"

// "PIXR" holds two 16-bit values; the aspect is the second over the first.
// False (the outputs left alone) when the sample has no such item or either
// value is 0. metadata is initialised for track 0 of the sample.
inline bool samplePixelAspect(TRHD_MetadataRef metadata, const void* sample, size_t size, double* horizontal,
                              double* vertical) {
    uint32_t type = 0, pixrSize = 0;
    const void* pixr = nullptr;
    if (TRHD_InitSampleMetadata(metadata, 0, sample, size) != TRHD_OK ||
        TRHD_FindMetadata(metadata, TRHD_TAG("PIXR"), &type, &pixr, &pixrSize) != TRHD_OK || pixrSize != 4)
        return false;
    uint16_t values[2];
    std::memcpy(values, pixr, 4);
    if (!values[0] || !values[1]) return false;
    *horizontal = values[1];
    *vertical = values[0];
    return true;
}
