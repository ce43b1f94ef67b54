#pragma once
// The data side of one overlay entry: the data files attached to a video,
// laid on one time axis of equally spaced rows (row r is r x 0.1 s), with the
// collection's own calculated columns (collection-level calculators, then the
// 27 lap statistics), the well-known column roles, laps and splits, and the
// current position the overlay engine moves once per drawn frame.
//
// Column indices: 0 is "GlobalTime"; 1 to 9999 calculated column (index - 1);
// 10000 x (k + 1) + j column j of data file k (its streams' columns numbered
// on in stream order). Indices are positional: removing a data file shifts
// later files. Reading what does not exist never throws: values answer 0,
// statistics NaN (or -1 for rows), names "", lookups -1.
//
// Data files arrive through DataProfileManager::SmartLoadDataFile; the
// destructor releases them from the manager's cache. No lock: one thread at a
// time, reads included (the same-position caches change on reads).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/data_type.h"
#include "telemetry/data/importer.h"
#include "telemetry/data/point.h"

namespace Kinetrax {

class Calculator;
class DateTime;
class LapInfoCalculator;
class TelemetryStream;

class TelemetryCollection : public DataColumnHolder {
public:
    static constexpr int kDataFileColumnBase = 10000;
    static constexpr int kLapStatisticCount = 27;

    // A point every lap passes; lapRows holds, per lap, the lap's row nearest to it.
    struct SplitElement {
        std::string name;
        double x = 0;
        double y = 0;
        std::vector<int> lapRows;
        int index = 0;
    };
    using SplitElementPtr = std::shared_ptr<SplitElement>;

    TelemetryCollection();
    // Reloads the other's data files through the manager's cache and copies its
    // settings, laps and splits; calculators, mappings and splits are cloned
    // with deepCopy, shared without. Loading errors pass out.
    TelemetryCollection(const TelemetryCollection& other, bool deepCopy);
    ~TelemetryCollection() override;

    // Always throws KTException: a collection holds no stored columns.
    double GetInputValueAtRowIndex(int row, int column) override;
    double GetValue(int row, int column) override;
    double GetRawValue(int row, int column) override;
    int GetColumnIndex(const std::string& name) override;
    int GetRowCount() override;
    int GetTimeColumnIndex() override { return 0; }
    double GetMinimum(int column) override;
    double GetMaximum(int column) override;
    int GetMinimumRow(int column) override;
    int GetMaximumRow(int column) override;
    double GetAverage(int column) override;

    // Data files. Adding records the importer's start time at that moment;
    // nothing is recalculated. A removed file is released from the manager's
    // cache when the cache handed it out.
    void AddDataFile(const ImporterPtr& importer);
    int GetDataFileCount() const { return int(dataFiles.size()); }
    ImporterPtr GetDataFileAt(int index) const;
    double GetDataFileTime(int index) const;
    void SetDataFileTime(int index, double time);
    void RemoveDataFileAt(int index);
    // Empties the data files (released as on removal), calculators, mappings
    // and splits, then ResetSettings; the calculated columns and laps stay
    // until Recalculate.
    void ClearDataFiles();
    // Collection-level calculators and mappings, used from the next Recalculate.
    void AddCalculator(const std::shared_ptr<Calculator>& calculator);
    void AddColumnMapping(const ColumnMappingPtr& mapping);
    const std::vector<std::shared_ptr<Calculator>>& GetCalculators() const { return calculators; }
    const std::vector<ColumnMappingPtr>& GetColumnMappings() const { return columnMappings; }

    // Time axis over all data files, calculated columns, well-known columns,
    // laps. Lap errors pass out. The overlay engine calls this step
    // UpdateAfterImport; the collection's own name is the one kept.
    void Recalculate();
    void RebuildCalculatedColumns();
    void RunCalculators();
    // Defaults for every setting of the collection and its laps, and a new
    // lap-information calculator.
    void ResetSettings();

    std::string GetColumnName(int index);
    void SetCurrentTime(double time);
    // Stores the row and derives the current lap and segment; the time stays.
    void SetCurrentRow(int row);
    int RowAtTime(double time);
    // The column's value at the current time, interpolated between rows or
    // samples except for heading, lean angles, lap indicators and across lap
    // restarts.
    double GetValueAtCurrentTime(int column);
    // From the mapped date (or time-of-day) column's stream start, else
    // 2000-01-31 00:00 plus the current time. The flag asks for a separate copy.
    std::shared_ptr<DateTime> GetCurrentDateTime(bool copy);

    double GetCurrentTime() const { return currentTime; }
    int GetCurrentRow() const { return currentRow; }
    double GetStartTrim() const { return startTrim; }
    double GetEndTrim() const { return endTrim; }
    double GetSyncOffset() const { return syncOffset; }
    void SetSyncOffset(double seconds) { syncOffset = seconds; }
    // Whether the current time follows the video (the overlay engine's
    // GetFollowTime); the collection's own name is the one kept.
    bool GetDataSynced() const { return dataSynced; }
    void SetDataSynced(bool synced) { dataSynced = synced; }
    double GetRowInterval() const { return rowInterval; }

    // Column roles. An empty data type logs and answers -1.
    int GetMappedColumn(const DataTypePtr& dataType, bool skipLapColumns);
    void MapWellKnownColumns();
    int GetPositionXColumn() const { return Mapped(WellKnown::GpsXFeet); }
    int GetPositionYColumn() const { return Mapped(WellKnown::GpsYFeet); }
    bool HasPositionColumns() const { return GetPositionXColumn() >= 0 && GetPositionYColumn() >= 0; }
    int GetLatitudeColumn() const { return Mapped(WellKnown::Latitude); }
    int GetLongitudeColumn() const { return Mapped(WellKnown::Longitude); }
    int GetAccelGColumn() const { return Mapped(WellKnown::AccelG); }
    int GetLatGColumn() const { return Mapped(WellKnown::LatG); }
    int GetSpeedColumn() const { return Mapped(WellKnown::SpeedMetersPerSec); }
    int GetLapIndicatorColumn() const { return Mapped(WellKnown::LapIndicator); }
    int GetLapRunningTimeColumn() const { return Mapped(WellKnown::LapRunningTime); }
    int GetDistanceColumn() const { return Mapped(WellKnown::DistanceFeet); }

    // Course.
    void SetClosedCourse(bool closed);
    bool GetClosedCourse() const;
    void SetLapStartPoint(const std::shared_ptr<Point>& point);
    void SetLapEndPoint(const std::shared_ptr<Point>& point);
    const std::shared_ptr<Point>& GetLapStartPoint() const;
    const std::shared_ptr<Point>& GetLapEndPoint() const;
    // The start and finish rows (the overlay engine's SetStartRow and
    // SetFinishRow); the collection's own names are the ones kept.
    void SetOpenCourseStartOffset(int row);
    void SetOpenCourseFinishOffset(int row);
    int GetOpenCourseStartOffset() const;
    int GetOpenCourseFinishOffset() const;
    void SetStartFinishSetInUI(bool set);
    bool GetStartFinishSetInUI() const;
    int GetLapToDraw() const;
    void SetIgnoreFirstLap(bool ignore);
    void SetIgnoreLastLap(bool ignore);
    // Seconds a finished lap's time stays shown as "Current Lap Time".
    void SetLapTimeHoldSecs(double seconds);
    // Feet around the start a crossing must pass.
    void SetStartFinishDistanceThreshold(double feet);
    // The position (planar feet) at the current time; (0, 0) unmapped.
    std::shared_ptr<Point> GetCurrentPosition();
    // The position of a row.
    Point GetPositionAt(int row);

    // Laps and splits. CalculateLaps logs and rethrows a standard exception as
    // its message.
    void CalculateLaps();
    // The first row of lap i; an index not below the offset count logs and
    // answers the last row.
    int GetLapOffset(int lap);
    const std::vector<int>& GetLapOffsets() const;
    int GetLapCount() const;
    int GetLapIndexOfRow(int row) const;
    double GetLapTimeAt(int lap) const;
    int GetCurrentLap() const;
    int GetCurrentSegment() const;
    int GetFastestLap() const;
    double GetFastestLapTime() const;
    int GetFastestLapSoFar() const;
    int GetSegmentCount() const;
    double GetSegmentTime(int lap, int segment);
    void AddSplit(const SplitElementPtr& split);
    void RebuildSplits();
    const std::vector<SplitElementPtr>& GetSplits() const;

    // The 27 lap statistics, by code (the lap-information calculator's output
    // index); lap and segment numbers zero-based; 0 for another code.
    double GetLapStatistic(int code);
    int GetLapsRemaining() const;
    double GetCurrentLapTime();
    double GetCurrentLapDistance();
    double GetPreviousLapTime() const;
    double GetFastestLapSamePosTimeDiff();
    double GetFastestLapSoFarTime() const;
    double GetFastestLapSoFarSamePosTimeDiff();
    int GetSegmentsRemaining() const;
    double GetCurrentSegmentTime();
    double GetPreviousSegmentTime();
    double GetSameSegmentFastestLapTime();
    double GetSameSegmentFastestLapSamePosTimeDiff();
    double GetSameSegmentFastestLapSoFarTime();
    double GetSameSegmentFastestLapSoFarSamePosTimeDiff();
    double GetSameSegmentFastestTime();
    int GetSameSegmentFastestLap();
    double GetSameSegmentFastestSamePosTimeDiff();
    double GetSameSegmentFastestSoFarTime();
    int GetSameSegmentFastestSoFarLap();
    double GetSameSegmentFastestSoFarSamePosTimeDiff();

    // Same-position lookups of the gauges: (x, y) is a position of the track in
    // the position columns' coordinates, searched as it is.
    int FindRowInFastestLap(double x, double y);
    int FindRowInFastestLapSoFar(double x, double y);
    // The row of the current lap nearest to the point.
    int FindNearestRowInLap(double x, double y);
    double GetFastestLapValueAtCurrentPosition(int column);
    double GetFastestLapSoFarValueAt(double x, double y, int column);

private:
    // The well-known roles in the order MapWellKnownColumns maps them.
    enum class WellKnown {
        Date, TimeOfDay, GpsXFeet, GpsYFeet, AltitudeFeet, Latitude, Longitude, Heading, LeanAngle,
        MaxTurnLeanAngle, LatG, AccelG, AccelerometerX, AccelerometerY, AccelerometerZ, GyroX, GyroY, GyroZ,
        MagnetometerX, MagnetometerY, MagnetometerZ, SpeedMetersPerSec, ShutterSpeed, SensorGain, LapIndicator,
        LapRunningTime, DistanceFeet
    };
    static constexpr size_t kWellKnownCount = 27;
    int Mapped(WellKnown role) const { return m_mapped[size_t(role)]; }

    // A data-file column: its importer, stream and column in the stream.
    struct DataFileColumn {
        Importer* importer = nullptr;
        TelemetryStream* stream = nullptr;
        int column = -1;
    };
    bool DecodeDataFileColumn(int index, DataFileColumn* out) const;
    enum class ColumnKind { None, Time, Calculated, DataFile };
    // Where a column lives; a data-file column is decoded into *decoded.
    ColumnKind Classify(int column, DataFileColumn* decoded) const;
    int CalculatedColumnCount() const { return GetColumnCount(); }
    bool MayInterpolate(int column) const;
    double ValueOfDataFileColumn(int column);

    std::vector<ImporterPtr> dataFiles;
    std::vector<double> dataFileTimes;
    std::vector<std::shared_ptr<Calculator>> calculators;
    std::vector<ColumnMappingPtr> columnMappings;
    std::shared_ptr<LapInfoCalculator> lapInfoCalculator;
    double rowInterval = 0.1;
    double startTrim = 0;
    double endTrim = 0;
    double currentTime = 0;
    int currentRow = 0;
    bool dataSynced = true;
    double syncOffset = 0;

    std::array<int, kWellKnownCount> m_mapped;

    // ---- laps (telemetry_collection_laps.cpp)
    struct RowCache {
        int row = -1;
        int result = -1;
    };
    struct PointCache {
        double x = -1.0;
        double y = -1.0;
        int row = -1;
    };
    // A point search over the rows first to last.
    struct RangePointCache {
        double x = -1.0;
        double y = -1.0;
        int first = -1;
        int last = -1;
        int row = -1;
    };

    // Defaults of every course and lap setting; offsets, times and splits stay.
    void ResetLapSettings();
    // A collection copy: settings, caches, offsets, times and the splits
    // (copied with deepCopy, shared without); the current lap stays.
    void CopyLapsFrom(const TelemetryCollection& other, bool deepCopy);
    // Derives the current lap and segment of the row.
    void UpdateCurrentLap(int row);
    // One pass of detection and lap times; true when the course was guessed
    // and opened, so the laps must be computed again.
    bool DetectLaps();
    void ScanLapIndicator(int column);
    // Appends the rows where the column falls; true when one set the start.
    bool ScanRestarts(int column);
    // Appends a lap row found by a scan; true when it placed the start.
    bool AppendScannedOffset(int row);
    // The track of the database around the mean position; its points in feet.
    bool LookUpTrack(std::shared_ptr<Point>* start, std::shared_ptr<Point>* finish, bool* closed);
    void DetectCrossings();
    void MeasureLapTimes();
    void ClearCaches();

    // The row's position, from the positions CalculateLaps holds while it runs.
    Point Position(int row);
    // A new start point at the row's position.
    void PlaceStartAt(int row);
    double Time(int row) const;
    bool InsideLaps() const;
    int SplitCount() const { return int(splits.size()); }
    // The split's row in a lap; false when there is none.
    bool SplitRow(int split, int lap, int* row) const;
    double SegmentStart(int lap);
    double SnappedCurrentSegmentTime();
    int NearestRow(int first, int last, double x, double y);
    // Best (smallest) time of the current segment over laps [0, count); the lap in *lap.
    double BestSegmentTime(int count, int* lap);
    double SameSegmentComparison(int lap);
    // The same-position difference against a lap: the fastest lap's or the
    // fastest-so-far's statistic when it is one of them.
    double SameSegmentDiffAgainst(int lap);
    // Laps finished before the current one (all of them after the last offset).
    int LapsSoFar() const;
    int SamePositionRowInFastestLap();
    int SamePositionRowInFastestLapSoFar();


    bool closedCourse;
    bool startFinishSetInUI;
    int openCourseStartOffset;
    int openCourseFinishOffset;
    std::shared_ptr<Point> lapStart;
    std::shared_ptr<Point> lapEnd;
    double startFinishDistanceThreshold;
    bool ignoreFirstLap;
    bool ignoreLastLap;
    double lapTimeHoldSecs;
    bool showDistanceThreshold;
    int lapToDraw;
    std::vector<int> lapOffsets;
    std::vector<double> lapTimes;
    int fastestLap;
    int currentLap;
    int currentSegment;
    std::vector<SplitElementPtr> splits;
    // The same-position caches: the reads above change them.
    RowCache m_fastestRowCache;
    RowCache m_fastestSoFarRowCache;
    PointCache m_fastestPointCache;
    PointCache m_fastestSoFarPointCache;
    RangePointCache m_currentLapPointCache;
    // Positions of every row while CalculateLaps runs; empty otherwise. Kept
    // for speed: a position is two column reads through the data files, and
    // the crossing walk, the lap-time projection and the split searches read
    // each row's several times. Nothing changes the position columns while it
    // runs, so the answers are those of GetPositionAt.
    std::vector<Point> m_positions;
};

using TelemetryCollectionPtr = std::shared_ptr<TelemetryCollection>;

}  // namespace Kinetrax
