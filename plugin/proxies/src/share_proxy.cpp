/*
 * Turns share and upload calls into bus messages and passes upload news back to a
 * ShareServiceCallbackInterface. When the launcher reports ready, the proxy asks it for the share
 * service; the outgoing methods then fill a message and give it to send, which logs a failed
 * publish and returns nothing. Media records go through mediaInfo, so single files and collections
 * describe their media in the same way.
 */
#include "plugin/proxies/share_proxy.h"

#include "sdk-core/gcore/logger.h"

using namespace KXMessageBus::ShareService;

ShareServiceMsgBusProxy::ShareServiceMsgBusProxy(KXMsgBus* bus, ShareServiceCallbackInterface* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

// Detached in this destructor so that no message is dispatched to a proxy whose derived part is
// already gone.
ShareServiceMsgBusProxy::~ShareServiceMsgBusProxy() { detach(); }

void ShareServiceMsgBusProxy::onConnect(int) {
    subscribe(kLauncherReadyTopic, 2);
    subscribe(kUploadStatusTopic, 2);
    subscribe(kCollectionCreatedTopic, 2);
}

void ShareServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic == kLauncherReadyTopic) {
        // handleLauncherReady ignores repeats, so a launcher that announces itself again causes no
        // second request.
        handleLauncherReady(message, {"share"}, "share");
    } else if (topic == kUploadStatusTopic) {
        // Only the media library reports share analytics from upload statuses.
        KXMsgUploadStatus status;
        // getName is the bus's client id, set by the base constructor, so this test depends on
        // which process owns the bus. The payload is read last, only when someone will receive it.
        if (getName() == "catalog" && m_callback && readMessage(message, status))
            m_callback->onUploadStatus(status);
    } else if (topic == kCollectionCreatedTopic) {
        KXMsgCollectionCreated created;
        if (m_callback && readMessage(message, created))
            m_callback->onCollectionCreated(created);
    }
}

// Not retried and the page is not told; the line says what was lost.
void ShareServiceMsgBusProxy::send(KXMessageBus::KXMsgBase& message) {
    if (publishMessage(&message, false, 2) != 0)
        KX_LOG_ERROR("ShareServiceMsgBusProxy::send failed: %s\n", message.getDefaultTopic().c_str());
}

// Copies the record field by field, including its hasTelemetry flag as it stands. The
// pre-transcoded names are added only on request: enqueueFileForShare asks for them, the two
// collection methods do not.
MediaInfo ShareServiceMsgBusProxy::mediaInfo(const ShareMediaRecord& r, bool withPreTranscoded) {
    MediaInfo info;
    info.setFileName(r.fileNames);
    if (withPreTranscoded)
        info.setPreTranscodedFileName(r.preTranscodedFileNames);
    info.setZemi(r.zemi);
    info.setParentZemi(r.parentZemi);
    info.setMediaType(r.mediaType);
    info.setMediaSubtype(r.mediaSubtype);
    info.setRotation(r.rotation);
    info.setTelementryJSON(r.telemetryJSON);
    info.setHasTelementry(r.hasTelemetry);
    return info;
}

void ShareServiceMsgBusProxy::setCredentials(int destination, const std::string& userId,
                                             const std::string& accessToken, const std::string& refreshToken) {
    KXMessageShareCredentials m;
    m.setShareService(destination);
    m.setUserId(userId);
    m.setAccessToken(accessToken);
    m.setRefreshToken(refreshToken);
    send(m);
}

// The UploadCallbacks argument is not kept. Upload news arrives as bus messages and goes to
// m_callback through onMessageReceipt.
void ShareServiceMsgBusProxy::enqueueFileForShare(int destination, const ShareMediaRecord& record,
                                                  const std::string& title, const std::string& description,
                                                  const std::string& activities, const std::string& location,
                                                  const std::string& equipment, int shareLevel,
                                                  const UploadCallbacks&, int, const std::string&) {
    KXMsgShareFile m;
    m.setShareService(destination);
    m.setTitle(title);
    m.setDescription(description);
    m.setActivities(activities);
    m.setLocation(location);
    m.setEquipment(equipment);
    m.setShareLevel(shareLevel);
    m.setMediaInfo(mediaInfo(record, true));
    send(m);
}

void ShareServiceMsgBusProxy::enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                                        const std::string& title, const std::string& description,
                                                        const std::string& activities, int shareLevel,
                                                        const UploadCallbacks&) {
    KXMsgShareCollection m;
    m.setShareService(destination);
    m.setTitle(title);
    m.setDescription(description);
    m.setActivities(activities);
    m.setShareLevel(shareLevel);
    // All records travel in one message, in the caller's order; an empty list still sends a
    // message, without media.
    for (const ShareMediaRecord& r : records)
        m.addMediaInfo(mediaInfo(r, false));
    send(m);
}

void ShareServiceMsgBusProxy::createCollection(int, const std::vector<ShareMediaRecord>& records,
                                               const std::string& title) {
    KXMsgCreateCollection m;
    m.setTitle(title);
    // Each record is copied on purpose: the telemetry flag is worked out again from the JSON text,
    // and the caller's record must not change. A record flagged true with empty JSON is sent as
    // false.
    for (ShareMediaRecord r : records) {
        r.hasTelemetry = !r.telemetryJSON.empty();
        m.addMediaInfo(mediaInfo(r, false));
    }
    send(m);
}

bool ShareServiceMsgBusProxy::cancelUpload(const std::string&) { return false; }

bool ShareServiceMsgBusProxy::retryUpload(const std::string&) { return false; }

void ShareServiceMsgBusProxy::cancelAllUploads(int destination) {
    KXMsgControlUploads m;
    // The control value picks whose uploads are cancelled: 3 for kShareKavex, 5 for kShareYouTube,
    // 4 for kShareFacebook. Any other destination falls through to 2, so a new service needs its
    // own case here. The values 0 and 1 are taken by pause and resume below.
    m.setControl(destination == kShareKavex ? 3 : destination == kShareYouTube ? 5 : destination == kShareFacebook ? 4 : 2);
    send(m);
}

void ShareServiceMsgBusProxy::pauseUploads() {
    KXMsgControlUploads m;
    m.setControl(0);
    send(m);
}

void ShareServiceMsgBusProxy::resumeUploads(bool immediate) {
    KXMsgControlUploads m;
    m.setControl(1);
    // The field is set only for true; otherwise the message keeps whatever its constructor gave
    // it.
    if (immediate)
        m.setImmediate(true);
    send(m);
}
