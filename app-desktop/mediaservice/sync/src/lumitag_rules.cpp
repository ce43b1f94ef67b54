#include "app-desktop/mediaservice/sync/lumitag_rules.h"

#include <algorithm>
#include <cmath>

double lumitagFrameRate(int32_t childCount) { return childCount > 99 ? 29.97003 : 2.0; }

int32_t lumitagFrameToMs(int32_t frame, int32_t childCount) {
    return static_cast<int32_t>(std::lround(frame * 1000.0 / lumitagFrameRate(childCount)));
}

int32_t lumitagMsToFrame(int32_t ms, int32_t childCount) {
    return static_cast<int32_t>(std::lround(ms * lumitagFrameRate(childCount) / 1000.0));
}

void lumitagDifference(std::vector<int32_t>& a, std::vector<int32_t>& b, std::vector<int32_t>* onlyInA,
                       std::vector<int32_t>* onlyInB) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (int32_t v : a)
        if (!std::binary_search(b.begin(), b.end(), v))
            onlyInA->push_back(v);
    for (int32_t v : b)
        if (!std::binary_search(a.begin(), a.end(), v))
            onlyInB->push_back(v);
}
