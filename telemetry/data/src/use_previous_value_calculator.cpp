#include "telemetry/data/use_previous_value_calculator.h"

#include "calculator_detail.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kPreviousValueType[] = "UsePreviousValueCalculator";
}

UsePreviousValueCalculator::UsePreviousValueCalculator() {
    inputLabels = {"Input Value"};
    inputKeys = {"InputValueColumnName"};
    outputLabels = {"Output Value"};
    outputKeys = {"OutputValueColumnName"};
    InitializeColumnLists();
}

std::string UsePreviousValueCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kPreviousValueType).displayName;
}
std::string UsePreviousValueCalculator::GetTypeName() const { return kPreviousValueType; }
std::string UsePreviousValueCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kPreviousValueType).description;
}

double UsePreviousValueCalculator::GetValue(DataColumnHolder& holder, int row, int) {
    for (int r = row; r >= 0; --r) {
        const double v = holder.GetRawValue(r, inputColumnIndices[0]);
        if (detail::IsUsableValue(v))
            return v;
    }
    return 0;
}

void UsePreviousValueCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    m_statistics.Reset();
    double last = 0;
    const int n = holder.GetRowCount();
    for (int r = 0; r < n; ++r) {
        const double v = holder.GetRawValue(r, inputColumnIndices[0]);
        if (detail::IsUsableValue(v))
            last = v;
        m_statistics.Add(last);
    }
}

}  // namespace Kinetrax
