// The entry's section edits through its speed ramps' template window, the
// template switches that move the section between its two ramps, and the
// adoption of another entry's timing.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/entries/entry.h"

using Entry = TRMediaPlayerPlayListEntry;
using SpeedRamp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

namespace {

// An adjusted window or a differing speed still comes with a usable section. Callers here store
// that section and answer plain kTROk, so the distinction ends with this test.
bool acceptedWindowStatus(TRStatus s) { return s == kTROk || s == kTRAdjusted || s == kTRSpeedDiffers; }
// An empty section with in equal to out passes. NaN fails the comparisons and is refused.
bool isSection(double in, double out) { return in >= 0.0 && in <= out && out <= 1.0; }

// Any failure to read node 0 becomes kTRBadArgument, whatever getNode answered.
TRStatus firstNodePosition(const SpeedRamp& ramp, double* position) {
    return ramp.getNode(0, position, nullptr) == kTROk ? kTROk : kTRBadArgument;
}

}  // namespace

// The result of planning, held apart from the entry so that canAdoptTimingOf can throw it away and
// adoptTimingOf can store it. The point pair is the section to be; the window pair is the range on
// the own ramp, which goes to the cached points. The pairs differ only when the alternate ramp's
// window is copied too.
struct TRMediaPlayerPlayListEntry::TimingPlan {
    SpeedRamp ramp;
    SpeedRamp alternate;
    double pointIn = 0;
    double pointOut = 1;
    double windowIn = 0;
    double windowOut = 1;
    // Set once the own ramp's window has been copied, even if a later planning step fails.
    bool windowCopied = false;
};

// All section edits end here. The ramp in use moves its window or changes its speed, and answers
// the new in and out points, which become the section. With speed true, amount is a speed;
// otherwise it is a shift.
TRStatus Entry::editSection(uint32_t outputRate, uint32_t outputScale, double start, double end, double amount,
                            int32_t mode, bool speed) {
    if (!m_valid) return kTRNotValid;
    if (templateSourceIgnoresSpeedApplies()) return kTRNotAllowed;
    TRTimeContext context;
    if (makeContext(outputRate, outputScale, &context) != kTROk) return kTRFailed;
    double newIn = 0, newOut = 0;
    TRStatus s;
    if (usesAlternateSpeedRamp()) {
        if (!m_rampedSpeedTemplateAlternate.isUsable()) return kTRNotValid;
        // Written as a negated test so that NaN is refused along with speeds below 0.005. This
        // limit is applied here for the alternate ramp only.
        if (speed && !(amount >= 0.005)) return kTRBadArgument;
        s = speed ? m_rampedSpeedTemplateAlternate.setWindowSpeed(context, start, end, amount, mode, &newIn, &newOut)
                  : m_rampedSpeedTemplateAlternate.shiftWindow(context, start, end, amount, mode, &newIn, &newOut);
        if (!acceptedWindowStatus(s)) return s;
    } else {
        if (!m_rampedSpeed.isUsable()) return kTRNotValid;
        s = speed ? m_rampedSpeed.setWindowSpeed(context, start, end, amount, mode, &newIn, &newOut)
                  : m_rampedSpeed.shiftWindow(context, start, end, amount, mode, &newIn, &newOut);
        if (!acceptedWindowStatus(s)) return s;
        // The cached points follow the own ramp's window. The other branch leaves them alone, so
        // that a switch back from the alternate ramp still knows where that window was.
        rampedSpeedCachedPointIn = newIn;
        rampedSpeedCachedPointOut = newOut;
    }
    if (!isSection(newIn, newOut)) return kTRBadArgument;
    m_pointIn = newIn;
    m_pointOut = newOut;
    return kTROk;
}

// Takes the current section as the window to shift; shiftSectionRange lets the caller name
// another.
TRStatus Entry::shiftSection(uint32_t outputRate, uint32_t outputScale, double shift, int32_t mode) {
    return editSection(outputRate, outputScale, m_pointIn, m_pointOut, shift, mode, false);
}

TRStatus Entry::shiftSectionRange(uint32_t outputRate, uint32_t outputScale, double start, double end, double shift,
                                  int32_t mode) {
    return editSection(outputRate, outputScale, start, end, shift, mode, false);
}

TRStatus Entry::setSectionSpeed(uint32_t outputRate, uint32_t outputScale, double speed, int32_t mode) {
    return editSection(outputRate, outputScale, m_pointIn, m_pointOut, speed, mode, true);
}

TRStatus Entry::setSectionSpeedRange(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                     double speed, int32_t mode) {
    return editSection(outputRate, outputScale, start, end, speed, mode, true);
}

// Switches between the own ramp and the alternate one. Turning the flag on gives the alternate a
// single speed that keeps the section's output duration; turning it off shifts the own ramp's
// cached window to the place the section has now. A flag that already has the wanted value changes
// nothing. The two unnamed numbers are ignored.
TRStatus Entry::setTemplateEntryOptionalReplaceIgnoresSpeedRamp(uint32_t outputRate, uint32_t outputScale,
                                                                double start, double end, double, double,
                                                                bool applyToPoints, bool flag) {
    if (!m_valid) return kTRNotValid;
    // Once the switch is on, only an entry with optional replacement may call this; while it is
    // off, the restriction is not looked at here.
    if (templateEntryOptionalReplaceIgnoresSpeedRamp && m_templateRestriction != kReplacementOptional)
        return kTRNotAllowed;
    TRTimeContext context;
    if (TRStatus s = makeContext(outputRate, outputScale, &context); s != kTROk) return s;
    const double n = context.sourceLength;
    SpeedRamp& own = m_rampedSpeed;
    SpeedRamp& alternate = m_rampedSpeedTemplateAlternate;

    if (flag && !templateEntryOptionalReplaceIgnoresSpeedRamp) {
        // The alternate plays the source at one speed and keeps the
        // section's output duration.
        double d1 = 0, total = 0;
        uint32_t i1 = 0, i2 = 0;
        if (TRStatus s = own.getRangeDuration(context, start, end, &d1); s != kTROk) return s;
        if (TRStatus s = own.getRangeDuration(context, 0, 1, &total); s != kTROk) return s;
        // An empty range from start to start with output frame 0 asks which source frame lies at
        // the section's start.
        if (TRStatus s = own.mapOutputToSourceFrame(context, start, start, 0, &i1); s != kTROk) return s;
        // A section that runs to the end ends on the entry's last output
        // frame: end x total is the moment after it, past the source, and
        // mapping it answers 44, so an untrimmed entry could never switch.
        const double last = std::min(end * total, std::max(total - 1, 0.0));
        // With a total of 100 frames, an end of 1 gives min(100, 99) = 99, the last output frame,
        // while an end of 0.5 gives 50.
        if (TRStatus s = own.mapOutputToSourceFrame(context, 0, end, last, &i2); s != kTROk) return s;
        alternate.resetToForward();
        double p0 = 0;
        if (TRStatus s = firstNodePosition(own, &p0); s != kTROk) return s;
        // Node 0 lies exactly at 0 or 1 on every ramp the edits make; a stored
        // first node elsewhere is refused here and the alternate stays forward.
        alternate.setNodePosition(0, p0);
        // n is a double, so the division keeps its fraction: frame 30 of 120 gives 0.25. An empty
        // source gives 0 instead of dividing by zero.
        double v = n ? i1 / n : 0, w = n ? i2 / n : 0;
        // A ramp that runs backwards maps the start to the later source frame, so the two are put
        // in rising order before they serve as a section.
        if (v > w) std::swap(v, w);
        if (applyToPoints) {
            m_pointIn = v;
            m_pointOut = w;
        }
        double d2 = 0;
        if (TRStatus s = alternate.getRangeDuration(context, v, w, &d2); s != kTROk) return s;
        // d2 is what the freshly reset alternate needs for the range and d1 what the own ramp
        // took. If these are 60 and 30 frames, the multiplier is 2 and the range again lasts 30.
        if (TRStatus s = alternate.setSpeedMultiplier(d2 / d1); s != kTROk) return s;
    } else if (!flag && templateEntryOptionalReplaceIgnoresSpeedRamp) {
        // The window of the own ramp moves back under the section.
        double a0 = 0, r0 = 0;
        if (TRStatus s = firstNodePosition(alternate, &a0); s != kTROk) return s;
        if (TRStatus s = firstNodePosition(own, &r0); s != kTROk) return s;
        // The first node's position tells the direction, 0 or 1. When the two ramps disagree, the
        // own ramp is turned to run the way the alternate does; the tolerance absorbs rounding.
        if (std::fabs(a0 - r0) > 1e-9) own.reverse();
        double duration = 0;
        if (TRStatus s = own.getRangeDuration(context, rampedSpeedCachedPointIn, rampedSpeedCachedPointOut,
                                              &duration);
            s != kTROk)
            return s;
        uint32_t k = 0;
        // Finds the source frame at which the section starts through the alternate; w is that
        // frame as a fraction of the source.
        if (TRStatus s = alternate.mapOutputToSourceFrame(context, start, start, 0, &k); s != kTROk) return s;
        const double w = n ? k / n : 0;
        double p = 0;
        {
            // The lock spans both calls because low is an index into the node list, and a change
            // between them could make it name another node. The status is tested only after
            // unlock, so that no return leaves the ramp locked.
            own.lock();
            int32_t low = -1, high = -1;
            TRStatus s = own.makeWindowNodes(context, rampedSpeedCachedPointIn, rampedSpeedCachedPointOut, false,
                                             &low, &high);
            // low is still -1 when makeWindowNodes fails, so the node is read only on success.
            if (s == kTROk) s = own.getNode(uint32_t(low), &p, nullptr);
            own.unlock();
            if (s != kTROk) return s;
        }
        double in = 0, out = 0;
        // The shift is the distance between the window's low node and the section's start: p = 0.4
        // and w = 0.25 give 0.15.
        const TRStatus s = own.shiftWindow(context, rampedSpeedCachedPointIn, rampedSpeedCachedPointOut, p - w, 0,
                                           &in, &out);
        if (!acceptedWindowStatus(s)) return s;
        // The cache takes the moved window in any case, since it describes the own ramp; the
        // section follows only when applyToPoints asks for it.
        rampedSpeedCachedPointIn = in;
        rampedSpeedCachedPointOut = out;
        if (applyToPoints) {
            m_pointIn = in;
            m_pointOut = out;
        }
    }
    // Stored last, so a step that fails above leaves the entry on the ramp it was using.
    templateEntryOptionalReplaceIgnoresSpeedRamp = flag;
    return kTROk;
}

TRStatus Entry::setTemplateEntryOptionalReplaceIgnoresSpeedRamp(uint32_t outputRate, uint32_t outputScale, bool flag) {
    // Works on the current section and lets the switch move it, as applyToPoints is true.
    return setTemplateEntryOptionalReplaceIgnoresSpeedRamp(outputRate, outputScale, m_pointIn, m_pointOut, 0, 0, true,
                                                           flag);
}

// Works out, on copies only, the ramps and section this entry gets when it
// takes the other entry's place.
TRStatus Entry::planTiming(Entry* other, uint32_t outputRate, uint32_t outputScale, bool templateSteps,
                           bool ownRangeOfOther, TimingPlan* plan) {
    // Both copies lose their speed shape but keep their direction, so the copied windows land on
    // plain ramps that still run this entry's way.
    plan->ramp = m_rampedSpeed;
    plan->ramp.resetKeepingDirection();
    plan->alternate = m_rampedSpeedTemplateAlternate;
    plan->alternate.resetKeepingDirection();
    uint32_t rate = 0, scale = 0, n = 0, otherRate = 0, otherScale = 0, otherN = 0;
    if (TRStatus s = getTimeSource(&rate, &scale, &n); s != kTROk) return s;
    if (TRStatus s = other->getTimeSource(&otherRate, &otherScale, &otherN); s != kTROk) return s;
    double templateLength = otherN;
    if (templateSteps && other->templateSourceIgnoresSpeedApplies()) {
        const TRTimeContext context{otherRate, otherScale, outputRate, outputScale, double(otherN)};
        double d1 = 0, d2 = 0;
        if (TRStatus s = other->m_rampedSpeed.getRangeDuration(context, 0, 1, &d1); s != kTROk) return s;
        if (TRStatus s = other->m_rampedSpeedTemplateAlternate.getRangeDuration(context, 0, 1, &d2); s != kTROk)
            return s;
        // Scales the other's length by how much longer its alternate plays than its own ramp: 100
        // frames with durations d1 = 50 and d2 = 100 count as 200.
        templateLength = otherN * d2 / d1;
    }
    // Zero rates, an empty source or a section outside 0 to 1 are refused before any window is
    // copied.
    if (!rate || !scale || !n || !outputRate || !outputScale || !isSection(m_pointIn, m_pointOut))
        return kTRBadArgument;
    // While the other plays its alternate ramp, edits move its section but not its cached points.
    // The cached pair is therefore the range that belongs to m_rampedSpeed, unless the caller asks
    // for the section itself.
    const double rangeIn = ownRangeOfOther ? other->m_pointIn : other->rampedSpeedCachedPointIn;
    const double rangeOut = ownRangeOfOther ? other->m_pointOut : other->rampedSpeedCachedPointOut;
    double s1 = 0, e1 = 0;
    if (TRStatus s = plan->ramp.copyWindowFrom(other->m_rampedSpeed, rate, scale, n, m_pointIn, m_pointOut, otherRate,
                                               otherScale, templateLength, rangeIn, rangeOut, outputRate,
                                               outputScale, &s1, &e1);
        s != kTROk)
        return s;
    // Stored before the alternate is tried, so the window pair is kept even if that second copy
    // fails.
    plan->windowIn = plan->pointIn = s1;
    plan->windowOut = plan->pointOut = e1;
    plan->windowCopied = true;
    // The second copy starts from the section the first one gave, s1 to e1, and uses the other's
    // current section as its range. Its result replaces the planned section, while the window pair
    // stays with the own ramp.
    if (templateSteps && !other->isTemplateRestricted() && other->usesAlternateSpeedRamp()) {
        if (!isSection(s1, e1)) return kTRBadArgument;
        double s2 = 0, e2 = 0;
        if (TRStatus s = plan->alternate.copyWindowFrom(other->m_rampedSpeedTemplateAlternate, rate, scale, n, s1, e1,
                                                        otherRate, otherScale, templateLength, other->m_pointIn,
                                                        other->m_pointOut, outputRate, outputScale, &s2, &e2);
            s != kTROk)
            return s;
        plan->pointIn = s2;
        plan->pointOut = e2;
    }
    return kTROk;
}

// Takes over the other entry's timing by planning on copies and then storing the plan. Modes 1 and
// 2 include the template steps; mode 3 reads the other's section as its range and ends with both
// template switches off.
TRStatus Entry::adoptTimingOf(Entry* other, uint32_t outputRate, uint32_t outputScale, int32_t mode) {
    if (!m_valid) return kTRNotValid;
    if (!other || !other->m_valid || mode < 1 || mode > 3) return kTRBadArgument;
    const bool otherRestricted = other->isTemplateRestricted();
    TimingPlan plan;
    const TRStatus s =
        planTiming(other, outputRate, outputScale, mode == 1 || mode == 2, mode == 3 || otherRestricted, &plan);
    // The section takes the copied window even if planning failed afterwards, so an error status
    // does not mean an unchanged section. Ramps, cached points and switches change only past the
    // status test below.
    if (plan.windowCopied) {
        m_pointIn = plan.windowIn;
        m_pointOut = plan.windowOut;
    }
    if (s != kTROk) return s;
    m_pointIn = plan.pointIn;
    m_pointOut = plan.pointOut;
    m_rampedSpeed = plan.ramp;
    m_rampedSpeedTemplateAlternate = plan.alternate;
    rampedSpeedCachedPointIn = plan.windowIn;
    rampedSpeedCachedPointOut = plan.windowOut;
    // A restricted other is treated like mode 3 and its switches are not taken over; otherwise
    // they must come along, because they belong with the alternate ramp just stored.
    if (mode == 3 || otherRestricted) {
        templateSourceIgnoresSpeed = templateEntryOptionalReplaceIgnoresSpeedRamp = false;
    } else {
        templateSourceIgnoresSpeed = other->templateSourceIgnoresSpeed;
        templateEntryOptionalReplaceIgnoresSpeedRamp = other->templateEntryOptionalReplaceIgnoresSpeedRamp;
    }
    return kTROk;
}

// Runs the planning alone and drops the plan, so this entry's ramps and section stay as they were.
// fit is just the answer as a number, 1.0 or 0.0, and may be null.
bool Entry::canAdoptTimingOf(Entry* other, uint32_t outputRate, uint32_t outputScale, double* fit, int32_t mode) {
    bool fits = false;
    if (m_valid && other && other->m_valid) {
        TimingPlan plan;
        fits = planTiming(other, outputRate, outputScale, mode == 1, mode == 3 || other->isTemplateRestricted(),
                          &plan) == kTROk;
    }
    if (fit) *fit = fits ? 1.0 : 0.0;
    return fits;
}

// ---- time mapping of the visual and audible families

TRStatus Entry::mapSection(uint32_t outputRate, uint32_t outputScale, double start, double end, uint32_t* frames) {
    // mapOnSource supplies the ramp and the time context; the mappings that follow differ only in
    // what they ask of that ramp.
    return mapOnSource(outputRate, outputScale, [&](SpeedRamp& ramp, const TRTimeContext& context) {
        return ramp.map(context, start, end, frames);
    });
}

TRStatus Entry::mapToSourceFrame(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                 uint32_t outputFrame, uint32_t* sourceFrame) {
    return mapOnSource(outputRate, outputScale, [&](SpeedRamp& ramp, const TRTimeContext& context) {
        return ramp.mapOutputToSourceFrame(context, start, end, double(outputFrame), sourceFrame);
    });
}

TRStatus Entry::mapToSourcePosition(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                    uint32_t outputFrame, double* sourcePosition) {
    return mapOnSource(outputRate, outputScale, [&](SpeedRamp& ramp, const TRTimeContext& context) {
        return ramp.mapOutputToSourcePosition(context, start, end, double(outputFrame), sourcePosition);
    });
}

TRStatus Entry::mapToSourceFraction(uint32_t outputRate, uint32_t outputScale, double fraction,
                                    double* sourceFraction) {
    return mapOnSource(outputRate, outputScale, [&](SpeedRamp& ramp, const TRTimeContext& context) {
        return ramp.mapOutputFractionToSourceFraction(context, fraction, sourceFraction);
    });
}

// Gives the section in source frames straight from the in and out points. No ramp takes part,
// which is why the output rate is ignored.
TRStatus Entry::getSourceFrameRange(uint32_t, uint32_t, uint32_t inclusive, uint32_t* first, uint32_t* second) {
    if (!m_valid) return kTRNotValid;
    if (!first || !second) return kTRBadArgument;
    uint32_t rate = 0, scale = 0, frames = 0;
    if (TRStatus s = getTimeSource(&rate, &scale, &frames); s != kTROk) return s;
    // Rounds to the nearest frame, halves upward: 0.25 of 90 frames is 22.5 and gives 23.
    const uint32_t a = uint32_t(std::floor(m_pointIn * frames + 0.5));
    uint32_t b = uint32_t(std::floor(m_pointOut * frames + 0.5));
    // Turns the end into the last frame inside the section: 0.25 to 0.75 of 100 frames gives 25
    // and 75, or 25 and 74 when inclusive. An empty section stays as it is, which also keeps an
    // unsigned 0 from wrapping.
    if (inclusive && b > a) --b;
    *first = a;
    *second = b;
    return kTROk;
}

// Converts frame numbers to seconds, with rate / scale as the length of one frame: at rate 1 and
// scale 25, frame 50 lies at 2.0. The product is formed in double, so large frame numbers do not
// overflow 32 bits.
TRStatus Entry::getSourceTimeRange(uint32_t, uint32_t, uint32_t firstFrame, double secondFrame, double* first,
                                   double* second) {
    if (!m_valid) return kTRNotValid;
    if (!first || !second) return kTRBadArgument;
    uint32_t rate = 0, scale = 0, frames = 0;
    if (getFamily() == Family::None || getTimeSource(&rate, &scale, &frames) != kTROk || scale == 0)
        return kTRFailed;
    *first = double(firstFrame) * rate / scale;
    *second = secondFrame * rate / scale;
    return kTROk;
}

// Maps the first and last output frames of the section through the ramp and gives their source
// positions in seconds. The two are not sorted, so a ramp that runs backwards can answer a first
// above the second.
TRStatus Entry::getRampedSourceTimeRange(uint32_t outputRate, uint32_t outputScale, double* first, double* second) {
    if (!m_valid) return kTRNotValid;
    if (!first || !second) return kTRBadArgument;
    uint32_t rate = 0, scale = 0, frames = 0, outputFrames = 0;
    if (TRStatus s = getTimeSource(&rate, &scale, &frames); s != kTROk) return s;
    if (scale == 0) return kTRFailed;
    if (TRStatus s = mapSection(outputRate, outputScale, m_pointIn, m_pointOut, &outputFrames); s != kTROk) return s;
    double p0 = 0.0, p1 = 0.0;
    // A section that maps to no output frames uses frame 0 for both ends instead of wrapping below
    // zero.
    const uint32_t last = outputFrames ? outputFrames - 1 : 0;
    if (TRStatus s = mapToSourcePosition(outputRate, outputScale, m_pointIn, m_pointOut, 0, &p0); s != kTROk)
        return s;
    if (TRStatus s = mapToSourcePosition(outputRate, outputScale, m_pointIn, m_pointOut, last, &p1); s != kTROk)
        return s;
    // The mapped positions are fractions of the whole source, so they are scaled by its length:
    // 100 frames at 1/25 last 4 seconds, and position 0.5 lies at 2.
    const double seconds = double(frames) * rate / scale;
    *first = p0 * seconds;
    *second = p1 * seconds;
    return kTROk;
}
