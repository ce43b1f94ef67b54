#pragma once
// Longitudinal (output 0) and lateral (output 1) acceleration in g from a
// speed column ("MPH" or "KPH") and a heading column in degrees: the velocity
// change between the nearest rows more than 0.15 s before and after each row,
// projected on the row's heading. Lateral is positive to the left. Values
// beyond 3 g, and rows without such neighbours, are left without a result
// (NaN); row 0 is 0. Computes in Initialize; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class GPSAccelerationCalculator : public Calculator {
public:
    GPSAccelerationCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" is required: "MPH" or "KPH"; another name throws
    // "Invalid input unit string '<name>'".
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the output's record (lateral for output 1, longitudinal otherwise); rows are positions in it.
    double GetMinimum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).minimum; }
    double GetMaximum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).maximum; }
    int GetMinimumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).minimumPosition);
    }
    int GetMaximumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).maximumPosition);
    }
    double GetAverage(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<GPSAccelerationCalculator>();
    }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    int GetInputUnit() const { return m_inputUnit; }
    void SetInputUnit(int unit) { m_inputUnit = unit; }

private:
    const RunningStatistics& StatisticsOf(int outputIndex) const {
        return outputIndex == 1 ? m_lateralStatistics : m_accelerationStatistics;
    }

    int m_inputUnit = 0;
    std::vector<double> m_accelerations;
    std::vector<double> m_laterals;
    RunningStatistics m_accelerationStatistics;
    RunningStatistics m_lateralStatistics;
};

}  // namespace Kinetrax
