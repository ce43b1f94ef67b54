#pragma once
// High-resolution stopwatch over the monotonic clock. One timer belongs to the
// thread that drives it.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GIL_TIMER_CALIBRATE = 0x1,
    GIL_TIMER_RESET = 0x2,
    GIL_TIMER_START = 0x4,
    GIL_TIMER_STOP = 0x8,
    GIL_TIMER_READ = 0x10,
    GIL_TIMER_OVERHEAD = 0x20,
};

typedef struct gil_timer {
    int64_t overhead;  // ticks one clock reading costs
    int64_t start;
    int64_t stop;
    int64_t total;
    int64_t frequency; // ticks per second
    int32_t flags;     // bit 0 calibrated, bit 1 running
} gil_timer;

// Fills a timer with frequency read and everything else 0 (not calibrated).
void gil_timer_init(gil_timer* timer);
// Handles the request bits in the order of their values; returns seconds
// (0 without a reading bit or for a null timer).
double gil_timer_sample(gil_timer* timer, int request);

#ifdef __cplusplus
}
#endif
