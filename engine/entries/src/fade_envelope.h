#pragma once
// The linear fades of an entry as one envelope over its output fraction:
// rising from 0 to 1 over fadeIn seconds after the in-point and falling to 0
// over fadeOut seconds before the out-point; fades that overlap meet in a
// peak below 1. Opacity of visual entries and gain of audible entries alike.
// Built on the stack in place of a temporary normalised ramp, with the same
// insert, replace and evaluation rules: a per-frame call allocates nothing
// and takes no lock.
#include "engine/render/image/engine_status.h"

// totalSeconds: what the whole source (fraction 0..1) lasts at the output
// time base (above 0). 2 for a position or node outside 0..1 or a missing
// output, 5 (value untouched) when neither fade is set, and the line
// intersection's failure for overlapping fades.
TRStatus evaluateFadeEnvelope(double totalSeconds, double pointIn, double pointOut, double fadeInSeconds,
                              double fadeOutSeconds, double position, double* value);
