#pragma once
#include "telemetry/data/data_column.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

// A column whose values sit at one position of every row of its holder's table.
// Its statistics grow with each AddValue (one per stored row, in row order);
// rows deleted later stay counted. Without values: minimum and maximum NaN,
// average 0.
class RawColumn : public DataColumn {
public:
    RawColumn(std::string name, int columnIndex) : DataColumn(std::move(name)), m_columnIndex(columnIndex) {}

    double GetValue(DataColumnHolder& holder, int row) override;
    void AddValue(double value) override { m_statistics.Add(value); }
    void ResetStatistics() override { m_statistics.Reset(); }
    double GetMinimum(DataColumnHolder&) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&) override { return m_statistics.Average(); }

    int GetColumnIndex() const { return m_columnIndex; }

private:
    const int m_columnIndex;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
