/*
 * Estimates the gear engaged at each row from engine speed and road speed. Initialize predicts the
 * road speed for each gear ratio and keeps the gear whose prediction lies nearest the measured
 * speed; it stores the gears and their statistics, so GetValue only reads a stored result.
 * Settings arrive through CopyFrom, SetParameters or DeSerialize, and each must keep
 * m_inputUnitSystem in step with the unit name in m_parameters, because the prediction looks only
 * at the code.
 */
#include "telemetry/data/current_gear_calculator.h"

#include <cmath>
#include <exception>
#include <limits>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {

namespace {
constexpr char kCurrentGearType[] = "CurrentGearCalculator";
constexpr double kGearPi = 3.141592653589793;

// The speed a wheel travel per minute gives in the speed input's unit: inches
// per minute to miles per hour (multiplied in this order, so that a speed half
// way between two gears' predictions is a tie), metres per minute to metres per
// second, and 0 for an unknown unit system.
double predictedSpeed(int units, double travelPerMinute) {
    // A travel of 63360 inches per minute is one mile per minute, so this gives about 60.
    if (units == 0)
        return travelPerMinute * 1.57828283e-5 * 60;
    return units == 1 ? travelPerMinute / 60 : 0;
}
}  // namespace

CurrentGearCalculator::CurrentGearCalculator() {
    inputLabels = {"RPM", "Speed"};
    inputKeys = {"RPMColumnName", "SpeedColumnName"};
    outputLabels = {"Current Gear"};
    outputKeys = {"CurrentGearColumnName"};
    InitializeColumnLists();
}

std::string CurrentGearCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kCurrentGearType).displayName;
}
std::string CurrentGearCalculator::GetTypeName() const { return kCurrentGearType; }
std::string CurrentGearCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kCurrentGearType).description;
}

// The cast is unchecked, so other must really be a CurrentGearCalculator. This override adds only
// the settings; the gears of a copy come from its own Initialize.
void CurrentGearCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    const auto& source = static_cast<const CurrentGearCalculator&>(other);
    m_parameters = source.m_parameters;
    m_inputUnitSystem = source.m_inputUnitSystem;
}

void CurrentGearCalculator::SetParameters(const Parameters& parameters) {
    m_parameters = parameters;
    m_inputUnitSystem = detail::UnitSystemCode(parameters.inputUnits);
}

// Fields are assigned one at a time, so when an attribute fails, those read before it keep their
// new values.
void CurrentGearCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    Parameters& p = m_parameters;
    try {
        p.inputUnits = GetRequiredStringAttribute(element, Names::kInputUnits);
        m_inputUnitSystem = detail::UnitSystemCode(p.inputUnits);
        p.tireDiameter = GetRequiredDoubleAttribute(element, Names::kTireDiameter);
        p.finalDriveRatio = GetRequiredDoubleAttribute(element, Names::kFinalDriveRatio);
        for (size_t g = 0; g < p.gearRatios.size(); ++g)
            p.gearRatios[g] = GetRequiredDoubleAttribute(element, Names::kGearRatioKeys[g]);
    } catch (const std::exception& e) {
        LogMessage("Invalid input");
        throw KTException(std::string("Invalid input: ") + e.what());
    }
}

void CurrentGearCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    const Parameters& p = m_parameters;
    SetStringAttribute(document, element, Names::kInputUnits, p.inputUnits);
    SetDoubleAttribute(document, element, Names::kTireDiameter, p.tireDiameter);
    SetDoubleAttribute(document, element, Names::kFinalDriveRatio, p.finalDriveRatio);
    SetIntAttribute(document, element, Names::kGearCount, p.gearCount);
    for (size_t g = 0; g < p.gearRatios.size(); ++g)
        SetDoubleAttribute(document, element, Names::kGearRatioKeys[g], p.gearRatios[g]);
}

void CurrentGearCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    m_statistics.Reset();
    const int n = holder.GetRowCount();
    if (n < 1)
        return;
    m_gears.assign(size_t(n), 0);
    // Row 0 gets gear 1 without a prediction and is not added to the statistics, since the loop
    // starts at row 1.
    m_gears[0] = 1;
    const Parameters& p = m_parameters;
    const int units = m_inputUnitSystem;
    const int rpmColumn = inputColumnIndices[0], speedColumn = inputColumnIndices[1];
    for (int i = 1; i < n; ++i) {
        const double rpm = holder.GetValue(i, rpmColumn);
        const double speed = holder.GetValue(i, speedColumn);
        // Gear 0 stands for no match: it remains when every ratio is 0 or no difference compares
        // as smaller, as with NaN input.
        int best = 0;
        double bestDifference = std::numeric_limits<double>::max();
        for (int k = 1; k <= 6; ++k) {
            const double ratio = p.gearRatios[size_t(k) - 1];
            // A ratio of 0 marks a gear as absent; skipping it also avoids dividing by zero.
            if (ratio == 0)
                continue;
            // With a tyre of 25 inches, a final drive of 4, a ratio of 1 and 4000 rpm, the wheel
            // turns 1000 times a minute and travels about 78540 inches, or 74.4 mph. A ratio of 2
            // gives 37.2 mph, so a measured 70 picks the first of these.
            const double travelPerMinute = p.tireDiameter * kGearPi * (rpm / (ratio * p.finalDriveRatio));
            const double difference = std::fabs(predictedSpeed(units, travelPerMinute) - speed);
            // The strict comparison leaves a tie with the lower gear number.
            if (bestDifference > difference) {
                best = k;
                bestDifference = difference;
            }
        }
        m_gears[size_t(i)] = best;
        m_statistics.Add(best);
    }
}

double CurrentGearCalculator::GetValue(DataColumnHolder&, int row, int) {
    return row >= 0 && row < int(m_gears.size()) ? double(m_gears[size_t(row)]) : 0;
}

}  // namespace Kinetrax
