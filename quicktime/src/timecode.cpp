#include "quicktime/timecode.h"

#include <cmath>
#include <cstdio>

namespace TessarinQuickTime64Atom {

namespace {

// Counting base and scale for a frame rate; rates above 60 count in base 60.
void countingBase(double rate, uint32_t* base, double* scale) {
    static const struct {
        double below;
        uint32_t base;
    } kBases[] = {{12.01, 12}, {15.01, 15}, {24.01, 24}, {25.01, 25}, {30.01, 30}, {48.01, 48}, {50.01, 50}, {60.01, 60}};
    for (const auto& b : kBases)
        if (rate < b.below) {
            *base = b.base;
            *scale = 1.0;
            return;
        }
    static const struct {
        double below;
        double divisor;
    } kHigh[] = {{80.01, 80}, {90.01, 90}, {100.01, 100}, {120.01, 120}, {240.01, 240}};
    *base = 60;
    for (const auto& h : kHigh)
        if (rate < h.below) {
            *scale = 60.0 / h.divisor;
            return;
        }
    *scale = 60.0 / std::ceil(rate);
}

}  // namespace

uint64_t timecodeFrameNumber(uint32_t fps, bool dropFrame, uint32_t hours, uint32_t minutes, uint32_t seconds,
                             uint32_t frames) {
    const uint64_t base = uint64_t(minutes * 60 + seconds) * fps + frames;
    if (!dropFrame) return base + uint64_t(hours) * fps * 3600;
    return base + 2 * (minutes / 10) - 2 * uint64_t(minutes) + uint64_t(hours) * 107892;
}

std::string timecodeText(uint32_t frameDuration, uint32_t timeScale, uint64_t offset, bool dropFrame, uint32_t hours,
                         uint32_t minutes, uint32_t seconds, uint32_t frames, char separator) {
    if (frameDuration == 0 || timeScale == 0) return {};
    uint32_t base = 0;
    double scale = 1.0;
    countingBase(double(timeScale) / frameDuration, &base, &scale);
    const uint64_t h = dropFrame ? uint64_t(hours) * 107892 - 2 * uint64_t(minutes) + 2 * (minutes / 10)
                                 : uint64_t(hours) * base * 3600;
    const uint64_t u = uint64_t(double(offset + frames + uint64_t(base) * (seconds + 60ULL * minutes) + h) * scale);
    uint64_t hh, mm, ss, ff;
    if (!dropFrame) {
        const uint64_t total = u / base;
        ff = u % base;
        hh = (total / 3600) % 24;
        mm = (total / 60) % 60;
        ss = total % 60;
    } else {
        hh = u / 107892;
        const uint64_t rest = u % 107892;
        const uint64_t total = rest / base;
        mm = (total / 60) % 60;
        ff = rest % base + 2 * (mm - mm / 10);
        ss = total % 60;
        while (ff >= base) {
            ff -= base;
            if (++ss == 60) {
                ss = 0;
                ++mm;
                if (mm % 10) ff += 2;
            }
        }
    }
    if (hh > 24 || mm >= 60 || ss >= 60 || ff >= base) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02u%c%02u%c%02u%c%02u", unsigned(hh), separator, unsigned(mm), separator,
                  unsigned(ss), separator, unsigned(ff));
    return buf;
}

uint32_t parseTimecodeText(const std::string& text, uint32_t* hours, uint32_t* minutes, uint32_t* seconds,
                           uint32_t* frames) {
    if (!hours || !minutes || !seconds || !frames) return 1;
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4 || h < 0 || m < 0 || s < 0 || f < 0) return 1;
    *hours = uint32_t(h), *minutes = uint32_t(m), *seconds = uint32_t(s), *frames = uint32_t(f);
    return 0;
}

}  // namespace TessarinQuickTime64Atom
