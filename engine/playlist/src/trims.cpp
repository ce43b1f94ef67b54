// Trims that keep every other real entry in its frames: freed time becomes a
// placeholder, and growth takes its time from the placeholder next door.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "edit_support.h"
#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

using TKind = PlayListTrackKind;
// Selects which set of grow and shrink functions trimAt calls. Only kTrimAudible works on the
// audible tracks; the other two both edit visual tracks.
enum TrimFamily { kTrimVisual = 0, kTrimAudible = 1, kResizeVariable = 2 };

// Frames of a normalised span of a source N frames long; the small bias
// keeps 10/300 x 300 at 10.
uint32_t framesOfSpan(uint32_t n, double span) {
    const double f = std::trunc(double(n) * span + 1e-6);
    // A zero or negative span gives 0 frames, which placeholder() takes as nothing to insert.
    return f > 0 ? uint32_t(f) : 0;
}

// Tells filler the system owns from a real entry of the same type: a solid colour or silence
// without the flag blocks growth like any other neighbour. A null entry gives false, since
// dynamic_cast of null is null, so callers can pass previous() or next() unchecked.
bool isKindPlaceholder(TKind kind, const TRMediaPlayerPlayListEntry* entry) {
    if (kind == TKind::Visual) {
        auto* c = dynamic_cast<const TRMediaPlayerPlayListEntryVisualSolidColor*>(entry);
        return c && c->isSystemOwnedPlaceholder();
    }
    auto* s = dynamic_cast<const TRMediaPlayerPlayListEntryAudibleSilence*>(entry);
    return s && s->isSystemOwnedPlaceHolder();
}

// The state of one trim under the tracks lock.
struct TrimWork {
    TKind kind = TKind::Visual;
    TRMediaPlayerPlayList* list = nullptr;
    PlayListTrackEntries* entries = nullptr;
    // Not owned. The list holds pointers, so this one stays good while neighbours are inserted or
    // erased around it.
    TRMediaPlayerPlayListEntry* entry = nullptr;
    uint32_t rate = 0, scale = 0;
    // Set when less was done than asked; trimAt then answers kPlayListEditPartlyDone instead of
    // kPlayListOk.
    bool clamped = false;
    // Set as soon as an edit is attempted, so that trimAt also marks the track pending when a
    // later step fails.
    bool changed = false;

    // Read from the entry each time and not cached, because inserting or erasing a placeholder
    // before it shifts its position.
    uint32_t index() const { return entry->getEntryIndex(); }
    bool isLast() const { return index() + 1 >= entries->size(); }
    TRMediaPlayerPlayListEntry* at(uint32_t i) const { return i < entries->size() ? (*entries)[i].get() : nullptr; }
    TRMediaPlayerPlayListEntry* previous() const { return index() ? at(index() - 1) : nullptr; }
    TRMediaPlayerPlayListEntry* next() const { return at(index() + 1); }
    // Frames the entry shows between its points. whole() gives the frames of the full source,
    // which is the unit the normalised points are fractions of.
    uint32_t play(TRMediaPlayerPlayListEntry* e, uint32_t* f) const {
        return playlist_detail::playLength(kind, e, rate, scale, f);
    }
    uint32_t whole(TRMediaPlayerPlayListEntry* e, uint32_t* f) const {
        return playlist_detail::wholeLength(kind, e, rate, scale, f);
    }
    // Takes ownership of the entry and renumbers at once, because index(), previous() and next()
    // rely on each stored index matching the position in the list.
    void insertAt(uint32_t i, std::unique_ptr<TRMediaPlayerPlayListEntry> e) {
        entries->insert(entries->begin() + i, std::move(e));
        playlist_detail::renumber(*entries);
        changed = true;
    }
    void erase(TRMediaPlayerPlayListEntry* gone) {
        const uint32_t i = gone->getEntryIndex();
        // The entry is moved out of the list before its slot goes, so the object is still alive
        // for DetachEntry and is destroyed when this method returns.
        std::unique_ptr<TRMediaPlayerPlayListEntry> taken = std::move((*entries)[i]);
        entries->erase(entries->begin() + i);
        playlist_detail::renumber(*entries);
        // A placeholder can be attached: its partner must not keep a pointer
        // to a destroyed entry (the attachments lock comes after the tracks').
        list->DetachEntry(taken.get());
        changed = true;
    }
    // The play list's own kind of filler.
    std::function<std::unique_ptr<TRMediaPlayerPlayListEntry>(TKind, uint32_t)> make;
    uint32_t placeholder(uint32_t frames, uint32_t at);
    // The entry's whole-source length and its points.
    uint32_t section(uint32_t* n, double* in, double* out) const {
        // Like the other helpers here, returns 0 on success and otherwise the first failing
        // status, which callers pass straight up.
        if (uint32_t s = whole(entry, n)) return s;
        if (uint32_t s = entry->getPointIn(in)) return s;
        return entry->getPointOut(out);
    }
    uint32_t setIn(TRMediaPlayerPlayListEntry* e, double v) {
        changed = true;
        return e->setPointIn(v);
    }
    uint32_t setOut(TRMediaPlayerPlayListEntry* e, double v) {
        changed = true;
        return e->setPointOut(v);
    }
};

// Fills freed time with one new placeholder at the given position. Zero frames is a success that
// inserts nothing. The callers have already shortened the entry by now, so a failure here leaves
// an edited track, which the changed flag reports.
uint32_t TrimWork::placeholder(uint32_t frames, uint32_t at) {
    if (frames == 0) return 0;
    auto made = make(kind, frames);
    if (!made) return kPlayListOutOfMemory;
    insertAt(at, std::move(made));
    return 0;
}

// ---- visual trim: points move by frames of the whole source

uint32_t visualStartGrow(TrimWork& w, uint32_t g) {
    if (w.index() == 0) return kPlayListNoStartIndex;
    TRMediaPlayerPlayListEntry* ph = w.previous();
    // Growth is refused before anything is touched when a real entry is next door, since taking
    // its time would move or shorten it.
    if (!isKindPlaceholder(TKind::Visual, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0, m = 0, l = 0;
    double in = 0, out = 1, pIn = 0, pOut = 1;
    if (uint32_t s = w.section(&n, &in, &out)) return s;
    double o = n ? double(g) / n : 0.0;
    // The in point cannot go below 0. The frame count is worked out again from the smaller step,
    // so that the placeholder gives up no more than the entry takes.
    if (o > in) {
        o = in;
        g = framesOfSpan(n, in);
        w.clamped = true;
    }
    if (uint32_t s = w.whole(ph, &m)) return s;
    if (uint32_t s = w.play(ph, &l)) return s;
    ph->getPointIn(&pIn);
    ph->getPointOut(&pOut);
    // The placeholder loses frames at its end, the side that touches the entry. With 30 whole
    // frames, points 0 and 1 and a growth of 10, its out point becomes 1 - 10/30, leaving 20
    // frames.
    const double newOut = pOut - (m ? double(g) / m : 0.0);
    // A placeholder with nothing left is dropped, and so is one that refuses its new out point.
    // The tolerance catches a result that rounding left just beside zero.
    bool drop = std::fabs(newOut) < 1e-9 || newOut < pIn;
    if (!drop && w.setOut(ph, newOut) != 0) drop = true;
    if (drop) {
        // A dropped placeholder can give only the frames it showed. For a source of 300 frames, a
        // growth of 40 and a placeholder of 30, the step falls from 40/300 to 30/300 and the trim
        // counts as clamped.
        const double all = n ? double(l) / n : 0.0;
        if (o > all) {
            o = all;
            w.clamped = true;
        }
    }
    if (uint32_t s = w.setIn(w.entry, in - o)) return s;
    // Erased only after the entry has taken its new point, so a failure there does not remove the
    // filler as well.
    if (drop) w.erase(ph);
    return 0;
}

uint32_t visualStartShrink(TrimWork& w, uint32_t s0) {
    uint32_t n = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.section(&n, &in, &out)) return s;
    const double f = n ? 1.0 / n : 0.0;
    double o = n ? double(s0) / n : 0.0;
    // One source frame must remain between the points. With 300 source frames, points 0.1 and 0.2
    // and a shrink of 40, the step is cut to 0.2 - 0.1 - 1/300, so 29 frames are freed and one is
    // kept.
    if (in + o > out - f) {
        o = out - in - f;
        w.clamped = true;
    }
    if (uint32_t s = w.setIn(w.entry, in + o)) return s;
    // Inserting at the entry's own index puts the filler in front of it, so the entry's remaining
    // frames and all that follows keep their place.
    return w.placeholder(framesOfSpan(n, o), w.index());
}

uint32_t visualEndShrink(TrimWork& w, uint32_t s0) {
    uint32_t n = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.section(&n, &in, &out)) return s;
    const double f = n ? 1.0 / n : 0.0;
    double o = n ? double(s0) / n : 0.0;
    // Same one-frame minimum as at the start, here limiting how far the out point may come down.
    if (in + f > out - o) {
        o = out - (in + f);
        w.clamped = true;
    }
    if (uint32_t s = w.setOut(w.entry, out - o)) return s;
    // Nothing follows the last entry, so there is nothing to hold in place and the track simply
    // gets shorter.
    if (w.isLast()) return 0;
    return w.placeholder(framesOfSpan(n, o), w.index() + 1);
}

uint32_t visualEndGrow(TrimWork& w, uint32_t g) {
    // A null placeholder means the entry is last; its growth is then limited only by the end of
    // its source.
    TRMediaPlayerPlayListEntry* ph = w.isLast() ? nullptr : w.next();
    if (ph && !isKindPlaceholder(TKind::Visual, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.section(&n, &in, &out)) return s;
    double o = n ? double(g) / n : 0.0;
    // The out point cannot pass 1, the end of the source, and the placeholder is charged only for
    // the reduced step.
    if (out + o > 1.0) {
        o = 1.0 - out;
        g = framesOfSpan(n, o);
        w.clamped = true;
    }
    bool drop = false;
    if (ph) {
        uint32_t m = 0, l = 0;
        double pIn = 0, pOut = 1;
        if (uint32_t s = w.whole(ph, &m)) return s;
        if (uint32_t s = w.play(ph, &l)) return s;
        ph->getPointIn(&pIn);
        ph->getPointOut(&pOut);
        // Here the placeholder loses frames at its start. With 50 whole frames and points 0 and 1,
        // a growth of 20 moves its in point to 0.4 and leaves 30; a growth of 60 would give 1.2,
        // so it is dropped and the entry gains at most 50.
        const double newIn = pIn + (m ? double(g) / m : 0.0);
        drop = std::fabs(newIn - 1.0) < 1e-9 || newIn > pOut;
        if (!drop && w.setIn(ph, newIn) != 0) drop = true;
        if (drop) {
            const double all = n ? double(l) / n : 0.0;
            if (o > all) {
                o = all;
                w.clamped = true;
            }
        }
    }
    if (uint32_t s = w.setOut(w.entry, out + o)) return s;
    if (drop) w.erase(ph);
    return 0;
}

// ---- audible trim: the placeholders take the difference of the lengths

uint32_t setSilenceLength(TrimWork& w, TRMediaPlayerPlayListEntry* ph, uint32_t frames) {
    // The cast needs an entry that isKindPlaceholder accepted for the audible kind; both callers
    // check that first.
    auto* v = static_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(ph);
    w.changed = true;
    // Opening the points to the full source makes the frames shown equal to the duration set
    // below, whatever part of the silence was showing before.
    if (uint32_t s = v->setPointIn(0.0)) return s;
    if (uint32_t s = v->setPointOut(1.0)) return s;
    return v->setDurationFrames(frames);
}

// Moves the in point first, then measures how many frames the entry really gained and takes just
// that many from the silence. Measuring avoids a gap or overlap from rounding between normalised
// points and frames.
uint32_t audibleStartGrow(TrimWork& w, uint32_t g) {
    if (w.index() == 0) return kPlayListNoStartIndex;
    TRMediaPlayerPlayListEntry* ph = w.previous();
    if (!isKindPlaceholder(TKind::Audible, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0, l0 = 0, l1 = 0, p = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.whole(w.entry, &n)) return s;
    if (uint32_t s = w.play(w.entry, &l0)) return s;
    if (uint32_t s = w.play(ph, &p)) return s;
    w.entry->getPointIn(&in);
    w.entry->getPointOut(&out);
    double o = n ? double(g) / n : 0.0;
    if (o > in) {
        o = in;
        w.clamped = true;
    }
    if (uint32_t s = w.setIn(w.entry, std::max(0.0, in - o))) return s;
    if (uint32_t s = w.play(w.entry, &l1)) return s;
    // The entry gained at least the whole silence, so its in point is set back from the out point
    // by old length plus silence. With 1000 source frames, points 0.2 and 0.5, a silence of 50 and
    // a growth of 80, the length measures 380 against 350, and the in point ends at 0.15.
    if (uint64_t(l1) >= uint64_t(l0) + p) {
        if (uint32_t s = w.setIn(w.entry, std::max(0.0, out - (n ? double(l0 + p) / n : 0.0)))) return s;
        w.erase(ph);
        return 0;
    }
    // At least one frame is left for the silence, as the branch above took the case where the
    // growth uses it up. In the example, a growth of 30 leaves 20.
    return setSilenceLength(w, ph, p - (l1 - l0));
}

// Serves both ends: only the point that moves and the side the silence goes on differ. The silence
// gets the measured loss l0 - l1, not the requested count, so the total length stays the same.
uint32_t audibleShrink(TrimWork& w, uint32_t s0, bool atStart) {
    uint32_t n = 0, l0 = 0, l1 = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.whole(w.entry, &n)) return s;
    if (uint32_t s = w.play(w.entry, &l0)) return s;
    w.entry->getPointIn(&in);
    w.entry->getPointOut(&out);
    // Audible entries keep two source frames between the points, where a visual trim keeps one.
    // With 1000 source frames, points 0 and 0.01 and a shrink of 9, the step is cut to 0.008.
    const double two = n ? 2.0 / n : 0.0;
    double o = n ? double(s0) / n : 0.0;
    if (out - o < in + two) {
        o = out - in - two;
        w.clamped = true;
    }
    uint32_t s = atStart ? w.setIn(w.entry, in + o) : w.setOut(w.entry, out - o);
    if (s) return s;
    if ((s = w.play(w.entry, &l1))) return s;
    // The measured length did not drop, so there is no time to fill; going on would make the
    // unsigned subtraction wrap.
    if (l1 >= l0) return 0;
    if (atStart) return w.placeholder(l0 - l1, w.index());
    return w.isLast() ? 0 : w.placeholder(l0 - l1, w.index() + 1);
}

// The mirror of audibleStartGrow, with one more case: a last entry has no silence to pay from and
// grows up to the end of its source.
uint32_t audibleEndGrow(TrimWork& w, uint32_t g) {
    TRMediaPlayerPlayListEntry* ph = w.isLast() ? nullptr : w.next();
    if (ph && !isKindPlaceholder(TKind::Audible, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0, l0 = 0, l1 = 0, p = 0;
    double in = 0, out = 1;
    if (uint32_t s = w.whole(w.entry, &n)) return s;
    if (uint32_t s = w.play(w.entry, &l0)) return s;
    if (ph) {
        if (uint32_t s = w.play(ph, &p)) return s;
    }
    w.entry->getPointIn(&in);
    w.entry->getPointOut(&out);
    double o = n ? double(g) / n : 0.0;
    if (out + o > 1.0) {
        o = 1.0 - out;
        w.clamped = true;
    }
    if (uint32_t s = w.setOut(w.entry, std::min(1.0, out + o))) return s;
    if (!ph) return 0;
    if (uint32_t s = w.play(w.entry, &l1)) return s;
    // The silence pays the measured growth. Should the new length measure no longer than the old
    // one, nothing is taken, which keeps the unsigned difference from wrapping.
    if (uint64_t(l1) < uint64_t(l0) + p) return setSilenceLength(w, ph, p - (l1 > l0 ? l1 - l0 : 0));
    // The silence is used up, so the out point is placed exactly old length plus silence after the
    // in point, and min() holds it at the source's end.
    if (uint32_t s = w.setOut(w.entry, std::min(1.0, in + (n ? double(l0 + p) / n : 0.0)))) return s;
    w.erase(ph);
    return 0;
}

// ---- variable-length resize: the frame count changes, the points span it

uint32_t setLength(TrimWork& w, TRMediaPlayerPlayListEntry* e, uint32_t frames) {
    // Works on the resized entry and on a visual placeholder alike. trimAt checks the entry with
    // isVariableVisual, and isKindPlaceholder has accepted the placeholder, before either is cast
    // here.
    auto* v = static_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(e);
    w.changed = true;
    if (uint32_t s = v->setNumFrames(frames)) return s;
    if (uint32_t s = v->setPointIn(0.0)) return s;
    return v->setPointOut(1.0);
}

uint32_t resizeStartGrow(TrimWork& w, uint32_t g) {
    if (w.index() == 0) return kPlayListNoStartIndex;
    TRMediaPlayerPlayListEntry* ph = w.previous();
    if (!isKindPlaceholder(TKind::Visual, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0, m = 0, l = 0;
    double pIn = 0, pOut = 1;
    // The shown length is the starting count, not the whole one, because setLength opens the
    // points to 0 and 1 and the new count then is what shows.
    if (uint32_t s = w.play(w.entry, &n)) return s;
    if (uint32_t s = w.whole(ph, &m)) return s;
    if (uint32_t s = w.play(ph, &l)) return s;
    ph->getPointIn(&pIn);
    ph->getPointOut(&pOut);
    // Growth stops at the frames the placeholder shows. If it shows none, the call ends before
    // anything has changed.
    if (g > l) {
        g = l;
        w.clamped = true;
        if (g == 0) return kPlayListEditPartlyDone;
    }
    if (uint32_t s = setLength(w, w.entry, n + g)) return s;
    // The placeholder keeps its frame count and gives way through its out point: 40 frames with
    // points 0 and 1 and a growth of 10 end at 0.75.
    const double newOut = pOut - (m ? double(g) / m : 0.0);
    bool drop = std::fabs(newOut) < 1e-9 || newOut < pIn;
    if (!drop && w.setOut(ph, newOut) != 0) drop = true;
    if (drop) w.erase(ph);
    return 0;
}

// In whole frames of the entry: the same as the normalised clamp while the
// points span the entry, as every resize leaves them. After a trim moved
// them, that clamp would weigh points of the whole source against a delta
// of the shown frames and stop the shrink half-way for no reason.
uint32_t resizeStartShrink(TrimWork& w, uint32_t s0) {
    uint32_t n = 0;
    if (uint32_t s = w.play(w.entry, &n)) return s;
    uint32_t cut = s0;
    // One frame must stay: an entry of 5 asked to lose 9 loses 4. An entry of one frame has
    // nothing to give and is left alone. The addition cannot wrap, since the value comes from a
    // positive int32_t.
    if (cut + 1 > n) {
        cut = n ? n - 1 : 0;
        w.clamped = true;
        if (cut == 0) return kPlayListEditPartlyDone;
    }
    if (uint32_t s = setLength(w, w.entry, n - cut)) return s;
    return w.placeholder(cut, w.index());
}

uint32_t resizeEndShrink(TrimWork& w, uint32_t s0) {
    uint32_t n = 0;
    if (uint32_t s = w.play(w.entry, &n)) return s;
    uint32_t cut = s0;
    // The end keeps two frames, unlike the start: an entry of 10 asked to lose 9 loses 8. With two
    // frames or fewer the cut is 0 and the entry stays as it is, but the clamped flag still makes
    // the result partly done.
    if (uint64_t(n) <= uint64_t(cut) + 2) {
        cut = n > 2 ? n - 2 : 0;
        w.clamped = true;
    }
    if (cut == 0) return 0;
    if (uint32_t s = setLength(w, w.entry, n - cut)) return s;
    return w.isLast() ? 0 : w.placeholder(cut, w.index() + 1);
}

uint32_t resizeEndGrow(TrimWork& w, uint32_t g) {
    TRMediaPlayerPlayListEntry* ph = w.isLast() ? nullptr : w.next();
    if (ph && !isKindPlaceholder(TKind::Visual, ph)) return kPlayListEditPartlyDone;
    uint32_t n = 0;
    if (uint32_t s = w.play(w.entry, &n)) return s;
    bool drop = false;
    if (ph) {
        uint32_t l = 0;
        if (uint32_t s = w.play(ph, &l)) return s;
        if (g > l) {
            g = l;
            w.clamped = true;
        }
        // After the clamp this means the placeholder is used up exactly. An entry of 50 beside a
        // placeholder of 20, asked to grow by 30, becomes 70 and the placeholder goes; asked for
        // 5, it becomes 55 and 15 remain.
        drop = g >= l;
        if (!drop) {
            if (uint32_t s = setLength(w, ph, l - g)) return s;
        }
    }
    if (uint32_t s = setLength(w, w.entry, n + g)) return s;
    if (drop) w.erase(ph);
    return 0;
}

}  // namespace

// Shared body of the trims and resizes. A negative startDelta or a positive endDelta makes the
// entry longer; the opposite signs make it shorter. The edit runs under the tracks lock, which is
// released before the layout is updated.
uint32_t TRMediaPlayerPlayList::trimAt(int family, uint32_t track, uint32_t index, int32_t startDelta,
                                       int32_t endDelta, bool relayout) {
    if (!m_valid) return kPlayListNotValid;
    const TKind kind = family == kTrimAudible ? TKind::Audible : TKind::Visual;
    PlayListTrackSet& set = side(kind);
    bool clamped = false, changed = false;
    uint32_t failure = 0;
    {
        gcore::AutoLock hold(set.lock);
        // A pending track's placements may no longer match its entries, so no edit starts from
        // them. A call with relayout false leaves its own track pending, and a further trim of
        // this kind is refused until that track is laid out.
        if (!set.pending.empty()) return kPlayListLayoutPending;
        auto t = set.tracks.find(track);
        auto l = set.layouts.find(track);
        if (t == set.tracks.end() || l == set.layouts.end() || index >= l->second.placements.size())
            return kPlayListBadArgument;
        TrimWork w;
        w.kind = kind;
        w.list = this;
        w.entries = &t->second;
        w.entry = l->second.placements[index].entry;
        currentRateAndScale(&w.rate, &w.scale);
        w.make = [this](TKind k, uint32_t f) { return makePlaceholderEntry(k, f); };
        if (!isKindEntry(kind, w.entry)) return kPlayListNotAvailable;
        // setLength relies on this check for its cast.
        if (family == kResizeVariable && !playlist_detail::isVariableVisual(w.entry)) return kPlayListNotAvailable;
        if (family == kTrimAudible && !w.entry->isValid()) return kPlayListNotValid;
        uint32_t s = 0;
        if (startDelta < 0) {
            // Widening before the negation keeps INT32_MIN defined: it becomes 2147483648, which
            // fits uint32_t.
            const uint32_t g = uint32_t(-int64_t(startDelta));
            s = family == kTrimVisual ? visualStartGrow(w, g)
                : family == kTrimAudible ? audibleStartGrow(w, g) : resizeStartGrow(w, g);
        } else if (startDelta > 0) {
            const uint32_t d = uint32_t(startDelta);
            s = family == kTrimVisual ? visualStartShrink(w, d)
                : family == kTrimAudible ? audibleShrink(w, d, true) : resizeStartShrink(w, d);
        }
        // The end is trimmed only if the start went through. The start may have added or removed a
        // neighbour, so the end functions look up the entry's index afresh.
        if (s == 0 && endDelta < 0) {
            const uint32_t d = uint32_t(-int64_t(endDelta));
            s = family == kTrimVisual ? visualEndShrink(w, d)
                : family == kTrimAudible ? audibleShrink(w, d, false) : resizeEndShrink(w, d);
        } else if (s == 0 && endDelta > 0) {
            const uint32_t g = uint32_t(endDelta);
            s = family == kTrimVisual ? visualEndGrow(w, g)
                : family == kTrimAudible ? audibleEndGrow(w, g) : resizeEndGrow(w, g);
        }
        // A part-way failure still leaves a changed track that needs laying out.
        if (s == 0 || w.changed) set.pending.insert(track);
        failure = s;
        changed = w.changed;
        clamped = w.clamped;
    }
    if (relayout && (failure == 0 || changed)) {
        // A trim that failed after changing something is still laid out, and its own status is
        // returned in preference to a layout error.
        if (uint32_t s = UpdateTrackLayout(family == kTrimAudible ? 2 : 1, track, true)) return failure ? failure : s;
    }
    if (failure) return failure;
    return clamped ? kPlayListEditPartlyDone : kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                  int32_t endDelta, bool relayout) {
    return trimAt(kTrimVisual, track, index, startDelta, endDelta, relayout);
}
uint32_t TRMediaPlayerPlayList::TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                   int32_t endDelta, bool relayout) {
    return trimAt(kTrimAudible, track, index, startDelta, endDelta, relayout);
}
uint32_t TRMediaPlayerPlayList::ResizeVariableLengthVisualEntryAt(uint32_t track, uint32_t index,
                                                                  int32_t startDelta, int32_t endDelta,
                                                                  bool relayout) {
    return trimAt(kResizeVariable, track, index, startDelta, endDelta, relayout);
}

uint32_t TRMediaPlayerPlayList::TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                int32_t endDelta, bool relayout) {
    uint32_t track = 0, index = 0;
    // Turns the pointer into the track and placement index that the At form takes. The
    // class-qualified call below runs this class's version even where a derived class overrides
    // it.
    if (uint32_t s = findEntry(entry, &track, &index, true)) return s;
    return TRMediaPlayerPlayList::TrimVisualEntryAt(track, index, startDelta, endDelta, relayout);
}
uint32_t TRMediaPlayerPlayList::TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                 int32_t endDelta, bool relayout) {
    uint32_t track = 0, index = 0;
    if (uint32_t s = findEntry(entry, &track, &index, true)) return s;
    return TRMediaPlayerPlayList::TrimAudibleEntryAt(track, index, startDelta, endDelta, relayout);
}
uint32_t TRMediaPlayerPlayList::ResizeVariableLengthVisualEntry(TRMediaPlayerPlayListEntry* entry,
                                                                int32_t startDelta, int32_t endDelta,
                                                                bool relayout) {
    uint32_t track = 0, index = 0;
    if (uint32_t s = findEntry(entry, &track, &index, true)) return s;
    return TRMediaPlayerPlayList::ResizeVariableLengthVisualEntryAt(track, index, startDelta, endDelta, relayout);
}

// Answers how long an entry can become by growing at its end, following the limits of
// resizeEndGrow. A placeholder in front of the entry is not counted.
uint32_t TRMediaPlayerPlayList::GetVisualEntryMaxLengthAt(uint32_t track, uint32_t index, uint32_t* frames) {
    if (!m_valid || !frames) return kPlayListNotValid;
    gcore::AutoLock hold(m_visual.lock);
    if (!m_visual.pending.empty()) return kPlayListLayoutPending;
    auto t = m_visual.tracks.find(track);
    auto l = m_visual.layouts.find(track);
    if (t == m_visual.tracks.end() || l == m_visual.layouts.end() || index >= l->second.placements.size())
        return kPlayListBadArgument;
    TRMediaPlayerPlayListEntry* entry = l->second.placements[index].entry;
    if (!playlist_detail::isVariableVisual(entry)) return kPlayListNotAvailable;
    const uint32_t i = entry->getEntryIndex();
    // The last entry has no neighbour to stop it, so UINT32_MAX stands for no limit.
    if (i + 1 >= t->second.size()) {
        *frames = UINT32_MAX;
        return kPlayListOk;
    }
    uint32_t rate, scale, n = 0;
    currentRateAndScale(&rate, &scale);
    if (uint32_t s = playlist_detail::playLength(TKind::Visual, entry, rate, scale, &n)) return s;
    TRMediaPlayerPlayListEntry* next = t->second[i + 1].get();
    // Only a placeholder can give up time: 50 shown frames followed by a placeholder of 20 answer
    // 70, followed by a real entry just 50.
    if (isKindPlaceholder(TKind::Visual, next)) {
        uint32_t l2 = 0;
        if (uint32_t s = playlist_detail::playLength(TKind::Visual, next, rate, scale, &l2)) return s;
        n += l2;
    }
    *frames = n;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualEntryMaxLength(TRMediaPlayerPlayListEntry* entry, uint32_t* frames) {
    uint32_t track = 0, index = 0;
    if (uint32_t s = findEntry(entry, &track, &index, true)) return s;
    return TRMediaPlayerPlayList::GetVisualEntryMaxLengthAt(track, index, frames);
}
