#include "sdk-core/messages/sync.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::sync() {
    return {
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgMediaSyncUpdate),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgDownloadCloudMedia),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgControlSync),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgCheckCloudMedia),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgGetMediaDownloadURLReq),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgMediaDownloadURLReq),
        KX_CATALOGUE_ENTRY(SyncMsgs::KXMsgCloudSettingsChanged),
    };
}

}  // namespace KXMessageBus
