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

namespace {

// A typed copy of from, or null when the copy is of another kind.
template <typename Holder>
Holder* typedHolderClone(const Holder* from, std::unique_ptr<UploadCallHolder>& owned) {
    std::unique_ptr<UploadCallHolder> copy(from->clone());
    Holder* typed = dynamic_cast<Holder*>(copy.get());
    owned = typed ? std::move(copy) : nullptr;
    return typed;
}

}  // namespace

void UploadCallbacks::cloneFrom(const UploadCallbacks& other) {
    if (other.status)
        status = typedHolderClone(other.status, m_owned[0]);
    if (other.progress)
        progress = typedHolderClone(other.progress, m_owned[1]);
    if (other.transcodeProgress)
        transcodeProgress = typedHolderClone(other.transcodeProgress, m_owned[2]);
}
