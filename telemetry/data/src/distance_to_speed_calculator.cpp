/*
 * Derives speed from a distance column and the time column. Initialize does the work in two
 * passes, first computing a speed for each row and then blanking those that would need too much
 * acceleration, and stores the result in m_speeds with its statistics. GetValue just looks up that
 * table, so Initialize must run first and again whenever the data or the settings change.
 */
#include "telemetry/data/distance_to_speed_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kDistanceToSpeedType[] = "DistanceToSpeedCalculator";
// Input units per second to [MPH, KPH], by input unit.
constexpr double kPerSecondToSpeed[4][2] = {
    {0.681818182, 1.09728},
    {2.23693629, 3.6},
    {3600, 5793.6384},
    {2236.93629, 3600},
};
// Output unit to metres per second.
constexpr double kSpeedToMetresPerSecond[2] = {0.44704, 0.277777778};
// Compared after conversion, so it is in the output unit, whichever that is.
constexpr double kHighestSpeed = 500;
}  // namespace

DistanceToSpeedCalculator::DistanceToSpeedCalculator() {
    inputLabels = {"Input Distance"};
    inputKeys = {"InputDistanceColumnName"};
    outputLabels = {"Output Speed"};
    outputKeys = {"OutputSpeedColumnName"};
    InitializeColumnLists();
}

std::string DistanceToSpeedCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kDistanceToSpeedType).displayName;
}
std::string DistanceToSpeedCalculator::GetTypeName() const { return kDistanceToSpeedType; }
std::string DistanceToSpeedCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kDistanceToSpeedType).description;
}

// Copies settings, not computed speeds, so the copy needs its own Initialize.
void DistanceToSpeedCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    const auto& source = static_cast<const DistanceToSpeedCalculator&>(other);
    m_gForceThreshold = source.m_gForceThreshold;
    m_inputUnit = source.m_inputUnit;
    m_outputUnit = source.m_outputUnit;
}

void DistanceToSpeedCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_gForceThreshold = GetRequiredDoubleAttribute(element, Names::kGForceThreshold);
    m_inputUnit = detail::RequiredChoice(element, Names::kInputUnit, Names::kDistanceToSpeedInputUnits,
                                         "Invalid input unit string ");
    m_outputUnit = detail::RequiredChoice(element, Names::kOutputUnit, Names::kDistanceToSpeedOutputUnits,
                                          "Invalid output unit string ");
}

void DistanceToSpeedCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetDoubleAttribute(document, element, Names::kGForceThreshold, m_gForceThreshold);
    SetStringAttribute(document, element, Names::kInputUnit,
                       detail::ChoiceName(Names::kDistanceToSpeedInputUnits, m_inputUnit));
    SetStringAttribute(document, element, Names::kOutputUnit,
                       detail::ChoiceName(Names::kDistanceToSpeedOutputUnits, m_outputUnit));
}

void DistanceToSpeedCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    const int input = inputColumnIndices[0];
    if (input < 0)
        return;
    m_statistics.Reset();
    m_speeds.clear();
    const int n = holder.GetRowCount();
    if (n <= 0)
        return;
    // Codes outside the tables get a factor of 1 instead of an index past the array.
    const bool unitsKnown = m_inputUnit >= 0 && m_inputUnit < 4 && m_outputUnit >= 0 && m_outputUnit < 2;
    const double toSpeed = unitsKnown ? kPerSecondToSpeed[m_inputUnit][m_outputUnit] : 1;
    const double toMetresPerSecond = unitsKnown ? kSpeedToMetresPerSecond[m_outputUnit] : 1;

    const int timeColumn = holder.GetTimeColumnIndex();
    std::vector<double> times(static_cast<size_t>(n)), distances(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        times[size_t(r)] = holder.GetValue(r, timeColumn);
        distances[size_t(r)] = holder.GetValue(r, input);
    }
    const std::vector<int> earlier = detail::EarlierRows(times, 0);
    m_speeds.assign(size_t(n), 0);
    m_speeds[0] = detail::kNaN;
    for (int k = 1; k < n; ++k) {
        // A negative index means there is no earlier row to measure from, and the speed stays NaN.
        const int j = earlier[size_t(k)];
        double speed = detail::kNaN;
        if (j >= 0) {
            // From 100 to 110 between 2.0 and 2.5 seconds, with a factor of 3.6, gives 10 / 0.5 *
            // 3.6 = 72.
            speed = (distances[size_t(k)] - distances[size_t(j)]) / (times[size_t(k)] - times[size_t(j)]) * toSpeed;
            if (speed > kHighestSpeed)
                speed = detail::kNaN;
        }
        m_speeds[size_t(k)] = speed;
    }
    // Has to come before the second pass, which takes row 0 as its first accepted row. With a NaN
    // there, each later g would be NaN and the whole column would be blanked.
    detail::FillLeadingRows(m_speeds);
    m_statistics.Add(m_speeds[0]);

    // A change that needs more than the threshold's g is a GPS glitch; the
    // next row is judged against the last accepted one.
    int accepted = 0;
    for (int k = 1; k < n; ++k) {
        double& speed = m_speeds[size_t(k)];
        // Going from 36 to 72 KPH in half a second is 20 m/s², about 2.04 g, and fails a threshold
        // of 2. As the time is counted from the last accepted row, the same 72 a full second after
        // it needs about 1.02 g and passes.
        const double g = (speed - m_speeds[size_t(accepted)]) / (times[size_t(k)] - times[size_t(accepted)]) *
                         toMetresPerSecond / detail::kStandardGravity;
        // The NaN test also catches speeds blanked in the first pass, so they never become the row
        // to compare with.
        if (std::isnan(g) || std::fabs(g) > m_gForceThreshold)
            speed = detail::kNaN;
        else
            accepted = k;
        m_statistics.Add(speed);
    }
}

// Rows outside the table, and any row before Initialize has filled it, give 0.
double DistanceToSpeedCalculator::GetValue(DataColumnHolder&, int row, int) {
    return row >= 0 && row < int(m_speeds.size()) ? m_speeds[size_t(row)] : 0;
}

}  // namespace Kinetrax
