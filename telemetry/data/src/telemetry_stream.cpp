#include "telemetry/data/telemetry_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/raw_column.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

namespace {

// The stream gives up splitting at this many ranges and keeps one.
constexpr size_t kMaxTimeRanges = 100;
// Streams shorter than this always get one range.
constexpr int kMinRowsForRanges = 100;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

TelemetryStream::TimeRange::TimeRange(int firstRow, double firstTime, int lastRow, double lastTime)
    : startRow(firstRow),
      startTime(firstTime),
      endRow(lastRow),
      endTime(lastTime),
      duration(lastTime - firstTime),
      timePerRow(lastTime - firstTime > 0 ? (lastTime - firstTime) / double(lastRow - firstRow + 1) : 0) {}

int TelemetryStream::TimeRange::FindRow(TelemetryStream& stream, double time) const {
    if (time < startTime || time > endTime)
        return -1;
    int i = startRow;
    if (timePerRow != 0) {
        // Clamp before converting: a far estimate must not overflow the int.
        double estimate = std::round((time - startTime) / timePerRow);
        estimate = std::min(std::max(estimate, 0.0), double(endRow - startRow));
        i = startRow + int(estimate);
    }
    i = std::min(std::max(i, startRow), endRow);
    double d = time - stream.TimeAt(i);
    if (d > 0) {
        while (i < endRow) {
            const double next = time - stream.TimeAt(i + 1);
            if (std::fabs(next) > std::fabs(d))
                break;
            ++i;
            d = next;
        }
    } else if (d < 0) {
        while (i > startRow) {
            const double next = time - stream.TimeAt(i - 1);
            if (std::fabs(next) > std::fabs(d))
                break;
            --i;
            d = next;
        }
    }
    return i;
}

TelemetryStream::~TelemetryStream() = default;

double TelemetryStream::GetInputValueAtRowIndex(int row, int column) {
    // A negative row or a column past a short row answers 0: the indices come
    // from calculators and gauges over imported data, and must never read
    // outside the table.
    if (rows.empty() || row < 0)
        return 0;
    const std::vector<double>& values = row < int(rows.size()) ? rows[size_t(row)] : rows.back();
    return column >= 0 && column < int(values.size()) ? values[size_t(column)] : 0;
}

double TelemetryStream::GetValue(int row, int column) {
    // Every index outside the column list reads as none, not only -1: a
    // template's column index must never read past the list.
    DataColumn* c = ColumnAt(column);
    if (!c || row < 0)
        return 0;
    return finiteOrZero(c->GetValue(*this, row));
}

double TelemetryStream::GetRawValue(int row, int column) {
    DataColumn* c = ColumnAt(column);
    if (!c || row < 0 || row >= GetRowCount())
        return 0;
    return c->GetValue(*this, row);
}

void TelemetryStream::AddRawColumn(const std::string& name) {
    m_columns.push_back(std::make_shared<RawColumn>(name, int(m_columns.size())));
}

void TelemetryStream::ReserveRows(int count) {
    if (count < 0)
        throw std::length_error("TelemetryStream::ReserveRows: negative count");
    rows.reserve(size_t(count));
}

void TelemetryStream::AddRow(const std::vector<double>& row) {
    rows.push_back(row);
    // A row shorter than the column list feeds only the columns it holds.
    const size_t n = std::min(row.size(), m_columns.size());
    for (size_t i = 0; i < n; ++i)
        m_columns[i]->AddValue(row[i]);
}

void TelemetryStream::DeleteRow(int row) {
    // A row outside the table deletes nothing rather than erasing past the end.
    if (row >= 0 && row < int(rows.size()))
        rows.erase(rows.begin() + row);
}

void TelemetryStream::RebuildStatistics() {
    for (const auto& column : m_columns)
        column->ResetStatistics();
    for (const std::vector<double>& row : rows) {
        const size_t n = std::min(row.size(), m_columns.size());
        for (size_t i = 0; i < n; ++i)
            m_columns[i]->AddValue(row[i]);
    }
}

void TelemetryStream::AddCalculatedColumns() {
    for (const std::shared_ptr<Calculator>& calculator : calculators)
        AppendCalculatorColumns(calculator);
}

int TelemetryStream::GetMappedColumn(const DataTypePtr& dataType, int* priority) {
    if (!dataType) {
        LogMessage("ERROR: GetMappedColumn was given a null dataType!");
        return -1;
    }
    int best = priority ? *priority : INT_MIN;
    int result = -1;
    for (const ColumnMappingPtr& mapping : columnMappings) {
        if (!mapping || !mapping->GetMatcher() || !mapping->AppliesTo(dataType))
            continue;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (mapping->GetMatcher()->Matches(m_columns[i]->GetName()) && mapping->GetPriority() > best) {
                result = int(i);
                best = mapping->GetPriority();
                break;
            }
        }
    }
    if (priority)
        *priority = best;
    return result;
}

void TelemetryStream::MapTimeColumns() {
    DataProfileManager& manager = DataProfileManager::GetInstance();
    const DataTypePtr runningTime = manager.GetSpecialDataType(Names::kRunningTimeSecs);
    timeColumn = GetMappedColumn(runningTime);
    if (timeColumn < 0) {
        // Without a registered type the key is the only name there is to show.
        const std::string shown = runningTime ? runningTime->GetFullName() : std::string(Names::kRunningTimeSecs);
        throw KTException("No data column found mapped to the \"" + shown + "\" data type.");
    }
    dateColumn = GetMappedColumn(manager.GetSpecialDataType(Names::kDate));
    timeOfDayColumn = GetMappedColumn(manager.GetSpecialDataType(Names::kTimeOfDay));
}

void TelemetryStream::RunCalculators() {
    for (const std::shared_ptr<Calculator>& calculator : calculators)
        if (calculator)
            calculator->Initialize(*this);
}

void TelemetryStream::SetSingleRange() {
    const int n = GetRowCount();
    timeRanges.clear();
    timeRanges.push_back(std::make_shared<TimeRange>(0, TimeAt(0), n - 1, n == 0 ? 0 : TimeAt(n - 1)));
}

void TelemetryStream::BuildTimeRanges() {
    timeRanges.clear();
    const int n = GetRowCount();
    if (timeColumn < 0 || n < kMinRowsForRanges) {
        SetSingleRange();
        return;
    }
    // Times that fall back are taken as standing still.
    std::vector<double> running(static_cast<size_t>(n));
    running[0] = TimeAt(0);
    for (int i = 1; i < n; ++i)
        running[size_t(i)] = std::max(running[size_t(i - 1)], TimeAt(i));
    const double threshold = (running.back() - running.front()) / n * 10;

    int rangeStartRow = 0;
    double rangeStartTime = running[0];
    for (int i = 1; i < n; ++i) {
        if (running[size_t(i)] - running[size_t(i - 1)] < threshold)
            continue;
        timeRanges.push_back(
            std::make_shared<TimeRange>(rangeStartRow, rangeStartTime, i - 1, running[size_t(i - 1)]));
        if (timeRanges.size() >= kMaxTimeRanges) {
            LogMessage("We've generated " + uint64ToString(timeRanges.size()) + " time ranges already, at row " +
                       uint64ToString(uint64_t(i)) + " of " + uint64ToString(uint64_t(n)) + ". Giving up.");
            SetSingleRange();
            return;
        }
        rangeStartRow = i;
        rangeStartTime = running[size_t(i)];
    }
    timeRanges.push_back(std::make_shared<TimeRange>(rangeStartRow, rangeStartTime, n - 1, running.back()));
}

int TelemetryStream::GetRowAtTime(double time) {
    if (TimeAt(0) > time)
        return 0;
    const int n = GetRowCount();
    const double last = n == 0 ? 0 : TimeAt(n - 1);
    if (time > last)
        return n - 1;
    for (size_t r = 0; r < timeRanges.size(); ++r) {
        const TimeRange& range = *timeRanges[r];
        if (range.startTime > time) {
            if (r == 0)
                return 0;
            const TimeRange& before = *timeRanges[r - 1];
            return range.startTime - time > time - before.endTime ? before.endRow : range.startRow;
        }
        const int row = range.FindRow(*this, time);
        if (row >= 0)
            return row;
    }
    return 0;
}

}  // namespace Kinetrax
