/*
 * Chooses readable axis ranges and tick steps. For numbers, DataExtremes repairs missing ends,
 * PadAutoRange adds room, and PickLinearScale rounds steps and automatic ends to 1, 2 or 5 times a
 * power of ten. For time, CalcTimeStep picks major and minor steps with their units, which
 * TimeUnitToSeconds converts. The functions keep no state, and ends not marked automatic are not
 * padded or rounded.
 */
#include "telemetry/gauges/components/axis_scales.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace Kinetrax {

namespace {

// The remainder is never negative for a positive step, unlike fmod: -3 with step 10 gives 7, so
// subtracting it moves down to -10. A zero step gives 0 instead of a division by zero.
double scaleMod(double x, double s) { return s == 0 ? 0 : (x / s - std::floor(x / s)) * s; }

bool unusableEnd(double v) { return !std::isfinite(v) || v == DBL_MAX; }

// Picks the first of `steps` whose threshold the value exceeds, else the last.
double ladder(double v, const double (&thresholds)[4], const double (&steps)[5]) {
    // Thresholds must descend, as the first one exceeded wins: 7 against 12, 6, 2, 1 picks the
    // second step.
    for (int i = 0; i < 4; ++i)
        if (v > thresholds[i]) return steps[i];
    return steps[4];
}

}  // namespace

double CalcStepSize(double range, double targetSteps) {
    // For range 100 and 7 steps, temp is 14.3, magnitude 10 and d 1.93, so digit is 1 and the step
    // 10. With 5 steps, d is 2.5 and the step 20.
    const double temp = range / targetSteps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(temp)));
    const double d = temp / magnitude + 0.5;
    // Only a zero, infinite or NaN range leaves d outside int; converting it
    // would be undefined, and 0 gives those ranges their zero or NaN step.
    const int digit = std::isfinite(d) && std::fabs(d) < 2e9 ? int(d) : 0;
    if (std::isnan(temp) || temp < 0) return std::numeric_limits<double>::quiet_NaN();
    if (digit > 5) return 10 * magnitude;
    if (digit > 2) return 5 * magnitude;
    if (digit > 1) return 2 * magnitude;
    return digit * magnitude;
}

AutoRange DataExtremes(double min, double max, double noDataMin, double noDataMax) {
    const bool lowKnown = std::isfinite(min), highKnown = std::isfinite(max);
    if (!lowKnown && !highKnown) return AutoRange{noDataMin, noDataMax};
    // A single known end is used for both, giving an empty range that PadAutoRange can widen.
    return AutoRange{lowKnown ? min : max, highKnown ? max : min};
}

AutoRange PadAutoRange(double min, double max, bool minAuto, bool maxAuto) {
    if (unusableEnd(min)) min = 0;
    if (unusableEnd(max)) max = 0;
    AutoRange r{min, max};
    const double grace = (max - min) * 0.1;
    // Adds 10% of the span unless that would carry the end across zero: 50 to 100 becomes 45 to
    // 105, but 3 to 97 keeps its 3.
    if (minAuto && (min < 0 || min - grace >= 0)) r.min = min - grace;
    if (maxAuto && (max > 0 || max + grace <= 0)) r.max = max + grace;
    if (r.max == r.min && minAuto && maxAuto) {
        if (std::fabs(r.max) > 1e-100) {
            // Spreads a single value by 5% each way. The factors swap for negative values so that
            // max stays above min: -10 becomes -10.5 to -9.5.
            r.max *= r.min < 0 ? 0.95 : 1.05;
            r.min *= r.min < 0 ? 1.05 : 0.95;
        } else {
            r.max = 1;
            r.min = -1;
        }
    }
    // Only an automatic end may move to repair a reversed range; two fixed ends are returned as
    // they are.
    if (r.min >= r.max) {
        if (maxAuto)
            r.max = r.min + 1;
        else if (minAuto)
            r.min = r.max - 1;
    }
    return r;
}

LinearScale PickLinearScale(double min, double max, bool minAuto, bool maxAuto, int targetSteps) {
    // A dial sweep under 30 degrees asks for no division at all.
    if (targetSteps < 1) targetSteps = 1;
    const AutoRange padded = PadAutoRange(min, max, minAuto, maxAuto);
    double lo = padded.min, hi = padded.max;
    if (hi - lo < 1e-30) {
        if (maxAuto) hi += 0.2 * (hi == 0 ? 1 : std::fabs(hi));
        if (minAuto) lo -= 0.2 * (lo == 0 ? 1 : std::fabs(lo));
    }
    // An automatic end closer to zero than a quarter of the span snaps to zero, so 3 to 106.4
    // starts at 0 while 45 to 105 does not.
    if (minAuto && lo > 0 && lo / (hi - lo) < 0.25) lo = 0;
    if (maxAuto && hi < 0 && std::fabs(hi / (hi - lo)) < 0.25) hi = 0;
    LinearScale s;
    s.majorStep = CalcStepSize(hi - lo, targetSteps);
    s.minorStep = CalcStepSize(s.majorStep, 5);
    // Automatic ends move outward to whole major steps: 45 to 105 with step 10 becomes 40 to 110.
    // They are then held to float precision.
    if (minAuto) lo = double(float(lo - scaleMod(lo, s.majorStep)));
    if (maxAuto) {
        const double rest = scaleMod(hi, s.majorStep);
        if (rest != 0) hi = hi + s.majorStep - rest;
        hi = double(float(hi));
    }
    s.min = lo;
    s.max = hi;
    return s;
}

TimeStep CalcTimeStep(double r, int target) {
    // r is a span in days, as the factors 24, 1440 and 86400 below show. The branches run from the
    // longest span down, so each relies on the earlier tests having failed.
    const double q = r / target;
    TimeStep t;
    auto set = [&t](double major, TimeUnit mu, double minor, TimeUnit nu) {
        t = TimeStep{major, mu, minor, nu};
    };
    if (r > 1825) {
        const double major = std::ceil(q / 365);
        set(major, TimeUnit::Year, major == 1 ? 0.25 : CalcStepSize(major, target), TimeUnit::Year);
    } else if (r > 730) {
        // About three minor steps per major one, rounded to 1, 2, 3, 6 or 12 months. For r = 1000
        // and target 7, m is 2 and the major step 1 year.
        const double m = std::ceil(r / (3.0 * target) / 30);
        set(std::ceil(q / 365), TimeUnit::Year, m > 6 ? 12 : m > 3 ? 6 : m, TimeUnit::Month);
    } else if (r > 300) {
        const double major = std::ceil(q / 30);
        set(major, TimeUnit::Month, major * 0.25, TimeUnit::Month);
    } else if (r > 10) {
        const double major = std::ceil(q);
        set(major, TimeUnit::Day, major * 0.25, TimeUnit::Day);
    } else if (r > 3) {
        const double h = std::ceil(r / (3.0 * target) * 24);
        set(std::ceil(q), TimeUnit::Day, h > 6 ? 12 : h > 3 ? 6 : 1, TimeUnit::Hour);
    } else if (r > 0.4167) {
        // One day with target 7 gives s = 4, hence a major step of 6 hours and a minor step of 1
        // hour.
        const double s = std::ceil(q * 24);
        set(ladder(s, {12, 6, 2, 1}, {24, 12, 6, 2, 1}), TimeUnit::Hour, ladder(s, {12, 6, 2, 1}, {4, 2, 1, 1, 0.25}),
            TimeUnit::Hour);
    } else if (r > 0.125) {
        const double m = std::ceil(r / (3.0 * target) * 1440);
        set(std::ceil(q * 24), TimeUnit::Hour, ladder(m, {15, 5, 1, 1}, {30, 15, 5, 1, 1}), TimeUnit::Minute);
    } else if (r > 0.00694) {
        const double s = std::ceil(q * 1440);
        set(ladder(s, {15, 5, 1, 1}, {30, 15, 5, 1, 1}), TimeUnit::Minute,
            ladder(s, {15, 5, 1, 1}, {5, 5, 1, 0.25, 0.25}), TimeUnit::Minute);
    } else if (r > 0.002083) {
        const double m = std::ceil(r / (3.0 * target) * 86400);
        set(std::ceil(q * 1440), TimeUnit::Minute, ladder(m, {15, 5, 1, 1}, {30, 15, 5, 1, 1}), TimeUnit::Second);
    } else if (r > 3.472e-05) {
        const double s = std::ceil(q * 86400);
        set(ladder(s, {15, 5, 1, 1}, {30, 15, 5, 1, 1}), TimeUnit::Second,
            ladder(s, {15, 5, 1, 1}, {5, 5, 1, 0.25, 0.25}), TimeUnit::Second);
    } else {
        // Below about three seconds the numeric step rule applies: 864 ms gives a major step of
        // 100 ms and a minor step of 20 ms.
        const double major = CalcStepSize(r * 86400000, 7);
        set(major, TimeUnit::Millisecond, CalcStepSize(major, 5), TimeUnit::Millisecond);
    }
    return t;
}

// Years count as 365 days and months as 30, so 12 months come out shorter than one year. These are
// nominal lengths, not calendar ones.
double TimeUnitToSeconds(double step, TimeUnit unit) {
    switch (unit) {
    case TimeUnit::Year: return step * 86400 * 365;
    case TimeUnit::Month: return step * 86400 * 30;
    case TimeUnit::Day: return step * 86400;
    case TimeUnit::Hour: return step * 3600;
    case TimeUnit::Minute: return step * 60;
    case TimeUnit::Second: return step;
    case TimeUnit::Millisecond: return step / 1000;
    }
    // Reached only for a unit outside the listed ones; the step is then returned unchanged.
    return step;
}

}  // namespace Kinetrax
