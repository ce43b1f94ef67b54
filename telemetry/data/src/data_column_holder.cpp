#include "telemetry/data/data_column_holder.h"

#include <limits>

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

double DataColumnHolder::GetStartTime() { return GetValue(0, GetTimeColumnIndex()); }

double DataColumnHolder::GetEndTime() {
    const int rows = GetRowCount();
    return rows == 0 ? 0 : GetValue(rows - 1, GetTimeColumnIndex());
}

}  // namespace Kinetrax
