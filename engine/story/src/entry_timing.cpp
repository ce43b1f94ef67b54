/*
 * Turns the timing fields of an edit-list entry into normalized in and out points or, for a still
 * card, into a frame count. A visual entry gets its speed first, then its length is measured, then
 * its points are computed, fitted to the end of the source and written alike to picture and clip
 * audio. Without helpers, the running total in Reading::writtenSeconds is compared with the
 * track's real length, so that rounding to whole frames does not add up from entry to entry. That
 * total makes the calls depend on track order. Failures are reported through Reading::say and
 * returned as false.
 */
#include "engine/story/entry_timing.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "engine/story/edit_list_json.h"
#include "engine/story/edit_list_keys.h"
#include "reading.h"

namespace kz::story {

namespace {

// What to do when the requested end lies past the end of the media. The values are the ones
// enumMember stores from the behavior tables, so the two must stay in step.
enum EdgeBehavior : int32_t {
    kEdgeShift = 1, kEdgeClip = 2, kEdgeClampAbsolute = 3, kEdgeClampRelative = 4,
    kEdgeRepeatAbsolute = 5, kEdgeRepeatRelative = 6,
};

// NaN fails both comparisons and comes back unchanged.
double clampUnit(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

// The track's length in frames so far. Before its first entry the play list
// answers 2, as for a track that does not exist: that is a length of 0, not a
// problem, or no track could be read.
uint32_t trackFrames(const Reading& r) {
    uint32_t frames = 0;
    if (r.playList->GetVisualTrackNumFrames(static_cast<uint32_t>(r.track), &frames, true) != kPlayListOk) return 0;
    return frames;
}

// The speed-ramp nodes on the picture and then on its clip audio.
bool readSpeedRamp(Reading& r, const cJSON* node, int32_t j, TRMediaPlayerPlayListEntryVisual* picture,
                   TRMediaPlayerPlayListEntryAudible* audio, double sourceSeconds) {
    // An absent ramp, or one that is not an array, counts as no ramp and succeeds. A bad node
    // stops the loop, and the nodes before it stay set on the entries.
    const cJSON* ramp = member(node, "speed_ramp");
    if (!ramp || !cJSON_IsArray(ramp)) return true;
    int32_t i = 0;
    for (const cJSON* n = ramp->child; n; n = n->next, ++i) {
        if (!cJSON_IsObject(n)) {
            r.say("Error in %s%d entryIndex:%d - Could not access SpeedRamp Node:%d\n", r.context, r.track, j, i);
            return false;
        }
        int version = 0;
        switch (checkVersion(n, &version)) {
        case VersionCheck::Missing:
            r.say("Error finding JSON object contained in %s%d entryIndex:%d SpeedRamp Node:%d with key:%s\n",
                  r.context, r.track, j, i, "version");
            return false;
        case VersionCheck::Wrong:
            r.say("Error - invalid version in %s%d entryIndex:%d SpeedRamp Node:%d - version:%d\n", r.context,
                  r.track, j, i, version);
            return false;
        case VersionCheck::Ok: break;
        }
        std::optional<double> position = numberMember(n, "node_position_seconds");
        if (!position) {
            r.say("Error in %s%d entryIndex:%d - Could not access 'NodePosition_Seconds' of SpeedRamp Node:%d\n",
                  r.context, r.track, j, i);
            return false;
        }
        std::optional<double> speed = numberMember(n, "node_speed_factor");
        if (!speed) {
            r.say("Error in %s%d entryIndex:%d - Could not access 'Speed' of SpeedRamp Node:%d\n", r.context,
                  r.track, j, i);
            return false;
        }
        // Node positions are seconds of the source, normalized by its length: 2.5 s in a 10 s
        // source gives 0.25, and 12 s is held at 1. The caller has already made sure that
        // sourceSeconds is above zero.
        const double location = clampUnit(*position / sourceSeconds);
        // Node 0 is set without being inserted, so it has to exist on the entry already. Each
        // later node is inserted after its predecessor, which gives it index i on both picture and
        // audio before setSpeedNode addresses it.
        if (i > 0 && (picture->insertSpeedNodeAfter(i - 1) != kTROk ||
                      (audio && audio->insertSpeedNodeAfter(i - 1) != kTROk))) {
            r.say("Error - could not add a new node at index:%d in %s%d entryIndex:%d SpeedRamp Node:%d\n", i,
                  r.context, r.track, j, i);
            return false;
        }
        if (picture->setSpeedNode(i, location, *speed) != kTROk) {
            r.say("Error - could not set location:%f and speed:%f of node at index:%d in %s%d video entryIndex:%d "
                  "SpeedRamp Node:%d\n",
                  location, *speed, i, r.context, r.track, j, i);
            return false;
        }
        if (audio && audio->setSpeedNode(i, location, *speed) != kTROk) {
            r.say("Error - could not set location:%f and speed:%f of node at index:%d in %s%d clip audio "
                  "entryIndex:%d SpeedRamp Node:%d\n",
                  location, *speed, i, r.context, r.track, j, i);
            return false;
        }
    }
    return true;
}

// Exactly one of the three keys must hold a number; `which` gets its index.
bool oneKeyOf(const Reading& r, const cJSON* node, int32_t j, const char* const (&keys)[3], int* which,
              const char* noneMessage, const char* manyMessage) {
    // Counts every match instead of stopping at the first, since none and several are reported
    // differently. With several, `which` holds the last one, so it means something only when the
    // result is true.
    int count = 0;
    for (int k = 0; k < 3; ++k)
        if (numberMember(node, keys[k])) {
            ++count;
            *which = k;
        }
    if (count == 1) return true;
    // Both messages must take a string and two integers in this order, as the format is not a
    // literal here.
    r.say(count == 0 ? noneMessage : manyMessage, r.context, r.track, j);
    return false;
}

bool wholeSourceFrames(Reading& r, int32_t j, TRMediaPlayerPlayListEntryVisual* picture, uint32_t* frames) {
    // Frames are counted at the picture's own rate, not the track's. A true result guarantees a
    // count above zero, which the callers use as a divisor.
    uint32_t rate = 0, scale = 0;
    if (picture->getFrameRate(&rate, &scale) != kTROk || rate == 0 || scale == 0) {
        r.say("Error - GetFrameRateAndScale in video trackIndex:%d entryIndex:%d\n", r.track, j);
        return false;
    }
    // The in and out points divide by the whole source's frames.
    if (picture->getSourceDurationInFrames(rate, scale, frames) != kTROk || *frames == 0) {
        r.say("Error - GetTotalNumFrames in video trackIndex:%d entryIndex:%d using rate:%d scale:%d\n", r.track, j,
              rate, scale);
        return false;
    }
    return true;
}

}  // namespace

// Prints to standard output only when verbose is set. Callers still return false on an error, so a
// silent run fails in the same way.
void Reading::say(const char* format, ...) const {
    if (!verbose) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// A frame lasts rate / scale seconds, and halves round up: 1.5 s at 1001 / 30000 is 44.96 frames,
// giving 45. Zero, negative and NaN seconds give 0, and results too large for 32 bits stop at the
// maximum.
uint32_t framesOfSeconds(double seconds, uint32_t rate, uint32_t scale) {
    if (rate == 0 || !(seconds > 0.0)) return 0;
    const double frames = std::floor(seconds * scale / rate + 0.5);
    return frames >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(frames);
}

// Fits a range whose end passes 1 to the source, and picks the handling of frames outside it: 2
// for the repeat behaviors, 1 otherwise. In the moving cases `in` is computed before `out` is
// overwritten, because it needs the old length.
void applyEdgeBehavior(int32_t behavior, double* in, double* out, int32_t* handling) {
    *handling = 1;
    // Handling is already set here, so a range that ends within the source, or whose end is NaN,
    // keeps its points and gets handling 1.
    if (!(*out > 1.0)) return;
    switch (behavior) {
    case kEdgeClip: *out = 1.0; break;
    case kEdgeClampAbsolute:
    case kEdgeRepeatAbsolute:
        *in = 1.0 - (*out - *in);
        *out = 1.0;
        // A range longer than the source starts at 0 and keeps its length past the end: 0.2 to 1.6
        // first becomes -0.4 to 1, then 0 to 1.4.
        if (*in < 0.0) {
            *out = 1.0 - *in;
            *in = 0.0;
        }
        *handling = behavior == kEdgeRepeatAbsolute ? 2 : 1;
        break;
    // The relative behaviors leave both points alone, so the end stays above 1 and handling covers
    // the excess.
    case kEdgeClampRelative: break;
    case kEdgeRepeatRelative: *handling = 2; break;
    // Moves the range back with its length kept: 0.5 to 1.2 becomes 0.3 to 1.
    default:  // shift
        *in = 1.0 - (*out - *in);
        *out = 1.0;
    }
}

// Points are fractions of the entry's length after speed changes, not of the raw source. The clip
// audio may be null. On failure, whatever was already set on the entries stays set, and
// wholeSeconds may already be written.
bool timeVisualEntry(Reading& r, const cJSON* node, int32_t j, TRMediaPlayerPlayListEntryVisual* picture,
                     TRMediaPlayerPlayListEntryAudible* audio, double* wholeSeconds) {
    // The results of these two reads are not tested. Values left at zero give a source length of
    // 0, which the check below rejects, so entryRate and entryScale are nonzero from there on.
    uint32_t entryRate = 0, entryScale = 0, entryFrames = 0;
    picture->getFrameRate(&entryRate, &entryScale);
    picture->getNumFrames(&entryFrames);
    const double sourceSeconds = entryScale ? static_cast<double>(entryRate) * entryFrames / entryScale : 0.0;
    if (!(sourceSeconds > 0.0)) {
        r.say("Error in %s%d entryIndex:%d - Could not access necessary file properties\n", r.context, r.track, j);
        return false;
    }
    // Speed comes before the duration query and the position mapping below, since both must see
    // the final speed. A constant factor is applied after any ramp.
    if (!readSpeedRamp(r, node, j, picture, audio, sourceSeconds)) return false;
    if (std::optional<double> factor = numberMember(node, "speed_factor")) {
        if (picture->setConstantSpeed(*factor) != kTROk) {
            r.say("Error - could not set speed factor:%f in %s%d video entryIndex:%d\n", *factor, r.context, r.track,
                  j);
            return false;
        }
        if (audio && audio->setConstantSpeed(*factor) != kTROk) {
            r.say("Error - could not set speed factor:%f in %s%d clip audio entryIndex:%d\n", *factor, r.context,
                  r.track, j);
            return false;
        }
    }
    double d = 0.0;
    // A source of no length would spread NaN points through the entries.
    if (picture->getDurationSeconds(r.docRate, r.docScale, 0.0, 1.0, &d) != kTROk || !(d > 0.0) || !std::isfinite(d)) {
        r.say("Error - %s%d entryIndex:%d video->GetDurationSeconds()\n", r.context, r.track, j);
        return false;
    }
    *wholeSeconds = d;

    int32_t behavior = kEdgeShift;
    std::string edgeText;
    if (enumMember(node, "terminal_point_edge_behavior", kVisualEdgeBehaviors, &behavior, &edgeText) ==
        EnumState::Invalid) {
        r.say("Error - invalid terminal_point_edge_behavior:%s in %s%d entryIndex:%d\n", edgeText.c_str(), r.context,
              r.track, j);
        return false;
    }
    // The index in these tables selects the branches below: 0 is seconds of the entry as played, 1
    // seconds of the source, 2 frames. Out key 1 is a position, while the other two are lengths
    // added to the in point.
    static const char* const kInKeys[3] = {"point_in_seconds", "point_in_seconds_source",
                                           "point_in_frame_indices_transformed_source"};
    static const char* const kOutKeys[3] = {"playback_duration_seconds", "point_out_seconds_source",
                                            "playback_duration_frames_transformed_source"};
    int inKey = 0, outKey = 0;
    if (!oneKeyOf(r, node, j, kInKeys, &inKey,
                  "Error - neither point_in_seconds, point_in_seconds_source nor "
                  "point_in_frame_indices_transformed_source defined in %s%d entryIndex:%d\n",
                  "Error - more than one of point_in_seconds, point_in_seconds_source or "
                  "point_in_frame_indices_transformed_source defined in %s%d entryIndex:%d\n") ||
        !oneKeyOf(r, node, j, kOutKeys, &outKey,
                  "Error - neither playback_duration_seconds, point_out_seconds_source nor "
                  "playback_duration_frames_transformed_source defined in %s%d entryIndex:%d\n",
                  "Error - more than one of playback_duration_seconds, point_out_seconds_source or "
                  "playback_duration_frames_transformed_source defined in %s%d entryIndex:%d\n"))
        return false;
    // oneKeyOf has found a number under each chosen key, so both optionals hold a value.
    const double inValue = *numberMember(node, kInKeys[inKey]);
    const double outValue = *numberMember(node, kOutKeys[outKey]);

    double in = 0.0, out = 0.0;
    uint32_t wholeFrames = 0;
    if (inKey == 0) {
        in = inValue / d;
    } else if (inKey == 1) {
        // A source time has to pass through the speed mapping to become a point of the entry. For
        // 3 s of a 12 s source the mapping receives 0.25.
        if (picture->getPositionOfSourcePosition(entryRate, entryScale, clampUnit(inValue / sourceSeconds), &in) !=
            kTROk) {
            r.say("Error - MapNormalizedSourceLocation for point_in_seconds_source:%f in %s%d video entryIndex:%d\n",
                  inValue, r.context, r.track, j);
            return false;
        }
    } else {
        if (!wholeSourceFrames(r, j, picture, &wholeFrames)) return false;
        in = inValue / wholeFrames;
    }
    if (outKey == 0) {
        // With d = 8, an in point of 2 s and a duration of 4 s give 0.25 and 0.75.
        out = in + outValue / d;
    } else if (outKey == 1) {
        if (picture->getPositionOfSourcePosition(entryRate, entryScale, clampUnit(outValue / sourceSeconds), &out) !=
            kTROk) {
            r.say("Error - entryVisual->MapNormalizedSourceLocation for pointOutSrc in %s%d video entryIndex:%d\n",
                  r.context, r.track, j);
            return false;
        }
    } else {
        // Zero means the count has not been read yet. An in point given in frames has already
        // fetched it.
        if (wholeFrames == 0 && !wholeSourceFrames(r, j, picture, &wholeFrames)) return false;
        out = in + outValue / wholeFrames;
    }

    int32_t handling = 1;
    // An out point given as a source position was clamped before mapping, so there is no overrun
    // to treat. The edge behavior is not applied and handling stays 1.
    if (outKey == 1) {
        in = clampUnit(in);
        out = clampUnit(out);
    } else {
        applyEdgeBehavior(behavior, &in, &out, &handling);
    }

    // Compares where the track would end with the sum of the requested durations, and moves the
    // out point by whole frames when they differ by more than one frame.
    if (!r.helpers) {
        // The running total needs a duration, and a source out position does not supply one.
        if (outKey == 1) {
            r.say("Error - unexpected JSON format. Duration of playback of video entry in video trackIndex:%d "
                  "entryIndex:%d not properly specified\n",
                  r.track, j);
            return false;
        }
        // A length in frames is converted at the entry's own rate: 48 frames at 1001 / 24000 add
        // 2.002 s. The total grows before the later checks and is not taken back if one fails.
        r.writtenSeconds += outKey == 0 ? outValue : static_cast<double>(entryRate) * outValue / entryScale;
        const uint32_t length = trackFrames(r);
        uint32_t playable = 0;
        if (picture->getDurationInFrames(r.rate, r.scale, in, out, &playable) != kTROk) {
            r.say("Error - entryVisual->GetNumPlayableFrames\n");
            return false;
        }
        const double fd = r.frameDuration();
        const double end = (static_cast<double>(playable) + length) * fd;
        const double gap = std::fabs(end - r.writtenSeconds);
        if (gap > fd) {
            // At 0.04 s a frame, 253 frames end at 10.12 s. Against 10.02 s requested the gap is
            // 0.10 s, or 2.5 frames, so m is 2.
            double m = std::floor(gap / fd);
            uint32_t whole = 0;
            // The correction divides by the whole source's frames.
            if (picture->getDurationInFrames(r.rate, r.scale, 0.0, 1.0, &whole) != kTROk || whole == 0) {
                r.say("Error - entryVisual->GetNumPlayableFrames\n");
                return false;
            }
            const double n = whole;
            if (end > r.writtenSeconds) {
                // Keeps the cut below the whole length, and the next test stops the out point from
                // falling before the in point. With 200 whole frames, m = 2 lowers `out` by 0.01.
                if (n < m) m = n - 1;
                out -= m / n;
                if (out <= in) out = in;
            } else {
                out += m / n;
                // Only the relative behaviors may have their end pushed past the source by this
                // growth. The others stop at 1.
                if (behavior != kEdgeClampRelative && behavior != kEdgeRepeatRelative) out = std::min(out, 1.0);
            }
        }
    }

    if (picture->setPointIn(in) != kTROk) {
        r.say("Error - SetNormalizedPointIn:%f in %s%d video entryIndex:%d\n", in, r.context, r.track, j);
        return false;
    }
    if (picture->setPointOut(out) != kTROk) {
        r.say("Error - SetNormalizedPoinOut:%f in %s%d video entryIndex:%d\n", out, r.context, r.track, j);
        return false;
    }
    if (picture->setUndefinedSourceFrameHandling(handling) != kTROk) {
        r.say("Error - SetUndefinedSourceFrameHandling:%d in %s%d video entryIndex:%d\n", handling, r.context,
              r.track, j);
        return false;
    }
    // The clip audio gets the same normalized points as the picture, corrections included, which
    // keeps the two aligned.
    if (audio && audio->setPointIn(in) != kTROk) {
        r.say("Error - SetNormalizedPoinIn:%f in %s%d clip audio entryIndex:%d\n", in, r.context, r.track, j);
        return false;
    }
    if (audio && audio->setPointOut(out) != kTROk) {
        r.say("Error - SetNormalizedPoinOut:%f in %s%d clip audio entryIndex:%d\n", out, r.context, r.track, j);
        return false;
    }
    return true;
}

// Does the same correction for a card, directly in frames because a card has no source range. With
// helpers, the rounded count is returned and the running total is left alone.
uint32_t cardFrameCount(Reading& r, double seconds) {
    uint32_t frames = framesOfSeconds(seconds, r.rate, r.scale);
    if (r.helpers) return frames;
    r.writtenSeconds += seconds;
    const uint32_t length = trackFrames(r);
    const double fd = r.frameDuration();
    const double end = (static_cast<double>(frames) + length) * fd;
    const double gap = std::fabs(end - r.writtenSeconds);
    if (gap > fd) {
        // With a 0.04 s frame, a 100-frame card after 153 frames ends at 10.12 s. If 10.02 s were
        // requested so far, m is 2 and the card gets 98 frames.
        double m = std::floor(gap / fd);
        if (end > r.writtenSeconds) {
            // m = F - 1 when F < m, so such a card keeps one frame, a card of none included.
            if (frames < m) m = static_cast<double>(frames) - 1.0;
            frames = static_cast<uint32_t>(static_cast<double>(frames) - m);
        } else {
            // The sum is formed as a double so it can be capped before the conversion to 32 bits.
            const double grown = frames + m;
            frames = grown >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(grown);
        }
    }
    return frames;
}

// Standalone audio takes its points straight from source seconds. It reads no speed, accepts a
// single key for each point and leaves the running total untouched.
bool timeStandaloneAudio(Reading& r, const cJSON* node, int32_t j, TRMediaPlayerPlayListEntryAudible* audio,
                         double sourceSeconds) {
    int32_t behavior = kEdgeShift;
    std::string edgeText;
    if (enumMember(node, "terminal_point_edge_behavior", kAudioEdgeBehaviors, &behavior, &edgeText) ==
        EnumState::Invalid) {
        r.say("Error - invalid terminal_point_edge_behavior:%s in %s%d entryIndex:%d\n", edgeText.c_str(), r.context,
              r.track, j);
        return false;
    }
    std::optional<double> pointIn = numberMember(node, "point_in_seconds");
    if (!pointIn) {
        r.say("Error - point_in_seconds not defined in %s%d entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    std::optional<double> duration = numberMember(node, "playback_duration_seconds");
    if (!duration) {
        r.say("Error - playback_duration_seconds not defined in %s%d entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    double in = 0.0, out = 0.0;
    // Without a positive source length both points stay 0, which avoids dividing by zero.
    if (sourceSeconds > 0.0) {
        in = *pointIn / sourceSeconds;
        out = in + *duration / sourceSeconds;
    }
    if (out > 1.0) {
        // Every behavior except clip moves the range back. In a 12 s source, 6 s from 9 s is 0.75
        // to 1.25: clip gives 0.75 to 1, the others 0.5 to 1.
        if (behavior == kEdgeClip) {
            out = 1.0;
        } else {
            in = 1.0 - (out - in);
            out = 1.0;
        }
    }
    if (audio->setPointIn(in) != kTROk) {
        r.say("Error - SetNormalizedPointIn:%f in %s%d standalone audio entryIndex:%d\n", in, r.context, r.track, j);
        return false;
    }
    if (audio->setPointOut(out) != kTROk) {
        r.say("Error - SetNormalizedPointOut:%f in %s%d standalone audio entryIndex:%d\n", out, r.context, r.track,
              j);
        return false;
    }
    return true;
}

}  // namespace kz::story
