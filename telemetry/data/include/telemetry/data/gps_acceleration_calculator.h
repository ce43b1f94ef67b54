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

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class GPSAccelerationCalculator : public StatisticsCalculator {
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
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<GPSAccelerationCalculator>();
    }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    int GetInputUnit() const { return m_inputUnit; }
    void SetInputUnit(int unit) { m_inputUnit = unit; }

private:
    const RunningStatistics& StatisticsOf(int outputIndex) const override {
        return outputIndex == 1 ? m_lateralStatistics : m_accelerationStatistics;
    }

    int m_inputUnit = 0;
    std::vector<double> m_accelerations;
    std::vector<double> m_laterals;
    RunningStatistics m_accelerationStatistics;
    RunningStatistics m_lateralStatistics;
};

}  // namespace Kinetrax
