#include "telemetry/data/calculator_registry.h"

#include "telemetry/data/lap_summary_calculator.h"

namespace Kinetrax {

namespace {
template <typename T>
std::shared_ptr<Calculator> makeCalculator() {
    return std::make_shared<T>();
}
}  // namespace

const std::vector<CalculatorRegistryRow>& CalculatorRegistryTable() {
    // Registration order; a class not built yet has no factory.
    static const std::vector<CalculatorRegistryRow> rows = {
        {"SpeedConverter", nullptr},
        {"DistanceTravelledCalculator", nullptr},
        {"LinearInterpolator", nullptr},
        {"MathCalculator", nullptr},
        {"DegreesToCartesianConverter", nullptr},
        {"PpmToRpmConverter", nullptr},
        {"DistanceToSpeedCalculator", nullptr},
        {"AveragingCalculator", nullptr},
        {"HeadingCalculator", nullptr},
        {"HPAndTorqueCalculator", nullptr},
        {"CurrentGearCalculator", nullptr},
        {"TemperatureConverter", nullptr},
        {"PressureConverter", nullptr},
        {"UsePreviousValueCalculator", nullptr},
        {"GPSAccelerationCalculator", nullptr},
        {"DeltaValueCalculator", nullptr},
        {"LapSummaryCalculator", &makeCalculator<LapSummaryCalculator>},
        {"DistanceConverter", nullptr},
        {"AngleConverter", nullptr},
        {"AscentDescentCalculator", nullptr},
        {"EGM96Converter", nullptr},
    };
    return rows;
}

}  // namespace Kinetrax
