/*
 * Gives the change of one input column from the row before. Values are worked out on demand and
 * not stored; Initialize resolves the column and walks the rows once for the statistics.
 */
#include "telemetry/data/delta_value_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kDeltaType[] = "DeltaValueCalculator";
}

DeltaValueCalculator::DeltaValueCalculator() {
    inputLabels = {"Input Value"};
    inputKeys = {"InputValueColumnName"};
    outputLabels = {"Output Value"};
    outputKeys = {"OutputValueColumnName"};
    InitializeColumnLists();
}

std::string DeltaValueCalculator::GetDisplayName() const { return detail::CalculatorTextOf(kDeltaType).displayName; }
std::string DeltaValueCalculator::GetTypeName() const { return kDeltaType; }
std::string DeltaValueCalculator::GetDescription() const { return detail::CalculatorTextOf(kDeltaType).description; }

// Inputs 10, 13, 12 give 0, 3, -1: the first row has nothing before it and counts as no change. A
// NaN input blanks its own row and the next one, as both differences use it.
double DeltaValueCalculator::GetValue(DataColumnHolder& holder, int row, int) {
    if (row == 0)
        return 0;
    const double previous = holder.GetValue(row - 1, inputColumnIndices[0]);
    const double current = holder.GetValue(row, inputColumnIndices[0]);
    if (std::isnan(previous) || std::isnan(current))
        return detail::kNaN;
    return current - previous;
}

void DeltaValueCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    // A negative index means that no input column was found.
    if (inputColumnIndices[0] < 0)
        return;
    m_statistics.Reset();
    const int n = holder.GetRowCount();
    for (int r = 0; r < n; ++r)
        m_statistics.Add(GetValue(holder, r, 0));
}

}  // namespace Kinetrax
