/*
 * Carries media-sync traffic between the message bus and one callback object. Messages on the two
 * subscribed topics are parsed and handed to the callback, while each request method fills a
 * message and leaves the publishing to send(). Request methods return no result; whatever comes
 * back arrives through onMessageReceipt().
 */
#include "plugin/proxies/sync_proxy.h"

#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus;

SyncServiceMsgBusProxy::SyncServiceMsgBusProxy(KXMsgBus* bus, SyncServiceCallbackInterface* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

// Detach while this class's overrides still exist: once the base destructor runs, a virtual call
// no longer reaches them.
SyncServiceMsgBusProxy::~SyncServiceMsgBusProxy() { detach(); }

void SyncServiceMsgBusProxy::onConnect(int) {
    subscribe(kStateTopic, 2);
    subscribe(kDownloadUrlTopic, 2);
}

void SyncServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!m_callback)
        return;
    if (topic == kStateTopic) {
        SyncMsgs::KXMsgMediaSyncUpdate update;
        // A message that readMessage() does not accept ends here without a callback.
        if (readMessage(message, update))
            m_callback->mediaSyncUpdated(update);
    } else if (topic == kDownloadUrlTopic) {
        SyncMsgs::KXMsgMediaDownloadURLReq answer;
        if (readMessage(message, answer))
            m_callback->mediaDownloadURLRequested(answer);
    }
}

void SyncServiceMsgBusProxy::send(KXMsgBase& message, bool urgent) {
    // Without urgent the message keeps the priority it was built with; checkCloudMedia() is the
    // one request here sent that way.
    if (urgent)
        message.setPriority(1);
    // The bus logs a publish that fails.
    publishMessage(&message, false, 2);
}

void SyncServiceMsgBusProxy::updateCloudMediaURL(const std::string& zemi) {
    MediaService::KXMsgUpdateCloudMediaURLReq request;
    // The message carries the item in "zemi", where the media service's cloud sync reads it.
    request.setZemi(zemi);
    send(request, true);
}

void SyncServiceMsgBusProxy::getMediaDownloadURL(const std::string& zemi) {
    SyncMsgs::KXMsgGetMediaDownloadURLReq request;
    request.setZemi(zemi);
    send(request, true);
}

void SyncServiceMsgBusProxy::downloadCloudMedia(const std::vector<std::string>& zemis) {
    SyncMsgs::KXMsgDownloadCloudMedia request;
    request.setZemis(zemis);
    send(request, true);
}

void SyncServiceMsgBusProxy::suspendSync() {
    SyncMsgs::KXMsgControlSync request;
    // Suspending and resuming share one message type and differ only in this value: 0 suspends, 1
    // resumes.
    request.setControl(0);
    send(request, true);
}

void SyncServiceMsgBusProxy::checkCloudMedia() {
    SyncMsgs::KXMsgCheckCloudMedia request;
    send(request, false);
}

void SyncServiceMsgBusProxy::resumeSync() {
    SyncMsgs::KXMsgControlSync request;
    request.setControl(1);
    send(request, true);
}
