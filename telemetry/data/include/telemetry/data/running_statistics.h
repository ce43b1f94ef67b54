#pragma once
// Minimum, maximum, their positions and the total of the values a column or a
// calculator output produced. Not-a-number values are skipped and not counted;
// of equal extremes the earliest stays. A position is the number of values
// counted before the value (the row, while no value was skipped).
#include <cstdint>

namespace Kinetrax {

class RunningStatistics {
public:
    RunningStatistics() { Reset(); }

    // Minimum and maximum not-a-number, count, positions and total 0.
    void Reset();
    void Add(double x);

    // total / count when count and total are not 0 (a NaN total divides), else 0.
    double Average() const;

    double minimum;
    double maximum;
    uint32_t count;
    uint32_t maximumPosition;
    uint32_t minimumPosition;
    double total;
};

}  // namespace Kinetrax
