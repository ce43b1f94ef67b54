#pragma once
// The owner of an ordered column list: a column's index is its position. Row
// and column indices are 32-bit; -1 means none. Calculators, streams and
// collections read values only through this interface. No lock: one thread
// fills a holder before others read it.
#include <memory>
#include <string>
#include <vector>

namespace Kinetrax {

class Calculator;
class DataColumn;

class DataColumnHolder {
public:
    DataColumnHolder() = default;
    virtual ~DataColumnHolder();
    DataColumnHolder(const DataColumnHolder&) = delete;
    DataColumnHolder& operator=(const DataColumnHolder&) = delete;

    // The value in the holder's own table, as stored columns read it.
    virtual double GetInputValueAtRowIndex(int row, int column) = 0;
    // For consumers: not-a-number and infinities read as 0.
    virtual double GetValue(int row, int column) = 0;
    // Without the finite check.
    virtual double GetRawValue(int row, int column) = 0;
    // First column whose name equals the name without regard to ASCII case;
    // -1 for the empty name, for no match, and never a column named "".
    virtual int GetColumnIndex(const std::string& name);
    virtual int GetRowCount() = 0;
    // The column of each row's running time in seconds.
    virtual int GetTimeColumnIndex() = 0;
    // The column's statistics; NaN (or -1 for rows) for an index outside the
    // list. The index comes from templates and saved entries, so an index past
    // the list reads "none" instead of reading past the vector.
    virtual double GetMinimum(int column);
    virtual double GetMaximum(int column);
    virtual int GetMinimumRow(int column);
    virtual int GetMaximumRow(int column);
    virtual double GetAverage(int column);

    // Time of row 0, and of the last row (0 without rows).
    double GetStartTime();
    double GetEndTime();

    const std::vector<std::shared_ptr<DataColumn>>& GetColumns() const { return m_columns; }
    int GetColumnCount() const { return int(m_columns.size()); }

protected:
    // The column at the index, or null outside the list.
    DataColumn* ColumnAt(int column) const;
    // Appends one calculated column per output of the calculator when every
    // required input resolves by name (the columns appended so far count);
    // without the check, always.
    void AppendCalculatorColumns(const std::shared_ptr<Calculator>& calculator, bool checkInputs = true);

    std::vector<std::shared_ptr<DataColumn>> m_columns;
};

}  // namespace Kinetrax
