#pragma once
// The render engine's status codes. Every engine operation answers one of
// these as an integer; callers that only care for success treat kAdjusted and
// kSpeedDiffers as kOk.
#include <cstdint>

enum TRStatus : int32_t {
    kTROk = 0,
    kTRNotValid = 1,        // object not valid or not initialised; node without data block
    kTRBadArgument = 2,     // missing input/output, out of range, zero rate, class-name mismatch
    kTRNoWindow = 3,        // a speed ramp has no template window
    kTRShortRead = 3,       // fewer bytes than asked
    kTRNotAllowed = 4,      // order violation, template restriction, wrong value type, unsupported
                            // image format, a failed thread wait
    kTRFailed = 5,          // insert refused, malformed stored data, no length
    kTROutOfMemory = 6,
    kTRCannotOpen = 7,      // a media file cannot be opened or probed
    kTRAlreadySetUp = 8,
    kTRNoSamples = 9,       // an audio chunk without frames or rate
    kTRThreadStarted = 14,  // a stage's thread is already started
    kTRNotRunning = 15,     // a stage's thread is not running
    kTRAlreadyRunning = 18, // a stage already has its thread data
    kTRWaitCancelled = 20,
    kTRNotSupported = 21,
    kTREntryMissing = 24,   // queue empty, or no entry under that key
    kTRUnsupportedFormat = 25,  // an audio depth, pair of depths or layout not handled
    kTREmptySample = 27,    // an empty video sample (a repeated frame)
    kTRAdjusted = 38,       // success after a position or amount was adjusted
    kTRSpeedDiffers = 39,   // speed set, but the resulting multiplier differs
    kTRWindowDoesNotFit = 40,
    kTRNoSourceKey = 42,    // an audio node without a source GUID, or a chunk without a layout
    kTRNoMixBus = 43,       // an audio block's set without its ambisonic mix bus
    kTRPastEnd = 44,        // output time past the end of a retimed source
};

// True for kTROk and the two adjusted successes.
inline bool trSucceeded(TRStatus s) { return s == kTROk || s == kTRAdjusted || s == kTRSpeedDiffers; }
