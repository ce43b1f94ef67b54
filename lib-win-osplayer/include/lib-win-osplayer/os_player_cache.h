#pragma once
// How much of a stream the download cache holds from the play position on:
// the end of the cached range holding the position, over the stream's length.
#include <cstdint>
#include <vector>

namespace osplayer {

struct CachedRange {
    int64_t start;  // first unit held
    int64_t end;    // one past the last
};

enum class CacheLookup { Found, NoRanges, Outside };

// Ranges and position in one unit (bytes, or a fraction of the length);
// fraction is 0 unless a range with start <= position < end is found.
CacheLookup cachedFraction(int64_t position, int64_t length, const std::vector<CachedRange>& ranges, float* fraction);

}  // namespace osplayer
