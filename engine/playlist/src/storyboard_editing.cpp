/*
 * Storyboard edits that work on a picture and its attached sound together: attaching, inserting,
 * splitting at the playhead, replacing, and inserting around a locked template's fixed entries.
 * The edits check their arguments and prepare clones first, insert the new material next, and
 * change or remove the old entries last, so that a refused insert can be undone. The splits hold
 * the extraction lock and then both tracks locks throughout. Entry points are fractions of the
 * whole source, while placements and lengths are frames at the list's rate and scale, where one
 * frame lasts rate / scale seconds.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_storyboard.h"
#include "entry_questions.h"

namespace {

using BoardVisual = TRMediaPlayerPlayListEntryVisual;
using BoardAudible = TRMediaPlayerPlayListEntryAudible;

// Frames of the entry's transition at (rate, scale): 0 without one or when
// it is switched off.
uint32_t boardTransitionFrames(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale) {
    // A missing entry counts as having no transition, which lets the split ask about the neighbour
    // before the first entry of a track.
    return entry ? playlist_detail::countedTransitionFrames(entry, rate, scale) : 0u;
}

// Shortens both transitions of a pair to `frames` (deletes them at 2 or
// fewer). The first refused duration comes back (1 for a transition that is
// switched off); the other transition is fitted all the same.
uint32_t fitTransitions(BoardVisual* visual, BoardAudible* audible, uint32_t frames, uint32_t rate,
                        uint32_t scale) {
    // At rate 1001 and scale 30000, 30 frames become 1.001 seconds.
    const double seconds = double(frames) * rate / scale;
    uint32_t first = kTROk;
    // Keeps the first refusal and ignores later ones, so the sound's status cannot hide the
    // picture's.
    auto keep = [&first](TRStatus s) {
        if (first == kTROk) first = uint32_t(s);
    };
    if (visual) {
        // The transition pointer is fetched and used under the entry's lock, so it is not held
        // beyond it.
        visual->lock();
        if (frames <= 2)
            visual->setTransition(nullptr);
        else if (auto* t = visual->getTransition())
            keep(t->setDurationSeconds(seconds));
        visual->unlock();
    }
    if (audible) {
        audible->lock();
        if (frames <= 2)
            audible->setTransition(nullptr);
        else if (auto* t = audible->getTransition())
            keep(t->setDurationSeconds(seconds));
        audible->unlock();
    }
    return first;
}

// Whether a picture and a sound are of one length, whole and between their
// points, at (rate, scale).
bool pairOfOneLength(TRMediaPlayerPlayListEntry* visual, BoardAudible* audible, uint32_t rate, uint32_t scale) {
    // Both lengths are compared in whole frames of the given rate, not in samples or seconds. The
    // whole length and the length between the points must each agree.
    uint32_t vWhole = 0, vPlay = 0, aWhole = 0, aPlay = 0;
    playlist_detail::wholeLength(PlayListTrackKind::Visual, visual, rate, scale, &vWhole);
    playlist_detail::playLength(PlayListTrackKind::Visual, visual, rate, scale, &vPlay);
    audible->mapThroughSpeedRamp(rate, scale, &aWhole);
    audible->mapThroughSpeedRampScaled(rate, scale, &aPlay);
    return vWhole == aWhole && vPlay == aPlay;
}

// Shares one entry's fades between its two halves: the first keeps the fade in, the second the
// fade out, and the cut itself gets none. Each is capped at its half's length, so fades of 1 and 2
// seconds over halves of 0.5 and 3 seconds become 0.5 and 2. The values are read from the second
// half, which must still carry the uncut entry's fades.
template <typename E>
void cutFades(E* second, E* first, double secondSeconds, double firstSeconds) {
    double fadeIn = 0, fadeOut = 0;
    second->getFadeDurations(&fadeIn, &fadeOut);
    second->setFadeDurations(0.0, std::min(fadeOut, secondSeconds));
    first->setFadeDurations(std::min(fadeIn, firstSeconds), 0.0);
}

// Carries the fades worked out on a scratch copy over to the live entry.
template <typename E>
void copyFades(const E* from, E* to) {
    double fadeIn = 0, fadeOut = 0;
    from->getFadeDurations(&fadeIn, &fadeOut);
    to->setFadeDurations(fadeIn, fadeOut);
}

// The extraction lock for a scope; it comes before the tracks locks.
struct ExtractionHold {
    explicit ExtractionHold(TRMediaPlayerPlayListExtractable* b) : board(b) { board->LockExtraction(); }
    ~ExtractionHold() { board->UnlockExtraction(); }
    // A copy would release the same lock a second time.
    ExtractionHold(const ExtractionHold&) = delete;
    ExtractionHold& operator=(const ExtractionHold&) = delete;
    TRMediaPlayerPlayListExtractable* board;
};

// Both tracks locks for a scope, in the play list's order: an edit made
// under them is seen by the render threads whole or not at all.
struct TracksHold {
    explicit TracksHold(TRMediaPlayerPlayList* p) : list(p) {
        list->LockVisualTracks();
        list->LockAudibleTracks();
    }
    // Released in the reverse order of taking.
    ~TracksHold() {
        list->UnlockAudibleTracks();
        list->UnlockVisualTracks();
    }
    TracksHold(const TracksHold&) = delete;
    TracksHold& operator=(const TracksHold&) = delete;
    TRMediaPlayerPlayList* list;
};

}  // namespace

// Attaches the pair and then brings both to the shorter length where the longer one can change. If
// the longer one has a fixed length, the pair stays attached with unequal lengths and the call
// still succeeds.
uint32_t TRMediaPlayerPlayListStoryboard::AttachEntries(TRMediaPlayerPlayListEntry* visual,
                                                        TRMediaPlayerPlayListEntry* audible) {
    if (!IsValid()) return kPlayListNotValid;
    if (!visual || !audible) return kPlayListBadArgument;
    // The base class attaches first; every failure after this point must detach the pair again,
    // which the end of the method does.
    uint32_t rc = TRMediaPlayerPlayList::AttachEntries(visual, audible);
    if (rc) return rc;
    // An entry of the wrong type casts to null and is answered as not valid below.
    auto* picture = dynamic_cast<BoardVisual*>(visual);
    auto* sound = dynamic_cast<BoardAudible*>(audible);
    uint32_t n = 0, m = 0;
    if (!picture || !sound || !visual->isValid() || !audible->isValid())
        rc = kPlayListNotValid;
    else if (!(rc = visual->getNumFrames(&n)))
        rc = sound->getSourceFrameCount(&m);
    // Only a source of variable length has a length to set: a video's
    // frames and a file sound's samples are those of its file.
    if (!rc && m < n) {
        // The sound is shorter, so the picture is cut to its frame count. A sound of 0 frames is
        // refused, as the picture would be left without length.
        auto* variable = dynamic_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(picture);
        if (variable) rc = m ? uint32_t(variable->setNumFrames(m)) : uint32_t(kPlayListBadArgument);
    } else if (!rc && n < m) {
        auto* variable = dynamic_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(sound);
        if (variable) {
            uint32_t rate = 0, scale = 0, sampleRate = 0;
            sound->getVideoFrameRate(&rate, &scale);
            sound->getAudioSampleRate(&sampleRate);
            // Converts frames to samples in double, since the product can exceed 32 bits: 300
            // frames at rate 1001 and scale 30000 with 48000 samples a second give 480480. The
            // scale is tested first because it is the divisor.
            rc = n && scale ? uint32_t(variable->setSampleCount(uint32_t(double(rate) * n * sampleRate / scale)))
                            : uint32_t(kPlayListBadArgument);
        }
    }
    if (rc) DetachEntry(visual);
    return rc;
}

// Inserts a picture and a sound at the same index of their tracks and attaches them. A failure
// does not take out what has already gone in: the caller must do that, as the visual split does.
uint32_t TRMediaPlayerPlayListStoryboard::InsertAttachedEntries(TRMediaPlayerPlayListEntry* visual,
                                                                TRMediaPlayerPlayListEntry* audible,
                                                                uint32_t visualTrack, uint32_t index,
                                                                uint32_t audibleTrack,
                                                                TRMediaPlayerPlayListEntryVisual** insertedVisual,
                                                                TRMediaPlayerPlayListEntryAudible** insertedAudible) {
    if (!IsValid()) return kPlayListNotValid;
    if (!visual || !audible) return kPlayListBadArgument;
    auto* sound = dynamic_cast<BoardAudible*>(audible);
    if (!sound || !dynamic_cast<BoardVisual*>(visual)) return kPlayListBadArgument;
    if (!audible->isValid()) return kPlayListNotValid;
    uint32_t rate = 0, scale = 0;
    GetFrameRateAndScale(&rate, &scale);
    // Unequal pairs are refused before either track is touched.
    if (!pairOfOneLength(visual, sound, rate, scale)) return kPlayListBadArgument;
    TRMediaPlayerPlayListEntryVisual* v = nullptr;
    TRMediaPlayerPlayListEntryAudible* a = nullptr;
    uint32_t rc = InsertVisualEntry(visual, visualTrack, index, true, &v);
    if (!rc) rc = InsertAudibleEntry(audible, audibleTrack, index, true, &a);
    // The entries to attach are the ones the inserts handed back, not the caller's arguments.
    if (!rc) rc = AttachEntries(v, a);
    if (rc) return rc;
    // The outputs are optional and are written only when the whole pair stands.
    if (insertedVisual) *insertedVisual = v;
    if (insertedAudible) *insertedAudible = a;
    return kPlayListOk;
}

// Splits the entry under the playhead, with its attached sound if it has one. The first part goes
// in as a new entry before the existing one, and the existing one shrinks to the second part, so
// it keeps its GUID and its own transition.
uint32_t TRMediaPlayerPlayListStoryboard::SplitVisualEntryAtPlayhead(uint32_t track) {
    if (!IsValid()) return kPlayListNotValid;
    // Nothing of the entry changes until its first part is in: a list lent
    // out for editing refuses every insert, so that is asked first, under
    // the extraction lock (before the tracks locks) so that none starts.
    ExtractionHold extraction(this);
    if (GetExtracted()) return 4;
    uint32_t rate = 0, scale = 0, playhead = 0, index = 0;
    GetFrameRateAndScale(&rate, &scale);
    GetFrameIndexPlayheadLocation(&playhead);
    TracksHold tracks(this);
    if (GetVisualEntryIndexAtFrame(track, playhead, &index, true)) return kPlayListNotAvailable;
    BoardVisual* entry = GetPlayListEntryVisual(track, index);
    if (!entry) return kPlayListNotAvailable;
    BoardAudible* sound = nullptr;
    uint32_t soundTrack = 0, soundIndex = 0;
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // An attached partner must be a sound that can be found on a track, otherwise the pair could
    // not be cut together.
    if (GetAttachedEntry(entry, &partner) == kPlayListOk && partner) {
        sound = dynamic_cast<BoardAudible*>(partner);
        if (!sound || findEntry(sound, &soundTrack, &soundIndex, true)) return kPlayListNotAvailable;
    }
    uint32_t start = 0, length = 0;
    uint32_t rc = GetVisualEntryEffectivePlacement(track, index, &start, &length, true);
    if (rc) return rc;
    // A single frame cannot give two parts, and the playhead has to lie within the effective
    // placement.
    if (length < 2 || playhead < start || playhead >= start + length) return 4;
    // A playhead on the first frame would leave an empty first part, so the cut moves to the
    // middle: start 100 and length 41 give frame 120.
    const uint32_t cut = playhead == start ? start + length / 2 : playhead;
    if (!entry->isValid() || (sound && !sound->isValid())) return kPlayListNotValid;

    // The first part is a new entry; the second part, worked out on a
    // scratch copy, is what the entry itself becomes once the first is in.
    std::unique_ptr<BoardVisual> first = BoardVisual::clone(entry), second = BoardVisual::clone(entry);
    std::unique_ptr<BoardAudible> firstSound = sound ? BoardAudible::clone(sound) : nullptr;
    std::unique_ptr<BoardAudible> secondSound = sound ? BoardAudible::clone(sound) : nullptr;
    if (!first || !second || (sound && (!firstSound || !secondSound))) return kPlayListNotAvailable;
    // The new part gives up the ramp, the transition and the GUID it was cloned with; the
    // transition belongs to the entry's end, which stays with the second part.
    first->clearRamp();
    first->setTransition(nullptr);
    first->setGuid(TRMediaPlayerGUID());
    if (firstSound) {
        firstSound->clearGainRamps();
        firstSound->setTransition(nullptr);
        firstSound->setGuid(TRMediaPlayerGUID());
    }
    // Measured while the entry is still whole, for the comparison with the second part's length
    // further down.
    const uint32_t outgoing = boardTransitionFrames(entry, rate, scale);
    double in = 0.0;
    entry->getPointIn(&in);
    uint32_t total = 0;
    playlist_detail::wholeLength(PlayListTrackKind::Visual, entry, rate, scale, &total);
    // Turns the cut into a fraction of the whole source: with an in point of 0.2, 500 frames in
    // all and a cut 100 frames after the start, the new point is 0.2 + 100 / 500 = 0.4. A length
    // of 0 leaves the in point, and the result is kept between 0 and 1.
    const double x = std::min(1.0, std::max(0.0, total ? in + double(cut - start) / total : in));
    first->setPointOut(x);
    second->setPointIn(x);
    if (sound) {
        // The sound is cut at the same fraction as the picture, which keeps the two halves in
        // step.
        firstSound->setPointOut(x);
        secondSound->setPointIn(x);
    }
    // The lengths of both parts in frames; they limit the fades here and the neighbouring
    // transitions after the insert.
    uint32_t firstFrames = 0, secondFrames = 0;
    playlist_detail::playLength(PlayListTrackKind::Visual, first.get(), rate, scale, &firstFrames);
    playlist_detail::playLength(PlayListTrackKind::Visual, second.get(), rate, scale, &secondFrames);
    const double frameSeconds = double(rate) / scale;
    cutFades(second.get(), first.get(), secondFrames * frameSeconds, firstFrames * frameSeconds);
    if (sound) {
        uint32_t a1 = 0, a2 = 0;
        firstSound->mapThroughSpeedRampScaled(rate, scale, &a1);
        secondSound->mapThroughSpeedRampScaled(rate, scale, &a2);
        cutFades(secondSound.get(), firstSound.get(), a2 * frameSeconds, a1 * frameSeconds);
    }
    // The neighbours are looked up before the insert, because afterwards the new first part stands
    // directly before the entry. At index 0 there is no neighbour and the pointer stays null.
    BoardVisual* before = index ? GetPlayListEntryVisual(track, index - 1) : nullptr;
    BoardAudible* soundBefore = sound && soundIndex ? GetPlayListEntryAudible(soundTrack, soundIndex - 1) : nullptr;

    // Remembers what stood at the picture's index on the sound track, which need not be the
    // attached sound. If the insert fails, a different entry there shows that the new sound did go
    // in.
    TRMediaPlayerPlayListEntry* soundAtIndex = sound ? side(PlayListTrackKind::Audible).entryAt(soundTrack, index) : nullptr;
    rc = sound ? InsertAttachedEntries(first.get(), firstSound.get(), track, index, soundTrack, nullptr, nullptr)
               : InsertVisualEntry(first.get(), track, index, true, nullptr);
    if (rc) {
        // What went in of a pair that did not go in whole goes again (the
        // pair goes in at the picture's index on both tracks; the tracks
        // locks kept everyone else out meanwhile).
        if (sound && side(PlayListTrackKind::Audible).entryAt(soundTrack, index) != soundAtIndex)
            TRMediaPlayerPlayList::DeleteAudibleEntryAt(soundTrack, index, true);
        // The split entry no longer being at its own index means the first part was inserted and
        // must go again.
        if (side(PlayListTrackKind::Visual).entryAt(track, index) != entry)
            TRMediaPlayerPlayList::DeleteVisualEntryAt(track, index, true);
        return rc;
    }
    // From here the live entry becomes the second part. Doing this before the insert would leave a
    // shortened entry behind if the insert were refused.
    entry->clearRamp();
    entry->setPointIn(x);
    copyFades(second.get(), entry);
    if (sound) {
        sound->clearGainRamps();
        sound->setPointIn(x);
        copyFades(secondSound.get(), sound);
    }
    // Transitions that no longer fit their shorter neighbours.
    // A refused fitting is the split's answer, once the tracks are laid out.
    const uint32_t incoming = boardTransitionFrames(before, rate, scale);
    uint32_t fitted = kPlayListOk;
    if (incoming && incoming > firstFrames) fitted = fitTransitions(before, soundBefore, firstFrames, rate, scale);
    if (outgoing && outgoing > secondFrames) {
        const uint32_t s = fitTransitions(entry, sound, secondFrames, rate, scale);
        // The earlier refusal wins, as within the fitting itself.
        if (fitted == kPlayListOk) fitted = s;
    }
    // The entry changed after its first part's layout: marked until the
    // layout below has taken the change (a failed one leaves 22, not 2).
    side(PlayListTrackKind::Visual).pending.insert(track);
    if (sound) side(PlayListTrackKind::Audible).pending.insert(soundTrack);
    const uint32_t laidOut = UpdateTrackLayout(0, uint32_t(-1), true);
    // The layout runs in either case; its own status is the answer only if no fitting was refused.
    return fitted != kPlayListOk ? fitted : laidOut;
}

// Splits a sound that stands alone. It follows the visual split but needs no rollback, since a
// single insert either goes in or leaves the track as it was before the entry is changed.
uint32_t TRMediaPlayerPlayListStoryboard::SplitAudibleEntryAtPlayhead(uint32_t track) {
    if (!IsValid()) return kPlayListNotValid;
    // As in the visual split: the extraction is asked first, under its lock,
    // and nothing of the entry changes until its first part is in.
    ExtractionHold extraction(this);
    if (GetExtracted()) return 4;
    uint32_t rate = 0, scale = 0, playhead = 0, index = 0;
    GetFrameRateAndScale(&rate, &scale);
    GetFrameIndexPlayheadLocation(&playhead);
    TracksHold tracks(this);
    if (GetAudibleEntryIndexAtFrame(track, playhead, &index, true)) return kPlayListNotAvailable;
    BoardAudible* entry = GetPlayListEntryAudible(track, index);
    if (!entry) return kPlayListNotAvailable;
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // An attached sound is refused here, because cutting it alone would leave it out of step with
    // its picture; the visual split cuts both.
    if (GetAttachedEntry(entry, &partner) == kPlayListOk && partner) return 4;
    // The lock covers only the look at the transition; a sound that has one is not split.
    entry->lock();
    const bool hasTransition = entry->getTransition() != nullptr;
    entry->unlock();
    if (hasTransition) return 4;
    uint32_t start = 0, length = 0;
    uint32_t rc = GetAudibleEntryEffectivePlacement(track, index, &start, &length, true);
    if (rc) return rc;
    if (length < 2 || playhead < start || playhead >= start + length) return 4;
    const uint32_t cut = playhead == start ? start + length / 2 : playhead;
    if (!entry->isValid()) return kPlayListNotValid;
    std::unique_ptr<BoardAudible> first = BoardAudible::clone(entry), second = BoardAudible::clone(entry);
    if (!first || !second) return kPlayListNotAvailable;
    first->clearGainRamps();
    first->setTransition(nullptr);
    first->setGuid(TRMediaPlayerGUID());
    double in = 0.0;
    entry->getPointIn(&in);
    uint32_t total = 0;
    // The sound's whole length in frames is the divisor of the cut's fraction, just as the
    // picture's is in the visual split.
    entry->mapThroughSpeedRamp(rate, scale, &total);
    const double x = std::min(1.0, std::max(0.0, total ? in + double(cut - start) / total : in));
    first->setPointOut(x);
    second->setPointIn(x);
    uint32_t a1 = 0, a2 = 0;
    first->mapThroughSpeedRampScaled(rate, scale, &a1);
    second->mapThroughSpeedRampScaled(rate, scale, &a2);
    const double frameSeconds = double(rate) / scale;
    cutFades(second.get(), first.get(), a2 * frameSeconds, a1 * frameSeconds);
    // A refused insert ends the split with the entry unchanged, as the cut has so far been made on
    // clones.
    if ((rc = InsertAudibleEntry(first.get(), track, index, true, nullptr))) return rc;
    entry->clearGainRamps();
    entry->setPointIn(x);
    copyFades(second.get(), entry);
    // Marked as in the visual split.
    side(PlayListTrackKind::Audible).pending.insert(track);
    return UpdateTrackLayout(0, uint32_t(-1), true);
}

// Tells whether the replacement could take over the old entry's timing, without changing either.
// The old entry has to be on one of the storyboard's tracks.
bool TRMediaPlayerPlayListStoryboard::CanReplaceEntry(TRMediaPlayerPlayListEntry* old,
                                                      TRMediaPlayerPlayListEntry* replacement, double* fit) {
    if (!IsValid() || !old || !replacement || !old->isValid() || !replacement->isValid()) return false;
    int32_t restriction = 0;
    if (old->getTemplateRestriction(&restriction) != kTROk) return false;
    int32_t mode = 3;
    // A locked template refuses entries marked as not replaceable and asks for the timing in mode
    // 1 instead of 3.
    if (IsTemplateLocked()) {
        if (restriction == TRMediaPlayerPlayListEntry::kReplacementInvalid) return false;
        mode = 1;
    }
    uint32_t rate = 0, scale = 0, track = 0, index = 0;
    if (GetFrameRateAndScale(&rate, &scale) || findEntry(old, &track, &index, true)) return false;
    double ignored = 0.0;
    // A caller without interest in the fit may pass null; the value then goes into a local.
    return replacement->canAdoptTimingOf(old, rate, scale, fit ? fit : &ignored, mode);
}

// Replaces an attached pair by another. The mode is handed to both clones when they adopt the old
// timing, and the outputs are written only once the old pair has gone.
uint32_t TRMediaPlayerPlayListStoryboard::ReplaceAttachedEntries(
    TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible, TRMediaPlayerPlayListEntry* newVisual,
    TRMediaPlayerPlayListEntry* newAudible, int32_t mode, TRMediaPlayerPlayListEntryVisual** placedVisual,
    TRMediaPlayerPlayListEntryAudible** placedAudible) {
    if (!IsValid() || !visual || !audible || !newVisual || !newAudible) return kPlayListBadArgument;
    if (!CanReplaceEntry(visual, newVisual, nullptr) || !CanReplaceEntry(audible, newAudible, nullptr))
        return kPlayListNotAvailable;
    uint32_t rate = 0, scale = 0;
    GetFrameRateAndScale(&rate, &scale);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // The two old entries must be attached to each other; two entries that merely stand on the
    // tracks are not a pair.
    if (GetAttachedEntry(visual, &partner) != kPlayListOk || partner != audible) return kPlayListBadArgument;
    uint32_t vTrack = 0, vIndex = 0, aTrack = 0, aIndex = 0;
    if (findEntry(visual, &vTrack, &vIndex, true) || findEntry(audible, &aTrack, &aIndex, true))
        return kPlayListBadArgument;
    auto* soundIn = dynamic_cast<BoardAudible*>(newAudible);
    if (!soundIn || !dynamic_cast<BoardVisual*>(newVisual)) return kPlayListBadArgument;
    if (!newAudible->isValid()) return kPlayListNotValid;
    if (!pairOfOneLength(newVisual, soundIn, rate, scale)) return kPlayListBadArgument;
    // Timing, points and restriction are set on clones, so the caller's new entries stay as they
    // were.
    std::unique_ptr<BoardVisual> v = BoardVisual::clone(newVisual);
    std::unique_ptr<BoardAudible> a = BoardAudible::clone(newAudible);
    if (!v || !a) return kPlayListNotAvailable;
    uint32_t rc = v->adoptTimingOf(visual, rate, scale, mode);
    if (!rc) rc = a->adoptTimingOf(audible, rate, scale, mode);
    if (rc) return rc;
    double in = 0, out = 1;
    v->getPointIn(&in);
    v->getPointOut(&out);
    // The sound takes the picture's points. Opening it to 0 and 1 first avoids a crossed range on
    // the way: going straight from 0.1-0.3 to 0.5-0.8 would for a moment put the in point after
    // the out point.
    a->setPointIn(0.0);
    a->setPointOut(1.0);
    a->setPointIn(in);
    a->setPointOut(out);
    // Checked again because adopting the timing and moving the points can change the lengths that
    // matched before.
    if (!pairOfOneLength(v.get(), a.get(), rate, scale)) return kPlayListBadArgument;
    // In a locked template the newcomers are marked as optional to replace, whatever restriction
    // they brought along.
    if (IsTemplateLocked()) {
        v->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptional);
        a->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptional);
    }

    // The new pair goes in first; the old pair leaves only once it stands.
    // Both take the picture's index, as a pair inserted after the old one's
    // deletion would: on the sound track one further on while the old sound
    // still stands before that place.
    TRMediaPlayerPlayListEntryVisual* placedV = nullptr;
    TRMediaPlayerPlayListEntryAudible* placedA = nullptr;
    rc = InsertVisualEntry(v.get(), vTrack, vIndex, true, &placedV);
    // With the picture at index 3 and the old sound at 1, the new sound goes in at 4 and slides to
    // 3 when the old one is deleted.
    if (!rc) rc = InsertAudibleEntry(a.get(), aTrack, aIndex < vIndex ? vIndex + 1 : vIndex, true, &placedA);
    if (!rc) rc = AttachEntries(placedV, placedA);
    if (rc) {
        // Whatever was placed is searched for anew, since indices may have moved, and taken out
        // through the base class, the sound before the picture. The old pair is still standing at
        // this point.
        uint32_t t = 0, i = 0;
        if (placedA && findEntry(placedA, &t, &i, true) == kPlayListOk) TRMediaPlayerPlayList::DeleteAudibleEntryAt(t, i, true);
        if (placedV && findEntry(placedV, &t, &i, true) == kPlayListOk) TRMediaPlayerPlayList::DeleteVisualEntryAt(t, i, true);
        return rc;
    }
    // The new picture went in at the old one's index and pushed it along, so its place is looked
    // up again before it is deleted together with its attached sound.
    if ((rc = findEntry(visual, &vTrack, &vIndex, true)) || (rc = DeleteVisualEntryAndAttachmentAt(vTrack, vIndex)))
        return rc;
    if (placedVisual) *placedVisual = placedV;
    if (placedAudible) *placedAudible = placedA;
    return kPlayListOk;
}

// Inserts an entry at a frame of a locked template without disturbing its fixed entries. These are
// copied and replaced by placeholders, the new entry goes in, and the copies return to their
// recorded start frames. It works on track 1 or 2, and an unlocked template is refused with 4.
uint32_t TRMediaPlayerPlayListStoryboard::keepingLockedEntries(PlayListTrackKind kind,
                                                               TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                               uint32_t frame, TRMediaPlayerPlayListEntry** placed) {
    if (!IsValid()) return kPlayListNotValid;
    if (!entry || !placed || (track != 1 && track != 2)) return kPlayListBadArgument;
    if (!IsTemplateLocked()) return 4;
    const bool visual = kind == PlayListTrackKind::Visual;
    // A fixed entry's copy with the frame where it started, which is where it goes back.
    struct Lifted {
        std::unique_ptr<TRMediaPlayerPlayListEntry> entry;
        uint32_t start;
    };
    std::vector<Lifted> lifted;
    auto entryAt = [&](uint32_t i) -> TRMediaPlayerPlayListEntry* {
        return visual ? static_cast<TRMediaPlayerPlayListEntry*>(GetPlayListEntryVisual(track, i))
                      : GetPlayListEntryAudible(track, i);
    };
    // Locked by hand instead of for a scope, because the lock has to be released before the insert
    // while the method goes on.
    visual ? LockVisualTracks() : LockAudibleTracks();
    for (uint32_t i = 0;; ++i) {
        TRMediaPlayerPlayListEntry* e = entryAt(i);
        uint32_t start = 0, length = 0;
        if (!e || (visual ? GetVisualEntryEffectivePlacement(track, i, &start, &length, false)
                          : GetAudibleEntryEffectivePlacement(track, i, &start, &length, false)))
            break;
        if (playlist_detail::isPlaceholder(e)) continue;
        int32_t restriction = 0;
        e->getTemplateRestriction(&restriction);
        // Only entries marked as not replaceable are lifted; the others stay exposed to the
        // insert.
        if (restriction != TRMediaPlayerPlayListEntry::kReplacementInvalid) continue;
        std::unique_ptr<TRMediaPlayerPlayListEntry> copy;
        if (visual)
            copy = BoardVisual::clone(e);
        else
            copy = BoardAudible::clone(e);
        if (!copy) break;
        // The copy is given the original's GUID so that it can be handed on when the entry
        // returns.
        copy->setGuid(e->getGuid());
        lifted.push_back({std::move(copy), start});
        if ((visual ? ReplaceVisualEntryWithPlaceholderAt(track, i, true, false)
                    : ReplaceAudibleEntryWithPlaceholderAt(track, i, true, false)) != kPlayListOk)
            break;
    }
    // A consolidation that finds no track to work on (2) has nothing to do.
    auto consolidate = [&](bool takeLock) {
        const uint32_t s = visual ? ConsolidateVisualPlaceholders(track, takeLock, true)
                                  : ConsolidateAudiblePlaceholders(track, takeLock, true);
        return s == kPlayListBadArgument ? uint32_t(kPlayListOk) : s;
    };
    uint32_t rc = consolidate(false);
    visual ? UnlockVisualTracks() : UnlockAudibleTracks();

    TRMediaPlayerPlayListEntry* inserted = nullptr;
    if (!rc && visual) {
        TRMediaPlayerPlayListEntryVisual* v = nullptr;
        rc = InsertVisualEntryAtFrameChecked(entry, track, frame, true, &v);
        inserted = v;
    } else if (!rc) {
        TRMediaPlayerPlayListEntryAudible* a = nullptr;
        rc = InsertAudibleEntryAtFrameChecked(entry, track, frame, true, &a);
        inserted = a;
    }
    if (!rc) rc = consolidate(true);
    // The key is kept as text because putting the fixed entries back may remove the inserted
    // entry, after which its pointer could no longer be asked.
    const std::string key = inserted ? inserted->getGuid().toString() : std::string();
    // The locked entries go back on every path, also after a failed insert.
    // The placed copies take the lifted entries' keys back: the checked insert
    // places a copy with a fresh key, and the template's locked entry must
    // come back under its own.
    for (Lifted& l : lifted) {
        TRMediaPlayerPlayListEntry* put = nullptr;
        uint32_t back;
        if (visual) {
            TRMediaPlayerPlayListEntryVisual* v = nullptr;
            back = InsertVisualEntryAtFrameChecked(l.entry.get(), track, l.start, true, &v);
            put = v;
        } else {
            TRMediaPlayerPlayListEntryAudible* a = nullptr;
            back = InsertAudibleEntryAtFrameChecked(l.entry.get(), track, l.start, true, &a);
            put = a;
        }
        if (put) put->setGuid(l.entry->getGuid());
        // An earlier failure is kept, but the loop carries on with the remaining entries.
        if (!rc) rc = back;
    }
    if (rc) return rc;
    // The track is asked for the pointer before it is dereferenced, so a removed entry is not
    // touched. The key comparison then rules out another entry that has come to stand at the same
    // address.
    if (inserted && ContainsEntry(visual ? 1 : 2, track, inserted, true) && inserted->getGuid().toString() == key) {
        *placed = inserted;
        return kPlayListOk;
    }
    // The inserted entry is no longer there as such, so the answer is whichever entry now covers
    // the requested frame.
    uint32_t index = 0;
    if (visual ? GetVisualEntryIndexAtFrame(track, frame, &index, true)
               : GetAudibleEntryIndexAtFrame(track, frame, &index, true))
        return kPlayListNotAvailable;
    *placed = entryAt(index);
    return kPlayListOk;
}

// A typed front for pictures; the unnamed number is not used.
uint32_t TRMediaPlayerPlayListStoryboard::InsertVisualEntryKeepingLockedEntries(
    TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t frame, uint32_t, TRMediaPlayerPlayListEntryVisual** placed) {
    TRMediaPlayerPlayListEntry* out = nullptr;
    // A null output is passed on as null, which the shared method refuses, so the write below
    // happens only with a valid pointer.
    const uint32_t rc = keepingLockedEntries(PlayListTrackKind::Visual, entry, track, frame, placed ? &out : nullptr);
    if (!rc) *placed = static_cast<TRMediaPlayerPlayListEntryVisual*>(out);
    return rc;
}

// The counterpart for sounds, with the same handling of a null output.
uint32_t TRMediaPlayerPlayListStoryboard::InsertAudibleEntryKeepingLockedEntries(
    TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t frame, uint32_t,
    TRMediaPlayerPlayListEntryAudible** placed) {
    TRMediaPlayerPlayListEntry* out = nullptr;
    const uint32_t rc = keepingLockedEntries(PlayListTrackKind::Audible, entry, track, frame, placed ? &out : nullptr);
    // The cast fits because the audible kind makes the shared method return entries of the sound
    // track.
    if (!rc) *placed = static_cast<TRMediaPlayerPlayListEntryAudible*>(out);
    return rc;
}
