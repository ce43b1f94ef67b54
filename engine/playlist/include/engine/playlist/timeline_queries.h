#pragma once
// Values the play list's timeline queries hand out.
#include <cstdint>
#include <string>

#include "engine/entries/guid.h"

// One source that a frame range uses: path, the video's codec code or the
// audio's data format, and the entry's key.
struct PlayListSourceRecord {
    std::string path;
    uint32_t code = 0;
    TRMediaPlayerGUID guid;
    bool hasGuid = false;
};

// Frames between two normalised points of a play list of `length` frames: 0
// when out lies before in; a value a hair below a whole number counts as it.
uint32_t pointInToPointOutFrameCount(double pointIn, double pointOut, uint32_t length);
