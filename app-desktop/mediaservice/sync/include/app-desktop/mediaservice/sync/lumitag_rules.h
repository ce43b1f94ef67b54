#pragma once
// Lumitags of multi-shot photos are frame positions locally and milliseconds
// in the cloud; these convert between the two (SyncService::lumitagDifference
// compares tag lists).
#include <cstdint>
#include <vector>

// Frames per second of a burst or time-lapse group of childCount photos.
double lumitagFrameRate(int32_t childCount);
// Rounded to nearest both ways, so a tag survives any number of round trips.
int32_t lumitagFrameToMs(int32_t frame, int32_t childCount);
int32_t lumitagMsToFrame(int32_t ms, int32_t childCount);
