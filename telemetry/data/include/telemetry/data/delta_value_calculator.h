#pragma once
// The change of a column from the previous row to this one (0 for row 0),
// computed on request; Initialize gathers only the statistics.
#include <memory>
#include <string>

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class DeltaValueCalculator : public StatisticsCalculator {
public:
    DeltaValueCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<DeltaValueCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

private:
    const RunningStatistics& StatisticsOf(int) const override { return m_statistics; }

    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
