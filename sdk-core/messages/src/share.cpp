#include "sdk-core/messages/share.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::share() {
    return {
        KX_CATALOGUE_ENTRY(ShareService::KXMessageShareCredentials),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgShareFile),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgShareCollection),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgCreateCollection),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgCollectionCreated),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgControlUploads),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgUploadStatus),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgCancelJob),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgRetryJob),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgFailKavexUploads),
        KX_CATALOGUE_ENTRY(ShareService::KXMessageShareServiceState),
        KX_CATALOGUE_ENTRY(ShareService::KXMsgShareServicePauseState),
        KX_CATALOGUE_ENTRY(ShareService::TeardownMsg),
        KX_CATALOGUE_ENTRY(ShareService::TeardownResponseMsg),
    };
}

}  // namespace KXMessageBus
