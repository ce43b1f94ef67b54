#pragma once
// Reading the transition an entry stores (both families): the family's
// factory makes it from its node; a transition still in the older timing form
// (a start in 0..1 and no duration) gets its duration from the entry's
// section length in seconds; a current-form transition keeps its duration,
// even 0: its older-form start is -1, so converting it would make the
// duration four times the section instead of leaving the 0 it was stored with.
#include <memory>

#include "engine/render/image/engine_status.h"

class TRMediaPlayerSerializedObject;

// sectionSeconds(double*) gives the entry's section length and is asked only
// for an older-form transition; hasTimeBase false leaves the duration as read.
template <typename Transition, typename SectionSeconds>
TRStatus trReadStoredTransition(TRMediaPlayerSerializedObject* node, bool hasTimeBase, SectionSeconds sectionSeconds,
                                std::unique_ptr<Transition>* out) {
    std::unique_ptr<Transition> transition = Transition::createFromSerialized(node);
    if (!transition) return kTRFailed;
    if (!transition->isValid()) return kTRNotValid;
    double duration = 0;
    if (TRStatus s = transition->getDurationSeconds(&duration); s != kTROk) return s;
    if (duration > -1e-9 && duration < 1e-9 && hasTimeBase && transition->hasLegacyTiming()) {
        double seconds = 0;
        if (TRStatus s = sectionSeconds(&seconds); s != kTROk) return s;
        if (TRStatus s = transition->convertLegacyTiming(seconds); s != kTROk) return s;
    }
    *out = std::move(transition);
    return kTROk;
}
