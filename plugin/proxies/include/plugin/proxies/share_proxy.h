#pragma once
// The bus side of the share service for a page: share requests, private-link
// collections, credentials and upload control out; upload statuses (media
// library plug-in only) and created collections back through the callback.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/share.h"

class ShareServiceInterface {
public:
    virtual ~ShareServiceInterface() = default;
    virtual void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                const std::string& refreshToken) = 0;
    virtual void setClientInfo(const std::string& clientId, const std::string& clientSecret,
                               const std::string& appId, const std::string& appSecret, const std::string& apiKey) = 0;
    // priority and extra belong to in-process share services; the bus keeps
    // its own queue order.
    virtual void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                                     const std::string& description, const std::string& activities,
                                     const std::string& location, const std::string& equipment, int shareLevel,
                                     const UploadCallbacks& callbacks, int priority, const std::string& extra) = 0;
    virtual void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                           const std::string& title, const std::string& description,
                                           const std::string& activities, int shareLevel,
                                           const UploadCallbacks& callbacks) = 0;
    // The leading number (the destination of in-process share services) is not used here.
    virtual void createCollection(int destination, const std::vector<ShareMediaRecord>& records,
                                  const std::string& title) = 0;
    // true when the upload was found and cancelled or queued again.
    virtual bool cancelUpload(const std::string& uploadId) = 0;
    // Cancels the uploads of one destination; any other code cancels them all.
    virtual void cancelAllUploads(int destination) = 0;
    virtual bool retryUpload(const std::string& uploadId) = 0;
    virtual void pauseUploads() = 0;
    virtual void resumeUploads(bool immediate) = 0;
    virtual void stop() = 0;
};

class ShareServiceCallbackInterface {
public:
    virtual void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus&) {}
    virtual void onCollectionCreated(const KXMessageBus::ShareService::KXMsgCollectionCreated&) {}

protected:
    ~ShareServiceCallbackInterface() = default;
};

class ShareServiceMsgBusProxy : public KXServiceProxyClient, public ShareServiceInterface {
public:
    static constexpr const char* kUploadStatusTopic = "kavex/share/status/uploadStatus";
    static constexpr const char* kCollectionCreatedTopic = "kavex/share/status/collectionCreated";

    // callback is not owned and must outlive the proxy.
    ShareServiceMsgBusProxy(KXMsgBus* bus, ShareServiceCallbackInterface* callback);
    ~ShareServiceMsgBusProxy() override;
    ShareServiceMsgBusProxy(const ShareServiceMsgBusProxy&) = delete;
    ShareServiceMsgBusProxy& operator=(const ShareServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                        const std::string& refreshToken) override;
    // The share service reads its client settings itself: nothing to send.
    void setClientInfo(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&) override {}
    // Progress reaches the pages as upload-status messages, so the
    // callbacks are not called here.
    void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                             const std::string& description, const std::string& activities,
                             const std::string& location, const std::string& equipment, int shareLevel,
                             const UploadCallbacks& callbacks, int priority, const std::string& extra) override;
    void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                   const std::string& title, const std::string& description,
                                   const std::string& activities, int shareLevel,
                                   const UploadCallbacks& callbacks) override;
    void createCollection(int destination, const std::vector<ShareMediaRecord>& records,
                          const std::string& title) override;
    // The bus has no message for single uploads: false, nothing sent.
    bool cancelUpload(const std::string& uploadId) override;
    bool retryUpload(const std::string& uploadId) override;
    void cancelAllUploads(int destination) override;
    // The event thread stops with the proxy.
    void stop() override {}
    void pauseUploads() override;
    void resumeUploads(bool immediate) override;

    static KXMessageBus::ShareService::MediaInfo mediaInfo(const ShareMediaRecord& record, bool withPreTranscoded);

private:
    void send(KXMessageBus::KXMsgBase& message);
    ShareServiceCallbackInterface* m_callback;
};
