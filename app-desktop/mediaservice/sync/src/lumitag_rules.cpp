#include "app-desktop/mediaservice/sync/lumitag_rules.h"

#include <cmath>

double lumitagFrameRate(int32_t childCount) { return childCount > 99 ? 29.97003 : 2.0; }

int32_t lumitagFrameToMs(int32_t frame, int32_t childCount) {
    return static_cast<int32_t>(std::lround(frame * 1000.0 / lumitagFrameRate(childCount)));
}

int32_t lumitagMsToFrame(int32_t ms, int32_t childCount) {
    return static_cast<int32_t>(std::lround(ms * lumitagFrameRate(childCount) / 1000.0));
}
