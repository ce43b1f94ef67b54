#include "telemetry/data/running_statistics.h"

#include <cmath>
#include <limits>

namespace Kinetrax {

void RunningStatistics::Reset() {
    // The quiet NaN with its sign bit set, as the statistics start out.
    minimum = -std::numeric_limits<double>::quiet_NaN();
    maximum = minimum;
    count = 0;
    maximumPosition = 0;
    minimumPosition = 0;
    total = 0;
}

void RunningStatistics::Add(double x) {
    if (std::isnan(x))
        return;
    if (std::isnan(minimum) || minimum > x) {
        minimum = x;
        minimumPosition = count;
    }
    if (std::isnan(maximum) || x > maximum) {
        maximum = x;
        maximumPosition = count;
    }
    total += x;
    ++count;
}

double RunningStatistics::Average() const { return count != 0 && total != 0 ? total / double(count) : 0; }

}  // namespace Kinetrax
