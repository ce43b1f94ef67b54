/*
 * Converts a playlist position into seconds, frames or a fraction, counted along the playlist,
 * within one entry or in the entry's source media. create checks and stores the rates, lengths and
 * range once, and mapPosition only reads them. The entry fraction and the source results go
 * through the stored speed ramp.
 */
#include "engine/entries/time_mapper.h"

using Mapper = TRMediaPlayerPlayListRenderInfoTimeMapper;

std::unique_ptr<Mapper> Mapper::create(uint32_t playRate, uint32_t playScale, uint32_t frame,
                                       uint32_t playListLength, uint32_t entryStart, uint32_t sourceRate,
                                       uint32_t sourceScale, uint32_t sourceLength, double rangeStart,
                                       double rangeEnd,
                                       const TRMediaPlayerNormalizedBidirectionalSpeedRamp& speedRamp) {
    // The scales and lengths are divisors in mapPosition, so a zero among these six refuses the
    // mapper; frame and entryStart may be zero.
    if (!playRate || !playScale || !playListLength || !sourceRate || !sourceScale || !sourceLength) return nullptr;
    auto mapper = std::make_unique<Mapper>();
    mapper->m_playRate = playRate;
    mapper->m_playScale = playScale;
    mapper->m_frame = frame;
    mapper->m_playListLength = playListLength;
    mapper->m_entryStart = entryStart;
    mapper->m_sourceRate = sourceRate;
    mapper->m_sourceScale = sourceScale;
    mapper->m_sourceLength = sourceLength;
    mapper->m_rangeStart = rangeStart;
    mapper->m_rangeEnd = rangeEnd;
    mapper->m_speedRamp = speedRamp;
    mapper->m_valid = 1;
    mapper->m_usable = true;
    return mapper;
}

double Mapper::mapPosition(uint32_t p, int32_t type, int32_t kind) {
    if (!m_usable) return double(p);
    if (type < 0 || type > 2 || kind < 0 || kind > 2) return 0;
    const TRTimeContext context{m_sourceRate, m_sourceScale, m_playRate, m_playScale, double(m_sourceLength)};
    // The subtraction is unsigned, so p has to be at or past m_entryStart: p 130 with start 100
    // gives entry frame 30.
    const uint32_t e = p - m_entryStart;
    // Products in 64 bits: 32 bits wrap past about 4.29 million frames at rate 1001.
    switch (kind) {
    case kEntryTime:
        if (type == kFraction) {
            uint32_t n = 0;
            if (m_speedRamp.map(context, m_rangeStart, m_rangeEnd, &n) != kTROk) return 0;
            return double(e) / n;
        }
        // A frame lasts rate / scale seconds, so 30 frames at 1001 / 30000 give 1.001.
        return double(uint64_t(e) * m_playRate) / m_playScale;
    case kPlayListTime:
        if (type == kSeconds) return double(uint64_t(p) * m_playRate) / m_playScale;
        if (type == kFrames) return double(p);
        return double(p) / m_playListLength;
    default: {
        uint32_t s = 0;
        // Source results start from the source frame the ramp gives for output frame e; if it
        // cannot map, the result is 0.
        if (m_speedRamp.mapOutputToSourceFrame(context, m_rangeStart, m_rangeEnd, double(e), &s) != kTROk) return 0;
        if (type == kSeconds) return double(uint64_t(m_sourceRate) * s) / m_sourceScale;
        if (type == kFrames) return double(s);
        return double(s) / m_sourceLength;
    }
    }
}
