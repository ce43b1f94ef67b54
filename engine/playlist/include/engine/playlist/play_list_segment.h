#pragma once
// A value of the play list's two segment maps (video and audio side, each
// keyed by a frame number): how many frame positions the segment covers, the
// objects the play list files under it, and a step table from position to
// value. A plain value without a lock: the play list guards it.
#include <cstdint>
#include <map>
#include <vector>

class TRMediaPlayerPlayListSegment {
public:
    // Forgets the items (never deleting what they point to) and empties the
    // step table; the length stays.
    void clear();
    // The value in force at position: that of the greatest step key not above
    // it, or of the first key for a position before it. 2 for a missing
    // output or a position not below length, 4 for an empty step table.
    uint32_t valueAt(uint32_t position, int32_t* value) const;

    uint32_t length = 0;
    // Not owned.
    std::vector<void*> items;
    // Each key is the position where its value starts.
    std::map<uint32_t, int32_t> steps;
};
