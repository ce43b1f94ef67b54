/*
 * Answers questions about columns by index, handing the holder itself to the column so that a
 * calculated one can read its inputs from the same holder. An index out of range is not an error:
 * extremes give NaN, their rows -1 and the average 0.
 */
#include "telemetry/data/data_column_holder.h"

#include <limits>

#include "telemetry/data/calculated_column.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/data_column.h"
#include "telemetry/data/string_helper.h"

namespace Kinetrax {

namespace {
constexpr double kHolderNoStatistic = std::numeric_limits<double>::quiet_NaN();
}

DataColumnHolder::~DataColumnHolder() = default;

DataColumn* DataColumnHolder::ColumnAt(int column) const {
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)].get() : nullptr;
}

// The first match wins when names repeat, ignoring case. Unnamed columns can't be found, even by
// an empty name.
int DataColumnHolder::GetColumnIndex(const std::string& name) {
    if (name.empty())
        return -1;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const std::string& candidate = m_columns[i]->GetName();
        if (!candidate.empty() && StringHelper::IgnoreCaseEquals(candidate, name))
            return int(i);
    }
    return -1;
}

double DataColumnHolder::GetMinimum(int column) {
    DataColumn* c = ColumnAt(column);
    return c ? c->GetMinimum(*this) : kHolderNoStatistic;
}

double DataColumnHolder::GetMaximum(int column) {
    DataColumn* c = ColumnAt(column);
    return c ? c->GetMaximum(*this) : kHolderNoStatistic;
}

int DataColumnHolder::GetMinimumRow(int column) {
    DataColumn* c = ColumnAt(column);
    return c ? c->GetMinimumRow(*this) : -1;
}

int DataColumnHolder::GetMaximumRow(int column) {
    DataColumn* c = ColumnAt(column);
    return c ? c->GetMaximumRow(*this) : -1;
}

double DataColumnHolder::GetAverage(int column) {
    DataColumn* c = ColumnAt(column);
    return c ? c->GetAverage(*this) : 0;
}

// With checkInputs, one missing input means that no output is added. Inputs are sought among the
// columns present now, so a calculator that feeds another has to be appended before it.
void DataColumnHolder::AppendCalculatorColumns(const std::shared_ptr<Calculator>& calculator, bool checkInputs) {
    if (!calculator)
        return;
    if (checkInputs)
        for (const std::string& input : calculator->GetRequiredInputColumns())
            if (GetColumnIndex(input) == -1)
                return;
    const std::vector<std::string>& outputs = calculator->GetOutputColumnNames();
    // All the new columns share the one calculator and differ by the output index k.
    for (size_t k = 0; k < outputs.size(); ++k)
        m_columns.push_back(std::make_shared<CalculatedColumn>(outputs[k], calculator, int(k)));
}

double DataColumnHolder::GetStartTime() { return GetValue(0, GetTimeColumnIndex()); }

double DataColumnHolder::GetEndTime() {
    const int rows = GetRowCount();
    // Without the test for 0 rows this would ask for row -1.
    return rows == 0 ? 0 : GetValue(rows - 1, GetTimeColumnIndex());
}

}  // namespace Kinetrax
