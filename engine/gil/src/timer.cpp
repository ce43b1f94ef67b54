#include "engine/gil/gil_timer.h"

#include <chrono>

namespace {
// The performance counter's Linux form: the steady clock, in nanoseconds.
int64_t counter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr int kCalibrated = 1, kRunning = 2;
} // namespace

extern "C" void gil_timer_init(gil_timer* t)
{
    if (!t)
        return;
    *t = gil_timer{};
    t->frequency = 1000000000;
}

extern "C" double gil_timer_sample(gil_timer* t, int request)
{
    if (!t)
        return 0.0;
    // A timer record that was never initialised would divide its readings
    // by zero.
    if (t->frequency <= 0)
        t->frequency = 1000000000;
    double result = 0.0;
    if (request & GIL_TIMER_CALIBRATE) {
        int64_t best = INT64_MAX;
        for (int i = 0; i < 1001; ++i) {
            counter();
            int64_t a = counter();
            int64_t b = counter();
            if (b - a < best)
                best = b - a;
        }
        t->overhead = best;
        t->frequency = 1000000000;
        t->flags |= kCalibrated;
    }
    if (request & GIL_TIMER_RESET)
        t->total = 0;
    if (request & GIL_TIMER_START) {
        t->start = counter();
        t->flags |= kRunning;
    }
    if (request & GIL_TIMER_STOP) {
        if (t->flags & kRunning) {
            t->stop = counter();
            int64_t d = t->stop - t->start - t->overhead;
            // A stretch shorter than one reading's cost counts as none: a
            // negative time would shrink the total and show in the timing lines.
            if (d < 0)
                d = 0;
            t->total += d;
            t->flags &= ~kRunning;
            result = double(d) / double(t->frequency);
        } else {
            result = 0.0;
        }
    }
    if (request & GIL_TIMER_READ) {
        int64_t ticks = t->total;
        if (t->flags & kRunning) {
            int64_t d = counter() - t->start - t->overhead;
            ticks += d > 0 ? d : 0;
        }
        result = double(ticks) / double(t->frequency);
    }
    if (request & GIL_TIMER_OVERHEAD)
        result = double(t->overhead) / double(t->frequency);
    return result;
}
