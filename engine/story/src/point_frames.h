#pragma once
// A list's normalised points and frames of its length, shared by the kinds
// whose source has a length of its own.
#include <cmath>
#include <cstdint>

#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"

namespace story_detail {

// x (n - 1) to the nearest frame, halves up; 0 for an empty list.
inline uint32_t pointToFrame(double point, uint32_t length) {
    return length ? uint32_t(std::floor(point * (double(length) - 1.0) + 0.5)) : 0u;
}

// frame / (n - 1); 0 for fewer than two frames.
inline double frameToPoint(uint32_t frame, uint32_t length) {
    return length < 2 ? 0.0 : double(frame) / double(length - 1);
}

// A list's in or out point as a frame of its length.
inline uint32_t listPointFrame(TRMediaPlayerPlayList& list, bool out, uint32_t* frame) {
    if (!list.IsValid()) return kPlayListNotValid;
    if (!frame) return kPlayListBadArgument;
    uint32_t length = 0;
    double point = 0.0;
    if (uint32_t rc = list.GetNumPlayableFrames(&length)) return rc;
    if (uint32_t rc = out ? list.GetNormalizedPointOut(&point) : list.GetNormalizedPointIn(&point)) return rc;
    *frame = pointToFrame(point, length);
    return kPlayListOk;
}

// A frame of a list's length as a normalised position.
inline uint32_t listFramePoint(TRMediaPlayerPlayList& list, uint32_t frame, double* position) {
    uint32_t length = 0;
    if (uint32_t rc = list.GetNumPlayableFrames(&length)) return rc;
    *position = frameToPoint(frame, length);
    return kPlayListOk;
}

// An entry's section set through the widest range first, so that neither
// point passes the other.
inline uint32_t setEntryRange(TRMediaPlayerPlayListEntry* e, double in, double out) {
    uint32_t rc = 0;
    if ((rc = e->setPointIn(0.0)) || (rc = e->setPointOut(1.0)) || (rc = e->setPointIn(in))) return rc;
    return e->setPointOut(out);
}

// How far a range [in, out] moves to start at x within 0..1: 2 when it
// would leave 0..1, unless clamped (x into 0..1, the range's end to 1).
inline uint32_t shiftDelta(double x, double in, double out, bool clamp, double* d) {
    if (!(x >= 0.0 && x <= 1.0)) {
        if (!clamp || std::isnan(x)) return 2;
        x = x < 0.0 ? 0.0 : 1.0;
    }
    *d = x - in;
    if (out + *d > 1.0) {
        if (!clamp) return 2;
        *d = 1.0 - out;
    }
    return 0;
}

}  // namespace story_detail
