/*
 * Supplies what the destination plug-ins share: a request queue ordered by priority, client
 * details guarded by a lock, default answers for optional operations, and the factory that picks
 * the plug-in for a destination.
 */
#include "app-desktop/shareservice/share_plugin.h"

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "sdk-core/messages/share.h"
#include "facebook/facebook_share_plugin.h"
#include "youtube/youtube_share_plugin.h"

namespace kxshare {

namespace {

// A request without a file, or whose file has no parent item, ranks at the default priority.
int itemPriority(const SharePluginItemUploadRequest& request) {
    const std::shared_ptr<SingleUploadItem> item = request.file ? request.file->getParentItem() : nullptr;
    return item ? item->getPriority() : UploadItem::kDefaultPriority;
}

}  // namespace

bool SharePluginPriorityList::keepsPlace(const SharePluginItemUploadRequest& queued,
                                         const SharePluginItemUploadRequest& incoming) {
    return itemPriority(queued) >= itemPriority(incoming);
}

// The request goes in front of the first one with a lower priority: 150 arriving at 200, 100, 100
// lands second. Equal priorities keep their order of arrival.
void SharePluginPriorityList::add(SharePluginItemUploadRequest* request) {
    insertBeforeFirst(request, [&](const SharePluginItemUploadRequest* queued) {
        return !keepsPlace(*queued, *request);
    });
}

void SharePluginImpl::setClientInfo(const std::string& baseUrl, const std::string& clientId,
                                    const std::string& clientSecret, const std::string& deviceId,
                                    const std::string& clientName) {
    gcore::AutoLock lock(m_clientLock);
    m_client.baseUrl = baseUrl;
    m_client.deviceId = deviceId;
    m_client.clientName = clientName;
    // The first complete client credentials stay.
    if (m_client.clientId.empty() || m_client.clientSecret.empty()) {
        m_client.clientId = clientId;
        m_client.clientSecret = clientSecret;
    }
}

// Returns a copy, so callers read a consistent set without holding the lock.
SharePluginImpl::ClientInfo SharePluginImpl::clientInfo() const {
    gcore::AutoLock lock(m_clientLock);
    return m_client;
}

std::string SharePluginImpl::getClientId() const { return clientInfo().clientId; }

std::string SharePluginImpl::getClientSecret() const { return clientInfo().clientSecret; }

int SharePluginImpl::createCollectionWithMedia(const std::string&, const std::shared_ptr<MediaUploadCollection>&,
                                               std::shared_ptr<ShareCollection>*) {
    return kUploadError_CollectionCreateError;
}

// By default there are no derivatives: the list is emptied and the call succeeds, and a null list
// is accepted.
int SharePluginImpl::getAndFillDerivativeList(const std::shared_ptr<UploadItem>&, MediaFileList* files, void*) {
    if (files)
        files->clear();
    return kUploadError_None;
}

// Any kind other than the two video sites gets the Kavex plug-in.
std::unique_ptr<SharePluginImpl> createSharePluginImpl(int kind) {
    switch (kind) {
        case kShareYouTube: return std::make_unique<YouTubeSharePluginImpl>(VideoSiteSettings::load());
        case kShareFacebook: return std::make_unique<FacebookSharePluginImpl>(VideoSiteSettings::load());
        default: return std::make_unique<KavexSharePluginImpl>();
    }
}

}  // namespace kxshare
