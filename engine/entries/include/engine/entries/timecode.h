#pragma once
// Timecode texts "HH:MM:SS:FF" of play-list positions.
#include <cstdint>
#include <string>

// The timecode of a frame at frames per second = scale / rate, counted on the
// standard base at or above that rate (12, 15, 24, 25, 30, 48, 50, 60, 80, 90,
// 100, 120, 240; faster rates count on 240 with the position scaled down),
// after a start position. Drop-frame counting skips 2 x base / 30 frame
// numbers at every minute but each tenth. Without drop frame the hours wrap
// at 24. Empty when the position cannot be shown or rate is 0.
std::string formatTimecode(uint32_t rate, uint32_t scale, uint32_t frame, bool dropFrame, int32_t startHours,
                           uint32_t startMinutes, uint32_t startSeconds, uint32_t startFrames);

// The same with the start as a text "%d:%d:%d:%d"; fields it does not supply
// are 0 ("5" starts at five hours); an empty text starts at 00:00:00:00.
std::string formatTimecode(uint32_t rate, uint32_t scale, uint32_t frame, bool dropFrame,
                           const std::string& startTimecode);
