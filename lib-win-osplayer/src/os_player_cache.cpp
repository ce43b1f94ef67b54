/*
 * Finds the downloaded range holding the play position and returns its end as a fraction of the
 * length.
 */
#include "lib-win-osplayer/os_player_cache.h"

namespace osplayer {

CacheLookup cachedFraction(int64_t position, int64_t length, const std::vector<CachedRange>& ranges, float* fraction) {
    *fraction = 0.0f;
    if (ranges.empty())
        return CacheLookup::NoRanges;
    for (const CachedRange& r : ranges) {
        // The end is exclusive: with range 0 to 50 of 200, position 10 gives 0.25 and position 50
        // is Outside.
        if (r.start <= position && position < r.end) {
            *fraction = length > 0 ? float(r.end) / float(length) : 0.0f;
            return CacheLookup::Found;
        }
    }
    return CacheLookup::Outside;
}

}  // namespace osplayer
