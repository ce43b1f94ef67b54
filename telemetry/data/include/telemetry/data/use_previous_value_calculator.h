#pragma once
// Fills gaps in a column (not-a-number or positive infinity) with the last
// valid value before them, 0 before the first. Values are found on request by
// walking back from the row; Initialize gathers only the statistics.
#include <memory>
#include <string>

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class UsePreviousValueCalculator : public StatisticsCalculator {
public:
    UsePreviousValueCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<UsePreviousValueCalculator>();
    }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

private:
    const RunningStatistics& StatisticsOf(int) const override { return m_statistics; }

    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
