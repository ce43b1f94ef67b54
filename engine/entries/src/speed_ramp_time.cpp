// Integration of a speed ramp into output segments and the mappings between
// output time and source position.
#include <algorithm>
#include <cmath>

#include "engine/entries/numeric.h"
#include "engine/entries/speed_ramp.h"
#include "numeric_convert.h"

namespace {

// Tolerance for positions and for comparing lengths and total times, where rounding can separate
// values that are meant to be equal.
constexpr double kNear = 1e-9;
// In output units. A time this close to a node's start time counts as being on that node.
constexpr double kHalfUnit = 0.5;

// NaN fails both comparisons, so this test and isRange refuse it without a separate check.
bool isFraction(double x) { return x >= 0.0 && x <= 1.0; }
bool isRange(double start, double end) { return start >= 0.0 && start <= end && end <= 1.0; }

}  // namespace

using Ramp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

// Runs first in the public time operations, since the rates and scales become divisors in
// prepareUnlocked. It takes no lock: callers already hold it.
TRStatus Ramp::checkTime(const TRTimeContext& c) const {
    if (!m_usable) return kTRNotValid;
    if (!c.sourceRate || !c.sourceScale || !c.outputRate || !c.outputScale) return kTRBadArgument;
    // A negative or unbounded length is refused with the zero one: it would give
    // a negative or endless output length that every mapping turns into
    // frame indices outside the clip.
    if (!(c.sourceLength > 0) || !std::isfinite(c.sourceLength)) return kTRBadArgument;
    return kTROk;
}

// Brings the table up to date before anything reads m_totalOutputLength, m_r, m_l or m_segments.
// With needTotal, a total of almost 0 is refused as well, because several mappings divide by it.
TRStatus Ramp::beginTimeOperation(const TRTimeContext& context, bool needTotal) {
    // A ramp without nodes has no integration: every time operation fails.
    if (m_nodes.empty()) return kTRFailed;
    if (TRStatus s = prepareUnlocked(context); s != kTROk) return s;
    if (needTotal && std::fabs(m_totalOutputLength) <= kNear) return kTRFailed;
    return kTROk;
}

// Integrates the nodes into segments and a total output length, and keeps the result until the
// context or the ramp changes. Several nodes give one segment per node with matching indices,
// which the node edits and the inverse mapping rely on. A single node gives no segments, only a
// total.
TRStatus Ramp::prepareUnlocked(const TRTimeContext& c) {
    if (m_hasCachedContext && c.sourceRate == m_cachedContext.sourceRate &&
        c.sourceScale == m_cachedContext.sourceScale && c.outputRate == m_cachedContext.outputRate &&
        c.outputScale == m_cachedContext.outputScale &&
        std::fabs(c.sourceLength - m_cachedContext.sourceLength) <= kNear)
        return kTROk;
    // The old result goes first, so that an early failure below cannot leave a table behind that
    // still passes for current.
    invalidateUnlocked();
    if (m_nodes.empty()) return kTRFailed;
    // r and l are reciprocals of each other apart from rounding. With a sourceRate of 25, an
    // outputRate of 50 and both scales 1, r is 0.5 and l is 2. Snapping turns a ratio such as
    // 0.999995 into exactly 1, so rounding noise does not build up over a long clip.
    const double r = snapToInteger((double(c.outputScale) / c.outputRate) / (double(c.sourceScale) / c.sourceRate),
                                   0.00001);
    const double l = (double(c.outputRate) / c.outputScale) / (double(c.sourceRate) / c.sourceScale);
    const double len = c.sourceLength;
    const double m = m_speedMultiplier;
    double total;
    if (m_nodes.size() == 1) {
        const double v = m * m_nodes[0].speed;
        // For versions other than 0 the last source unit counts as one whole output unit whatever
        // the speed. With len 101, r 1 and v 2 the total is 100 / 2 + 1 = 51, against 50.5 for
        // version 0.
        total = (m_version != 0 && len > 1) ? (len - 1) * r / v + 1 : len * r / v;
    } else {
        std::vector<Segment> segments;
        segments.reserve(m_nodes.size());
        double t = 0;
        for (size_t i = 0; i + 1 < m_nodes.size(); ++i) {
            const double vA = m * m_nodes[i].speed, vB = m * m_nodes[i + 1].speed;
            const double delta = m_nodes[i + 1].position - m_nodes[i].position;
            // Speed changes evenly over the segment's time, so its average is halfway between the
            // two ends. From speed 1 to 3 across half of a 100-unit clip with l 1, the duration is
            // 50 / 2 = 25.
            const double duration = std::fabs(delta) * len / (((vB - vA) / 2 + vA) * l);
            // Two nodes at one position would start two segments at one time.
            if (!(duration > 0) || (!segments.empty() && !(t > segments.back().startTime))) return kTRFailed;
            // startSpeed is stored without the multiplier, while the acceleration already contains
            // both l and the multiplier. Code that uses a segment has to apply or remove them
            // accordingly. In the example above the acceleration is 2 / 25 = 0.08.
            segments.push_back({t, duration, m_nodes[i].position, m_nodes[i].speed, l * (vB - vA) / duration,
                                delta > 0 ? 1 : delta < 0 ? -1 : 0});
            t += duration;
        }
        // From the last node to the clip end the speed stays constant. With the last node at 0.8,
        // len 100, r 1 and speed 2, this adds 20 / 2 = 10. A node already on a clip end adds a
        // segment of no duration, which keeps segments and nodes equal in number.
        const Node& last = m_nodes.back();
        const double prev = m_nodes[m_nodes.size() - 2].position;
        const double end = last.position > prev ? 1.0 : 0.0;
        const bool atEnd = std::fabs(last.position) <= kNear || std::fabs(last.position - 1) <= kNear;
        const double duration = atEnd ? 0.0 : std::fabs(end - last.position) * len * r / (m * last.speed);
        // Start times must strictly increase, as findSegment searches them by bisection. A step
        // too small to change t would break that.
        if (!(t > segments.back().startTime)) return kTRFailed;
        segments.push_back({t, duration, last.position, last.speed, 0.0,
                            last.position > prev ? 1 : last.position < prev ? -1 : 0});
        total = t + duration;
        m_segments.swap(segments);
    }
    // A speed or multiplier so small that the total overflows would make every
    // mapping divide by infinity: the table is refused instead.
    if (!std::isfinite(total)) {
        // The segments were swapped in just above, so they have to be thrown out again here.
        invalidateUnlocked();
        return kTRFailed;
    }
    m_totalOutputLength = total;
    m_r = r;
    m_l = l;
    m_cachedContext = c;
    // Set last, once every value the cache stands for is in place.
    m_hasCachedContext = true;
    return kTROk;
}

int32_t Ramp::findSegment(double t) const {
    if (m_segments.empty() || std::isnan(t)) return -1;
    auto next = std::upper_bound(m_segments.begin(), m_segments.end(), t,
                                 [](double time, const Segment& s) { return time < s.startTime; });
    if (next != m_segments.end()) {
        // A time within half an output unit before a node belongs to it.
        if (next->startTime - t <= kHalfUnit) return int32_t(next - m_segments.begin());
        // Here t lies more than half a unit before the first start.
        if (next == m_segments.begin()) return -1;
        return int32_t(next - m_segments.begin()) - 1;
    }
    const Segment& last = m_segments.back();
    // Tested before the end limit, so that a last node on the clip end, whose segment has no
    // duration, can still be hit from slightly past the total.
    if (t - last.startTime <= kHalfUnit) return int32_t(m_segments.size()) - 1;
    // The limit is at least 1, so an output shorter than one unit still accepts times within that
    // first unit.
    if (t > std::max(m_totalOutputLength, 1.0) + kNear) return -1;
    return int32_t(m_segments.size()) - 1;
}

// Source position in source units at output time t, from start speed and acceleration. A reversed
// segment counts down and is one unit lower: with len 100, starting at position 1, it begins at
// 99, the last unit. With exactStart the start itself gives 100, so that it maps to a fraction of
// exactly 1. The result is not limited to the clip; callers do that.
double Ramp::segmentSourcePosition(const Segment& s, double t, bool exactStart) const {
    const double tau = t - s.startTime;
    const double d = s.acceleration / 2 * tau * tau + m_l * m_speedMultiplier * s.startSpeed * tau;
    const double base = m_cachedContext.sourceLength * s.startPosition;
    if (s.direction >= 0) return base + d;
    // A reversed clip starts on its last source unit.
    if (exactStart && std::fabs(d) <= kNear) return base;
    return base - d - 1;
}

// With raise, a range shorter than one output unit counts as one: 0 to 0.005 of a total of 100 is
// 0.5 and comes back as 1.
double Ramp::rangeDurationUnlocked(double start, double end, bool raise) const {
    const double d = (end - start) * m_totalOutputLength;
    return raise && d < 1 ? 1.0 : d;
}

// Public, so it takes the lock itself: a caller from outside must not rebuild
// the table under a reader, and the lock is re-entrant for the operations
// that already hold it.
TRStatus Ramp::prepare(const TRTimeContext& context) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    // Passing false lets a context with an almost empty output be prepared, although the mappings
    // would refuse it.
    return beginTimeOperation(context, false);
}

TRStatus Ramp::map(const TRTimeContext& context, double start, double end, uint32_t* frames) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!frames || !(start <= end)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    // Snapping comes before the cut, so that a product such as 49.9999999999 counts as 50 frames
    // and not 49. The result is at least 1 and stops at UINT32_MAX.
    const double whole = std::trunc(snapToInteger((end - start) * m_totalOutputLength, 1e-9));
    *frames = whole < 1 ? 1 : truncToUInt32Clamped(whole);
    return kTROk;
}

TRStatus Ramp::getRangeDuration(const TRTimeContext& context, double start, double end, double* duration) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!duration || !isRange(start, end)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    *duration = rangeDurationUnlocked(start, end, true);
    return kTROk;
}

// The offset is in output units and is added to the start of the range. The position is limited to
// 0..len - 1, and the outer max makes it 0 for a clip shorter than one unit. Callers must have run
// beginTimeOperation, since the total and the table are used as they stand.
TRStatus Ramp::mapOutputToSourcePositionUnlocked(const TRTimeContext& context, double start, double offset,
                                                 double* position) {
    const double len = context.sourceLength;
    const double t = m_totalOutputLength * start + offset;
    // The last output unit starts at total - 1. With a total of 50, t = 49 is still mapped and
    // 49.5 is past the end.
    if (t > std::max(m_totalOutputLength - 1, 0.0) + kNear) return kTRPastEnd;
    double u;
    // One speed needs no table. With v 2 and r 1, t = 10 gives 20; a reversed clip of 100 units
    // gives 99 - 20 = 79.
    if (m_nodes.size() == 1) {
        const double v = m_speedMultiplier * m_nodes[0].speed;
        u = t * v / m_r;
        if (m_nodes[0].position != 0.0) u = (len - 1) - u;
    } else {
        const int32_t i = findSegment(t);
        if (i < 0) return kTRFailed;
        u = segmentSourcePosition(m_segments[size_t(i)], t, false);
    }
    *position = std::max(0.0, std::min(u, len - 1));
    return kTROk;
}

TRStatus Ramp::mapOutputToSourcePosition(const TRTimeContext& context, double start, double end, double offset,
                                         double* position) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!position || !isRange(start, end) || std::isnan(offset)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    return mapOutputToSourcePositionUnlocked(context, start, offset, position);
}

TRStatus Ramp::mapOutputToSourceFrame(const TRTimeContext& context, double start, double end, double offset,
                                      uint32_t* frame) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!frame) return kTRBadArgument;
    double u = 0;
    // Goes through the public method while holding the lock, which works because the lock is
    // re-entrant. The remaining arguments are checked there. The position is snapped before it is
    // rounded up, so 12.0000000001 stays frame 12 while 12.3 becomes 13.
    if (TRStatus s = mapOutputToSourcePosition(context, start, end, offset, &u); s != kTROk) return s;
    *frame = ceilToUnsigned(snapToInteger(u, 1e-9));
    return kTROk;
}

// Turns a fraction of the output into source units, unclamped, for callers that have already
// prepared the table. forFraction is passed on as exactStart, so a reversed start can come out as
// the full length.
TRStatus Ramp::outputFractionToSourceUnits(const TRTimeContext& context, double f, bool forFraction, double* u) {
    if (varyingUnlocked()) {
        const double t = m_totalOutputLength * f;
        const int32_t i = findSegment(t);
        if (i < 0) return kTRFailed;
        *u = segmentSourcePosition(m_segments[size_t(i)], t, forFraction);
        return kTROk;
    }
    // One speed throughout: no integration needed.
    const double v = m_speedMultiplier * m_nodes[0].speed;
    // For an output of at least one unit the factors cancel and the result is just the fraction of
    // the clip: 0.25 of 100 units gives 25, or 75 when reversed. A shorter output is treated as
    // one unit, which can carry the result beyond the clip.
    const double len = std::max(1.0, m_r * context.sourceLength / v);
    *u = (m_nodes[0].position == 0.0 ? f : 1 - f) * len * v / m_r;
    return kTROk;
}

TRStatus Ramp::mapOutputFractionToSourceFrame(const TRTimeContext& context, double fraction, uint32_t* frame) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!frame || std::isnan(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    double u = 0;
    if (TRStatus s = outputFractionToSourceUnits(context, fraction, false, &u); s != kTROk) return s;
    const double len = context.sourceLength;
    // Fraction 1 of a forward clip lands on its full length, one past the last frame, so it is
    // pulled back: 100 becomes 99.
    if (u >= len) u = len - 1;
    if (u < 0) u = 0;
    *frame = ceilToUnsigned(u);
    return kTROk;
}

TRStatus Ramp::mapOutputFractionToSourceFraction(const TRTimeContext& context, double fraction, double* out) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!out || std::isnan(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    double u = 0;
    // Asks for the exact start and is limited to len, not len - 1 as for frames, because a
    // fraction of 1 is a valid answer here.
    if (TRStatus s = outputFractionToSourceUnits(context, fraction, true, &u); s != kTROk) return s;
    const double len = context.sourceLength;
    *out = std::max(0.0, std::min(u, len)) / len;
    return kTROk;
}

// Output time from the segment's start until it reaches source position p
// (end: where the segment heads). The distance grows as a/2 t^2 + b t, so the
// time is that quadratic's root; a linear guess would miss by many units in
// a strongly accelerating segment and the inverse would not meet the forward
// mapping.
double Ramp::timeIntoSegment(const Segment& s, double p, double end) const {
    const double span = std::fabs(end - s.startPosition);
    // The last node on a clip end has no way left to go, and its segment no duration.
    if (span == 0 || s.duration == 0) return 0;
    // The distance is limited to the segment, so a p beyond its end gives the time of that end.
    const double dist = std::min(std::fabs(p - s.startPosition), span) * m_cachedContext.sourceLength;
    const double b = m_l * m_speedMultiplier * s.startSpeed;
    const double a = s.acceleration;
    // In a slowing segment rounding may push the value slightly below 0 near the end, where sqrt
    // would return NaN.
    const double root = std::sqrt(std::max(0.0, b * b + 2 * a * dist));
    // This form of the root does not divide by the acceleration, so it also serves a constant
    // segment, where it reduces to dist / b. With dist 50, b 1 and a 0.08 the root is 3 and t is
    // 100 / 4 = 25, the duration prepareUnlocked found for the same figures.
    const double t = b + root > 0 ? 2 * dist / (b + root) : 0;
    return std::max(0.0, std::min(t, s.duration));
}

// Inverse of the forward mapping for positions along a ramp that does not turn back. The caller
// has checked that and prepared the table.
TRStatus Ramp::sourceFractionToOutputFractionUnlocked(double p, double* out) const {
    const bool exactForward = m_nodes[0].position == 0.0;
    double fraction;
    if (varyingUnlocked()) {
        const bool forward = forwardUnlocked();
        double time = -1;
        // A position on a node takes that node's start time directly, without rounding from the
        // root. Node and segment indices match, so i serves for both.
        for (size_t i = 0; i < m_nodes.size() && time < 0; ++i)
            if (std::fabs(m_nodes[i].position - p) <= kNear) time = m_segments[i].startTime;
        if (time < 0) {
            // Starts from the tail after the last node, which applies when no pair of neighbours
            // encloses p. For nodes at 0 and 0.5 with speeds 1 and 3, p = 0.75 falls in this tail,
            // heading for 1.0.
            size_t i = m_nodes.size() - 1;
            double other = forward ? 1.0 : 0.0;
            for (size_t k = 0; k + 1 < m_nodes.size(); ++k) {
                const double a = m_nodes[k].position, b = m_nodes[k + 1].position;
                if (forward ? (a <= p && p <= b) : (a >= p && p >= b)) {
                    i = k;
                    other = b;
                    break;
                }
            }
            time = m_segments[i].startTime + timeIntoSegment(m_segments[i], p, other);
        }
        fraction = time / m_totalOutputLength;
    } else {
        // At one speed, output time and source distance are proportional, so the fraction carries
        // over, mirrored for a reversed clip.
        fraction = exactForward ? p : 1 - p;
    }
    *out = exactForward ? std::min(fraction, 1.0) : std::max(fraction, 0.0);
    return kTROk;
}

TRStatus Ramp::mapSourceFractionToOutputFraction(const TRTimeContext& context, double fraction, double* out) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!out || !(fraction <= 1.0)) return kTRBadArgument;
    // If the ramp turned back, one source position could be reached at several output times and
    // the inverse would have no single answer.
    if (!monotonicUnlocked()) return kTRNotAllowed;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    return sourceFractionToOutputFractionUnlocked(fraction, out);
}

TRStatus Ramp::mapSourceFrameToOutputFraction(const TRTimeContext& context, uint32_t frame, double* out) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    // The frame must lie inside the clip. NaN cannot occur in sourceLength at this point because
    // checkTime has refused it.
    if (!out || !(frame < context.sourceLength)) return kTRBadArgument;
    if (!monotonicUnlocked()) return kTRNotAllowed;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    // Frame 25 of 100 becomes fraction 0.25; the division is done in double because sourceLength
    // is one.
    return sourceFractionToOutputFractionUnlocked(frame / context.sourceLength, out);
}

// Index of the node at p or the last one passed before it in the direction of travel, or -1 when p
// comes before the first node. With nodes at 0, 0.4 and 0.8, p = 0.5 gives 1 and 0.9 gives 2;
// reversed, with nodes at 1 and 0.6, p = 0.7 gives 0.
int32_t Ramp::walkToSourcePosition(double p) const {
    const bool forward = forwardUnlocked();
    const size_t n = m_nodes.size();
    for (size_t i = 0; i < n; ++i) {
        const double x = m_nodes[i].position;
        if (std::fabs(p - x) <= kNear) return int32_t(i);
        // Past the last node there is no further pair to compare, so anything beyond it in the
        // direction of travel belongs to that node.
        if (i + 1 == n) return (forward ? p > x : p < x) ? int32_t(i) : -1;
        const double next = m_nodes[i + 1].position;
        if (forward ? (x < p && p < next) : (x > p && p > next)) return int32_t(i);
    }
    return -1;
}

TRStatus Ramp::getSpeedAtSourcePosition(const TRTimeContext& context, double position, double* speed) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!speed || !isFraction(position)) return kTRBadArgument;
    if (!monotonicUnlocked()) return kTRNotAllowed;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    const int32_t i = walkToSourcePosition(position);
    if (i < 0) return kTRFailed;
    const Node& a = m_nodes[size_t(i)];
    // After the last node the speed stays at that node's value, and there is no next node to
    // interpolate towards.
    if (std::fabs(position - a.position) <= kNear || size_t(i) + 1 == m_nodes.size()) {
        *speed = a.speed;
        return kTROk;
    }
    // Interpolates linearly over position: between speed 1 at 0 and speed 3 at 0.5, position 0.25
    // gives 2. The multiplier is not included.
    const Node& b = m_nodes[size_t(i) + 1];
    *speed = a.speed + (position - a.position) / (b.position - a.position) * (b.speed - a.speed);
    return kTROk;
}

TRStatus Ramp::getSpeedAtOutputPosition(const TRTimeContext& context, double fraction, double* speed) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!speed || !isFraction(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    // A single node builds no segments, so its speed holds for the whole output.
    if (m_segments.empty()) {
        *speed = m_nodes[0].speed;
        return kTROk;
    }
    const double t = m_totalOutputLength * fraction;
    const int32_t i = findSegment(t);
    if (i < 0) return kTRFailed;
    // The acceleration contains l and the multiplier, so both are divided out to return a speed on
    // the same scale as the nodes. With start speed 1, acceleration 0.08 and both factors 1, 12.5
    // units in give 2.
    const Segment& s = m_segments[size_t(i)];
    *speed = s.startSpeed + (t - s.startTime) * (s.acceleration / m_speedMultiplier) * (1 / m_l);
    return kTROk;
}

// Changes the node already at the position, or inserts a new one behind the node that
// walkToSourcePosition finds. With nodes at 0 and 0.4, position 0.7 becomes node 2.
TRStatus Ramp::addNodeAtSourcePosition(const TRTimeContext& context, double position, double speed) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!(speed > 0) || std::isnan(position)) return kTRBadArgument;
    if (!monotonicUnlocked()) return kTRNotAllowed;
    // Gives an empty ramp its own result before beginTimeOperation would report kTRFailed.
    if (m_nodes.empty()) return kTRNotValid;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    int32_t i = walkToSourcePosition(position);
    if (i < 0) return kTRFailed;
    // The insertion happens before setNodeUnlocked checks the values. An infinite speed, or a
    // position of 1.2 beyond the last node, is refused only after the list has grown, so the old
    // list is kept to be put back.
    const std::vector<Node> before = m_nodes;
    if (std::fabs(position - m_nodes[size_t(i)].position) > kNear) {
        if (TRStatus s = insertNodeAfterUnlocked(uint32_t(i)); s != kTROk) return s;
        ++i;
    }
    if (TRStatus s = setNodeUnlocked(uint32_t(i), position, speed); s != kTROk) {
        m_nodes = before;  // a refused edit changes nothing
        invalidateUnlocked();
        return s;
    }
    return kTROk;
}

// Does the same at a point of the output. Within half a unit of an existing node only that node's
// speed changes; elsewhere the time is mapped to a source position and a node is inserted there.
TRStatus Ramp::addNodeAtOutputPosition(const TRTimeContext& context, double fraction, double speed) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!(speed > 0) || std::isnan(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    const double t = m_totalOutputLength * fraction;
    uint32_t after = 0;
    if (m_nodes.size() == 1) {
        if (std::fabs(t) <= kHalfUnit) return setNodeSpeedUnlocked(0, speed);
    } else {
        const int32_t i = findSegment(t);
        if (i < 0) return kTRFailed;
        if (std::fabs(m_segments[size_t(i)].startTime - t) <= kHalfUnit) return setNodeSpeedUnlocked(uint32_t(i), speed);
        // The segment index is also the index of the node that starts it, so the new node goes
        // directly after it.
        after = uint32_t(i);
    }
    // Must come before the insertion, which drops the segment table this mapping reads.
    double u = 0;
    if (TRStatus s = outputFractionToSourceUnits(context, fraction, true, &u); s != kTROk) return s;
    const double p = std::max(0.0, std::min(u, context.sourceLength)) / context.sourceLength;
    const std::vector<Node> before = m_nodes;
    if (TRStatus s = insertNodeAfterUnlocked(after); s != kTROk) return s;
    if (TRStatus s = setNodeUnlocked(after + 1, p, speed); s != kTROk) {
        m_nodes = before;
        invalidateUnlocked();
        return s;
    }
    return kTROk;
}

// Looks for a node within kNear of the position and fails with kTRBadArgument when there is none.
// All nodes are compared in turn, so the ramp need not be monotonic.
TRStatus Ramp::removeNodeAtSourcePosition(const TRTimeContext& context, double position) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (std::isnan(position)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    // The only node cannot be removed here; asking for it at position 0 returns its speed to 1.
    if (m_nodes.size() == 1)
        return std::fabs(position) <= kNear ? setNodeSpeedUnlocked(0, 1.0) : kTRBadArgument;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (std::fabs(m_nodes[i].position - position) > kNear) continue;
        // The first node fixes the direction: it stays, at normal speed.
        if (i == 0) return setNodeSpeedUnlocked(0, 1.0);
        m_nodes.erase(m_nodes.begin() + long(i));
        invalidateUnlocked();
        return kTROk;
    }
    return kTRBadArgument;
}

TRStatus Ramp::removeNodeAtOutputPosition(const TRTimeContext& context, double fraction) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (std::isnan(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    const double t = m_totalOutputLength * fraction;
    if (m_nodes.size() == 1) return std::fabs(t) <= kHalfUnit ? setNodeSpeedUnlocked(0, 1.0) : kTRBadArgument;
    const int32_t i = findSegment(t);
    if (i < 0) return kTRFailed;
    // findSegment also answers for times well inside a segment, where there is no node to remove.
    if (std::fabs(m_segments[size_t(i)].startTime - t) > kHalfUnit) return kTRBadArgument;
    // As with removal by source position, the first node is kept and only its speed goes back to
    // 1.
    if (i == 0) return setNodeSpeedUnlocked(0, 1.0);
    m_nodes.erase(m_nodes.begin() + i);
    invalidateUnlocked();
    return kTROk;
}

// Finds the neighbouring node and wraps round at both ends. With nodes at 0, 0.4 and 0.8, going up
// from 0.5 gives 0.8 and going down gives 0.4; going up from 0.8 gives 0, and going down from 0
// gives 0.8.
TRStatus Ramp::getAdjacentNodePosition(const TRTimeContext& context, double position, int32_t direction,
                                       double* out) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!out || direction == 0 || std::isnan(position)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    if (m_nodes.size() == 1) {
        *out = 0;
        return kTROk;
    }
    // Between two nodes this is already the one behind the position. That is why a downward step
    // moves to k - 1 only when the position lies on node k.
    const int32_t i = walkToSourcePosition(position);
    if (i < 0) return kTRFailed;
    const size_t n = m_nodes.size(), k = size_t(i);
    if (direction > 0)
        *out = m_nodes[k + 1 < n ? k + 1 : 0].position;
    else if (std::fabs(position - m_nodes[k].position) <= kNear)
        *out = m_nodes[k > 0 ? k - 1 : n - 1].position;
    else
        *out = m_nodes[k].position;
    return kTROk;
}

TRStatus Ramp::getAdjacentNodeOutputPosition(const TRTimeContext& context, double fraction, int32_t direction,
                                             double* out) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!out || direction == 0 || std::isnan(fraction)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    if (m_nodes.size() == 1) {
        *out = 0;
        return kTROk;
    }
    const double t = m_totalOutputLength * fraction;
    const int32_t i = findSegment(t);
    if (i < 0) return kTRFailed;
    const size_t n = m_segments.size(), k = size_t(i);
    size_t j;
    if (direction > 0)
        j = k + 1 < n ? k + 1 : 0;
    else if (std::fabs(m_segments[k].startTime - t) <= kHalfUnit)
        j = k > 0 ? k - 1 : n - 1;
    else
        j = k;
    *out = m_segments[j].startTime / m_totalOutputLength;
    return kTROk;
}

// Has no way to report an error, so an invalid context or an empty ramp also reads as no node.
bool Ramp::isNodeAtSourcePosition(const TRTimeContext& context, double position) {
    gcore::AutoLock hold(m_lock);
    if (checkTime(context) != kTROk || beginTimeOperation(context) != kTROk) return false;
    for (const Node& n : m_nodes)
        if (std::fabs(n.position - position) <= kNear) return true;
    return false;
}

bool Ramp::isNodeAtOutputPosition(const TRTimeContext& context, double fraction) {
    gcore::AutoLock hold(m_lock);
    if (checkTime(context) != kTROk || beginTimeOperation(context) != kTROk) return false;
    // Without a table the fraction itself is compared, so the tolerance here is kNear and not half
    // an output unit.
    if (m_nodes.size() == 1) return std::fabs(fraction) <= kNear;
    const double t = m_totalOutputLength * fraction;
    const int32_t i = findSegment(t);
    return i >= 0 && std::fabs(m_segments[size_t(i)].startTime - t) <= kHalfUnit;
}

TRStatus Ramp::getConstantSpeedRange(const TRTimeContext& context, double start, double end, double* startOut,
                                     double* endOut) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!startOut || !endOut || !isRange(start, end)) return kTRBadArgument;
    // At constant speed the range is returned unchanged. No table is read, so none is prepared,
    // and an empty ramp counts as constant.
    if (varyingUnlocked()) return kTRNotAllowed;
    *startOut = start;
    *endOut = end;
    return kTROk;
}
