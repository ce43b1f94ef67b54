#pragma once
// One imported data stream: a table of rows of doubles (one stored column per
// value of a row), then the columns of the stream's own calculators. An
// importer fills it and finishes it with AddCalculatedColumns, MapTimeColumns,
// RunCalculators and BuildTimeRanges, in that order; afterwards it is only
// read. Rows are split into at most 100 time ranges over which the running
// time advances evenly, so a time turns into a row by estimate and a short walk.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/data_type.h"

namespace Kinetrax {

class Calculator;
class DateTime;

class TelemetryStream : public DataColumnHolder {
public:
    class TimeRange {
    public:
        TimeRange(int firstRow, double firstTime, int lastRow, double lastTime);

        // The row nearest to the time inside this range, -1 outside it.
        int FindRow(TelemetryStream& stream, double time) const;

        const int startRow;
        const double startTime;
        const int endRow;
        const double endTime;
        const double duration;
        // duration / row count (not step count), 0 when the range does not advance.
        const double timePerRow;
    };

    TelemetryStream() = default;
    ~TelemetryStream() override;

    // 0 without rows; rows past the end read the last row.
    double GetInputValueAtRowIndex(int row, int column) override;
    // 0 for a negative row or a column outside the list; not-a-number and
    // infinities read as 0.
    double GetValue(int row, int column) override;
    // 0 outside the table or the column list.
    double GetRawValue(int row, int column) override;
    int GetRowCount() override { return int(rows.size()); }
    int GetTimeColumnIndex() override { return timeColumn; }

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::vector<std::shared_ptr<Calculator>>& GetCalculators() { return calculators; }
    std::vector<ColumnMappingPtr>& GetColumnMappings() { return columnMappings; }
    double GetAutoSyncOffset() const { return autoSyncOffset; }
    void SetAutoSyncOffset(double seconds) { autoSyncOffset = seconds; }
    std::shared_ptr<DateTime> GetStartDateTime() const { return startDateTime; }
    void SetStartDateTime(const std::shared_ptr<DateTime>& start) { startDateTime = start; }
    int GetDateColumnIndex() const { return dateColumn; }
    int GetTimeOfDayColumnIndex() const { return timeOfDayColumn; }
    const std::vector<std::shared_ptr<TimeRange>>& GetTimeRanges() const { return timeRanges; }

    // Appends a stored column (before the first row is added).
    void AddRawColumn(const std::string& name);
    // A negative count throws std::length_error.
    void ReserveRows(int count);
    // Appends the row and feeds value i to column i's statistics.
    void AddRow(const std::vector<double>& row);
    // Later rows move up; statistics keep the value. Rows outside the table are ignored.
    void DeleteRow(int row);
    // Feeds the columns' statistics again from the rows now held, as AddRow did.
    void RebuildStatistics();

    // One calculated column per output of every calculator whose required
    // inputs all exist (an earlier calculator's outputs count).
    void AddCalculatedColumns();
    // Finds the running-time, date and time-of-day columns through the
    // mappings. Throws KTException when nothing maps to "RunningTimeSecs".
    void MapTimeColumns();
    // Initialises every calculator in list order, skipped ones included.
    void RunCalculators();
    void BuildTimeRanges();

    // The row whose running time is nearest to the time (0 before the first
    // row, the last row after the last).
    int GetRowAtTime(double time);
    // The column the best applicable mapping matches; priority, when given,
    // must be beaten and receives the best priority seen. An empty data type
    // logs and answers -1.
    int GetMappedColumn(const DataTypePtr& dataType, int* priority = nullptr);

private:
    double TimeAt(int row) { return GetValue(row, GetTimeColumnIndex()); }
    void SetSingleRange();

    std::string m_name;
    std::vector<std::vector<double>> rows;
    std::vector<std::shared_ptr<Calculator>> calculators;
    std::vector<ColumnMappingPtr> columnMappings;
    int timeColumn = -1;
    int dateColumn = -1;
    int timeOfDayColumn = -1;
    double autoSyncOffset = 0;
    std::shared_ptr<DateTime> startDateTime;
    std::vector<std::shared_ptr<TimeRange>> timeRanges;
};

}  // namespace Kinetrax
