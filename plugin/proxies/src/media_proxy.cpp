#include "plugin/proxies/media_proxy.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/json.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

MediaServiceMsgBusProxy::MediaServiceMsgBusProxy(KXMsgBus* bus, KXMediaServiceCallback* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

MediaServiceMsgBusProxy::~MediaServiceMsgBusProxy() { detach(); }

void MediaServiceMsgBusProxy::onConnect(int) {
    subscribe(kServicesRequiredTopic, 2);
    subscribe(kLauncherReadyTopic, 2);
    subscribe(kMediaReadyTopic, 2);
    subscribe(kMediaInfoTopic, 2);
    subscribe(kOpenBatchTopic, 2);
}

void MediaServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic == kLauncherReadyTopic) {
        handleLauncherReady(message, {"media", "mediafolder", "exporter"}, getName());
    } else if (topic == kMediaReadyTopic) {
        if (!KXUnansweredMediaAdds::saysReady(payloadText(message))) return;
        // A media service that came back has lost what it had queued.
        const std::vector<KXMsgAddMediaReq> again = m_unanswered.unanswered();
        if (!again.empty())
            KX_LOG_WARNING("MediaServiceMsgBusProxy: the media service is back; %zu adds are sent again\n", again.size());
        for (KXMsgAddMediaReq add : again) sendMessage(&add);
        if (m_callback) m_callback->mediaServiceReady();
    } else if (topic == kMediaInfoTopic) {
        handleMediaInfo(message);
    } else if (topic == kOpenBatchTopic) {
        handleOpenBatch(message);
    }
}

namespace {

// The type name of a message text whose first member is "msgGUID" (as every message of
// this system is written), without parsing the rest; empty when the text starts otherwise.
std::string leadingMsgGUID(const std::string& text) {
    static const std::string key = "\"msgGUID\"";
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || text[i] != '{') return {};
    i = text.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos || text.compare(i, key.size(), key) != 0) return {};
    i = text.find_first_not_of(" \t\r\n", i + key.size());
    if (i == std::string::npos || text[i] != ':') return {};
    i = text.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos || text[i] != '"') return {};
    const size_t end = text.find_first_of("\"\\", i + 1);
    if (end == std::string::npos || text[end] != '"') return {};
    return text.substr(i + 1, end - i - 1);
}

}  // namespace

bool MediaServiceMsgBusProxy::skippedList(const std::string& text) {
    if (!m_callback || m_callback->readsMediaLists()) return false;
    const std::string kind = leadingMsgGUID(text);
    if (kind.empty()) return false;
    const KXMediaServiceCallback::MediaList none;
    if (kind == KXMsgMediaInfo::kMsgGUID) m_callback->mediaInfoReceived(none, std::string(), std::string(), 0);
    else if (kind == KXMsgRecentlyAddedInfo::kMsgGUID) m_callback->recentMediaReceived(none, std::string(), 0);
    else if (kind == KXMsgExportedMediaInfo::kMsgGUID) m_callback->exportedMediaReceived(none, std::string(), 0);
    else if (kind == KXMsgMediaSet::kMsgGUID) m_callback->mediaSetReceived(none, std::string());
    // A drive's status comes as an update holding every medium of the folder.
    else if (kind == KXMsgMediaUpdated::kMsgGUID) m_callback->mediaUpdated(KXMsgReturnCode(), none);
    else return false;
    return true;
}

void MediaServiceMsgBusProxy::handleMediaInfo(KXMsgBusMessage* message) {
    const std::string text = payloadText(message);
    // A list answer to another client can hold the whole library: a callback that reads no
    // lists hears of it without its text being parsed.
    if (skippedList(text)) return;
    // Parsed once; the subclasses share fields with the media answer, so each is
    // tried on the tree by its own type name; at most one accepts.
    const std::unique_ptr<JsonItem> root = jsonParse(text);
    if (!root || !root->isObject()) return;
    {
        KXMsgMediaInfo m;
        if (m.readJSON(root.get())) {
            if (m_callback) m_callback->mediaInfoReceived(m.getMedia(), m.getRequestid(), std::string(), m.getMore());
            return;
        }
    }
    {
        KXMsgRecentlyAddedInfo m;
        if (m.readJSON(root.get())) {
            if (m_callback) m_callback->recentMediaReceived(m.getMedia(), m.getRequestid(), m.getMore());
            return;
        }
    }
    {
        KXMsgExportedMediaInfo m;
        if (m.readJSON(root.get())) {
            if (m_callback) m_callback->exportedMediaReceived(m.getMedia(), m.getRequestid(), m.getMore());
            return;
        }
    }
    {
        KXMsgMediaAdded m;
        if (m.readJSON(root.get())) {
            const KXMsgReturnCode rc = m.getReturnCode();
            m_unanswered.answered(m.getMedia().getUrl());
            m_waiter.offer(m.getMedia().getUrl(), rc);
            if (m_callback) m_callback->mediaAdded(rc, m.getMedia());
            return;
        }
    }
    {
        KXMsgMediaDeleted m;
        if (m.readJSON(root.get())) {
            if (m_callback) m_callback->mediaDeleted(m.getReturnCode(), m.getMedia(), false);
            return;
        }
    }
    {
        KXMsgMediaRemoved m;
        if (m.readJSON(root.get())) {
            if (m_callback) m_callback->mediaRemoved(m.getReturnCode(), m.getMedia());
            return;
        }
    }
    {
        KXMsgMediaUpdated m;
        if (m.readJSON(root.get())) {
            if (m.getUpdateReason() != "noUIUpdate" && m_callback)
                m_callback->mediaUpdated(m.getReturnCode(), m.getMedia());
            return;
        }
    }
    KXMsgMediaSet m;
    if (m.readJSON(root.get()) && m_callback)
        m_callback->mediaSetReceived(m.getMedia(), m.getRequestid());
}

void MediaServiceMsgBusProxy::handleOpenBatch(KXMsgBusMessage* message) {
    // Anything but the call-to-action reply is dropped: an empty batch id would ask for the whole library.
    KXMsgAlertCTAWithAlertId answer;
    if (!readMessage(message, answer))
        return;
    KXMsgMediaFilter filter;
    filter.setBatchid(answer.getContext());
    // The story model's own request id: it keeps only answers that carry it.
    filter.setFilterID("KavexStoryModel");
    requestMedia(filter);
}

// A refused publish is logged by the bus.
int MediaServiceMsgBusProxy::sendMessage(KXMsgBase* message) { return message ? publishMessage(message, false, 2) : 1; }

KXMsgReturnCode MediaServiceMsgBusProxy::addMediaAndWait(KXMsgAddMediaReq& request) {
    // Kept until answered, also past the wait: a media service that dies meanwhile gets it again.
    m_unanswered.sent(request);
    return m_waiter.run(
        request.getPath(), [&] { return sendMessage(&request); }, kAddWaitMs, "Timeout waiting for thumb create");
}

void MediaServiceMsgBusProxy::updateMedia(KXMsgUpdateMediaReq& request) { sendMessage(&request); }

void MediaServiceMsgBusProxy::changeMediaDateTime(const KXSerializableMediaDateTime& change) {
    KXMsgChangeMediaDateTime m;
    m.setMediaDateTime(change);
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::deleteMedia(const std::string& zemi, bool forceWebDelete) {
    KXMsgMediaDeleteRequest m;
    m.setZemi(zemi);
    m.setForceWebDelete(forceWebDelete);
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::requestMedia(const KXMsgMediaFilter& filter) {
    KXMsgMediaRequest m;
    m.setMediaFilter(filter);
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::requestRecentMedia(const KXMsgMediaFilter& filter) {
    KXMsgRecentMediaRequest m;
    m.setMediaFilter(filter);
    m.filter().setRecentlyAdded(true);
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::requestExportedMedia(const KXMsgMediaFilter& filter) {
    KXMsgExportMediaRequest m;
    m.setMediaFilter(filter);
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::requestMediaSet(KXMsgMediaSetRequest& request) { sendMessage(&request); }

void MediaServiceMsgBusProxy::addLumitag(const std::string& zemi, uint32_t tag) {
    KXMsgAddLumitagReq m;
    m.setZemi(zemi);
    m.setTag(static_cast<int>(tag));
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::deleteLumitag(const std::string& zemi, uint32_t tag) {
    KXMsgDeleteLumitagReq m;
    m.setZemi(zemi);
    m.setTag(static_cast<int>(tag));
    sendMessage(&m);
}

void MediaServiceMsgBusProxy::removeMedia(const std::string& zemi) {
    KXMsgMediaRemoveRequest m;
    m.setZemi(zemi);
    sendMessage(&m);
}
