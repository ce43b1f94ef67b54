#pragma once
// A self-contained snapshot of one retimed entry's timing for one play-list
// frame: the play list's time base and length, the entry's start, its source
// time base, length and range, and a private copy of its speed ramp. The
// render stages convert play-list positions through it without touching the
// play list or the entry again. One render stage uses a mapper at a time;
// mapping takes only the lock of the mapper's own ramp copy.
#include <cstdint>
#include <memory>

#include "engine/entries/speed_ramp.h"

class IFPlaylistRenderUtility {
public:
    virtual ~IFPlaylistRenderUtility() = default;
    virtual uint32_t getKey() const = 0;
    virtual int32_t isValid() const = 0;
    virtual double mapPosition(uint32_t position, int32_t type, int32_t kind) = 0;
};

class TRMediaPlayerPlayListRenderInfoTimeMapper : public IFPlaylistRenderUtility {
public:
    // Units of mapPosition's result (type) and its time (kind).
    enum Type : int32_t { kSeconds = 0, kFrames = 1, kFraction = 2 };
    enum Kind : int32_t { kEntryTime = 0, kPlayListTime = 1, kSourceTime = 2 };

    // All numbers 0, a new ramp, not usable: positions map to themselves.
    TRMediaPlayerPlayListRenderInfoTimeMapper() = default;
    TRMediaPlayerPlayListRenderInfoTimeMapper(const TRMediaPlayerPlayListRenderInfoTimeMapper&) = default;
    TRMediaPlayerPlayListRenderInfoTimeMapper& operator=(const TRMediaPlayerPlayListRenderInfoTimeMapper&) = default;

    // Null when a rate, a scale or a length is 0. Copies the ramp.
    static std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> create(
        uint32_t playRate, uint32_t playScale, uint32_t frame, uint32_t playListLength, uint32_t entryStart,
        uint32_t sourceRate, uint32_t sourceScale, uint32_t sourceLength, double rangeStart, double rangeEnd,
        const TRMediaPlayerNormalizedBidirectionalSpeedRamp& speedRamp);

    uint32_t getKey() const override { return m_frame; }
    int32_t isValid() const override { return m_valid; }
    // The play-list frame in seconds, frames or a fraction, of entry,
    // play-list or source time. 0 when the ramp cannot map it (before the
    // entry's start, after its end) and for a type or kind outside 0..2; the
    // position itself for an unusable mapper.
    double mapPosition(uint32_t position, int32_t type, int32_t kind) override;

private:
    uint32_t m_playRate = 0;
    uint32_t m_playScale = 0;
    uint32_t m_frame = 0;
    uint32_t m_playListLength = 0;
    uint32_t m_entryStart = 0;
    uint32_t m_sourceRate = 0;
    uint32_t m_sourceScale = 0;
    uint32_t m_sourceLength = 0;
    double m_rangeStart = 0;
    double m_rangeEnd = 0;
    TRMediaPlayerNormalizedBidirectionalSpeedRamp m_speedRamp;
    int32_t m_valid = 0;
    bool m_usable = false;
};
