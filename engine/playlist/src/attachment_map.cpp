/*
 * Pairs visual with audible entries one to one in two mirrored maps, each keyed by an entry's GUID
 * string and holding the partner's key and raw pointer. Attaching writes both maps, detaching
 * erases from both, and a lookup reads the map of the entry's own side. All three hold
 * m_attachmentsLock while they touch the maps.
 */
#include "engine/playlist/attachment_map.h"

#include <new>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"

namespace {

// Which side an entry belongs to; false for an object of neither family.
bool attachmentSideOf(const TRMediaPlayerPlayListEntry* entry, bool* visual) {
    const bool v = dynamic_cast<const TRMediaPlayerPlayListEntryVisual*>(entry) != nullptr;
    const bool a = dynamic_cast<const TRMediaPlayerPlayListEntryAudible*>(entry) != nullptr;
    // Equal flags mean neither family or both at once; in both cases no single map can be chosen.
    if (v == a) return false;
    *visual = v;
    return true;
}

}  // namespace

uint32_t TRMediaPlayerPlayList::AttachEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible) {
    if (!m_valid) return kPlayListNotValid;
    if (!visual || !audible) return kPlayListBadArgument;
    // The track locks come before m_attachmentsLock. Code that needs both kinds must keep this
    // order or risk a deadlock.
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    gcore::AutoLock hold(m_attachmentsLock);
    uint32_t track, index;
    // Each entry must sit in this play list on its own side; track and index are scratch outputs.
    if (!m_visual.locate(visual, &track, &index) || !m_audible.locate(audible, &track, &index))
        return kPlayListNotAvailable;
    // end() stands for "nothing inserted yet", which the catch block tests.
    auto first = AttachmentMapVisual.end();
    try {
        const std::string visualKey = visual->getGuid().toString();
        const std::string audibleKey = audible->getGuid().toString();
        // An entry that already has a partner is refused, so both emplace calls below are sure to
        // insert.
        if (AttachmentMapVisual.count(visualKey) || AttachmentMapAudible.count(audibleKey))
            return kPlayListNotAvailable;
        first = AttachmentMapVisual.emplace(visualKey, PlayListAttachedPartner{audibleKey, audible}).first;
        AttachmentMapAudible.emplace(audibleKey, PlayListAttachedPartner{visualKey, visual});
    } catch (const std::bad_alloc&) {
        // The second insertion may run out of memory after the first succeeded; undoing the first
        // leaves no half pair.
        if (first != AttachmentMapVisual.end()) AttachmentMapVisual.erase(first);
        return kPlayListNotAvailable;
    }
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::DetachEntry(TRMediaPlayerPlayListEntry* entry) {
    if (!m_valid) return kPlayListNotValid;
    bool visual = false;
    if (!entry || !attachmentSideOf(entry, &visual)) return kPlayListBadArgument;
    gcore::AutoLock hold(m_attachmentsLock);
    PlayListAttachmentMapping& own = visual ? AttachmentMapVisual : AttachmentMapAudible;
    PlayListAttachmentMapping& other = visual ? AttachmentMapAudible : AttachmentMapVisual;
    const auto it = own.find(entry->getGuid().toString());
    if (it == own.end()) return kPlayListNotAvailable;
    // The partner's side goes first: its key is stored in the element that own.erase(it) destroys.
    other.erase(it->second.key);
    own.erase(it);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetAttachedEntry(TRMediaPlayerPlayListEntry* entry,
                                                 TRMediaPlayerPlayListEntry** partner) const {
    if (!m_valid) return kPlayListNotValid;
    bool visual = false;
    // The output is written after these checks, so a caller that gets kPlayListBadArgument finds
    // *partner untouched, while an unattached entry yields null. The pointer handed out is
    // borrowed, and the lock is gone once the call returns.
    if (!entry || !partner || !attachmentSideOf(entry, &visual)) return kPlayListBadArgument;
    *partner = nullptr;
    gcore::AutoLock hold(m_attachmentsLock);
    const PlayListAttachmentMapping& own = visual ? AttachmentMapVisual : AttachmentMapAudible;
    const auto it = own.find(entry->getGuid().toString());
    if (it == own.end()) return kPlayListNotAvailable;
    *partner = it->second.entry;
    return kPlayListOk;
}
