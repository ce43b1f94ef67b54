#include "quicktime/timecode.h"

#include <cmath>
#include <cstdio>

namespace TessarinQuickTime64Atom {

namespace {

// Counting base, nominal rate and scale for a frame rate: rates above 60 are
// numbered at their nominal rate and counted in base 60.
void countingBase(double rate, uint32_t* base, uint32_t* nominal, double* scale) {
    static const struct {
        double below;
        uint32_t base;
    } kBases[] = {{12.01, 12}, {15.01, 15}, {24.01, 24}, {25.01, 25}, {30.01, 30}, {48.01, 48}, {50.01, 50}, {60.01, 60}};
    for (const auto& b : kBases)
        if (rate < b.below) {
            *base = *nominal = b.base;
            *scale = 1.0;
            return;
        }
    static const struct {
        double below;
        uint32_t divisor;
    } kHigh[] = {{80.01, 80}, {90.01, 90}, {100.01, 100}, {120.01, 120}, {240.01, 240}};
    *base = 60;
    for (const auto& h : kHigh)
        if (rate < h.below) {
            *nominal = h.divisor;
            *scale = 60.0 / h.divisor;
            return;
        }
    *nominal = uint32_t(std::ceil(rate));
    *scale = 60.0 / std::ceil(rate);
}

// Drop-frame counting skips two frame numbers per 30 frames a second at the
// start of every minute but each tenth (4 at 59.94, 8 at 119.88). The hour of
// 107892 frames and the two numbers a minute hold only at 29.97: taken at every
// rate, a 59.94 label would drift two frames a minute from its frames.
uint64_t droppedPerMinute(uint32_t fps) { return fps <= 30 ? 2 : 2 * ((uint64_t(fps) + 15) / 30); }

uint64_t dropFrameHour(uint32_t fps) { return uint64_t(fps) * 3600 - droppedPerMinute(fps) * 54; }

void dropFrameFields(uint64_t count, uint32_t fps, uint64_t* hh, uint64_t* mm, uint64_t* ss, uint64_t* ff) {
    const uint64_t drop = droppedPerMinute(fps), hour = dropFrameHour(fps);
    *hh = count / hour;
    const uint64_t rest = count % hour;
    const uint64_t total = rest / fps;
    *mm = (total / 60) % 60;
    *ff = rest % fps + drop * (*mm - *mm / 10);
    *ss = total % 60;
    while (*ff >= fps) {
        *ff -= fps;
        if (++*ss == 60) {
            *ss = 0;
            ++*mm;
            if (*mm % 10) *ff += drop;
        }
    }
}

}  // namespace

uint64_t timecodeFrameNumber(uint32_t fps, bool dropFrame, uint32_t hours, uint32_t minutes, uint32_t seconds,
                             uint32_t frames) {
    const uint64_t base = uint64_t(minutes * 60 + seconds) * fps + frames;
    if (!dropFrame) return base + uint64_t(hours) * fps * 3600;
    const uint64_t drop = droppedPerMinute(fps);
    return base + drop * (minutes / 10) - drop * uint64_t(minutes) + uint64_t(hours) * dropFrameHour(fps);
}

bool timecodeFromFrameNumber(uint32_t fps, bool dropFrame, uint64_t frameNumber, uint32_t* hours, uint32_t* minutes,
                             uint32_t* seconds, uint32_t* frames) {
    if (fps == 0 || !hours || !minutes || !seconds || !frames) return false;
    uint64_t hh, mm, ss, ff;
    if (dropFrame) {
        dropFrameFields(frameNumber, fps, &hh, &mm, &ss, &ff);
    } else {
        hh = frameNumber / (uint64_t(fps) * 3600);
        const uint64_t rest = frameNumber % (uint64_t(fps) * 3600);
        mm = rest / (uint64_t(fps) * 60);
        ss = rest % (uint64_t(fps) * 60) / fps;
        ff = rest % fps;
    }
    if (hh > 0xFFFFFFFFULL) return false;
    *hours = uint32_t(hh), *minutes = uint32_t(mm), *seconds = uint32_t(ss), *frames = uint32_t(ff);
    return true;
}

std::string timecodeText(uint32_t frameDuration, uint32_t timeScale, uint64_t offset, bool dropFrame, uint32_t hours,
                         uint32_t minutes, uint32_t seconds, uint32_t frames, char separator) {
    if (frameDuration == 0 || timeScale == 0) return {};
    uint32_t base = 0, nominal = 0;
    double scale = 1.0;
    countingBase(double(timeScale) / frameDuration, &base, &nominal, &scale);
    // The start and the offset count at the nominal rate, as the timecode
    // sample does; the scale brings them to the counting base. Counted in the
    // base itself, a start above 60 frames a second would be scaled down too
    // (01:00:00:00 at 119.88 would read 00:30:00:00).
    const uint64_t start = timecodeFrameNumber(nominal, dropFrame, hours, minutes, seconds, frames);
    const uint64_t u = uint64_t(double(offset + start) * scale);
    uint64_t hh, mm, ss, ff;
    if (!dropFrame) {
        const uint64_t total = u / base;
        ff = u % base;
        hh = (total / 3600) % 24;
        mm = (total / 60) % 60;
        ss = total % 60;
    } else {
        dropFrameFields(u, base, &hh, &mm, &ss, &ff);
    }
    // A minute or second of 60, or frame B, is no timecode: its text would name the
    // frame the next minute, second or frame 0 names, and read back as that one.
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
    // A text that is no timecode is refused rather than read as zeros.
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4 || h < 0 || m < 0 || s < 0 || f < 0) return 1;
    *hours = uint32_t(h), *minutes = uint32_t(m), *seconds = uint32_t(s), *frames = uint32_t(f);
    return 0;
}

}  // namespace TessarinQuickTime64Atom
