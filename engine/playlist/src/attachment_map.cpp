#include "engine/playlist/attachment_map.h"

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"

bool PlayListAttachmentMap::attach(const std::string& visualKey, TRMediaPlayerPlayListEntry* visual,
                                   const std::string& audibleKey, TRMediaPlayerPlayListEntry* audible) {
    gcore::AutoLock hold(m_lock);
    if (AttachmentMapVisual.count(visualKey) || AttachmentMapAudible.count(audibleKey)) return false;
    AttachmentMapVisual[visualKey] = Partner{audibleKey, audible};
    AttachmentMapAudible[audibleKey] = Partner{visualKey, visual};
    return true;
}

bool PlayListAttachmentMap::detach(bool visualSide, const std::string& key) {
    gcore::AutoLock hold(m_lock);
    Map& own = visualSide ? AttachmentMapVisual : AttachmentMapAudible;
    Map& other = visualSide ? AttachmentMapAudible : AttachmentMapVisual;
    auto it = own.find(key);
    if (it == own.end()) return false;
    other.erase(it->second.key);
    own.erase(it);
    return true;
}

TRMediaPlayerPlayListEntry* PlayListAttachmentMap::partner(bool visualSide, const std::string& key) const {
    gcore::AutoLock hold(m_lock);
    const Map& own = visualSide ? AttachmentMapVisual : AttachmentMapAudible;
    auto it = own.find(key);
    return it == own.end() ? nullptr : it->second.entry;
}

void PlayListAttachmentMap::clear() {
    gcore::AutoLock hold(m_lock);
    AttachmentMapVisual.clear();
    AttachmentMapAudible.clear();
}

std::pair<PlayListAttachmentMap::Map, PlayListAttachmentMap::Map> PlayListAttachmentMap::snapshot() const {
    gcore::AutoLock hold(m_lock);
    return {AttachmentMapVisual, AttachmentMapAudible};
}

namespace {

// Which side an entry belongs to; false for an object of neither family.
bool attachmentSideOf(const TRMediaPlayerPlayListEntry* entry, bool* visual) {
    const bool v = dynamic_cast<const TRMediaPlayerPlayListEntryVisual*>(entry) != nullptr;
    const bool a = dynamic_cast<const TRMediaPlayerPlayListEntryAudible*>(entry) != nullptr;
    if (v == a) return false;
    *visual = v;
    return true;
}

}  // namespace

uint32_t TRMediaPlayerPlayList::AttachEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible) {
    if (!m_valid) return kPlayListNotValid;
    if (!visual || !audible) return kPlayListBadArgument;
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    uint32_t track, index;
    if (!m_visual.locate(visual, &track, &index) || !m_audible.locate(audible, &track, &index))
        return kPlayListNotAvailable;
    return m_attachments.attach(visual->getGuid().toString(), visual, audible->getGuid().toString(), audible)
               ? kPlayListOk
               : kPlayListNotAvailable;
}

uint32_t TRMediaPlayerPlayList::DetachEntry(TRMediaPlayerPlayListEntry* entry) {
    if (!m_valid) return kPlayListNotValid;
    bool visual = false;
    if (!entry || !attachmentSideOf(entry, &visual)) return kPlayListBadArgument;
    return m_attachments.detach(visual, entry->getGuid().toString()) ? kPlayListOk : kPlayListNotAvailable;
}

uint32_t TRMediaPlayerPlayList::GetAttachedEntry(TRMediaPlayerPlayListEntry* entry,
                                                 TRMediaPlayerPlayListEntry** partner) const {
    if (!m_valid) return kPlayListNotValid;
    bool visual = false;
    if (!entry || !partner || !attachmentSideOf(entry, &visual)) return kPlayListBadArgument;
    *partner = m_attachments.partner(visual, entry->getGuid().toString());
    return *partner ? kPlayListOk : kPlayListNotAvailable;
}
