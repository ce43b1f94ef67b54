/*
 * Pairs the type names of the calculators with functions that create them, so that an object can
 * be made from a name held as text. Each function returns a new, default-constructed calculator
 * through the base class pointer. The object has its labels but no column names yet; these come
 * from DeSerialize, CopyFrom or the setters.
 */
#include "telemetry/data/calculator_registry.h"

#include "telemetry/data/ascent_descent_calculator.h"
#include "telemetry/data/averaging_calculator.h"
#include "telemetry/data/current_gear_calculator.h"
#include "telemetry/data/degrees_to_cartesian_converter.h"
#include "telemetry/data/delta_value_calculator.h"
#include "telemetry/data/distance_to_speed_calculator.h"
#include "telemetry/data/distance_travelled_calculator.h"
#include "telemetry/data/egm96_converter.h"
#include "telemetry/data/gps_acceleration_calculator.h"
#include "telemetry/data/heading_calculator.h"
#include "telemetry/data/hp_and_torque_calculator.h"
#include "telemetry/data/lap_summary_calculator.h"
#include "telemetry/data/linear_interpolator.h"
#include "telemetry/data/math_calculator.h"
#include "telemetry/data/ppm_to_rpm_converter.h"
#include "telemetry/data/unit_converter.h"
#include "telemetry/data/use_previous_value_calculator.h"

namespace Kinetrax {

namespace {
// Gives every class a plain function of the same signature, whose address fits the table. T has to
// derive from Calculator and have a constructor without arguments.
template <typename T>
std::shared_ptr<Calculator> makeCalculator() {
    return std::make_shared<T>();
}
}  // namespace

// The table is built on the first call, which makes it usable from other static initialisers
// whatever their order, and C++ guards that step between threads. A new row's name should equal
// the class's GetTypeName, as it does for AveragingCalculator and AscentDescentCalculator. The
// class also needs a catalogue row, because CalculatorTextOf dereferences its lookup without a
// test.
const std::vector<CalculatorRegistryRow>& CalculatorRegistryTable() {
    // Registration order.
    static const std::vector<CalculatorRegistryRow> rows = {
        {"SpeedConverter", &makeCalculator<SpeedConverter>},
        {"DistanceTravelledCalculator", &makeCalculator<DistanceTravelledCalculator>},
        {"LinearInterpolator", &makeCalculator<LinearInterpolator>},
        {"MathCalculator", &makeCalculator<MathCalculator>},
        {"DegreesToCartesianConverter", &makeCalculator<DegreesToCartesianConverter>},
        {"PpmToRpmConverter", &makeCalculator<PpmToRpmConverter>},
        {"DistanceToSpeedCalculator", &makeCalculator<DistanceToSpeedCalculator>},
        {"AveragingCalculator", &makeCalculator<AveragingCalculator>},
        {"HeadingCalculator", &makeCalculator<HeadingCalculator>},
        {"HPAndTorqueCalculator", &makeCalculator<HPAndTorqueCalculator>},
        {"CurrentGearCalculator", &makeCalculator<CurrentGearCalculator>},
        {"TemperatureConverter", &makeCalculator<TemperatureConverter>},
        {"PressureConverter", &makeCalculator<PressureConverter>},
        {"UsePreviousValueCalculator", &makeCalculator<UsePreviousValueCalculator>},
        {"GPSAccelerationCalculator", &makeCalculator<GPSAccelerationCalculator>},
        {"DeltaValueCalculator", &makeCalculator<DeltaValueCalculator>},
        {"LapSummaryCalculator", &makeCalculator<LapSummaryCalculator>},
        {"DistanceConverter", &makeCalculator<DistanceConverter>},
        {"AngleConverter", &makeCalculator<AngleConverter>},
        {"AscentDescentCalculator", &makeCalculator<AscentDescentCalculator>},
        {"EGM96Converter", &makeCalculator<EGM96Converter>},
    };
    // The reference stays valid until static objects are destroyed at exit, and being const it
    // lets callers read the rows but not add or reorder them.
    return rows;
}

}  // namespace Kinetrax
