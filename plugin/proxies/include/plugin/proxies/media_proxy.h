#pragma once
// The bus side of the media library for a page: queries, edits, deletes and
// tags go out on the media service's command topics; answers and
// notifications on its information topic come back through the callback.
//
// Threads: requests from any thread (addMediaAndWait blocks its caller, never
// call it on the GUI thread); receipt and callbacks on the event thread.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/unanswered_adds.h"

class KXMediaServiceInterface {
public:
    virtual ~KXMediaServiceInterface() = default;
    // Publishes a message built by the caller on its default topic; nothing (1) for none.
    virtual int sendMessage(KXMessageBus::KXMsgBase* message) = 0;
    // Waits up to 5000 ms for the media service's answer to this path and
    // answers a copy of its code record. An add not answered when the media
    // service announces itself again is sent again.
    virtual KXMessageBus::KXMsgReturnCode addMediaAndWait(KXMessageBus::MediaService::KXMsgAddMediaReq& request) = 0;
    virtual void updateMedia(KXMessageBus::MediaService::KXMsgUpdateMediaReq& request) = 0;
    virtual void changeMediaDateTime(const KXMessageBus::KXSerializableMediaDateTime& change) = 0;
    virtual void deleteMedia(const std::string& zemi, bool forceWebDelete) = 0;
    virtual void requestMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) = 0;
    virtual void requestRecentMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) = 0;
    virtual void requestExportedMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) = 0;
    virtual void requestMediaSet(KXMessageBus::MediaService::KXMsgMediaSetRequest& request) = 0;
    virtual void addLumitag(const std::string& zemi, uint32_t tag) = 0;
    virtual void deleteLumitag(const std::string& zemi, uint32_t tag) = 0;
    virtual void removeMedia(const std::string& zemi) = 0;
};

// Called on the proxy's event thread. The operations without arguments are
// kinds of answer this proxy never delivers; receivers may still name them.
class KXMediaServiceCallback {
public:
    using MediaList = std::vector<KXMessageBus::KXSerializableMedia>;
    virtual void mediaServiceReady() {}
    virtual void mediaAdded(const KXMessageBus::KXMsgReturnCode&, const KXMessageBus::KXSerializableMedia&) {}
    virtual void MediaDerivativeAdded() {}
    virtual void mediaUpdated(const KXMessageBus::KXMsgReturnCode&, const MediaList&) {}
    // The flag is always false from this proxy.
    virtual void mediaDeleted(const KXMessageBus::KXMsgReturnCode&, const KXMessageBus::KXSerializableMedia&,
                              bool /*flag*/) {}
    virtual void mediaRemoved(const KXMessageBus::KXMsgReturnCode&, const KXMessageBus::KXSerializableMedia&) {}
    // A list answer is a page of its list; more is the number of the list's records after it. The text
    // is always empty from this proxy.
    virtual void mediaInfoReceived(const MediaList&, const std::string& /*requestId*/, const std::string& /*text*/,
                                   int /*more*/) {}
    virtual void recentMediaReceived(const MediaList&, const std::string& /*requestId*/, int /*more*/) {}
    virtual void exportedMediaReceived(const MediaList&, const std::string& /*requestId*/, int /*more*/) {}
    virtual void mediaSetReceived(const MediaList&, const std::string& /*requestId*/) {}
    virtual void FolderMediaResponse() {}
    virtual void FolderMoveResponse() {}
    // The signed-in user's cloud token, for fetching cloud media; any thread.
    virtual void setAccessToken(const std::string&) {}
    virtual void CollectionCreated() {}
    virtual void CollectionUpdated() {}
    virtual void MediaAddedToCollection() {}
    virtual void MediaRemovedFromCollection() {}
    virtual void CollectionInformation() {}
    virtual void CollectionDeleted() {}
    virtual void CollectionsListed() {}
    // False: the four list answers (to any client) and the updates reach the callback without their
    // records, and their texts are not parsed.
    virtual bool readsMediaLists() const { return true; }

protected:
    ~KXMediaServiceCallback() = default;
};

class MediaServiceMsgBusProxy : public KXServiceProxyClient, public KXMediaServiceInterface {
public:
    static constexpr const char* kMediaReadyTopic = "kavex/media/command/ready";
    static constexpr const char* kMediaInfoTopic = "kavex/media/command/mediainfo";
    static constexpr const char* kOpenBatchTopic = "kavex/veduviruvuz/command/openbatch";
    static constexpr const char* kServicesRequiredTopic = "kavex/launcher/command/servicesRequired";
    static constexpr int kAddWaitMs = 5000;

    // callback is not owned and must outlive the proxy.
    MediaServiceMsgBusProxy(KXMsgBus* bus, KXMediaServiceCallback* callback);
    ~MediaServiceMsgBusProxy() override;
    MediaServiceMsgBusProxy(const MediaServiceMsgBusProxy&) = delete;
    MediaServiceMsgBusProxy& operator=(const MediaServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    int sendMessage(KXMessageBus::KXMsgBase* message) override;
    KXMessageBus::KXMsgReturnCode addMediaAndWait(KXMessageBus::MediaService::KXMsgAddMediaReq& request) override;
    void updateMedia(KXMessageBus::MediaService::KXMsgUpdateMediaReq& request) override;
    void changeMediaDateTime(const KXMessageBus::KXSerializableMediaDateTime& change) override;
    void deleteMedia(const std::string& zemi, bool forceWebDelete) override;
    void requestMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) override;
    void requestRecentMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) override;
    void requestExportedMedia(const KXMessageBus::MediaService::KXMsgMediaFilter& filter) override;
    void requestMediaSet(KXMessageBus::MediaService::KXMsgMediaSetRequest& request) override;
    void addLumitag(const std::string& zemi, uint32_t tag) override;
    void deleteLumitag(const std::string& zemi, uint32_t tag) override;
    void removeMedia(const std::string& zemi) override;

private:
    void handleMediaInfo(KXMsgBusMessage* message);
    // A list answer the callback does not read: it is told of the kind alone; false for anything else.
    bool skippedList(const std::string& text);
    void handleOpenBatch(KXMsgBusMessage* message);

    KXMediaServiceCallback* m_callback;
    KXSyncRequestWaiter m_waiter;
    KXUnansweredMediaAdds m_unanswered;
};
