#pragma once
// Total ascent (output 0) and descent (output 1) of an altitude column up to
// each row, and the altitude range (outputs 2 and 3, constant columns). Small
// changes are kept out by adding only the net change of windows at least
// "parameter" long, and only while the average speed so far is above
// "speed_threshold". Computes in Initialize; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class AscentDescentCalculator : public Calculator {
public:
    AscentDescentCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "parameter" and "speed_threshold" are optional (0), read in single precision.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<AscentDescentCalculator>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    double GetWindow() const { return m_window; }
    double GetSpeedThreshold() const { return m_speedThreshold; }
    void SetParameters(double window, double speedThreshold) {
        m_window = window;
        m_speedThreshold = speedThreshold;
    }

private:
    // The extreme of the constant outputs 2 ("Altitude Min") and 3 and above.
    double RangeValue(int outputIndex) const { return outputIndex == 2 ? altitudeMinimum : altitudeMaximum; }
    int RangeRow(int outputIndex) const { return outputIndex == 2 ? altitudeMinimumRow : altitudeMaximumRow; }

    double m_window = 0;
    double m_speedThreshold = 0;
    std::vector<double> ascentTotals;
    std::vector<double> descentTotals;
    double altitudeMinimum = 0;
    double altitudeMaximum = 0;
    int altitudeMinimumRow = 0;
    int altitudeMaximumRow = 0;
    RunningStatistics ascentStatistics;
    RunningStatistics descentStatistics;
};

}  // namespace Kinetrax
