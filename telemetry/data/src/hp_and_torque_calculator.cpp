/*
 * Estimates engine torque and power from acceleration, engine speed and road speed. SetParameters
 * or DeSerialize supplies the vehicle data and turns the two unit system names into codes;
 * Initialize then computes a pair of results per row, along with their statistics. GetValue only
 * reads those stored pairs, so changed parameters show up after the next Initialize.
 */
#include "telemetry/data/hp_and_torque_calculator.h"

#include <cmath>
#include <exception>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kHpAndTorqueType[] = "HPAndTorqueCalculator";
constexpr int kStandardUnits = 0, kMetricUnits = 1;
}  // namespace

HPAndTorqueCalculator::HPAndTorqueCalculator() {
    inputLabels = {"Acceleration Gs", "RPM", "Velocity", "Current Gear"};
    inputKeys = {"AccelerationColumnName", "RPMColumnName", "VelocityColumnName", "CurrentGearColumnName"};
    // The order is fixed by GetValue: output 0 is the first of each stored pair, torque, and
    // output 1 the second, power.
    outputLabels = {"Torque", "Horsepower"};
    outputKeys = {"TorqueColumnName", "HPColumnName"};
    InitializeColumnLists();
}

std::string HPAndTorqueCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kHpAndTorqueType).displayName;
}
std::string HPAndTorqueCalculator::GetTypeName() const { return kHpAndTorqueType; }
std::string HPAndTorqueCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kHpAndTorqueType).description;
}

void HPAndTorqueCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // The cast is unchecked: the caller must pass another HPAndTorqueCalculator. The unit codes
    // are copied along with the parameters because Initialize reads the codes, not the unit names.
    const auto& source = static_cast<const HPAndTorqueCalculator&>(other);
    m_parameters = source.m_parameters;
    m_inputUnitSystem = source.m_inputUnitSystem;
    m_outputUnitSystem = source.m_outputUnitSystem;
}

void HPAndTorqueCalculator::SetParameters(const Parameters& parameters) {
    m_parameters = parameters;
    // The codes are derived from the names held in the parameters, so both have to be set
    // together, here and in DeSerialize.
    m_inputUnitSystem = detail::UnitSystemCode(parameters.inputUnits);
    m_outputUnitSystem = detail::UnitSystemCode(parameters.outputUnits);
}

void HPAndTorqueCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    Parameters& p = m_parameters;
    // An exception from any attribute is turned into a KTException that carries the original text,
    // so callers see one error type for bad input.
    try {
        p.inputUnits = GetRequiredStringAttribute(element, Names::kInputUnits);
        m_inputUnitSystem = detail::UnitSystemCode(p.inputUnits);
        p.outputUnits = GetRequiredStringAttribute(element, Names::kOutputUnits);
        m_outputUnitSystem = detail::UnitSystemCode(p.outputUnits);
        p.gearCount = GetRequiredIntAttribute(element, Names::kGearCount);
        p.tireDiameter = GetRequiredDoubleAttribute(element, Names::kTireDiameter);
        p.finalDriveRatio = GetRequiredDoubleAttribute(element, Names::kFinalDriveRatio);
        p.mass = GetRequiredDoubleAttribute(element, Names::kMass);
        // Each ratio has its own attribute name, so kGearRatioKeys needs at least as many entries
        // as gearRatios. The same holds for the loop in Serialize.
        for (size_t g = 0; g < p.gearRatios.size(); ++g)
            p.gearRatios[g] = GetRequiredDoubleAttribute(element, Names::kGearRatioKeys[g]);
        p.useResistanceCalculation = GetRequiredBoolAttribute(element, Names::kUseResistanceCalculation);
        p.rollingResistance = GetRequiredDoubleAttribute(element, Names::kRollingResistance);
        p.dragCoefficient = GetRequiredDoubleAttribute(element, Names::kDragCoefficient);
        p.frontalArea = GetRequiredDoubleAttribute(element, Names::kFrontalArea);
    } catch (const std::exception& e) {
        throw KTException(std::string("Invalid input") + e.what());
    }
}

void HPAndTorqueCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    const Parameters& p = m_parameters;
    // Attributes are found again by name, so their order may differ from the one in DeSerialize,
    // but each name must appear in both methods.
    SetStringAttribute(document, element, Names::kInputUnits, p.inputUnits);
    SetStringAttribute(document, element, Names::kOutputUnits, p.outputUnits);
    SetIntAttribute(document, element, Names::kGearCount, p.gearCount);
    SetDoubleAttribute(document, element, Names::kTireDiameter, p.tireDiameter);
    SetDoubleAttribute(document, element, Names::kFinalDriveRatio, p.finalDriveRatio);
    for (size_t g = 0; g < p.gearRatios.size(); ++g)
        SetDoubleAttribute(document, element, Names::kGearRatioKeys[g], p.gearRatios[g]);
    SetDoubleAttribute(document, element, Names::kMass, p.mass);
    SetBoolAttribute(document, element, Names::kUseResistanceCalculation, p.useResistanceCalculation);
    SetDoubleAttribute(document, element, Names::kRollingResistance, p.rollingResistance);
    SetDoubleAttribute(document, element, Names::kDragCoefficient, p.dragCoefficient);
    SetDoubleAttribute(document, element, Names::kFrontalArea, p.frontalArea);
}

void HPAndTorqueCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    m_torqueStatistics.Reset();
    m_powerStatistics.Reset();
    const int n = holder.GetRowCount();
    if (n < 1)
        return;
    // Rows start as zero and keep that value when the acceleration is not positive, so braking and
    // coasting count as zero in the statistics. Row 0 is never computed and is added as zero here.
    m_results.assign(size_t(n), {0.0, 0.0});
    m_torqueStatistics.Add(0);
    m_powerStatistics.Add(0);
    const Parameters& p = m_parameters;
    const int inputUnits = m_inputUnitSystem;
    const int outputUnits = m_outputUnitSystem;
    // The formulas below work in kilograms, metres and square metres. Converted copies are used so
    // that the stored parameters keep the values Serialize has to write; a mass of 3000 in
    // standard units becomes 1360.8.
    double mass = p.mass, diameter = p.tireDiameter, area = p.frontalArea;
    if (inputUnits == kStandardUnits) {
        mass *= 0.45359237;
        diameter *= 0.0254;
        area *= 0.09290304;
    }
    const int accelerationColumn = inputColumnIndices[0], rpmColumn = inputColumnIndices[1],
              velocityColumn = inputColumnIndices[2];
    for (int i = 0; i + 1 < n; ++i) {
        // The result computed from row i is stored one row later, in i + 1, which is why the loop
        // stops before the last input row.
        std::pair<double, double>& result = m_results[size_t(i) + 1];
        const double g = holder.GetValue(i, accelerationColumn);
        if (g > 0) {
            const double rpm = holder.GetValue(i, rpmColumn);
            double velocity = holder.GetValue(i, velocityColumn);
            if (inputUnits == kStandardUnits)
                velocity *= 0.44704;
            const double revolutionsPerSecond = rpm / 60;
            // Tyre circumference over the distance per engine revolution.
            double overallRatio = 0;
            // Both divisors are tested. With a 0.6 m tyre, 20 m/s and 3000 rpm, the engine turns
            // 50 times a second and the car moves 0.4 m per turn, so the ratio is 1.885 / 0.4 =
            // 4.71.
            if (revolutionsPerSecond != 0 && velocity / revolutionsPerSecond != 0)
                overallRatio = diameter * 3.14159265 / (velocity / revolutionsPerSecond);
            double acceleration = g * detail::kStandardGravity;
            if (p.useResistanceCalculation)
                acceleration += (p.dragCoefficient * 0.6 * area * velocity * velocity +
                                 mass * p.rollingResistance * detail::kStandardGravity) /
                                mass;
            // Standing still or a stalled engine gives no ratio and no torque
            // (rather than an infinity that would swamp the statistics).
            double torque = overallRatio == 0 ? detail::kNaN : diameter * 0.5 * mass * acceleration / overallRatio;
            if (outputUnits == kStandardUnits) {
                // Torque is in newton metres up to here and has to be converted before the power
                // is taken, because the divisor 5252 belongs to pound-feet and 9549 to newton
                // metres. With the ratio 4.71 above, 1500 kg and 0.5 g without resistance, torque
                // is about 468 and metric power 468 * 3000 / 9549 = 147.
                torque *= 0.7375621;
                result = {torque, torque * rpm / 5252};
            } else if (outputUnits == kMetricUnits) {
                result = {torque, torque * rpm / 9549};
            }
        }
        m_torqueStatistics.Add(result.first);
        m_powerStatistics.Add(result.second);
    }
}

double HPAndTorqueCalculator::GetValue(DataColumnHolder&, int row, int outputIndex) {
    if (row < 0 || row >= int(m_results.size()))
        return 0;
    const std::pair<double, double>& result = m_results[size_t(row)];
    return outputIndex == 0 ? result.first : result.second;
}

}  // namespace Kinetrax
