#pragma once
// The engaged gear (1 to 6, 0 for none) of every row: the gear whose ratio,
// with the final drive and the tyre diameter, turns the row's engine speed
// into the speed closest to the logged one (ties keep the lower gear). A
// ratio of 0 is a gear the vehicle lacks. Units: "Standard" (tyre in inches,
// speed in MPH) or "Metric" (tyre in metres, speed in m/s). Row 0 is always
// gear 1. Computes in Initialize; one thread at a time.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class CurrentGearCalculator : public Calculator {
public:
    CurrentGearCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnits", "tireDiameter", "finalDriveRatio" and the six ratios are
    // required; a failure logs "Invalid input" and throws
    // "Invalid input: <reader's message>". "gearCount" is written, never read.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the gear record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<CurrentGearCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    struct Parameters {
        std::string inputUnits = "Standard";
        double tireDiameter = 0.6;
        double finalDriveRatio = 3.7;
        std::array<double, 6> gearRatios{};
        int gearCount = 4;
    };
    const Parameters& GetParameters() const { return m_parameters; }
    void SetParameters(const Parameters& parameters);
    // The position in "Standard", "Metric"; 2 for another text.
    int GetInputUnitSystem() const { return m_inputUnitSystem; }

private:
    Parameters m_parameters;
    // The unit system by position, looked up when its text is loaded or set.
    // The text stays in the parameters as read, so that a system other than
    // "Standard" and "Metric" is written back unchanged, as the unit
    // converters keep their unit names.
    int m_inputUnitSystem = 0;
    std::vector<int> m_gears;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
