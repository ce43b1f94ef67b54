#include <iterator>
#include <map>
#include <utility>

#include "engine/playlist/format_suggestion.h"

uint32_t getFrameRateFamily(double fps, uint32_t ceiling) {
    if (ceiling >= 120) return 30;
    if (ceiling >= 100) return 25;
    if (ceiling >= 60) return 30;
    if (ceiling >= 50) return 25;
    if (ceiling >= 48) return 24;
    if (ceiling >= 30) return 30;
    if (ceiling >= 25) return 25;
    if (ceiling == 24) return 24;
    // Below 24 the rate itself decides; a rate that is not a number keeps the ceiling.
    if (fps <= 12.0) return 24;
    if (fps <= 13.0) return 25;
    if (fps <= 15.0) return 30;
    return ceiling;
}

namespace {

using RateAndScale = std::pair<uint32_t, uint32_t>;

// Standard rates under their frames per second, and between two neighbours
// a key at the midpoint that maps to the lower one.
std::map<double, RateAndScale> buildStandardRates() {
    const RateAndScale standard[] = {{1, 12},        {2, 25},         {1, 15},         {1001, 24000},
                                     {1, 24},        {1, 25},         {1001, 30000},   {1001, 48000},
                                     {1, 48},        {1, 50},         {1001, 60000},   {1001, 80000},
                                     {1001, 90000},  {1, 100},        {1001, 120000},  {1001, 200000},
                                     {1001, 240000}};
    std::map<double, RateAndScale> table;
    for (size_t i = 0; i < std::size(standard); ++i) {
        const double fps = double(standard[i].second) / standard[i].first;
        table[fps] = standard[i];
        if (i + 1 < std::size(standard)) {
            const double up = double(standard[i + 1].second) / standard[i + 1].first;
            table[(fps + up) / 2] = standard[i];
        }
    }
    return table;
}

const std::map<double, RateAndScale>& standardRates() {
    static const std::map<double, RateAndScale> table = buildStandardRates();
    return table;
}

}  // namespace

bool snapToStandardRate(double fps, uint32_t* rate, uint32_t* scale) {
    const auto& table = standardRates();
    if (!(fps >= table.begin()->first)) return false;
    auto it = table.upper_bound(fps);
    if (it == table.end()) it = std::prev(table.end());
    *rate = it->second.first;
    *scale = it->second.second;
    return true;
}
