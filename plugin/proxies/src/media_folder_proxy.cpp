#include "plugin/proxies/media_folder_proxy.h"

#include "sdk-core/gcore/logger.h"

using namespace KXMessageBus::MediaFolderService;

MediaFolderServiceMsgBusProxy::MediaFolderServiceMsgBusProxy(KXMsgBus* bus, KXMediaFolderServiceCallback* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

MediaFolderServiceMsgBusProxy::~MediaFolderServiceMsgBusProxy() { detach(); }

void MediaFolderServiceMsgBusProxy::onConnect(int) {
    subscribe(kFolderListTopic, 2);
    subscribe(kIndexProgressTopic, 2);
    subscribe(kIndexFinishedTopic, 2);
    subscribe(kMediaDriveTopic, 2);
    // Adds are not retained (see addWatch): the service's ready status says when a held one goes again.
    subscribe(kReadyTopic, 2);
}

void MediaFolderServiceMsgBusProxy::onServiceReady(const KXMsgBusMessage* message) {
    // "true" while the service serves; the launcher clears it when the service ends.
    const bool ready = payloadText(message).rfind("true", 0) == 0;
    std::vector<KavexFileURI> again;
    {
        std::lock_guard<std::mutex> lock(m_readyLock);
        m_serviceReady = ready;
        if (ready) again.swap(m_addsBeforeReady);
    }
    // Sent once more: the service answers an add it already has with its list only.
    for (const KavexFileURI& folder : again) sendAdd(folder);
}

void MediaFolderServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - topic: %s\n", "MediaFolderServiceMsgBusProxy::onMessageReceipt", topic.c_str());
    if (topic == kMediaDriveTopic) {
        getWatchList();
        return;
    }
    if (topic == kReadyTopic) {
        onServiceReady(message);
        return;
    }
    if (!m_callback)
        return;
    if (topic == kFolderListTopic) {
        KXWatchFolderListResponseMsg m;
        if (readMessage(message, m))
            m_callback->folderListReceived(m);
    } else if (topic == kIndexProgressTopic) {
        KXIndexFolderProgressMsg m;
        if (readMessage(message, m))
            m_callback->indexProgress(m);
    } else if (topic == kIndexFinishedTopic) {
        KXIndexFolderFinishMsg m;
        if (readMessage(message, m))
            m_callback->indexFinished(m);
    }
}

void MediaFolderServiceMsgBusProxy::send(KXMessageBus::KXMsgBase& message) {
    message.setId(message.getDefaultTopic());
    // The page is told nothing of a request that did not go out; the log is the one trace of it.
    if (publishMessage(&message, false, 2) != 0)
        KX_LOG_ERROR("MediaFolderServiceMsgBusProxy::send failed: %s\n", message.getDefaultTopic().c_str());
}

void MediaFolderServiceMsgBusProxy::getWatchList() {
    KXWatchFolderListMsg m;
    send(m);
}

void MediaFolderServiceMsgBusProxy::addWatch(const KavexFileURI& folder) {
    // A missing reference has nothing to send; an empty path goes out, and the service
    // refuses it as no folder a user keeps media in.
    if (!folder) {
        KX_LOG_ERROR("MediaFolderServiceMsgBusProxy::addWatch failed: no folder\n");
        return;
    }
    {
        // Nobody keeps a command for a service that has not subscribed yet.
        std::lock_guard<std::mutex> lock(m_readyLock);
        if (!m_serviceReady) m_addsBeforeReady.push_back(folder);
    }
    sendAdd(folder);
}

void MediaFolderServiceMsgBusProxy::sendAdd(const KavexFileURI& folder) {
    KXAddWatchFolderMsg m;
    m.setFolder(folder);
    send(m);
}

void MediaFolderServiceMsgBusProxy::deleteWatch(int watchReference) {
    KXDeleteWatchFolderMsg m;
    m.setWatchReference(watchReference);
    send(m);
}

void MediaFolderServiceMsgBusProxy::indexFolder(const KavexFileURI& folder) {
    KXIndexFolderMsg m;
    m.setFolder(folder);
    send(m);
}
