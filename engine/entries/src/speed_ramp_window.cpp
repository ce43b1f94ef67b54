// The template window of a speed ramp and the edits of a sub-range: shift,
// scale, speed and the copy of another ramp's window.
#include <algorithm>
#include <cmath>

#include "engine/entries/numeric.h"
#include "engine/entries/speed_ramp.h"

namespace {

// Node positions are fractions of the source length, from 0 to 1. Two of them no further apart
// than this count as the same place, so that rounding doesn't put a second node on top of one at a
// clip end.
constexpr double kWindowNear = 1e-9;

// A range with start equal to end passes. NaN in either value fails, because every comparison with
// NaN is false.
bool isWindowRange(double start, double end) { return start >= 0.0 && start <= end && end <= 1.0; }

}  // namespace

using Ramp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

// Scans every node from first to last instead of reading the two ends, because positions may run
// backwards inside the range. The check on last also covers first, which must be smaller. The
// outputs are written only on success.
TRStatus Ramp::nodeExtentUnlocked(uint32_t first, uint32_t last, double* lowest, double* highest) const {
    if (!lowest || !highest || last <= first || last >= m_nodes.size()) return kTRBadArgument;
    double lo = 1.0, hi = 0.0;
    for (uint32_t i = first; i <= last; ++i) {
        lo = std::min(lo, m_nodes[i].position);
        hi = std::max(hi, m_nodes[i].position);
    }
    // The starting values survive only if no node lies below 1 or none lies above 0, so a range
    // whose nodes all sit at one end of the clip has no usable extent.
    if (lo == 1.0 || hi == 0.0) return kTRFailed;
    *lowest = lo;
    *highest = hi;
    return kTROk;
}

TRStatus Ramp::getNodeRangeExtent(uint32_t first, uint32_t last, double* lowest, double* highest) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    return nodeExtentUnlocked(first, last, lowest, highest);
}

// Finds the nodes at two fractions of the output length and, with create set, adds those that
// don't exist. The caller holds the lock. Both bounds can come back as the same index when start
// and end fall within half an output unit of one node.
TRStatus Ramp::makeWindowNodesUnlocked(const TRTimeContext& context, double start, double end, bool create,
                                       int32_t* low, int32_t* high) {
    if (m_nodes.empty()) return kTRFailed;
    if (m_nodes.size() == 1) {
        if (!create) return kTRFailed;
        // One speed from one end of the clip to the other.
        const Node first = m_nodes[0];
        // The inserted node only makes room. The next line overwrites it with the opposite end of
        // the clip: a node at 0 gets a partner at 1, any other position gets one at 0.
        if (TRStatus s = insertNodeAfterUnlocked(0); s != kTROk) return s;
        m_nodes[1] = {std::fabs(first.position) <= kWindowNear ? 1.0 : 0.0, first.speed};
        invalidateUnlocked();
    }
    // The segments and the total output length used below must belong to the current nodes, one
    // segment per node, since a segment index is used as a node index from here on.
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    if (m_segments.size() != m_nodes.size()) return kTRFailed;
    int32_t bounds[2] = {-1, -1};
    const double fractions[2] = {start, end};
    // Start is handled before end. A node inserted for end goes in behind the segment found for
    // it, so the index already stored for start stays valid, and the search for end sees the node
    // that start added.
    for (int b = 0; b < 2; ++b) {
        const double t = m_totalOutputLength * fractions[b];
        const int32_t i = findSegment(t);
        if (i < 0) return kTRFailed;
        const Segment seg = m_segments[size_t(i)];
        // An edge within half an output unit of a segment's start reuses that node. With a total
        // of 200 and a fraction of 0.25, t is 50, and a segment starting at 49.7 is close enough.
        // This also stops repeated edits from piling up nodes at one edge.
        if (std::fabs(seg.startTime - t) <= 0.5) {
            bounds[b] = i;
            continue;
        }
        if (!create) return kTRFailed;
        double u = 0;
        // Position and speed are both worked out before the insertion, while the segment data
        // still describes the unsplit segment.
        if (TRStatus s = mapOutputToSourcePositionUnlocked(context, 0, t, &u); s != kTROk) return s;
        // Speed changes linearly with output time inside a segment, so the new node takes the
        // value that the line from the segment's start has reached at t.
        const double speed = seg.startSpeed + (t - seg.startTime) * seg.acceleration / (m_l * m_speedMultiplier);
        if (TRStatus s = insertNodeAfterUnlocked(uint32_t(i)); s != kTROk) return s;
        if (TRStatus s = setNodeUnlocked(uint32_t(i) + 1, u / context.sourceLength, speed); s != kTROk) return s;
        bounds[b] = i + 1;
        // The insertion made the segments stale. They are built again before the next edge is
        // searched for.
        if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    }
    *low = bounds[0];
    *high = bounds[1];
    return kTROk;
}

// Locked entry to makeWindowNodesUnlocked. The range is checked here because the unlocked form
// doesn't check it.
TRStatus Ramp::makeWindowNodes(const TRTimeContext& context, double start, double end, bool create, int32_t* low,
                               int32_t* high) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!low || !high || !isWindowRange(start, end)) return kTRBadArgument;
    return makeWindowNodesUnlocked(context, start, end, create, low, high);
}

// Adds up to two nodes of speed 1, one after node 0 and one at the end of the list, so the
// window's speed doesn't spread over the rest of the clip. The window needs two different nodes.
// The indices returned can differ from those passed in, so callers must go on with the returned
// ones.
TRStatus Ramp::closeWindowUnlocked(const TRTimeContext& context, int32_t low, int32_t high, int32_t* lowOut,
                                   int32_t* highOut) {
    if (low < 0 || low >= high || size_t(high) >= m_nodes.size()) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    const double len = context.sourceLength;
    const double u1 = 1 / m_r;  // source units that one output unit at speed 1 covers
    const bool forward = forwardUnlocked();

    // Normal speed until about two output units before the window.
    if (low != 0 && m_nodes.size() >= 2) {
        const double x1 = m_nodes[1].position;
        const double s1 = m_speedMultiplier * m_nodes[1].speed;
        double o;
        if (s1 <= 1) {
            // One output unit at speed 1 plus one at the mean of s1 and 1. With u1 = 1, s1 = 0.5
            // and a length of 100, the reach is (1 + 0.75) / 100 = 0.0175, so a forward window at
            // 0.3 gets its guard at 0.2825.
            const double reach = (u1 + (s1 + 1) / 2 * u1) / len;
            o = forward ? x1 - reach : x1 + reach;
        } else {
            // Above speed 1 the distance is taken in output time and mapped back to the source.
            // That needs one output time for each source position, which a ramp that turns back
            // doesn't have.
            if (!monotonicUnlocked()) return kTRNotAllowed;
            double f1 = 0;
            if (TRStatus s = sourceFractionToOutputFractionUnlocked(x1, &f1); s != kTROk) return s;
            double u = 0;
            // Two output units as a fraction of the whole: with a total of 100, a window at 0.40
            // gives 0.38. The clamp covers windows that start less than two units in.
            const double f = std::max(f1 - 2 / m_totalOutputLength, 0.0);
            if (TRStatus s = outputFractionToSourceUnits(context, f, true, &u); s != kTROk) return s;
            o = std::max(0.0, std::min(u, len)) / len;
        }
        // A guard at or beyond a clip end is left out. Otherwise it goes in at index 1, in front
        // of the window, which moves both window indices up by one.
        if (o > 0 && o < 1) {
            if (TRStatus s = insertNodeAfterUnlocked(0); s != kTROk) return s;
            if (TRStatus s = setNodeUnlocked(1, o, 1.0); s != kTROk) return s;
            ++low;
            ++high;
            if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
        }
    }

    // Back to normal speed within about two output units after it.
    const size_t n = m_nodes.size();
    const double x = m_nodes[n - 1].position;
    // When the last node already sits at either end of the clip, no source is left after it and no
    // guard is needed.
    if (!(std::fabs(x) <= kWindowNear || std::fabs(x - 1) <= kWindowNear)) {
        const double s = m_speedMultiplier * m_nodes[n - 1].speed;
        // The direction comes from the last two nodes, not from the ramp as a whole, because the
        // guard has to continue the way the window leaves.
        const bool up = n >= 2 && x > m_nodes[n - 2].position;
        double t;
        if (s <= 1) {
            const double reach = (u1 + (s + 1) / 2 * u1) / len;
            t = up ? x + reach : x - reach;
        } else {
            if (!monotonicUnlocked()) return kTRNotAllowed;
            double fx = 0;
            if (TRStatus st = sourceFractionToOutputFractionUnlocked(x, &fx); st != kTROk) return st;
            double u = 0;
            const double f = std::min(fx + 2 / m_totalOutputLength, 1.0);
            if (TRStatus st = outputFractionToSourceUnits(context, f, true, &u); st != kTROk) return st;
            t = std::max(0.0, std::min(u, len)) / len;
        }
        if (t > 0 && t < 1) {
            // Appending leaves low and high as they are. The list is changed directly here, so the
            // cached integration has to be dropped by hand.
            m_nodes.push_back({t, 1.0});
            invalidateUnlocked();
        }
    }
    // Leaves the segments matching the final nodes, so that a caller can read the window's times
    // straight away.
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    *lowOut = low;
    *highOut = high;
    return kTROk;
}

// Public, so it takes the lock itself like every other public operation; the
// window edits that already hold it call the unlocked form.
TRStatus Ramp::closeWindow(const TRTimeContext& context, int32_t low, int32_t high, int32_t* lowOut,
                           int32_t* highOut) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!lowOut || !highOut) return kTRBadArgument;
    return closeWindowUnlocked(context, low, high, lowOut, highOut);
}

// Prefers nodes that already lie at the given edges and never adds any. If that attempt fails for
// whatever reason, the window remembered from the last rebuild or copy is used, even though it may
// not match start and end. The caller holds the lock.
TRStatus Ramp::findWindow(const TRTimeContext& context, double start, double end, int32_t* low, int32_t* high) {
    if (makeWindowNodesUnlocked(context, start, end, false, low, high) == kTROk) return kTROk;
    if (m_lowWindowNode < 0 || m_highWindowNode < 0) return kTRNoWindow;
    *low = m_lowWindowNode;
    *high = m_highWindowNode;
    return kTROk;
}

// Turns node indices into output fractions through the start time of the segment with the same
// index: a start of 50 in a total of 200 gives 0.25. The segments must be up to date.
TRStatus Ramp::windowFractions(int32_t low, int32_t high, double* start, double* end) const {
    if (low < 0 || high < 0 || size_t(low) >= m_segments.size() || size_t(high) >= m_segments.size())
        return kTRFailed;
    *start = m_segments[size_t(low)].startTime / m_totalOutputLength;
    *end = m_segments[size_t(high)].startTime / m_totalOutputLength;
    return kTROk;
}

// Rebuilds the ramp around the window low..high: normal speed from the start
// of the clip, the window's nodes moved to pivot + (x - pivot) x factor +
// shift under the given multiplier, nothing after them but the guard that
// closeWindow adds.
TRStatus Ramp::rebuildWindow(const TRTimeContext& context, int32_t low, int32_t high, double pivot, double factor,
                             double shift, double multiplier, int32_t* newLow, int32_t* newHigh) {
    if (low < 0 || high < low || size_t(high) >= m_nodes.size()) return kTRFailed;
    // The nodes are copied first because the reset below replaces the list they are read from.
    const std::vector<Node> old = m_nodes;
    const bool reversed = std::fabs(old[0].position - 1) <= kWindowNear;
    const double startEnd = reversed ? 1.0 : 0.0;
    resetUnlocked(startEnd);
    // Must be set before the window is closed, because the guards are placed by node speed times
    // multiplier.
    m_speedMultiplier = multiplier;
    int32_t nl = -1, nh = -1;
    for (int32_t i = low; i <= high; ++i) {
        // With pivot 0.2, factor 2 and no shift, nodes at 0.2 and 0.3 move to 0.2 and 0.4. A plain
        // shift uses factor 1, which makes the pivot irrelevant.
        double p = pivot + (old[size_t(i)].position - pivot) * factor + shift;
        p = std::max(0.0, std::min(p, 1.0));  // the limits keep it inside; rounding must too
        int32_t index;
        // A window that starts at the clip's start takes over node 0 instead of adding a second
        // node at the same place. Its low index is then 0, otherwise 1.
        if (i == low && std::fabs(p - startEnd) <= kWindowNear) {
            m_nodes[0] = {startEnd, old[size_t(i)].speed};
            index = 0;
        } else {
            const uint32_t last = uint32_t(m_nodes.size() - 1);
            if (TRStatus s = insertNodeAfterUnlocked(last); s != kTROk) return s;
            if (TRStatus s = setNodeUnlocked(last + 1, p, old[size_t(i)].speed); s != kTROk) return s;
            index = int32_t(last + 1);
        }
        if (i == low) nl = index;
        if (i == high) nh = index;
    }
    // The remembered indices belong to the old list. They stay cleared until closing succeeds and
    // yields the final ones.
    m_lowWindowNode = m_highWindowNode = -1;
    invalidateUnlocked();
    if (TRStatus s = closeWindowUnlocked(context, nl, nh, newLow, newHigh); s != kTROk) return s;
    m_lowWindowNode = *newLow;
    m_highWindowNode = *newHigh;
    return kTROk;
}

// Finds the window's nodes and the lowest and highest position among them. Inner nodes count too,
// since one of them may reach further than either edge. The caller must have integrated the ramp
// already.
TRStatus Ramp::locateWindow(const TRTimeContext& context, double start, double end, int32_t* low, int32_t* high,
                            double* lowest, double* highest) {
    if (m_segments.size() != m_nodes.size()) return kTRFailed;
    if (TRStatus s = findWindow(context, start, end, low, high); s != kTROk) return s;
    if (*low < 0 || *high < 0) return kTRFailed;
    return nodeExtentUnlocked(uint32_t(*low), uint32_t(*high), lowest, highest);
}

// Mode 0 rebuilds the window's nodes; then the ramp is integrated again, a
// scaled window gets the multiplier that keeps its output duration, and the
// window's range is read. A failure anywhere puts the ramp back as it was.
TRStatus Ramp::finishWindowEdit(const TRTimeContext& context, int32_t mode, const WindowEdit& edit, int32_t low,
                                int32_t high, double* startOut, double* endOut) {
    Ramp backup;
    backup.copyStateFrom(*this, true);
    auto restore = [&](TRStatus s) {
        copyStateFrom(backup, true);
        invalidateUnlocked();
        return s;
    };
    // Any other mode leaves the nodes alone, and low and high then keep the indices the caller
    // found.
    if (mode == 0)
        if (TRStatus s = rebuildWindow(context, low, high, edit.pivot, edit.factor, edit.shift, edit.multiplier, &low,
                                       &high);
            s != kTROk)
            return restore(s);
    invalidateUnlocked();
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return restore(s);
    double fs = 0, fe = 0;
    if (TRStatus s = windowFractions(low, high, &fs, &fe); s != kTROk) return restore(s);
    // A shift keeps the multiplier (duration -1); so does a window of no
    // output length, which would divide the multiplier by zero.
    if (edit.duration > 0) {
        const double d1 = rangeDurationUnlocked(fs, fe, true);
        if (d1 != edit.duration) {
            // Output duration goes inversely with the multiplier. If the window should last 100
            // but measures 98, the multiplier is taken times 0.98, and the slower ramp stretches
            // the window to 100.
            m_speedMultiplier = m_speedMultiplier * d1 / edit.duration;
            invalidateUnlocked();
            if (TRStatus s = beginTimeOperation(context); s != kTROk) return restore(s);
            // The new multiplier changes the segment times and the total length, so the fractions
            // read earlier no longer hold.
            if (TRStatus s = windowFractions(low, high, &fs, &fe); s != kTROk) return restore(s);
        }
    }
    *startOut = fs;
    *endOut = fe;
    return kTROk;
}

TRStatus Ramp::shiftWindow(const TRTimeContext& context, double start, double end, double shift, int32_t mode,
                           double* startOut, double* endOut) {
    gcore::AutoLock hold(m_lock);
    // This returns before any check, so the range comes back unverified and either output may be
    // null. NaN isn't caught here, since the comparison is false, and is refused further down.
    if (std::fabs(shift) < 1e-9) {
        if (startOut) *startOut = start;
        if (endOut) *endOut = end;
        return kTROk;
    }
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!startOut || !endOut || !isWindowRange(start, end) || std::isnan(shift)) return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;

    bool limited = false;
    // Clamps the shift and records that it did, which turns the result into kTRAdjusted. An
    // infinite shift thus becomes the largest possible one.
    auto limit = [&](double lo, double hi) {
        if (shift < lo) {
            shift = lo;
            limited = true;
        }
        if (shift > hi) {
            shift = hi;
            limited = true;
        }
    };
    // Start 0.2, end 0.5 and shift 0.7 give a shift limited to 0.5 and the range 0.7 to 1. The
    // ramp itself isn't changed.
    if (m_nodes.size() == 1 && m_segments.empty()) {
        // Without nodes to move, the range itself moves.
        limit(-start, 1 - end);
        *startOut = start + shift;
        *endOut = end + shift;
        return limited ? kTRAdjusted : kTROk;
    }
    int32_t low = -1, high = -1;
    double lo = 0, hi = 0;
    if (TRStatus s = locateWindow(context, start, end, &low, &high, &lo, &hi); s != kTROk) return s;
    // The limits are in the caller's sense, where a positive shift means later in the clip. On a
    // reversed ramp with nodes from 0.3 to 0.6 the shift may run from -0.4 to 0.3, so the sign may
    // be turned only after limiting.
    if (forwardUnlocked())
        limit(-lo, 1 - hi);
    else
        limit(-(1 - hi), lo);
    // A later part of a reversed clip lies at smaller positions.
    if (m_nodes[0].position == 1.0) shift = -shift;
    if (mode == 1 || mode == 2) return kTRNotSupported;
    const WindowEdit edit{0.0, 1.0, shift, m_speedMultiplier, -1};
    if (TRStatus s = finishWindowEdit(context, mode, edit, low, high, startOut, endOut); s != kTROk) return s;
    return limited ? kTRAdjusted : kTROk;
}

TRStatus Ramp::scaleWindow(const TRTimeContext& context, double start, double end, double factor, int32_t mode,
                           double* startOut, double* endOut) {
    gcore::AutoLock hold(m_lock);
    if (TRStatus s = checkTime(context); s != kTROk) return s;
    if (!startOut || !endOut || !isWindowRange(start, end) || !(factor > 0) || !std::isfinite(factor))
        return kTRBadArgument;
    if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
    // Measured before anything changes, as this is the output duration the scaled window has to
    // keep.
    const double d0 = rangeDurationUnlocked(start, end, false);
    bool limited = false;

    if (m_nodes.size() == 1 && m_segments.empty()) {
        const double len = end - start;
        // From 0.5 to 0.75 with factor 3 would end at 1.25, so the factor becomes 0.5 / 0.25 = 2,
        // and the multiplier doubles to play twice the source in the same time. An empty range
        // never gets into this branch, so len isn't zero in the division.
        if (start + len * factor > 1) {
            factor = (1 - start) / len;
            limited = true;
        }
        const double newEnd = start + len * factor;
        const double d1 = (newEnd - start) * m_totalOutputLength;
        // The range keeps its output duration through the multiplier.
        if (std::fabs(d1 - d0) >= 1e-9 && d0 > 0) m_speedMultiplier = m_speedMultiplier * d1 / d0;
        invalidateUnlocked();
        if (TRStatus s = beginTimeOperation(context); s != kTROk) return s;
        *startOut = start;
        *endOut = newEnd;
        return limited ? kTRAdjusted : kTROk;
    }
    int32_t low = -1, high = -1;
    double lo = 0, hi = 0;
    if (TRStatus s = locateWindow(context, start, end, &low, &high, &lo, &hi); s != kTROk) return s;
    // The window's first node stays in place and the others move away from it or towards it.
    const double pivot = m_nodes[size_t(low)].position;
    // Each limit can only make the factor smaller, so the second test doesn't undo the first. With
    // pivot 0.4, highest node 0.7 and factor 3, the node would land on 1.3, and the factor becomes
    // 0.6 / 0.3 = 2. A node on the pivot doesn't move and so never causes a division by zero.
    for (double p : {lo, hi}) {
        const double moved = pivot + (p - pivot) * factor;
        if (moved > 1) {
            factor = (1 - pivot) / (p - pivot);
            limited = true;
        } else if (moved < 0) {
            factor = (0 - pivot) / (p - pivot);
            limited = true;
        }
    }
    if (mode == 1 || mode == 2) return kTRNotSupported;
    // Covering factor times the source in the same output time takes factor times the speed.
    // finishWindowEdit then corrects what is left against d0.
    const WindowEdit edit{pivot, factor, 0.0, m_speedMultiplier * factor, d0};
    if (TRStatus s = finishWindowEdit(context, mode, edit, low, high, startOut, endOut); s != kTROk) return s;
    return limited ? kTRAdjusted : kTROk;
}

// Reaches the speed by stretching the window's source range at constant output duration: going
// from multiplier 1 to 2 makes it cover twice the source. The lock is taken again inside
// scaleWindow, so it has to be recursive.
TRStatus Ramp::setWindowSpeed(const TRTimeContext& context, double start, double end, double speed, int32_t mode,
                              double* startOut, double* endOut) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!(speed >= 0.005) || !std::isfinite(speed)) return kTRBadArgument;
    if (TRStatus s = scaleWindow(context, start, end, speed / m_speedMultiplier, mode, startOut, endOut); s != kTROk)
        return s;
    // A factor limited by the clip has already returned kTRAdjusted above. This covers the case
    // where the duration correction moved the multiplier off the requested value.
    return m_speedMultiplier != speed ? kTRSpeedDiffers : kTROk;
}

TRStatus Ramp::copyWindowFrom(const Ramp& templateRamp, uint32_t targetRate, uint32_t targetScale,
                              double targetLength, double targetStart, double targetEnd, uint32_t templateRate,
                              uint32_t templateScale, double templateLength, double templateStart,
                              double templateEnd, uint32_t outputRate, uint32_t outputScale, double* startOut,
                              double* endOut) {
    if (!isUsable() || !templateRamp.isUsable()) return kTRNotValid;
    if (!targetRate || !targetScale || !templateRate || !templateScale || !outputRate || !outputScale ||
        !(targetLength > 0) || !(templateLength > 0) || !std::isfinite(targetLength) ||
        !std::isfinite(templateLength) || !isWindowRange(targetStart, targetEnd) ||
        !isWindowRange(templateStart, templateEnd) || !startOut || !endOut)
        return kTRBadArgument;
    const TRTimeContext target{targetRate, targetScale, outputRate, outputScale, targetLength};
    const TRTimeContext source{templateRate, templateScale, outputRate, outputScale, templateLength};
    // Only copies are worked on, so the template's lock is held only while it
    // is copied and this ramp's only while the result is installed: holding
    // both, as a copy from the other side would in the other order, could
    // deadlock two slots that copy each other's window on two threads.
    Ramp p(templateRamp);
    // The result is built in n and assigned to this ramp only at the end, so every earlier return
    // leaves this ramp as it was.
    Ramp n;
    gcore::AutoLock holdP(p.m_lock);
    gcore::AutoLock holdN(n.m_lock);
    const double q = snapToInteger((double(targetScale) / targetRate) / (double(templateScale) / templateRate), 0.00001);
    const double ds = targetStart;
    double so = 0, eo = 0;
    if (p.varyingUnlocked()) {
        if (TRStatus s = p.beginTimeOperation(source); s != kTROk) return s;
        int32_t lowT = -1, highT = -1;
        // Nodes may be created here because p is a copy. The template doesn't gain any.
        if (TRStatus s = p.makeWindowNodesUnlocked(source, templateStart, templateEnd, true, &lowT, &highT);
            s != kTROk)
            return s;
        if (lowT < 0 || highT < lowT) return kTRFailed;
        const std::vector<Node>& pn = p.m_nodes;
        // The start node keeps the template's first position and with it the template's direction,
        // at speed 1.
        std::vector<Node> nodes{{pn[0].position, 1.0}};
        const bool forward = std::fabs(nodes[0].position) <= kWindowNear;
        int32_t newLow;
        if (std::fabs(ds) <= kWindowNear) {
            nodes[0].speed = pn[size_t(lowT)].speed;
            newLow = 0;
        } else {
            // The target start counts from the beginning of playback, so on a reversed ramp 0.2
            // becomes position 0.8.
            nodes.push_back({forward ? ds : 1 - ds, pn[size_t(lowT)].speed});
            newLow = 1;
        }
        // The nodes keep their spacing in seconds of source.
        for (int32_t j = lowT + 1; j <= highT; ++j) {
            // With a template length of 100, a target length of 200 and q = 2, a gap of 0.5
            // becomes 50 / 200 * 2 = 0.5.
            const double step =
                (templateLength * pn[size_t(j)].position - templateLength * pn[size_t(j - 1)].position) /
                targetLength * q;
            nodes.push_back({nodes.back().position + step, pn[size_t(j)].speed});
        }
        const int32_t newHigh = int32_t(nodes.size()) - 1;
        // g is zero or negative in both directions: how far the window must move towards the
        // clip's start to fit. Forward with a highest node of 1.1 it is -0.1, and a window
        // starting at 0.3 moves to 0.2. The start node stays where it is.
        double g = 0;
        if (forward) {
            double highest = 0;
            for (size_t i = 1; i < nodes.size(); ++i) highest = std::max(highest, nodes[i].position);
            g = highest > 1 ? 1 - highest : 0;
        } else {
            double lowest = 1;
            for (size_t i = 1; i < nodes.size(); ++i) lowest = std::min(lowest, nodes[i].position);
            g = lowest < 0 ? lowest : 0;
        }
        if (std::fabs(g) > kWindowNear) {
            // The moved window must still begin after the start node. One that already starts
            // there has no room to move, so it fails if it is too long.
            if (!(ds + g > 0) || std::fabs(ds + g) <= kWindowNear) return kTRFailed;
            for (size_t i = 1; i < nodes.size(); ++i) nodes[i].position += forward ? g : -g;
        }
        // Only the side the ramp runs towards was fitted above. A window that turns back can still
        // leave the clip on the other side, and is refused here.
        for (const Node& node : nodes)
            if (!(node.position >= 0 && node.position <= 1)) return kTRFailed;
        n.m_nodes = nodes;
        n.m_lowWindowNode = n.m_highWindowNode = -1;
        n.invalidateUnlocked();
        int32_t wl = -1, wh = -1;
        if (TRStatus s = n.closeWindowUnlocked(target, newLow, newHigh, &wl, &wh); s != kTROk) return s;
        n.m_lowWindowNode = wl;
        n.m_highWindowNode = wh;
        n.m_speedMultiplier = p.m_speedMultiplier;
        n.invalidateUnlocked();
        if (TRStatus s = n.beginTimeOperation(target); s != kTROk) return s;
        if (TRStatus s = n.windowFractions(wl, wh, &so, &eo); s != kTROk) return s;
    } else {
        if (TRStatus s = p.beginTimeOperation(source); s != kTROk) return s;
        n.m_nodes.assign(1, p.m_nodes[0]);
        // The multiplier has to be in place before integrating, because the target's total output
        // length depends on it.
        n.m_speedMultiplier = p.m_speedMultiplier;
        n.invalidateUnlocked();
        if (TRStatus s = n.beginTimeOperation(target); s != kTROk) return s;
        // Both lengths use the same output rate and scale, so they compare directly. Half of a
        // template total of 200 is 100 units, which is 0.25 of a target total of 400.
        const double w = (templateEnd - templateStart) * p.m_totalOutputLength / n.m_totalOutputLength;
        if (w > 1) return kTRWindowDoesNotFit;
        so = ds;
        eo = ds + w;
        // A range running past the end slides back without getting shorter: start 0.9 with w =
        // 0.25 becomes 0.75 to 1.
        if (eo > 1) {
            so = 1 - w;
            eo = 1;
        }
        if (so < 0) return kTRFailed;
    }
    *this = n;
    *startOut = so;
    *endOut = eo;
    return kTROk;
}
