#include "engine/story/asset_editing_storyboard.h"

#include <atomic>
#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_extractable.h"
#include "entry_helpers.h"

namespace {

std::atomic<bool> g_failAssetEditingLocks{false};

// The editing lock, left and taken again around a call into the parent.
struct EditingLockReleased {
    explicit EditingLockReleased(gcore::Mutex& m) : mutex(m) { mutex.unlock(); }
    ~EditingLockReleased() { mutex.lock(); }
    gcore::Mutex& mutex;
};

}  // namespace

namespace kz::story {
void failAssetEditingLocksForTesting(bool fail) { g_failAssetEditingLocks = fail; }
}  // namespace kz::story

void TRMediaPlayerPlayListAssetEditingStoryboard::SourceReference::set(TRMediaPlayerPlayListEntry* e) {
    entry = e;
    guid = e ? e->getGuid().toString() : std::string();
}

TRMediaPlayerPlayListAssetEditingStoryboard::TRMediaPlayerPlayListAssetEditingStoryboard(
    TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* source)
    : TRMediaPlayerPlayListAssetEditing(parent, source) {
    m_locksMade = !g_failAssetEditingLocks && m_editingLock.native() && m_rangeLock.native();
}

TRMediaPlayerPlayListAssetEditingStoryboard::~TRMediaPlayerPlayListAssetEditingStoryboard() {
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.clear();
}

bool TRMediaPlayerPlayListAssetEditingStoryboard::IsValid() const {
    return m_locksMade && TRMediaPlayerPlayList::IsValid();
}

TRStatus TRMediaPlayerPlayListAssetEditingStoryboard::serialize(TRMediaPlayerSerializedObject*) { return TRStatus(kRefused); }

TRStatus TRMediaPlayerPlayListAssetEditingStoryboard::deserialize(TRMediaPlayerSerializedObject*) { return TRStatus(kRefused); }

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) {
    return setPlayheadFrameLinked(frame, notify, true);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::SetNormalizedPlayheadLocation(double location, bool notify) {
    return setPlayheadLocationNormalizedLinked(location, notify, true);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::setPlayheadFrameLinked(uint32_t frame, bool notify,
                                                                           bool propagate) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = TRMediaPlayerPlayList::SetFrameIndexPlayheadLocation(frame, notify)) return rc;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && propagate ? syncParentPlayhead() : uint32_t(kPlayListOk);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::setPlayheadLocationNormalizedLinked(double location,
                                                                                        bool notify, bool propagate) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(location, notify)) return rc;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && propagate ? syncParentPlayhead() : uint32_t(kPlayListOk);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::addRangeListener(const AssetEditingRangeListener* listener) {
    if (!IsValid()) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    std::unique_ptr<AssetEditingRangeListener> copy(listener->copy());
    if (!copy) return kFailed;
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.push_back(std::move(copy));
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::removeRangeListener(const AssetEditingRangeListener* listener) {
    if (!IsValid()) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    gcore::AutoLock hold(m_rangeLock);
    for (auto it = m_rangeListeners.begin(); it != m_rangeListeners.end();)
        it = (*it)->compare(listener) ? m_rangeListeners.erase(it) : it + 1;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::removeAllRangeListeners() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.clear();
    return kPlayListOk;
}

bool TRMediaPlayerPlayListAssetEditingStoryboard::isParentChanged() {
    if (!IsValid()) return true;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && getParent()->IsModified();
}

void TRMediaPlayerPlayListAssetEditingStoryboard::clearParentChanged() {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->ClearModified();
}

void TRMediaPlayerPlayListAssetEditingStoryboard::setParentChanged(bool changed) {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->SetModified(changed);
}

void TRMediaPlayerPlayListAssetEditingStoryboard::setParentNotificationsSuspended(bool suspended) {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->SetModifiedNotificationsSuppressed(suspended);
}

bool TRMediaPlayerPlayListAssetEditingStoryboard::isParentTemplateLocked() {
    if (!IsValid()) return false;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && getParent()->IsTemplateLocked();
}

void TRMediaPlayerPlayListAssetEditingStoryboard::markParentChanged() {
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) return;
    // The parent's listeners may call back into the parent, whose lock comes
    // before ours.
    EditingLockReleased released(m_editingLock);
    parent->SetModified(true);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::restrictedSourceCheck() {
    if (!isParentTemplateLocked() || !m_sources.source.entry) return kPlayListOk;
    gcore::AutoLock hold(m_editingLock);
    int32_t restriction = 0;
    if (m_sources.source.entry->getTemplateRestriction(&restriction) != 0) restriction = 0;
    return restriction != 0 ? uint32_t(kTemplateLocked) : uint32_t(kPlayListOk);
}

bool TRMediaPlayerPlayListAssetEditingStoryboard::isEditableCheck(bool lock) {
    gcore::AutoLock hold(lock ? &m_editingLock : nullptr);
    TRMediaPlayerPlayList* parent = getParent();
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!parent || !parent->IsTemplateLocked() || !source) return true;
    int32_t restriction = 0;
    if (source->getTemplateRestriction(&restriction) != 0) return false;
    return !(restriction == TRMediaPlayerPlayListEntry::kReplacementInvalid ||
             restriction == TRMediaPlayerPlayListEntry::kReplacementRequired ||
             restriction == TRMediaPlayerPlayListEntry::kReplacementOptionalTemplateSource);
}

bool TRMediaPlayerPlayListAssetEditingStoryboard::isSourceRestrictedCheck(bool lock) {
    gcore::AutoLock hold(lock ? &m_editingLock : nullptr);
    return getParent() && m_sources.source.entry && m_sources.source.entry->isTemplateRestricted();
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

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::setPlayheadLocationInRange(double location) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(m_editingLock);
    double in = 0.0, out = 1.0;
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    int32_t state = 0;
    double at = location;
    if (location < in) {
        at = in;
        state = 1;
    } else if (location > out) {
        at = out;
        state = 1;
    }
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(at, true)) return rc;
    notifyRangeState(state);
    return kPlayListOk;
}

void TRMediaPlayerPlayListAssetEditingStoryboard::notifyRangeState(int32_t state) {
    gcore::AutoLock listeners(m_rangeLock);
    if (state == m_rangeState) return;
    m_rangeState = state;
    for (auto& l : m_rangeListeners) {
        l->setArgument(state);
        l->invoke();
    }
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::getSourcePosition(int32_t* kind, uint32_t* track,
                                                                      uint32_t* index, bool lock) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(lock ? &m_editingLock : nullptr);
    if (!m_sources.source.entry) return kRefused;
    // Each output is optional: a caller may ask for the kind alone.
    uint32_t t = 0, i = 0;
    if (TRMediaPlayerPlayList* parent = getParent())
        if (uint32_t rc = parent->findEntry(m_sources.source.entry, &t, &i, true)) return rc;
    if (kind) *kind = int32_t(GetPlayListType());
    if (track) *track = t;
    if (index) *index = i;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboard::bindSource(TRMediaPlayerPlayListAssetEditingStoryboard* list,
                                                                const BindArguments& a) {
    if (!list || !list->IsValid() || !a.source) return kPlayListBadArgument;
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(a.source);
    auto* audible = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(a.sourceAudible);
    if (!source || (a.sourceAudible && !audible)) return kFailed;
    uint32_t sampleRate = 48000;
    gcore::AutoLock hold(list->m_editingLock);
    if (uint32_t rc = list->Clear()) return rc;
    uint32_t rate = 0, scale = 0;
    double horizontal = 0.0, vertical = 0.0;
    if (!source->isValid() || (audible && !audible->isValid())) return kFailed;
    if (source->getFrameRate(&rate, &scale) || source->getScalingFactors(&horizontal, &vertical) || vertical == 0.0)
        return kFailed;
    const double aspect = horizontal / vertical;
    if (audible && audible->getAudioSampleRate(&sampleRate)) return kFailed;
    uint32_t frames = 0;
    if (source->getNumFrames(&frames) || !frames) return kFailed;
    if (audible) {
        uint32_t audibleFrames = 0;
        if (audible->getSourceFrameCount(&audibleFrames) || audibleFrames != frames) return kFailed;
        source->lock();
        audible->lock();
        const double apart = std::fabs(story_detail::transitionSeconds(source) - story_detail::transitionSeconds(audible));
        const bool both = source->hasTransition() && audible->hasTransition();
        audible->unlock();
        source->unlock();
        if (both && apart > 1e-9) return kFailed;
    }
    if (uint32_t rc = setFormat(list, a.width, a.height, rate, scale, sampleRate, aspect)) return rc;
    TRMediaPlayerPlayListEntryVisual* visualCopy = nullptr;
    TRMediaPlayerPlayListEntryAudible* audibleCopy = nullptr;
    if (uint32_t rc = list->InsertVisualEntry(source, 0, 0, false, &visualCopy)) return rc;
    if (audible)
        if (uint32_t rc = list->InsertAudibleEntry(audible, 0, 0, false, &audibleCopy)) return rc;
    double in = 0.0, out = 1.0;
    source->getPointIn(&in);
    source->getPointOut(&out);
    list->SetNormalizedPointIn(in);
    list->SetNormalizedPointOut(out);
    // The copies hold the whole media; the list's points pick the story's part.
    visualCopy->setPointIn(0.0);
    visualCopy->setPointOut(1.0);
    visualCopy->clearRamp();
    visualCopy->setFadeDurations(0.0, 0.0);
    if (audibleCopy) {
        audibleCopy->setPointIn(0.0);
        audibleCopy->setPointOut(1.0);
        audibleCopy->clearGainRamps();
        audibleCopy->setFadeDurations(0.0, 0.0);
    }
    if (uint32_t rc = list->UpdateTrackLayout(0, 0, true)) return rc;
    list->m_sources.source.set(a.source);
    list->m_sources.previousVisual.set(a.previousVisual);
    list->m_sources.sourceAudible.set(a.sourceAudible);
    list->m_sources.previousAudible.set(a.previousAudible);
    return kPlayListOk;
}
