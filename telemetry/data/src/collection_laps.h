#pragma once
// The lap side of a telemetry collection: course settings, lap detection and
// lap times, splits, the current lap and segment, the 27 lap statistics and
// the same-position lookups with their caches. It reads rows, positions and
// values through its collection, which owns it.
#include <memory>
#include <vector>

#include "telemetry/data/point.h"
#include "telemetry/data/telemetry_collection.h"

namespace Kinetrax {

class CollectionLaps {
public:
    using SplitElement = TelemetryCollection::SplitElement;
    using SplitElementPtr = TelemetryCollection::SplitElementPtr;

    explicit CollectionLaps(TelemetryCollection& owner) : m_owner(owner) { Reset(); }
    CollectionLaps(const CollectionLaps&) = delete;
    CollectionLaps& operator=(const CollectionLaps&) = delete;

    // Defaults of every course and lap setting; offsets, times and splits stay.
    void Reset();
    // A collection copy: settings, caches, offsets, times and the splits
    // (copied with deepCopy, shared without); the current lap stays.
    void CopyFrom(const CollectionLaps& other, bool deepCopy);
    void ClearSplits() { splits.clear(); }

    void SetClosedCourse(bool closed);
    void CalculateLaps();
    int GetLapOffset(int lap);
    int GetLapIndexOfRow(int row) const;
    double GetLapTimeAt(int lap) const;
    int GetFastestLapSoFar() const;
    double GetSegmentTime(int lap, int segment);
    void AddSplit(const SplitElementPtr& split);
    void RebuildSplits();
    // Stores nothing in the collection: derives the current lap and segment.
    void UpdateCurrentLap(int row);
    double Statistic(int code);

    int FindRowInFastestLap(double x, double y);
    int FindRowInFastestLapSoFar(double x, double y);
    int FindNearestRowInLap(double x, double y);
    double GetFastestLapValueAtCurrentPosition(int column);
    double GetFastestLapSoFarValueAt(double x, double y, int column);

    // Course and lap state, read and set directly by the collection.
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

private:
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

    double LapsRemaining();
    double CurrentLapTime();
    double CurrentLapDistance();
    double PreviousLapTime();
    double FastestLapTime();
    double FastestLapSamePosTimeDiff();
    double FastestLapSoFarTime();
    double FastestLapSoFarSamePosTimeDiff();
    double SegmentsRemaining();
    double CurrentSegmentTime();
    double PreviousSegmentTime();
    double SameSegmentFastestLapTime();
    double SameSegmentFastestLapSamePosTimeDiff();
    double SameSegmentFastestLapSoFarTime();
    double SameSegmentFastestLapSoFarSamePosTimeDiff();
    double SameSegmentFastestTime();
    double SameSegmentFastestLap();
    double SameSegmentFastestSamePosTimeDiff();
    double SameSegmentFastestSoFarTime();
    double SameSegmentFastestSoFarLap();
    double SameSegmentFastestSoFarSamePosTimeDiff();

    TelemetryCollection& m_owner;
    RowCache m_fastestRowCache;
    RowCache m_fastestSoFarRowCache;
    PointCache m_fastestPointCache;
    PointCache m_fastestSoFarPointCache;
    RangePointCache m_currentLapPointCache;
    // Positions of every row while CalculateLaps runs; empty otherwise.
    std::vector<Point> m_positions;
};

}  // namespace Kinetrax
