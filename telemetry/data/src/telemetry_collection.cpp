/*
 * Combines several data files and calculators into one table of evenly spaced rows on a shared
 * time axis. Column 0 is time, the calculated columns follow from 1, and data file columns start
 * at kDataFileColumnBase, one block per file. Recalculate must run after files or calculators
 * change: it sets the time range, rebuilds the calculated columns, finds the columns of the
 * well-known roles and computes the laps. Reads then go through GetValue for a row or
 * GetValueAtCurrentTime for the cursor, which interpolate between samples where the column allows
 * it.
 */
#include "telemetry/data/telemetry_collection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "telemetry/data/calculator.h"
#include "telemetry/data/data_column.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/lap_info_calculator.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

namespace {

// Returned by the statistics for an index that names no column, so that it cannot be taken for a
// real 0.
constexpr double kNoStatistic = std::numeric_limits<double>::quiet_NaN();

// The special keys of the well-known roles, in the order of the role enum.
constexpr const char* kWellKnownKeys[] = {
    Names::kDate, Names::kTimeOfDay, Names::kGpsXFeet, Names::kGpsYFeet, Names::kAltitudeFeet, Names::kLatitude,
    Names::kLongitude, Names::kHeading, Names::kLeanAngle, Names::kMaxTurnLeanAngle, Names::kLatG, Names::kAccelG,
    Names::kAccelerometerX, Names::kAccelerometerY, Names::kAccelerometerZ, Names::kGyroX, Names::kGyroY,
    Names::kGyroZ, Names::kMagnetometerX, Names::kMagnetometerY, Names::kMagnetometerZ, Names::kSpeedMetersPerSec,
    Names::kShutterSpeed, Names::kSensorGain, Names::kLapIndicator, Names::kLapRunningTime, Names::kDistanceFeet};

double Interpolate(double y0, double y1, double t0, double t1, double t) {
    double slope = (y1 - y0) / (t1 - t0);
    if (!std::isfinite(slope))
        slope = 0;
    return (t - t0) * slope + y0;
}

}  // namespace

TelemetryCollection::TelemetryCollection() {
    // MapWellKnownColumns walks the key table by role number, so a role added to the enum without
    // a key must not compile.
    static_assert(sizeof kWellKnownKeys / sizeof kWellKnownKeys[0] == kWellKnownCount, "one key per role");
    ResetSettings();
}

// Delegating to the default constructor makes the object count as constructed before this body
// runs, which is why the destructor still runs when a file fails to load. A deep copy clones the
// calculators and mappings in the lists; a shallow one shares them with the source.
TelemetryCollection::TelemetryCollection(const TelemetryCollection& other, bool deepCopy) : TelemetryCollection() {
    rowInterval = other.rowInterval;
    m_mapped = other.m_mapped;
    dataSynced = other.dataSynced;
    syncOffset = other.syncOffset;
    startTrim = other.startTrim;
    endTrim = other.endTrim;
    CopyLapsFrom(other, deepCopy);
    // Errors pass out; the destructor then releases the files loaded so far.
    for (const ImporterPtr& file : other.dataFiles)
        DataProfileManager::GetInstance().SmartLoadDataFile(file->GetFileName(), *this, ProgressCallback());
    for (const std::shared_ptr<Calculator>& calculator : other.calculators)
        calculators.push_back(deepCopy && calculator ? calculator->Clone() : calculator);
    for (const ColumnMappingPtr& mapping : other.columnMappings)
        columnMappings.push_back(deepCopy && mapping ? std::make_shared<ColumnMapping>(*mapping) : mapping);
    if (deepCopy) {
        lapInfoCalculator = other.lapInfoCalculator;
        // The cloned calculators need a column list of their own, built before they run. A shallow
        // copy takes over the existing column pointers instead.
        RebuildCalculatedColumns();
        RunCalculators();
    } else {
        lapInfoCalculator = std::static_pointer_cast<LapInfoCalculator>(other.lapInfoCalculator->Clone());
        m_columns = other.m_columns;
    }
}

TelemetryCollection::~TelemetryCollection() {
    for (const ImporterPtr& file : dataFiles) {
        // Caught for each file, so one failure does not keep the others from being released. An
        // exception leaving a destructor would end the program.
        try {
            DataProfileManager::GetInstance().SmartUnloadDataFile(file->GetFileName());
        } catch (const std::exception& e) {
            LogMessage(std::string("Error in ~TelemetryCollection(): ") + e.what());
        }
    }
}

void TelemetryCollection::ResetSettings() {
    // Seconds per row, so ten rows for each second of data.
    rowInterval = 0.1;
    startTrim = 0;
    endTrim = 0;
    currentTime = 0;
    currentRow = 0;
    dataSynced = true;
    syncOffset = 0;
    // -1 marks a role without a column. Column 0 is a real column, the time, so 0 could not serve
    // for this.
    m_mapped.fill(-1);
    ResetLapSettings();
    lapInfoCalculator = std::make_shared<LapInfoCalculator>();
}

// ---- data files

void TelemetryCollection::AddDataFile(const ImporterPtr& importer) {
    // dataFiles and dataFileTimes are parallel lists: entry i of one belongs to entry i of the
    // other, so they must grow and shrink together.
    dataFiles.push_back(importer);
    dataFileTimes.push_back(importer ? importer->GetStartTime() : 0);
}

// An index outside the list gives null instead of an error, and the two time accessors below
// likewise tolerate it.
ImporterPtr TelemetryCollection::GetDataFileAt(int index) const {
    return index >= 0 && index < GetDataFileCount() ? dataFiles[size_t(index)] : nullptr;
}

double TelemetryCollection::GetDataFileTime(int index) const {
    return index >= 0 && index < GetDataFileCount() ? dataFileTimes[size_t(index)] : 0;
}

void TelemetryCollection::SetDataFileTime(int index, double time) {
    if (index >= 0 && index < GetDataFileCount())
        dataFileTimes[size_t(index)] = time;
}

void TelemetryCollection::RemoveDataFileAt(int index) {
    if (index < 0 || index >= GetDataFileCount())
        return;
    // This copy of the pointer keeps the importer alive after it leaves the list, until it has
    // been released.
    const ImporterPtr file = dataFiles[size_t(index)];
    dataFiles.erase(dataFiles.begin() + index);
    dataFileTimes.erase(dataFileTimes.begin() + index);
    // Released from the shared cache, not only dropped here: otherwise every
    // reload of an entry (its saved form read again) left one more count on the
    // file, and its import stayed in memory for good.
    DataProfileManager::GetInstance().SmartReleaseDataFile(file);
}

void TelemetryCollection::ClearDataFiles() {
    // Released as on removal, for the same reason.
    for (const ImporterPtr& file : dataFiles)
        DataProfileManager::GetInstance().SmartReleaseDataFile(file);
    // Clearing goes beyond the files: calculators, mappings, splits and settings go too, which
    // leaves the trims at 0 and the roles unmapped.
    dataFiles.clear();
    dataFileTimes.clear();
    calculators.clear();
    columnMappings.clear();
    splits.clear();
    ResetSettings();
}

void TelemetryCollection::AddCalculator(const std::shared_ptr<Calculator>& calculator) {
    // Null is dropped here because RunCalculators calls each entry without a check.
    if (calculator)
        calculators.push_back(calculator);
}

void TelemetryCollection::AddColumnMapping(const ColumnMappingPtr& mapping) {
    if (mapping)
        columnMappings.push_back(mapping);
}

// ---- recalculation

void TelemetryCollection::Recalculate() {
    if (dataFiles.empty()) {
        endTrim = 0;
    } else {
        // Starting from opposite infinities lets the first file set both ends.
        double start = std::numeric_limits<double>::infinity(), end = -std::numeric_limits<double>::infinity();
        for (const ImporterPtr& file : dataFiles) {
            start = std::min(start, file->GetStartTime());
            end = std::max(end, file->GetEndTime());
        }
        // The shared time axis begins at 0, so only the length of the range is kept: files running
        // from 100 to 400 and from 130 to 460 give 460 - 100 = 360.
        endTrim = end - start;
    }
    startTrim = 0;
    // The order matters: the role mapping searches the names in the rebuilt column list, so it has
    // to come after the rebuild.
    RebuildCalculatedColumns();
    MapWellKnownColumns();
    CalculateLaps();
}

void TelemetryCollection::RebuildCalculatedColumns() {
    m_columns.clear();
    // Names resolve while the list grows: earlier calculators' outputs count.
    for (const std::shared_ptr<Calculator>& calculator : calculators)
        AppendCalculatorColumns(calculator);
    // The lap columns must come last, because GetMappedColumn leaves them out by cutting
    // kLapStatisticCount columns off the end of the list.
    AppendCalculatorColumns(lapInfoCalculator, false);
}

// Runs in list order, the same order in which the columns were appended, so a calculator that
// reads an earlier one's output finds that one already initialized. The lap calculator comes after
// all of them.
void TelemetryCollection::RunCalculators() {
    for (const std::shared_ptr<Calculator>& calculator : calculators)
        calculator->Initialize(*this);
    lapInfoCalculator->Initialize(*this);
}

// ---- columns

bool TelemetryCollection::DecodeDataFileColumn(int index, DataFileColumn* out) const {
    // Reverses the index scheme: the file number is index / kDataFileColumnBase - 1 and the
    // remainder counts columns across the file's streams. An index below the base, negative ones
    // included, is no data file column.
    if (index < kDataFileColumnBase)
        return false;
    const int file = index / kDataFileColumnBase - 1;
    if (file >= GetDataFileCount() || !dataFiles[size_t(file)])
        return false;
    int rest = index % kDataFileColumnBase;
    for (const std::shared_ptr<TelemetryStream>& stream : dataFiles[size_t(file)]->GetStreams()) {
        // With streams of 5 and 8 columns, remainder 7 passes the first stream and becomes column
        // 2 of the second. The pointers handed out are not owning and hold only while the file
        // stays in the collection.
        if (rest < stream->GetColumnCount()) {
            *out = {dataFiles[size_t(file)].get(), stream.get(), rest};
            return true;
        }
        rest -= stream->GetColumnCount();
    }
    return false;
}

// Searches time first, then the calculated columns, then the files in order, so a calculated
// column hides a file column of the same name. The result is -1 when nothing matches.
int TelemetryCollection::GetColumnIndex(const std::string& name) {
    if (name == Names::kGlobalTime)
        return 0;
    const int calculated = DataColumnHolder::GetColumnIndex(name);
    // Shifted by one because index 0 is taken by the time column.
    if (calculated >= 0)
        return calculated + 1;
    for (size_t k = 0; k < dataFiles.size(); ++k) {
        int before = 0;
        for (const std::shared_ptr<TelemetryStream>& stream : dataFiles[k]->GetStreams()) {
            const int hit = stream->GetColumnIndex(name);
            // Column 3 of the second stream in the second file, after a first stream of 5 columns,
            // gets 2 * kDataFileColumnBase + 5 + 3. DecodeDataFileColumn must undo exactly this
            // sum.
            if (hit >= 0)
                return kDataFileColumnBase * int(k + 1) + before + hit;
            before += stream->GetColumnCount();
        }
    }
    return -1;
}

// The inverse of GetColumnIndex; an index that names no column gives an empty string.
std::string TelemetryCollection::GetColumnName(int index) {
    if (index == 0)
        return Names::kGlobalTime;
    if (index >= 1 && index <= CalculatedColumnCount())
        return m_columns[size_t(index) - 1]->GetName();
    DataFileColumn decoded;
    if (DecodeDataFileColumn(index, &decoded))
        return decoded.stream->GetColumns()[size_t(decoded.column)]->GetName();
    return std::string();
}

// Finds the column that best fits a data type, or -1. Lap-related types are looked up by name
// alone. For others the collection's own mappings are tried on the calculated columns first, then
// each stream is asked.
int TelemetryCollection::GetMappedColumn(const DataTypePtr& dataType, bool skipLapColumns) {
    if (!dataType) {
        LogMessage("ERROR: GetMappedColumn was given a null dataType!");
        return -1;
    }
    if (dataType->GetCategory() == Names::kLapRelatedCategory)
        return GetColumnIndex(dataType->GetName());
    // Lowest possible start, so that a mapping of any priority above INT_MIN can win.
    int best = INT_MIN;
    int result = -1;
    const int scanned = CalculatedColumnCount() - (skipLapColumns ? kLapStatisticCount : 0);
    for (const ColumnMappingPtr& mapping : columnMappings) {
        if (!mapping || !mapping->GetMatcher() || !mapping->AppliesTo(dataType))
            continue;
        for (int c = 0; c < scanned; ++c) {
            // The priority must be strictly higher, so on a tie the earlier mapping keeps its
            // column. Within one mapping the first matching column is taken.
            if (mapping->GetMatcher()->Matches(m_columns[size_t(c)]->GetName()) && mapping->GetPriority() > best) {
                result = c + 1;
                best = mapping->GetPriority();
                break;
            }
        }
    }
    for (size_t k = 0; k < dataFiles.size(); ++k) {
        int before = 0;
        for (const std::shared_ptr<TelemetryStream>& stream : dataFiles[k]->GetStreams()) {
            // The best priority so far goes along by address, which lets a file column be weighed
            // against the matches already found. A hit replaces the earlier result.
            const int c = stream->GetMappedColumn(dataType, &best);
            if (c >= 0)
                result = kDataFileColumnBase * int(k + 1) + before + c;
            before += stream->GetColumnCount();
        }
    }
    return result;
}

void TelemetryCollection::MapWellKnownColumns() {
    DataProfileManager& manager = DataProfileManager::GetInstance();
    // Entry i of m_mapped belongs to role i. Lap columns are skipped, so the calculator's own
    // output is not picked for a role by a name match.
    for (size_t i = 0; i < kWellKnownCount; ++i)
        m_mapped[i] = GetMappedColumn(manager.GetSpecialDataType(kWellKnownKeys[i]), true);
}

// ---- values

int TelemetryCollection::GetRowCount() {
    const double span = endTrim - startTrim;
    // Written as a negation so that a NaN span gives no rows too.
    if (!(span > 0))
        return 0;
    // A started interval counts as a row: a span of 12.34 at 0.1 per row is 123.4, hence 124 rows,
    // numbered 0 to 123.
    const double rows = std::ceil(span / rowInterval);
    // A damaged file's times can span more rows than an int holds; converting
    // that is undefined, so the count stops at the largest int.
    return rows < double(INT_MAX) ? int(rows) : INT_MAX;
}

double TelemetryCollection::GetInputValueAtRowIndex(int, int) {
    // A collection serves no raw input reads, so a call here is a programming error; its values
    // are read through GetValue.
    throw KTException("Illegal invokation of TelemetryCollection::GetInputValueAtRowIndex().");
}

// Infinity and NaN become 0, so a division by zero in a calculated column reaches the caller as 0.
double TelemetryCollection::GetValue(int row, int column) {
    const double v = GetRawValue(row, column);
    return std::isfinite(v) ? v : 0;
}

double TelemetryCollection::GetRawValue(int row, int column) {
    if (column < 0)
        return 0;
    if (column == 0)
        return row * rowInterval;
    if (column <= CalculatedColumnCount())
        return m_columns[size_t(column) - 1]->GetValue(*this, row);
    // Indices between the last calculated column and the first file block name nothing and read as
    // 0.
    if (column < kDataFileColumnBase)
        return 0;
    // File columns are sampled at currentTime, so that member is set to the row's time for the
    // length of the read. The destructor puts the cursor back on every way out, exceptions
    // included.
    struct TimeRestore {
        double& time;
        double saved;
        ~TimeRestore() { time = saved; }
    } restore{currentTime, currentTime};
    currentTime = row * rowInterval;
    // currentRow can stay as it is, because the path for data file columns does not use it.
    return GetValueAtCurrentTime(column);
}

int TelemetryCollection::RowAtTime(double time) {
    // An empty collection still gives row 0, not -1.
    const int last = std::max(GetRowCount() - 1, 0);
    if (time <= startTrim)
        return 0;
    if (time >= endTrim)
        return last;
    // Rounds to the nearest row: with no start trim and 0.1 per row, time 2.37 is 23.7 intervals
    // and gives row 24. The minimum keeps rounding near the end within the last row.
    return std::min(last, int(std::round((time - startTrim) / rowInterval)));
}

// Keeps the time within the trims and sets the row to match. Between the trims the exact time is
// kept while the row is only the nearest one; GetValueAtCurrentTime makes up the difference.
void TelemetryCollection::SetCurrentTime(double time) {
    if (time <= startTrim) {
        currentTime = startTrim;
        SetCurrentRow(0);
    } else if (time >= endTrim) {
        currentTime = endTrim;
        SetCurrentRow(std::max(GetRowCount() - 1, 0));
    } else {
        currentTime = time;
        SetCurrentRow(RowAtTime(time));
    }
}

void TelemetryCollection::SetCurrentRow(int row) {
    // The row is stored without a range check and currentTime does not move, so a caller that
    // changes the time has to set it separately, as SetCurrentTime does.
    currentRow = row;
    UpdateCurrentLap(row);
}

// Blending is wrong where neighbouring values do not lie on a line: halfway between headings 359
// and 1 it would give 180. A role without a column holds -1 and so excludes no real column.
bool TelemetryCollection::MayInterpolate(int column) const {
    return column != Mapped(WellKnown::Heading) && column != Mapped(WellKnown::LeanAngle) &&
           column != Mapped(WellKnown::MaxTurnLeanAngle) && column != Mapped(WellKnown::LapIndicator);
}

double TelemetryCollection::GetValueAtCurrentTime(int column) {
    // File columns have samples on their own time scale and are interpolated there, not between
    // the rows of the collection.
    if (column >= kDataFileColumnBase)
        return ValueOfDataFileColumn(column);
    const double v = GetValue(currentRow, column);
    if (!MayInterpolate(column) || column >= CalculatedColumnCount() - kLapStatisticCount)
        return v;
    // A running lap time that fell between the rows restarted there: no blend.
    const bool lapTime = column == Mapped(WellKnown::LapRunningTime);
    const double rowTime = GetValue(currentRow, 0);
    // The nearest row may lie on either side of the cursor. At time 2.37 with 0.1 per row it is
    // row 24 at 2.4, so rows 23 and 24 are blended, with 0.7 of the way done.
    if (rowTime > currentTime && currentRow > 0) {
        const double before = GetValue(currentRow - 1, column);
        // Going from 92.4 to 0.1 at the start of a lap, a blend halfway would show 46.25, a lap
        // time that never occurred.
        if (lapTime && before >= v)
            return v;
        return Interpolate(before, v, GetValue(currentRow - 1, 0), rowTime, currentTime);
    }
    if (rowTime < currentTime && currentRow < GetRowCount() - 1) {
        const double after = GetValue(currentRow + 1, column);
        if (lapTime && v >= after)
            return v;
        return Interpolate(v, after, rowTime, GetValue(currentRow + 1, 0), currentTime);
    }
    // The cursor is exactly on the row, or beyond the first or last one, where there is no
    // neighbour to blend with.
    return v;
}

double TelemetryCollection::ValueOfDataFileColumn(int column) {
    DataFileColumn decoded;
    if (!DecodeDataFileColumn(column, &decoded))
        return 0;
    TelemetryStream& stream = *decoded.stream;
    const int c = decoded.column;
    // Moves the cursor onto the stream's own time scale: an offset of 1.5 makes time 10 read the
    // sample at stream time 11.5. The file's and the stream's offsets add up.
    const double t = currentTime + decoded.importer->GetSyncOffset() + stream.GetAutoSyncOffset();
    const int d = stream.GetRowAtTime(t);
    // No row for this time, so there is nothing to read.
    if (d < 0)
        return 0;
    const double v = stream.GetValue(d, c);
    if (!MayInterpolate(column))
        return v;
    const int timeColumn = stream.GetTimeColumnIndex();
    const double f = stream.GetValue(d, timeColumn);
    // Blends with the previous sample when the found one is later than t and with the next when it
    // is earlier. Before the first and after the last sample the value is held, not extrapolated.
    if (f > t && d > 0)
        return Interpolate(stream.GetValue(d - 1, c), v, stream.GetValue(d - 1, timeColumn), f, t);
    if (f < t && d < stream.GetRowCount() - 1)
        return Interpolate(v, stream.GetValue(d + 1, c), f, stream.GetValue(d + 1, timeColumn), t);
    return v;
}

std::shared_ptr<DateTime> TelemetryCollection::GetCurrentDateTime(bool copy) {
    // Fallback when no stream supplies a start date: the cursor time counted from a fixed day.
    std::shared_ptr<DateTime> result = DateTime(2000, 1, 31).AddSeconds(currentTime);
    int column = Mapped(WellKnown::Date);
    if (column < 0)
        column = Mapped(WellKnown::TimeOfDay);
    DataFileColumn decoded;
    // Only a data file column can supply the date, since the start date belongs to its stream. A
    // calculated column does not decode and leaves the fallback in place. The column's value
    // counts as seconds from that start.
    if (column >= 0 && DecodeDataFileColumn(column, &decoded) && decoded.stream->GetStartDateTime())
        result = decoded.stream->GetStartDateTime()->AddSeconds(GetValueAtCurrentTime(column));
    return copy ? result->Clone() : result;
}

// ---- statistics

TelemetryCollection::ColumnKind TelemetryCollection::Classify(int column, DataFileColumn* decoded) const {
    // Sorts an index into the kinds that the statistics below switch on. The decoded struct is
    // filled only for DataFile, so the other cases must not read it.
    if (column == 0)
        return ColumnKind::Time;
    if (column > 0 && column <= CalculatedColumnCount())
        return ColumnKind::Calculated;
    return DecodeDataFileColumn(column, decoded) ? ColumnKind::DataFile : ColumnKind::None;
}

double TelemetryCollection::GetMinimum(int column) {
    DataFileColumn d;
    switch (Classify(column, &d)) {
    // Time needs no stored statistics, because its lowest and highest values are the trims.
    // Calculated columns are shifted back by one for the base class, which does not count the time
    // column.
    case ColumnKind::Time: return startTrim;
    case ColumnKind::Calculated: return DataColumnHolder::GetMinimum(column - 1);
    case ColumnKind::DataFile: return d.stream->GetMinimum(d.column);
    default: return kNoStatistic;
    }
}

double TelemetryCollection::GetMaximum(int column) {
    DataFileColumn d;
    switch (Classify(column, &d)) {
    case ColumnKind::Time: return endTrim;
    case ColumnKind::Calculated: return DataColumnHolder::GetMaximum(column - 1);
    case ColumnKind::DataFile: return d.stream->GetMaximum(d.column);
    default: return kNoStatistic;
    }
}

// Stream rows become collection rows through their stream time, without the
// sync offsets that reading values adds.
int TelemetryCollection::GetMinimumRow(int column) {
    DataFileColumn d;
    switch (Classify(column, &d)) {
    case ColumnKind::Time: return 0;
    case ColumnKind::Calculated: return DataColumnHolder::GetMinimumRow(column - 1);
    case ColumnKind::DataFile:
        // For a stream sampled 20 times a second with its minimum in row 80, the stream time is
        // 4.0, which is row 40 here at 0.1 per row and no start trim.
        return RowAtTime(d.stream->GetValue(d.stream->GetMinimumRow(d.column), d.stream->GetTimeColumnIndex()));
    default: return -1;
    }
}

int TelemetryCollection::GetMaximumRow(int column) {
    DataFileColumn d;
    switch (Classify(column, &d)) {
    // An empty collection gives -1 here, the same answer as for an unknown column.
    case ColumnKind::Time: return GetRowCount() - 1;
    case ColumnKind::Calculated: return DataColumnHolder::GetMaximumRow(column - 1);
    case ColumnKind::DataFile:
        return RowAtTime(d.stream->GetValue(d.stream->GetMaximumRow(d.column), d.stream->GetTimeColumnIndex()));
    default: return -1;
    }
}

double TelemetryCollection::GetAverage(int column) {
    DataFileColumn d;
    switch (Classify(column, &d)) {
    // Rows are evenly spaced in time, so the midpoint of the trims serves as the average.
    case ColumnKind::Time: return (startTrim + endTrim) / 2;
    case ColumnKind::Calculated: return DataColumnHolder::GetAverage(column - 1);
    case ColumnKind::DataFile: return d.stream->GetAverage(d.column);
    default: return kNoStatistic;
    }
}

// ---- positions and course (the lap operations are in telemetry_collection_laps.cpp)

Point TelemetryCollection::GetPositionAt(int row) {
    // A position column that is not mapped has a negative index and reads as 0.
    return Point{GetValue(row, GetPositionXColumn()), GetValue(row, GetPositionYColumn())};
}

std::shared_ptr<Point> TelemetryCollection::GetCurrentPosition() {
    if (!HasPositionColumns())
        return Point::Create(0, 0);
    // Reads at the cursor time, so the position moves smoothly between rows, unlike GetPositionAt,
    // which takes a whole row.
    return Point::Create(GetValueAtCurrentTime(GetPositionXColumn()), GetValueAtCurrentTime(GetPositionYColumn()));
}

bool TelemetryCollection::GetClosedCourse() const { return closedCourse; }
// An empty point leaves the line where it was: lap detection and the lap
// times read the point itself.
void TelemetryCollection::SetLapStartPoint(const std::shared_ptr<Point>& p) {
    if (p)
        lapStart = p;
}
void TelemetryCollection::SetLapEndPoint(const std::shared_ptr<Point>& p) {
    if (p)
        lapEnd = p;
}
const std::shared_ptr<Point>& TelemetryCollection::GetLapStartPoint() const { return lapStart; }
const std::shared_ptr<Point>& TelemetryCollection::GetLapEndPoint() const { return lapEnd; }
// The plain setters from here on only store their value; lap offsets and lap times keep their old
// state until the laps are calculated again.
void TelemetryCollection::SetOpenCourseStartOffset(int row) { openCourseStartOffset = row; }
void TelemetryCollection::SetOpenCourseFinishOffset(int row) { openCourseFinishOffset = row; }
int TelemetryCollection::GetOpenCourseStartOffset() const { return openCourseStartOffset; }
int TelemetryCollection::GetOpenCourseFinishOffset() const { return openCourseFinishOffset; }
void TelemetryCollection::SetStartFinishSetInUI(bool set) { startFinishSetInUI = set; }
bool TelemetryCollection::GetStartFinishSetInUI() const { return startFinishSetInUI; }
int TelemetryCollection::GetLapToDraw() const { return lapToDraw; }
void TelemetryCollection::SetIgnoreFirstLap(bool ignore) { ignoreFirstLap = ignore; }
void TelemetryCollection::SetIgnoreLastLap(bool ignore) { ignoreLastLap = ignore; }
void TelemetryCollection::SetLapTimeHoldSecs(double seconds) { lapTimeHoldSecs = seconds; }
void TelemetryCollection::SetStartFinishDistanceThreshold(double feet) { startFinishDistanceThreshold = feet; }

const std::vector<int>& TelemetryCollection::GetLapOffsets() const { return lapOffsets; }
// The offsets are lap boundaries, so there is one more of them than there are laps: 4 offsets
// enclose 3 laps.
int TelemetryCollection::GetLapCount() const { return int(lapOffsets.size()) - 1; }
int TelemetryCollection::GetCurrentLap() const { return currentLap; }
int TelemetryCollection::GetCurrentSegment() const { return currentSegment; }
int TelemetryCollection::GetFastestLap() const { return fastestLap; }
double TelemetryCollection::GetFastestLapTime() const { return GetLapTimeAt(fastestLap); }
// Each split cuts a lap once more: 2 splits make 3 segments, and without splits the lap is a
// single segment.
int TelemetryCollection::GetSegmentCount() const { return int(splits.size()) + 1; }
const std::vector<TelemetryCollection::SplitElementPtr>& TelemetryCollection::GetSplits() const { return splits; }

}  // namespace Kinetrax
