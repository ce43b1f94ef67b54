#pragma once
// Speed from a cumulative distance column over time ("Feet", "Meters",
// "Miles" or "Kilometers" to "MPH" or "KPH"). Each row is measured against the
// nearest earlier row of a smaller time; speeds above 500 and rows whose
// change from the last accepted row needs more than "gForceThreshold" g are
// left without a result (NaN). Leading rows take the first usable speed.
// Computes in Initialize; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class DistanceToSpeedCalculator : public Calculator {
public:
    DistanceToSpeedCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "gForceThreshold", "inputUnit" and "outputUnit" are required; a unit
    // outside its list throws "Invalid input unit string '<name>'" (or output).
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<DistanceToSpeedCalculator>();
    }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    double GetGForceThreshold() const { return m_gForceThreshold; }
    // Codes in "Feet", "Meters", "Miles", "Kilometers" and "MPH", "KPH".
    int GetInputUnit() const { return m_inputUnit; }
    int GetOutputUnit() const { return m_outputUnit; }
    void SetParameters(double gForceThreshold, int inputUnit, int outputUnit) {
        m_gForceThreshold = gForceThreshold;
        m_inputUnit = inputUnit;
        m_outputUnit = outputUnit;
    }

private:
    double m_gForceThreshold = 2.0;
    int m_inputUnit = 0;
    int m_outputUnit = 0;
    std::vector<double> m_speeds;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
