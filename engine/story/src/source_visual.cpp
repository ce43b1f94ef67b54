/*
 * Reads and writes the timecodes, opacity, opacity ramp, auto fit and attached audio gain of the
 * single source that an editing list refers to. A typical getter checks the list and the output
 * pointer, takes the editing lock, casts the entry in the source table to the type it needs and
 * answers from that entry. The attribute setters instead hand a lambda to attributeEdit, and some
 * of them repeat the change on the list's own local copy of the entry. detach and releaseSource
 * reset the table that the other methods read, so they end the list's tie to its source.
 */
#include "engine/story/source_visual.h"

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/normalized_ramp.h"
#include "engine/entries/timecode.h"

namespace {

using SourceVisualList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual;

// A null pointer casts to null, so one null test after this call covers both an empty slot and an
// entry that is not visual.
TRMediaPlayerPlayListEntryVisual* asVisualEntry(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e);
}

TRMediaPlayerPlayListEntryAudible* asAudibleEntry(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(e);
}

// 5 for none, 1 for one not valid, else 0.
uint32_t usableEntry(const TRMediaPlayerPlayListEntry* e) {
    // Callers pass the result of a cast, so an entry of the wrong type gives the same code as an
    // empty slot. This test has to precede isValid, which needs an object to call.
    if (!e) return SourceVisualList::kFailed;
    return e->isValid() ? uint32_t(kPlayListOk) : uint32_t(kPlayListNotValid);
}

}  // namespace

// Compares identity, not content. The two null tests matter: without them a null argument would
// match an empty source slot and return true.
bool SourceVisualList::isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const {
    return entry && m_sources.source.entry && entry == m_sources.source.entry;
}

// Needs only a visual entry in the slot. Unlike the attribute getters, it does not ask whether
// that entry is valid, and it passes the text pointer on without testing it.
uint32_t SourceVisualList::GetPointInTimecode(uint32_t format, std::string* text) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (!source) return kFailed;
    return source->getPointInTimecode(int32_t(format), text);
}

uint32_t SourceVisualList::GetPointOutTimecode(uint32_t format, std::string* text) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (!source) return kFailed;
    return source->getPointOutTimecode(int32_t(format), text);
}

// The text is built here from the list's playhead frame and frame rate, combined with the starting
// timecode and drop-frame flag of the source. The format argument has no effect on the result.
uint32_t SourceVisualList::GetPlayheadTimecode(uint32_t format, std::string* text) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!text) return kPlayListBadArgument;
    // The lock is reached through a non-const call, so this const method has to cast constness
    // away to take it.
    auto* self = const_cast<SourceVisualList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    (void)format;
    uint32_t frame = 0, rate = 0, scale = 0;
    GetFrameIndexPlayheadLocation(&frame);
    GetFrameRateAndScale(&rate, &scale);
    *text = formatTimecode(rate, scale, frame, source->getStartingTimeCodeDropFrame(), source->getStartingTimeCode());
    return kPlayListOk;
}

// Resets the whole source table, including the previous visual and audible slots, and then drops
// the parent. It works while a parent is set, which releaseSource refuses to do.
uint32_t SourceVisualList::detach() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    m_sources = SourceTable();
    forgetParent();
    return kPlayListOk;
}

uint32_t SourceVisualList::getSourceStreamCount(int32_t* count) {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    *count = int32_t(source->getNumStreams());
    return kPlayListOk;
}

// Source first, local copy second. If the source refuses the value, the copy is not touched and
// the two still agree. The lambda returns the first non-zero code.
uint32_t SourceVisualList::setAutoFit(int32_t value) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        if (uint32_t rc = source->setAutoFit(value)) return rc;
        auto* copy = asVisualEntry(localVisual());
        if (uint32_t rc = usableEntry(copy)) return rc;
        return copy->setAutoFit(value);
    });
}

uint32_t SourceVisualList::getAutoFit(int32_t* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    *value = source->getAutoFit();
    return kPlayListOk;
}

// The returned code comes from the local copy once both entries are usable; the source's own
// answer to the new value is not passed on.
uint32_t SourceVisualList::setOpacity(double value) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        // A negative value such as -0.5, and also NaN, fails this comparison and goes only to the
        // copy.
        if (value >= 0.0) source->setOpacity(value);
        auto* copy = asVisualEntry(localVisual());
        if (uint32_t rc = usableEntry(copy)) return rc;
        return copy->setOpacity(value);
    });
}

uint32_t SourceVisualList::getOpacity(double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    return source->getOpacity(value);
}

// The ramp belongs to the source entry and is used without a null test, here and in the other node
// methods. They rely on a valid visual entry having a ramp object.
uint32_t SourceVisualList::addOpacityNode(double position, double value) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        return source->getRampedOpacity()->addNode(position, value);
    });
}

uint32_t SourceVisualList::moveOpacityNode(uint32_t index, double position, double value, bool adjust) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        return source->getRampedOpacity()->moveNode(index, position, value, adjust);
    });
}

uint32_t SourceVisualList::setOpacityNodeValue(uint32_t index, double value) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        return source->getRampedOpacity()->setNodeValue(index, value);
    });
}

uint32_t SourceVisualList::getOpacityNode(uint32_t index, double* position, double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!position || !value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    return source->getRampedOpacity()->getNode(index, position, value);
}

// The same index is applied to the source's ramp and to the copy's ramp. The code returned is that
// of the copy's removal, provided both entries are usable.
uint32_t SourceVisualList::removeOpacityNode(uint32_t index) {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        source->getRampedOpacity()->removeNode(index);
        auto* copy = asVisualEntry(localVisual());
        if (uint32_t rc = usableEntry(copy)) return rc;
        return copy->getRampedOpacity()->removeNode(index);
    });
}

uint32_t SourceVisualList::getOpacityNodeCount(int32_t* count) {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    // The count is fetched into a local first, so the caller's value stays unchanged when the ramp
    // reports an error.
    uint32_t n = 0;
    if (uint32_t rc = source->getRampedOpacity()->getNodeCount(&n)) return rc;
    *count = int32_t(n);
    return kPlayListOk;
}

uint32_t SourceVisualList::evaluateOpacity(double position, double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asVisualEntry(m_sources.source.entry);
    if (uint32_t rc = usableEntry(source)) return rc;
    return source->getRampedOpacity()->evaluate(position, value);
}

// Goes through the entry's clearRamp rather than removing nodes one at a time, and acts on the
// source only.
uint32_t SourceVisualList::clearOpacityRamp() {
    return attributeEdit([&]() -> uint32_t {
        auto* source = asVisualEntry(m_sources.source.entry);
        if (uint32_t rc = usableEntry(source)) return rc;
        return source->clearRamp();
    });
}

// The local audible copy is required and the source's audible entry is optional. The copy is
// looked up first, so a list without one fails before any gain has changed.
uint32_t SourceVisualList::setAttachedAudioGain(double gain) {
    return attributeEdit([&]() -> uint32_t {
        auto* copy = asAudibleEntry(localAudible());
        if (!copy) return kFailed;
        // An absent or invalid source audible is skipped without an error, and the result then
        // depends on the copy alone.
        if (auto* audible = asAudibleEntry(m_sources.sourceAudible.entry); audible && audible->isValid())
            audible->setNormalizedMasterGain(gain);
        if (uint32_t rc = usableEntry(copy)) return rc;
        return copy->setNormalizedMasterGain(gain);
    });
}

// Reads the source's audible entry, not the local copy that setAttachedAudioGain requires. A list
// with no source audible therefore gets kFailed here even if the setter succeeded.
uint32_t SourceVisualList::getAttachedAudioGain(double* gain) {
    if (!IsValid()) return kPlayListNotValid;
    if (!gain) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* audible = asAudibleEntry(m_sources.sourceAudible.entry);
    if (uint32_t rc = usableEntry(audible)) return rc;
    return audible->getNormalizedMasterGain(gain);
}

// Refused while the list has a parent, so detach or another way of dropping the parent must come
// first. The arguments do not select what is released: both source slots are cleared on a mismatch
// too, and only the return code tells the caller.
uint32_t SourceVisualList::releaseSource(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    if (getParent()) return kRefused;
    // Must be worked out before the slots are reset below. The audible argument counts only if the
    // list has an audible source; without one, any value passed for it is accepted.
    const bool same = visual == m_sources.source.entry &&
                      (!m_sources.sourceAudible.entry || audible == m_sources.sourceAudible.entry);
    m_sources.source = SourceReference();
    m_sources.sourceAudible = SourceReference();
    return same ? uint32_t(kPlayListOk) : uint32_t(kPlayListBadArgument);
}

// The first edit moves the in point and passSecondEntryEdit moves the out point. Any kind of entry
// will do, so there is no cast to visual. Only the source entry is written here, not the list's
// own range, and the second argument is ignored.
uint32_t SourceVisualList::passFirstEntryEdit(uint32_t frame, int64_t) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!source) return kFailed;
    return source->setPointInFrame(frame);
}

uint32_t SourceVisualList::passSecondEntryEdit(uint32_t frame, int64_t) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!source) return kFailed;
    return source->setPointOutFrame(frame);
}
