/*
 * Reduces one input column to a minimum, maximum and average per lap, and gives all rows of a lap
 * that lap's figures. Initialize does the work in one pass over the laps, filling three arrays
 * indexed by lap and three running statistics. GetValue then maps a row to its lap and reads an
 * array, while the column-wide getters read the statistics. Initialize therefore has to run before
 * the getters, and again when the data or laps change.
 */
#include "telemetry/data/lap_summary_calculator.h"

#include <cmath>
#include <limits>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/catalogue.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/telemetry_collection.h"

namespace Kinetrax {

namespace {
constexpr char kLapSummaryTypeName[] = "LapSummaryCalculator";
}

LapSummaryCalculator::LapSummaryCalculator() {
    inputLabels = {"Input Value"};
    inputKeys = {"InputValueColumnName"};
    // The order fixes the output indices: GetValue and StatisticsOf rely on 0 for minimum, 1 for
    // maximum and 2 for average.
    outputLabels = {"Min Value", "Max Value", "Average Value"};
    outputKeys = {"MinValueColumnName", "MaxValueColumnName", "AverageValueColumnName"};
    InitializeColumnLists();
}

std::string LapSummaryCalculator::GetDisplayName() const { return FindCalculatorText(kLapSummaryTypeName)->displayName; }
std::string LapSummaryCalculator::GetTypeName() const { return kLapSummaryTypeName; }
std::string LapSummaryCalculator::GetDescription() const {
    return FindCalculatorText(kLapSummaryTypeName)->description;
}

void LapSummaryCalculator::Initialize(DataColumnHolder& holder) {
    auto* collection = dynamic_cast<TelemetryCollection*>(&holder);
    if (!collection)
        return;
    Calculator::Initialize(holder);
    const int input = inputColumnIndices[0];
    if (input < 0)
        return;
    minimumStatistics.Reset();
    maximumStatistics.Reset();
    averageStatistics.Reset();
    const int laps = collection->GetLapCount();
    // With the arrays emptied, GetValue answers NaN for any row instead of showing figures from an
    // earlier run.
    if (laps <= 0) {
        lapMinimums.clear();
        lapMaximums.clear();
        lapAverages.clear();
        return;
    }
    lapMinimums.assign(size_t(laps), 0);
    lapMaximums.assign(size_t(laps), 0);
    lapAverages.assign(size_t(laps), 0);
    for (int lap = 0; lap < laps; ++lap) {
        // A lap ends where the next begins, so the last pass asks for the offset at index laps,
        // one past the last lap.
        const int first = collection->GetLapOffset(lap), end = collection->GetLapOffset(lap + 1);
        // NaN marks "nothing seen yet", so the first number replaces it whatever its sign. Later
        // NaN rows fail both comparisons and leave the extremes alone, but they do spoil the sum:
        // rows 3, NaN, 5 give minimum 3, maximum 5 and average NaN.
        double minimum = std::numeric_limits<double>::quiet_NaN(), maximum = minimum, sum = 0;
        for (int row = first; row < end; ++row) {
            const double x = collection->GetValue(row, input);
            sum += x;
            if (std::isnan(minimum) || minimum > x)
                minimum = x;
            if (std::isnan(maximum) || maximum < x)
                maximum = x;
        }
        // A lap without rows averages 0/0: NaN, which the statistics skip.
        const double average = sum / double(end - first);
        lapMinimums[size_t(lap)] = minimum;
        lapMaximums[size_t(lap)] = maximum;
        lapAverages[size_t(lap)] = average;
        // The statistics get one value per lap, not per row, so a short lap counts as much as a
        // long one.
        minimumStatistics.Add(minimum);
        maximumStatistics.Add(maximum);
        averageStatistics.Add(average);
    }
}

double LapSummaryCalculator::GetValue(DataColumnHolder& holder, int row, int outputIndex) {
    auto* collection = dynamic_cast<TelemetryCollection*>(&holder);
    if (!collection)
        return 0;
    const int lap = collection->GetLapIndexOfRow(row);
    // The three arrays are always sized together, so checking one covers them all. This test comes
    // before the switch: a row outside the laps yields NaN even with an invalid output index.
    if (lapMinimums.empty() || lap < 0 || lap >= int(lapMinimums.size()))
        return std::numeric_limits<double>::quiet_NaN();
    switch (outputIndex) {
    case 0:
        return lapMinimums[size_t(lap)];
    case 1:
        return lapMaximums[size_t(lap)];
    case 2:
        return lapAverages[size_t(lap)];
    default:
        throw KTException("Invalid calculatorColumnIndex: " + intToString(outputIndex));
    }
}

const RunningStatistics& LapSummaryCalculator::StatisticsOf(int outputIndex) const {
    return outputIndex == 0 ? minimumStatistics : outputIndex == 1 ? maximumStatistics : averageStatistics;
}

double LapSummaryCalculator::GetMinimum(DataColumnHolder&, int outputIndex) { return StatisticsOf(outputIndex).minimum; }
double LapSummaryCalculator::GetMaximum(DataColumnHolder&, int outputIndex) { return StatisticsOf(outputIndex).maximum; }
int LapSummaryCalculator::GetMinimumRow(DataColumnHolder&, int outputIndex) {
    return int(StatisticsOf(outputIndex).minimumPosition);
}
int LapSummaryCalculator::GetMaximumRow(DataColumnHolder&, int outputIndex) {
    return int(StatisticsOf(outputIndex).maximumPosition);
}
double LapSummaryCalculator::GetAverage(DataColumnHolder&, int outputIndex) {
    return StatisticsOf(outputIndex).Average();
}

}  // namespace Kinetrax
