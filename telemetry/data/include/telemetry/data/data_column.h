#pragma once
// A named column of double values over the rows of its holder, with
// statistics. Columns are owned through shared pointers; the holder passed to
// each operation is the one the column belongs to.
#include <string>
#include <utility>

namespace Kinetrax {

class DataColumnHolder;

class DataColumn {
public:
    explicit DataColumn(std::string name) : m_name(std::move(name)) {}
    DataColumn(const DataColumn&) = delete;
    DataColumn& operator=(const DataColumn&) = delete;

    virtual double GetValue(DataColumnHolder& holder, int row) = 0;
    // Feeds the statistics of stored columns; nothing in the base.
    virtual void AddValue(double value) {}
    // Forgets what AddValue fed, for a table that lost rows; nothing in the base.
    // The precision filter needs it: the map's fit and the library's GPS bounds
    // come from a position column's statistics, which must not keep the fixes
    // it removed.
    virtual void ResetStatistics() {}
    virtual double GetMinimum(DataColumnHolder& holder) = 0;
    virtual double GetMaximum(DataColumnHolder& holder) = 0;
    virtual int GetMinimumRow(DataColumnHolder& holder) = 0;
    virtual int GetMaximumRow(DataColumnHolder& holder) = 0;
    virtual double GetAverage(DataColumnHolder& holder) = 0;

    // Looked up without regard to ASCII case.
    const std::string& GetName() const { return m_name; }

protected:
    // Not virtual: every column is made with make_shared of its own class, whose
    // control block destroys it; nothing deletes a column through this base.
    ~DataColumn() = default;

private:
    const std::string m_name;
};

}  // namespace Kinetrax
