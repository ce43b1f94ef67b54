/*
 * Keeps an edited play list in step with the parent it may have: a playhead move is made on this
 * list first and then passed to the parent, and the changed, notification and template-lock
 * questions are answered from the parent. The editing lock covers work with the parent, the range
 * lock the listener copies and the last range state. Where both are needed, the editing lock is
 * taken first.
 */
#include "engine/playlist/asset_editing.h"

namespace {
// Read only while an object is constructed, so switching it leaves existing objects as they are.
std::atomic<bool> g_failAssetEditingLocks{false};
}  // namespace

void TRMediaPlayerPlayListAssetEditing::failLocksForTesting(bool fail) { g_failAssetEditingLocks = fail; }

TRMediaPlayerPlayListAssetEditing::TRMediaPlayerPlayListAssetEditing() {
    // A lock without a native handle makes IsValid false for the object's whole life, and the
    // guarded operations then answer kPlayListNotValid.
    m_editingLockMade = !g_failAssetEditingLocks && m_editingLock.native();
    m_rangeLockMade = !g_failAssetEditingLocks && m_rangeLock.native();
    m_locksMade = m_editingLockMade && m_rangeLockMade;
}

TRMediaPlayerPlayListAssetEditing::~TRMediaPlayerPlayListAssetEditing() {
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.clear();
}

TRStatus TRMediaPlayerPlayListAssetEditing::serialize(TRMediaPlayerSerializedObject*) { return kTRNotAllowed; }

TRStatus TRMediaPlayerPlayListAssetEditing::deserialize(TRMediaPlayerSerializedObject*) { return kTRNotAllowed; }

bool TRMediaPlayerPlayListAssetEditing::IsValid() const { return m_locksMade && TRMediaPlayerPlayList::IsValid(); }

uint32_t TRMediaPlayerPlayListAssetEditing::SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) {
    return setPlayheadFrameLinked(frame, notify, true);
}

uint32_t TRMediaPlayerPlayListAssetEditing::SetNormalizedPlayheadLocation(double location, bool notify) {
    return setPlayheadLocationNormalizedLinked(location, notify, true);
}

uint32_t TRMediaPlayerPlayListAssetEditing::setPlayheadFrameLinked(uint32_t frame, bool notify, bool propagate) {
    if (!IsValid()) return kPlayListNotValid;
    // The base class is named because the virtual call would lead back here without end. A failure
    // returns before the parent is touched.
    if (uint32_t rc = TRMediaPlayerPlayList::SetFrameIndexPlayheadLocation(frame, notify)) return rc;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && propagate ? syncParentPlayhead() : uint32_t(kPlayListOk);
}

uint32_t TRMediaPlayerPlayListAssetEditing::setPlayheadLocationNormalizedLinked(double location, bool notify,
                                                                              bool propagate) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(location, notify)) return rc;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && propagate ? syncParentPlayhead() : uint32_t(kPlayListOk);
}

// Holds the location to the range, both ends included, and reports whether it had to. With a range
// of 0.25 to 0.75, 0.9 moves the playhead to 0.75 with state 1, while 0.75 itself gives state 0.
uint32_t TRMediaPlayerPlayListAssetEditing::setPlayheadLocationInRange(double location) {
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
    // A failed move leaves the range state as it was and tells no listener.
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(at, true)) return rc;
    notifyRangeState(state);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditing::addRangeListener(const AssetEditingRangeListener* listener) {
    if (!IsValid()) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    // The list owns a copy, so the caller keeps its own listener.
    std::unique_ptr<AssetEditingRangeListener> copy(listener->copy());
    if (!copy) return kPlayListNotAvailable;
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.push_back(std::move(copy));
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditing::removeRangeListener(const AssetEditingRangeListener* listener) {
    if (!IsValid()) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    gcore::AutoLock hold(m_rangeLock);
    // Matches by compare, since the stored copies never share the caller's address. A listener
    // added twice goes in one call, and finding none still answers kPlayListOk.
    for (auto it = m_rangeListeners.begin(); it != m_rangeListeners.end();)
        it = (*it)->compare(listener) ? m_rangeListeners.erase(it) : it + 1;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditing::removeAllRangeListeners() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(m_rangeLock);
    m_rangeListeners.clear();
    return kPlayListOk;
}

bool TRMediaPlayerPlayListAssetEditing::isParentChanged() {
    // An invalid list counts as changed, a valid one without a parent as unchanged.
    if (!IsValid()) return true;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && getParent()->IsModified();
}

void TRMediaPlayerPlayListAssetEditing::clearParentChanged() {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->ClearModified();
}

void TRMediaPlayerPlayListAssetEditing::setParentChanged(bool changed) {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->SetModified(changed);
}

void TRMediaPlayerPlayListAssetEditing::setParentNotificationsSuspended(bool suspended) {
    if (!IsValid()) return;
    gcore::AutoLock hold(m_editingLock);
    if (getParent()) getParent()->SetModifiedNotificationsSuppressed(suspended);
}

bool TRMediaPlayerPlayListAssetEditing::isParentTemplateLocked() {
    if (!IsValid()) return false;
    gcore::AutoLock hold(m_editingLock);
    return getParent() && getParent()->IsTemplateLocked();
}

void TRMediaPlayerPlayListAssetEditing::notifyRangeState(int32_t state) {
    gcore::AutoLock listeners(m_rangeLock);
    // Listeners hear only changes of state: two moves in a row beyond the range notify once.
    if (state == m_rangeState) return;
    m_rangeState = state;
    // Listeners run with the range lock held, so another thread cannot add or remove one during
    // the loop.
    for (auto& l : m_rangeListeners) {
        l->setArgument(state);
        l->invoke();
    }
}
