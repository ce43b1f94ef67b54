// Transitions of an entry: a clip's picture and its attached sound dissolve
// together and for as long as the neighbours leave room.
#include <cmath>
#include <vector>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

using XKind = PlayListTrackKind;
// The length aimed for; transitionPair shortens it when this entry or the next has too little
// room.
constexpr double kDefaultTransitionSeconds = 1.0;

// Null means either that the entry has no transition or that it belongs to neither family; callers
// treat both alike.
TRMediaPlayerPlayListEntryTransition* ownTransition(TRMediaPlayerPlayListEntry* entry) {
    if (auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(entry)) return v->getTransition();
    if (auto* a = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(entry)) return a->getTransition();
    return nullptr;
}

// The seconds a neighbour's transition takes (0 without one); false when it
// holds one that is not enabled.
bool neighbourSeconds(TRMediaPlayerPlayListEntry* entry, double* seconds) {
    *seconds = 0.0;
    // No neighbour, as before the first entry of a track, takes no time and is not an error.
    if (!entry) return true;
    entry->lock();
    bool ok = true;
    if (TRMediaPlayerPlayListEntryTransition* t = ownTransition(entry)) {
        if (t->isValid())
            t->getDurationSeconds(seconds);
        else
            ok = false;
    }
    entry->unlock();
    return ok;
}

// Measures the part between the in and out points, not the whole source. Sounds have no answer
// here, and a null entry fails the cast and gets the same kPlayListNotAvailable. The length of a
// pair is therefore judged by its pictures.
uint32_t sectionSeconds(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale, double* seconds) {
    auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(entry);
    if (!v) return kPlayListNotAvailable;
    double in = 0, out = 1;
    if (uint32_t s = v->getPointIn(&in)) return s;
    if (uint32_t s = v->getPointOut(&out)) return s;
    return v->getDurationSeconds(rate, scale, in, out, seconds);
}

// Entry locks taken one after the other and released together, last first.
class EntryLocks {
public:
    EntryLocks() = default;
    // A copy would unlock the same entries a second time when it is destroyed.
    EntryLocks(const EntryLocks&) = delete;
    EntryLocks& operator=(const EntryLocks&) = delete;
    ~EntryLocks() { release(); }
    // Null is skipped, so callers can pass neighbours and partners that may not exist.
    void take(TRMediaPlayerPlayListEntry* entry) {
        if (!entry) return;
        entry->lock();
        m_held.push_back(entry);
    }
    void release() {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) (*it)->unlock();
        // Emptying the list makes a second release, such as the destructor's after an explicit
        // one, do nothing.
        m_held.clear();
    }

private:
    std::vector<TRMediaPlayerPlayListEntry*> m_held;
};

// The entry must already hold a valid transition; this changes its length and does not create one.
// The caller holds the entry's lock.
uint32_t setTransitionSeconds(TRMediaPlayerPlayListEntry* entry, double seconds) {
    TRMediaPlayerPlayListEntryTransition* t = ownTransition(entry);
    if (!t || !t->isValid()) return kPlayListNotValid;
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(seconds > 0.0)) return kPlayListBadArgument;
    return t->setDurationSeconds(seconds);
}

}  // namespace

uint32_t TRMediaPlayerPlayList::AddEntryTransitions(TRMediaPlayerPlayListEntry* visual,
                                                    TRMediaPlayerPlayListEntry* audible) {
    return transitionPair(visual, audible, true);
}

uint32_t TRMediaPlayerPlayList::RemoveEntryTransitions(TRMediaPlayerPlayListEntry* visual,
                                                       TRMediaPlayerPlayListEntry* audible) {
    return transitionPair(visual, audible, false);
}

// Does the work for both adding and removing. Under both track locks it checks that the two
// entries are attached to each other and finds their positions, then changes the transitions,
// marks both tracks as pending and, with the track locks released, lays them out again. Neighbours
// are looked up and measured on the visual track; on the audible track it is enough that a next
// entry exists.
uint32_t TRMediaPlayerPlayList::transitionPair(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible,
                                               bool add) {
    if (!m_valid) return kPlayListNotValid;
    if (!visual || !audible) return kPlayListBadArgument;
    // Adding wants neither entry to have a transition yet, while one on either side is enough for
    // removal to go ahead. Removing where there is none counts as done and costs no new layout.
    if (add && (visual->hasTransition() || audible->hasTransition())) return kPlayListNoStartIndex;
    if (!add && !visual->hasTransition() && !audible->hasTransition()) return kPlayListOk;
    auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(visual);
    auto* a = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(audible);
    // A swapped pair would reach the casts and the neighbour look-ups on the
    // wrong track.
    if (!v || !a) return kPlayListBadArgument;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    uint32_t vt = 0, vi = 0, at = 0, ai = 0;
    {
        gcore::AutoLock vl(m_visual.lock);
        gcore::AutoLock al(m_audible.lock);
        TRMediaPlayerPlayListEntry* partner = nullptr;
        // Both entries may be on the list and still belong to different clips, so the partner is
        // compared before anything is changed.
        if (uint32_t s = GetAttachedEntry(visual, &partner)) return s;
        if (partner != audible) return kPlayListNotAvailable;
        if (uint32_t s = findEntry(visual, &vt, &vi, false)) return s;
        if (uint32_t s = findEntry(audible, &at, &ai, false)) return s;
        // Removal needs no room, so neighbours are not examined and the last entry of a track can
        // lose its transition too.
        if (!add) {
            if (!v->isValid()) return kPlayListNotValid;
            v->lock();
            v->setTransition(nullptr);
            v->unlock();
            if (!a->isValid()) return kPlayListNotValid;
            a->lock();
            a->setTransition(nullptr);
            a->unlock();
        } else {
            TRMediaPlayerPlayListEntry* previous = vi ? m_visual.entryAt(vt, vi - 1) : nullptr;
            TRMediaPlayerPlayListEntry* next = m_visual.entryAt(vt, vi + 1);
            // A dissolve leads into the entry that follows, so picture and sound both need one on
            // their own track.
            if (!next || !m_audible.entryAt(at, ai + 1)) return kPlayListNotAvailable;
            double h = 0, e = 0, f = 0, m = 0;
            if (uint32_t s = sectionSeconds(visual, rate, scale, &h)) return s;
            if (!neighbourSeconds(previous, &e) || !neighbourSeconds(next, &f)) return kPlayListNotValid;
            if (uint32_t s = sectionSeconds(next, rate, scale, &m)) return s;
            // The rate is the numerator of the frame duration, so this is seconds per frame: 1001
            // / 30000 is about 0.0334.
            const double frame = double(rate) / scale;
            double l = kDefaultTransitionSeconds;
            // The previous entry's transition already uses part of this section. With a section of
            // 1.5 s, 0.8 s taken before it and frames of 0.04 s, 1.5 <= 0.8 + 1.0 holds and l
            // becomes 1.5 - 0.8 - 0.04 = 0.66 s. The frame taken off keeps the two transitions
            // from meeting without a gap.
            if (h <= e + l) l = h - e - frame;
            // Tested against the length as already shortened, so this step can only lower it
            // further and the tighter of the two entries decides.
            if (m <= f + l) l = m - f - frame;
            // With 0.83 s of section and 0.8 s taken, 0.03 - 0.04 is negative: less than a frame
            // is left and nothing has been changed yet.
            if (l <= 0) return kPlayListNotAvailable;
            if (!v->isValid()) return kPlayListNotValid;
            TRMediaPlayerPlayListEntryTransitionVisualDissolve picture;
            v->lock();
            const uint32_t s = v->setTransition(&picture);
            v->unlock();
            if (s) return s;
            if (!a->isValid()) return kPlayListNotValid;
            TRMediaPlayerPlayListEntryTransitionAudibleDissolve sound;
            a->lock();
            a->setTransition(nullptr);
            a->setTransition(&sound);
            a->unlock();
            // Both lengths are set under both entries' locks, so that no reader
            // sees the picture's dissolve with the sound's still at 0.
            EntryLocks both;
            both.take(v);
            both.take(a);
            if (uint32_t st = setTransitionSeconds(v, l)) return st;
            if (uint32_t st = setTransitionSeconds(a, l)) return st;
        }
        // The layouts no longer match the transitions: marked, the tracks
        // answer 22 rather than stale overlaps to a reader that comes before
        // the layout below, or after it failed, and the next edit waits.
        m_visual.pending.insert(vt);
        m_audible.pending.insert(at);
    }
    // The layouts run after both track locks are left; 1 names the visual side and 2 the audible
    // side.
    UpdateTrackLayout(1, vt, true);
    UpdateTrackLayout(2, at, true);
    return kPlayListOk;
}

// Turns a position on either side into the visual and audible pair that the entry-based calls
// expect. The outputs are written only on success, and in visual, audible order whichever side the
// position was on.
uint32_t TRMediaPlayerPlayList::pairAt(XKind kind, uint32_t track, uint32_t index,
                                       TRMediaPlayerPlayListEntry** visual, TRMediaPlayerPlayListEntry** audible) {
    TRMediaPlayerPlayListEntry* entry = nullptr;
    TRMediaPlayerPlayListEntry* partner = nullptr;
    {
        gcore::AutoLock hold(side(kind).lock);
        entry = placedEntry(kind, track, index);
        if (!entry) return kPlayListBadArgument;
        if (uint32_t s = GetAttachedEntry(entry, &partner)) return s;
    }
    // The partner must belong to the side opposite to the one asked for, or the pair would be
    // handed on with its roles mixed.
    const XKind otherSide = kind == XKind::Visual ? XKind::Audible : XKind::Visual;
    if (!isKindEntry(otherSide, partner)) return kPlayListNotAvailable;
    *visual = kind == XKind::Visual ? entry : partner;
    *audible = kind == XKind::Visual ? partner : entry;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::AddEntryTransitionsAtVisual(uint32_t track, uint32_t index) {
    if (!m_valid) return kPlayListNotValid;
    TRMediaPlayerPlayListEntry *v = nullptr, *a = nullptr;
    if (uint32_t s = pairAt(XKind::Visual, track, index, &v, &a)) return s;
    return AddEntryTransitions(v, a);
}

// Here the position counts on the audible track; the pair still goes on with the picture first.
uint32_t TRMediaPlayerPlayList::AddEntryTransitionsAtAudible(uint32_t track, uint32_t index) {
    if (!m_valid) return kPlayListNotValid;
    TRMediaPlayerPlayListEntry *v = nullptr, *a = nullptr;
    if (uint32_t s = pairAt(XKind::Audible, track, index, &v, &a)) return s;
    return AddEntryTransitions(v, a);
}

// The position is one on the visual track; the attached sound is found from there.
uint32_t TRMediaPlayerPlayList::RemoveEntryTransitionsAt(uint32_t track, uint32_t index) {
    if (!m_valid) return kPlayListNotValid;
    TRMediaPlayerPlayListEntry *v = nullptr, *a = nullptr;
    if (uint32_t s = pairAt(XKind::Visual, track, index, &v, &a)) return s;
    return RemoveEntryTransitions(v, a);
}

bool TRMediaPlayerPlayList::CanAddEntryTransitions(TRMediaPlayerPlayListEntry* visual,
                                                   TRMediaPlayerPlayListEntry* audible) {
    // False on a list that is not valid or without both entries (issue
    // w2-10a): true would report room for transitions on an entry that does
    // not exist, and the position form answers false there.
    if (!m_valid || !visual || !audible) return false;
    // A pair that already has a transition, and further down one that is not attached to each
    // other, answers true without being measured. True alone therefore does not promise that
    // AddEntryTransitions will accept the pair.
    if (visual->hasTransition() || audible->hasTransition()) return true;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    gcore::AutoLock vl(m_visual.lock);
    gcore::AutoLock al(m_audible.lock);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // From here on, a failed look-up or measurement counts as no room, since a bool cannot carry
    // the code.
    if (GetAttachedEntry(visual, &partner)) return false;
    if (partner != audible) return true;
    uint32_t vt = 0, vi = 0, at = 0, ai = 0;
    if (findEntry(visual, &vt, &vi, false) || findEntry(audible, &at, &ai, false)) return false;
    TRMediaPlayerPlayListEntry* previous = vi ? m_visual.entryAt(vt, vi - 1) : nullptr;
    TRMediaPlayerPlayListEntry* next = m_visual.entryAt(vt, vi + 1);
    if (!next || !m_audible.entryAt(at, ai + 1)) return false;
    // The same four lengths as in transitionPair: this section, the previous transition, the next
    // transition and the next section. A change to the room calculation there has to be made here
    // as well.
    double h = 0, e = 0, f = 0, m = 0;
    if (sectionSeconds(visual, rate, scale, &h) || sectionSeconds(next, rate, scale, &m)) return false;
    if (!neighbourSeconds(previous, &e) || !neighbourSeconds(next, &f)) return false;
    double d = kDefaultTransitionSeconds;
    if (h <= e + d) d = h - e;
    if (m <= f + d) d = m - f;
    // The frame that transitionPair subtracts is compared here instead. A section of 0.83 s with
    // 0.8 s taken leaves 0.03 s, which is not more than a 0.04 s frame, so the answer is false
    // where adding would be refused too.
    return double(rate) / scale < d;
}

bool TRMediaPlayerPlayList::CanAddEntryTransitionsAt(uint32_t track, uint32_t index) {
    if (!m_valid) return false;
    TRMediaPlayerPlayListEntry *v = nullptr, *a = nullptr;
    {
        gcore::AutoLock vl(m_visual.lock);
        gcore::AutoLock al(m_audible.lock);
        // The scope ends both track locks before the entry form below, which takes them for
        // itself.
        if (pairAt(XKind::Visual, track, index, &v, &a)) return false;
    }
    return CanAddEntryTransitions(v, a);
}

// Resizes the dissolves a pair already has; index is the picture's position on the visual track.
// The wish in frames is turned into seconds, cut down to what this entry and the next leave free,
// and set on picture and sound alike. Both must have a transition, and the next entry must have an
// attached sound.
uint32_t TRMediaPlayerPlayList::SetEntryTransitionsDurationAt(uint32_t track, uint32_t index, uint32_t frames,
                                                              bool clampToMinimum) {
    if (!m_valid) return kPlayListNotValid;
    if (frames == 0) return kPlayListBadArgument;
    // Two frames is the shortest length accepted. A wish for one is raised to it or refused, as
    // the caller chooses; zero is refused either way.
    if (frames == 1) {
        if (!clampToMinimum) return kPlayListBadArgument;
        frames = 2;
    }
    uint32_t rate = 0, scale = 0;
    if (uint32_t s = GetFrameRateAndScale(&rate, &scale)) return s;
    // A list without a format has no frame length to size by (0 or inf).
    if (!rate || !scale) return kPlayListNotAvailable;
    const double frame = double(rate) / scale;
    // For example, 15 frames at 1001 / 30000 are 0.5005 s.
    double o = frames * frame;
    uint32_t soundTrack = 0, nextSoundTrack = 0;
    // Declared before the tracks locks: the entries are unlocked after those are left.
    EntryLocks entries;
    {
        gcore::AutoLock vl(m_visual.lock);
        gcore::AutoLock al(m_audible.lock);
        TRMediaPlayerPlayListEntry* e = m_visual.entryAt(track, index);
        TRMediaPlayerPlayListEntry* p = index ? m_visual.entryAt(track, index - 1) : nullptr;
        TRMediaPlayerPlayListEntry* q = m_visual.entryAt(track, index + 1);
        TRMediaPlayerPlayListEntry *pp = nullptr, *ep = nullptr, *qp = nullptr;
        // A previous entry without a sound of its own (a placeholder) has no partner to lock.
        if (p)
            if (uint32_t s = GetAttachedEntry(p, &pp); s != kPlayListOk && s != kPlayListNotAvailable) return s;
        // Unlike the previous entry, this one and the next must have a partner, because the tracks
        // of both sounds are laid out below.
        if (uint32_t s = GetAttachedEntry(e, &ep)) return s;
        if (uint32_t s = GetAttachedEntry(q, &qp)) return s;
        uint32_t ai = 0;
        // The sound of the entry is laid out again with the picture, also where
        // it lies on another track than the next entry's sound.
        if (uint32_t s = findEntry(ep, &soundTrack, &ai, false)) return s;
        if (uint32_t s = findEntry(qp, &nextSoundTrack, &ai, false)) return s;
        // neighbourSeconds locks p and q once more while they are held here, which works only
        // because a thread may take an entry's lock again.
        for (TRMediaPlayerPlayListEntry* x : {e, ep, p, pp, q, qp}) entries.take(x);
        // Sizing needs both transitions to exist already.
        if (!e->hasTransition() || !ep->hasTransition()) return kPlayListNotAvailable;
        double de = 0, dq = 0, before = 0, after = 0;
        if (uint32_t s = sectionSeconds(e, rate, scale, &de)) return s;
        if (!neighbourSeconds(p, &before) || !neighbourSeconds(q, &after)) return kPlayListNotValid;
        if (uint32_t s = sectionSeconds(q, rate, scale, &dq)) return s;
        // No frame is kept free here, unlike in transitionPair. A wish of 0.5005 s in a section of
        // 1.2 s with 0.8 s taken before it becomes 0.4 s.
        if (de <= o + before) o = de - before;
        if (dq <= o + after) o = dq - after;
        // After the cut more than one frame must remain, or the existing lengths stay as they
        // were.
        if (o <= frame) return kPlayListNotAvailable;
        if (uint32_t s = setTransitionSeconds(e, o)) return s;
        if (uint32_t s = setTransitionSeconds(ep, o)) return s;
        // Marked for the same reason as in transitionPair.
        m_visual.pending.insert(track);
        m_audible.pending.insert(soundTrack);
        m_audible.pending.insert(nextSoundTrack);
    }
    // Released by hand, because the destructor would otherwise keep the entries locked until the
    // layouts below had finished.
    entries.release();
    UpdateTrackLayout(1, track, true);
    UpdateTrackLayout(2, soundTrack, true);
    // When both sounds share a track, one layout covers them.
    if (nextSoundTrack != soundTrack) UpdateTrackLayout(2, nextSoundTrack, true);
    return kPlayListOk;
}

// Sets the transition of the picture alone; the attached sound is not touched and no layout
// follows. While a layout is pending on any visual track the call is refused, and every refusal by
// the entry itself is reported as kPlayListNotAvailable.
uint32_t TRMediaPlayerPlayList::SetVisualEntryTransitionAt(uint32_t track, uint32_t index,
                                                           const TRMediaPlayerPlayListEntryTransitionVisual* transition) {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock hold(m_visual.lock);
    if (!m_visual.pending.empty()) return kPlayListLayoutPending;
    auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(m_visual.entryAt(track, index));
    if (!v || !v->isValid()) return kPlayListNotAvailable;
    v->lock();
    const uint32_t s = v->setTransition(transition);
    v->unlock();
    return s ? kPlayListNotAvailable : kPlayListOk;
}

// The counterpart for sounds: it looks at pending layouts of the audible side only, so a pending
// visual track does not block it.
uint32_t TRMediaPlayerPlayList::SetAudibleEntryTransitionAt(
    uint32_t track, uint32_t index, const TRMediaPlayerPlayListEntryTransitionAudible* transition) {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock hold(m_audible.lock);
    if (!m_audible.pending.empty()) return kPlayListLayoutPending;
    auto* a = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(m_audible.entryAt(track, index));
    if (!a || !a->isValid()) return kPlayListNotAvailable;
    a->lock();
    const uint32_t s = a->setTransition(transition);
    a->unlock();
    return s ? kPlayListNotAvailable : kPlayListOk;
}

// Has the transition between this entry and the next work out its split again from the lengths of
// the two. The length of the transition is not set here.
uint32_t TRMediaPlayerPlayList::UpdateVisualTransitionAt(uint32_t track, uint32_t index) {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock hold(m_visual.lock);
    if (!m_visual.pending.empty()) return kPlayListLayoutPending;
    auto* e = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(m_visual.entryAt(track, index));
    auto* q = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(m_visual.entryAt(track, index + 1));
    // The last entry of a track has no next one, so the second cast gives null and the call ends
    // here.
    if (!e || !q || !e->isValid() || !q->isValid()) return kPlayListNotAvailable;
    uint32_t spanE = 0, spanQ = 0;
    if (e->getSourceFrameCountInRange(&spanE) || q->getSourceFrameCountInRange(&spanQ)) return kPlayListNotAvailable;
    e->lock();
    TRMediaPlayerPlayListEntryTransition* t = e->getTransition();
    // An entry without a transition has nothing to split and gets the same answer as a refused
    // split.
    const uint32_t s = t ? uint32_t(t->setSplitFromEntryLengths(spanE, spanQ)) : uint32_t(kPlayListNotAvailable);
    e->unlock();
    return s ? kPlayListNotAvailable : kPlayListOk;
}

// As for pictures, but the lengths come from each sound's speed ramp at the play list's rate
// instead of from counts of source frames.
uint32_t TRMediaPlayerPlayList::UpdateAudibleTransitionAt(uint32_t track, uint32_t index) {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock hold(m_audible.lock);
    if (!m_audible.pending.empty()) return kPlayListLayoutPending;
    auto* e = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(m_audible.entryAt(track, index));
    auto* q = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(m_audible.entryAt(track, index + 1));
    if (!e || !q || !e->isValid() || !q->isValid()) return kPlayListNotAvailable;
    uint32_t rate, scale, lengthE = 0, lengthQ = 0;
    currentRateAndScale(&rate, &scale);
    if (e->mapThroughSpeedRampScaled(rate, scale, &lengthE) || q->mapThroughSpeedRampScaled(rate, scale, &lengthQ))
        return kPlayListNotAvailable;
    e->lock();
    TRMediaPlayerPlayListEntryTransition* t = e->getTransition();
    const uint32_t s = t ? uint32_t(t->setSplitFromEntryLengths(lengthE, lengthQ)) : uint32_t(kPlayListNotAvailable);
    e->unlock();
    return s ? kPlayListNotAvailable : kPlayListOk;
}

// The last entry of a track has nothing after it to dissolve into, so its transition is cleared on
// each visual and audible track. Both track locks are held throughout. Entries that are not valid
// are passed over without an error, and no layout is started here.
uint32_t TRMediaPlayerPlayList::RemoveTransitionsOfLastEntries() {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock vl(m_visual.lock);
    gcore::AutoLock al(m_audible.lock);
    for (auto& t : m_visual.tracks) {
        // back() on an empty track would be undefined.
        if (t.second.empty()) continue;
        // The cast is unchecked and relies on visual tracks holding visual entries only; the
        // audible loop relies on the same for sounds.
        auto* v = static_cast<TRMediaPlayerPlayListEntryVisual*>(t.second.back().get());
        if (!v->isValid()) continue;
        v->lock();
        v->setTransition(nullptr);
        v->unlock();
    }
    for (auto& t : m_audible.tracks) {
        if (t.second.empty()) continue;
        auto* a = static_cast<TRMediaPlayerPlayListEntryAudible*>(t.second.back().get());
        if (!a->isValid()) continue;
        a->lock();
        a->setTransition(nullptr);
        a->unlock();
    }
    return kPlayListOk;
}
