/*
 * Derives forward and sideways acceleration, in units of standard gravity, from GPS speed and
 * heading. Initialize turns each row into a north and east velocity, takes the difference between
 * an earlier and a later row, and rotates the result into the direction of travel. GetValue only
 * reads the stored vectors, so Initialize must run again when the data, the columns or the input
 * unit change.
 */
#include "telemetry/data/gps_acceleration_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kGpsAccelerationType[] = "GPSAccelerationCalculator";
constexpr double kAccelerationPi = 3.141592653589793;
// "MPH", "KPH" to metres per second.
constexpr double kAccelerationSpeedFactors[2] = {0.44704, 0.277777778};
// Neighbours closer in time than this give too noisy a difference.
constexpr double kNeighbourGap = 0.15;
// Larger results in either direction are treated as GPS noise and become NaN.
constexpr double kHighestG = 3;
}  // namespace

GPSAccelerationCalculator::GPSAccelerationCalculator() {
    inputLabels = {"Input Speed", "Input Heading"};
    inputKeys = {"InputSpeedColumnName", "InputHeadingColumnName"};
    outputLabels = {"Output Acceleration Gs", "Output Lateral Gs"};
    outputKeys = {"OutputAccelerationGsColumnName", "OutputLateralGsColumnName"};
    InitializeColumnLists();
}

std::string GPSAccelerationCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kGpsAccelerationType).displayName;
}
std::string GPSAccelerationCalculator::GetTypeName() const { return kGpsAccelerationType; }
std::string GPSAccelerationCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kGpsAccelerationType).description;
}

// The cast requires other to be a GPSAccelerationCalculator. The computed vectors are not copied
// here, so the copy must be initialised itself.
void GPSAccelerationCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    m_inputUnit = static_cast<const GPSAccelerationCalculator&>(other).m_inputUnit;
}

void GPSAccelerationCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_inputUnit = detail::RequiredChoice(element, Names::kInputUnit, Names::kGPSAccelerationUnits,
                                         "Invalid input unit string ");
}

void GPSAccelerationCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetStringAttribute(document, element, Names::kInputUnit,
                       detail::ChoiceName(Names::kGPSAccelerationUnits, m_inputUnit));
}

void GPSAccelerationCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    const int speedColumn = inputColumnIndices[0], headingColumn = inputColumnIndices[1];
    if (speedColumn < 0 || headingColumn < 0)
        return;
    m_accelerationStatistics.Reset();
    m_lateralStatistics.Reset();
    m_accelerations.clear();
    m_laterals.clear();
    const int n = holder.GetRowCount();
    if (n <= 0)
        return;
    // Unit 1 is KPH and anything else counts as MPH: 100 KPH becomes about 27.78 m/s.
    const double toMetresPerSecond = m_inputUnit == 1 ? kAccelerationSpeedFactors[1] : kAccelerationSpeedFactors[0];
    const int timeColumn = holder.GetTimeColumnIndex();
    const size_t rows = static_cast<size_t>(n);
    std::vector<double> times(rows), headings(rows), north(rows), east(rows);
    for (int r = 0; r < n; ++r) {
        const size_t i = size_t(r);
        times[i] = holder.GetValue(r, timeColumn);
        headings[i] = holder.GetValue(r, headingColumn);
        const double speed = holder.GetValue(r, speedColumn);
        const double angle = headings[i] * kAccelerationPi / 180;
        // Heading runs clockwise from north, so 90 degrees is all east. Working with components
        // avoids the false jump that the heading itself makes between 359 and 0.
        north[i] = std::cos(angle) * speed * toMetresPerSecond;
        east[i] = std::sin(angle) * speed * toMetresPerSecond;
    }
    const std::vector<int> before = detail::EarlierRows(times, kNeighbourGap);
    const std::vector<int> after = detail::LaterRows(times, kNeighbourGap);
    // The loop below starts at 1, so row 0 keeps this 0 and does not enter the statistics.
    m_accelerations.assign(rows, 0);
    m_laterals.assign(rows, 0);
    for (int c = 1; c < n; ++c) {
        const size_t i = size_t(c);
        const int p = before[i], q = after[i];
        // Near the ends of the data a row can lack a partner on one side. It is then marked NaN,
        // so that it is not taken for a real zero, and is left out of the statistics.
        if (p < 0 || q < 0) {
            m_accelerations[i] = detail::kNaN;
            m_laterals[i] = detail::kNaN;
            continue;
        }
        const double dt = times[size_t(q)] - times[size_t(p)];
        const double aNorth = (north[size_t(q)] - north[size_t(p)]) / dt;
        const double aEast = (east[size_t(q)] - east[size_t(p)]) / dt;
        // Turning by minus the heading makes the first axis point along the travel. At heading 90
        // an eastward change of one g gives 1 along and 0 lateral; at heading 0 the same change
        // gives 0 along and -1 lateral, so acceleration to the right is negative.
        const double theta = -(headings[i] * kAccelerationPi / 180);
        double along = (std::cos(theta) * aNorth - std::sin(theta) * aEast) / detail::kStandardGravity;
        double lateral = (std::sin(theta) * aNorth + std::cos(theta) * aEast) / -detail::kStandardGravity;
        // The two results are tested separately, so a spike in one does not discard the other. A
        // NaN fails the comparison and stays NaN.
        if (std::fabs(along) > kHighestG)
            along = detail::kNaN;
        if (std::fabs(lateral) > kHighestG)
            lateral = detail::kNaN;
        m_accelerations[i] = along;
        m_laterals[i] = lateral;
        m_accelerationStatistics.Add(along);
        m_lateralStatistics.Add(lateral);
    }
}

// Output 1 is the lateral value; any other index reads the acceleration. A row outside the
// computed range gives 0, while a rejected row inside it gives NaN.
double GPSAccelerationCalculator::GetValue(DataColumnHolder&, int row, int outputIndex) {
    const std::vector<double>& values = outputIndex == 1 ? m_laterals : m_accelerations;
    return row >= 0 && row < int(values.size()) ? values[size_t(row)] : 0;
}

}  // namespace Kinetrax
