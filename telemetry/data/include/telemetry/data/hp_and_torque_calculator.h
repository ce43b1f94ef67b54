#pragma once
// Engine torque (output 0) and power (output 1) estimated from longitudinal
// acceleration in g, engine speed and vehicle speed, with the vehicle's mass
// and tyre diameter and, optionally, air drag and rolling resistance. Result
// row r comes from the inputs of row r - 1; row 0 is (0, 0). Units are
// "Standard" (pounds, inches, square feet, MPH in; pound-feet and horsepower
// out) or "Metric" (kilograms, metres, square metres, m/s in; newton-metres
// and kilowatts out). Computes in Initialize; one thread at a time.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class HPAndTorqueCalculator : public Calculator {
public:
    HPAndTorqueCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // Every parameter is required; a reader's failure is thrown on as
    // "Invalid input<reader's message>". A unit-system text other than
    // "Standard" and "Metric" is position 2 and converts nothing.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the torque record (output 0) or the power record (any other output), whatever the holder;
    // rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).minimum; }
    double GetMaximum(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).maximum; }
    int GetMinimumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).minimumPosition);
    }
    int GetMaximumRow(DataColumnHolder&, int outputIndex) override {
        return int(StatisticsOf(outputIndex).maximumPosition);
    }
    double GetAverage(DataColumnHolder&, int outputIndex) override { return StatisticsOf(outputIndex).Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<HPAndTorqueCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    struct Parameters {
        std::string inputUnits = "Standard";
        std::string outputUnits = "Standard";
        int gearCount = 4;
        std::array<double, 6> gearRatios{};
        double finalDriveRatio = 3.7;
        double tireDiameter = 0.6;
        double mass = 0;
        bool useResistanceCalculation = false;
        double rollingResistance = 0;
        double dragCoefficient = 0;
        double frontalArea = 0;
    };
    const Parameters& GetParameters() const { return m_parameters; }
    void SetParameters(const Parameters& parameters);
    // Positions in "Standard", "Metric"; 2 for another text.
    int GetInputUnitSystem() const { return m_inputUnitSystem; }
    int GetOutputUnitSystem() const { return m_outputUnitSystem; }

private:
    const RunningStatistics& StatisticsOf(int outputIndex) const {
        return outputIndex == 0 ? m_torqueStatistics : m_powerStatistics;
    }

    Parameters m_parameters;
    // The unit systems by position, looked up when a text is loaded or set.
    // The texts stay in the parameters as read, so that a system other than
    // "Standard" and "Metric" is written back unchanged, as the unit
    // converters keep their unit names.
    int m_inputUnitSystem = 0;
    int m_outputUnitSystem = 0;
    std::vector<std::pair<double, double>> m_results;  // (torque, power)
    RunningStatistics m_torqueStatistics;
    RunningStatistics m_powerStatistics;
};

}  // namespace Kinetrax
