#include "telemetry/data/calculator_registry.h"

namespace Kinetrax {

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
        {"LapSummaryCalculator", nullptr},
        {"DistanceConverter", nullptr},
        {"AngleConverter", nullptr},
        {"AscentDescentCalculator", nullptr},
        {"EGM96Converter", nullptr},
    };
    return rows;
}

}  // namespace Kinetrax
