#pragma once
// Timecode values and their text form ("HH:MM:SS:FF").
#include <cstdint>
#include <string>

namespace TessarinQuickTime64Atom {

// The public fields stand in for the set-all, four getters and name release: the
// name is a std::string, so setting copies it and the old one is released with it.
struct TimecodeValue {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    std::string name;
    uint32_t flags = 0;  // bit 0: drop-frame counting
    bool dropFrame() const { return flags & 1; }
};

// The timecode offset frames after hours:minutes:seconds:frames, counted at
// timeScale / frameDuration frames per second, joined by the separator. The
// start and the offset count at the nominal rate (120 for 119.88); rates above
// 60 are shown in base 60. Empty when the result is out of range (hours beyond
// 24, minutes or seconds of 60 or more, frames at or beyond the counting base)
// or the rate is not positive. The re-mux calls it FormatTimecode; one function,
// one name, the query library's.
std::string timecodeText(uint32_t frameDuration, uint32_t timeScale, uint64_t offset, bool dropFrame, uint32_t hours,
                         uint32_t minutes, uint32_t seconds, uint32_t frames, char separator = ':');

// Reads "%d:%d:%d:%d"; 1 when an output is null or the text does not match. The
// re-mux calls it ParseTimecode; one function, one name, the query library's.
uint32_t parseTimecodeText(const std::string& text, uint32_t* hours, uint32_t* minutes, uint32_t* seconds,
                           uint32_t* frames);

// The frame number a timecode sample holds for a timecode (the inverse of the
// text conversion at offset 0).
uint64_t timecodeFrameNumber(uint32_t fps, bool dropFrame, uint32_t hours, uint32_t minutes, uint32_t seconds,
                             uint32_t frames);

// The timecode a timecode sample's frame number stands for at fps frames per
// second (the inverse of timecodeFrameNumber; hours do not wrap). False when
// fps is 0 or an output is null.
bool timecodeFromFrameNumber(uint32_t fps, bool dropFrame, uint64_t frameNumber, uint32_t* hours, uint32_t* minutes,
                             uint32_t* seconds, uint32_t* frames);

}  // namespace TessarinQuickTime64Atom
