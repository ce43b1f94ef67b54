/*
 * Adds up the altitude gained and lost over the rows and tracks the lowest and highest altitude,
 * all in one pass made by Initialize. Altitude steps are gathered over a time window and enter the
 * totals as one net change, so small ups and downs inside a window cancel out. The getters only
 * look results up: outputs 0 and 1 come from the stored totals and their statistics, other outputs
 * from RangeValue and RangeRow. Initialize therefore has to run before them, and again after a
 * change of columns, window or threshold.
 */
#include "telemetry/data/ascent_descent_calculator.h"

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kAscentDescentType[] = "AscentDescentCalculator";
}

AscentDescentCalculator::AscentDescentCalculator() {
    inputLabels = {"Input Altitude", "Input Speed"};
    inputKeys = {"InputAltitudeColumnName", "InputSpeedColumnName"};
    outputLabels = {"Total Ascent", "Total Descent", "Altitude Min", "Altitude Max"};
    outputKeys = {"TotalAscentColumnName", "TotalDescentColumnName", "AltitudeMinColumnName",
                    "AltitudeMaxColumnName"};
    // Sizes the name and index lists from the labels, so it has to follow the assignments above.
    // Positions matter: Initialize reads input 0 as altitude and input 1 as speed, and the getters
    // take outputs 0 and 1 as ascent and descent.
    InitializeColumnLists();
}

std::string AscentDescentCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kAscentDescentType).displayName;
}
std::string AscentDescentCalculator::GetTypeName() const { return kAscentDescentType; }
std::string AscentDescentCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kAscentDescentType).description;
}

void AscentDescentCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // The cast is unchecked, so other must be an AscentDescentCalculator. Totals and statistics
    // are not copied; the copy needs its own Initialize.
    const auto& source = static_cast<const AscentDescentCalculator&>(other);
    m_window = source.m_window;
    m_speedThreshold = source.m_speedThreshold;
}

void AscentDescentCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    // Either setting may be absent and is then 0, but a present text that does not convert throws.
    // With a window of 0, each row after the first is evaluated.
    m_window = GetOptionalFloatAttribute(element, Names::kParameter, 0);
    m_speedThreshold = GetOptionalFloatAttribute(element, Names::kSpeedThreshold, 0);
}

void AscentDescentCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetDoubleAttribute(document, element, Names::kParameter, m_window);
    SetDoubleAttribute(document, element, Names::kSpeedThreshold, m_speedThreshold);
}

void AscentDescentCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    const int altitudeColumn = inputColumnIndices[0], speedColumn = inputColumnIndices[1];
    // Leaves before the resets, so without an altitude column the results of an earlier run stay.
    if (altitudeColumn < 0)
        return;
    ascentStatistics.Reset();
    descentStatistics.Reset();
    const int n = holder.GetRowCount();
    if (n <= 0) {
        ascentTotals.clear();
        descentTotals.clear();
        return;
    }
    ascentTotals.assign(size_t(n), 0);
    descentTotals.assign(size_t(n), 0);
    const int timeColumn = holder.GetTimeColumnIndex();
    // Row 0 only seeds the range and the first difference: its totals stay 0 and it is not added
    // to the statistics.
    altitudeMinimum = altitudeMaximum = holder.GetValue(0, altitudeColumn);
    altitudeMinimumRow = altitudeMaximumRow = 0;

    // Row 1 always evaluates: the first window starts full.
    double window = m_window, change = 0, speedSum = 0;
    double previousAltitude = altitudeMinimum;
    for (int i = 1; i < n; ++i) {
        const size_t r = size_t(i);
        const double altitude = holder.GetValue(i, altitudeColumn);
        change += altitude - previousAltitude;
        previousAltitude = altitude;
        speedSum += holder.GetValue(i, speedColumn);
        // The totals are running sums. A row inside an open window repeats the total of the row
        // before it.
        ascentTotals[r] = ascentTotals[r - 1];
        descentTotals[r] = descentTotals[r - 1];
        // The time step into an evaluated row is not counted. With m_window 2 and rows one second
        // apart, row 1 evaluates, rows 2 and 3 bring the window to 1 and 2, and row 4 evaluates
        // with the net change of rows 2 to 4.
        if (window >= m_window) {
            window = 0;
            // The average speed of the whole drive so far, not of the window.
            if (speedSum / i > m_speedThreshold) {
                // The sign picks the total: a net change of -3 raises the descent by 3, so neither
                // total ever falls.
                if (change >= 0)
                    ascentTotals[r] += change;
                else
                    descentTotals[r] -= change;
            }
            // The range sees only evaluated rows; a peak inside a window that has passed by its
            // end is not recorded.
            if (altitude > altitudeMaximum) {
                altitudeMaximum = altitude;
                altitudeMaximumRow = i;
            } else if (altitude < altitudeMinimum) {
                altitudeMinimum = altitude;
                altitudeMinimumRow = i;
            }
            ascentStatistics.Add(ascentTotals[r]);
            descentStatistics.Add(descentTotals[r]);
            // Cleared even when the speed test failed, so altitude gained or lost while too slow
            // is dropped, not carried into the next window.
            change = 0;
        } else {
            window += holder.GetValue(i, timeColumn) - holder.GetValue(i - 1, timeColumn);
        }
    }
}

double AscentDescentCalculator::GetValue(DataColumnHolder&, int row, int outputIndex) {
    // Empty before the first Initialize and after one without rows; every output is then 0, the
    // altitude range included.
    if (ascentTotals.empty())
        return 0;
    if (outputIndex == 0 || outputIndex == 1) {
        const std::vector<double>& totals = outputIndex == 0 ? ascentTotals : descentTotals;
        return row >= 0 && row < int(totals.size()) ? totals[size_t(row)] : 0;
    }
    return RangeValue(outputIndex);
}

double AscentDescentCalculator::GetMinimum(DataColumnHolder&, int outputIndex) {
    if (outputIndex == 0 || outputIndex == 1)
        return (outputIndex == 0 ? ascentStatistics : descentStatistics).minimum;
    return RangeValue(outputIndex);
}

double AscentDescentCalculator::GetMaximum(DataColumnHolder&, int outputIndex) {
    if (outputIndex == 0 || outputIndex == 1)
        return (outputIndex == 0 ? ascentStatistics : descentStatistics).maximum;
    return RangeValue(outputIndex);
}

int AscentDescentCalculator::GetMinimumRow(DataColumnHolder&, int outputIndex) {
    if (outputIndex == 0 || outputIndex == 1)
        return int((outputIndex == 0 ? ascentStatistics : descentStatistics).minimumPosition);
    return RangeRow(outputIndex);
}

int AscentDescentCalculator::GetMaximumRow(DataColumnHolder&, int outputIndex) {
    if (outputIndex == 0 || outputIndex == 1)
        return int((outputIndex == 0 ? ascentStatistics : descentStatistics).maximumPosition);
    return RangeRow(outputIndex);
}

double AscentDescentCalculator::GetAverage(DataColumnHolder&, int outputIndex) {
    if (outputIndex == 0 || outputIndex == 1)
        return (outputIndex == 0 ? ascentStatistics : descentStatistics).Average();
    return RangeValue(outputIndex);
}

}  // namespace Kinetrax
