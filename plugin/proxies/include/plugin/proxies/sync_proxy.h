#pragma once
// The cloud-sync commands a page can give, and the two sync notifications it
// follows. Requests other than the new-media check go out with priority 1 so
// the service handles them before its queued work.
//
// Threads: requests from any thread; callbacks on the proxy's event thread.
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/sync.h"

class SyncServiceInterface {
public:
    virtual ~SyncServiceInterface() = default;
    virtual void updateCloudMediaURL(const std::string& zemi) = 0;
    virtual void getMediaDownloadURL(const std::string& zemi) = 0;
    virtual void downloadCloudMedia(const std::vector<std::string>& zemis) = 0;
    virtual void suspendSync() = 0;
    virtual void checkCloudMedia() = 0;
    virtual void resumeSync() = 0;
};

class SyncServiceCallbackInterface {
public:
    virtual void mediaDownloadURLRequested(const KXMessageBus::SyncMsgs::KXMsgMediaDownloadURLReq&) {}
    virtual void mediaSyncUpdated(const KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate&) {}

protected:
    ~SyncServiceCallbackInterface() = default;
};

class SyncServiceMsgBusProxy : public KXServiceProxyClient, public SyncServiceInterface {
public:
    static constexpr const char* kStateTopic = "kavex/sync/status/state";
    static constexpr const char* kDownloadUrlTopic = "kavex/sync/command/downloadurl";

    // callback is not owned and must outlive the proxy.
    SyncServiceMsgBusProxy(KXMsgBus* bus, SyncServiceCallbackInterface* callback);
    ~SyncServiceMsgBusProxy() override;
    SyncServiceMsgBusProxy(const SyncServiceMsgBusProxy&) = delete;
    SyncServiceMsgBusProxy& operator=(const SyncServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void updateCloudMediaURL(const std::string& zemi) override;
    void getMediaDownloadURL(const std::string& zemi) override;
    void downloadCloudMedia(const std::vector<std::string>& zemis) override;
    void suspendSync() override;
    void checkCloudMedia() override;
    void resumeSync() override;

private:
    void send(KXMessageBus::KXMsgBase& message, bool urgent);
    SyncServiceCallbackInterface* m_callback;
};
