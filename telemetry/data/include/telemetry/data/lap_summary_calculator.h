#pragma once
// For every row, the minimum, maximum and average of one input column over
// the lap holding the row. Works only as a collection-level calculator of a
// TelemetryCollection: on any other holder it computes nothing and its values
// are 0. Its statistics are over the per-lap series, so their row positions
// are lap numbers. Outputs 0 to 2; another output index throws
// "Invalid calculatorColumnIndex: <n>" once there are results.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class LapSummaryCalculator : public Calculator {
public:
    LapSummaryCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<LapSummaryCalculator>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

private:
    const RunningStatistics& StatisticsOf(int outputIndex) const;

    std::vector<double> lapMinimums;
    std::vector<double> lapMaximums;
    std::vector<double> lapAverages;
    RunningStatistics minimumStatistics;
    RunningStatistics maximumStatistics;
    RunningStatistics averageStatistics;
};

}  // namespace Kinetrax
