/*
 * Answers a position with the value of the last step at or before it, or of the first step when
 * none precedes it.
 */
#include "engine/playlist/play_list_segment.h"

#include <iterator>

void TRMediaPlayerPlayListSegment::clear() {
    std::vector<void*>().swap(items);
    steps.clear();
}

uint32_t TRMediaPlayerPlayListSegment::valueAt(uint32_t position, int32_t* value) const {
    if (!value || position >= length) return 2;
    if (steps.empty()) return 4;
    auto after = steps.upper_bound(position);
    *value = after == steps.begin() ? after->second : std::prev(after)->second;
    return 0;
}
