#pragma once
// Fills gaps in a column (not-a-number or positive infinity) with the last
// valid value before them, 0 before the first. Values are found on request by
// walking back from the row; Initialize gathers only the statistics.
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class UsePreviousValueCalculator : public Calculator {
public:
    UsePreviousValueCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<UsePreviousValueCalculator>();
    }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

private:
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
