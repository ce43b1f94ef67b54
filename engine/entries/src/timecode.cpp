#include "engine/entries/timecode.h"

#include <cstdio>

#include "quicktime/timecode.h"

namespace {

// The counting base m for scale / rate frames per second, and the factor
// that brings rates above 240 down to base 240.
void timecodeBase(uint32_t rate, uint32_t scale, uint32_t* base, double* factor) {
    static const struct {
        double below;
        uint32_t base;
    } kBases[] = {{12.01, 12},  {15.01, 15},  {24.01, 24},  {25.01, 25},   {30.01, 30},   {48.01, 48},  {50.01, 50},
                  {60.01, 60},  {80.01, 80},  {90.01, 90},  {100.01, 100}, {120.01, 120}, {240.01, 240}};
    const double fps = double(scale) / double(rate);
    *factor = 1.0;
    for (const auto& b : kBases)
        if (fps < b.below) {
            *base = b.base;
            return;
        }
    const uint64_t m = (uint64_t(scale) + rate - 1) / rate;
    *base = 240;
    *factor = 240.0 / double(m);
}

}  // namespace

std::string formatTimecode(uint32_t rate, uint32_t scale, uint32_t frame, bool dropFrame, int32_t startHours,
                           uint32_t startMinutes, uint32_t startSeconds, uint32_t startFrames) {
    namespace qt = TessarinQuickTime64Atom;
    if (rate == 0) return {};
    uint32_t m = 0;
    double k = 1.0;
    timecodeBase(rate, scale, &m, &k);
    // Drop frame skips the frames of the base's own rate (four a minute at
    // 59.94, pinned against libavutil): two a minute and an hour of 107892
    // frames, the counts of base 30, would make an hour at base 60 half as long.
    // The start counts in 32-bit arithmetic, so a negative start hour counts
    // back from the frame.
    const uint64_t hourFrames = qt::timecodeFrameNumber(m, dropFrame, 1, 0, 0, 0);
    const uint32_t start = uint32_t(qt::timecodeFrameNumber(m, dropFrame, 0, startMinutes, startSeconds, startFrames) +
                                    uint64_t(int64_t(startHours)) * hourFrames);
    uint32_t t = frame + start;
    if (k != 1.0) t = uint32_t(double(t) * k);
    uint32_t h = 0, mm = 0, s = 0, f = 0;
    if (!qt::timecodeFromFrameNumber(m, dropFrame, t, &h, &mm, &s, &f)) return {};
    if (!dropFrame) h %= 24;
    if (h > 24 || mm > 60 || s > 60 || f > m) return {};
    char text[48];
    std::snprintf(text, sizeof text, f < 100 ? "%02u:%02u:%02u:%02u" : "%02u:%02u:%02u:%03u", h, mm, s, f);
    return text;
}

std::string formatTimecode(uint32_t rate, uint32_t scale, uint32_t frame, bool dropFrame,
                           const std::string& startTimecode) {
    int fields[4] = {};
    if (!startTimecode.empty())
        std::sscanf(startTimecode.c_str(), "%d:%d:%d:%d", &fields[0], &fields[1], &fields[2], &fields[3]);
    return formatTimecode(rate, scale, frame, dropFrame, fields[0], uint32_t(fields[1]), uint32_t(fields[2]),
                          uint32_t(fields[3]));
}
