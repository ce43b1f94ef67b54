#include "sdk-core/messages/media_folder.h"
#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {
namespace MediaFolderService {

void KXWatchFolderListResponseMsg::setFolders(const std::vector<WatchFolderEntry>& entries) {
    m_FolderList = KXSerializableWatchInfoDataArray(m_FolderList.getKey());
    if (entries.empty()) return;
    std::vector<KXSerializableWatchInfoData> records;
    records.reserve(entries.size());
    for (const WatchFolderEntry& e : entries) {
        KXSerializableWatchInfoData r;
        r.setWatchPath(e.path);
        r.setWatchReference(e.reference);
        r.setWatchConnected(e.connected);
        records.push_back(r);
    }
    m_FolderList.setValue(std::move(records));
}

}  // namespace MediaFolderService
}  // namespace KXMessageBus

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::mediaFolder() {
    return {
        KX_CATALOGUE_ENTRY(MediaFolderService::KXWatchFolderListMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXWatchFolderListResponseMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXAddWatchFolderMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXDeleteWatchFolderMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXIndexFolderMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXIndexFolderStartMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXIndexFolderProgressMsg),
        KX_CATALOGUE_ENTRY(MediaFolderService::KXIndexFolderFinishMsg),
    };
}

}  // namespace KXMessageBus
