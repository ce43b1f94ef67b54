/*
 * Splits a recording into laps and segments and answers lap statistics for the current row.
 * CalculateLaps finds the boundary rows, stores them in m_lapOffsets, measures the laps, picks the
 * fastest and places the splits again. Neighbouring offsets enclose one lap, so n offsets describe
 * n - 1 laps, and each lap has one segment more than there are splits. UpdateCurrentLap then
 * derives the current lap and segment from a row, and the functions behind Statistic read that
 * state, so it must match the owner's current row. Same-position searches are cached until the
 * laps are calculated again.
 */
#include "collection_laps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/race_track_profile.h"

namespace Kinetrax {

namespace {

// Leaves out the square root because callers mostly compare distances, and squares keep the same
// order. A limit compared with this result has to be squared as well.
double squaredDistance(const Point& a, const Point& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Whether the segment leaves (or passes through) the circle: only the larger
// root of the segment-circle equation is tested, so entering does not count.
bool leavesCircle(const Point& p1, const Point& p2, const Point& centre, double radius) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double fx = p1.x - centre.x, fy = p1.y - centre.y;
    const double a = dx * dx + dy * dy;
    // Two equal positions, as from a standing vehicle, give no direction, and the division by 2 *
    // a below would fail.
    if (a == 0)
        return false;
    const double b = 2 * (fx * dx + fy * dy);
    const double k = fx * fx + fy * fy - radius * radius;
    const double discriminant = b * b - 4 * a * k;
    // The infinite line through both points misses the circle altogether.
    if (discriminant < 0)
        return false;
    // t is the exit point as a fraction of the segment. With the centre at (0, 0) and radius 40,
    // going from (0, 0) to (100, 0) gives a = 10000, b = 0, k = -1600 and t = 8000 / 20000 = 0.4,
    // so the exit is at x = 40. Going from (-100, 0) to (0, 0) gives t = 28000 / 20000 = 1.4,
    // which lies beyond the segment and is not counted.
    const double t = (std::sqrt(discriminant) - b) / (2 * a);
    return t >= 0 && t <= 1;
}

// Where the start S projects on the segment P-Q, in segment lengths; NaN counts as 0.
double projection(const Point& s, const Point& p, const Point& q) {
    const double length = std::sqrt(squaredDistance(p, q));
    // For P (0, 0), Q (10, 0) and S (4, 2) this is 40 / 10 / 10 = 0.4. Values below 0 lie before P
    // and values above 1 beyond Q. If P equals Q the result is 0 / 0, the NaN case handled next.
    const double m = ((s.x - p.x) * (q.x - p.x) + (s.y - p.y) * (q.y - p.y)) / length / length;
    return std::isnan(m) ? 0 : m;
}

}  // namespace

// Restores the defaults: a closed course with automatic detection, where the first and last lap
// are dropped. The value -1 stands for "none" in the open-course offsets, the fastest lap and the
// current segment.
void CollectionLaps::Reset() {
    m_closedCourse = true;
    m_startFinishSetInUI = false;
    m_openCourseStartOffset = -1;
    m_openCourseFinishOffset = -1;
    m_lapStart = Point::Create(0, 0);
    m_lapEnd = Point::Create(0, 0);
    m_startFinishDistanceThreshold = 40;
    m_ignoreFirstLap = true;
    m_ignoreLastLap = true;
    m_lapTimeHoldSecs = 5;
    m_showDistanceThreshold = true;
    m_lapToDraw = 0;
    m_fastestLap = -1;
    m_currentLap = 0;
    m_currentSegment = -1;
    ClearCaches();
}

// With deepCopy each split is cloned. Without it both objects share the SplitElement instances, so
// a later AddSplit or RebuildSplits on one also rewrites the lapRows and index seen by the other.
// Null entries are carried over as null.
void CollectionLaps::CopyFrom(const CollectionLaps& other, bool deepCopy) {
    m_fastestRowCache = other.m_fastestRowCache;
    m_fastestSoFarRowCache = other.m_fastestSoFarRowCache;
    m_fastestPointCache = other.m_fastestPointCache;
    m_fastestSoFarPointCache = other.m_fastestSoFarPointCache;
    m_openCourseStartOffset = other.m_openCourseStartOffset;
    m_openCourseFinishOffset = other.m_openCourseFinishOffset;
    // New points are created instead of sharing the pointers, so the two objects do not refer to
    // the same start or finish point.
    m_lapStart = Point::Create(other.m_lapStart->x, other.m_lapStart->y);
    m_lapEnd = Point::Create(other.m_lapEnd->x, other.m_lapEnd->y);
    m_startFinishSetInUI = other.m_startFinishSetInUI;
    m_closedCourse = other.m_closedCourse;
    m_fastestLap = other.m_fastestLap;
    m_lapToDraw = other.m_lapToDraw;
    m_startFinishDistanceThreshold = other.m_startFinishDistanceThreshold;
    m_showDistanceThreshold = other.m_showDistanceThreshold;
    m_ignoreFirstLap = other.m_ignoreFirstLap;
    m_ignoreLastLap = other.m_ignoreLastLap;
    m_lapTimeHoldSecs = other.m_lapTimeHoldSecs;
    m_currentSegment = other.m_currentSegment;
    m_lapOffsets = other.m_lapOffsets;
    m_lapTimes = other.m_lapTimes;
    m_splits.clear();
    for (const SplitElementPtr& split : other.m_splits)
        m_splits.push_back(deepCopy && split ? std::make_shared<SplitElement>(*split) : split);
}

// The cache keys are only a row or a point and do not name the lap that was searched. They
// therefore have to be dropped whenever the offsets or the fastest lap change.
void CollectionLaps::ClearCaches() {
    m_fastestRowCache = RowCache();
    m_fastestSoFarRowCache = RowCache();
    m_fastestPointCache = PointCache();
    m_fastestSoFarPointCache = PointCache();
}

void CollectionLaps::PlaceStartAt(int row) {
    const Point p = Position(row);
    m_lapStart = Point::Create(p.x, p.y);
}

// While CalculateLaps runs, positions come from the m_positions snapshot. At other times that
// vector is empty, and each call, like one for a row outside the snapshot, goes to the owner.
Point CollectionLaps::Position(int row) {
    if (row >= 0 && row < int(m_positions.size()))
        return m_positions[size_t(row)];
    return m_owner.GetPositionAt(row);
}

// Assumes evenly spaced rows counted from time 0: with an interval of 0.1, row 50 is at 5.0.
double CollectionLaps::Time(int row) const { return row * m_owner.m_rowInterval; }

// Setting the present value again does nothing, so offsets already chosen for an open course
// survive. Changing to open makes the whole recording one lap, from row 0 to the last row.
// Changing to closed only flips the flag.
void CollectionLaps::SetClosedCourse(bool closed) {
    if (closed == m_closedCourse)
        return;
    m_closedCourse = closed;
    if (closed)
        return;
    // Marks the start as fixed. If the course is closed again later, DetectLaps searches for
    // crossings of this point and MeasureLapTimes does not use the running-time column.
    m_startFinishSetInUI = true;
    m_openCourseStartOffset = 0;
    m_openCourseFinishOffset = m_owner.GetRowCount() - 1;
    PlaceStartAt(0);
    const Point finish = Position(m_openCourseFinishOffset);
    m_lapEnd = Point::Create(finish.x, finish.y);
}

void CollectionLaps::CalculateLaps() {
    // Empties the snapshot on every way out, including an exception, so that Position does not
    // serve old rows after the owner's data has changed.
    struct PositionsScope {
        std::vector<Point>& positions;
        ~PositionsScope() { positions.clear(); }
    } scope{m_positions};
    try {
        m_positions.clear();
        const int rows = m_owner.GetRowCount();
        if (m_owner.HasPositionColumns()) {
            m_positions.reserve(size_t(std::max(rows, 0)));
            for (int r = 0; r < rows; ++r)
                m_positions.push_back(m_owner.GetPositionAt(r));
        } else {
            // Without position columns all points are identical. Each step then has length zero,
            // leavesCircle answers false and no crossing is found.
            m_positions.assign(size_t(std::max(rows, 0)), Point());
        }
        // Runs at most twice. DetectLaps returns true only after it has turned a guessed closed
        // course into an open one, and the open branch of the next pass returns false.
        while (DetectLaps()) {
        }
    } catch (const std::exception& e) {
        LogMessage(std::string("Exception: ") + e.what());
        // Callers see a std::runtime_error with the same message, whatever the original exception
        // type was.
        throw std::runtime_error(e.what());
    }
}

// Sources are tried in order: a fixed start point, the lap indicator column, then restarts of the
// running time or distance together with the known tracks, and last a guess. Returns true if the
// caller has to run it again.
bool CollectionLaps::DetectLaps() {
    const int rows = m_owner.GetRowCount();
    m_lapOffsets.clear();
    if (!m_closedCourse) {
        m_lapOffsets = {m_openCourseStartOffset, m_openCourseFinishOffset};
    } else {
        // Row 0 is the first boundary and the last row is added after the search. The scanners
        // below rely on this and leave both rows out.
        m_lapOffsets.push_back(0);
        bool guessed = false;
        const int indicator = m_owner.GetLapIndicatorColumn();
        const int runningTime = m_owner.GetLapRunningTimeColumn();
        const int distance = m_owner.GetDistanceColumn();
        auto guessStart = [&] {
            PlaceStartAt(rows / 2);
            guessed = true;
            DetectCrossings();
        };
        std::shared_ptr<Point> trackStart, trackFinish;
        bool trackClosed = true;
        if (m_startFinishSetInUI) {
            DetectCrossings();
        } else if (indicator >= 0) {
            ScanLapIndicator(indicator);
        } else if (runningTime < 0 && distance < 0) {
            if (LookUpTrack(&trackStart, &trackFinish, &trackClosed)) {
                m_lapStart = trackStart;
                SetClosedCourse(trackClosed);
                if (trackClosed)
                    m_lapEnd = trackFinish;
                DetectCrossings();
            } else if (m_owner.HasPositionColumns()) {
                guessStart();
            }
        } else {
            // Running time is preferred when both columns exist, and distance is used only without
            // it.
            const bool startSet = ScanRestarts(runningTime >= 0 ? runningTime : distance);
            if (LookUpTrack(&trackStart, &trackFinish, &trackClosed)) {
                m_lapStart = trackStart;
                SetClosedCourse(trackClosed);
                if (!trackClosed)
                    m_lapEnd = trackFinish;
                DetectCrossings();
            } else if (runningTime >= 0) {
                if (!startSet)
                    PlaceStartAt(0);
            } else if (!startSet) {
                guessStart();
            }
        }
        m_lapOffsets.push_back(rows - 1);
        // With nothing better than a guess the recording is treated as an open course, and the
        // next pass replaces the offsets gathered here.
        if (guessed) {
            SetClosedCourse(false);
            return true;
        }
        // Each removal needs more than two offsets, so at least one lap remains. With both flags
        // set, {0, 120, 480, 840, 900} becomes {120, 480, 840}, which is two laps. {0, 300, 900}
        // loses only its first offset and keeps the lap from 300 to 900.
        if (m_lapOffsets.size() > 2 && m_ignoreFirstLap)
            m_lapOffsets.erase(m_lapOffsets.begin());
        if (m_lapOffsets.size() > 2 && m_ignoreLastLap)
            m_lapOffsets.pop_back();
    }
    MeasureLapTimes();
    m_fastestLap = -1;
    // The strict comparison gives a tie to the earlier lap.
    for (size_t i = 0; i < m_lapTimes.size(); ++i)
        if (m_fastestLap < 0 || m_lapTimes[i] < m_lapTimes[size_t(m_fastestLap)])
            m_fastestLap = int(i);
    // A split stores one row per lap, so its rows no longer fit once the offsets have changed.
    RebuildSplits();
    m_owner.RunCalculators();
    m_owner.SetCurrentTime(m_owner.m_currentTime);
    // Done last, so that nothing cached during the steps above outlives this calculation.
    ClearCaches();
    return false;
}

// A change of value marks a lap. The values 1, 1, 1, 2, 2, 2 give offset 3. A pulse of one row, as
// in 0, 0, 1, 0, 0, gives only offset 2, because the row after the change becomes the new
// reference and the return to 0 is not a second change.
void CollectionLaps::ScanLapIndicator(int column) {
    const int rows = m_owner.GetRowCount();
    bool startSet = false;
    double previous = 0;
    for (int j = 0; j < rows; ++j) {
        const double v = m_owner.GetValue(j, column);
        if (v == previous)
            continue;
        // Since previous starts at 0, another value in row 0 looks like a change. This test keeps
        // it from adding a second boundary there.
        if (j > 0 && j < rows - 1)
            startSet = AppendScannedOffset(j) || startSet;
        // The row after a change supplies the new previous value and is not compared.
        if (++j >= rows)
            break;
        previous = m_owner.GetValue(j, column);
    }
    if (!startSet) {
        PlaceStartAt(0);
    }
}

// Returns true only for the call that placed the start line. Callers write it to the left of ||,
// because in the other order the offset would no longer be appended once startSet is true.
bool CollectionLaps::AppendScannedOffset(int row) {
    m_lapOffsets.push_back(row);
    // The first lap found after row 0 places the start line, when positions exist.
    if (m_lapOffsets.size() != 2 || !m_owner.HasPositionColumns())
        return false;
    PlaceStartAt(row);
    return true;
}

// Expects a column that grows during a lap and starts over with the next one. The values 0, 40,
// 80, 5, 45 give a boundary at row 3, where 5 follows 80. Equal neighbours do not count.
bool CollectionLaps::ScanRestarts(int column) {
    const int rows = m_owner.GetRowCount();
    bool startSet = false;
    double previous = 0;
    for (int i = 0; i < rows; ++i) {
        const double v = m_owner.GetValue(i, column);
        if (previous > v && i > 0 && i < rows - 1)
            startSet = AppendScannedOffset(i) || startSet;
        previous = v;
    }
    return startSet;
}

// Tests the average position of the whole recording against the known tracks and takes the first
// that contains it, so the order of the list decides between overlapping tracks.
bool CollectionLaps::LookUpTrack(std::shared_ptr<Point>* start, std::shared_ptr<Point>* finish, bool* closed) {
    Point mean;
    mean.x = m_owner.GetAverage(m_owner.GetLongitudeColumn());
    mean.y = m_owner.GetAverage(m_owner.GetLatitudeColumn());
    for (const RaceTrackProfilePtr& track : DataProfileManager::GetInstance().GetRaceTracks())
        if (track && track->ContainsPoint(mean, *start, *finish, *closed))
            return true;
    return false;
}

void CollectionLaps::DetectCrossings() {
    const int rows = m_owner.GetRowCount();
    const double threshold = m_startFinishDistanceThreshold;
    // Squared once, to be comparable with squaredDistance.
    const double limit = threshold * threshold;
    const Point centre = *m_lapStart;
    int c = 1;
    while (c < rows) {
        // Detection starts when the track leaves the circle around the start point, not when it
        // enters, so one pass through the circle triggers at its exit.
        if (!leavesCircle(Position(c - 1), Position(c), centre, threshold)) {
            ++c;
            continue;
        }
        // Follow the track while it stays inside and keep its closest row.
        int best = c;
        // Starting at the limit means that a later row replaces row c only if it is inside the
        // circle and closer than the rows before it.
        double bestDistance = limit;
        double last = limit;
        int j = c;
        for (;;) {
            ++j;
            if (last > limit || j >= rows - 1)
                break;
            last = squaredDistance(Position(j), centre);
            if (last < bestDistance) {
                best = j;
                bestDistance = last;
            }
        }
        // The first and last row are boundaries already, and adding one again would create an
        // empty lap.
        if (best != 0 && best != rows - 1)
            m_lapOffsets.push_back(best);
        // Continues behind the rows just followed. If c is 100 and row 101 is outside, the loop
        // ends with j = 102, and the next segment tested runs from row 102 to 103.
        c = j + 1;
    }
}

// Produces one time per pair of neighbouring offsets, either read from the running-time column or
// worked out from row times and the start point.
void CollectionLaps::MeasureLapTimes() {
    m_lapTimes.clear();
    const int laps = int(m_lapOffsets.size()) - 1;
    const int runningTime = m_owner.GetLapRunningTimeColumn();
    // The column is used only if the start was not fixed by hand or by an open course, since
    // otherwise its restarts need not agree with the offsets.
    if (m_closedCourse && !m_startFinishSetInUI && runningTime >= 0) {
        // The last reading of a lap is in the row before the next lap begins: for a lap from 120
        // to 480 it is row 479.
        for (int i = 0; i < laps; ++i)
            m_lapTimes.push_back(m_owner.GetValue(m_lapOffsets[size_t(i) + 1] - 1, runningTime));
        return;
    }
    const int rows = m_owner.GetRowCount();
    const Point start = *m_lapStart;
    for (int i = 0; i < laps; ++i) {
        const int a = m_lapOffsets[size_t(i)], b = m_lapOffsets[size_t(i) + 1];
        Point p = Position(b - 1), q = Position(b);
        double m = projection(start, p, q);
        // The crossing lies beyond the last step: look further along the track.
        for (int j = b + 1; m > 1 && j < rows; ++j) {
            q = Position(j);
            m = projection(start, p, q);
        }
        // A negative m puts the start point behind p, so p moves back row by row until the
        // projection is no longer negative or row 0 has been used.
        for (int k = b - 2; m < 0 && k >= 0; --k) {
            p = Position(k);
            m = projection(start, p, q);
        }
        // The time is the whole rows between the offsets plus the fraction m of one row interval.
        // With an interval of 0.1, offsets 100 and 500 and m = 0.4 this gives 40 + 0.04 = 40.04.
        m_lapTimes.push_back((Time(b) - Time(a)) + (Time(b) - Time(b - 1)) * m);
    }
}

// Valid up to and including the number of laps, because callers pass lap + 1 to get the end of a
// lap. Any other index, including -1 for "no lap", is logged and answered with the last row.
int CollectionLaps::GetLapOffset(int lap) {
    if (lap < 0 || lap >= int(m_lapOffsets.size())) {
        LogMessage("GetLapOffset: LapIndex > lapOffsets.Count");
        return m_owner.GetRowCount() - 1;
    }
    return m_lapOffsets[size_t(lap)];
}

// A lap includes its first row but not the first row of the next. With offsets {120, 480, 840},
// row 480 belongs to lap 1. Rows outside are clamped: row 50 gives lap 0 and row 900 the last lap,
// 1.
int CollectionLaps::GetLapIndexOfRow(int row) const {
    const std::vector<int>& o = m_lapOffsets;
    if (o.empty() || row < o.front())
        return 0;
    if (row >= o.back())
        return int(o.size()) - 2;
    for (size_t i = 0; i + 1 < o.size(); ++i)
        if (o[i] <= row && row < o[i + 1])
            return int(i);
    return 0;
}

double CollectionLaps::GetLapTimeAt(int lap) const {
    return lap >= 0 && lap < int(m_lapTimes.size()) ? m_lapTimes[size_t(lap)] : 0;
}

bool CollectionLaps::InsideLaps() const {
    const int r = m_owner.m_currentRow;
    return !m_lapOffsets.empty() && m_lapOffsets.front() <= r && r < m_lapOffsets.back();
}

// Compares completed laps only, so it is -1 during the first lap. Behind the last boundary
// m_currentLap still names the last lap, which the loop would leave out, so the overall fastest
// lap is returned there.
int CollectionLaps::GetFastestLapSoFar() const {
    if (m_currentLap <= 0 || m_lapOffsets.empty())
        return -1;
    if (m_owner.m_currentRow >= m_lapOffsets.back())
        return m_fastestLap;
    int best = -1;
    for (int i = 0; i < m_currentLap; ++i)
        if (best < 0 || GetLapTimeAt(i) < GetLapTimeAt(best))
            best = i;
    return best;
}

// Writes to row only when it returns true. Callers depend on this by loading a fallback value
// first.
bool CollectionLaps::SplitRow(int split, int lap, int* row) const {
    if (split < 0 || split >= SplitCount() || !m_splits[size_t(split)])
        return false;
    const std::vector<int>& rows = m_splits[size_t(split)]->lapRows;
    if (lap < 0 || lap >= int(rows.size()))
        return false;
    *row = rows[size_t(lap)];
    return true;
}

// Segment 0 starts at the lap start and the last segment ends at the next lap. With an interval of
// 0.1, a lap from row 100 to 500 and one split at row 250, segment 0 lasts 15 and segment 1 lasts
// 25. A split without a row for this lap leaves the lap boundary in place.
double CollectionLaps::GetSegmentTime(int lap, int segment) {
    double start = Time(GetLapOffset(lap));
    double end = Time(GetLapOffset(lap + 1));
    int row = 0;
    if (segment > 0 && SplitRow(segment - 1, lap, &row))
        start = Time(row);
    if (segment < SplitCount() && SplitRow(segment, lap, &row))
        end = Time(row);
    return end - start;
}

// Searches both end rows too and keeps the earliest of equally close rows. An empty range returns
// last. The cost grows with the range, which is why same-position results are cached.
int CollectionLaps::NearestRow(int first, int last, double x, double y) {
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

void CollectionLaps::AddSplit(const SplitElementPtr& split) {
    try {
        if (!split)
            return;
        // The split may have been placed before, so rows from earlier offsets are discarded.
        split->lapRows.clear();
        for (size_t i = 0; i + 1 < m_lapOffsets.size(); ++i)
            split->lapRows.push_back(NearestRow(m_lapOffsets[i], m_lapOffsets[i + 1], split->x, split->y));
        // The order along the track is judged on the second lap if there is one, otherwise on the
        // first. Without laps there is nothing to compare and the split goes to the end.
        const size_t k = split->lapRows.size() >= 2 ? 1 : 0;
        auto at = m_splits.end();
        if (k < split->lapRows.size())
            at = std::find_if(m_splits.begin(), m_splits.end(), [&](const SplitElementPtr& e) {
                return e && k < e->lapRows.size() && e->lapRows[k] >= split->lapRows[k];
            });
        m_splits.insert(at, split);
        // An insertion shifts the splits behind it, so all indices are written again.
        for (size_t i = 0; i < m_splits.size(); ++i)
            if (m_splits[i])
                m_splits[i]->index = int(i);
    } catch (const std::exception& e) {
        LogMessage(std::string("Exception: ") + e.what());
        throw std::runtime_error(e.what());
    }
}

void CollectionLaps::RebuildSplits() {
    // AddSplit inserts into m_splits, so the loop needs its own list. The copy holds the same
    // split objects, and null entries disappear because AddSplit ignores them.
    const std::vector<SplitElementPtr> splits = m_splits;
    m_splits.clear();
    for (const SplitElementPtr& split : splits)
        AddSplit(split);
}

// Sets the current lap and segment that the statistics read. Rows before the first boundary count
// as lap 0, rows from the last boundary on as the last lap, both with segment 0.
void CollectionLaps::UpdateCurrentLap(int row) {
    const std::vector<int>& o = m_lapOffsets;
    if (o.empty() || row < o.front()) {
        m_currentLap = 0;
        m_currentSegment = 0;
        return;
    }
    if (row >= o.back()) {
        m_currentLap = int(o.size()) - 2;
        m_currentSegment = 0;
        return;
    }
    m_currentLap = GetLapIndexOfRow(row);
    int start = GetLapOffset(m_currentLap);
    // Assumes the last segment until a split is found behind the row. In a lap from 100 to 500
    // with splits at 250 and 400, row 300 gives segment 1, and row 450 passes both splits and
    // keeps 2.
    m_currentSegment = SplitCount();
    for (int s = 0; s < SplitCount(); ++s) {
        // A split without a row for this lap leaves end equal to start. The range is then empty
        // and the split is passed over.
        int end = start;
        SplitRow(s, m_currentLap, &end);
        if (start <= row && row < end) {
            m_currentSegment = s;
            return;
        }
        start = end;
    }
}

// Gives the start of the current segment within any lap, so the same stretch of different laps can
// be compared.
double CollectionLaps::SegmentStart(int lap) {
    int row = 0;
    if (m_currentSegment > 0 && SplitRow(m_currentSegment - 1, lap, &row))
        return Time(row);
    return Time(GetLapOffset(lap));
}

// CurrentSegmentTime reads m_currentTime directly, so the member is replaced for the call by the
// value of column 0, used as a time here, and then restored.
double CollectionLaps::SnappedCurrentSegmentTime() {
    const double saved = m_owner.m_currentTime;
    m_owner.m_currentTime = m_owner.GetValueAtCurrentTime(0);
    const double value = CurrentSegmentTime();
    m_owner.m_currentTime = saved;
    return value;
}

// Compares the current segment over the first count laps. With no laps to compare it returns -1
// and sets lap to -1, which callers turn into their own "none" value.
double CollectionLaps::BestSegmentTime(int count, int* lap) {
    double best = -1;
    *lap = -1;
    for (int i = 0; i < count; ++i) {
        const double v = GetSegmentTime(i, m_currentSegment);
        if (best < 0 || best > v) {
            best = v;
            *lap = i;
        }
    }
    return best;
}

// Searches for the current position only within the same segment of the given lap and compares the
// time needed to reach it. A current time of 12.4 against 11.9 gives 0.5, so a positive result
// means slower than that lap.
double CollectionLaps::SameSegmentComparison(int lap) {
    int s = GetLapOffset(lap), e = GetLapOffset(lap + 1);
    if (m_currentSegment > 0)
        SplitRow(m_currentSegment - 1, lap, &s);
    if (m_currentSegment < SplitCount())
        SplitRow(m_currentSegment, lap, &e);
    const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
    const int p = NearestRow(s, e, here->x, here->y);
    return SnappedCurrentSegmentTime() - (Time(p) - Time(s));
}

// Returns -1 when positions cannot be compared. A second request for the same row is answered from
// the cache, so several statistics of one row share a single search.
int CollectionLaps::SamePositionRowInFastestLap() {
    if (!m_closedCourse || !m_owner.HasPositionColumns())
        return -1;
    const int r = m_owner.m_currentRow;
    if (r == m_fastestRowCache.row)
        return m_fastestRowCache.result;
    m_fastestRowCache.row = r;
    int result = r;
    // On the fastest lap itself the matching row is the current one, and no search is needed.
    if (m_fastestLap != m_currentLap) {
        const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
        result = NearestRow(GetLapOffset(m_fastestLap), GetLapOffset(m_fastestLap + 1) - 1, here->x, here->y);
    }
    m_fastestRowCache.result = result;
    return result;
}

int CollectionLaps::SamePositionRowInFastestLapSoFar() {
    // Worked out before the cache is consulted, because without a completed lap the answer is -1
    // whatever the cache holds.
    const int soFar = GetFastestLapSoFar();
    if (!m_closedCourse || !m_owner.HasPositionColumns() || soFar < 0)
        return -1;
    const int r = m_owner.m_currentRow;
    if (r == m_fastestSoFarRowCache.row)
        return m_fastestSoFarRowCache.result;
    m_fastestSoFarRowCache.row = r;
    const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
    m_fastestSoFarRowCache.result = NearestRow(GetLapOffset(soFar), GetLapOffset(soFar + 1) - 1, here->x, here->y);
    return m_fastestSoFarRowCache.result;
}

// (x, y) is a position of the track like every row's: searched as it is, not shifted by lapStart.
int CollectionLaps::FindRowInFastestLap(double x, double y) {
    // Remembers just the last point asked for. The point is enough as a key because the fastest
    // lap stays the same until CalculateLaps clears the caches.
    if (x == m_fastestPointCache.x && y == m_fastestPointCache.y)
        return m_fastestPointCache.row;
    m_fastestPointCache = {x, y, NearestRow(GetLapOffset(m_fastestLap), GetLapOffset(m_fastestLap + 1) - 1, x, y)};
    return m_fastestPointCache.row;
}

int CollectionLaps::FindRowInFastestLapSoFar(double x, double y) {
    const int soFar = GetFastestLapSoFar();
    if (soFar < 0)
        return -1;
    if (x == m_fastestSoFarPointCache.x && y == m_fastestSoFarPointCache.y)
        return m_fastestSoFarPointCache.row;
    m_fastestSoFarPointCache = {x, y, NearestRow(GetLapOffset(soFar), GetLapOffset(soFar + 1) - 1, x, y)};
    return m_fastestSoFarPointCache.row;
}

double CollectionLaps::GetFastestLapValueAtCurrentPosition(int column) {
    const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
    return m_owner.GetValue(FindRowInFastestLap(here->x, here->y), column);
}

double CollectionLaps::GetFastestLapSoFarValueAt(double x, double y, int column) {
    // Without a completed lap the row search would return -1, which must not be used as a row.
    if (GetFastestLapSoFar() < 0)
        return 0;
    return m_owner.GetValue(FindRowInFastestLapSoFar(x, y), column);
}

// ---- the statistics, by code

double CollectionLaps::Statistic(int code) {
    using Getter = double (CollectionLaps::*)();
    // Indexed by code, so the order of the entries is part of the interface. A null entry marks a
    // code that the switch below answers itself, and a code needs one or the other.
    static const Getter kStatistics[TelemetryCollection::kLapStatisticCount] = {
        nullptr,  // 0: lap count
        &CollectionLaps::LapsRemaining,
        nullptr,  // 2: current lap
        &CollectionLaps::CurrentLapTime,
        &CollectionLaps::CurrentLapDistance,
        &CollectionLaps::PreviousLapTime,
        &CollectionLaps::FastestLapTime,
        nullptr,  // 7: fastest lap
        &CollectionLaps::FastestLapSamePosTimeDiff,
        &CollectionLaps::FastestLapSoFarTime,
        nullptr,  // 10: fastest lap so far
        &CollectionLaps::FastestLapSoFarSamePosTimeDiff,
        nullptr,  // 12: segment count
        &CollectionLaps::SegmentsRemaining,
        nullptr,  // 14: current segment
        &CollectionLaps::CurrentSegmentTime,
        &CollectionLaps::PreviousSegmentTime,
        &CollectionLaps::SameSegmentFastestLapTime,
        &CollectionLaps::SameSegmentFastestLapSamePosTimeDiff,
        &CollectionLaps::SameSegmentFastestLapSoFarTime,
        &CollectionLaps::SameSegmentFastestLapSoFarSamePosTimeDiff,
        &CollectionLaps::SameSegmentFastestTime,
        &CollectionLaps::SameSegmentFastestLap,
        &CollectionLaps::SameSegmentFastestSamePosTimeDiff,
        &CollectionLaps::SameSegmentFastestSoFarTime,
        &CollectionLaps::SameSegmentFastestSoFarLap,
        &CollectionLaps::SameSegmentFastestSoFarSamePosTimeDiff,
    };
    switch (code) {
    case 0:
        return int(m_lapOffsets.size()) - 1;
    case 2:
        return m_currentLap;
    case 7:
        return m_fastestLap;
    case 10:
        return GetFastestLapSoFar();
    case 12:
        return SplitCount() + 1;
    case 14:
        return m_currentSegment;
    default:
        // The range is checked before the table is read, and an unknown code gives 0.
        return code >= 0 && code < TelemetryCollection::kLapStatisticCount ? (this->*kStatistics[code])() : 0;
    }
}

// Counts the current lap as remaining: four offsets are three laps, so lap 0 gives 3 and lap 2
// gives 1.
double CollectionLaps::LapsRemaining() {
    if (m_lapOffsets.empty() || m_owner.m_currentRow >= m_lapOffsets.back())
        return 0;
    return int(m_lapOffsets.size()) - m_currentLap - 1;
}

double CollectionLaps::CurrentLapTime() {
    const std::vector<int>& o = m_lapOffsets;
    const int r = m_owner.m_currentRow;
    const double now = m_owner.m_currentTime;
    if (o.empty() || r < o.front())
        return 0;
    const int n = int(o.size());
    // After the finish the last lap time stays visible for the hold period, then the value falls
    // to 0. A hold of 0 turns this off.
    if (r >= o.back())
        return m_lapTimeHoldSecs > 0 && now - Time(o.back()) <= m_lapTimeHoldSecs ? GetLapTimeAt(n - 2) : 0;
    const double lapStart = Time(GetLapOffset(m_currentLap));
    // At the start of each lap but the first, the time of the lap just finished is held. With a
    // hold of 5, the reading 3 seconds into a lap is still the previous lap time.
    if (m_lapTimeHoldSecs > 0 && m_currentLap > 0 && now - lapStart <= m_lapTimeHoldSecs)
        return PreviousLapTime();
    const int runningTime = m_owner.GetLapRunningTimeColumn();
    if (m_closedCourse && !m_startFinishSetInUI && runningTime >= 0)
        return m_owner.GetValueAtCurrentTime(runningTime);
    return std::max(0.0, now - lapStart);
}

double CollectionLaps::CurrentLapDistance() {
    const int distance = m_owner.GetDistanceColumn();
    if (distance < 0 || !InsideLaps())
        return 0;
    // Subtracts the reading at the first row of the lap, so the result counts from the lap start.
    return m_owner.GetValueAtCurrentTime(distance) - m_owner.GetValue(GetLapOffset(m_currentLap), distance);
}

// Behind the last boundary the last lap is itself the previous one, although m_currentLap still
// points to it.
double CollectionLaps::PreviousLapTime() {
    if (m_lapOffsets.empty())
        return 0;
    if (m_owner.m_currentRow < m_lapOffsets.back())
        return m_currentLap <= 0 ? 0 : GetLapTimeAt(m_currentLap - 1);
    return GetLapTimeAt(int(m_lapOffsets.size()) - 2);
}

double CollectionLaps::FastestLapTime() { return m_fastestLap < 0 ? 0 : GetLapTimeAt(m_fastestLap); }

// Compares the time since the lap start with the time the fastest lap needed to the same place:
// 30.2 against 29.5 gives 0.7, so positive means behind. On the fastest lap both parts are equal
// and the result is 0.
double CollectionLaps::FastestLapSamePosTimeDiff() {
    if (!m_closedCourse || !m_owner.HasPositionColumns())
        return 0;
    const int p = SamePositionRowInFastestLap();
    return (Time(m_owner.m_currentRow) - Time(GetLapOffset(m_currentLap))) -
           (Time(p) - Time(GetLapOffset(m_fastestLap)));
}

double CollectionLaps::FastestLapSoFarTime() {
    return m_currentLap <= 0 ? 0 : GetLapTimeAt(GetFastestLapSoFar());
}

double CollectionLaps::FastestLapSoFarSamePosTimeDiff() {
    const int soFar = GetFastestLapSoFar();
    if (!m_closedCourse || !m_owner.HasPositionColumns() || soFar < 0)
        return 0;
    const int p = SamePositionRowInFastestLapSoFar();
    return (Time(m_owner.m_currentRow) - Time(GetLapOffset(m_currentLap))) - (Time(p) - Time(GetLapOffset(soFar)));
}

// Includes the current segment: with two splits, segment 0 gives 3 and segment 2 gives 1. A
// segment of -1 means none has been determined yet.
double CollectionLaps::SegmentsRemaining() {
    return m_currentSegment < 0 ? 0 : SplitCount() + 1 - m_currentSegment;
}

double CollectionLaps::CurrentSegmentTime() {
    return InsideLaps() ? std::max(0.0, m_owner.m_currentTime - SegmentStart(m_currentLap)) : 0;
}

// The segment before the first one of a lap is the last one of the lap before, which does not
// exist on lap 0.
double CollectionLaps::PreviousSegmentTime() {
    const std::vector<int>& o = m_lapOffsets;
    const int r = m_owner.m_currentRow;
    if (o.empty() || r < o.front())
        return 0;
    if (r >= o.back())
        return GetSegmentTime(int(o.size()) - 2, SplitCount());
    if (m_currentSegment - 1 >= 0)
        return GetSegmentTime(m_currentLap, m_currentSegment - 1);
    return m_currentLap == 0 ? 0 : GetSegmentTime(m_currentLap - 1, SplitCount());
}

double CollectionLaps::SameSegmentFastestLapTime() { return GetSegmentTime(m_fastestLap, m_currentSegment); }

double CollectionLaps::SameSegmentFastestLapSamePosTimeDiff() {
    if (!m_owner.HasPositionColumns() || !m_closedCourse || m_currentLap == m_fastestLap)
        return 0;
    const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
    const int q = FindRowInFastestLap(here->x, here->y);
    // SegmentStart applies the current segment to the fastest lap, so both times start at the same
    // split.
    return SnappedCurrentSegmentTime() - (Time(q) - SegmentStart(m_fastestLap));
}

double CollectionLaps::SameSegmentFastestLapSoFarTime() {
    const int soFar = GetFastestLapSoFar();
    return soFar < 0 ? 0 : GetSegmentTime(soFar, m_currentSegment);
}

double CollectionLaps::SameSegmentFastestLapSoFarSamePosTimeDiff() {
    const int soFar = GetFastestLapSoFar();
    if (!m_closedCourse || !m_owner.HasPositionColumns() || !InsideLaps() || soFar < 0)
        return 0;
    const std::shared_ptr<Point> here = m_owner.GetCurrentPosition();
    // Column 0 is read as the time at the matching row, so the start of the segment can be
    // subtracted from it.
    const double b = GetFastestLapSoFarValueAt(here->x, here->y, 0);
    return SnappedCurrentSegmentTime() - (b - SegmentStart(soFar));
}

double CollectionLaps::SameSegmentFastestTime() {
    // An open course has a single lap, so there is nothing to choose between.
    if (!m_closedCourse)
        return GetSegmentTime(0, m_currentSegment);
    int lap = -1;
    const double best = BestSegmentTime(int(m_lapOffsets.size()) - 1, &lap);
    return best < 0 ? 0 : best;
}

double CollectionLaps::SameSegmentFastestLap() {
    if (!m_closedCourse)
        return 0;
    int lap = -1;
    BestSegmentTime(int(m_lapOffsets.size()) - 1, &lap);
    return lap;
}

double CollectionLaps::SameSegmentFastestSamePosTimeDiff() {
    if (!m_owner.HasPositionColumns() || !m_closedCourse || !InsideLaps())
        return 0;
    return SameSegmentDiffAgainst(int(SameSegmentFastestLap()));
}

// Behind the last boundary the last lap is complete and counts as well. Before it, m_currentLap
// equals the number of completed laps.
int CollectionLaps::LapsSoFar() const {
    const bool after = !m_lapOffsets.empty() && m_owner.m_currentRow >= m_lapOffsets.back();
    return after ? int(m_lapOffsets.size()) - 1 : m_currentLap;
}

double CollectionLaps::SameSegmentFastestSoFarTime() {
    if (!m_closedCourse || m_currentLap <= 0)
        return 0;
    int lap = -1;
    const double best = BestSegmentTime(LapsSoFar(), &lap);
    return best < 0 ? 0 : best;
}

double CollectionLaps::SameSegmentFastestSoFarLap() {
    if (!m_closedCourse || m_currentLap <= 0)
        return -1;
    int lap = -1;
    BestSegmentTime(LapsSoFar(), &lap);
    return lap;
}

double CollectionLaps::SameSegmentFastestSoFarSamePosTimeDiff() {
    if (!m_owner.HasPositionColumns() || !m_closedCourse)
        return 0;
    if (m_currentLap < 1)
        return -1;
    if (!InsideLaps())
        return 0;
    return SameSegmentDiffAgainst(int(SameSegmentFastestSoFarLap()));
}

// If the reference is the fastest lap overall or so far, the functions for those laps are used,
// which look for the position in the whole lap. For any other lap the search is limited to the
// current segment.
double CollectionLaps::SameSegmentDiffAgainst(int lap) {
    if (lap == m_fastestLap)
        return SameSegmentFastestLapSamePosTimeDiff();
    if (lap == GetFastestLapSoFar())
        return SameSegmentFastestLapSoFarSamePosTimeDiff();
    return SameSegmentComparison(lap);
}

}  // namespace Kinetrax
