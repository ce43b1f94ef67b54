#pragma once
// The output format a play list proposes from its sources, and the frame-rate
// family that the constrained proposal brings a rate into.
#include <cstdint>

struct PlayListFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 0;
    uint32_t scale = 0;
    uint32_t audioSampleRate = 0;
    double pixelAspectRatio = 0.0;
    bool changed = false;  // any of the six differs from the play list's own format
};

struct PlayListFormatOptions {
    uint32_t resolutionDivisor = 1;  // 1, 2, 3: video sizes whole, halved, quartered
    uint32_t stillImportMode = 1;    // 1 or 6
};

// The base rate (24, 25 or 30) of the family a frame rate belongs to, or the
// ceiling itself for rates above 15 and below 24 frames per second. ceiling
// is the smallest whole number not below fps.
uint32_t getFrameRateFamily(double fps, uint32_t ceiling);

// The standard rate a frames-per-second value snaps to; false (outputs
// untouched) below 12, where a source keeps its own rate.
bool snapToStandardRate(double fps, uint32_t* rate, uint32_t* scale);
