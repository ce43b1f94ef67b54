/*
 * Fills and queries a small story list that holds a copy of one entry of a parent play list.
 * bindSource() checks a source picture and its optional sound, inserts copies of both, and moves
 * the source's in and out points onto the list itself. The other methods look the source up in the
 * parent, answer what the parent's template lock allows, or pass a change upwards. The parent's
 * lock comes before the list's own editing lock, so the calls that change the parent first let go
 * of the editing lock through EditingLockReleased.
 */
#include "engine/story/asset_editing_storyboard.h"
#include "engine/story/source_visual.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_extractable.h"
#include "entry_helpers.h"
#include "point_frames.h"

namespace {

// The editing lock, left around a call into the parent as far as this thread
// holds it, and taken back as often. A thread that does not hold it comes back
// without it: the unlock answers EPERM to a thread that is not the owner, so
// no hold is taken that nobody would give back.
struct EditingLockReleased {
    // Two nested holds give holds = 2: the third unlock fails and ends the loop, and the
    // destructor then locks twice.
    explicit EditingLockReleased(gcore::Mutex& m) : mutex(m) {
        while (mutex.unlock() == 0) ++holds;
    }
    ~EditingLockReleased() {
        for (int i = 0; i < holds; ++i) mutex.lock();
    }
    // Held by reference, so the mutex must outlive this object.
    gcore::Mutex& mutex;
    int holds = 0;
};

}  // namespace

// Pointer and guid text change together; a null entry clears both, so the text can't name an entry
// the pointer has dropped.
void TRMediaPlayerPlayListAssetEditingStoryboard::SourceReference::set(TRMediaPlayerPlayListEntry* e) {
    entry = e;
    guid = e ? e->getGuid().toString() : std::string();
}

// Each call in the chain runs only if the one before it returned zero, and the first other status
// goes back to the caller. The out point is set after the in point.
uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::takeSourcePoints(const TRMediaPlayerPlayListEntry* source) {
    double in = 0.0, out = 1.0;
    uint32_t rc = kPlayListOk;
    if ((rc = source->getPointIn(&in)) || (rc = source->getPointOut(&out)) || (rc = SetNormalizedPointIn(in)))
        return rc;
    return SetNormalizedPointOut(out);
}

void TRMediaPlayerPlayListAssetEditingStoryboard::markParentChanged() {
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) return;
    // The parent's listeners may call back into the parent, whose lock comes
    // before ours.
    EditingLockReleased released(editingLock());
    parent->SetModified(true);
}

void TRMediaPlayerPlayListAssetEditingStoryboard::setParentPlayheadFrame(TRMediaPlayerPlayListExtractable* board,
                                                                       uint32_t frame) {
    // The parent's lock comes before ours.
    EditingLockReleased released(editingLock());
    board->SetFrameIndexPlayheadLocationAndSync(frame, true, false);
}

// A restriction that can't be read counts as none here, whereas isEditableCheck() then answers
// false. The source is fetched again under the lock because it may have changed since the first
// look.
uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::restrictedSourceCheck() {
    if (!isParentTemplateLocked() || !getSourceEntry()) return kPlayListOk;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = getSourceEntry();
    int32_t restriction = 0;
    if (!source || source->getTemplateRestriction(&restriction) != 0) restriction = 0;
    return restriction != 0 ? uint32_t(kTemplateLocked) : uint32_t(kPlayListOk);
}

// Answers true without a parent, without a source, or while the parent's template is unlocked.
// Under a locked template three restrictions forbid editing; kRestrictionNone and
// kReplacementOptional still allow it.
bool TRMediaPlayerPlayListAssetEditingStoryboard::isEditableCheck(bool lock) {
    gcore::AutoLock hold(lock ? &editingLock() : nullptr);
    TRMediaPlayerPlayList* parent = getParent();
    TRMediaPlayerPlayListEntry* source = getSourceEntry();
    if (!parent || !parent->IsTemplateLocked() || !source) return true;
    int32_t restriction = 0;
    if (source->getTemplateRestriction(&restriction) != 0) return false;
    return !(restriction == TRMediaPlayerPlayListEntry::kReplacementInvalid ||
             restriction == TRMediaPlayerPlayListEntry::kReplacementRequired ||
             restriction == TRMediaPlayerPlayListEntry::kReplacementOptionalTemplateSource);
}

// Looks at the source's own restriction whether or not the parent's template is locked, but
// answers false without a parent.
bool TRMediaPlayerPlayListAssetEditingStoryboard::isSourceRestrictedCheck(bool lock) {
    gcore::AutoLock hold(lock ? &editingLock() : nullptr);
    TRMediaPlayerPlayListEntry* source = getSourceEntry();
    return getParent() && source && source->isTemplateRestricted();
}

TRMediaPlayerPlayListEntry* TRMediaPlayerPlayListAssetEditingStoryboard::localVisual() const {
    return GetPlayListEntryVisual(0, 0);
}

TRMediaPlayerPlayListEntry* TRMediaPlayerPlayListAssetEditingStoryboard::localAudible() const {
    return GetPlayListEntryAudible(0, 0);
}

TRMediaPlayerPlayListExtractable* TRMediaPlayerPlayListAssetEditingStoryboard::extractableParent() const {
    return dynamic_cast<TRMediaPlayerPlayListExtractable*>(getParent());
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::getSourcePosition(int32_t* kind, uint32_t* track,
                                                                      uint32_t* index, bool lock) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(lock ? &editingLock() : nullptr);
    TRMediaPlayerPlayListEntry* source = getSourceEntry();
    if (!source) return kRefused;
    // Each output is optional: a caller may ask for the kind alone.
    uint32_t t = 0, i = 0;
    // Without a parent the position stays at track 0, index 0 and the call still succeeds. A
    // failed search returns before an output is written.
    if (TRMediaPlayerPlayList* parent = getParent())
        if (uint32_t rc = parent->findEntry(source, &t, &i, true)) return rc;
    if (kind) *kind = int32_t(GetPlayListType());
    if (track) *track = t;
    if (index) *index = i;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::bindSource(
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual* list, const BindArguments& a) {
    if (!list || !list->IsValid() || !a.source) return kPlayListBadArgument;
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(a.source);
    auto* audible = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(a.sourceAudible);
    if (!source || (a.sourceAudible && !audible)) return kFailed;
    // This sample rate stands when the source comes without a sound.
    uint32_t sampleRate = 48000;
    gcore::AutoLock hold(list->editingLock());
    // From here on the list's former content is gone, so a caller that gets an error must bind
    // again before using the list.
    if (uint32_t rc = list->Clear()) return rc;
    uint32_t rate = 0, scale = 0;
    double horizontal = 0.0, vertical = 0.0;
    if (!source->isValid() || (audible && !audible->isValid())) return kFailed;
    if (source->getFrameRate(&rate, &scale) || source->getScalingFactors(&horizontal, &vertical) || vertical == 0.0)
        return kFailed;
    // The ratio of the two scaling factors, for example 4 / 3 = 1.333; a vertical factor of 0 was
    // refused above because it divides here.
    const double aspect = horizontal / vertical;
    if (audible && audible->getAudioSampleRate(&sampleRate)) return kFailed;
    uint32_t frames = 0;
    if (source->getNumFrames(&frames) || !frames) return kFailed;
    // Picture and sound share the list's one pair of points, so they must have the same frame
    // count, or one normalized point would fall on different moments in each.
    if (audible) {
        uint32_t audibleFrames = 0;
        if (audible->getSourceFrameCount(&audibleFrames) || audibleFrames != frames) return kFailed;
        // Both entries stay locked while their transitions are compared, so neither can change
        // between the two readings.
        source->lock();
        audible->lock();
        const double apart = std::fabs(story_detail::transitionSeconds(source) - story_detail::transitionSeconds(audible));
        const bool both = source->hasTransition() && audible->hasTransition();
        audible->unlock();
        source->unlock();
        // Lengths matter only when both sides have a transition; a transition on one side alone
        // passes.
        if (both && apart > 1e-9) return kFailed;
    }
    if (uint32_t rc = setFormat(list, a.width, a.height, rate, scale, sampleRate, aspect)) return rc;
    TRMediaPlayerPlayListEntryVisual* visualCopy = nullptr;
    TRMediaPlayerPlayListEntryAudible* audibleCopy = nullptr;
    if (uint32_t rc = list->InsertVisualEntry(source, 0, 0, false, &visualCopy)) return rc;
    if (audible)
        if (uint32_t rc = list->InsertAudibleEntry(audible, 0, 0, false, &audibleCopy)) return rc;
    if (uint32_t rc = list->takeSourcePoints(source)) return rc;
    // The copies hold the whole media; the list's points pick the story's part.
    if (uint32_t rc = story_detail::setEntryRange(visualCopy, 0.0, 1.0)) return rc;
    // Ramps and fades that came along with the copies are removed, so the list starts from the
    // plain media.
    if (uint32_t rc = visualCopy->clearRamp()) return rc;
    if (uint32_t rc = visualCopy->setFadeDurations(0.0, 0.0)) return rc;
    if (audibleCopy) {
        if (uint32_t rc = story_detail::setEntryRange(audibleCopy, 0.0, 1.0)) return rc;
        if (uint32_t rc = audibleCopy->clearGainRamps()) return rc;
        if (uint32_t rc = audibleCopy->setFadeDurations(0.0, 0.0)) return rc;
    }
    if (uint32_t rc = list->UpdateTrackLayout(0, 0, true)) return rc;
    // The references are recorded last, after the steps that can fail, so a failed bind does not
    // point the list at the new source.
    list->m_sources.source.set(a.source);
    list->m_sources.previousVisual.set(a.previousVisual);
    list->m_sources.sourceAudible.set(a.sourceAudible);
    list->m_sources.previousAudible.set(a.previousAudible);
    return kPlayListOk;
}
