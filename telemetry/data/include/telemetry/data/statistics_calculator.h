#pragma once
// A calculator that keeps one statistics record per output (or one for all)
// and answers minimum, maximum, their rows and the average from it, whatever
// the holder. Rows are positions in the record: the count of values added
// before the extreme.
#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class StatisticsCalculator : public Calculator {
public:
    double GetMinimum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).minimum; }
    double GetMaximum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).maximum; }
    int GetMinimumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).minimumPosition);
    }
    int GetMaximumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).maximumPosition);
    }
    double GetAverage(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).Average(); }

protected:
    // The record of the output; any index answers some record.
    virtual const RunningStatistics& StatisticsOf(int outputIndex) const = 0;
};

}  // namespace Kinetrax
