// The lap side of TelemetryCollection: course settings, lap detection and lap times, splits,
// the current lap and segment, the 27 lap statistics and the same-position lookups with their
// caches.
#include "telemetry/data/telemetry_collection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/race_track_profile.h"

namespace Kinetrax {

namespace {

// Returns the square of the distance so that callers can compare distances without a square root.
// Any limit compared with it must be squared too, as DetectCrossings does.
double squaredDistance(const Point& a, const Point& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Whether the segment leaves (or passes through) the circle: only the larger
// root of the segment-circle equation is tested, so entering does not count.
bool leavesCircle(const Point& p1, const Point& p2, const Point& centre, double radius) {
    // Solves |p1 + t(p2 - p1) - centre| = radius for t, where t runs from 0 at p1 to 1 at p2. With
    // the centre at (0,0), radius 40 and a step from (0,0) to (100,0), a is 10000, b is 0, k is
    // -1600 and t is 0.4, so the step leaves. A step that ends at (30,0) gives t = 1.33 and does
    // not.
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double fx = p1.x - centre.x, fy = p1.y - centre.y;
    const double a = dx * dx + dy * dy;
    // A car standing still gives a step of zero length, which would make the division by 2a
    // meaningless.
    if (a == 0)
        return false;
    const double b = 2 * (fx * dx + fy * dy);
    const double k = fx * fx + fy * fy - radius * radius;
    const double discriminant = b * b - 4 * a * k;
    if (discriminant < 0)
        return false;
    const double t = (std::sqrt(discriminant) - b) / (2 * a);
    return t >= 0 && t <= 1;
}

// Where the start S projects on the segment P-Q, in segment lengths; NaN counts as 0.
double projection(const Point& s, const Point& p, const Point& q) {
    // The result is 0 at P and 1 at Q. It is not clamped: a value below 0 or above 1 tells
    // MeasureLapTimes in which direction to widen the segment. When P equals Q the division is
    // 0/0, which is the NaN case.
    const double length = std::sqrt(squaredDistance(p, q));
    const double m = ((s.x - p.x) * (q.x - p.x) + (s.y - p.y) * (q.y - p.y)) / length / length;
    return std::isnan(m) ? 0 : m;
}

}  // namespace

// Restores settings only: lapOffsets, lapTimes and splits keep their contents until laps are
// detected again. The value -1 marks a fastest lap, segment or open-course offset that is not yet
// known.
void TelemetryCollection::ResetLapSettings() {
    closedCourse = true;
    startFinishSetInUI = false;
    openCourseStartOffset = -1;
    openCourseFinishOffset = -1;
    lapStart = Point::Create(0, 0);
    lapEnd = Point::Create(0, 0);
    startFinishDistanceThreshold = 40;
    ignoreFirstLap = true;
    ignoreLastLap = true;
    lapTimeHoldSecs = 5;
    showDistanceThreshold = true;
    lapToDraw = 0;
    fastestLap = -1;
    currentLap = 0;
    currentSegment = -1;
    ClearCaches();
}

void TelemetryCollection::CopyLapsFrom(const TelemetryCollection& other, bool deepCopy) {
    m_fastestRowCache = other.m_fastestRowCache;
    m_fastestSoFarRowCache = other.m_fastestSoFarRowCache;
    m_fastestPointCache = other.m_fastestPointCache;
    m_fastestSoFarPointCache = other.m_fastestSoFarPointCache;
    m_currentLapPointCache = other.m_currentLapPointCache;
    openCourseStartOffset = other.openCourseStartOffset;
    openCourseFinishOffset = other.openCourseFinishOffset;
    // The start and finish get new Point objects whatever deepCopy says, so moving a line in one
    // collection does not move it in the other.
    lapStart = Point::Create(other.lapStart->x, other.lapStart->y);
    lapEnd = Point::Create(other.lapEnd->x, other.lapEnd->y);
    startFinishSetInUI = other.startFinishSetInUI;
    closedCourse = other.closedCourse;
    fastestLap = other.fastestLap;
    lapToDraw = other.lapToDraw;
    startFinishDistanceThreshold = other.startFinishDistanceThreshold;
    showDistanceThreshold = other.showDistanceThreshold;
    ignoreFirstLap = other.ignoreFirstLap;
    ignoreLastLap = other.ignoreLastLap;
    lapTimeHoldSecs = other.lapTimeHoldSecs;
    currentSegment = other.currentSegment;
    lapOffsets = other.lapOffsets;
    lapTimes = other.lapTimes;
    splits.clear();
    // Without deepCopy both collections hold the same split objects. AddSplit rewrites lapRows and
    // index in place, so recalculating laps in one collection then changes the splits seen by the
    // other.
    for (const SplitElementPtr& split : other.splits)
        splits.push_back(deepCopy && split ? std::make_shared<SplitElement>(*split) : split);
}

// Most cache keys hold only a row or a point, not the lap that was searched. The caches must
// therefore be dropped whenever lap offsets or the fastest lap change, or lookups would return
// rows of the old laps.
void TelemetryCollection::ClearCaches() {
    m_fastestRowCache = RowCache();
    m_fastestSoFarRowCache = RowCache();
    m_fastestPointCache = PointCache();
    m_fastestSoFarPointCache = PointCache();
    m_currentLapPointCache = RangePointCache();
}

void TelemetryCollection::PlaceStartAt(int row) {
    const Point p = Position(row);
    lapStart = Point::Create(p.x, p.y);
}

// Reads from m_positions while CalculateLaps has it filled, and falls back to GetPositionAt at
// other times and for rows outside the list.
Point TelemetryCollection::Position(int row) {
    if (row >= 0 && row < int(m_positions.size()))
        return m_positions[size_t(row)];
    return GetPositionAt(row);
}

// Rows are evenly spaced and row 0 is at time 0: with a rowInterval of 0.1, row 900 is at 90
// seconds.
double TelemetryCollection::Time(int row) const { return row * rowInterval; }

// Opening the course resets it to span all the data, with start and finish taken from the first
// and last row. Closing it changes only the flag. Setting the value it already has does nothing,
// so existing open-course offsets survive a repeated call.
void TelemetryCollection::SetClosedCourse(bool closed) {
    if (closed == closedCourse)
        return;
    closedCourse = closed;
    if (closed)
        return;
    startFinishSetInUI = true;
    openCourseStartOffset = 0;
    openCourseFinishOffset = GetRowCount() - 1;
    PlaceStartAt(0);
    const Point finish = Position(openCourseFinishOffset);
    lapEnd = Point::Create(finish.x, finish.y);
}

void TelemetryCollection::CalculateLaps() {
    // Empties the position list on every way out, including an exception. Left filled, it would
    // keep feeding Position with old data after the collection changes.
    struct PositionsScope {
        std::vector<Point>& positions;
        ~PositionsScope() { positions.clear(); }
    } scope{m_positions};
    try {
        m_positions.clear();
        const int rows = GetRowCount();
        // With one position column unmapped, it reads as 0 and the other keeps
        // its values.
        m_positions.reserve(size_t(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r)
            m_positions.push_back(GetPositionAt(r));
        // DetectLaps returns true only when it has guessed and switched to an open course. The
        // next pass then takes the open-course branch, which returns false, so there are at most
        // two passes.
        while (DetectLaps()) {
        }
    } catch (const std::exception& e) {
        LogMessage(std::string("Exception: ") + e.what());
        throw std::runtime_error(e.what());
    }
}

// Fills lapOffsets with the first row of each lap plus one closing row, so n offsets describe n -
// 1 laps. It then refreshes what depends on them. A return value of true means the course mode was
// changed and detection must run again.
bool TelemetryCollection::DetectLaps() {
    const int rows = GetRowCount();
    lapOffsets.clear();
    // An open course is one lap between its two offsets, so ignoreFirstLap and ignoreLastLap do
    // not apply to it.
    if (!closedCourse) {
        lapOffsets = {openCourseStartOffset, openCourseFinishOffset};
    } else {
        lapOffsets.push_back(0);
        bool guessed = false;
        const int indicator = GetLapIndicatorColumn();
        const int runningTime = GetLapRunningTimeColumn();
        const int distance = GetDistanceColumn();
        auto guessStart = [&] {
            PlaceStartAt(rows / 2);
            guessed = true;
            DetectCrossings();
        };
        std::shared_ptr<Point> trackStart, trackFinish;
        bool trackClosed = true;
        // Sources are tried in order of preference: a start line set in the UI, a lap indicator
        // column, then the running time or distance columns and the known tracks. Guessing is left
        // for when none of these gives a start.
        if (startFinishSetInUI) {
            DetectCrossings();
        } else if (indicator >= 0) {
            ScanLapIndicator(indicator);
        } else if (runningTime < 0 && distance < 0) {
            if (LookUpTrack(&trackStart, &trackFinish, &trackClosed)) {
                lapStart = trackStart;
                SetClosedCourse(trackClosed);
                if (trackClosed)
                    lapEnd = trackFinish;
                DetectCrossings();
            } else if (HasPositionColumns()) {
                guessStart();
            }
        } else {
            // Running time is preferred when both columns exist, and distance is scanned only
            // without it.
            const bool startSet = ScanRestarts(runningTime >= 0 ? runningTime : distance);
            if (LookUpTrack(&trackStart, &trackFinish, &trackClosed)) {
                lapStart = trackStart;
                SetClosedCourse(trackClosed);
                if (!trackClosed)
                    lapEnd = trackFinish;
                DetectCrossings();
            } else if (runningTime >= 0) {
                if (!startSet)
                    PlaceStartAt(0);
            } else if (!startSet) {
                guessStart();
            }
        }
        lapOffsets.push_back(rows - 1);
        // After a guess the course becomes open over all rows. With 2000 rows the next pass yields
        // the offsets 0 and 1999, a single lap.
        if (guessed) {
            SetClosedCourse(false);
            return true;
        }
        // Trimming stops at two offsets, so one lap is left at least. With both flags set, 0, 120,
        // 900, 1700, 1999 becomes 120, 900, 1700, which is two laps. With 0, 500, 1999 only the
        // first is dropped, and the lap from 500 to 1999 stays although it is the last.
        if (lapOffsets.size() > 2 && ignoreFirstLap)
            lapOffsets.erase(lapOffsets.begin());
        if (lapOffsets.size() > 2 && ignoreLastLap)
            lapOffsets.pop_back();
    }
    // The order matters from here on: the fastest lap is chosen from the lap times, and the splits
    // need the final offsets because they store one row for each lap.
    MeasureLapTimes();
    fastestLap = -1;
    // The comparison is strict, so of two equal lap times the earlier lap wins. With no laps the
    // result stays -1.
    for (size_t i = 0; i < lapTimes.size(); ++i)
        if (fastestLap < 0 || lapTimes[i] < lapTimes[size_t(fastestLap)])
            fastestLap = int(i);
    RebuildSplits();
    RunCalculators();
    SetCurrentTime(currentTime);
    // Comes last so that rows cached during the steps above are dropped as well.
    ClearCaches();
    return false;
}

// Marks a lap wherever the column changes value. For the values 1, 1, 1, 2, 2 the first row
// differs from the initial 0 but is not recorded, and row 3 becomes an offset. A pulse of one row,
// as in 0, 0, 1, 0, 0, counts once, because the row after the change resets the comparison.
void TelemetryCollection::ScanLapIndicator(int column) {
    const int rows = GetRowCount();
    bool startSet = false;
    double previous = 0;
    for (int j = 0; j < rows; ++j) {
        const double v = GetValue(j, column);
        if (v == previous)
            continue;
        // The first and last rows are left out because DetectLaps adds both itself.
        // AppendScannedOffset stands on the left of the || so that it still runs once startSet is
        // true.
        if (j > 0 && j < rows - 1)
            startSet = AppendScannedOffset(j) || startSet;
        // The row after a change supplies the new previous value and is not compared.
        if (++j >= rows)
            break;
        previous = GetValue(j, column);
    }
    if (!startSet) {
        PlaceStartAt(0);
    }
}

// Returns true only for the call that placed the start line. The test for size 2 relies on
// DetectLaps having put row 0 into lapOffsets before the scan.
bool TelemetryCollection::AppendScannedOffset(int row) {
    lapOffsets.push_back(row);
    // The first lap found after row 0 places the start line, when positions exist.
    if (lapOffsets.size() != 2 || !HasPositionColumns())
        return false;
    PlaceStartAt(row);
    return true;
}

bool TelemetryCollection::ScanRestarts(int column) {
    const int rows = GetRowCount();
    bool startSet = false;
    double previous = 0;
    for (int i = 0; i < rows; ++i) {
        const double v = GetValue(i, column);
        if (previous > v && i > 0 && i < rows - 1)
            startSet = AppendScannedOffset(i) || startSet;
        previous = v;
    }
    return startSet;
}

// Identifies the track by the average position of all the data, with longitude as x and latitude
// as y. The first profile that contains this point wins, so the order of the profiles decides
// between overlapping ones.
bool TelemetryCollection::LookUpTrack(std::shared_ptr<Point>* start, std::shared_ptr<Point>* finish, bool* closed) {
    Point mean;
    mean.x = GetAverage(GetLongitudeColumn());
    mean.y = GetAverage(GetLatitudeColumn());
    for (const RaceTrackProfilePtr& track : DataProfileManager::GetInstance().GetRaceTracks())
        if (track && track->ContainsPoint(mean, *start, *finish, *closed))
            return true;
    return false;
}

// Appends one row for each time the track leaves the circle around lapStart. It needs lapStart to
// be set first and adds to lapOffsets without clearing it.
void TelemetryCollection::DetectCrossings() {
    const int rows = GetRowCount();
    const double threshold = startFinishDistanceThreshold;
    const double limit = threshold * threshold;
    const Point centre = *lapStart;
    int c = 1;
    while (c < rows) {
        if (!leavesCircle(Position(c - 1), Position(c), centre, threshold)) {
            ++c;
            continue;
        }
        // Follow the track while it stays inside and keep its closest row.
        int best = c;
        // Starts at the squared threshold rather than at the distance of row c. Row c therefore
        // stays the result unless a later row comes back inside the circle. A threshold of 40
        // gives a limit of 1600.
        double bestDistance = limit;
        double last = limit;
        int j = c;
        for (;;) {
            // The test looks at the distance of the previous row, so j ends one past the first row
            // found outside. If the track leaves at row 50 and row 51 is outside, j stops at 52
            // and the scan resumes with c = 53.
            ++j;
            if (last > limit || j >= rows - 1)
                break;
            last = squaredDistance(Position(j), centre);
            if (last < bestDistance) {
                best = j;
                bestDistance = last;
            }
        }
        // The last row is not added here because DetectLaps appends it as the closing offset, and
        // a duplicate would form a lap of zero length.
        if (best != 0 && best != rows - 1)
            lapOffsets.push_back(best);
        c = j + 1;
    }
}

void TelemetryCollection::MeasureLapTimes() {
    lapTimes.clear();
    const int laps = int(lapOffsets.size()) - 1;
    const int runningTime = GetLapRunningTimeColumn();
    // The recorded clock is used only if laps were not set by a start line from the UI. A lap's
    // time is the reading on the row before the next offset, since the clock has already restarted
    // on the offset row itself.
    if (closedCourse && !startFinishSetInUI && runningTime >= 0) {
        for (int i = 0; i < laps; ++i)
            lapTimes.push_back(GetValue(lapOffsets[size_t(i) + 1] - 1, runningTime));
        return;
    }
    const int rows = GetRowCount();
    const Point start = *lapStart;
    for (int i = 0; i < laps; ++i) {
        const int a = lapOffsets[size_t(i)], b = lapOffsets[size_t(i) + 1];
        Point p = Position(b - 1), q = Position(b);
        double m = projection(start, p, q);
        // The crossing lies beyond the last step: look further along the track.
        for (int j = b + 1; m > 1 && j < rows; ++j) {
            q = Position(j);
            m = projection(start, p, q);
        }
        // In the opposite case the start projects before p, so p moves back one row at a time
        // until m is no longer negative or the data begins.
        for (int k = b - 2; m < 0 && k >= 0; --k) {
            p = Position(k);
            m = projection(start, p, q);
        }
        lapTimes.push_back((Time(b) - Time(a)) + (Time(b) - Time(b - 1)) * m);
    }
}

// A lap index equal to the lap count is valid and gives the closing row, which lets callers ask
// for lap + 1 on the last lap. Any index outside the list, including a fastestLap of -1, is logged
// and gives the last row of the data.
int TelemetryCollection::GetLapOffset(int lap) {
    if (lap < 0 || lap >= int(lapOffsets.size())) {
        LogMessage("GetLapOffset: LapIndex > lapOffsets.Count");
        return GetRowCount() - 1;
    }
    return lapOffsets[size_t(lap)];
}

// Each lap includes its first row and excludes the next lap's. With offsets 120, 900, 1700, row
// 899 is in lap 0 and row 900 in lap 1. Rows before 120 count as lap 0, and rows from 1700 on as
// lap 1, the last lap.
int TelemetryCollection::GetLapIndexOfRow(int row) const {
    const std::vector<int>& o = lapOffsets;
    if (o.empty() || row < o.front())
        return 0;
    if (row >= o.back())
        return int(o.size()) - 2;
    for (size_t i = 0; i + 1 < o.size(); ++i)
        if (o[i] <= row && row < o[i + 1])
            return int(i);
    return 0;
}

double TelemetryCollection::GetLapTimeAt(int lap) const {
    return lap >= 0 && lap < int(lapTimes.size()) ? lapTimes[size_t(lap)] : 0;
}

// The closing offset is excluded, so a car on that row has already finished its laps.
bool TelemetryCollection::InsideLaps() const {
    const int r = currentRow;
    return !lapOffsets.empty() && lapOffsets.front() <= r && r < lapOffsets.back();
}

// Compares only laps completed before the current one, and returns -1 during the first lap. Once
// the closing offset is reached, all laps are complete and the overall fastest lap is the answer.
int TelemetryCollection::GetFastestLapSoFar() const {
    if (currentLap <= 0 || lapOffsets.empty())
        return -1;
    if (currentRow >= lapOffsets.back())
        return fastestLap;
    int best = -1;
    for (int i = 0; i < currentLap; ++i)
        if (best < 0 || GetLapTimeAt(i) < GetLapTimeAt(best))
            best = i;
    return best;
}

// Leaves *row untouched when it returns false. Several callers rely on this: they load it with a
// default, such as the lap's own boundary, and ignore the return value.
bool TelemetryCollection::SplitRow(int split, int lap, int* row) const {
    if (split < 0 || split >= SplitCount() || !splits[size_t(split)])
        return false;
    const std::vector<int>& rows = splits[size_t(split)]->lapRows;
    if (lap < 0 || lap >= int(rows.size()))
        return false;
    *row = rows[size_t(lap)];
    return true;
}

// Splits cut a lap into SplitCount() + 1 segments, where segment s ends at split s. For a lap from
// 900 to 1700 with splits at 1100 and 1450 and rows 0.1 seconds apart, the segments take 20, 35
// and 25 seconds. A missing split row falls back to the lap's boundary, and segment -1 gives the
// whole lap.
double TelemetryCollection::GetSegmentTime(int lap, int segment) {
    double start = Time(GetLapOffset(lap));
    double end = Time(GetLapOffset(lap + 1));
    int row = 0;
    if (segment > 0 && SplitRow(segment - 1, lap, &row))
        start = Time(row);
    if (segment < SplitCount() && SplitRow(segment, lap, &row))
        end = Time(row);
    return end - start;
}

// Searches both ends inclusively, and the earliest of equally near rows wins. If the range is
// empty or no distance compares as smaller, for example because the positions are NaN, it returns
// last.
int TelemetryCollection::NearestRow(int first, int last, double x, double y) {
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    const Point target{x, y};
    for (int r = first; r <= last; ++r) {
        const double d = squaredDistance(Position(r), target);
        if (d < bestDistance) {
            best = r;
            bestDistance = d;
        }
    }
    return best < 0 ? last : best;
}

// Finds the split's row in each lap and inserts it in track order. The caller's object is stored
// and modified, not copied, and a null split is ignored. Lap offsets must be final before this is
// called.
void TelemetryCollection::AddSplit(const SplitElementPtr& split) {
    try {
        if (!split)
            return;
        split->lapRows.clear();
        for (size_t i = 0; i + 1 < lapOffsets.size(); ++i)
            split->lapRows.push_back(NearestRow(lapOffsets[i], lapOffsets[i + 1], split->x, split->y));
        // Splits are ordered by their rows in the second lap when there is one, otherwise in the
        // first.
        const size_t k = split->lapRows.size() >= 2 ? 1 : 0;
        auto at = splits.end();
        // Inserts before the first split whose row is not smaller. With splits at 1100 and 1450, a
        // new one at 1300 lands between them. With no laps there are no rows to compare, and it
        // goes to the end.
        if (k < split->lapRows.size())
            at = std::find_if(splits.begin(), splits.end(), [&](const SplitElementPtr& e) {
                return e && k < e->lapRows.size() && e->lapRows[k] >= split->lapRows[k];
            });
        splits.insert(at, split);
        // An insertion shifts the splits behind it, so every index is renumbered.
        for (size_t i = 0; i < splits.size(); ++i)
            if (splits[i])
                splits[i]->index = int(i);
    } catch (const std::exception& e) {
        LogMessage(std::string("Exception: ") + e.what());
        throw std::runtime_error(e.what());
    }
}

void TelemetryCollection::RebuildSplits() {
    // Works from a copy because AddSplit inserts into splits while this loop runs. Null entries
    // disappear, as AddSplit skips them.
    const std::vector<SplitElementPtr> previous = splits;
    splits.clear();
    for (const SplitElementPtr& split : previous)
        AddSplit(split);
}

// Derives the lap and segment from a row. Outside the laps the segment is 0, and past the closing
// offset the lap stays at the last one, so statistics test the row itself to tell that the laps
// are over.
void TelemetryCollection::UpdateCurrentLap(int row) {
    const std::vector<int>& o = lapOffsets;
    if (o.empty() || row < o.front()) {
        currentLap = 0;
        currentSegment = 0;
        return;
    }
    if (row >= o.back()) {
        currentLap = int(o.size()) - 2;
        currentSegment = 0;
        return;
    }
    currentLap = GetLapIndexOfRow(row);
    int start = GetLapOffset(currentLap);
    // Assumes the final segment, after the last split, and the loop overrides this if the row lies
    // earlier. For a lap starting at 900 with splits at 1100 and 1450, row 1200 gives segment 1
    // and row 1600 keeps segment 2.
    currentSegment = SplitCount();
    for (int s = 0; s < SplitCount(); ++s) {
        // A split without a row for this lap leaves end equal to start, an empty range that no row
        // can match.
        int end = start;
        SplitRow(s, currentLap, &end);
        if (start <= row && row < end) {
            currentSegment = s;
            return;
        }
        start = end;
    }
}

// Gives the start of the current segment as it was in the given lap, which may be another lap than
// the current one.
double TelemetryCollection::SegmentStart(int lap) {
    int row = 0;
    if (currentSegment > 0 && SplitRow(currentSegment - 1, lap, &row))
        return Time(row);
    return Time(GetLapOffset(lap));
}

double TelemetryCollection::SnappedCurrentSegmentTime() {
    // Replaces currentTime with the column 0 value while the segment time is computed, then puts
    // it back. GetCurrentSegmentTime reads the member, so the value cannot be passed as an
    // argument.
    const double saved = currentTime;
    currentTime = GetValueAtCurrentTime(0);
    const double value = GetCurrentSegmentTime();
    currentTime = saved;
    return value;
}

// Compares the current segment over the first count laps. A negative best means that nothing was
// found yet, and with a count of 0 both the result and *lap are -1.
double TelemetryCollection::BestSegmentTime(int count, int* lap) {
    double best = -1;
    *lap = -1;
    for (int i = 0; i < count; ++i) {
        const double v = GetSegmentTime(i, currentSegment);
        if (best < 0 || best > v) {
            best = v;
            *lap = i;
        }
    }
    return best;
}

// Compares the time spent in the current segment with the time the given lap needed to reach the
// same place. If that lap started the segment at row 1100 and passed here at row 1250, it took 15
// seconds at 0.1 seconds per row. A current time of 16.2 then gives 1.2, and positive means
// slower.
double TelemetryCollection::SameSegmentComparison(int lap) {
    int s = GetLapOffset(lap), e = GetLapOffset(lap + 1);
    if (currentSegment > 0)
        SplitRow(currentSegment - 1, lap, &s);
    if (currentSegment < SplitCount())
        SplitRow(currentSegment, lap, &e);
    const std::shared_ptr<Point> here = GetCurrentPosition();
    const int p = NearestRow(s, e, here->x, here->y);
    return SnappedCurrentSegmentTime() - (Time(p) - Time(s));
}

int TelemetryCollection::SamePositionRowInFastestLap() {
    if (!closedCourse || !HasPositionColumns())
        return -1;
    const int r = currentRow;
    if (r == m_fastestRowCache.row)
        return m_fastestRowCache.result;
    m_fastestRowCache.row = r;
    int result = r;
    // When the fastest lap is the one being driven, the car's own row is the match and no search
    // is needed.
    if (fastestLap != currentLap) {
        const std::shared_ptr<Point> here = GetCurrentPosition();
        // The search stops one row before the next lap. That row lies near the start line too, and
        // could otherwise match a car that has just begun its lap.
        result = NearestRow(GetLapOffset(fastestLap), GetLapOffset(fastestLap + 1) - 1, here->x, here->y);
    }
    m_fastestRowCache.result = result;
    return result;
}

int TelemetryCollection::SamePositionRowInFastestLapSoFar() {
    const int soFar = GetFastestLapSoFar();
    if (!closedCourse || !HasPositionColumns() || soFar < 0)
        return -1;
    const int r = currentRow;
    if (r == m_fastestSoFarRowCache.row)
        return m_fastestSoFarRowCache.result;
    m_fastestSoFarRowCache.row = r;
    const std::shared_ptr<Point> here = GetCurrentPosition();
    m_fastestSoFarRowCache.result = NearestRow(GetLapOffset(soFar), GetLapOffset(soFar + 1) - 1, here->x, here->y);
    return m_fastestSoFarRowCache.result;
}

// (x, y) is a position of the track like every row's: searched as it is, not
// shifted by lapStart. The gauges pass the car's position; adding the start to
// it searched another place whenever the start was not at the origin, so the
// same-position statistics (codes 18, 20, 23, 26) and a fastest-lap chart's
// cursor were wrong on such a track.
int TelemetryCollection::FindRowInFastestLap(double x, double y) {
    if (x == m_fastestPointCache.x && y == m_fastestPointCache.y)
        return m_fastestPointCache.row;
    m_fastestPointCache = {x, y, NearestRow(GetLapOffset(fastestLap), GetLapOffset(fastestLap + 1) - 1, x, y)};
    return m_fastestPointCache.row;
}

int TelemetryCollection::FindRowInFastestLapSoFar(double x, double y) {
    const int soFar = GetFastestLapSoFar();
    if (soFar < 0)
        return -1;
    if (x == m_fastestSoFarPointCache.x && y == m_fastestSoFarPointCache.y)
        return m_fastestSoFarPointCache.row;
    m_fastestSoFarPointCache = {x, y, NearestRow(GetLapOffset(soFar), GetLapOffset(soFar + 1) - 1, x, y)};
    return m_fastestSoFarPointCache.row;
}

// Over the current lap, from its first row to the next lap's first row. The
// point is searched as it is, like FindRowInFastestLap's: the gauges pass
// another data file's position, and adding this file's start line would
// search beside it.
int TelemetryCollection::FindNearestRowInLap(double x, double y) {
    // The row range is part of the cache key because UpdateCurrentLap can move to another lap
    // without clearing the caches.
    const int lap = std::max(0, currentLap);
    const int first = GetLapOffset(lap), last = std::min(GetLapOffset(lap + 1), GetRowCount() - 1);
    RangePointCache& c = m_currentLapPointCache;
    if (x == c.x && y == c.y && first == c.first && last == c.last)
        return c.row;
    c = {x, y, first, last, last < first ? first : NearestRow(first, last, x, y)};
    return c.row;
}

double TelemetryCollection::GetFastestLapValueAtCurrentPosition(int column) {
    const std::shared_ptr<Point> here = GetCurrentPosition();
    return GetValue(FindRowInFastestLap(here->x, here->y), column);
}

// Returns 0 while no lap has been completed, so this result alone does not tell a missing lap from
// a real value of 0.
double TelemetryCollection::GetFastestLapSoFarValueAt(double x, double y, int column) {
    if (GetFastestLapSoFar() < 0)
        return 0;
    return GetValue(FindRowInFastestLapSoFar(x, y), column);
}

// ---- the statistics, by code

double TelemetryCollection::GetLapStatistic(int code) {
    // Integer results are widened to double. Codes 10, 22 and 25 give lap indexes that count from
    // 0, and codes 10 and 25 give -1 when no lap qualifies. An unknown code gives 0.
    switch (code) {
    case 0: return GetLapCount();
    case 1: return GetLapsRemaining();
    case 2: return GetCurrentLap();
    case 3: return GetCurrentLapTime();
    case 4: return GetCurrentLapDistance();
    case 5: return GetPreviousLapTime();
    case 6: return GetFastestLapTime();
    case 7: return GetFastestLap();
    case 8: return GetFastestLapSamePosTimeDiff();
    case 9: return GetFastestLapSoFarTime();
    case 10: return GetFastestLapSoFar();
    case 11: return GetFastestLapSoFarSamePosTimeDiff();
    case 12: return GetSegmentCount();
    case 13: return GetSegmentsRemaining();
    case 14: return GetCurrentSegment();
    case 15: return GetCurrentSegmentTime();
    case 16: return GetPreviousSegmentTime();
    case 17: return GetSameSegmentFastestLapTime();
    case 18: return GetSameSegmentFastestLapSamePosTimeDiff();
    case 19: return GetSameSegmentFastestLapSoFarTime();
    case 20: return GetSameSegmentFastestLapSoFarSamePosTimeDiff();
    case 21: return GetSameSegmentFastestTime();
    case 22: return GetSameSegmentFastestLap();
    case 23: return GetSameSegmentFastestSamePosTimeDiff();
    case 24: return GetSameSegmentFastestSoFarTime();
    case 25: return GetSameSegmentFastestSoFarLap();
    case 26: return GetSameSegmentFastestSoFarSamePosTimeDiff();
    default: return 0;
    }
}

int TelemetryCollection::GetLapsRemaining() const {
    if (lapOffsets.empty() || currentRow >= lapOffsets.back())
        return 0;
    // The current lap counts as remaining: three offsets make two laps, so the result is 2 during
    // lap 0 and 1 during lap 1.
    return int(lapOffsets.size()) - currentLap - 1;
}

double TelemetryCollection::GetCurrentLapTime() {
    const std::vector<int>& o = lapOffsets;
    const int r = currentRow;
    const double now = currentTime;
    if (o.empty() || r < o.front())
        return 0;
    const int n = int(o.size());
    // After the closing offset the last lap's time stays visible for lapTimeHoldSecs, then the
    // value drops to 0.
    if (r >= o.back())
        return lapTimeHoldSecs > 0 && now - Time(o.back()) <= lapTimeHoldSecs ? GetLapTimeAt(n - 2) : 0;
    const double lapStartTime = Time(GetLapOffset(currentLap));
    // The time of the lap just finished is held at the start of the next. With a lap starting at
    // 90 seconds and a hold of 5, the previous time shows until 95, and at 96 the display reads 6.
    // Lap 0 has no previous time to hold.
    if (lapTimeHoldSecs > 0 && currentLap > 0 && now - lapStartTime <= lapTimeHoldSecs)
        return GetPreviousLapTime();
    const int runningTime = GetLapRunningTimeColumn();
    if (closedCourse && !startFinishSetInUI && runningTime >= 0)
        return GetValueAtCurrentTime(runningTime);
    return std::max(0.0, now - lapStartTime);
}

double TelemetryCollection::GetCurrentLapDistance() {
    const int distance = GetDistanceColumn();
    if (distance < 0 || !InsideLaps())
        return 0;
    // Subtracting the reading at the lap's first row also handles a column that keeps counting
    // across laps: 5200 now and 4000 at the start give 1200.
    return GetValueAtCurrentTime(distance) - GetValue(GetLapOffset(currentLap), distance);
}

// Once the closing offset is reached, the last lap itself counts as the previous one. During the
// first lap the result is 0.
double TelemetryCollection::GetPreviousLapTime() const {
    if (lapOffsets.empty())
        return 0;
    if (currentRow < lapOffsets.back())
        return currentLap <= 0 ? 0 : GetLapTimeAt(currentLap - 1);
    return GetLapTimeAt(int(lapOffsets.size()) - 2);
}

double TelemetryCollection::GetFastestLapSamePosTimeDiff() {
    if (!closedCourse || !HasPositionColumns())
        return 0;
    const int p = SamePositionRowInFastestLap();
    // Time into the current lap minus the time at which the fastest lap was at the same place, so
    // positive means behind. At 0.1 seconds per row, row 1200 in a lap from 900 is 30 seconds in.
    // If the fastest lap began at 120 and passed here at row 405, it needed 28.5, and the result
    // is 1.5.
    return (Time(currentRow) - Time(GetLapOffset(currentLap))) -
           (Time(p) - Time(GetLapOffset(fastestLap)));
}

double TelemetryCollection::GetFastestLapSoFarTime() const {
    return currentLap <= 0 ? 0 : GetLapTimeAt(GetFastestLapSoFar());
}

double TelemetryCollection::GetFastestLapSoFarSamePosTimeDiff() {
    const int soFar = GetFastestLapSoFar();
    if (!closedCourse || !HasPositionColumns() || soFar < 0)
        return 0;
    const int p = SamePositionRowInFastestLapSoFar();
    return (Time(currentRow) - Time(GetLapOffset(currentLap))) - (Time(p) - Time(GetLapOffset(soFar)));
}

int TelemetryCollection::GetSegmentsRemaining() const {
    // Includes the current segment: two splits make three segments, so segment 0 gives 3 and
    // segment 2 gives 1.
    return currentSegment < 0 ? 0 : SplitCount() + 1 - currentSegment;
}

double TelemetryCollection::GetCurrentSegmentTime() {
    return InsideLaps() ? std::max(0.0, currentTime - SegmentStart(currentLap)) : 0;
}

double TelemetryCollection::GetPreviousSegmentTime() {
    const std::vector<int>& o = lapOffsets;
    const int r = currentRow;
    if (o.empty() || r < o.front())
        return 0;
    if (r >= o.back())
        return GetSegmentTime(int(o.size()) - 2, SplitCount());
    // Within a lap this is the segment just before. In a lap's first segment it is the final
    // segment of the lap before, whose index is SplitCount().
    if (currentSegment - 1 >= 0)
        return GetSegmentTime(currentLap, currentSegment - 1);
    return currentLap == 0 ? 0 : GetSegmentTime(currentLap - 1, SplitCount());
}

double TelemetryCollection::GetSameSegmentFastestLapTime() { return GetSegmentTime(fastestLap, currentSegment); }

double TelemetryCollection::GetSameSegmentFastestLapSamePosTimeDiff() {
    // The fastest lap compared with itself would give no difference, so the search is skipped.
    if (!HasPositionColumns() || !closedCourse || currentLap == fastestLap)
        return 0;
    const std::shared_ptr<Point> here = GetCurrentPosition();
    // Searches the whole fastest lap, whereas SameSegmentComparison looks only between the
    // segment's ends.
    const int q = FindRowInFastestLap(here->x, here->y);
    return SnappedCurrentSegmentTime() - (Time(q) - SegmentStart(fastestLap));
}

double TelemetryCollection::GetSameSegmentFastestLapSoFarTime() {
    const int soFar = GetFastestLapSoFar();
    return soFar < 0 ? 0 : GetSegmentTime(soFar, currentSegment);
}

double TelemetryCollection::GetSameSegmentFastestLapSoFarSamePosTimeDiff() {
    const int soFar = GetFastestLapSoFar();
    if (!closedCourse || !HasPositionColumns() || !InsideLaps() || soFar < 0)
        return 0;
    const std::shared_ptr<Point> here = GetCurrentPosition();
    // Column 0 of the matching row is used as its time, from which the segment's start in that lap
    // is subtracted.
    const double b = GetFastestLapSoFarValueAt(here->x, here->y, 0);
    return SnappedCurrentSegmentTime() - (b - SegmentStart(soFar));
}

double TelemetryCollection::GetSameSegmentFastestTime() {
    // An open course has a single lap, so the best time for the segment is that of lap 0.
    if (!closedCourse)
        return GetSegmentTime(0, currentSegment);
    int lap = -1;
    const double best = BestSegmentTime(int(lapOffsets.size()) - 1, &lap);
    return best < 0 ? 0 : best;
}

int TelemetryCollection::GetSameSegmentFastestLap() {
    if (!closedCourse)
        return 0;
    int lap = -1;
    BestSegmentTime(int(lapOffsets.size()) - 1, &lap);
    return lap;
}

double TelemetryCollection::GetSameSegmentFastestSamePosTimeDiff() {
    if (!HasPositionColumns() || !closedCourse || !InsideLaps())
        return 0;
    return SameSegmentDiffAgainst(GetSameSegmentFastestLap());
}

// Counts completed laps for use as an upper bound. While laps are running this equals currentLap,
// as laps count from 0. After the closing offset the last lap is included, so three offsets give
// 2.
int TelemetryCollection::LapsSoFar() const {
    const bool after = !lapOffsets.empty() && currentRow >= lapOffsets.back();
    return after ? int(lapOffsets.size()) - 1 : currentLap;
}

double TelemetryCollection::GetSameSegmentFastestSoFarTime() {
    if (!closedCourse || currentLap <= 0)
        return 0;
    int lap = -1;
    const double best = BestSegmentTime(LapsSoFar(), &lap);
    return best < 0 ? 0 : best;
}

int TelemetryCollection::GetSameSegmentFastestSoFarLap() {
    if (!closedCourse || currentLap <= 0)
        return -1;
    int lap = -1;
    BestSegmentTime(LapsSoFar(), &lap);
    return lap;
}

double TelemetryCollection::GetSameSegmentFastestSoFarSamePosTimeDiff() {
    if (!HasPositionColumns() || !closedCourse)
        return 0;
    // During the first lap this gives -1 rather than the 0 used in the other cases without a
    // comparison.
    if (currentLap < 1)
        return -1;
    if (!InsideLaps())
        return 0;
    return SameSegmentDiffAgainst(GetSameSegmentFastestSoFarLap());
}

// The fastest lap overall and the fastest so far have cached position lookups, so they are handled
// first. For any other lap the segment is searched again on each call.
double TelemetryCollection::SameSegmentDiffAgainst(int lap) {
    if (lap == fastestLap)
        return GetSameSegmentFastestLapSamePosTimeDiff();
    if (lap == GetFastestLapSoFar())
        return GetSameSegmentFastestLapSoFarSamePosTimeDiff();
    return SameSegmentComparison(lap);
}

}  // namespace Kinetrax
